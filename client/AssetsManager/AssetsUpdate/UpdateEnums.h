// The results, update kinds and user decisions of the content update.
#pragma once

#include <cstdint>

namespace AssetsManager::AssetsUpdate {

// The final result of an update link.
enum class ECompleteResult : int32_t {
  Success = 0,
  NetworkError = 1,
  DecompressionFailed = 2,
  VersionComparisonFailed = 3,
  AppVersionComparisonFailed = 4,
  DownloadFailed = 5,
  ValidationFailed = 6,
  UserCancel = 7,
  Unknown = 8,
};

enum class EUpdateType : int32_t {
  App = 0,
  Assets = 1,
};

// The result carried by a progress event.
enum class EUpdateResult : int32_t {
  Success = 0,
  Processing = 1,
  Failed = 2,
};

// The user's decision for the task that waits for one.
enum class EUserAction : int32_t {
  Update = 0,
  Cancel = 1,
  Waiting = 2,
};

// The outcome a task records.
enum class TaskResult : int32_t {
  None = 0,
  Unknown = 1,
  Complete = 2,
  NetworkError = 3,
};

}  // namespace AssetsManager::AssetsUpdate
