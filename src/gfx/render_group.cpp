/*
 * Keeps a per-object render group in the scene: a culled scene node per solar system with a
 * presence ring and a plane disc, plus one unthrottled galaxy group above them. The galaxy group's
 * update walks its children and updates each system group. On a full pass it can split the systems
 * between the calling thread and one worker thread. A system group's update counts the planets and
 * ships its viewer can see, picks a dominant empire, colours and fades the ring, flags combat and
 * then schedules its next update by camera distance. Throttled groups hang under a shared visible
 * or hidden root that show and hide switch between. Hit tests pick either a system as a whole or
 * its children, depending on how far the camera is.
 */
#include "gfx/render_group.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/base/config.h"
#include "app/base/engine.h"
#include "app/base/session_state.h"
#include "audio/sound_device.h"
#include "core/locale.h"
#include "empire/empire.h"
#include "gfx/game_camera.h"
#include "gfx/gfx_resources.h"
#include "gfx/object_render_state.h"
#include "gfx/select_ring.h"
#include "platform/engine/rotating_billboard.h"
#include "platform/thread.h"
#include "ui/selection.h"
#include "universe/objects/solar_system.h"
#include "universe/objects/system_locks.h"

using irr::core::line3df;
using irr::core::vector3df;

// Read by holdsHovered, which walks up from it through getParent.
std::atomic<graphicsObject*> hoveredGraphicsObject{nullptr};
// Nonzero while an attack warning holds; updateSystem only warns when it can swap this from 0 to
// kWarningHold.
std::atomic<uint32_t> attackWarningHold{0};

namespace {

// Gives 0 when the engine has no timer, so every nextUpdate then looks due.
irr::u32 engineRealTime() { return engine.timer != nullptr ? engine.timer->getRealTime() : 0; }

}  // namespace

// A replaceable clock read by update, updateGalaxy and updateSystem.
irr::u32 (*renderGroupClock)() = engineRealTime;

namespace {

constexpr float kDefaultFalloff = 35000.0f;
// The distance at which renderGroupDelayMs gives half its 500 ms ceiling; set through
// setRenderGroupFalloff.
std::atomic<float> updateFalloff{kDefaultFalloff};

// Presence counts only from this "prs" on; strength above this arms.
constexpr float kPresenceFloor = 0.1f;
constexpr float kArmedStrength = 0.001f;
// Pick distances: children are tried within 85,000 of the camera, the group
// itself from 42,500 on.
constexpr double kNearPickSquared = 7.225e9;
// The far limit is the square of 42,500, so it is compared against squared camera distances.
constexpr double kFarPickSquared = 1.80625e9;
constexpr float kNearPick = 85000.0f;
// Objects in open space beyond this count slow the galaxy's full update.
constexpr irr::u32 kFreeDeepSpaceObjects = 106;
// The value attackWarningHold is set to by the warning that claims it.
constexpr irr::u32 kWarningHold = 6;
// The presence ring turns once in 14 seconds (hovered systems only).
constexpr float kRingTurnSeconds = 14.0f;
// The ring's colour before its first update.
constexpr irr::u32 kRingStartColor = 0x96BABABA;
// The system plane's vertex colour.
constexpr irr::u32 kPlaneColor = 0xFFFFFFFF;

// Stat names looked up in each entry of a system's stats list.
const irr::core::stringw kPresenceStat = L"prs";
const irr::core::stringw kStrengthStat = L"str";
const irr::core::stringw kPlanetsStat = L"planets";

// Laid out as three rows of four: the ship part of presenceRingIndex picks the row and the planet
// part picks the column.
const wchar_t* const kRingNames[12] = {L"emptyEmpty", L"emptyFringe", L"emptyColony", L"emptySector",
                                       L"scoutEmpty", L"scoutFringe", L"scoutColony", L"scoutSector",
                                       L"armyEmpty",  L"armyFringe",  L"armyColony",  L"armySector"};

// The two roots that throttled groups hang under (grabbed); made by the
// first group.
irr::scene::ISceneNode* visibleRoot = nullptr;
irr::scene::ISceneNode* hiddenRoot = nullptr;

// The group whose throttled nodes currently hang under visibleRoot.
heldPointer<graphicsObject> viewGroup;

// Runs once: later calls return at once, because visibleRoot is then set. Both roots are grabbed
// so they outlive their removal from the scene, and everything under the hidden one is not drawn.
void makeRoots(irr::scene::ISceneManager* scene) {
  if (visibleRoot != nullptr || scene == nullptr)
    return;
  visibleRoot = scene->addEmptySceneNode(nullptr, -1);
  hiddenRoot = scene->addEmptySceneNode(nullptr, -1);
  visibleRoot->grab();
  hiddenRoot->grab();
  hiddenRoot->setVisible(false);
}

// Takes the node out of the scene, drops this file's grab and clears the pointer, so makeRoots can
// build new roots later.
void dropRoot(irr::scene::ISceneNode*& root) {
  if (root == nullptr)
    return;
  root->remove();
  root->drop();
  root = nullptr;
}

// Whether `group` is the hovered graphics object or one of its parents.
bool holdsHovered(const graphicsObject* group) {
  // The walk ends at a parentless object, so a hovered planet makes both its system and the galaxy
  // count as holding it.
  for (graphicsObject* at = hoveredGraphicsObject.load(); at != nullptr; at = at->getParent()) {
    if (at == group)
      return true;
  }
  return false;
}

bool isMajor(const empire* emp) { return emp != nullptr && emp->isValid(); }

// A -1, 0 or +1 ms jitter that spreads systems over frames, drawn from the
// system's place and the time: the same on any thread, and in any run.
int jitterMs(const vector3df& at, irr::u32 now) {
  // Each float's bits are mixed in as raw integers, so the same place and time give the same
  // jitter on any thread.
  uint32_t mixed = now * 2654435761u;
  for (const float coordinate : {at.X, at.Y, at.Z}) {
    uint32_t bits = 0;
    std::memcpy(&bits, &coordinate, sizeof bits);
    mixed = (mixed ^ bits) * 16777619u;
  }
  // The value mod 3 lies in 0..2, and subtracting 1 gives -1, 0 or +1 ms.
  return static_cast<int>((mixed >> 13) % 3u) - 1;
}

// The render-group worker: runs `update` on its half of the galaxy's
// systems each time the main thread asks, and tells it when it is done.
class RenderGroupWorker {
 public:
  // Updates `groups` on the worker while the caller runs `own`; returns
  // once both are done.
  template <class Own>
  void run(const std::vector<graphicsObject*>& groups, Own&& own) {
    // Starts the thread on first use or after stop. requested_ counts rounds asked for and
    // completed_ counts rounds finished, so they differ exactly while a round is pending.
    start();
    {
      std::lock_guard<std::mutex> guard(mutex_);
      groups_ = &groups;
      ++requested_;
    }
    wake_.notify_one();
    own();
    // Waits for the round to finish before clearing groups_, because the worker reads the caller's
    // vector by pointer.
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return completed_ == requested_; });
    groups_ = nullptr;
  }

  // Ends the thread (a later run starts a new one).
  void stop() {
    // Does nothing when there is no thread.
    if (!thread_.valid())
      return;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.waitForExit();
    thread_ = plat::ThreadHandle();
    stopping_ = false;
  }

 private:
  void start() {
    if (thread_.valid())
      return;
    // The worker runs at the highest thread priority when the thread starts.
    thread_ = plat::ThreadHandle::start(entry, this, true);
    if (thread_.valid())
      thread_.setPriority(plat::ThreadPriority::Highest);
  }

  static uint32_t entry(void* argument) {
    static_cast<RenderGroupWorker*>(argument)->loop();
    return 0;
  }

  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // Also wakes for a stop. A stop that arrives while no round is pending ends the loop without
      // touching groups_.
      wake_.wait(lock, [this] { return stopping_ || completed_ != requested_; });
      if (stopping_)
        return;
      // The vector and round number are copied under the lock, so the updates run unlocked and
      // only the finished round is reported back.
      const std::vector<graphicsObject*>& groups = *groups_;
      const uint64_t round = requested_;
      lock.unlock();
      for (graphicsObject* group : groups)
        group->update();
      lock.lock();
      // Records the round it ran, not the current count, so run's predicate sees exactly that
      // round finish.
      completed_ = round;
      done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  // Set only inside run, and pointing at the caller's stack vector.
  const std::vector<graphicsObject*>* groups_ = nullptr;
  uint64_t requested_ = 0;
  uint64_t completed_ = 0;
  bool stopping_ = false;
  plat::ThreadHandle thread_;
};

RenderGroupWorker worker;

}  // namespace

// --- Culling node -------------------------------------------------------------

SystemCullingNode::SystemCullingNode(irr::scene::ISceneNode* parent, irr::scene::ISceneManager* manager, irr::s32 id)
    : ISceneNode(parent, manager, id), box_(-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f) {
  // The box starts as a unit cube until setRadius sizes it, so the scene manager culls by it.
  setAutomaticCulling(irr::scene::EAC_BOX);
}

// A culled or invisible node returns before the base call, so none of the system's children are
// registered or drawn.
void SystemCullingNode::OnRegisterSceneNode() {
  if (!IsVisible || SceneManager->isCulled(this))
    return;
  ISceneNode::OnRegisterSceneNode();
}

// Builds a cube of half-size r about the node's origin; setRadius passes 1.25 times the system
// radius.
void SystemCullingNode::setBox(irr::f32 r) { box_ = irr::core::aabbox3d<irr::f32>(-r, -r, -r, r, r, r); }

// --- Settings and globals -----------------------------------------------------

namespace {

// The ring materials resolved on the main thread for a threaded update:
// looking a name up in the registry may sort it, which two threads must not
// do at once. Unset outside a threaded update, where the registry is asked.
irr::video::SMaterial* resolvedRingMaterials[12] = {};
// Set only while updateGalaxy runs a threaded update, and cleared again right after.
bool ringMaterialsResolved = false;

// index must be below 12; presenceRingIndex returns at most 11.
irr::video::SMaterial* ringMaterial(unsigned index) {
  return ringMaterialsResolved ? resolvedRingMaterials[index] : getMaterial(kRingNames[index]);
}

// An attack warning found by a threaded update, said by the main thread once
// both halves are done: the sound device and the sound registry are the main
// thread's, and the empire's messages go out in the order the main thread
// posts them.
struct PendingWarning {
  empire* player;
  uint32_t systemId;
  irr::core::stringw systemName;
};
std::mutex pendingWarningsMutex;
std::vector<PendingWarning> pendingWarnings;
bool warningsDeferred = false;

void sayAttackWarning(empire* player, uint32_t systemId, const irr::core::stringw& systemName) {
  // Wraps the localized sentence in colour and link tags that carry the system's uid.
  irr::core::stringw text = L"#col:red##link:o";
  text += irr::core::stringw(systemId);
  text += L"#";
  text += getLocalizedText(L"#EM_The");
  text += systemName;
  text += getLocalizedText(L"#EM_SysAttacked");
  text += L"#link##col#";
  postEmpireMessage(player, text, L"war", 0, -1);
  // The sound is played only when it is registered and a sound device exists; the message is
  // posted either way.
  audio::ISoundSource** sound = findNamedValue<audio::ISoundSource*>(gfxResources.sounds, L"attack_warn");
  if (sound != nullptr && *sound != nullptr && soundDevice != nullptr)
    soundDevice->createSound(*sound, false, false);
}

// Says the warnings the threaded update left (main thread).
void sayPendingWarnings() {
  // Swaps the list out under the lock and speaks outside it, so the lock is not held while
  // messages are posted or sounds made.
  std::vector<PendingWarning> waiting;
  {
    std::lock_guard<std::mutex> guard(pendingWarningsMutex);
    waiting.swap(pendingWarnings);
  }
  for (const PendingWarning& warning : waiting)
    sayAttackWarning(warning.player, warning.systemId, warning.systemName);
}

}  // namespace

// Any out-of-range index falls back to the first name.
const wchar_t* presenceRingName(unsigned index) { return index < 12 ? kRingNames[index] : kRingNames[0]; }

// The planet part is 3 when all planets are held (1 of 1 counts), else 2 for two or more held,
// else 1 for one held, else 0. Example: 3 held of 3 with 60 ships gives 3 + 8 = 11, "armySector".
unsigned presenceRingIndex(uint32_t held, uint32_t planetCount, uint32_t heldShipCount) {
  unsigned planetPart = 0;
  if (held == planetCount && planetCount > 0)
    planetPart = 3;
  else if (held >= 2)
    planetPart = 2;
  else if (held == 1)
    planetPart = 1;
  // 50 or more held ships gives the third row (8); any ships give the second row (4).
  unsigned shipPart = 0;
  if (heldShipCount >= 50)
    shipPart = 8;
  else if (heldShipCount > 0)
    shipPart = 4;
  return planetPart + shipPart;
}

void setRenderGroupFalloff(float falloff) { updateFalloff.store(falloff); }

float renderGroupFalloff() { return updateFalloff.load(); }

irr::u32 renderGroupDelayMs(float e) {
  // Rises from 0 toward 500 ms with the distance e. With the default falloff of 35,000, e = 35,000
  // gives 35,000*500/70,000 = 250 ms, and e = 105,000 gives 375 ms.
  const double delay = static_cast<double>(e) * 500.0 / (static_cast<double>(updateFalloff.load()) + e);
  // A negative or NaN result gives 0; the cap below keeps the cast inside u32 range.
  if (!(delay > 0.0))
    return 0;
  return static_cast<irr::u32>(std::min(delay, 4.0e9));
}

// The previous group is hidden before the new one is shown. Passing null just hides the current
// group.
void setCurrentViewGroup(graphicsObject* group) {
  if (graphicsObject* previous = viewGroup.get())
    previous->hide();
  viewGroup = group;
  if (group != nullptr)
    group->show();
}

graphicsObject* currentViewGroup() { return viewGroup.get(); }

// Tests the view group's children from index start on. Each hit narrows *best, so a later hit is
// nearer and replaces the earlier one.
graphicsObject* pickRenderGroups(irr::u32 start, const line3df& ray, double* best) {
  graphicsObject* group = viewGroup.get();
  if (group == nullptr)
    return nullptr;
  graphicsObject* result = nullptr;
  const auto& children = group->getChildren();
  for (irr::u32 i = start; i < children.size(); ++i) {
    double distance = 0.0;
    if (graphicsObject* hit = children[i]->hitTest(ray, best, &distance))
      result = hit;
  }
  return result;
}

// Returns null without a galaxy object or a scene.
renderGroup* createGalaxyRenderGroup(generic_object* galaxyObject) {
  if (galaxyObject == nullptr || engine.scene == nullptr)
    return nullptr;
  auto* group = new renderGroup(galaxyObject);
  // Throttling is turned off after the constructor has run, and the node is moved to the scene
  // root, where hide and show leave it alone.
  group->throttled = false;
  if (irr::scene::ISceneNode* node = group->getNode())
    node->setParent(engine.scene->getRootSceneNode());
  return group;
}

// The worker is stopped before the map is cleared, and the roots are dropped last, after the
// groups' nodes have been handled.
void clearRenderGroups() {
  setCurrentViewGroup(nullptr);
  worker.stop();
  renderGroupMap.clear();
  hoveredGraphicsObject.store(nullptr);
  dropRoot(visibleRoot);
  dropRoot(hiddenRoot);
}

// --- renderGroup --------------------------------------------------------------

namespace {

// Every group node starts at the origin of the scene root; setRadius later moves system nodes to
// their system.
irr::scene::ISceneNode* makeCullingNode() {
  if (engine.scene == nullptr)
    return nullptr;
  auto* node = new SystemCullingNode(engine.scene->getRootSceneNode(), engine.scene, -1);
  node->setPosition(vector3df(0.0f, 0.0f, 0.0f));
  node->setScale(vector3df(1.0f, 1.0f, 1.0f));
  return node;
}

// Gives the node the constructor's reference: the scene holds it once the
// graphics object has grabbed it.
irr::scene::ISceneNode* dropCreatorReference(irr::scene::ISceneNode* node) {
  if (node != nullptr)
    node->drop();
  return node;
}

// The disc under a system: a select ring of the system's radius in
// "planeDisc", white so that the material's own colours show.
irr::scene::CSelectRing* makeSystemPlane(irr::scene::ISceneNode* parent, float radius) {
  auto* plane = new irr::scene::CSelectRing(parent, radius, irr::video::SColor(kPlaneColor), engine.scene);
  plane->getMaterial(0) = *getMaterial(L"planeDisc");
  plane->setVisible(false);
  plane->drop();  // the parent holds it
  return plane;
}

}  // namespace

// The culling node is handed over with its creator reference already dropped.
renderGroup::renderGroup(generic_object* groupOwner)
    : graphicsObject(groupOwner, dropCreatorReference(makeCullingNode())) {
  makeRoots(engine.scene);
  // Only systems get a ring and plane, and only when a node exists.
  if (node != nullptr && owner != nullptr && owner->getType() == OT_System) {
    irr::scene::CRotatingBillboardSceneNode* ring = irr::scene::addRotatingBillboardSceneNode(
        engine.scene, node, irr::core::dimension2df(1.0f, 1.0f), vector3df(0.0f, 0.0f, 0.0f), -1);
    ring->getMaterial(0) = *getMaterial(kRingNames[0]);
    ring->setVisible(false);
    ring->setColor(irr::video::SColor(kRingStartColor));
    ring->setExtraSwitch(true);
    presenceRing = ring;
    irr::scene::CSelectRing* plane = makeSystemPlane(node, groupRadius);
    systemPlane = plane;
    // With shaders on, the ring and plane get the same render-state access; the local reference is
    // dropped after both have been given it.
    if (shadersEnabled) {
      // One render state for the ring and the plane.
      auto* access = new CObjectRenderStateAccess(owner);
      ring->setUserSettings(access);
      plane->setUserSettings(access);
      access->drop();
    }
  }
  // Without an owner the group keeps its default radius and stays out of renderGroupMap.
  if (owner != nullptr) {
    radius = owner->radius;
    renderGroupMap[owner] = this;
  }
  // A throttled group starts hidden until show moves it under the visible root.
  if (throttled && node != nullptr && hiddenRoot != nullptr)
    node->setParent(hiddenRoot);
}

renderGroup::~renderGroup() = default;

// The ring and plane are removed first and nulled, so later updates skip them.
void renderGroup::remove(bool quiet) {
  if (presenceRing != nullptr) {
    presenceRing->remove();
    presenceRing = nullptr;
  }
  if (systemPlane != nullptr) {
    systemPlane->remove();
    systemPlane = nullptr;
  }
  graphicsObject::remove(quiet);
}

// Only throttled groups move. An unthrottled group, such as the galaxy, stays where it is.
void renderGroup::hide() {
  if (throttled && node != nullptr && hiddenRoot != nullptr)
    node->setParent(hiddenRoot);
}

void renderGroup::show() {
  if (throttled && node != nullptr && visibleRoot != nullptr)
    node->setParent(visibleRoot);
}

// An unchanged radius returns early, so the node is not moved or resized again.
void renderGroup::setRadius(float r) {
  if (r == groupRadius)
    return;
  groupRadius = r;
  radius = r;
  if (node == nullptr)
    return;
  // The culling box is 1.25 times the radius and the ring is 2.5 times the radius across. For r =
  // 1000, that is a box of half-size 1250 and a ring 2500 wide.
  static_cast<SystemCullingNode*>(node)->setBox(r * 1.25f);
  if (owner != nullptr)
    node->setPosition(owner->getPosition());
  node->updateAbsolutePosition();
  if (presenceRing != nullptr) {
    presenceRing->setSize(irr::core::dimension2df(r * 2.5f, r * 2.5f));
    presenceRing->updateAbsolutePosition();
  }
  if (systemPlane != nullptr) {
    static_cast<irr::scene::CSelectRing*>(systemPlane)->setRadius(r, irr::video::SColor(kPlaneColor));
    systemPlane->updateAbsolutePosition();
  }
}

// Only valid on a group that has a presence ring; both callers check for one first.
void renderGroup::spinRing() {
  auto* ring = static_cast<irr::scene::CRotatingBillboardSceneNode*>(presenceRing);
  // A 0.1 s frame turns the ring by 0.1 / 14 * 360, about 2.57 degrees, wrapped at 360.
  const float turn = realFrameTime / kRingTurnSeconds * 360.0f;
  ring->setRotationAngle(std::fmod(ring->getRotationAngle() + turn, 360.0f));
}

// Returns true only when the group removed itself. Parents use this to skip a child that left the
// list.
bool renderGroup::update() {
  if (owner == nullptr)
    return false;
  // An invalid owner removes the group, quietly when the owner carries the quiet-destroy flag.
  if (!owner->isValid()) {
    remove(owner->hasFlag(FLAG_QUIET_DESTROY));
    return true;
  }
  // Reparents to the group of the owner's new container when the owner has moved.
  generic_object* container = owner->container.load();
  if (parent.get() != nullptr && container != parent->getOwner())
    setParent(renderGroupMapAt(container));

  const irr::u32 now = renderGroupClock();
  // Between scheduled updates, a throttled group only refreshes the ring and plane of a hovered
  // system.
  if (throttled && now < nextUpdate) {
    if (presenceRing != nullptr && holdsHovered(this)) {
      presenceRing->setVisible(bDisplaySystemRings);
      spinRing();
      presenceRing->updateAbsolutePosition();
      if (systemPlane != nullptr)
        systemPlane->setVisible(bDisplaySystemPlanes);
    }
    return false;
  }
  if (owner->getType() == OT_Galaxy)
    return updateGalaxy();
  if (owner->getType() == OT_System)
    updateSystem();
  return false;
}

// Returns false, so the galaxy group never reports removal from here.
bool renderGroup::updateGalaxy() {
  setRadius(1e12f);
  auto* galaxyObject = dynamic_cast<solarSystem*>(owner);
  // The systems' groups and the objects in open space, each held for the
  // walk: a group that is removed meanwhile leaves the child list at once.
  std::vector<heldPointer<graphicsObject>> systemGroups;
  std::vector<heldPointer<graphicsObject>> deepSpace;
  // Children are split into system groups and everything else, which is treated as open space.
  for (irr::u32 i = 0; i < children.size(); ++i) {
    graphicsObject* child = children[i].get();
    generic_object* childOwner = child->getOwner();
    if (childOwner != nullptr && childOwner->getType() == OT_System)
      systemGroups.emplace_back(child);
    else
      deepSpace.emplace_back(child);
  }

  const irr::u32 now = renderGroupClock();
  // Before the galaxy's own next update, the system groups still update, each gated by its own
  // nextUpdate.
  if (now < nextUpdate) {
    for (const heldPointer<graphicsObject>& group : systemGroups)
      group->update();
    return false;
  }

  // The worker takes the first half and this thread the rest. With 7 systems, the worker gets 0..2
  // and this thread 3..6; one system gives half = 0 and a serial pass.
  const size_t half = systemGroups.size() / 2;
  if (bThreadedGraphics && !singleThreaded && half > 0) {
    // The worker's half is taken from the child list as it is now, every
    // time: systems come and go between frames.
    std::vector<graphicsObject*> workerHalf;
    workerHalf.reserve(half);
    for (size_t i = 0; i < half; ++i)
      workerHalf.push_back(systemGroups[i].get());
    // The materials are resolved here on the main thread, before any update runs on the worker.
    for (unsigned i = 0; i < 12; ++i)
      resolvedRingMaterials[i] = getMaterial(kRingNames[i]);
    ringMaterialsResolved = true;
    warningsDeferred = true;
    // run returns only after both halves are done, so the flags can be cleared and the deferred
    // warnings spoken afterward.
    worker.run(workerHalf, [&] {
      for (size_t i = half; i < systemGroups.size(); ++i)
        systemGroups[i]->update();
    });
    warningsDeferred = false;
    ringMaterialsResolved = false;
    sayPendingWarnings();
  } else {
    for (const heldPointer<graphicsObject>& group : systemGroups)
      group->update();
  }

  // Open-space objects are updated under the galaxy's lock.
  if (!deepSpace.empty()) {
    lockSolarSystem(galaxyObject);
    irr::u32 updated = 0;
    for (const heldPointer<graphicsObject>& child : deepSpace) {
      generic_object* childOwner = child->getOwner();
      if (childOwner != nullptr && childOwner->hasFlag(FLAG_ALWAYS_VISIBLE))
        child->setHidden(true, 2);
      child->update();
      ++updated;
    }
    // Each object past the first 106 delays the next full pass by 1/15 ms, in integer steps. For
    // example, 256 objects give (256 - 106) / 15 = 10 ms.
    if (updated > kFreeDeepSpaceObjects)
      nextUpdate = now + (updated - kFreeDeepSpaceObjects) / 15;
    unlockSolarSystem(galaxyObject);
  }
  return false;
}

// Does nothing for an owner that is not a solar system. The system stays locked from here until
// unlockSolarSystem.
void renderGroup::updateSystem() {
  auto* system = dynamic_cast<solarSystem*>(owner);
  if (system == nullptr)
    return;
  lockSolarSystem(system);
  float e = 0.0f;
  if (node != nullptr) {
    setRadius(owner->radius);
    // e is the camera's distance from the system's surface, so it is negative while the camera is
    // inside the radius.
    e = gameCamera.lastPosition.getDistanceFrom(node->getAbsolutePosition()) - owner->radius;
    empire* player = activeEmpire.load();
    const bool visible = player != nullptr && system->isSystemVisibleTo(player);

    // A system group without a ring only sets each child's visibility and updates it.
    if (presenceRing == nullptr) {
      // Walks backward and rechecks the bound, because a child's update may take it out of the
      // list. The held pointer keeps the child alive meanwhile.
      for (irr::u32 i = children.size(); i-- > 0;) {
        if (i >= children.size())
          continue;
        const heldPointer<graphicsObject> child(children[i].get());
        generic_object* childOwner = child->getOwner();
        child->setHidden(childOwner != nullptr && childOwner->isOwnerVisibleTo(player, visible), 2);
        child->update();
      }
    } else {
      // Who is here, and how strongly.
      empire* candidate = nullptr;
      float candidateScore = 0.0f;
      bool candidateSecond = false;
      bool playerPresent = false;
      float playerPresence = 0.0f;
      float playerScore = 0.0f;
      bool playerArmed = false;
      bool enemyHere = false;
      bool enemyArmed = false;
      // Empires that are not valid, or whose presence is below the floor, are skipped.
      if (owner->systemStats != nullptr) {
        const StatsList& stats = *owner->systemStats;
        for (irr::u32 i = 0; i < stats.size(); ++i) {
          empire* emp = stats[i].emp;
          if (!isMajor(emp))
            continue;
          const float presence = getStatValue(stats[i], kPresenceStat);
          if (presence < kPresenceFloor)
            continue;
          const float strength = getStatValue(stats[i], kStrengthStat);
          // Each planet is worth 20 strength. For example, 2 planets with strength 5 score 45.
          const float score = getStatValue(stats[i], kPlanetsStat) * 20.0f + strength;
          if (emp == player) {
            playerPresent = true;
            playerPresence = presence;
            playerScore = score;
            playerArmed = strength > kArmedStrength;
            continue;
          }
          // The highest score wins. On a tie, the first player-controlled empire takes over, and
          // candidateSecond stops a later player-controlled tie from replacing it.
          if (candidate == nullptr || score > candidateScore ||
              (score == candidateScore && emp->playerControlled && !candidateSecond)) {
            candidate = emp;
            candidateScore = score;
            candidateSecond = emp->playerControlled;
          }
          if (player != nullptr && player->isEnemy(emp)) {
            enemyHere = true;
            if (strength > kArmedStrength)
              enemyArmed = true;
          }
        }
      }
      // Combat means the player is present while an armed enemy is here, or the player is armed
      // while any enemy is here.
      const bool combat = (playerPresent && enemyArmed) || (playerArmed && enemyHere);
      system->combat.store(combat ? -1 : 0);

      uint32_t countedPlanets = 0, countedShips = 0, candidatePlanets = 0, candidateShips = 0;
      uint32_t playerPlanets = 0, playerShips = 0, minorPlanets = 0;
      bool majorPresent = false;
      // Counts only children that are not hidden, have state byte 0 and have an owner that is held
      // by an empire. Planets and ships count; other types are skipped.
      for (irr::u32 i = children.size(); i-- > 0;) {
        if (i >= children.size())
          continue;
        const heldPointer<graphicsObject> child(children[i].get());
        generic_object* childOwner = child->getOwner();
        const bool seen = childOwner != nullptr && childOwner->isOwnerVisibleTo(player, visible);
        const int type = childOwner != nullptr ? childOwner->getType() : OT_Generic;
        // A planet's state byte is 0 when seen and 1 otherwise, and only state-0 planets are
        // counted.
        if (type == OT_Planet) {
          if (!child->isHidden()) {
            child->setStateByte(seen ? 0 : 1);
          } else {
            child->setHidden(seen, 2);
            child->setStateByte(seen ? 0 : 1);
          }
        } else {
          child->setHidden(seen, 2);
        }
        if (child->update())
          continue;  // it left the list
        // A child that removed itself in update was already skipped above.
        if (child->isHidden() || child->getStateByte() != 0 || childOwner == nullptr)
          continue;
        empire* holder = childOwner->owner;
        if (holder == nullptr)
          continue;
        if (type == OT_Planet) {
          ++countedPlanets;
          if (holder == candidate)
            ++candidatePlanets;
          else if (holder == player)
            ++playerPlanets;
          else if (!isMajor(holder))
            ++minorPlanets;
        } else if (type == OT_Hulled) {
          ++countedShips;
          if (holder == candidate)
            ++candidateShips;
          else if (holder == player)
            ++playerShips;
        } else {
          continue;
        }
        if (isMajor(holder))
          majorPresent = true;
      }
      // Without any major holder, dominant and the counts keep their values from the last update.
      if (majorPresent) {
        dominant = candidate;
        heldPlanets = candidatePlanets;
        heldShips = candidateShips;
        ships = countedShips;
        planets = countedPlanets;
      }
      // The player's score is compared when a candidate exists, and bare presence when none does.
      // A tie with the candidate's score goes to the player.
      const float playerValue = candidate != nullptr ? playerScore : playerPresence;
      if (player != nullptr && playerValue >= candidateScore && playerValue > 0.0f) {
        dominant = player;
        heldPlanets = playerPlanets;
        heldShips = playerShips;
      }

      const bool focused = holdsHovered(this);
      if (systemPlane != nullptr)
        systemPlane->setVisible(bDisplaySystemPlanes && (focused || ships + planets > 0));

      // When the camera is at or inside the surface, the ring is hidden and its colour is left
      // alone.
      if (e <= 0.0f) {
        presenceRing->setVisible(false);
      } else {
        if (focused)
          spinRing();
        irr::u32 alpha = majorPresent ? 200 : 100;
        // The alpha fades linearly within 2.5 radii of the surface. For r = 1000 and e = 1250, an
        // alpha of 200 becomes 200 * 1250 / 2500 = 100.
        const float fadeEdge = groupRadius * 2.5f;
        if (e < fadeEdge)
          alpha = static_cast<irr::u32>(static_cast<float>(alpha) * e / fadeEdge);
        if (ships + planets == 0 && !focused) {
          presenceRing->setVisible(false);
        } else {
          presenceRing->setVisible(bDisplaySystemRings);
          const irr::video::SColor white(alpha, 255, 255, 255);
          if (dominant == nullptr) {
            presenceRing->setColor(white);
          } else {
            irr::video::SColor colour(dominant->color);
            colour.setAlpha(alpha);
            // Planets held by minor empires are left out of the share.
            const uint32_t majorPlanets = planets - std::min(planets, minorPlanets);
            // The empire colour is washed toward white by how much of the counted ships and
            // planets it holds. 2 of 4 ships and 1 of 2 planets give a share of 0.5.
            if (heldShips < ships || heldPlanets < majorPlanets) {
              float share;
              if (majorPlanets == 0)
                share = ships > 0 ? static_cast<float>(heldShips) / static_cast<float>(ships) : 1.0f;
              else if (ships == 0)
                share = static_cast<float>(heldPlanets) / static_cast<float>(majorPlanets);
              else
                share = (static_cast<float>(heldShips) / static_cast<float>(ships) +
                         static_cast<float>(heldPlanets) / static_cast<float>(majorPlanets)) *
                        0.5f;
              // Irrlicht's getInterpolated weights this colour by share, so a share of 1 keeps the
              // empire colour and 0 gives white.
              colour = colour.getInterpolated(white, share);
            }
            presenceRing->setColor(colour);
          }
        }
      }

      // warned is set before the swap, so this group does not try again while it stays set, even
      // when another warning holds attackWarningHold.
      if (majorPresent && !warned && combat && player != nullptr && dominant == player) {
        warned = true;
        uint32_t open = 0;
        // Only the update that swaps the hold from 0 claims the warning. During a threaded update,
        // it is queued for the main thread.
        if (gameLoaded.load() && attackWarningHold.compare_exchange_strong(open, kWarningHold)) {
          if (warningsDeferred) {
            std::lock_guard<std::mutex> guard(pendingWarningsMutex);
            pendingWarnings.push_back(PendingWarning{player, owner->uid, owner->name});
          } else {
            sayAttackWarning(player, owner->uid, owner->name);
          }
        }
      }

      // The material index comes from the held planets, all counted planets and held ships.
      if (presenceRing->isVisible())
        presenceRing->getMaterial(0) = *ringMaterial(presenceRingIndex(heldPlanets, planets, heldShips));
    }
  }
  unlockSolarSystem(system);
  updateSounds();
  // Inside the system (e <= 0), nextUpdate is not moved, so a throttled system updates on every
  // call.
  if (e > 0.0f) {
    const irr::u32 now = renderGroupClock();
    // Computed in 64 bits so the -1 jitter cannot wrap. For example, now = 10,000 and e = 35,000
    // give 10,249 to 10,251.
    nextUpdate = static_cast<irr::u32>(static_cast<int64_t>(now) + renderGroupDelayMs(e) + jitterMs(owner->getPosition(), now));
  }
}

// Groups that are not systems, or have no node, use the base test.
graphicsObject* renderGroup::hitTest(const line3df& ray, double* best, double* distance) {
  if (owner == nullptr || owner->getType() != OT_System || node == nullptr)
    return graphicsObject::hitTest(ray, best, distance);
  const vector3df at = node->getAbsolutePosition();
  // d is measured from the ray's start, and a system whose near edge lies beyond the best hit is
  // skipped.
  const double d = at.getDistanceFrom(ray.start);
  if (d - radius > *best)
    return nullptr;
  // From outside the sphere, a system lying behind the camera along the ray is not picked.
  if (d > radius && (ray.end - ray.start).dotProduct(at - gameCamera.lastPosition) <= 0.0f)
    return nullptr;
  graphicsObject* childHit = nullptr;
  // Children are tested inside 85,000 of the camera, the system as a whole from 42,500 on. Between
  // the two, a child hit wins over the system.
  const double c2 = gameCamera.lastPosition.getDistanceFromSQ(owner->getPosition());
  if (c2 < kNearPickSquared) {
    for (irr::u32 i = 0; i < children.size(); ++i) {
      double childDistance = 0.0;
      if (graphicsObject* hit = children[i]->hitTest(ray, best, &childDistance))
        childHit = hit;
    }
    if (childHit != nullptr)
      return childHit;
  }
  if (c2 >= kFarPickSquared) {
    graphicsObject* selected = getSingleSelectedObject();
    // The system is not picked while the single selected object is one of its children, so that
    // child stays pickable.
    if ((selected == nullptr || selected->getParent() != this) && radius + *best > d) {
      *best = d;
      *distance = d;
      return this;
    }
  }
  return childHit;
}

// A cone test: the allowed miss grows with the distance along the ray times spread, and *best
// holds the smallest miss-to-distance ratio found.
graphicsObject* renderGroup::hitTestTree(const line3df& ray, float spread, float* best) {
  if (hideMask != 0)
    return nullptr;
  const vector3df at = getAbsolutePosition();
  const vector3df closest = ray.getClosestPoint(at);
  const float along = (closest - ray.start).getLength() * spread;
  const float off = (at - closest).getLength();
  // Rejects groups whose sphere lies outside the cone at that point.
  if (off > radius + along)
    return nullptr;
  // The galaxy, groups without an owner and systems near the camera defer to their children. Of
  // the children, the last one to hit is returned.
  if (owner == nullptr || owner->getType() == OT_Galaxy ||
      gameCamera.lastPosition.getDistanceFrom(owner->getPosition()) <= kNearPick) {
    graphicsObject* result = nullptr;
    for (irr::u32 i = 0; i < children.size(); ++i) {
      if (graphicsObject* hit = children[i]->hitTestTree(ray, spread, best))
        result = hit;
    }
    return result;
  }
  // A far system competes as a whole with its miss ratio. For example, off = 500 at along = 1000
  // gives 0.5.
  if (off / along < *best) {
    *best = off / along;
    return this;
  }
  return nullptr;
}
