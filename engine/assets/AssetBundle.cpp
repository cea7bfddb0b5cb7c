#include "engine/assets/AssetBundle.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/app/Log.h"
#include "engine/assets/AnimationClip.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/AudioClip.h"
#include "engine/assets/BundleArchive.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture.h"
#include "engine/core/Player.h"

namespace engine {
namespace {

// The open bundles of one player.
struct OpenBundles {
  std::vector<std::weak_ptr<AssetBundle>> list;
  int unloadHook = 0;  // the frame hook of a requested UnloadUnusedAssets, while one is pending
};

// Null when no player is running; a bundle opened then still works but is not listed.
OpenBundles* OpenBundlesOfCurrentPlayer() {
  Player* player = Player::TryCurrent();
  return player ? &player->state().Get<OpenBundles>() : nullptr;
}

}  // namespace

AssetBundle::AssetBundle(std::unique_ptr<BundleArchive> archive) : archive_(std::move(archive)) {
  name_ = archive_->bundleName();
}

// Defined here, where BundleArchive is a complete type: unique_ptr needs that to delete it, and
// the header only declares the class.
AssetBundle::~AssetBundle() = default;

std::shared_ptr<AssetBundle> AssetBundle::Register(std::unique_ptr<BundleArchive> archive) {
  std::shared_ptr<AssetBundle> bundle(new AssetBundle(std::move(archive)));
  if (OpenBundles* open = OpenBundlesOfCurrentPlayer()) open->list.push_back(bundle);
  return bundle;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    Log::Error("The bundle file {0} does not exist.", path);
    return nullptr;
  }
  std::string error;
  auto archive = BundleArchive::OpenFile(path, error);
  if (!archive) {
    Log::Error("The bundle file {0} cannot be opened: {1}", path, error);
    return nullptr;
  }
  return Register(std::move(archive));
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromMemoryAsync(std::string bytes) {
  std::shared_ptr<AssetBundleCreateRequest> request(new AssetBundleCreateRequest());
  request->work_ = std::make_shared<AssetBundleCreateRequest::Work>();
  request->work_->bytes = std::move(bytes);
  try {
    // The thread shares the Work, not the request. Holding the request could make its destructor,
    // which joins the thread, run on that same thread.
    request->worker_ = std::thread([work = request->work_] { work->Run(); });
  } catch (const std::system_error&) {
    // No thread to be had: the container is read when the request is stepped.
  }
  AsyncOperation::Schedule(request);
  return request;
}

std::vector<std::shared_ptr<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
  std::vector<std::shared_ptr<AssetBundle>> out;
  OpenBundles* open = OpenBundlesOfCurrentPlayer();
  if (!open) return out;
  std::erase_if(open->list, [](const std::weak_ptr<AssetBundle>& w) { return w.expired(); });
  // A bundle unloaded while another player was current is still in this list, so closed ones are
  // filtered out here.
  for (const auto& w : open->list)
    if (auto b = w.lock(); b && !b->isClosed()) out.push_back(std::move(b));
  return out;
}

bool AssetBundle::isStreamedSceneAssetBundle() const {
  // all_of is true for an empty range, so a bundle without entries has to be ruled out first.
  if (!archive_ || archive_->entries().empty()) return false;
  return std::all_of(archive_->entries().begin(), archive_->entries().end(),
                     [](const BundleEntry& e) { return e.kind == AssetKind::Scene; });
}

bool AssetBundle::Contains(const std::string& assetName) const {
  if (!archive_) return false;
  const BundleEntry* e = archive_->Find(assetName);
  return e && e->kind != AssetKind::Scene;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> out;
  if (archive_)
    for (const auto& e : archive_->entries())
      if (e.kind != AssetKind::Scene) out.push_back(e.name);
  return out;
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const {
  std::vector<std::string> out;
  if (archive_)
    for (const auto& e : archive_->entries())
      if (e.kind == AssetKind::Scene) out.push_back(e.name);
  return out;
}

void AssetBundle::UnloadUnusedAssets() {
  Player* player = Player::TryCurrent();
  if (!player) return;
  OpenBundles& open = player->state().Get<OpenBundles>();
  if (open.unloadHook != 0) return;  // one pass serves every request of the frame
  open.unloadHook = player->AddHook(FramePhase::Early, [player] {
    OpenBundles& o = player->state().Get<OpenBundles>();
    player->RemoveHook(o.unloadHook);
    o.unloadHook = 0;
    for (const auto& weak : o.list)
      if (auto bundle = weak.lock()) bundle->ReleaseUnused();
  });
}

void AssetBundle::ReleaseUnused() {
  std::erase_if(loaded_, [](const auto& entry) { return entry.second.IsOnlyHolder(); });
}

Asset AssetBundle::LoadAsset(const std::string& assetName) {
  if (!archive_) return {};
  const BundleEntry* entry = archive_->Find(assetName);
  if (!entry || entry->kind == AssetKind::Scene) return {};
  if (auto it = loaded_.find(entry->name); it != loaded_.end()) return it->second;
  if (failed_.count(entry->name)) return {};
  std::string bytes, error;
  if (!archive_->Read(*entry, bytes, error)) {
    Log::Error("Asset {0} of bundle {1} cannot be read: {2}", entry->name, name_, error);
    failed_.insert(entry->name);
    return {};
  }
  Asset asset = Decode(*entry, std::move(bytes));
  if (asset) {
    loaded_.emplace(entry->name, asset);
  } else {
    failed_.insert(entry->name);
  }
  return asset;
}

Asset AssetBundle::Decode(const BundleEntry& entry, std::string bytes) {
  std::string error;
  Asset asset;
  switch (entry.kind) {
    case AssetKind::Template: {
      auto doc = ParseBoundedJson(bytes, BundleArchive::kMaxJsonDepth);
      if (doc.is_discarded() || !doc.is_object())
        error = "not a template (a JSON object of bounded depth)";
      else
      {
        auto tpl = std::make_shared<ObjectTemplate>(entry.name, std::move(doc));
        // Weak, because loaded_ owns the template through its asset and a strong link back would
        // be a cycle.
        tpl->SetBundle(weak_from_this());
        asset = Asset::Make(entry.name, std::move(tpl));
      }
      break;
    }
    case AssetKind::Text: asset = Asset::Make(entry.name, std::make_shared<TextAsset>(entry.name, std::move(bytes))); break;
    case AssetKind::AudioClip: asset = Asset::Make(entry.name, AudioClip::Decode(entry.name, std::move(bytes), error)); break;
    case AssetKind::AnimationClip: asset = Asset::Make(entry.name, AnimationClip::Decode(entry.name, bytes, error)); break;
    case AssetKind::Texture: asset = Asset::Make(entry.name, Texture2D::Decode(entry.name, std::move(bytes), error)); break;
    case AssetKind::Manifest: asset = Asset::Make(entry.name, AssetBundleManifest::Decode(bytes, error)); break;
    case AssetKind::Scene: break;
  }
  // Asset::Make turns a null object into an empty handle, so a decoder's failure arrives here with
  // its reason in `error`.
  if (!asset) Log::Error("Asset {0} of bundle {1} cannot be read: {2}", entry.name, name_, error);
  return asset;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(const std::string& assetName) {
  std::shared_ptr<AssetBundleRequest> request(new AssetBundleRequest(weak_from_this(), assetName));
  AsyncOperation::Schedule(request);
  return request;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  if (!archive_) return;
  // Dropping must come before the clear: it empties the slots that outside handles share, while
  // clearing only lets go of the bundle's own handles.
  if (unloadAllLoadedObjects)
    for (auto& [name, asset] : loaded_) asset.Drop();
  loaded_.clear();
  archive_.reset();
  if (OpenBundles* open = OpenBundlesOfCurrentPlayer())
    std::erase_if(open->list, [this](const std::weak_ptr<AssetBundle>& w) {
      auto b = w.lock();
      return !b || b.get() == this;
    });
}

bool AssetBundle::ReadScene(const std::string& sceneName, std::string& text, std::string& error) const {
  if (!archive_) {
    error = "the bundle is closed";
    return false;
  }
  for (const auto& e : archive_->entries()) {
    if (e.kind == AssetKind::Scene && e.name == sceneName) return archive_->Read(e, text, error);
  }
  error = "the bundle has no scene " + sceneName;
  return false;
}

// ---- AssetBundleCreateRequest ----

void AssetBundleCreateRequest::Work::Run() {
  // Runs on the worker, or inside Step when no worker could start. Relaxed order is enough for the
  // progress number, since no other data is read on the strength of it.
  archive = BundleArchive::OpenMemory(std::move(bytes), error, [this](float p) {
    progress.store(p, std::memory_order_relaxed);
  });
}

AssetBundleCreateRequest::~AssetBundleCreateRequest() {
  // Destroying a joinable std::thread ends the program, so a request released before its Step
  // waits here for the worker.
  if (worker_.joinable()) worker_.join();
}

// A worker that has reported 1.0 still shows as 0.99 until the request is done.
float AssetBundleCreateRequest::progress() const {
  if (isDone()) return 1.0f;
  // The worker reports while it reads; the hand-over itself is the rest.
  return work_ ? std::min(work_->progress.load(std::memory_order_relaxed), 0.99f) : 0.0f;
}

bool AssetBundleCreateRequest::Step() {
  // Joining makes the worker's writes to `archive` and `error` visible to the checks below.
  // Without a worker both are still empty, and the container is read right here.
  if (worker_.joinable())
    worker_.join();  // the frame after the request: the result is handed over now
  else if (!work_->archive && work_->error.empty())
    work_->Run();
  if (work_->archive) {
    bundle_ = AssetBundle::Register(std::move(work_->archive));
  } else {
    Log::Error("The bundle cannot be created from memory: {0}", work_->error);
  }
  work_.reset();
  return true;
}

// ---- AssetBundleRequest ----

bool AssetBundleRequest::Step() {
  // Reading and decoding happen here, not when the request is made, so a bundle closed or freed in
  // between leaves the asset empty.
  if (auto bundle = bundle_.lock()) asset_ = bundle->LoadAsset(name_);
  return true;
}

}  // namespace engine
