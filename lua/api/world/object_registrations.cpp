// "GameObject" methods that register an object with the systems scanning fixed tables (props,
// chained objects, ziplines, throwable and aim-assist targets), pick a character configuration
// and answer what kind of object a box stands for. The table-filling ones post a request; props,
// character configurations and aim assist act at once.
// Game thread (aim assist checks it).
#include "lua/api/world/object_registrations.h"

#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "core/threads/thread.h"
#include "gameobjects/creatures/combat/throw_attraction.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_chained_object.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameobjects/kinds/go_zipline.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/api/object/lua_game_object_walk.h"
#include "lua/api/object/lua_hierarchy_requests.h"
#include "lua/api/world/axe_embed.h"
#include "lua/api/world/prop_pool.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "nav/wyp_client_parm.h"
#include "script/effects/effect_monitor.h"

namespace object_registrations {

// Script calls arrive through the two row tables near the end, which
// LuaWorld_AddObjectRegistrationMethods hands to the "GameObject" class. A native reads its
// arguments from the Lua stack, raises a Lua error for bad ones, and then either changes the
// object directly or pushes a request carrying ids, hashes and numbers. The Execute methods run
// later; those for chained objects and ziplines resolve their target again, since the object may
// be gone by then. Aim assist goes through g_aimAssist, a table of functions installed from
// outside; while a function is null, its call does nothing.
LuaAimAssistServices g_aimAssist{};

// Requests

int16_t JointOf(const goGameObject* object, uint64_t hash) {
    // No skeleton, or no such joint: the object itself (-1).
    if (object == nullptr || object->skeleton == nullptr || hash == 0) return -1;
    const int32_t joint = object->skeleton->FindJointByHash(hash);
    // The index must fit 16 bits: anything above 32767 becomes -1 and so stands for the object
    // itself, just like a missing joint.
    return joint >= 0 && joint <= INT16_MAX ? static_cast<int16_t>(joint) : int16_t(-1);
}

// Props

int RegisterAsProp(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const char* name = luaL_checkstring(L, 2);
    if (!goProp_Bind(goProp_GetPool(), object, StringHash64NoCase(name)))
        return luaL_error(L, "Failed to register prop %s", name);
    return 0;
}

// The kind tag is what makes the cast valid, as static_cast checks nothing at run time. An object
// with no controller, or one of another kind, gives null.
goProp* PropOf(goGameObject* object) {
    if (object->controller == nullptr || object->controller->kind != kGoControllerProp) return nullptr;
    return static_cast<goProp*>(object->controller);
}

int PropEnable(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    goProp* prop = PropOf(object);
    // luaL_error doesn't return, so the write below is reached only with a real prop.
    if (prop == nullptr) return luaL_error(L, "Failed to enable gameobject %s as a prop?", object->GetName());
    prop->live = 1;
    return 0;
}

int PropDisable(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    goProp* prop = PropOf(object);
    if (prop == nullptr)
        return luaL_error(L, "Failed to disable gameobject %s as a prop?", object->GetName());
    // Only the flag is cleared; the controller stays on the object, so PropEnable can turn the
    // prop on again.
    prop->live = 0;
    return 0;
}

// Chained objects and ziplines

int RegisterAsChainedObject(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const char* name = luaL_checkstring(L, 2);
    const float value = static_cast<float>(luaL_checknumber(L, 3));
    // The default stands in for a missing or nil argument only; an explicit 0 is passed on as 0.
    const float distance =
        lua_isnoneornil(L, 4) ? kChainDefaultRadius : static_cast<float>(luaL_checknumber(L, 4));
    // The name is hashed now, so the request doesn't depend on a Lua string that may be collected
    // before it runs.
    LuaPushRequest(L, RegisterChainedObjectRequest(object, StringHash64NoCase(name), value, distance));
    return 0;
}

int ChainedObjectDrop(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    // Only the boolean true straightens the chain: 1 or "yes" do not.
    const bool straight = lua_type(L, 2) == LUA_TBOOLEAN && lua_toboolean(L, 2) != 0;
    // This acts at once while registration waits in a request, so a drop made before that request
    // has run finds no entry from it.
    ChainedObject_DropByObject(object, straight);
    return 0;
}

int RegisterAsZipline(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    const float a = static_cast<float>(luaL_checknumber(L, 2));
    const float b = static_cast<float>(luaL_checknumber(L, 3));
    LuaPushRequest(L, RegisterAsZiplineRequest(object, a, b));
    return 0;
}

int SetZiplineStartAndEnd(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    // Both points are read as directions, so their w isn't that of a point; the request's Execute
    // sets it to 1.
    const Vec4 start = LuaCheckVectorDirection(L, 2);
    const Vec4 end = LuaCheckVectorDirection(L, 3);
    LuaPushRequest(L, SetZiplineStartAndEndRequest(object, start, end));
    return 0;
}

// Mimicking

struct Mimic {
    // The object that does the mimicking; `client` is its animation client, not the creature's.
    goGameObject* object;
    goGameObject* creature;
    anmClient* client;
};

// Shared by start and stop, so stopping also needs a valid creature. The Lua error calls don't
// return, which is why the final line can use the soldier and the client without further tests.
Mimic MimicArguments(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    goSoldier* soldier = LuaToSoldier(L, 2);
    if (soldier == nullptr || soldier->gameObject == nullptr)
        luaL_argerror(L, 2, "Expected creature to mimic.");
    anmClient* client = anmClient_OfObject(object);
    if (client == nullptr) luaL_error(L, "GameObject %s has no animation client.", object->GetName());
    return {object, soldier->gameObject, client};
}

int StartMimicking(lua_State* L) {
    const Mimic m = MimicArguments(L);
    const LuaGameObjectLifeServices& anim = LuaGameObjectLifeServices_Get();
    // Either service function may be null. Without `mimicking` the request is posted with no test
    // for a mimic already running.
    if (anim.mimicking != nullptr && anim.mimicking(m.client)) {
        // Starting again on the same creature is a quiet no-op, while starting on a second
        // creature is an error. Without `mimicListHolds` the two can't be told apart, and any
        // repeated start raises.
        if (anim.mimicListHolds != nullptr && anim.mimicListHolds(m.creature, m.client)) return 0; // this one
        return luaL_error(L, "GameObject %s is already mimicking.", m.object->GetName());
    }
    LuaPushRequest(L, MimicRequest(m.object, m.creature, 0));
    return 0;
}

int StopMimicking(lua_State* L) {
    const Mimic m = MimicArguments(L);
    const LuaGameObjectLifeServices& anim = LuaGameObjectLifeServices_Get();
    if (anim.mimicking == nullptr || !anim.mimicking(m.client)) return 0;
    // Only the creature being mimicked can end it: a stop naming another creature is ignored, with
    // no error. The last request argument is 1 here and 0 for a start.
    if (anim.mimicListHolds != nullptr && anim.mimicListHolds(m.creature, m.client))
        LuaPushRequest(L, MimicRequest(m.object, m.creature, 1));
    return 0;
}

// Character configurations: the pose variants of the template's rig, selected at once.

int SetCharacterConfig(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    if (lua_type(L, 2) != LUA_TSTRING && lua_type(L, 2) != LUA_TNUMBER)
        return luaL_error(L, "Expected the name of a Character Config as argument #1 to SetCharacterConfig");
    // The pointer stays valid through the error message below because the string remains in stack
    // slot 2.
    const char* name = lua_tostring(L, 2); // a number turns into its text here
    const goTemplateRecord* prototype = goRecord_TemplateOf(object->parameters);
    if (prototype == nullptr)
        return luaL_error(L, "Couldn't find prototype for GO '%s' or prototype not resident",
                          object->GetName());
    const auto* configs = static_cast<const anmSkeletonData*>(prototype->skeletonData);
    // A missing skeleton gives -1 just as an unknown name does, so the error below also guards the
    // skeleton access after it.
    const int32_t index = configs != nullptr && object->skeleton != nullptr
                              ? configs->FindVariantByHash(StringHash64NoCase(name))
                              : -1;
    if (index < 0)
        return luaL_error(L, "Couldn't find Character Config '%s' for GO '%s'", name, object->GetName());
    // Asking for the variant already in use succeeds without setting it again.
    if (index != object->skeleton->currentVariant) object->skeleton->SetVariant(index);
    return 0;
}

// Throwable targets

// A string field's no-case hash; anything else (and "") hashes to 0.
uint64_t NameField(lua_State* L, int table, const char* key) {
    lua_getfield(L, table, key);
    // The hash is taken before the pop, since the string's pointer is guaranteed only while the
    // value is on the stack. Numbers aren't converted here, so a numeric JointName counts as none.
    const uint64_t hash = lua_type(L, -1) == LUA_TSTRING ? StringHash64NoCase(lua_tostring(L, -1)) : 0;
    lua_pop(L, 1);
    return hash;
}

// Accepts real numbers only: the string "3" gives 0, and a wrong type never raises, unlike the
// luaL_checknumber reads above.
float NumberField(lua_State* L, int table, const char* key) {
    lua_getfield(L, table, key);
    const float value = lua_type(L, -1) == LUA_TNUMBER ? static_cast<float>(lua_tonumber(L, -1)) : 0.0f;
    lua_pop(L, 1);
    return value;
}

int AddThrowableTarget(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    if (!lua_istable(L, 2))
        return luaL_error(L, "AddThrowableTarget: Expected table as argument, got a %s instead",
                          luaL_typename(L, 2));
    ThrowableTargetRequest request(object, ThrowableTargetRequest::kAdd);
    // The name is turned into an index against the skeleton as it is now. With no JointName the
    // hash is 0 and the joint becomes -1, which targets the object itself.
    request.joint = JointOf(object, NameField(L, 2, "JointName"));
    request.attachHash = NameField(L, 2, "AttachName");
    request.outwardRadius = NumberField(L, 2, "OutwardRadius");
    request.returnRadius = NumberField(L, 2, "ReturnRadius");
    request.clampRadius = NumberField(L, 2, "ClampRadius");
    lua_getfield(L, 2, "LocalOffset");
    // Without a vector here the request keeps the offset it was constructed with.
    if (LuaIsVector(L, -1)) request.localOffset = LuaToVectorPoint(L, -1);
    lua_pop(L, 1);
    // Stored squared, so 12 becomes 144 and a missing field becomes 0; a negative distance loses
    // its sign.
    const float distance = NumberField(L, 2, "OverrideMaxDistance");
    request.maxDistanceSq = distance * distance;
    LuaPushRequest(L, request);
    return 0;
}

int RemoveThrowableTarget(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    if (!lua_istable(L, 2))
        return luaL_error(L, "RemoveThrowableTarget: Expected table as argument, got a %s instead",
                          luaL_typename(L, 2));
    ThrowableTargetRequest request(object, ThrowableTargetRequest::kRemove);
    // An entry is removed by object id and joint, so the script must give the same JointName as
    // when adding; AttachName plays no part.
    request.joint = JointOf(object, NameField(L, 2, "JointName"));
    LuaPushRequest(L, request);
    return 0;
}

// Aim assist: the thread first, before any argument is looked at.

constexpr char kAddOffMain[] = "AddAimAssist must occur on main thread, if you need to add aim assist to a "
                               "creature, please add it to the creature tweak.";
constexpr char kRemoveOffMain[] = "RemoveAimAssist must occur on main thread, if you need to remove aim "
                                  "assist to a creature, please add it "
                                  "to the creature tweak, and use the AimAssistSet controls.";

goGameObject* AimAssistArguments(lua_State* L, const char* offMain) {
    // The message is passed as an argument to "%s", not as the format, so a percent sign in it
    // would be printed as it stands.
    if (!Thread_IsMainThread()) luaL_error(L, "%s", offMain);
    goGameObject* object = LuaCheckGameObject(L, 1);
    if (!lua_istable(L, 2))
        luaL_error(L, "Expected table as argument, got a %s instead", luaL_typename(L, 2));
    return object;
}

int AddAimAssist(lua_State* L) {
    goGameObject* object = AimAssistArguments(L, kAddOffMain);
    // The service gets the stack index of the table and reads the fields itself. Its return value
    // becomes the count of Lua results, so it must have pushed that many values.
    return g_aimAssist.addTarget != nullptr ? g_aimAssist.addTarget(L, object, 2) : 0;
}

int RemoveAimAssist(lua_State* L) {
    goGameObject* object = AimAssistArguments(L, kRemoveOffMain);
    if (g_aimAssist.removeTarget != nullptr) g_aimAssist.removeTarget(L, object, 2);
    return 0;
}

// Kind queries

goCreature* CreatureOf(goGameObject* object) {
    // The object's own controller is tried first; if the kind or the cast doesn't fit, the search
    // goes on from the parent, so a part attached below a creature still finds it.
    if (object->controller != nullptr && object->controller->kind == kGoControllerCreature)
        if (goCreature* creature = dynamic_cast<goCreature*>(object->controller)) return creature;
    return goGameObject_FindSoldierUp(object->Parent());
}

// The passive AI is the reactive brain.
bool IsPassive(const goCreature* creature) {
    // A creature without a controller counts as not passive, so GetCreature returns it and
    // GetPassive gives nil.
    goCreatureController* brain = creature->GetController();
    return brain != nullptr && brain->GetKind() == kCreatureControllerReactive;
}

// Pushes exactly one value in either case, which lets both callers return 1 unconditionally.
void PushCreature(lua_State* L, goCreature* creature) {
    if (creature != nullptr && creature->gameObject != nullptr)
        LuaPushGameObjectHandle(L, creature->gameObject);
    else
        lua_pushnil(L);
}

int GetCreature(lua_State* L) {
    goCreature* creature = CreatureOf(LuaCheckGameObject(L, 1));
    // GetCreature and GetPassive split on the same test, so for one object at most one of them
    // gives a handle; both give nil when no creature is found.
    PushCreature(L, creature != nullptr && !IsPassive(creature) ? creature : nullptr);
    return 1;
}

int GetPassive(lua_State* L) {
    goCreature* creature = CreatureOf(LuaCheckGameObject(L, 1));
    PushCreature(L, creature != nullptr && IsPassive(creature) ? creature : nullptr);
    return 1;
}

int IsEffect(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    lua_pushboolean(L, object->controller != nullptr && object->controller->kind == kGoControllerEffect);
    return 1;
}

int IsAxeEmbedded(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    // The lookup goes by object id, not by pointer.
    lua_pushboolean(L, AxeEmbedRecord_IsEmbedTarget(GameObjectId_Of(object)));
    return 1;
}

int GetDebugPath(lua_State* L) {
    lua_pushstring(L, LuaCheckGameObject(L, 1)->GetName());
    return 1;
}

int GetEffectObjectCreator(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    if (object->controller == nullptr || object->controller->kind != kGoControllerEffect)
        return luaL_error(L, "Game Object %s is not an effect", object->GetName());
    // OfController relies on the kind test above, which has ruled out controllers that aren't
    // effects.
    const uint64_t creator = EffectMonitor::OfController(object->controller)->ownerObject;
    const GameObjectIdParts parts = GameObjectId_Unpack(creator);
    // The creator is kept as an id and may no longer exist. An invalid id, one whose kind isn't 0,
    // or one that no longer resolves gives nil, not an error.
    goGameObject* by = parts.valid && parts.kind == 0 ? GameObjectId_ResolveWhole(creator) : nullptr;
    if (by != nullptr)
        LuaPushGameObjectHandle(L, by);
    else
        lua_pushnil(L);
    return 1;
}

int GetTraversePath(lua_State* L) {
    goGameObject* object = LuaCheckGameObject(L, 1);
    // Only the first traverse path in the client list is considered: if its id doesn't resolve
    // back to that same client, the loop stops and the script gets nil, even if another path
    // follows.
    for (goClient* c = object->FirstClient(kWypServerId); c != nullptr; c = c->objectLink)
        if (c->Kind() == kWypKindTraversePath) {
            // A path outside its object's id registry has no box to stand for it.
            if (GameObjectId_ResolveClient(GameObjectId_OfClient(c)) != c) break;
            LuaPushScriptObject(L, c);
            return 1;
        }
    lua_pushnil(L);
    return 1;
}

// The script client of an object; a placed reference node keeps its script in the parts made
// from its template, so the first descendant with one answers for it.
LuaSubObjectClient* ScriptClientOf(goGameObject* object) {
    // The object's own client wins; descendants are searched only when the instance record has the
    // reference-node flag, so an ordinary object without a script gives null.
    if (LuaSubObjectClient* own = LuaSubObjectClientOf(object)) return own;
    const goInstanceRecord* record = goRecord_AsInstance(object->parameters);
    if (record == nullptr || (record->flags & kGoInstanceRefNode) == 0) return nullptr;
    LuaSubObjectClient* found = nullptr;
    // The lambda both stores the client and returns it as the stop signal. The walk has to end at
    // the first hit, because a later object without a client would overwrite `found` with null.
    LuaGameObject_WalkDescendants(object, [&](goGameObject* o) { return (found = LuaSubObjectClientOf(o)); });
    return found;
}

// The object's script table: "_SUBOBJECTS" (made when missing) indexed by its script client.
int ObjectScript(lua_State* L) {
    LuaSubObjectClient* client = ScriptClientOf(LuaCheckGameObject(L, 1));
    lua_getfield(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // lua_setfield pops the value it stores, so the table is duplicated first: one copy goes
        // to the registry and the other stays for the lookup below.
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
    }
    // If something other than a table sits under the key, the call returns no values at all.
    if (!lua_istable(L, -1)) return 0;
    // The key is the client's address. With no client it is a null light userdata, which is still
    // a legal key, and the lookup gives nil unless something was stored under it.
    lua_pushlightuserdata(L, client);
    lua_rawget(L, -2);
    return 1;
}

// Kept apart from the methods because these go to the class's getter list; both names run the same
// function and give the same table.
constexpr LuaGameObjectRow kAttributeRows[] = {
    {"LevelObjectScript", &ObjectScript},
    {"LuaObjectScript", &ObjectScript},
};

// The ZoomSnap names are aliases of the aim-assist natives, so their error texts speak of
// AddAimAssist and RemoveAimAssist.
constexpr LuaGameObjectRow kRows[] = {
    {"RegisterAsProp", &RegisterAsProp},
    {"PropEnable", &PropEnable},
    {"PropDisable", &PropDisable},
    {"RegisterAsChainedObject", &RegisterAsChainedObject},
    {"ChainedObjectDrop", &ChainedObjectDrop},
    {"RegisterAsZipline", &RegisterAsZipline},
    {"SetZiplineStartAndEnd", &SetZiplineStartAndEnd},
    {"AddThrowableTarget", &AddThrowableTarget},
    {"RemoveThrowableTarget", &RemoveThrowableTarget},
    {"AddAimAssist", &AddAimAssist},
    {"AddZoomSnap", &AddAimAssist},
    {"RemoveAimAssist", &RemoveAimAssist},
    {"RemoveZoomSnap", &RemoveAimAssist},
    {"GetCreature", &GetCreature},
    {"GetPassive", &GetPassive},
    {"IsEffect", &IsEffect},
    {"IsAxeEmbedded", &IsAxeEmbedded},
    {"GetDebugPath", &GetDebugPath},
    {"GetEffectObjectCreator", &GetEffectObjectCreator},
    {"StartMimicking", &StartMimicking},
    {"StopMimicking", &StopMimicking},
    {"SetCharacterConfig", &SetCharacterConfig},
    {"GetTraversePath", &GetTraversePath},
};

} // namespace object_registrations

void RegisterChainedObjectRequest::Execute(RequestContext*) {
    // The request holds an id, not a pointer; if the object went away while it waited, nothing is
    // registered.
    if (target.Resolve() == nullptr) return;
    // Refuses (logged) a full table and keeps an object's first registration.
    (void)ChainedObject_Register(target.id, nameHash, value, distance);
}

void RegisterAsZiplineRequest::Execute(RequestContext*) {
    if (target.Resolve() == nullptr) return;
    (void)Zipline_Register(target.id, paramA, paramB);
}

void SetZiplineStartAndEndRequest::Execute(RequestContext*) {
    if (target.Resolve() == nullptr) return;
    // Takes x, y and z and forces w to 1, so a start read as (2, 3, 4, 0) is stored as the point
    // (2, 3, 4, 1).
    Zipline_SetStartAndEnd(target.id, Vec4_Set(Vec4_GetX(start), Vec4_GetY(start), Vec4_GetZ(start), 1.0f),
                           Vec4_Set(Vec4_GetX(end), Vec4_GetY(end), Vec4_GetZ(end), 1.0f));
}

// Works on the id alone without resolving it, so a remove still reaches the table's entry after
// the object itself is gone.
void ThrowableTargetRequest::Execute(RequestContext*) {
    if (mode == kAdd) {
        (void)ThrowableTargets_Add(ThrowableTarget{target.id, localOffset, attachHash, joint, outwardRadius,
                                                   returnRadius, clampRadius, maxDistanceSq});
    } else if (mode == kRemove) {
        (void)ThrowableTargets_Remove(target.id, joint);
    }
}

void LuaAimAssistServices_Set(const LuaAimAssistServices* services) {
    // The table is copied, so the caller's own needn't outlive this call. Null restores the empty
    // table, after which both aim-assist natives check their arguments and then do nothing.
    object_registrations::g_aimAssist = services != nullptr ? *services : LuaAimAssistServices{};
}

void LuaWorld_AddObjectRegistrationMethods() {
    LuaGameObjectClass_AddRows(kLuaRowsMethods, object_registrations::kRows);
    LuaGameObjectClass_AddRows(kLuaRowsGetters, object_registrations::kAttributeRows);
}
