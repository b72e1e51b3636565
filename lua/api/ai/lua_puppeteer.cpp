/*
 * Implements the Puppeteer script class: it builds a point of interest inside a Lua userdata
 * block, queues feature records on it and destroys it through its server. The registry table
 * "POI", keyed by the point's address, anchors those records, while the point holds only raw
 * pointers into them. A command validates its box with Puppeteer_Check, makes a record on the
 * stack top and hands it to Puppeteer_AddFeature. Destruction comes from a release or from the
 * collector; off the main thread the block waits in "POIDelete" for Puppeteer_ProcessParked. The
 * torn flag keeps the destructor to one run on all these paths.
 */
#include "lua/api/ai/lua_puppeteer.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "core/threads/thread.h"
#include "framework/script/code_side_classes.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_level.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "nav/wyp_server.h"

#include <cstdio>
#include <cstring>

namespace puppeteer_class {

// Puppeteer_AddFeature raises an error for the eleventh feature; the limit also keeps the shift
// for its pending mask far below 64.
constexpr int32_t kMaxPuppeteerFeatures = 10;
// Bits 38 to 43 of a game object id. A holder with any of them set is not handled as a creature:
// Puppet answers nil and NewForce does not mark the point held.
constexpr uint64_t kSubObjectBits = uint64_t{0x3F} << 38;

// What a box's block holds: the point first, so the point's address names the box.
struct PuppeteerBox {
    wypLuaPOIClient client;
    // Raised by each Puppeteer_Clear, so code that remembered an earlier value can tell that the
    // features and triggers it knew are gone.
    uint32_t generation = 0;
    uint8_t torn = 0; // the point's destructor ran; the block only awaits the collector
};
// The extra bytes leave room to align by hand, since the address Lua returns need not meet the
// box's own alignment.
constexpr size_t kBoxBytes = sizeof(PuppeteerBox) + alignof(PuppeteerBox);

// The finaliser asks this whether it may destroy at once or must queue the destroy.
bool (*g_isMainThread)() = &Thread_IsMainThread;
bool g_ready = false;

PuppeteerBox* BoxOfBlock(void* block) {
    if (block == nullptr) return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    // Rounds up to the next multiple of the alignment: with 16, a block at 0x1008 gives 0x1010 and
    // one at 0x1010 stays. Lua does not move userdata, so a block gives the same box each time.
    const uintptr_t aligned = (at + alignof(PuppeteerBox) - 1) & ~uintptr_t(alignof(PuppeteerBox) - 1);
    return reinterpret_cast<PuppeteerBox*>(aligned);
}

// Userdata too small for a box is turned away before its class is looked at. A torn box is still
// returned, so callers must test torn themselves.
PuppeteerBox* BoxAt(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) < kBoxBytes) return nullptr;
    return BoxOfBlock(LuaToUserdataOfClass(L, index, &g_LuaClassPuppeteer));
}

// The cast is unchecked and holds only for a point built by Puppeteer_Create, and only while
// client stays the first member.
PuppeteerBox* BoxOf(wypLuaPOIClient* point) {
    return reinterpret_cast<PuppeteerBox*>(point);
}

// Cuts the text to capacity - 1 characters and always terminates it. The capacity must be at least
// 1, because 0 would wrap around in the subtraction.
void CopyText(char* out, const char* text, size_t capacity) {
    const size_t n = strnlen(text, capacity - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// Runs the point's destructor once; a point its server already detached must not reach for an
// owner that may be gone.
void TearDown(PuppeteerBox* box) {
    if (box->torn != 0) return;
    if (box->client.detached != 0) box->client.owner = nullptr;
    // Set before the destructor runs, so a call that comes back here returns at once. The flag
    // lies outside the client and stays readable afterwards.
    box->torn = 1;
    box->client.~wypLuaPOIClient();
}

// Deactivates and destroys the point through its server at once (main thread).
void DestroyNow(PuppeteerBox* box) {
    wypLuaPOIClient& point = box->client;
    // A detached point, or one without a server index, skips the server and goes straight to its
    // destructor.
    if (point.detached == 0 && point.ownerIndex != 0) {
        if (svrServerBase* server = svrGetServer(point.ServerId())) {
            // The scope must cover both calls: the destructor runs right after this block, so a
            // deactivate or destroy left in a queue would meet a dead point.
            svrImmediateScope immediate;
            if (point.IsActive()) server->Deactivate(&point);
            server->Destroy(&point);
        }
    }
    TearDown(box);
}

// Letting the entry go also lets go of the tables that anchor the point's records. The stack is
// left as it was found, even when the registry has no "POI" table.
void DropRegistryEntry(lua_State* L, const wypLuaPOIClient* point) {
    lua_getfield(L, LUA_REGISTRYINDEX, "POI");
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, const_cast<wypLuaPOIClient*>(point));
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

} // namespace puppeteer_class

// Puts a saved override value back on the creature named by holder. With no holder, or one that no
// longer gives a creature, nothing happens.
void Puppeteer_ClearClaim(const wypLuaPOIClient* point) {
    const wypPOIServices& services = wypPOI_Services();
    goSoldier* puppet = point->holder != 0 ? services.soldierOf(point->holder) : nullptr;
    if (puppet == nullptr) return;
    int32_t* saved = nullptr;
    int32_t* value = services.overrideValue(puppet, &saved);
    // A saved value of -1 leaves the current one alone. The saved slot is not changed, so calling
    // this twice writes the same value again.
    if (value != nullptr && saved != nullptr && *saved != -1) *value = *saved;
}

namespace puppeteer_class {

// The box on the stack top.
PuppeteerBox* Puppeteer_Create(lua_State* L) {
    goGameObject* object = LuaToGameObject(L, 1);
    const char* name = luaL_checkstring(L, 2);
    // The level is checked before the block exists, so no half-made box meets the finaliser.
    lua_getglobal(L, "ActiveLevel");
    int32_t wadId = 0;
    if (!LuaToLevel(L, -1, &wadId))
        luaL_error(L, "Can only call Puppeteer.New in a level script or sub object script.");
    wadContext* level = LuaToLevelContext(L, -1);
    lua_pop(L, 1);

    void* block = lua_newuserdata(L, kBoxBytes);
    std::memset(block, 0, kBoxBytes);
    // The client is constructed in place and not moved afterwards. That matters because the server
    // and the registry entry both go by its address.
    PuppeteerBox* box = new (BoxOfBlock(block)) PuppeteerBox{wypLuaPOIClient(object, name)};
    LuaPushClassMetatable(L, &g_LuaClassPuppeteer);
    // The metatable goes on only once the box is complete, so __gc cannot run on a block that
    // holds no point yet.
    lua_setmetatable(L, -2);
    const int boxIndex = lua_gettop(L);

    // Without a server or a package context the box is still made and returned; it is just neither
    // attached nor activated.
    if (wypServer* server = wypServer_Get(); server != nullptr && level != nullptr) {
        if (wypServerContext* context = wypServer_PackageContext(level)) {
            svrImmediateScope immediate;
            context->AttachPointOfInterest(&box->client);
            server->Activate(&box->client);
        }
    }

    luaL_getsubtable(L, LUA_REGISTRYINDEX, "POI");
    lua_pushlightuserdata(L, &box->client);
    // Room for six fields: client, features and triggers are set here, while sequence, featurelist
    // and triggerlist are read or cleared by other functions.
    lua_createtable(L, 0, 6);
    // The weak holder: T must not keep its own box alive.
    lua_createtable(L, 1, 0);
    lua_pushvalue(L, boxIndex);
    lua_rawseti(L, -2, 1);
    // Weak values make the holder's slot turn nil once the box is collected. A plain reference
    // would keep it reachable from the registry, and its finaliser would not run.
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_setfield(L, -2, "client");
    lua_newtable(L);
    lua_setfield(L, -2, "features");
    lua_newtable(L);
    lua_setfield(L, -2, "triggers");
    // The stack holds the "POI" table, the address and the new entry. This takes the last two and
    // the pop below takes the table, which leaves the box on top for the callers to return.
    lua_rawset(L, -3);
    lua_pop(L, 1);

    LuaRegisterUdataCleanup(L, boxIndex);
    return box;
}

// Static functions

int New(lua_State* L) {
    goGameObject* puppet = LuaToGameObject(L, 3);
    // Checked before the box is made, so a bad puppet raises its error without leaving an active
    // point behind.
    if (puppet == nullptr) luaL_argerror(L, 3, "Expected a game object to puppet.");
    PuppeteerBox* box = Puppeteer_Create(L);
    // Only holder is named here; held is not set, and the Puppet property answers nil until it is.
    box->client.holder = GameObjectId_Of(puppet);
    return 1;
}

int NewEngagement(lua_State* L) {
    Puppeteer_Create(L);
    return 1;
}

// Takes the puppet at once: a point that already holds its creature is cleared and released first.
// Both objects are checked before a box exists.
int NewForce(lua_State* L) {
    (void)LuaCheckGameObject(L, 1);
    goGameObject* puppet = LuaCheckGameObject(L, 3);
    PuppeteerBox* box = Puppeteer_Create(L);
    wypLuaPOIClient& point = box->client;
    const uint64_t id = GameObjectId_Of(puppet);
    point.holder = id;
    goSoldier* creature = puppet->GetLinkedCreature();
    // The new point already names this puppet as its holder, so the search might return it; the
    // comparisons with &point keep it from clearing or releasing itself.
    wypLuaPOIClient* previous = creature != nullptr ? wypLuaPOIClient::FindHeldBy(creature) : nullptr;
    // Clearing comes before the release because Puppeteer_ClearClaim needs the old point's holder
    // to find the creature.
    if (previous != nullptr && previous != &point) Puppeteer_Clear(L, previous);
    if (id == 0) {
        point.held = point.claimed = 0;
    } else if ((id & kSubObjectBits) == 0 && creature != nullptr) {
        if (previous != nullptr && previous != &point) previous->Release(creature);
        point.held = 1;
    }
    return 1;
}

// Plain methods

int Puppet(lua_State* L) {
    // A point that is not held, a zero or sub-object holder and an id that no longer resolves all
    // give nil, so a script needs only one test.
    wypLuaPOIClient* point = Puppeteer_Check(L);
    goGameObject* puppet = point->held != 0 && point->holder != 0 && (point->holder & kSubObjectBits) == 0
                               ? GameObjectId_Resolve(point->holder)
                               : nullptr;
    if (puppet != nullptr)
        LuaPushGameObjectHandle(L, puppet);
    else
        lua_pushnil(L);
    return 1;
}

int GetGameObject(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    if (point->owner != nullptr)
        LuaPushGameObjectHandle(L, point->owner);
    else
        lua_pushnil(L);
    return 1;
}

int GetType(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    lua_pushstring(L, point->pointType);
    return 1;
}

int SetType(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    CopyText(point->pointType, luaL_checkstring(L, 2), sizeof point->pointType);
    return 0;
}

int SetStageName(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    CopyText(point->stageName, luaL_checkstring(L, 2), sizeof point->stageName);
    return 0;
}

int SetUserFlag(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    const char* flag = luaL_checkstring(L, 2);
    if (flag[0] == '\0') luaL_argerror(L, 2, "Empty string used as User Flag");
    if (!point->SetUserFlag(flag))
        luaL_error(L, "Unable to set User Flag '%s' on Puppeteer '%s' -- too many flags", flag,
                   point->pointName);
    return 0;
}

int ClearUserFlag(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    point->ClearUserFlag(luaL_checkstring(L, 2));
    return 0;
}

int ClearAllUserFlags(lua_State* L) {
    Puppeteer_Check(L)->ClearAllUserFlags();
    return 0;
}

int GetUserFlags(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    lua_createtable(L, 0, point->GetUserFlagCount());
    for (int32_t i = 0; i < point->GetUserFlagCount(); ++i) {
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, point->GetUserFlag(i));
    }
    return 1;
}

int Clear(lua_State* L) {
    Puppeteer_Clear(L, Puppeteer_Check(L));
    return 0;
}

// Simple feature commands

template <uint8_t Kind> int StartNamed(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    // The argument is read before the record is made, so a bad one raises early and the record is
    // on the stack top when Puppeteer_AddFeature looks for it. The hash ignores case.
    const uint64_t hash = StringHash64NoCase(luaL_checkstring(L, 2));
    Puppeteer_NewFeature<PuppeteerMoveFeature>(L, Kind)->nameHash = hash;
    Puppeteer_AddFeature(L, point);
    return 0;
}

// For commands that carry nothing but their kind.
template <uint8_t Kind> int PlainFeature(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    Puppeteer_NewFeature<PuppeteerFeature>(L, Kind);
    Puppeteer_AddFeature(L, point);
    return 0;
}

int MonitorPlayingMove(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    Puppeteer_NewFeature<PuppeteerMonitorFeature>(L, 22);
    Puppeteer_AddFeature(L, point);
    return 0;
}

int ForceMood(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    const uint64_t hash = StringHash64NoCase(luaL_checkstring(L, 2));
    const bool slot = lua_toboolean(L, 3) != 0;
    auto* record = Puppeteer_NewFeature<PuppeteerMoodFeature>(L, 13);
    record->moodHash = hash;
    record->secondSlot = slot;
    Puppeteer_AddFeature(L, point);
    return 0;
}

int Advertise(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    const char* text = luaL_checkstring(L, 2);
    CopyText(Puppeteer_NewFeature<PuppeteerFeature>(L, wypPOIFeature::kAdvertise)->poi.text, text,
             wypPOIFeature::kTextLength);
    Puppeteer_AddFeature(L, point);
    // The tags change at once, so searches see them without waiting for the feature to run. The
    // copy follows Puppeteer_AddFeature, so a feature refused with an error leaves the old tags in
    // place.
    CopyText(point->advertisedTags, text, sizeof point->advertisedTags);
    return 0;
}

int SetEvent(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    const char* text = luaL_checkstring(L, 2);
    // Another sequence owns the puppeteer: an event from outside it is dropped without a word.
    if (Puppeteer_InOtherSequence(L, point)) return 0;
    CopyText(Puppeteer_NewFeature<PuppeteerFeature>(L, wypPOIFeature::kSetEvent)->poi.text, text,
             wypPOIFeature::kTextLength);
    Puppeteer_AddFeature(L, point);
    return 0;
}

// Reads options[key] onto the stack top; false (nothing pushed) when absent.
bool Field(lua_State* L, int table, const char* key) {
    lua_getfield(L, table, key);
    if (!lua_isnil(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

// False means the option is absent, and *out then keeps its value. A value of another type raises
// the message instead, and true is returned even when the option itself is false.
bool BoolField(lua_State* L, int table, const char* key, const char* message, bool* out) {
    if (!Field(L, table, key)) return false;
    if (!lua_isboolean(L, -1)) luaL_error(L, "%s", message);
    *out = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return true;
}

int Weapon(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    luaL_checktype(L, 2, LUA_TTABLE);
    auto* record = Puppeteer_NewFeature<PuppeteerWeaponFeature>(L, wypPOIFeature::kWeapon);
    Puppeteer_AddFeature(L, point);
    // The record is in the list already: a bad option leaves it with what was read so far.
    if (Field(L, 2, "weaponMode")) {
        // lua_isstring also accepts numbers, so weaponMode = 5 is stored as "5".
        if (!lua_isstring(L, -1)) luaL_error(L, "weaponMode is not a string.");
        CopyText(record->mode, lua_tostring(L, -1), sizeof record->mode);
        lua_pop(L, 1);
    }
    BoolField(L, 2, "completeOnSheathed", "completeOnSheathed is not a boolean.",
              &record->completeOnSheathed);
    BoolField(L, 2, "immediate", "immediate is not a boolean.", &record->immediate);
    BoolField(L, 2, "must_complete", "must_complete is not a boolean.", &record->mustComplete);
    // completion_percentage is looked at only when use_completion_percentage was given, whether
    // true or false. Alone it is ignored without a type check.
    if (BoolField(L, 2, "use_completion_percentage", "use_completion_percentage is not a boolean.",
                  &record->useCompletionPercentage) &&
        Field(L, 2, "completion_percentage")) {
        if (!lua_isnumber(L, -1)) luaL_error(L, "completion_percentage is not a number.");
        record->completionPercentage = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    if (Field(L, 2, "final_move")) {
        if (!lua_isstring(L, -1)) luaL_error(L, "final_move is not a string.");
        record->finalMoveHash = StringHash64NoCase(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    return 0;
}

// Uses the same kind of record as Weapon, told apart only by its fixed mode text.
int WeaponRestore(lua_State* L) {
    wypLuaPOIClient* point = Puppeteer_Check(L);
    auto* record = Puppeteer_NewFeature<PuppeteerWeaponFeature>(L, wypPOIFeature::kWeapon);
    CopyText(record->mode, "RestoreWeapon", sizeof record->mode);
    Puppeteer_AddFeature(L, point);
    return 0;
}

// Metamethods and callbacks

int Puppeteer_IsNil(lua_State* L) {
    PuppeteerBox* box = BoxAt(L, 1);
    lua_pushboolean(L, box == nullptr || box->torn != 0 || box->client.disowned != 0);
    return 1;
}

int Puppeteer_Finalize(lua_State* L) {
    PuppeteerBox* box = BoxAt(L, 1);
    if (box == nullptr || box->torn != 0) return 0;
    // The key is only an address. Once the block is freed a new puppeteer could get the same one,
    // so the old entry must go first.
    DropRegistryEntry(L, &box->client);
    // A detached point can be finished on either thread, because DestroyNow then leaves the server
    // out and only runs the destructor.
    if (box->client.detached != 0 || g_isMainThread()) {
        DestroyNow(box);
        return 0;
    }
    // The collector's thread: the server destroys the point later, and the block stays parked
    // until the next update has seen that destroy through.
    svrQueueDestroy(&box->client);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "POIDelete");
    // Storing the box in a table brings it back to life, so its memory outlasts this finaliser.
    // Lua does not call __gc for it again, which is why Puppeteer_ProcessParked has to run the
    // destructor.
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, int(lua_rawlen(L, -2)) + 1);
    lua_pop(L, 1);
    return 0;
}

// Destroys at once without asking which thread it is on, so it belongs on the main thread. The
// collector's later call finds the box torn and does nothing.
void Puppeteer_Release(lua_State* L, int index) {
    PuppeteerBox* box = BoxAt(L, index);
    if (box == nullptr || box->torn != 0) return;
    DropRegistryEntry(L, &box->client);
    DestroyNow(box);
}

bool Puppeteer_ToString(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length) {
    PuppeteerBox* box = BoxAt(L, index);
    if (box == nullptr || box->torn != 0 || capacity == 0) return false;
    // snprintf returns the length it wanted, not what it wrote: with a capacity of 16 and a text
    // of 20 characters it gives 20, and the length reported below is 15.
    const int n = std::snprintf(buffer, capacity, "Puppeteer: %s", box->client.pointName);
    if (n < 0) return false;
    *length = uint32_t(n) < capacity ? uint32_t(n) : capacity - 1;
    return true;
}

constexpr LuaClassMetamethodEntry kMetamethods[] = {
    {"__gc", &Puppeteer_Finalize},
    {"__isnil", &Puppeteer_IsNil},
    {nullptr, nullptr},
};

// The script name is given apart from the function, so one function can serve several names, as
// Weapon does for WeaponEquip.
#define PUP_ROW(name, function)                                                                              \
    { StringHash64(name), name, &function }
LuaClassFunctionEntry g_statics[] = {
    PUP_ROW("New", New),
    PUP_ROW("NewEngagement", NewEngagement),
    PUP_ROW("NewForce", NewForce),
    {0, nullptr, nullptr},
};
LuaClassFunctionEntry g_getters[] = {
    PUP_ROW("Puppet", Puppet),
    {0, nullptr, nullptr},
};
LuaClassFunctionEntry g_methods[] = {
    PUP_ROW("GetGameObject", GetGameObject),
    PUP_ROW("AcceptSync", PlainFeature<19>),
    PUP_ROW("Sync", Puppeteer_Sync),
    PUP_ROW("EnterTraversePath", Puppeteer_EnterTraversePath),
    PUP_ROW("Advertise", Advertise),
    PUP_ROW("Approach", Puppeteer_Approach),
    PUP_ROW("MonitorPlayingMove", MonitorPlayingMove),
    PUP_ROW("Align", Puppeteer_Align),
    PUP_ROW("StartMove", StartNamed<3>),
    PUP_ROW("ForceMood", ForceMood),
    PUP_ROW("StartBranch", StartNamed<4>),
    PUP_ROW("SetEvent", SetEvent),
    PUP_ROW("SetStageName", SetStageName),
    PUP_ROW("GetType", GetType),
    PUP_ROW("SetType", SetType),
    PUP_ROW("Clear", Clear),
    PUP_ROW("ReturnToNav", PlainFeature<18>),
    PUP_ROW("DetachPuppet", PlainFeature<wypPOIFeature::kDetachPuppet>),
    PUP_ROW("SetSequence", Puppeteer_SetSequence),
    PUP_ROW("OnEngaged", Puppeteer_OnEngaged),
    PUP_ROW("OnArrival", Puppeteer_OnArrival),
    PUP_ROW("OnComplete", Puppeteer_OnComplete),
    PUP_ROW("OnEvent", Puppeteer_OnEvent),
    PUP_ROW("WaitForEngage", Puppeteer_WaitForEngage),
    PUP_ROW("WaitForArrival", Puppeteer_WaitForArrival),
    PUP_ROW("WaitForComplete", Puppeteer_WaitForComplete),
    PUP_ROW("WaitForEvent", Puppeteer_WaitForEvent),
    PUP_ROW("Weapon", Weapon),
    PUP_ROW("WeaponEquip", Weapon),
    PUP_ROW("WeaponRestore", WeaponRestore),
    PUP_ROW("SetUserFlag", SetUserFlag),
    PUP_ROW("ClearUserFlag", ClearUserFlag),
    PUP_ROW("ClearAllUserFlags", ClearAllUserFlags),
    PUP_ROW("GetUserFlags", GetUserFlags),
    {0, nullptr, nullptr},
};
#undef PUP_ROW

// Names and values pair up by index, so a new level goes into both arrays at the same place,
// before the null that ends the names.
constexpr const char* kDampingNames[] = {"kDefault", "kFast", "kMedium", "kSlow", "kGlacial", nullptr};
constexpr int64_t kDampingValues[] = {0, 1, 2, 3, 4};
constexpr LuaClassEnumEntry kEnums[] = {
    {StringHash64("DampingLevel"), kDampingNames, kDampingValues},
    {0, nullptr, nullptr},
};

} // namespace puppeteer_class

void LuaPuppeteerClassInit() {
    if (puppeteer_class::g_ready) return;
    puppeteer_class::g_ready = true;
    LuaClass_AttachRows(&g_LuaClassPuppeteer, kLuaRowsFunctions, puppeteer_class::g_statics);
    LuaClass_AttachRows(&g_LuaClassPuppeteer, kLuaRowsMethods, puppeteer_class::g_methods);
    LuaClass_AttachRows(&g_LuaClassPuppeteer, kLuaRowsGetters, puppeteer_class::g_getters);
    g_LuaClassPuppeteer.m_metamethods = puppeteer_class::kMetamethods;
    g_LuaClassPuppeteer.m_enums = puppeteer_class::kEnums;
    g_LuaClassPuppeteer.m_cleanup = &puppeteer_class::Puppeteer_Release;
    g_LuaClassPuppeteer.m_toString = &puppeteer_class::Puppeteer_ToString;
    g_LuaClassPuppeteer.m_toStringDebugger = &puppeteer_class::Puppeteer_ToString;
    g_LuaClassPuppeteer.m_notPicklable = 1;
}

const LuaClassDesc* LuaPuppeteerClass() {
    return &g_LuaClassPuppeteer;
}

// Null brings the standard check back, so the pointer is never null and the finaliser can call it
// without a test.
void Puppeteer_SetMainThreadCheck(bool (*isMainThread)()) {
    puppeteer_class::g_isMainThread = isMainThread != nullptr ? isMainThread : &Thread_IsMainThread;
}

// A disowned point is still returned here; Puppeteer_Check is the one that turns it away.
wypLuaPOIClient* LuaToPuppeteer(lua_State* L, int index) {
    puppeteer_class::PuppeteerBox* box = puppeteer_class::BoxAt(L, index);
    return box != nullptr && box->torn == 0 ? &box->client : nullptr;
}

wypLuaPOIClient* Puppeteer_Check(lua_State* L) {
    wypLuaPOIClient* point = LuaToPuppeteer(L, 1);
    if (point == nullptr) LuaRaiseUnboxError(L, 1, &g_LuaClassPuppeteer);
    if (point->disowned != 0)
        luaL_error(L, "Puppeteer '%s' has been disowned and is no longer valid", point->pointName);
    return point;
}

// The counter lives inside the box's block, so the pointer must not be kept longer than the box.
uint32_t* Puppeteer_Generation(wypLuaPOIClient* point) {
    return &puppeteer_class::BoxOf(point)->generation;
}

// Leaves exactly one value on the stack: the point's entry, nil when it has none, or whatever the
// registry holds when "POI" is no table. Callers therefore test for a table before they index it.
void Puppeteer_PushTable(lua_State* L, const wypLuaPOIClient* point) {
    lua_getfield(L, LUA_REGISTRYINDEX, "POI");
    if (!lua_istable(L, -1)) return;
    lua_pushlightuserdata(L, const_cast<wypLuaPOIClient*>(point));
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

bool Puppeteer_InOtherSequence(lua_State* L, const wypLuaPOIClient* point) {
    Puppeteer_PushTable(L, point);
    bool other = false;
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "sequence");
        // A sequence is known by its coroutine: commands from that same coroutine belong to it,
        // and those from another thread of the VM do not.
        other = !lua_isnil(L, -1) && lua_tothread(L, -1) != L;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return other;
}

Mat44 Puppeteer_GetWorldMatrix(const wypLuaPOIClient* point) {
    return point->Frame();
}

Vec4 Puppeteer_ToObjectSpace(const wypLuaPOIClient* point, Vec4 world) {
    const Mat44 frame = Puppeteer_GetWorldMatrix(point);
    const Vec4 c = Vec4_Cross3(frame.r[1], frame.r[2]);
    // The triple product of the three axes is the determinant of the rotation and scale, so a
    // uniform scale of 2 gives 8. The negated test below also stops NaN, while a mirrored frame
    // with a negative value is still inverted.
    const float det = Vec4_GetX(Vec4_Dot3(frame.r[0], c));
    // A scale of 0 has no object space: the value stays as the world gave it.
    if (!(det > 1e-12f || det < -1e-12f)) return world;
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, frame);
    return Mat44_Transform(world, inverse);
}

// Applies the same tests as the Puppet property, then goes on from the object to its linked
// creature.
goSoldier* Puppeteer_PuppetCreature(const wypLuaPOIClient* point) {
    if (point->held == 0 || point->holder == 0 || (point->holder & puppeteer_class::kSubObjectBits) != 0)
        return nullptr;
    goGameObject* object = GameObjectId_Resolve(point->holder);
    return object != nullptr ? object->GetLinkedCreature() : nullptr;
}

// Lua owns the record, so it lives only while something refers to it: the stack at first, then the
// features table.
void* Puppeteer_NewRecord(lua_State* L, uint32_t size) {
    void* block = lua_newuserdata(L, size);
    std::memset(block, 0, size);
    return block;
}

void Puppeteer_AddFeature(lua_State* L, wypLuaPOIClient* point) {
    // The record must be on the stack top at the call. The checks come before anything is stored,
    // so an error leaves both the features table and the point unchanged.
    const int record = lua_gettop(L);
    Puppeteer_PushTable(L, point);
    if (!lua_istable(L, -1)) luaL_error(L, "Puppeteer %s has no registry entry.", point->pointName);
    const int table = lua_gettop(L);
    lua_getfield(L, table, "sequence");
    if (!lua_isnil(L, -1) && lua_tothread(L, -1) != L)
        luaL_error(L, "Puppeteer %s is in a sequence. Must add commands from the sequence.",
                   point->pointName);
    lua_pop(L, 1);
    lua_getfield(L, table, "features");
    const int features = lua_gettop(L);
    const int n = int(lua_rawlen(L, features)) + 1;
    if (n > puppeteer_class::kMaxPuppeteerFeatures)
        luaL_error(L, "Too may features in puppeteer %s.", point->pointName);
    // This reference is what keeps the record from the collector; the pointers stored in the point
    // below do not count for Lua.
    lua_pushvalue(L, record);
    lua_rawseti(L, features, n);
    // The point's list is rebuilt from the anchored records, in the order they came.
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, features, i);
        point->features[i - 1] = &static_cast<PuppeteerFeature*>(lua_touserdata(L, -1))->poi;
        lua_pop(L, 1);
    }
    point->featureCount = n;
    // One bit for each feature: with 3 of them (1 << 3) - 1 gives 7, which marks bits 0 to 2. Each
    // add marks the whole list, not just the new record.
    point->pending = (uint64_t{1} << n) - 1;
    lua_settop(L, record);
}

// Empties the puppeteer but does not free its puppet: holder and held stay as they are, and only
// the saved override is put back.
void Puppeteer_Clear(lua_State* L, wypLuaPOIClient* point) {
    ++puppeteer_class::BoxOf(point)->generation;
    // The arrays are emptied, not only counted out: nothing may read a record once its anchor goes.
    std::memset(point->features, 0, sizeof point->features);
    std::memset(point->triggers, 0, sizeof point->triggers);
    point->featureCount = point->triggerCount = 0;
    point->started = point->finished = point->pending = point->fired = 0;
    point->advertisedTags[0] = '\0';
    Puppeteer_ClearClaim(point);
    Puppeteer_PushTable(L, point);
    if (lua_istable(L, -1)) {
        // Fresh tables drop the old ones and the records they anchored. The sequence field is left
        // alone, so a sequence that clears its own puppeteer still owns it.
        lua_newtable(L);
        lua_setfield(L, -2, "features");
        lua_newtable(L);
        lua_setfield(L, -2, "triggers");
        lua_pushnil(L);
        lua_setfield(L, -2, "triggerlist");
        lua_pushnil(L);
        lua_setfield(L, -2, "featurelist");
    }
    lua_pop(L, 1);
}

// Finishes the boxes that the finaliser parked in "POIDelete" from another thread; the order is
// flush, tear down, then let the blocks go.
void Puppeteer_ProcessParked(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "POIDelete");
    const bool present = lua_istable(L, -1);
    const int parked = present ? int(lua_rawlen(L, -1)) : 0;
    if (parked > 0) {
        // The destroys the collector queued run before anything reads the points again.
        if (wypServer* server = wypServer_Get()) server->FlushRequests();
        for (int i = 1; i <= parked; ++i) {
            lua_rawgeti(L, -1, i);
            if (puppeteer_class::PuppeteerBox* box = puppeteer_class::BoxAt(L, -1))
                puppeteer_class::TearDown(box);
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    // An empty table is as good as a new one: a frame without parked boxes makes no garbage.
    if (present && parked == 0) return;
    // Replacing the table drops the last references to the parked boxes, so Lua may free their
    // memory. It must follow the loop, as the server's flush and the destructors still use those
    // blocks.
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, "POIDelete");
}
