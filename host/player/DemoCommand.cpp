// quillmere demo: serves the demo's server content (build/cdn) on a free loopback port inside the
// process, runs the start-up's content update against it without the UI (answering yes), then
// starts the game (Main.StartGameMainLogic: the built-in "Game" template and its main script) and
// runs frames until the game quits through Main.Quit. A development game server runs in-process
// too (framed JSON on TCP, the account paths over HTTPS with a certificate made for the run, which
// the player is told to trust); the game's network steps play against it.
//
// The server content's version files name the build's content address (SysCfg::resUrl) in their
// entries; the demo server answers at its own port, so it serves version files with that address
// replaced by its own. Everything else is served byte for byte (the update checks every file's
// MD5 against the version file).
//
// Exit code: the update's result number when the update fails; otherwise 0 when the game quit by
// itself and logged no error, 1 when it logged errors, 3 when it did not quit within --frames.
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
#include "AssetsManager/Utility.h"
#include "Main.h"
#include "SysCfg.h"
#include "engine/app/Log.h"
#include "engine/core/Player.h"
#include "gameserver/GameServer.h"
#include "net/NetworkMgr.h"
#include "host/player/PlayerSettings.h"
#include "host/player/UpdateCommand.h"

#ifndef QM_DEFAULT_CDN
#define QM_DEFAULT_CDN "cdn"
#endif

namespace host {
namespace {

namespace fs = std::filesystem;

struct DemoOptions {
  PlayerSettings settings;
  std::string cdn = QM_DEFAULT_CDN;
  uint64_t frames = 1800;
  double fps = 60.0;
  bool quiet = false;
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
  ContentServer(fs::path root, std::string buildResUrl) : root_(std::move(root)), buildResUrl_(std::move(buildResUrl)) {}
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
    std::ifstream in(file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    std::string bytes = body.str();
    if (file.filename() == "version.xml") {
      // The entries' address of the build's content server becomes this server's.
      std::string buildBase = buildResUrl_;
      const size_t folder = buildBase.rfind("/DomesticVersion");
      if (folder != std::string::npos) buildBase.resize(folder);
      bytes = ReplaceAll(std::move(bytes), "url=\"" + buildBase + "/", "url=\"" + base_ + "/");
      res.set_content(bytes, "text/xml");
    } else {
      res.set_content(bytes, "application/octet-stream");
    }
  }

  fs::path root_;
  std::string buildResUrl_;
  std::string base_;
  httplib::Server server_;
  std::thread thread_;
};

int Run(DemoOptions o) {
  std::error_code ec;
  if (!fs::is_directory(fs::path(o.cdn) / "DomesticVersion", ec)) {
    std::cerr << "quillmere demo: " << o.cdn << " holds no DomesticVersion folder (build the demo content first)\n";
    return 2;
  }
  ContentServer server(o.cdn, SysCfg::resUrl);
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
  if (!LoadFirstScene(*player)) return 1;
  if (NetworkMgr* net = NetworkMgr::Instance()) net->Init(SysCfg::serverUrl, gameServer.address(), 0.5f);
  const int update = RunHeadlessUpdate(*player, 1, 1, o.quiet);
  if (update != 0) {
    std::cerr << "quillmere demo: the content update failed (result " << update << ")\n";
    player->Shutdown();
    return update;
  }

  // The content is current: the bundle manager starts, then the game.
  engine::LogCapture log;
  if (AssetsManager::AssetsMgr* assets = AssetsManager::AssetsMgr::Instance()) assets->Startup(false);
  Main::StartGameMainLogic();
  const uint64_t ran = RunFrames(*player, o.frames, o.fps);
  const bool quit = player->application().quitRequested();
  player->Shutdown();
  server.Stop();
  gameServer.Stop();

  const size_t errors = log.texts(engine::LogLevel::Error).size();
  std::cout << "Game frames run: " << ran << "\n";
  if (!quit) {
    std::cerr << "quillmere demo: the game did not quit within " << o.frames << " frames\n";
    return 3;
  }
  if (errors > 0) {
    std::cerr << "quillmere demo: the game logged " << errors << " error(s)\n";
    return 1;
  }
  std::cout << "Demo finished: the game quit by itself without errors.\n";
  return 0;
}

}  // namespace

std::function<int()> AddDemoCommand(CLI::App& app) {
  auto o = std::make_shared<DemoOptions>();
  CLI::App* cmd = app.add_subcommand(
      "demo",
      "Serve the demo's server content in-process, run the content update against it (answering yes), then "
      "start the game and run it until it quits (exit code 0 when everything worked)");
  o->settings.AddOptions(*cmd);
  cmd->add_option("--cdn", o->cdn, "The server content folder to serve (it holds DomesticVersion/)")->capture_default_str();
  cmd->add_option("--frames", o->frames, "Give up after this many game frames")->capture_default_str();
  cmd->add_option("--fps", o->fps, "Frames per second of the game (0: back to back)")->capture_default_str();
  cmd->add_flag("--quiet", o->quiet, "Print no progress lines of the update");
  return [o]() { return Run(*o); };
}

}  // namespace host
