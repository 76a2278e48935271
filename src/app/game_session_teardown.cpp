// A game session's tear-down, T1 to T15: it frees what the start-up made, in
// reverse, so that the next session starts from nothing. Each stage done is
// progress of a quit (plat::noteShutdownProgress): a late game's tear-down
// may take longer than the quit deadline, and is let finish.
#include <irrlicht.h>

#include "app/base/engine.h"
#include "app/base/session_state.h"
#include "app/galaxy_backdrop.h"
#include "app/game_session_phases.h"
#include "app/new_game.h"
#include "app/profiling_windows.h"
#include "app/script_setup.h"
#include "core/formula.h"
#include "core/log.h"
#include "core/threads.h"
#include "design/effectors/effect_gfx.h"
#include "design/effectors/effector_def.h"
#include "design/effects/effects.h"
#include "design/effects/resources.h"
#include "design/shipsets/ship_set.h"
#include "design/subsystems/sub_system_def.h"
#include "empire/diplomacy/diplomacy_texts.h"
#include "empire/empire.h"
#include "empire/research/research_registry.h"
#include "empire/treaty_clause.h"
#include "gfx/effect_node_pools.h"
#include "gfx/game_camera.h"
#include "gfx/gas_sprites.h"
#include "gfx/gfx_effects.h"
#include "gfx/gfx_resources.h"
#include "gfx/habitat_extensions.h"
#include "gfx/object_icons.h"
#include "gfx/particle_host.h"
#include "gfx/render_group.h"
#include "gfx/texture_loader.h"
#include "gui/base/gui_callbacks.h"
#include "gui/gui_animations.h"
#include "gui/gui_script_hooks.h"
#include "gui/richtext/text_tags.h"
#include "gui/script/gui_modules.h"
#include "gui/scripted_gui_element.h"
#include "gui/window_buttons.h"
#include "net/galaxy_transfer.h"
#include "net/irc_window.h"
#include "net/network_manager.h"
#include "platform/signals.h"
#include "scriptapi/temp_hull.h"
#include "universe/objects/galaxy.h"
#include "universe/objects/object_registry.h"
#include "universe/objects/system_threads.h"
#include "universe/planets/planet_hooks.h"
#include "universe/planets/planet_types.h"
#include "universe/ships/ship.h"
#include "ui/actionmenu/action_list.h"
#include "ui/cursor_hit_normal.h"
#include "ui/menus/session_menus.h"
#include "ui/move_to_point.h"
#include "ui/repeat_mode.h"
#include "ui/selection.h"
#include "ui/view_input.h"
#include "ui/view_overlay.h"

void stopSimulation(GameSession& session) {
  // T1. A galaxy transfer under way stops at its next system once the game
  // is no longer loaded. (Pauses are counted: the session has none to let
  // go here, and a transfer's stays its own.)
  sessionEnding = true;
  sessionActive = false;
  statisticsActive = false;
  gameLoaded = false;
  gameRulesActive = false;

  plat::noteShutdownProgress();

  // T2. Nothing ticks the galaxy from here on.
  session.workers->stop();
  pauseSystemThreads();
  simulationRunning = false;
  // A transfer's walk reads the session's planet types and traits, which go
  // at T3, besides the galaxy: it is let finish its system here.
  waitForGalaxyTransfers();

  plat::noteShutdownProgress();

  // T3. (The session's object list is cleared here too.)
  clearPlanetTypes();
  clearSessionTraits();

  plat::noteShutdownProgress();

  // T4. The overlay and the profiling windows; the worker threads end.
  removeViewOverlay();
  removeProfilingWindows();
  session.workers->join();
  simulationStarted = false;

  plat::noteShutdownProgress();

  // T5. The empires' script AIs and their orders go before the galaxy.
  for (empire* emp : empireList) {
    emp->releaseAI();
    emp->clearCommands();
  }

  plat::noteShutdownProgress();

  // T6. (The script GUI, animations, action lists, the selection and the
  // view input's objects are cleared here.)
  // GUI script modules first.
  clearGuiModules();
  clearObjectIconDescs();
  // GUI core: the escape handlers, then the element animations.
  clearEscapeEvents();
  clearGuiAnimations();
  // Context action menu: the lists, with a menu still open.
  clearActionLists();
  // Selection set: emptied, so that no graphics object outlives the session
  // through it.
  setSelection(nullptr);
  // View input: the repeat-orders recording, the hovered object, the cargo
  // dialog's references, and the view callbacks looked up afresh next
  // session.
  releaseViewInputObjects();
  // The next session reads its own screen size.
  viewScreenSize = irr::core::dimension2du(0, 0);
  // Move-to-point: the pending order and the markers go.
  releaseMoveToPoint();
  // Cursor hit normal: the pick target goes with the scene.
  releaseCursorPickTarget();

  plat::noteShutdownProgress();

  // T7. Quietly: tear-down fires no star damage, hooks or bursts. The
  // workers parked at T2 are woken only to end: a pass now would tick
  // planets whose types and traits went at T3.
  letSessionGalaxyGo(session.tickingGalaxy);
  freeThreadLocals();

  // T8. The jobs the galaxy's destruction left the empires.
  for (empire* emp : empireList)
    runEmpireJobs(emp);
  plat::noteShutdownProgress();
}

void letSessionGalaxyGo(bool tickingGalaxy) {
  if (tickingGalaxy)
    setGalaxyTick(nullptr);
  endPausedSystemThreads();
  destroySessionGalaxy();
  plat::noteShutdownProgress();
}

void tearDownSession() {
  // A session that ends before its loading is over lets the texture
  // loader's thread end too.
  textureLoader.stopRequested.store(true);
  // T9. (The scene's pools join here.) The view lets go of the galaxy's
  // render group; no group outlives the session.
  clearRenderGroups();
  clearMessageCategories();
  clearGalaxyGasSprites();
  // Game camera: the scene camera goes.
  gameCamera.attachNode(nullptr);
  sessionCameraNode = nullptr;
  removeGalaxySkybox();
  clearActiveGfxEffects();
  clearEffGfxQueueUnlocked();
  removeGalaxyBackdrop();

  plat::noteShutdownProgress();

  // T10. (The scripted GUI's removals and rich-text tags join here.) The
  // players keep no empire that is about to go.
  networkManager->forgetPlayerEmpires();
  freeTempHulls();
  deleteAllEmpires();
  freeNewGamePlayerEmpire();
  // GUI core: no script handler outlives the engines.
  flushScriptedGuiRemovals();
  // No GUI module record outlives its engine, also when T6 was not reached.
  clearGuiModules();
  tearDownScriptEngines();
  // GUI element types: the image tag names the session's materials; the
  // dock's windows go with the session's GUI.
  releaseDefaultImageTag();
  clearWindowDock();
  clearPlanetScriptHooks();
  clearShipScriptHooks();

  plat::noteShutdownProgress();

  // T11. (Material tables are cleared here too.) The technologies go after
  // the empires, whose webs point at them.
  // Planet extensions: the scripts that add them are gone.
  clearHabitatExtensions();
  clearResources();
  clearSubSystemDefs();
  clearEffectors();
  clearEffects();
  research::clearWebItemDescs();
  clearDiplomacyTexts();
  clearTreatyClauses();
  clearShipSets();

  plat::noteShutdownProgress();

  // T12. The escape menu goes, key 27 is unbound and the options and save
  // dialogs close. The GUI callback map is emptied; the chat window outlives
  // the session: it binds its callbacks again.
  tearDownSessionEscapeMenu();
  clearGuiCallbacks();
  if (ircWindow != nullptr)
    ircWindow->bindCallbacks();
  if (engine.gui != nullptr)
    engine.gui->setFocus(nullptr);

  plat::noteShutdownProgress();

  // T13. A session without a galaxy skipped T7: this thread's record goes
  // here, and the scene loses what the loading put in it.
  if (galaxyFailed) {
    // (The GUI script modules are cleared here.)
    freeThreadLocals();
    if (engine.scene != nullptr)
      engine.scene->getRootSceneNode()->removeAll();
  }

  plat::noteShutdownProgress();

  // T14. The particle systems end and let go of their burst nodes; the
  // node rings go, burst nodes first, then the graphics registries.
  releaseParticleSystems();
  releaseBurstNodePool();
  releaseEffectNodePool();
  clearGfxResources(gfxResources);

  plat::noteShutdownProgress();

  // T15. A session without a galaxy made no objects to report.
  if (!galaxyFailed)
    reportUndeletedObjects();
  clearObjectRegistry();
  // The next game starts from its own data, save and settings: a constant of
  // this one (a setting merged in, a save's table) would come back as a game
  // setting of the next.
  clearFormulaConstants();
  plat::noteShutdownProgress();
  logInfo("Game ending. Total game time (not session): %f seconds\n", gameTime.load());
}
