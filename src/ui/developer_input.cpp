/*
 * Developer-only input handlers, gated by the developerViewInput switch. When it is set, the fly
 * keys drive the game camera's held camera_* actions and a left press logs the surface normal and
 * scale under the cursor. When it is clear, both return false for every event.
 */
#include "ui/developer_input.h"

#include "core/log.h"
#include "gfx/game_camera.h"
#include "ui/cursor_hit_normal.h"

bool developerViewInput = false;

namespace {

struct FlyKey {
  irr::EKEY_CODE key;
  const wchar_t* action;
};

// Each key maps to one held action. A key not listed here falls through to the other handlers.
constexpr FlyKey kFlyKeys[] = {
    {irr::KEY_KEY_W, L"camera_forward"}, {irr::KEY_KEY_S, L"camera_backward"}, {irr::KEY_KEY_A, L"camera_left"},
    {irr::KEY_KEY_D, L"camera_right"},   {irr::KEY_KEY_E, L"camera_up"},       {irr::KEY_KEY_Q, L"camera_down"},
};

}  // namespace

bool onCameraMoveKey(const irr::SEvent& event) {
  if (!developerViewInput || event.EventType != irr::EET_KEY_INPUT_EVENT)
    return false;
  for (const FlyKey& fly : kFlyKeys)
    if (event.KeyInput.Key == fly.key)
      return gameCamera.holdInput(fly.action, event.KeyInput.PressedDown);
  return false;
}

bool onDebugPointClicked(const irr::SEvent& event) {
  if (!developerViewInput || event.EventType != irr::EET_MOUSE_INPUT_EVENT ||
      event.MouseInput.Event != irr::EMIE_LMOUSE_PRESSED_DOWN)
    return false;
  irr::core::vector3df normal;
  irr::core::vector3df scale(1.0f, 1.0f, 1.0f);
  if (cursorHitNormal(normal, scale))
    logPrint("Point Clicked: normal (%g, %g, %g), scale (%g, %g, %g)\n", normal.X, normal.Y, normal.Z, scale.X, scale.Y,
             scale.Z);
  // Always false, so the click still reaches the view after the probe logs.
  return false;
}
