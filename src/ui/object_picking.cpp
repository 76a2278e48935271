/*
 * Finds the graphics object under the mouse and keeps track of the hovered one. pickObjectOnRay
 * walks the galaxy's oct tree along the cursor ray under sceneLock, and FindObjectOnLine keeps the
 * hits from hitTest. It then tests the view group's open-space children against the same best
 * distance. When the result is nothing or a star system, it tries the view group's wide angular
 * pick. setHoveredObject holds the hovered object and, on a network client, asks the network
 * manager to watch it again at most every kHoverWatchMs. View script functions are looked up in
 * the "gui" module and cached by id until releasePickingState resets them.
 */
#include "ui/object_picking.h"

#include <angelscript.h>
#include <irrlicht.h>

#include <cmath>

#include "app/base/engine.h"
#include "core/locks.h"
#include "gfx/graphics_object.h"
#include "gfx/render_group.h"
#include "net/network_manager.h"
#include "script/script_call.h"
#include "script/script_contexts.h"
#include "script/script_engine.h"
#include "universe/objects/galaxy.h"
#include "universe/objects/game_object.h"

using irr::core::line3df;
using irr::core::vector3df;
using namespace AngelScript;

namespace {

// A hovered object is asked for again from the server at most this often.
constexpr uint32_t kHoverWatchMs = 333;
// The wide pick's spread: off the ray by 1/70 of the distance along it.
constexpr float kWidePickSpread = 1.0f / 70.0f;
// The best distance that every pick starts from, before anything is hit.
constexpr double kNoHit = 1e35;

// The hovered object; setHoveredObject also stores the pointer in hoveredGraphicsObject.
heldPointer<graphicsObject> hovered;
// The real time in milliseconds after which the next repeat watch request may go out.
uint32_t hoverWatchTime = 0;

// Indexed by ViewScript, in the same order as viewScriptIds.
const char* const kViewScriptDeclarations[4] = {
    "void onClick(Object@)",
    "void onDoubleClick(Object@)",
    "void onBoxSelect(Object@)",
    "void OnMouseOverContext(Object@, pos2di)",
};
// Cached function id per view script: kViewScriptNotLookedUp until the first lookup made with a
// script engine, after that kViewScriptNoModule, asNO_FUNCTION or the function's id.
int32_t viewScriptIds[4] = {kViewScriptNotLookedUp, kViewScriptNotLookedUp, kViewScriptNotLookedUp,
                            kViewScriptNotLookedUp};

// Gives 0 when there is no timer.
uint32_t pickingRealTimeMs() { return engine.timer != nullptr ? engine.timer->getRealTime() : 0; }

// Whether the segment from `middle` along the unit `direction`, `half` long
// either way, passes within `radius` of `centre`.
bool segmentMeetsSphere(const vector3df& middle, const vector3df& direction, float half, const vector3df& centre,
                        float radius) {
  // Projects the sphere's centre onto the line and clamps it to the segment's ends, so the nearest
  // point of the segment is tested, not of the endless line. Example: middle at the origin,
  // direction (1,0,0), half 5, centre (8,1,0), radius 3: along 8 clamps to 5, closest is (5,0,0),
  // the squared distance is 9+1=10 > 9, so there is no hit.
  const vector3df offset = centre - middle;
  float along = offset.dotProduct(direction);
  if (along > half)
    along = half;
  else if (along < -half)
    along = -half;
  const vector3df closest = middle + direction * along;
  return closest.getDistanceFromSQ(centre) <= radius * radius;
}

// A ray as midpoint, unit direction and half length, the form that aabbox3d::intersectsWithLine
// takes.
struct RaySegment {
  vector3df middle;
  vector3df direction;
  float half;
};

// Tests each item's bounding sphere of this node only against the segment and visits those it
// meets; the children are left to walkChildren.
void visitItems(const OctTree<generic_object>::child& node, const RaySegment& ray, OctTreeRayVisitor& visitor) {
  for (irr::u32 i = 0; i < node.items.size(); ++i) {
    const OctTree<generic_object>::item& entry = node.items[i];
    if (segmentMeetsSphere(ray.middle, ray.direction, ray.half, vector3df(entry.x, entry.y, entry.z), entry.radius))
      visitor.visit(entry.object);
  }
}

// Descends only into child cubes the segment crosses, each cube reaching halfSize either way of
// its centre, and skips null child slots. A node's items are visited before its children, so
// visits follow the tree, not the distance along the ray.
void walkChildren(const OctTree<generic_object>::child& node, const RaySegment& ray, OctTreeRayVisitor& visitor) {
  for (const OctTree<generic_object>::child* next : node.children) {
    if (next == nullptr)
      continue;
    const vector3df centre(next->centreX, next->centreY, next->centreZ);
    const vector3df corner(next->halfSize, next->halfSize, next->halfSize);
    const irr::core::aabbox3df cube(centre - corner, centre + corner);
    if (!cube.intersectsWithLine(ray.middle, ray.direction, ray.half))
      continue;
    visitItems(*next, ray, visitor);
    walkChildren(*next, ray, visitor);
  }
}

// The visitor of a ray pick: the nearest graphics object hit.
class FindObjectOnLine : public OctTreeRayVisitor {
 public:
  explicit FindObjectOnLine(const line3df& ray) : ray_(ray) {}
  // Objects without graphics are skipped. hit keeps the last object that hitTest returns, and best
  // is passed along so each test sees the distance left by the ones before it.
  void visit(generic_object* object) override {
    graphicsObject* graphics = object != nullptr ? object->graphics : nullptr;
    if (graphics == nullptr)
      return;
    double distance = 0.0;
    if (graphicsObject* hit = graphics->hitTest(ray_, &best, &distance))
      this->hit = hit;
  }

  double best = kNoHit;
  graphicsObject* hit = nullptr;

 private:
  line3df ray_;
};

// The objects in open space of the view group: the star systems were tried
// along the tree already (a second try could only hand back the system
// behind a nearer hit).
graphicsObject* pickOpenSpace(const line3df& ray, double* best) {
  graphicsObject* group = currentViewGroup();
  if (group == nullptr)
    return nullptr;
  graphicsObject* result = nullptr;
  const auto& children = group->getChildren();
  for (irr::u32 i = 0; i < children.size(); ++i) {
    graphicsObject* child = children[i].get();
    generic_object* owner = child->getOwner();
    if (owner != nullptr && owner->getType() == OT_System)
      continue;
    double distance = 0.0;
    // best is the tree walk's distance, so a child replaces the result only when its hitTest
    // returns an object against that distance.
    if (graphicsObject* hit = child->hitTest(ray, best, &distance))
      result = hit;
  }
  return result;
}

// The view group's angular pick around the ray.
graphicsObject* widePick(const line3df& ray) {
  graphicsObject* group = currentViewGroup();
  if (group == nullptr)
    return nullptr;
  float best = static_cast<float>(kNoHit);
  // The wide pick starts from its own best distance, not the one the ray pick left.
  return group->hitTestTree(ray, kWidePickSpread, &best);
}

}  // namespace

// Dividing by the full length, twice half, makes the direction a unit vector; a zero-length line
// skips the division. Example: a line from (0,0,0) to (10,0,0) gives middle (5,0,0), half 5 and
// direction (1,0,0).
void walkOctTreeAlongRay(const OctTree<generic_object>::child& root, const line3df& ray, OctTreeRayVisitor& visitor) {
  RaySegment segment;
  segment.middle = ray.getMiddle();
  segment.direction = ray.getVector();
  segment.half = static_cast<float>(ray.getLength() * 0.5);
  if (segment.half > 0.0f)
    segment.direction /= segment.half * 2.0f;
  visitItems(root, segment, visitor);
  walkChildren(root, segment, visitor);
}

// Returns null without a galaxy. Tries three picks in order: the hits along the tree, then
// open-space children measured against the tree's best distance, and only when the result is
// nothing or a star system the wide pick, which replaces it whenever it finds anything.
graphicsObject* pickObjectOnRay(const line3df& ray) {
  objGalaxy* world = galaxy;
  if (world == nullptr)
    return nullptr;
  // sceneLock is held across all three picks.
  MutexGuard scene(*sceneLock);
  FindObjectOnLine finder(ray);
  walkOctTreeAlongRay(world->objectTree.root, ray, finder);
  graphicsObject* result = finder.hit;
  if (graphicsObject* open = pickOpenSpace(ray, &finder.best))
    result = open;
  generic_object* owner = result != nullptr ? result->getOwner() : nullptr;
  // A result that is not a star system stands. A system, or nothing, lets the wide pick look for
  // something near the ray, and the system is kept when the wide pick finds nothing.
  if (result != nullptr && (owner == nullptr || owner->getType() != OT_System))
    return result;
  if (graphicsObject* near = widePick(ray))
    result = near;
  return result;
}

// Returns false when there is no scene, cursor, active camera or collision manager; out is left
// untouched then.
bool cursorRay(line3df& out) {
  if (engine.scene == nullptr || engine.cursor == nullptr)
    return false;
  irr::scene::ICameraSceneNode* camera = engine.scene->getActiveCamera();
  irr::scene::ISceneCollisionManager* collision = engine.scene->getSceneCollisionManager();
  if (camera == nullptr || collision == nullptr)
    return false;
  out = collision->getRayFromScreenCoordinates(engine.cursor->getPosition(), camera);
  return true;
}

graphicsObject* pickObjectUnderCursor() {
  line3df ray;
  return cursorRay(ray) ? pickObjectOnRay(ray) : nullptr;
}

// --- The hovered object -------------------------------------------------------

void setHoveredObject(graphicsObject* object) {
  // A different object is stored and, on a client, watched at once, which starts the repeat
  // interval. A null object only clears the hover.
  const uint32_t now = pickingRealTimeMs();
  const bool client = isNetworkClient();
  if (object != hovered.get()) {
    hovered = object;
    hoveredGraphicsObject.store(object);
    if (object != nullptr && client) {
      networkManager->watchObject(object->getOwner());
      hoverWatchTime = now + kHoverWatchMs;
    }
    return;
  }
  // The same object: its details again once the last request is old enough
  // (compared across the timer's wrap).
  if (object != nullptr && client && static_cast<int32_t>(now - hoverWatchTime) > 0) {
    // The signed difference keeps the test right across the timer's wrap. Example: hoverWatchTime
    // 0xFFFFFF00 and now 0x00000010 give now - hoverWatchTime = 0x110, positive as int32, so the
    // request goes out.
    networkManager->watchObject(object->getOwner());
    hoverWatchTime = now + kHoverWatchMs;
  }
}

graphicsObject* getHoveredObject() { return hovered.get(); }

// True when object is the hovered object or one of its ancestors by getParent. A null object gives
// false.
bool containsHoveredObject(const graphicsObject* object) {
  if (object == nullptr)
    return false;
  for (const graphicsObject* at = hovered.get(); at != nullptr; at = at->getParent())
    if (at == object)
      return true;
  return false;
}

// --- Script callbacks ---------------------------------------------------------

int32_t viewScriptId(ViewScript which) {
  // The reference lets the lookup's result be cached in place. With no script engine the slot
  // stays unlooked so a later call tries again. A missing module or function is stored and not
  // retried until releasePickingState.
  int32_t& id = viewScriptIds[which];
  if (id != kViewScriptNotLookedUp)
    return id;
  if (clientScriptEngine == nullptr)
    return kViewScriptNotLookedUp;  // looked up once there is an engine
  asIScriptModule* module = clientScriptEngine->GetModule("gui", asGM_ONLY_IF_EXISTS);
  if (module == nullptr) {
    id = kViewScriptNoModule;
  } else {
    asIScriptFunction* function = module->GetFunctionByDecl(kViewScriptDeclarations[which]);
    id = function != nullptr ? function->GetId() : asNO_FUNCTION;
  }
  return id;
}

asIScriptFunction* viewScriptFunction(ViewScript which) {
  const int32_t id = viewScriptId(which);
  // Any negative id, that is any lookup that found nothing, gives null.
  if (id < 0 || clientScriptEngine == nullptr)
    return nullptr;
  return clientScriptEngine->GetFunctionById(id);
}

// Returns false only when there is no script function. Once a function exists it returns true,
// even when the context is missing, refuses Prepare or rejects the argument.
bool callViewScriptOn(ViewScript which, generic_object* object) {
  asIScriptFunction* function = viewScriptFunction(which);
  if (function == nullptr)
    return false;
  asIScriptContext* context = threadClientContext();
  // A context still running a call (a click raised from a script) refuses
  // the preparation and keeps its call.
  if (context == nullptr || context->Prepare(function) < 0)
    return true;
  // The context takes the handle's reference itself; the script gives it
  // back when the call ends.
  if (context->SetArgObject(0, object) >= 0)
    callScript(context);
  // endScriptCall follows every successful Prepare, whether or not the script was called.
  endScriptCall(context);
  return true;
}

bool callViewScript(ViewScript which, graphicsObject* object) {
  // Scripts get the game object, or null for a null graphics object.
  return callViewScriptOn(which, object != nullptr ? object->getOwner() : nullptr);
}

void callMouseOverContext(generic_object* object, const irr::core::position2di& at) {
  if (clientScriptEngine == nullptr)
    return;
  asIScriptFunction* function = viewScriptFunction(VS_OnMouseOverContext);
  if (function == nullptr)
    return;
  asIScriptContext* context = threadClientContext();
  if (context == nullptr || context->Prepare(function) < 0)
    return;
  // The position is passed by the address of this local copy, which lives until the call has
  // returned.
  irr::core::position2di position = at;
  if (context->SetArgObject(0, object) >= 0 && context->SetArgObject(1, &position) >= 0)
    callScript(context);
  endScriptCall(context);
}

// Clears the hover and forgets every cached script id, so the next lookup reads the gui module
// afresh.
void releasePickingState() {
  hoveredGraphicsObject.store(nullptr);
  hovered = nullptr;
  hoverWatchTime = 0;
  for (int32_t& id : viewScriptIds)
    id = kViewScriptNotLookedUp;
}
