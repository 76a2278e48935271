// What a game session on the bundled data shows: the planet rings' and the
// sky's materials, the sky dome, the view's overlay nodes and screen size,
// the hit effects and the gas materials; and that the nodes it made go
// with it.
#include <gtest/gtest.h>

#include <irrlicht.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/base/engine.h"
#include "app/base/session_state.h"
#include "app/galaxy_backdrop.h"
#include "app/game_session.h"
#include "gfx/gfx_resources.h"
#include "gfx/habitat_extensions.h"
#include "gfx/particle_host.h"
#include "gfx/select_ring.h"
#include "platform/engine/beam_scene_node.h"
#include "platform/ps/particle_systems.h"
#include "session_fixture.h"
#include "ui/view_input.h"
#include "ui/view_overlay.h"

namespace bundled_looks_session_test {

namespace {

using irr::core::stringw;

// The file name of a material's first texture ("" for none).
std::string textureFile(const irr::video::SMaterial& material) {
  const irr::video::ITexture* texture = material.getTexture(0);
  if (texture == nullptr)
    return "";
  const irr::io::path& path = texture->getName().getPath();
  const irr::s32 slash = path.findLast('/');
  return path.subString(static_cast<irr::u32>(slash + 1), path.size()).c_str();
}

std::string registeredTexture(const wchar_t* name) {
  irr::video::SMaterial* const* found = findNamedValue<irr::video::SMaterial*>(gfxResources.materials, name);
  return found != nullptr && *found != nullptr ? textureFile(**found) : "(not registered)";
}

// Taken while the session runs.
struct Seen {
  std::atomic<bool> taken{false};
  std::vector<std::string> ringTextures;
  std::vector<std::string> skyMaterials;
  std::string skyNodeTexture = "(no node)";
  std::vector<std::string> lineTextures;
  std::vector<bool> linesHidden;
  std::string ringTexture = "(no ring)";
  bool ringHidden = false;
  irr::core::dimension2du screen;
  std::vector<std::string> registered;  // texture per name of kRegistered
  bool structureHit = false;
  bool subSystemHit = false;
};

const wchar_t* const kRegistered[] = {L"gas_1", L"gas_2", L"gas_3", L"hit_spark", L"beam", L"rangeRing"};

void take(Seen& seen) {
  if (const habitat_extension* ring = habitatExtensionAt(findHabitatExtension(L"natural_ring")))
    for (irr::u32 i = 0; i < ring->materials.size(); ++i)
      seen.ringTextures.push_back(textureFile(ring->materials[i]));
  if (const habitat_extension* sky = habitatExtensionAt(findHabitatExtension(kGalaxySkyboxName)))
    for (irr::u32 i = 0; i < sky->materials.size(); ++i)
      seen.skyMaterials.push_back(textureFile(sky->materials[i]));
  if (irr::scene::ISceneNode* dome = galaxySkybox())
    seen.skyNodeTexture = dome->getMaterialCount() > 0 ? textureFile(dome->getMaterial(0)) : "";
  for (std::size_t i = 0; i < kViewOverlayLines; ++i) {
    irr::scene::CBeamSceneNode* line = viewOverlayLine(i);
    seen.lineTextures.push_back(line != nullptr ? textureFile(line->getMaterial(0)) : "(no line)");
    seen.linesHidden.push_back(line != nullptr && !line->isVisible());
  }
  if (irr::scene::CSelectRing* ring = viewOverlayRing()) {
    seen.ringTexture = textureFile(ring->getMaterial(0));
    seen.ringHidden = !ring->isVisible();
  }
  seen.screen = viewScreenSize;
  for (const wchar_t* name : kRegistered)
    seen.registered.push_back(registeredTexture(name));
  seen.structureHit = particleSystemGenerator != nullptr && particleSystemGenerator->hasDefinition(L"structure_hit");
  seen.subSystemHit = particleSystemGenerator != nullptr && particleSystemGenerator->hasDefinition(L"subsystem_hit");
}

// The scene root's children of one type.
irr::u32 rootChildren(irr::scene::ESCENE_NODE_TYPE type) {
  irr::u32 count = 0;
  for (irr::scene::ISceneNode* child : engine.scene->getRootSceneNode()->getChildren())
    if (child->getType() == type)
      ++count;
  return count;
}

class BundledLooksSession : public SessionTest {
 protected:
  void TearDown() override {
    bDisplayBackground = true;
    viewScreenSize = irr::core::dimension2du(0, 0);
    SessionTest::TearDown();
  }
};

TEST_F(BundledLooksSession, TheBundledDataGivesEveryLookTheSessionNamesAndTheNodesGoWithIt) {
  Seen seen;
  SessionEnder ender([&seen] {
    if (!seen.taken) {
      take(seen);
      seen.taken = true;
    }
    return true;
  });
  currentModName = "/";
  bDisplayBackground = true;
  ASSERT_EQ(runGameSession("spiral.as"), 0);
  ASSERT_TRUE(seen.taken);

  // Step 18: every numbered ring material up to the first missing one, and
  // the sky's table with its dome.
  EXPECT_EQ(seen.ringTextures, (std::vector<std::string>{"ring_tex0.png", "ring_tex1.png", "ring_tex2.png"}));
  EXPECT_EQ(seen.skyMaterials, (std::vector<std::string>{"skybox.png"}));
  EXPECT_EQ(seen.skyNodeTexture, "skybox.png");
  // Step 25.
  EXPECT_EQ(seen.screen, irr::core::dimension2du(640, 480));
  // Step 27: nine hidden "beam" lines and a hidden "rangeRing" ring.
  EXPECT_EQ(seen.lineTextures, std::vector<std::string>(kViewOverlayLines, "beam.png"));
  EXPECT_EQ(seen.linesHidden, std::vector<bool>(kViewOverlayLines, true));
  EXPECT_EQ(seen.ringTexture, "ring.png");
  EXPECT_TRUE(seen.ringHidden);
  // The materials the gas sprites and the hit sparks name, and the hits.
  EXPECT_EQ(seen.registered, (std::vector<std::string>{"gas_1.png", "gas_2.png", "gas_3.png", "spark.png",
                                                       "beam.png", "ring.png"}));
  EXPECT_TRUE(seen.structureHit);
  EXPECT_TRUE(seen.subSystemHit);

  // T4, T6 and T9: nothing of it is left in the scene, and the view asks the
  // driver again.
  EXPECT_EQ(viewScreenSize, irr::core::dimension2du(0, 0));
  EXPECT_EQ(galaxySkybox(), nullptr);
  EXPECT_EQ(viewOverlayRing(), nullptr);
  for (std::size_t i = 0; i < kViewOverlayLines; ++i)
    EXPECT_EQ(viewOverlayLine(i), nullptr) << i;
  EXPECT_EQ(rootChildren(irr::scene::ESNT_SKY_DOME), 0u);
  EXPECT_EQ(engine.scene->getRootSceneNode()->getChildren().size(), 0u);
}

TEST_F(BundledLooksSession, WithoutTheBackgroundNoSkyIsDescribedOrMade) {
  std::atomic<bool> sawSky{true};
  std::atomic<bool> taken{false};
  SessionEnder ender([&] {
    if (!taken) {
      sawSky = galaxySkybox() != nullptr || findHabitatExtension(kGalaxySkyboxName) >= 0;
      taken = true;
    }
    return true;
  });
  currentModName = "/";
  bDisplayBackground = false;
  ASSERT_EQ(runGameSession("spiral.as"), 0);
  ASSERT_TRUE(taken);
  EXPECT_FALSE(sawSky);
}

}  // namespace

}  // namespace bundled_looks_session_test
