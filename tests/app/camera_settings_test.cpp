// config.cfg's camera settings reach the game camera at start-up.
#include "app/camera_settings.h"

#include <gtest/gtest.h>

#include <irrlicht.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/base/config.h"
#include "core/ini_file.h"
#include "gfx/game_camera.h"
#include "support/scratch_dir.h"

namespace camera_settings_test {

namespace {

class CameraSettingsTest : public ::testing::Test {
 protected:
  // gameCamera is process-wide, so each test keeps a copy of it and TearDown puts that copy back.
  void SetUp() override { kept_ = gameCamera; }
  void TearDown() override {
    gameCamera.node = nullptr;
    gameCamera = kept_;
    // The config globals go back to the values the empty-file case expects as defaults, so the
    // next test starts from them.
    bFreeformCamera = true;
    fVerticalSensitivity = fHorizontalSensitivity = 0.25f;
    fZoomSpeed = 0.8f;
    fMoveSpeed = fPanSpeed = 1.0f;
  }

  // Reads `text` as config.cfg the way start-up does, then applies it.
  void start(const std::string& text) {
    // Binary mode keeps the CRLF line ends the tests write, so the reader meets exactly the text
    // given.
    const std::filesystem::path path = scratchDir() / "config.cfg";
    std::ofstream(path, std::ios::binary) << text;
    IniFile store;
    ASSERT_TRUE(readConfigFile(path.string(), store));
    // The keys are read into the config globals, which TearDown resets, and applying them is the
    // step whose effect on gameCamera the tests check.
    readConfigKeys(store, ConfigEnvironment());
    applyCameraSettings();
  }

  GameCamera kept_;
};

TEST_F(CameraSettingsTest, UnusualValuesReachTheCameraAsWritten) {
  // Negative and large values are passed through as written, with no clamping to a usual range.
  start(
      "[General]\r\nbFreeformCamera = FALSE\r\n"
      "[Controls]\r\nfVerticalSensitivity = -0.75\r\nfHorizontalSensitivity = 3.5\r\n"
      "fZoomSpeed = 1.25\r\nfMoveSpeed = 0.05\r\nfPanSpeed = -2\r\n");
  EXPECT_FALSE(gameCamera.freeform);
  EXPECT_FLOAT_EQ(gameCamera.verticalSensitivity, -0.75f);
  EXPECT_FLOAT_EQ(gameCamera.horizontalSensitivity, 3.5f);
  EXPECT_FLOAT_EQ(gameCamera.zoomSpeed, 1.25f);
  EXPECT_FLOAT_EQ(gameCamera.moveSpeed, 0.05f);
  EXPECT_FLOAT_EQ(gameCamera.panSpeed, -2.0f);

  // An empty file gives the defaults back.
  start("");
  EXPECT_TRUE(gameCamera.freeform);
  EXPECT_FLOAT_EQ(gameCamera.verticalSensitivity, 0.25f);
  EXPECT_FLOAT_EQ(gameCamera.horizontalSensitivity, 0.25f);
  EXPECT_FLOAT_EQ(gameCamera.zoomSpeed, 0.8f);
  EXPECT_FLOAT_EQ(gameCamera.moveSpeed, 1.0f);
  EXPECT_FLOAT_EQ(gameCamera.panSpeed, 1.0f);
}

// A change of the free-form switch while a camera node is bound turns the
// view to where the node looks.
TEST_F(CameraSettingsTest, AFreeformChangeResetsTheViewOfABoundNode) {
  irr::IrrlichtDevice* device = irr::createDevice(irr::video::EDT_NULL);
  ASSERT_NE(device, nullptr);
  // The camera sits at the origin and looks at (0,10,10), that is 10 up for every 10 ahead, which
  // is a pitch of 45 degrees.
  irr::scene::ICameraSceneNode* node = device->getSceneManager()->addCameraSceneNode(
      nullptr, irr::core::vector3df(0, 0, 0), irr::core::vector3df(0, 10, 10));
  gameCamera.freeform = true;
  gameCamera.node = node;
  // Pitch starts at zero, so a result of 45 can only come from the node's direction being read
  // back when freeform turns off.
  gameCamera.pitch = 0.0f;
  start("[General]\r\nbFreeformCamera = false\r\n");
  EXPECT_FALSE(gameCamera.freeform);
  EXPECT_NEAR(gameCamera.pitch, 45.0f, 0.01f) << "the angles follow the node";
  // The node belongs to this device's scene, so it is unbound before the device is dropped.
  gameCamera.node = nullptr;
  device->drop();
}

}  // namespace

}  // namespace camera_settings_test
