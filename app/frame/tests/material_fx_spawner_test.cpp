// What material-effect triggers and decal actions spawn: where (the request's hit position, along
// the ray when the trigger asks for it), which template, the decal's size and times, and the
// release list that takes each spawn until it has finished.
#include "app/frame/material_fx_spawner.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "render/fx/mfx/fx_action_defaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kPool = 29;
constexpr uint64_t kEffectKey = 0xE1, kDecalKey = 0xD1, kOtherDecalKey = 0xD2;

struct Spawn {
    uint64_t key;
    uint8_t kind;
    Mat44 world;
    float lifetime, fade;
    int8_t category;
};

struct Recorder {
    std::vector<Spawn> spawns;
    std::vector<uint64_t> finished;
    std::vector<uint64_t> released;
    uint64_t creature = 0;
    uint64_t next = 1;
    static Recorder& Get() {
        static Recorder r;
        return r;
    }
};

// A template is the address of its key.
const uint64_t kKeys[] = {kEffectKey, kDecalKey, kOtherDecalKey};
const svrClientParm* TemplateOf(uint64_t key) {
    for (const uint64_t& k : kKeys)
        if (k == key) return reinterpret_cast<const svrClientParm*>(&k);
    return nullptr;
}
uint64_t KeyOf(const svrClientParm* record) {
    return *reinterpret_cast<const uint64_t*>(record);
}

MaterialFxSpawnOps RecordingOps() {
    MaterialFxSpawnOps ops;
    ops.findTemplate = [](uint64_t key, const ResolvedPlacement&, wadContext**) { return TemplateOf(key); };
    ops.spawnEffect = [](const svrClientParm* t, wadContext*, const Mat44& world, const ResolvedPlacement&) {
        Recorder::Get().spawns.push_back({KeyOf(t), kMfxSpawnedEffect, world, 0, 0, 0});
        return Recorder::Get().next++;
    };
    ops.spawnDecal = [](const svrClientParm* t, wadContext*, const Mat44& world, float lifetime, float fade,
                        int8_t category) {
        Recorder::Get().spawns.push_back({KeyOf(t), kMfxSpawnedDecal, world, lifetime, fade, category});
        return Recorder::Get().next++;
    };
    ops.finished = [](uint64_t handle, uint8_t) {
        for (uint64_t h : Recorder::Get().finished)
            if (h == handle) return true;
        return false;
    };
    ops.release = [](uint64_t handle, uint8_t) { Recorder::Get().released.push_back(handle); };
    ops.isCreature = [](uint64_t id) { return id != 0 && id == Recorder::Get().creature; };
    ops.random = [] { return 0.5f; };
    return ops;
}

float Length(Vec4 v) {
    return std::sqrt(Vec4_GetX(Vec4_Dot3(v, v)));
}

void ExpectNear(Vec4 v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(Vec4_GetX(v), x, 1e-5f) << what;
    EXPECT_NEAR(Vec4_GetY(v), y, 1e-5f) << what;
    EXPECT_NEAR(Vec4_GetZ(v), z, 1e-5f) << what;
}

struct Owned {
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
};

class MaterialFxSpawner : public ::testing::Test {
protected:
    void SetUp() override {
        Recorder::Get() = Recorder{};
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        source_ = Make("caster");
        target_ = Make("floor");
        const MaterialFxSpawnOps ops = RecordingOps();
        MaterialFxSpawner_SetOps(&ops);
        MaterialFxOps fx;
        fx.random = [] { return 0.75f; }; // the free spin and the variant draw
        MaterialFxOps_Set(&fx);
        MfxHooks hooks;
        hooks.spawnTrigger = &MaterialFx_SpawnTrigger;
        hooks.spawnedFinished = &MaterialFx_SpawnedFinished;
        hooks.releaseSpawned = &MaterialFx_ReleaseSpawned;
        mfx_SetHooks(&hooks);
        mfx_SetFrame(1.0f / 30, false);
        mfx_Reset();
    }
    void TearDown() override {
        // Everything still listed finishes, so the next test starts with every slot free.
        Recorder::Get().finished.clear();
        for (uint64_t h = 1; h < Recorder::Get().next; ++h) Recorder::Get().finished.push_back(h);
        mfx_Update(1.0f / 30, false);
        EXPECT_EQ(mfx_PendingSpawned(), 0);
        mfx_SetHooks(nullptr);
        MaterialFxOps_Set(nullptr);
        MaterialFxSpawner_SetOps(nullptr);
        objects_.clear();
        GameObjectPool_ReleaseId(kPool, false);
    }
    goGameObject* Make(const char* name) {
        auto made = std::make_unique<Owned>();
        made->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        std::snprintf(made->record.name, sizeof made->record.name, "%s", name);
        made->record.placement[0] = made->record.placement[4] = made->record.placement[8] = 1.0f;
        made->object = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&made->record),
                                                      nullptr, nullptr);
        goGameObject* object = made->object.get();
        objects_.push_back(std::move(made));
        EXPECT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
        return object;
    }
    // A ray from (1, 5, 2) hitting the floor at (1, 0, 2) at a slant.
    mfxTriggerRequest Trigger(uint32_t kind, uint64_t resource) const {
        mfxTriggerRequest t{};
        t.request.vectors[0] = Vec4_Set(1.0f, 0.0f, 2.0f, 1.0f);
        t.request.vectors[1] = Vec4_Set(0.6f, -0.8f, 0.0f, 0.0f);
        t.request.source = GameObjectId_Of(source_);
        t.request.target = GameObjectId_Of(target_);
        t.request.joint = -1;
        t.flag = 1;
        t.kind = kind;
        t.resource = resource;
        if (kind == 1) {
            t.parameters[0] = 1.0f; // sizes 1 to 3: 2 at the half draw
            t.parameters[1] = 3.0f;
            t.parameters[2] = 6.0f;
        } else {
            t.parameters[0] = t.parameters[1] = 1.0f;
            t.parameters[2] = 20.0f;
        }
        return t;
    }
    goGameObject* source_ = nullptr;
    goGameObject* target_ = nullptr;
    std::vector<std::unique_ptr<Owned>> objects_;
};

TEST_F(MaterialFxSpawner, TriggerRequestsSpawnTheirEffectAndDecalAtThePlacement) {
    mfx_QueueTriggerRequest(Trigger(0, kEffectKey));
    mfx_QueueTriggerRequest(Trigger(1, kDecalKey));
    mfxTriggerRequest upright = Trigger(0, kEffectKey);
    upright.flag = 0;
    mfx_QueueTriggerRequest(upright);
    EXPECT_TRUE(Recorder::Get().spawns.empty()) << "spawned in the update, not when filed";
    mfx_Update(1.0f / 30, false);
    const std::vector<Spawn>& s = Recorder::Get().spawns;
    ASSERT_EQ(s.size(), 3u);

    EXPECT_EQ(s[0].key, kEffectKey);
    EXPECT_EQ(s[0].kind, kMfxSpawnedEffect);
    ExpectNear(s[0].world.r[3], 1, 0, 2, "the effect at the hit");
    ExpectNear(s[0].world.r[1], 0.6f, -0.8f, 0, "its y row along the ray");

    EXPECT_EQ(s[1].key, kDecalKey);
    EXPECT_EQ(s[1].kind, kMfxSpawnedDecal);
    ExpectNear(s[1].world.r[3], 1, 0, 2, "the decal at the hit");
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(Length(s[1].world.r[r]), 2.0f, 1e-5f) << "size between 1 and 3";
    EXPECT_FLOAT_EQ(s[1].lifetime, 6.0f);
    EXPECT_FLOAT_EQ(s[1].fade, kMfxTriggerDecalFade);

    ExpectNear(s[2].world.r[1], 0, 1, 0, "without the ray flag: upright");
    EXPECT_EQ(mfx_PendingSpawned(), 3) << "each spawn waits on the release list";
    EXPECT_EQ(mfx_QueuedTriggers(), 0);
}

TEST_F(MaterialFxSpawner, TriggersWhosePlacementOrTemplateFailsSpawnNothing) {
    const uint32_t refusedBefore = MaterialFxSpawner_Stats().refused;
    mfxTriggerRequest noTarget = Trigger(0, kEffectKey);
    noTarget.request.target = 0;
    mfxTriggerRequest subObject = Trigger(1, kDecalKey);
    subObject.request.source |= uint64_t(1) << 38; // a sub-object id never resolves
    mfxTriggerRequest unknown = Trigger(1, 0x5EED);
    mfxTriggerRequest badSize = Trigger(1, kDecalKey);
    badSize.parameters[0] = badSize.parameters[1] = -1.0f;
    mfxTriggerRequest badTime = Trigger(1, kDecalKey);
    badTime.parameters[2] = NAN;
    mfxTriggerRequest otherKind = Trigger(7, kEffectKey);
    for (const mfxTriggerRequest& t : {noTarget, subObject, unknown, badSize, badTime, otherKind})
        mfx_QueueTriggerRequest(t);
    mfx_Update(1.0f / 30, false);
    EXPECT_TRUE(Recorder::Get().spawns.empty());
    EXPECT_EQ(mfx_PendingSpawned(), 0);
    EXPECT_EQ(MaterialFxSpawner_Stats().refused - refusedBefore, 5u) << "an unknown kind is no refusal";
}

TEST_F(MaterialFxSpawner, SpawnsAreReleasedOnceFinishedAndAFullListSpawnsNoMore) {
    for (int i = 0; i < kMfxSpawnedHandles; ++i) ASSERT_TRUE(mfx_NoteSpawned(uint64_t(1000 + i), 0));
    mfx_QueueTriggerRequest(Trigger(0, kEffectKey));
    mfx_Update(1.0f / 30, false);
    EXPECT_TRUE(Recorder::Get().spawns.empty()) << "no slot to keep it: not spawned";
    for (int i = 0; i < kMfxSpawnedHandles; ++i) Recorder::Get().finished.push_back(uint64_t(1000 + i));
    mfx_QueueTriggerRequest(Trigger(1, kDecalKey));
    mfx_Update(1.0f / 30, false);
    EXPECT_EQ(Recorder::Get().released.size(), size_t(kMfxSpawnedHandles))
        << "given back before the triggers";
    ASSERT_EQ(Recorder::Get().spawns.size(), 1u);
    EXPECT_EQ(mfx_PendingSpawned(), 1);
    Recorder::Get().finished = {Recorder::Get().next - 1};
    mfx_Update(1.0f / 30, false);
    EXPECT_EQ(Recorder::Get().released.back(), Recorder::Get().next - 1);
    EXPECT_EQ(mfx_FreeSpawnedSlots(), kMfxSpawnedHandles);
}

TEST_F(MaterialFxSpawner, DecalActionPlacesOneOfItsTemplatesOnTheSurface) {
    uint64_t names[2] = {kDecalKey, kOtherDecalKey};
    dc::tFXAct_Decal action = kFXActDecalDefaults;
    action.GameObjectNames.Set(names, 2);
    action.GameObjectNames_IsNull = 0;
    action.MinScale = 1.0f;
    action.MaxScale = 2.0f;
    action.MinScale_IsNull = action.MaxScale_IsNull = 0;
    action.Duration = 8.0f;
    action.Duration_IsNull = 0;
    mfxRequest request{};
    request.vectors[0] = Vec4_Set(3.0f, 0.5f, -1.0f, 1.0f);
    request.vectors[1] = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f); // the wall's normal
    request.vectors[2] = Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f);
    request.source = GameObjectId_Of(source_);
    request.target = GameObjectId_Of(target_);
    request.joint = -1;
    ASSERT_TRUE(MaterialFx_RunDecalAction(action, request));
    ASSERT_EQ(Recorder::Get().spawns.size(), 1u);
    const Spawn& s = Recorder::Get().spawns[0];
    EXPECT_EQ(s.key, kOtherDecalKey) << "trunc(2 x 0.75): the second template";
    ExpectNear(s.world.r[3], 3.0f, 0.5f, -1.0f, "at the request's position");
    ExpectNear(s.world.r[1], 0, 0, 1.5f, "its y row the normal, scaled by 1.5");
    EXPECT_FLOAT_EQ(s.lifetime, 8.0f);
    EXPECT_FLOAT_EQ(s.fade, 4.0f) << "the default fade";
    EXPECT_EQ(s.category, 0);

    // Not on a creature unless the action allows it; no templates, nothing.
    Recorder::Get().creature = request.target;
    EXPECT_FALSE(MaterialFx_RunDecalAction(action, request));
    action.AllowAttachToCharacter = 1;
    action.AllowAttachToCharacter_IsNull = 0;
    EXPECT_TRUE(MaterialFx_RunDecalAction(action, request));
    action.GameObjectNames_IsNull = 1;
    EXPECT_FALSE(MaterialFx_RunDecalAction(action, request));
    EXPECT_EQ(Recorder::Get().spawns.size(), 2u);
}

} // namespace
