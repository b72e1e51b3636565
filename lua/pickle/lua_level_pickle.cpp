// The level script's saved state: the hard pickle (the level's own checkpoint table and its
// checkpointed sub-objects) and the soft pickle (sub-objects marked soft), each a table whose
// "__subobjs" is keyed by the owner object's memoized box, so a restored machine finds the entry
// under the box of the same object. Entries not delivered yet are carried into the next pickle.
// Main thread.
#include "gameobjects/go_game_object.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_script_chunk.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_context.h"
#include "lua/lua_neighbours.h"
#include "lua/pickle/lua_blob.h"
#include "lua/pickle/lua_pickle.h"

namespace {

constexpr const char* kHardPickleTable = "__PickleTable";
constexpr const char* kSoftPickleTable = "__SoftPickleTable";
// Exists only while MergePreviousSoftPickle runs, which clears it at the end.
constexpr const char* kPrevSoftPickleTable = "__SoftPickleTablePrev";

// Pushes package.loaded["core.pickle"][name]; false (nothing pushed, logged) when missing.
bool PushPickleModuleFunction(lua_State* L, const char* name) {
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "loaded");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "core.pickle");
            if (lua_istable(L, -1)) {
                lua_getfield(L, -1, name);
                if (lua_isfunction(L, -1)) {
                    // The stack holds package, loaded, the module and the function. The function
                    // overwrites package, and popping two leaves it alone on top. Each failing
                    // branch pops just its own level on the way out.
                    lua_replace(L, -4);
                    lua_pop(L, 2);
                    return true;
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    LuaLog(L, 2, "The module \"core.pickle\" has no function \"%s\"", name);
    return false;
}

// Pushes t.__subobjs of the global `name` when both are tables; false (nothing pushed) otherwise.
bool PushSavedSubObjects(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "__subobjs");
        if (lua_istable(L, -1)) {
            // Drops the outer table from beneath, so success leaves exactly one value.
            lua_remove(L, -2);
            return true;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return false;
}

// Copies every entry of the table on top into `into` where `into` holds no table under the
// key, when `wanted` agrees; true when any entry was seen (the save has something to keep).
template <class Wanted> bool CarryEntries(lua_State* L, int into, Wanted&& wanted) {
    // The walked table is never written to, only the target is, so lua_next stays valid.
    const int from = lua_gettop(L);
    bool any = false;
    lua_pushnil(L);
    while (lua_next(L, from) != 0) {
        lua_pushvalue(L, -2);
        lua_rawget(L, into);
        // Anything but a table, such as false, counts as free and is overwritten.
        const bool held = lua_istable(L, -1);
        lua_pop(L, 1);
        // The key is at -2 with its value on top when the callback sees it. A held or unwanted
        // entry does not set the result.
        if (!held && wanted(-2)) {
            any = true;
            lua_pushvalue(L, -2);
            lua_pushvalue(L, -2);
            lua_rawset(L, into);
        }
        lua_pop(L, 1);
    }
    return any;
}

goGameObject* ObjectOfValue(lua_State* L, int index) {
    goClient* client = LuaToObjectArg(L, index);
    return client != nullptr && client->IsGameObject() ? static_cast<goGameObject*>(client) : nullptr;
}

} // namespace

void LuaLevelClient::Pickle(LuaPickleOutput* out) {
    SavePickleTable(out, kHardPickleTable, false);
}

void LuaLevelClient::SoftPickle(LuaPickleOutput* out) {
    SavePickleTable(out, kSoftPickleTable, true);
}

void LuaLevelClient::Unpickle(const void* data, uint32_t length) {
    UnpicklePickleTable(data, length, kHardPickleTable, false);
}

void LuaLevelClient::SoftUnpickle(const void* data, uint32_t length) {
    UnpicklePickleTable(data, length, kSoftPickleTable, true);
}

// Builds one table of the level's state plus the sub-objects' states, then writes it. Live
// sub-objects are asked first and older undelivered entries fill the gaps afterwards; since
// CarryEntries keeps what is held, fresh state wins over stale.
void LuaLevelClient::SavePickleTable(LuaPickleOutput* out, const char* name, bool soft) {
    // Cleared before the first return, so a caller that gets nothing sees zero sizes and not old
    // values.
    out->bytes = nullptr;
    out->written = 0;
    out->needed = 0;
    if (FirstStartPending() || state == nullptr) return; // never started: nothing to save
    lua_State* L = state;
    const int top = lua_gettop(L);
    luaL_checkstack(L, 12, "pickle");
    bool havePickle = false;
    if (!soft && LuaPushHookWithLevel(this, package_, "OnSaveCheckpoint")) {
        lua_call(L, 1, 1);
        havePickle = lua_istable(L, -1);
        // A hook result that is not a table is discarded, and an empty table takes its place.
        if (!havePickle) lua_pop(L, 1);
    }
    if (!havePickle) lua_createtable(L, 0, 1);
    const int pickle = lua_gettop(L);
    lua_newtable(L);
    const int subObjects = lua_gettop(L);
    bool mark = false;

    // A hard save clears the soft mark of each sub-object whose hook it ran, unless the level is
    // deactivating. MergePreviousSoftPickle tests that mark, so older soft entries of those
    // objects are no longer carried.
    const bool clearSoft = !soft && !Deactivating();
    VisitSubObjects([&](LuaSubObjectClient* subObject) {
        if (subObject->state != kSubObjectRunning) return;
        const uint8_t wanted = soft ? kSubObjectSoftPickled : kSubObjectCheckpointPickled;
        goGameObject* object = subObject->object;
        if ((subObject->flags & wanted) == 0 || object == nullptr || (object->state & 1) == 0) return;
        // Set before the hook is called, so a soft pickle is written even if no sub-object returns
        // anything.
        mark = true;
        // The key goes below the hook's result, in the order lua_rawset takes them.
        LuaPushGameObjectOrNil(L, object);
        if (LuaSubObjectCallHookArgs(subObject, this, "OnSaveCheckpoint", 0, 1) == 0) {
            lua_pop(L, 1); // no method: nothing stored, the flag stays
            return;
        }
        bool keep = false;
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            // On an empty table lua_next pops the nil and pushes nothing; otherwise it leaves a
            // key and a value to pop. An empty result is replaced by nil, which stores no entry.
            keep = lua_next(L, -2) != 0;
            if (keep) lua_pop(L, 2);
        }
        if (!keep) {
            lua_pop(L, 1);
            lua_pushnil(L);
        }
        // Storing under a nil key would raise a Lua error.
        if (lua_isnil(L, -2))
            lua_pop(L, 2); // no box for the object: no key to store under
        else
            lua_rawset(L, subObjects);
        if (clearSoft) subObject->flags &= ~kSubObjectSoftPickled;
    });

    // The call stands left of the || so that it runs even when mark is already true; the same
    // holds for the carry below.
    if (soft) mark = MergePreviousSoftPickle(subObjects) || mark;
    // Entries restored at the last attach that no sub-object has taken yet.
    if (PushSavedSubObjects(L, name)) {
        mark = CarryEntries(L, subObjects, [](int) { return true; }) || mark;
        lua_pop(L, 1);
    }
    lua_pushvalue(L, subObjects);
    lua_setfield(L, pickle, "__subobjs");
    // Leaves the finished table on top, where WritePickle looks for it.
    lua_settop(L, pickle);

    // A hard pickle is written even when empty, a soft one only when there was something to keep.
    if (!soft || mark) WritePickle(out, DisplayName());
    // Must follow the merge, which still reads the previous blob. It also runs when nothing was
    // written, then with null bytes and length 0.
    if (soft) StorePickleBlob(out->bytes, out->written, true);
    lua_settop(L, top);
}

bool LuaLevelClient::MergePreviousSoftPickle(int subObjects) {
    lua_State* L = state;
    // Read in place: the reader has taken every byte before any script runs (a blob stored
    // meanwhile would free these bytes).
    if (softPickle != nullptr && softPickle->length > 0)
        UnpicklePickleTable(softPickle->Bytes(), softPickle->length, kPrevSoftPickleTable, true);
    bool any = false;
    if (PushSavedSubObjects(L, kPrevSoftPickleTable)) {
        // Carries an old entry only while its owner's sub-object still has the soft mark.
        any = CarryEntries(L, subObjects, [L](int key) {
            LuaSubObjectClient* subObject = LuaSubObjectClientOf(ObjectOfValue(L, key));
            return subObject != nullptr && (subObject->flags & kSubObjectSoftPickled) != 0;
        });
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    lua_setglobal(L, kPrevSoftPickleTable);
    return any;
}

// Expects the state table on top and leaves it there. The module's Pickle function turns it into a
// table of references, which LuaPickleToOutput then writes as bytes.
void LuaLevelClient::WritePickle(LuaPickleOutput* out, const char* stateName) {
    lua_State* L = state;
    if (!lua_istable(L, -1)) {
        if (!lua_isnil(L, -1)) LuaLog(L, 2, "Error Pickle returned value is not a table");
        return;
    }
    if (!PushPickleModuleFunction(L, "Pickle")) return;
    lua_pushvalue(L, -2);
    lua_call(L, 1, 1);
    const bool ok = lua_istable(L, -1) && LuaPickleToOutput(L, out, stateName);
    lua_pop(L, 1);
    if (!ok) {
        // A nonzero needed size means LuaPickleToOutput got as far as measuring the data and has
        // logged the failure itself.
        if (out->needed == 0) LuaLog(L, 2, "Failed to pickle Lua state '%s' (no data written)", stateName);
        out->written = 0;
        out->bytes = nullptr;
        return;
    }
    LuaLog(L, 0, "Pickled Lua state '%s', used %u bytes.", stateName, out->written);
}

void LuaLevelClient::UnpicklePickleTable(const void* data, uint32_t length, const char* name, bool soft) {
    if (data == nullptr || length < 1) return;
    // Done before the test for a running VM, so the level counts as started even when its bytes
    // are only stored for later.
    if (!soft) levelFlags &= ~kFirstStartPending; // restored: the level has started before
    const auto* owning = static_cast<const LuaContext*>(context);
    if (owning == nullptr || !owning->started || state == nullptr) {
        StorePickleBlob(data, length, soft);
        return;
    }
    lua_State* L = state;
    const int top = lua_gettop(L);
    luaL_checkstack(L, 8, "unpickle");
    if (!LuaUnpickleTables(L, data, length)) {
        LuaLog(L, 2, "%s: the saved state '%s' is damaged and is not restored", DisplayName(), name);
        return;
    }
    // The function receives the decoded tables and this new table, which it fills in place. It
    // returns nothing, so the filled table is left on top for lua_setglobal. If the function is
    // missing, the global keeps its old value.
    lua_newtable(L);
    if (PushPickleModuleFunction(L, "Unpickle")) {
        lua_pushvalue(L, -3);
        lua_pushvalue(L, -3);
        lua_call(L, 2, 0);
        lua_setglobal(L, name);
    }
    lua_settop(L, top);
}

void LuaLevelClient::RestoreLevel() {
    lua_State* L = state;
    if (L == nullptr) return;
    const int top = lua_gettop(L);
    lua_getglobal(L, kHardPickleTable);
    const int table = lua_gettop(L);
    if (lua_istable(L, table)) {
        // Marks a table already handed to the level, so calling this again does not run the hook
        // twice. A newly unpickled table replaces the global.
        lua_getfield(L, table, "__prevunpickle");
        const bool given = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        if (given) {
            lua_settop(L, top);
            return;
        }
    }
    // Runs without a saved table too; the hook then gets whatever the global held, such as nil.
    if (LuaPushHookFunction(L, "OnRestoreCheckpoint")) {
        LuaPushLevelOrNil(L, package_);
        lua_pushvalue(L, table);
        lua_call(L, 2, 0);
    }
    if (lua_istable(L, table)) {
        lua_pushboolean(L, 1);
        lua_setfield(L, table, "__prevunpickle");
    }
    lua_settop(L, top);
}

void LuaLevelClient::RestoreSubObject(LuaSubObjectClient* subObject, const char* name, bool soft) {
    lua_State* L = state;
    if (L == nullptr || subObject->object == nullptr) return;
    const int top = lua_gettop(L);
    if (PushSavedSubObjects(L, name)) {
        const int saved = lua_gettop(L);
        LuaPushGameObjectOrNil(L, subObject->object);
        // An absolute index, still valid after the hook call has changed the top of the stack.
        const int key = lua_gettop(L);
        if (!lua_isnil(L, key)) {
            lua_pushvalue(L, key);
            lua_rawget(L, saved);
            if (lua_istable(L, -1)) {
                LuaSubObjectCallHookArgs(subObject, this, "OnRestoreCheckpoint", 1, 0);
                // The entry is removed once delivered, so it is neither given out again nor
                // carried into the next pickle as undelivered.
                lua_pushvalue(L, key);
                lua_pushnil(L);
                lua_rawset(L, saved);
                // Marks the sub-object again so that the next soft save asks it for its state.
                if (soft) subObject->flags |= kSubObjectSoftPickled;
            }
        }
    }
    lua_settop(L, top);
}

void LuaLevelClient::DropConsumedPickleTable(const char* name) {
    lua_State* L = state;
    if (L == nullptr) return;
    const int top = lua_gettop(L);
    lua_getglobal(L, name);
    if (!lua_isnil(L, -1)) {
        // Stays true for a value that is no table and for a missing or empty "__subobjs". One
        // undelivered entry is enough to keep the global, so that SavePickleTable can carry it on.
        bool consumed = true;
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "__subobjs");
            if (lua_istable(L, -1)) {
                lua_pushnil(L);
                if (lua_next(L, -2) != 0) consumed = false;
            }
        }
        if (consumed) {
            lua_pushnil(L);
            lua_setglobal(L, name);
        }
    }
    lua_settop(L, top);
}

void LuaLevelRestoreStartingSubObject(LuaLevelClient* level, LuaSubObjectClient* subObject) {
    // The hard state comes first: when both pickles hold an entry, the hook runs twice and the
    // soft state is applied last.
    level->RestoreSubObject(subObject, kHardPickleTable, false);
    level->RestoreSubObject(subObject, kSoftPickleTable, true);
}

void LuaLevelDropConsumedPickles(LuaLevelClient* level) {
    level->DropConsumedPickleTable(kHardPickleTable);
    level->DropConsumedPickleTable(kSoftPickleTable);
}
