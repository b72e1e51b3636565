// Material-effect entries on the engine's ops: a kind-0 action spawns its effect monitor at the
// resolved placement, hung on the target so it follows it; actions beyond their range and joints
// the source lacks spawn nothing; the single-action runs resolve first.
#include "lua/api/audio/lua_fx.h"
#include "lua/api/audio/lua_fx_slots.h"
#include "lua/api/audio/material_fx_actions.h"

#include "core/memory/frame_allocator.h"
#include "gameobjects/go_pool.h"
#include "script/tests/effect_fixture.h"

namespace {

// The template that the replaced lookup hands out for the known key. The material-effect code runs
// here on the engine's ops with only the template lookup, camera, package and random draw
// replaced, so an entry goes through placement, range check and spawn to a real effect monitor.
// The replaced ops have no captures, so what they need sits in these globals, which SetUp fills
// again for each test.
const svrClientParm* g_materialFxEngineTemplate = nullptr;
constexpr uint64_t kMaterialFxEngineKnownKey = 0x7a11;
constexpr uint64_t kUnknownKey = 0x7a12;
constexpr int32_t kMaterialFxEnginePool = 43;
float g_camera[3] = {};
alignas(16) char g_globalPackage[16]; // a package the lookup is only asked about

// Builds one spawn action from a source axe to a target draugr. Tests change single fields of the
// action, the placement or the camera and run the entry again.
class MaterialFxEngineTest : public fxtest::EffectTest {
protected:
    void SetUp() override {
        // Read before the base SetUp, since TearDown has to know whether a frame region existed
        // before this test.
        hadFrames = FrameRegion_Current() != nullptr;
        EffectTest::SetUp();
        // Back to the engine's ops first, so the copy taken next starts from them and only the
        // template lookup is changed.
        LuaFxOps_Set(nullptr);
        LuaFxOps fx = LuaFxSlots_Ops();
        fx.findTemplate = [](uint64_t key, bool, wadContext* level, wadContext** package) {
            *package = nullptr;
            // The known key is found only when a level package is passed, so a spawn that got this
            // far was given a package to search.
            return key == kMaterialFxEngineKnownKey && level != nullptr ? g_materialFxEngineTemplate
                                                                        : nullptr;
        };
        LuaFxOps_Set(&fx);
        g_materialFxEngineTemplate =
            MakeTemplate("FX_Sparks", {{kFxClientTypeParticle, kFxKindEmitter}}).Parm();
        MaterialFxOps ops = MaterialFx_EngineOps();
        ops.cameraPosition = [](float out[3]) {
            std::memcpy(out, g_camera, sizeof g_camera);
            return true;
        };
        ops.globalPackage = [] { return reinterpret_cast<wadContext*>(g_globalPackage); };
        // A draw of 0 means no random spin, which keeps the placement exact.
        ops.random = [] { return 0.0f; };
        MaterialFxOps_Set(&ops);
        std::memset(g_camera, 0, sizeof g_camera);

        source_ = Pooled("axe");
        target_ = Pooled("draugr");
        target_->transform.local.r[3] = Vec4_Set(0, 0, 5, 1);
        // The local matrix was written directly, so the node is touched for the world position to
        // follow.
        target_->transform.node.Touch();
        // The placement refers to objects by id, so both have to be registered in the pool before
        // this.
        desc_.source = GameObjectId_Of(source_);
        desc_.target = GameObjectId_Of(target_);
        desc_.targetJoint = 0xFFFF; // the object itself
        // The hit is at (2, 0, 5), two units along x from the target at (0, 0, 5), with its axis
        // along y.
        desc_.position[0] = 2.0f;
        desc_.position[2] = 5.0f;
        desc_.axisA[1] = 1.0f;
        spawn_.kind = kMfxSpawnEffect;
        spawn_.variants = variants_;
        spawn_.variantCount = 1;
        entry_.actions[0] = &spawn_;
    }
    void TearDown() override {
        MaterialFxOps_Set(nullptr);
        LuaFxOps_Set(nullptr);
        EffectTest::TearDown();
        GameObjectPool_ReleaseId(kMaterialFxEnginePool, false);
        // Where a frame region existed before the test, one of 4 << 20 = 4194304 bytes is set up
        // again for the tests that follow.
        if (hadFrames) EXPECT_TRUE(FrameRegion_Init(4u << 20));
    }
    // Makes an object whose id resolves. The first call creates the pool and later calls find it.
    // EXPECT is used because ASSERT cannot return from a function that gives a value.
    goGameObject* Pooled(const char* name) {
        if (GameObjectPool_Find(kMaterialFxEnginePool) == nullptr)
            EXPECT_TRUE(GameObjectPool_CreateWithId(kMaterialFxEnginePool));
        goGameObject* object = MakeObject(name);
        EXPECT_TRUE(GameObjectPool_Register(object, kMaterialFxEnginePool, nullptr));
        return object;
    }
    // The owner of the client made last, or null when none was made.
    goGameObject* LastEffect() const {
        return fxtest::Made().empty() ? nullptr : fxtest::Made().back()->owner;
    }

    bool hadFrames = false;
    goGameObject* source_ = nullptr;
    goGameObject* target_ = nullptr;
    PlacementDesc desc_;
    PlacementRequest request_;
    const uint64_t key_ = kMaterialFxEngineKnownKey;
    // For a spawn action a variant points at a 64-bit template key, so whatever it points at has
    // to outlive the run.
    const void* variants_[1] = {&key_};
    MaterialFxAction spawn_;
    MaterialFxEntry entry_;
};

TEST_F(MaterialFxEngineTest, AnEntrySpawnsItsEffectAtThePlacementHungOnTheTarget) {
    spawn_.scale = 2.0f;
    EXPECT_EQ(MaterialFx_ExecuteEffectEntry(entry_, desc_, request_, nullptr), 0);
    ASSERT_EQ(BlocksInUse(), 1u);
    goGameObject* effect = LastEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->Parent(), target_);
    Mat44 world;
    effect->transform.GetWorldMatrix(&world);
    EXPECT_NEAR(Vec4_GetX(world.r[3]), 2.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(world.r[3]), 5.0f, 1e-5f);
    // Scale 2 multiplies the unit axis, so the y row has length 2.
    EXPECT_NEAR(Vec4_GetY(world.r[1]), 2.0f, 1e-5f) << "the axis is the y row, scaled";

    // The target moves: the effect goes with it.
    target_->transform.local.r[3] = Vec4_Set(0, 3, 5, 1);
    // The effect itself is not written to. It is expected at (2, 3, 5) purely because it is a
    // child of the target.
    target_->transform.node.Touch();
    effect->transform.GetWorldMatrix(&world);
    EXPECT_NEAR(Vec4_GetY(world.r[3]), 3.0f, 1e-5f);
}

TEST_F(MaterialFxEngineTest, NothingSpawnsOutOfRangeOnAMissingJointOrForAnUnknownTemplate) {
    struct Case {
        const char* what;
        // Distance of the camera from the hit along x, not a position.
        float camera;
        int32_t joint;
        uint64_t key;
        size_t spawns;
    };
    const Case cases[] = {
        {"within range", 9.0f, -1, kMaterialFxEngineKnownKey, 1},
        {"beyond range", 11.0f, -1, kMaterialFxEngineKnownKey, 0},
        {"a joint the source has no skeleton for", 0.0f, 3, kMaterialFxEngineKnownKey, 0},
        {"a template no package holds", 0.0f, -1, kUnknownKey, 0},
    };
    const uint64_t* keyAt = &key_;
    for (const Case& c : cases) {
        const uint64_t key = c.key;
        // Points at a local of this pass, so the member's own key is put back after the loop.
        variants_[0] = &key;
        spawn_.range = 10.0f;
        spawn_.joint = c.joint;
        // The hit is at x = 2, so a distance of 9 puts the camera at 11, inside the range of 10,
        // and 11 puts it at 13, outside.
        g_camera[0] = 2.0f + c.camera;
        g_camera[2] = 5.0f;
        // The list of made clients keeps growing, so each case counts the difference. The template
        // has one client, so one spawn adds one.
        const size_t before = fxtest::Made().size();
        MaterialFx_ExecuteEffectEntry(entry_, desc_, request_, nullptr);
        EXPECT_EQ(fxtest::Made().size() - before, c.spawns) << c.what;
    }
    variants_[0] = keyAt;
}

// The result says whether the placement resolved, not whether anything was spawned: two of the
// runs below return true and add no effect.
TEST_F(MaterialFxEngineTest, SingleActionRunsResolveThenRunOneAction) {
    EXPECT_TRUE(MaterialFx_RunSingleAction(kMfxSpawnEffect, &key_, desc_, request_));
    EXPECT_EQ(BlocksInUse(), 1u);
    ASSERT_NE(LastEffect(), nullptr);
    EXPECT_EQ(LastEffect()->Parent(), target_);
    // Kind 3 has no projector yet; other kinds run nothing; a gone source resolves nothing.
    EXPECT_TRUE(MaterialFx_RunSingleAction(kMfxProjectedEffect, &key_, desc_, request_));
    EXPECT_TRUE(MaterialFx_RunSingleAction(kMfxHitSound, &key_, desc_, request_));
    PlacementDesc gone = desc_;
    gone.source = 0;
    EXPECT_FALSE(MaterialFx_RunSingleAction(kMfxSpawnEffect, &key_, gone, request_));
    // Still the one effect from the first run.
    EXPECT_EQ(BlocksInUse(), 1u);
}

} // namespace
