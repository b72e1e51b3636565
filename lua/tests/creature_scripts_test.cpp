// The Lua server's creature ends: script clients made for creatures at run time, the level's
// "OnPassiveSpawned" for passive creatures spawned before it started, and the object and AI
// hooks of a creature whose script is a sub-object of the level.
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_box.h"
#include "lua/lua_context.h"
#include "lua/lua_heap.h"
#include "lua/lua_server.h"
#include "lua/tests/lua_test_support.h"

#include "core/memory/heap_zone.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/ai/go_passive_ai.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_pool.h"
#include "resources/tests/resources_test_support.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using luatest::World;

// Every function here records what it was told in the global list `order` through Note, and the
// tests read that list with Order(). Reading also empties it: in the passive creature test
// "spawned 6" and "spawned 1" are read first, and the next read holds "spawned 2" alone. An
// expectation therefore covers just the calls made since the last Order().
constexpr char kLevelScript[] = R"(
order = {}
function Note(text) order[#order + 1] = text end
function OnPassiveSpawned(level, creature) Note("spawned " .. creature.object) end
function ExecuteLuaCallbacks(level, object, text) Note("callback " .. object.object .. " " .. text) end
)";

// Note is not defined here: the call relies on the level script having set it as a global that
// this script can see. The entry carries the object's number, so a Ping on object 3 is logged as
// "ping 3".
constexpr char kSubObjectScript[] = R"(
function Ping(level, self) Note("ping " .. self.object) end
)";

// The bytes of an instance record, kept as a package asset so that the package owns them.
tools::ByteVector InstanceRecordBytes(const char* name) {
    // The record is zeroed first, so the fields not set below go into the package as zeros.
    // snprintf cuts a long name to the field and still ends it with a zero byte, and the finished
    // struct is copied byte for byte as the asset's contents.
    goInstanceRecord record{};
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    std::snprintf(record.name, sizeof record.name, "%s", name);
    tools::ByteVector bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// The fixture owns the objects and the creature bodies, while the brains belong to each test. That
// split decides the cleanup: a test clears the creature pointer of its own brain, and the fixture
// clears the soldier's pointer to the brain before destroying the soldier.
class CreatureScriptsTest : public luatest::LuaServerFixture {
protected:
    void SetUpNeighbours() override {
        World::Current() = World{};
        LuaNeighbourHooks hooks = World::Hooks();
        hooks.findGameObjectClient = nullptr; // the objects' own client lists
        // The way from an object to its AI runs through the creature's brain, so an object has an
        // AI here once Body() has bound one to it. An object without a brain gives null.
        hooks.asAI = [](goGameObject* object) -> goAI* {
            goCreatureController* brain = goCreatureController_OfObject(object);
            return brain != nullptr ? brain->AsAI() : nullptr;
        };
        // This is the way back, from an AI to its object. An AI that Body() never bound has no
        // creature and gives null, which the AI hook test uses to show that such an AI reaches no
        // script.
        hooks.aiCreatureObject = [](goAI* ai) -> goGameObject* {
            return ai->creature != nullptr ? ai->creature->gameObject : nullptr;
        };
        LuaNeighbours_Set(&hooks);
    }
    void TearDownNeighbours() override {
        // The brains were the tests' own and are gone.
        for (auto& body : bodies_) {
            // By now the test's local controllers are out of scope, so the soldier's brain pointer
            // is stale. It has to be cleared before the soldier is destroyed, or the destruction
            // could follow it. The destroy is in place because the memory belongs to the
            // BodyBlock, not to an allocator.
            body->soldier->brain = nullptr;
            goBody_Destroy(body->soldier, kGoDestroyInPlace);
        }
        // Bodies go before objects, since each soldier was constructed on one of the objects.
        bodies_.clear();
        objects_.clear();
        LuaNeighbours_Set(nullptr);
        World::Current() = World{};
    }

    /// A package of the scripts with the instance record "REC_Creature"; nullptr on failure.
    wadContext* LoadObjectPackage(const std::string& name,
                                  const std::vector<std::pair<std::string, bool>>& scripts) {
        // The package is written first and loaded after. Each script gets an id from the package
        // name and its position: for "Obj", the first script becomes "SCR_Obj0" in "obj/Obj0.lua",
        // with the module name "obj.Obj0" if its flag is true. The flag is what separates a module
        // from a main chunk.
        Write(
            name, Wad(name, 4 << 20, 1, [&](tools::WadWriter& w) {
                int n = 0;
                for (const auto& [source, module] : scripts) {
                    const std::string id = name + std::to_string(n++);
                    luatest::AddScript(w, "SCR_" + id, "obj/" + id + ".lua", module ? "obj." + id : "",
                                       source);
                }
                w.DataPackage("PKG_" + name, {{"REC_Creature", 2, InstanceRecordBytes("Creature"), {}, {}}});
            }));
        return LoadSync(name);
    }
    /// An object made from the package's record, with an object client pool and a heap for it
    /// named as a package's memory table names it.
    goGameObject* ObjectOf(wadContext* wad, LuaContext* context) {
        // Google Test's ASSERT_ macros return without a value, so a function that returns a
        // pointer has to use the EXPECT_ forms.
        const auto* record = static_cast<const svrClientParm*>(Wad_FindAssetByName("REC_Creature", wad, -1));
        EXPECT_NE(record, nullptr);
        objects_.push_back(std::make_unique<goGameObject>(record, nullptr, nullptr));
        goGameObject* object = objects_.back().get();
        EXPECT_TRUE(context->CreateClientPool(1));
        // The heap is 1 MiB and keyed by the hash of the record's name, which is the key that
        // attaching a script looks for. Tests that need the heap to be absent must not use this
        // helper.
        EXPECT_TRUE(context->AddHeap(Mem_GetCurrentHeap(), {1 << 20, StringHash64NoCase("REC_Creature")}));
        return object;
    }
    /// A creature body on the object, with the controller as its brain.
    goSoldier* Body(goGameObject* object, goCreatureController* brain) {
        // The soldier is built by placement new in storage the fixture keeps, then linked with the
        // controller in both directions, as the two hooks above each follow one of the links. The
        // controller stays the caller's, who sets its creature back to null before it goes away
        // while the soldier lives on in the fixture.
        bodies_.push_back(std::make_unique<BodyBlock>());
        goSoldier* soldier = new (bodies_.back()->bytes) goSoldier(object, nullptr);
        bodies_.back()->soldier = soldier;
        brain->creature = soldier;
        soldier->brain = brain;
        return soldier;
    }

    /// The package's level started (with what `before` adds first); null when it did not start.
    LuaLevelClient* StartLevel(wadContext* wad, LuaContext* context, const std::function<bool()>& before) {
        svrImmediateScope immediate;
        // The order matters: the level client is added, then `before` adds its own clients, and
        // only then are the package and the level client activated and the VMs attached. The
        // condition stops at the first step that fails, so nothing later runs on a half-started
        // level.
        svrClientList* level = AddLevelClient(wad, context);
        if (level == nullptr || (before && !before()) || !wads->Activate(wad) ||
            !context->ActivateClient(level))
            return nullptr;
        LuaServer_AttachAll();
        LuaLevelClient* client = LuaLevelClientOf(wad);
        // Finding the client is not enough: one that exists but is not live counts as a failed
        // start and gives null too.
        return client != nullptr && client->IsLive() ? client : nullptr;
    }

    // Raw, aligned storage lets the soldier be constructed and destroyed by hand. Freeing the
    // block does not run the soldier's destructor, so goBody_Destroy must have been called before
    // the block goes.
    struct BodyBlock {
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
        goSoldier* soldier = nullptr;
    };
    // Both vectors hold pointers to separate allocations, so the addresses handed out by ObjectOf
    // and Body stay valid when a later call makes a vector grow.
    std::vector<std::unique_ptr<BodyBlock>> bodies_;
    std::vector<std::unique_ptr<goGameObject>> objects_;
};

TEST_F(CreatureScriptsTest, ACreatureGetsAScriptClientFromItsPackagesMainChunk) {
    // The module comes first and the main chunk second, so the client must come from finding the
    // right script and not simply from taking the first one.
    wadContext* wad = LoadObjectPackage("Obj", {{"return {}", true}, {"count = 1", false}});
    ASSERT_NE(wad, nullptr);
    LuaContext* context = ContextOf(wad);
    goGameObject* object = ObjectOf(wad, context);
    svrImmediateScope immediate;
    svrClientList* client = lua->AttachScriptClient(object);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->Kind(), kLuaClientObject);
    EXPECT_EQ(LuaFindObjectScriptClient(object), static_cast<goClient*>(client));
    EXPECT_NE(static_cast<LuaClientBase*>(static_cast<goClient*>(client))->heap, nullptr)
        << "the heap the package names after the object's record";
    EXPECT_FALSE(client->IsActive()) << "an inactive object's client waits";
    EXPECT_EQ(context->inactive.head, client);
    lua->DestroyObjectClients(object);
    EXPECT_EQ(LuaFindObjectScriptClient(object), nullptr);

    // Whether the new client is activated is decided while it is attached, so the flag has to be
    // set before the call. The test sets it by hand and therefore clears it by hand at the end.
    object->stateFlags |= kSvrStateActive;
    client = lua->AttachScriptClient(object);
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->IsActive()) << "activated with its active object";
    lua->DestroyObjectClients(object);
    object->stateFlags &= ~kSvrStateActive;
}

// The memory table's keys are name hashes: an object's script takes the heap named after its own
// record, never one named after another record, an address, or the level's memory.
TEST_F(CreatureScriptsTest, AnObjectsScriptTakesTheHeapNamedAfterItsRecord) {
    wadContext* wad = LoadObjectPackage("Obj", {{"count = 1", false}});
    ASSERT_NE(wad, nullptr);
    LuaContext* context = ContextOf(wad);
    const auto* record = static_cast<const svrClientParm*>(Wad_FindAssetByName("REC_Creature", wad, -1));
    ASSERT_NE(record, nullptr);
    // The object is made here and not through ObjectOf, because that helper adds the very heap
    // whose absence the first half checks.
    objects_.push_back(std::make_unique<goGameObject>(record, nullptr, nullptr));
    goGameObject* object = objects_.back().get();
    ASSERT_TRUE(context->CreateClientPool(2));
    struct Key {
        uint64_t key;
        const char* what;
    };
    const Key others[] = {{StringHash64NoCase("REC_Other"), "another record's name"},
                          {reinterpret_cast<uint64_t>(record), "the record's address"},
                          {0, "the ownerless key"}};
    // These heaps are 4096 bytes and the matching one added later is 8192, so the size alone tells
    // which heap a client was given.
    for (const Key& other : others) ASSERT_TRUE(context->AddHeap(Mem_GetCurrentHeap(), {4096, other.key}));
    svrImmediateScope immediate;
    svrClientList* client = lua->AttachScriptClient(object);
    ASSERT_NE(client, nullptr);
    // Finding no heap does not stop the attach: the client is made all the same, with a null heap.
    EXPECT_EQ(static_cast<LuaClientBase*>(static_cast<goClient*>(client))->heap, nullptr)
        << "none of the heaps is named after the record";
    lua->DestroyObjectClients(object);

    // The key is hashed from the lower-case name while the record is called "REC_Creature". Both
    // spellings give the same hash, so the heap is found.
    ASSERT_TRUE(context->AddHeap(Mem_GetCurrentHeap(), {8192, StringHash64NoCase("rec_creature")}));
    client = lua->AttachScriptClient(object);
    ASSERT_NE(client, nullptr);
    const LuaHeap* heap = static_cast<LuaClientBase*>(static_cast<goClient*>(client))->heap;
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->size, 8192u) << "names compare without case";
    lua->DestroyObjectClients(object);
    // The list held the level's heap, then three were added and then one more, which makes 5. A
    // count of 4 would mean that destroying the client had not put the record's heap back.
    int left = 0;
    for (const LuaHeap* h = context->heaps; h != nullptr; h = h->next) ++left;
    EXPECT_EQ(left, 5) << "the level's, the three others and the record's own, given back";
}

TEST_F(CreatureScriptsTest, NoScriptClientForALevelScriptModulesOnlyOrAUICreature) {
    wadContext* modules = LoadObjectPackage("Mod", {{"return {}", true}});
    ASSERT_NE(modules, nullptr);
    LuaContext* moduleContext = ContextOf(modules);
    goGameObject* inModules = ObjectOf(modules, moduleContext);
    svrImmediateScope immediate;
    EXPECT_EQ(lua->AttachScriptClient(inModules), nullptr) << "only module chunks";

    wadContext* wad = LoadObjectPackage("Obj", {{"count = 1", false}});
    ASSERT_NE(wad, nullptr);
    LuaContext* context = ContextOf(wad);
    goGameObject* object = ObjectOf(wad, context);
    // This package has a main chunk and, so far, no level client, so the kind of brain is the one
    // thing left that can cause the refusal.
    goUICreatureController ui;
    Body(object, &ui);
    EXPECT_EQ(lua->AttachScriptClient(object), nullptr) << "a creature shown in a menu";
    ui.creature = nullptr;

    svrClientList* level = AddLevelClient(wad, context);
    ASSERT_NE(level, nullptr);
    goAI ai;
    // An ordinary AI takes the place of the menu controller, so that the refusal that follows
    // comes from the level client and not from the brain.
    bodies_.back()->soldier->brain = &ai;
    EXPECT_EQ(lua->AttachScriptClient(object), nullptr) << "the package has a level script";
    bodies_.back()->soldier->brain = nullptr;

    // The record is borrowed from one of the test world's own objects, so it lies in none of the
    // loaded packages and there is no script to look up for it.
    goGameObject outside(luatest::World::MakeObject(1)->parameters, nullptr, nullptr);
    EXPECT_EQ(lua->AttachScriptClient(&outside), nullptr) << "a record no package holds";
    EXPECT_EQ(LuaFindObjectScriptClient(object), nullptr);
}

TEST_F(CreatureScriptsTest, SpawnedPassiveCreaturesOfTheLevelHearOfItsStartOnce) {
    wadContext* wad = LoadLevelPackage("return {}", kSubObjectScript, kLevelScript);
    ASSERT_NE(wad, nullptr);
    constexpr int32_t kPool = 9;
    // The package takes the same number as the pool. This is how a creature counts as the
    // package's own: its object is registered in the pool whose id equals the wad id.
    wad->wadId = kPool;
    ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
    ASSERT_TRUE(GameObjectPool_CreateWithId(kPool + 1));

    // Only 1 and 6 are spawned creatures of this package in the current list: 2 is not
    // spawned, 3 is another package's, 4 unregistered, 5 in another list.
    struct Row {
        int object;
        bool spawned;
        int32_t pool;
        int32_t list;
    };
    // Each row between the first and the last breaks exactly one condition, so a hook that skipped
    // one of the checks would show up as one extra number in the log.
    const Row rows[] = {{1, true, kPool, 0}, {2, false, kPool, 0}, {3, true, kPool + 1, 0},
                        {4, true, -1, 0},    {5, true, kPool, 1},  {6, true, kPool, 0}};
    struct PassiveBlock {
        alignas(goPassiveAI) unsigned char bytes[sizeof(goPassiveAI)];
    };
    std::vector<std::unique_ptr<PassiveBlock>> blocks;
    std::vector<goPassiveAI*> passives;
    for (const Row& row : rows) {
        // The constructor puts the AI into the list that is current at that moment, so the list is
        // chosen just before and set back to 0 right after. List 0 is then the current one when
        // the level starts, and row 5 is left out because it was built under list 1.
        goPassiveAI_SetCurrentList(row.list);
        blocks.push_back(std::make_unique<PassiveBlock>());
        passives.push_back(new (blocks.back()->bytes) goPassiveAI);
        goPassiveAI_SetCurrentList(0);
        goGameObject* object = World::MakeObject(row.object);
        Body(object, passives.back());
        // Row 4 has pool -1 and skips the registration, so its object belongs to no pool at all.
        if (row.pool >= 0) ASSERT_TRUE(GameObjectPool_Register(object, row.pool, nullptr));
        if (row.spawned) passives.back()->SetLowFlags(kReactiveFlagSpawned);
    }

    LuaLevelClient* levelClient = StartLevel(wad, ContextOf(wad), nullptr);
    ASSERT_NE(levelClient, nullptr);
    // Rows 1 and 6 pass every condition, and 6 is heard first although it was made last: the
    // newest AI stands at the front of the list.
    EXPECT_EQ(Order(levelClient), (std::vector<std::string>{"spawned 6", "spawned 1"})) << "in list order";

    // A level without the hook: nothing pushed, nothing called.
    lua_State* L = levelClient->state;
    // The stack height is kept to check that a hook call leaves nothing behind, both when the
    // function is absent and when it runs.
    const int top = lua_gettop(L);
    LuaRunLevelHookWithCreature(wad, "OnNoSuchHook", passives[0]->creature);
    EXPECT_EQ(lua_gettop(L), top);
    // Object 2 was left out at the level's start for lacking the spawned flag, yet it is logged
    // here. Calling the hook directly does not filter; the conditions belong to the walk at the
    // start.
    LuaRunLevelHookWithCreature(wad, "OnPassiveSpawned", passives[1]->creature);
    EXPECT_EQ(Order(levelClient), (std::vector<std::string>{"spawned 2"}));
    EXPECT_EQ(lua_gettop(L), top);

    // A box made while the object had another class is read by the class it has now once the
    // spawned hook runs.
    LuaPushGameObjectHandle(L, passives[5]->creature->gameObject);
    ASSERT_NE(lua_touserdata(L, -1), nullptr);
    // The class is read before the box is altered, so that it can be compared after the hook.
    const LuaClassDesc* current = LuaUntagUserdata(L, -1).desc;
    auto* body = static_cast<LuaBoxBody*>(lua_touserdata(L, -1));
    // The tag is computed from the box's own address and a class, so writing one for another class
    // turns this into an outdated box for the same object.
    body->tag = LuaBox_Tag(body, &g_LuaClassVector);
    LuaRunPassiveSpawnedHook(wad, passives[5]->creature);
    EXPECT_EQ(Order(levelClient), (std::vector<std::string>{"spawned 6"}));
    // The hook left the stack balanced, so the top is still the box pushed above. Its class is
    // right again, which shows that the existing box was corrected.
    EXPECT_EQ(LuaUntagUserdata(L, -1).desc, current);
    lua_pop(L, 1);

    // The AIs were built by placement new, so their destructors must be called by hand while
    // `blocks` still holds the memory. The creature pointer is cleared first, and the pools are
    // released only after every object has left them.
    for (size_t i = 0; i < passives.size(); ++i) {
        GameObjectPool_Unregister(World::MakeObject(rows[i].object));
        passives[i]->creature = nullptr; // the bodies are the fixture's
        passives[i]->~goPassiveAI();
    }
    GameObjectPool_ReleaseId(kPool, false);
    GameObjectPool_ReleaseId(kPool + 1, false);
}

TEST_F(CreatureScriptsTest, ObjectAndAIHooksReachACreaturesSubObjectScript) {
    wadContext* wad = LoadLevelPackage("return {}", kSubObjectScript, kLevelScript);
    ASSERT_NE(wad, nullptr);
    LuaContext* context = ContextOf(wad);
    luatest::SubObjectRecord record("sub.thing");
    goGameObject* object = World::MakeObject(3);
    object->state |= 1; // valid
    // The sub-object's client is added in `before`, when the level client already exists but the
    // package is not yet active.
    LuaLevelClient* levelClient = StartLevel(wad, context, [&] {
        svrClientList* sub = context->AddClientToContext(record.Parm(), object);
        return sub != nullptr && context->ActivateClient(sub);
    });
    ASSERT_NE(levelClient, nullptr);
    // The result is dropped on purpose: the call empties the list, so that whatever the start
    // logged does not mix with the pings below.
    Order(levelClient);

    LuaRunObjectHook(object, "Ping");
    goAI ai;
    // Binding the AI to object 3 lets the AI hook find that object, which is why the same "ping 3"
    // appears a second time.
    Body(object, &ai);
    LuaRunAIHook(&ai, "Ping");
    goAI unbound;
    LuaRunAIHook(&unbound, "Ping");
    LuaRunObjectHook(object, "NoSuchHook");
    EXPECT_EQ(Order(levelClient), (std::vector<std::string>{"ping 3", "ping 3"}))
        << "the sub-object's method, once for the object and once for its AI";
    ai.creature = nullptr;

    // A traverse path node's callback: the script's "ExecuteLuaCallbacks" (level, object, text).
    LuaExecuteTraverseCallbacks(object, "OnMid");
    // A null object is accepted and logs nothing, so the list below holds one entry.
    LuaExecuteTraverseCallbacks(nullptr, "OnNothing");
    EXPECT_EQ(Order(levelClient), (std::vector<std::string>{"callback 3 OnMid"}));
}

// The script client of an object: kind 0 before kind 2 whatever their order, else the level of
// a sub-object (reported in out), nothing while the object's package is not connected; targets
// by object id (the object itself only) and by wad id.
TEST_F(CreatureScriptsTest, AnObjectsScriptClientFollowsKindOrderAndItsPackagesConnection) {
    wadContext* wad = LoadLevelPackage("return {}", kSubObjectScript, kLevelScript);
    ASSERT_NE(wad, nullptr);
    LuaContext* context = ContextOf(wad);
    ASSERT_TRUE(context->CreateClientPool(1));
    svrImmediateScope immediate;

    // The object lies in a game-object context of the package (a stand-in server 1).
    restest::RecordServer objects(1);
    objects.Register();
    svrtest::TestParm objectsParm = svrtest::ContextParm(1, "objects");
    // The package is pushed as the current one while the context is created, which makes the
    // context belong to it, and is popped straight after so that nothing later is affected.
    wads->PushContext(wad);
    auto* objectContext = static_cast<svrContextBase*>(objects.Create(&objectsParm, nullptr));
    wads->PopContext();
    ASSERT_NE(objectContext, nullptr);
    goGameObject* object = World::MakeObject(7);
    // This index ties the object to the context and so to the package. The lookup needs it to tell
    // whether the object's package is connected.
    object->ownerIndex = objectContext->slotIndex;

    const svrClientParm levelRecord = LuaStandaloneRecord(kLuaStandaloneLevelRecord);
    const svrClientParm objectRecord = LuaStandaloneRecord(kLuaStandaloneObjectRecord);
    // A kind-2 client first in the object's list, then its own (kind 0).
    svrClientList* second = context->AddClientToContext(&levelRecord, nullptr);
    ASSERT_NE(second, nullptr);
    // The client was made without an object, so it is linked by hand. The other one names the
    // object when it is made and joins the list behind it.
    goGameObject_AddClient(object, static_cast<goClient*>(second));
    svrClientList* own = context->AddClientToContext(&objectRecord, object);
    ASSERT_NE(own, nullptr);
    // This order is a precondition of the test: with kind 2 at the front, a lookup that took the
    // first client would give the wrong one.
    ASSERT_EQ(object->FirstClient(kLuaServerId), static_cast<goClient*>(second));
    // The pointer is never followed. It is simply not null, so that a null afterwards proves the
    // lookup wrote to it.
    auto* garbage = reinterpret_cast<LuaSubObjectClient*>(uintptr_t{0x10});
    LuaSubObjectClient* out = garbage;
    EXPECT_EQ(LuaFindGameObjectClient(object, &out), nullptr) << "the package is not connected";
    EXPECT_EQ(out, nullptr) << "out is cleared all the same";
    ASSERT_TRUE(wads->Activate(wad));
    out = garbage;
    EXPECT_EQ(LuaFindGameObjectClient(object, &out),
              static_cast<LuaClientBase*>(static_cast<goClient*>(own)));
    EXPECT_EQ(out, nullptr);
    ASSERT_TRUE(context->RemoveClient(own));
    // With the kind 0 client gone, the kind 2 client is the answer. The second argument may be
    // null when the caller does not need the sub-object.
    EXPECT_EQ(LuaFindGameObjectClient(object, nullptr),
              static_cast<LuaClientBase*>(static_cast<goClient*>(second)));
    ASSERT_TRUE(context->RemoveClient(second));

    // Only a sub-object: the level client of its package, the sub-object in out.
    svrClientList* level = AddLevelClient(wad, context);
    luatest::SubObjectRecord record("sub.thing");
    svrClientList* sub = context->AddClientToContext(record.Parm(), object);
    ASSERT_TRUE(level != nullptr && sub != nullptr);
    LuaClientBase* levelClient = static_cast<LuaClientBase*>(static_cast<goClient*>(level));
    EXPECT_EQ(LuaFindGameObjectClient(object, &out), levelClient);
    EXPECT_EQ(out, static_cast<LuaSubObjectClient*>(static_cast<goClient*>(sub)));

    // Targets.
    constexpr int32_t kPool = 11;
    ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
    ASSERT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
    const uint64_t id = GameObjectId_Of(object);
    ASSERT_NE(id, 0u);
    // The wad id differs from pool 11, so the level cases cannot succeed through the pool's
    // number.
    wad->wadId = 42;
    struct Case {
        const char* what;
        LuaScriptTarget target;
        LuaClientBase* client;
        bool sub;
    };
    // The object cases change one part of a good id at a time: 6 shifted by 38 sets bits 39 and
    // 40, the sub-object part; clearing bit 0 removes the valid mark; adding 1 shifted by 18 moves
    // to the next slot, which is empty because a single object is registered.
    const Case cases[] = {
        {"the object's id", {id, kLuaTargetObject}, levelClient, true},
        {"a sub-object of it", {id | uint64_t{6} << 38, kLuaTargetObject}, nullptr, false},
        {"an id without its valid bit", {id & ~uint64_t{1}, kLuaTargetObject}, nullptr, false},
        {"an id of an empty slot", {id + (uint64_t{1} << 18), kLuaTargetObject}, nullptr, false},
        {"the level's wad id", {42, kLuaTargetLevel}, levelClient, false},
        {"a wad id of no package", {43, kLuaTargetLevel}, nullptr, false},
        {"no kind", {id, 0}, nullptr, false},
    };
    for (const Case& c : cases) {
        out = garbage;
        EXPECT_EQ(LuaFindClientForTarget(c.target, &out), c.client) << c.what;
        EXPECT_EQ(out != nullptr, c.sub) << c.what;
    }
    // A search by wad id still finds the level here, unlike the lookup by object, which gave null
    // before the package was activated.
    ASSERT_TRUE(wads->Deactivate(wad));
    EXPECT_EQ(LuaFindClientForTarget({42, kLuaTargetLevel}, &out), levelClient)
        << "inactive packages are searched";
    GameObjectPool_Unregister(object);
    GameObjectPool_ReleaseId(kPool, false);
    ASSERT_TRUE(context->RemoveClient(sub));
    // The object came from the test world and still holds the index of a context that is about to
    // be destroyed, so the index is reset first.
    object->ownerIndex = kSvrNoIndex;
    objects.DestroyAllContexts();
}

} // namespace
