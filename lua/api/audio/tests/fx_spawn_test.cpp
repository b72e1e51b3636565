// "FX.Spawn" on the engine's effect monitors: the scale on the axis rows, the spawned bit when no
// template is found (a UI effect looks only in "WAD_R_UI"), and the creator kept by the monitor.
// "FX.PlayFx"'s play on the effect player: attached to its owner's object, ended by a remove.
#include "lua/api/audio/lua_fx.h"

#include "core/memory/frame_allocator.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/typed_handle.h"
#include "lua/api/audio/lua_fx_slots.h"
#include "save/async_spawn.h"
#include "save/monitored_effect_list.h"
#include "script/effects/effect_play.h"
#include "script/msg_listener.h"
#include "script/tests/effect_fixture.h"

#include <vector>

namespace {

// Spawn requests and direct plays run here against the effect monitors, with the template and
// creature lookups replaced. The fixture's Run takes a slot, executes the request at once and
// returns the slot's state, whose handle leads to both the effect's object and its monitor. The
// replacement lookups are lambdas without captures, so their answers live in globals that a test
// must set before it spawns. Ending an effect is deferred, so tests call Tick before checking that
// it has gone.
const svrClientParm* g_template = nullptr;
goGameObject* g_creature = nullptr;
// The key the replaced lookup recognises; kKnownKey + 1 serves as an unknown one.
constexpr uint64_t kKnownKey = 0x5157;
constexpr int32_t kPool = 41;

class FxSpawnTest : public fxtest::EffectTest {
protected:
    void SetUp() override {
        // Has to be read before the base SetUp, so that it tells whether a frame region existed
        // before this fixture; TearDown uses it to decide on rebuilding one.
        hadFrames = FrameRegion_Current() != nullptr;
        EffectTest::SetUp();
        // Cleared before the copy below, so that the copy does not start from operations an
        // earlier test set.
        LuaFxOps_Set(nullptr);
        LuaFxOps ops = LuaFxSlots_Ops();
        // The level's lookup answers the fixture's template; a UI effect keeps the engine's.
        ops.findTemplate = [](uint64_t key, bool ui, wadContext* level, wadContext** package) {
            if (ui) return LuaFx_FindTemplate(key, ui, level, package);
            *package = nullptr;
            return key == kKnownKey ? g_template : nullptr;
        };
        LuaFxOps_Set(&ops);
        // The lambda reads g_template when it is called, so setting it after the install is fine,
        // and a test may point it at another template later.
        g_template = MakeTemplate("FX_Glow", {{kFxClientTypeParticle, kFxKindEmitter}}).Parm();
    }
    // Slots are collected first, while the operations and the fixture's objects still exist. The
    // pool id is released after the base teardown, also in tests that never created the pool.
    void TearDown() override {
        for (const LuaFxSlotRef ref : slots) LuaFxSlots_Collect(ref);
        LuaFxOps_Set(nullptr);
        EffectPlay_Install(nullptr);
        g_creature = nullptr;
        EffectTest::TearDown();
        GameObjectPool_ReleaseId(kPool, false);
        // The script fixture frees the frame region; the Lua fixtures here build it once a process.
        if (hadFrames) EXPECT_TRUE(FrameRegion_Init(4u << 20));
    }
    /// A plain object registered in the test pool; its id.
    uint64_t Pooled(const char* name) {
        // The pool is made on first use, so tests without pooled objects do not need one. The id
        // is returned instead of the pointer because attachTo and creator take ids;
        // GameObjectId_Resolve gives the object back.
        if (GameObjectPool_Find(kPool) == nullptr) EXPECT_TRUE(GameObjectPool_CreateWithId(kPool));
        goGameObject* object = MakeObject(name);
        EXPECT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
        return GameObjectId_Of(object);
    }
    // Runs one request without a queue. The slot is held before Execute and read after it, and its
    // reference stays in slots for TearDown to collect. The state is returned by value, so results
    // of several runs can be compared side by side.
    LuaFxState Run(const LuaFxSpawn& spawn) {
        SpawnEffectRequest request;
        request.box = LuaFxSlots_Take(false);
        slots.push_back(request.box);
        LuaFxSlots_Hold(request.box);
        request.spawn = spawn;
        request.Execute(nullptr);
        return LuaFxSlots_Get(request.box);
    }
    // Value initialisation leaves attachTo, creator, joint and deleteWithCreature at zero or
    // false, so a test sets just the fields it is about.
    static LuaFxSpawn Spawn(uint64_t key, float scale = 1.0f, bool ui = false) {
        LuaFxSpawn spawn{};
        spawn.templateKey = key;
        spawn.scale = scale;
        spawn.follow = true;
        spawn.isUI = ui;
        return spawn;
    }
    std::vector<LuaFxSlotRef> slots;
    bool hadFrames = false;
};

// With a scale of 2 the three axis rows carry 2 on the diagonal and 0 elsewhere. The last row must
// stay out of the multiplication: its W is still 1, where scaling the whole matrix would make it
// 2.
TEST_F(FxSpawnTest, ScaleMultipliesTheAxisRowsAndKeepsThePosition) {
    const LuaFxState state = Run(Spawn(kKnownKey, 2.0f));
    ASSERT_TRUE(state.spawned);
    goGameObject* effect = FxHandle_ToGameObject(&state.handle);
    ASSERT_NE(effect, nullptr);
    const Mat44& local = effect->transform.local;
    for (int row = 0; row < 3; ++row) {
        const float got[3] = {Vec4_GetX(local.r[row]), Vec4_GetY(local.r[row]), Vec4_GetZ(local.r[row])};
        for (int column = 0; column < 3; ++column)
            EXPECT_FLOAT_EQ(got[column], row == column ? 2.0f : 0.0f) << row << column;
    }
    EXPECT_FLOAT_EQ(Vec4_GetX(local.r[3]), 0.0f);
    EXPECT_FLOAT_EQ(Vec4_GetW(local.r[3]), 1.0f);
    // One handle gives the object and the script on it. The static_cast checks nothing at run
    // time, so the tests use it on handles they know to belong to effect monitors.
    auto* monitor = static_cast<EffectMonitor*>(FxHandle_ToScriptObject(&state.handle));
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->TestFlags(kEMF_KeepAlive), kEMF_KeepAlive) << "not auto-deleted";
    EXPECT_EQ(monitor->ownerObject, 0u) << "no creator";
}

// The spawned bit means that the request has been carried out, not that an effect exists; a handle
// of 0 tells the two apart. The first case uses the key the level lookup knows, so it fails
// through the UI lookup alone.
TEST_F(FxSpawnTest, NoTemplateLeavesTheBoxSpawnedWithoutAnEffect) {
    struct Case {
        const char* what;
        LuaFxSpawn spawn;
    };
    const Case cases[] = {
        {"a UI effect found only outside \"WAD_R_UI\"", Spawn(kKnownKey, 1.0f, true)},
        {"an unknown template", Spawn(kKnownKey + 1)},
    };
    for (const Case& c : cases) {
        const LuaFxState state = Run(c.spawn);
        EXPECT_TRUE(state.spawned) << c.what;
        EXPECT_EQ(state.handle, 0u) << c.what;
    }
    // A failed lookup must not leave an effect block allocated.
    EXPECT_EQ(BlocksInUse(), 0u);
}

TEST_F(FxSpawnTest, TheCreatorIsKeptAndCreatureBoundEffectsJoinTheList) {
    const uint64_t creator = Pooled("caster");
    const uint64_t creature = Pooled("wolf");
    // Set before the first Run, because creatureOf compares against it to decide whether the
    // attach object is a creature.
    g_creature = GameObjectId_Resolve(creature);
    EffectPlayServices play{};
    play.creatureOf = [](goGameObject* object) {
        return object == g_creature ? reinterpret_cast<goSoldier*>(object) : nullptr; // only compared
    };
    EffectPlay_Install(&play);

    // The full set of conditions for the list: attached to a creature and marked
    // deleteWithCreature. The variants below copy this one and change a single field each, so a
    // different outcome has one cause.
    LuaFxSpawn bound = Spawn(kKnownKey);
    bound.attachTo = creature;
    bound.creator = creator;
    bound.follow = false;
    bound.deleteWithCreature = true;
    const LuaFxState state = Run(bound);
    ASSERT_NE(state.handle, 0u);
    const auto* monitor = static_cast<EffectMonitor*>(FxHandle_ToScriptObject(&state.handle));
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->ownerObject, creator);
    EXPECT_EQ(monitor->TestFlags(kEMF_Monitored), kEMF_Monitored);
    ASSERT_EQ(MonitoredEffectList_Count(), 1);
    EXPECT_EQ(MonitoredEffectList_At(0).objectKey, creature);
    EXPECT_EQ(MonitoredEffectList_At(0).monitorHandle, state.handle);

    // Not asked to go with the creature, or on an object that is no creature: not listed.
    LuaFxSpawn free = bound;
    free.deleteWithCreature = false;
    EXPECT_NE(Run(free).handle, 0u);
    LuaFxSpawn onProp = bound;
    // The caster is an ordinary pooled object for which creatureOf answers null. The effect still
    // spawns, but the list stays at one entry.
    onProp.attachTo = creator;
    EXPECT_NE(Run(onProp).handle, 0u);
    EXPECT_EQ(MonitoredEffectList_Count(), 1);

    // A joint the attach object cannot give (it has no skeleton): nothing is spawned.
    LuaFxSpawn atJoint = bound;
    atJoint.joint = 0x1234;
    const LuaFxState missed = Run(atJoint);
    EXPECT_TRUE(missed.spawned);
    EXPECT_EQ(missed.handle, 0u);
}

std::vector<goGameObject*> g_movedToPause;

// Both spawns use the same template and differ in isUI alone, so the flag and the move can come
// from nothing else.
TEST_F(FxSpawnTest, AUiEffectAsksForTheParticlesPauseContextAndALevelEffectDoesNot) {
    LuaFxOps ops = LuaFxSlots_Ops();
    // This lookup ignores the UI argument. With the fixture's version the UI spawn would search
    // elsewhere, find no template and leave no monitor to inspect.
    ops.findTemplate = [](uint64_t key, bool, wadContext*, wadContext** package) {
        *package = nullptr;
        return key == kKnownKey ? g_template : nullptr;
    };
    LuaFxOps_Set(&ops);
    EffectClientHooks hooks = EffectClients();
    hooks.moveToPauseContext = [](goGameObject* object, goScript*) { g_movedToPause.push_back(object); };
    EffectClients_Install(&hooks);
    g_movedToPause.clear();

    const LuaFxState ui = Run(Spawn(kKnownKey, 1.0f, true));
    const LuaFxState level = Run(Spawn(kKnownKey));
    ASSERT_TRUE(ui.handle != 0 && level.handle != 0);
    const auto* uiMonitor = static_cast<EffectMonitor*>(FxHandle_ToScriptObject(&ui.handle));
    const auto* levelMonitor = static_cast<EffectMonitor*>(FxHandle_ToScriptObject(&level.handle));
    ASSERT_TRUE(uiMonitor != nullptr && levelMonitor != nullptr);
    EXPECT_EQ(uiMonitor->TestFlags(kEMF_PauseContext), kEMF_PauseContext);
    EXPECT_EQ(levelMonitor->TestFlags(kEMF_PauseContext), 0u);
    // Comparing the whole vector checks the object and the number of calls at once: one move, for
    // the UI effect.
    EXPECT_EQ(g_movedToPause, (std::vector<goGameObject*>{FxHandle_ToGameObject(&ui.handle)}))
        << "only the UI's effect moves";
    // The vector outlives the test, and its pointers refer to objects that do not.
    g_movedToPause.clear();
}

goGameObject* g_otherCreature = nullptr;

// Two ways out of the list are covered in turn: destroying the creature, and being the oldest
// entry when a new pair arrives at a full list. The second part relies on the first leaving the
// bear's effect at index 0.
TEST_F(FxSpawnTest, CreatureBoundEffectsGoWithTheirCreatureAndAFullListReleasesItsOldest) {
    const uint64_t wolf = Pooled("wolf");
    const uint64_t bear = Pooled("bear");
    g_creature = GameObjectId_Resolve(wolf);
    g_otherCreature = GameObjectId_Resolve(bear);
    EffectPlayServices play{};
    play.creatureOf = [](goGameObject* object) {
        return object == g_creature || object == g_otherCreature ? reinterpret_cast<goSoldier*>(object)
                                                                 : nullptr; // only compared
    };
    EffectPlay_Install(&play);
    AsyncSpawnHooks teardown{};
    teardown.hasTypedHandle = &AsyncSpawn_HasTypedHandle; // the game's
    AsyncSpawn_InstallHooks(&teardown);
    const LuaFxOps& ops = LuaFxSlots_Ops();

    LuaFxSpawn onWolf = Spawn(kKnownKey);
    onWolf.attachTo = wolf;
    onWolf.follow = false;
    onWolf.deleteWithCreature = true;
    LuaFxSpawn onBear = onWolf;
    onBear.attachTo = bear;
    // Attached to the wolf like onWolf but not bound to it, so it is never listed. That is why
    // three spawns give a count of 2, and why it outlives the wolf.
    LuaFxSpawn unbound = onWolf;
    unbound.deleteWithCreature = false;
    const uint64_t wolfs = Run(onWolf).handle;
    const uint64_t bears = Run(onBear).handle;
    const uint64_t kept = Run(unbound).handle;
    ASSERT_NE(wolfs, 0u);
    ASSERT_NE(bears, 0u);
    ASSERT_NE(kept, 0u);
    ASSERT_EQ(MonitoredEffectList_Count(), 2);

    Go_DestroySpawned(g_creature);
    Tick(); // releases end in the script server's frame
    EXPECT_FALSE(ops.live(wolfs)) << "the wolf's bound effect went with it";
    EXPECT_TRUE(ops.live(bears)) << "another creature's stays";
    EXPECT_TRUE(ops.live(kept)) << "an effect not bound to the wolf stays";
    ASSERT_EQ(MonitoredEffectList_Count(), 1);
    EXPECT_EQ(MonitoredEffectList_At(0).monitorHandle, bears);

    // Full: the 65th pair releases the oldest (the bear's effect) before it joins.
    for (int i = 1; i < kMonitoredEffectCapacity; ++i) MonitoredEffectList_Add(1000 + i, 0);
    // The bear's entry plus capacity - 1 fillers make the list exactly full without pushing
    // anything out. The fillers carry handle 0, so they stand for no effect.
    ASSERT_EQ(MonitoredEffectList_Count(), kMonitoredEffectCapacity);
    const uint64_t last = Run(onBear).handle;
    ASSERT_NE(last, 0u);
    Tick();
    // The bear itself is still there; its first effect ends purely to make room. One entry leaves
    // and one joins, so the count stays at capacity.
    EXPECT_FALSE(ops.live(bears));
    EXPECT_TRUE(ops.live(last));
    EXPECT_EQ(MonitoredEffectList_Count(), kMonitoredEffectCapacity);
    // The new entry is searched for through the whole list, so the test does not depend on where
    // it is stored.
    bool listed = false;
    for (int i = 0; i < MonitoredEffectList_Count(); ++i)
        listed = listed || MonitoredEffectList_At(i).monitorHandle == last;
    EXPECT_TRUE(listed);
    AsyncSpawn_InstallHooks(nullptr);
    g_otherCreature = nullptr;
}

struct PlayedCreature {
    goGameObject* object = nullptr;
    scripttest::Creature* creature = nullptr;
    std::unique_ptr<msg::ListenerList> listeners;
};
PlayedCreature g_played;

// Follows one looped effect from its play through its removal, then plays the same tweak without
// an owner. The block count is the measure throughout: 1 while an effect plays, 0 once it has
// ended.
TEST_F(FxSpawnTest, PlayFxAttachesToItsOwnerAndARemoveRecordEndsIt) {
    ASSERT_TRUE(LeaveEffectMonitor_Register("SCR_LeaveEffectMonitor"));
    fxtest::Template& glow = MakeTemplate("FX_ShrineGlow", {fxtest::Emitter(-1, 1.0f, 1.0f)});
    goGameObject* shrine = GameObjectId_Resolve(Pooled("shrine"));
    // This handle is made by hand and passed to each owned play, so it is released at the end of
    // the test, after its last use.
    TypedHandle owner = 0;
    GameObject_MakeTypedHandle(&owner, shrine);
    g_played.object = shrine;
    g_played.creature = &MakeCreature(31);
    g_played.listeners = std::make_unique<msg::ListenerList>();
    EffectPlayServices play{};
    play.creatureOf = [](goGameObject* object) {
        return object == g_played.object ? g_played.creature->Token() : nullptr;
    };
    play.objectIdOf = [](goSoldier*) { return g_played.creature->id; };
    play.listeners = [](goSoldier*) { return g_played.listeners.get(); };
    play.findResident = [](uint64_t hash, wadContext** package) -> const svrClientParm* {
        *package = nullptr;
        return hash == StringHash64NoCase("FX_ShrineGlow") ? g_template : nullptr;
    };
    EffectPlay_Install(&play);
    // findResident answers with g_template, which SetUp pointed at another template; it has to be
    // switched before the first play.
    g_template = glow.Parm();

    PlayFX tweak = PlayFX_Default();
    tweak.GOName = StringHash64NoCase("FX_ShrineGlow");
    tweak.Flags = kFInheritTime | kFAttached | kFLooped | kFLeave;
    const LuaFxOps& ops = LuaFxSlots_Ops();
    ASSERT_NE(ops.play, nullptr);
    ops.play(Mat44_Identity(), owner, &tweak, nullptr, nullptr);
    ASSERT_EQ(BlocksInUse(), 1u);
    ASSERT_FALSE(fxtest::Made().empty());
    // The first client made belongs to the effect's object, which gives access to the parent and,
    // through the controller, to the monitor.
    goGameObject* effect = fxtest::Made().front()->owner;
    EXPECT_EQ(effect->Parent(), shrine);
    const EffectMonitor* monitor = EffectMonitor::OfController(effect->controller);
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->ownerObject, GameObjectId_Of(shrine));
    Tick();
    Tick();
    EXPECT_EQ(BlocksInUse(), 1u) << "a looped effect plays on";

    // Scripts stop a played effect by playing its remove form on the same object.
    PlayFX remove = tweak;
    // The flags are replaced, not added to, so the record no longer asks for a looped play. It
    // keeps GOName, and with the same owner that identifies the effect to end.
    remove.Flags = kFRemove;
    ops.play(Mat44_Identity(), owner, &remove, nullptr, nullptr);
    Tick();
    Tick();
    EXPECT_EQ(BlocksInUse(), 0u);
    EXPECT_EQ(Clients(), 0u) << "the monitor and its leave node ended";

    // Without an owner the tweak is placed at the transform, with no parent.
    Mat44 at = Mat44_Identity();
    // Row 3 holds the position, here x = 3 with W = 1. With owner 0 there is no parent to add an
    // offset, so the world matrix must show the same 3.
    at.r[3] = Vec4_Set(3, 0, 0, 1);
    ops.play(at, 0, &tweak, nullptr, nullptr);
    ASSERT_EQ(BlocksInUse(), 1u);
    // The newest client is at the back; the front one came from the first play.
    goGameObject* placed = fxtest::Made().back()->owner;
    EXPECT_EQ(placed->Parent(), nullptr);
    Mat44 world;
    placed->transform.GetWorldMatrix(&world);
    EXPECT_NEAR(Mat44_Get(world, 3, 0), 3.0f, 1e-5f);
    TypedHandle_Release(owner);
    // g_played is global, so the pointer is cleared before the fixture takes the shrine down.
    g_played.object = nullptr;
}

} // namespace
