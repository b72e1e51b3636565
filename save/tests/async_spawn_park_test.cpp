// The half-built creature between spawn slices: its clients off (those of the material server
// kept, those about to be destroyed not brought back), its typed handles out of their type's
// walks, the current contexts of both servers carried across the switch, and a real spawn fiber
// that parks it while paused.
#include "save/async_spawn.h"
#include "save/async_spawn_park.h"

#include "core/memory/alloc_scope.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/tests/go_test_support.h"
#include "lua/clients/lua_script_chunk.h"
#include "lua/lua_api.h"
#include "lua/lua_gc_scheduler.h"
#include "lua/lua_neighbours.h"
#include "shim/win32/performance_counter.h"
#include "tools/lua_compile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns clients on and off as a server would, and notes it.
class SwitchServer : public gotest::NullServer {
public:
    explicit SwitchServer(std::vector<std::string>* log) : log_(log) {}
    bool Activate(svrClient* o) override {
        o->stateFlags |= kSvrStateActive;
        // The three table slots share this one server, so the log entry takes its server id and
        // kind from the client: the render client made in Fill is logged as "on 3.1".
        log_->push_back("on " + std::to_string(o->ServerId()) + "." + std::to_string(o->Kind()));
        return true;
    }
    bool Deactivate(svrClient* o) override {
        o->stateFlags &= uint8_t(~kSvrStateActive);
        log_->push_back("off " + std::to_string(o->ServerId()) + "." + std::to_string(o->Kind()));
        return true;
    }

private:
    std::vector<std::string>* log_;
};

struct ParkClient : goAttachmentClient {
    using goAttachmentClient::goAttachmentClient;
};

// These ids index the server table and fill the low bits of a client's type word. The expected log
// in the first test spells them out, so changing a value here means changing the strings there.
constexpr uint8_t kRender = 3, kCollision = 5, kMaterial = 10;

class SpawnParkTest : public gotest::GameObjectTest {
protected:
    // The server table, the handle table and the spawn state are cleared before the object is
    // made, so leftovers of an earlier test cannot count in the walks or in the park counts.
    void SetUp() override {
        GameObjectTest::SetUp();
        svrClearServerTable();
        for (uint8_t id : {kRender, kCollision, kMaterial}) svrServerTable[id] = &server_;
        TypedHandle_ResetTable();
        AsyncSpawn_Reset();
        object_ = Make("CRT_Sentinel");
    }
    // The order matters: the spawn state is reset first, handles and clients go while the object
    // still stands, and the handle table is wiped last, after the releases that work on it.
    void TearDown() override {
        AsyncSpawn_Reset();
        AsyncSpawn_InstallHooks(nullptr);
        win32::OverridePerformanceCounter(false);
        for (TypedHandle h : handles_) TypedHandle_Release(h);
        clients_.clear(); // they leave their object's lists while it stands
        svrClearServerTable();
        GameObjectTest::TearDown();
        TypedHandle_ResetTable();
    }
    // Builds a client on object_ and keeps it until TearDown. The type word has the server id in
    // its low bits and the kind above them, so Add(kCollision, 2) is the client logged as 5.2. The
    // active flag is set directly and not through the server, so building a client writes nothing
    // to the log.
    ParkClient* Add(uint8_t server, uint8_t kind, bool active = true) {
        // Each block is allocated on its own, so the pointer handed to the client stays good when
        // the vector grows.
        parms_.push_back(std::make_unique<goAttachmentClientParm>());
        parms_.back()->typeWord = server | (uint32_t(kind) << kSvrKindShift);
        parms_.back()->animChannelFirst = 0xFFFF;
        auto* client = new ParkClient(parms_.back().get(), object_);
        if (active) client->stateFlags |= kSvrStateActive;
        clients_.emplace_back(client);
        return client;
    }
    // Three tracked handles of one type (the creature's), one of another, one untracked.
    void AddHandles() {
        // The handles land at fixed places in handles_: 0 to 2 have the creature's type, 3 the
        // other type, and 4 is untracked. The first test picks 0 and 4 by index. Their target is
        // handles_ itself, which serves merely as a non-null address.
        for (int i = 0; i < 3; ++i) {
            TypedHandle h = 0;
            // Both type words start at 0 and are passed by address. The separate walks of 3 and 1
            // handles can only come out if creation gives the two words different values.
            TypedHandle_CreateTracked(&h, object_, &handles_, &creatureType_);
            handles_.push_back(h);
        }
        TypedHandle other = 0;
        TypedHandle_CreateTracked(&other, object_, &handles_, &otherType_);
        handles_.push_back(other);
        TypedHandle weak = 0;
        TypedHandle_Create(&weak, object_, &handles_, &otherType_, true);
        handles_.push_back(weak);
    }
    // Returns how many handles the walk for this tag finds; 16 places are more than the five
    // handles AddHandles makes.
    int32_t WalkOfType(uint32_t tag) {
        TypedHandle out[16];
        return TypedHandle_CollectOfTag(tag, out, 16);
    }
    // Gives the object one client for each case: two to hide and bring back, one of the material
    // server, one about to be destroyed and one already off. The order of the Add calls is also
    // the order of the expected log and diagnostics.
    void Fill() {
        render_ = Add(kRender, 1);
        collision_ = Add(kCollision, 2);
        material_ = Add(kMaterial, 0);
        dying_ = Add(kCollision, 3);
        // The client is still active with the request pending, so parking has to switch it off
        // like the others; the difference shows on the way back.
        dying_->SetPendingRequest(kSvrRequestDestroy);
        asleep_ = Add(kRender, 4, false);
        AddHandles();
    }

    std::vector<std::string> log_;
    SwitchServer server_{&log_};
    goGameObject* object_ = nullptr;
    std::vector<std::unique_ptr<goAttachmentClientParm>> parms_;
    std::vector<std::unique_ptr<ParkClient>> clients_;
    std::vector<TypedHandle> handles_;
    uint32_t creatureType_ = 0, otherType_ = 0;
    ParkClient *render_ = nullptr, *collision_ = nullptr, *material_ = nullptr, *dying_ = nullptr,
               *asleep_ = nullptr;
};

TEST_F(SpawnParkTest, ParkingHidesClientsAndHandlesAndUnparkingBringsBackWhatWasKept) {
    Fill();
    ASSERT_EQ(WalkOfType(creatureType_), 3);
    ASSERT_EQ(WalkOfType(otherType_), 1);

    CreatureSpawn_Park(object_);
    EXPECT_TRUE(CreatureSpawn_IsParked());
    EXPECT_NE(AsyncSpawn_Flags() & kAsyncSpawnHidden, 0);
    EXPECT_FALSE(render_->IsActive());
    EXPECT_FALSE(collision_->IsActive());
    EXPECT_FALSE(dying_->IsActive());
    EXPECT_TRUE(material_->IsActive()) << "the material server's clients stay";
    EXPECT_EQ(WalkOfType(creatureType_), 0);
    EXPECT_EQ(WalkOfType(otherType_), 0);
    EXPECT_NE(TypedHandle_Resolve(handles_[0]), nullptr) << "a parked handle still resolves";
    EXPECT_TRUE(TypedHandle_IsParked(handles_[0]));
    EXPECT_FALSE(TypedHandle_IsParked(handles_[4])) << "an untracked handle was in no type's list";
    const CreatureSpawnParkCounts counts = CreatureSpawn_ParkCounts();
    // This counts the clients to bring back, render and collision. The dying one is switched off
    // without being counted here, which is why the diagnostics come to 3. The 4 handles are the
    // tracked ones, three of one type and one of the other.
    EXPECT_EQ(counts.clients, 2);
    EXPECT_EQ(counts.handles, 4);
    EXPECT_EQ(counts.diagnostics, 3);
    EXPECT_EQ(counts.overflow, 0);
    int32_t n = 0;
    const SpawnParkDiagnostic* diagnostics = CreatureSpawn_ParkDiagnostics(&n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(diagnostics[0].serverId, kRender);
    EXPECT_EQ(diagnostics[0].kind, 1);

    CreatureSpawn_Unpark(object_);
    EXPECT_FALSE(CreatureSpawn_IsParked());
    EXPECT_TRUE(render_->IsActive());
    EXPECT_TRUE(collision_->IsActive());
    EXPECT_FALSE(dying_->IsActive()) << "a client with a destroy pending is not brought back";
    EXPECT_FALSE(asleep_->IsActive()) << "a client that was off stays off";
    EXPECT_EQ(WalkOfType(creatureType_), 3);
    EXPECT_EQ(WalkOfType(otherType_), 1);
    // Three clients go off in the order they were added and two come back in that same order. 10.0
    // and 3.4 are absent: the server was not called for the material client or for the one already
    // off.
    const std::vector<std::string> expected = {"off 3.1", "off 5.2", "off 5.3", "on 3.1", "on 5.2"};
    EXPECT_EQ(log_, expected);

    // A second unpark has nothing to do.
    log_.clear();
    CreatureSpawn_Unpark(object_);
    EXPECT_TRUE(log_.empty());
}

TEST_F(SpawnParkTest, ACreatureWithMoreClientsThanTheFloorIsHiddenWhole) {
    // The kind is a byte, so clients 256 to 299 repeat kinds 0 to 43 on the same server. A count
    // of 300 shows that clients with equal server and kind are still kept apart.
    for (int i = 0; i < 300; ++i) Add(kRender, uint8_t(i & 0xFF));
    CreatureSpawn_Park(object_);
    EXPECT_EQ(CreatureSpawn_ParkCounts().clients, 300);
    // The diagnostics stop at their own limit, and reaching it does not count as overflow: all 300
    // clients are still remembered and restored.
    EXPECT_EQ(CreatureSpawn_ParkCounts().diagnostics, kSpawnParkDiagnostics);
    EXPECT_EQ(CreatureSpawn_ParkCounts().overflow, 0);
    CreatureSpawn_Unpark(object_);
    EXPECT_TRUE(std::all_of(clients_.begin(), clients_.end(), [](auto& c) { return c->IsActive(); }));
}

TEST_F(SpawnParkTest, TheSnapshotCarriesBothStacksAcrossAndPutsThemBackInOrder) {
    svrtest::ListServer wads(kSvrWadServerId), objects(kGoServerId);
    svrServerTable[kSvrWadServerId] = &wads;
    svrServerTable[kGoServerId] = &objects;
    // Made-up addresses, used here just to tell the contexts apart.
    auto* a = reinterpret_cast<svrContextBase*>(uintptr_t(0x100));
    auto* b = reinterpret_cast<svrContextBase*>(uintptr_t(0x200));
    auto* c = reinterpret_cast<svrContextBase*>(uintptr_t(0x300));
    wads.PushContext(a);
    wads.PushContext(b);
    objects.PushContext(c);
    AllocScope* before = AllocScope_Current();

    ServerScopes saved;
    // Saving takes the contexts off as well as recording them, so both stacks are empty for
    // whoever runs next.
    ServerScopes_Save(&saved);
    EXPECT_EQ(wads.StackDepth(), 0);
    EXPECT_EQ(objects.StackDepth(), 0);
    EXPECT_EQ(saved.wadCount, 2);
    EXPECT_EQ(saved.objectCount, 1);
    wads.PushContext(c); // what the other side pushes is its own
    ServerScopes inner;
    // The second save clears away the context just pushed, so the restore starts from empty
    // stacks. Otherwise the depth checked below would be 3, not 2. This second snapshot is not
    // restored.
    ServerScopes_Save(&inner);
    ServerScopes_Restore(&saved);
    EXPECT_EQ(wads.StackDepth(), 2);
    EXPECT_EQ(wads.GetCurrentContext(), b);
    // With a at the bottom and b current, the two contexts went back in the order they were first
    // pushed.
    EXPECT_EQ(wads.contextStack[0], a);
    EXPECT_EQ(objects.GetCurrentContext(), c);
    EXPECT_EQ(AllocScope_Current(), before);
    while (wads.PopContext() != nullptr) {
    }
    while (objects.PopContext() != nullptr) {
    }
    // Both servers are locals of this test, so their slots are cleared before they go out of
    // scope; TearDown runs only after that.
    svrServerTable[kSvrWadServerId] = nullptr;
    svrServerTable[kGoServerId] = nullptr;
}

// The real fiber: while the spawn is paused between two pumps the creature is hidden; once it
// is done it is whole again.
struct FiberWorld {
    goGameObject* object;
    int64_t clock = 1000000;
    // Counts the times the creature was found not parked after a yield point, so 3 means it was
    // whole at each of the three.
    int32_t hiddenChecks = 0;
};
// The hook lambdas capture nothing and reach the test's data through this pointer, so it has to be
// set before the first pump.
FiberWorld* g_fiber = nullptr;

TEST_F(SpawnParkTest, TheSpawnFiberParksTheCreatureWhilePaused) {
    Fill();
    FiberWorld world{object_};
    g_fiber = &world;
    AsyncSpawnHooks hooks{};
    hooks.templateKind = [](wadContext*, uint64_t) { return 1; };
    hooks.acquireObject = [](AsyncSpawnRecord*, uint64_t) { return g_fiber->object; };
    hooks.attachController = [](AsyncSpawnRecord*, uint64_t) {
        return reinterpret_cast<goSoldier*>(uintptr_t(0x5000));
    };
    // Each round moves the clock by a whole short slice before asking to yield, so every one of
    // the three yield points is due and the spawn pauses three times.
    hooks.createLuaVM = [](goGameObject*) {
        for (int i = 0; i < 3; ++i) {
            g_fiber->clock += kAsyncSpawnShortSliceTicks;
            win32::OverridePerformanceCounter(true, g_fiber->clock);
            CreatureSpawn_YieldIfDue(false);
            // Resumed: whole again while the fiber runs.
            if (!CreatureSpawn_IsParked()) ++g_fiber->hiddenChecks;
        }
    };
    hooks.shortBudget = [] { return true; };
    AsyncSpawn_InstallHooks(&hooks);
    // The counter is held before the first pump, so that the slice start and the yield checks read
    // the same clock.
    win32::OverridePerformanceCounter(true, world.clock);

    AsyncSpawnRecord record = AsyncSpawnRecord_Default();
    auto* level = reinterpret_cast<wadContext*>(uintptr_t(0x100));
    record.levelContext = level;
    record.templateHash = 1;
    ASSERT_TRUE(AsyncSpawn_Push(record));
    AsyncSpawn_Pump(level);
    ASSERT_FALSE(AsyncSpawn_Queue().Empty()) << "the spawn is paused after its first slice";
    EXPECT_TRUE(CreatureSpawn_IsParked());
    EXPECT_EQ(WalkOfType(creatureType_), 0);
    EXPECT_FALSE(render_->IsActive());
    EXPECT_FALSE(collision_->IsActive());
    EXPECT_TRUE(material_->IsActive());
    // The bound of 10 keeps a spawn that never finishes from hanging the test; the checks after
    // the loop then fail instead.
    for (int i = 0; i < 10 && !AsyncSpawn_Queue().Empty(); ++i) AsyncSpawn_Pump(level);
    EXPECT_TRUE(AsyncSpawn_Queue().Empty());
    EXPECT_FALSE(CreatureSpawn_IsParked());
    EXPECT_EQ(world.hiddenChecks, 3);
    EXPECT_EQ(WalkOfType(creatureType_), 3);
    EXPECT_TRUE(render_->IsActive());
    EXPECT_FALSE(dying_->IsActive());
    g_fiber = nullptr;
}

} // namespace

// The spawn pauses inside Lua: between the pieces of a long chunk (mid-load) and after a
// collector step. While paused the state is the parked spawn's; the load resumes where it
// stopped and the chunk runs whole.
struct LuaFiberWorld {
    goGameObject* object;
    lua_State* L;
    const LuaScriptChunk* chunk;
    int64_t clock = 1000000;
    // No string has length -1, so this value left in place shows that the chunk returned nothing.
    lua_Integer result = -1;
};
LuaFiberWorld* g_luaFiber = nullptr;

TEST_F(SpawnParkTest, TheSpawnPausesInsideItsLuaStateWhichStaysParkedUntilItResumes) {
    Fill();
    // The string alone spans three full read pieces and 100 bytes of a fourth. The chunk's
    // remaining bytes must fit in that fourth piece for the pause count below to hold.
    const std::string text(3 * kLuaChunkReadPiece + 100, 'x');
    tools::LuaScriptRecord script{"scripts/crt/sentinel.lua", "", false, {}};
    std::string error;
    // The chunk returns the length of its one long string, so the result tells whether the whole
    // text came through the interrupted load.
    ASSERT_TRUE(tools::CompileLuaChunk("return #'" + text + "'", tools::LuaChunkName(script.path),
                                       &script.chunk, &error))
        << error;
    const tools::ByteVector bytes = tools::LuaScriptRecordBytes(script);
    const LuaScriptChunk chunk("sentinel", bytes.data(), int32_t(bytes.size()));
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    LuaFiberWorld world{object_, L, &chunk};
    g_luaFiber = &world;

    const LuaNeighbourHooks saved = LuaNeighbours();
    // A copy of the current hooks with one replaced, so the rest of the Lua code keeps its usual
    // neighbours.
    LuaNeighbourHooks neighbours = saved;
    neighbours.spawnYieldPoint = [](lua_State* state) {
        g_luaFiber->clock += kAsyncSpawnShortSliceTicks; // each point comes once the slice is spent
        win32::OverridePerformanceCounter(true, g_luaFiber->clock);
        (void)CreatureSpawn_YieldInsideLua(state);
    };
    LuaNeighbours_Set(&neighbours);
    AsyncSpawnHooks hooks{};
    hooks.templateKind = [](wadContext*, uint64_t) { return 1; };
    hooks.acquireObject = [](AsyncSpawnRecord*, uint64_t) { return g_luaFiber->object; };
    hooks.attachController = [](AsyncSpawnRecord*, uint64_t) {
        return reinterpret_cast<goSoldier*>(uintptr_t(0x5000));
    };
    hooks.createLuaVM = [](goGameObject*) {
        lua_State* state = g_luaFiber->L;
        // A return of 1 means one result on the stack, which is read before the stack is cleared.
        if (LuaRunChunk(g_luaFiber->chunk, state) == 1) g_luaFiber->result = lua_tointeger(state, -1);
        lua_settop(state, 0);
        (void)LuaGCStepKB(state, 1);
    };
    hooks.shortBudget = [] { return true; };
    AsyncSpawn_InstallHooks(&hooks);
    win32::OverridePerformanceCounter(true, world.clock);

    AsyncSpawnRecord record = AsyncSpawnRecord_Default();
    auto* level = reinterpret_cast<wadContext*>(uintptr_t(0x100));
    record.levelContext = level;
    record.templateHash = 1;
    ASSERT_TRUE(AsyncSpawn_Push(record));
    int32_t pauses = 0, parkedPauses = 0;
    // Four pauses take five pumps; the fifth empties the queue and leaves the loop before it is
    // counted.
    for (int i = 0; i < 20 && !AsyncSpawn_Queue().Empty(); ++i) {
        AsyncSpawn_Pump(level);
        if (AsyncSpawn_Queue().Empty()) break;
        ++pauses;
        parkedPauses += AsyncSpawn_IsParkedLuaState(L) && CreatureSpawn_IsParked();
    }
    EXPECT_TRUE(AsyncSpawn_Queue().Empty());
    EXPECT_EQ(pauses, 4) << "three pieces after the first, one collector step";
    EXPECT_EQ(parkedPauses, pauses);
    EXPECT_FALSE(AsyncSpawn_IsParkedLuaState(L)) << "done: the state is free";
    EXPECT_EQ(world.result, lua_Integer(text.size())) << "the load resumed where it paused";

    // Off the spawn fiber the point does nothing.
    (void)CreatureSpawn_YieldInsideLua(L);
    EXPECT_FALSE(AsyncSpawn_IsParkedLuaState(L));
    // The fixture does not look after the Lua neighbours, so the test puts the saved ones back
    // itself.
    LuaNeighbours_Set(&saved);
    lua_close(L);
    g_luaFiber = nullptr;
}
