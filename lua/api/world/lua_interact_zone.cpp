// The "InteractZone" class over the interaction zones (script/entity/interact_zone.h): its pool,
// requests, switches, tags, prompt icons and targeting template.
#include "lua/api/world/lua_interact_zone.h"

#include "anim/anm_skeleton.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/lua_class_desc.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "script/entity/interact_zone.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// --- the pool -------------------------------------------------------------------------------

struct ZoneSlot {
    // Raw storage, so the static array constructs no zones by itself. The bytes hold a zone only
    // while used is true: New builds it with placement new and FreeSlot runs its destructor.
    // Zone() must not be used on a free slot.
    alignas(InteractZone) unsigned char bytes[sizeof(InteractZone)];
    uint64_t handle; // the zone's handle when it was made: names this zone and no later one
    bool used;
    // Set when the zone should go but cannot be destroyed on the spot. LiveZone then treats it as
    // gone, while the object stays constructed and its slot stays taken until
    // LuaInteractZones_DrainDropped or Cleanup frees it.
    bool dropRequested;
    InteractZone* Zone() { return std::launder(reinterpret_cast<InteractZone*>(bytes)); }
};
ZoneSlot g_slots[kInteractZoneCapacity];
// Counts constructed zones, including those marked with dropRequested. New raises it and FreeSlot
// lowers it; nothing else may, or LuaInteractZones_PoolCount drifts from the used flags.
int32_t g_used = 0;

// What the Lua userdata holds: a slot number and a handle instead of a pointer. A box can outlive
// its zone, and the pair lets each use find out whether the slot still holds the same one.
struct ZoneBoxBody {
    uintptr_t tag;
    uint64_t handle;
    int32_t slot;
    int32_t unused;
};

/// The slot a box or a request names, while it still holds that zone (live or not).
ZoneSlot* SlotOf(int32_t slot, uint64_t handle) {
    // A box still being built by New carries slot -1 and handle 0, and is turned away here before
    // the array is indexed.
    if (slot < 0 || slot >= kInteractZoneCapacity || handle == 0) return nullptr;
    ZoneSlot& s = g_slots[slot];
    // The handle guards against reuse of the slot. If slot 5 held handle 11 and was freed and
    // refilled with handle 12, a box naming (5, 11) gets null, not the new zone.
    return s.used && s.handle == handle ? &s : nullptr;
}

/// Live: made, not yet unregistered by a request or by the owner's disappearance.
InteractZone* LiveZone(int32_t slot, uint64_t handle) {
    ZoneSlot* s = SlotOf(slot, handle);
    if (s == nullptr || s->dropRequested) return nullptr;
    InteractZone* zone = s->Zone();
    // The slot keeps the handle from creation, while this reads the zone's present one. When they
    // differ the zone is no longer live, yet SlotOf still finds the slot, so it can be freed.
    return zone->handle == handle ? zone : nullptr;
}

// The slot must be in use: on a free one this would destroy raw bytes and take the count below the
// truth. Callers get here through SlotOf or after testing used. Any InteractZone pointer into the
// slot is dead afterwards.
void FreeSlot(ZoneSlot* s) {
    s->Zone()->~InteractZone(); // unregisters, hides its prompts, releases its handle
    s->used = false;
    s->dropRequested = false;
    s->handle = 0;
    --g_used;
}

// Returns null instead of raising for other values, which Destroy, Collect, Cleanup and Text
// depend on. The class is compared before the cast. The size is tested for full userdata only,
// where lua_rawlen gives the size of the block.
const ZoneBoxBody* BoxBody(lua_State* L, int index) {
    const LuaUntagged box = LuaUntagUserdata(L, index);
    if (box.desc != &g_LuaClassInteractZone) return nullptr;
    if (lua_type(L, index) == LUA_TUSERDATA && lua_rawlen(L, index) < sizeof(ZoneBoxBody)) return nullptr;
    return static_cast<const ZoneBoxBody*>(box.body);
}

// --- requests -------------------------------------------------------------------------------

struct AddInteractZoneRequest : RequestWithType<AddInteractZoneRequest> {
    int32_t slot = -1;
    uint64_t handle = 0;
    AddInteractZoneRequest(int32_t s, uint64_t h) : slot(s), handle(h) {}
    void Execute(RequestContext*) override {
        // A full active list logs and leaves the zone unscored (Register's own refusal).
        if (InteractZone* zone = LiveZone(slot, handle)) (void)zone->Register();
    }
};

// Looks the zone up with SlotOf, not LiveZone, so a zone whose own handle changed after the post
// still gives its slot back. A slot that is already marked is left for
// LuaInteractZones_DrainDropped.
struct RemoveAndDestroyInteractZoneRequest : RequestWithType<RemoveAndDestroyInteractZoneRequest> {
    int32_t slot = -1;
    uint64_t handle = 0;
    RemoveAndDestroyInteractZoneRequest(int32_t s, uint64_t h) : slot(s), handle(h) {}
    void Execute(RequestContext*) override {
        // A second Destroy of the same zone finds its slot gone and changes nothing.
        if (ZoneSlot* s = SlotOf(slot, handle); s != nullptr && !s->dropRequested) FreeSlot(s);
    }
};

// --- boxes ----------------------------------------------------------------------------------

InteractZone* CheckZone(lua_State* L) {
    // Methods are called with the zone as argument 1, and they use the result without a null test:
    // the unbox error must leave the function, so whatever comes back is live.
    InteractZone* zone = LuaToInteractZone(L, 1);
    if (zone == nullptr) LuaRaiseUnboxError(L, 1, &g_LuaClassInteractZone);
    return zone;
}

// False also for a null object or one without a skeleton. A true result therefore proves both
// pointers, and SetPromptJoint dereferences them on the strength of it.
bool HasJoint(const goGameObject* object, const char* name) {
    return object != nullptr && object->skeleton != nullptr &&
           object->skeleton->FindJointByHash(StringHash64NoCase(name)) >= 0;
}

const char* NameOf(const goGameObject* object) {
    const char* name = object != nullptr ? object->GetName() : nullptr;
    return name != nullptr ? name : "<null>";
}

// The object, joint, free slot and request queue are all checked before anything is made, so a
// refused call leaves no zone behind. After that the order is box, zone, box contents,
// registration request.
int New(lua_State* L) {
    goGameObject* object = LuaToGameObject(L, 1);
    if (object == nullptr) LuaRaiseUnboxError(L, 1, LuaGameObjectClass());
    const char* joint = luaL_checkstring(L, 2);
    // Missing or nil gives type 0; otherwise only the low byte counts, so 257 becomes 1 and 256
    // becomes 0.
    const uint8_t type = lua_isnoneornil(L, 3) ? 0 : static_cast<uint8_t>(luaL_checkinteger(L, 3) & 0xFF);
    if (!HasJoint(object, joint))
        luaL_error(L, "Can't create InteractZone on invalid joint '%s' on GameObject '%s'", joint,
                   NameOf(object));
    // Takes the lowest free slot. Zones marked by the collector still occupy theirs until they are
    // drained, so the pool can be full although scripts hold fewer boxes than its capacity.
    int32_t slot = 0;
    while (slot < kInteractZoneCapacity && g_slots[slot].used) ++slot;
    if (slot == kInteractZoneCapacity) luaL_error(L, "Too many InteractZones (%d)", kInteractZoneCapacity);
    (void)LuaGetRequestQueue(L); // raises without a queue before anything is made

    // Allocated before the zone is constructed, so running out of Lua memory raises with no slot
    // taken. The allocation may start a collection, but Collect only marks slots, so the free slot
    // found above stays free.
    auto* body = static_cast<ZoneBoxBody*>(lua_newuserdata(L, sizeof(ZoneBoxBody)));
    body->tag = LuaBox_Tag(body, &g_LuaClassInteractZone);
    // The body names no zone until one exists. It has to be filled in before the metatable brings
    // "__gc", since Collect may then see the box at any time and must not read uninitialized
    // fields.
    body->handle = 0;
    body->slot = -1;
    body->unused = 0;
    LuaPushClassMetatable(L, &g_LuaClassInteractZone);
    lua_setmetatable(L, -2);

    ZoneSlot& s = g_slots[slot];
    InteractZone* zone = new (s.bytes) InteractZone(GameObjectId_Of(object), joint, type);
    s.used = true;
    s.dropRequested = false;
    // The slot takes its own copy of the handle, which SlotOf goes on comparing with even if the
    // zone's handle changes later.
    s.handle = zone->handle;
    ++g_used;
    body->handle = zone->handle;
    body->slot = slot;
    // The box works at once, but the zone is registered only when this request runs. Setters
    // called on it in between therefore take effect before registration.
    LuaPostRequest(L, AddInteractZoneRequest(slot, zone->handle));
    LuaRegisterUdataCleanup(L, -1);
    return 1;
}

int IsJointAssertAllowed(lua_State* L) {
    lua_pushboolean(L, 0);
    return 1;
}

int SonCanInteract(lua_State* L) {
    lua_pushboolean(L, InteractZones_SonCanInteract());
    return 1;
}

int IsSonInteractStarting(lua_State* L) {
    lua_pushboolean(L, InteractZones_IsSonInteractStarting());
    return 1;
}

int HandleSonInteractButtonPressed(lua_State* L) {
    struct HandleSonInteractButtonPressedRequest : RequestWithType<HandleSonInteractButtonPressedRequest> {
        void Execute(RequestContext*) override { InteractZones_RequestSonButton(); }
    };
    LuaPostRequest(L, HandleSonInteractButtonPressedRequest{});
    return 0;
}

int SonInteractButtonPressedOccupied(lua_State* L) {
    struct SonInteractButtonPressedOccupiedRequest
        : RequestWithType<SonInteractButtonPressedOccupiedRequest> {
        void Execute(RequestContext*) override { InteractZones_RequestSonButtonOccupied(); }
    };
    LuaPostRequest(L, SonInteractButtonPressedOccupiedRequest{});
    return 0;
}

// Destroy and "__gc": never raise. Destroy posts the removal; the collector only marks the slot,
// since it may run with no queue open or another client's queue installed.
int Destroy(lua_State* L) {
    // A value that is not a zone box, or one whose zone is gone, is ignored, so calling Destroy
    // again later does no harm.
    const ZoneBoxBody* body = BoxBody(L, 1);
    if (body == nullptr || LiveZone(body->slot, body->handle) == nullptr) return 0;
    // With a queue the zone stays live until the request runs, so other methods still work on it
    // until then. Without one the mark counts immediately: LiveZone returns null from here on, and
    // the object itself waits for the drain.
    if (RequestQueue* queue = LuaFindRequestQueue(L))
        queue->Push(RemoveAndDestroyInteractZoneRequest(body->slot, body->handle));
    else
        g_slots[body->slot].dropRequested = true;
    return 0;
}

int Collect(lua_State* L) {
    const ZoneBoxBody* body = BoxBody(L, 1);
    if (body == nullptr) return 0;
    // SlotOf is used so that a zone which is no longer live but still holds its slot is marked
    // too. If the zone was already freed, the handle no longer matches and nothing happens.
    if (ZoneSlot* s = SlotOf(body->slot, body->handle)) s->dropRequested = true;
    return 0;
}

// Frees the slot on the spot, marked or not, where Collect leaves that for the drain. A later
// "__gc" of the same box finds no matching slot.
void Cleanup(lua_State* L, int index) {
    const ZoneBoxBody* body = BoxBody(L, index);
    if (body == nullptr) return;
    if (ZoneSlot* s = SlotOf(body->slot, body->handle)) FreeSlot(s);
}

// --- switches -------------------------------------------------------------------------------

bool ArgBool(lua_State* L, int index) {
    return lua_toboolean(L, index) != 0;
}
// Only a given value of false turns the switch off: SetEnableSphereTest() turns it on. ArgBool
// reads a missing argument as false, so SetEnabled() disables the zone. In both, 0 counts as true,
// as usual in Lua.
bool ArgBoolDefaultTrue(lua_State* L, int index) {
    return lua_isnoneornil(L, index) || lua_toboolean(L, index) != 0;
}

// The bit and the value are template arguments, so each row of g_methods gets a plain function of
// its own and needs no extra data: Enable and Disable are the same body with On true and false.
template <uint8_t Bit, bool On> int SetState(lua_State* L) {
    CheckZone(L)->Set(Bit, On);
    return 0;
}
template <uint8_t Bit> int SetStateArg(lua_State* L) {
    InteractZone* zone = CheckZone(L);
    zone->Set(Bit, ArgBool(L, 2));
    return 0;
}
// Comparing with Want lets one body answer opposite questions: IsEnabled wants the bit set,
// IsDisabled wants it clear.
template <uint8_t Bit, bool Want> int IsState(lua_State* L) {
    lua_pushboolean(L, CheckZone(L)->Has(Bit) == Want);
    return 1;
}

// Changes one bit and keeps the others: clearing 0x04 in 0x05 leaves 0x01. The casts bring the
// result back from int, to which the operators widen a uint8_t.
void SetBit(uint8_t* flags, uint8_t bit, bool on) {
    *flags = on ? uint8_t(*flags | bit) : uint8_t(*flags & ~bit);
}
template <uint8_t Bit, bool On> int SetPrompt(lua_State* L) {
    SetBit(&CheckZone(L)->promptFlags, Bit, On);
    return 0;
}
template <uint8_t Bit> int SetPromptDefaultTrue(lua_State* L) {
    InteractZone* zone = CheckZone(L);
    SetBit(&zone->promptFlags, Bit, ArgBoolDefaultTrue(L, 2));
    return 0;
}
template <bool Want> int IsPrompt(lua_State* L) {
    lua_pushboolean(L, ((CheckZone(L)->promptFlags & kPromptEnabled) != 0) == Want);
    return 1;
}
template <uint8_t Bit> int SetRequirement(lua_State* L) {
    InteractZone* zone = CheckZone(L);
    SetBit(&zone->requirementFlags, Bit, ArgBool(L, 2));
    return 0;
}
template <uint8_t Bit> int SetRequirementDefaultTrue(lua_State* L) {
    InteractZone* zone = CheckZone(L);
    SetBit(&zone->requirementFlags, Bit, ArgBoolDefaultTrue(L, 2));
    return 0;
}

int SetAsCombatPrompt(lua_State* L) {
    CheckZone(L)->promptMode = 1;
    return 0;
}

int CanInteract(lua_State* L) {
    InteractZone* zone = CheckZone(L);
    // Only the current target or a zone on the secondary button is scored; for others the && skips
    // ComputeScore. A score of exactly 0 does not count as interactable.
    const bool candidate = zone->Has(kZoneCurrentTarget) || zone->Has(kZoneSecondaryButton);
    lua_pushboolean(L, candidate && zone->ComputeScore() > 0.0f);
    return 1;
}

int CanSeeHint(lua_State* L) {
    lua_pushboolean(L, CheckZone(L)->TestHint());
    return 1;
}

int CanSeeGlint(lua_State* L) {
    lua_pushboolean(L, CheckZone(L)->TestGlint());
    return 1;
}

int GetObjectName(lua_State* L) {
    lua_pushstring(L, CheckZone(L)->GetOwnerName());
    return 1;
}

// Stands in for three debug setters: their values are ignored, but a dead zone still raises as in
// the other methods.
int Nothing(lua_State* L) {
    (void)CheckZone(L);
    return 0;
}

// --- tags, icons and the prompt joint -------------------------------------------------------

int SetTags(lua_State* L) {
    InteractZone* zone = CheckZone(L);
    const int top = lua_gettop(L);
    // Argument 1 is the zone itself, so a single tag already means two arguments.
    if (top < 2) luaL_error(L, "Expected one or more tags");
    for (int i = 2; i <= top; ++i) {
        const char* tag = luaL_checkstring(L, i);
        // Tested before the room check, so a zone at its limit still accepts tags it already has,
        // and a repeated tag takes no second place.
        if (zone->HasTag(tag)) continue;
        // Tags added before the limit stay.
        if (!zone->HasTagRoom())
            luaL_error(L, "Exceeded InteractZone tag limit (%d)%s", kInteractTagLimit, "");
        zone->AddTag(tag);
    }
    return 0;
}

int ClearTags(lua_State* L) {
    InteractZone* zone = CheckZone(L);
    const int top = lua_gettop(L);
    if (top < 2) luaL_error(L, "Expected one or more tags");
    for (int i = 2; i <= top; ++i) zone->RemoveTag(luaL_checkstring(L, i));
    return 0;
}

int ClearAllTags(lua_State* L) {
    CheckZone(L)->ClearTags();
    return 0;
}

int HasTag(lua_State* L) {
    InteractZone* zone = CheckZone(L);
    lua_pushboolean(L, zone->HasTag(luaL_checkstring(L, 2)));
    return 1;
}

// The position is the kind number passed to GetPromptIcon and SetPromptIcon, so the order must
// follow the numbering of the prompt kinds.
constexpr const char* kIconKinds[kPromptKinds] = {"normal", "unavailable", "locked", "hint"};

int SetPromptIconSet(lua_State* L) {
    InteractZone* zone = CheckZone(L);
    if (!lua_istable(L, 2))
        luaL_error(
            L, "a table must be sent including the icon names for all types of prompts of interact zones");
    // Drops extra arguments, leaving the table on top at index 2; each field is then pushed above
    // it and popped again.
    lua_settop(L, 2);
    // Every kind is checked before any icon changes.
    for (const char* kind : kIconKinds) {
        lua_getfield(L, 2, kind);
        const int type = lua_type(L, -1);
        lua_pop(L, 1);
        // Numbers pass because lua_tostring in the second loop turns them into text. A missing
        // kind reads as nil and is refused, so the table must name all the kinds.
        if (type != LUA_TSTRING && type != LUA_TNUMBER)
            luaL_error(L, "icons are not set properly, make sure you have the icon type and name correct");
    }
    for (int32_t kind = 0; kind < kPromptKinds; ++kind) {
        lua_getfield(L, 2, kIconKinds[kind]);
        const char* name = lua_tostring(L, -1);
        // An icon that is already set is skipped by comparing hashes. The name belongs to the
        // value on the Lua stack, so it must be used before the pop below.
        if (StringHash64NoCase(name) != zone->GetPromptIcon(kind)) zone->SetPromptIcon(kind, name);
        lua_pop(L, 1);
    }
    return 0;
}

int SetPromptJoint(lua_State* L) {
    InteractZone* zone = CheckZone(L);
    const char* joint = luaL_checkstring(L, 2);
    // An owner that is gone has no skeleton to test against: refused like a missing joint.
    goGameObject* owner = InteractZones_ResolveOwner(zone->owner);
    // Passing this check also proves that owner and its skeleton are not null, which the lookup
    // below needs.
    if (!HasJoint(owner, joint))
        luaL_error(L, "SetPromptJoint: Invalid prompt joint '%s' for GameObject '%s'", joint, NameOf(owner));
    zone->SetPromptJointName(joint);
    // Looks up the zone's promptJointId, not the argument, so it has to come after
    // SetPromptJointName.
    const int32_t index = owner->skeleton->FindJointByHash(zone->promptJointId);
    // The index is stored in 16 bits. One that does not fit is stored as -1 instead of wrapping
    // round: 40000 is above 32767 and becomes -1.
    zone->promptJointIndex = static_cast<int16_t>(index >= 0 && index <= INT16_MAX ? index : -1);
    return 0;
}

bool Text(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length) {
    // With no capacity, the capacity - 1 below would wrap round to a huge length.
    if (capacity == 0) return false;
    const InteractZone* zone = LuaToInteractZone(L, index);
    // A value without a live zone still gets a text and a true result. snprintf returns the full
    // length even when it cuts the text: "InteractZone [owner=Door]" has 25 characters, so a
    // capacity of 16 holds 15 of them and the length is set to 15.
    const int n = zone != nullptr
                      ? std::snprintf(buffer, capacity, "InteractZone [owner=%s]", zone->GetOwnerName())
                      : std::snprintf(buffer, capacity, "(nil InteractZone reference)");
    if (n < 0) return false;
    *length = uint32_t(n) < capacity ? uint32_t(n) : capacity - 1;
    return true;
}

// --- the targeting template -----------------------------------------------------------------

constexpr float kDegrees = 3.14159265358979323846f / 180.0f;

// Lua's own formatter knows no precision, so the "%.2f" texts are formatted here.
[[noreturn]] void RaiseFormatted(lua_State* L, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Texts beyond 255 characters are cut. va_end comes before luaL_error because that call does not
// come back. The finished text goes through "%s", so a percent sign in it is not read as a format
// again.
void RaiseFormatted(lua_State* L, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    luaL_error(L, "%s", text);
    __builtin_unreachable();
}

// A missing argument reads as 0 too, so SetHintXZRange() sets the range to 0. Strings that hold a
// number are converted, as lua_tonumber does.
float ArgNumber(lua_State* L, int index) {
    return static_cast<float>(lua_tonumber(L, index)); // non-numbers read as 0
}

/// The tuning with one value replaced; the derived squares and cosines follow.
void Store(InteractZone* zone, int32_t which, float value) {
    // Works on a copy and hands the whole array to ApplyTuning, because writing one entry in place
    // would leave the derived values behind.
    float values[kTuneCount];
    std::memcpy(values, zone->tuning, sizeof values);
    values[which] = value;
    zone->ApplyTuning(values);
}

// The fixed part of one setter: the tuning index, whether scripts give degrees, and the whole
// error text. The constants below are passed to SetSingle by reference as template arguments,
// which makes one function for each.
struct SingleSetter {
    int32_t which;
    bool degrees;
    const char* message;
};
// NaN is refused with the negative values.
template <const SingleSetter& S> int SetSingle(lua_State* L) {
    InteractZone* zone = CheckZone(L);
    const float v = ArgNumber(L, 2);
    if (!(v >= 0.0f)) luaL_error(L, "%s", S.message);
    // Scripts speak in degrees and the tuning keeps radians: SetHintAngle(90) stores about 1.5708.
    // The sign is checked before the conversion.
    Store(zone, S.which, S.degrees ? v * kDegrees : v);
    return 0;
}

constexpr SingleSetter kHintXZ{kTune_HintXZ, false, "interact hint XZ range cannot be negative"};
constexpr SingleSetter kHintY{kTune_HintY, false, "interact hint Y range cannot be negative"};
constexpr SingleSetter kHintAngle{kTune_HintAngle, true, "interact hint angle range cannot be negative"};
constexpr SingleSetter kGlintXZ{kTune_GlintXZ, false, "interact glint XZ range cannot be negative"};
constexpr SingleSetter kGlintY{kTune_GlintY, false, "interact glint Y range cannot be negative"};
constexpr SingleSetter kGlintAngle{kTune_GlintAngle, true, "interact glint angle range cannot be negative"};
constexpr SingleSetter kShowXZ{kTune_ShowPromptXZ, false, "interact show prompt XZ range cannot be negative"};
constexpr SingleSetter kShowY{kTune_ShowPromptY, false, "interact show prompt Y range cannot be negative"};
constexpr SingleSetter kYWeight{kTune_YWeight, false, "interact Y range weight cannot be negative"};
constexpr SingleSetter kXZWeight{kTune_XZWeight, false, "interact XZ range weight cannot be negative"};
constexpr SingleSetter kFrontWeight{kTune_InteractFrontWeight, false,
                                    "interact front weight cannot be negative"};
constexpr SingleSetter kPlayerWeight{kTune_PlayerFrontWeight, false,
                                     "player forward angle weight cannot be negative"};
constexpr SingleSetter kCameraWeight{kTune_CameraFrontWeight, false,
                                     "camera forward angle weight cannot be negative"};
constexpr SingleSetter kFacingWeight{kTune_FacingWeight, false,
                                     "interact front player front angle weight cannot be negative"};
constexpr SingleSetter kOnScreenWeight{kTune_OnScreenWeight, false,
                                       "interact onscreen percent weight cannot be negative"};
constexpr SingleSetter kSightWeight{kTune_LineOfSightWeight, false,
                                    "interact line of sight weight cannot be negative"};
constexpr SingleSetter kTargetWeight{kTune_CurrentTargetWeight, false,
                                     "interact current target weight cannot be negative"};

int SetPlayerMaxYDifference(lua_State* L) {
    InteractZone* zone = CheckZone(L);
    const float v = ArgNumber(L, 2);
    if (!(v >= 0.0f)) luaL_error(L, "interact Y range weight cannot be negative"); // the Y weight's text
    // This limit is a field of its own, outside the tuning array, so it is written directly and
    // needs no ApplyTuning.
    zone->playerMaxYDifference = v;
    return 0;
}

/// (argument 2, argument 3) with three arguments or more, else (fallback, argument 2).
void ReadPair(lua_State* L, float fallback, float* a, float* b) {
    // The zone counts as an argument. SetYRange(2) has two and gives (0, 2); SetYRange(-1, 2) has
    // three and gives (-1, 2). A nil written out as the third argument still counts and reads as
    // 0.
    if (lua_gettop(L) > 2) {
        *a = ArgNumber(L, 2);
        *b = ArgNumber(L, 3);
    } else {
        *a = fallback;
        *b = ArgNumber(L, 2);
    }
}

// Names only the index of the minimum; the maximum must be the tuning entry right after it. The
// message needs exactly two floating-point places, since SetRange passes the two ends to it.
struct RangeSetter {
    int32_t minimum;
    bool degrees;
    const char* message;
};
// A NaN end is refused as a minimum above the maximum.
template <const RangeSetter& S> int SetRange(lua_State* L) {
    InteractZone* zone = CheckZone(L);
    float a, b;
    ReadPair(L, 0.0f, &a, &b);
    // Compared before the conversion, so the error shows the numbers the script gave: SetAngle(90,
    // 45) reports [90.00, 45.00] and not radians.
    if (!(a <= b)) RaiseFormatted(L, S.message, double(a), double(b));
    float values[kTuneCount];
    std::memcpy(values, zone->tuning, sizeof values);
    // Both ends go into one copy before ApplyTuning. Storing them one by one would pass through a
    // mixed range: moving [0, 2] to [3, 5] would first give [3, 2].
    values[S.minimum] = S.degrees ? a * kDegrees : a;
    values[S.minimum + 1] = S.degrees ? b * kDegrees : b;
    zone->ApplyTuning(values);
    return 0;
}

constexpr RangeSetter kYRange{kTune_YMin, false,
                              "interact Y range [%.2f, %.2f] min cannot be larger than max"};
constexpr RangeSetter kXZRange{kTune_XZMin, false,
                               "interact XZ range [%.2f, %.2f] min cannot be larger than max"};
constexpr RangeSetter kFrontRange{kTune_InteractFrontMin, true,
                                  "interact front angle range [%.2f, %.2f] min cannot be larger than max"};
constexpr RangeSetter kPlayerRange{kTune_PlayerFrontMin, true,
                                   "player front angle range [%.2f, %.2f] min cannot be larger than max"};
constexpr RangeSetter kCameraRange{kTune_CameraFrontMin, true,
                                   "camera front angle range [%.2f, %.2f] min cannot be larger than max"};
constexpr RangeSetter kFacingRange{
    kTune_FacingMin, true,
    "interact front player front angle range [%.2f, %.2f] min cannot be larger than max"};

// NaN fails these comparisons, so it counts as outside.
bool WithinUnit(float a, float b) {
    return a >= 0.0f && a <= 1.0f && b >= 0.0f && b <= 1.0f;
}

// The first value is the larger one: the score counts down from it.
int SetOnScreenPercent(lua_State* L) {
    InteractZone* zone = CheckZone(L);
    float a, b;
    // With one argument the missing first value is 1, so SetOnScreenPercent(0.25) means (1, 0.25),
    // running down from fully on screen.
    ReadPair(L, 1.0f, &a, &b);
    if (!(a >= b))
        RaiseFormatted(L, "interact onscreen percent range [%.2f, %.2f] min cannot be smaller than max",
                       double(a), double(b));
    if (!WithinUnit(a, b))
        RaiseFormatted(L, "interact onscreen percent range [%.2f, %.2f] values must be within [0,1]",
                       double(a), double(b));
    float values[kTuneCount];
    std::memcpy(values, zone->tuning, sizeof values);
    values[kTune_OnScreenMin] = a;
    values[kTune_OnScreenMax] = b;
    zone->ApplyTuning(values);
    return 0;
}

// Settings of SetTemplateValues that stand alone and are stored without conversion. The name
// completes the error text "interact %s cannot be negative".
struct PlainKey {
    int32_t which;
    const char* name;
};
constexpr PlainKey kPlainKeys[] = {
    {kTune_HintXZ, "hint XZ range"},
    {kTune_HintY, "hint Y range"},
    {kTune_HintAngle, "hint angle"},
    {kTune_GlintXZ, "glint XZ range"},
    {kTune_GlintY, "glint Y range"},
    {kTune_GlintAngle, "glint angle"},
    {kTune_ShowPromptXZ, "show prompt XZ range"},
    {kTune_ShowPromptY, "show prompt Y range"},
    {kTune_LineOfSightWeight, "line of sight weight"},
    {kTune_CurrentTargetWeight, "current target weight"},
};
// Stands for three neighbouring tuning entries: minimum, maximum and weight, in that order.
// SetTemplateValues reaches the last two by adding 1 and 2, so the tuning indices must stay
// together.
struct GroupKey {
    int32_t minimum;
    bool degrees;
    const char* name;
};
constexpr GroupKey kGroups[] = {
    {kTune_YMin, false, "Y range"},
    {kTune_XZMin, false, "XZ range"},
    {kTune_InteractFrontMin, true, "front angle"},
    {kTune_PlayerFrontMin, true, "Player front angle"},
    {kTune_CameraFrontMin, true, "Camera front angle"},
    {kTune_FacingMin, true, "Player front-interact front angle"},
};

/// The value under the template key of that tuning index when it reads as a number.
bool TableNumber(lua_State* L, int32_t which, float* out) {
    // Reads the table at stack index 2, which the caller must have checked. When the entry is not
    // a number, out is left alone, so the default already there stands.
    lua_getfield(L, 2, kInteractTuningKeys[which]);
    const bool taken = lua_isnumber(L, -1) != 0;
    if (taken) *out = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return taken;
}

// From fresh defaults, applied only once every check has passed. A grouped angle's weight given
// in the table is turned into radians with its angles.
int SetTemplateValues(lua_State* L) {
    InteractZone* zone = CheckZone(L);
    float values[kTuneCount];
    InteractZoneTuning_InitDefaults(values);
    if (!lua_istable(L, 2)) luaL_error(L, "a table must be sent to set template values");
    lua_settop(L, 2);
    for (const PlainKey& key : kPlainKeys) {
        lua_getfield(L, 2, kInteractTuningKeys[key.which]);
        // Only nil keeps the default here; another value that is not a number reads as 0. The
        // groups below differ: there such a value keeps the default.
        if (!lua_isnil(L, -1)) values[key.which] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        if (!(values[key.which] >= 0.0f)) luaL_error(L, "interact %s cannot be negative", key.name);
    }
    for (const GroupKey& group : kGroups) {
        for (int32_t i = 0; i < 3; ++i) {
            float v;
            if (TableNumber(L, group.minimum + i, &v))
                values[group.minimum + i] = group.degrees ? v * kDegrees : v;
        }
        // The ends are checked after merging with the defaults, so a table that gives only a
        // minimum is compared with the default maximum and may be refused for it.
        const float minimum = values[group.minimum], maximum = values[group.minimum + 1];
        if (!(minimum <= maximum))
            RaiseFormatted(L, "interact %s [%.2f, %.2f] min cannot be larger than max", group.name,
                           double(minimum), double(maximum));
        if (!(values[group.minimum + 2] >= 0.0f))
            luaL_error(L, "interact %s weight cannot be negative", group.name);
    }
    // The on-screen values run the other way round and are fractions, so they are read apart from
    // the groups, without conversion and with the opposite order check.
    for (int32_t i = 0; i < 3; ++i) {
        float v;
        if (TableNumber(L, kTune_OnScreenMin + i, &v)) values[kTune_OnScreenMin + i] = v;
    }
    const float first = values[kTune_OnScreenMin], second = values[kTune_OnScreenMax];
    if (!(first >= second))
        luaL_error(L,
                   "for on screen percent only, min value and max value needs to be exchanged because of how "
                   "score is calculated");
    if (!WithinUnit(first, second))
        RaiseFormatted(L, "interact onscreen percent range [%.2f, %.2f] values must be within [0,1]",
                       double(first), double(second));
    zone->ApplyTuning(values); // derived values, then the sparkle
    return 0;
}

// The hashes are computed at compile time, and constinit makes the build fail if they cannot be.
// The null row ends the table.
constinit LuaClassFunctionEntry g_functions[] = {
    {StringHash64("New"), "New", &New},
    {StringHash64("IsJointAssertAllowed"), "IsJointAssertAllowed", &IsJointAssertAllowed},
    {StringHash64("SonCanInteract"), "SonCanInteract", &SonCanInteract},
    {StringHash64("IsSonInteractStarting"), "IsSonInteractStarting", &IsSonInteractStarting},
    {StringHash64("HandleSonInteractButtonPressed"), "HandleSonInteractButtonPressed",
     &HandleSonInteractButtonPressed},
    {StringHash64("SonInteractButtonPressedOccupied"), "SonInteractButtonPressedOccupied",
     &SonInteractButtonPressedOccupied},
    {0, nullptr, nullptr},
};

// A template with two arguments must be put in parentheses in a row, as in
// (&SetState<kZoneEnabled, true>); otherwise the preprocessor takes the comma as the start of a
// third macro argument.
#define ROW(name, fn)                                                                                        \
    { StringHash64(name), name, fn }
constinit LuaClassFunctionEntry g_methods[] = {
    ROW("Destroy", &Destroy),
    ROW("Enable", (&SetState<kZoneEnabled, true>)),
    ROW("Disable", (&SetState<kZoneEnabled, false>)),
    ROW("SetEnabled", &SetStateArg<kZoneEnabled>),
    ROW("IsEnabled", (&IsState<kZoneEnabled, true>)),
    ROW("IsDisabled", (&IsState<kZoneEnabled, false>)),
    ROW("Lock", (&SetState<kZoneLocked, true>)),
    ROW("Unlock", (&SetState<kZoneLocked, false>)),
    ROW("IsLocked", (&IsState<kZoneLocked, true>)),
    ROW("IsUnlocked", (&IsState<kZoneLocked, false>)),
    ROW("EnablePrompt", (&SetPrompt<kPromptEnabled, true>)),
    ROW("DisablePrompt", (&SetPrompt<kPromptEnabled, false>)),
    ROW("IsPromptEnabled", &IsPrompt<true>),
    ROW("IsPromptDisabled", &IsPrompt<false>),
    ROW("SetManuallyFilteredOut", &SetStateArg<kZoneFilteredOut>),
    ROW("SetUsesSecondaryButton", &SetStateArg<kZoneSecondaryButton>),
    ROW("SetRequiresSonUnoccupied", &SetStateArg<kZoneRequiresSonUnoccupied>),
    ROW("IsSonUnoccupiedRequired", (&IsState<kZoneRequiresSonUnoccupied, true>)),
    ROW("SetRequiresPlayerGrounded", &SetRequirement<kRequireGrounded>),
    ROW("SetRequiresCriticalBanterComplete", &SetRequirement<kRequireBanterComplete>),
    ROW("SetAsInteractFromBoat", (&SetState<kZoneFromBoat, true>)),
    ROW("SetAsSonInteract", (&SetState<kZoneSonInteract, true>)),
    ROW("SetAsCombatPrompt", &SetAsCombatPrompt),
    ROW("SetEnableSphereTest", &SetRequirementDefaultTrue<kRequireSphereTest>),
    ROW("SetEnableLineOfSightTest", &SetRequirementDefaultTrue<kRequireLineOfSight>),
    ROW("SetInteractTraversalAllowed", &SetPromptDefaultTrue<kPromptTraversalAllowed>),
    ROW("SetInteractCarryAllowed", &SetPromptDefaultTrue<kPromptCarryAllowed>),
    ROW("CanInteract", &CanInteract),
    ROW("PlayerCanInteract", &CanInteract),
    ROW("CanSeeHint", &CanSeeHint),
    ROW("PlayerCanSeeHint", &CanSeeHint),
    ROW("CanSeeGlint", &CanSeeGlint),
    ROW("GetObjectName", &GetObjectName),
    ROW("SetTags", &SetTags),
    ROW("ClearTags", &ClearTags),
    ROW("ClearAllTags", &ClearAllTags),
    ROW("HasTag", &HasTag),
    ROW("SetPromptIconSet", &SetPromptIconSet),
    ROW("SetPromptJoint", &SetPromptJoint),
    ROW("SetDebugAddToTableDistance", &Nothing),
    ROW("SetDebugShowInfoDistance", &Nothing),
    ROW("SetDebugOffset", &Nothing),
    ROW("SetHintXZRange", &SetSingle<kHintXZ>),
    ROW("SetHintYRange", &SetSingle<kHintY>),
    ROW("SetHintAngle", &SetSingle<kHintAngle>),
    ROW("SetGlintXZRange", &SetSingle<kGlintXZ>),
    ROW("SetGlintYRange", &SetSingle<kGlintY>),
    ROW("SetGlintAngle", &SetSingle<kGlintAngle>),
    ROW("SetShowPromptXZRange", &SetSingle<kShowXZ>),
    ROW("SetShowPromptYRange", &SetSingle<kShowY>),
    ROW("SetYRangeWeight", &SetSingle<kYWeight>),
    ROW("SetXZRangeWeight", &SetSingle<kXZWeight>),
    ROW("SetAngleWeight", &SetSingle<kFrontWeight>),
    ROW("SetInteractFrontAngleWeight", &SetSingle<kFrontWeight>),
    ROW("SetPlayerFrontAngleWeight", &SetSingle<kPlayerWeight>),
    ROW("SetCameraFrontAngleWeight", &SetSingle<kCameraWeight>),
    ROW("SetInteractFrontPlayerFrontAngleWeight", &SetSingle<kFacingWeight>),
    ROW("SetOnScreenPercentWeight", &SetSingle<kOnScreenWeight>),
    ROW("SetLineOfSightWeight", &SetSingle<kSightWeight>),
    ROW("SetCurrentTargetWeight", &SetSingle<kTargetWeight>),
    ROW("SetPlayerMaxYDifference", &SetPlayerMaxYDifference),
    ROW("SetYRange", &SetRange<kYRange>),
    ROW("SetXZRange", &SetRange<kXZRange>),
    ROW("SetAngle", &SetRange<kFrontRange>),
    ROW("SetInteractFrontAngle", &SetRange<kFrontRange>),
    ROW("SetPlayerFrontAngle", &SetRange<kPlayerRange>),
    ROW("SetCameraFrontAngle", &SetRange<kCameraRange>),
    ROW("SetInteractFrontPlayerFrontAngle", &SetRange<kFacingRange>),
    ROW("SetOnScreenPercent", &SetOnScreenPercent),
    ROW("SetTemplateValues", &SetTemplateValues),
    {0, nullptr, nullptr},
};
#undef ROW

constexpr LuaClassMetamethodEntry kMetamethods[] = {
    {"__gc", &Collect},
    {nullptr, nullptr},
};

constinit bool g_ready = false;

} // namespace

void LuaInteractZoneClassInit() {
    // A second call does nothing, so the tables are attached once however often this is called.
    if (g_ready) return;
    g_ready = true;
    LuaClass_AttachRows(&g_LuaClassInteractZone, kLuaRowsFunctions, g_functions);
    LuaClass_AttachRows(&g_LuaClassInteractZone, kLuaRowsMethods, g_methods);
    g_LuaClassInteractZone.m_metamethods = kMetamethods;
    g_LuaClassInteractZone.m_toString = &Text;
    g_LuaClassInteractZone.m_toStringDebugger = &Text;
    g_LuaClassInteractZone.m_cleanup = &Cleanup;
}

const LuaClassDesc* LuaInteractZoneClass() {
    return &g_LuaClassInteractZone;
}

// Null for a value of another type or class and for a zone that is gone, without raising. The
// pointer leads into the pool and is good only until the slot is freed, so keep the handle, not
// the pointer, over a longer time.
InteractZone* LuaToInteractZone(lua_State* L, int index) {
    const ZoneBoxBody* body = BoxBody(L, index);
    return body != nullptr ? LiveZone(body->slot, body->handle) : nullptr;
}

InteractZone* LuaCheckInteractZone(lua_State* L, int index) {
    InteractZone* zone = LuaToInteractZone(L, index);
    if (zone == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassInteractZone);
    return zone;
}

// 0 means no live zone; it cannot be mistaken for one, since SlotOf refuses handle 0.
uint64_t LuaInteractZone_HandleOf(lua_State* L, int index) {
    const InteractZone* zone = LuaToInteractZone(L, index);
    return zone != nullptr ? zone->handle : 0;
}

// Finishes what Collect, and Destroy without a queue, only marked: destructors run here, outside
// the collector. Until it is called, marked zones keep their slots and New cannot reuse them. No
// InteractZone pointer to a marked zone may be used after it.
void LuaInteractZones_DrainDropped() {
    for (ZoneSlot& s : g_slots)
        if (s.used && s.dropRequested) FreeSlot(&s);
}

int32_t LuaInteractZones_PoolCount() {
    return g_used;
}
