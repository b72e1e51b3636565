// The "World" library's environment events (posted as a request that hands the record to the
// frame's event list), its search for game objects by marker id and its two view queries.
// VM thread.
#include "lua/api/world/lua_world_collision.h"

#include "core/math/mat44.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/pickups/combat_status.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_requests.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/requests/request.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"

#include <cstring>

/// Appends the record to the frame's environment-event list when the request queue runs.
struct alignas(16) QueueEnvironmentEventRequest : RequestWithType<QueueEnvironmentEventRequest> {
    // The request keeps its own copy of the record, so the caller's local can go out of scope
    // before the queue runs.
    explicit QueueEnvironmentEventRequest(const EnvironmentEventRecord& r) : record(r) {}
    void Execute(RequestContext*) override { (void)EnvironmentEvent_Queue(record); }

    EnvironmentEventRecord record;
};

namespace {

/// A string (or number) field copied with the record's bound; empty for other types.
void TextField(lua_State* L, int table, const char* key, char* out, size_t size) {
    lua_getfield(L, table, key);
    const int type = lua_type(L, -1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        // Text longer than the bound is cut, not refused: with a size of 16, a 20-byte string
        // keeps 15 bytes and the terminator goes to out[15]. The size must be at least 1, or size
        // - 1 wraps around. A value of another type leaves the buffer untouched, so it reads as
        // empty only because the caller hands in a zeroed record.
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        const size_t kept = length < size - 1 ? length : size - 1;
        std::memcpy(out, text, kept);
        out[kept] = '\0';
    }
    lua_pop(L, 1);
}

// Lua truth, not a boolean check: a missing key, nil and false give false, while 0 and the empty
// string give true.
bool TruthField(lua_State* L, int table, const char* key) {
    lua_getfield(L, table, key);
    const bool truth = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return truth;
}

} // namespace

// Bad arguments raise from inside the reads, and `out` is assigned only on the last line, so a
// failed call leaves the caller's record as it was.
void LuaWorld_ReadEnvironmentEvent(lua_State* L, EnvironmentEventRecord* out) {
    goGameObject* source = LuaCheckGameObject(L, 1);
    const Vec4 position = LuaCheckVectorDirection(L, 2);
    luaL_checktype(L, 3, LUA_TTABLE);
    EnvironmentEventRecord record{};
    const uint64_t id = GameObjectId_Of(source);
    // An id without the valid bit is stored as 0, so a reader has a single value to test for "no
    // source".
    record.source = (id & kGoIdValid) != 0 ? id : 0;
    std::memcpy(record.position, &position, sizeof record.position);
    record.position[3] = 0.0f;
    lua_getfield(L, 3, "MaxRadius");
    // Only a missing or nil MaxRadius takes the default of 20; any other value that isn't
    // convertible to a number raises.
    record.maxRadius = lua_isnil(L, -1) ? 20.0f : static_cast<float>(luaL_checknumber(L, -1));
    lua_pop(L, 1);
    TextField(L, 3, "ReactionEventType", record.reactionType, sizeof record.reactionType);
    // The banter is dropped only when both the fifth argument and TriggerBanterOnce are true. The
    // name then stays empty from the zeroed record, and the rest of the event is still filled in
    // and queued.
    const bool alreadyTriggered = lua_toboolean(L, 5) != 0;
    if (!(alreadyTriggered && TruthField(L, 3, "TriggerBanterOnce")))
        TextField(L, 3, "Banter", record.banter, sizeof record.banter);
    record.triggerByProximity = TruthField(L, 3, "TriggerByProximity") ? 1 : 0;
    record.reactionStage = static_cast<int32_t>(luaL_checkinteger(L, 4));
    *out = record;
}

namespace {

int QueueEnvironmentEvent(lua_State* L) {
    EnvironmentEventRecord record;
    LuaWorld_ReadEnvironmentEvent(L, &record);
    LuaPushRequest(L, QueueEnvironmentEventRequest(record));
    return 0;
}

constexpr int32_t kMarkerSearchSlots = 128;

// State carried through all the packages of one search. The first `count` slots of `found` hold
// distinct objects, and `full` is set only when a new match finds no slot left.
struct MarkerSearch {
    uint64_t markerId;
    float radiusSquared; // negative: no distance filter
    Vec4 position;
    goGameObject* found[kMarkerSearchSlots];
    int32_t count;
    bool full;
};

// Compares squared distances, so no root is needed, and the border counts as inside: a radius of 5
// is held as 25, and an offset of (3, 4, 0) also gives 25 and matches. The negative test comes
// first, so an unfiltered search never builds the matrix.
bool Within(goGameObject* object, const MarkerSearch& search) {
    if (search.radiusSquared < 0.0f) return true;
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    const float dx = Vec4_GetX(world.r[3]) - Vec4_GetX(search.position);
    const float dy = Vec4_GetY(world.r[3]) - Vec4_GetY(search.position);
    const float dz = Vec4_GetZ(world.r[3]) - Vec4_GetZ(search.position);
    return dx * dx + dy * dy + dz * dz <= search.radiusSquared;
}

void SearchPackage(wadContext* package, MarkerSearch* search) {
    EntityServer* entities = EntityServer_Get();
    if (entities == nullptr) return;
    for (svrContextArray* contexts : {&entities->activeContexts, &entities->inactiveContexts})
        for (int32_t i = 0; i < contexts->count; ++i) {
            auto* context = static_cast<EntityContext*>(contexts->entries[i]);
            // The null test is needed here because the loop below reads its first element before
            // testing anything.
            if (context->ownerPackage != package || context->markers == nullptr) continue;
            UIMarkerElement* element = context->markers;
            // The markers form a ring, so the walk ends on coming back to the head; a null link
            // ends it too.
            do {
                goGameObject* object = element->object;
                if (element->markerId == search->markerId && object != nullptr && object->IsActive() &&
                    Within(object, *search)) {
                    // An object can be met again through another marker element or another
                    // context, so the list is scanned before adding. A repeat never sets `full`,
                    // even when all 128 slots are taken.
                    bool listed = false;
                    for (int32_t k = 0; k < search->count && !listed; ++k)
                        listed = search->found[k] == object;
                    if (!listed && search->count < kMarkerSearchSlots)
                        search->found[search->count++] = object;
                    else if (!listed)
                        search->full = true;
                }
                element = element->next;
            } while (element != context->markers && element != nullptr);
        }
}

int FindGameObjectsByMarker(lua_State* L) {
    MarkerSearch search{};
    // A string is hashed even if it looks like a number, so "12" and 12 search for different ids.
    // Integers pass through a signed 64-bit type, so -1 becomes the id with all bits set.
    search.markerId = lua_type(L, 1) == LUA_TSTRING
                          ? StringHash64NoCase(lua_tostring(L, 1))
                          : static_cast<uint64_t>(static_cast<int64_t>(luaL_checkinteger(L, 1)));
    // The zeroed struct would mean a filter of radius 0, so "no filter" has to be set explicitly.
    search.radiusSquared = -1.0f;
    int isNumber = 0;
    const lua_Number radius = lua_tonumberx(L, 3, &isNumber);
    // The filter needs both a number and a vector; if either is missing the search silently covers
    // any distance. Squaring drops the sign, so a radius of -5 acts like 5.
    if (isNumber != 0 && LuaIsVector(L, 2)) {
        search.radiusSquared = static_cast<float>(radius * radius);
        search.position = LuaToVectorPoint(L, 2);
    }
    if (wadServer* wads = wadServer_Get())
        wads->ForEachContext(
            [](wadContext* package, void* user) {
                // The lambda captures nothing, so the search state reaches it through the user
                // pointer; inactive packages are passed over.
                if (package->IsActive()) SearchPackage(package, static_cast<MarkerSearch*>(user));
                return true;
            },
            &search);
    if (search.full)
        tb::DebugPrintf("World.FindGameObjectsByMarker: more than %d objects; the first kept\n",
                        kMarkerSearchSlots);
    // The last found first.
    lua_createtable(L, search.count, 0);
    // With three objects, keys 1, 2 and 3 receive found[2], found[1] and found[0]. No match gives
    // an empty table, not nil.
    for (int32_t k = 0; k < search.count; ++k) {
        LuaPushGameObjectHandle(L, search.found[search.count - 1 - k]);
        lua_rawseti(L, -2, k + 1);
    }
    return 1;
}

int GetReticleRay(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    // Camera objects are named with the "go" prefix: one pass over both parts.
    uint64_t hash = 0;
    // Both calls continue the same running hash, so the prefix must go in before the name.
    HashStringNoCase(&hash, "go");
    HashStringNoCase(&hash, name);
    // The camera call's outcome isn't tested, so the vectors start at zero to give the script
    // defined values even if nothing is written to them.
    Vec4 origin = Vec4_Zero(), direction = Vec4_Zero();
    camera::Camera_GetViewRay(hash, &origin, &direction);
    lua_createtable(L, 0, 2);
    LuaPushVec4(L, origin);
    lua_setfield(L, -2, "Position");
    LuaPushVec4(L, direction);
    lua_setfield(L, -2, "Direction");
    return 1;
}

int IsSphereOnScreen(lua_State* L) {
    const Vec4 centre = LuaCheckVectorPoint(L, 1);
    const float radius = static_cast<float>(luaL_checknumber(L, 2));
    const camera::View* view = camera::GetView(1);
    // Without a view the answer is false, the same as for a culled sphere.
    lua_pushboolean(L, view != nullptr && !view->IsSphereCulledWorld(centre, radius) ? 1 : 0);
    return 1;
}

} // namespace

const LuaClassFunctionEntry* LuaWorld_EventAndMarkerRows() {
    static const LuaClassFunctionEntry kRows[] = {
        {0, "FindGameObjectsByMarker", &FindGameObjectsByMarker},
        {0, "QueueEnvironmentEvent", &QueueEnvironmentEvent},
        {0, "GetReticleRay", &GetReticleRay},
        {0, "IsSphereOnScreen", &IsSphereOnScreen},
        {0, nullptr, nullptr},
    };
    return kRows;
}
