/*
 * Takes one bundle file from a web request through decoding to an engine bundle, without blocking
 * the frame. The constructor starts the read, and each Update call then advances _curStep or finds
 * the current work still pending. The shared LoadedAB record exists from construction, so later
 * requests can count themselves on it before it holds a bundle. Failures also end in Over, leaving
 * that record without a bundle.
 */
#include "AssetsManager/AssetBundles/AssetBundleLoader.h"

#include <exception>

#include "AssetsManager/AssetBundles/AssetEncrypt.h"
#include "AssetsManager/AssetBundles/LoadedAssetBundle.h"
#include "AssetsManager/Utility.h"
#include "engine/app/Log.h"
#include "engine/assets/AssetBundle.h"
#include "engine/net/WebRequest.h"

namespace AssetsManager::AssetBundles {

AssetBundleLoader::AssetBundleLoader(const std::string& assetBundleName, const std::string& uri) {
  if (assetBundleName.empty() || uri.empty()) {
    engine::Log::Error("参数错误：{0},  {1}", assetBundleName, uri);
    // Nothing to load: the manager drops the loader at its first step.
    _curStep = ELoaderStep::Over;
    return;
  }
  _name = assetBundleName;
  _uri = uri;
  // Created before the request is tried, so even a failed load has a record to hand to the
  // manager, with a null bundle in it.
  LoadedAB = std::make_shared<LoadedAssetBundle>(assetBundleName);
  bool started = false;
  // Bundle names come from content (the manifest, scripts): one that is not a plain relative
  // path would name a file outside the content folders, so no request is made for it.
  if (!Utility::IsSafeRelativePath(assetBundleName)) {
    engine::Log::Error("Bundle name {0} is not a relative path inside the content folder.", assetBundleName);
  } else {
    try {
      _www = std::make_unique<engine::net::WebRequest>(Utility::ConvertPathToWWWURI(uri));
      _www->Send();
      // A request that fails at once is caught here, so the loader starts in Over instead of
      // polling a dead request.
      started = _www->error().empty();
    } catch (const std::exception& e) {
      engine::Log::Error(e.what());
    }
  }
  if (!started) {
    _curStep = ELoaderStep::Over;
    LogLoadFailed();
  }
}

AssetBundleLoader::~AssetBundleLoader() { Destroy(); }

void AssetBundleLoader::LogLoadFailed() const {
  engine::Log::Error("加载AB包（{0}）失败，请检查文件是否存在！路径：{1}", _name, _uri);
}

// Reaching Over and reporting true are separate calls: the step that switches to Over returns
// false and the next one cleans up. An exception does both in one call.
bool AssetBundleLoader::Update() {
  try {
    switch (_curStep) {
      case ELoaderStep::LoadData: {
        const ELoadStatus status = ChekcLoadStatus();
        if (status == ELoadStatus::Ok)
          SwitchStep(ELoaderStep::CreateAssetBundle);
        else if (status == ELoadStatus::Error)
          SwitchStep(ELoaderStep::Over);
        return false;
      }
      case ELoaderStep::CreateAssetBundle:
        return UpdateCreateAssetBundle();
      case ELoaderStep::Over:
        Destroy();
        return true;
    }
    engine::Log::Error("未知类型！");
    return true;
  } catch (const std::exception& e) {
    SwitchStep(ELoaderStep::Over);
    Destroy();
    engine::Log::Error(e.what());
    return true;
  }
}

bool AssetBundleLoader::UpdateCreateAssetBundle() {
  if (!_www) return false;
  if (!_createStarted) {
    _createStarted = true;
    // A copy, because Decode rewrites the bytes in place.
    std::string bytes(_www->text());
    AssetEncrypt::Decode(bytes);
    _createAssetBundleReq = engine::AssetBundle::LoadFromMemoryAsync(std::move(bytes));
  }
  if (!IsCreateAssetBundleOver()) return false;
  if (_createAssetBundleReq && _createAssetBundleReq->assetBundle()) {
    LoadedAB->SetAssetBundle(_createAssetBundleReq->assetBundle());
    // This reference belongs to the request that created the loader. Requests arriving during the
    // load add their own through the manager.
    LoadedAB->Retain();
  }
  SwitchStep(ELoaderStep::Over);
  if (_www) _www->Dispose();
  _www.reset();
  _createAssetBundleReq.reset();
  return false;
}

bool AssetBundleLoader::IsCreateAssetBundleOver() {
  // No creation request from the engine counts as a finished creation.
  return !_createAssetBundleReq || _createAssetBundleReq->isDone();
}

ELoadStatus AssetBundleLoader::ChekcLoadStatus() {
  if (!_www || !_www->error().empty()) {
    LogLoadFailed();
    return ELoadStatus::Error;
  }
  return _www->isDone() ? ELoadStatus::Ok : ELoadStatus::Loading;
}

// Each phase fills half of the range: a file half read gives 0.25, a bundle half built gives 0.75.
float AssetBundleLoader::GetProcess() {
  switch (_curStep) {
    case ELoaderStep::LoadData: return (_www ? _www->progress() : 1.0f) * 0.5f;
    case ELoaderStep::CreateAssetBundle:
      return 0.5f + (_createAssetBundleReq ? _createAssetBundleReq->progress() : 1.0f) * 0.5f;
    case ELoaderStep::Over: return 1.0f;
  }
  engine::Log::Error("未知类型！");
  return 0.0f;
}

// Runs from Update and again from the destructor; the reset pointers make the second call do
// nothing.
void AssetBundleLoader::Destroy() {
  if (_www) _www->Dispose();
  _www.reset();
  _createAssetBundleReq.reset();
}

}  // namespace AssetsManager::AssetBundles
