// Script engines, their compiler messages, and function hooks.
#include <gtest/gtest.h>

#include <string>

#include "script/function_hook.h"
#include "script_test_support.h"

namespace engine_test {

using namespace AngelScript;
using scripttest::buildModule;
using scripttest::LogCapture;

namespace {

class EngineTest : public scripttest::ScriptTest {};

// Each of these four properties must read 1 on both engines, and the accessor mode must read 2.
TEST_F(EngineTest, BothEnginesCarryTheScriptProperties) {
  // The ASSERT_NE inside the loop ends the whole test at the first null engine, so the client is
  // not checked if the server is missing.
  for (asIScriptEngine* engine : {serverScriptEngine, clientScriptEngine}) {
    ASSERT_NE(engine, nullptr);
    // Streaming the enum adds its number to a failure message.
    for (asEEngineProp property : {asEP_ALLOW_UNSAFE_REFERENCES, asEP_USE_CHARACTER_LITERALS,
                                   asEP_BUILD_WITHOUT_LINE_CUES, asEP_OPTIMIZE_BYTECODE})
      EXPECT_EQ(engine->GetEngineProperty(property), 1u) << property;
    // "get_x" and "set_x" methods are properties without a keyword.
    EXPECT_EQ(engine->GetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE), 2u);
  }
  // The engines are separate objects, which is why a module built on the client is not found on
  // the server in FunctionIdsByModuleAndDeclaration.
  EXPECT_NE(serverScriptEngine, clientScriptEngine);
}

// Every other property is the library's own default (automatic garbage
// collection among them).
TEST_F(EngineTest, OtherPropertiesKeepTheLibraryDefaults) {
  // A new engine made here gives the library defaults to compare against. It is released at the
  // end, and the ASSERT returns before anything needs releasing.
  asIScriptEngine* fresh = asCreateScriptEngine(ANGELSCRIPT_VERSION);
  ASSERT_NE(fresh, nullptr);
  for (asIScriptEngine* engine : {serverScriptEngine, clientScriptEngine}) {
    // Walks every property number from asEP_ALLOW_UNSAFE_REFERENCES up to, but not including,
    // asEP_LAST_PROPERTY.
    for (int p = asEP_ALLOW_UNSAFE_REFERENCES; p < asEP_LAST_PROPERTY; ++p) {
      const auto property = static_cast<asEEngineProp>(p);
      // Skips the five properties the previous test pins, so only unpinned ones are compared.
      if (property == asEP_ALLOW_UNSAFE_REFERENCES || property == asEP_USE_CHARACTER_LITERALS ||
          property == asEP_BUILD_WITHOUT_LINE_CUES || property == asEP_OPTIMIZE_BYTECODE ||
          property == asEP_PROPERTY_ACCESSOR_MODE)
        continue;
      EXPECT_EQ(engine->GetEngineProperty(property), fresh->GetEngineProperty(property)) << property;
    }
  }
  fresh->ShutDownAndRelease();
}

// Each compiler message becomes a log line "AS <side> Error in <section>: <text>", followed by a "
// line: row, col: column" line when the row is not 0. The word Error appears for information and
// warning messages too.
TEST_F(EngineTest, CompilerMessagesBecomeLogLines) {
  const struct {
    asIScriptEngine* engine;
    const char* side;
  } engines[] = {{serverScriptEngine, "Server"}, {clientScriptEngine, "Client"}};
  for (const auto& e : engines) {
    SCOPED_TRACE(e.side);
    const std::string in = std::string("AS ") + e.side + " Error in ";
    // Each take() below expects only what was written since the previous one.
    LogCapture log;
    // The broken initialiser gives three messages: the function being compiled at column 1, then
    // two at column 20, where the semicolon falls in "void f() { int x = ; }".
    EXPECT_EQ(buildModule(e.engine, "bad", "void f() { int x = ; }"), nullptr);
    EXPECT_EQ(log.take(), in + "bad.as: Compiling void f()\n line: 1, col: 1\n" + in +
                              "bad.as: Expected expression value\n line: 1, col: 20\n" + in +
                              "bad.as: Instead found ';'\n line: 1, col: 20\n");

    // A message with a section but no position, and one without a section.
    e.engine->WriteMessage("sec.as", 0, 0, asMSGTYPE_WARNING, "a warning");
    // A row of 0 drops the position line.
    EXPECT_EQ(log.take(), in + "sec.as: a warning\n");
    // The declaration is 12 characters long, so the parser reports column 13, just past its end.
    // The section is "System function", and a General Error line follows naming the call, the
    // declaration and the code with its number, -10.
    EXPECT_LT(e.engine->RegisterGlobalFunction("void broken(", asFUNCTION(printScriptException), asCALL_CDECL), 0);
    EXPECT_EQ(log.take(), in + "System function: Expected data type\n line: 1, col: 13\n" + in +
                              "System function: Instead found '<end of file>'\n line: 1, col: 13\n" + "AS " +
                              e.side +
                              " General Error: Failed in call to function 'RegisterGlobalFunction' with "
                              "'void broken(' (Code: asINVALID_DECLARATION, -10)\n");
  }
}

// The native a script calls to set a hook from a name it passes.
FunctionHook scriptHook;
// Called from the probe script. It fills the global scriptHook from the running context and the
// name, then returns the id of "void <function>()" in the named module on the server engine.
int hookFromScript(const ScriptString& name) {
  scriptHook.setFromScriptString(asGetActiveContext(), &name);
  return scriptHook.getFunctionId(serverScriptEngine, "void", "()");
}

TEST_F(EngineTest, FunctionHooksByTable) {
  // Registered before the module is built, since probe's body calls hookFromScript.
  ASSERT_GE(serverScriptEngine->RegisterGlobalFunction("int hookFromScript(const string &in)",
                                                       asFUNCTION(hookFromScript), asCALL_CDECL),
            0);
  asIScriptModule* module = buildModule(serverScriptEngine, "mod",
                                        "void f() {}\n"
                                        "bool g(uint8 x) { return x > 0; }\n"
                                        "int probe(const string &in name) {\n"
                                        "  return hookFromScript(name);\n"
                                        "}\n");
  ASSERT_NE(module, nullptr);
  const int f = module->GetFunctionByDecl("void f()")->GetId();
  const int g = module->GetFunctionByDecl("bool g(uint8)")->GetId();
  asIScriptFunction* probe = module->GetFunctionByDecl("int probe(const string &in)");

  // "mod::" followed by 300 x's. The hook still splits it into "mod" and the 300 x's (text + 5),
  // yet the lookup is expected to return asERROR.
  const std::string longName = "mod::" + std::string(300, 'x');
  // Data cases call set directly; Script cases pass the text through probe into
  // setFromScriptString.
  enum Via { Data, Script };
  // Across the rows, set needs a "module::function" name and splits at the first "::" ("mod:::f"
  // gives "mod" and ":f"). A name from a script with no module, or an empty one, takes the calling
  // module, "mod".
  const struct {
    Via via;
    const char* text;
    bool valid;
    const char* module;
    const char* function;
    int id;  // -1000: the id of f
    const char* log;
  } cases[] = {
      {Data, "mod::f", true, "mod", "f", -1000, ""},
      {Data, "f", false, "", "", asINVALID_NAME, ""},
      {Data, "::f", false, "", "", asINVALID_NAME, ""},
      {Data, "mod::", true, "mod", "", asNO_FUNCTION, ""},
      {Data, "mod:::f", true, "mod", ":f", asNO_FUNCTION, ""},
      {Data, "absent::f", true, "absent", "f", asNO_MODULE, ""},
      {Data, longName.c_str(), true, "mod", longName.c_str() + 5, asERROR, ""},
      {Data, nullptr, false, "", "", asINVALID_NAME, ""},
      {Script, "f", true, "mod", "f", -1000, ""},
      {Script, "::f", true, "mod", "f", -1000, ""},
      {Script, "mod::f", true, "mod", "f", -1000, ""},
      {Script, "absent::f", true, "absent", "f", asNO_MODULE, ""},
      {Script, "", false, "", "", asINVALID_NAME,
       "Function Hook Error: Empty String for Function Name\n  In \"mod.as\", Line 4\n"},
  };
  for (const auto& c : cases) {
    // A null text is labelled "(null)", since it cannot be streamed.
    SCOPED_TRACE(std::string(c.via == Data ? "set: " : "script: ") + (c.text != nullptr ? c.text : "(null)"));
    LogCapture log;
    FunctionHook hook;
    int id = 0;
    if (c.via == Data) {
      hook.set(c.text);
      id = hook.getFunctionId(serverScriptEngine, "void", "()");
    } else {
      // Resets the global so a hook left by the previous case cannot pass for this one.
      scriptHook = FunctionHook();
      asIScriptContext* context = createScriptContext(serverScriptEngine);
      context->Prepare(probe);
      // Widens each byte of the text to one char16_t; every Script text in the table is ASCII.
      ScriptString* name = new ScriptString(std::u16string(c.text, c.text + std::char_traits<char>::length(c.text)));
      context->SetArgAddress(0, name);
      ASSERT_EQ(context->Execute(), asEXECUTION_FINISHED);
      id = static_cast<int>(context->GetReturnDWord());
      context->Release();
      // Released only after the context that held its address has been released.
      name->release();
      // Copies the hook the native filled, so the checks below treat both routes alike.
      hook = scriptHook;
    }
    EXPECT_EQ(hook.valid, c.valid);
    // Module and function are checked only for valid hooks.
    if (c.valid) {
      EXPECT_STREQ(hook.module.c_str(), c.module);
      EXPECT_STREQ(hook.function.c_str(), c.function);
    }
    EXPECT_EQ(id, c.id == -1000 ? f : c.id);
    EXPECT_EQ(log.take(), c.log);
  }

  // The return type and argument list complete the declaration; a trailing
  // blank in the return type is accepted.
  FunctionHook hook;
  hook.set("mod::g");
  EXPECT_EQ(hook.getFunctionId(serverScriptEngine, "bool ", "(uint8)"), g);
  // A null return type or a null argument list gives asINVALID_NAME, even though the hook itself
  // is valid.
  EXPECT_EQ(hook.getFunctionId(serverScriptEngine, nullptr, "(uint8)"), asINVALID_NAME);
  EXPECT_EQ(hook.getFunctionId(serverScriptEngine, "bool", nullptr), asINVALID_NAME);

  // A failed set leaves the hook invalid; a null handle from a script leaves
  // it as it was and is reported on standard output.
  hook.set("nothing here");
  // "nothing here" has no "::", so the hook becomes invalid and its lookups give asINVALID_NAME.
  EXPECT_FALSE(hook.valid);
  EXPECT_EQ(hook.getFunctionId(serverScriptEngine, "void", "()"), asINVALID_NAME);
  hook.set("mod::f");
  // The null-handle message goes to standard output rather than the log, so gtest's internal
  // stdout capture is used. With no context, the section is empty and the line is 0.
  testing::internal::CaptureStdout();
  hook.setFromScriptString(nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Function Hook Error: Null Handle for Function Name\n  In \"\", Line 0\n");
  EXPECT_TRUE(hook.valid);
  EXPECT_EQ(hook.getFunctionId(serverScriptEngine, "void", "()"), f);
}

// getScriptFunctionId finds the module by name on the given engine, then the declaration in it. It
// gives asNO_MODULE for a null engine, an unknown name or the wrong engine, and asNO_FUNCTION for
// a declaration that does not match.
TEST_F(EngineTest, FunctionIdsByModuleAndDeclaration) {
  asIScriptModule* module = buildModule(clientScriptEngine, "ui", "int h(int a) { return a; }");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(getScriptFunctionId(clientScriptEngine, "ui", "int h(int)"), module->GetFunctionByDecl("int h(int)")->GetId());
  EXPECT_EQ(getScriptFunctionId(clientScriptEngine, "ui", "int h(float)"), asNO_FUNCTION);
  EXPECT_EQ(getScriptFunctionId(clientScriptEngine, "gone", "int h(int)"), asNO_MODULE);
  EXPECT_EQ(getScriptFunctionId(serverScriptEngine, "ui", "int h(int)"), asNO_MODULE);
  EXPECT_EQ(getScriptFunctionId(nullptr, "ui", "int h(int)"), asNO_MODULE);
}

}  // namespace

}  // namespace engine_test
