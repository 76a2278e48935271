/*
 * Keeps a global, lock-guarded list of gas sprite records and, while gas display is on, pairs each
 * new record with a fading billboard on the active effect list. createGalaxyGasSprite is the only
 * place records are added. The save-file reader and the network reader both replay records through
 * it, so a loaded or received sprite is recorded and shown just like a scripted one. Writers
 * stream from a copy taken by galaxyGasSprites, so the lock is never held while a stream is
 * written. Each frame, the billboard's update works out its alpha from the camera's distance and
 * the cursor's distance.
 */
#include "gfx/gas_sprites.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "app/base/config.h"
#include "app/base/engine.h"
#include "core/log.h"
#include "core/net_encoders.h"
#include "core/save_stream.h"
#include "gfx/game_camera.h"
#include "gfx/gfx_resources.h"
#include "platform/bit_stream.h"

namespace {

// Equals the largest value of the u16 count written by saveGalaxyGasSprites, so the cast there
// cannot wrap.
constexpr size_t kMaxSavedSprites = 0xFFFF;

// Longest material name a network record carries.
constexpr unsigned kMaxNetMaterialLength = 255;

// A billboard shows only from this alpha on.
constexpr irr::u32 kLeastShownAlpha = 2;
// Cursor fade: the cursor's distance is measured in on-screen sprite sizes,
// taken as the billboard's width x this over the camera distance.
constexpr float kCursorFadeScale = 300.0f;
// Cursor fade: fully faded within one size, fully shown from three on.
constexpr float kCursorFadeStart = 1.0f;
// Between the two bounds the level rises linearly: at 2 sizes the level is (2 - 1) x 0.5 x 255 =
// 127.
constexpr float kCursorFadeEnd = 3.0f;

// Guards only the vector below; the billboards live on the effect list and are not covered by it.
std::mutex spritesMutex;
std::vector<GasSpriteRecord> sprites;  // under spritesMutex

// A sprite's numbers: as the map script laid it out, within the galaxy.
constexpr SaveField kSpriteField{{5, "Invalid gas sprite"}, -kSaveFarthest, kSaveFarthest};

}  // namespace

void createGalaxyGasSprite(const irr::core::stringw& material, float size, const irr::core::vector3df& position,
                           irr::video::SColor color, float fadeDistance) {
  // The record is filled before the lock is taken, so the lock covers only the append.
  GasSpriteRecord record;
  record.material = material;
  record.size = size;
  record.fadeDistance = fadeDistance;
  record.color = color;
  record.position = position;
  {
    std::lock_guard<std::mutex> guard(spritesMutex);
    sprites.push_back(record);
  }
  // The record is kept even with display off, so saves and transfers still carry it. The billboard
  // is not linked to the record, and cursor fade is on only for a positive fade distance.
  if (bDisplayGas)
    addActiveGfxEffect(
        new gfx_fading_bboard(size, position, color, fadeDistance, fadeDistance > 0.0f, getMaterial(material)));
}

gfx_fading_bboard::gfx_fading_bboard(float size, const irr::core::vector3df& position, irr::video::SColor color,
                                     float fadeDistance, bool cursorFade, const irr::video::SMaterial* material)
    : color_(color),
      baseAlpha_(static_cast<irr::u8>(color.getAlpha())),
      fadeDistance_(fadeDistance),
      cursorFade_(cursorFade) {
  // Without a scene manager node_ stays null, and update then returns at once, so the effect shows
  // nothing.
  if (engine.scene == nullptr)
    return;
  node_ = engine.scene->addBillboardSceneNode(nullptr, irr::core::dimension2df(size, size), position, -1, color, color);
  if (node_ == nullptr)
    return;
  // The material is copied by value into the node, so the shared material may change later without
  // affecting it.
  if (material != nullptr)
    node_->getMaterial(0) = *material;
  // Refreshes the absolute position now, so update's getAbsolutePosition reads the placed position
  // from the first frame.
  node_->updateAbsolutePosition();
}

gfx_fading_bboard::~gfx_fading_bboard() {
  if (node_ != nullptr)
    node_->remove();
}

// Always returns false, so the effect is never finished by its own update.
bool gfx_fading_bboard::update(float) {
  if (node_ == nullptr)
    return false;
  const irr::core::vector3df position = node_->getAbsolutePosition();
  const float distance = gameCamera.lastPosition.getDistanceFrom(position);
  // Written as a negation so that a NaN distance also hides the node; with a fade distance of 0, a
  // camera exactly on the sprite hides it too.
  if (!(distance > fadeDistance_)) {
    node_->setVisible(false);
    return false;
  }
  // Fades in between one and two fade distances; without a fade distance
  // the sprite is fully shown.
  irr::u32 level = 255;
  if (fadeDistance_ > 0.0f) {
    // Example: fade distance 100, camera at 150 gives beyond 0.5 and level 127; from 200 on the
    // level stays 255.
    const float beyond = (distance - fadeDistance_) / fadeDistance_;
    if (beyond < 1.0f)
      level = static_cast<irr::u32>(255.0f * beyond);
  }
  const float width = node_->getSize().Width;
  if (level >= kLeastShownAlpha && cursorFade_ && width > 0.0f && engine.cursor != nullptr &&
      engine.collision != nullptr) {
    const irr::core::vector2di cursor = engine.cursor->getPosition();
    const irr::core::vector2di screen = engine.collision->getScreenCoordinatesFrom3DPosition(position);
    const float pixels =
        irr::core::vector2df(static_cast<float>(cursor.X - screen.X), static_cast<float>(cursor.Y - screen.Y)).getLength();
    // Example: cursor 80 pixels away, camera 600 away, width 80 gives 80 x 600 / (80 x 300) = 2
    // sizes, so cursorLevel is 127.
    const float sizes = pixels * distance / (width * kCursorFadeScale);
    irr::u32 cursorLevel = 0;
    if (sizes >= kCursorFadeEnd)
      cursorLevel = 255;
    else if (sizes >= kCursorFadeStart)
      cursorLevel = static_cast<irr::u32>((sizes - kCursorFadeStart) * 0.5f * 255.0f);
    // Taking the minimum lets whichever fade is stronger win.
    level = std::min(level, cursorLevel);
  }
  // Scales the colour's own alpha; for example base alpha 200 at level 127 gives 99.
  const irr::u32 alpha = baseAlpha_ * level / 255;
  // Near-zero alpha hides the node instead of drawing it almost invisible.
  if (alpha < kLeastShownAlpha) {
    node_->setVisible(false);
    return false;
  }
  color_.setAlpha(alpha);
  node_->setColor(color_);
  node_->setVisible(true);
  return false;
}

void clearGalaxyGasSprites() {
  std::lock_guard<std::mutex> guard(spritesMutex);
  sprites.clear();
  // Also releases the vector's capacity, not just its elements.
  sprites.shrink_to_fit();
}

std::vector<GasSpriteRecord> galaxyGasSprites() {
  std::lock_guard<std::mutex> guard(spritesMutex);
  return sprites;
}

void saveGalaxyGasSprites(SaveStream& stream) {
  // Copies under the lock, then writes without it; this local shadows the global list.
  const std::vector<GasSpriteRecord> sprites = galaxyGasSprites();
  size_t count = sprites.size();
  if (count > kMaxSavedSprites) {
    logWarning("Only %zu of %zu galaxy gas sprites fit into the save file\n", kMaxSavedSprites, count);
    count = kMaxSavedSprites;
  }
  stream.writeU16(static_cast<uint16_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const GasSpriteRecord& record = sprites[i];
    stream.writeString(record.material);
    // Fade distance comes before size here, and loadGalaxyGasSprites reads them in the same order.
    stream.writeFloat2(kSpriteField, record.fadeDistance, record.size);
    stream.writeU32(record.color.color);
    stream.writeFloat3(kSpriteField, record.position.X, record.position.Y, record.position.Z);
  }
}


void loadGalaxyGasSprites(SaveStream& stream) {
  const uint16_t count = stream.readU16();
  for (uint16_t i = 0; i < count; ++i) {
    irr::core::stringw material;
    stream.readString(material);
    const float fadeDistance = stream.readFloat(kSpriteField);
    const float size = stream.readFloat(kSpriteField);
    const irr::video::SColor color(stream.readU32());
    irr::core::vector3df position;
    stream.readFloat3(kSpriteField, position.X, position.Y, position.Z);
    // Each record is appended as a new sprite; the list is not cleared first, so loading adds to
    // whatever records already exist.
    createGalaxyGasSprite(material, size, position, color, fadeDistance);
  }
}

void writeGalaxyGasSprites(RakNet::BitStream& stream) {
  const std::vector<GasSpriteRecord> records = galaxyGasSprites();
  // The count is written uncapped; only the reader limits it, to kMaxNetGasSprites.
  stream.Write(static_cast<uint32_t>(records.size()));
  for (const GasSpriteRecord& record : records) {
    writeNetStringW(stream, record.material, kMaxNetMaterialLength);
    stream.Write(record.fadeDistance);
    stream.Write(record.size);
    stream.Write(static_cast<uint32_t>(record.color.color));
    const float block[3] = {record.position.X, record.position.Y, record.position.Z};
    // The position goes out as one reversed 12-byte block, and readGalaxyGasSprites must undo it
    // with ReadReversedBlock.
    stream.WriteReversedBlock(block, sizeof block);
  }
}

unsigned readGalaxyGasSprites(RakNet::BitStream& stream) {
  uint32_t count = 0;
  // A stream too short for the count yields no sprites.
  if (!stream.Read(count))
    return 0;
  if (count > kMaxNetGasSprites) {
    logError("Gas sprites: the server sent %u, more than %u: the rest are dropped\n", count, kMaxNetGasSprites);
    // Only the count is lowered: the records past the cap stay unread in the stream.
    count = kMaxNetGasSprites;
  }
  unsigned made = 0;
  for (uint32_t i = 0; i < count; ++i) {
    irr::core::stringw material;
    float fadeDistance = 0.0f;
    float size = 0.0f;
    uint32_t color = 0;
    float block[3] = {};
    // The first field that fails to read ends the loop, so a truncated record makes no sprite and
    // the records before it remain.
    if (!readNetStringW(stream, material) || !stream.Read(fadeDistance) || !stream.Read(size) ||
        !stream.Read(color) || !stream.ReadReversedBlock(block, sizeof block))
      break;
    createGalaxyGasSprite(material, size, irr::core::vector3df(block[0], block[1], block[2]),
                          irr::video::SColor(color), fadeDistance);
    ++made;
  }
  return made;
}
