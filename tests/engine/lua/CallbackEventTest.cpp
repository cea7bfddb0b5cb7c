// C++ callbacks made from Lua functions, multicast events in C++ and from scripts, and the
// trampoline's handling of C++ exceptions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "engine/lua/Lua.h"

using engine::lua::Event;
using engine::lua::LuaEnv;
using engine::lua::LuaError;

namespace {

class Downloader : public std::enable_shared_from_this<Downloader> {
 public:
  std::function<void(int)> onProgress;
  std::function<std::string(const std::string&)> formatter;
  Event<int, std::string> onCompleted;
  engine::Event<int> onTick;  // the engine's own event type
  // Static, so it outlives each test and its Lua environment; TearDown has to empty it.
  static Event<> onAnyDone;

  void Complete(int code) {
    // The object's own event is raised before the shared one, which is why "any" comes last in the
    // logs expected below.
    onCompleted.Invoke(code, "done");
    onAnyDone.Invoke();
  }
  std::function<int(int)> Doubler() const {
    return [](int x) { return 2 * x; };
  }
};
Event<> Downloader::onAnyDone;

class Button : public std::enable_shared_from_this<Button> {
 public:
  bool destroyed() const { return destroyed_; }
  // Only sets a flag. The object stays in memory as long as a shared_ptr holds it, which lets a
  // test tell destroyed from freed.
  void Destroy() { destroyed_ = true; }
  Event<> onClick;

 private:
  bool destroyed_ = false;
};

// Counts the guards now alive. A count other than 0 after a call means that a C++ frame was left
// without running its destructors.
struct LiveGuard {
  static int alive;
  LiveGuard() { ++alive; }
  ~LiveGuard() { --alive; }
};
int LiveGuard::alive = 0;

class Callbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    env.Class<Downloader>("Net.Downloader")
        .Constructor<>()
        .Field("onProgress", &Downloader::onProgress)
        .Field("formatter", &Downloader::formatter)
        .Field("onCompleted", &Downloader::onCompleted)
        .Field("onTick", &Downloader::onTick)
        .StaticField("onAnyDone", &Downloader::onAnyDone)
        .Method("Complete", &Downloader::Complete, {"transfer"})
        .Method("Doubler", &Downloader::Doubler);
    env.Class<Button>("Button").Field("onClick", &Button::onClick);
    // A table with weak values: storing a function in probe does not keep it alive, so its entry
    // turns nil once nothing else holds the function.
    env.DoString("probe = setmetatable({}, {__mode = 'v'})");
  }
  // Runs before env is destroyed. Handlers added by scripts refer to Lua functions of this env and
  // must not stay behind in the static event for the next test.
  void TearDown() override { Downloader::onAnyDone.Clear(); }

  // Gives an empty string when the code ran without an error. The chunk is named "test", so
  // messages from its first line begin with "test:1:".
  std::string ErrorOf(const std::string& code) {
    try {
      env.DoString(code, "test");
    } catch (const LuaError& e) {
      return e.message();
    }
    return "";
  }
  // Collects first and then looks, so true means that neither C++ nor Lua still holds the function
  // stored in probe under key.
  bool Collected(const char* key) {
    env.FullGc();
    return env.DoString(std::string("return probe['") + key + "'] == nil").As<bool>();
  }

  LuaEnv env;
};

TEST_F(Callbacks, ACallbackKeepsItsFunctionAliveAndReleasesItWithTheLastCopy) {
  auto d = std::make_shared<Downloader>();
  env.Global().Set("d", d);
  // fn is local to the chunk, so after the chunk ends the C++ callback is the only strong holder;
  // seen is global because the checks read it later.
  env.DoString(R"(
    seen = {}
    local fn = function(p) table.insert(seen, p) end
    probe.fn = fn
    d.onProgress = fn
  )");
  ASSERT_TRUE(d->onProgress);
  EXPECT_FALSE(Collected("fn")) << "the C++ callback keeps the Lua function alive";
  const long refs = env.LiveReferences();
  std::function<void(int)> copy = d->onProgress;
  EXPECT_EQ(env.LiveReferences(), refs) << "copies share one reference";
  d->onProgress(1);
  copy(2);
  EXPECT_EQ(env.DoString("return table.concat(seen, ',')").As<std::string>(), "1,2");
  // The property gives scripts back the very same function.
  EXPECT_TRUE(env.DoString("return d.onProgress == probe.fn").As<bool>());

  // The copy still shares the reference, so the function survives this and goes with the next
  // assignment.
  d->onProgress = nullptr;
  EXPECT_FALSE(Collected("fn"));
  copy = nullptr;
  EXPECT_TRUE(Collected("fn"));
  EXPECT_TRUE(env.DoString("return d.onProgress == nil").As<bool>());
}

TEST_F(Callbacks, CppFunctionsReachScriptsAsCallables) {
  auto d = std::make_shared<Downloader>();
  d->formatter = [](const std::string& s) { return "[" + s + "]"; };
  env.Global().Set("d", d);
  // The formatter gives "[x]"; Doubler returns a C++ function that the script calls at once with
  // 21, giving 42.
  EXPECT_EQ(env.DoString("return d.formatter('x') .. d:Doubler()(21)").As<std::string>(), "[x]42");
}

TEST_F(Callbacks, ErrorsInCallbacksReachTheCallerAsLuaErrors) {
  auto d = std::make_shared<Downloader>();
  env.Global().Set("d", d);
  // The error call stands on the second line of a chunk named "fmt", which gives the "fmt:2:" in
  // the message.
  env.DoString("d.formatter = function(s)\n  error('cannot format ' .. s)\nend", "fmt");
  try {
    d->formatter("abc");
    FAIL() << "no error";
  } catch (const LuaError& e) {
    EXPECT_EQ(e.message(), "fmt:2: cannot format abc");
    EXPECT_NE(e.traceback().find("stack traceback:"), std::string::npos);
  }
  // The Lua function itself succeeds here; the error comes from turning its table into the
  // std::string that the C++ signature promises.
  env.DoString("d.formatter = function(s) return {} end");
  EXPECT_THROW(d->formatter("abc"), LuaError);
}

TEST(Event, RaisesInSubscriptionOrderAndTakesChangesFromTheNextRaise) {
  Event<int> ev;
  std::vector<std::string> calls;
  ev.Invoke(0);  // empty: nothing happens
  const auto a = ev.Add([&](int x) { calls.push_back("a" + std::to_string(x)); });
  // Declared before the handler because the lambda captures it by reference: the id is known only
  // when Add returns, and it is read later, during Invoke.
  Event<int>::Id self = 0;
  self = ev.Add([&](int x) {
    calls.push_back("self" + std::to_string(x));
    ev.Remove(self);  // removing itself while running
    ev.Add([&](int y) { calls.push_back("late" + std::to_string(y)); });
  });
  ev.Add([&](int x) { calls.push_back("c" + std::to_string(x)); });
  // An empty handler is not subscribed and gets id 0; it is missing from the final count too.
  EXPECT_EQ(ev.Add(nullptr), 0u);

  // During this raise self removes itself and adds late. c still runs, and late waits for the next
  // raise, which gives a2, c2, late2. That leaves a, c and late, and removing a brings the count
  // to 2.
  ev.Invoke(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "self1", "c1"}));
  calls.clear();
  ev.Invoke(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"a2", "c2", "late2"}));
  EXPECT_TRUE(ev.Remove(a));
  EXPECT_FALSE(ev.Remove(a));
  EXPECT_EQ(ev.Count(), 2u);
}

TEST(Event, AHandlerThatThrowsStopsTheRaiseAndLeavesTheEventUsable) {
  Event<> ev;
  int after = 0;
  Event<>::Id failing = ev.Add([] { throw std::runtime_error("handler failed"); });
  ev.Add([&] { ++after; });
  EXPECT_THROW(ev.Invoke(), std::runtime_error);
  EXPECT_EQ(after, 0);
  // Removing and raising after the exception shows that the event is not stuck in the raise that
  // was cut short.
  ev.Remove(failing);
  ev.Invoke();
  EXPECT_EQ(after, 1);
}

TEST_F(Callbacks, ScriptsAddAndRemoveHandlersOfEvents) {
  auto d = std::make_shared<Downloader>();
  env.Global().Set("d", d);
  // first is subscribed twice and so runs twice per raise. second takes one parameter; Lua drops
  // the extra text argument.
  env.DoString(R"(
    log = {}
    first = function(code, text) table.insert(log, 'first:' .. code .. text) end
    second = function(code) table.insert(log, 'second:' .. code) end
    d.onCompleted:Add(first)
    d.onCompleted:Add(second)
    d.onCompleted:Add(first)
    Net.Downloader.onAnyDone:Add(function() table.insert(log, 'any') end)
  )");
  d->Complete(0);
  EXPECT_EQ(env.DoString("return table.concat(log, ' ')").As<std::string>(), "first:0done second:0 first:0done any");
  // Takes away one subscription, the latest: the next log has first before second, so the earlier
  // one is still there.
  EXPECT_TRUE(env.DoString("return d.onCompleted:Remove(first)").As<bool>());
  EXPECT_FALSE(env.DoString("return d.onCompleted:Remove(function() end)").As<bool>());
  env.DoString("log = {}");
  d->Complete(1);
  EXPECT_EQ(env.DoString("return table.concat(log, ' ')").As<std::string>(), "first:1done second:1 any");
  env.DoString("d.onCompleted:Remove(first); d.onCompleted:Remove(second)");
  EXPECT_TRUE(d->onCompleted.Empty());

  EXPECT_NE(ErrorOf("d.onCompleted = nil").find("property 'onCompleted' of Net.Downloader is read-only"), std::string::npos);
  EXPECT_NE(ErrorOf("d.onCompleted:Add(42)").find("bad argument #1 to 'Add' (function expected, got number)"), std::string::npos);
}

TEST_F(Callbacks, EngineEventsRemoveByTheFunctionOrByTheToken) {
  auto d = std::make_shared<Downloader>();
  env.Global().Set("d", d);
  // Both subscriptions of add give 5 and the third handler gives 100 * 5, so one raise with 5
  // makes 510.
  env.DoString("ticks = 0; add = function(n) ticks = ticks + n end; token = d.onTick:Add(add)");
  env.DoString("d.onTick:Add(add); other = d.onTick:Add(function(n) ticks = ticks + 100 * n end)");
  d->onTick.Invoke(5);
  EXPECT_EQ(env.Global().Get<int>("ticks"), 510);
  EXPECT_FALSE(env.DoString("return d.onTick:Remove(print)").As<bool>());
  EXPECT_TRUE(env.DoString("return d.onTick:Remove(add)").As<bool>()) << "the latest subscription of add";
  // The token stands for the first subscription of add. That it can still be removed shows that
  // the call above took the later one; after this no subscription of add is left.
  EXPECT_TRUE(env.DoString("return d.onTick:Remove(token)").As<bool>());
  EXPECT_FALSE(env.DoString("return d.onTick:Remove(add)").As<bool>());
  EXPECT_EQ(d->onTick.size(), 1u);
  EXPECT_TRUE(env.DoString("return d.onTick:Remove(other)").As<bool>());
  EXPECT_TRUE(d->onTick.empty());
}

TEST_F(Callbacks, EventsOfDestroyedEngineObjectsReadAsDestroyed) {
  auto b = std::make_shared<Button>();
  env.Global().Set("b", b);
  env.DoString("clicks = 0; ev = b.onClick; ev:Add(function() clicks = clicks + 1 end)");
  b->onClick.Invoke();
  EXPECT_EQ(env.Global().Get<int>("clicks"), 1);
  b->Destroy();
  // ev was fetched before Destroy, so the error names the event; going through b fails at the
  // button, before onClick is reached.
  EXPECT_NE(ErrorOf("ev:Add(print)").find("attempt to use a destroyed object (Event)"), std::string::npos);
  EXPECT_NE(ErrorOf("b.onClick:Add(print)").find("attempt to use a destroyed object (Button)"), std::string::npos);
  b.reset();  // the event goes with its owner; the userdata Lua still has reads as destroyed
  EXPECT_TRUE(env.DoString("return engine.IsNull(ev)").As<bool>());
}

TEST_F(Callbacks, CppExceptionsBecomeLuaErrorsAndLocalsAreDestroyed) {
  env.Function("Guarded", [](engine::lua::LuaFunction f) {
    // Built before the call, so it has to be destroyed by stack unwinding. A jump out of this
    // frame that skipped destructors would leave the count at 1.
    LiveGuard guard;
    f.Call();  // a Lua error here throws LuaError through this frame
    return 1;
  }, {"f"});
  env.Function("Throws", [](int kind) -> int {
    LiveGuard guard;
    if (kind == 1) throw std::out_of_range("index 7 out of range");
    // An int carries no message, so the script gets the general text expected below.
    if (kind == 2) throw 42;
    return 0;
  }, {"kind"});
  const struct {
    const char* code;
    const char* expected;
  } cases[] = {
      {"Guarded(function() error('inner failure') end)", "test:1: inner failure"},
      {"Throws(1)", "test:1: index 7 out of range"},
      {"Throws(2)", "test:1: unknown C++ exception"},
      {"Guarded(function() Throws(1) end)", "index 7 out of range"},
  };
  // The last case crosses two C++ frames: the exception in Throws becomes a Lua error, leaves Call
  // as a LuaError and becomes a Lua error again. Both guards must be gone afterwards.
  for (const auto& c : cases) {
    const std::string err = ErrorOf(c.code);
    EXPECT_NE(err.find(c.expected), std::string::npos) << c.code << " -> " << err;
    EXPECT_EQ(LiveGuard::alive, 0) << c.code;
  }
  // Scripts can catch them, and the env goes on.
  EXPECT_TRUE(env.DoString("return not pcall(Throws, 1) and pcall(Throws, 0)").As<bool>());
  // An empty stack shows that the failed calls above left no values behind.
  EXPECT_EQ(lua_gettop(env.State()), 0);
}

}  // namespace
