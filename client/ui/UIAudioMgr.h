// The UI's background music and sound effects. Music plays on one audio source; every effect gets
// a source of its own on the manager's object, removed after the clip's length in scaled game
// time. Clips come from the bundle "audio/uiaudio.ab" and may be kept in a clip cache. The two
// switches start on with every run.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"

namespace engine {
class AudioClip;
class AudioSource;
}  // namespace engine

class UIAudioMgr : public engine::Component {
  QM_COMPONENT(UIAudioMgr)

 public:
  using ClipCallback = std::function<void(const std::shared_ptr<engine::AudioClip>&)>;

  static constexpr const char* kBundle = "audio/uiaudio.ab";

  // The registered manager (the first one created); null when there is none.
  static UIAudioMgr* Instance();

  void PlayBgm(const std::string& name, bool isCache, bool loop);
  void PauseBgm();
  void ResumeBgm();
  void StopBgm(bool clearCache);

  void PlayEffect(const std::string& name, bool isCache);
  void PauseEffect();
  void ResumeEffect();
  void StopEffect(bool clearCache);

  void TurnOnOffBgm(bool isOn);
  void TurnOnOffEffect(bool isOn);
  void RemoveEffectClipCache(const std::string& name);
  void LoadAudio(const std::string& name, const ClipCallback& cb);

  // For tests and scripts that look inside.
  const std::map<std::string, std::shared_ptr<engine::AudioClip>>& audios() const { return _audios; }
  engine::AudioSource* bgm() const;
  std::vector<engine::AudioSource*> effects() const;
  bool bgSwitch() const { return _bgSwitch; }
  bool effectSwitch() const { return _effectSwitch; }

  void Awake() override;
  void OnDestroy() override;

 private:
  void Play(engine::AudioSource* audioSource, const std::string& name, bool isCache, bool loop,
            const std::function<void(bool)>& cb);
  void Pause(engine::AudioSource* source);
  void Resume(engine::AudioSource* source);
  void Stop(engine::AudioSource* source, bool clearCache);
  engine::AudioSource* NewSource();
  engine::Coroutine RemoveEffectAfter(engine::Ref<engine::AudioSource> source, float seconds);

  std::map<std::string, std::shared_ptr<engine::AudioClip>> _audios;
  engine::Ref<engine::AudioSource> _bgm;
  std::vector<engine::Ref<engine::AudioSource>> _effect;
  bool _bgSwitch = true;
  bool _effectSwitch = true;
};
