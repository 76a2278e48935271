// corvane_game_report SAVE SAVE...: loads saved games in the order given and
// prints what each empire did between one and the next (app/game_report.h).
// It runs in the folder beside it, which holds the game data, with a user
// folder of its own in the temporary folder; it exits with 1 when a save
// cannot be read or loaded, and with 2 on a wrong command line.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/base/console.h"
#include "app/base/engine.h"
#include "app/engine_start.h"
#include "app/game_report.h"
#include "core/user_folders.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

constexpr char kProgram[] = "corvane_game_report";

// A user folder that is removed when the report ends.
struct ScratchUserFolder {
  fs::path path;
  ~ScratchUserFolder() {
    std::error_code ignored;
    if (!path.empty())
      fs::remove_all(path, ignored);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s SAVE SAVE...\n"
                 "Prints per empire what changed between saved games (\".qvs\" files), in the order given.\n",
                 kProgram);
    return 2;
  }
  std::vector<std::string> saves;
  for (int i = 1; i < argc; ++i) {
    std::error_code failure;
    const fs::path path = fs::absolute(argv[i], failure);
    saves.push_back(failure ? std::string(argv[i]) : path.string());
  }
  // The data folders sit beside the executable.
  const std::string folder = plat::executableFolder(argv[0]);
  std::error_code failure;
  if (!folder.empty())
    fs::current_path(folder, failure);
  if (failure || !fs::is_directory("Game Data")) {
    std::fprintf(stderr, "%s: no \"Game Data\" folder beside the program (%s)\n", kProgram, folder.c_str());
    return 1;
  }

  ScratchUserFolder user;
  {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/corvane_report_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::fprintf(stderr, "%s: cannot make a temporary user folder\n", kProgram);
      return 1;
    }
    user.path = pattern;
  }
  userDataFolder = user.path.c_str();
  setUserFolders(userFolders);
  createUserFolders(userFolders);
  irr::IrrlichtDevice* device = createNullDevice(640, 480, &logOnlyReceiver);
  if (device == nullptr) {
    std::fprintf(stderr, "%s: no engine device\n", kProgram);
    return 1;
  }
  initDeviceGlobals(device, nullptr);
  createConsole(engine.gui);

  std::vector<game_report::Snapshot> snapshots;
  int result = 0;
  for (const std::string& save : saves) {
    game_report::Snapshot snapshot;
    std::string error;
    if (!game_report::loadSnapshot(save, snapshot, error)) {
      std::fprintf(stderr, "%s: cannot read the save '%s': %s\n", kProgram, save.c_str(), error.c_str());
      result = 1;
      break;
    }
    snapshots.push_back(std::move(snapshot));
  }
  setConsole(nullptr);
  closeDeviceGlobals(device);
  if (result != 0)
    return result;

  for (size_t i = 1; i < snapshots.size(); ++i) {
    const game_report::Interval interval = game_report::compare(snapshots[i - 1], snapshots[i]);
    std::fputs(game_report::formatInterval(interval, snapshots[i - 1], snapshots[i]).c_str(), stdout);
    std::fputs("\n", stdout);
  }
  if (snapshots.size() > 2) {
    std::fputs("whole run:\n", stdout);
    const game_report::Interval whole = game_report::compare(snapshots.front(), snapshots.back());
    std::fputs(game_report::formatInterval(whole, snapshots.front(), snapshots.back()).c_str(), stdout);
  }
  return 0;
}
