// config.cfg's camera settings on the game camera, applied by start-up once
// the file has been read (the options dialog changes both as the player
// moves its controls).
#pragma once

// "bFreeformCamera" through GameCamera::setFreeform (a change resets the
// view while a node is attached), then the "Controls" speeds:
// "fVerticalSensitivity", "fHorizontalSensitivity", "fZoomSpeed",
// "fMoveSpeed" and "fPanSpeed".
void applyCameraSettings();
