// GUI script modules in a prepared session (the saved-game harness's mod and
// map): init failures remove their modules, tick hooks get profiler labels,
// save hooks write their blocks just before the server modules' records and
// the saved game hands them back, an oversized block is left out with one
// error line; and the link hooks that scripts name with "hookLink".
#include <angelscript.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game_session_phases.h"
#include "app/saved_game.h"
#include "core/timer.h"
#include "gui/extended_text.h"
#include "gui/richtext/gui_link.h"
#include "gui/script/gui_modules.h"
#include "saved_game_harness.h"
#include "script/script_contexts.h"
#include "script/script_engine.h"
#include "script/script_string.h"
#include "script/server_modules.h"
#include "session_fixture.h"
#include "support/log_capture.h"

namespace gui_modules_test {

namespace {

using namespace AngelScript;
using saved_game_harness::Harness;

// Strings the test scripts pass to `mark`, in call order; SetUp clears it, so each test compares
// only what its own scripts recorded.
std::vector<std::string> marks;

// Narrows the script string's wide text through `stringc` before storing it; SetUp registers this
// as the client engine's global `void mark(const string &in)`, and one test also registers it on
// the server engine.
void mark(const ScriptString& text) { marks.push_back(irr::core::stringc(text.toStringw()).c_str()); }

// Counts matches that may overlap, because each search resumes one character past the last match:
// "aa" occurs twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
  size_t found = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++found;
  return found;
}

// Each test runs inside a session that the saved-game harness begins after installing its mod, so
// the client and server script engines already exist.
class GuiModulesTest : public SessionTest {
 protected:
  // The mod is installed before the session begins; `mark` can only be registered once the client
  // engine exists, and a failed ASSERT here stops the test before its body runs.
  void SetUp() override {
    SessionTest::SetUp();
    saved_game_harness::installMod();
    harness_.beginSession();
    ASSERT_NE(clientScriptEngine, nullptr);
    ASSERT_GE(clientScriptEngine->RegisterGlobalFunction("void mark(const string &in)", asFUNCTION(mark),
                                                         asCALL_CDECL),
              0);
    marks.clear();
  }
  // Drops the GUI modules and link hooks before the harness ends the session, then lets the base
  // fixture finish.
  void TearDown() override {
    clearGuiModules();
    clearLinkHooks();
    harness_.endSession();
    SessionTest::TearDown();
  }

  // Builds `code` as client module `name` and loads it as a GUI module, as
  // the script set-up does with a GUI script.
  static void addGuiModule(const char* name, const std::string& code) {
    LogCapture log;
    // `asGM_ALWAYS_CREATE` replaces any earlier module of the same name; the captured log holds
    // compiler messages and is printed only if the build fails.
    asIScriptModule* module = clientScriptEngine->GetModule(name, asGM_ALWAYS_CREATE);
    ASSERT_GE(module->AddScriptSection(name, code.c_str(), code.size()), 0);
    ASSERT_GE(module->Build(), 0) << log.take();
    // Loading by name also works for a module that does not exist: the "absent" case below gets an
    // entry whose hooks are all `asNO_MODULE`.
    loadGuiModules(name);
  }

  // Names in `guiModules` order, so a test can check which modules survived `initGuiModules` and
  // that they kept their relative order.
  static std::vector<std::string> moduleNames() {
    std::vector<std::string> names;
    for (const auto& module : guiModules)
      names.push_back(module.name.c_str());
    return names;
  }

  // Runs the function on this thread's client context, and `endScriptCall` follows whether or not
  // execution finished.
  static void runClient(const char* module, const char* declaration) {
    asIScriptFunction* function = clientScriptEngine->GetModule(module)->GetFunctionByDecl(declaration);
    ASSERT_NE(function, nullptr);
    asIScriptContext* context = threadClientContext();
    ASSERT_EQ(context->Prepare(function), asSUCCESS);
    EXPECT_EQ(context->Execute(), asEXECUTION_FINISHED);
    endScriptCall(context);
  }

  // Ends the running game first, then writes the bytes to "gui.qvs" in the saves folder and
  // returns the result of loading that file.
  bool loadBytes(const std::vector<uint8_t>& bytes) {
    harness_.endGame();
    const std::filesystem::path path = std::filesystem::path(userFolders.saves.c_str()) / "gui.qvs";
    saved_game_harness::writeFileBytes(path, bytes);
    return loadSavedGame(path.c_str());
  }

  Harness harness_;
};

// String-literal concatenation joins the source-directory macro to the map's relative path.
const char kTinyMap[] = CORVANE_SOURCE_DIR "/tests/app/maps/tiny.as";

// Of the six modules loaded, only "first", "thrower" and "noinit" declare `tick(float)`, so
// exactly three profiler labels are added.
TEST_F(GuiModulesTest, FailingInitsAreRemovedAndOnlyTickHooksGetLabels) {
  const unsigned labelsBefore = guiModuleProfiler().sectionCount();
  addGuiModule("first", "void init() { mark(\"first\"); }\nvoid tick(float) {}");
  addGuiModule("thrower", "void init() { mark(\"thrower\"); int z = 0; z = 1 / z; }\nvoid tick(float) {}");
  addGuiModule("stale", "void init() {}");
  // Overwriting the last module's init id makes `Prepare` fail for "stale" when `initGuiModules`
  // runs.
  guiModules.back().initFunc = 99999;  // an id that names no function: cannot be prepared
  addGuiModule("third", "void init() { mark(\"third\"); }");
  addGuiModule("noinit", "void tick(float) {}\nvoid onSaveFileWrite(XMLWriter@) {}");
  loadGuiModules("absent");

  ASSERT_EQ(guiModules.size(), 6u);
  EXPECT_GE(guiModules[0].tickProfileId, 0);
  // Index 3 is "third", which has an init hook but no tick hook.
  EXPECT_EQ(guiModules[3].tickProfileId, -1);  // no tick hook, no label
  EXPECT_EQ(guiModules[5].initFunc, asNO_MODULE);
  EXPECT_EQ(guiModules[5].tickFunc, asNO_MODULE);
  EXPECT_EQ(guiModules[5].saveFunc, asNO_MODULE);
  EXPECT_EQ(guiModules[5].tickProfileId, -1);
  EXPECT_EQ(guiModuleProfiler().sectionCount(), labelsBefore + 3);

  LogCapture log;
  // "thrower" stops at the division by zero and "stale" cannot be prepared; both are removed, each
  // with one log line, and the remaining modules keep their order.
  initGuiModules();
  const std::string logged = log.take();
  EXPECT_EQ(moduleNames(), (std::vector<std::string>{"first", "third", "noinit", "absent"}));
  // "thrower" still marks, because its init runs up to the exception.
  EXPECT_EQ(marks, (std::vector<std::string>{"first", "thrower", "third"}));
  EXPECT_EQ(count(logged, "GUI Module 'thrower' had a problem running void init()\n"), 1u);
  EXPECT_EQ(count(logged, "GUI Module 'stale' failed to prepare for the void init() call\n"), 1u);
  // After the two removals, index 2 is "noinit", and its save hook survives even though it has no
  // init hook.
  EXPECT_GE(guiModules[2].saveFunc, 0);  // kept with its other hooks
}

// A session initialises its GUI script modules before its server modules.
TEST_F(GuiModulesTest, GuiModulesStartBeforeTheServerModules) {
  ASSERT_GE(serverScriptEngine->RegisterGlobalFunction("void mark(const string &in)", asFUNCTION(mark), asCALL_CDECL),
            0);
  {
    LogCapture log;
    asIScriptModule* module = serverScriptEngine->GetModule("order_probe", asGM_ALWAYS_CREATE);
    const std::string code = "void init() { mark(\"server\"); }";
    ASSERT_GE(module->AddScriptSection("order_probe", code.c_str(), code.size()), 0);
    ASSERT_GE(module->Build(), 0) << log.take();
    // Registers the built module's hooks as a server module, so `initSessionScriptModules` will
    // call its init.
    scripted_manager::script_module::findHooks("order_probe");
  }
  addGuiModule("panel", "void init() { mark(\"gui\"); }");

  // The GUI mark must come first, and the server init must run exactly once.
  initSessionScriptModules();
  ASSERT_FALSE(marks.empty());
  EXPECT_EQ(marks.front(), "gui");
  EXPECT_EQ(std::count(marks.begin(), marks.end(), "server"), 1);
}

TEST_F(GuiModulesTest, BlocksStandBeforeTheServerRecordsAndLoadBack) {
  addGuiModule("panel",
               "void onSaveFileWrite(XMLWriter@ xml) { xml.addElement(\"a\", true); }\n"
               "void onSaveFileLoad(XMLReader@ xml) { xml.advance(); mark(\"panel \" + xml.getNodeName()); }");
  addGuiModule("quiet", "void onSaveFileWrite(XMLWriter@ xml) {}\nvoid onSaveFileLoad(XMLReader@) { mark(\"q\"); }");
  harness_.startGame(kTinyMap);
  initGuiModules();
  const std::vector<uint8_t> bytes = Harness::writeToMemory();
  const std::string saved(bytes.begin(), bytes.end());

  // Marker 0, the XML's length (12), the name's length and the name, the
  // XML ("<a />" in UTF-16 after its byte-order mark); then the server
  // module's record.
  const std::string xml = std::string("\xFF\xFE", 2) + std::string("<\0a\0 \0/\0>\0", 10);
  // Marker 0, then 12 as four little-endian bytes (the 2-byte order mark plus 10 bytes of text),
  // then 5 as two bytes, then "panel" and the XML.
  const std::string block = std::string("\0\x0C\0\0\0\x05\0", 7) + "panel" + xml;
  const std::string ledger = std::string("\x06\0", 2) + "ledger";
  const size_t at = saved.find(block);
  ASSERT_NE(at, std::string::npos);
  // The block appears exactly once in the save.
  EXPECT_EQ(saved.find(block, at + 1), std::string::npos);
  const size_t after = at + block.size();
  ASSERT_GE(saved.size(), after + 5 + ledger.size());
  // Directly after the block comes the byte 1; four bytes later the server module's record begins
  // with its 2-byte name length 6 and "ledger".
  EXPECT_EQ(saved[after], '\x01');
  EXPECT_EQ(saved.substr(after + 5, ledger.size()), ledger);
  EXPECT_EQ(saved.find("quiet"), std::string::npos);  // wrote nothing: no block

  LogCapture log;
  EXPECT_TRUE(loadBytes(bytes)) << log.take();
  // Only "panel" marks, reading element "a" after one `advance`; "quiet" saved no block, so its
  // load hook never runs.
  EXPECT_EQ(marks, (std::vector<std::string>{"panel a"}));
}

// Doubling gives lengths 1, 2, 4, ... 524288, then 1048576 ≥ 600000, and `resize` cuts that to
// 600000 units, about 1,200,000 bytes once written.
TEST_F(GuiModulesTest, AModuleWritingTooMuchGetsNoBlockAndTheSaveLoads) {
  // 600,000 units of text: 1,200,000 bytes of UTF-16.
  addGuiModule("huge",
               "void onSaveFileWrite(XMLWriter@ xml) { string s = \"a\";\n"
               "  while (s.length() < 600000) s += s; s.resize(600000);\n"
               "  xml.addElement(\"t\", false); xml.addText(s); xml.closeTag(\"t\"); }\n"
               "void onSaveFileLoad(XMLReader@) { mark(\"huge\"); }");
  addGuiModule("small",
               "void onSaveFileWrite(XMLWriter@ xml) { xml.addElement(\"s\", true); }\n"
               "void onSaveFileLoad(XMLReader@ xml) { xml.advance(); mark(\"small \" + xml.getNodeName()); }");
  harness_.startGame(kTinyMap);
  std::vector<uint8_t> bytes;
  {
    LogCapture log;
    bytes = Harness::writeToMemory();
    const std::string logged = log.take();
    // Exactly one log line is written during the save, and it is the size error for "huge".
    EXPECT_EQ(count(logged, "\n"), 1u) << logged;
    EXPECT_EQ(count(logged, "GUI Module 'huge' wrote 1,000,000 bytes or more"), 1u) << logged;
  }
  const std::string saved(bytes.begin(), bytes.end());
  EXPECT_EQ(saved.find("huge"), std::string::npos);
  // The save as a whole stays under the limit, which shows that the oversized text was left out.
  EXPECT_LT(bytes.size(), 1000000u);

  LogCapture log;
  EXPECT_TRUE(loadBytes(bytes)) << log.take();
  // The save loads, and only "small" receives a block.
  EXPECT_EQ(marks, (std::vector<std::string>{"small s"}));
}

// Of the six `hookLink` calls, only those for "go" and "none" register: an empty name, a function
// with the wrong signature and a missing function are each ignored.
TEST_F(GuiModulesTest, LinkHooksNamedByScriptsRunWithTheLinkValue) {
  addGuiModule("links",
               "void onA(string@ v) { mark(\"A \" + (v is null ? \"null\" : v)); }\n"
               "void onB(string@ v) { mark(\"B \" + v); }\n"
               "void wrong(int) {}\n"
               "void setup() {\n"
               "  hookLink(\"\", \"onA\"); hookLink(\"x\", \"wrong\"); hookLink(\"x\", \"missing\");\n"
               "  hookLink(\"go\", \"onA\"); hookLink(\"go\", \"onB\"); hookLink(\"none\", \"onA\");\n"
               "}");
  {
    LogCapture log;
    runClient("links", "void setup()");
    // An empty log shows that the rejected names produced no report.
    EXPECT_EQ(log.take(), "");  // names that fit nothing are not reported
  }
  EXPECT_FALSE(hasLinkHook(L""));
  EXPECT_FALSE(hasLinkHook(L"x"));
  EXPECT_TRUE(hasLinkHook(L"go"));

  const irr::core::stringw seven(L"7");
  // "B 7" shows that the second hook of a name replaced the first.
  runLinkHook(L"go", &seven);  // the second hook of the name
  // A null value reaches the script as a null handle, so this call marks "A null".
  runLinkHook(L"none", nullptr);
  // A name with no hook does nothing and marks nothing.
  runLinkHook(L"unknown", &seven);
  EXPECT_EQ(marks, (std::vector<std::string>{"B 7", "A null"}));

  // Through a clicked link: press and release on it.
  marks.clear();
  irr::gui::CGUIExtendedText* text = addExtendedText(engine.gui, irr::core::recti(0, 0, 400, 100), nullptr, -1);
  // The first link names hook "go" with value "7"; the second names "none" with no value, so its
  // hook receives null.
  text->setText(L"#link:h:go:7#press me#link# #link:h:none#or me#link#");
  ASSERT_EQ(text->links().size(), 2u);
  for (irr::gui::CGUILink* link : text->links()) {
    irr::SEvent event{};
    event.EventType = irr::EET_MOUSE_INPUT_EVENT;
    const irr::core::position2di at = link->getAbsolutePosition().getCenter();
    event.MouseInput.X = at.X;
    event.MouseInput.Y = at.Y;
    event.MouseInput.Event = irr::EMIE_LMOUSE_PRESSED_DOWN;
    // Both the press and the release must be handled for the click to run the hook, and together
    // they give the same marks as the direct calls.
    EXPECT_TRUE(link->OnEvent(event));
    event.MouseInput.Event = irr::EMIE_LMOUSE_LEFT_UP;
    EXPECT_TRUE(link->OnEvent(event));
  }
  EXPECT_EQ(marks, (std::vector<std::string>{"B 7", "A null"}));
  // Removes the text element from the GUI before the fixture ends the session.
  text->remove();
}

}  // namespace
}  // namespace gui_modules_test
