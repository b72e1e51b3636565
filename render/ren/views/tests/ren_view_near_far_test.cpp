// The main view's blended clip distances: the record's blend and scale rules, the update that
// advances once a frame and writes view 0, the missing blender, and "SCR_FarClip".
#include "core/text/hash_id_tree.h"
#include "gameobjects/go_script.h"
#include "render/fx/kinds/fx_script.h"
#include "render/fx/tests/blend_test_support.h"
#include "render/ren/views/ren_view.h"
#include "render/ren/views/ren_view_near_far.h"
#include "resources/name_registry.h"
#include "testsupport/hash_id_nodes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// The frame source set in SetUp is a lambda without captures, so the number it returns has to live
// at namespace scope.
constinit uint32_t g_frameNumber = 1;

class RenViewNearFar : public fxtest::BlendTest {
protected:
    void SetUp() override {
        BlendTest::SetUp();
        fxScript_ResetKindTypes();
        renRenderViewRecords_Setup();
        renView* main = renGetFixedView(0);
        // View 0 gets its distances before Create, which takes them as the defaults; set
        // afterwards, they would not be what an idle frame gives back.
        main->nearClip = 0.5f;
        main->farClip = 1000.0f;
        g_frameNumber = 1;
        renViewNearFar_SetFrameSource([] { return g_frameNumber; });
        ASSERT_TRUE(renViewNearFar_Create());
    }
    // Undoes SetUp in reverse, the base class last, and drops the frame source that reads this
    // file's counter.
    void TearDown() override {
        renViewNearFar_Destroy();
        renViewNearFar_SetFrameSource(nullptr);
        BlendTest::TearDown();
    }
    // A negative distance means not set and blending puts the default in its place, so Record(-1,
    // 500) asks for a far distance alone.
    static renViewNearFarParm Record(float nearClip, float farClip, uint8_t flags = 0) {
        renViewNearFarParm r;
        r.Near = nearClip;
        r.Far = farClip;
        r.Flags = flags;
        return r;
    }
    static void Contribute(const renViewNearFarParm& r, float weight, int64_t priority = 0) {
        ASSERT_TRUE(fxBlend_Contribute(&r, weight, priority, kFxTag_Code, "FSE_Test", false));
    }
    // One engine frame: the update and the view's distances after it.
    static std::pair<float, float> Frame() {
        // The number has to rise first, because a further update under the same number only
        // rewrites the view without advancing the blend.
        ++g_frameNumber;
        renViewNearFar_Update();
        const renView* main = renGetFixedView(0);
        return {main->nearClip, main->farClip};
    }
};

TEST_F(RenViewNearFar, RequestsFoldIntoTheMainViewsDistances) {
    EXPECT_EQ(Frame(), std::pair(0.5f, 1000.0f)) << "no request: the defaults taken from view 0";

    const renViewNearFarParm far500 = Record(-1.0f, 500.0f);
    Contribute(far500, 1.0f);
    EXPECT_EQ(Frame(), std::pair(0.5f, 500.0f)) << "an unset near stands for the default";

    const renViewNearFarParm a = Record(-1.0f, 100.0f), b = Record(-1.0f, 300.0f),
                             unset = Record(-1.0f, -1.0f);
    // Two requests of weight 1 and equal priority average: (100 + 300) / 2 = 200. With the unset
    // record the default takes part instead, so (1000 + 300) / 2 = 650.
    Contribute(a, 1.0f);
    Contribute(b, 1.0f);
    EXPECT_FLOAT_EQ(Frame().second, 200.0f);
    Contribute(unset, 1.0f);
    Contribute(b, 1.0f);
    EXPECT_FLOAT_EQ(Frame().second, 650.0f) << "the default far and 300";

    const renViewNearFarParm far600 = Record(-1.0f, 600.0f, kAllowSkinBlur);
    // A weight below 1 leaves the rest to the default: 1000 + 0.5 x (600 - 1000) = 800. The flag
    // counts in full even at half weight.
    Contribute(far600, 0.5f);
    EXPECT_FLOAT_EQ(Frame().second, 800.0f) << "halfway from the default 1000";
    EXPECT_TRUE(renViewNearFar_IsAllowSkinBlur()) << "the record's flags";
    EXPECT_FALSE(renViewNearFar_IsForceNoLowResParticle());

    EXPECT_EQ(Frame(), std::pair(0.5f, 1000.0f)) << "idle again: the defaults, the output kept";
    // The blended record still says 800 while the view is back at 1000, so the output must not be
    // read as the distance in use.
    EXPECT_FLOAT_EQ(renViewNearFar_Get()->output.Far, 800.0f);
    renViewNearFar_SetDefaultFar(2000.0f);
    EXPECT_EQ(renGetFixedView(0)->farClip, 2000.0f) << "a new default reaches the view at once";
}

// Close to t = 0 only a's flags (1) count, close to 1 only b's (4), and in the middle both, 1 | 4
// = 5. Near has no such steps: at t = 0.5 it is 1 + 2 x 0.5 = 2.
TEST_F(RenViewNearFar, FlagsSwitchAtTheEndsOfABlendAndUniteBetween) {
    const renViewNearFarParm a = Record(1.0f, 10.0f, kForceNoQuarterResXLucent);
    const renViewNearFarParm b = Record(3.0f, 30.0f, kForceNoLowResParticle);
    const struct {
        float t;
        uint8_t flags;
    } cases[] = {{0.0005f, 1}, {0.5f, 5}, {0.9995f, 4}};
    for (const auto& c : cases) {
        renViewNearFarParm out = a;
        renViewNearFarParm::Blend(a, b, c.t, &out);
        EXPECT_EQ(out.Flags, c.flags) << c.t;
        EXPECT_FLOAT_EQ(out.Near, 1.0f + 2.0f * c.t) << c.t;
    }
}

TEST_F(RenViewNearFar, AContributionBeforeEitherCallReachesTheView) {
    const renViewNearFarParm r = Record(-1.0f, 42.0f);
    Contribute(r, 1.0f);
    // Raised by hand, since Frame() would raise the number before each update and the case needs
    // two updates in one frame. If the second advanced as well, the request would be used up and
    // far would read 1000.
    ++g_frameNumber;
    renViewNearFar_Update(); // the frame update's call advances
    renViewNearFar_Update(); // the renderer's, later in the same frame, only rewrites
    EXPECT_EQ(renGetFixedView(0)->farClip, 42.0f);
    EXPECT_EQ(Frame().second, 1000.0f) << "the request was for one frame";
}

TEST_F(RenViewNearFar, WithoutTheBlenderTheViewKeepsTheDefaults) {
    // TearDown destroys once more, so this test also relies on Destroy accepting a second call.
    renViewNearFar_Destroy();
    // A value that is neither a default nor a request shows that the update writes the view. The
    // 1000 it writes was taken in SetUp and outlives the blender.
    renGetFixedView(0)->farClip = 5.0f;
    renViewNearFar_Update();
    EXPECT_EQ(renGetFixedView(0)->farClip, 1000.0f);
    EXPECT_FALSE(renViewNearFar_IsAllowSkinBlur());
    EXPECT_FALSE(renViewNearFar_IsForceNoQuarterResXLucent());
}

// "SCR_FarClip" data of -300 sets far 300; 300 makes the record's Far -300: not set.
TEST_F(RenViewNearFar, FarClipScriptObjectsSetTheFarDistanceFromTheNegatedValue) {
    testsupport::StartHashIdNodePool();
    NameRegistry* scope = NameRegistry_New();
    ASSERT_NE(scope, nullptr);
    NameRegistry_Push(scope);
    // The fixture's Create ran before this scope was pushed, so the blender is made anew to
    // register the script type here before the lookup.
    renViewNearFar_Destroy();
    ASSERT_TRUE(renViewNearFar_Create()); // registers into the scope
    const goScriptDesc* type = goScriptDesc_Find("SCR_FarClip");
    ASSERT_NE(type, nullptr);
    for (const auto& [value, far] : {std::pair{-300.0f, 300.0f}, std::pair{300.0f, 1000.0f}}) {
        float data = value;
        goScriptParm parm{};
        parm.typeWord = kGoScriptServerId | kSvrObjectBit;
        parm.desc = *type;
        ASSERT_TRUE(
            goScriptParm::Init(&parm, "SCR_FarClip", 0, kGoScriptKeepCallerData, 0, &data, sizeof data));
        auto object = std::make_unique<goScript>(&parm, nullptr);
        ASSERT_EQ(goScript_CallOnActivate(object.get(), object.get(), 0, 0), 1);
        EXPECT_EQ(Frame().second, far) << value << ": the activation contributes at once";
        // The Frame() above used up the activation's request, so the update has to contribute
        // again; without that, the value -300 would give 1000 here.
        object->desc.onUpdate(object.get());
        EXPECT_EQ(Frame().second, far) << value;
        ASSERT_EQ(goScript_CallOnDeactivate(object.get(), object.get(), 0, 0), 1);
        EXPECT_EQ(object->instance, nullptr);
        EXPECT_EQ(Frame().second, 1000.0f);
        // The object goes before the parm it was built from releases its data.
        object.reset();
        goScriptParm::ReleaseData(&parm);
    }
    EXPECT_EQ(NameRegistry_Pop(), scope);
    NameRegistry_Delete(scope);
}

} // namespace
