// A game session's frame loop: input, network, statistics and autosaves on
// every pass, a simulation frame whenever one frame period has gathered.
#include <irrlicht.h>

#include <cstdio>

#include "app/base/config.h"
#include "app/base/engine.h"
#include "app/base/session_state.h"
#include "app/base/startup.h"
#include "app/console_input.h"
#include "app/game_session_phases.h"
#include "app/profiling_windows.h"
#include "app/saved_game.h"
#include "audio/music_box.h"
#include "core/log.h"
#include "gfx/texture_loader.h"
#include "net/irc_window.h"
#include "net/network_manager.h"
#include "net/remote_console.h"
#include "net/setup_screen_work.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "ui/view_input.h"

namespace {

// Below this much real time gathered towards the next simulation frame, a
// pass flushes the log file.
constexpr float kLogFlushFrameTime = 0.01f;
// The autosave's name, and so its file "Saves/autosave.qvs".
constexpr char kAutosaveName[] = "autosave";

bool isNetworkServer() { return networkManager->isServer; }

}  // namespace

uint32_t sessionRealTimeMs() { return engine.timer != nullptr ? engine.timer->getRealTime() : 0; }

void flushSessionLog() {
  if (logFile != nullptr)
    std::fflush(logFile);
}

int runFrameLoop(GameSession& session) {
  FrameLoop& frameLoop = *session.frameLoop;
  int result = 0;
  while (engine.driver != nullptr) {
    // 1. A stopped device or a stop request from the operator also ends the
    // server: another session could not run.
    if (!engine.device->run() || plat::terminationRequested()) {
      result = kSessionQuit;
      break;
    }
    if (!gameRunning)
      break;

    // 2. One finished texture a pass, then the strategic view's input step.
    processTextureQueue(false);
    updateViewInput();
    runConsoleInput();

    // 3. A network server keeps messages that change objects out of the
    // galaxy update.
    if (isNetworkServer())
      session.workers->waitForGalaxyIdle();

    // 4.
    networkManager->processPackets();
    // Console lines from a remote operator and the setup screen's work from
    // the network run here, outside the receive loop.
    runRemoteConsoleCommands();
    runSetupScreenWork();
    // A load_game's check runs beside the game; its answer is taken here.
    pollSaveCheck();
    if (ircWindow != nullptr)
      ircWindow->updateUserList();
    plat::sleepMs(0);

    // 5. The game clock moves on by this pass's step.
    frameLoop.advanceTime();

    // 6. The profiling windows once a second.
    const uint32_t now = sessionRealTimeMs();
    if (frameLoop.statisticsDue(now))
      updateProfilingWindows();

    // 7.
    if (frameLoop.autosaveDue(now, isNetworkClient(), isNetworkServer()))
      saveGame(kAutosaveName, iRotateSaves);

    // 8-9. A simulation frame once a frame period has gathered; until then
    // the pass sleeps off the rest of the period.
    if (frameLoop.simulationFrameDue()) {
      frameLoop.runSimulationFrame();
    } else {
      if (realFrameTime < kLogFlushFrameTime)
        flushSessionLog();
      plat::sleepMicroseconds(frameLoop.idleSleepMicroseconds());
    }
  }
  // A quit's first step: the frame loop has ended.
  plat::noteShutdownProgress();
  // Lines typed, or sent by a remote operator, before the quit are run
  // before the game ends (a save they ask for is the game's last), or
  // answered as not run once the quit aborts scripts.
  if (result == kSessionQuit && plat::terminationRequested()) {
    runConsoleInputAtQuit();
    runRemoteConsoleCommands();
  }
  // The game a pending load_game was to replace has ended.
  abandonSaveCheck();
  // The device stopped: so does the music.
  musicBox.stopMusic();
  gameRunning = false;
  frameLoop.endSpeedRamp();
  return result;
}
