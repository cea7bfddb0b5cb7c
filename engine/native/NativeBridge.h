// The bridge to the phone's native SDK layer. Game code calls methods of native classes and
// objects by name with text arguments and reads their static fields; the native side answers by
// sending a method name and one text to a named scene object, which receives it through
// SceneObject::SendMessage on the main thread at the start of a frame.
//
// This is the desktop implementation: there is no native layer, so each call is logged
// ("NativeBridge: Class.method(a, b)") and recorded, and its result comes from values a test or
// the host set (0, empty text or a handle named after the call by default). Answer rules let a
// person play SDK flows through: "when method M is called, send these answers back".
//
//   auto& bridge = engine::native::NativeBridge::Of(player);
//   auto cls = bridge.FindClass("org.example.Player");
//   auto activity = bridge.GetStaticObject(cls, "currentActivity");
//   bridge.Call(activity, "Login", {"now"});
//   bridge.SendAnswer({"SDK", "OnLoginSuccess", "user-1"});   // from the native side
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "engine/util/HandOff.h"

namespace engine {
class Player;
}

namespace engine::native {

// A class or object of the native side. Classes are named by their full name; objects by the
// name the bridge gave them. Empty: none.
struct NativeObject {
  std::string id;
  bool isClass = false;
  explicit operator bool() const { return !id.empty(); }
  bool operator==(const NativeObject&) const = default;
};

// One argument of a native call: a text or a native object.
using NativeArg = std::variant<std::string, NativeObject>;

// A call as the desktop bridge recorded it; object arguments appear as their ids.
struct NativeCall {
  std::string target;
  std::string method;
  std::vector<std::string> args;
  bool operator==(const NativeCall&) const = default;
};

// An answer of the native side: SendMessage(method, argument) on the scene object named
// `object`, `delayFrames` frames after the next frame begins.
struct NativeAnswer {
  std::string object;
  std::string method;
  std::string argument;
  int delayFrames = 0;
};

class NativeBridge {
 public:
  NativeBridge() = default;
  ~NativeBridge();
  NativeBridge(const NativeBridge&) = delete;
  NativeBridge& operator=(const NativeBridge&) = delete;

  // The native class of the app's player and its static field holding the current activity, the
  // object that SDK calls address.
  static constexpr const char* kPlayerClass = "engine.native.PlayerActivity";
  static constexpr const char* kCurrentActivity = "currentActivity";

  // The player's bridge; the first call creates it and registers its answer delivery.
  static NativeBridge& Of(Player& player);
  // The bridge of the running player.
  static NativeBridge& Current();

  // ---- Calls into the native side (main thread) ----
  NativeObject FindClass(const std::string& className);
  NativeObject GetStaticObject(const NativeObject& cls, const std::string& field);
  std::string GetStaticString(const NativeObject& cls, const std::string& field);
  int64_t GetStaticInt(const NativeObject& cls, const std::string& field);
  // Calls a method of an object, or a static method when `target` is a class. A call on an
  // absent target is logged as a warning and does nothing.
  void Call(const NativeObject& target, const std::string& method, const std::vector<NativeArg>& args = {});
  int64_t CallInt(const NativeObject& target, const std::string& method, const std::vector<NativeArg>& args = {});
  std::string CallString(const NativeObject& target, const std::string& method,
                         const std::vector<NativeArg>& args = {});
  NativeObject CallObject(const NativeObject& target, const std::string& method,
                          const std::vector<NativeArg>& args = {});

  // ---- Answers from the native side (any thread) ----
  void SendAnswer(NativeAnswer answer);
  // Answers waiting for their frame.
  size_t pendingAnswers() const;

  // ---- What a test or the host sets on the desktop ----
  // The result of `method` called on the class or object `target` (its id), and of a static field.
  void SetResult(const std::string& target, const std::string& method, int64_t value);
  void SetResult(const std::string& target, const std::string& method, std::string value);
  void SetStatic(const std::string& cls, const std::string& field, int64_t value);
  void SetStatic(const std::string& cls, const std::string& field, std::string value);
  // Each later call of a method named `method` (on any target) sends these answers.
  void AnswerOn(const std::string& method, std::vector<NativeAnswer> answers);
  const std::vector<NativeCall>& calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }

 private:
  using Value = std::variant<int64_t, std::string>;
  void Attach(Player& player);
  void Deliver();
  const Value* Lookup(const std::map<std::string, Value>& table, const std::string& key) const;
  bool Record(const NativeObject& target, const std::string& method, const std::vector<NativeArg>& args);

  Player* player_ = nullptr;
  int hook_ = 0;
  std::map<std::string, Value> results_;  // "target.method"
  std::map<std::string, Value> statics_;  // "class.field"
  std::map<std::string, std::vector<NativeAnswer>> rules_;
  std::vector<NativeCall> calls_;

  struct Pending {
    NativeAnswer answer;
    uint64_t dueFrame = 0;
  };
  engine::HandOff<NativeAnswer> sent_;   // answers from any thread
  std::vector<Pending> waiting_;  // main thread: taken, stamped with their frame, not yet due
};

}  // namespace engine::native
