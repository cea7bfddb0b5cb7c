// The process-wide state of the client layer, held per player so that each player (each test)
// starts from a fresh "process". Each kind of state is a default-constructible type created on
// first use and destroyed with the player, newest first.
#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace engine {

class ProcessState {
 public:
  ProcessState() = default;
  ProcessState(const ProcessState&) = delete;
  ProcessState& operator=(const ProcessState&) = delete;
  ~ProcessState() { Clear(); }

  template <class T>
  T& Get() {
    auto it = index_.find(std::type_index(typeid(T)));
    if (it != index_.end()) return *static_cast<T*>(entries_[it->second].get());
    // Construct before registering, so a state whose constructor reads other state works.
    auto holder = std::shared_ptr<void>(new T(), [](void* p) { delete static_cast<T*>(p); });
    T* raw = static_cast<T*>(holder.get());
    index_.emplace(std::type_index(typeid(T)), entries_.size());
    entries_.push_back(std::move(holder));
    return *raw;
  }

  void Clear() {
    while (!entries_.empty()) entries_.pop_back();
    index_.clear();
  }

 private:
  std::unordered_map<std::type_index, size_t> index_;
  std::vector<std::shared_ptr<void>> entries_;
};

}  // namespace engine
