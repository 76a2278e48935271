// Client-to-server script messages: sendServerMessage from a client script
// to "void onClientMessage(Empire@, uint, const string &)" of the server
// module "interactions", and the shipped interactions.as.
#include <gtest/gtest.h>
#include <scriptarray.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/threads.h"
#include "script/script_dictionary.h"
#include "script/script_messages.h"
#include "script_test_support.h"

namespace script_messages_test {

using namespace AngelScript;
using scripttest::buildModule;
using scripttest::run;

namespace {

// A stand-in for the empire type, reference counted so that a reference
// the call takes or drops wrongly shows.
struct StubEmpire {
  // The count starts at one for the test's own reference, so after a delivery it reads 2 while the
  // receiver module's handle holds the player and drops back to 1 once that handle is replaced by
  // null.
  int refs = 1;
  bool valid = true;
  std::u16string name;
  void addRef() { ++refs; }
  void release() { --refs; }
  bool isValid() const { return valid; }
  // Builds a new ScriptString from name on every call.
  ScriptString* getName() const { return new ScriptString(name); }
};

// Globals, because the hook functions below take no arguments; SetUp resets all three before each
// test.
StubEmpire player;
StubEmpire* localEmpire = nullptr;
bool networkClient = false;

// Both hooks only read the globals, so a test changes what the sender sees by assigning
// localEmpire or networkClient between calls.
void* localPlayerEmpire() { return localEmpire; }
bool isNetworkClient() { return networkClient; }

// Stores each argument in a global for the tests to read back through global<>; the payload
// "throw" makes the receiver divide by zero so the failure path can be checked.
const char kReceiver[] =
    "Empire@ sender; uint kind = 0; string text;\n"
    "void onClientMessage(Empire@ from, uint number, const string &payload) {\n"
    "  @sender = from; kind = number; text = payload;\n"
    "  if (payload == \"throw\") { int z = 0; z = 1 / z; }\n"
    "}\n";

class MessageTest : public scripttest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    LogCapture log;
    // Empire is registered as a reference type whose add-ref and release land on StubEmpire, so
    // every handle the engine takes or drops changes refs.
    serverScriptEngine->RegisterObjectType("Empire", 0, asOBJ_REF);
    serverScriptEngine->RegisterObjectBehaviour("Empire", asBEHAVE_ADDREF, "void f()", asMETHOD(StubEmpire, addRef),
                                                asCALL_THISCALL);
    serverScriptEngine->RegisterObjectBehaviour("Empire", asBEHAVE_RELEASE, "void f()",
                                                asMETHOD(StubEmpire, release), asCALL_THISCALL);
    serverScriptEngine->RegisterObjectMethod("Empire", "bool isValid() const", asMETHOD(StubEmpire, isValid),
                                             asCALL_THISCALL);
    serverScriptEngine->RegisterObjectMethod("Empire", "string@ getName() const", asMETHOD(StubEmpire, getName),
                                             asCALL_THISCALL);
    registerScriptDictionary(serverScriptEngine);
    RegisterScriptArray(serverScriptEngine, true);  // as the game registers it
    registerSendServerMessage();
    // Any failed registration above would have logged something, so an empty log means every
    // registration succeeded.
    ASSERT_EQ(log.take(), "");
    setServerMessageHooks({isNetworkClient, localPlayerEmpire});
    // Assigning a fresh StubEmpire undoes refs and name changes left by an earlier test.
    player = StubEmpire();
    player.name = u"Vell";
    localEmpire = &player;
    networkClient = false;
    // The first argument differs between "ignored" here and "" in ui2, yet the tests expect
    // delivery to "interactions" in both cases.
    client = buildModule(clientScriptEngine, "ui",
                         "bool send(uint kind, const string &in payload) {\n"
                         "  return sendServerMessage(\"ignored\", kind, payload);\n"
                         "}\n"
                         "bool sendSeven() { return send(7, \"payload\"); }\n"
                         "bool sendThrow() { return send(1, \"throw\"); }\n");
    ASSERT_NE(client, nullptr);
  }
  void TearDown() override {
    // Empty hooks keep later tests from calling into this file's globals.
    setServerMessageHooks({});
    // Per-thread data is freed before the base class tears down.
    freeThreadLocals();
    ScriptTest::TearDown();
  }

  // Runs a no-argument function of the "ui" module and reads its bool result as the return byte; a
  // run that does not finish fails the test, and its result is still returned.
  bool call(const char* declaration) {
    asIScriptContext* context = createScriptContext(clientScriptEngine);
    context->Prepare(client->GetFunctionByDecl(declaration));
    EXPECT_EQ(context->Execute(), asEXECUTION_FINISHED);
    const bool result = context->GetReturnByte() != 0;
    context->Release();
    return result;
  }

  // For a handle global such as "Empire@ sender" the address holds the object pointer, so T is
  // StubEmpire* there.
  template <typename T>
  static T& global(asIScriptModule* module, const char* declaration) {
    return *static_cast<T*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByDecl(declaration)));
  }

  asIScriptModule* client = nullptr;
};

TEST_F(MessageTest, NothingIsDeliveredWithoutTheReceiver) {
  // At this point no "interactions" module exists at all.
  EXPECT_FALSE(call("bool sendSeven()"));
  // A module of that name whose function takes other arguments.
  ASSERT_NE(buildModule(serverScriptEngine, "interactions", "void onClientMessage(Empire@, uint) {}"), nullptr);
  // The receiver's declaration lacks the string parameter, so it is not found and nothing is
  // delivered.
  EXPECT_FALSE(call("bool sendSeven()"));
}

TEST_F(MessageTest, TheReceiverGetsTheEmpireNumberAndText) {
  asIScriptModule* server = buildModule(serverScriptEngine, "interactions", kReceiver);
  ASSERT_NE(server, nullptr);
  EXPECT_TRUE(call("bool sendSeven()"));
  EXPECT_EQ(global<StubEmpire*>(server, "Empire@ sender"), &player);
  EXPECT_EQ(global<uint32_t>(server, "uint kind"), 7u);
  EXPECT_EQ(global<ScriptString>(server, "string text").text, u"payload");
  EXPECT_EQ(player.refs, 2);  // the module's handle

  // Without a local player the receiver gets a null empire.
  localEmpire = nullptr;
  EXPECT_TRUE(call("bool sendSeven()"));
  EXPECT_EQ(global<StubEmpire*>(server, "Empire@ sender"), nullptr);
  EXPECT_EQ(player.refs, 1);

  // A network client of a remote server delivers nothing.
  networkClient = true;
  localEmpire = &player;
  // sender is still null from the previous send, so the null check shows only that nothing was
  // delivered this time.
  EXPECT_FALSE(call("bool sendSeven()"));
  EXPECT_EQ(global<StubEmpire*>(server, "Empire@ sender"), nullptr);
}

TEST_F(MessageTest, AnExceptionInTheReceiverReturnsFalse) {
  ASSERT_NE(buildModule(serverScriptEngine, "interactions", kReceiver), nullptr);
  LogCapture log;
  EXPECT_FALSE(call("bool sendThrow()"));
  // The divide by zero is reported through the log, and the send itself returns false.
  EXPECT_NE(log.take().find("Script Exception: Divide by zero"), std::string::npos);
  // The thread's context serves the next message.
  EXPECT_TRUE(call("bool sendSeven()"));
}

// The shipped module keeps each sender's latest request of each kind until
// a server module takes it.
TEST_F(MessageTest, ShippedInteractionsKeepRequests) {
  // Binary mode passes the file's bytes through unchanged; an unreadable or missing file yields
  // empty source and stops the test.
  std::ifstream in(CORVANE_SOURCE_DIR "/data/Game Data/scripts/server/interactions.as", std::ios::binary);
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(source.empty());
  LogCapture log;
  asIScriptModule* interactions = buildModule(serverScriptEngine, "interactions", source);
  ASSERT_NE(interactions, nullptr) << log.take();
  asIScriptModule* taker = buildModule(serverScriptEngine, "taker",
                                       "import bool takeRequest(Empire@, uint, string &out) from \"interactions\";\n"
                                       "string take(Empire@ from, uint kind) {\n"
                                       "  string text;\n"
                                       "  return takeRequest(from, kind, text) ? text : \"none\";\n"
                                       "}\n");
  ASSERT_NE(taker, nullptr) << log.take();
  // Binding fails with a negative result if "interactions" lacks a matching takeRequest.
  ASSERT_GE(taker->BindAllImportedFunctions(), 0);

  EXPECT_TRUE(call("bool sendSeven()"));
  // Kind 7 is sent a second time with "newer", and kind 2 with "other", so requests of different
  // kinds can be told apart.
  ASSERT_NE(buildModule(clientScriptEngine, "ui2",
                        "bool again() { return sendServerMessage(\"\", 7, \"newer\") && "
                        "sendServerMessage(\"\", 2, \"other\"); }"),
            nullptr);
  asIScriptContext* context = createScriptContext(clientScriptEngine);
  context->Prepare(clientScriptEngine->GetModule("ui2")->GetFunctionByDecl("bool again()"));
  ASSERT_EQ(context->Execute(), asEXECUTION_FINISHED);
  EXPECT_TRUE(context->GetReturnByte() != 0);
  context->Release();

  auto take = [&](uint32_t kind) {
    asIScriptContext* c = createScriptContext(serverScriptEngine);
    c->Prepare(taker->GetFunctionByDecl("string take(Empire@, uint)"));
    c->SetArgObject(0, &player);
    c->SetArgDWord(1, kind);
    EXPECT_EQ(c->Execute(), asEXECUTION_FINISHED);
    // The returned string belongs to the context, so its text is copied before Release.
    const std::u16string text = static_cast<ScriptString*>(c->GetReturnObject())->text;
    c->Release();
    return text;
  };
  // "newer" replaced the earlier "payload" of kind 7; the second take finds nothing, so taking
  // removes the request, while kind 2 is kept apart.
  EXPECT_EQ(take(7), u"newer");
  EXPECT_EQ(take(7), u"none");
  EXPECT_EQ(take(2), u"other");
  EXPECT_EQ(log.take(), "");

  // Without a sender nothing is kept.
  localEmpire = nullptr;
  EXPECT_TRUE(call("bool sendSeven()"));
  EXPECT_EQ(take(7), u"none");
}

}  // namespace

}  // namespace script_messages_test
