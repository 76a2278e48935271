// The phases of one game session, in the order runGameSession calls them,
// and the state they hand on from one to the next.
//
// Start-up (game_session_start.cpp) is numbered 1 to 31, the frame loop's
// pass (game_session_loop.cpp) 1 to 9, and the tear-down
// (game_session_teardown.cpp) T1 to T15; each phase names the steps it
// runs. A session whose galaxy never came to be skips from the start-up
// straight to T9.
//
// Steps whose work belongs to parts of the server that are built later
// (graphics, interface, network, saved games) are marked where that work
// joins; until then they do nothing beyond their log lines.
#pragma once

#include <irrString.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/frame_loop.h"
#include "app/game_session.h"
#include "app/saved_game.h"
#include "app/session_workers.h"
#include "core/threads.h"
#include "core/timer.h"

// While a session's workers exist, saves wait for their galaxy update.
class SavingSessionWorkers {
 public:
  explicit SavingSessionWorkers(SessionWorkers& workers) { setSavingSessionWorkers(&workers); }
  ~SavingSessionWorkers() { setSavingSessionWorkers(nullptr); }
  SavingSessionWorkers(const SavingSessionWorkers&) = delete;
  SavingSessionWorkers& operator=(const SavingSessionWorkers&) = delete;
};

// What one session's phases share. The members are made in the phase that
// needs them first and live until runGameSession returns; they go in the
// reverse order of their declaration, the network-poll thread last.
struct GameSession {
  explicit GameSession(const irr::core::stringc& mapName) : name(mapName) {}
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  // The map script or saved game the session was started on.
  const irr::core::stringc name;
  // Serves the network while the session loads (steps 1 to 20).
  NetworkPoll networkPoll;
  // The frame loop's own clock, its workers and its pacing (step 6 on).
  std::unique_ptr<HiresTimer> loopTimer;
  std::optional<SessionWorkers> workers;
  std::optional<FrameLoop> frameLoop;
  std::optional<SavingSessionWorkers> savingWorkers;
  // Where the galaxy comes from, and a saved game's file (step 9 on).
  GalaxySource source = GalaxySource::NewGame;
  irr::core::stringc savePath;
  // The script set-up's thread and its done flag (steps 12 to 16).
  std::atomic<bool> scriptsReady{false};
  Thread scriptSetupThread;
  // Whether the galaxy's tick was handed to the workers (step 22 to T7).
  bool tickingGalaxy = false;
  // The main thread, raised for the frame loop (step 25).
  Thread mainThread;
};

// Start-up, in this order.

// 1-2. The texture loader's and the network's threads, and the seed.
void startSessionServices(GameSession& session);
// 3. False when the current mod is missing; what was started is stopped,
// the network session ends and the operator is told.
bool checkSessionMod(GameSession& session);
// 4-8. The scene's light, the session flags, the clocks and workers, video
// mode and the scene node pools.
void startSessionClocks(GameSession& session);
// 9-12. The data folders, the mod, the locale, a saved game's settings and
// the script set-up (on its own thread with threaded loading).
void mountDataAndStartScripts(GameSession& session);
// 13-15. The graphics resources, special effects, particle systems and the
// scene camera, while the scripts are set up.
void loadSessionResources();
// 16. Waits for the script set-up, then loads the ship sets (14). False
// when a script binding was refused: the session is left ready for the
// tear-down from T9.
bool finishScriptSetup(GameSession& session);
// 17-19. The game data files, the planet extensions, the sky and backdrop,
// and the end of the texture loader's requests.
void loadGameData();
// 20-22. The galaxy: the server's, a saved game's or a new one. False when
// none came to be: the session is left ready for the tear-down from T9.
bool prepareGalaxy(GameSession& session);
// 22, continued. The galaxy's tick and processing threads; from here on the
// game counts as loaded.
void startGalaxyProcessing(GameSession& session);
// 23-27. The interface, the escape menu, the view, the frame loop's thread
// priority, the overlay and the profiling windows.
void prepareViewAndInterface(GameSession& session);
// 23, its end: the GUI script modules' init hooks, then the server modules'.
void initSessionScriptModules();
// 28-31. The workers and the first frames' speed ramp.
void startSimulation(GameSession& session);

// The frame loop: returns kSessionQuit when the device stopped or the
// operator asked the server to stop, 0 when the session ended.
int runFrameLoop(GameSession& session);

// Tear-down.

// T1-T8. Stops the workers and the galaxy threads, clears the interface and
// destroys the galaxy: what only a session that reached its loop made.
void stopSimulation(GameSession& session);
// T7's galaxy: the ticking stops (`tickingGalaxy`: the session ticks it),
// the parked processing threads end and the galaxy goes, each star system a
// step of a quit, and its end one more.
void letSessionGalaxyGo(bool tickingGalaxy);
// T9-T15. What every session made, also one whose galaxy could not be
// prepared or whose scripts could not be set up.
void tearDownSession();

// Shared by the phases.

// The engine timer's milliseconds; 0 without an engine.
uint32_t sessionRealTimeMs();
// Flushes the log file when one is open.
void flushSessionLog();
