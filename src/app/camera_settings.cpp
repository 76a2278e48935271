/*
 * Copies the camera options held in config globals onto the global game camera. Freeform goes
 * through setFreeform, and each speed is a plain assignment.
 */
#include "app/camera_settings.h"

#include "app/base/config.h"
#include "gfx/game_camera.h"

void applyCameraSettings() {
  gameCamera.setFreeform(bFreeformCamera);
  gameCamera.verticalSensitivity = fVerticalSensitivity;
  gameCamera.horizontalSensitivity = fHorizontalSensitivity;
  gameCamera.zoomSpeed = fZoomSpeed;
  gameCamera.moveSpeed = fMoveSpeed;
  gameCamera.panSpeed = fPanSpeed;
}
