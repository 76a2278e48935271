#include "app/saved_game.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/base/console.h"
#include "app/base/local_dates.h"
#include "app/base/session_state.h"
#include "app/base/startup.h"
#include "app/base/engine.h"
#include "app/engine_start.h"
#include "app/game_report.h"
#include "app/base/message_box.h"
#include "app/new_game.h"
#include "app/session_workers.h"
#include "core/common_strings.h"
#include "core/formula.h"
#include "core/log.h"
#include "core/named_values.h"
#include "core/post_load.h"
#include "core/save_stream.h"
#include "core/settings_lock.h"
#include "core/user_folders.h"
#include "core/utf8.h"
#include "empire/empire.h"
#include "empire/empire_record.h"
#include "gfx/game_camera.h"
#include "gfx/gas_sprites.h"
#include "net/network_manager.h"
#include "net/setup_screen_link.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/sealed_bytes.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "gui/script/gui_modules.h"
#include "script/server_modules.h"
#include "scriptapi/object_natives.h"
#include "universe/galaxygen/object_tree.h"
#include "universe/objects/galaxy.h"
#include "universe/objects/object_registry.h"
#include "universe/objects/system_threads.h"

using irr::core::stringc;
using irr::core::stringw;

namespace {

constexpr char kSaveExtension[] = ".qvs";
// The second name the previous save holds while the new one is committed.
constexpr char kPreviousSaveExtension[] = ".qvs.prev";
// The map a new game falls back to when a saved game named on the command
// line cannot be loaded.
constexpr char kDefaultMapName[] = "spiral.as";

// The empire list holds at most this many empires (one visibility bit each).
constexpr uint32_t kMaxSavedEmpires = 32;
// First version with the settings and constants after the description, and
// the one version with them after the common strings.
constexpr int32_t kSettingsFirstVersion = 32;
constexpr int32_t kSettingsAfterStringsVersion = 31;
// Copying the previous save when it cannot be linked.
constexpr std::size_t kCopyChunk = 64 * 1024;

constexpr SaveFileError kSaveErrorClientSave{1, "Only servers may save the game."};
constexpr SaveFileError kSaveErrorNoGame{1, "A game must be started first"};
constexpr SaveFileError kSaveErrorQuitAborts{
    1, "The server is quitting and has stopped its scripts: the save would lack their data"};
constexpr SaveFileError kSaveErrorSettings{5, "Error in game settings"};
constexpr SaveFileError kSaveErrorConstants{5, "Error in formula constants"};
constexpr SaveFileError kSaveErrorNotValid{5, "Files does not appear to be a valid Corvane save file"};
constexpr SaveFileError kSaveErrorPlayerIndex{5, "Invalid player empire index"};
constexpr SaveFileError kSaveErrorObjectsEnd{5, "Error at end of object load"};
// The game clock only ever runs forward from 0, up to the latest game time
// a save may hold: some 317 years of game seconds, far beyond any game. Up
// to it the shortest frame step (speed 0.01 at 75 frames a second, 1/7500
// s) is some 70 units of the clock's last place, so the clock still moves
// on by that step (within 1%); at 1.2e12 s it would stop.
constexpr SaveField kGameTimeField{{5, "Invalid game time"}, 0.0, kSaveLongestTime};
// Game settings and formula constants: what the quick starts, the console,
// scripts and "Settings.txt" give, any finite float.
constexpr SaveField kSettingField{{5, "Invalid game setting"}, -kSaveAnyFloat, kSaveAnyFloat};
constexpr SaveField kConstantField{{5, "Invalid formula constant"}, -kSaveAnyFloat, kSaveAnyFloat};

constexpr char kSaveErrorCaption[] = "Error saving game";
constexpr char kSaveErrorIntro[] = "There was an error saving the game. Specifically:\n";
constexpr char kLoadErrorCaption[] = "Error loading game";
constexpr char kLoadErrorIntro[] = "There was an error loading the game. Specifically:\n";
constexpr char kLoadFatalText[] =
    "An unexpected error occurred while loading the game.\n"
    "Please report this problem and include the save file.";

// The engine device of the program that reads a save through.
constexpr unsigned kCheckDeviceWidth = 640;
constexpr unsigned kCheckDeviceHeight = 480;

// Console.
constexpr wchar_t kNeedsGame[] = L"A game must be started first";
constexpr wchar_t kNoDirectory[] = L"May not specify a directory with saves";
constexpr wchar_t kClientMayNotSave[] = L"Only the server may save the game";
constexpr wchar_t kGameInProgress[] = L"There is already a game in progress, end it first";

SessionWorkers* savingWorkers = nullptr;


bool hasFolder(const stringc& name) { return name.findFirst('/') >= 0 || name.findFirst('\\') >= 0; }

// The local player's empire: the active empire, which between frames is the
// pending player empire (also before the first frame has made it active).
empire* localPlayerEmpire() {
  empire* active = activeEmpire;
  return active != nullptr ? active : pendingPlayerEmpire;
}

stringc withoutExtension(const stringc& path) {
  if (path.size() > 3 && narrowEndsWithNoCase(path, kSaveExtension))
    return path.subString(0, path.size() - 4);
  return path;
}

bool fileExists(const std::string& path) { return plat::isRegularFile(path); }

// --- Named values ------------------------------------------------------------

void writeNamedFloats(SaveStream& stream, const SaveField& field, const NamedVar<float>::Registry& registry) {
  stream.writeU32(registry.size());
  for (irr::u32 i = 0; i < registry.size(); ++i) {
    stream.writeString(registry[i].name);
    stream.writeFloat(field, registry[i].value);
  }
}

void readNamedFloats(SaveStream& stream, const SaveField& field, NamedVar<float>::Registry& registry) {
  const uint32_t count = stream.readU32();
  for (uint32_t i = 0; i < count; ++i) {
    stringw name;
    stream.readString(name);
    const float value = stream.readFloat(field);
    NamedVar<float>::getOrAdd(registry, name).value = value;
  }
}

// Sections 3 and 4: the game settings, then the formula constants.
void readSettingsSections(SaveStream& stream) {
  std::lock_guard<std::mutex> guard(settingsTablesLock);
  readNamedFloats(stream, kSettingField, gameSettings);
  stream.readMarker(kSaveErrorSettings);
  readNamedFloats(stream, kConstantField, formulaConstants);
  stream.readMarker(kSaveErrorConstants);
}

// --- Rotation ----------------------------------------------------------------

std::string numberedSave(const std::string& base, int number) { return base + std::to_string(number) + kSaveExtension; }

// Copies `from` to `to`, synced, through a temporary file of this call's own
// (another server copying to the same name never writes into it); 0 or an
// error number, and then no temporary file is left.
int copyFile(const std::string& from, const std::string& to) {
  plat::InputFile input;
  if (const int error = input.open(from))
    return error;
  plat::OutputFile output;
  if (const int error = output.createTemporaryFor(to))
    return error;
  const auto copy = [&]() -> int {
    std::vector<char> buffer(kCopyChunk);
    for (;;) {
      std::size_t got = 0;
      if (const int error = input.read(buffer.data(), buffer.size(), got))
        return error;
      if (got == 0)
        break;
      if (const int error = output.write(buffer.data(), got))
        return error;
    }
    if (const int error = output.sync())
      return error;
    if (const int error = output.close())
      return error;
    return output.moveTo(to);
  };
  const int error = copy();
  if (error != 0)
    output.discard();
  return error;
}

// The previous save under its second name while the new one is committed.
// Unless released, the second name goes again (the previous save itself
// stays where it is).
class PreviousSave {
 public:
  explicit PreviousSave(const std::string& base) : save_(base + kSaveExtension), kept_(base + kPreviousSaveExtension) {}
  ~PreviousSave() {
    if (holding_)
      plat::removeFile(kept_);
  }
  PreviousSave(const PreviousSave&) = delete;
  PreviousSave& operator=(const PreviousSave&) = delete;

  // Gives the previous save its second name: a link, or a copy where the
  // file system has no links. Throws when neither can be made.
  void keep() {
    plat::removeFile(kept_);  // left by a save that stopped half-way
    int error = plat::linkFile(save_, kept_);
    if (error != 0) {
      plat::removeFile(kept_);
      error = copyFile(save_, kept_);
    }
    holding_ = true;
    if (error != 0) {
      logError("Cannot keep the previous save '%s' as '%s': %s\n", save_.c_str(), kept_.c_str(),
               plat::errorText(error).c_str());
      throw kSaveErrorWriting;
    }
  }
  const std::string& path() const { return kept_; }
  void release() { holding_ = false; }

  // True when the second name holds a file other than the save: the save
  // before it, left by a save that stopped between its commit and its
  // rotation.
  bool orphaned() const {
    std::error_code error;
    if (!std::filesystem::is_regular_file(kept_, error))
      return false;
    return !std::filesystem::exists(save_, error) || !std::filesystem::equivalent(kept_, save_, error);
  }
  // Takes such a file over as the previous save to rotate.
  void adopt() { holding_ = true; }

 private:
  std::string save_;
  std::string kept_;
  bool holding_ = false;
};

// Moves the older copies up by one (the oldest of `rotations` going) and
// makes the kept previous save "<base>1.qvs". The new save is in place
// already; a failure here is logged and leaves the copies as far as they got.
void rotateOlderSaves(const std::string& base, int rotations, PreviousSave& previous) {
  int error = 0;
  std::string failed;
  for (int i = rotations - 1; i >= 1 && error == 0; --i) {
    const std::string copy = numberedSave(base, i);
    if (!fileExists(copy))
      continue;
    failed = copy;
    error = i == rotations - 1 ? plat::removeFile(copy) : plat::renameFile(copy, numberedSave(base, i + 1));
  }
  if (error == 0) {
    failed = previous.path();
    error = plat::renameFile(previous.path(), numberedSave(base, 1));
    if (error == 0)
      previous.release();
  }
  if (error == 0) {
    failed = base + kSaveExtension;
    error = plat::syncFolderOf(failed);
  }
  if (error != 0) {
    previous.release();  // it may be the only copy of the previous save left
    logError("Error rotating the older saves at '%s': %s\n", failed.c_str(), plat::errorText(error).c_str());
  }
}

void reportSaveError(const char* text) {
  logError("Error saving save file: %s\n", text);
  showMessageBox(kSaveErrorCaption, std::string(kSaveErrorIntro) + text);
}

void reportLoadError(const char* text) {
  logError("Error loading save file: %s\n", text);
  showMessageBox(kLoadErrorCaption, std::string(kLoadErrorIntro) + text);
}

// Resumes the galaxy processing threads when a save ends, however it ends.
struct ResumeSystemThreads {
  ~ResumeSystemThreads() { resumeSystemThreads(); }
};

// --- Loading -----------------------------------------------------------------

// Reads the empire records and registers each without its registration
// step: a loaded empire's AI comes from its record alone.
std::vector<empire*> readEmpires(SaveStream& stream) {
  const uint32_t count = stream.readU32();
  if (count > kMaxSavedEmpires)
    throw kSaveErrorEmpiresList;
  std::vector<empire*> loaded;
  for (uint32_t i = 0; i < count; ++i) {
    empire* emp = loadEmpire(stream);
    // Two empires with one ID, or one with the default empire's: the list
    // would keep the other one and this one would be lost.
    if (emp->ID == defaultEmpire()->ID || registerEmpire(emp, true) != emp) {
      clearPostObjectTreeSteps();  // its steps point at it
      delete emp;
      throw kSaveErrorEmpiresList;
    }
    loaded.push_back(emp);
  }
  continueOwnBitsAfterLoad();
  return loaded;
}

// Section 8: the local player's empire, or a new spectator for -1.
void readPlayerEmpire(SaveStream& stream, const std::vector<empire*>& loaded) {
  const int32_t index = stream.readI32();
  if (index < -1 || index >= static_cast<int32_t>(loaded.size()))
    throw kSaveErrorPlayerIndex;
  empire* player = index >= 0 ? loaded[static_cast<size_t>(index)] : createSessionSpectator();
  activeEmpire = player;
  pendingPlayerEmpire = player;
  stream.readMarker(kSaveErrorEmpiresList);
}

// Empires whose players are still to be announced get their registration
// step, each as the active empire meanwhile.
void registerWaitingEmpires() {
  for (empire* emp : empireList) {
    if (emp == pendingPlayerEmpire || !emp->needsRegistration)
      continue;
    emp->needsRegistration = false;
    empire* previous = activeEmpire;
    activeEmpire = emp;
    runRegisterEmpireData(emp);
    activeEmpire = previous;
  }
}

// Reads the whole save: sections 1 to 14, and 15 unless `check` (the
// environment is the session's, not the file's).
void readSavedGame(SaveStream& stream, generic_object*& partialTree, bool check = false) {
  readSaveDescription(stream);
  // 2. (The object the network layer holds in its shared slot is deleted
  // here.)
  // 3.
  if (stream.version() >= kSettingsFirstVersion)
    readSettingsSections(stream);
  // 4.
  gameTime = stream.readDouble(kGameTimeField);
  stream.readMarker(kSaveErrorNotValid);
  // 5.
  readCommonStringsSection(stream);
  // 6.
  if (stream.version() == kSettingsAfterStringsVersion)
    readSettingsSections(stream);
  // 7-8.
  const std::vector<empire*> loaded = readEmpires(stream);
  readPlayerEmpire(stream, loaded);
  // 9.
  galaxy = loadObjectTree(stream, &partialTree);
  galaxy->grab();
  stream.readMarker(kSaveErrorObjectsEnd);
  // 10.
  if (stream.version() >= GameCamera::kRecordVersion)
    gameCamera.load(stream);
  else
    gameCamera.loadFocusUid(stream);
  // 11. The UIDs continue above every loaded one.
  runPostObjectTreeSteps();
  nextUid = uidHighWater.load() + 1;
  // 12.
  registerWaitingEmpires();
  // 13.
  if (stream.remaining() > 0)
    loadGalaxyGasSprites(stream);
  // 14. (GUI modules' records reach the client engine's modules here too.)
  loadScriptModuleRecords(stream);
  // 15.
  if (!check)
    createEnvironment(galaxy, false);
}

// What a failed load read is freed: the fix-ups (which point at its empires
// and objects) without running, and its objects, quietly and without rules,
// as a tear-down frees a galaxy. The empires go with the session's.
void abandonLoad(generic_object* partialTree) {
  clearPostObjectTreeSteps();
  gameRulesActive = false;
  if (galaxy != nullptr)
    destroySessionGalaxy();
  else if (partialTree != nullptr)
    partialTree->destroyNow(true);
}

// --- Checking a save before the running game ends ------------------------------

// Its answers: the save loaded whole; the load failed with an exception
// other than the save stream's; or the reason it failed, after this mark.
constexpr char kSaveCheckLoaded[] = "loaded";
constexpr char kSaveCheckFatal[] = "fatal";
constexpr char kSaveCheckRefused = '!';
// A save is held in memory whole before it is checked (the check maps the
// same memory): a larger file is refused rather than filling the memory.
// The largest saves of long games are some tens of megabytes, and a save
// at this limit would take about as long to check as a check may take.
constexpr uint64_t kLargestSaveBytes = uint64_t{512} << 20;
constexpr char kSaveTooLarge[] = "Save file is too large to load (more than 512 MiB)";

// The program that reads saves through (empty: none), and how long it may
// take.
std::string saveCheckProgram;
unsigned saveCheckTimeoutMs = kSaveCheckTimeoutMs;

// The bytes of a save, read once and sealed: what a check reads, and the
// load after it.
using SaveBytes = std::shared_ptr<const plat::SealedBytes>;

// A save file being read into memory on a thread of its own, so that a
// large one holds up no frame. The thread and the frame loop share it; the
// thread's results are the frame loop's once `done` is set.
struct SaveReading {
  std::string file;
  std::atomic<bool> stop{false};  // the game ended: the bytes are not wanted
  std::atomic<bool> done{false};
  int error = 0;
  std::shared_ptr<plat::SealedBytes> bytes;
};

// A save being read, then read through in its own process, while the game
// runs on.
struct SaveCheck {
  stringc path;
  std::shared_ptr<SaveReading> reading;  // until the bytes are in hand
  SaveBytes bytes;                       // what the check reads, and the load will
  plat::ChildProgram program;
  std::chrono::steady_clock::time_point deadline;
};
std::unique_ptr<SaveCheck> runningCheck;

// The bytes of the save that the next session is to load, as they were
// checked: that load reads these, not the file, which may have been
// replaced since.
struct SaveInHand {
  stringc path;
  SaveBytes bytes;
};
std::optional<SaveInHand> saveInHand;

// The bytes in hand for a load of `path`: only for the session that the
// load request started (which runs on `loadGameName`).
const plat::SealedBytes* bytesInHandFor(const stringc& path) {
  if (!saveInHand || saveInHand->path != path || loadGameName != path)
    return nullptr;
  return saveInHand->bytes.get();
}

// A reading stream over the bytes in hand for `path`, else over the file.
std::unique_ptr<SaveStream> openSaveToRead(const stringc& path) {
  if (const plat::SealedBytes* bytes = bytesInHandFor(path))
    return SaveStream::readFromMemory(bytes->data(), bytes->size());
  return openSaveForRead(path);
}

// The file that openSaveForRead opens for `path` (its ".qvs" ending in any
// letter case taken as ".qvs"); throws as it does when `path` names none.
std::string saveFileOf(const stringc& path) {
  const stringc base = withoutExtension(path);
  const irr::s32 lastSeparator = std::max(base.findLast('/'), base.findLast('\\'));
  if (base.size() == 0 || lastSeparator == static_cast<irr::s32>(base.size()) - 1)
    throw kSaveErrorNoFileName;
  return std::string(base.c_str()) + kSaveExtension;
}

// Reads the whole save file `file` into sealed memory; 0 or an error
// number (ECANCELED once `stop` is set).
int readSaveBytes(const std::string& file, std::shared_ptr<plat::SealedBytes>& bytes,
                  const std::atomic<bool>* stop) {
  auto read = std::make_shared<plat::SealedBytes>();
  const int error = read->copyFile(file, kLargestSaveBytes, stop);
  if (error == 0)
    bytes = std::move(read);
  return error;
}

// The thread that reads a save beside the frame loop; it owns its share of
// the reading.
uint32_t readSaveBeside(void* argument) {
  const std::unique_ptr<std::shared_ptr<SaveReading>> held(static_cast<std::shared_ptr<SaveReading>*>(argument));
  SaveReading& reading = **held;
  reading.error = readSaveBytes(reading.file, reading.bytes, &reading.stop);
  reading.done.store(true, std::memory_order_release);
  return 0;
}

// The save read from `file` for `path`, its header checked; throws the
// save stream's errors (and a too large file's) for a read that failed
// with `error`.
SaveBytes acceptSaveBytes(const std::string& file, int error, std::shared_ptr<plat::SealedBytes> bytes) {
  if (error != 0) {
    logError("Cannot open the save file '%s': %s\n", file.c_str(), plat::errorText(error).c_str());
    if (error == EFBIG)
      throw SaveFileError{2, kSaveTooLarge};
    throw kSaveErrorOpening;
  }
  SaveStream::readFromMemory(bytes->data(), bytes->size());
  return bytes;
}

// Says on the console why a save was not taken.
void printSaveRefusal(const SaveFileError& error) {
  if (Console* out = console())
    out->print(stringw(error.message));
}

// The running game ends, and the next session loads `bytes`.
void handOverSave(const stringc& path, SaveBytes bytes) {
  saveInHand = SaveInHand{path, std::move(bytes)};
  // (On a client with a menu, the menu's next screen becomes the load screen.)
  loadGameName = path;
  gameRunning = false;
}

// A check that ended without an answer about the file: the file is not to
// blame, and nothing changes.
void reportUnfinishedCheck(const stringc& path, const std::string& why) {
  logError("The saved game '%s' could not be checked (%s); it was not loaded, and the game goes on\n",
           path.c_str(), why.c_str());
}

// Starts reading the save at `check.path` (whose bytes are at hand)
// through, in a process of its own (this program, started with
// kSaveCheckSwitch) with the data, user folder and mod of this one, so that
// nothing of the running game changes whatever the file holds. The bytes
// reach it on its standard input, the sealed memory itself. pollSaveCheck
// takes its answer. False, said, when it could not be started.
bool startSaveCheck(SaveCheck& check) {
  const std::vector<std::string> arguments{kSaveCheckSwitch, std::to_string(::getpid()), check.path.c_str(),
                                           userDataFolder.c_str(), currentModName.c_str()};
  std::string failure;
  const int input = check.bytes->openForReading();
  if (input < 0) {
    reportUnfinishedCheck(check.path, std::string("no descriptor for its input: ") + std::strerror(errno));
    return false;
  }
  const bool started = check.program.start(saveCheckProgram, arguments, input, failure);
  ::close(input);  // the program holds its own
  if (!started) {
    reportUnfinishedCheck(check.path, failure);
    return false;
  }
  check.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(saveCheckTimeoutMs);
  logPrint("Checking the saved game '%s' before the running game ends\n", check.path.c_str());
  return true;
}

// Once the reading thread of the running check is done: a save that was
// read goes to its check, and one that was not is refused. False when the
// check has ended here.
bool takeReadSave(SaveCheck& check) {
  const std::shared_ptr<SaveReading> reading = std::move(check.reading);
  try {
    check.bytes = acceptSaveBytes(reading->file, reading->error, std::move(reading->bytes));
  } catch (const SaveFileError& error) {
    printSaveRefusal(error);
    return false;
  }
  return startSaveCheck(check);
}

// --- Console -------------------------------------------------------------------

stringc narrowArgument(const stringw& text) {
  return stringc(wideToUtf8(std::wstring(text.c_str(), text.size())).c_str());
}

}  // namespace

stringc savedGamePath(const stringc& name) {
  if (hasFolder(name))
    return name;
  stringc path = userFolders.saves + name;
  if (!narrowEndsWithNoCase(path, kSaveExtension))
    path += kSaveExtension;
  return path;
}

void writeSavedGame(SaveStream& stream, const stringw& dateText) {
  empire* player = localPlayerEmpire();
  writeSaveDescription(stream, player != nullptr ? &player->name : nullptr, dateText);
  {
    std::lock_guard<std::mutex> guard(settingsTablesLock);
    writeNamedFloats(stream, kSettingField, gameSettings);
    stream.writeMarker();
    writeNamedFloats(stream, kConstantField, formulaConstants);
    stream.writeMarker();
  }
  stream.writeDouble(kGameTimeField, gameTime.load());
  stream.writeMarker();
  // Setting names that peers sent are owned by their empires, not pooled.
  const std::vector<stringw> peerSettingNames = savedSettingNames(empireList);
  writeCommonStringsSection(stream, commonStringList(), &peerSettingNames);

  int32_t playerIndex = -1;
  stream.writeU32(static_cast<uint32_t>(empireList.size()));
  // A save a quit waits for is a shut-down that moves on: each empire, each
  // star system (saveObjectTree) and each section written is a step.
  for (size_t i = 0; i < empireList.size(); ++i) {
    if (empireList[i] == player)
      playerIndex = static_cast<int32_t>(i);
    saveEmpire(stream, empireList[i]);
    plat::noteShutdownProgress();
  }
  stream.writeI32(playerIndex);
  stream.writeMarker();
  plat::noteShutdownProgress();

  saveObjectTree(stream, galaxy);
  stream.writeMarker();
  plat::noteShutdownProgress();
  gameCamera.save(stream);
  saveGalaxyGasSprites(stream);
  // The GUI script modules' records, then the server modules'.
  saveGuiModules(stream);
  saveServerModules(stream);
}

bool saveGame(const stringc& name, int rotations) {
  // 1. Nothing may change the tree while it is written: neither a galaxy
  // update in progress (with no processing threads the galaxy worker ticks
  // every system itself) nor the processing threads.
  if (savingWorkers != nullptr)
    savingWorkers->waitForGalaxyIdle();
  pauseSystemThreads();
  const ResumeSystemThreads resume;  // 8., on every path

  try {
    // 2.
    if (isNetworkClient())
      throw kSaveErrorClientSave;
    if (galaxy == nullptr)
      throw kSaveErrorNoGame;
    // 3.
    plat::createDirectories(userFolders.saves.c_str());
    const stringc base = withoutExtension(savedGamePath(name));
    const std::string basePath = base.c_str();
    // 5-6. The new save is written whole before any file is touched.
    std::unique_ptr<SaveStream> stream = openSaveForWrite(base);
    writeSavedGame(*stream, formatLocalDateTime());
    // A quit that began to abort scripts may have cut short the save hooks
    // of the AIs and the server modules: such a save is not kept.
    if (plat::quitAbortsBegun())
      throw kSaveErrorQuitAborts;
    // 4, 7. The previous save stays in place until the new one replaces
    // it; then the older copies move up.
    PreviousSave previous(basePath);
    // A save stopped after its commit left the one before it under the
    // second name: its rotation is finished first (without copies to keep,
    // it goes).
    if (previous.orphaned()) {
      if (rotations > 0) {
        previous.adopt();
        rotateOlderSaves(basePath, rotations, previous);
      } else {
        plat::removeFile(previous.path());
      }
    }
    const bool rotate = rotations > 0 && fileExists(basePath + kSaveExtension);
    if (rotate)
      previous.keep();
    finishSaveFile(*stream);
    if (rotate)
      rotateOlderSaves(basePath, rotations, previous);
    plat::noteShutdownProgress();
    return true;
  } catch (const SaveFileError& error) {
    reportSaveError(error.message);
  } catch (const std::exception& error) {
    reportSaveError(error.what());
  }
  return false;
}

bool loadSavedGame(const stringc& path) {
  logPrint("Loading saved game '%s'...\n", path.c_str());
  // A saved game brings its own empires: a setup stage under way ends.
  destroySetupScreen();
  clearPostObjectTreeSteps();
  destroySessionGalaxy();
  generic_object* partialTree = nullptr;
  // Bytes in hand are read once, by this load, whatever its outcome.
  struct DropSaveInHand {
    ~DropSaveInHand() { saveInHand.reset(); }
  } drop;
  try {
    std::unique_ptr<SaveStream> stream = openSaveToRead(path);
    readSavedGame(*stream, partialTree);
    logPrint("Save game loaded\n");
    return true;
  } catch (const SaveFileError& error) {
    abandonLoad(partialTree);
    reportLoadError(error.message);
  } catch (...) {
    abandonLoad(partialTree);
    logError("Error loading save file: Fatal Exception\n");
    showMessageBox(kLoadErrorCaption, kLoadFatalText);
  }
  return false;
}

bool readSavedGameSettings(const stringc& path) {
  try {
    std::unique_ptr<SaveStream> stream = openSaveToRead(path);
    readSaveDescription(*stream);
    if (stream->version() >= kSettingsFirstVersion)
      readSettingsSections(*stream);
    return true;
  } catch (const SaveFileError& error) {
    // The load reports it, with the file's name.
    logInfo("The settings of the saved game '%s' cannot be read: %s\n", path.c_str(), error.message);
  }
  return false;
}

void forgetUnloadableSave(stringc name) {
  if (!loadGameName.empty() && name == loadGameName)
    loadGameName = "";
  else if (name == mapName)
    mapName = kDefaultMapName;
}

void requestLoadGame(const stringw& name) {
  if (isNetworkClient())
    return;
  Console* out = console();
  if (runningCheck != nullptr) {
    // The first request stands; this one is not taken.
    if (out != nullptr)
      out->print(stringw(L"The saved game '") + stringw(runningCheck->path.c_str()) +
                 L"' is still being checked: use load_game again once it is loaded or refused");
    return;
  }
  // The file as this session finds it, by its whole path, read once: what
  // is checked is what will be loaded.
  const stringc path = savedGamePath(narrowArgument(name));
  std::string file;
  try {
    file = saveFileOf(path);
  } catch (const SaveFileError& error) {
    printSaveRefusal(error);
    return;
  }
  // The running game ends only for a save that loads: it is read whole
  // first, beside the frame loop, and then checked, while the game runs on.
  if (galaxy != nullptr && !saveCheckProgram.empty()) {
    auto check = std::make_unique<SaveCheck>();
    check->path = path;
    check->reading = std::make_shared<SaveReading>();
    check->reading->file = file;
    auto* share = new std::shared_ptr<SaveReading>(check->reading);
    if (!plat::ThreadHandle::start(readSaveBeside, share, true).valid()) {
      // No thread to be had: read here.
      readSaveBeside(share);
    }
    runningCheck = std::move(check);
    return;
  }
  // No game runs, so none waits for the file.
  std::shared_ptr<plat::SealedBytes> bytes;
  const int error = readSaveBytes(file, bytes, nullptr);
  try {
    handOverSave(path, acceptSaveBytes(file, error, std::move(bytes)));
  } catch (const SaveFileError& error) {
    printSaveRefusal(error);
  }
}

void pollSaveCheck() {
  if (runningCheck == nullptr)
    return;
  SaveCheck& check = *runningCheck;
  if (check.reading != nullptr) {
    if (!check.reading->done.load(std::memory_order_acquire))
      return;
    if (!takeReadSave(check))
      runningCheck.reset();
    return;
  }
  if (!check.program.poll()) {
    if (std::chrono::steady_clock::now() < check.deadline)
      return;
    check.program.kill();
    const std::unique_ptr<SaveCheck> done = std::move(runningCheck);
    reportUnfinishedCheck(done->path, "it did not end within " + std::to_string(saveCheckTimeoutMs) + " ms");
    return;
  }
  const std::unique_ptr<SaveCheck> done = std::move(runningCheck);
  const std::string& answer = done->program.output();
  std::string failure;
  if (!done->program.succeeded(failure)) {
    reportUnfinishedCheck(done->path, failure);
  } else if (answer == kSaveCheckLoaded) {
    handOverSave(done->path, std::move(done->bytes));
  } else if (!answer.empty() && answer[0] == kSaveCheckRefused) {
    reportLoadError(answer.c_str() + 1);
  } else if (answer == kSaveCheckFatal) {
    logError("Error loading save file: Fatal Exception\n");
    showMessageBox(kLoadErrorCaption, kLoadFatalText);
  } else {
    reportUnfinishedCheck(done->path, "it gave no answer");
  }
}

void abandonSaveCheck() {
  if (runningCheck == nullptr)
    return;
  // A read under way stops at its next piece, on its own thread.
  if (runningCheck->reading != nullptr)
    runningCheck->reading->stop.store(true);
  runningCheck->program.kill();
  logPrint("The check of the saved game '%s' was abandoned: the game ended\n", runningCheck->path.c_str());
  runningCheck.reset();
}

bool saveCheckRunning() { return runningCheck != nullptr; }

void setSaveCheckProgram(const std::string& path, unsigned timeoutMs) {
  saveCheckProgram = path;
  saveCheckTimeoutMs = timeoutMs;
}

int runSaveCheck(const char* serverPid, const char* path, const char* userFolder, const char* modName) {
  // The server that asked started the check so that it ends with it (see
  // plat::ChildProgram); a server already gone asked for nothing.
  char* parsedEnd = nullptr;
  const long server = std::strtol(serverPid, &parsedEnd, 10);
  if (parsedEnd == serverPid || *parsedEnd != '\0' || ::getppid() != static_cast<pid_t>(server))
    return 2;
  // The save comes whole on standard input: the server's sealed memory,
  // mapped here too, or else read into memory of its own.
  auto bytes = std::make_shared<plat::SealedBytes>();
  int error = bytes->map(STDIN_FILENO, kLargestSaveBytes);
  if (error == plat::kErrorNotRegularFile)
    error = bytes->copyFrom(STDIN_FILENO, kLargestSaveBytes);
  if (error != 0)
    return 2;
  // The answer goes out on standard output; everything else the set-up and
  // the load say goes nowhere.
  const int answerOut = ::dup(STDOUT_FILENO);
  const int quiet = ::open("/dev/null", O_WRONLY);
  if (answerOut < 0 || quiet < 0 || ::dup2(quiet, STDOUT_FILENO) < 0)
    return 2;
  userDataFolder = userFolder;
  setUserFolders(userFolders);
  currentModName = modName;
  irr::IrrlichtDevice* device = createNullDevice(kCheckDeviceWidth, kCheckDeviceHeight, &logOnlyReceiver);
  if (device == nullptr)
    return 2;
  initDeviceGlobals(device, nullptr);
  createConsole(engine.gui);

  // Read as the session that loads it will: from these bytes, never the
  // file.
  const stringc savePath = path;
  loadGameName = savePath;
  saveInHand = SaveInHand{savePath, std::move(bytes)};
  game_report::beginLoadingSession(savePath);
  noObjectLocking = true;
  std::string answer;
  generic_object* partialTree = nullptr;
  try {
    std::unique_ptr<SaveStream> stream = openSaveToRead(savePath);
    readSavedGame(*stream, partialTree, true);
    answer = kSaveCheckLoaded;
  } catch (const SaveFileError& error) {
    answer = kSaveCheckRefused + std::string(error.message);
  } catch (...) {
    answer = kSaveCheckFatal;
  }
  for (size_t sent = 0; sent < answer.size();) {
    const ssize_t wrote = ::write(answerOut, answer.data() + sent, answer.size() - sent);
    if (wrote <= 0)
      return 2;
    sent += static_cast<size_t>(wrote);
  }
  // What the load made is left to the end of the process.
  ::_exit(0);
}

void setSavingSessionWorkers(SessionWorkers* workers) { savingWorkers = workers; }

void saveGameCommand(const ConsoleArgs& args) {
  Console* out = console();
  if (out == nullptr)
    return;
  if (args.size() != 2) {
    out->printHelp(args);
    return;
  }
  const stringc name = narrowArgument(args[1]);
  if (galaxy == nullptr) {
    out->print(kNeedsGame);
  } else if (hasFolder(name)) {
    out->print(kNoDirectory);
  } else if (isNetworkClient()) {
    out->print(kClientMayNotSave);
  } else {
    saveGame(name, 0);
  }
}

void loadGameCommand(const ConsoleArgs& args) {
  Console* out = console();
  if (out == nullptr)
    return;
  if (args.size() != 2) {
    out->printHelp(args);
    return;
  }
  // A connected client's galaxy belongs to its server; elsewhere a request
  // ends the running game and the next session loads the save.
  if (galaxy != nullptr && isNetworkClient()) {
    out->print(kGameInProgress);
    return;
  }
  stringc name = narrowArgument(args[1]);
  if (hasFolder(name)) {
    out->print(kNoDirectory);
    return;
  }
  if (!narrowEndsWithNoCase(name, kSaveExtension))
    name += kSaveExtension;
  requestLoadGame(stringw(utf8ToWide(name.c_str()).c_str()));
}
