/*
 * Holds the overlay's nine beam lines and one ring in file-level pointers: createViewOverlay
 * builds them hidden at the origin, taking a reference on each, and removeViewOverlay takes them
 * out of the scene, drops that reference and nulls the pointers, so the accessors return null
 * between the two.
 */
#include "ui/view_overlay.h"

#include <irrlicht.h>

#include "gfx/gfx_resources.h"
#include "gfx/select_ring.h"
#include "platform/engine/beam_scene_node.h"

namespace {

// Made at the origin: the view places them before it shows them.
constexpr irr::f32 kLineWidth = 1.0f;
constexpr irr::f32 kRingRadius = 1.0f;
constexpr irr::s32 kNoId = -1;

irr::scene::CBeamSceneNode* lines[kViewOverlayLines] = {};
irr::scene::CSelectRing* ring = nullptr;

}  // namespace

void createViewOverlay(irr::scene::ISceneManager* scene) {
  // Clearing first lets a repeated create release the previous nodes instead of losing them.
  removeViewOverlay();
  if (scene == nullptr)
    return;
  const irr::core::vector3df origin(0.0f, 0.0f, 0.0f);
  const irr::video::SMaterial& beam = *getMaterial(L"beam");
  for (irr::scene::CBeamSceneNode*& line : lines) {
    line = irr::scene::addBeamSceneNode(scene, nullptr, origin, origin, kNoId, kLineWidth);
    // A line that could not be made stays null, and every later use skips it.
    if (line == nullptr)
      continue;
    // The overlay's own reference, dropped after remove() in removeViewOverlay.
    line->grab();
    line->setSecondMaterial(false);
    line->getMaterial(0) = beam;
    line->setVisible(false);
  }
  ring = new irr::scene::CSelectRing(nullptr, kRingRadius, irr::video::SColor(0xFFFFFFFF), scene);
  // The ring's creation reference is the overlay's.
  ring->getMaterial(0) = *getMaterial(L"rangeRing");
  ring->setVisible(false);
}

void removeViewOverlay() {
  for (irr::scene::CBeamSceneNode*& line : lines) {
    if (line == nullptr)
      continue;
    line->remove();
    line->drop();
    line = nullptr;
  }
  if (ring != nullptr) {
    ring->remove();
    ring->drop();
    ring = nullptr;
  }
}

irr::scene::CBeamSceneNode* viewOverlayLine(std::size_t index) {
  return index < kViewOverlayLines ? lines[index] : nullptr;
}

irr::scene::CSelectRing* viewOverlayRing() { return ring; }
