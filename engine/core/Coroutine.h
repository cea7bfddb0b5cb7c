// Asynchronous steps that the player resumes each frame: C++20 coroutines owned by a component.
//
//   engine::Coroutine Blink() { for (;;) { Toggle(); co_await engine::WaitForSeconds{0.5f}; } }
//   component.StartCoroutine(Blink());
//
// A coroutine runs synchronously up to its first suspension. `co_await NextFrame{}` resumes it in
// the next frame's coroutine pass, `co_await WaitForSeconds{s}` once s seconds of scaled game time
// have passed, `co_await WaitUntil{pred}` once pred() holds, and `co_await other()` runs a nested
// coroutine to its end (its exception, if any, rethrown in the caller).
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace engine {

class Coroutine;

namespace detail {

// The state of one started coroutine chain, shared by every frame of the chain.
struct CoroutineTask {
  std::coroutine_handle<> root;     // owned: destroying it destroys the whole chain
  std::coroutine_handle<> current;  // innermost suspended frame, resumed by the scheduler
  std::function<bool()> ready;      // null means "resume at the next pass"
  std::exception_ptr error;
  bool finished = false;
  bool stopped = false;
  void* owner = nullptr;  // the component that started it (identity only)

  ~CoroutineTask() {
    if (root) root.destroy();
  }
};

}  // namespace detail

class Coroutine {
 public:
  struct promise_type {
    detail::CoroutineTask* task = nullptr;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    Coroutine get_return_object() {
      return Coroutine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        promise_type& p = h.promise();
        if (p.continuation) {
          if (p.task) p.task->current = p.continuation;
          return p.continuation;
        }
        if (p.task) {
          p.task->finished = true;
          p.task->error = p.error;
        }
        return std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };

  using Handle = std::coroutine_handle<promise_type>;

  Coroutine() = default;
  explicit Coroutine(Handle h) : handle_(h) {}
  Coroutine(Coroutine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Coroutine& operator=(Coroutine&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  ~Coroutine() {
    if (handle_) handle_.destroy();
  }

  explicit operator bool() const { return static_cast<bool>(handle_); }
  Handle release() { return std::exchange(handle_, {}); }

  // Awaiting a coroutine from another runs it as part of the same chain.
  struct Awaiter {
    Handle child;
    bool await_ready() const noexcept { return !child || child.done(); }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
      child.promise().task = parent.promise().task;
      child.promise().continuation = parent;
      if (child.promise().task) child.promise().task->current = child;
      return child;
    }
    void await_resume() {
      if (child && child.promise().error) std::rethrow_exception(child.promise().error);
    }
  };
  Awaiter operator co_await() const& noexcept { return Awaiter{handle_}; }

 private:
  Handle handle_;
};

// Awaitables. Their suspension records in the chain's task when to resume.
namespace detail {
template <class P>
CoroutineTask* TaskOf(std::coroutine_handle<P> h) {
  return h.promise().task;
}
uint64_t CurrentFrameCount();
double CurrentGameTime();
}  // namespace detail

struct NextFrame {
  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    if (auto* t = detail::TaskOf(h)) {
      const uint64_t frame = detail::CurrentFrameCount();
      t->current = h;
      t->ready = [frame] { return detail::CurrentFrameCount() > frame; };
    }
  }
  void await_resume() const noexcept {}
};

struct WaitForSeconds {
  float seconds = 0.0f;
  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    if (auto* t = detail::TaskOf(h)) {
      const double until = detail::CurrentGameTime() + seconds;
      const uint64_t frame = detail::CurrentFrameCount();
      t->current = h;
      // At least one frame passes, as with any suspension.
      t->ready = [until, frame] {
        return detail::CurrentFrameCount() > frame && detail::CurrentGameTime() >= until;
      };
    }
  }
  void await_resume() const noexcept {}
};

struct WaitUntil {
  std::function<bool()> predicate;
  bool await_ready() const { return predicate && predicate(); }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    if (auto* t = detail::TaskOf(h)) {
      t->current = h;
      t->ready = predicate;
    }
  }
  void await_resume() const noexcept {}
};

// A handle to a started coroutine, for StopCoroutine.
class CoroutineHandle {
 public:
  CoroutineHandle() = default;
  explicit CoroutineHandle(std::weak_ptr<detail::CoroutineTask> t) : task_(std::move(t)) {}
  bool running() const {
    auto t = task_.lock();
    return t && !t->finished && !t->stopped;
  }
  const std::weak_ptr<detail::CoroutineTask>& task() const { return task_; }

 private:
  std::weak_ptr<detail::CoroutineTask> task_;
};

}  // namespace engine
