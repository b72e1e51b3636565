// A level's saved state through a deactivation and the next attach: the level's checkpoint
// table and its sub-objects' entries (keyed by the owner's box) in the hard and the soft pickle,
// restored once, each entry delivered to its sub-object and the emptied tables dropped; a
// damaged blob leaves the level unrestored. "core.pickle" here is a small module of the test's.
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_script_clients.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_context.h"
#include "lua/lua_server.h"
#include "lua/pickle/lua_pickle.h"
#include "lua/tests/lua_test_support.h"
#include "lua/tests/pickle_test_support.h"

#include "core/memory/frame_allocator.h"
#include "framework/server/svr_globals.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Flattens a table of tables (no cycles through metatables) into the writer's form and back.
// Object boxes (userdata) stay values; nested tables become {tableref = n}.
constexpr char kPickleModule[] = R"(
local M = {}
function M.Pickle(root)
    local strings, stringIndex, tables, tableIndex = {}, {}, {}, {}
    local function str(s)
        if not stringIndex[s] then strings[#strings + 1] = s; stringIndex[s] = #strings end
    end
    str("")  -- index 0 means "no class name"
    local function visit(t)
        if tableIndex[t] then return tableIndex[t] end
        local n = #tables + 1
        tableIndex[t] = n
        local flat = {}
        tables[n] = flat
        for k, v in pairs(t) do
            if type(k) == "string" then str(k) end
            if type(v) == "string" then str(v) end
            if type(k) == "table" then k = {tableref = visit(k)} end
            if type(v) == "table" then v = {tableref = visit(v)} end
            flat[k] = v
        end
        return n
    end
    local rootIndex = visit(root)
    return {stringref_to_string = strings, tableref_to_table = tables, tableref_to_classname = {},
            tableref_root = rootIndex}
end
function M.Unpickle(form, into)
    local built = {}
    for n in ipairs(form.tableref_to_table) do built[n] = {} end
    local function value(v)
        if type(v) == "table" then return built[v.tableref] end
        return v
    end
    for n, flat in ipairs(form.tableref_to_table) do
        for k, v in pairs(flat) do built[n][value(k)] = value(v) end
    end
    for k, v in pairs(built[form.tableref_root]) do into[k] = v end
end
return M
)";

// Note and order are defined here, and the sub-object scripts call Note as well, so level and
// sub-object hooks share one list and their relative order can be checked. A restore without saved
// data notes "level:restore nil"; with the checkpoint it notes "level:restore 42".
constexpr char kLevelPickleLevelScript[] = R"(
order = {}
function Note(text) order[#order + 1] = text end
function OnFirstStart(level) Note("level:OnFirstStart") end
function OnSaveCheckpoint(level) return {score = 42} end
function OnRestoreCheckpoint(level, saved) Note("level:restore " .. tostring(saved and saved.score)) end
)";

// Object 2 saves an empty table (no entry); the others their number.
constexpr char kLevelPickleSubObjectScript[] = R"(
function OnSaveCheckpoint(level, self)
    if self:Value() == 2 then return {} end
    return {note = "s" .. self:Value()}
end
function OnRestoreCheckpoint(level, self, saved) Note("restore " .. self:Value() .. " " .. saved.note) end
)";

// An object's script: its creation hooks note themselves; its state pickles as one table.
constexpr char kObjectScript[] = R"(
order = {}
count = 0
function OnGOCreateLuaState(object) order[#order + 1] = "create " .. object:Value() end
function OnAICreateLuaState(object) order[#order + 1] = "ai " .. object:Value() end
function OnPickleInternal(object)
    return {stringref_to_string = {"count"}, tableref_to_table = {{count = count}}, tableref_root = 1}
end
function OnUnpickleInternal(object, saved)
    order[#order + 1] = "unpickle " .. object:Value()
    count = saved.tableref_to_table[saved.tableref_root].count
end
)";

// Object boxes are the tokens of the object's number, one per object and VM.
void PushObjectBox(lua_State* L, int n) {
    // The registry table maps an object's number to its token. Saved entries are keyed by the box,
    // and Lua finds a userdata key by identity, so a second box for the same object would miss its
    // entry.
    lua_getfield(L, LUA_REGISTRYINDEX, "test_boxes");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, "test_boxes");
    }
    lua_rawgeti(L, -1, n);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        // The token metatable is opened on first use in this VM. The pop that follows removes the
        // looked-up value, nil or not, so the box table is on top again.
        if (luaL_getmetatable(L, "PickleToken"), lua_isnil(L, -1)) pickletest::OpenTokens(L);
        lua_pop(L, 1);
        pickletest::PushToken(L, n);
        lua_pushvalue(L, -1);
        // A copy of the token goes into the table, which sits third from the top at this point;
        // the original stays as the result.
        lua_rawseti(L, -3, n);
    }
    // Drops the box table from under the token, so exactly one value is left on the stack.
    lua_remove(L, -2);
}

using luatest::SubObjectRecord;

// Runs level, sub-object and object scripts against a small world of numbered objects. The
// neighbour hooks turn an object into its token box and back, which lets pickled tables be keyed
// by objects without real game objects behind them.
class LevelPickleTest : public luatest::LuaServerFixture {
protected:
    // The world must exist before its hooks are taken, and the changed copy is installed last,
    // once all replacements are in place.
    void SetUpNeighbours() override {
        pickletest::EnsureFrameStack();
        pickletest::RegisterTokenClass();
        world_ = std::make_unique<luatest::WorldScope>();
        LuaNeighbourHooks hooks = luatest::World::Hooks();
        hooks.pushGameObject = [](lua_State* L, goGameObject* object) {
            PushObjectBox(L, luatest::World::ObjectNumber(object));
            return true;
        };
        // Object 5 is an AI creature: its AI controller stands for it.
        hooks.asAI = [](goGameObject* object) {
            // The pointer is only relabelled as a goAI and is cast back by aiCreatureObject below;
            // nothing here reads it as a goAI. Other objects give null.
            return luatest::World::ObjectNumber(object) == 5 ? reinterpret_cast<goAI*>(object) : nullptr;
        };
        hooks.aiCreatureObject = [](goAI* ai) { return reinterpret_cast<goGameObject*>(ai); };
        hooks.findGameObjectClient = nullptr;
        hooks.toGameObject = [](lua_State* L, int index) -> goGameObject* {
            // Other Lua types give null. A userdata is read as a token whose first four bytes are
            // the object's number.
            if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
            const int n = *static_cast<int32_t*>(lua_touserdata(L, index));
            auto& objects = luatest::World::Current().objects;
            // The count is checked first because operator[] on the map would insert an entry for
            // an unknown number.
            return objects.count(n) != 0 ? objects[n]->object.get() : nullptr;
        };
        // A token read back from a pickle goes through the same box table as a pushed object, so
        // restored keys are identical to the boxes that sub-objects are looked up by.
        pickletest::g_tokenUnpickleHook = &PushObjectBox;
        LuaNeighbours_Set(&hooks);
    }
    // The unpickle hook is cleared as well as the world, since it is a global that would otherwise
    // outlive this fixture.
    void TearDownNeighbours() override {
        pickletest::g_tokenUnpickleHook = nullptr;
        world_.reset();
    }

    wadContext* LoadLevel() {
        return LoadLevelPackage(kPickleModule, kLevelPickleSubObjectScript, kLevelPickleLevelScript);
    }

    // Leaves the client's stack as it found it. The client must have a live state.
    bool GlobalIsNil(LuaClientBase* client, const char* name) {
        lua_getglobal(client->state, name);
        const bool nil = lua_isnil(client->state, -1);
        lua_pop(client->state, 1);
        return nil;
    }

    // A sub-object of `record` on a valid object `number`, added to the context.
    LuaSubObjectClient* AddSubObject(LuaContext* context, SubObjectRecord& record, int number) {
        // The object is marked valid before the client is added for it. A null result stays null
        // through both casts, so callers can test it.
        goGameObject* object = luatest::World::MakeObject(number);
        object->state |= 1; // valid
        return static_cast<LuaSubObjectClient*>(
            static_cast<goClient*>(context->AddClientToContext(record.Parm(), object)));
    }

    std::unique_ptr<luatest::WorldScope> world_;
};

TEST_F(LevelPickleTest, CheckpointAndSoftDataSurviveADeactivationAndAreDeliveredOnce) {
    wadContext* wad = LoadLevel();
    ASSERT_NE(wad, nullptr);
    LuaContext* context = ContextOf(wad);
    SubObjectRecord subRecord("sub.thing");
    svrImmediateScope immediate;
    svrClientList* level = AddLevelClient(wad, context);
    ASSERT_NE(level, nullptr);
    LuaSubObjectClient* subs[3];
    for (int n = 1; n <= 3; ++n) {
        subs[n - 1] = AddSubObject(context, subRecord, n);
        ASSERT_NE(subs[n - 1], nullptr);
    }
    // Object 3 is moved from the checkpoint to the soft pickle, so the hard blob holds object 1's
    // entry and the soft blob object 3's. One test thus covers both tables.
    subs[2]->flags =
        static_cast<uint8_t>((subs[2]->flags & ~kSubObjectCheckpointPickled) | kSubObjectSoftPickled);
    ASSERT_TRUE(wads->Activate(wad));
    for (LuaSubObjectClient* sub : subs) ASSERT_TRUE(context->ActivateClient(sub));
    ASSERT_TRUE(context->ActivateClient(level));
    LuaServer_AttachAll();
    LuaLevelClient* levelClient = LuaLevelClientOf(wad);
    ASSERT_NE(levelClient, nullptr);
    ASSERT_TRUE(levelClient->IsLive());
    // On a fresh start the level's restore hook is still called, with nil, and the first-start
    // hook follows. Order also empties the list it reads, so each later check sees only new notes.
    EXPECT_EQ(Order(levelClient), (std::vector<std::string>{"level:restore nil", "level:OnFirstStart"}));

    // Deactivation: both pickles are kept as blobs while the machine is gone.
    ASSERT_TRUE(context->DeactivateClient(level));
    // Deactivation closes the level's machine, so whatever is to survive must be in the blobs,
    // outside any Lua state.
    EXPECT_EQ(levelClient->state, nullptr);
    ASSERT_NE(levelClient->hardPickle, nullptr);
    ASSERT_NE(levelClient->softPickle, nullptr);
    // The level has already started once, and that fact outlives the machine; it is why
    // OnFirstStart is missing from the later lists.
    EXPECT_FALSE(levelClient->FirstStartPending());
    // Copied out because the blob is dropped and the heap reset below; the copy is used again at
    // the end to build the damaged blob.
    const std::vector<uint8_t> hard(levelClient->hardPickle->Bytes(),
                                    levelClient->hardPickle->Bytes() + levelClient->hardPickle->length);

    // The heap holds each pickle once: the same two blobs stored into an empty heap take as much.
    // A blob stored from its own bytes is copied before it goes.
    ASSERT_EQ(levelClient->startConfig, nullptr);
    LuaHeap* heap = levelClient->heap;
    const uint64_t kept = heap->InUse();
    const std::vector<uint8_t> soft(levelClient->softPickle->Bytes(),
                                    levelClient->softPickle->Bytes() + levelClient->softPickle->length);
    // Both pointers are cleared before the reset, as they would otherwise point into emptied
    // memory when the next store replaces the old blob.
    levelClient->hardPickle = nullptr;
    levelClient->softPickle = nullptr;
    heap->Reset();
    // The last argument picks the slot: false stores the hard pickle, true the soft one.
    levelClient->StorePickleBlob(hard.data(), uint32_t(hard.size()), false);
    levelClient->StorePickleBlob(soft.data(), uint32_t(soft.size()), true);
    EXPECT_EQ(heap->InUse(), kept) << "no copy of a replaced pickle stays behind";
    levelClient->StorePickleBlob(levelClient->softPickle->Bytes(), levelClient->softPickle->length, true);
    // Replacing the soft blob with one of equal size leaves the heap use unchanged, so the old one
    // was released and no temporary copy was left.
    EXPECT_EQ(heap->InUse(), kept);
    ASSERT_NE(levelClient->softPickle, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(levelClient->softPickle->Bytes(),
                                   levelClient->softPickle->Bytes() + levelClient->softPickle->length),
              soft);

    // The next attach restores them: the level once, each sub-object its own entry.
    for (LuaSubObjectClient* sub : subs) sub->flags &= ~kSubObjectSoftPickled;
    ASSERT_TRUE(context->ActivateClient(level));
    ASSERT_TRUE(levelClient->IsLive());
    EXPECT_EQ(levelClient->hardPickle, nullptr) << "the blobs are freed once restored";
    // The level comes first, then the sub-objects in list order, whichever table their entry came
    // from. Object 2 is absent because its empty table was not stored.
    EXPECT_EQ(Order(levelClient),
              (std::vector<std::string>{"level:restore 42", "restore 1 s1", "restore 3 s3"}))
        << "no OnFirstStart again; object 2 saved an empty table";
    EXPECT_NE(subs[2]->flags & kSubObjectSoftPickled, 0) << "restored from the soft table";
    EXPECT_EQ(subs[0]->flags & kSubObjectSoftPickled, 0);
    // A second call on a restored level must not run the hook again; the list was emptied just
    // above, so any note would show.
    levelClient->RestoreLevel();
    EXPECT_TRUE(Order(levelClient).empty()) << "the level hears of its table once";

    // Every entry was delivered: the next frame drops both tables.
    EXPECT_FALSE(GlobalIsNil(levelClient, "__PickleTable"));
    lua->running = true;
    lua->SetGameplayStarted(true);
    lua->PostUpdate();
    EXPECT_TRUE(GlobalIsNil(levelClient, "__PickleTable"));
    EXPECT_TRUE(GlobalIsNil(levelClient, "__SoftPickleTable"));

    // A damaged blob is refused with a log and the level starts without it.
    ASSERT_TRUE(context->DeactivateClient(level));
    std::vector<uint8_t> damaged = hard;
    // Flips all bits of the third byte after the header, so the byte surely changes while the
    // header stays intact. The damage has to be noticed in the content.
    damaged[kPickleHeaderBytes + 2] ^= 0xFF;
    levelClient->hardPickle = nullptr;
    levelClient->softPickle = nullptr;
    // Storing does not reject the bytes; the refusal and its log come when the level is activated.
    levelClient->StorePickleBlob(damaged.data(), uint32_t(damaged.size()), false);
    {
        luatest::LogCapture log;
        ASSERT_TRUE(context->ActivateClient(level));
        EXPECT_TRUE(log.Contains("damaged"));
    }
    // The level still goes live, with nil as its saved data. OnFirstStart does not run, since the
    // level had started before, and no sub-object receives an entry.
    EXPECT_EQ(Order(levelClient), (std::vector<std::string>{"level:restore nil"}));
    EXPECT_TRUE(GlobalIsNil(levelClient, "__PickleTable"));
}

TEST_F(LevelPickleTest, EntriesOfSubObjectsThatHaveNotStartedAreCarriedIntoTheNextPickle) {
    wadContext* wad = LoadLevel();
    ASSERT_NE(wad, nullptr);
    LuaContext* context = ContextOf(wad);
    SubObjectRecord subRecord("sub.thing");
    svrImmediateScope immediate;
    svrClientList* level = AddLevelClient(wad, context);
    LuaSubObjectClient* subs[2];
    for (int n = 1; n <= 2; ++n) {
        // Objects 1 and 3 are used because object 2's script saves an empty table and would leave
        // no entry to carry.
        subs[n - 1] = AddSubObject(context, subRecord, n == 1 ? 1 : 3);
    }
    ASSERT_TRUE(wads->Activate(wad));
    for (LuaSubObjectClient* sub : subs) ASSERT_TRUE(context->ActivateClient(sub));
    ASSERT_TRUE(context->ActivateClient(level));
    LuaServer_AttachAll();
    LuaLevelClient* levelClient = LuaLevelClientOf(wad);
    ASSERT_TRUE(levelClient->IsLive());
    // Called only to empty the list of the first attach's notes.
    Order(levelClient);
    ASSERT_TRUE(context->DeactivateClient(level));

    // Object 1's sub-object stays away for one attach: its entry waits in the restored table.
    ASSERT_TRUE(context->DeactivateClient(subs[0]));
    ASSERT_TRUE(context->ActivateClient(level));
    // Object 1 is away, so only object 3 is restored, and object 1's entry stays undelivered in
    // the table.
    EXPECT_EQ(Order(levelClient), (std::vector<std::string>{"level:restore 42", "restore 3 s3"}));
    lua->running = true;
    lua->SetGameplayStarted(true);
    lua->PostUpdate();
    // The same frame update that drops fully delivered tables must keep this one, or object 1's
    // state would be lost.
    EXPECT_FALSE(GlobalIsNil(levelClient, "__PickleTable")) << "an entry is still waiting";

    // The next pickle carries it; when the sub-object is back it gets it.
    ASSERT_TRUE(context->DeactivateClient(level));
    ASSERT_TRUE(context->ActivateClient(subs[0]));
    ASSERT_TRUE(context->ActivateClient(level));
    EXPECT_EQ(Order(levelClient),
              (std::vector<std::string>{"level:restore 42", "restore 3 s3", "restore 1 s1"}))
        << "the returning sub-object is listed last";
}

TEST_F(LevelPickleTest, ASoftSaveWritesOnlyWhatIsToKeepAndCarriesTheEntryOfASubObjectAway) {
    wadContext* wad = LoadLevel();
    ASSERT_NE(wad, nullptr);
    LuaContext* context = ContextOf(wad);
    SubObjectRecord subRecord("sub.thing");
    svrImmediateScope immediate;
    svrClientList* level = AddLevelClient(wad, context);
    LuaSubObjectClient* sub = AddSubObject(context, subRecord, 3);
    ASSERT_NE(sub, nullptr);
    // With the mark cleared, the only sub-object has nothing for a soft save, which sets up the
    // empty case first.
    sub->flags &= ~kSubObjectSoftPickled;
    ASSERT_TRUE(wads->Activate(wad));
    ASSERT_TRUE(context->ActivateClient(sub));
    ASSERT_TRUE(context->ActivateClient(level));
    LuaServer_AttachAll();
    LuaLevelClient* levelClient = LuaLevelClientOf(wad);
    ASSERT_TRUE(levelClient->IsLive());
    // One buffer serves both outputs in turn, so an earlier result must not be read once the next
    // save has been written.
    std::vector<uint8_t> buffer(LuaContext::kLevelPickleBytes);
    LuaPickleOutput soft;
    soft.buffer = buffer.data();
    soft.capacity = uint32_t(buffer.size());
    levelClient->SoftPickle(&soft);
    EXPECT_EQ(soft.written, 0u);
    // Having nothing to keep is recorded as a blob of length 0, not as a null pointer.
    ASSERT_NE(levelClient->softPickle, nullptr) << "an empty soft blob is kept";
    EXPECT_EQ(levelClient->softPickle->length, 0u);
    LuaPickleOutput hard;
    hard.buffer = buffer.data();
    hard.capacity = uint32_t(buffer.size());
    levelClient->Pickle(&hard);
    EXPECT_GT(hard.written, 0u) << "a hard save always writes";

    // Marked soft, then away: only the previous soft pickle holds its entry, and the next one
    // carries it.
    sub->flags |= kSubObjectSoftPickled;
    levelClient->SoftPickle(&soft);
    ASSERT_GT(soft.written, 0u);
    ASSERT_TRUE(context->DeactivateClient(sub));
    // The mark has to survive the sub-object's deactivation, as it still says that its state
    // belongs in the soft pickle.
    ASSERT_NE(sub->flags & kSubObjectSoftPickled, 0);
    levelClient->SoftPickle(&soft);
    ASSERT_GT(soft.written, 0u) << "the carried entry is something to keep";
    lua_State* L = levelClient->state;
    // Leaves the flattened form on the stack, still with table references; the script below has
    // the module build the nested tables from it.
    ASSERT_TRUE(LuaUnpickleTables(L, soft.bytes, soft.written));
    lua_setglobal(L, "saved");
    // The entries are keyed by object boxes, so the script walks the values and joins their notes.
    // The result "s3" means exactly one entry was carried, neither lost nor doubled.
    ASSERT_EQ(luaL_dostring(L, R"(
        local into, notes = {}, {}
        package.loaded["core.pickle"].Unpickle(saved, into)
        for _, entry in pairs(into.__subobjs) do notes[#notes + 1] = entry.note end
        return table.concat(notes, ","))"),
              LUA_OK);
    EXPECT_STREQ(lua_tostring(L, -1), "s3");
    lua_pop(L, 1);
}

// Sub-objects of a level restored from its checkpoint skip their first-start hooks: the
// restoration marks them FirstStartDone, as OnStart marks those that started.
TEST_F(LevelPickleTest, SubObjectsOfARestoredLevelSkipTheirFirstStartHooks) {
    constexpr char kStartingScript[] = R"(
function OnFirstPreStart(level, self) Note("first pre " .. self:Value()) end
function OnPreStart(level, self) Note("pre " .. self:Value()) end
function OnFirstStart(level, self) Note("first " .. self:Value()) end
function OnStart(level, self) Note("start " .. self:Value()) end
function OnSaveCheckpoint(level, self) return {note = "s" .. self:Value()} end
function OnRestoreCheckpoint(level, self, saved) Note("restore " .. saved.note) end
)";
    wadContext* wad = LoadLevelPackage(kPickleModule, kStartingScript, kLevelPickleLevelScript);
    ASSERT_NE(wad, nullptr);
    LuaContext* context = ContextOf(wad);
    SubObjectRecord subRecord("sub.thing");
    svrImmediateScope immediate;
    svrClientList* level = AddLevelClient(wad, context);
    LuaSubObjectClient* sub = AddSubObject(context, subRecord, 1);
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(wads->Activate(wad));
    ASSERT_TRUE(context->ActivateClient(sub));
    ASSERT_TRUE(context->ActivateClient(level));
    LuaServer_AttachAll();
    LuaLevelClient* levelClient = LuaLevelClientOf(wad);
    ASSERT_TRUE(levelClient->IsLive());
    // On a fresh start the sub-object's pre-start hooks run before the level's first start, and
    // its own start hooks after it. In each pair the first-time hook comes before the regular one.
    EXPECT_EQ(Order(levelClient), (std::vector<std::string>{"level:restore nil", "first pre 1", "pre 1",
                                                            "level:OnFirstStart", "first 1", "start 1"}));
    EXPECT_NE(sub->flags & kSubObjectFirstStartDone, 0);

    // Restored: the mark comes from the restoration, not from the last start.
    ASSERT_TRUE(context->DeactivateClient(level));
    // The first start set this flag, so it is cleared by hand; if the restoration did not set it
    // again, "first pre 1" and "first 1" would reappear below.
    sub->flags &= ~kSubObjectFirstStartDone;
    ASSERT_TRUE(context->ActivateClient(level));
    // The entry is delivered before the pre-start hook, so OnPreStart and OnStart already see the
    // restored state.
    EXPECT_EQ(Order(levelClient),
              (std::vector<std::string>{"level:restore 42", "restore s1", "pre 1", "start 1"}));
    EXPECT_NE(sub->flags & kSubObjectFirstStartDone, 0);
}

// Drives a LuaClient directly through attach, pickle, detach and attach again, once for an AI
// creature and once for a plain object.
TEST_F(LevelPickleTest, AnObjectScriptRestoresItsStateBeforeItsCreationHooks) {
    Write("Obj", Wad("Obj", 4 << 20, 1, [](tools::WadWriter& w) {
              luatest::AddScript(w, "SCR_Object", "obj/object.lua", "", kObjectScript);
          }));
    wadContext* wad = LoadSync("Obj");
    ASSERT_NE(wad, nullptr);
    LuaContext* context = ContextOf(wad);
    // Set by hand because this test attaches clients itself instead of starting the context; it is
    // put back at the end.
    context->started = true;
    luatest::TestHeap heap(2 << 20);
    const svrClientParm record = LuaStandaloneRecord(kLuaStandaloneObjectRecord);
    struct Row {
        int object;
        std::vector<std::string> created;
    };
    // Object 5 is the one the asAI hook accepts, so it gets both creation hooks, the object's
    // first. Object 6 gets only the object's.
    const Row rows[] = {{5, {"create 5", "ai 5"}}, {6, {"create 6"}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.object);
        // The client lives for one row only and is gone before the next row builds its own on the
        // same heap.
        LuaClient client(&record, luatest::World::MakeObject(row.object), &heap.heap, wad);
        client.Attach(context);
        ASSERT_TRUE(client.IsLive());
        EXPECT_EQ(Order(&client), row.created) << "an AI creature hears of its AI script too";

        // Deactivation: pickled, detached, kept as the hard blob; the next attach restores it
        // before the creation hooks.
        ASSERT_EQ(luaL_dostring(client.state, "count = 3"), LUA_OK);
        // Sixteen bytes are deliberately too few for the state. The output must then point bytes
        // at storage elsewhere and report the full size in needed.
        std::vector<uint8_t> scratch(16);
        LuaPickleOutput out;
        out.buffer = scratch.data();
        out.capacity = uint32_t(scratch.size());
        client.Pickle(&out);
        ASSERT_GT(out.written, 0u) << "a state larger than its buffer is written whole elsewhere";
        EXPECT_GT(out.needed, scratch.size());
        // Read through out.bytes and not the scratch buffer, which is too small to hold the state,
        // and copied before the client is detached.
        const std::vector<uint8_t> saved(out.bytes, out.bytes + out.written);
        client.Detach();
        // On a detached client the blob is only kept; its content reaches the script at the next
        // attach.
        client.Unpickle(saved.data(), uint32_t(saved.size()));
        ASSERT_NE(client.hardPickle, nullptr);
        // The state is still usable after Detach, unlike a deactivated level's. Setting count to 0
        // makes sure that the 3 read later comes from the blob and not from the old global.
        ASSERT_EQ(luaL_dostring(client.state, "count = 0"), LUA_OK);
        client.Attach(context);
        // For object 5 the full list is "unpickle 5", "create 5", "ai 5": the saved state is in
        // place before any creation hook can read it.
        std::vector<std::string> expected = {"unpickle " + std::to_string(row.object)};
        expected.insert(expected.end(), row.created.begin(), row.created.end());
        EXPECT_EQ(Order(&client), expected);
        lua_getglobal(client.state, "count");
        EXPECT_EQ(lua_tointeger(client.state, -1), 3);
        lua_pop(client.state, 1);

        // A damaged blob is dropped with a log.
        std::vector<uint8_t> damaged = saved;
        // Two bytes are cut from the end, so this blob is truncated, where the level test alters a
        // byte and keeps the length.
        damaged.resize(damaged.size() - 2);
        luatest::LogCapture log;
        client.Unpickle(damaged.data(), uint32_t(damaged.size()));
        EXPECT_TRUE(log.Contains("damaged"));
        // OnUnpickleInternal would have added a note, so the empty list shows that the script
        // never saw the damaged data.
        EXPECT_TRUE(Order(&client).empty());
    }
    context->started = false;
}

} // namespace
