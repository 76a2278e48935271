/*
 * Keeps a registry of named decoration descriptions for habitats (a moon, two rings and, with
 * background display on, a sky) and builds scene nodes from them. A description lists meshes,
 * candidate materials and placement rules. addExtensionGraphics makes either an orbiting mesh node
 * driven by a fly-circle animator or a fixed settings mesh node carrying an approachCam setting,
 * assigns it a random material and adds a level-of-detail animator when a second mesh is set.
 * Random values come from the calling thread's generator. The registry owns the descriptions, and
 * clearHabitatExtensions deletes them.
 */
#include "gfx/habitat_extensions.h"

#include <atomic>
#include <cmath>

#include "app/base/config.h"
#include "core/random.h"
#include "gfx/gfx_resources.h"
#include "gfx/select_ring.h"
#include "gfx/settings_mesh_node.h"

using irr::core::vector3df;

// Owns every description pointer stored in it.
NamedVar<habitat_extension*>::Registry habitatExtensions;

namespace {

// Each description takes the next id, and every node built from it uses that id as its scene node
// id.
std::atomic<int32_t> nextExtensionId{100000};

// A number in [low, high) from the calling thread's generator (low when the
// range is empty).
float uniformIn(float low, float high) {
  // The top 32-bit value, divided by 2 to the power 32, stays just below 1, so unit lies in [0,
  // 1).
  const double unit = static_cast<double>(threadRandom().nextUInt32()) * (1.0 / 4294967296.0);
  float value = static_cast<float>(low + (static_cast<double>(high) - low) * unit);
  // Example: a unit just below 1 can round the float result up to high, which is then stepped back
  // to the float below it.
  if (value >= high && high > low)
    value = std::nextafter(high, low);  // rounding to float reached the top
  return value;
}

// The registered model's mesh (its first frame), or null.
irr::scene::IMesh* registeredMesh(const wchar_t* model) {
  ModelRef** found = findNamedValue<ModelRef*>(gfxResources.models, irr::core::stringw(model));
  if (found == nullptr || *found == nullptr || (*found)->mesh == nullptr)
    return nullptr;
  return (*found)->mesh->getMesh(0);
}

// The node's material 0 takes one of the description's materials, and
// normals are renormalised (the node may be scaled).
void dressNode(const habitat_extension& extension, irr::scene::ISceneNode* node) {
  if (node->getMaterialCount() == 0)
    return;
  if (extension.materials.size() > 0) {
    const int last = static_cast<int>(extension.materials.size()) - 1;
    // The bound passed to randUpTo is the last valid index.
    node->getMaterial(0) = extension.materials[threadRandom().randUpTo(static_cast<uint32_t>(last))];
  }
  node->getMaterial(0).NormalizeNormals = true;
}

// Copies the registered materials `prefix` + first, + first + 1, ... up to
// the first number that has none.
void takeNumberedMaterials(habitat_extension& extension, const wchar_t* prefix, int first) {
  // Stops at the first gap: with moon_1, moon_2 and moon_4 registered, only the first two are
  // copied.
  for (int n = first;; ++n) {
    irr::core::stringw name(prefix);
    name += n;
    irr::video::SMaterial** material = findNamedValue<irr::video::SMaterial*>(gfxResources.materials, name);
    if (material == nullptr || *material == nullptr)
      break;
    extension.materials.push_back(**material);
  }
}

// A zero component yields an infinite factor.
vector3df inverseScale(const vector3df& scale) { return vector3df(1.0f / scale.X, 1.0f / scale.Y, 1.0f / scale.Z); }

}  // namespace

habitat_extension::habitat_extension() : id(nextExtensionId.fetch_add(1)) {}

habitat_extension* createHabitatExtension(const irr::core::stringw& name) {
  auto* made = new habitat_extension();
  NamedVar<habitat_extension*>& entry = NamedVar<habitat_extension*>::getOrAdd(habitatExtensions, name);
  // A name that already has a description keeps the first one; the new one is deleted and null is
  // returned.
  if (entry.value != nullptr) {
    delete made;
    return nullptr;
  }
  entry.value = made;
  return made;
}

irr::s32 findHabitatExtension(const irr::core::stringw& name) {
  return NamedVar<habitat_extension*>::find(habitatExtensions, name);
}

habitat_extension* habitatExtensionAt(irr::s32 index) {
  if (index < 0 || static_cast<irr::u32>(index) >= habitatExtensions.size())
    return nullptr;
  return habitatExtensions[static_cast<irr::u32>(index)].value;
}

void clearHabitatExtensions() {
  // Pointers obtained from habitatExtensionAt are no longer valid after this.
  for (irr::u32 i = 0; i < habitatExtensions.size(); ++i)
    delete habitatExtensions[i].value;
  habitatExtensions.clear();
}

irr::scene::ISceneNode* addExtensionGraphics(const habitat_extension* extension, irr::scene::ISceneNode* parent,
                                             float radius, float scale, float speed) {
  if (extension == nullptr || extension->mesh == nullptr || parent == nullptr)
    return nullptr;
  irr::scene::ISceneManager* scene = parent->getSceneManager();
  if (scene == nullptr)
    return nullptr;
  const vector3df parentScale = parent->getScale();
  float lodScale = 1.0f;
  irr::scene::ISceneNode* node = nullptr;

  if (extension->orbits) {
    // A positive radius overrides the random range; either way the orbit follows the parent's X
    // scale (random 2 with parent scale 3 gives 6).
    float orbit = radius > 0.0f ? radius : uniformIn(extension->orbitRadiusMin, extension->orbitRadiusMax);
    orbit *= parentScale.X;
    vector3df nodeScale(1.0f, 1.0f, 1.0f);
    if (extension->ignoreParentScale) {
      // A zero parent scale gives infinite values, as the arithmetic goes.
      nodeScale = inverseScale(parentScale);
      // Continuing the example, a uniform parent scale 3 turns 6 into 6 x (1/3 + 1/3) / 2 = 2.
      orbit *= (1.0f / parentScale.X + 1.0f / parentScale.Z) / 2.0f;
    }
    if (extension->randomScale) {
      const float k = scale > 0.0f ? scale : uniformIn(extension->scaleMin, extension->scaleMax);
      nodeScale *= k;
      lodScale = k;
    }
    // Speed falls with the orbit to the power 1.5: an orbit of 4 gives 0.001 / 8 = 0.000125.
    const float orbitSpeed = speed > 0.0f ? speed : 0.001f / std::pow(orbit, 1.5f);
    irr::scene::ISceneNodeAnimator* circling =
        scene->createFlyCircleAnimator(vector3df(0.0f, 0.0f, 0.0f), orbit, orbitSpeed, vector3df(0.0f, 1.0f, 0.0f),
                                       uniformIn(0.0f, 1.0f), 0.0f);
    node = scene->addMeshSceneNode(extension->mesh, parent, extension->id, vector3df(0.0f, 0.0f, 0.0f),
                                   vector3df(0.0f, 0.0f, 0.0f), nodeScale);
    if (node != nullptr) {
      dressNode(*extension, node);
      if (circling != nullptr)
        node->addAnimator(circling);
    }
    // The node holds its own reference to the animator, so the local one is released whether or
    // not the node was made.
    if (circling != nullptr)
      circling->drop();
  } else {
    vector3df nodeScale(1.0f, 1.0f, 1.0f);
    if (extension->ignoreParentScale)
      nodeScale = inverseScale(parentScale);
    if (extension->randomScale) {
      // A fixed scale is not consulted for a node that does not orbit.
      const float k = uniformIn(extension->scaleMin, extension->scaleMax);
      nodeScale *= k;
      lodScale = k;
    }
    irr::scene::CSettingsMeshSceneNode* meshNode =
        irr::scene::addSettingsMeshSceneNode(scene, extension->mesh, parent, extension->id,
                                             vector3df(0.0f, 0.0f, 0.0f), vector3df(0.0f, 0.0f, 0.0f), nodeScale);
    node = meshNode;
    if (meshNode != nullptr) {
      dressNode(*extension, meshNode);
      // The local reference is dropped once the node holds the setting.
      auto* approach = new approachCam(0.5f);
      meshNode->setUserSettings(approach);
      approach->drop();
    }
  }
  if (node == nullptr)
    return nullptr;

  // Level of detail is added only with a second mesh; a third level exists only when thirdMesh is
  // set, and lodScale is the random scale or 1.
  if (extension->secondMesh != nullptr) {
    auto* lod = new irr::scene::LOD_Manager(lodScale);
    lod->firstMesh = extension->mesh;
    lod->secondMesh = extension->secondMesh;
    lod->firstThreshold = extension->firstThreshold;
    lod->secondThreshold = extension->secondThreshold;
    lod->thirdMesh = extension->thirdMesh;
    lod->hasThirdLevel = extension->thirdMesh != nullptr;
    node->addAnimator(lod);
    lod->drop();
  }
  return node;
}

void registerHabitatExtensions() {
  // The moon switches between three sphere meshes; its materials are numbered from 1, while the
  // natural ring's start at 0.
  if (habitat_extension* moon = createHabitatExtension(L"moon")) {
    moon->mesh = registeredMesh(L"sphereHi");
    moon->secondMesh = registeredMesh(L"sphereMd");
    moon->thirdMesh = registeredMesh(L"sphereLo");
    moon->firstThreshold = 0.00125f;
    moon->secondThreshold = 0.02f;
    moon->orbits = true;
    moon->randomScale = true;
    moon->ignoreParentScale = true;
    moon->orbitRadiusMin = 1.5f;
    moon->orbitRadiusMax = 2.5f;
    moon->scaleMin = 0.5f;
    moon->scaleMax = 0.75f;
    takeNumberedMaterials(*moon, L"moon_", 1);
  }
  // With no materials listed, dressNode keeps the mesh's own material and only turns on normal
  // renormalisation.
  if (habitat_extension* ring = createHabitatExtension(L"space_ring"))
    ring->mesh = registeredMesh(L"spaceRing");
  if (habitat_extension* ring = createHabitatExtension(L"natural_ring")) {
    ring->mesh = registeredMesh(L"planet_ring");
    takeNumberedMaterials(*ring, L"planet_ring_tex", 0);
  }
  // The sky description gets no mesh here, only the material registered under the same name, if
  // there is one.
  if (bDisplayBackground) {
    if (habitat_extension* sky = createHabitatExtension(kGalaxySkyboxName))
      if (irr::video::SMaterial** material = findNamedValue<irr::video::SMaterial*>(gfxResources.materials,
                                                                                    kGalaxySkyboxName))
        if (*material != nullptr)
          sky->materials.push_back(**material);
  }
}
