// The compass's objects hide through the engine's show and hide, on their own account, so a show
// from elsewhere leaves them hidden, and an object already hidden is not switched off again. Its
// proximity object is made from a named template and given an id in its package's pool.
// The proximity effect moves that object to the marker and puts the in-world entry on its element.
#include "app/services/world/compass_services.h"

#include "cinematics/tests/cine_test_support.h"
#include "cinematics/visibility.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/text/string_hash.h"
#include "gameobjects/tests/go_package_fixture.h"
#include "gameplay/compass/compass_host.h"
#include "script/entity/entity_system.h"

namespace {

using Calls = std::vector<std::string>;
using cinetest::Log;

class CompassServicesTest : public cinetest::CineTest {
protected:
    void SetUp() override {
        CineTest::SetUp();
        CompassServices_Install();
    }
    void TearDown() override {
        Compass_Host() = CompassHost{};
        CineTest::TearDown();
    }
};

TEST_F(CompassServicesTest, AHiddenCompassObjectStaysHiddenAndIsSwitchedOffOnce) {
    goGameObject* icon = Make("GO_CompassIcon");
    goClient* model = AddClient(icon, 12, 0, true);
    goClient* light = AddClient(icon, 9, 0, true);
    ASSERT_NE(Compass_Host().hideObject, nullptr);

    Compass_Host().hideObject(icon);
    EXPECT_TRUE(OwnHidden(icon));
    EXPECT_FALSE(Active(model) || Active(light));
    EXPECT_EQ(CallsOf(12), Calls{"deactivate"});

    Log().clear();
    Compass_Host().hideObject(icon);
    EXPECT_TRUE(CallsOf(12).empty() && CallsOf(9).empty()) << "already hidden";

    Go_SetVisible(icon, true, true, 0);
    EXPECT_FALSE(Active(model)) << "a show keeps an object the compass hid hidden";
    Compass_Host().hideObject(nullptr);
}

TEST_F(CompassServicesTest, TheProximityEffectMovesItsObjectAndNeedsAMarkerElementForItsEntry) {
    goGameObject* placer = Make("GO_MarkerPlacer");
    ASSERT_NE(Compass_Host().showProximityEffect, nullptr);
    const float at[4] = {3.0f, -2.0f, 7.5f, 0.0f};
    Compass_Host().showProximityEffect(placer, at, StringHash64NoCase("ICN_Proximity"));

    Mat44 world = Mat44_Identity();
    placer->transform.GetWorldMatrix(&world);
    EXPECT_FLOAT_EQ(Vec4_GetX(world.r[3]), 3.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(world.r[3]), -2.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(world.r[3]), 7.5f);
    EXPECT_FLOAT_EQ(Vec4_GetW(world.r[3]), 1.0f) << "a point, whatever the position's w";
    EXPECT_EQ(Marker_FindForGameObject(placer), nullptr);
    // No element took an entry and no placer is live: the stop has nothing to remove.
    Compass_Host().stopProximityEffect(1);
}

class CompassPlacerTest : public gotest::GoServerTest {
protected:
    void SetUp() override {
        GoServerTest::SetUp();
        CompassServices_Install();
    }
    void TearDown() override {
        Compass_Host() = CompassHost{};
        GoServerTest::TearDown();
    }
};

TEST_F(CompassPlacerTest, ThePlacerIsMadeFromItsTemplateActiveAndRegistered) {
    wadContext* wad = LoadAndConstruct(LevelPackage([](tools::WadWriter& w) {
        w.BeginChildren().ClientParm("TPL_MarkerPlacer", gotest::G(0x900), gotest::TemplateRecord());
        w.EndChildren();
    }));
    ASSERT_NE(wad, nullptr);
    ASSERT_NE(Compass_Host().instantiateNamedObject, nullptr);

    wads->PushContext(wad);
    goGameObject* placer = Compass_Host().instantiateNamedObject(StringHash64NoCase("tpl_markerplacer"));
    goGameObject* none = Compass_Host().instantiateNamedObject(StringHash64NoCase("TPL_Missing"));
    wads->PopContext();

    ASSERT_NE(placer, nullptr);
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(placer->IsActive());
    EXPECT_EQ(placer->poolId, gotest::kGoTestPool);
    EXPECT_EQ(GameObjectId_Resolve(GameObjectId_Of(placer)), placer);
}

} // namespace
