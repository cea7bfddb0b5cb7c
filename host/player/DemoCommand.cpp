// quillmere demo: serves the demo's server content (build/cdn) on a free loopback port inside the
// process and starts the client as a player would: the first scene's start-up opens the update
// screen, which checks the content against the server, asks to download (answered OK with a click
// on the dialog's button), shows the download and starts the game (Main.StartGameMainLogic: the
// built-in "Game" template and its main script); frames run until the game quits through
// Main.Quit. Two pictures show what ran: a frame of the update screen during the download and a
// frame of the game. A development game server runs in-process too (framed JSON on TCP, the
// account paths over HTTPS with a certificate made for the run, which the player is told to
// trust); the game's network steps play against it.
//
// The server content's version files name the build's content address (SysCfg::resUrl) in their
// entries; the demo server answers at its own port, so it serves version files with that address
// replaced by its own. As the publisher of what it serves, it signs the rewritten version file
// with the build's signing key (--content-key, the development key by default) when the content
// folder holds a signature ("version.xml.sig"): the player then verifies the file it gets against
// the package's public key like any other. Everything else is served byte for byte (the update
// checks every file's MD5 and SHA-256 against the version file).
//
// Exit code: the update's result number when the update fails; otherwise 0 when the game quit by
// itself and logged no error, 1 when it logged errors, 3 when it did not quit within --frames, 4
// when a picture could not be taken.
#include "host/player/DemoCommand.h"

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "AssetsManager/AssetsMgr.h"
#include "AssetsManager/AssetsUpdate/ContentSignature.h"
#include "AssetsManager/Utility.h"
#include "Main.h"
#include "SysCfg.h"
#include "engine/app/Log.h"
#include "engine/core/Player.h"
#include "gameserver/GameServer.h"
#include "net/NetworkMgr.h"
#include "engine/render/UIRenderer.h"
#include "host/player/DialogAnswers.h"
#include "host/player/PlayerSettings.h"

#ifndef QM_DEFAULT_CDN
#define QM_DEFAULT_CDN "cdn"
#endif
#ifndef QM_DEFAULT_CONTENT_SIGNING_KEY
#define QM_DEFAULT_CONTENT_SIGNING_KEY ""
#endif

namespace host {
namespace {

namespace fs = std::filesystem;

struct DemoOptions {
  PlayerSettings settings;
  std::string cdn = QM_DEFAULT_CDN;
  std::string contentKey = QM_DEFAULT_CONTENT_SIGNING_KEY;
  uint64_t frames = 1800;
  double fps = 60.0;
  std::string updatePicture;
  std::string gamePicture;
  uint64_t gamePictureFrames = 90;
};

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

// The content folder over HTTP on 127.0.0.1, on a thread of its own.
class ContentServer {
 public:
  // signingKey: the private key in PEM that signs served version files (empty: none).
  ContentServer(fs::path root, std::string buildResUrl, std::string signingKey)
      : root_(std::move(root)), buildResUrl_(std::move(buildResUrl)), signingKey_(std::move(signingKey)) {}
  ~ContentServer() { Stop(); }

  // The base address ("http://127.0.0.1:PORT"), or empty when no port could be bound.
  std::string Start() {
    server_.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
    const int port = server_.bind_to_any_port("127.0.0.1");
    if (port <= 0) return {};
    base_ = "http://127.0.0.1:" + std::to_string(port);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return base_;
  }
  void Stop() {
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
  }

 private:
  void Serve(const httplib::Request& req, httplib::Response& res) {
    const std::string rel = req.matches[1];
    std::error_code ec;
    const fs::path file = root_ / rel;
    if (!AssetsManager::Utility::IsSafeRelativePath(rel) || !fs::is_regular_file(file, ec)) {
      res.status = 404;
      return;
    }
    if (file.filename() == "version.xml") {
      res.set_content(VersionFile(file), "text/xml");
    } else if (file.filename() == std::string("version.xml") + AssetsManager::AssetsUpdate::kSignatureSuffix &&
               !signingKey_.empty()) {
      try {
        res.set_content(AssetsManager::AssetsUpdate::SignContent(signingKey_, VersionFile(file.parent_path() / "version.xml")),
                        "text/plain");
      } catch (const std::exception& e) {
        std::cerr << "quillmere demo: cannot sign " << rel << ": " << e.what() << "\n";
        res.status = 500;
      }
    } else {
      res.set_content(ReadBytes(file), "application/octet-stream");
    }
  }

  static std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    return body.str();
  }

  // A version file as served: the entries' address of the build's content server becomes this
  // server's.
  std::string VersionFile(const fs::path& file) const {
    std::string buildBase = buildResUrl_;
    const size_t folder = buildBase.rfind("/DomesticVersion");
    if (folder != std::string::npos) buildBase.resize(folder);
    return ReplaceAll(ReadBytes(file), "url=\"" + buildBase + "/", "url=\"" + base_ + "/");
  }

  fs::path root_;
  std::string buildResUrl_;
  std::string signingKey_;
  std::string base_;
  httplib::Server server_;
  std::thread thread_;
};

// Takes the demo's two pictures: the first frame of the update screen that shows a download in
// progress (else the last download frame, when every file arrived within one frame), and the game
// a fixed number of frames after it started (else its last frame, when it quits sooner).
class DemoPictures {
 public:
  DemoPictures(engine::Player& player, const DemoOptions& o) : player_(player), o_(o) {
    using namespace AssetsManager::AssetsUpdate;
    auto& mgr = AssetsUpdateMgr::Instance();
    progressToken_ = mgr.onProcess.Add([this](const std::string& task, EUpdateResult, float progress, float, const std::string&) {
      if (task != "AssetsDownload") return;
      downloadSeen_ = true;
      if (progress > 0.0f && progress < 1.0f) partialSeen_ = true;
    });
    completedToken_ = mgr.onCompleted.Add([this](ECompleteResult r) {
      result_ = r;
      completed_ = true;
      std::cout << "Update result: " << static_cast<int>(r) << "\n";
    });
    if (o_.updatePicture.empty() && o_.gamePicture.empty()) return;
    renderer_ = std::make_unique<engine::render::UIRenderer>();
    player_.AddHook(engine::FramePhase::Late, [this] { Late(); });
  }
  ~DemoPictures() { Detach(); }

  bool completed() const { return completed_; }
  AssetsManager::AssetsUpdate::ECompleteResult result() const { return result_; }

  // At the end of the run: the game's picture when the game quit before its frame came, and
  // whether every picture asked for was written.
  // Call before the player shuts down (the update manager goes with it).
  bool Finish() {
    Detach();
    if (gameStart_ && !gameSaved_ && !o_.gamePicture.empty() && renderer_) Save(o_.gamePicture, gameSaved_);
    bool ok = true;
    if (!o_.updatePicture.empty() && !updateSaved_) {
      std::cerr << "quillmere demo: no frame of the download was shown, so " << o_.updatePicture << " was not written\n";
      ok = false;
    }
    if (!o_.gamePicture.empty() && !gameSaved_) {
      std::cerr << "quillmere demo: the game did not start, so " << o_.gamePicture << " was not written\n";
      ok = false;
    }
    return ok;
  }

 private:
  void Late() {
    const uint64_t frame = player_.time().frameCount();
    if (!updateSaved_ && !o_.updatePicture.empty() && downloadSeen_ && (partialSeen_ || completed_)) {
      Render();
      Save(o_.updatePicture, updateSaved_);
    }
    if (completed_ && result_ == AssetsManager::AssetsUpdate::ECompleteResult::Success && gameStart_ == 0)
      gameStart_ = frame;
    if (gameStart_ && !gameSaved_ && !o_.gamePicture.empty() && frame >= gameStart_ + o_.gamePictureFrames) {
      Render();
      Save(o_.gamePicture, gameSaved_);
    }
    // Kept current so that Finish can write the last frame.
    if (gameStart_ && !gameSaved_ && !o_.gamePicture.empty()) Render();
  }

  void Render() { renderer_->Render(player_); }

  void Detach() {
    if (detached_) return;
    detached_ = true;
    auto& mgr = AssetsManager::AssetsUpdate::AssetsUpdateMgr::Instance();
    mgr.onProcess.Remove(progressToken_);
    mgr.onCompleted.Remove(completedToken_);
  }

  void Save(const std::string& file, bool& saved) {
    std::string error;
    if (renderer_->SavePng(file, error)) {
      saved = true;
      std::cout << "Picture of frame " << player_.time().frameCount() << " written to " << file << "\n";
    } else {
      std::cerr << "quillmere demo: " << error << "\n";
    }
  }

  engine::Player& player_;
  const DemoOptions& o_;
  std::unique_ptr<engine::render::UIRenderer> renderer_;
  uint64_t progressToken_ = 0, completedToken_ = 0;
  bool downloadSeen_ = false, partialSeen_ = false, completed_ = false;
  AssetsManager::AssetsUpdate::ECompleteResult result_ = AssetsManager::AssetsUpdate::ECompleteResult::Unknown;
  uint64_t gameStart_ = 0;
  bool updateSaved_ = false, gameSaved_ = false;
  bool detached_ = false;
};

int Run(DemoOptions o) {
  std::error_code ec;
  if (!fs::is_directory(fs::path(o.cdn) / "DomesticVersion", ec)) {
    std::cerr << "quillmere demo: " << o.cdn << " holds no DomesticVersion folder (build the demo content first)\n";
    return 2;
  }
  std::string signingKey;
  if (!o.contentKey.empty() && fs::is_regular_file(o.contentKey, ec)) {
    std::ifstream in(o.contentKey, std::ios::binary);
    std::ostringstream key;
    key << in.rdbuf();
    signingKey = key.str();
  }
  ContentServer server(o.cdn, SysCfg::resUrl, signingKey);
  const std::string base = server.Start();
  if (base.empty()) {
    std::cerr << "quillmere demo: cannot listen on 127.0.0.1\n";
    return 2;
  }
  std::cout << "Serving " << fs::absolute(o.cdn).lexically_normal().string() << " on " << base << "/\n";
  o.settings.versionUrl = base + "/DomesticVersion";

  // The game server, with a development certificate of this run.
  const fs::path certDir = fs::temp_directory_path() / ("quillmere-demo-" + std::to_string(::getpid()));
  fs::create_directories(certDir);
  struct RemoveDir {
    fs::path dir;
    ~RemoveDir() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } removeCerts{certDir};
  host::WriteDevelopmentCertificate(certDir / "gameserver.crt", certDir / "gameserver.key");
  host::GameServer gameServer({0, 0, certDir / "gameserver.crt", certDir / "gameserver.key"});
  gameServer.Start();
  std::cout << "Game server on " << gameServer.address() << ", account service on " << gameServer.accountUrl() << "\n";
  SysCfg::serverUrl = gameServer.accountUrl();

  auto player = o.settings.MakePlayer();
  NetworkMgr::SetTrustedCaFile((certDir / "gameserver.crt").string());
  // The update screen's download question is answered OK, on Wi-Fi.
  DialogAnswerOptions answers;
  answers.answers = {"ok"};
  answers.Apply(*player);
  engine::LogCapture log;
  DemoPictures pictures(*player, o);
  if (!LoadFirstScene(*player)) return 1;
  if (NetworkMgr* net = NetworkMgr::Instance()) net->Init(SysCfg::serverUrl, gameServer.address(), 0.5f);
  const uint64_t ran = RunFrames(*player, o.frames, o.fps);
  const bool quit = player->application().quitRequested();
  const bool pictured = pictures.Finish();
  player->Shutdown();
  server.Stop();
  gameServer.Stop();

  using AssetsManager::AssetsUpdate::ECompleteResult;
  if (pictures.completed() && pictures.result() != ECompleteResult::Success) {
    std::cerr << "quillmere demo: the content update failed (result " << static_cast<int>(pictures.result()) << ")\n";
    return static_cast<int>(pictures.result());
  }
  if (!pictures.completed()) {
    std::cerr << "quillmere demo: the content update did not finish within " << o.frames << " frames\n";
    return 3;
  }
  const size_t errors = log.texts(engine::LogLevel::Error).size();
  std::cout << "Frames run: " << ran << "\n";
  if (!quit) {
    std::cerr << "quillmere demo: the game did not quit within " << o.frames << " frames\n";
    return 3;
  }
  if (errors > 0) {
    std::cerr << "quillmere demo: the game logged " << errors << " error(s)\n";
    return 1;
  }
  if (!pictured) return 4;
  std::cout << "Demo finished: the game quit by itself without errors.\n";
  return 0;
}

}  // namespace

std::function<int()> AddDemoCommand(CLI::App& app) {
  auto o = std::make_shared<DemoOptions>();
  CLI::App* cmd = app.add_subcommand(
      "demo",
      "Serve the demo's server content in-process and start the client against it: the update screen (its "
      "download question answered OK), then the game until it quits (exit code 0 when everything worked)");
  o->settings.AddOptions(*cmd);
  cmd->add_option("--cdn", o->cdn, "The server content folder to serve (it holds DomesticVersion/)")->capture_default_str();
  cmd->add_option("--content-key", o->contentKey,
                 "Private key that signs the served version file when the content is signed (empty: serve it as it is)")
      ->capture_default_str();
  cmd->add_option("--frames", o->frames, "Give up after this many game frames")->capture_default_str();
  cmd->add_option("--fps", o->fps, "Frames per second of the game (0: back to back)")->capture_default_str();
  cmd->add_option("--update-picture", o->updatePicture, "Write a frame of the update screen during the download as PNG");
  cmd->add_option("--game-picture", o->gamePicture, "Write a frame of the game as PNG");
  cmd->add_option("--game-picture-frames", o->gamePictureFrames, "Frames after the game's start for its picture")
      ->capture_default_str();
  return [o]() { return Run(*o); };
}

}  // namespace host
