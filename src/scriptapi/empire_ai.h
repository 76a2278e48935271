// Script AI of empires: an object of a script class of the server engine,
// made for one empire, whose "void tick(Empire@,float)" the empire's step
// calls and whose "void onDiplomaticMessage(Empire@,Empire@,DiploMsg@)"
// hears the empire's diplomatic messages.
//
// Every call into the AI (its factory, tick, onDiplomaticMessage and save)
// runs under the script call time limit (script/script_call.h). A call
// that runs past it stops the AI at once; a tick or an onDiplomaticMessage
// that fails (throws, or is aborted) kEmpireAIFailuresTolerated + 1 times in
// a row stops it too; either way with one log line naming the empire and the
// method. A stopped AI runs no more: the empire goes on without it, and a
// save names its class with no state, so that a reload makes it afresh.
#pragma once

#include <irrString.h>

#include <string>

#include "script/script_call.h"

class empire;
class SaveStream;
class ScriptXmlReader;
class ScriptXmlWriter;

// Makes the empire's AI object of class `className` of the server module
// `moduleName` (looked up in the server engine whichever engine the call
// comes from), through the class's factory "<class>@ <class>(Empire@,
// XMLReader@)" when a reader is given and the class has it, else
// "<class>@ <class>(Empire@)". The object is kept in `aiObject` with one
// reference, and its tick and diplomacy methods' ids in `aiTickFunction` and
// `aiMessageFunction` (-1 when the class lacks one).
//
// Each of these ends the call with an error logged and nothing attached:
//   "Empire already has an AI"        (also for a call from inside the
//                                      factory making the empire's AI)
//   "Module '<module>' doesn't exist when registering empire AI"
//   "Empire AI: Invalid object type '<class>'"   (no such script class)
//   "No matching factory function <class>(Empire@)"
//   "Empire AI: The default empire cannot have an AI"   (it outlives
//                                      every session and its engines)
// A missing reader factory logs "No matching factory function
// <class>(Empire@,XMLReader@)" and goes on without the reader. A class
// without tick or without onDiplomaticMessage logs the warning
// "Empire AI: No <class>::tick(Empire@,float)" or "Empire AI: No
// <class>::onDiplomaticMessage(Empire@,Empire@,DiploMsg@)" and is attached.
// A factory that fails or gives null attaches nothing (its exception is
// reported by the context); so does one stopped at the time limit, which
// logs "Empire AI: empire '<name>' (ID <id>) did not return from
// <class>@ <class>(<parameters>) within <limit>; its AI was stopped". Runs on
// the calling thread, on a context of its own.
void registerEmpireAI(const irr::core::stringw& moduleName, empire* emp, const irr::core::stringw& className,
                      ScriptXmlReader* reader);

// Writes the names of the empire's AI class into its save record: the name
// of the module that declares the class (the module of its first factory)
// and the class name, each as a narrow string. Then, when `writer` is given,
// the AI is not stopped and the class has "void save(XMLWriter@)", runs that
// method on the AI object with the writer, on the calling thread's
// server-engine context (a script exception is reported by the context; a
// save stopped at the time limit stops the AI). Nothing for an empire
// without an AI object. The caller keeps what the writer got only while the
// AI is not stopped.
void saveEmpireAI(SaveStream& stream, empire* emp, ScriptXmlWriter* writer);

// Failed calls of the AI's tick (or of its onDiplomaticMessage) in a row
// that are borne; the next one stops the AI.
constexpr int kEmpireAIFailuresTolerated = 3;

// The AI's methods that the empire's step calls.
enum class EmpireAIMethod { Tick, Message };

// Takes note of how a call of the empire's AI method ended: a time-out stops
// the AI at once, a failure after kEmpireAIFailuresTolerated others in a
// row stops it, a finished call ends the run of failures.
void noteEmpireAICall(empire* emp, EmpireAIMethod method, ScriptCallEnd end);

// Stops the empire's script AI: its tick and onDiplomaticMessage are never
// called again and it is saved without state, while the object stays with
// the empire (releaseAI lets it go).
void stopEmpireAI(empire* emp);

// Logs the one line of an AI script call cut off at the time limit:
// "Empire AI: empire '<name>' (ID <id>) did not return from <declaration>
// within <limit>; <outcome>".
void logEmpireAITimedOut(const empire* emp, const std::string& declaration,
                         const char* outcome = "its AI was stopped");
