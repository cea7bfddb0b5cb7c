/*
 * Stands in for a native SDK layer by logging lookups and calls, keeping a list of the calls and
 * answering from tables filled beforehand. A handle is just a name that grows with each step, and
 * the same joined name is the key into the result and static tables. Calls funnel through Record,
 * which can also trigger answers by rule. Answers travel separately: SendAnswer posts them to a
 * hand-off queue, and Deliver, hooked into the early phase of each frame, stamps them, holds them
 * until due and sends them to scene objects.
 */
#include "engine/native/NativeBridge.h"

#include <algorithm>

#include "engine/app/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/SceneSearch.h"

namespace engine::native {

namespace {

// Formats arguments for the log lines, showing an object by its id. NativeArg has just two
// alternatives, so whatever is not a string must be a NativeObject and std::get cannot throw here.
std::string Describe(const std::vector<NativeArg>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ", ";
    if (const auto* s = std::get_if<std::string>(&a))
      out += *s;
    else
      out += std::get<NativeObject>(a).id;
  }
  return out;
}

}  // namespace

// The hook's lambda captures this, so it has to be removed before the bridge goes away, or the
// player would call into a destroyed object. A bridge that was never attached has no hook to
// remove.
NativeBridge::~NativeBridge() {
  if (player_ && hook_) player_->RemoveHook(hook_);
}

NativeBridge& NativeBridge::Of(Player& player) {
  auto& bridge = player.state().Get<NativeBridge>();
  // A null player_ marks a bridge that has not been attached yet. Attaching once per bridge
  // matters because a second hook would run Deliver twice a frame.
  if (!bridge.player_) bridge.Attach(player);
  return bridge;
}

NativeBridge& NativeBridge::Current() { return Of(Player::Current()); }

void NativeBridge::Attach(Player& player) {
  player_ = &player;
  hook_ = player.AddHook(FramePhase::Early, [this] { Deliver(); });
}

// Any non-empty name yields a class handle, with no check that such a class exists. An empty name
// gives the empty handle, which the other methods treat as no target.
NativeObject NativeBridge::FindClass(const std::string& className) {
  if (className.empty()) return {};
  return NativeObject{className, true};
}

const NativeBridge::Value* NativeBridge::Lookup(const std::map<std::string, Value>& table,
                                                const std::string& key) const {
  auto it = table.find(key);
  // The pointer refers into the map itself, so it holds until that entry is erased, and a later
  // Set call on the same key changes what it points to.
  return it == table.end() ? nullptr : &it->second;
}

// Does not consult the statics table: the handle is built from the names alone. Class "A" with
// field "b" gives the id "A.b", and that id is then the target name to use in SetResult for calls
// on the object.
NativeObject NativeBridge::GetStaticObject(const NativeObject& cls, const std::string& field) {
  if (!cls) return {};
  Log::Info("NativeBridge: {0}.{1}", cls.id, field);
  return NativeObject{cls.id + "." + field, false};
}

std::string NativeBridge::GetStaticString(const NativeObject& cls, const std::string& field) {
  if (!cls) return {};
  Log::Info("NativeBridge: {0}.{1}", cls.id, field);
  const Value* v = Lookup(statics_, cls.id + "." + field);
  if (!v) return {};
  if (const auto* s = std::get_if<std::string>(v)) return *s;
  // A value set as an integer is still readable as text, so 42 comes back as "42". The reverse
  // does not hold: GetStaticInt gives 0 for a value set as text, even "42".
  return std::to_string(std::get<int64_t>(*v));
}

int64_t NativeBridge::GetStaticInt(const NativeObject& cls, const std::string& field) {
  if (!cls) return 0;
  Log::Info("NativeBridge: {0}.{1}", cls.id, field);
  const Value* v = Lookup(statics_, cls.id + "." + field);
  const auto* i = v ? std::get_if<int64_t>(v) : nullptr;
  return i ? *i : 0;
}

// Shared first step of every call. False means the target was empty, and then nothing is recorded
// and no rule fires, so the callers return their empty default without a lookup.
bool NativeBridge::Record(const NativeObject& target, const std::string& method, const std::vector<NativeArg>& args) {
  if (!target) {
    Log::Warning("NativeBridge: {0}({1}) called on no object", method, Describe(args));
    return false;
  }
  Log::Info("NativeBridge: {0}.{1}({2})", target.id, method, Describe(args));
  NativeCall call{target.id, method, {}};
  for (const auto& a : args) {
    if (const auto* s = std::get_if<std::string>(&a))
      call.args.push_back(*s);
    else
      call.args.push_back(std::get<NativeObject>(a).id);
  }
  calls_.push_back(std::move(call));
  // Rules match on the method name alone, whatever the target. SendAnswer takes its argument by
  // value, so the rule keeps its own copy and fires again on the next call. The answers are only
  // queued here, so the game code gets its return value before any of them arrives.
  if (auto it = rules_.find(method); it != rules_.end())
    for (const auto& answer : it->second) SendAnswer(answer);
  return true;
}

void NativeBridge::Call(const NativeObject& target, const std::string& method, const std::vector<NativeArg>& args) {
  Record(target, method, args);
}

int64_t NativeBridge::CallInt(const NativeObject& target, const std::string& method,
                              const std::vector<NativeArg>& args) {
  if (!Record(target, method, args)) return 0;
  // The key joins the target's id and the method; arguments play no part, so calls that differ
  // only in arguments share one result.
  const Value* v = Lookup(results_, target.id + "." + method);
  const auto* i = v ? std::get_if<int64_t>(v) : nullptr;
  return i ? *i : 0;
}

std::string NativeBridge::CallString(const NativeObject& target, const std::string& method,
                                     const std::vector<NativeArg>& args) {
  if (!Record(target, method, args)) return {};
  const Value* v = Lookup(results_, target.id + "." + method);
  if (!v) return {};
  if (const auto* s = std::get_if<std::string>(v)) return *s;
  return std::to_string(std::get<int64_t>(*v));
}

NativeObject NativeBridge::CallObject(const NativeObject& target, const std::string& method,
                                      const std::vector<NativeArg>& args) {
  if (!Record(target, method, args)) return {};
  // The id records the path of calls, so handles can be chained: calling "get" on "A.b" gives
  // "A.b.get()", and results for that object are set under this name.
  return NativeObject{target.id + "." + method + "()", false};
}

void NativeBridge::SetResult(const std::string& target, const std::string& method, int64_t value) {
  results_[target + "." + method] = value;
}
void NativeBridge::SetResult(const std::string& target, const std::string& method, std::string value) {
  results_[target + "." + method] = std::move(value);
}
void NativeBridge::SetStatic(const std::string& cls, const std::string& field, int64_t value) {
  statics_[cls + "." + field] = value;
}
void NativeBridge::SetStatic(const std::string& cls, const std::string& field, std::string value) {
  statics_[cls + "." + field] = std::move(value);
}

void NativeBridge::AnswerOn(const std::string& method, std::vector<NativeAnswer> answers) {
  // Replaces the whole list for the method instead of adding to it; an empty list silences the
  // rule.
  rules_[method] = std::move(answers);
}

void NativeBridge::SendAnswer(NativeAnswer answer) {
  // A negative delay would wrap to a huge number when Deliver casts it to unsigned, so it is
  // raised to 0 here.
  answer.delayFrames = std::max(0, answer.delayFrames);
  sent_.Post(std::move(answer));
}

size_t NativeBridge::pendingAnswers() const { return sent_.Size() + waiting_.size(); }

void NativeBridge::Deliver() {
  const uint64_t frame = player_->time().frameCount();
  // Answers are stamped with the frame that takes them, and are due `delayFrames` later.
  for (auto& answer : sent_.TakeAll()) {
    // With frame 10 and a delay of 2 the answer is due at 12; a delay of 0 makes it due in this
    // same pass.
    const uint64_t due = frame + static_cast<uint64_t>(answer.delayFrames);
    waiting_.push_back({std::move(answer), due});
  }
  std::vector<NativeAnswer> due;
  // Moves answers that are not yet due to the front and due ones to the back. The stable form
  // keeps the order in which answers were taken, so those due in the same frame are delivered in
  // that order.
  auto keep = std::stable_partition(waiting_.begin(), waiting_.end(),
                                    [frame](const Pending& p) { return p.dueFrame > frame; });
  for (auto it = keep; it != waiting_.end(); ++it) due.push_back(std::move(it->answer));
  // The due answers have been moved out, so their emptied entries are dropped before any receiver
  // runs.
  waiting_.erase(keep, waiting_.end());
  // Answers sent while these are delivered wait for the next frame.
  for (const auto& answer : due) {
    // The receiver is looked up by name at delivery, not when the answer was sent, so an object
    // created in the meantime can still get it. If none is found the answer is dropped with a
    // warning, not retried.
    SceneObject* receiver = FindSceneObject(*player_, answer.object);
    if (!receiver) {
      Log::Warning("NativeBridge: no scene object {0} for the answer {1}", answer.object, answer.method);
      continue;
    }
    if (!receiver->SendMessage(answer.method, answer.argument))
      Log::Warning("NativeBridge: {0} has no receiver of {1}", answer.object, answer.method);
  }
}

}  // namespace engine::native
