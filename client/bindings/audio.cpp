// Sound: the engine's AudioSource and the UI's UIAudioMgr (music, effects, the clip cache and the
// two switches). What scripts see besides the operations: `bgm` (the music source), `effects`
// (the effect sources playing now), `cached(name)` and the two switches.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bindings/Bindings.h"
#include "engine/assets/AudioClip.h"
#include "engine/lua/Lua.h"
#include "engine/media/AudioSource.h"
#include "ui/UIAudioMgr.h"

namespace bindings {

// Makes both sound classes known to Lua. UIAudioMgr.Instance is a lambda that asks the C++ class
// on each read, so a script gets the manager of that moment and not one fixed while binding ran.
void BindAudio(engine::lua::LuaEnv& env) {
  using engine::AudioSource;
  // BindFields wraps the class builder and hands it back, so hand-bound members can be chained
  // after it. isPlaying, time and timeSamples are given one accessor and no setter, while clip is
  // bound as a field.
  engine::lua::BindFields<AudioSource>(env.Class<AudioSource>("engine.AudioSource").Base<engine::Component>())
      .Field("clip", &AudioSource::clip)
      .Method("Play", &AudioSource::Play)
      .Method("Pause", &AudioSource::Pause)
      .Method("UnPause", &AudioSource::UnPause)
      .Method("Stop", &AudioSource::Stop)
      .Property("isPlaying", &AudioSource::isPlaying)
      .Property("time", &AudioSource::time)
      .Property("timeSamples", &AudioSource::timeSamples);

  env.Class<UIAudioMgr>("UIAudioMgr")
      .Doc("Background music and sound effects of the UI")
      .Base<engine::Component>()
      .StaticProperty("Instance", [] { return UIAudioMgr::Instance(); })
      .Method("PlayBgm", &UIAudioMgr::PlayBgm, {"name", "isCache", "loop"})
      .Method("PauseBgm", &UIAudioMgr::PauseBgm)
      .Method("ResumeBgm", &UIAudioMgr::ResumeBgm)
      .Method("StopBgm", &UIAudioMgr::StopBgm, {"clearCache"})
      .Method("PlayEffect", &UIAudioMgr::PlayEffect, {"name", "isCache"})
      .Method("PauseEffect", &UIAudioMgr::PauseEffect)
      .Method("ResumeEffect", &UIAudioMgr::ResumeEffect)
      .Method("StopEffect", &UIAudioMgr::StopEffect, {"clearCache"})
      .Method("TurnOnOffBgm", &UIAudioMgr::TurnOnOffBgm, {"isOn"})
      .Method("TurnOnOffEffect", &UIAudioMgr::TurnOnOffEffect, {"isOn"})
      .Method("RemoveEffectClipCache", &UIAudioMgr::RemoveEffectClipCache, {"name"})
      .Method("LoadAudio", [](UIAudioMgr& m, const std::string& name,
                              std::function<void(std::shared_ptr<engine::AudioClip>)> cb) {
        // The test has to come before the wrapper is made: a lambda around an empty std::function
        // is itself callable, so the manager would take it for a real callback and calling it
        // would throw std::bad_function_call.
        if (!cb) {
          m.LoadAudio(name, nullptr);
          return;
        }
        // The lambda holds its own copy of cb, so the script's function stays alive for a load
        // that finishes after this call has returned.
        m.LoadAudio(name, [cb](const std::shared_ptr<engine::AudioClip>& clip) { cb(clip); });
      }, {"name", "cb(clip)"})
      .Property("bgm", &UIAudioMgr::bgm)
      .Property("effects", &UIAudioMgr::effects)
      .Method("cached", [](const UIAudioMgr& m, const std::string& name) { return m.audios().count(name) != 0; }, {"name"})
      .Property("bgSwitch", &UIAudioMgr::bgSwitch)
      .Property("effectSwitch", &UIAudioMgr::effectSwitch);
}

}  // namespace bindings
