#pragma once
// Names the calling thread. Linux keeps 15 bytes, so longer names are cut;
// logs use the full name.
#include <pthread.h>

#include <string>
#include <string_view>

namespace nodi {

inline void nomear_thread_atual(std::string_view nome) {
  std::string curto(nome.substr(0, 15));
  pthread_setname_np(pthread_self(), curto.c_str());
}

}  // namespace nodi
