// Data mounting and the script set-up of a game session: what the folder
// handlers collect (with and without a mod), the set-up's log and order,
// the merge of game settings and formula constants, and repeated set-ups in
// one process.
#include "app/script_setup.h"

#include <angelscript.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/base/session_state.h"
#include "app/base/sub_system_scale.h"
#include "app/data_folders.h"
#include "core/formula.h"
#include "core/named_values.h"
#include "core/threads.h"
#include "core/user_folders.h"
#include "design/effectors/effector_def.h"
#include "design/effects/effects.h"
#include "design/subsystems/sub_system_def.h"
#include "empire/treaty_clause.h"
#include "empire/research/research_registry.h"
#include "script/script_engine.h"
#include "script/script_string.h"
#include "script/server_modules.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/working_folder.h"

namespace script_setup_test {

using namespace AngelScript;
using irr::core::stringc;

namespace {

namespace fs = std::filesystem;

// The bundled data, as the program finds it beside its executable.
const char kBundledData[] = CORVANE_SOURCE_DIR "/data";

// Parent folders are made first, so a nested path such as "Game Data/scripts/server/b.as" can be
// written into an empty scratch tree; binary mode writes the text byte for byte, with no newline
// translation.
void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Turns the handlers' stringc lists into std::string so EXPECT_EQ can compare them with vector
// literals and print both sides on a mismatch.
std::vector<std::string> strings(const std::vector<stringc>& list) {
  std::vector<std::string> out;
  for (const stringc& entry : list)
    out.push_back(entry.c_str());
  return out;
}

// Mounts as a session does: handlers, then the current mod applied.
void mountAndApply(bool newGame, const char* mapName, const char* mod) {
  // The order a session uses: the mod name first, then the scan of the mods, the base mount, and
  // last the mod applied over it. The tests that pass "" resolve every path to the base tree.
  currentModName = mod;
  scanMods();
  mountDataFolders(newGame, mapName);
  applyCurrentMod();
}

// Each test gets its own scratch tree, held through a WorkingFolder for the test's length, so
// every collected path is relative to root_.
class DataFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratchDir();
    // The tree mixes in files that must be left out or matched despite their case: notes.txt among
    // the server scripts, hull.xml beside hull.txt, and upper-case extensions. The mod replaces
    // b.as and adds a treaties.xml the base does not have.
    for (const char* file :
         {"Game Data/settings.TXT", "Game Data/SpecialFX.txt", "Game Data/other.txt",
          "Game Data/scripts/server/b.as", "Game Data/scripts/server/A.AS", "Game Data/scripts/server/notes.txt",
          "Game Data/scripts/shared/c.as", "Game Data/Sub Systems/hull.txt", "Game Data/Sub Systems/hull.xml",
          "Game Data/Effects/burn.txt", "Game Data/Effectors/laser.TXT", "Game Data/Technologies/root.txt",
          "Maps/spiral.as", "Mods/over/Game Data/scripts/server/b.as", "Mods/over/Game Data/treaties.xml"})
      writeFile(root_ / file, "x");
    // The mod's declared name "Over" differs in case from its folder "over"; the tests select
    // "Over" and expect paths under "Mods/over/".
    writeFile(root_ / "Mods/over/modinfo.txt", "Name: Over\n");
    folder_ = std::make_unique<WorkingFolder>(root_);
  }
  // The mod tables and the current mod name are process-wide, so they are reset here or the next
  // test would mount with them; the folder is released last.
  void TearDown() override {
    clearModTables();
    currentModName = "";
    folder_.reset();
  }

  fs::path root_;
  std::unique_ptr<WorkingFolder> folder_;
};

TEST_F(DataFoldersTest, HandlersCollectTheirFilesInNameOrder) {
  mountAndApply(true, "Spiral.AS", "");
  const SessionDataFiles& data = sessionDataFiles;
  // The server list holds the server/ files in name order and then the shared/ file. A.AS is taken
  // and notes.txt is not, so the extension test ignores case.
  EXPECT_EQ(strings(data.serverScripts),
            (std::vector<std::string>{"Game Data/scripts/server/A.AS", "Game Data/scripts/server/b.as",
                                      "Game Data/scripts/shared/c.as"}));
  // Client scripts come only from the shared folder.
  EXPECT_EQ(strings(data.clientScripts), std::vector<std::string>{"Game Data/scripts/shared/c.as"});
  // Only .txt files count as sub-systems, so hull.xml is not collected.
  EXPECT_EQ(strings(data.subSystems), std::vector<std::string>{"Game Data/Sub Systems/hull.txt"});
  EXPECT_EQ(strings(data.effects), std::vector<std::string>{"Game Data/Effects/burn.txt"});
  EXPECT_EQ(strings(data.effectors), std::vector<std::string>{"Game Data/Effectors/laser.TXT"});
  EXPECT_EQ(strings(data.technologies), std::vector<std::string>{"Game Data/Technologies/root.txt"});
  EXPECT_TRUE(data.guiScripts.empty());
  // The settings file is found despite its ".TXT" extension and becomes the formula constants
  // file.
  EXPECT_STREQ(data.formulaConstantsFile.c_str(), "Game Data/settings.TXT");
  EXPECT_STREQ(data.specialEffectsFile.c_str(), "Game Data/SpecialFX.txt");
  // The map name "Spiral.AS" turns into "spiral.as", which is found in "Maps/", so the path gains
  // that prefix.
  EXPECT_STREQ(data.mapScriptPath.c_str(), "Maps/spiral.as");
  // With no mod applied, a path comes back unchanged, even for a file that is not in the tree.
  EXPECT_STREQ(resolveDataPath("Game Data/treaties.xml").c_str(), "Game Data/treaties.xml");
}

TEST_F(DataFoldersTest, AModsFilesTakeThePlaceOfTheBaseFiles) {
  mountAndApply(false, "spiral", "Over");
  // The mod's b.as takes the base file's place in the list, between A.AS and c.as, rather than
  // being appended.
  EXPECT_EQ(strings(sessionDataFiles.serverScripts),
            (std::vector<std::string>{"Game Data/scripts/server/A.AS", "Mods/over/Game Data/scripts/server/b.as",
                                      "Game Data/scripts/shared/c.as"}));
  // Not a new game: "Maps/" is not looked at.
  EXPECT_STREQ(sessionDataFiles.mapScriptPath.c_str(), "");
  // A file the mod has resolves to the mod's copy. A file it lacks falls back to the base path,
  // even when the base lacks it too, as diplomacy_strings.txt does here.
  EXPECT_STREQ(resolveDataPath("Game Data/treaties.xml").c_str(), "Mods/over/Game Data/treaties.xml");
  EXPECT_STREQ(resolveDataPath("Game Data/diplomacy_strings.txt").c_str(), "Game Data/diplomacy_strings.txt");
}

// mapScriptName lower-cases the name and adds ".as" unless the name already ends in ".as" in any
// case, so "spiral.asx" becomes "spiral.asx.as". The "Maps/" prefix appears only when that file
// exists there.
TEST_F(DataFoldersTest, MapNamesBecomeLowerCaseScriptNames) {
  const struct {
    const char* mapName;
    const char* scriptName;
    const char* mounted;  // the map script path once "Maps/" is mounted
  } cases[] = {
      {"spiral", "spiral.as", "Maps/spiral.as"},
      {"Spiral.AS", "spiral.as", "Maps/spiral.as"},
      {"SPIRAL.as", "spiral.as", "Maps/spiral.as"},
      {"Ring", "ring.as", "ring.as"},  // not in "Maps/": the name stays
      {"spiral.asx", "spiral.asx.as", "spiral.asx.as"},
  };
  // Each case mounts afresh, and the tables are cleared between cases so one case's mount does not
  // carry into the next.
  for (const auto& c : cases) {
    EXPECT_STREQ(mapScriptName(c.mapName).c_str(), c.scriptName) << c.mapName;
    mountAndApply(true, c.mapName, "");
    EXPECT_STREQ(sessionDataFiles.mapScriptPath.c_str(), c.mounted) << c.mapName;
    clearModTables();
  }
}

// --- The set-up over the bundled data ------------------------------------

// The log of a set-up with the banner rules dropped and the milliseconds
// blanked, one entry per line.
std::vector<std::string> logLines(const std::string& text) {
  // Splits on '\n'. A trailing newline yields no empty last entry: for "a\nb\n" the loop takes "a"
  // and "b" and stops when start reaches 4, the text's size. Empty lines in the middle are kept.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    // The timing is replaced from "Finished(" through its closing parenthesis, so "...
    // Finished(42)" becomes "... Finished(ms)" and runs of any speed compare equal.
    const size_t finished = line.find("Finished(");
    if (finished != std::string::npos)
      line.replace(finished, line.find(')', finished) - finished + 1, "Finished(ms)");
    // Only lines that are exactly the banner rule are dropped.
    if (line != "============")
      lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The inline set-up's log. text_helpers.as is loaded twice, once for each engine. The data loaders
// run in this fixed order: effects, research fields, effectors, sub-systems. A threaded run logs
// one extra line before all of these.
const std::vector<std::string> kBundledSetupLog = {
    "Hooking script functions...",
    "Hooking script functions... Finished(ms)",
    "Loading/Building scripts...",
    "Loading script file: Game Data/scripts/server/alters.as",
    "Loading script file: Game Data/scripts/server/colony.as",
    "Loading script file: Game Data/scripts/server/combat.as",
    "Loading script file: Game Data/scripts/server/empire_ai.as",
    "Loading script file: Game Data/scripts/server/governor.as",
    "Loading script file: Game Data/scripts/server/interactions.as",
    "Loading script file: Game Data/scripts/server/planet.as",
    "Loading script file: Game Data/scripts/server/session_clock.as",
    "Loading script file: Game Data/scripts/server/shields.as",
    "Loading script file: Game Data/scripts/server/ship.as",
    "Loading script file: Game Data/scripts/server/traits.as",
    "Loading script file: Game Data/scripts/server/treaty_clauses.as",
    "Loading script file: Game Data/scripts/shared/text_helpers.as",
    "Loading script file: Game Data/scripts/shared/text_helpers.as",
    "Loading/Building scripts... Finished(ms)",
    "Loading game data files...",
    "Note: Diplomacy strings will still have gaps - fillDiplomacyStringGaps() not implemented",
    "Loading effects: Game Data/Effects/colony.txt",
    "Loading effects: Game Data/Effects/combat.txt",
    "Loading effects: Game Data/Effects/hazards.txt",
    "Loading effects: Game Data/Effects/industry.txt",
    "Loading effects: Game Data/Effects/star.txt",
    "Loading effects: Game Data/Effects/storage.txt",
    "Loading effects: Game Data/Effects/subsystems.txt",
    "Loading research fields: Game Data/Technologies/military.txt",
    "Loading research fields: Game Data/Technologies/sciences.txt",
    "Loading Effectors: Game Data/Effectors/tools.txt",
    "Loading Effectors: Game Data/Effectors/weapons.txt",
    "Loading Sub Systems: Game Data/Sub Systems/ship_parts.txt",
    "Loading Sub Systems: Game Data/Sub Systems/structures.txt",
    "Loading game data files... Finished(ms)",
};

// Runs one set-up as a session does and checks what it built.
void runBundledSetup(bool threaded) {
  // A new game on "spiral" with no mod, so the map script is looked up in "Maps/".
  mountAndApply(true, "spiral", "");
  std::atomic<bool> done{false};
  Thread thread;
  // The flag is polled every millisecond until the set-up reports it is done. In threaded mode the
  // thread is also joined, so no set-up work runs while the checks below read the results.
  ASSERT_TRUE(startScriptSetup(threaded, done, thread));
  while (!done.load())
    plat::sleepMs(1);
  if (threaded)
    thread.waitForExit();

  // Every script built: a module per server script and the shared one in
  // both engines, the server modules' hooks found.
  for (const char* module : {"alters", "colony", "combat", "empire_ai", "governor", "interactions", "planet",
                             "session_clock", "shields", "ship", "traits", "treaty_clauses", "text_helpers"})
    EXPECT_NE(serverScriptEngine->GetModule(module, asGM_ONLY_IF_EXISTS), nullptr) << module;
  EXPECT_NE(clientScriptEngine->GetModule("text_helpers", asGM_ONLY_IF_EXISTS), nullptr);
  // 13 modules: the twelve server scripts plus text_helpers. In name order, session_clock is index
  // 7 (alters 0, colony 1, combat 2, empire_ai 3, governor 4, interactions 5, planet 6).
  ASSERT_EQ(serverModules.size(), 13u);
  EXPECT_STREQ(serverModules[7].name.c_str(), "session_clock");
  // A hook index of zero or more means the function was found in the module.
  EXPECT_GE(serverModules[7].initFunc, 0);
  EXPECT_GE(serverModules[7].tickFunc, 0);
  // The set-up empties each file list and the constants path once it has consumed them.
  EXPECT_TRUE(sessionDataFiles.serverScripts.empty());
  EXPECT_TRUE(sessionDataFiles.clientScripts.empty());
  EXPECT_TRUE(sessionDataFiles.formulaConstantsFile.empty());
  // They were built against the whole Empire type, with its Color.
  for (asIScriptEngine* engine : {serverScriptEngine, clientScriptEngine}) {
    const asITypeInfo* type = engine->GetTypeInfoByName("Empire");
    ASSERT_NE(type, nullptr);
    EXPECT_NE(type->GetMethodByDecl("void regScriptData(const string &, const string &)"), nullptr);
    EXPECT_NE(type->GetMethodByDecl("float getSetting(const string &) const"), nullptr);
    // Exactly three properties; any extra or missing one fails.
    EXPECT_EQ(type->GetPropertyCount(), 3u);  // ID, color, lastMessage
    EXPECT_NE(engine->GetTypeInfoByName("Color"), nullptr);
  }
  EXPECT_TRUE(sessionDataFiles.effects.empty());
  // A non-negative index means the effects files were parsed into the effect table.
  EXPECT_GE(findEffectIndex(L"CargoBay"), 0);
  EXPECT_TRUE(sessionDataFiles.technologies.empty());
  EXPECT_NE(research::getWebItemDesc(irr::core::stringw(L"Science")), nullptr);
  // The sub-systems load last, after the effectors they provide.
  EXPECT_TRUE(sessionDataFiles.subSystems.empty());
  EXPECT_GT(subSystemDefRegistry.size(), 0u);

  // The shipped clause kinds, every hook found in this session's engine.
  ASSERT_EQ(getClauseDescriptorCount(), 6u);
  const ScriptClauseDescriptor* ceasefire = getClauseDescriptor(irr::core::stringw(L"ceasefire"));
  ASSERT_NE(ceasefire, nullptr);
  for (int32_t hook : {ceasefire->beginHook, ceasefire->tickHook, ceasefire->endHook})
    EXPECT_GE(hook, 0);
  for (const wchar_t* id : {L"peace", L"alliance", L"war"})
    EXPECT_GE(getClauseDescriptor(irr::core::stringw(id))->beginHook, 0) << id;

  // Everything the set-up built is torn down here, so the next call starts from empty tables;
  // RepeatsInOneProcess calls this twenty times in a row.
  tearDownScriptEngines();
  clearSubSystemDefs();
  clearEffectors();
  clearEffects();
  clearTreatyClauses();
  research::clearWebItemDescs();
  clearModTables();
}

// Both modes run in one process, each with its own capture, so one mode's log cannot leak into the
// other's comparison.
TEST(ScriptSetup, LogsItsStepsInOrderAndNoCompilerMessage) {
  const WorkingFolder folder(kBundledData);
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "inline");
    LogCapture log;
    runBundledSetup(threaded);
    std::vector<std::string> expected = kBundledSetupLog;
    if (threaded)
      expected.insert(expected.begin(), "Loading using multiple threads");
    // The whole log is compared line for line, so any extra message, such as one from the script
    // compiler, fails the test.
    EXPECT_EQ(logLines(log.take()), expected);
  }
}

// A session started again and again in one process builds the scripts each
// time; the sanitizer's leak check at exit covers what they leave behind.
TEST(ScriptSetup, RepeatsInOneProcess) {
  const WorkingFolder folder(kBundledData);
  LogCapture log;
  // Thread locals are set up once around all the sessions. Even sessions run threaded and odd ones
  // inline, so the two modes alternate.
  initThreadLocals();
  for (int session = 0; session < 20; ++session) {
    SCOPED_TRACE(session);
    runBundledSetup(session % 2 == 0);
  }
  freeThreadLocals();
  // Any occurrence of "AS " anywhere in the twenty sessions' log fails the test.
  EXPECT_EQ(log.take().find("AS "), std::string::npos);
}

// --- Order, slots and the merge over a small fixture ----------------------

std::vector<std::string> calls;

// Notes a slot's call, with whether evaluateFormula ("E") and the core
// globals ("G") were registered by then.
template <int N>
void noteSlot() {
  // Indexed by the template argument N. Each note records whether evaluateFormula (E) and
  // rand(int) (G) already exist in the server engine when the slot runs, which shows how far
  // registration had got at that point.
  static const char* const kNames[] = {"gui",       "client sub-systems", "client treaties", "client research",
                                       "empire",    "server treaties",    "treaty list",     "objects",
                                       "empire objects", "fleet",         "event",           "sub-system refs",
                                       "effectors", "galaxy generation",  "client globals",  "orders",
                                       "template argument", "server research", "server sub-systems",
                                       "right-click menu",  "object hooks"};
  std::string note = kNames[N];
  if (serverScriptEngine->GetGlobalFunctionByDecl("float evaluateFormula(const string &, const Empire@ forEmpire)"))
    note += " E";
  if (serverScriptEngine->GetGlobalFunctionByDecl("int rand(int)"))
    note += " G";
  calls.push_back(note);
}

template <int N>
void noteList(const std::vector<stringc>& files) {
  // The note lists every file handed to the loader, separated by spaces, so the expected string
  // shows both which files were collected and in what order.
  static const char* const kNames[] = {"effects", "technologies", "effectors", "sub-systems"};
  std::string note = kNames[N];
  for (const stringc& file : files)
    note += " " + std::string(file.c_str());
  calls.push_back(note);
}

template <int N>
void noteFile(const stringc& path) {
  // " with built-ins" is added when formulaFunctions is non-empty at call time, showing whether
  // the formula built-ins were registered before this loader ran.
  static const char* const kNames[] = {"treaties", "diplomacy"};
  calls.push_back(std::string(kNames[N]) + " " + path.c_str() +
                  (formulaFunctions.size() > 0 ? " with built-ins" : ""));
}

class ScriptSetupOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratchDir();
    // Shared is 2 here and ConstantOnly is 3; the merge test overrides Shared with a game setting
    // of 5.
    writeFile(root_ / "Game Data/Settings.txt", "Shared: 2\nConstantOnly: 3\n");
    writeFile(root_ / "Game Data/Effects/burn.txt", "");
    writeFile(root_ / "Game Data/Effectors/laser.txt", "");
    writeFile(root_ / "Game Data/Technologies/root.txt", "");
    writeFile(root_ / "Game Data/Sub Systems/hull.txt", "");
    // The order test runs this function to check that updateLoadScreen reaches the
    // showLoadingScreen slot.
    writeFile(root_ / "Game Data/scripts/server/loader.as",
              "void report() { updateLoadScreen(\"half way\"); }\n");
    folder_ = std::make_unique<WorkingFolder>(root_);
    // The slots are copied so tests can replace them with recorders, and TearDown puts them back.
    // The tables are cleared so no earlier test's values leak in.
    saved_ = scriptSetupSlots;
    gameSettings.clear();
    formulaConstants.clear();
    formulaFunctions.clear();
    calls.clear();
  }
  void TearDown() override {
    tearDownScriptEngines();
    clearModTables();
    scriptSetupSlots = saved_;
    gameSettings.clear();
    formulaConstants.clear();
    folder_.reset();
  }

  fs::path root_;
  std::unique_ptr<WorkingFolder> folder_;
  ScriptSetupSlots saved_;
};

TEST_F(ScriptSetupOrderTest, SlotsRunInTheirOrderAroundTheScriptHostsBindings) {
  ScriptSetupSlots& slots = scriptSetupSlots;
  slots.guiBindings = noteSlot<0>;
  slots.clientSubSystemBindings = noteSlot<1>;
  slots.clientTreatyTypes = noteSlot<2>;
  slots.clientResearchTypes = noteSlot<3>;
  slots.serverTreatyTypes = noteSlot<5>;
  slots.treatyListType = noteSlot<6>;
  slots.objectBindings = noteSlot<7>;
  slots.empireObjectsType = noteSlot<8>;
  slots.fleetType = noteSlot<9>;
  slots.eventType = noteSlot<10>;
  slots.subSystemReferenceType = noteSlot<11>;
  slots.effectorTypes = noteSlot<12>;
  slots.galaxyGenerationBindings = noteSlot<13>;
  slots.clientGlobals = noteSlot<14>;
  slots.orderBindings = noteSlot<15>;
  slots.templateArgumentType = noteSlot<16>;
  slots.serverResearchTypes = noteSlot<17>;
  slots.serverSubSystemBindings = noteSlot<18>;
  slots.rightClickMenu = noteSlot<19>;
  slots.findObjectScriptHooks = noteSlot<20>;
  slots.loadTreatyClauses = noteFile<0>;
  slots.loadDiplomacyStrings = noteFile<1>;
  slots.loadEffects = noteList<0>;
  slots.loadTechnologies = noteList<1>;
  slots.loadEffectors = noteList<2>;
  slots.loadSubSystems = noteList<3>;
  // Static so the captureless lambda can reach it; it also keeps its text across runs of this test
  // in one process.
  static std::wstring screen;
  slots.showLoadingScreen = [](const wchar_t* text) { screen += text; };

  LogCapture log;
  // Not a new game, with no map and no mod, so only the "Game Data" handlers collect files.
  mountAndApply(false, "", "");
  setupScriptEngines(nullptr);
  // "template argument" is the first slot with E, and G appears from "server research" on.
  // Treaties load without the built-ins and diplomacy with them, so the formula functions are
  // registered between those two loaders. The four data lists come last.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "gui", "client sub-systems", "client treaties", "client research", "server treaties",
                       "treaty list", "objects", "empire objects", "fleet", "event", "sub-system refs", "effectors",
                       "galaxy generation", "client globals", "orders", "template argument E",
                       "server research E G", "server sub-systems E G", "right-click menu E G", "object hooks E G",
                       "treaties Game Data/treaties.xml", "diplomacy Game Data/diplomacy_strings.txt with built-ins",
                       "effects Game Data/Effects/burn.txt", "technologies Game Data/Technologies/root.txt",
                       "effectors Game Data/Effectors/laser.txt", "sub-systems Game Data/Sub Systems/hull.txt"}));
  // As in the bundled run, the lists are emptied once their loaders have run.
  EXPECT_TRUE(sessionDataFiles.effects.empty());
  EXPECT_TRUE(sessionDataFiles.subSystems.empty());

  // Runs report() from loader.as in a fresh context; its updateLoadScreen("half way") must reach
  // the slot installed above.
  asIScriptContext* context = createScriptContext(serverScriptEngine);
  context->Prepare(serverScriptEngine->GetModule("loader")->GetFunctionByDecl("void report()"));
  EXPECT_EQ(context->Execute(), asEXECUTION_FINISHED);
  context->Release();
  EXPECT_EQ(screen, L"half way");
  EXPECT_EQ(log.take().find("AS "), std::string::npos);
}

TEST_F(ScriptSetupOrderTest, ScriptsReadTheSessionsGameTime) {
  writeFile(root_ / "Game Data/scripts/server/clock.as",
            "double now() { return getGameTime(); }\n"
            "double nowByAccessor() { return get_gameTime(); }\n");
  LogCapture log;
  mountAndApply(false, "", "");
  setupScriptEngines(nullptr);
  // gameTime is process-wide, so it is saved and restored afterwards. 12.5 is exact in binary
  // floating point, so the return values can be compared exactly.
  const double savedTime = gameTime.load();
  gameTime = 12.5;
  for (const char* declaration : {"double now()", "double nowByAccessor()"}) {
    asIScriptContext* context = createScriptContext(serverScriptEngine);
    context->Prepare(serverScriptEngine->GetModule("clock")->GetFunctionByDecl(declaration));
    EXPECT_EQ(context->Execute(), asEXECUTION_FINISHED) << declaration;
    EXPECT_EQ(context->GetReturnDouble(), 12.5) << declaration;
    context->Release();
  }
  gameTime = savedTime;
  EXPECT_EQ(log.take().find("AS "), std::string::npos);
}

// Case one sets only Shared, so the scale limits keep their defaults of 0.25 and 4. Case two also
// sets SS_MIN_SCALE 0.5 and SS_MAX_SCALE 8, and the limits follow.
TEST_F(ScriptSetupOrderTest, GameSettingsWinOverFormulaConstantsAndSetTheScaleLimits) {
  const struct {
    std::vector<std::pair<const wchar_t*, float>> settings;
    float minScale;
    float maxScale;
  } cases[] = {
      {{{L"Shared", 5.0f}}, 0.25f, 4.0f},
      {{{L"Shared", 5.0f}, {L"SS_MIN_SCALE", 0.5f}, {L"SS_MAX_SCALE", 8.0f}}, 0.5f, 8.0f},
  };
  LogCapture log;
  for (const auto& c : cases) {
    // Both tables are cleared at the top of each case, so only this case's settings and the
    // fixture's Settings.txt feed the merge.
    gameSettings.clear();
    formulaConstants.clear();
    for (const auto& [name, value] : c.settings)
      setGameSetting(name, value);
    mountAndApply(false, "", "");
    setupScriptEngines(nullptr);
    // After the merge both tables agree: Shared is 5, because the game setting beats the file's 2,
    // and ConstantOnly is 3, copied from the constants into the settings.
    for (auto* table : {&gameSettings, &formulaConstants}) {
      // find returns the entry's index, or a negative value when the name is absent.
      const irr::s32 shared = NamedVar<float>::find(*table, L"Shared");
      const irr::s32 constantOnly = NamedVar<float>::find(*table, L"ConstantOnly");
      ASSERT_GE(shared, 0);
      ASSERT_GE(constantOnly, 0);
      EXPECT_EQ((*table)[shared].value, 5.0f);
      EXPECT_EQ((*table)[constantOnly].value, 3.0f);
    }
    EXPECT_EQ(subSystemMinScale, c.minScale);
    EXPECT_EQ(subSystemMaxScale, c.maxScale);
    // Each case tears down the engines and mod tables so the next set-up starts from empty.
    tearDownScriptEngines();
    clearModTables();
  }
}

}  // namespace

}  // namespace script_setup_test
