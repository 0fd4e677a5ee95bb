#pragma once
// The application handle the commands receive: the shell, the run time and
// the registry of managed states (one shared instance per type).
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>
#include <vector>

namespace nodi::plataforma {
class Shell;
class Pool;
}  // namespace nodi::plataforma

namespace nodi {

class Aplicacao {
public:
  plataforma::Shell* shell = nullptr;
  plataforma::Pool* pool = nullptr;

  // At most one state per type: a second registration is dropped and the
  // first one stays.
  template <class T>
  bool registrar_estado(std::shared_ptr<T> estado) {
    std::lock_guard l(trava_);
    for (const auto& [tipo, _] : estados_)
      if (tipo == std::type_index(typeid(T))) return false;
    estados_.emplace_back(std::type_index(typeid(T)), std::move(estado));
    return true;
  }

  template <class T>
  std::shared_ptr<T> estado() const {
    std::lock_guard l(trava_);
    for (const auto& [tipo, e] : estados_)
      if (tipo == std::type_index(typeid(T))) return std::static_pointer_cast<T>(e);
    return nullptr;
  }

private:
  mutable std::mutex trava_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> estados_;
};

}  // namespace nodi
