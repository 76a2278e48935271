// The game camera's record (88 bytes) and the galaxy gas sprites' list in a
// saved game: their bytes, their reading back, and what a short file leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gfx/game_camera.h"
#include "gfx/gas_sprites.h"
#include "gfx/gfx_effects.h"
#include "platform/bit_stream.h"
#include "support/log_capture.h"
#include "support/save_bytes.h"
#include "universe/objects/game_object.h"
#include "universe/objects/object_registry.h"

namespace camera_and_gas_records_test {

namespace {

using irr::core::quaternion;
using irr::core::vector3df;

GameCamera sampleCamera() {
  GameCamera camera;
  camera.focusAnchor = vector3df(1, 2, 3);
  camera.objectOffset = vector3df(4, 5, 6);
  camera.targetOffset = vector3df(7, 8, 9);
  camera.orientation = quaternion(0.5f, 0.25f, 0.125f, 2.0f);
  camera.targetOrientation = quaternion(-1, -2, -4, -8);
  camera.positionMode = CM_Object;
  camera.targetMode = CM_ObjectForward;
  camera.zoomDistance = 1500.0f;
  camera.shake = 0.75f;
  return camera;
}

TEST(GameCameraTest, StartsAsTheViewExpects) {
  const GameCamera camera;
  EXPECT_EQ(camera.lastPosition, vector3df(1, 1, 1));
  EXPECT_EQ(camera.orientation, quaternion(0, 0, 0, 1));
  EXPECT_EQ(camera.targetOrientation, quaternion(0, 0, 0, 1));
  EXPECT_EQ(camera.positionMode, CM_Normal);
  EXPECT_EQ(camera.targetMode, CM_Normal);
  EXPECT_TRUE(camera.freeform);
  EXPECT_EQ(camera.verticalSensitivity, 0.25f);
  EXPECT_EQ(camera.horizontalSensitivity, 0.25f);
  EXPECT_EQ(camera.zoomSpeed, 0.8f);
  EXPECT_EQ(camera.moveSpeed, 1.0f);
  EXPECT_EQ(camera.panSpeed, 1.0f);
  EXPECT_EQ(camera.focus, nullptr);
  EXPECT_EQ(camera.node, nullptr);
}

TEST(GameCameraTest, RecordBytesAndReadingBack) {
  // Serialises the sample camera and checks its record byte for byte. The record is 88 bytes:
  // three vectors of 12, two quaternions of 16, two u32 modes, zoomDistance and shake, then a
  // 4-byte focus UID at offset 84.
  auto stream = SaveStream::createInMemory();
  sampleCamera().save(*stream);
  const Bytes body = writtenBody(*stream);
  ASSERT_EQ(body.size(), GameCamera::kRecordSize);
  // Every value is little-endian, so 1500.0f (0x44BB8000) shows as 0080BB44. The modes come out as
  // 2 for CM_Object and 3 for CM_ObjectForward. Quaternions are stored in constructor order, and
  // the orientation is stored as given even though it is not of unit length.
  EXPECT_EQ(hexText(body),
            hex("0000803F 00000040 00004040"           // focusAnchor
                "00008040 0000A040 0000C040"           // objectOffset
                "0000E040 00000041 00001041"           // targetOffset
                "0000003F 0000803E 0000003E 00000040"  // orientation
                "000080BF 000000C0 000080C0 000000C1"  // targetOrientation
                "02000000 03000000"                    // modes
                "0080BB44 0000403F"                    // zoomDistance, shake
                "00000000"));                          // no focus

  // Read back, and with a UID that names an object: no object can be shown
  // yet, so the camera keeps its loaded fields and no focus.
  generic_object* object = new generic_object(nullptr, nullptr, nullptr);
  // Copies the record and puts the object's UID into the focus slot, least significant byte first,
  // so a UID of 0x01020304 becomes 04 03 02 01 at bytes 84 to 87.
  Bytes withUid = body;
  for (int i = 0; i < 4; ++i)
    withUid[84 + i] = static_cast<uint8_t>(object->uid >> (8 * i));
  for (const Bytes* record : std::initializer_list<const Bytes*>{&body, &withUid}) {
    const Bytes file = withHeader(*record);
    auto reader = readerOver(file);
    GameCamera loaded;
    loaded.load(*reader);
    const GameCamera expected = sampleCamera();
    // Nothing left over shows that load consumes exactly the 88-byte record, no more and no less.
    EXPECT_EQ(reader->remaining(), 0u);
    EXPECT_EQ(loaded.focusAnchor, expected.focusAnchor);
    EXPECT_EQ(loaded.objectOffset, expected.objectOffset);
    EXPECT_EQ(loaded.targetOffset, expected.targetOffset);
    EXPECT_EQ(loaded.orientation, expected.orientation);
    EXPECT_EQ(loaded.targetOrientation, expected.targetOrientation);
    EXPECT_EQ(loaded.positionMode, expected.positionMode);
    EXPECT_EQ(loaded.targetMode, expected.targetMode);
    EXPECT_EQ(loaded.zoomDistance, expected.zoomDistance);
    EXPECT_EQ(loaded.shake, expected.shake);
    EXPECT_EQ(loaded.focus, nullptr);
  }
  object->drop();
  // The object is dropped first, then the registry is emptied, so later tests look up UIDs against
  // no registered objects.
  clearObjectRegistry();
}

TEST(GameCameraTest, OldSavesHoldTheFocusUidAloneAndShortRecordsFail) {
  // Before version 17: four bytes, nothing else read.
  const Bytes file = withHeader(hexBytes("07000000 AA"), 16);
  auto reader = readerOver(file);
  GameCamera camera = sampleCamera();
  camera.loadFocusUid(*reader);
  EXPECT_EQ(reader->remaining(), 1u);
  // The zoom distance is unchanged, so loadFocusUid writes no field except focus, and UID 7 names
  // no object here.
  EXPECT_EQ(camera.zoomDistance, 1500.0f);
  EXPECT_EQ(camera.focus, nullptr);

  // These 87 zero bytes are one short of a record, enough to make load raise the EOF save error.
  const Bytes cut = withHeader(Bytes(GameCamera::kRecordSize - 1, 0));
  auto shortReader = readerOver(cut);
  EXPECT_EQ(saveErrorOf([&] { camera.load(*shortReader); }), kSaveErrorEOF);
}

// Gas sprites and their effects live in global lists, so each test clears them on teardown to
// leave the next one starting empty.
class GasSpritesTest : public testing::Test {
 protected:
  void TearDown() override {
    clearGalaxyGasSprites();
    clearActiveGfxEffects();  // the billboards of gas display
  }
};

TEST_F(GasSpritesTest, RecordsAreSavedInCreationOrderAndComeBack) {
  auto empty = SaveStream::createInMemory();
  saveGalaxyGasSprites(*empty);
  // An empty list is just a u16 count of zero.
  EXPECT_EQ(hexText(writtenBody(*empty)), hex("00 00"));

  createGalaxyGasSprite(L"gas", 2.0f, vector3df(1, 2, 3), irr::video::SColor(0x80FF0000), 100.0f);
  createGalaxyGasSprite(L"cloud\u0100", 0.5f, vector3df(-1, 0, 0), irr::video::SColor(0xFFFFFFFF), 0.0f);
  auto stream = SaveStream::createInMemory();
  saveGalaxyGasSprites(*stream);
  const Bytes body = writtenBody(*stream);
  EXPECT_EQ(hexText(body), hex("0200"
                               "0300 00 676173 0000C842 00000040 0000FF80 0000803F 00000040 00004040"
                               "0600 01 6300 6C00 6F00 7500 6400 0001"
                               "00000000 0000003F FFFFFFFF 000080BF 00000000 00000000"));

  // Clearing first shows that the loaded sprites come from the bytes, not from sprites left in the
  // list.
  clearGalaxyGasSprites();
  EXPECT_TRUE(galaxyGasSprites().empty());
  const Bytes file = withHeader(body);
  auto reader = readerOver(file);
  loadGalaxyGasSprites(*reader);
  ASSERT_EQ(galaxyGasSprites().size(), 2u);
  const GasSpriteRecord first = galaxyGasSprites()[0];
  EXPECT_EQ(first.material, irr::core::stringw(L"gas"));
  EXPECT_EQ(first.size, 2.0f);
  EXPECT_EQ(first.fadeDistance, 100.0f);
  EXPECT_EQ(first.color.color, 0x80FF0000u);
  EXPECT_EQ(first.position, vector3df(1, 2, 3));
  EXPECT_EQ(galaxyGasSprites()[1].material, irr::core::stringw(L"cloud\u0100"));
}

// A stream with nothing written may have no buffer, and the null check turns that into empty
// Bytes.
Bytes streamBytes(const RakNet::BitStream& stream) {
  const uint8_t* data = stream.GetData();
  return data == nullptr ? Bytes() : Bytes(data, data + stream.GetNumberOfBytesUsed());
}

// The network record (137's body) is the save record's fields in network
// byte order, with a u32 count and the position as one reversed block.
TEST_F(GasSpritesTest, NetworkRecordsComeBackInOrder) {
  createGalaxyGasSprite(L"gas", 2.0f, vector3df(1, 2, 3), irr::video::SColor(0x80FF0000), 100.0f);
  createGalaxyGasSprite(L"c\u0100", 0.5f, vector3df(-1, 0, 0), irr::video::SColor(0xFFFFFFFF), 0.0f);
  RakNet::BitStream stream;
  writeGalaxyGasSprites(stream);
  // Here the count is a big-endian u32 and the character count a single byte, while characters
  // stay two bytes little-endian ("0001" is U+0100). The floats and color are big-endian, and the
  // reversed position block puts z first: 3, 2, 1 for the first sprite and 0, 0, -1 for the
  // second.
  EXPECT_EQ(hexText(streamBytes(stream)), hex("00000002"
                                              "03 6700 6100 7300 42C80000 40000000 80FF0000 40400000 40000000 3F800000"
                                              "02 6300 0001 00000000 3F000000 FFFFFFFF 00000000 00000000 BF800000"));
  clearGalaxyGasSprites();
  EXPECT_EQ(readGalaxyGasSprites(stream), 2u);
  const std::vector<GasSpriteRecord> read = galaxyGasSprites();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].material, irr::core::stringw(L"gas"));
  EXPECT_EQ(read[0].size, 2.0f);
  EXPECT_EQ(read[0].fadeDistance, 100.0f);
  EXPECT_EQ(read[0].color.color, 0x80FF0000u);
  EXPECT_EQ(read[0].position, vector3df(1, 2, 3));
  EXPECT_EQ(read[1].material, irr::core::stringw(L"c\u0100"));
  EXPECT_EQ(read[1].position, vector3df(-1, 0, 0));
}

// A count that promises more than the message holds, and a message cut at
// any length: the complete records before the cut make sprites, nothing
// more.
TEST_F(GasSpritesTest, ACutNetworkListKeepsItsCompleteRecords) {
  // All three names have the same length, so every record has the same size. That is 1 + 4×2 + 4 +
  // 4 + 4 + 12 = 33 bytes, after the 4-byte count.
  for (int i = 0; i < 3; ++i)
    createGalaxyGasSprite(L"mist", 1.0f, vector3df(static_cast<float>(i), 0, 0), irr::video::SColor(0), 5.0f);
  RakNet::BitStream written;
  writeGalaxyGasSprites(written);
  clearGalaxyGasSprites();
  Bytes bytes = streamBytes(written);
  const size_t recordSize = (bytes.size() - 4) / 3;

  Bytes promisingTen = bytes;
  // Byte 3 is the low byte of the big-endian count, so this claims ten records while only three
  // follow.
  promisingTen[3] = 10;
  RakNet::BitStream ten(promisingTen.data(), promisingTen.size(), false);
  EXPECT_EQ(readGalaxyGasSprites(ten), 3u);
  EXPECT_EQ(galaxyGasSprites().size(), 3u);

  for (size_t length = 0; length < bytes.size(); ++length) {
    clearGalaxyGasSprites();
    RakNet::BitStream cut(bytes.data(), length, false);
    // With 3 bytes the count is incomplete, giving 0. With 40 bytes, (40 − 4) / 33 = 1, so one
    // record is complete.
    const unsigned expected = length < 4 ? 0u : static_cast<unsigned>((length - 4) / recordSize);
    EXPECT_EQ(readGalaxyGasSprites(cut), expected) << length;
    EXPECT_EQ(galaxyGasSprites().size(), expected) << length;
  }
}

// A server's list holds at most as many sprites as a saved game: past that
// the client logs and drops the rest of the list.
TEST_F(GasSpritesTest, ANetworkListStopsAtItsBound) {
  // These cases check exactly at the bound, where every record is made and nothing is logged, and
  // one past it, where only kMaxNetGasSprites are made and the rest are dropped with a log line.
  struct Case {
    uint32_t records;
    unsigned made;
    bool logged;
  } const cases[] = {{kMaxNetGasSprites, kMaxNetGasSprites, false}, {kMaxNetGasSprites + 1, kMaxNetGasSprites, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    clearGalaxyGasSprites();
    RakNet::BitStream list;
    list.Write(c.records);
    for (uint32_t i = 0; i < c.records; ++i) {
      // Each minimal record follows the network layout: an empty name, fadeDistance, size, a zero
      // color, and the position as a reversed block.
      list.Write(uint8_t{0});  // no material name
      list.Write(1.0f);
      list.Write(1.0f);
      list.Write(uint32_t{0});
      const float block[3] = {static_cast<float>(i), 0.0f, 0.0f};
      list.WriteReversedBlock(block, sizeof block);
    }
    LogCapture log;
    EXPECT_EQ(readGalaxyGasSprites(list), c.made);
    EXPECT_EQ(galaxyGasSprites().size(), c.made);
    const std::string said = log.take();
    EXPECT_EQ(said.find("Gas sprites: the server sent") != std::string::npos, c.logged) << said;
  }
  clearGalaxyGasSprites();
}

TEST_F(GasSpritesTest, AShortListKeepsTheSpritesReadBeforeIt) {
  createGalaxyGasSprite(L"a", 1.0f, vector3df(), irr::video::SColor(0), 0.0f);
  createGalaxyGasSprite(L"b", 1.0f, vector3df(), irr::video::SColor(0), 0.0f);
  auto stream = SaveStream::createInMemory();
  saveGalaxyGasSprites(*stream);
  clearGalaxyGasSprites();
  // memoryBytes holds the whole file including its header, so it is read directly without
  // withHeader. Cutting one byte leaves the second record incomplete.
  Bytes file = stream->memoryBytes();
  file.resize(file.size() - 1);
  auto reader = readerOver(file);
  EXPECT_EQ(saveErrorOf([&] { loadGalaxyGasSprites(*reader); }), kSaveErrorEOF);
  // The first sprite stays after the EOF error, so records are added one by one as they are read,
  // and a failure keeps those already made.
  ASSERT_EQ(galaxyGasSprites().size(), 1u);
  EXPECT_EQ(galaxyGasSprites()[0].material, irr::core::stringw(L"a"));
}

}  // namespace

}  // namespace camera_and_gas_records_test
