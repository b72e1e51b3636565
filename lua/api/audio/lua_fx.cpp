/*
 * Turns the calls of the FX script class into queued requests and slot lookups. Spawn gives Lua a
 * small userdata holding a slot reference and posts the request that creates the effect; methods
 * unbox that reference, check their arguments and post requests naming the same slot. Properties
 * read the slot directly, so what they answer depends on whether the spawn request has run. PlayFx
 * needs no box and posts ids and a hash only. LuaFxClassInit must run first: it completes the
 * function table and attaches the rows and metamethods to the class.
 */
#include "lua/api/audio/lua_fx.h"

#include "core/math/geometry.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/audio/lua_fx_slots.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/lua_level.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_client_base.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace {

// The userdata's whole content. It holds no pointer to the effect, only the slot number and
// generation that the LuaFxSlots calls take, so collecting the userdata cannot leave a queued
// request pointing at freed Lua memory.
struct FxBox {
    uintptr_t tag;
    uint32_t slot;
    uint32_t generation;
};

// Answers null instead of raising, which lets each caller choose: CheckFx raises, the __isnil
// handler returns no value and the __gc handler does nothing. The length test comes before the
// cast so that slot and generation are never read past the end of a shorter userdata.
const FxBox* ToBox(lua_State* L, int index) {
    if (!LuaCheckTag(L, index, &g_LuaClassFX) || lua_rawlen(L, index) < sizeof(FxBox)) return nullptr;
    return static_cast<const FxBox*>(lua_touserdata(L, index));
}

// Returns the reference by value, so callers keep nothing that points into the userdata. The raise
// does not return; the dereference after it relies on that.
LuaFxSlotRef CheckFx(lua_State* L, int index = 1) {
    const FxBox* box = ToBox(L, index);
    if (box == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassFX);
    return {box->slot, box->generation};
}

// Posts a request naming the box's slot; the slot waits for it.
template <class T> void PostFor(RequestQueue* queue, T& request, LuaFxSlotRef box) {
    // The hold is taken before the push, so the slot is already counted when the request enters
    // the queue. A push that answers null has queued nothing that could give the hold back later,
    // so it is dropped here.
    request.box = box;
    LuaFxSlots_Hold(box);
    if (queue->Push(request) == nullptr) LuaFxSlots_Drop(box);
}
// The queue is fetched as an argument, thus before the inner overload takes its hold; an error
// raised while fetching it leaves no hold behind.
template <class T> void PostFor(lua_State* L, T& request, LuaFxSlotRef box) {
    PostFor(LuaGetRequestQueue(L), request, box);
}

// The value on the stack top for one of the params table's fields; other types leave the default
// (a boolean field counts only the boolean true).
void ReadSpawnField(lua_State* L, std::string_view key, LuaFxSpawn* spawn) {
    const int type = lua_type(L, -1);
    const bool isTrue = type == LUA_TBOOLEAN && lua_toboolean(L, -1) != 0;
    // Takes the absolute index of the stack top. A value that is no game object gives id 0, which
    // means none, without an error.
    const auto object = [L] {
        goGameObject* o = LuaToGameObject(L, lua_gettop(L));
        return o != nullptr ? GameObjectId_Of(o) : 0;
    };
    if (key == "AutoDelete") {
        if (type == LUA_TBOOLEAN) spawn->autoDelete = isTrue;
    } else if (key == "Follow") {
        if (type == LUA_TBOOLEAN) spawn->follow = isTrue;
    } else if (key == "GameObject") {
        spawn->attachTo = object();
    } else if (key == "EffectCreator") {
        spawn->creator = object();
    } else if (key == "Joint") {
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
            lua_pushvalue(L, -1); // a number key's text, not the table's value, is converted
            // Hashed before the pop: for a number, the converted text is kept alive only by the
            // pushed copy.
            spawn->joint = StringHash64NoCase(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    } else if (key == "DeleteWithCreature") {
        if (type == LUA_TBOOLEAN) spawn->deleteWithCreature = isTrue;
    } else if (key == "Scale") {
        // Also accepts a string that reads as a number, such as "2".
        if (lua_isnumber(L, -1)) {
            const double scale = lua_tonumber(L, -1);
            // The negated comparison sends NaN to the minimum as well, since every comparison with
            // NaN is false. So 0.001 and NaN give 0.01, 250 gives 100 and 2 stays 2.
            spawn->scale = !(scale >= kLuaFxMinScale) ? kLuaFxMinScale
                           : scale > kLuaFxMaxScale   ? kLuaFxMaxScale
                                                      : float(scale);
        }
    } else if (key == "IsUIFX") {
        if (type == LUA_TBOOLEAN) spawn->isUI = isTrue;
    }
}

// Arguments are the effect name, an optional level and an optional params table. Without a level
// the package of the client running the state is used, which may still be null. The returned box
// is usable at once, but its effect exists only after the request has run.
int FxSpawn(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    wadContext* level = LuaToLevelContext(L, 2);
    if (level == nullptr) {
        const LuaClientBase* client = LuaClientBase::FromState(L);
        level = client != nullptr ? client->GetWadContext() : nullptr;
    }
    // Read straight into the request: it is copied once, into the queue.
    SpawnEffectRequest request;
    LuaFxSpawn& spawn = request.spawn;
    spawn.templateKey = LuaFx_TemplateKey(name);
    spawn.level = LuaFx_PackageKeyOf(level);
    // Defaults go in before the table is read, so a field that is missing or of the wrong type
    // leaves them standing.
    spawn.scale = 1.0f;
    spawn.follow = true;
    // One pass over the table's entries: most tables name a few of the eight fields.
    if (lua_istable(L, 3)) {
        lua_pushnil(L);
        while (lua_next(L, 3) != 0) {
            // Keys that are not strings are skipped before lua_tolstring sees them: it would
            // convert a number key in place, and lua_next would then lose its position in the
            // table.
            if (lua_type(L, -2) == LUA_TSTRING) {
                size_t length = 0;
                const char* key = lua_tolstring(L, -2, &length);
                ReadSpawnField(L, std::string_view(key, length), &spawn);
            }
            // Removes the value only; the key stays for the next lua_next call.
            lua_pop(L, 1);
        }
    }
    RequestQueue* queue = LuaGetRequestQueue(L); // before a slot is taken
    // The userdata is allocated before the slot is taken, because the allocation can raise a
    // memory error and a slot taken earlier would then have no box to release it.
    auto* box = static_cast<FxBox*>(lua_newuserdata(L, sizeof(FxBox)));
    const LuaFxSlotRef ref = LuaFxSlots_Take(spawn.deleteWithCreature);
    box->slot = ref.slot;
    box->generation = ref.generation;
    box->tag = LuaBox_Tag(box, &g_LuaClassFX);
    // The metatable goes on last: from then on __gc can run on the box, and it reads the fields
    // filled above.
    LuaPushClassMetatable(L, &g_LuaClassFX);
    lua_setmetatable(L, -2);
    PostFor(queue, request, ref);
    return 1;
}

// An absent field or one that is no vector takes the fallback without an error. LuaToVector fills
// four floats, hence the larger local; only three are copied out. The table index must be
// absolute, as the field is pushed on top of the stack.
void FieldVector(lua_State* L, int table, const char* key, const float fallback[3], float out[3]) {
    lua_getfield(L, table, key);
    float v[4];
    if (LuaToVector(L, lua_gettop(L), v))
        std::memcpy(out, v, 3 * sizeof(float));
    else
        std::memcpy(out, fallback, 3 * sizeof(float));
    lua_pop(L, 1);
}

// The output must not alias an input: out[0] is written before a[0] and b[0] are read for the
// other two components.
void Cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The values of Tweak and GameObject are left on the stack on purpose of lifetime: the tweak
// name's pointer is used again for the hash at the end, and the stack keeps the string alive until
// then.
int FxPlayFx(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_getfield(L, 1, "Tweak");
    const char* tweakName = luaL_checkstring(L, lua_gettop(L));
    lua_getfield(L, 1, "GameObject");
    goGameObject* object = lua_isnil(L, -1) ? nullptr : LuaToGameObject(L, lua_gettop(L));
    static constexpr float kOrigin[3] = {0, 0, 0}, kFacing[3] = {0, 0, -1}, kUp[3] = {0, 1, 0};
    float at[3], f[3], u[3];
    FieldVector(L, 1, "WorldLocation", kOrigin, at);
    FieldVector(L, 1, "FacingDirection", kFacing, f);
    FieldVector(L, 1, "UpDirection", kUp, u);
    wadContext* package = object != nullptr ? goGameObject_GetPackageContext(object) : nullptr;
    // The tweak found here is not kept. The lookup serves to raise the error in the calling
    // script, while the request carries the name's hash and finds the tweak again when it runs.
    if (Fx_FindTweak(tweakName, package) == nullptr)
        luaL_argerror(L, 1,
                      object != nullptr
                          ? "Couldn't find tweak in the wad context of game object passed as argument"
                          : "Couldn't find tweak in the wad context because no game object was set. Try with "
                            "GameObject = ...");
    Float3_Normalise(f);
    Float3_Normalise(u);
    float x[3], y[3], z[3];
    // Builds an orthonormal frame whose z points opposite the facing direction. The up vector need
    // not be perpendicular to it, since y is computed anew from x and f. With the defaults f = (0,
    // 0, -1) and u = (0, 1, 0), x is (1, 0, 0), y is (0, 1, 0) and z is (0, 0, 1), so the rotation
    // is the identity.
    Cross(f, u, x);
    Float3_Normalise(x);
    Cross(x, f, y);
    Float3_Normalise(y);
    Cross(x, y, z);
    Float3_Normalise(z);
    PlayFxRequest request;
    request.placement.r[0] = Vec4_Set(x[0], x[1], x[2], 0.0f);
    request.placement.r[1] = Vec4_Set(y[0], y[1], y[2], 0.0f);
    request.placement.r[2] = Vec4_Set(z[0], z[1], z[2], 0.0f);
    request.placement.r[3] = Vec4_Set(at[0], at[1], at[2], 1.0f);
    request.objectId = object != nullptr ? GameObjectId_Of(object) : 0;
    request.tweakHash = StringHash64NoCase(tweakName);
    LuaPostRequest(L, request);
    return 0;
}

int FxSetEnableCounterWind(lua_State* L) {
    // Lua truthiness applies: a missing argument or nil switches it off, while the number 0
    // switches it on.
    LuaFxSlots_Ops().setCounterWind != nullptr ? LuaFxSlots_Ops().setCounterWind(lua_toboolean(L, 1) != 0)
                                               : void();
    return 0;
}

int FxUpdateEveryStaticWindPosition(lua_State* L) {
    (void)L;
    if (LuaFxSlots_Ops().refreshStaticWind != nullptr) LuaFxSlots_Ops().refreshStaticWind();
    return 0;
}

// Instance methods.

void CheckVector(lua_State* L, int index, float out[4]) {
    if (!LuaToVector(L, index, out)) LuaRaiseUnboxError(L, index, &g_LuaClassVector);
}

// As in the other posting methods, every argument is checked before PostFor takes the hold, so a
// Lua error on a bad argument cannot leave the slot held.
int FxSetWorldPosition(lua_State* L) {
    const LuaFxSlotRef box = CheckFx(L);
    SetFXPositionRequest request;
    CheckVector(L, 2, request.position);
    request.position[3] = 1.0f;
    PostFor(L, request, box);
    return 0;
}

int FxSetWorldFacing(lua_State* L) {
    const LuaFxSlotRef box = CheckFx(L);
    SetFXFacingRequest request;
    CheckVector(L, 2, request.direction);
    // Overwrites whatever fourth component the vector brought: 0 for a direction, where positions
    // and points get 1.
    request.direction[3] = 0.0f;
    PostFor(L, request, box);
    return 0;
}

int FxSetWorldOrientation(lua_State* L) {
    const LuaFxSlotRef box = CheckFx(L);
    SetFXOrientationRequest request;
    for (int i = 0; i < 3; ++i) request.degrees[i] = float(luaL_checknumber(L, 2 + i));
    PostFor(L, request, box);
    return 0;
}

// Shared by the three point methods; mode is 0 to add, 1 to set at an index, 2 to set the last.
// Only mode 1 reads argument 3. The index is not range-checked here, as the point list ignores one
// outside 0..127 when it is written.
int PostPoint(lua_State* L, int32_t mode) {
    const LuaFxSlotRef box = CheckFx(L);
    FXScriptedPointRequest request;
    CheckVector(L, 2, request.point);
    request.point[3] = 1.0f;
    request.mode = mode;
    if (mode == 1) request.index = LuaCheckInt32(L, 3);
    PostFor(L, request, box);
    return 0;
}

int FxAddPoint(lua_State* L) {
    return PostPoint(L, 0);
}
int FxSetPoint(lua_State* L) {
    return PostPoint(L, 1);
}
int FxSetLastPoint(lua_State* L) {
    return PostPoint(L, 2);
}

// Not queued: it acts during the call, ahead of requests posted earlier that are still waiting.
int FxRemove(lua_State* L) {
    LuaFxSlots_Remove(CheckFx(L));
    return 0;
}

// The source travels as an id and the channel as a hash, so the waiting request holds neither an
// object pointer nor a Lua string.
int FxSetAnimFloatChannelDriver(lua_State* L) {
    const LuaFxSlotRef box = CheckFx(L);
    goGameObject* source = LuaToGameObject(L, 2);
    if (source == nullptr) LuaRaiseUnboxError(L, 2, &g_LuaClassGameObject);
    FloatChannelDriverRequest request;
    request.mode = 0;
    request.source = GameObjectId_Of(source);
    request.channel = LuaFx_ChannelHash(luaL_checkstring(L, 3));
    PostFor(L, request, box);
    return 0;
}

int FxClearAnimFloatChannelDriver(lua_State* L) {
    const LuaFxSlotRef box = CheckFx(L);
    FloatChannelDriverRequest request;
    request.mode = 1;
    PostFor(L, request, box);
    return 0;
}

// Properties and metamethods.

int FxSpawned(lua_State* L) {
    lua_pushboolean(L, LuaFxSlots_Get(CheckFx(L)).spawned ? 1 : 0);
    return 1;
}

// Without an effect object it pushes no value, which keeps "no effect" apart from false; a null
// hook answers false.
int FxHasParticleSystem(lua_State* L) {
    goGameObject* effect = LuaFxSlots_Effect(CheckFx(L));
    if (effect == nullptr) return 0;
    const LuaFxOps& ops = LuaFxSlots_Ops();
    lua_pushboolean(L, ops.hasParticleSystem != nullptr && ops.hasParticleSystem(effect) ? 1 : 0);
    return 1;
}

// Differs from the particle query: a missing effect raises an error, and a missing emitter or hook
// pushes no value instead of false.
int FxHasLineEmitter(lua_State* L) {
    goGameObject* effect = LuaFxSlots_Effect(CheckFx(L));
    if (effect == nullptr) return luaL_error(L, "Effect not properly configured.");
    const LuaFxOps& ops = LuaFxSlots_Ops();
    if (ops.hasLineEmitter == nullptr || !ops.hasLineEmitter(effect)) return 0;
    lua_pushboolean(L, 1);
    return 1;
}

// The null test keeps two arguments that both resolve to no object from comparing equal.
int FxEqual(lua_State* L) {
    lua_pushboolean(L,
                    LuaToObjectArg(L, 1) != nullptr && LuaToObjectArg(L, 1) == LuaToObjectArg(L, 2) ? 1 : 0);
    return 1;
}

// Has three outcomes: no value for something that is no FX box or is not spawned yet, false while
// the handle names a live monitor, true once it has gone. A box still waiting for its spawn is
// therefore not reported as gone.
int FxIsNil(lua_State* L) {
    const FxBox* box = ToBox(L, 1);
    if (box == nullptr) return 0;
    const LuaFxSlotRef ref{box->slot, box->generation};
    const LuaFxState state = LuaFxSlots_Get(ref);
    if (!state.spawned) return 0;
    lua_pushboolean(L, LuaFxSlots_Live(ref) ? 0 : 1);
    return 1;
}

int FxCollect(lua_State* L) {
    if (const FxBox* box = ToBox(L, 1)) LuaFxSlots_Collect({box->slot, box->generation});
    return 0;
}

#define FX_ROW(name, fn)                                                                                     \
    { StringHash64(name), name, &fn }
// Writable, because start-up copies the three blend rows into the first three null rows; the
// fourth stays as the terminator. Another blend function needs another null row here.
constinit LuaClassFunctionEntry g_fxStatics[] = {
    FX_ROW("Spawn", FxSpawn),
    FX_ROW("PlayFx", FxPlayFx),
    FX_ROW("SetEnableCounterWind", FxSetEnableCounterWind),
    FX_ROW("UpdateEveryStaticWindPosition", FxUpdateEveryStaticWindPosition),
    {0, nullptr, nullptr}, // the blend functions follow at start-up
    {0, nullptr, nullptr},
    {0, nullptr, nullptr},
    {0, nullptr, nullptr},
};
constinit LuaClassFunctionEntry g_fxMethods[] = {
    FX_ROW("SetWorldPosition", FxSetWorldPosition),
    FX_ROW("SetWorldFacing", FxSetWorldFacing),
    FX_ROW("SetWorldOrientation", FxSetWorldOrientation),
    FX_ROW("AddPoint", FxAddPoint),
    FX_ROW("SetPoint", FxSetPoint),
    FX_ROW("SetLastPoint", FxSetLastPoint),
    FX_ROW("Remove", FxRemove),
    FX_ROW("SetAnimFloatChannelDriver", FxSetAnimFloatChannelDriver),
    FX_ROW("ClearAnimFloatChannelDriver", FxClearAnimFloatChannelDriver),
    {0, nullptr, nullptr},
};
constinit LuaClassFunctionEntry g_fxProperties[] = {
    FX_ROW("Spawned", FxSpawned),
    FX_ROW("HasParticleSystem", FxHasParticleSystem),
    FX_ROW("HasLineEmitter", FxHasLineEmitter),
    {0, nullptr, nullptr},
};
#undef FX_ROW
constexpr LuaClassMetamethodEntry kFxMetamethods[] = {
    {"__eq", &FxEqual},
    {"__isnil", &FxIsNil},
    {"__gc", &FxCollect},
    {nullptr, nullptr},
};
constinit bool g_fxReady = false;

} // namespace

void LuaFxClassInit() {
    // A second pass would count 7 rows and write from index 7, over the terminator and past the
    // end of the 8-row table.
    if (g_fxReady) return;
    g_fxReady = true;
    // Counts to 4, the first null row, so the blend rows land at 4, 5 and 6 and row 7 still ends
    // the table.
    int32_t n = 0;
    while (g_fxStatics[n].function != nullptr) ++n;
    for (const LuaClassFunctionEntry& row : LuaFx_BlendRows()) g_fxStatics[n++] = row;
    LuaClass_AttachRows(&g_LuaClassFX, kLuaRowsFunctions, g_fxStatics);
    LuaClass_AttachRows(&g_LuaClassFX, kLuaRowsMethods, g_fxMethods);
    LuaClass_AttachRows(&g_LuaClassFX, kLuaRowsGetters, g_fxProperties);
    g_LuaClassFX.m_metamethods = kFxMetamethods;
    // Read, change one entry, write back: the other game-object services already installed are
    // kept.
    LuaGameObjectServices services = LuaGameObjectServices_Get();
    services.fxObject = &LuaCheckSpawnedFX;
    LuaGameObjectServices_Set(&services);
}

bool LuaToFx(lua_State* L, int index, LuaFxState* out) {
    const FxBox* box = ToBox(L, index);
    if (box == nullptr) return false;
    *out = LuaFxSlots_Get({box->slot, box->generation});
    return true;
}

// Null has two meanings here, a value that is no FX box and a spawned effect whose object is gone.
// Only a box not yet spawned raises.
goGameObject* LuaCheckSpawnedFX(lua_State* L, int index) {
    const FxBox* box = ToBox(L, index);
    if (box == nullptr) return nullptr;
    const LuaFxSlotRef ref{box->slot, box->generation};
    if (!LuaFxSlots_Get(ref).spawned) luaL_error(L, "Trying to use effect before it is spawned.");
    return LuaFxSlots_Effect(ref);
}

uint64_t LuaFx_TemplateKey(const char* name) {
    // The hash of "go" continued over the name.
    static constexpr uint64_t kGo = StringHash64NoCase("go");
    // Passing the hash of "go" as the seed spares building the joined string: "Shrine_Glow" gets
    // the key of "goShrine_Glow".
    return StringHash64NoCase(name, kGo);
}

// Multiplies before the xor, and the order matters: swapped, it would be FNV-1a and give other
// values. For "a", 0x811c9dc5 times 16777619 wraps to 0x050c5d1f, and the xor with 0x61 gives
// 0x050c5d7e. Bytes are read unsigned so that those above 127 do not sign-extend into the upper
// bits. Case counts here, unlike in the template and joint hashes.
uint32_t LuaFx_ChannelHash(const char* name) {
    if (name == nullptr || name[0] == '\0') return 0;
    uint32_t hash = 0x811c9dc5u;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != '\0'; ++c)
        hash = (hash * 16777619u) ^ *c;
    return hash;
}
