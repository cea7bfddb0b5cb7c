// Base of everything the scene graph owns, and the weak handle everyone else holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace engine {

class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  int64_t instanceId() const { return instanceId_; }

  // True once the object was destroyed; handles then read as absent.
  bool destroyed() const { return destroyed_; }

 protected:
  Object();
  void MarkDestroyed() { destroyed_ = true; }

 private:
  friend class Player;
  friend class SceneObject;
  std::string name_;
  int64_t instanceId_;
  bool destroyed_ = false;
};

// A weak handle to an engine object: get() is null once the object is destroyed (or freed).
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(const std::shared_ptr<T>& p) : p_(p) {}
  Ref(T* p) {
    if (p) p_ = std::static_pointer_cast<T>(std::shared_ptr<Object>(p->shared_from_this()));
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : p_(other.weak()) {}

  T* get() const {
    T* raw = rawIfAlive();
    return raw;
  }
  std::shared_ptr<T> lock() const {
    auto s = p_.lock();
    if (!s || static_cast<const Object*>(s.get())->destroyed()) return nullptr;
    return s;
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  void reset() { p_.reset(); }
  const std::weak_ptr<T>& weak() const { return p_; }

  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

 private:
  T* rawIfAlive() const {
    if (p_.expired()) return nullptr;
    // The scene graph keeps the object alive until it is destroyed, so peeking without
    // taking ownership is safe on the main thread.
    auto s = p_.lock();
    if (!s || static_cast<const Object*>(s.get())->destroyed()) return nullptr;
    return s.get();
  }
  std::weak_ptr<T> p_;
};

}  // namespace engine
