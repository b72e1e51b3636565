/*
 * Backs the POI script class: script calls gather the waypoint server's active points, narrow them
 * by distance and advertised names, and return fresh boxes. A box carries only a serial, so
 * methods and getters resolve it through CheckPOI before they touch the point. A search flows from
 * the argument readers into a POITypeList, then through POI_FindNearest and its bounded
 * POINearestList, whose farthest-first order is reversed on the way out. Disengage shares the
 * claim state, holder and held, with the puppeteer code. LuaPOIClassInit must have attached the
 * row tables before scripts can call anything here.
 */
#include "lua/api/ai/lua_poi.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/ai/lua_puppeteer.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/lua_maya_lua_table.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "nav/wyp_poi_client.h"
#include "nav/wyp_server.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace poi_class {

// Set by the first LuaPOIClassInit, so a second call attaches nothing again.
bool g_ready = false;

// An empty name hashes to 0 without reaching the hash function, so the last empty name of "Sit:"
// in a list equals the one in an advertisement such as "Lean:".
uint64_t TokenHash(const char* text, int32_t length) {
    return length > 0 ? StringHash64NoCaseN(text, size_t(length)) : 0;
}

// The ':'-separated names of a text: a run of ':' is one separator, a leading run is skipped and
// a trailing separator gives a last empty name.
template <class Visit> void ForEachToken(const char* text, Visit&& visit) {
    // "::Sit::Lean:" visits "Sit" with length 3, "Lean" with length 4, then an empty name. The
    // visitor gets a pointer into the text itself, with no terminator after the name, so it must
    // honour the length.
    const char* p = text;
    while (*p == ':') ++p;
    // An empty text, or one made only of ':', visits nothing at all rather than one empty name.
    if (*p == '\0') return;
    for (;;) {
        const char* start = p;
        while (*p != '\0' && *p != ':') ++p;
        visit(start, int32_t(p - start));
        if (*p == '\0') return;
        while (*p == ':') ++p;
        if (*p == '\0') return visit(p, 0);
    }
}

// The value that identifies a point: LuaPushPOI stores it in the box and LuaToPOI compares against
// it, so both must go through here.
uint64_t PointSerial(const wypLuaPOIClient* point) {
    return point->serial;
}

// The active points of interest of the waypoint server, context by context in order.
void GatherPoints(std::vector<wypLuaPOIClient*>* out) {
    // With no server the output stays as it was: searches then give an empty table and boxes
    // resolve to null.
    wypServer* server = wypServer_Get();
    if (server == nullptr) return;
    for (int32_t i = 0; i < server->activeContexts.count; ++i) {
        const auto* context = static_cast<const wypServerContext*>(server->activeContexts.entries[i]);
        const uint32_t count = context->ActiveCount(kWypKindPointOfInterest);
        for (uint32_t k = 0; k < count; ++k)
            out->push_back(static_cast<wypLuaPOIClient*>(context->ActiveAt(kWypKindPointOfInterest, k)));
    }
}

// Anything but a vector, nil included, becomes the origin with w 1, so a wrong position argument
// raises no error.
Vec4 PositionArg(lua_State* L, int index) {
    return LuaIsVector(L, index) ? LuaToVectorPoint(L, index) : Vec4_Set(0, 0, 0, 1);
}

// Leaves one table on the stack: the points at keys 1 to n, nearest first, and an empty table
// rather than nil when nothing passes.
int PushFound(lua_State* L, Vec4 position, float radius, const POITypeList& types) {
    std::vector<wypLuaPOIClient*> points;
    GatherPoints(&points);
    wypLuaPOIClient* nearest[kPOIFindLimit];
    const int32_t n =
        POI_FindNearest(points.data(), int32_t(points.size()), position, radius, types, nearest);
    lua_createtable(L, n, 0);
    for (int32_t i = 0; i < n; ++i) {
        LuaPushPOI(L, nearest[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// Only the type is checked and the value is dropped: nil or a missing argument passes, while a
// value that cannot become an integer raises Lua's argument error.
void OptionalInteger(lua_State* L, int index) {
    if (!lua_isnoneornil(L, index)) (void)luaL_checkinteger(L, index);
}

int FindAll(lua_State* L) {
    const Vec4 position = PositionArg(L, 1);
    const float radius = float(luaL_checknumber(L, 2));
    OptionalInteger(L, 3);
    POITypeList all;
    // Unfiltered, so points that advertise nothing are found too.
    all.filtered = false;
    return PushFound(L, position, radius, all);
}

// Names come from a table or from one ':'-separated string. A table without flags matches any of
// its names, while a string is match-only. With neither, the list stays empty but filtered, so any
// point with a non-empty advertisement passes.
int FindAdvertising(lua_State* L) {
    const Vec4 position = PositionArg(L, 1);
    const float radius = float(luaL_checknumber(L, 2));
    POITypeList types;
    if (lua_istable(L, 3)) {
        lua_getfield(L, 3, "Type");
        OptionalInteger(L, lua_gettop(L));
        lua_getfield(L, 3, "MatchAll");
        const bool all = lua_toboolean(L, -1) != 0;
        lua_getfield(L, 3, "MatchOnly");
        const bool only = lua_toboolean(L, -1) != 0;
        lua_pop(L, 3);
        // MatchOnly wins when both flags are set.
        types.mode = only ? POITypeList::kMatchOnly : all ? POITypeList::kMatchAll : POITypeList::kMatchAny;
        bool dropped = false;
        const int n = int(lua_rawlen(L, 3));
        for (int i = 1; i <= n; ++i) {
            lua_pushinteger(L, i);
            lua_gettable(L, 3);
            if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
                size_t length = 0;
                // lua_tolstring converts a number to a string in place. It works on the pushed
                // copy here, so the script's table keeps its number.
                const char* name = lua_tolstring(L, -1, &length);
                // Add stands first so that it runs even after a name was dropped: a later, shorter
                // name may still fit the byte limit.
                dropped = !types.Add(name, int32_t(length)) || dropped;
            }
            lua_pop(L, 1);
        }
        if (dropped) tb::DebugPrintf("POI.FindAdvertising: more than 16 types; the rest are ignored\n");
    } else {
        const char* text = luaL_optstring(L, 3, nullptr);
        OptionalInteger(L, 4);
        if (text != nullptr && !POITypeList_Parse(text, &types))
            tb::DebugPrintf("POI.FindAdvertising: the types \"%.64s\" pass 16 names or 512 bytes; the rest "
                            "are ignored\n",
                            text);
    }
    return PushFound(L, position, radius, types);
}

// The pointer comes from a fresh walk of the active points, so use it within the call and do not
// store it.
wypLuaPOIClient* CheckPOI(lua_State* L) {
    wypLuaPOIClient* point = LuaToPOI(L, 1);
    if (point == nullptr) LuaRaiseUnboxError(L, 1, &g_LuaClassPOI);
    return point;
}

// Stack index 1 is the POI itself, so the creature at index 2 is argument 1 as a script's method
// call counts it.
goSoldier* CheckCreature(lua_State* L) {
    goSoldier* creature = LuaToSoldier(L, 2);
    if (creature == nullptr) luaL_error(L, "Expected creature in argument 1");
    return creature;
}

// Gives the id in the form that a point's holder is compared with, or 0 when the creature has no
// game object.
uint64_t CreatureId(const goSoldier* creature) {
    return creature->gameObject != nullptr ? GameObjectId_Of(creature->gameObject) : 0;
}

int GetGameObject(lua_State* L) {
    LuaPushGameObjectHandle(L, CheckPOI(L)->owner);
    return 1;
}

int GetName(lua_State* L) {
    lua_pushstring(L, CheckPOI(L)->pointName);
    return 1;
}

int GetStageName(lua_State* L) {
    lua_pushstring(L, CheckPOI(L)->stageName);
    return 1;
}

// Builds a set, not a list: each flag name is a key with the value true, so a script can index it
// by name.
int GetUserFlags(lua_State* L) {
    const wypLuaPOIClient* point = CheckPOI(L);
    lua_createtable(L, 0, point->GetUserFlagCount());
    for (int32_t i = 0; i < point->GetUserFlagCount(); ++i) {
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, point->GetUserFlag(i));
    }
    return 1;
}

int GetLuaTableAttribute(lua_State* L) {
    const wypLuaPOIClient* point = CheckPOI(L);
    // Attribute names keep their case here.
    const uint64_t hash = StringHash64(luaL_checkstring(L, 2));
    // A point without an owner returns no value, which a script sees as nil when it assigns the
    // result.
    return point->owner != nullptr ? LuaPushTableAttribute(L, point->owner, hash) : 0;
}

int Engage(lua_State* L) {
    wypLuaPOIClient* point = CheckPOI(L);
    lua_pushboolean(L, point->TryClaim(CheckCreature(L)));
    return 1;
}

int Disengage(lua_State* L) {
    wypLuaPOIClient* point = CheckPOI(L);
    goSoldier* creature = CheckCreature(L);
    // Only the creature that holds the point can let it go; for another one nothing changes and
    // the script gets false.
    const bool mine = point->held != 0 && point->holder == CreatureId(creature);
    if (mine) {
        // Puppeteer_ClearClaim finds the puppet through holder, so holder must still be set here.
        // Only held is cleared afterwards.
        Puppeteer_ClearClaim(point);
        point->held = 0;
    }
    lua_pushboolean(L, mine);
    return 1;
}

int IsInvolved(lua_State* L) {
    const wypLuaPOIClient* point = CheckPOI(L);
    lua_pushboolean(L, point->holder == CreatureId(CheckCreature(L)));
    return 1;
}

int SendEvent(lua_State* L) {
    wypLuaPOIClient* point = CheckPOI(L);
    const char* event = luaL_checkstring(L, 2);
    point->eventCounters[1] = point->eventCounters[0];
    // A longer event is cut so that the terminator below still fits in the buffer.
    const size_t n = strnlen(event, sizeof point->receivedEvent - 1);
    std::memcpy(point->receivedEvent, event, n);
    point->receivedEvent[n] = '\0';
    return 0;
}

int ResetApproachTimer(lua_State* L) {
    CheckPOI(L)->stuckTime = 0.0f;
    return 0;
}

int Type(lua_State* L) {
    lua_pushstring(L, CheckPOI(L)->pointType);
    return 1;
}
int Advertisement(lua_State* L) {
    lua_pushstring(L, CheckPOI(L)->advertisedTags);
    return 1;
}
int FeatureEvent(lua_State* L) {
    lua_pushstring(L, CheckPOI(L)->eventName);
    return 1;
}

// Both sides are resolved to their points, so two separate boxes of one point are equal although
// they are different userdata.
int Equal(lua_State* L) {
    lua_pushboolean(L, LuaToPOI(L, 1) == LuaToPOI(L, 2));
    return 1;
}

int IsNil(lua_State* L) {
    lua_pushboolean(L, LuaToPOI(L, 1) == nullptr);
    return 1;
}

// Makes a new box in the target state from the live point. If the box no longer resolves, nothing
// is pushed there and false is returned.
bool Transfer(lua_State* source, int index, lua_State* target) {
    wypLuaPOIClient* point = LuaToPOI(source, index);
    if (point == nullptr) return false;
    LuaPushPOI(target, point);
    return true;
}

constexpr LuaClassMetamethodEntry kMetamethods[] = {
    {"__eq", &Equal},
    {"__isnil", &IsNil},
    {nullptr, nullptr},
};

// Hash, script name and function all come from one identifier, so renaming a function here also
// renames what scripts call.
#define POI_ROW(name)                                                                                        \
    { StringHash64(#name), #name, &name }
LuaClassFunctionEntry g_statics[] = {
    POI_ROW(FindAll),
    POI_ROW(FindAdvertising),
    {0, nullptr, nullptr},
};
LuaClassFunctionEntry g_methods[] = {
    POI_ROW(GetGameObject),
    POI_ROW(GetName),
    POI_ROW(GetStageName),
    POI_ROW(GetUserFlags),
    POI_ROW(GetLuaTableAttribute),
    POI_ROW(Engage),
    POI_ROW(Disengage),
    POI_ROW(IsInvolved),
    POI_ROW(SendEvent),
    POI_ROW(ResetApproachTimer),
    {0, nullptr, nullptr},
};
LuaClassFunctionEntry g_getters[] = {
    POI_ROW(Type),
    POI_ROW(Advertisement),
    POI_ROW(FeatureEvent),
    {0, nullptr, nullptr},
};
#undef POI_ROW

} // namespace poi_class

bool POITypeList::Add(const char* name, int32_t length) {
    // Both limits are tested before anything is written, so a refused name leaves the list
    // unchanged. A name of 3 letters costs 4 bytes, and a single name can have at most 511.
    if (count >= kMaxNames || bytes + length + 1 > kMaxBytes) return false;
    hashes[count++] = poi_class::TokenHash(name, length);
    bytes += length + 1;
    return true;
}

// The list is reset first, which puts the mode back to match-only and filtered back to true; a
// caller that wants another mode must set it after parsing.
bool POITypeList_Parse(const char* text, POITypeList* out) {
    *out = POITypeList{};
    bool kept = true;
    poi_class::ForEachToken(text,
                            [&](const char* name, int32_t length) { kept = out->Add(name, length) && kept; });
    return kept;
}

bool POI_Matches(const char* advertisement, const POITypeList& types) {
    // The order of these three tests matters: an unfiltered list passes even an empty
    // advertisement, an empty advertisement fails every filtered list, and a list without names
    // passes whatever else is advertised.
    if (!types.filtered) return true;
    if (advertisement[0] == '\0') return false;
    if (types.count == 0) return true;
    // An advertisement holds at most 127 characters: 64 names at most.
    uint64_t tokens[64];
    int32_t n = 0;
    poi_class::ForEachToken(advertisement, [&](const char* name, int32_t length) {
        // The bound keeps writes inside the array whatever the length of the text passed in.
        if (n < 64) tokens[n++] = poi_class::TokenHash(name, length);
    });
    const uint64_t* begin = tokens;
    const uint64_t* end = tokens + n;
    switch (types.mode) {
    case POITypeList::kMatchAny:
        for (int32_t i = 0; i < types.count; ++i)
            if (std::find(begin, end, types.hashes[i]) != end) return true;
        return false;
    case POITypeList::kMatchAll: {
        int32_t matches = 0;
        for (int32_t i = 0; i < types.count; ++i) matches += int32_t(std::count(begin, end, types.hashes[i]));
        return matches >= types.count;
    }
    case POITypeList::kMatchOnly:
    default: {
        // The order of names does not matter but their number does: for a list of Sit and Lean,
        // "Lean:Sit" passes and "Sit:Lean:Talk" fails here with 3 against 2.
        if (n != types.count) return false;
        // Each listed name must be among the names: A:A is not A:B.
        int32_t present = 0;
        for (int32_t i = 0; i < types.count; ++i) present += std::find(begin, end, types.hashes[i]) != end;
        return present == n;
    }
    }
}

void POINearestList::Clear() {
    std::memset(entries, 0, sizeof entries);
    count = 0;
}

bool POINearestList::Offer(wypLuaPOIClient* point, float distance) {
    if (count == kPOIFindLimit) {
        // The farthest entry sits at index 0, so one comparison decides. The negated form also
        // refuses a NaN distance once the list is full.
        if (!(distance < entries[0].distance)) return false;
        std::memmove(entries, entries + 1, sizeof(Entry) * size_t(count - 1));
        --count;
    }
    // After every entry at least as far: an equal one offered earlier stays nearer the front.
    int32_t at = 0;
    while (at < count && entries[at].distance >= distance) ++at;
    // With distances 9, 4, 4, 1 held, a new 4 stops at index 3: the 1 moves up to index 4 and the
    // new entry lands behind the older equal ones. The ranges overlap, hence memmove.
    std::memmove(entries + at + 1, entries + at, sizeof(Entry) * size_t(count - at));
    entries[at] = Entry{point, distance, 0};
    ++count;
    return true;
}

int32_t POINearestList::NearestFirst(wypLuaPOIClient** out) const {
    for (int32_t i = 0; i < count; ++i) out[i] = entries[count - 1 - i].point;
    return count;
}

int32_t POI_FindNearest(wypLuaPOIClient* const* points, int32_t count, Vec4 position, float radius,
                        const POITypeList& types, wypLuaPOIClient** out) {
    // The entries start out unset; only those below count are read.
    POINearestList nearest;
    const float radiusSq = radius * radius;
    for (int32_t i = 0; i < count; ++i) {
        wypLuaPOIClient* point = points[i];
        if (point == nullptr) continue;
        // Squared distances keep the order of distances.
        float distanceSq = 0.0f;
        // Without a distance test each distance stays 0, so the list keeps the first 25 passing
        // points and refuses later ones, as 0 < 0 is false. They come out in reverse order of
        // meeting.
        if (radius > 0.0f) {
            const Vec4 d = Vec4_Sub(point->Frame().r[3], position);
            distanceSq = Vec4_GetX(Vec4_Dot3(d, d));
            // A point exactly on the radius is kept: with radius 2 and distance 2 the test is 4 >
            // 4.
            if (distanceSq > radiusSq) continue;
        }
        // Splitting and hashing the advertisement costs more than the distance test, so it is done
        // only for points in range.
        if (!POI_Matches(point->advertisedTags, types)) continue;
        nearest.Offer(point, distanceSq);
    }
    return nearest.NearestFirst(out);
}

void LuaPOIClassInit() {
    if (poi_class::g_ready) return;
    poi_class::g_ready = true;
    LuaClass_AttachRows(&g_LuaClassPOI, kLuaRowsFunctions, poi_class::g_statics);
    LuaClass_AttachRows(&g_LuaClassPOI, kLuaRowsMethods, poi_class::g_methods);
    LuaClass_AttachRows(&g_LuaClassPOI, kLuaRowsGetters, poi_class::g_getters);
    g_LuaClassPOI.m_metamethods = poi_class::kMetamethods;
    g_LuaClassPOI.m_transfer = &poi_class::Transfer;
}

wypLuaPOIClient* LuaToPOI(lua_State* L, int index) {
    // The size is checked before the two words are read, so smaller userdata of another kind gives
    // null instead of a read past its end.
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) < 2 * sizeof(uint64_t)) return nullptr;
    const auto* body = static_cast<const uint64_t*>(lua_touserdata(L, index));
    if (LuaBox_Decode(body) != &g_LuaClassPOI) return nullptr;
    std::vector<wypLuaPOIClient*> points;
    // Each resolve walks all active points, and one that has been deactivated is not found even if
    // it still exists.
    poi_class::GatherPoints(&points);
    for (wypLuaPOIClient* point : points)
        if (poi_class::PointSerial(point) == body[1]) return point;
    return nullptr;
}

void LuaPushPOI(lua_State* L, const wypLuaPOIClient* point) {
    if (point == nullptr) return lua_pushnil(L);
    LuaPushWordBox(L, &g_LuaClassPOI, poi_class::PointSerial(point));
}
