/*
 * Builds two parts of the distant scene in an Irrlicht scene manager: a parent node holding
 * randomly placed, tinted galaxy billboards, and a sky dome textured from the first material of a
 * habitat-extension description. Each part is kept in a file-level pointer. Its create function
 * first calls the matching remove function, then grabs the new node. A second create therefore
 * replaces the part instead of adding another, and remove both detaches the node and releases it.
 */
#include "app/galaxy_backdrop.h"

#include <irrlicht.h>

#include <cmath>
#include <cstdlib>

#include "app/base/config.h"
#include "core/random.h"
#include "gfx/habitat_extensions.h"

namespace {

constexpr int kBillboards = 250;
constexpr double kNearest = 1000000.0;
constexpr double kDepth = 49000000.0;
constexpr float kSmallest = 150000.0f;
constexpr float kLargest = 600000.0f;
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kPi = 3.14159265358979323846f;
constexpr int kMaterials = 9;

// Set and grabbed by createGalaxyBackdrop. addBillboard hangs every billboard under it, so
// removing this node removes them all.
irr::scene::ISceneNode* backdrop = nullptr;
irr::scene::ISceneNode* skybox = nullptr;

// The sky dome's shape: a whole sphere of 16 x 8 faces, its texture once
// around, far enough to stay behind every other node.
constexpr irr::u32 kSkyColumns = 16;
constexpr irr::u32 kSkyRows = 8;
constexpr irr::f32 kSkyTexturePercentage = 1.0f;
constexpr irr::f32 kSkySpherePercentage = 2.0f;
constexpr irr::f32 kSkyRadius = 1000.0f;

// The tint: red for 0 and 1, blue for 2 and 3, grey for 4, each faded by a
// strength drawn after the choice.
irr::video::SColor drawTint() {
  const int choice = processRandom() % 5;
  if (choice <= 1) {
    const irr::u32 c = static_cast<irr::u32>(processRandom() % 100 + 20);
    return irr::video::SColor(255, 255, 255 - c, 255 - c);
  }
  if (choice <= 3) {
    const irr::u32 c = static_cast<irr::u32>(processRandom() % 100 + 20);
    return irr::video::SColor(255, 255 - c, 255 - c, 255);
  }
  const irr::u32 c = static_cast<irr::u32>(processRandom() % 50);
  return irr::video::SColor(255, 255 - c, 255 - c, 255 - c);
}

void addBillboard(irr::scene::ISceneManager* scene, NamedMaterialLookup materials) {
  // Taking the square root of a uniform draw makes larger radii likelier. For example, u = 0.25
  // gives 0.5 x 49,000,000 + 1,000,000 = 25,500,000.
  const double r = std::sqrt(static_cast<double>(randomf(1.0f))) * kDepth + kNearest;
  const float a = randomf(kTwoPi);
  // b spans -pi to pi, so cos(b) is negative half the time and the point then lies on the far side
  // of longitude a.
  const float b = randomf(kTwoPi) - kPi;
  const irr::video::SColor tint = drawTint();
  const float width = randomf(kSmallest, kLargest);
  const float height = randomf(kSmallest, kLargest);
  const int number = processRandom() % kMaterials + 1;

  // The direction (cos b cos a, sin b, cos b sin a) has length 1, so the billboard sits exactly r
  // from the parent's origin.
  const double across = std::cos(b) * r;
  const irr::core::vector3df position(static_cast<float>(across * std::cos(a)), static_cast<float>(std::sin(b) * r),
                                      static_cast<float>(across * std::sin(a)));
  irr::scene::IBillboardSceneNode* billboard =
      scene->addBillboardSceneNode(backdrop, irr::core::dimension2df(width, height), position);
  if (billboard == nullptr)
    return;
  irr::core::stringc name = "dist_glx_";
  // Irrlicht's stringc appends an int as its decimal digits, and number is 1 to 9.
  name += number;
  const irr::video::SMaterial* material = materials != nullptr ? materials(name) : nullptr;
  if (material != nullptr)
    billboard->getMaterial(0) = *material;
  billboard->getMaterial(0).DiffuseColor = tint;
}

}  // namespace

irr::scene::ISceneNode* createGalaxyBackdrop(irr::scene::ISceneManager* scene, NamedMaterialLookup materials) {
  // Clearing the previous backdrop first keeps at most one parent node alive per session.
  removeGalaxyBackdrop();
  if (!bDisplayBackground || scene == nullptr)
    return nullptr;
  backdrop = scene->addEmptySceneNode();
  if (backdrop == nullptr)
    return nullptr;
  // This extra reference keeps the node alive until removeGalaxyBackdrop drops it, even if the
  // scene lets go of it earlier.
  backdrop->grab();
  for (int i = 0; i < kBillboards; ++i)
    addBillboard(scene, materials);
  return backdrop;
}

void removeGalaxyBackdrop() {
  if (backdrop == nullptr)
    return;
  // remove detaches the node, and with it all its billboards, from the scene. drop releases the
  // reference taken at creation. Resetting the pointer makes a second call do nothing.
  backdrop->remove();
  backdrop->drop();
  backdrop = nullptr;
}

irr::scene::ISceneNode* createGalaxySkybox(irr::scene::ISceneManager* scene) {
  removeGalaxySkybox();
  if (scene == nullptr)
    return nullptr;
  const habitat_extension* sky = habitatExtensionAt(findHabitatExtension(kGalaxySkyboxName));
  if (sky == nullptr || sky->materials.size() == 0)
    return nullptr;
  const irr::video::SMaterial& material = sky->materials[0];
  skybox = scene->addSkyDomeSceneNode(material.getTexture(0), kSkyColumns, kSkyRows, kSkyTexturePercentage,
                                      kSkySpherePercentage, kSkyRadius);
  if (skybox == nullptr)
    return nullptr;
  skybox->grab();
  if (skybox->getMaterialCount() > 0) {
    // The dome keeps its own depth and lighting switches: it is drawn first
    // and never hides anything.
    irr::video::SMaterial& own = skybox->getMaterial(0);
    // The dome's own depth-write and lighting flags are saved here and put back after the copy
    // from the extension material.
    const bool zWrite = own.ZWriteEnable;
    const bool lighting = own.Lighting;
    own = material;
    own.ZWriteEnable = zWrite;
    own.Lighting = lighting;
  }
  return skybox;
}

irr::scene::ISceneNode* galaxySkybox() { return skybox; }

void removeGalaxySkybox() {
  if (skybox == nullptr)
    return;
  skybox->remove();
  skybox->drop();
  skybox = nullptr;
}
