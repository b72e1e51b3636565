// What material-effect triggers and decal actions spawn: where (the request's hit position, along
// the ray when the trigger asks for it), which template, the decal's size and times, and the
// release list that takes each spawn until it has finished.
#include "app/frame/material_fx_spawner.h"

#include "app/frame/material_fx_frame.h"
#include "render/fx/mfx/mfx_tables.h"
#include "resources/wad_data_view.h"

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

// One recorded spawn. Effects leave lifetime, fade and category at zero; only decals carry them.
struct Spawn {
    uint64_t key;
    uint8_t kind;
    Mat44 world;
    float lifetime, fade;
    int8_t category;
};

// Holds both what the hooks saw and what steers them. Spawns, releases, moves and stops are
// written by the hooks, while the tests fill finished and creature to decide what the hooks
// answer.
struct Recorder {
    std::vector<Spawn> spawns;
    std::vector<uint64_t> finished;
    std::vector<uint64_t> released;
    struct Move {
        uint64_t handle;
        float x, y, z;
    };
    std::vector<Move> moves;
    std::vector<uint64_t> stopped;
    uint64_t creature = 0;
    // Handles count up from 1, so 0 stays free to mean no handle.
    uint64_t next = 1;
    // A single shared instance, because the hooks capture nothing. SetUp overwrites it with a
    // fresh one.
    static Recorder& Get() {
        static Recorder r;
        return r;
    }
};

// A template is the address of its key.
const uint64_t kKeys[] = {kEffectKey, kDecalKey, kOtherDecalKey};
// The returned pointer is only a token for the key: KeyOf reads the key back through it, and the
// recording hooks never read it as a real template. An unknown key gives null, which is how a test
// makes the lookup fail.
const svrClientParm* TemplateOf(uint64_t key) {
    for (const uint64_t& k : kKeys)
        if (k == key) return reinterpret_cast<const svrClientParm*>(&k);
    return nullptr;
}
uint64_t KeyOf(const svrClientParm* record) {
    return *reinterpret_cast<const uint64_t*>(record);
}

// Hooks that spawn nothing real. Each spawn is recorded and given the next handle, and that handle
// is later looked up in the finished list to answer whether the spawn has ended.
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
    // Without the check for zero, an id of 0 would match the creature field while no test has set
    // it.
    ops.isCreature = [](uint64_t id) { return id != 0 && id == Recorder::Get().creature; };
    // The draw for sizes. At one half, a range of 1 to 3 gives 2 and a range of 1 to 2 gives 1.5.
    ops.random = [] { return 0.5f; };
    ops.objectAlive = [](uint64_t id) { return GameObjectId_ResolveWhole(id) != nullptr; };
    // False tells the caller that the effect has ended by itself, so no move is recorded and the
    // handle can be dropped.
    ops.moveEffect = [](uint64_t handle, const float at[3]) {
        Recorder& r = Recorder::Get();
        for (uint64_t h : r.finished)
            if (h == handle) return false;
        r.moves.push_back({handle, at[0], at[1], at[2]});
        return true;
    };
    ops.stopEffect = [](uint64_t handle) { Recorder::Get().stopped.push_back(handle); };
    return ops;
}

// Length over x, y and z only; w is left out.
float Length(Vec4 v) {
    return std::sqrt(Vec4_GetX(Vec4_Dot3(v, v)));
}

void ExpectNear(Vec4 v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(Vec4_GetX(v), x, 1e-5f) << what;
    EXPECT_NEAR(Vec4_GetY(v), y, 1e-5f) << what;
    EXPECT_NEAR(Vec4_GetZ(v), z, 1e-5f) << what;
}

// The object is built from the address of its record. Members are destroyed in reverse order, so
// with the record declared first the object goes before it.
struct Owned {
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
};

// Connects the real trigger queue and release list to the spawner, with recording hooks beneath it
// and two pooled objects as the source and target of the requests.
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
        // Differs from the 0.5 of the spawn hooks, so a test can tell which of the two draws a
        // result came from.
        fx.random = [] { return 0.75f; }; // the free spin and the variant draw
        MaterialFxOps_Set(&fx);
        MfxHooks hooks;
        // These three hooks are the link under test: the update spawns through the first, asks
        // through the second whether a spawn has ended, and gives it back through the third.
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
        // Covers the handles the recorder gave out, 1 to next - 1. Handles a test files by itself
        // must be finished by that test.
        for (uint64_t h = 1; h < Recorder::Get().next; ++h) Recorder::Get().finished.push_back(h);
        // This update empties the release list through the hooks, so it has to run before they are
        // removed.
        mfx_Update(1.0f / 30, false);
        EXPECT_EQ(mfx_PendingSpawned(), 0);
        mfx_SetHooks(nullptr);
        MaterialFxOps_Set(nullptr);
        MaterialFxSpawner_SetOps(nullptr);
        // The objects go before the pool they were registered in.
        objects_.clear();
        GameObjectPool_ReleaseId(kPool, false);
    }
    // Builds a minimal instance record and an object on top of it, then registers the object so
    // that its id resolves. The fixture keeps both alive until TearDown.
    goGameObject* Make(const char* name) {
        auto made = std::make_unique<Owned>();
        made->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        std::snprintf(made->record.name, sizeof made->record.name, "%s", name);
        // Elements 0, 4 and 8 are the diagonal of a 3 x 3 matrix, so the object is neither turned
        // nor scaled. The rest of the record stays zero.
        made->record.placement[0] = made->record.placement[4] = made->record.placement[8] = 1.0f;
        made->object = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&made->record),
                                                      nullptr, nullptr);
        // Read before the move below, which leaves made empty.
        goGameObject* object = made->object.get();
        objects_.push_back(std::move(made));
        EXPECT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
        return object;
    }
    // A ray from (1, 5, 2) hitting the floor at (1, 0, 2) at a slant.
    mfxTriggerRequest Trigger(uint32_t kind, uint64_t resource) const {
        mfxTriggerRequest t{};
        t.request.vectors[0] = Vec4_Set(1.0f, 0.0f, 2.0f, 1.0f);
        // Unit length, since 0.36 + 0.64 = 1, so a row laid along it keeps its scale.
        t.request.vectors[1] = Vec4_Set(0.6f, -0.8f, 0.0f, 0.0f);
        t.request.source = GameObjectId_Of(source_);
        t.request.target = GameObjectId_Of(target_);
        t.request.joint = -1;
        // Asks for the spawn to be turned along the ray; 0 leaves it upright.
        t.flag = 1;
        t.kind = kind;
        t.resource = resource;
        // For a decal the parameters are the smallest size, the largest size and the lifetime.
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

// Files an effect, a decal and an upright effect, and expects one update to spawn them in the
// order they were filed.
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
    // The size is 1 + (3 - 1) x 0.5 = 2, and it scales all three rows alike.
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(Length(s[1].world.r[r]), 2.0f, 1e-5f) << "size between 1 and 3";
    EXPECT_FLOAT_EQ(s[1].lifetime, 6.0f);
    EXPECT_FLOAT_EQ(s[1].fade, kMfxTriggerDecalFade);

    ExpectNear(s[2].world.r[1], 0, 1, 0, "without the ray flag: upright");
    EXPECT_EQ(mfx_PendingSpawned(), 3) << "each spawn waits on the release list";
    EXPECT_EQ(mfx_QueuedTriggers(), 0);
}

// Six triggers that each fail for a different reason go through a single update. None may spawn or
// take a slot on the release list.
TEST_F(MaterialFxSpawner, TriggersWhosePlacementOrTemplateFailsSpawnNothing) {
    // The count carries on from earlier tests, so the check uses the difference.
    const uint32_t refusedBefore = MaterialFxSpawner_Stats().refused;
    mfxTriggerRequest noTarget = Trigger(0, kEffectKey);
    noTarget.request.target = 0;
    mfxTriggerRequest subObject = Trigger(1, kDecalKey);
    subObject.request.source |= uint64_t(1) << 38; // a sub-object id never resolves
    mfxTriggerRequest unknown = Trigger(1, 0x5EED);
    mfxTriggerRequest badSize = Trigger(1, kDecalKey);
    // With both ends at -1, no draw can turn the size positive.
    badSize.parameters[0] = badSize.parameters[1] = -1.0f;
    mfxTriggerRequest badTime = Trigger(1, kDecalKey);
    // Every ordered comparison with NaN is false, so a plain test for a time of zero or less would
    // let it through.
    badTime.parameters[2] = NAN;
    mfxTriggerRequest otherKind = Trigger(7, kEffectKey);
    for (const mfxTriggerRequest& t : {noTarget, subObject, unknown, badSize, badTime, otherKind})
        mfx_QueueTriggerRequest(t);
    mfx_Update(1.0f / 30, false);
    EXPECT_TRUE(Recorder::Get().spawns.empty());
    EXPECT_EQ(mfx_PendingSpawned(), 0);
    EXPECT_EQ(MaterialFxSpawner_Stats().refused - refusedBefore, 5u) << "an unknown kind is no refusal";
}

// Covers the limit of the release list: a spawn needs a free slot to be tracked, and slots come
// back only once their spawns have finished.
TEST_F(MaterialFxSpawner, SpawnsAreReleasedOnceFinishedAndAFullListSpawnsNoMore) {
    // Fills every slot by hand. Handles from 1000 up stay clear of those the recorder gives out
    // from 1.
    for (int i = 0; i < kMfxSpawnedHandles; ++i) ASSERT_TRUE(mfx_NoteSpawned(uint64_t(1000 + i), 0));
    mfx_QueueTriggerRequest(Trigger(0, kEffectKey));
    mfx_Update(1.0f / 30, false);
    EXPECT_TRUE(Recorder::Get().spawns.empty()) << "no slot to keep it: not spawned";
    for (int i = 0; i < kMfxSpawnedHandles; ++i) Recorder::Get().finished.push_back(uint64_t(1000 + i));
    // Filed in the same update that finds the old handles finished. It spawns only because the
    // release pass runs first and frees the slots. The trigger refused before is gone, not
    // waiting, so a single spawn follows.
    mfx_QueueTriggerRequest(Trigger(1, kDecalKey));
    mfx_Update(1.0f / 30, false);
    EXPECT_EQ(Recorder::Get().released.size(), size_t(kMfxSpawnedHandles))
        << "given back before the triggers";
    ASSERT_EQ(Recorder::Get().spawns.size(), 1u);
    EXPECT_EQ(mfx_PendingSpawned(), 1);
    // The last handle given out, next - 1, belongs to the decal just spawned.
    Recorder::Get().finished = {Recorder::Get().next - 1};
    mfx_Update(1.0f / 30, false);
    EXPECT_EQ(Recorder::Get().released.back(), Recorder::Get().next - 1);
    EXPECT_EQ(mfx_FreeSpawnedSlots(), kMfxSpawnedHandles);
}

// Runs the decal action directly, without the queue or an update, so its result can be checked at
// once.
TEST_F(MaterialFxSpawner, DecalActionPlacesOneOfItsTemplatesOnTheSurface) {
    uint64_t names[2] = {kDecalKey, kOtherDecalKey};
    // Starts from the defaults, so fields left alone here, such as the fade, show their default
    // values.
    dc::tFXAct_Decal action = kFXActDecalDefaults;
    action.GameObjectNames.Set(names, 2);
    // Setting a value is not enough: a field counts only while its _IsNull flag is 0, so each
    // value set here also clears its flag.
    action.GameObjectNames_IsNull = 0;
    action.MinScale = 1.0f;
    action.MaxScale = 2.0f;
    // The scale uses the 0.5 draw: 1 + (2 - 1) x 0.5 = 1.5. The 0.75 draw would have given 1.75.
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
    // The names are still in the array, but the flag alone makes the action count as having no
    // templates.
    action.GameObjectNames_IsNull = 1;
    EXPECT_FALSE(MaterialFx_RunDecalAction(action, request));
    // The first run and the one allowed on a creature; the two refused runs added nothing.
    EXPECT_EQ(Recorder::Get().spawns.size(), 2u);
}

// A master table whose root runs one particle action for every request.
struct ParticleTree {
    // The template names are a member too, so they lie inside the range View returns along with
    // the switch, the action and the pointer array. As the pointers lead back into this object, it
    // must not be copied or moved once built.
    dc::tMFXSwitch root{};
    dc::tFXAct_ParticleFX action{};
    dc::tFXAction* actions[1] = {};
    uint64_t names[1] = {kEffectKey};
    ParticleTree() {
        action.ActType = kActParticleFX;
        action.InheritanceType = 1;
        action.ParticleScale_IsNull = action.AttachToJointName_IsNull = action.LODDistance_IsNull = 1;
        action.GameObjectNames.Set(names, 1);
        actions[0] = &action;
        root.Payload.Action.Set(actions, 1);
    }
    WadDataView View() const {
        return {reinterpret_cast<const uint8_t*>(this), reinterpret_cast<const uint8_t*>(this + 1)};
    }
};

// Counts spawns made through spawnVariant, the one-shot path. Sustained effects go through
// spawnEffect and land in the recorder, so the two paths can be told apart.
int g_oneShotSpawns = 0;

// Adds the frame's own executor and a particle action to the spawner fixture, to follow effects
// that live as long as their request is repeated.
class MaterialFxSustained : public MaterialFxSpawner {
protected:
    void SetUp() override {
        MaterialFxSpawner::SetUp();
        MaterialFxFrame_Install(); // the frame's executor and active-effect hooks
        MaterialFxSpawnOps ops = RecordingOps();
        // The recording hooks are set again after the install, so they are the ones in force when
        // a test starts.
        MaterialFxSpawner_SetOps(&ops);
        MaterialFxOps fx;
        fx.random = [] { return 0.75f; };
        fx.spawnVariant = [](const void*, const Mat44&, const ResolvedPlacement&) {
            ++g_oneShotSpawns;
            return true;
        };
        MaterialFxOps_Set(&fx);
        mfx_SetTables(nullptr, {nullptr, nullptr}, &tree_.root, tree_.View());
        g_oneShotSpawns = 0;
    }
    void TearDown() override {
        // The active entries are dropped first, then the tables let go of tree_, and the base
        // TearDown comes last because it still needs its hooks to check that nothing is pending.
        mfx_Reset();
        mfx_SetTables(nullptr, {nullptr, nullptr}, nullptr, {nullptr, nullptr});
        MaterialFx_SetQueue(nullptr);
        mfx_SetGlobalPackage(nullptr);
        MaterialFxSpawner::TearDown();
    }
    // Requests for a sustained contact share key, source and target and differ only in x, so
    // repeating one in the next frame refreshes the same entry instead of opening a second.
    mfxRequest Contact(float x, int16_t kind = kMfxSustained) const {
        mfxRequest r{};
        r.vectors[0] = Vec4_Set(x, 0.0f, 2.0f, 1.0f);
        r.vectors[1] = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
        r.source = GameObjectId_Of(source_);
        r.target = GameObjectId_Of(target_);
        r.joint = -1;
        r.key = 7;
        r.switches[0] = kind;
        return r;
    }
    ParticleTree tree_;
};

// Follows three effects in turn: one whose requests stop, one that ends by itself, and one whose
// source goes away. Each must spawn once and stay off the release list.
TEST_F(MaterialFxSustained, SpawnsOnceFollowsTheRequestAndEndsWithItOrItsSource) {
    Recorder& r = Recorder::Get();
    const uint32_t keptBefore = MaterialFxSpawner_Stats().persistent;
    mfx_QueueRequest(Contact(1.0f));
    mfx_Update(1.0f / 30, false);
    ASSERT_EQ(r.spawns.size(), 1u);
    ExpectNear(r.spawns[0].world.r[3], 1, 0, 2, "at the contact");
    ASSERT_EQ(mfx_ActiveCount(), 1);
    // The entry itself owns the handle, and the later move and stop calls must name this same one.
    const uint64_t first = mfx_ActiveAt(0).placement.handles[0];
    EXPECT_NE(first, 0u) << "the entry keeps its effect";
    EXPECT_EQ(mfx_PendingSpawned(), 0) << "not on the release list";
    EXPECT_EQ(g_oneShotSpawns, 0);

    // The contact moves through x = 2, 3 and 4, one step per update, so the last recorded move
    // must be at 4.
    for (int frame = 1; frame <= 3; ++frame) {
        mfx_QueueRequest(Contact(1.0f + float(frame)));
        mfx_Update(1.0f / 30, false);
    }
    EXPECT_EQ(r.spawns.size(), 1u) << "refreshes spawn nothing";
    ASSERT_FALSE(r.moves.empty());
    EXPECT_EQ(r.moves.back().handle, first);
    EXPECT_FLOAT_EQ(r.moves.back().x, 4.0f) << "it follows the current request";
    EXPECT_TRUE(r.stopped.empty());

    // The requests stop: one frame missed, the next update stops it.
    mfx_Update(1.0f / 30, false);
    mfx_Update(1.0f / 30, false);
    EXPECT_EQ(mfx_ActiveCount(), 0);
    EXPECT_EQ(r.stopped, std::vector<uint64_t>{first});

    // An effect that ends by itself is forgotten: its entry lives on and stops nothing later.
    mfx_QueueRequest(Contact(1.0f));
    mfx_Update(1.0f / 30, false);
    ASSERT_EQ(mfx_ActiveCount(), 1);
    const uint64_t second = mfx_ActiveAt(0).placement.handles[0];
    r.finished.push_back(second);
    // The entry is refreshed, but moving its effect now reports that it has ended. The handle is
    // dropped and no new effect is spawned, although the entry stays active.
    mfx_QueueRequest(Contact(1.5f));
    mfx_Update(1.0f / 30, false);
    ASSERT_EQ(mfx_ActiveCount(), 1);
    EXPECT_EQ(mfx_ActiveAt(0).placement.Kept(), 0);
    // Two updates without a request end the entry. With no handle kept there is nothing to stop,
    // so the count stays at the one stop from before.
    mfx_Update(1.0f / 30, false);
    mfx_Update(1.0f / 30, false);
    EXPECT_EQ(r.stopped.size(), 1u);

    // The source object is released while still refreshed: its effect stops at once.
    mfx_QueueRequest(Contact(1.0f));
    mfx_Update(1.0f / 30, false);
    ASSERT_EQ(mfx_ActiveCount(), 1);
    const uint64_t third = mfx_ActiveAt(0).placement.handles[0];
    // Built while the source is still registered, so it carries the id that stops resolving on the
    // next line.
    const mfxRequest last = Contact(2.0f);
    GameObjectPool_Unregister(source_);
    mfx_QueueRequest(last);
    mfx_Update(1.0f / 30, false);
    // A refresh arrived in this very update, so the entry ends because of the lost source and not
    // because of a missed frame.
    EXPECT_EQ(mfx_ActiveCount(), 0);
    EXPECT_EQ(r.stopped.back(), third);
    EXPECT_EQ(r.spawns.size(), 3u);
    EXPECT_EQ(MaterialFxSpawner_Stats().persistent - keptBefore, 3u);
    EXPECT_EQ(mfx_PendingSpawned(), 0);
    EXPECT_EQ(mfx_FreeSpawnedSlots(), kMfxSpawnedHandles);
}

// The counterpart of the test above: a one-shot request leaves no active entry behind, and a pause
// clears one that is still held.
TEST_F(MaterialFxSustained, OneShotResultsAndPausesKeepNothing) {
    mfx_QueueRequest(Contact(1.0f, kMfxOneShot));
    mfx_Update(1.0f / 30, false);
    EXPECT_EQ(g_oneShotSpawns, 1) << "a one-shot particle action runs as before";
    EXPECT_EQ(mfx_ActiveCount(), 0);
    EXPECT_TRUE(Recorder::Get().spawns.empty());

    // A pause releases every kept effect.
    mfx_QueueRequest(Contact(1.0f));
    mfx_Update(1.0f / 30, false);
    ASSERT_EQ(mfx_ActiveCount(), 1);
    const uint64_t kept = mfx_ActiveAt(0).placement.handles[0];
    // The second argument marks the update as paused. The effect stops within this one update,
    // where requests that merely cease take two.
    mfx_Update(1.0f / 30, true);
    EXPECT_EQ(mfx_ActiveCount(), 0);
    EXPECT_EQ(Recorder::Get().stopped, std::vector<uint64_t>{kept});
}

} // namespace
