// AssetsManager.AssetsUpdate: the update link (AssetsUpdateMgr with its three events), the
// enumerations, the task types and NetworkUtility.
//
// Events of the link: `mgr.onCompleted:Add(fn)` (returns a token), `:Remove(fn)` or `:Remove(token)`;
// `mgr.onCompleted = fn` replaces the scripts' handlers with fn (nil: none).
#include "bindings/Conversions.h"

#include <optional>
#include <tuple>

#include "AssetsManager/AssetsUpdate/AssetsUpdateMgr.h"
#include "AssetsManager/AssetsUpdate/NetworkUtility.h"
#include "AssetsManager/AssetsUpdate/Tasks/AppUpdate.h"
#include "AssetsManager/AssetsUpdate/Tasks/AppVersionComparison.h"
#include "AssetsManager/AssetsUpdate/Tasks/AssetsDecompression.h"
#include "AssetsManager/AssetsUpdate/Tasks/AssetsDownload.h"
#include "AssetsManager/AssetsUpdate/Tasks/AssetsValidation.h"
#include "AssetsManager/AssetsUpdate/Tasks/AssetsVersionComparison.h"
#include "AssetsManager/AssetsUpdate/Tasks/Task.h"
#include "AssetsManager/AssetsUpdate/UpdateEnums.h"
#include "bindings/Bindings.h"
#include "engine/lua/Lua.h"

namespace bindings {

using engine::lua::Named;
namespace {

using namespace AssetsManager::AssetsUpdate;

// Registers the enumerations under their full dotted names, which is how scripts must write them.
// An enumerator added in C++ stays invisible to scripts until it gets a line here.
void BindEnums(engine::lua::LuaEnv& env) {
  // Outcomes of the link as a whole. Most failures name the stage that stopped it, so a script can
  // choose its message from the value; UserCancel sets a refusal by the player apart from the real
  // failures.
  env.Enum<ECompleteResult>("AssetsManager.AssetsUpdate.ECompleteResult",
                            {{"Success", ECompleteResult::Success},
                             {"NetworkError", ECompleteResult::NetworkError},
                             {"DecompressionFailed", ECompleteResult::DecompressionFailed},
                             {"VersionComparisonFailed", ECompleteResult::VersionComparisonFailed},
                             {"AppVersionComparisonFailed", ECompleteResult::AppVersionComparisonFailed},
                             {"DownloadFailed", ECompleteResult::DownloadFailed},
                             {"ValidationFailed", ECompleteResult::ValidationFailed},
                             {"UserCancel", ECompleteResult::UserCancel},
                             {"Unknown", ECompleteResult::Unknown}});
  // Tells an update of the app itself from an update of its content. CallOnCheckUpdateInfo takes
  // one of these as its first argument.
  env.Enum<EUpdateType>("AssetsManager.AssetsUpdate.EUpdateType",
                        {{"App", EUpdateType::App}, {"Assets", EUpdateType::Assets}});
  // Has a value for work still under way, Processing, beside the two final ones, so it can
  // describe progress as well as an end state.
  env.Enum<EUpdateResult>("AssetsManager.AssetsUpdate.EUpdateResult", {{"Success", EUpdateResult::Success},
                                                                       {"Processing", EUpdateResult::Processing},
                                                                       {"Failed", EUpdateResult::Failed}});
  // The possible answers to an offered update. BindLink binds the manager's userAction as a
  // writable field, so a script replies by assigning to it; Waiting stands for no answer yet.
  env.Enum<EUserAction>("AssetsManager.AssetsUpdate.EUserAction",
                        {{"Update", EUserAction::Update}, {"Cancel", EUserAction::Cancel}, {"Waiting", EUserAction::Waiting}});
  // The result of a single task, as opposed to the link's ECompleteResult. Both have NetworkError
  // and Unknown, but they are separate C++ types, so a value of one should not be compared with a
  // value of the other.
  env.Enum<TaskResult>("AssetsManager.AssetsUpdate.TaskResult", {{"None", TaskResult::None},
                                                                 {"Unknown", TaskResult::Unknown},
                                                                 {"Complete", TaskResult::Complete},
                                                                 {"NetworkError", TaskResult::NetworkError}});
}

// Binds the manager that runs the link: its paths and state for reading, its limits for tuning,
// its events, and the calls that start and step it.
void BindLink(engine::lua::LuaEnv& env) {
  // This class has no engine::Component base, and its Instance is passed through Unowned, while
  // NetworkUtility.Instance is returned directly. remoteHostUri is a static accessor returning a
  // reference, so assigning it changes the address for the whole program. The entries bound with
  // Property have no setter here; those bound with Field, userAction and the limits, can be
  // assigned. The three events use ReplaceableEvent instead of Field, which gives them both adding
  // and replacing of handlers.
  env.Class<AssetsUpdateMgr>("AssetsManager.AssetsUpdate.AssetsUpdateMgr")
      .Doc("Runs the content update as a link of tasks and raises its progress")
      .StaticProperty("Instance", [] { return Unowned(AssetsUpdateMgr::Instance()); })
      .StaticProperty("versionFileName", [] { return std::string(AssetsUpdateMgr::versionFileName); })
      .StaticProperty("localDownloadedRemoteVersionFileName",
                      [] { return std::string(AssetsUpdateMgr::localDownloadedRemoteVersionFileName); })
      .StaticProperty("remoteHostUri", [] { return AssetsUpdateMgr::remoteHostUri(); },
                      [](const std::string& uri) { AssetsUpdateMgr::remoteHostUri() = uri; })
      .Property("localVersionFileUri", &AssetsUpdateMgr::localVersionFileUri)
      .Property("localDownloadedRemoteVersionFileUri", &AssetsUpdateMgr::localDownloadedRemoteVersionFileUri)
      .Property("remoteVersionFileUri", &AssetsUpdateMgr::remoteVersionFileUri)
      .Property("isStartUpdate", &AssetsUpdateMgr::isStartUpdate)
      .Property("assetUpdateComplete", &AssetsUpdateMgr::assetUpdateComplete)
      .Property("curTask", &AssetsUpdateMgr::curTask)
      .Field("userAction", &AssetsUpdateMgr::userAction)
      .Field("maxConcurrentDownloads", &AssetsUpdateMgr::maxConcurrentDownloads)
      .Field("connectTimeoutSeconds", &AssetsUpdateMgr::connectTimeoutSeconds)
      .Field("stallTimeoutSeconds", &AssetsUpdateMgr::stallTimeoutSeconds)
      .Field("maxVersionFileBytes", &AssetsUpdateMgr::maxVersionFileBytes)
      .Field("minSpeedBytesPerSecond", &AssetsUpdateMgr::minSpeedBytesPerSecond)
      .Field("minSpeedWindowSeconds", &AssetsUpdateMgr::minSpeedWindowSeconds)
      .Field("deadlineBaseSeconds", &AssetsUpdateMgr::deadlineBaseSeconds)
      .Field("maxFileBytes", &AssetsUpdateMgr::maxFileBytes)
      .Field("dropRetries", &AssetsUpdateMgr::dropRetries)
      .Field("dropRetryBackoffSeconds", &AssetsUpdateMgr::dropRetryBackoffSeconds)
      .Field("resumeDownloads", &AssetsUpdateMgr::resumeDownloads)
      .ReplaceableEvent("onCheckUpdateInfo", &AssetsUpdateMgr::onCheckUpdateInfo)
      .Handler({"updateType", "hasUpdate", "updateResList"})
      .Doc("Update information: what kind of update, whether there is one, and its modules")
      .ReplaceableEvent("onProcess", &AssetsUpdateMgr::onProcess)
      .Handler({"task", "result", "progress", "downloadSpeed", "msg"})
      .Doc("A task's progress, and its final line")
      .ReplaceableEvent("onCompleted", &AssetsUpdateMgr::onCompleted)
      .Handler({"result"})
      .Doc("The link finished")
      .Method("Init", &AssetsUpdateMgr::Init)
      .Method("UnInit", &AssetsUpdateMgr::UnInit)
      .Method("StartupDefaultTaskLink", &AssetsUpdateMgr::StartupDefaultTaskLink)
      .Method("StartupAssetUpdateTaskLink", &AssetsUpdateMgr::StartupAssetUpdateTaskLink)
      .Method("Update", &AssetsUpdateMgr::Update)
      .Method("CallOnCheckUpdateInfo", [](AssetsUpdateMgr& m, EUpdateType type, bool hasUpdate,
                                          std::optional<AssetsUpdateMgr::ModuleList> modules) {
        // The host function takes a pointer so that "no list" and "an empty list" stay distinct:
        // nil gives nullptr, an empty table gives a pointer to a list of size 0. The pointer
        // refers to this lambda's own parameter and is valid only until the call returns, so a
        // receiver that needs the modules later has to copy them.
        m.CallOnCheckUpdateInfo(type, hasUpdate, modules ? &*modules : nullptr);
      }, {"type", "hasUpdate", "modules"});
}

// Binds the task base first and then each task. The derived classes name Task as their base, which
// is where their progress, callbacks, curError and Step come from, so those are not repeated
// below.
void BindTasks(engine::lua::LuaEnv& env) {
  using namespace Tasks;
  // onComplete and onProgress are plain fields, so assigning a function replaces the one before
  // it, including one the link may have set. curError is a method rather than a property because
  // it gives two values, as in local result, msg = task:curError(). The C++ pair is copied into a
  // tuple for that, so the values a script holds do not change when the task records a new
  // outcome.
  env.Class<Task>("AssetsManager.AssetsUpdate.Tasks.Task")
      .Doc("Base of the update tasks, stepped once per frame")
      .Property("name", &Task::name)
      .Property("className", [](const Task& t) { return std::string(t.className()); })
      .Field("progress", &Task::progress)
      .Field("onComplete", &Task::onComplete)
      .Handler({"result", "msg"})
      .Field("onProgress", &Task::onProgress)
      .Handler({"progress", "downloadSpeed"})
      // The recorded outcome: result, message.
      .Method("curError", [](const Task& t) { return std::make_tuple(t.curError().first, t.curError().second); })
      .Method("Step", &Task::Step);
  // OpenAppStore is overloaded, and its bare address would be ambiguous; each cast picks one
  // overload. Scripts can then call it with no argument or with an app id, and Named supplies the
  // parameter name for the second form. Start takes the id together with the needUpdate flag, and
  // both can be read back as properties.
  env.Class<AppUpdate>("AssetsManager.AssetsUpdate.Tasks.AppUpdate")
      .Doc("Announces that a new app version must be installed and holds the update link")
      .Base<Task>()
      .Constructor<>()
      .Property("appId", &AppUpdate::appId)
      .Property("needUpdate", &AppUpdate::needUpdate)
      .Method("Start", &AppUpdate::Start, {"appId", "needUpdate"})
      .Static("OpenAppStore", static_cast<void (*)()>(&AppUpdate::OpenAppStore),
              Named(static_cast<void (*)(const std::string&)>(&AppUpdate::OpenAppStore), {"appID"}));
  // After the comparison a script can read appId and needUpdateApp, which correspond to the two
  // arguments of AppUpdate.Start. HasUpdate is a method and needs a call, while the others are
  // read as properties.
  env.Class<AppVersionComparison>("AssetsManager.AssetsUpdate.Tasks.AppVersionComparison")
      .Doc("Compares the package's app version with the server's")
      .Base<Task>()
      .Constructor<>()
      .Property("appId", &AppVersionComparison::appId)
      .Property("needUpdateApp", &AppVersionComparison::needUpdateApp)
      .Property("curStep", &AppVersionComparison::curStep)
      .Method("HasUpdate", &AppVersionComparison::HasUpdate);
  // The key name is exposed as a static string so that scripts can refer to the same key without
  // repeating its text. The list, the total and the current step have no setter here.
  env.Class<AssetsDecompression>("AssetsManager.AssetsUpdate.Tasks.AssetsDecompression")
      .Doc("Makes a new package's version file the local one on first launch or after an app update")
      .Base<Task>()
      .Constructor<>()
      .StaticProperty("IsDecompressionKeyName", [] { return std::string(AssetsDecompression::IsDecompressionKeyName); })
      .Property("curStep", &AssetsDecompression::curStep)
      .Property("decompressionList", &AssetsDecompression::decompressionList)
      .Property("totalResAmount", &AssetsDecompression::totalResAmount);
  // Nine of these limits also exist under the same names on AssetsUpdateMgr, but they are separate
  // members: an assignment here changes this task object and not the manager. stallRetries and
  // retryBackoffSeconds are bound on the task alone, connectTimeoutSeconds and maxVersionFileBytes
  // on the manager alone. A script that creates its own task should set the limits before Start,
  // so that they are in place when the work begins. The sizes and the speed are for reading.
  env.Class<AssetsDownload>("AssetsManager.AssetsUpdate.Tasks.AssetsDownload")
      .Doc("Downloads and checks the files of the update plan")
      .Base<Task>()
      .Constructor<>()
      .Field("maxConcurrentDownloads", &AssetsDownload::maxConcurrentDownloads)
      .Field("stallTimeoutSeconds", &AssetsDownload::stallTimeoutSeconds)
      .Field("minSpeedBytesPerSecond", &AssetsDownload::minSpeedBytesPerSecond)
      .Field("minSpeedWindowSeconds", &AssetsDownload::minSpeedWindowSeconds)
      .Field("deadlineBaseSeconds", &AssetsDownload::deadlineBaseSeconds)
      .Field("stallRetries", &AssetsDownload::stallRetries)
      .Field("maxFileBytes", &AssetsDownload::maxFileBytes)
      .Field("retryBackoffSeconds", &AssetsDownload::retryBackoffSeconds)
      .Field("dropRetries", &AssetsDownload::dropRetries)
      .Field("dropRetryBackoffSeconds", &AssetsDownload::dropRetryBackoffSeconds)
      .Field("resumeDownloads", &AssetsDownload::resumeDownloads)
      .Property("totalUpdateSize", &AssetsDownload::totalUpdateSize)
      .Property("alreadyUpdateSize", &AssetsDownload::alreadyUpdateSize)
      .Property("downloadSpeed", &AssetsDownload::downloadSpeed)
      .Method("Start", &AssetsDownload::Start, {"list"});
  // There are two ways to begin: Start checks the modules in the list it is given, and
  // StartWithLocalVersionFile takes no list from the caller. validationList and totalResAmount can
  // then be read to see what the task covers.
  env.Class<AssetsValidation>("AssetsManager.AssetsUpdate.Tasks.AssetsValidation")
      .Doc("Checks that content files exist and match their MD5")
      .Base<Task>()
      .Constructor<>()
      .Property("validationList", &AssetsValidation::validationList)
      .Property("totalResAmount", &AssetsValidation::totalResAmount)
      .Property("curStep", &AssetsValidation::curStep)
      .Method("Start", &AssetsValidation::Start, {"amList"})
      .Method("StartWithLocalVersionFile", &AssetsValidation::StartWithLocalVersionFile);
  // The plan is read from needUpdateAssetModules, and HasUpdate answers the yes-or-no question
  // without the script having to inspect that list.
  env.Class<AssetsVersionComparison>("AssetsManager.AssetsUpdate.Tasks.AssetsVersionComparison")
      .Doc("Compares the local version file with the server's and makes the update plan")
      .Base<Task>()
      .Constructor<>()
      .Property("needUpdateAssetModules", &AssetsVersionComparison::needUpdateAssetModules)
      .Property("curStep", &AssetsVersionComparison::curStep)
      .Method("HasUpdate", &AssetsVersionComparison::HasUpdate);
}

// Binds the network helper, the one component among the update bindings.
void BindNetworkUtility(engine::lua::LuaEnv& env) {
  // BindFields returns the class builder, so the chain goes on with the entries below. The
  // questions about the kind of network are static and need no instance. TryConnect and Send are
  // methods, called on Instance, and give their answer through a callback; probeInFlight lets a
  // script see whether a probe is still running before it starts another.
  engine::lua::BindFields<NetworkUtility>(
      env.Class<NetworkUtility>("AssetsManager.AssetsUpdate.NetworkUtility")
      .Doc("Reachability probe, JSON web request and the kind of network").Base<engine::Component>())
      .StaticProperty("Instance", [] { return NetworkUtility::Instance(); })
      .Static("IsStartNetwork", &NetworkUtility::IsStartNetwork)
      .Static("IsWifi", &NetworkUtility::IsWifi)
      .Static("IsMobileNetwork", &NetworkUtility::IsMobileNetwork)
      .Method("TryConnect", &NetworkUtility::TryConnect, {"remoteHostUri", "onConnect(connected)"})
      .Method("Send", &NetworkUtility::Send, {"url", "json", "callback(text)", "method"})
      .Property("probeInFlight", &NetworkUtility::probeInFlight);
}

}  // namespace

// The entry point for the update bindings; the four helpers have internal linkage and are reached
// through this call alone.
void BindUpdate(engine::lua::LuaEnv& env) {
  BindEnums(env);
  BindLink(env);
  BindTasks(env);
  BindNetworkUtility(env);
}

}  // namespace bindings
