/*
 * Tests EventHandler, which runs the handlers registered for an event's type in order and stops at
 * the first that returns true. They also cover logTextEventHandler's level filter and the server's
 * table built by registerEventHandlers, including its order. Further tests check that
 * closeDeviceGlobals resets the view cursor, that the developer fly-camera keys work, and that the
 * GUI click sound plays. The tests share process globals: eventHandler, viewCursor, gameCamera,
 * developerViewInput, soundDevice and gfxResources. Each test restores or clears whatever it
 * changes so later tests start from the same state.
 */
#include "app/base/event_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/engine_start.h"
#include "gfx/game_camera.h"
#include "gui/base/gui_callbacks.h"
#include "ui/developer_input.h"
#include "ui/view_input.h"
#include "audio/sound.h"
#include "audio/sound_device.h"
#include "gfx/gfx_resources.h"
#include "core/log.h"
#include "support/log_capture.h"
#include "support/fake_engine_logger.h"

namespace event_handler_test {

namespace {

// Records which of the free handlers below ran, in call order; each dispatch is preceded by a
// clear so a trace holds only that one event.
std::vector<int> calls;
// The comma expression appends first and then returns false, so this handler declines and dispatch
// moves on to the next one.
bool declineOne(const irr::SEvent&) { return calls.push_back(1), false; }
bool consumeTwo(const irr::SEvent&) { return calls.push_back(2), true; }
bool consumeThree(const irr::SEvent&) { return calls.push_back(3), true; }

// Value-initialised, so every field except the type is zero.
irr::SEvent eventOf(irr::EEVENT_TYPE type) {
  irr::SEvent event{};
  event.EventType = type;
  return event;
}

TEST(EventHandler, HandlersRunInOrderUntilOneConsumes) {
  EventHandler handler;
  EXPECT_FALSE(handler.OnEvent(eventOf(irr::EET_KEY_INPUT_EVENT)));  // no handlers

  handler.addEventHandler(irr::EET_KEY_INPUT_EVENT, declineOne);
  // A null entry sits between two real handlers; the expected trace {1, 2} and the absence of a
  // crash show dispatch passes over it.
  handler.addEventHandler(irr::EET_KEY_INPUT_EVENT, nullptr);
  handler.addEventHandler(irr::EET_KEY_INPUT_EVENT, consumeTwo);
  handler.addEventHandler(irr::EET_KEY_INPUT_EVENT, consumeThree);
  handler.addEventHandler(irr::EET_MOUSE_INPUT_EVENT, declineOne);

  calls.clear();
  // consumeTwo returns true, so consumeThree never runs: the trace stops at 1, 2.
  EXPECT_TRUE(handler.OnEvent(eventOf(irr::EET_KEY_INPUT_EVENT)));
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  calls.clear();
  // The mouse list holds only the declining handler, so the result is false after one call.
  EXPECT_FALSE(handler.OnEvent(eventOf(irr::EET_MOUSE_INPUT_EVENT)));
  EXPECT_EQ(calls, (std::vector<int>{1}));
  calls.clear();
  // A type with no registered list returns false without calling anything.
  EXPECT_FALSE(handler.OnEvent(eventOf(irr::EET_GUI_EVENT)));
  EXPECT_TRUE(calls.empty());
}

TEST(EventHandler, LogTextIsConsumedAndLoggedFromTheLogLevelUp) {
  // With the logger at warning level, the information case stays silent. The global is reset to
  // null at the end so no later code reaches this stack object.
  FakeEngineLogger logger(irr::ELL_WARNING);
  setEngineLogger(&logger);
  LogCapture log;
  struct Case {
    irr::ELOG_LEVEL level;
    const char* text;
    bool logged;
  };
  const Case cases[] = {
      {irr::ELL_INFORMATION, "Irrlicht Engine version 1.8.5", false},  // below warnings
      {irr::ELL_WARNING, "a warning", true},
      {irr::ELL_ERROR, "an error", true},
      {irr::ELL_ERROR, "", false},
  };
  for (const Case& c : cases) {
    irr::SEvent event = eventOf(irr::EET_LOG_TEXT_EVENT);
    event.LogEvent.Text = c.text;
    event.LogEvent.Level = c.level;
    // The handler consumes every log event, whether or not it prints it.
    EXPECT_TRUE(logTextEventHandler(event)) << c.text;
    // Each take yields only the text since the previous take, with a trailing newline when
    // printed.
    EXPECT_EQ(log.take(), c.logged ? std::string(c.text) + "\n" : "") << c.text;
  }
  setEngineLogger(nullptr);
}

}  // namespace

namespace {

// Fills the global eventHandler, which is cleared at the end so other tests see an empty table.
TEST(EventHandler, ServerTableConsumesEveryKeyAndLogLine) {
  registerEventHandlers();
  irr::SEvent key = eventOf(irr::EET_KEY_INPUT_EVENT);
  key.KeyInput.Key = irr::KEY_KEY_A;
  key.KeyInput.PressedDown = true;
  EXPECT_TRUE(eventHandler.OnEvent(key));  // no GUI, no binding: the last handler takes it

  irr::SEvent log = eventOf(irr::EET_LOG_TEXT_EVENT);
  log.LogEvent.Text = "";
  log.LogEvent.Level = irr::ELL_ERROR;
  EXPECT_TRUE(eventHandler.OnEvent(log));

  // The mouse event places the strategic view's cursor (at the corner):
  // put back as it was, or later sessions of the process scroll at the edge.
  const ViewCursor cursor = viewCursor;
  EXPECT_FALSE(eventHandler.OnEvent(eventOf(irr::EET_MOUSE_INPUT_EVENT)));
  viewCursor = cursor;
  irr::SEvent gui = eventOf(irr::EET_GUI_EVENT);
  gui.GUIEvent.Caller = nullptr;
  // With no caller, the GUI event passes through both GUI handlers unconsumed.
  EXPECT_FALSE(eventHandler.OnEvent(gui));
  eventHandler.clear();
}

// Handlers of the server's table that the tests can name; the others sit
// between them.
// A device's close forgets where its cursor was: the next device's view
// does not edge-scroll from a place only the last one's mouse events gave.
TEST(EventHandler, ClosingTheDeviceForgetsTheCursor) {
  // A null device of 640 by 480 whose events go to logOnlyReceiver gives closeDeviceGlobals
  // something to close.
  irr::IrrlichtDevice* device = createNullDevice(640, 480, &logOnlyReceiver);
  ASSERT_NE(device, nullptr);
  viewCursor.position = irr::core::position2di(0, 0);
  viewCursor.known = true;
  viewCursor.visible = false;
  // Resets the cursor: known becomes false and visible becomes true, whatever they held before.
  closeDeviceGlobals(device);
  EXPECT_FALSE(viewCursor.known);
  EXPECT_TRUE(viewCursor.visible);
}

TEST(EventHandler, ServerTableRegistersTheHandlersInTheTablesOrder) {
  // Clearing first keeps entries from earlier registrations out of the lists.
  eventHandler.clear();
  registerEventHandlers();
  // The lists are copied out before the clear below, so the comparisons read the registered order.
  const std::vector<EventHandlerFunction> logs = eventHandler.handlersOf(irr::EET_LOG_TEXT_EVENT);
  const std::vector<EventHandlerFunction> keys = eventHandler.handlersOf(irr::EET_KEY_INPUT_EVENT);
  const std::vector<EventHandlerFunction> mice = eventHandler.handlersOf(irr::EET_MOUSE_INPUT_EVENT);
  const std::vector<EventHandlerFunction> guis = eventHandler.handlersOf(irr::EET_GUI_EVENT);
  eventHandler.clear();
  EXPECT_EQ(logs, (std::vector<EventHandlerFunction>{logTextEventHandler}));
  // GUI, fly-camera keys, bindings, the catch-all.
  ASSERT_EQ(keys.size(), 4u);
  // Slots 0 and 2 are not compared; only the handlers the test can name are checked.
  EXPECT_EQ(keys[1], onCameraMoveKey);
  EXPECT_EQ(keys[3], consumeEvent);
  // GUI, point probe, strategic view.
  ASSERT_EQ(mice.size(), 3u);
  EXPECT_EQ(mice[1], onDebugPointClicked);
  EXPECT_EQ(mice[2], onViewMouseEvent);
  EXPECT_EQ(guis, (std::vector<EventHandlerFunction>{playGuiClickSound, dispatchGuiCallback}));
}

// Builds a key event with only the key and the pressed state set; every other field stays zero.
irr::SEvent keyEvent(irr::EKEY_CODE code, bool pressed) {
  irr::SEvent key = eventOf(irr::EET_KEY_INPUT_EVENT);
  key.KeyInput.Key = code;
  key.KeyInput.PressedDown = pressed;
  return key;
}

irr::SEvent mouseEvent(irr::EMOUSE_INPUT_EVENT kind) {
  irr::SEvent mouse = eventOf(irr::EET_MOUSE_INPUT_EVENT);
  mouse.MouseInput.Event = kind;
  return mouse;
}

// The developer switch is off in the server: both handlers decline every
// event and leave the camera alone.
TEST(DeveloperInput, WithTheSwitchOffBothHandlersDeclineEverything) {
  // A precondition, not a setting: the switch must already be off.
  ASSERT_FALSE(developerViewInput);
  // The whole camera is copied, but only moveInput is compared afterwards.
  const GameCamera kept = gameCamera;
  for (irr::EKEY_CODE code : {irr::KEY_KEY_W, irr::KEY_KEY_A, irr::KEY_KEY_Q, irr::KEY_UP, irr::KEY_ESCAPE})
    for (bool pressed : {true, false})
      EXPECT_FALSE(onCameraMoveKey(keyEvent(code, pressed))) << code;
  EXPECT_EQ(gameCamera.moveInput, kept.moveInput);
  LogCapture log;
  for (irr::EMOUSE_INPUT_EVENT kind : {irr::EMIE_LMOUSE_PRESSED_DOWN, irr::EMIE_RMOUSE_PRESSED_DOWN, irr::EMIE_MOUSE_MOVED})
    EXPECT_FALSE(onDebugPointClicked(mouseEvent(kind))) << kind;
  // Neither the button presses nor the move should write anything to the log.
  EXPECT_EQ(log.take(), "");
}

TEST(DeveloperInput, SwitchedOnTheFlyKeysHoldTheCameraMovesAsTheKeyActionsDo) {
  struct Case {
    irr::EKEY_CODE key;
    irr::core::vector3df held;  // moveInput while pressed
  };
  // Each key holds one axis of moveInput at plus or minus one. For example, W gives Z = -1 and Q
  // gives Y = -1.
  const Case cases[] = {
      {irr::KEY_KEY_W, {0, 0, -1}}, {irr::KEY_KEY_S, {0, 0, 1}}, {irr::KEY_KEY_A, {-1, 0, 0}},
      {irr::KEY_KEY_D, {1, 0, 0}},  {irr::KEY_KEY_E, {0, 1, 0}}, {irr::KEY_KEY_Q, {0, -1, 0}},
  };
  const irr::core::vector3df kept = gameCamera.moveInput;
  developerViewInput = true;
  for (const Case& c : cases) {
    // Zeroing before each key makes the held value reflect that key alone.
    gameCamera.moveInput.set(0, 0, 0);
    EXPECT_TRUE(onCameraMoveKey(keyEvent(c.key, true))) << c.key;
    EXPECT_EQ(gameCamera.moveInput, c.held) << c.key;
    EXPECT_TRUE(onCameraMoveKey(keyEvent(c.key, false))) << c.key;
    // Releasing the key brings the move back to zero.
    EXPECT_EQ(gameCamera.moveInput, irr::core::vector3df(0, 0, 0)) << c.key;
  }
  // Releasing A while D is held keeps the move to the right.
  EXPECT_TRUE(onCameraMoveKey(keyEvent(irr::KEY_KEY_D, true)));
  EXPECT_TRUE(onCameraMoveKey(keyEvent(irr::KEY_KEY_A, false)));
  // Only X is checked: D's +1 survives because releasing A does not cancel it.
  EXPECT_EQ(gameCamera.moveInput.X, 1.0f);
  // Other keys go on to the bindings.
  EXPECT_FALSE(onCameraMoveKey(keyEvent(irr::KEY_UP, true)));
  // Restores both globals so later tests see the switch off and the original move.
  developerViewInput = false;
  gameCamera.moveInput = kept;
}

}  // namespace

}  // namespace event_handler_test

// GUI click sound.
namespace event_handler_test {

namespace {

// A silent device that counts the sounds asked of it.
class CountingSoundDevice : public audio::CDummySoundDevice {
 public:
  // Records the requested source and checks it is played once and unpaused. It returns null, so
  // there is no sound object to release.
  audio::ISound* createSound(audio::ISoundSource* source, bool loop, bool paused) override {
    created.push_back(source);
    EXPECT_FALSE(loop);
    EXPECT_FALSE(paused);
    return nullptr;
  }
  std::vector<audio::ISoundSource*> created;
};

// A minimal source, so the test can register a distinct pointer under the click name.
class FakeSource : public audio::ISoundSource {
 public:
  explicit FakeSource(audio::ISoundDevice* device) : ISoundSource(device) {}
  void setVolume(float) override {}
  float getVolume() override { return 1.0f; }
};

std::vector<int> guiCodes;
// Registered after playGuiClickSound, it proves the event was passed on by recording its type and
// consuming it.
bool recordGuiEvent(const irr::SEvent& event) {
  guiCodes.push_back(static_cast<int>(event.GUIEvent.EventType));
  return true;
}

TEST(GuiClickSound, ClicksPlayButtonClkOnceAndPassTheEventOn) {
  // Installed as the global sound device until the end of the test, when the previous one is put
  // back.
  auto* device = new CountingSoundDevice;
  audio::ISoundDevice* kept = soundDevice;
  soundDevice = device;
  auto* click = new FakeSource(device);

  EventHandler handler;
  handler.addEventHandler(irr::EET_GUI_EVENT, playGuiClickSound);
  handler.addEventHandler(irr::EET_GUI_EVENT, recordGuiEvent);
  irr::SEvent gui = eventOf(irr::EET_GUI_EVENT);
  gui.GUIEvent.Caller = nullptr;

  struct Case {
    int code;
    bool registered;
    size_t plays;
  };
  // Each case gives a GUI event code, whether "button_clk" is registered, and how many sounds are
  // expected. The last case shows that a code which plays when registered plays nothing without
  // the name.
  const Case cases[] = {{5, true, 1},  {6, true, 1},  {10, true, 1}, {19, true, 1}, {28, true, 1},
                        {0, true, 0},  {2, true, 0},  {7, true, 0},  {27, true, 0}, {5, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Emptied each case so the registered flag alone decides whether the name exists.
    gfxResources.sounds.clear();
    if (c.registered)
      NamedVar<audio::ISoundSource*>::getOrAdd(gfxResources.sounds, L"button_clk").value = click;
    device->created.clear();
    guiCodes.clear();
    gui.GUIEvent.EventType = static_cast<irr::gui::EGUI_EVENT_TYPE>(c.code);
    // The true result comes from recordGuiEvent, which sees every code whether or not a sound
    // played.
    EXPECT_TRUE(handler.OnEvent(gui));  // the next handler took it
    EXPECT_EQ(guiCodes, std::vector<int>{c.code});
    EXPECT_EQ(device->created.size(), c.plays);
    if (c.plays == 1) {
      // The sound played is the source registered under the name.
      EXPECT_EQ(device->created[0], click);
    }
  }

  // The server's table plays it too, ahead of the GUI callbacks.
  NamedVar<audio::ISoundSource*>::getOrAdd(gfxResources.sounds, L"button_clk").value = click;
  registerEventHandlers();
  device->created.clear();
  gui.GUIEvent.EventType = irr::gui::EGET_BUTTON_CLICKED;
  // The callback dispatcher declines an event with no caller, so the result is false even though
  // the click still plays.
  EXPECT_FALSE(eventHandler.OnEvent(gui));
  EXPECT_EQ(device->created.size(), 1u);
  eventHandler.clear();

  gfxResources.sounds.clear();
  // The table is emptied before the source is dropped, so no entry keeps the released pointer. The
  // old device is restored before this one is dropped.
  click->drop();
  soundDevice = kept;
  device->drop();
}

}  // namespace

}  // namespace event_handler_test
