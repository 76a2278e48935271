// The strategic view's overlay scene nodes: nine lines drawn with the
// material "beam" and one ring drawn with "rangeRing", made hidden when a
// game session's interface is set up and removed when the session ends.
// The view shows and places them (links between objects, a reach around
// one).
#pragma once

#include <cstddef>

namespace irr {
namespace scene {
class CBeamSceneNode;
class CSelectRing;
class ISceneManager;
}  // namespace scene
}  // namespace irr

constexpr std::size_t kViewOverlayLines = 9;

// Makes the ten nodes under the scene root of `scene`, hidden, each with
// its named material (the error material when the data names none). The
// overlay holds one reference on each. Nothing without a scene; an overlay
// made before is removed first.
void createViewOverlay(irr::scene::ISceneManager* scene);
// Removes the nodes from their scene and lets them go.
void removeViewOverlay();

// The overlay's line `index` (below kViewOverlayLines) and its ring; null
// while there is no overlay.
irr::scene::CBeamSceneNode* viewOverlayLine(std::size_t index);
irr::scene::CSelectRing* viewOverlayRing();
