// Material-effect entries: the range skip from the camera, the hit sound's setup and its
// suppression of repeats, the variant choice, the recently-played table's limit and the
// placement's resolution (sub-object ids, the random spin, the joint frame's fallback).
#include "lua/api/audio/material_fx_actions.h"
#include "lua/api/audio/tests/audio_test_support.h"

#include "core/text/string_hash.h"

namespace audiotest {
namespace {

// Stands in for camera, spawning, random draws, emitters and skeleton. The fixture's ops read
// their answers from the single shared instance and count their calls in it, so a test sets the
// scene here, runs an entry and compares the counts. SetUp resets it before each test.
struct World {
    float camera[3] = {0, 0, 0};
    int spawns = 0;
    // How often a random number was asked for; the variant test checks that none is drawn without
    // need.
    int draws = 0;
    float draw = 0.5f;
    // Given for the source and the target alike. Null means neither has an emitter.
    WwiseEmitter* emitter = nullptr;
    Mat44 joint = Mat44_Identity();
    static World& Current() {
        static World world;
        return world;
    }
};

// Entries run here entirely on fake ops, so the tests see which decisions were made without any
// real effect being spawned.
class MaterialFxTest : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        World::Current() = World{};
        // The table of recent sounds outlives a test, so it is cleared on both ends; a hit left in
        // it would silence the same hit in the next test.
        MaterialFx_ClearRecentlyPlayed();
        MaterialFxOps ops;
        ops.cameraPosition = [](float out[3]) {
            std::memcpy(out, World::Current().camera, sizeof World::Current().camera);
            return true;
        };
        ops.spawnVariant = [](const void*, const Mat44&, const ResolvedPlacement&) {
            ++World::Current().spawns;
            return true;
        };
        ops.random = [] {
            ++World::Current().draws;
            return World::Current().draw;
        };
        ops.emitter = [](goGameObject*, const char*) { return World::Current().emitter; };
        ops.jointWorld = [](goGameObject*, int32_t joint, Mat44* out) {
            // Joint 3 is the only one this skeleton has; other joints report failure and trigger
            // the fallback.
            if (joint != 3) return false;
            *out = World::Current().joint;
            return true;
        };
        MaterialFxOps_Set(&ops);
        source_ = Spawn("axe");
        target_ = Spawn("draugr");
        desc_.source = GameObjectId_Of(source_);
        desc_.target = GameObjectId_Of(target_);
        desc_.axisA[1] = 1.0f;
        desc_.axisB[2] = 1.0f;
    }
    void TearDown() override {
        MaterialFxOps_Set(nullptr);
        MaterialFx_ClearRecentlyPlayed();
        AudioTest::TearDown();
    }
    World& W() { return World::Current(); }
    goGameObject* source_ = nullptr;
    goGameObject* target_ = nullptr;
    PlacementDesc desc_;
    PlacementRequest request_;
};

// Only their number matters: the fake spawn counts calls and never reads the variant.
const void* const kVariants[3] = {"a", "b", "c"};

// The limit itself is still in range: 10 away with range 10 spawns, 11 away does not. A range of 0
// or below means no limit, so the effect spawns even from 1000 away.
TEST_F(MaterialFxTest, ActionsBeyondTheirRangeFromTheCameraAreSkipped) {
    MaterialFxAction spawn;
    spawn.kind = kMfxSpawnEffect;
    spawn.range = 10.0f;
    spawn.variants = kVariants;
    spawn.variantCount = 1;
    MaterialFxEntry entry;
    entry.actions[0] = &spawn;
    const struct {
        float camera;
        float range;
        int spawns;
    } cases[] = {{11, 10, 0}, {9, 10, 1}, {10, 10, 1}, {1000, 0, 1}, {1000, -1, 1}};
    for (const auto& c : cases) {
        W().spawns = 0;
        W().camera[0] = c.camera;
        // The entry holds a pointer to this action, so changing it here is enough for the next
        // run.
        spawn.range = c.range;
        EXPECT_EQ(MaterialFx_ExecuteEffectEntry(entry, desc_, request_, nullptr), 0);
        EXPECT_EQ(W().spawns, c.spawns) << c.camera << " from range " << c.range;
    }
    // The source gone: nothing runs.
    W().spawns = 0;
    // The camera goes back to the origin, so distance cannot be why nothing spawns below.
    W().camera[0] = 0;
    PlacementDesc gone = desc_;
    gone.source = 0;
    MaterialFx_ExecuteEffectEntry(entry, gone, request_, nullptr);
    PlacementDesc sub = desc_;
    sub.target |= uint64_t{3} << kGoIdKindShift; // a sub-object's id is not resolved
    MaterialFx_ExecuteEffectEntry(entry, sub, request_, nullptr);
    EXPECT_EQ(W().spawns, 0);
}

// A hit sound plays only when its entry also holds a sound setup, in either order. With
// suppression on, a repeat is recognised by object, joint and event. Each step changes one of
// these conditions and checks the running total of posts.
TEST_F(MaterialFxTest, HitSoundsNeedTheirSetupAndRepeatsAreSuppressed) {
    W().emitter = Make();
    MaterialFxAction setup;
    setup.kind = kMfxSoundSetup;
    setup.switchGroup = "Material";
    setup.switchState = "Wood";
    MaterialFxAction sound;
    sound.kind = kMfxHitSound;
    sound.soundEvent = StringHash64NoCase("Hit");
    sound.emitterChoice = 1;
    MaterialFxEntry alone;
    alone.actions[0] = &sound;
    MaterialFx_ExecuteEffectEntry(alone, desc_, request_, nullptr);
    EXPECT_TRUE(Posts(W().emitter).empty()) << "no setup: no sound";

    MaterialFxEntry entry;
    entry.actions[0] = &sound; // the setup may come after the sound
    entry.actions[1] = &setup;
    desc_.flags = kMfxFlagSuppressRepeats | kMfxFlagReportIntensity;
    desc_.targetJoint = 4;
    desc_.hitIntensity = 0.75f;
    // Passed to the first run only, where it receives the sound that was played.
    MaterialFxBatch batch;
    MaterialFx_ExecuteEffectEntry(entry, desc_, request_, &batch);
    // The same hit again. Its post is held back, so the total stays at 1.
    MaterialFx_ExecuteEffectEntry(entry, desc_, request_, nullptr);
    ASSERT_EQ(Posts(W().emitter).size(), 1u) << "the repeat on the same object and joint is suppressed";
    EXPECT_EQ(Posts(W().emitter)[0], Id("Hit"));
    EXPECT_TRUE(batch.soundRecorded);
    EXPECT_EQ(batch.soundEvent, StringHash64NoCase("Hit"));
    const std::vector<soundkit::test::Parameter> sent =
        soundkit::test::Object(W().emitter->objectId).parameters;
    // Stops the test here if the list is empty, as back() on an empty vector is undefined.
    ASSERT_FALSE(sent.empty());
    EXPECT_FLOAT_EQ(sent.back().value, 0.75f) << "Hit_Intensity reported";

    desc_.targetJoint = 5; // another joint plays
    MaterialFx_ExecuteEffectEntry(entry, desc_, request_, nullptr);
    EXPECT_EQ(Posts(W().emitter).size(), 2u);
    // Joint 5 has just played, so this third post shows that the table is consulted only when the
    // flag is set.
    desc_.flags = 0; // without suppression repeats play
    MaterialFx_ExecuteEffectEntry(entry, desc_, request_, nullptr);
    EXPECT_EQ(Posts(W().emitter).size(), 3u);
}

// Runs on the engine's emitter lookup, where source and target can differ: the target has one
// emitter, the source none.
TEST_F(MaterialFxTest, TheEnginesOpsPlayOnTheTargetsFirstEmitterWhenNoneHasTheLocatorsName) {
    MaterialFxOps ops = MaterialFx_EngineOps();
    MaterialFxOps_Set(&ops);
    WwiseEmitter* own = Make();
    goGameObject_AddClient(target_, own);
    own->clientIndex = 0;
    owned_.push_back(own);
    MaterialFxAction setup;
    setup.kind = kMfxSoundSetup;
    setup.switchGroup = "Material";
    setup.switchState = "Stone";
    MaterialFxAction sound;
    sound.kind = kMfxHitSound;
    sound.soundEvent = StringHash64NoCase("Hit");
    sound.emitterChoice = 1;
    MaterialFxEntry entry;
    entry.actions[0] = &setup;
    entry.actions[1] = &sound;
    // No emitter carries this name, so the lookup falls back to the first one on the object.
    request_.locator = "Impact";
    desc_.flags = kMfxFlagSuppressRepeats;
    ResolvedPlacement where;
    // Resolved by hand first, so the chosen emitters and the parent can be checked apart from the
    // playing.
    ASSERT_TRUE(desc_.Resolve(request_, &where));
    EXPECT_EQ(where.targetEmitter, own);
    EXPECT_EQ(where.sourceEmitter, nullptr) << "the source has no emitter";
    EXPECT_EQ(where.nodeParent, target_);
    EXPECT_EQ(where.targetHandle, desc_.target);
    MaterialFx_ExecuteEffectEntry(entry, desc_, request_, nullptr);
    MaterialFx_ExecuteEffectEntry(entry, desc_, request_, nullptr);
    EXPECT_EQ(Posts(own), std::vector<uint32_t>{Id("Hit")}) << "the repeat is suppressed";
    // Choice 0 takes the source's emitter, where 1 took the target's.
    sound.emitterChoice = 0;
    // Cleared so that the silence below comes from having no emitter and not from suppression.
    MaterialFx_ClearRecentlyPlayed();
    MaterialFx_ExecuteEffectEntry(entry, desc_, request_, nullptr);
    EXPECT_EQ(Posts(own).size(), 1u) << "the source's emitter: none, nothing plays";
}

TEST_F(MaterialFxTest, TheRecentlyPlayedTableKeepsThe32Newest) {
    // Notes 33 sounds with keys from 100 down to 68. One more than the 32 kept pushes out key 100,
    // the first noted although it is the largest, so age decides and not the key's value.
    for (uint64_t i = 0; i < 33; ++i) MaterialFx_NotePlayed(100 - i, 1);
    EXPECT_EQ(MaterialFx_RecentlyPlayedCount(), kMaterialFxRecentSounds);
    EXPECT_FALSE(MaterialFx_RecentlyPlayed(100, 1)) << "the oldest went";
    EXPECT_TRUE(MaterialFx_RecentlyPlayed(99, 1));
    EXPECT_TRUE(MaterialFx_RecentlyPlayed(68, 1));
    // The same key with another second value is not found, so both have to match.
    EXPECT_FALSE(MaterialFx_RecentlyPlayed(68, 2));
}

TEST_F(MaterialFxTest, AVariantIsDrawnOnlyAmongSeveral) {
    const struct {
        int32_t count;
        float draw;
        int32_t chosen;
        int draws;
    } cases[] = {{0, 0.5f, -1, 0}, {1, 0.99f, 0, 0}, {3, 0.7f, 2, 1}, {3, 0.0f, 0, 1}, {2, 0.999999f, 1, 1}};
    for (const auto& c : cases) {
        W().draws = 0;
        W().draw = c.draw;
        EXPECT_EQ(MaterialFx_ChooseVariant(c.count), c.chosen) << c.count << " " << c.draw;
        EXPECT_EQ(W().draws, c.draws) << c.count;
    }
}

TEST_F(MaterialFxTest, PlacementModesBuildTheirFrames) {
    ResolvedPlacement where;
    // Mode 0: the axis is the y row, spun about it by 2 pi x the draw.
    W().draw = 0.25f;
    request_.attachMode = 0;
    ASSERT_TRUE(desc_.Resolve(request_, &where));
    EXPECT_EQ(where.attachMode, 0);
    EXPECT_NEAR(Vec4_GetY(where.world.r[1]), 1.0f, 1e-5f);
    // Kept because the next Resolve overwrites the placement.
    const Vec4 spunX = where.world.r[0];
    W().draw = 0.0f;
    ASSERT_TRUE(desc_.Resolve(request_, &where));
    // The x rows lie in the plane across the y axis, so x and z are enough for their dot product.
    // Zero means they are at right angles: draws of 0.25 and 0 are 90 degrees apart.
    EXPECT_NEAR(Vec4_GetX(spunX) * Vec4_GetX(where.world.r[0]) +
                    Vec4_GetZ(spunX) * Vec4_GetZ(where.world.r[0]),
                0.0f, 1e-4f)
        << "a quarter turn apart";

    // A joint the skeleton lacks falls back to mode 0; joint 3 gives mode 2.
    request_.attachMode = 2;
    // The joint asked for is not 3, so its frame cannot be had. The placement still resolves and
    // reports the mode it really used.
    ASSERT_TRUE(desc_.Resolve(request_, &where));
    EXPECT_EQ(where.attachMode, 0);
    desc_.sourceJoint = 3;
    desc_.referenceAxis = 1; // the joint's z row, along the axis: the joint's y row crosses instead
    desc_.axisA[1] = 0.0f;
    desc_.axisA[2] = 1.0f;
    ASSERT_TRUE(desc_.Resolve(request_, &where));
    EXPECT_EQ(where.attachMode, 2);
    // The joint's frame is the identity and the axis is (0, 0, 1). Its y row crossed with the
    // axis, (0, 1, 0) x (0, 0, 1), gives x = (1, 0, 0).
    EXPECT_NEAR(Vec4_GetX(where.world.r[0]), 1.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(where.world.r[1]), 1.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetY(where.world.r[2]), -1.0f, 1e-5f) << "z = x cross y";
    EXPECT_EQ(where.sourceEmitter, nullptr);
}

} // namespace
} // namespace audiotest
