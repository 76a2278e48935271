/*
 * Console commands for view and camera settings, each taking ConsoleArgs with the command at
 * args[0] and its value at args[1]. Given no value, a command reports its current state and prints
 * its help. On/off commands go through toggleCommand, which accepts only 0 or 1. Float settings go
 * through valueCommand, which requires the number to be above a lower bound. The camera commands
 * fetch the scene's active camera on every call and stop at once when there is none.
 */
#include "app/view_commands.h"

#include <irrlicht.h>

#include <cmath>
#include <cwchar>
#include <limits>
#include <stdexcept>

#include "app/base/config.h"
#include "app/base/engine.h"
#include "app/base/startup.h"
#include "app/console_commands.h"
#include "gfx/base/color.h"
#include "gfx/render_group.h"
#include "ui/move_to_point.h"

using irr::core::stringw;

// Written only by zplane, which accepts only values above 2.
float depthPlaneRatio = 120000.0f;
bool empireColorsShown = true;
// Holds the cl_showfps choice even when no FPS text exists, so showFpsTextAsAsked can apply it to
// whatever text it is given.
bool fpsDisplayWanted = false;

namespace {

constexpr wchar_t kNoCamera[] = L"No camera to configure";
constexpr wchar_t kNotDecimal[] = L"  The 1st argument must be a decimal number";
constexpr wchar_t kCurrentValue[] = L" Current Value: ";

// "<name> <format>" with one number.
template <typename Number>
stringw formatted(const wchar_t* format, Number value) {
  wchar_t line[96];
  // The size passed is a count of wide characters (96), not bytes, so the output stays inside the
  // buffer.
  std::swprintf(line, sizeof line / sizeof line[0], format, value);
  return line;
}

// A decimal that a float holds.
bool readFloat(const stringw& text, float& value) {
  double number = 0.0;
  // The fabs test rejects values beyond the float range and also NaN, since every comparison with
  // NaN is false: 1e39 is refused and 3.5 is kept.
  if (!readDecimalNumber(text, number) || !(std::fabs(number) <= std::numeric_limits<float>::max()))
    return false;
  value = static_cast<float>(number);
  return true;
}

// A toggle of the table: alone reports (`report` writes or prints the line)
// and prints the help; 0 or 1 goes to `apply`; anything else is refused.
template <typename Report, typename Apply>
void toggleCommand(const ConsoleArgs& args, const wchar_t* refusal, Report report, Apply apply) {
  if (args.size() == 1) {
    report();
    consolePrintHelp(args);
    return;
  }
  int32_t value = -1;
  // Whole numbers other than 0 and 1, such as 2 or -1, are parsed but still refused; -1 is also
  // the value left when parsing fails.
  if (!readWholeToggle(args[1], value) || (value != 0 && value != 1)) {
    consolePrint(refusal);
    return;
  }
  apply(value == 1);
}

// A value of the table: alone prints "<format>" with `current` and the help;
// else the decimal must exceed `above`, or `refusal` is printed.
template <typename Current, typename Apply>
void valueCommand(const ConsoleArgs& args, const wchar_t* format, float above, const wchar_t* refusal,
                  Current current, Apply apply) {
  if (args.size() == 1) {
    // printf's %f reads a double, so current() is widened explicitly.
    consolePrint(formatted(format, static_cast<double>(current())));
    consolePrintHelp(args);
    return;
  }
  float value = 0.0f;
  // The bound is strict: with zplane's bound of 2, an argument of 2 is refused and 2.5 is
  // accepted.
  if (!readFloat(args[1], value) || !(value > above)) {
    consolePrint(refusal);
    return;
  }
  apply(value);
}

// Null when there is no scene or no active camera; every caller checks.
irr::scene::ICameraSceneNode* activeCamera() {
  return engine.scene != nullptr ? engine.scene->getActiveCamera() : nullptr;
}

}  // namespace

// Accepts only an optional leading '-' followed by digits, with at least one digit, before handing
// the text to parseSignedWideInt: "-5" passes, while "1.0", "+1" and "" fail.
bool readWholeToggle(const stringw& text, int32_t& value) {
  bool digit = false;
  for (irr::u32 i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c >= L'0' && c <= L'9')
      digit = true;
    else if (!(c == L'-' && i == 0))
      return false;
  }
  // Catches a text that is just "-".
  if (!digit)
    return false;
  value = parseSignedWideInt(text);
  return true;
}

void showFpsTextAsAsked(irr::gui::IGUIStaticText* text) {
  if (text != nullptr)
    text->setVisible(fpsDisplayWanted);
}

void antialiasCommand(const ConsoleArgs& args) {
  toggleCommand(
      args, L"cl_antialias only takes the values 0 and 1",
      [] { consolePrint(formatted(L"cl_antialias %i", bAntiAlias ? 1 : 0)); }, [](bool on) { bAntiAlias = on; });
}

void showFpsCommand(const ConsoleArgs& args) {
  toggleCommand(
      args, L"cl_showfps only takes the values 0 and 1",
      [] {
        // When the text exists, its actual visibility is reported rather than the stored wish.
        const bool shown = fpsText != nullptr ? fpsText->isVisible() : fpsDisplayWanted;
        consoleWrite(formatted(L"cl_showfps %i\n", shown ? 1 : 0));
      },
      [](bool on) {
        fpsDisplayWanted = on;
        // The new choice is stored first, so a later call to showFpsTextAsAsked also applies it.
        showFpsTextAsAsked(fpsText);
      });
}

void empireColorsCommand(const ConsoleArgs& args) {
  toggleCommand(
      args, L"cl_empire_colors only takes the values 0 and 1",
      [] { consoleWrite(formatted(L"cl_empire_colors %i\n", empireColorsShown ? 1 : 0)); },
      [](bool on) { empireColorsShown = on; });
}

void fovCommand(const ConsoleArgs& args) {
  // The camera is checked before the arguments, so a bare "fov" with no camera prints only
  // kNoCamera and no help.
  irr::scene::ICameraSceneNode* camera = activeCamera();
  if (camera == nullptr) {
    consolePrint(kNoCamera);
    return;
  }
  valueCommand(
      args, L"fov %.3f", 0.0f, L"fov must be greater than 0", [camera] { return camera->getFOV(); },
      [camera](float value) { camera->setFOV(value); });
}

void aspectCommand(const ConsoleArgs& args) {
  irr::scene::ICameraSceneNode* camera = activeCamera();
  if (camera == nullptr) {
    consolePrint(kNoCamera);
    return;
  }
  valueCommand(
      args, L"aspect %.3f", 0.0f, L"aspect must be greater than 0", [camera] { return camera->getAspectRatio(); },
      [camera](float value) { camera->setAspectRatio(value); });
}

void zplaneCommand(const ConsoleArgs& args) {
  valueCommand(
      args, L"zplane %.3f", 2.0f, L"zplane must be greater than 2", [] { return depthPlaneRatio; },
      [](float value) { depthPlaneRatio = value; });
}

void updateFalloffCommand(const ConsoleArgs& args) {
  valueCommand(
      args, L"update_falloff %.3f", 0.0f, L"update_falloff must be greater than 0", [] { return renderGroupFalloff(); },
      [](float value) { setRenderGroupFalloff(value); });
}

void setAmbientCommand(const ConsoleArgs& args) {
  // Anything other than exactly one argument prints only the help.
  if (args.size() != 2) {
    consolePrintHelp(args);
    return;
  }
  irr::video::SColor color;
  try {
    color = parseHexColor(args[1]);
  } catch (const std::invalid_argument& bad) {
    // Only std::invalid_argument is caught here; the message quotes the rejected text along with
    // parseHexColor's reason.
    consolePrint(stringw(L"Bad color '") + args[1] + L"': " + stringw(bad.what()));
    return;
  }
  // With no scene, a color that parsed is silently dropped.
  if (engine.scene != nullptr)
    engine.scene->setAmbientLight(irr::video::SColorf(color));
}

void setYOffsetCommand(const ConsoleArgs& args) {
  if (args.size() != 2) {
    consolePrintHelp(args);
    consolePrint(stringw(kCurrentValue) + formatted(L"%0.2f", static_cast<double>(moveTargetState.planeOffset)));
    return;
  }
  float height = 0.0f;
  if (!readFloat(args[1], height)) {
    consolePrint(kNotDecimal);
    return;
  }
  moveTargetState.planeOffset = height;
}

void videoModeCommand(const ConsoleArgs& args) {
  if (args.size() != 2) {
    consolePrintHelp(args);
    consolePrint(stringw(kCurrentValue) + formatted(L"%i", videoMode ? 1 : 0));
    return;
  }
  // The argument is not checked as a toggle: any non-zero result of parseSignedWideInt turns video
  // mode on.
  videoMode = parseSignedWideInt(args[1]) != 0;
}

void toggleGuiCommand(const ConsoleArgs& args) {
  if (args.size() != 1) {
    consolePrintHelp(args);
    return;
  }
  if (engine.gui == nullptr)
    return;
  irr::gui::IGUIElement* root = engine.gui->getRootGUIElement();
  // Hiding the root element hides the whole GUI beneath it; running the command again restores it.
  root->setVisible(!root->isVisible());
}
