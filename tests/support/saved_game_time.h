// The game time a saved game holds, read from its file.
#pragma once

#include <irrString.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/save_stream.h"
#include "support/save_bytes.h"

namespace savedgametime {

// The game time of the save at `path` (version 32 and later: after the
// description, the settings and the constants); -1 when it cannot be read.
inline double savedGameTime(const std::filesystem::path& path) {
  try {
    std::unique_ptr<SaveStream> stream = openSaveForRead(path.c_str());
    readSaveDescription(*stream);
    for (int table = 0; table < 2; ++table) {
      const uint32_t count = stream->readU32();
      for (uint32_t i = 0; i < count; ++i) {
        irr::core::stringw name;
        stream->readString(name);
        stream->readFloat(kAnySavedNumber);
      }
      stream->readU32();  // marker
    }
    return stream->readDouble(kAnySavedNumber);
  } catch (const SaveFileError&) {
    return -1.0;
  }
}

}  // namespace savedgametime
