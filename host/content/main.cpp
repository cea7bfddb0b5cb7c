// quillmere-content: the tool for people who build and ship the game's content.
#include <CLI/CLI.hpp>

#include <iostream>
#include <utility>
#include <vector>

#include "host/content/Commands.h"

int main(int argc, char** argv) {
  CLI::App app{"quillmere-content: builds, inspects and serves the game's content"};
  app.require_subcommand(1);

  std::vector<std::pair<CLI::App*, host::content::CommandRun>> commands;
  // Each factory adds its subcommand to `app` and returns the function that runs it. The newest
  // subcommand is paired with that function if the count grew.
  auto add = [&](host::content::CommandRun (*factory)(CLI::App&)) {
    // The empty filter lists every defined subcommand; the overload without an argument would list
    // only parsed ones.
    const size_t before = app.get_subcommands({}).size();
    host::content::CommandRun run = factory(app);
    auto subs = app.get_subcommands({});
    if (subs.size() > before) commands.emplace_back(subs.back(), std::move(run));
  };
  add(&host::content::AddMd5Command);
  add(&host::content::AddDiffCommand);
  add(&host::content::AddVersionCommand);
  add(&host::content::AddBundleCommand);
  add(&host::content::AddEncryptLuaCommand);
  add(&host::content::AddServeCommand);
  add(&host::content::AddGameServerCommand);
  add(&host::content::AddLuaApiCommand);
  add(&host::content::AddKeygenCommand);
  add(&host::content::AddSignCommand);
  add(&host::content::AddVerifyCommand);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help requests also arrive here as exceptions; exit prints the text and gives the matching
    // exit code.
    return app.exit(e);
  }
  // Callbacks run only after parsing has filled their options.
  for (auto& [sub, run] : commands) {
    if (sub->parsed()) return run();
  }
  return 2;
}
