// What the tests that run corvane_galaxy_listing processes share: the test
// maps installed as a mod of a user folder, and show_empire read back.
#pragma once

#include <time.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/corvane_process.h"

namespace listingserver {

// The test maps (tests/app/maps) as the mod "testmaps" of the user folder
// under `home`.
inline void installTestMaps(const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  const fs::path mod = home / "Corvane" / "Mods" / "testmaps";
  fs::create_directories(mod / "Maps");
  for (const auto& entry : fs::directory_iterator(CORVANE_SOURCE_DIR "/tests/app/maps"))
    fs::copy_file(entry.path(), mod / "Maps" / entry.path().filename(), fs::copy_options::overwrite_existing);
  std::ofstream(mod / "modinfo.txt") << "Name: Test Maps\n";
}

// The fields of show_empire: ID, player-controlled, has AI, layouts, build
// lists, settings, active empire's ID, name; then the lists' names. -1 where
// the process printed no empire line.
struct EmpireState {
  int id = -1, playerControlled = -1, hasAI = -1, layouts = -1, lists = -1, settings = -1, active = -1;
  std::string name;
  std::vector<std::string> listNames;
};

inline EmpireState showEmpire(corvaneproc::ServerProcess& process, int id) {
  const std::size_t mark = process.output.size();
  process.send("show_empire " + std::to_string(id) + "\necho shown\n");
  EmpireState state;
  if (!process.waitForOutput("shown\n", mark))
    return state;
  // A verbose process's own lines may come between: only lines that begin
  // with the fields count.
  std::istringstream lines(process.output.substr(mark));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("empire ", 0) == 0) {
      std::istringstream fields(line.substr(7));
      fields >> state.id >> state.playerControlled >> state.hasAI >> state.layouts >> state.lists >> state.settings >>
          state.active;
      std::getline(fields >> std::ws, state.name);
    } else if (line.rfind("list ", 0) == 0) {
      state.listNames.push_back(line.substr(5));
    }
  }
  return state;
}

inline double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace listingserver
