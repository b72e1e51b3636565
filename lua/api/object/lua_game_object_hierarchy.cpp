// The "GameObject" blackboard, child-walk, name-lookup and save-flag natives. Blackboards are
// made here and registered through RegisterBlackboard_Request; their blocks are Lua userdata the
// registry keeps under the owner's full id until the owner goes.
#include "anim/anm_skeleton.h"
#include "core/text/string_hash.h"
#include "core/text/string_utils.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_blackboard_map.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/go_save_marks.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/lua_blackboard.h"
#include "lua/api/lua_blackboard_class.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_methods.h"
#include "lua/api/object/lua_game_object_names.h"
#include "lua/api/object/lua_game_object_walk.h"
#include "lua/api/object/lua_hierarchy_requests.h"
#include "lua/api/object/lua_render_requests.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"

#include <cstring>

namespace go_hierarchy {

// Blackboards

// The registry key of the table of blackboard blocks (its address).
const char kBlackboardAnchors = 0;

// Leaves one value on the stack in either case, the table of blocks, so a caller pops it or counts
// it in its indices. The table is made on first use in a Lua state and shared from then on by
// SetBlackboardSize and SweepAnchors.
void PushAnchors(lua_State* L) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kBlackboardAnchors);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    // The copy is needed because lua_rawsetp pops what it stores; the first reference stays on the
    // stack as the result.
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kBlackboardAnchors);
}

// Drops the blocks of owners that went, and their map entries while they still point there.
void SweepAnchors(lua_State* L) {
    PushAnchors(L);
    // An absolute index, because the loop below pushes and pops above the table and a relative one
    // would shift.
    const int anchors = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, anchors) != 0) {
        // The key is the owner's id stored as a light userdata, the reverse of the cast at the end
        // of SetBlackboardSize. Both ends rely on pointers wide enough for all 64 bits of the id.
        const uint64_t id = reinterpret_cast<uintptr_t>(lua_touserdata(L, -2));
        auto* board = static_cast<LuaBlackboard*>(lua_touserdata(L, -1));
        // Drops the value but leaves the key, which lua_next needs to find the following entry.
        lua_pop(L, 1);
        if (BlackboardMap_IsLiveKey(id)) continue;
        // The map holds a bare pointer into the userdata. Once the anchor is cleared the collector
        // may free that block, so the map entry has to go first. The entry is compared with this
        // block's own pair, so one that points to another block under the same id stays.
        FixedDictionary<uint64_t, BlackboardPair*>& map = BlackboardMap_Get().Dictionary();
        if (BlackboardPair** entry = map.Find(id);
            entry != nullptr && board != nullptr && *entry == &board->pair)
            map.Remove(id);
        // rawset pops a key and a value, so it gets a copy of the key; the original stays for the
        // next lua_next.
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, anchors); // clearing a field during the traversal is allowed
    }
    lua_pop(L, 1);
}

// The table the object's scripts write, or null.
BlackboardTable* OwnTable(goGameObject* object) {
    // Null covers both an object without a registered blackboard and a pair whose own table is not
    // set. A board whose registration is still queued is not found here either.
    BlackboardPair* pair = BlackboardMap_Get().Find(GameObjectId_Of(object));
    return pair != nullptr ? pair->own : nullptr;
}

// Makes the object's blackboard with room for the given number of elements. The checks come first,
// then dead owners are swept, then the block is built, its registration is posted and the block is
// anchored. An object can have one board, so a second call raises an error instead of resizing.
int SetBlackboardSize(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const int64_t elements = LuaCheckInt64(L, 2);
    if (elements < 1)
        return luaL_error(L, "Blackboard must have at least one element (%s)", object->GetName());
    // The message prints through %d, which takes an int, so the 64-bit count is capped at
    // INT32_MAX before the cast; 5000000000 is shown as 2147483647.
    if (elements > kLuaBlackboardMostElements)
        return luaL_error(L, "Blackboard size %d too large, at most %d elements (%s)",
                          static_cast<int>(elements > INT32_MAX ? INT32_MAX : elements),
                          static_cast<int>(kLuaBlackboardMostElements), object->GetName());
    const uint64_t id = GameObjectId_Of(object);
    // A registration still queued in this scope counts: it runs only when the scope ends.
    if (BlackboardMap_Get().Contains(id) || LuaRequest_BlackboardQueued(LuaGetRequestQueue(L), id))
        return luaL_error(L, "Object '%s' already has a blackboard!", object->GetName());
    // Runs before the new block exists, so blocks of objects that have gone are released for
    // collection each time a board is made, with no separate cleanup call.
    SweepAnchors(L);
    // The capacity is derived from the element count, and the same value must size the block and
    // build it; otherwise the table would not fit the memory Lua gave it.
    const uint64_t capacity = LuaBlackboard_CapacityFor(elements);
    void* block = lua_newuserdata(L, LuaBlackboard_BlockSize(capacity));
    LuaBlackboard* board = LuaBlackboard_Build(block, capacity);
    // When the request is not accepted the block is left unanchored, and the collector takes it
    // back once this call returns.
    if (!LuaPushRequest(L, RegisterBlackboard_Request(id, &board->pair))) return 0;
    // From here the block must outlive the call, since the posted request holds a pointer into it.
    // A userdata that is referenced from nowhere in Lua may be collected, so it is stored in the
    // registry table under the owner's id.
    PushAnchors(L);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    // With the anchors table and the key above it, the block is third from the top. After this
    // copy the table is third, which is why rawset uses -3 as well.
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    return 0;
}

// Returns the object's own table as a binary Lua string that UnpickleBlackboard can read back. An
// object without a table gives the empty string, and passing that back clears a table, so the two
// natives agree on what empty means.
int GetPickledBlackboard(lua_State* L) {
    const BlackboardTable* table = OwnTable(LuaCheckGameObject(L, 1));
    if (table == nullptr) {
        lua_pushliteral(L, "");
        return 1;
    }
    // The size is measured first and the bytes are then written straight into Lua's buffer. The
    // table must not change between the two calls, as the same size is used for the buffer, the
    // write and the final string.
    const size_t size = LuaBlackboard_PickledSize(*table);
    luaL_Buffer buffer;
    char* out = luaL_buffinitsize(L, &buffer, size);
    LuaBlackboard_Pickle(*table, out, size);
    luaL_pushresultsize(&buffer, size);
    return 1;
}

// Fills the object's existing table from a string. It does not create one: without a blackboard
// the call returns quietly, so SetBlackboardSize and its queued registration have to come first.
int UnpickleBlackboard(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    BlackboardTable* table = OwnTable(object);
    if (table == nullptr) return 0;
    size_t length = 0;
    // A number is accepted too, and lua_tolstring turns the argument into a string in place. The
    // pointer stays valid because the string remains at index 2 for the whole call.
    const char* data = lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER
                           ? lua_tolstring(L, 2, &length)
                           : nullptr;
    // Nil, a missing argument, a value of another type and the empty string all end here and clear
    // the table; they are not errors.
    if (data == nullptr || length == 0) {
        LuaBlackboard_Clear(table);
        return 0;
    }
    const char* why = nullptr;
    if (!LuaBlackboard_Unpickle(table, data, length, &why))
        return luaL_error(L, "UnpickleBlackboard: %s (%s)", why, object->GetName());
    return 0;
}

// A "PrivateBlackboard" box: the check word, then the owner's id. Nil when the object is gone.
int GetPrivateBlackboard(lua_State* L) {
    goGameObject* object = LuaToGameObject(L, 1);
    if (object == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    auto* body = static_cast<LuaBoxBody*>(lua_newuserdata(L, 2 * sizeof(uint64_t)));
    // The check word is computed from the box's own address as well as its class, so it can be
    // made only after the userdata is allocated, and a body copied elsewhere would need a new one.
    body->tag = LuaBox_Tag(body, &g_LuaClassPrivateBlackboard);
    body->word1 = GameObjectId_Of(object);
    LuaPushClassMetatable(L, &g_LuaClassPrivateBlackboard); // built when this state has none
    lua_setmetatable(L, -2);
    return 1;
}

// The hook, when installed, decides the result alone and must push exactly one value, since the
// function returns 1 on every path. Without it, a registered board gives the public box and an
// unregistered one nil.
int GetBlackboard(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const LuaGameObjectLifeServices& life = LuaGameObjectLifeServices_Get();
    if (life.pushBlackboard != nullptr)
        life.pushBlackboard(L, object);
    else if (BlackboardMap_Get().Find(GameObjectId_Of(object)) != nullptr)
        LuaPushPublicBlackboard(L, GameObjectId_Of(object));
    else
        lua_pushnil(L);
    return 1;
}

// Children and descendants

constexpr uint32_t kCollectCapacity = 256;

// Fills a table in reverse order of collection: key 1 holds the last one collected.
template <class Walk> int PushCollected(lua_State* L, goGameObject* object, Walk walk) {
    // A fixed array on the C stack, so the walk finishes before any Lua value is made. The
    // callback returns true to stop, and the walk passes that on: exactly 256 objects still fit,
    // the 257th raises the error.
    goGameObject* found[kCollectCapacity];
    uint32_t count = 0;
    const bool overflow = walk(object, [&](goGameObject* child) {
        if (count == kCollectCapacity) return true;
        found[count++] = child;
        return false;
    });
    if (overflow) return luaL_error(L, "Too many game objects to collect from %s.", object->GetName());
    lua_createtable(L, static_cast<int>(count), 0);
    for (uint32_t i = 0; i < count; ++i) {
        // For objects collected as A, B, C the count is 3, so i = 0 takes found[2] and the table
        // becomes {C, B, A}. Scripts that depend on the order see the last one first.
        LuaPushGameObjectHandle(L, found[count - 1 - i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// Gives the first child alone, or an explicit nil when there is none. Children lists in reverse,
// so this object is not necessarily its key 1.
int Child(lua_State* L) {
    goGameObject* first = LuaGameObject_FirstChild(LuaCheckGameObject(L, 1));
    if (first == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    LuaPushGameObjectHandle(L, first);
    return 1;
}

int Children(lua_State* L) {
    return PushCollected(L, LuaCheckGameObject(L, 1),
                         [](goGameObject* o, auto&& fn) { return LuaGameObject_WalkChildren(o, fn); });
}

int Descendants(lua_State* L) {
    return PushCollected(L, LuaCheckGameObject(L, 1),
                         [](goGameObject* o, auto&& fn) { return LuaGameObject_WalkDescendants(o, fn); });
}

// Name lookups

int FindSingleGOByName(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const char* name = luaL_checkstring(L, 2);
    goGameObject* found = LuaGameObject_FindDescendantByName(object, name);
    if (found == nullptr) return 0;
    LuaPushGameObjectHandle(L, found);
    return 1;
}

// Collects every descendant whose name matches the pattern. Unlike Descendants, handles go into
// the table during the walk, so the keys follow walk order and the limit of 256 does not apply. No
// match gives an empty table, not nil.
int FindGOsByName(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const char* pattern = luaL_checkstring(L, 2);
    lua_newtable(L);
    int64_t key = 1;
    LuaGameObject_WalkDescendants(object, [&](goGameObject* o) {
        if (LuaGameObject_NameMatches(o, pattern)) {
            LuaPushGameObjectHandle(L, o);
            lua_rawseti(L, -2, static_cast<int>(key++));
        }
        // False keeps the walk going; returning true would end it at the first match.
        return false;
    });
    return 1;
}

// The object's sound emitters in list order, each as its "SoundEmitter" box.

int FindSingleSoundEmitterByName(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const char* pattern = luaL_checkstring(L, 2);
    goClient* found = nullptr;
    goGameObject_ForEachClient(object, kGoClientTypeSound, [&](goClient* emitter) {
        // The callback has no way to end the loop, so once an emitter is found the later ones get
        // a null name and are skipped. The first match in list order therefore wins. Emitters
        // without a name are passed over in the same way.
        const char* name = found == nullptr ? sndEmitter_Name(emitter) : nullptr;
        if (name != nullptr && WildcardMatchNoCase(name, pattern)) found = emitter;
    });
    if (found == nullptr) return 0;
    LuaPushScriptObject(L, found);
    return 1;
}

int SoundEmitters(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    lua_newtable(L);
    int key = 1;
    goGameObject_ForEachClient(object, kGoClientTypeSound, [&](goClient* emitter) {
        // Emitters without a name are left out, and the key advances only for those stored, so the
        // table has no holes.
        if (sndEmitter_Name(emitter) == nullptr) return;
        LuaPushScriptObject(L, emitter);
        lua_rawseti(L, -2, key++);
    });
    return 1;
}

// Parenting, poses and destruction

int AddChild(lua_State* L) {
    goGameObject* parent = LuaToGameObject(L, 1);
    if (parent == nullptr) return luaL_argerror(L, 1, "Expected parent game object");
    goGameObject* child = LuaToGameObject(L, 2);
    if (child == nullptr) return luaL_argerror(L, 2, "Expected child game object");
    const uint16_t joint = lua_isnoneornil(L, 3) ? 0 : static_cast<uint16_t>(LuaCheckInt64(L, 3));
    const bool reset = !lua_isnoneornil(L, 4) && LuaCheckInt64(L, 4) != 0;
    LuaPushRequest(L, AddChildRequest(parent, child, joint, reset));
    return 0;
}

int Unparent(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    // The parent link is preferred; the owner is used when there is no parent. Only an object with
    // neither raises the error.
    goGameObject* parent = object->Parent() != nullptr ? object->Parent() : object->owner;
    if (parent == nullptr) return luaL_error(L, "GameObject %s has no parent.", object->GetName());
    LuaPushRequest(L, RemoveChildRequest(object, parent));
    return 0;
}

// The first argument must be a game object, or an error is raised; the second is looked up without
// that check and handed to the request as found.
int ClonePose(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    LuaPushRequest(L, ClonePoseRequest(object, LuaToGameObject(L, 2)));
    return 0;
}

int Destroy(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    LuaPushRequest(L, DestroyRequest(object, "cannot get Lua stack in gold"));
    return 0;
}

int GetParentGameObjectForSpawnedGameObject(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const LuaGameObjectLifeServices& life = LuaGameObjectLifeServices_Get();
    // Without the hook the requester is 0, which lacks the valid bit and so ends in the error
    // below.
    const uint64_t requester =
        life.spawnRequester != nullptr ? life.spawnRequester(GameObjectId_Of(object)) : 0;
    // The id is resolved only when its valid bit is set and its kind field is 0; any other id is
    // treated as no spawner.
    const bool whole = (requester & kGoIdValid) != 0 && ((requester >> kGoIdKindShift) & kGoIdKindMask) == 0;
    goGameObject* spawner = whole ? GameObjectId_Resolve(requester) : nullptr;
    if (spawner == nullptr) return luaL_error(L, "invalid parent game object for spawned game object");
    LuaPushGameObjectHandle(L, spawner);
    return 1;
}

// True when an object from the descendant up its owners, short of the ancestor, was parented
// dynamically.
int IsDescendantDynamicallyParentedTo(lua_State* L) {
    goGameObject* descendant = LuaCheckGameObject(L, 1);
    goGameObject* ancestor = LuaCheckGameObject(L, 2);
    goGameObject* parent = descendant->Parent();
    // A direct parent passes at once; otherwise the parent itself must lie below the ancestor. An
    // unrelated pair is an error, not false.
    if (parent == nullptr || (parent != ancestor && !parent->IsDescendantOf(ancestor)))
        return luaL_error(L, "Passed descendant (%s) isn't actually a descendant of the parent.",
                          descendant->GetName());
    const LuaGameObjectLifeServices& life = LuaGameObjectLifeServices_Get();
    bool dynamic = false;
    // For an object D owned by P, owned by the ancestor A, this asks about D and then P and stops
    // before A. The first hit ends the climb. Without the hook the answer is false.
    for (const goGameObject* at = descendant; at != nullptr && at != ancestor && !dynamic; at = at->owner)
        dynamic = life.dynamicallyParented != nullptr && life.dynamicallyParented(at);
    lua_pushboolean(L, dynamic ? 1 : 0);
    return 1;
}

// Joints

int32_t CheckJoint(lua_State* L, goGameObject* object) {
    // Reads the joint from argument 2, so each native that calls this must keep it there.
    // luaL_error does not return, which is why the skeleton can be read right after the null
    // check. With 40 joints, 0 to 39 pass, while -1 and 40 raise the error.
    const int32_t joint = LuaCheckInt32(L, 2);
    const anmSkeleton* skeleton = object->skeleton;
    if (skeleton == nullptr) luaL_error(L, "Game Object %s has no joint skeleton.", object->GetName());
    if (joint < 0 || joint >= skeleton->jointCount)
        luaL_error(L, "Joint index %d is out of range for game object %s (0,%d)", joint, object->GetName(),
                   int(skeleton->jointCount));
    return joint;
}

// One body for ShowJoint and HideJoint. CheckJoint runs while the request is being built, so a bad
// index raises its error before anything is posted.
template <bool kVisible> int JointVisibility(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    LuaPushRequest(L, JointVisibilityRequest(object, CheckJoint(L, object), kVisible));
    return 0;
}

int SetJointDirection(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const int32_t joint = CheckJoint(L, object);
    Vec4 direction;
    // The fallback direction is +Z. Whatever w the script's vector carries is replaced with 0 when
    // the request is built.
    LuaToVectorOr(L, 3, Vec4_Set(0, 0, 1, 0), &direction);
    const char* hook = luaL_checkstring(L, 4);
    LuaPushRequest(L, SetJointDirectionRequest(object, Vec4_SetW(direction, Vec4_Zero()), joint, hook));
    return 0;
}

// Showing and hiding

template <bool kShown> int ShowHide(lua_State* L) {
    goGameObject_SetVisible(LuaCheckGameObject(L, 1), kShown); // with its children, at once
    return 0;
}

int IsModelShown(lua_State* L) {
    // Looks at the first model client alone; an object without one counts as not shown.
    const goClient* model = LuaCheckGameObject(L, 1)->FirstClient(kGoClientTypeModel);
    lua_pushboolean(L, model != nullptr && model->IsActive() ? 1 : 0);
    return 1;
}

// One body for ShowBreakable (false) and HideBreakable (true). The controller's kind is tested
// before the cast, because the cast itself checks nothing.
template <bool kHide> int BreakableVisibility(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    if (object->controller == nullptr || object->controller->kind != kGoControllerBreakable)
        return luaL_argerror(L, 1, "GameObject is not a breakable");
    auto* breakable = static_cast<goBreakable*>(object->controller);
    const bool hidden = (breakable->stateFlags & kBreakableHidden) != 0;
    if (hidden == kHide) return 0; // already so: no second reset
    // The flag changes before Reset, so the reset runs with the new state, and the save list item
    // is synced last, after both.
    if (kHide)
        breakable->stateFlags |= kBreakableHidden;
    else
        breakable->stateFlags &= static_cast<uint8_t>(~kBreakableHidden);
    breakable->Reset();
    Breakable_SaveListItem_Sync(object);
    return 0;
}

// Save flags: at once, on the object's save marks (gameobjects/go_save_marks.h)

int SetSaveRequired(lua_State* L) {
    GoSave_MarkChanged(LuaCheckGameObject(L, 1), 1u, 0); // the change bit and aspect 0
    return 0;
}

int ClearSaveRequired(lua_State* L) {
    GoSave_ForgetChanges(LuaCheckGameObject(L, 1));
    return 0;
}

int SetInhibitSave(lua_State* L) {
    GoSave_Exclude(LuaCheckGameObject(L, 1));
    return 0;
}

int ClearInhibitSave(lua_State* L) {
    GoSave_Include(LuaCheckGameObject(L, 1));
    return 0;
}

int InhibitSaveRecursive(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    // The walk covers the descendants without the object itself, so it is excluded separately.
    // ClearInhibitSave includes a single object, so undoing this takes one call per object.
    GoSave_Exclude(object);
    LuaGameObject_WalkDescendants(object, [](goGameObject* o) {
        GoSave_Exclude(o);
        return false;
    });
    return 0;
}

// The names scripts call, each tied to its native; the class's name list must contain each of
// them. Paired names share a template, and its argument picks the direction, so HideBreakable
// needs true while Hide needs false.
constexpr LuaGameObjectRow kMethods[] = {
    {"SetBlackboardSize", &SetBlackboardSize},
    {"GetPickledBlackboard", &GetPickledBlackboard},
    {"UnpickleBlackboard", &UnpickleBlackboard},
    {"GetPrivateBlackboard", &GetPrivateBlackboard},
    {"GetBlackboard", &GetBlackboard},
    {"FindSingleSoundEmitterByName", &FindSingleSoundEmitterByName},
    {"FindSingleGOByName", &FindSingleGOByName},
    {"FindGOsByName", &FindGOsByName},
    {"AddChild", &AddChild},
    {"Unparent", &Unparent},
    {"ClonePose", &ClonePose},
    {"Destroy", &Destroy},
    {"GetParentGameObjectForSpawnedGameObject", &GetParentGameObjectForSpawnedGameObject},
    {"IsDescendantDynamicallyParentedTo", &IsDescendantDynamicallyParentedTo},
    {"ShowJoint", &JointVisibility<true>},
    {"HideJoint", &JointVisibility<false>},
    {"SetJointDirection", &SetJointDirection},
    {"Show", &ShowHide<true>},
    {"Hide", &ShowHide<false>},
    {"IsModelShown", &IsModelShown},
    {"ShowBreakable", &BreakableVisibility<false>},
    {"HideBreakable", &BreakableVisibility<true>},
    {"SetSaveRequired", &SetSaveRequired},
    {"ClearSaveRequired", &ClearSaveRequired},
    {"SetInhibitSave", &SetInhibitSave},
    {"ClearInhibitSave", &ClearInhibitSave},
    {"InhibitSaveRecursive", &InhibitSaveRecursive},
};

// Kept apart from the methods because these are read as fields: the native gets the object as
// argument 1 and returns the field's value.
constexpr LuaGameObjectRow kAttributes[] = {
    {"Child", &Child},
    {"Children", &Children},
    {"Descendants", &Descendants},
    {"SoundEmitters", &SoundEmitters},
};

} // namespace go_hierarchy

// The span points at a constexpr array with static storage, so it stays valid after the call and
// can be kept.
std::span<const LuaGameObjectRow> LuaGameObject_HierarchyMethodRows() {
    return go_hierarchy::kMethods;
}

std::span<const LuaGameObjectRow> LuaGameObject_HierarchyAttributeRows() {
    return go_hierarchy::kAttributes;
}
