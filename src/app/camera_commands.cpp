/*
 * Console handlers that reconfigure the global game camera: the freeform switch, the position and
 * target modes, the object offset and the shake strength. Each handler checks its argument count
 * and values first. On refusal it prints help or a message and leaves the camera as it was; only
 * after that does it write gameCamera's fields.
 */
#include "app/camera_commands.h"

#include <cmath>
#include <cwchar>
#include <limits>

#include "app/console_commands.h"
#include "app/view_commands.h"
#include "gfx/game_camera.h"

using irr::core::stringw;

namespace {

constexpr wchar_t kFreeformValues[] = L"freeform only takes the values 0 and 1";
constexpr wchar_t kUnknownMode[] = L"Unrecgonized mode. Should be 'Static','Object','ObjectFoward' or 'Normal'";

struct ModeName {
  const wchar_t* name;
  CameraMode mode;
};

// Names match case-insensitively, so "object" and "OBJECT" both give CM_Object.
const ModeName kModeNames[] = {
    {L"Static", CM_Static},
    {L"Normal", CM_Normal},
    {L"Object", CM_Object},
    {L"ObjectForward", CM_ObjectForward},
};

// Writes `mode` only on a match, so on failure the caller's default is left untouched.
bool findMode(const stringw& text, int32_t& mode) {
  for (const ModeName& entry : kModeNames) {
    if (text.equals_ignore_case(stringw(entry.name))) {
      mode = entry.mode;
      return true;
    }
  }
  return false;
}

// A decimal number that a float holds.
bool readFloat(const stringw& text, float& value) {
  double number = 0.0;
  // The negated comparison refuses values beyond float's range and also NaN, because any
  // comparison with NaN is false.
  if (!readDecimalNumber(text, number) || !(std::fabs(number) <= std::numeric_limits<float>::max()))
    return false;
  value = static_cast<float>(number);
  return true;
}

}  // namespace

void freeformCommand(const ConsoleArgs& args) {
  GameCamera& camera = gameCamera;
  // With no argument, prints the current state as 0 or 1 and then the help.
  if (args.size() == 1) {
    if (Console* out = console()) {
      wchar_t line[32];
      std::swprintf(line, sizeof line / sizeof line[0], L"freeform %i", camera.freeform ? 1 : 0);
      out->print(line);
      out->printHelp(args);
    }
    return;
  }
  if (args.size() != 2) {
    consolePrintHelp(args);
    return;
  }
  int32_t value = -1;
  if (!readWholeToggle(args[1], value) || (value != 0 && value != 1)) {
    consolePrint(kFreeformValues);
    return;
  }
  // Turning on goes through setFreeform. Turning off while already off does nothing, and the view
  // is reset only when a node is attached.
  if (value == 1) {
    camera.setFreeform(true);
  } else if (camera.freeform) {
    camera.freeform = false;
    if (camera.node != nullptr)
      camera.resetView(true);
  }
}

void camModeCommand(const ConsoleArgs& args) {
  if (args.size() != 3) {
    consolePrintHelp(args);
    return;
  }
  int32_t position = CM_Normal;
  int32_t target = CM_Normal;
  // Both names must match before either field changes, so "cam_mode Static Bogus" leaves both
  // modes as they were.
  if (!findMode(args[1], position) || !findMode(args[2], target)) {
    consolePrint(kUnknownMode);
    return;
  }
  gameCamera.positionMode = position;
  gameCamera.targetMode = target;
}

void camOffsetCommand(const ConsoleArgs& args) {
  // All three coordinates are parsed into this local before the assignment, so one bad number
  // leaves objectOffset unchanged.
  irr::core::vector3df offset;
  if (args.size() != 4 || !readFloat(args[1], offset.X) || !readFloat(args[2], offset.Y) ||
      !readFloat(args[3], offset.Z)) {
    consolePrintHelp(args);
    return;
  }
  gameCamera.objectOffset = offset;
}

void shakeCommand(const ConsoleArgs& args) {
  double added = 0.0;
  if (args.size() != 2 || !readDecimalNumber(args[1], added)) {
    consolePrintHelp(args);
    return;
  }
  // The amount is added to the current shake, so shake 2 followed by "shake 3" gives 5, and
  // negative amounts reduce it. The sum is taken in double and then narrowed.
  const float strength = static_cast<float>(static_cast<double>(gameCamera.shake) + added);
  // A sum that is not finite after narrowing is refused with the help, and shake keeps its value.
  if (!std::isfinite(strength)) {
    consolePrintHelp(args);
    return;
  }
  gameCamera.shake = strength;
}
