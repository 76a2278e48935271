/*
 * Ties a game object to an optional scene node, holding a reference on each, and arranges these
 * objects into a tree of render groups. A new object whose owner's container already has an entry
 * in renderGroupMap joins that group as a child, and its node moves under the group's node. update
 * runs each frame: it removes objects whose owner is no longer valid, follows container changes,
 * copies positions, sets distance-based visibility and then recurses into children. remove
 * detaches children to the scene root, stops sounds, deletes extensions and releases the creator's
 * reference; drop deletes the object on the last release. Hit tests and surface points treat the
 * object as a sphere of its radius around its absolute position.
 */
#include "gfx/graphics_object.h"

#include <irrlicht.h>

#include "app/base/config.h"
#include "app/base/session_state.h"
#include "app/base/startup.h"
#include "audio/sound.h"
#include "core/locks.h"
#include "core/log.h"
#include "gfx/game_camera.h"
#include "gfx/graphic_extension.h"
#include "gfx/object_render_state.h"
#include "universe/objects/game_object.h"

using irr::core::line3df;
using irr::core::vector3df;

// Held while a node is removed from the scene and throughout remove; remove takes sceneParentLock
// (through setParent) while holding it.
Mutex* const renderLock = createMutex();

// Maps a game object to the graphics object acting as its render group; entries are erased by that
// group's destructor.
std::map<generic_object*, graphicsObject*> renderGroupMap;

namespace {

// Taken by setParent unless the game runs on one thread only.
Mutex* const sceneParentLock = createMutex();

// An object is drawn within about 2,646 radii of the camera.
constexpr float kVisibleRadiiSquared = 7000000.0f;

}  // namespace

graphicsObject* renderGroupMapAt(generic_object* object) {
  if (object == nullptr)
    return nullptr;
  // std::map's operator[] inserts a null entry for an object not yet in the map, so even a failed
  // lookup adds a key.
  return renderGroupMap[object];
}

graphicsObject::graphicsObject(generic_object* ownerObject, irr::scene::ISceneNode* sceneNode)
    : owner(ownerObject), node(sceneNode) {
  // Both references are released only in the destructor.
  if (node != nullptr)
    node->grab();
  if (owner != nullptr)
    owner->grab();

  // Render-state access is attached only with shaders on, and only to nodes that are
  // IUserSettingsNode; the local reference is dropped after the hand-off.
  if (node != nullptr && shadersEnabled) {
    auto* access = new CObjectRenderStateAccess(owner);
    if (auto* carrier = dynamic_cast<irr::scene::IUserSettingsNode*>(node))
      carrier->setUserSettings(access);
    access->drop();
  }

  if (owner != nullptr) {
    auto found = renderGroupMap.find(owner->container.load());
    // Comparing against this keeps an object from becoming its own child.
    if (found != renderGroupMap.end() && found->second != nullptr && found->second != this) {
      graphicsObject* group = found->second;
      // The parent is assigned directly rather than through setParent, so no lock is taken during
      // construction.
      parent = group;
      if (node != nullptr && group->node != nullptr)
        node->setParent(group->node);
      group->addChild(this);
    }
  }
}

graphicsObject::~graphicsObject() {
  if (owner != nullptr) {
    // A render group leaves the map with its game object.
    auto entry = renderGroupMap.find(owner);
    // Erased only when the map points at this object, so another object's entry for the same owner
    // is left alone.
    if (entry != renderGroupMap.end() && entry->second == this)
      renderGroupMap.erase(entry);
    owner->drop();
  }
  if (node != nullptr) {
    // Removal from the scene happens under the render lock, the same lock remove holds.
    MutexGuard guard(*renderLock);
    node->remove();
    node->drop();
    node = nullptr;
  }
  sounds.clear();
  children.clear();
  parent = nullptr;
  // Extensions still listed (an object destroyed without `remove`) go with it.
  for (irr::u32 i = 0; i < extensions.size(); ++i)
    delete extensions[i];
  extensions.clear();
}

bool graphicsObject::drop() {
  // Only the thread that takes the count from one to zero goes on.
  if (refCount.fetch_sub(1) != 1)
    return false;
  if (debugInfo)
    logInfo("Deleting graphics object for '%ls'\n", owner != nullptr ? owner->name.c_str() : L"");
  delete this;
  return true;
}

double graphicsObject::getTime() { return gameTime.load(); }

void graphicsObject::remove(bool quiet) {
  (void)quiet;
  // The exchange lets only the first call proceed; later calls return without dropping again.
  if (attached.exchange(false) == false)
    return;
  MutexGuard guard(*renderLock);
  while (children.size() > 0) {
    // The child leaves this list as it moves under the scene root.
    graphicsObject* child = children.getLast().get();
    const irr::u32 before = children.size();
    child->setParent(nullptr);
    // If the child's setParent did not shrink this list (its own parent link pointed elsewhere),
    // the last entry is erased here so the loop always makes progress.
    if (children.size() == before)
      children.erase(before - 1);
  }
  setParent(nullptr);

  for (irr::u32 i = 0; i < sounds.size(); ++i)
    sounds[i]->stop();
  sounds.clear();

  for (irr::u32 i = 0; i < extensions.size(); ++i)
    delete extensions[i];
  extensions.clear();

  if (node != nullptr) {
    node->removeAll();
    node->setVisible(false);
  }
  // The creator's reference; `this` may be gone after it.
  drop();
}

// Each bit is an independent reason to hide: hide bit 1, hide bit 2, show bit 1 leaves mask 2, so
// the object stays hidden. Node and extensions change only when the mask moves between zero and
// non-zero.
void graphicsObject::setHidden(bool showIt, uint8_t bits) {
  const bool wasHidden = hideMask != 0;
  if (showIt)
    hideMask = static_cast<uint8_t>(hideMask & ~bits);
  else
    hideMask = static_cast<uint8_t>(hideMask | bits);
  const bool hidden = hideMask != 0;
  if (hidden == wasHidden)
    return;
  if (node != nullptr)
    node->setVisible(!hidden);
  for (irr::u32 i = 0; i < extensions.size(); ++i)
    extensions[i]->setVisible(!hidden);
}

void graphicsObject::setStateByte(uint8_t value) { stateByte = value; }

uint8_t graphicsObject::getStateByte() { return stateByte; }

// Returns true once the object has left its parent's child list, either removed as invalid or
// moved to another group; the loop at the end relies on this.
bool graphicsObject::update() {
  bool moved = false;
  if (owner != nullptr) {
    if (!owner->hasFlag(FLAG_VALID)) {
      // `this` may be gone once removed.
      remove(owner->hasFlag(FLAG_QUIET_DESTROY));
      return true;
    }
    generic_object* container = owner->container.load();
    // Only objects that already have a parent follow container changes; an object at the scene
    // root is not regrouped here.
    if (parent.get() != nullptr && container != parent->owner) {
      setParent(renderGroupMapAt(container));
      moved = true;
    }
    if (node != nullptr) {
      node->setPosition(owner->getPosition());
      node->updateAbsolutePosition();
      const vector3df at = node->getAbsolutePosition();
      const vector3df& camera = gameCamera.lastPosition;
      const float dx = at.X - camera.X;
      const float dy = at.Y - camera.Y;
      const float dz = at.Z - camera.Z;
      // Squared distances avoid a square root; with radius 10 the node is visible up to about
      // 26,458 units away.
      const float distanceSquared = dx * dx + dy * dy + dz * dz;
      // A node hidden for some reason stays hidden however near it is.
      node->setVisible(hideMask == 0 && distanceSquared < radius * radius * kVisibleRadiiSquared);
    }
  }

  irr::u32 count = children.size();
  // Checking both count and the current size keeps the loop in bounds if a child's update shrinks
  // the list more than expected.
  for (irr::u32 i = 0; i < count && i < children.size();) {
    if (children[i]->update()) {
      // The child left this list: the next one took its place.
      --count;
      continue;
    }
    ++i;
  }
  return moved;
}

void graphicsObject::hide() {
  if (node != nullptr)
    node->setVisible(false);
}

void graphicsObject::show() {
  if (node != nullptr)
    node->setVisible(true);
}

// Falls back to the owner's position when there is no node, and to the origin when there is
// neither.
vector3df graphicsObject::getAbsolutePosition() const {
  if (node != nullptr)
    return node->getAbsolutePosition();
  if (owner != nullptr)
    return owner->getPosition();
  return vector3df(0.0f, 0.0f, 0.0f);
}

// *best carries the nearest hit distance so far across calls; this object is returned only when it
// is nearer. With radius 5 and *best 100, anything farther than 105 from the ray start is rejected
// before the sphere test.
graphicsObject* graphicsObject::hitTest(const line3df& ray, double* best, double* distance) {
  if (hideMask != 0)
    return nullptr;
  const vector3df d = getAbsolutePosition() - ray.start;
  const double lengthSquared = d.getLengthSQ();
  const double reach = static_cast<double>(radius) + *best;
  if (lengthSquared > reach * reach)
    return nullptr;
  const vector3df direction = ray.end - ray.start;
  // Objects behind the ray start are skipped unless the start lies inside their sphere.
  if (direction.dotProduct(d) < 0.0f && lengthSquared > static_cast<double>(radius) * radius)
    return nullptr;
  if (!hitSphere(ray, distance))
    return nullptr;
  if (*best > *distance) {
    *best = *distance;
    return this;
  }
  return nullptr;
}

// Children are tested first and share *best with this object, so the result is the subtree member
// with the smallest off-ray to along-ray ratio; a hidden object hides its whole subtree from the
// test. Example: 3 units off the ray at along 100 scores 0.03.
graphicsObject* graphicsObject::hitTestTree(const line3df& ray, float spread, float* best) {
  if (hideMask != 0)
    return nullptr;
  graphicsObject* result = nullptr;
  for (irr::u32 i = 0; i < children.size(); ++i) {
    if (graphicsObject* hit = children[i]->hitTestTree(ray, spread, best))
      result = hit;
  }
  const vector3df at = getAbsolutePosition();
  const vector3df closest = ray.getClosestPoint(at);
  const float along = (closest - ray.start).getLength() * spread;
  const float off = (at - closest).getLength();
  // With `along` 0 the ratio is infinite or not a number: no hit.
  if (off <= radius + along && off / along < *best) {
    *best = off / along;
    result = this;
  }
  return result;
}

bool graphicsObject::hitSphere(const line3df& ray, double* distance) {
  double out = 0.0;
  const bool hit = ray.getIntersectionWithSphere(getAbsolutePosition(), radius, out);
  *distance = out;
  return hit;
}

void graphicsObject::getSurfacePoint(vector3df* out, const vector3df& toward) {
  const vector3df at = getAbsolutePosition();
  vector3df offset = toward - at;
  // A zero offset is left at zero, so a target at the centre yields the centre itself.
  if (!irr::core::iszero(offset.getLengthSQ(), 0.00000001f))
    offset.setLength(radius);
  *out = at + offset;
}

vector3df graphicsObject::surfacePoint(const vector3df& toward) {
  vector3df out;
  getSurfacePoint(&out, toward);
  return out;
}

vector3df graphicsObject::localSurfacePoint(const vector3df& toward) {
  vector3df point;
  getSurfacePoint(&point, toward);
  // Without a node the result is only an offset from the absolute position, with no rotation
  // applied.
  if (node == nullptr)
    return point - getAbsolutePosition();
  point -= node->getAbsolutePosition();
  const vector3df scale = node->getScale();
  point.X /= scale.X * scale.X;
  point.Y /= scale.Y * scale.Y;
  point.Z /= scale.Z * scale.Z;
  const irr::core::matrix4& m = node->getAbsoluteTransformation();
  // Multiplies by the transpose of the absolute 3x3 part. With a uniform scale s that part is s
  // times a rotation, so the earlier division by s squared makes this the inverse transform into
  // node space (s = 2: the transpose scales by 2, the division by 4).
  return vector3df(m[0] * point.X + m[1] * point.Y + m[2] * point.Z, m[4] * point.X + m[5] * point.Y + m[6] * point.Z,
                   m[8] * point.X + m[9] * point.Y + m[10] * point.Z);
}

vector3df graphicsObject::surfacePointAlt(const vector3df& toward) { return surfacePoint(toward); }

vector3df graphicsObject::localSurfacePointAlt(const vector3df& toward) { return localSurfacePoint(toward); }

void graphicsObject::setParent(graphicsObject* newParent) {
  // Threaded graphics or not, a galaxy worker may move an object between
  // render groups while the main thread moves another.
  const bool locking = !singleThreaded;
  // Held for the call: the old parent's removeChild may release the last
  // reference that is not the caller's. The old parent is let go after the
  // lock (its end takes the render lock, which remove holds while it takes
  // this one).
  const heldPointer<graphicsObject> self(this);
  heldPointer<graphicsObject> oldParent;
  if (locking)
    sceneParentLock->lock();
  if (newParent == nullptr) {
    if (node != nullptr && node->getSceneManager() != nullptr)
      node->setParent(node->getSceneManager()->getRootSceneNode());
  } else {
    // The new parent adds this before the old one removes it. When the new parent is the current
    // one, the list briefly holds this twice, removeChild erases the earlier copy, and this ends
    // up last.
    newParent->addChild(this);
    if (node != nullptr && newParent->node != nullptr)
      node->setParent(newParent->node);
  }
  oldParent = parent;
  if (graphicsObject* old = parent.get())
    old->removeChild(this);
  parent = newParent;
  if (locking)
    sceneParentLock->unlock();
}

// The list holds a heldPointer per child, so a child lives at least as long as it is listed.
void graphicsObject::addChild(graphicsObject* child) {
  const heldPointer<graphicsObject> held(child);
  children.push_back(held);
}

// Only the first matching entry is erased.
void graphicsObject::removeChild(graphicsObject* child) {
  for (irr::u32 i = 0; i < children.size(); ++i) {
    if (children[i].get() == child) {
      children.erase(i);
      return;
    }
  }
}

void graphicsObject::addExtension(graphicExtension* extension) {
  if (extension != nullptr)
    extensions.push_back(extension);
}

// The extension is deleted only when it is found in the list; a pointer that was never added is
// neither deleted nor changed.
void graphicsObject::removeExtension(graphicExtension* extension) {
  for (irr::s32 i = static_cast<irr::s32>(extensions.size()) - 1; i >= 0; --i) {
    if (extensions[static_cast<irr::u32>(i)] == extension) {
      delete extension;
      extensions.erase(static_cast<irr::u32>(i));
      return;
    }
  }
}

audio::ISound* graphicsObject::playSound(audio::ISoundSource* source) {
  if (silent || soundDevice == nullptr || source == nullptr)
    return nullptr;
  // The sound is placed at the object's current position and then kept in sounds, so updateSounds
  // can move, pause or stop it.
  audio::ISound* sound = soundDevice->create3DSound(source, getAbsolutePosition(), false, true);
  if (sound == nullptr)
    return nullptr;
  sounds.push_back(heldPointer<audio::ISound>(sound));
  if (owner != nullptr)
    sound->setVelocity(owner->velocity.X, owner->velocity.Y, owner->velocity.Z);
  if (silent)
    sound->pause();
  else
    sound->play();
  return sound;
}

// Three cases: becoming muted pauses looping sounds and stops and drops the rest, once; staying
// audible drops finished sounds and moves the others; becoming audible again repositions and
// resumes every kept sound.
void graphicsObject::updateSounds() {
  // The silent flag follows the object even while no sound plays, so that
  // the first sound of an audible object can start.
  const bool muted = fade > 0.5f || hideMask != 0;
  const vector3df velocity = owner != nullptr ? owner->velocity : vector3df(0.0f, 0.0f, 0.0f);
  if (muted) {
    if (silent)
      return;
    silent = true;
    // Walks backwards so that erasing an entry does not skip the next one.
    for (irr::s32 i = static_cast<irr::s32>(sounds.size()) - 1; i >= 0; --i) {
      audio::ISound* sound = sounds[static_cast<irr::u32>(i)].get();
      if (sound->isLooping()) {
        sound->pause();
      } else {
        sound->stop();
        sounds.erase(static_cast<irr::u32>(i));
      }
    }
    return;
  }
  const vector3df at = getAbsolutePosition();
  if (!silent) {
    for (irr::s32 i = static_cast<irr::s32>(sounds.size()) - 1; i >= 0; --i) {
      audio::ISound* sound = sounds[static_cast<irr::u32>(i)].get();
      if (sound->isStopped()) {
        sounds.erase(static_cast<irr::u32>(i));
        continue;
      }
      sound->setPosition(at.X, at.Y, at.Z);
      sound->setVelocity(velocity.X, velocity.Y, velocity.Z);
    }
    return;
  }
  silent = false;
  for (irr::s32 i = static_cast<irr::s32>(sounds.size()) - 1; i >= 0; --i) {
    audio::ISound* sound = sounds[static_cast<irr::u32>(i)].get();
    sound->setPosition(at.X, at.Y, at.Z);
    sound->setVelocity(velocity.X, velocity.Y, velocity.Z);
    sound->play();
  }
}
