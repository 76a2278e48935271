// The built-in key actions: which names have one, what a press and a
// release do, and what each refuses: explore, the sub-selection, pause, the
// camera's held inputs, the fleets, the modifiers, and screenshots.
#include <gtest/gtest.h>
#include <irrlicht.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/base/console.h"
#include "app/base/session_state.h"
#include "context_menu_fixture.h"
#include "selection_order.h"
#include "core/user_folders.h"
#include "gfx/game_camera.h"
#include "support/scratch_dir.h"
#include "ui/key_action_callbacks.h"
#include "universe/orders/fleet_ai.h"
#include "universe/orders/movement_orders.h"

namespace keyactionstest {

namespace {

using contextmenutest::ContextMenuTest;

// A flag byte without the KF_Pressed bit is a release; the tests OR modifier bits such as KF_Shift
// onto kPress to send a modified press.
constexpr uint8_t kPress = KF_Pressed;
constexpr uint8_t kRelease = 0;

// Looks the action up by name and records a failure when no callback exists, returning false then
// instead of calling a null pointer; otherwise it returns the callback's own result, which the
// tests read as whether the key was used.
bool key(const wchar_t* name, uint8_t flags) {
  NativeKeyAction::Callback callback = keyActionCallback(name);
  EXPECT_NE(callback, nullptr) << "no action";
  return callback != nullptr && callback(flags);
}

class KeyActionTest : public ContextMenuTest {
 protected:
  // gameCamera's inputs and the screenshot source outlive each test, so they are zeroed here;
  // without this, an axis left held or a picture source left set would leak into the next test.
  void TearDown() override {
    gameCamera.moveInput.set(0, 0, 0);
    gameCamera.worldMoveInput.set(0, 0, 0);
    gameCamera.rotateInput.set(0, 0, 0);
    setScreenshotSource(nullptr);
    ContextMenuTest::TearDown();
  }
};

// Each of the 32 names must find a callback, and no two may share one; the lookup is exact, so a
// different case, a bare prefix or an empty name finds nothing.
TEST(KeyActionCallbacks, EveryActionOfTheTableButRepeatModeHasItsOwnCallback) {
  const wchar_t* const names[] = {
      L"screenshot",         L"console",           L"pause",          L"unit_explore",
      L"unit_colonize",      L"unit_defend",       L"cancel_orders",  L"make_fleet",
      L"join_nearest_fleet", L"deselect_all",      L"next_subselection", L"select_nearest_fleet",
      L"zoom_to_object",     L"camera_reset",      L"camera_up",      L"camera_down",
      L"camera_left",        L"camera_right",      L"camera_forward", L"camera_backward",
      L"camera_world_up",    L"camera_world_down", L"camera_world_left", L"camera_world_right",
      L"camera_world_forward", L"camera_world_backward", L"camera_rot_up", L"camera_rot_down",
      L"camera_rot_left",    L"camera_rot_right",  L"camera_rot_left_roll", L"camera_rot_right_roll",
  };
  std::set<NativeKeyAction::Callback> seen;
  for (const wchar_t* name : names) {
    NativeKeyAction::Callback callback = keyActionCallback(name);
    EXPECT_NE(callback, nullptr) << std::wstring(name).size();
    seen.insert(callback);
  }
  // 32 is the number of names above, so any two names sharing a function would make the set
  // smaller.
  EXPECT_EQ(seen.size(), 32u);
  for (const wchar_t* other : {L"repeat_mode", L"Screenshot", L"camera", L""})
    EXPECT_EQ(keyActionCallback(other), nullptr);
}

// Each row names one of the three input vectors through a member pointer, the axis it drives (0 X,
// 1 Y, 2 Z) and the sign a press gives it.
TEST_F(KeyActionTest, CameraActionsSetTheirAxisAndAReleaseKeepsTheOppositeKey) {
  const struct {
    const wchar_t* name;
    irr::core::vector3df GameCamera::*input;
    int axis;
    float value;
  } rows[] = {
      {L"camera_left", &GameCamera::moveInput, 0, -1},          {L"camera_right", &GameCamera::moveInput, 0, 1},
      {L"camera_down", &GameCamera::moveInput, 1, -1},          {L"camera_up", &GameCamera::moveInput, 1, 1},
      {L"camera_forward", &GameCamera::moveInput, 2, -1},       {L"camera_backward", &GameCamera::moveInput, 2, 1},
      {L"camera_world_left", &GameCamera::worldMoveInput, 0, -1}, {L"camera_world_right", &GameCamera::worldMoveInput, 0, 1},
      {L"camera_world_down", &GameCamera::worldMoveInput, 1, -1}, {L"camera_world_up", &GameCamera::worldMoveInput, 1, 1},
      {L"camera_world_forward", &GameCamera::worldMoveInput, 2, -1},
      {L"camera_world_backward", &GameCamera::worldMoveInput, 2, 1},
      {L"camera_rot_left", &GameCamera::rotateInput, 0, -1},    {L"camera_rot_right", &GameCamera::rotateInput, 0, 1},
      {L"camera_rot_up", &GameCamera::rotateInput, 1, -1},      {L"camera_rot_down", &GameCamera::rotateInput, 1, 1},
      {L"camera_rot_left_roll", &GameCamera::rotateInput, 2, -1},
      {L"camera_rot_right_roll", &GameCamera::rotateInput, 2, 1},
  };
  const auto component = [](const irr::core::vector3df& v, int axis) { return axis == 0 ? v.X : axis == 1 ? v.Y : v.Z; };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name, row.name + wcslen(row.name)));
    EXPECT_TRUE(key(row.name, kPress));
    // A press sets its axis to exactly -1 or +1 and the callback reports the key as used.
    EXPECT_EQ(component(gameCamera.*row.input, row.axis), row.value);
    // A squared length of 1 with one component at ±1 leaves the other two at 0.
    EXPECT_EQ((gameCamera.*row.input).getLengthSQ(), 1.0f);  // no other axis moved
    EXPECT_TRUE(key(row.name, kRelease));
    EXPECT_EQ((gameCamera.*row.input).getLengthSQ(), 0.0f);
  }
  // Both opposite keys held, the first let go: the second's direction stays.
  key(L"camera_left", kPress | KF_Shift);
  key(L"camera_right", kPress);
  key(L"camera_left", kRelease);
  EXPECT_EQ(gameCamera.moveInput.X, 1.0f);
  key(L"camera_right", kRelease);
  EXPECT_EQ(gameCamera.moveInput.X, 0.0f);
}

// With nothing selected a press leaves the index at 0. With three members the press steps 0 to 1,
// the release also steps (to 2), and a Control press wraps 2 back to 0, so releases and modifiers
// both count as steps.
TEST_F(KeyActionTest, NextSubselectionStepsOnPressAndReleaseAndStaysAtZeroWithNoMember) {
  key(L"next_subselection", kPress);
  EXPECT_EQ(getSubSelection(), 0u);  // nothing selected: no step below 0
  for (int i = 0; i < 3; ++i)
    select(ship());
  std::vector<uint32_t> steps{getSubSelection()};
  EXPECT_TRUE(key(L"next_subselection", kPress));
  steps.push_back(getSubSelection());
  EXPECT_TRUE(key(L"next_subselection", kRelease));
  steps.push_back(getSubSelection());
  EXPECT_TRUE(key(L"next_subselection", kPress | KF_Control));
  steps.push_back(getSubSelection());
  EXPECT_EQ(steps, (std::vector<uint32_t>{0, 1, 2, 0}));
}

// Pause reports the key as unused even though it acts; the first press sets both gameSpeed and the
// timer to 0, and the second press brings back the 2.5 they held before.
TEST_F(KeyActionTest, PauseTwiceRestoresTheSpeedSetBefore) {
  speedRampActive = false;
  gameSpeed = 2.5;
  engine.timer->setSpeed(2.5f);
  EXPECT_FALSE(key(L"pause", kPress));
  EXPECT_EQ(gameSpeed, 0.0);
  EXPECT_EQ(engine.timer->getSpeed(), 0.0f);
  key(L"pause", kRelease);  // a release changes nothing
  EXPECT_EQ(gameSpeed, 0.0);
  key(L"pause", kPress);
  EXPECT_EQ(gameSpeed, 2.5);
  EXPECT_EQ(engine.timer->getSpeed(), 2.5f);
  // gameSpeed and the timer are shared with later tests, so both go back to 1.
  gameSpeed = 1.0;
  engine.timer->setSpeed(1.0f);
}

// Systems sit at 0, 3000 and 1000; all four ships start at home, where red's own presence gives
// the home system weight 0 as an exploration target.
TEST_F(KeyActionTest, ExploreSendsShipsToTheNearestUnexploredSystemsAndStopsAtWeightZero) {
  solarSystem* home = system(0.0f);
  solarSystem* far = system(3000.0f);
  solarSystem* near = system(1000.0f);
  std::vector<TestObject*> ships;
  for (int i = 0; i < 4; ++i)
    ships.push_back(ship(red, home));  // red is present at home: weight 0 there

  // An empty selection and a release both report the key as unused, and the release gives no
  // order.
  EXPECT_FALSE(key(L"unit_explore", kPress));  // nothing selected
  for (TestObject* made : ships)
    select(made);
  // Reorders the vector into the order the action visits the selection, so ships[0] is the first
  // ship the action handles.
  selectionorder::sortInWalkOrder(ships);  // the nearest system goes to the first walked
  EXPECT_FALSE(key(L"unit_explore", kRelease));
  EXPECT_EQ(ships[0]->ai->getOrderCount(), 0u);
  EXPECT_TRUE(key(L"unit_explore", kPress));
  // Yields the target only when the ship holds exactly one order, so a stray extra order makes the
  // check fail instead of passing silently.
  const auto target = [](TestObject* made) -> generic_object* {
    return made->ai->getOrderCount() == 1 ? made->ai->getOrder(0)->getTarget() : nullptr;
  };
  // The first ship gets the nearer system at 1000, the second the one at 3000; with only home
  // (weight 0) left, the last two get nothing.
  EXPECT_EQ(target(ships[0]), near);
  EXPECT_EQ(target(ships[1]), far);
  EXPECT_EQ(ships[2]->ai->getOrderCount(), 0u);  // home weighs 0: the walk stops
  EXPECT_EQ(ships[3]->ai->getOrderCount(), 0u);
  ASSERT_NE(dynamic_cast<goto_order*>(ships[0]->ai->getOrder(0)), nullptr);

  // Planets only: no order, but the key is used.
  setSelection(nullptr);
  TestObject* world = object(red, OT_Planet, home);
  select(world);
  // A selection with no ships still counts as used but gives no order.
  EXPECT_TRUE(key(L"unit_explore", kPress));
  EXPECT_EQ(world->ai->getOrderCount(), 0u);
}

// Per row, the flags and whether the action reports the key used: cancel_orders takes only an
// unmodified or Control press, zoom refuses Shift and Alt, deselect_all refuses Control, and
// releases of defend, console and camera_reset are refused.
TEST_F(KeyActionTest, ModifiersAndNetworkClientsThatActionsRefuse) {
  TestObject* own = ship();
  select(own);
  const struct {
    const wchar_t* name;
    uint8_t flags;
    bool used;
  } rows[] = {
      {L"cancel_orders", kPress | KF_Shift, false}, {L"cancel_orders", kPress | KF_Alt, false},
      {L"cancel_orders", kPress | KF_Control, true}, {L"cancel_orders", kRelease, false},
      {L"zoom_to_object", kPress | KF_Shift, false}, {L"zoom_to_object", kPress | KF_Alt, false},
      {L"deselect_all", kPress | KF_Control, false}, {L"unit_defend", kRelease, false},
      {L"console", kRelease, false},                 {L"camera_reset", kRelease, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name, row.name + wcslen(row.name)) + " " + std::to_string(row.flags));
    EXPECT_EQ(key(row.name, row.flags), row.used);
  }
  // None of the rows above cleared the one selected ship; only the plain deselect_all press does.
  EXPECT_EQ(getSelectedObjectCount(), 1u);
  EXPECT_TRUE(key(L"deselect_all", kPress));
  EXPECT_EQ(getSelectedObjectCount(), 0u);

  // A network client forms no fleet.
  TestObject* other = ship();
  select(own);
  select(other);
  // With networkManager marked networked and connected, make_fleet refuses, and neither ship's AI
  // becomes a FleetAI.
  networkManager->isNetworked = networkManager->isConnected = true;
  EXPECT_FALSE(key(L"make_fleet", kPress));
  EXPECT_EQ(dynamic_cast<FleetAI*>(own->ai), nullptr);
  EXPECT_EQ(dynamic_cast<FleetAI*>(other->ai), nullptr);
  networkManager->isNetworked = networkManager->isConnected = false;
  EXPECT_TRUE(key(L"make_fleet", kPress));
  // Either ship may become the fleet's AI holder, so the check only needs one of the two to carry
  // a FleetAI.
  EXPECT_TRUE(dynamic_cast<FleetAI*>(own->ai) != nullptr || dynamic_cast<FleetAI*>(other->ai) != nullptr);
}

TEST_F(KeyActionTest, NearestFleetIsSelectedAndJoined) {
  // With no fleet the key still counts as used but selects nothing.
  EXPECT_TRUE(key(L"select_nearest_fleet", kPress));  // no fleet: nothing
  EXPECT_EQ(getSelectedObjectCount(), 0u);
  solarSystem* farSystem = system();
  std::vector<FleetAI*> fleets;
  // Two fleet leaders at x 5000 and x 10 in one system; the one at 10 is the one expected to be
  // picked.
  for (float x : {5000.0f, 10.0f}) {
    TestObject* leader = ship(red, farSystem);
    leader->position.set(x, 0, 0);
    show(leader);
    auto* fleet = new FleetAI(static_cast<UnitAI*>(leader->ai));
    leader->setAI(fleet);
    fleet->release();
    red->addFleet(fleet);
    fleets.push_back(fleet);
  }
  EXPECT_TRUE(key(L"select_nearest_fleet", kPress));
  ASSERT_EQ(getSelectedObjectCount(), 1u);
  // The selection holds the graphics of the chosen fleet's commander, not of a single ship.
  EXPECT_EQ(getSingleSelectedObject(), fleets[1]->commander->graphics);

  TestObject* loose = ship(red, farSystem);
  setSelection(show(loose));
  EXPECT_TRUE(key(L"join_nearest_fleet", kPress));
  EXPECT_EQ(static_cast<UnitAI*>(loose->ai)->fleet, fleets[1]);
  // With no active empire both fleet actions report the key as unused.
  activeEmpire = nullptr;
  EXPECT_FALSE(key(L"join_nearest_fleet", kPress));
  EXPECT_FALSE(key(L"select_nearest_fleet", kPress));
}

// Makes a 4×4 ARGB image through the driver, giving the screenshot action a picture when the null
// driver produces none.
irr::video::IImage* fakePicture() {
  return engine.driver->createImage(irr::video::ECF_A8R8G8B8, irr::core::dimension2du(4, 4));
}

TEST_F(KeyActionTest, ScreenshotsTakeTheFirstFreeNameAndSayWhere) {
  const std::filesystem::path folder = scratchDir() / "shots";
  std::filesystem::create_directories(folder);
  const UserFolders saved = userFolders;
  // The trailing slash matters because the expected console text below joins this folder and the
  // file name directly.
  userFolders.screenshots = (folder.string() + "/").c_str();
  setConsole(new Console(ui->gui()));
  // With 0001 and 0002 taken, the first free name is ScreenShot0003.png.
  for (const char* taken : {"ScreenShot0001.png", "ScreenShot0002.png"})
    std::ofstream(folder / taken) << "x";

  // The null driver has no picture: nothing is written.
  EXPECT_FALSE(key(L"screenshot", kPress));
  EXPECT_FALSE(std::filesystem::exists(folder / "ScreenShot0003.png"));

  setScreenshotSource(fakePicture);
  // A release writes nothing even once a picture is available.
  EXPECT_FALSE(key(L"screenshot", kRelease));
  EXPECT_FALSE(std::filesystem::exists(folder / "ScreenShot0003.png"));
  EXPECT_TRUE(key(L"screenshot", kPress));
  const std::filesystem::path written = folder / "ScreenShot0003.png";
  ASSERT_TRUE(std::filesystem::exists(written));
  // More than 8 bytes means more than just a PNG signature was written.
  EXPECT_GT(std::filesystem::file_size(written), 8u);
  std::wstring printed;  // the console wraps long lines
  for (const irr::core::stringw& line : console()->lines())
    printed += line.c_str();
  const std::wstring expected = L"Wrote out screenshot: " +
                                std::wstring(irr::core::stringw(userFolders.screenshots).c_str()) + L"ScreenShot0003.png";
  ASSERT_GE(printed.size(), expected.size());
  // Only the tail is compared because the message ends the joined console output, after whatever
  // came before it.
  EXPECT_EQ(printed.substr(printed.size() - expected.size()), expected);
  setConsole(nullptr);
  // Restores the folder settings saved at the start, because userFolders is shared with later
  // tests.
  userFolders = saved;
  std::filesystem::remove_all(folder);
}

}  // namespace

}  // namespace keyactionstest
