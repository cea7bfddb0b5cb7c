// Scripts subscribe to the client's events (the engine's multicast Event) with `ev:Add(fn)` and
// unsubscribe with `ev:Remove(fn)` (the latest subscription of that function) or with the token
// that Add returned. The engine's event removes by token only, so each subscription made from Lua
// is remembered here: which event, its token, and (weakly) the function behind the handler. The
// record holds no reference into Lua, and a record whose handler is gone (removed, or its event
// destroyed) is dead: a later event at the same address never sees it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Player.h"
#include "engine/lua/Lua.h"

namespace bindings {

struct ScriptSubscriptions {
  struct Entry {
    const void* event;
    uint64_t token;
    std::weak_ptr<const engine::lua::LuaFunction> fn;  // alive while the handler exists
  };
  std::vector<Entry> entries;

  static ScriptSubscriptions& Current() { return engine::Player::Current().state().Get<ScriptSubscriptions>(); }
  void Purge() {
    std::erase_if(entries, [](const Entry& e) { return e.fn.expired(); });
  }
};

// Binds the methods of engine::Event<A...> (before or after the fields that hold such events).
template <class... A>
void BindCoreEvent(engine::lua::LuaEnv& env) {
  using E = engine::Event<A...>;
  using engine::lua::LuaFunction;
  engine::lua::Usertype<E>(env.State(), "", "Event")
      .Method("Add",
              [](E& e, LuaFunction fn) -> uint64_t {
                if (fn.IsNil()) return 0;
                auto shared = std::make_shared<const LuaFunction>(std::move(fn));
                const uint64_t token = e.Add([shared](A... args) { shared->Call(args...); });
                auto& subs = ScriptSubscriptions::Current();
                subs.Purge();
                subs.entries.push_back({&e, token, shared});
                return token;
              })
      .Method(
          "Remove",
          [](E& e, const LuaFunction& fn) -> bool {
            auto& subs = ScriptSubscriptions::Current();
            subs.Purge();
            for (auto it = subs.entries.rbegin(); it != subs.entries.rend(); ++it) {
              if (it->event != &e) continue;
              auto held = it->fn.lock();
              if (held && *held == fn && e.Remove(it->token)) {
                subs.entries.erase(std::next(it).base());
                return true;
              }
            }
            return false;
          },
          [](E& e, uint64_t token) { return e.Remove(token); })
      .Property("Count", [](const E& e) { return e.size(); });
}

}  // namespace bindings
