// A game session's start-up, steps 1 to 31: from the threads that serve it
// while it loads to the workers that run its simulation frames.
#include <irrlicht.h>

#include <algorithm>
#include <string>

#include "app/base/config.h"
#include "app/base/console.h"
#include "app/base/engine.h"
#include "app/base/message_box.h"
#include "app/base/session_state.h"
#include "app/base/startup.h"
#include "app/data_folders.h"
#include "app/galaxy_backdrop.h"
#include "app/game_session_phases.h"
#include "app/loading_phase.h"
#include "app/new_game.h"
#include "app/profiling_windows.h"
#include "app/resource_fetcher.h"
#include "app/script_setup.h"
#include "app/server_map_wait.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/named_values.h"
#include "core/random.h"
#include "core/user_folders.h"
#include "design/effects/resources.h"
#include "design/shipsets/ship_set.h"
#include "design/subsystems/sub_system_def.h"
#include "empire/empire.h"
#include "empire/traits.h"
#include "gfx/effect_node_pools.h"
#include "gfx/game_camera.h"
#include "gfx/gfx_resources.h"
#include "gfx/habitat_extensions.h"
#include "gfx/material_desc.h"
#include "gfx/object_icons.h"
#include "gfx/particle_host.h"
#include "gfx/render_group.h"
#include "gfx/special_fx.h"
#include "gfx/texture_loader.h"
#include "gui/base/gui_callbacks.h"
#include "gui/script/gui_modules.h"
#include "net/irc_window.h"
#include "net/network_manager.h"
#include "scriptapi/object_natives.h"
#include "platform/directory.h"
#include "platform/thread.h"
#include "script/script_registration.h"
#include "script/server_modules.h"
#include "universe/objects/galaxy.h"
#include "universe/objects/object_registry.h"
#include "universe/objects/system_threads.h"
#include "universe/planets/planet_types.h"
#include "ui/actionmenu/action_list.h"
#include "ui/menus/cargo_dialog.h"
#include "ui/menus/session_menus.h"
#include "ui/view_input.h"
#include "ui/view_overlay.h"

namespace {

// The frame rate of video output mode.
constexpr float kVideoModeFrameRate = 30.0f;
// Priority index of the frame loop's thread: above normal.
constexpr int kFrameLoopPriority = static_cast<int>(plat::ThreadPriority::AboveNormal);

// The scene's ambient light: the grey of "iAmbientBrightness".
void setAmbientLight() {
  if (engine.scene == nullptr)
    return;
  const irr::u32 level = iAmbientBrightness;
  engine.scene->setAmbientLight(irr::video::SColorf(irr::video::SColor(255, level, level, level)));
}

void loadSessionLocale() {
  loadLocaleFile("Locales/english.txt", true);
  if (localeName != "english")
    loadLocaleFile(irr::core::stringc("Locales/") + localeName + ".txt", false);
}

void logGameLoopStart() {
  if (engine.timer != nullptr) {
    const irr::ITimer::RealTimeDate date = engine.timer->getRealTimeAndDate();
    logPrint("Game loop start %i:%02i:%02i %i/%i/%i\n", date.Hour, date.Minute, date.Second, date.Month, date.Day,
             date.Year);
  }
  flushSessionLog();
}

}  // namespace

void startSessionServices(GameSession& session) {
  // 1. The network is served by its own thread while the session loads.
  // The texture loader starts afresh; its thread ends by itself once the
  // session's resources are loaded. The last session's thread is asked to
  // end and waited for first, so that one thread serves the queue.
  {
    static Thread textureThread;
    textureLoader.stopRequested.store(true);
    if (textureThread.valid())
      textureThread.waitForExit();
    resetTextureQueue();
    textureThread = Thread();
    textureThread.start(textureLoaderThread, &textureLoader, true);
  }
  if (networkManager->peerActive())
    session.networkPoll.start();

  // 2. The process-wide generator and this thread's own.
  currentSeed = seedFromSetting(getGameSetting(L"SEED", 0.0f));
  seedProcessRandom(static_cast<uint32_t>(currentSeed));
  // Every generator made from here on (the script set-up thread's, the
  // workers') starts from the session's seed. This thread may have had its
  // generator since start-up or an earlier session: it starts again from
  // the seed too, or the map script it runs would lay out the same galaxy
  // whatever the seed.
  setThreadRandomSeed(static_cast<uint32_t>(currentSeed));
  registerThreadRandom();
  reseedThreadRandom(static_cast<uint32_t>(currentSeed));
  logPrint("Seed: %u\n", static_cast<unsigned>(currentSeed));
}

bool checkSessionMod(GameSession& session) {
  // 3. The mod must exist. Without it nothing is loaded: the threads of
  // steps 1-2 stop, and a client leaves the server it could not play on.
  registerMessageCategories();
  scanMods();
  if (isCurrentModValid())
    return true;
  textureLoader.stopRequested.store(true);
  session.networkPoll.stop();
  networkManager->disconnect();
  showMessageBox("Mod Missing", std::string("Could not load mod '") + currentModName.c_str() + "', missing.");
  clearMessageCategories();
  return false;
}

void startSessionClocks(GameSession& session) {
  // 4. The scene's ambient light.
  setAmbientLight();

  // 5. The session flags start afresh (the first frames' speed ramp armed),
  // object ids count from 1 again, and the frame profiler knows its phases.
  resetSessionFlags(isNetworkClient());
  uidHighWater = 1;
  registerFrameProfileSections();

  // 6. Clocks: the loop's own timer, its workers (made here, started at
  // step 29) and the statistics and autosave clocks.
  session.loopTimer = createHiresTimer();
  session.workers.emplace(sessionWorkerTasks(), singleThreaded);
  session.frameLoop.emplace(*session.loopTimer, *session.workers, engine.timer);
  session.frameLoop->startClocks(sessionRealTimeMs());
  // Saves wait for this session's galaxy update.
  session.savingWorkers.emplace(*session.workers);

  // 7. Video mode records its frames to "Video/" at a steady rate.
  if (videoMode) {
    plat::createDirectories("Video/");
    fMaxFPS = kVideoModeFrameRate;
  }

  // 8. The scene node pools of effects and bursts.
  createEffectNodePool();
  createBurstNodePool();
  session.loopTimer->tick();
}

void mountDataAndStartScripts(GameSession& session) {
  // 9. The galaxy's source decides what is mounted: only a new game mounts
  // its map script.
  session.source = chooseGalaxySource(session.name, isNetworkClient());
  mountDataFolders(session.source == GalaxySource::NewGame, session.name);
  applyCurrentMod();
  createUserFolders(userFolders);
  logInfo("Mod Directory '%s'\n", userFolders.base.c_str());

  // 10. English first; another locale's lines replace the ones it has.
  loadSessionLocale();

  // 11. A saved game's settings and formula constants, ahead of the
  // scripts.
  if (session.source == GalaxySource::SavedGame) {
    session.savePath = savedGamePath(session.name);
    readSavedGameSettings(session.savePath);
  }

  // 12. With threaded loading the scripts build while step 13 loads the
  // resources; step 16 waits for them.
  startScriptSetup(threadedLoad, session.scriptsReady, session.scriptSetupThread);
}

void loadSessionResources() {
  // 13-14. The ship sets load once the script set-up is done, in
  // finishScriptSetup.
  {
    const LoadingPhase phase("Loading resources");
    GfxDescriptorLists descriptors;
    descriptors.shaders = &sessionDataFiles.shaderDescriptors;
    descriptors.materials = &sessionDataFiles.materialDescriptors;
    descriptors.models = &sessionDataFiles.modelDescriptors;
    descriptors.sounds = &sessionDataFiles.soundDescriptors;
    // "#include" and "LoadModels" lines show on the script set-up's screen.
    descriptorLoadingScreen = &scriptSetupSlots.showLoadingScreen;
    initGfxResources(descriptors, textureLevel, scriptSetupSlots.showLoadingScreen);
    // Special effects and particle systems.
    if (!sessionDataFiles.specialEffectsFile.empty()) {
      loadSpecialFXDescriptors(sessionDataFiles.specialEffectsFile);
      sessionDataFiles.specialEffectsFile = "";
    }
    startParticleSystems(&resourceFetcher, sessionDataFiles.particleSystems);
    logInfo("Texture memory size: %u KB\n", namedMaterialTextureMemoryKB(gfxResources));
  }

  // 15. Game camera: the session's scene camera, driven by the game camera
  // until the session ends.
  if (engine.scene != nullptr) {
    sessionCameraNode = engine.scene->addCameraSceneNode();
    gameCamera.attachNode(sessionCameraNode);
  }
}

bool finishScriptSetup(GameSession& session) {
  // 16. Finished textures are applied while waiting.
  while (!session.scriptsReady.load()) {
    processTextureQueue(false);
    plat::sleepMs(0);
  }
  if (session.scriptSetupThread.valid())
    session.scriptSetupThread.waitForExit();
  if (scriptRegistrationsRejected() > 0) {
    // The engines refuse every script build from here on: no session can
    // run on them.
    session.networkPoll.stop();
    networkManager->disconnect();
    galaxyFailed = true;
    clearModTables();
    return false;
  }

  // Sub-system materials: both the definitions and the material pass are
  // done now.
  fillSubSystemAppearances(getMaterial(L"GenericSubSys"));

  // 14, ship sets. Their rules are formulas, compiled against the formula
  // constants and functions that the script set-up writes: loading them
  // while that set-up may still run on its own thread would race with it.
  for (const irr::core::stringc& path : sessionDataFiles.shipSets)
    loadShipSets(path);
  sessionDataFiles.shipSets.clear();
  return true;
}

void loadGameData() {
  // 17. This thread's per-thread record (script contexts, formula stack),
  // which the rest of the loading runs on; then the game data files.
  initThreadLocals();
  // Object icons: a missing file gives no reader and no icons.
  loadObjectIconFile(resolveDataPath("Game Data/object_icons.xml"));
  loadPlanetTypes(resolveDataPath("Game Data/PlanetTypes.xml"));
  loadResources(resolveDataPath("Game Data/resources.xml"));
  clearTraits();
  loadTraitFile(resolveDataPath("Game Data/traits.xml"));

  // 18. Planet extensions: moons and rings from the loaded models and
  // materials, and the sky when the background is shown.
  registerHabitatExtensions();
  createGalaxySkybox(engine.scene);
  // 19. (The named materials of the backdrop and the view input's table
  // join here.) The texture loader takes no more requests: its thread ends
  // once the queue is drained. The required textures finished by now go
  // into their materials at once; the rest follow, one a frame.
  createGalaxyBackdrop(engine.scene, nullptr);
  textureLoader.stopRequested.store(true);
  processTextureQueue(true);
  logInfo("%i queued textures\n", static_cast<int>(queuedTextureCount()));
}

bool prepareGalaxy(GameSession& session) {
  // 20. From here on the galaxy's set-up owns the network: a client's wait
  // processes the packets itself.
  LoadingPhase phase("Preparing Galaxy");
  galaxyFailed = false;
  gameRunning = true;
  session.networkPoll.stop();
  // The statistics natives lock objects only once the system threads run:
  // while the galaxy is set up, nothing else ticks it.
  noObjectLocking = true;

  // 21. The client waits for the server's galaxy; a cancelled or failed
  // wait goes on at the common tear-down. A saved game that cannot be
  // loaded ends the session there too, and the following sessions make
  // a new game. A new game makes the galaxy and its empires.
  if (session.source == GalaxySource::Client) {
    if (!waitForServerMap()) {
      galaxyFailed = true;
      gameRunning = false;
    }
  } else if (session.source == GalaxySource::SavedGame) {
    if (!loadSavedGame(session.savePath)) {
      galaxyFailed = true;
      gameRunning = false;
      forgetUnloadableSave(session.name);
    }
  } else if (session.source == GalaxySource::NewGame) {
    setupNewGame(sessionDataFiles.mapScriptPath);
  }
  if (galaxyFailed) {
    noObjectLocking = false;
    phase.abandon();
    // The steps skipped on the way to the tear-down leave nothing behind
    // for the next session: the data folders' handlers (step 22) and the
    // planet types (T3) would otherwise be there twice.
    clearModTables();
    clearPlanetTypes();
    clearSessionTraits();
    clearObjectIconDescs();
    return false;
  }

  // 22. The data folders' handlers are done with.
  clearModTables();
  statisticsActive = true;
  return true;
}

void startGalaxyProcessing(GameSession& session) {
  // 22, continued. The galaxy worker and the single-threaded frame tick the
  // galaxy while there is one.
  session.tickingGalaxy = galaxy != nullptr;
  if (session.tickingGalaxy)
    setGalaxyTick(tickSessionGalaxy);
  noObjectLocking = false;
  startSystemThreads(static_cast<uint8_t>(std::min<uint32_t>(uiThreadCount, 255)));
  logInfo("Initializing %i galaxy processing threads\n", static_cast<int>(uiThreadCount));
  simulationRunning = true;
  // The game is loaded: the network pauses it, replicates it and lets
  // players leave it from here on.
  gameLoaded = true;
  sessionStarted = true;
}

void initSessionScriptModules() {
  // The GUI script modules' init hooks run once the interface is built, and
  // before the server modules' own.
  initGuiModules();
  initServerModules();
}

void prepareViewAndInterface(GameSession& session) {
  // 23. (The cargo dialog, the context menu and the GUI script modules join
  // here.) The empires' jobs left by the galaxy's set-up run first.
  {
    const LoadingPhase phase("Initialize GUI");
    for (empire* emp : empireList)
      runEmpireJobs(emp);
    // GUI event hooks: no id bound in an earlier session reaches this one.
    clearGuiCallbacks();
    if (Console* target = console())
      target->bindGuiCallbacks();
    if (ircWindow != nullptr)
      ircWindow->bindCallbacks();
    // Context action menu: the cargo dialog's ids, then the menu itself.
    bindCargoDialogCallbacks();
    buildContextActionMenu();
    initSessionScriptModules();
    // 24. The escape menu, bound to key 27; a client cannot save.
    buildSessionEscapeMenu(session.source == GalaxySource::Client, saveGame);
  }

  // 25. The galaxy's render group becomes the view's; the game camera's
  // first step places the scene camera. The view works with the driver's
  // screen size.
  if (galaxy != nullptr)
    setCurrentViewGroup(galaxy->graphics);
  gameCamera.update(0.01f);
  if (engine.driver != nullptr)
    viewScreenSize = engine.driver->getScreenSize();
  session.mainThread.fromCurrent();
  session.mainThread.setPriority(kFrameLoopPriority);

  // 26. The log shows when play began, and holds all of the loading.
  logGameLoopStart();

  // 27. The view's overlay nodes and the hidden profiling windows.
  createViewOverlay(engine.scene);
  createProfilingWindows();
}

void startSimulation(GameSession& session) {
  // 28-29. Two full collections leave the scripts' loading garbage behind
  // before the workers take over; starting them runs one galaxy update.
  scriptGarbageStep(true);
  scriptGarbageStep(true);
  session.workers->start();
  sessionActive = true;

  // 30. A new game's empires take their traits' effects as the game begins.
  if (session.source == GalaxySource::NewGame)
    applyEmpireTraits();

  // 31. The first simulation frames run slowly; the second restores the
  // speed.
  session.frameLoop->beginSpeedRamp();
}
