// What the benchmarks that play a whole game do to end it: the galaxy, the
// empires and the objects go, and the next game's UIDs start afresh.
#pragma once

#include "app/base/session_state.h"
#include "app/new_game.h"
#include "core/post_load.h"
#include "empire/empire.h"
#include "gfx/gas_sprites.h"
#include "universe/objects/galaxy.h"
#include "universe/objects/object_registry.h"

namespace benchgame {

inline void endGame() {
  gameRulesActive = false;
  clearPostObjectTreeSteps();
  destroySessionGalaxy();
  deleteAllEmpires();
  freeNewGamePlayerEmpire();
  clearGalaxyGasSprites();
  clearObjectRegistry();
  uidHighWater = 1;
}

}  // namespace benchgame
