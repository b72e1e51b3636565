// The Lua server and its contexts through their public operations: client kinds, the active
// array, GC work, and a level script with sub-objects in a package loaded through the loader.
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/lua_context.h"
#include "lua/lua_server.h"
#include "lua/tests/lua_test_support.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "framework/server/svr_globals.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The sub-object script calls Note and writes into `chunks`, so this script has to run first.
// `chunks` is used as a set of functions, which shows how many different chunks the sub-objects
// ran.
constexpr char kLevelScript[] = R"(
order = {}
function Note(text) order[#order + 1] = text end
function OnScriptLoaded(level) Note("level:OnScriptLoaded") end
function OnFirstPreStart(level) Note("level:OnFirstPreStart") end
function OnPreStart(level) Note("level:OnPreStart") end
function OnFirstStart(level) Note("level:OnFirstStart") end
function OnStart(level) Note("level:OnStart") end
function OnLevelObjectsStarted(level) Note("level:OnLevelObjectsStarted") end
function OnUpdate(level) Note("level:OnUpdate") end
chunks = {}
)";

// Each run closes over its own environment: `mine` lands in it, reads reach the globals.
constexpr char kSubObjectScript[] = R"(
chunks[debug.getinfo(1, "f").func] = true
mine = (mine or 0) + 1
function OnScriptLoaded(level, self) Note("sub:OnScriptLoaded") end
function OnStart(level, self) Note("sub:OnStart " .. mine) end
function OnUpdate(level, self) Note("sub:OnUpdate") end
function OnTeardown(level, self) Note("sub:OnTeardown") end
)";

using luatest::SubObjectRecord;

class LuaServerTest : public luatest::LuaServerFixture {
protected:
    wadContext* LoadLevel() { return LoadLevelPackage("return {}", kSubObjectScript, kLevelScript); }
};

TEST_F(LuaServerTest, ClientKindsComeFromPoolsAndUnknownKindsMakeNone) {
    wadContext* wad = LoadLevel();
    ASSERT_NE(wad, nullptr);
    LuaContext* context = ContextOf(wad);
    const svrClientParm object = LuaStandaloneRecord(kLuaStandaloneObjectRecord);
    const svrClientParm level = LuaStandaloneRecord(kLuaStandaloneLevelRecord);
    svrClientParm kind5 = level;
    // The kind sits in the upper half of the word, so this is the level's record with its kind
    // changed to 5, for which the context makes no client.
    kind5.typeWord = 0x00050013;
    EXPECT_EQ(context->NewClient(&object, nullptr), nullptr) << "no object pool";
    EXPECT_EQ(context->NewClient(&kind5, nullptr), nullptr);
    svrClientList* first = context->NewClient(&level, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(static_cast<LuaClientBase*>(static_cast<goClient*>(first))->heap->key, LuaLevelMemoryKey());
    EXPECT_EQ(context->NewClient(&level, nullptr), nullptr) << "the pool holds one";
    // One heap moves back and forth: the context's list is empty while the level holds it, and
    // destroying the level puts it back, where the same key finds it again.
    EXPECT_EQ(context->heaps, nullptr) << "the level took the heap";
    context->DestroyClient(first);
    ASSERT_NE(context->heaps, nullptr) << "the heap is back, empty";
    EXPECT_EQ(context->TakeHeap(LuaLevelMemoryKey()) != nullptr, true);
}

TEST_F(LuaServerTest, AFullActiveArrayRefusesAndOnlyVMKindsEnter) {
    // The server's array holds plain pointers to these clients, so the loop at the end empties it
    // before the vector frees them.
    std::vector<std::unique_ptr<luatest::TestClient>> clients;
    // The `<=` makes one client more than the array takes: 129 for 128 places.
    for (int i = 0; i <= LuaServer::kMaxActiveClients; ++i)
        clients.push_back(std::make_unique<luatest::TestClient>(nullptr, kLuaClientObject));
    for (int i = 0; i < LuaServer::kMaxActiveClients; ++i)
        EXPECT_TRUE(lua->AddActiveClient(clients[i].get()));
    EXPECT_FALSE(lua->AddActiveClient(clients.back().get())) << "the 129th is refused";
    EXPECT_EQ(lua->ActiveClientCount(), LuaServer::kMaxActiveClients);
    // Removal fills the gap with the last entry, here clients[127] into slot 0, so the array's
    // order is not kept. The place it frees is what lets the 129th client in below.
    lua->RemoveActiveClient(clients[0].get());
    EXPECT_EQ(lua->ActiveClients()[0], clients[LuaServer::kMaxActiveClients - 1].get())
        << "the last moves in";
    EXPECT_TRUE(lua->AddActiveClient(clients.back().get()));
    luatest::TestClient table(nullptr, kLuaClientTable);
    EXPECT_FALSE(lua->AddActiveClient(&table));
    while (lua->ActiveClientCount() > 0) lua->RemoveActiveClient(lua->ActiveClients()[0]);
}

TEST_F(LuaServerTest, TheLevelStartsInHookOrderWithIsolatedSubObjectsAndUpdatesEachFrame) {
    wadContext* wad = LoadLevel();
    ASSERT_NE(wad, nullptr);
    LuaContext* context = ContextOf(wad);
    // Both sub-objects are made from this one record and so share a script name, which the count
    // of chunks further down relies on.
    SubObjectRecord subRecord("sub.thing");
    svrImmediateScope immediate;
    svrClientList* level = AddLevelClient(wad, context);
    ASSERT_NE(level, nullptr);
    auto* sub1 = static_cast<LuaSubObjectClient*>(
        static_cast<goClient*>(context->AddClientToContext(subRecord.Parm(), nullptr)));
    auto* sub2 = static_cast<LuaSubObjectClient*>(
        static_cast<goClient*>(context->AddClientToContext(subRecord.Parm(), nullptr)));
    ASSERT_TRUE(wads->Activate(wad)) << "the package activates its Lua context";
    ASSERT_TRUE(context->IsActive());
    ASSERT_TRUE(context->ActivateClient(sub1));
    ASSERT_TRUE(context->ActivateClient(sub2));
    ASSERT_TRUE(context->ActivateClient(level));
    auto* levelClient = LuaLevelClientOf(wad);
    ASSERT_NE(levelClient, nullptr);
    // Three clients are active in the context, but the sub-objects run in the level's VM and have
    // none of their own to enter.
    EXPECT_EQ(lua->ActiveClientCount(), 1) << "only the VM client";

    lua->running = true;
    lua->Update(nullptr);
    EXPECT_EQ(lua->PendingWork(), 0) << "a context whose scripts are not started queues no GC step";
    lua->WaitForUpdate();

    LuaServer_AttachAll();
    ASSERT_TRUE(levelClient->IsLive());
    // The script does `mine = (mine or 0) + 1` once for each sub-object. With a shared environment
    // the second run would make it 2 and both OnStart lines would say 2; separate ones give 1
    // twice.
    EXPECT_EQ(Order(levelClient),
              (std::vector<std::string>{"level:OnScriptLoaded", "sub:OnScriptLoaded", "sub:OnScriptLoaded",
                                        "level:OnFirstPreStart", "level:OnPreStart", "level:OnFirstStart",
                                        "level:OnStart", "sub:OnStart 1", "sub:OnStart 1",
                                        "level:OnLevelObjectsStarted"}))
        << "each sub-object's `mine` is its own";
    EXPECT_EQ(sub1->state, kSubObjectRunning);
    lua_State* L = levelClient->state;
    lua_getglobal(L, "mine");
    EXPECT_TRUE(lua_isnil(L, -1)) << "sub-object globals stay in their environments";
    lua_pop(L, 1);
    lua_getglobal(L, "chunks");
    int distinct = 0;
    lua_pushnil(L);
    // lua_next takes the key off and pushes the next pair, so just the value is popped here. At
    // the end it leaves nothing behind, and the pop after the loop removes `chunks`.
    while (lua_next(L, -2) != 0) {
        ++distinct;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    EXPECT_EQ(distinct, 1) << "one chunk per script name and pass";
    // levelobjs has a length but is indexed by a game object, not by position, so the number 5
    // raises an error. The three results lie at -3, -2 and -1.
    ASSERT_EQ(luaL_dostring(L, "local ok, message = pcall(function() return levelobjs[5] end) "
                               "return #levelobjs, ok, message"),
              LUA_OK);
    EXPECT_EQ(lua_tointeger(L, -3), 2) << "levelobjs counts the package's sub-objects";
    EXPECT_FALSE(lua_toboolean(L, -2));
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("Failed to unbox argument 2 as a 'GameObject'"),
              std::string::npos)
        << lua_tostring(L, -1);
    lua_pop(L, 3);

    lua->Update(nullptr);
    EXPECT_EQ(lua->PendingWork(), 1) << "one GC step per live VM client";
    lua->WaitForUpdate();
    EXPECT_EQ(lua->PendingWork(), 0);
    lua->RunPendingRequests();
    // A spawn paused inside a state owns it: that state gets no collector step meanwhile.
    static const void* s_parked = nullptr;
    // Kept to be put back after the checks. The doubles below read static variables, as they
    // capture nothing, so changing a variable is enough to change the answer without installing
    // the hooks again.
    const LuaNeighbourHooks saved = LuaNeighbours();
    LuaNeighbourHooks gated = saved;
    gated.stateParked = [](const void* state) { return state == s_parked; };
    LuaNeighbours_Set(&gated);
    // States are matched by address; while this is null no live VM matches.
    s_parked = L;
    lua->Update(nullptr);
    EXPECT_EQ(lua->PendingWork(), 0) << "the parked state is left alone";
    lua->WaitForUpdate();
    s_parked = nullptr;
    // The game flow's answer gates the level scripts' per-frame work, whatever the server's flag.
    static bool s_started = false;
    gated.gameplayStarted = [] { return s_started; };
    LuaNeighbours_Set(&gated);
    // The server's own flag says started while the double still says no. PostUpdate returns 0, so
    // the double's answer decides.
    lua->SetGameplayStarted(true);
    EXPECT_EQ(lua->PostUpdate(), 0);
    EXPECT_TRUE(Order(levelClient).empty()) << "no update before gameplay started";
    s_started = true;
    EXPECT_EQ(lua->PostUpdate(), 1) << "one level client updated";
    LuaNeighbours_Set(&saved);
    EXPECT_EQ(Order(levelClient),
              (std::vector<std::string>{"level:OnUpdate", "sub:OnUpdate", "sub:OnUpdate"}));

    // A sub-object whose start hooks run refuses to leave.
    sub1->state = kSubObjectStarting;
    EXPECT_FALSE(context->DeactivateClient(sub1));
    EXPECT_TRUE(sub1->IsActive());
    sub1->state = kSubObjectRunning;
    lua->CancelRequest(sub1);

    // This ends the VM, so `L` must not be used from here on. The clients stay in the context and
    // in the active array until the package is deactivated.
    context->StopScripts();
    EXPECT_EQ(levelClient->state, nullptr);
    EXPECT_EQ(sub1->state, kSubObjectIdle);
    EXPECT_NE(sub1->flags & kSubObjectInactive, 0) << "torn down";
    EXPECT_EQ(lua->ActiveClientCount(), 1) << "it stays active; only its VM went";
    EXPECT_TRUE(wads->Deactivate(wad));
    EXPECT_FALSE(context->IsActive());
    EXPECT_EQ(lua->ActiveClientCount(), 0) << "a deactivated context's clients leave the array";
}

} // namespace

namespace {

TEST(LuaClientRecordTest, ATableRecordIsCopiedSortedAndItsCountBoundedByItsLength) {
    luatest::StartMemory();
    struct Row {
        uint32_t declared; // the record's count
        uint32_t held;     // entries that fit its length
        std::vector<uint64_t> sorted;
    };
    const Row rows[] = {
        {3, 3, {1, 5, 9}},
        {9, 3, {1, 5, 9}}, // a count past the end reads only what is there
        {0, 3, {9, 1, 5}}, // no entries: nothing moves
    };
    for (const Row& row : rows) {
        // The record is a 32-byte header with its count at offset 28, then 16-byte entries that
        // begin with an 8-byte key. Three entries make 80 bytes; the declared 9 would need 176, so
        // that count can't be taken at its word.
        std::vector<uint8_t> record(32 + 16 * row.held, 0);
        const uint32_t word = 0x00010013;
        std::memcpy(record.data(), &word, 4);
        std::memcpy(record.data() + 28, &row.declared, 4);
        const uint64_t keys[] = {9, 1, 5};
        for (uint32_t i = 0; i < row.held; ++i) std::memcpy(record.data() + 32 + 16 * i, &keys[i], 8);
        // Kept to show that the sorting is done in the copy and not in the source bytes.
        const std::vector<uint8_t> original = record;
        svrClientParm* copy = LuaCopyClientRecord(record.data(), static_cast<uint32_t>(record.size()));
        ASSERT_NE(copy, nullptr);
        for (uint32_t i = 0; i < row.held; ++i) {
            uint64_t key;
            std::memcpy(&key, reinterpret_cast<uint8_t*>(copy) + 32 + 16 * i, 8);
            EXPECT_EQ(key, row.sorted[i]) << row.declared << " entry " << i;
        }
        EXPECT_EQ(record, original) << "the package's bytes stay as they are";
        // The copy belongs to the caller, who frees it with Mem_Free.
        Mem_Free(copy);
    }
    // In little-endian order these bytes start with the same type word 0x00010013, but 8 bytes
    // can't hold the 32-byte header, so no copy is made.
    const uint8_t shortRecord[8] = {0x13, 0, 1, 0};
    EXPECT_EQ(LuaCopyClientRecord(shortRecord, sizeof shortRecord), nullptr);
}

} // namespace

namespace {

TEST(SubObjectSchedulerTest, NoRadiusFillsFromTheLastSlotAndARadiusJoinsTheMiddle) {
    luatest::StartMemory();
    SubObjectRecord record("any");
    LuaSubObjectClient always(record.Parm(), nullptr);
    LuaSubObjectClient ranged(record.Parm(), nullptr);
    LuaSubObjectClient second(record.Parm(), nullptr);
    // Zero counts as a radius: this client goes to the front with the one of 4.0, unlike `always`,
    // which keeps the radius it was built with.
    ranged.updateRadius = 0.0f;
    second.updateRadius = 4.0f;
    auto scheduler = std::make_unique<SubObjectScheduler>();
    ASSERT_TRUE(scheduler->Add(&always));
    ASSERT_TRUE(scheduler->Add(&ranged));
    ASSERT_TRUE(scheduler->Add(&second));
    EXPECT_TRUE(scheduler->Add(&ranged)) << "a second add changes nothing";
    // The array fills from both ends: clients without a radius from the last slot down, those with
    // one from slot 0 up. Only the former are flagged kSubObjectUpdateActive by being added.
    EXPECT_EQ(scheduler->SlotAt(SubObjectScheduler::kUpdateSlots - 1), &always);
    EXPECT_NE(always.flags & kSubObjectUpdateActive, 0);
    EXPECT_EQ(scheduler->SlotAt(0), &ranged);
    EXPECT_EQ(scheduler->SlotAt(1), &second);
    EXPECT_EQ(ranged.flags & kSubObjectUpdateActive, 0);
    // The repeated add was not counted: 2 from the front and 1 from the back for three clients.
    // Removing `ranged` leaves 1 + 1, the Count of 2 at the end.
    EXPECT_EQ(scheduler->Middle(), 2u);
    EXPECT_EQ(scheduler->Back(), 1u);
    scheduler->Remove(&ranged);
    EXPECT_EQ(scheduler->SlotAt(0), &second) << "the middle's last moves into the gap";
    EXPECT_FALSE(scheduler->Contains(&ranged));
    scheduler->Remove(&ranged); // not scheduled: nothing
    EXPECT_EQ(scheduler->Count(), 2u);
}

} // namespace
