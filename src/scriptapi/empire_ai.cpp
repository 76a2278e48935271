#include "scriptapi/empire_ai.h"

#include <angelscript.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/save_stream.h"
#include "empire/empire.h"
#include "script/script_contexts.h"
#include "script/script_engine.h"
#include "script/script_call.h"
#include "script/script_xml_io.h"

using namespace AngelScript;
using irr::core::stringc;
using irr::core::stringw;

namespace {

// The AI's methods, each "void <signature>".
const char kTickSignature[] = "tick(Empire@,float)";
const char kMessageSignature[] = "onDiplomaticMessage(Empire@,Empire@,DiploMsg@)";
// The AI's save hook, "void <signature>".
const char kSaveSignature[] = "save(XMLWriter@)";

// The empires whose AI object this thread is making: a factory that asks
// for the same empire's AI again is refused, so that it neither recurses
// nor has its object overwritten.
thread_local std::vector<const empire*> empiresBeingMade;

class MakingAI {
 public:
  explicit MakingAI(const empire* emp) : emp_(emp) { empiresBeingMade.push_back(emp); }
  ~MakingAI() { empiresBeingMade.erase(std::find(empiresBeingMade.begin(), empiresBeingMade.end(), emp_)); }
  MakingAI(const MakingAI&) = delete;
  MakingAI& operator=(const MakingAI&) = delete;

 private:
  const empire* emp_;
};

bool beingMade(const empire* emp) {
  return std::find(empiresBeingMade.begin(), empiresBeingMade.end(), emp) != empiresBeingMade.end();
}

// The factory "<class>@ <class><parameters>", or null; `declaration` gets
// its declaration.
asIScriptFunction* findFactory(asITypeInfo* type, const stringc& className, const char* parameters,
                               std::string& declaration) {
  declaration = std::string(className.c_str()) + "@ " + className.c_str() + parameters;
  return type->GetFactoryByDecl(declaration.c_str());
}

// "void <class>::<signature>" of the empire's AI class.
std::string methodDeclaration(const empire* emp, const char* signature) {
  asITypeInfo* type = emp->aiType;
  if (type == nullptr && emp->aiObject != nullptr)
    type = emp->aiObject->GetObjectType();
  return std::string("void ") + (type != nullptr ? type->GetName() : "") + "::" + signature;
}

// The id of the method "void <signature>", or -1 with the warning
// "Empire AI: No <class>::<signature>".
int findMethod(asITypeInfo* type, const char* signature, const stringw& className) {
  asIScriptFunction* method = type->GetMethodByDecl((std::string("void ") + signature).c_str());
  if (method != nullptr)
    return method->GetId();
  logWarning("Empire AI: No %ls::%s\n", className.c_str(), signature);
  return -1;
}

}  // namespace

void registerEmpireAI(const stringw& moduleName, empire* emp, const stringw& className, ScriptXmlReader* reader) {
  if (emp == nullptr) {
    logError("Empire AI: No empire to register the AI of\n");
    return;
  }
  // The default empire lives for the whole process, never ticked nor
  // cleared with a session: its AI would outlive the session's engine.
  if (emp == defaultEmpire()) {
    logError("Empire AI: The default empire cannot have an AI\n");
    return;
  }
  if (emp->aiObject != nullptr || beingMade(emp)) {
    logError("Empire already has an AI\n");
    return;
  }
  const stringc module8(moduleName);
  const stringc class8(className);
  asIScriptModule* module =
      serverScriptEngine != nullptr ? serverScriptEngine->GetModule(module8.c_str(), asGM_ONLY_IF_EXISTS) : nullptr;
  if (module == nullptr) {
    logError("Module '%ls' doesn't exist when registering empire AI\n", moduleName.c_str());
    return;
  }
  const int typeId = module->GetTypeIdByDecl(class8.c_str());
  if (typeId < 0) {
    logError("Empire AI: Invalid object type '%ls'\n", className.c_str());
    return;
  }
  asITypeInfo* type = serverScriptEngine->GetTypeInfoById(typeId);
  if (type == nullptr)
    return;
  // Only a script class makes an AI object (an application type named here
  // would be taken for one).
  if ((type->GetFlags() & asOBJ_SCRIPT_OBJECT) == 0) {
    logError("Empire AI: Invalid object type '%ls'\n", className.c_str());
    return;
  }

  asIScriptFunction* factory = nullptr;
  std::string declaration;
  if (reader != nullptr) {
    factory = findFactory(type, class8, "(Empire@, XMLReader@)", declaration);
    if (factory == nullptr) {
      logError("No matching factory function %ls(Empire@,XMLReader@)\n", className.c_str());
      reader = nullptr;
    }
  }
  if (factory == nullptr) {
    factory = findFactory(type, class8, "(Empire@)", declaration);
    if (factory == nullptr) {
      logError("No matching factory function %ls(Empire@)\n", className.c_str());
      return;
    }
  }

  asIScriptContext* context = createScriptContext(serverScriptEngine);
  if (context == nullptr)
    return;
  if (context->Prepare(factory) < 0) {
    context->Release();
    return;
  }
  // Handles given as objects: the call takes its own references (the
  // reader's is dropped again when the factory returns).
  context->SetArgObject(0, emp);
  if (reader != nullptr)
    context->SetArgObject(1, reader);
  ScriptCallEnd end;
  {
    const MakingAI making(emp);
    end = callScript(context, ScriptTimeOuts::ToCaller);
  }
  if (end == ScriptCallEnd::TimedOut)
    logEmpireAITimedOut(emp, declaration);
  if (end == ScriptCallEnd::Finished) {
    auto* object = static_cast<asIScriptObject*>(context->GetReturnObject());
    if (object != nullptr) {
      object->AddRef();
      emp->aiObject = object;
      emp->aiType = type;
      emp->aiTickFunction = findMethod(type, kTickSignature, className);
      emp->aiMessageFunction = findMethod(type, kMessageSignature, className);
      emp->aiTickFailures = 0;
      emp->aiMessageFailures = 0;
      emp->aiStopped = false;
    }
  }
  context->Release();
}

void saveEmpireAI(SaveStream& stream, empire* emp, ScriptXmlWriter* writer) {
  if (emp == nullptr || emp->aiObject == nullptr)
    return;
  asIScriptObject* object = emp->aiObject;
  asITypeInfo* type = object->GetObjectType();
  const char* moduleName = nullptr;
  if (type->GetFactoryCount() > 0)
    moduleName = type->GetFactoryByIndex(0)->GetModuleName();
  stream.writeNarrowString(moduleName != nullptr ? moduleName : "");
  stream.writeNarrowString(type->GetName());

  // A stopped AI stopped in the middle of something: what it would write
  // now is not worth keeping, and it may well be stuck again.
  if (writer == nullptr || emp->aiStopped)
    return;
  asIScriptFunction* save = type->GetMethodByDecl((std::string("void ") + kSaveSignature).c_str());
  if (save == nullptr)
    return;
  bool fromPool = false;
  asIScriptContext* context = getPreparedScriptContext(save->GetId(), fromPool);
  if (context != nullptr && context->GetFunction() != nullptr) {
    context->SetObject(object);
    context->SetArgObject(0, writer);
    // An exception is reported by the context's callback.
    const ScriptCallEnd end = callScript(context, ScriptTimeOuts::ToCaller);
    endScriptCall(context);
    if (end == ScriptCallEnd::TimedOut) {
      logEmpireAITimedOut(emp, methodDeclaration(emp, kSaveSignature));
      stopEmpireAI(emp);
    }
  }
  if (fromPool)
    releaseScriptContext(context);
}

void logEmpireAITimedOut(const empire* emp, const std::string& declaration, const char* outcome) {
  logError("Empire AI: empire '%ls' (ID %u) %s; %s\n", emp->name.c_str(), static_cast<unsigned>(emp->ID),
           scriptTimeOutText(declaration).c_str(), outcome);
}

void stopEmpireAI(empire* emp) {
  emp->aiStopped = true;
  emp->aiTickFunction = -1;
  emp->aiMessageFunction = -1;
  emp->aiTickFailures = 0;
  emp->aiMessageFailures = 0;
}

void noteEmpireAICall(empire* emp, EmpireAIMethod method, ScriptCallEnd end) {
  if (emp == nullptr || emp->aiStopped)
    return;
  const char* signature = method == EmpireAIMethod::Tick ? kTickSignature : kMessageSignature;
  uint8_t& failures = method == EmpireAIMethod::Tick ? emp->aiTickFailures : emp->aiMessageFailures;
  switch (end) {
    case ScriptCallEnd::Finished:
      failures = 0;
      return;
    case ScriptCallEnd::TimedOut:
      logEmpireAITimedOut(emp, methodDeclaration(emp, signature));
      stopEmpireAI(emp);
      return;
    case ScriptCallEnd::Failed:
    case ScriptCallEnd::Stopped:  // not for an AI's own calls, which it answers itself
      // Each failure was reported by the context as it happened; an AI that
      // fails on every call would fill the log.
      if (failures < kEmpireAIFailuresTolerated) {
        ++failures;
        return;
      }
      logError("Empire AI: empire '%ls' (ID %u) failed its %s call %d times in a row; its AI was stopped\n",
               emp->name.c_str(), static_cast<unsigned>(emp->ID), methodDeclaration(emp, signature).c_str(),
               kEmpireAIFailuresTolerated + 1);
      stopEmpireAI(emp);
      return;
  }
}
