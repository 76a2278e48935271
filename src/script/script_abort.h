// Stopping scripts that are running, for the operator's quit request.
//
// Every context made by createScriptContext on an engine prepared here is
// entered in one process-wide table and leaves it when the context is
// destroyed. abortRunningScripts asks each context that is running a script
// to stop: the library checks the request at its suspend points (loops and
// calls), so even a script that loops for ever returns from Execute with
// asEXECUTION_ABORTED, and its caller reports the failed call as usual. It
// may be called from any thread.
#pragma once

#include <angelscript.h>

// Prepares `engine` so that its contexts can be tracked (their destruction
// takes them out of the table). Call once, before the engine makes any
// context.
void enableScriptAbort(AngelScript::asIScriptEngine* engine);

// Enters `context` in the table. Contexts of engines not prepared with
// enableScriptAbort are left out (nothing would take them out again).
void trackScriptContext(AngelScript::asIScriptContext* context);

// Asks every tracked context that is running a script to stop, and returns
// how many were asked.
int abortRunningScripts();

// While `abort` stands, script code the library starts by itself on a
// context of its own (a script object's destructor, run by the collector,
// as a module is discarded or an engine let go, or as the last handle goes
// outside any script; a global variable's initialiser) is aborted as it
// starts: the quit watcher's rounds would stop such destructors only one a
// round, and a shut-down that lets go of many objects would wait a round for
// each. It may be set from any thread.
void abortStartingLibraryScripts(bool abort);
bool startingLibraryScriptsAborted();

// How many contexts the table holds.
int trackedScriptContexts();
