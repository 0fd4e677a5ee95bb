#pragma once
// A media thread's share of a busy machine: real-time scheduling or a
// higher priority for the calling thread, directly where the process may,
// else through RealtimeKit on the system bus (as sound servers do), without
// root. Where neither is offered nothing changes, silently.
namespace nodi::plataforma {

enum class Prioridade {
  TempoReal,  // round-robin real time: threads that block every frame
  Alta,       // the lowest nice level offered: threads that may run long
};

// True when the calling thread was raised.
bool elevar_thread_atual(Prioridade p);

}  // namespace nodi::plataforma
