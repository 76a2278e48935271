// Empties the process's locale table, as a fresh process has it: a test that
// loads texts calls this when it is done, so that later tests in the same
// process see keys shown as themselves again.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/locale.h"

inline bool emptyLocaleTable() {
  const char* root = std::getenv("CORVANE_TEST_TMP");
  const std::filesystem::path dir =
      std::filesystem::path(root ? root : std::filesystem::temp_directory_path().string()) /
      ("empty-locale-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "empty.txt";
  std::ofstream(file, std::ios::trunc) << "// no texts\n";  // an empty file reads as unreadable
  const bool emptied = loadLocaleFile(file.string().c_str(), true);
  std::filesystem::remove_all(dir);
  return emptied;
}
