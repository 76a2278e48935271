// Script files: the include preprocessor, module loading, import binding and
// discarding, on fixture files in a scratch folder read through the engine's
// file system.
#include <IFileArchive.h>
#include <IFileSystem.h>
#include <gtest/gtest.h>
#include <irrlicht.h>

#include <string>
#include <vector>

#include "core/file_access.h"
#include "script_test_support.h"
#include "support/null_device.h"

namespace file_test {

using namespace AngelScript;
using scripttest::LogCapture;
using scripttest::writeFile;

namespace {

// Shares one test device across the whole suite and points script file reads at its file system
// before each test, so getScriptFile and loadScriptFile read through it.
class ScriptFileTest : public scripttest::ScriptTest {
 protected:
  static void SetUpTestSuite() {
    device = createTestDevice();
  }
  static void TearDownTestSuite() {
    // Clears the file system pointer first, because that file system belongs to the device about
    // to be dropped.
    setFileSystem(nullptr);
    device->drop();
    device = nullptr;
  }
  void SetUp() override {
    // Stops each test if the suite could not create the device.
    ASSERT_NE(device, nullptr);
    setFileSystem(device->getFileSystem());
    ScriptTest::SetUp();
  }

  // The preprocessed text of a file, without the zero byte after it.
  static std::string textOf(const ScriptFile* file) { return std::string(file->text.data(), file->size); }

  static irr::IrrlichtDevice* device;
};

irr::IrrlichtDevice* ScriptFileTest::device = nullptr;

// A directive counts only if it is first on its line apart from blanks or the end of a block
// comment, has "include" right after "#", and has a non-empty quoted name closed on the same line.
// It is overwritten with as many blanks as it had characters (15 for #include "x.as"), so later
// lines and columns keep their positions and the rest of the line stays.
TEST_F(ScriptFileTest, IncludeDirectivesByTable) {
  const std::string folder = scripttest::testFolder("directives");
  writeFile(folder, "x.as", "int x() { return 1; }\n");
  const std::string eleven(11, '\n');
  const struct {
    std::string source;
    std::string expected;  // the text after preprocessing
    std::vector<std::string> includes;
    std::string log;  // "@" stands for the folder
  } cases[] = {
      {"#include \"x.as\"\nint a;", "               \nint a;", {"x.as"}, ""},
      {"  #include \"x.as\" // note\n", "                  // note\n", {"x.as"}, ""},
      {"#include \"x.as\"/* a\nb */", "               /* a\nb */", {"x.as"}, ""},
      {"#include \"x.as\"\r\n#include \"x.as\"", "               \r\n               ", {"x.as", "x.as"}, ""},
      {"\t#include \"./x.as\"", "\t                 ", {"x.as"}, ""},
      {"int a; /* c\n c */ #include \"x.as\"", "int a; /* c\n c */                ", {"x.as"}, ""},
      {"// see /* here\n#include \"x.as\"", "// see /* here\n               ", {"x.as"}, ""},
      // Left for the compiler: a blank after "#", empty or open quotes, not
      // first on the line, inside a block comment.
      {"# include \"x.as\"\n", "# include \"x.as\"\n", {}, ""},
      {"#include \"\"\n", "#include \"\"\n", {}, ""},
      {"#include \"x.as\n\"", "#include \"x.as\n\"", {}, ""},
      {"int a; #include \"x.as\"", "int a; #include \"x.as\"", {}, ""},
      {"/*\n#include \"x.as\"\n*/", "/*\n#include \"x.as\"\n*/", {}, ""},
      {"#pragma once\n", "#pragma once\n", {}, ""},
      // A missing file is reported with its line (line feeds counted) and
      // blanked all the same.
      {eleven + "#include \"missing.as\"\n", eleven + "                     \n", {},
       "AS Error: #include \"@/missing.as\"\n File Does Not Exist\n Line: 12\n"},
      {"\r\r#include \"gone/../missing.as\"", "\r\r                             ", {},
       "AS Error: #include \"@/missing.as\"\n File Does Not Exist\n Line: 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // Clears the cache so the rewritten case.as is preprocessed again instead of being reused from
    // an earlier case.
    clearScriptFileCache();
    writeFile(folder, "case.as", c.source);
    LogCapture log;
    const ScriptFile* file = getScriptFile((folder + "/case.as").c_str());
    EXPECT_EQ(textOf(file), c.expected);
    // The stored text ends in a zero byte that size does not count.
    EXPECT_EQ(file->text.back(), '\0');
    std::vector<std::string> includes;
    for (const ScriptFile* included : file->includes)
      includes.push_back(std::string(included->path.c_str()).substr(folder.size() + 1));
    EXPECT_EQ(includes, c.includes);
    std::string expectedLog = c.log;
    // Only the first "@" is replaced; each expected log has at most one.
    const size_t at = expectedLog.find('@');
    if (at != std::string::npos)
      expectedLog.replace(at, 1, folder);
    EXPECT_EQ(log.take(), expectedLog);
  }
}

// a.as includes itself and b, and b includes a back. Each file is read once and its functions
// defined once, so the module builds and fa runs.
TEST_F(ScriptFileTest, SelfAndMutualIncludesAreReadAndAddedOnce) {
  const std::string folder = scripttest::testFolder("cycles");
  writeFile(folder, "a.as",
            "#include \"a.as\"\n"
            "#include \"sub/b.as\"\n"
            "int fa() { return fb() + 1; }\n");
  writeFile(folder, "sub/b.as",
            "#include \"../a.as\"\n"
            "int fb() { return 1; }\n");
  const std::string path = folder + "/a.as";
  LogCapture log;
  // The third argument names the module. Later loads without it get the file name without its
  // extension ("main", "user" from user.script, "a").
  loadScriptFile(serverScriptEngine, path.c_str(), "pair");
  // The repeated includes produce no message, only the one loading line.
  EXPECT_EQ(log.take(), "Loading script file: " + path + "\n");
  asIScriptModule* module = serverScriptEngine->GetModule("pair");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(scripttest::run(module, "int fa()").state, asEXECUTION_FINISHED);

  // getScriptFile returns the cached objects the load made, which the pointer comparisons below
  // depend on.
  ScriptFile* a = getScriptFile(path.c_str());
  ScriptFile* b = getScriptFile((folder + "/sub/b.as").c_str());
  // Includes are recorded in directive order, with the self-include first.
  EXPECT_EQ(a->includes, (std::vector<ScriptFile*>{a, b}));
  EXPECT_EQ(b->includes, (std::vector<ScriptFile*>{a}));
  // "../a.as" from sub resolves to folder/a.as, and b's own path is stored as folder/sub/b.as.
  EXPECT_EQ(std::string(b->path.c_str()), folder + "/sub/b.as");
}

TEST_F(ScriptFileTest, MissingIncludeIsReportedAndTheFileStillBuilds) {
  const std::string folder = scripttest::testFolder("missing");
  writeFile(folder, "main.as", std::string(11, '\n') + "#include \"helpers.as\"\nint main() { return 4; }\n");
  LogCapture log;
  // The missing include is logged with its line before the loading line, and the module still
  // builds from what remains.
  loadScriptFile(serverScriptEngine, (folder + "/main.as").c_str());
  EXPECT_EQ(log.take(), "AS Error: #include \"" + folder +
                            "/helpers.as\"\n File Does Not Exist\n Line: 12\n"
                            "Loading script file: " +
                            folder + "/main.as\n");
  asIScriptModule* module = serverScriptEngine->GetModule("main");
  ASSERT_NE(module, nullptr);
  EXPECT_NE(module->GetFunctionByDecl("int main()"), nullptr);
}

TEST_F(ScriptFileTest, ModulesLoadBindAndDiscard) {
  const std::string folder = scripttest::testFolder("modules");
  writeFile(folder, "lib.as", "int libValue() { return 7; }\n");
  writeFile(folder, "user.script", "import int libValue() from \"lib\";\nint use() { return libValue(); }\n");
  writeFile(folder, "orphan.as", "import int nothing() from \"nowhere\";\nint o() { return 0; }\n");
  writeFile(folder, "broken.as", "int broken( {\n");
  writeFile(folder, "empty.as", "");
  const std::string f = folder + "/";

  LogCapture log;
  // An empty file fails the same way as an absent one, with the "does not exist or can't be
  // accessed" message.
  for (const char* name : {"lib.as", "user.script", "orphan.as", "empty.as", "absent.as"})
    loadScriptFile(serverScriptEngine, (f + name).c_str());
  loadScriptFile(clientScriptEngine, (f + "broken.as").c_str(), "ui");
  std::string logged = log.take();
  const std::string failed = "\"\n File does not exist or can't be accessed\n";
  // Only the text before the first client compiler message is compared whole; the compiler's own
  // lines for broken.as are only looked for by their section.
  EXPECT_EQ(logged.substr(0, logged.find("AS Client")),
            "Loading script file: " + f + "lib.as\nLoading script file: " + f + "user.script\nLoading script file: " + f +
                "orphan.as\nFailed to load script file \"" + f + "empty.as" + failed +
                "Failed to load script file \"" + f + "absent.as" + failed + "Loading script file: " + f + "broken.as\n");
  EXPECT_NE(logged.find("AS Client Error in " + f + "broken.as: "), std::string::npos);

  // Binding happens after all loads. user's import finds lib, while orphan's import from "nowhere"
  // fails and is logged once by module name.
  bindAllModuleImports();
  EXPECT_EQ(log.take(), "Unable to bind all functions for module \"orphan\"\n");
  asIScriptModule* user = serverScriptEngine->GetModule("user");
  ASSERT_NE(user, nullptr);
  asIScriptContext* context = createScriptContext(serverScriptEngine);
  context->Prepare(user->GetFunctionByDecl("int use()"));
  ASSERT_EQ(context->Execute(), asEXECUTION_FINISHED);
  // The 7 comes from lib's libValue, reached through the bound import.
  EXPECT_EQ(context->GetReturnDWord(), 7u);
  context->Release();

  // Only modules that built are discarded.
  discardScriptModules();
  // orphan is discarded too, since it built and only its import failed to bind. The client's "ui",
  // whose build failed, is left.
  for (const char* name : {"lib", "user", "orphan"})
    EXPECT_EQ(serverScriptEngine->GetModule(name), nullptr) << name;
  EXPECT_NE(clientScriptEngine->GetModule("ui"), nullptr);
}

// A module whose global variables were not all set up (an initialiser
// failed) is not kept: none of its functions runs on them.
TEST_F(ScriptFileTest, AModuleWhoseGlobalsWereNotSetUpIsNotKept) {
  // Dividing by the zero-initialised global makes the initialiser of broken fail when the module's
  // globals are set up.
  const std::string folder = scripttest::testFolder("globals");
  writeFile(folder, "unset.as", "int zero = 0;\nint broken = 1 / zero;\nint use() { return broken; }\n");
  writeFile(folder, "set.as", "int one = 1;\nint use() { return one; }\n");
  LogCapture log;
  loadScriptFile(serverScriptEngine, (folder + "/unset.as").c_str());
  // set.as loads after the failure, so a dropped module does not stop later loads.
  loadScriptFile(serverScriptEngine, (folder + "/set.as").c_str());
  const std::string logged = log.take();
  EXPECT_NE(logged.find("Failed to initialize global variable 'broken'"), std::string::npos) << logged;
  EXPECT_EQ(serverScriptEngine->GetModule("unset"), nullptr);
  ASSERT_NE(serverScriptEngine->GetModule("set"), nullptr);
  EXPECT_NE(serverScriptEngine->GetModule("set")->GetFunctionByDecl("int use()"), nullptr);
}

// The folder is mounted, a.as is loaded by a path relative to it, and b.as is found through the
// mount. fb's section is still the full path under the folder, while the log keeps the relative
// path given.
TEST_F(ScriptFileTest, FilesFoundInAMountedFolderKeepTheirOwnPaths) {
  const std::string folder = scripttest::testFolder("mounted");
  writeFile(folder, "scripts/a.as", "#include \"b.as\"\nint fa() { return fb(); }\n");
  writeFile(folder, "scripts/b.as", "int fb() { return 2; }\n");
  irr::io::IFileSystem* files = device->getFileSystem();
  irr::io::IFileArchive* archive = nullptr;
  // The arguments are case-insensitive names, paths kept, folder type and no password; archive
  // receives the mount so it can be removed.
  ASSERT_TRUE(files->addFileArchive(folder.c_str(), true, false, irr::io::EFAT_FOLDER, "", &archive));
  LogCapture log;
  loadScriptFile(serverScriptEngine, "scripts/a.as");
  // The folder is unmounted right after the load, so everything checked later was read during
  // loadScriptFile.
  files->removeFileArchive(archive);
  EXPECT_EQ(log.take(), "Loading script file: scripts/a.as\n");
  asIScriptModule* module = serverScriptEngine->GetModule("a");
  ASSERT_NE(module, nullptr);
  asIScriptFunction* fb = module->GetFunctionByDecl("int fb()");
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(std::string(fb->GetScriptSectionName()), folder + "/scripts/b.as");
}

}  // namespace

}  // namespace file_test
