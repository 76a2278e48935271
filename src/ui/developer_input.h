// Two handlers of the strategic view's input kept for the developers, in
// the event handler's key and mouse lists: fly-camera keys and a point
// probe. Both decline every event and do nothing unless the developer
// switch is set; nothing in the server sets it.
//
// With the switch set:
//   onCameraMoveKey      W / S, A / D and E / Q hold the camera's moves
//                        forward / backward, left / right and up / down
//                        while pressed (as the "camera_*" key actions do),
//                        and consume those keys;
//   onDebugPointClicked  a left press logs "Point Clicked" with the normal
//                        of the surface under the cursor and that surface's
//                        scale (nothing is logged when the cursor points at
//                        no surface); the press goes on to the view.
#pragma once

#include <IEventReceiver.h>

extern bool developerViewInput;

bool onCameraMoveKey(const irr::SEvent& event);
bool onDebugPointClicked(const irr::SEvent& event);
