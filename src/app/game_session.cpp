// The game session: start-up in a fixed order, the frame loop, and the
// tear-down that frees what the session made, in reverse. runGameSession
// reads as the list of its phases; each phase lives in the file of its part
// of the session (game_session_phases.h).
#include "app/game_session.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "app/game_session_phases.h"
#include "core/threads.h"
#include "empire/empire.h"
#include "empire/traits.h"

GalaxySource chooseGalaxySource(const irr::core::stringc& name, bool networkClient) {
  if (networkClient)
    return GalaxySource::Client;
  const irr::core::stringc suffix = ".qvs";
  if (name.size() >= suffix.size() &&
      name.subString(name.size() - suffix.size(), suffix.size()).equals_ignore_case(suffix))
    return GalaxySource::SavedGame;
  return GalaxySource::NewGame;
}

void applyEmpireTraits() {
  for (empire* emp : empireList) {
    std::vector<ITrait*> held;
    {
      ScopedReadLock guard(emp->locks[EA_Traits]);
      for (const auto& entry : emp->traits)
        held.push_back(entry.second);
    }
    for (ITrait* trait : held)
      trait->apply(emp);
  }
}

void clearSessionTraits() {
  for (empire* emp : empireList) {
    ScopedWriteLock guard(emp->locks[EA_Traits]);
    emp->traits.clear();
    emp->traitTags.clear();
  }
  clearTraits();
}

int32_t seedFromSetting(float value) {
  // Beyond 2^63 a float's low 32 bits are all 0 anyway.
  constexpr double kLargest = 9223372036854775808.0;
  const double truncated = std::trunc(static_cast<double>(value));
  if (!std::isfinite(truncated) || std::fabs(truncated) >= kLargest)
    return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(truncated)));
}

int runGameSession(const irr::core::stringc& name) {
  GameSession session(name);

  // Loading: the threads that serve it, the mod, the clocks, the data and
  // the scripts, the resources.
  startSessionServices(session);  // 1-2
  if (!checkSessionMod(session))  // 3
    return kSessionModMissing;
  startSessionClocks(session);        // 4-8
  mountDataAndStartScripts(session);  // 9-12
  loadSessionResources();             // 13-15
  // A refused script binding leaves engines that build no script: no
  // session can run, and the program ends.
  if (!finishScriptSetup(session)) {  // 16, and the ship sets of 14
    tearDownSession();
    return kSessionScriptSetupFailed;
  }
  loadGameData();  // 17-19

  // The galaxy. A session without one (a failed load, a cancelled client
  // wait) made nothing of steps 23 on and goes straight to T9.
  if (!prepareGalaxy(session)) {  // 20-22
    tearDownSession();
    return 0;
  }
  startGalaxyProcessing(session);  // 22, continued

  // The interface and the simulation's start.
  prepareViewAndInterface(session);  // 23-27
  startSimulation(session);          // 28-31

  const int result = runFrameLoop(session);

  stopSimulation(session);  // T1-T8
  tearDownSession();        // T9-T15
  return result;
}
