// "FX" from scripts: the spawn parameters and their types, the scale clamp, the spawned bit set
// when the request runs, a box collected before its requests, the instance requests reaching
// the effect, the scripted-point list's limit, removal, the channel hash and the facing frame.
#include "lua/api/audio/lua_fx.h"
#include "lua/api/audio/tests/audio_test_support.h"

#include "anim/anm_client.h"
#include "core/text/string_hash.h"
#include "lua/api/audio/lua_fx_slots.h"
#include "lua/lua_box.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "render/fx/blend/fx_blend.h"
#include "render/fx/tests/blend_test_support.h"
#include "script/effects/effect_monitor.h"
#include "script/tests/effect_world.h"

#include <map>
#include <memory>

namespace audiotest {
namespace {

// Spawn, release and point calls from the FX library land here instead of in the engine. The
// fixture's ops write each spawn and notice into the one shared instance, a script runs inside a
// request queue scope, and the test reads the instance once the scope has closed and its requests
// have run. The ops are lambdas without captures, so they can reach this state only through
// Current(). SetUp replaces the whole instance, which keeps one test's handles and log out of the
// next.
struct Effects {
    std::vector<LuaFxSpawn> spawns;
    // Handles given out and not yet released. Being in this map is what the fake ops count as
    // live.
    std::map<uint64_t, goGameObject*> live;
    // Releases and selected point notices in the order they came, so tests can compare order as
    // well as content.
    std::vector<std::string> calls;
    goGameObject* object = nullptr; // what a spawn makes
    LuaFxScriptedPoints points;
    static Effects& Current() {
        static Effects effects;
        return effects;
    }
};

class FxTest : public AudioTest {
protected:
    // The class is initialised before its table is pushed, and the ops are in place before a test
    // runs its first script.
    void SetUp() override {
        AudioTest::SetUp();
        LuaFxClassInit();
        Effects::Current() = Effects{};
        LuaFxOps ops;
        // Handles follow the number of recorded spawns: the first spawn of a test gives 101, the
        // second 102. Tests name these numbers in their expected release log.
        ops.spawn = [](const LuaFxSpawn& spawn) -> uint64_t {
            Effects& e = Effects::Current();
            e.spawns.push_back(spawn);
            // The spawn is recorded before this check, so a test without an object can still read
            // the parameters. Handle 0 stands for nothing spawned.
            if (e.object == nullptr) return 0;
            const uint64_t handle = 100 + e.spawns.size();
            e.live[handle] = e.object;
            return handle;
        };
        ops.live = [](uint64_t handle) { return Effects::Current().live.count(handle) != 0; };
        ops.resolve = [](uint64_t handle) { return Effects::Current().live[handle]; };
        ops.release = [](uint64_t handle) {
            Effects::Current().calls.push_back("release " + std::to_string(handle));
            Effects::Current().live.erase(handle);
        };
        // Every client gets the same list, so points added through two clients would show up
        // interleaved in it.
        ops.scriptedPoints = [](goClient*) { return &Effects::Current().points; };
        ops.pointChanged = [](goClient*, int32_t index, bool reset) {
            // Only resets and the last index are logged; otherwise filling the list would bury the
            // notices that tests look for.
            if (reset || index == kLuaFxScriptedPoints - 1)
                Effects::Current().calls.push_back("point " + std::to_string(index) + (reset ? " reset" : ""));
        };
        LuaFxOps_Set(&ops);
        lua_pushglobaltable(L);
        // The class table goes into the global table, which sits at index 1. The stack is emptied
        // afterwards so tests start from index 0.
        LuaPushModuleTable(&g_LuaClassFX, L, 1);
        lua_settop(L, 0);
    }
    // The boxes that tests leave in these globals are collected while the fake ops are still
    // installed, because a collected box can call release. Only then are the ops taken away and
    // the base torn down.
    void TearDown() override {
        {
            ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
            (void)Run("fx, other = nil");
            lua_gc(L, LUA_GCCOLLECT, 0);
        }
        LuaFxOps_Set(nullptr);
        AudioTest::TearDown();
    }
    // The returned text is built while the scope is still open, and the queued requests run when
    // it closes on return. A script's result therefore shows the state before its own requests
    // ran, while the C++ checks after the call show the state after them.
    std::string Scoped(const std::string& script) {
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
        return Run(script);
    }
    Effects& E() { return Effects::Current(); }
};

// Scale takes a number or a string that converts to one and is held to 0.01 to 100, while the
// flags take real booleans only. A value of another type leaves the default in place and raises
// nothing.
TEST_F(FxTest, SpawnReadsItsParametersOnlyOfTheStatedTypes) {
    Spawn("shrine");
    // Scale 0 becomes 0.01 and 1000 becomes 100. The NaN from 0/0 ends at the lower bound, and
    // '2.5' converts to 2.5. Follow = 0 stays true and AutoDelete = 1 stays false, because numbers
    // are not booleans here.
    const struct {
        const char* params;
        float scale;
        bool follow, autoDelete, deleteWithCreature, attached;
    } cases[] = {
        {"nil", 1.0f, true, false, false, false},
        {"{Scale = 0}", 0.01f, true, false, false, false},
        {"{Scale = 1000}", 100.0f, true, false, false, false},
        {"{Scale = true}", 1.0f, true, false, false, false},
        {"{Scale = '2.5'}", 2.5f, true, false, false, false},
        {"{Scale = 0/0}", 0.01f, true, false, false, false},
        {"{Follow = false, AutoDelete = true}", 1.0f, false, true, false, false},
        {"{Follow = 0, AutoDelete = 1, DeleteWithCreature = 'yes'}", 1.0f, true, false, false, false},
        {"{GameObject = shrine, DeleteWithCreature = true}", 1.0f, true, false, true, true},
        {"'not a table'", 1.0f, true, false, false, false},
    };
    for (const auto& c : cases) {
        // Cleared for each case so that spawns[0] belongs to this case and the size check means
        // exactly one spawn.
        E().spawns.clear();
        ASSERT_EQ(Scoped(std::string("FX.Spawn('Shrine_Glow', nil, ") + c.params + ")"), "") << c.params;
        ASSERT_EQ(E().spawns.size(), 1u) << c.params;
        const LuaFxSpawn& s = E().spawns[0];
        // The key is the hash of the name with "go" put in front, ignoring case.
        EXPECT_EQ(s.templateKey, StringHash64NoCase("goShrine_Glow")) << c.params;
        EXPECT_FLOAT_EQ(s.scale, c.scale) << c.params;
        EXPECT_EQ(s.follow, c.follow) << c.params;
        EXPECT_EQ(s.autoDelete, c.autoDelete) << c.params;
        EXPECT_EQ(s.deleteWithCreature, c.deleteWithCreature) << c.params;
        EXPECT_EQ(s.attachTo != 0, c.attached) << c.params;
    }
    // A number given as Joint is turned into its text before hashing, so 12 and '12' name the same
    // joint.
    EXPECT_EQ(Scoped("FX.Spawn('A', nil, {Joint = 12})"), "");
    EXPECT_EQ(E().spawns.back().joint, StringHash64NoCase("12"));
    // Finding the text at position 0 is a "starts with" check, which leaves the rest of the
    // message free to vary.
    EXPECT_EQ(Scoped("FX.Spawn()").rfind("error: bad argument #1 to 'Spawn' (string expected", 0), 0u);
    // Run opens no scope, and a spawn without a queue raises instead of being dropped.
    EXPECT_EQ(Run("FX.Spawn('A')"), "error: No active request queue available");
}

// With no object set, the fake spawn returns handle 0. Spawned reports that the request ran, not
// that it produced an effect, so scripts need the nil check to tell the two apart.
TEST_F(FxTest, SpawnedTurnsTrueWhenTheRequestRunsEvenWhenNothingWasFound) {
    // Taken before any box exists, so the last check can show that both slots came back.
    const uint32_t live = LuaFx_LiveSlots();
    // The return is evaluated while the spawn is still queued, hence false here and true on the
    // next line.
    ASSERT_EQ(Scoped("fx = FX.Spawn('Nothing') return fx.Spawned"), "false");
    // Two values are returned but the expected text holds one, so the nil check is asked again by
    // itself below.
    EXPECT_EQ(Run("return fx.Spawned, debug.getmetatable(fx).__isnil(fx)"), "true");
    EXPECT_EQ(Run("return debug.getmetatable(fx).__isnil(fx)"), "true") << "no template: handle 0";
    // The two properties treat an effect without an object differently: this one raises, the next
    // one reads nil.
    EXPECT_EQ(Run("return fx.HasLineEmitter"), "error: Effect not properly configured.");
    EXPECT_EQ(Run("return fx.HasParticleSystem"), "nil");

    // Before its request ran a box reads as no object, and as a game object raises.
    {
        // The scope is opened by hand rather than through Scoped, so the spawn stays queued across
        // the several checks in this block.
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
        ASSERT_EQ(Run("other = FX.Spawn('Nothing')"), "");
        EXPECT_EQ(Run("return debug.getmetatable(other).__isnil(other)"), "");
        // The check raises a Lua error, so it is wrapped in a C function and called through
        // lua_pcall. Raised outside a protected call, the error would end the process.
        lua_pushcfunction(L, [](lua_State* S) {
            (void)LuaCheckSpawnedFX(S, 1);
            return 0;
        });
        lua_getglobal(L, "other");
        ASSERT_NE(lua_pcall(L, 1, 0, 0), LUA_OK);
        EXPECT_STREQ(lua_tostring(L, -1), "Trying to use effect before it is spawned.");
        lua_settop(L, 0);
        // Collected with its spawn request still queued: the slot waits for the request.
        ASSERT_EQ(Run("other = nil"), "");
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    // The first box still holds a slot, so it is dropped and collected before the live count is
    // compared with the start.
    ASSERT_EQ(Run("fx = nil"), "");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(LuaFx_LiveSlots(), live);
}

// An instance request looks its effect up when it runs, not when it is queued. That lets a script
// spawn and then position the effect in the same scope, as the requests run in order.
TEST_F(FxTest, InstanceRequestsFindTheEffectSpawnedEarlierInTheScope) {
    E().object = Spawn("glow");
    // The effect's line emitter: a particle client of kind 0 (one of another kind takes no points).
    const auto emitter = std::make_unique<fxtest::FxClient>(fxtest::ParmOf(kFxClientTypeParticle, 0), E().object);
    // Shares the effect with the emitter above to show that points go by the client's kind, not to
    // every particle client.
    const auto group = std::make_unique<fxtest::FxClient>(fxtest::ParmOf(kFxClientTypeParticle, 3), E().object);
    goGameObject* source = Spawn("source");
    // Its animation client, driven by the source's float channel (the source has no dictionary).
    anmClient animation(nullptr, nullptr);
    // A client on the stack is hung in the object's list by hand. It is taken out again further
    // down, before it goes out of scope.
    E().object->clientLists[1] = &animation;
    // Three requests in one scope: the spawn runs first and binds the handle, then the position
    // and the driver find the effect through it.
    ASSERT_EQ(Scoped("fx = FX.Spawn('Glow', nil, {DeleteWithCreature = true}) "
                     "fx:SetWorldPosition(Vector.New(3, 0, 0)) fx:SetAnimFloatChannelDriver(source, 'Intensity')"),
              "");
    EXPECT_EQ(animation.flags & kAnmClientTimeSource, kAnmClientTimeSource);
    // The source is kept as an object id rather than a pointer, and clearing the driver puts it
    // back to 0.
    EXPECT_EQ(animation.timeSource, GameObjectId_Of(source));
    // Without a dictionary the channel name has no index to resolve to, so the channel stays -1
    // while the source is still set.
    EXPECT_EQ(animation.timeSourceChannel, -1);
    ASSERT_EQ(Scoped("fx:ClearAnimFloatChannelDriver()"), "");
    EXPECT_EQ(animation.flags & kAnmClientTimeSource, 0u);
    EXPECT_EQ(animation.timeSource, 0u);
    E().object->clientLists[1] = nullptr;
    // The object has no parent here, so the local translation row equals the world position that
    // was asked for.
    EXPECT_EQ(Vec4_GetX(E().object->transform.local.r[3]), 3.0f);
    std::string points;
    // 130 points against room for 128: point i lands at index i up to 127, and points 128 and 129
    // are dropped.
    for (int i = 0; i < 130; ++i) points += "fx:AddPoint(Vector.New(" + std::to_string(i) + ", 0, 0)) ";
    // Index 5 is overwritten. Index 128 is one past the end and is ignored. SetLastPoint writes
    // index count - 1, which is 127.
    ASSERT_EQ(Scoped(points + "fx:SetPoint(Vector.New(-1, 0, 0), 5) fx:SetPoint(Vector.New(-2, 0, 0), 128) "
                              "fx:SetLastPoint(Vector.New(-3, 0, 0))"),
              "");
    EXPECT_EQ(E().points.count, kLuaFxScriptedPoints) << "the kind-3 client adds none";
    // The first point added reports a reset. It is the first log entry because the points after it
    // are logged only at the last index.
    EXPECT_EQ(E().calls[0], "point 0 reset");
    EXPECT_EQ(E().points.points[5][0], -1.0f);
    EXPECT_EQ(E().points.points[127][0], -3.0f);
    // This is also where double adding would show: with two clients each adding point i, index 126
    // would hold 63.
    EXPECT_EQ(E().points.points[126][0], 126.0f);
    // Lua leaves self out of the count for a method call, so #2 is the index. The unboxing message
    // checked next does count self, so its argument 2 is the first one written.
    EXPECT_EQ(Scoped("fx:SetPoint(Vector.New(0, 0, 0))").rfind("error: bad argument #2 to 'SetPoint'", 0),
              0u);
    EXPECT_EQ(Scoped("fx:AddPoint(1)").rfind("error: Failed to unbox argument 2 as a 'Vector'", 0), 0u);

    E().calls.clear();
    // Remove works without a scope, so it takes effect at once rather than being queued.
    ASSERT_EQ(Run("fx:Remove() fx:Remove()"), "");
    EXPECT_EQ(E().calls, std::vector<std::string>{"release 101"}) << "the second Remove does nothing";
    // The request is still accepted without an error and then dropped, so scripts need not guard
    // calls made after removal.
    EXPECT_EQ(Scoped("fx:SetWorldPosition(Vector.New(1, 0, 0))"), "");
    EXPECT_EQ(Vec4_GetX(E().object->transform.local.r[3]), 3.0f) << "a removed effect takes no request";
    EXPECT_EQ(Run("local m = fx.SetWorldPosition return m(5)")
                  .rfind("error: Failed to unbox argument 1 as a 'FX'", 0),
              0u);
}

// Placement under a parent turned a quarter about y and moved: what the script gives is where
// the effect ends up in the world.
TEST_F(FxTest, PlacementRequestsGiveWorldValuesUnderAMovedParent) {
    E().object = Spawn("glow");
    goGameObject* parent = Spawn("parent");
    // The rows are the parent's axes in the world: its x points along -z, its z along +x, and its
    // origin is (10, 0, 5).
    parent->transform.local = Mat44_FromRows(Vec4_Set(0, 0, -1, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(1, 0, 0, 0),
                                             Vec4_Set(10, 0, 5, 1));
    // The matrix was written directly, so the node is touched to mark it changed before world
    // matrices are read.
    parent->transform.node.Touch();
    E().object->transform.Place(parent, uint16_t(-3), Mat44_Identity());
    ASSERT_EQ(Scoped("fx = FX.Spawn('Glow')"), "");
    // Reads the world matrix anew at each call, so a check sees the result of the latest request.
    const auto world = [&] {
        Mat44 m;
        E().object->transform.GetWorldMatrix(&m);
        return m;
    };
    const auto expectRow = [](Vec4 row, float x, float y, float z, const char* what) {
        EXPECT_NEAR(Vec4_GetX(row), x, 1e-4f) << what;
        EXPECT_NEAR(Vec4_GetY(row), y, 1e-4f) << what;
        EXPECT_NEAR(Vec4_GetZ(row), z, 1e-4f) << what;
    };
    ASSERT_EQ(Scoped("fx:SetWorldPosition(Vector.New(3, 2, 1))"), "");
    expectRow(world().r[3], 3, 2, 1, "position");
    // Relative to the parent's origin (3, 2, 1) is (-7, 2, -4). Along the parent's axes that
    // becomes (4, 2, -7), so the stored x is 4.
    EXPECT_NE(Vec4_GetX(E().object->transform.local.r[3]), 3.0f) << "stored relative to the parent";
    // Straight up: the reference becomes (0, 0, 1); z opposite the direction.
    ASSERT_EQ(Scoped("fx:SetWorldFacing(Vector.New(0, 1, 0))"), "");
    // With z = -direction = (0, -1, 0), x is the reference crossed with z, (0, 0, 1) x (0, -1, 0)
    // = (1, 0, 0), and y is z cross x = (0, 0, 1).
    Mat44 m = world();
    expectRow(m.r[0], 1, 0, 0, "facing x");
    expectRow(m.r[1], 0, 0, 1, "facing y");
    expectRow(m.r[2], 0, -1, 0, "facing z");
    expectRow(m.r[3], 3, 2, 1, "facing keeps the position");
    ASSERT_EQ(Scoped("fx:SetWorldFacing(Vector.New(0, 0, 0))"), "");
    expectRow(world().r[2], 0, -1, 0, "no direction: the rotation stays");
    // A quarter about x, then the second angle about y.
    ASSERT_EQ(Scoped("fx:SetWorldOrientation(90, 0, 0)"), "");
    m = world();
    // A quarter about x leaves x alone and carries y to z and z to -y.
    expectRow(m.r[0], 1, 0, 0, "x turn x");
    expectRow(m.r[1], 0, 0, 1, "x turn y");
    expectRow(m.r[2], 0, -1, 0, "x turn z");
    ASSERT_EQ(Scoped("fx:SetWorldOrientation(90, 90, 0)"), "");
    m = world();
    // The y row shows the order: the x turn takes (0, 1, 0) to (0, 0, 1), then the y turn takes
    // that to (1, 0, 0). With the turns swapped it would end at (0, 0, 1).
    expectRow(m.r[0], 0, 0, -1, "x then y: x");
    expectRow(m.r[1], 1, 0, 0, "x then y: y");
    expectRow(m.r[3], 3, 2, 1, "orientation keeps the position");
}

// The spawns get handles 101 and 102, and only the first asks for DeleteWithCreature. Collecting a
// box ends its effect only under that flag; otherwise the script merely loses its hold on it.
TEST_F(FxTest, ADeleteWithCreatureBoxReleasesItsEffectWhenCollected) {
    E().object = Spawn("glow");
    ASSERT_EQ(Scoped("fx = FX.Spawn('Glow', nil, {DeleteWithCreature = true}) other = FX.Spawn('Glow')"), "");
    {
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
        ASSERT_EQ(Run("fx, other = nil"), "");
        // A full collection runs the boxes' finalizers now rather than at some later allocation.
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    EXPECT_EQ(E().calls, std::vector<std::string>{"release 101"}) << "the other effect runs on";
}

TEST_F(FxTest, ChannelHashesAreFnv1AndTheFacingFrameSwitchesItsReference) {
    EXPECT_EQ(LuaFx_ChannelHash(""), 0u);
    // FNV-1 multiplies before it mixes in each byte. FNV-1a does the two the other way round and
    // gives different values for the same text, so the order must not be changed.
    EXPECT_EQ(LuaFx_ChannelHash("a"), 0x050c5d7eu);
    EXPECT_EQ(LuaFx_ChannelHash("foobar"), 0x31f0b262u);
    // Each case gives a direction and the x and z rows wanted for it. The second has length 2 and
    // still gives unit rows. The third is nearly vertical, where the cross product with up has
    // length about 0.001 and must still be normalised into a usable x.
    const struct {
        float d[3];
        float x[3], z[3];
    } cases[] = {
        {{0, 1, 0}, {1, 0, 0}, {0, -1, 0}},  // vertical: reference (0, 0, 1)
        {{0, 0, 2}, {-1, 0, 0}, {0, 0, -1}}, // reference up
        {{0, -0.9999f, 0.001f}, {-1, 0, 0}, {0, 1, -0.001f}},
    };
    for (const auto& c : cases) {
        const Mat44 m = LuaFx_FacingRotation(c.d);
        // The pair holds each expected array as a pointer to its first element, so want reads
        // straight from the case.
        for (const auto& [row, want] : {std::pair{m.r[0], c.x}, std::pair{m.r[2], c.z}}) {
            EXPECT_NEAR(Vec4_GetX(row), want[0], 1e-3f) << c.d[1];
            EXPECT_NEAR(Vec4_GetY(row), want[1], 1e-3f) << c.d[1];
            EXPECT_NEAR(Vec4_GetZ(row), want[2], 1e-3f) << c.d[1];
        }
    }
}

// These functions run without a request scope, apart from PlayFx, which is called inside one
// below.
TEST_F(FxTest, PostEffectsNeedATableAndANamedEffect) {
    EXPECT_EQ(Run("FX.TriggerEffect('x')"),
              "error: bad argument #1 to 'TriggerEffect' (Expected parameter table)");
    EXPECT_EQ(Run("FX.StopEffect(nil)"), "error: bad argument #1 to 'StopEffect' (Expected parameter table)");
    EXPECT_EQ(Run("FX.SubmitEffect({EffectName = 'FSE_None', Duration = 1})"),
              "error: Missing effect FSE_None");
    // The effect name is unknown here too, yet the argument error is the one raised, so parameters
    // are checked before the effect is looked up.
    EXPECT_EQ(Run("FX.TriggerEffect({EffectName = 'FSE_None'})").rfind("error: bad argument", 0), 0u)
        << "Duration is required";
    // Stopping an unknown effect is not an error: it returns false.
    EXPECT_EQ(Run("return FX.StopEffect({EffectName = 'FSE_None'})"), "false");
    EXPECT_EQ(Run("FX.SetEnableCounterWind(true) FX.UpdateEveryStaticWindPosition()"), "");
    // PlayFx: the tweak (asset type 201) must be found, in the object's package when one is given.
    Spawn("shrine");
    EXPECT_EQ(
        Scoped("FX.PlayFx({Tweak = 'FXT_None'})"),
        "error: bad argument #1 to 'PlayFx' (Couldn't find tweak in the wad context because no game object "
        "was set. Try with GameObject = ...)");
    EXPECT_EQ(
        Scoped("FX.PlayFx({Tweak = 'FXT_None', GameObject = shrine})"),
        "error: bad argument #1 to 'PlayFx' (Couldn't find tweak in the wad context of game object passed as "
        "argument)");
    EXPECT_EQ(Scoped("FX.PlayFx({})").rfind("error: bad argument", 0), 0u) << "Tweak is required";
}

// A handle is checked again at each lookup, so one kept by a script stops resolving as soon as its
// monitor begins to end.
TEST_F(FxTest, EffectHandlesResolveOnlyToMonitorsThatAreNotEnding) {
    LuaFxOps_Set(nullptr); // the engine's: through the monitors
    {
        EffectMonitor monitor;
        const uint64_t handle = monitor.GetHandle();
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(FxHandle_ToScriptObject(&handle), &monitor);
        // The monitor resolves as a script object before it has an effect object, so callers must
        // handle the second lookup giving null on its own.
        EXPECT_EQ(FxHandle_ToGameObject(&handle), nullptr) << "no effect object bound yet";
        // One off from a valid handle resolves to nothing: the whole value has to match.
        const uint64_t otherSerial = handle + 1;
        EXPECT_EQ(FxHandle_ToScriptObject(&otherSerial), nullptr);
        monitor.SetFlags(kEMF_End);
        EXPECT_EQ(FxHandle_ToScriptObject(&handle), nullptr);
        EXPECT_FALSE(LuaFxSlots_Ops().live(handle));
        // Clearing the flag makes the same handle live again, so liveness is read from the flags
        // each time and not remembered.
        monitor.ClearFlags(kEMF_End);
        EXPECT_TRUE(LuaFxSlots_Ops().live(handle));

        goGameObject* creator = Spawn("shrine");
        // The creator is stored by id, and a null creator stores 0.
        EffectMonitor_SetCreator(&monitor, creator);
        EXPECT_EQ(monitor.ownerObject, GameObjectId_Of(creator));
        EffectMonitor_SetCreator(&monitor, nullptr);
        EXPECT_EQ(monitor.ownerObject, 0u);
        // A null monitor is accepted and ignored; the call only has to return.
        EffectMonitor_SetCreator(nullptr, creator);
    }
    const uint64_t zero = 0;
    EXPECT_EQ(FxHandle_ToScriptObject(&zero), nullptr);
    EXPECT_EQ(FxHandle_ToScriptObject(nullptr), nullptr);
}

TEST_F(FxTest, ClearedSlotsReadUnspawnedAndPointerBoxesAreNewEachTime) {
    const LuaFxSlotRef ref = LuaFxSlots_Take(true);
    LuaFxSlots_SetSpawned(ref, 77);
    // Clearing resets the handle, the spawned bit and the delete flag together, so the slot reads
    // as if no spawn had run.
    FxBox_Clear(ref);
    const LuaFxState state = LuaFxSlots_Get(ref);
    EXPECT_EQ(state.handle, 0u);
    EXPECT_FALSE(state.spawned);
    EXPECT_FALSE(state.deleteWithCreature);
    LuaFxSlots_Collect(ref);

    int target = 0;
    LuaPushPointerBox(L, &g_LuaClassVector, &target);
    LuaPushPointerBox(L, &g_LuaClassVector, &target);
    // Both boxes are on the stack, so neither can have been collected and its address reused.
    // Different addresses therefore mean two separate boxes around one pointer.
    EXPECT_NE(lua_touserdata(L, -1), lua_touserdata(L, -2)) << "never memoized";
    EXPECT_TRUE(LuaCheckTag(L, -1, &g_LuaClassVector));
    // The box carries the raw address itself, not a copy of the target.
    EXPECT_EQ(static_cast<LuaBoxBody*>(lua_touserdata(L, -1))->word1, reinterpret_cast<uintptr_t>(&target));
    lua_getmetatable(L, -1);
    LuaPushClassMetatable(L, &g_LuaClassVector);
    // Pointer boxes use the class's own metatable, the same table and not an equal copy.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
}

using BlendTriggerTest = fxtest::BlendTest;

// Returns the entry as writable, which lets the test move its counters by hand.
fxBlendEntry* ActiveEntry(fxBlender* blender, uint64_t id) {
    return fxtest::ActiveEntryOf(blender, id);
}

// Starting the same effect again finds the running blend instead of making another. The weights
// add up, 0.25 + 0.5 = 0.75, and a further 0.5 would make 1.25 but stops at 1.
TEST_F(BlendTriggerTest, TwoTriggersOfOneEffectShareOneInstanceAndAddTheirWeights) {
    fxtest::TestKind* kind = Kind(12);
    dc::tEffectParm effect = fxtest::Record(12);
    const fxBlenderTarget target = fxtest::TargetOf(&effect);
    dc::tActionEffect record{};
    record.Duration = 5.0f;
    record.Weight = 1.0f;
    const uint64_t first = LuaFx_StartBlend(target, record, 0.25f);
    ASSERT_NE(first, 0u);
    const uint64_t second = LuaFx_StartBlend(target, record, 0.5f);
    EXPECT_EQ(second, first) << "the running blend is reused";
    EXPECT_EQ(kind->ActiveCount(), 1);
    const fxBlendEntry* entry = fxtest::ActiveEntryOf(kind, first);
    ASSERT_NE(entry, nullptr);
    EXPECT_FLOAT_EQ(entry->pendingWeight, 0.75f);
    EXPECT_EQ(entry->sourceTag, kFxTag_LuaBlender);
    (void)LuaFx_StartBlend(target, record, 0.5f);
    EXPECT_FLOAT_EQ(entry->pendingWeight, 1.0f) << "clamped to 1";
    // A restart holds the blend again for its new duration, its counters from the start.
    ActiveEntry(kind, first)->holdElapsed = 3.0f;
    record.Duration = 8.0f;
    (void)LuaFx_StartBlend(target, record, 0.0f);
    // The last start added no weight, yet it still restarted the hold and took over the new
    // duration.
    EXPECT_EQ(entry->phase, kPhase_Hold);
    EXPECT_EQ(entry->duration, 8.0f);
    EXPECT_EQ(entry->holdElapsed, 0.0f);
    // The effect record is a local of this test, so the blends started from it are ended before it
    // goes away.
    fxBlender_ClearAll();
}

} // namespace
} // namespace audiotest
