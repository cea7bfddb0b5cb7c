/*
 * Plays background music on one lasting source and each effect on a source of its own, all on this
 * object. Requests meet in Play, which gets the clip from LoadAudio, either from the name cache or
 * by an asynchronous load. Because the answer may come later, the callbacks hold Refs and check
 * them again before use. The two switches gate new requests and pause or resume existing sources.
 */
#include "ui/UIAudioMgr.h"

#include <algorithm>

#include "AssetsManager/AssetsMgr.h"
#include "engine/app/Log.h"
#include "engine/assets/Asset.h"
#include "engine/assets/AudioClip.h"
#include "engine/core/Player.h"
#include "engine/media/AudioSource.h"

using engine::AudioClip;
using engine::AudioSource;
using engine::Log;

namespace {
struct Registration {
  engine::Ref<UIAudioMgr> instance;
};
Registration& Slot() { return engine::Player::Current().state().Get<Registration>(); }
}  // namespace

UIAudioMgr* UIAudioMgr::Instance() { return Slot().instance.get(); }

void UIAudioMgr::Awake() {
  auto& slot = Slot();
  // The first registered manager stays; a later one destroys itself and must return at once,
  // before it creates a source or takes the slot.
  if (UIAudioMgr* first = slot.instance.get(); first && first != this) {
    player().DestroyImmediate(this);
    return;
  }
  // If Awake runs again on the registered manager, its earlier sources go first so that they do
  // not pile up.
  if (AudioSource* old = _bgm.get()) player().DestroyImmediate(old);
  for (auto& e : _effect)
    if (AudioSource* s = e.get()) player().DestroyImmediate(s);
  _effect.clear();
  _bgm = engine::Ref<AudioSource>(NewSource());
  slot.instance = engine::Ref<UIAudioMgr>(this);
}

void UIAudioMgr::OnDestroy() {
  auto& slot = Slot();
  // A duplicate being destroyed must not unregister the first manager.
  if (slot.instance.get() == this) slot.instance.reset();
}

AudioSource* UIAudioMgr::NewSource() {
  auto* source = gameObject().AddComponent<AudioSource>();
  // The source has no clip yet; Play starts it once the clip is there.
  source->playOnAwake = false;
  return source;
}

AudioSource* UIAudioMgr::bgm() const { return _bgm.get(); }

std::vector<AudioSource*> UIAudioMgr::effects() const {
  std::vector<AudioSource*> out;
  for (const auto& e : _effect)
    if (AudioSource* s = e.get()) out.push_back(s);
  return out;
}

// A cached clip is answered before this returns, a loaded one through the loader's callback, so
// callers must cope with both. Filling the cache is left to Play.
void UIAudioMgr::LoadAudio(const std::string& name, const ClipCallback& cb) {
  if (!cb) {
    Log::Error("cb is null.");
    return;
  }
  if (name.empty()) {
    Log::Error("加载音频资源失败！{0}", name);
    cb(nullptr);
    return;
  }
  if (auto it = _audios.find(name); it != _audios.end()) {
    cb(it->second);
    return;
  }
  auto* assets = AssetsManager::AssetsMgr::Instance();
  if (!assets) {
    // Nothing can load the clip: the caller hears "no clip" rather than never.
    Log::Error("加载音频资源失败！{0}", name);
    cb(nullptr);
    return;
  }
  assets->LoadAssetAsync(
      kBundle, name, [cb](const std::string&, const engine::Asset& asset) { cb(asset.As<AudioClip>()); }, false);
}

// `cb` hears true once the clip is set on the source and playing, false when the input, the clip
// or an object is missing.
void UIAudioMgr::Play(AudioSource* audioSource, const std::string& name, bool isCache, bool loop,
                      const std::function<void(bool)>& cb) {
  if (!cb) {
    Log::Error("cb is null.");
    return;
  }
  if (!audioSource || name.empty()) {
    Log::Error("audioSource or name is empty.");
    cb(false);
    return;
  }
  // Raw pointers could dangle while the clip loads; the Refs read as null once their object is
  // gone.
  engine::Ref<AudioSource> source(audioSource);
  engine::Ref<UIAudioMgr> self(this);
  LoadAudio(name, [self, source, name, isCache, loop, cb](const std::shared_ptr<AudioClip>& clip) {
    if (!clip) {
      Log::Error("clip is null.Please check name.");
      cb(false);
      return;
    }
    AudioSource* s = source.get();
    UIAudioMgr* mgr = self.get();
    if (!s || !mgr) {
      // The source went while its clip loaded.
      Log::Error("audioSource or name is empty.");
      cb(false);
      return;
    }
    if (isCache && !mgr->_audios.count(name)) mgr->_audios.emplace(name, clip);
    s->loop = loop;
    // A source already playing this same clip is left running, so asking again for the current
    // music does not restart it. A different clip stops the old one first.
    if (s->clip != clip) {
      s->Stop();
      s->clip = clip;
      s->Play();
    } else if (!s->isPlaying()) {
      s->Play();
    }
    cb(true);
  });
}

void UIAudioMgr::PlayBgm(const std::string& name, bool isCache, bool loop) {
  // A request made while the switch is off is dropped, not kept for later.
  if (!_bgSwitch) return;
  Play(_bgm.get(), name, isCache, loop, [](bool ok) { Log::Info("播放背景音乐：{0}", ok); });
}

void UIAudioMgr::PlayEffect(const std::string& name, bool isCache) {
  if (!_effectSwitch) return;
  if (name.empty()) {
    Log::Error("name is empty.");
    return;
  }
  // A fresh source for each effect lets effects overlap.
  engine::Ref<AudioSource> source(NewSource());
  engine::Ref<UIAudioMgr> self(this);
  Play(source.get(), name, isCache, false, [self, source](bool ok) {
    UIAudioMgr* mgr = self.get();
    AudioSource* s = source.get();
    if (!s) return;
    // The source is not in _effect yet, so nothing else would remove it after a failure. Its own
    // player is used because the manager may be gone.
    if (!ok || !mgr) {
      s->player().DestroyImmediate(s);
      return;
    }
    mgr->_effect.push_back(source);
    const float length = s->clip ? s->clip->length() : 0.0f;
    mgr->StartCoroutine(mgr->RemoveEffectAfter(source, length));
  });
}

engine::Coroutine UIAudioMgr::RemoveEffectAfter(engine::Ref<AudioSource> source, float seconds) {
  co_await engine::WaitForSeconds{seconds};
  // Also sweeps out entries whose source has already gone.
  _effect.erase(std::remove_if(_effect.begin(), _effect.end(),
                               [&](const engine::Ref<AudioSource>& e) { return !e || e.get() == source.get(); }),
                _effect.end());
  if (AudioSource* s = source.get()) player().Destroy(s);
}

void UIAudioMgr::Pause(AudioSource* source) {
  if (!source) {
    Log::Error("audioSource is null.");
    return;
  }
  source->Pause();
}

void UIAudioMgr::Resume(AudioSource* source) {
  if (!source) {
    Log::Error("audioSource is null.");
    return;
  }
  source->UnPause();
}

void UIAudioMgr::PauseBgm() { Pause(_bgm.get()); }
void UIAudioMgr::ResumeBgm() { Resume(_bgm.get()); }
void UIAudioMgr::PauseEffect() {
  for (AudioSource* s : effects()) Pause(s);
}
void UIAudioMgr::ResumeEffect() {
  for (AudioSource* s : effects()) Resume(s);
}

// A source without a clip counts as missing, so a second Stop after clearing the cache just logs
// the error.
void UIAudioMgr::Stop(AudioSource* source, bool clearCache) {
  if (!source || !source->clip) {
    Log::Error("audioSource is null.");
    return;
  }
  source->Stop();
  // The cache entry is looked up by the clip's name, so this has to happen before the source's
  // clip is reset.
  if (clearCache) {
    // The clip itself stays with its bundle; the manager only lets go of it.
    if (auto it = _audios.find(source->clip->name()); it != _audios.end()) _audios.erase(it);
    source->clip.reset();
  }
}

void UIAudioMgr::StopBgm(bool clearCache) { Stop(_bgm.get(), clearCache); }
void UIAudioMgr::StopEffect(bool clearCache) {
  for (AudioSource* s : effects()) Stop(s, clearCache);
}

// Turning off pauses rather than stops, so turning on continues the music from where it was.
void UIAudioMgr::TurnOnOffBgm(bool isOn) {
  _bgSwitch = isOn;
  if (isOn)
    ResumeBgm();
  else
    PauseBgm();
}

void UIAudioMgr::TurnOnOffEffect(bool isOn) {
  _effectSwitch = isOn;
  if (isOn)
    ResumeEffect();
  else
    PauseEffect();
}

void UIAudioMgr::RemoveEffectClipCache(const std::string& name) {
  if (name.empty()) {
    Log::Error("Name is empty.");
    return;
  }
  // An unknown name changes nothing. A source that holds the clip keeps it; the next request for
  // the name loads it again.
  _audios.erase(name);
}
