/*
 * Gives scripts the Creature class: unboxing and pushing creature values, searches by hostility,
 * radius and predicted collision, and the function tables into which the rows of several modules
 * are merged. A script value becomes a goSoldier through LuaToSoldier, which resolves the stored
 * id anew at each call instead of keeping a pointer. The searches ask g_services for the AI
 * creatures, rank candidates in a CreatureDistanceList and push a Lua array. Until services are
 * set, nobody is hostile, no target is found and the AI list is empty. LuaCreatureClassInit
 * attaches the tables once.
 */
#include "lua/api/creature/lua_creature.h"

#include "core/reflection/half_float.h"

#include "core/system/assert.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/lua_engine_module.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace {

constinit LuaCreatureServices g_services{};
constinit LuaCreatureAIQueue g_aiQueue = nullptr;

void Position(goSoldier* creature, float out[3]) {
    Vec4 at;
    creature->GetWorldPosition(&at);
    out[0] = Vec4_GetX(at);
    out[1] = Vec4_GetY(at);
    out[2] = Vec4_GetZ(at);
}

float SquaredDistance(const float a[3], const float b[3]) {
    const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

// The length from its square; below the smallest normal float the length is 0.
float LengthOfSquare(float square) {
    return square < 1.17549435e-38f ? 0.0f : std::sqrt(square);
}

goSoldier* PlayerCreature() {
    goPlayer* player = goPlayer_Current();
    return player != nullptr ? player->creature : nullptr;
}

// Answers 0 without the service, and clamps what the service reports to 0..capacity, so callers
// can loop up to the result without passing the end of their buffer.
int32_t AICreatures(goSoldier** out, int32_t capacity) {
    if (g_services.aiCreatures == nullptr) return 0;
    const int32_t n = g_services.aiCreatures(out, capacity);
    return n < 0 ? 0 : (n > capacity ? capacity : n);
}

// The AI controller list is read into this buffer; a larger list is cut (the finders keep 40).
constexpr int32_t kAIListCapacity = 512;

// The array of a distance list, from entry count - 1 down to entry 0 (farthest first).
void PushCreatureArray(lua_State* L, const CreatureDistanceList& list) {
    // Entry 0 holds the greatest key. FindInRadius uses minus the distance as key, so distances 2,
    // 5 and 9 are stored in that order and reach Lua as 9, 5, 2.
    lua_createtable(L, list.count, 0);
    for (int32_t i = 1; i <= list.count; ++i) {
        LuaPushCreature(L, list.entries[list.count - i].creature);
        lua_rawseti(L, -2, i);
    }
}

// Static functions

int FindCreature(lua_State* L) {
    goSoldier* creature = LuaToSoldier(L, 1);
    LuaPushCreature(L, creature != nullptr ? creature : LuaCreature_SoldierOf(LuaToGameObject(L, 1)));
    return 1;
}

int HashCreatureID(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    LuaPushLargeInteger(L, StringHash64NoCase(name));
    return 1;
}

// The iteration state: the creature handles as the list held them at the first call.
struct CreatureWalk {
    int32_t next;
    int32_t count;
    // Runs past its declared single element: the userdata is allocated with room for count
    // handles.
    TypedHandle handles[1];
};

int CreatureWalkStep(lua_State* L) {
    // Lua's generic for passes the walk as the first argument on each step. Returning no value
    // ends the loop.
    auto* walk = static_cast<CreatureWalk*>(lua_touserdata(L, 1));
    if (walk == nullptr) return 0;
    while (walk->next < walk->count) {
        // A creature destroyed since the snapshot is skipped.
        if (goSoldier* creature = TypedHandle_GetSoldier(walk->handles[walk->next++])) {
            LuaPushCreature(L, creature);
            return 1;
        }
    }
    return 0;
}

int IterateAllCreatures(lua_State* L) {
    // The static buffer is only a staging area. The handles are copied into a userdata of their
    // own, so nested loops do not disturb one another and Lua frees the snapshot.
    static TypedHandle s_handles[kTypedHandleTableSize];
    const uint32_t tag = TypedHandle_CreatureTag();
    const int32_t count = tag != 0 ? TypedHandle_CollectOfTag(tag, s_handles, kTypedHandleTableSize) : 0;
    lua_pushcfunction(L, &CreatureWalkStep);
    const size_t size = offsetof(CreatureWalk, handles) + sizeof(TypedHandle) * size_t(count > 0 ? count : 1);
    auto* walk = static_cast<CreatureWalk*>(lua_newuserdata(L, size));
    walk->next = 0;
    walk->count = count;
    if (count > 0) std::memcpy(walk->handles, s_handles, sizeof(TypedHandle) * size_t(count));
    return 2;
}

int AlertConsumableUsed(lua_State* L) {
    (void)L;
    return 0;
}

// Instance methods relating creatures

int IsHostile(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    goSoldier* other = LuaToSoldier(L, 2);
    if (other == nullptr) return luaL_error(L, "Unable to unbox Creature -- missing argument #2?");
    lua_pushboolean(L, LuaCreature_IsHostileTo(creature, other));
    return 1;
}

int GetTargetCreature(lua_State* L) {
    goSoldier* creature = LuaCheckSoldier(L, 1);
    LuaCreatureMoveState move{};
    if (g_services.moveState == nullptr || !g_services.moveState(creature, &move)) return 0;
    // The tag is compared before the handle is resolved, so a target of another kind gives no
    // result instead of being looked up as a creature.
    const uint32_t tag = TypedHandle_CreatureTag();
    if (tag == 0 || TypedHandle_Tag(move.target) != tag) return 0;
    goSoldier* target = TypedHandle_GetSoldier(move.target);
    if (target == nullptr) return 0;
    LuaPushCreature(L, target);
    return 1;
}

bool IsFriendlyTo(goSoldier* creature, goSoldier* other) {
    // A creature counts as friendly to itself, so FindFriendlies can list the searcher when it is
    // the player or in the AI list. Whoever is not hostile is friendly too, which means everyone
    // when no hostility service is set.
    if (creature == nullptr || other == nullptr || creature == other) return true;
    return !LuaCreature_IsHostileTo(creature, other);
}

// Distances run between the creatures' positions, capsule radii left out, and a candidate exactly
// at the radius is kept. The player is tried first and equal keys keep insertion order, so in the
// Lua array the player comes after an AI at the same distance.
int FindInRadius(lua_State* L, bool (*predicate)(goSoldier*, goSoldier*)) {
    goSoldier* creature = LuaToSoldier(L, 1);
    if (creature == nullptr) return 0;
    float centre[3];
    Position(creature, centre);
    const float radius = static_cast<float>(luaL_checknumber(L, 2));
    CreatureDistanceList list;
    auto consider = [&](goSoldier* candidate) {
        if (candidate == nullptr || !predicate(creature, candidate)) return;
        float at[3];
        Position(candidate, at);
        const float distance = LengthOfSquare(SquaredDistance(at, centre));
        if (distance <= radius) list.Insert(candidate, -distance);
    };
    consider(PlayerCreature());
    goSoldier* ais[kAIListCapacity];
    const int32_t n = AICreatures(ais, kAIListCapacity);
    for (int32_t i = 0; i < n; ++i) consider(ais[i]);
    PushCreatureArray(L, list);
    return 1;
}

int FindEnemies(lua_State* L) {
    return FindInRadius(L, &LuaCreature_IsHostileTo);
}

int FindFriendlies(lua_State* L) {
    return FindInRadius(L, &IsFriendlyTo);
}

void CreatureVelocity(goSoldier* creature, float out[3]) {
    float v[4];
    creature->GetVelocity(v);
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
}

// Predicts which creatures the examiner comes close to within the given time, moving both along
// straight lines at their present velocities. Gaps are compared as squares. A predicted contact is
// keyed by minus its time, so the Lua array runs from the latest contact towards the soonest.
int FindCollisionCreatures(lua_State* L) {
    goSoldier* examiner = LuaToSoldier(L, 1);
    if (examiner == nullptr) return 0;
    const float range = static_cast<float>(luaL_checknumber(L, 2));
    const float time = static_cast<float>(luaL_checknumber(L, 3));
    const bool playerOnly = lua_isboolean(L, 4) && lua_toboolean(L, 4) != 0;
    const float r1 = examiner->GetCapsuleRadius();
    Mat44 matrix;
    examiner->GetWorldMatrix(&matrix);
    float p[3], v1[3];
    Position(examiner, p);
    CreatureVelocity(examiner, v1);
    // Five samples span the time: with time 2 the step is 0.5 and gaps are taken at 0, 0.5, 1, 1.5
    // and 2.
    const float step = time * 0.25f;
    const float v1Square = v1[0] * v1[0] + v1[1] * v1[1] + v1[2] * v1[2];

    CreatureDistanceList list;
    auto examine = [&](goSoldier* candidate) {
        if (candidate == nullptr || candidate == examiner) return;
        const float r2 = candidate->GetCapsuleRadius();
        float q[3], v2[3];
        Position(candidate, q);
        CreatureVelocity(candidate, v2);
        const float w = SquaredDistance(q, p);
        if (w > range * range) return;
        const int32_t current = CreatureCollisionQuadrant(matrix, p, q);
        // Capsules already overlapping need no prediction: both quadrants are the present one, and
        // the small fixed key places them ahead of contacts predicted later than 0.01.
        if (w <= (r1 + r2) * (r1 + r2)) {
            list.Insert(candidate, -0.01f, current, current);
            return;
        }
        const float v2Square = v2[0] * v2[0] + v2[1] * v2[1] + v2[2] * v2[2];
        // With both speeds at or under about 0.03 the gap would hardly change, so sampling is
        // skipped.
        if (v1Square <= 0.001f && v2Square <= 0.001f) return;
        // The contact distance exceeds the overlap distance by a quarter of the examiner's radius:
        // radii 0.4 (examiner) and 0.5 give 1.0 here against 0.9 above.
        const float reach = r2 + 1.25f * r1;
        const float limit = reach * reach;
        auto at = [&](float t, float pt[3]) {
            float qt[3];
            for (int k = 0; k < 3; ++k) {
                pt[k] = p[k] + t * v1[k];
                qt[k] = q[k] + t * v2[k];
            }
            return SquaredDistance(qt, pt);
        };
        bool approaching = false;
        for (int32_t i = 0; i <= 4; ++i) {
            const float t = float(i) * step;
            float pt[3];
            const float wi = at(t, pt);
            if (wi <= limit) {
                // The first sample within reach ends the search. Its quadrant compares the
                // examiner's moved point with the candidate's present position, on the examiner's
                // present axes.
                list.Insert(candidate, -t, current, CreatureCollisionQuadrant(matrix, pt, q));
                return;
            }
            if (wi <= w) {
                approaching = true;
                continue;
            }
            if (!approaching) return;
            // The pair may have met and parted between two samples, so the midpoint is tried once.
            // With step 0.5, a gap of 3 closing at 14 per second has become 4 on the far side at
            // 0.5, while at 0.25 it is 0.5.
            const float half = (float(i) - 0.5f) * step;
            float ph[3];
            if (at(half, ph) <= limit)
                list.Insert(candidate, -half, current, CreatureCollisionQuadrant(matrix, ph, q));
            return;
        }
    };
    if (playerOnly) {
        // The AI controller list bounds this mode too: with no AI nothing is examined.
        goSoldier* ais[1];
        if (AICreatures(ais, 1) > 0) examine(PlayerCreature());
    } else {
        goSoldier* ais[kAIListCapacity];
        const int32_t n = AICreatures(ais, kAIListCapacity);
        for (int32_t i = 0; i < n; ++i) examine(ais[i]);
    }
    lua_createtable(L, list.count, 0);
    for (int32_t i = 1; i <= list.count; ++i) {
        const CreatureDistanceList::Entry& e = list.entries[list.count - i];
        lua_createtable(L, 0, 3);
        LuaPushCreature(L, e.creature);
        lua_setfield(L, -2, "Creature");
        lua_pushnumber(L, e.current);
        lua_setfield(L, -2, "CurrentQuadrant");
        lua_pushnumber(L, e.future);
        lua_setfield(L, -2, "FutureQuadrant");
        lua_rawseti(L, -2, i);
    }
    return 1;
}

int IsNil(lua_State* L) {
    lua_pushboolean(L, LuaToSoldier(L, 1) == nullptr);
    return 1;
}

// Reads the creature from one Lua state and pushes it as a new value in the other; when none
// resolves, nothing is pushed and the answer is false.
bool TransferCreature(lua_State* source, int index, lua_State* target) {
    goSoldier* creature = LuaToSoldier(source, index);
    if (creature == nullptr) return false;
    LuaPushCreature(target, creature);
    return true;
}

constexpr LuaClassMetamethodEntry kMetamethods[] = {
    {"__eq", &LuaGameObject_Equal},
    {"__isnil", &IsNil},
    {nullptr, nullptr},
};

// Names and values pair by index and the null ends the names, so a new name needs its value at the
// same position.
constexpr const char* kFootNames[] = {"kLeft", "kRight", "kNone", nullptr};
constexpr int64_t kFootValues[] = {0, 1, 2};
constexpr const char* kTraversePathNames[] = {"kEnter", "kExit", "kIdle", "kTraverse", "kInvalid", nullptr};
constexpr int64_t kTraversePathValues[] = {0, 1, 2, 3, 4};
constexpr const char* kDecayNames[] = {"kNoDecay", "kLinearDecay", "kQuadraticDecay", nullptr};
constexpr int64_t kDecayValues[] = {0, 1, 2};
constexpr LuaClassEnumEntry kEnums[] = {
    {StringHash64("Foot"), kFootNames, kFootValues},
    {StringHash64("TraversePath"), kTraversePathNames, kTraversePathValues},
    {StringHash64("InfluenceConeDecay"), kDecayNames, kDecayValues},
    {0, nullptr, nullptr},
};

LuaClassFunctionEntry g_finderRows[] = {
    {StringHash64("IsHostile"), "IsHostile", &IsHostile},
    {StringHash64("GetTargetCreature"), "GetTargetCreature", &GetTargetCreature},
    {StringHash64("FindEnemies"), "FindEnemies", &FindEnemies},
    {StringHash64("FindFriendlies"), "FindFriendlies", &FindFriendlies},
    {StringHash64("FindCollisionCreatures"), "FindCollisionCreatures", &FindCollisionCreatures},
};

LuaClassFunctionEntry g_ownStatics[] = {
    {StringHash64("FindCreature"), "FindCreature", &FindCreature},
    {StringHash64("IterateAllCreatures"), "IterateAllCreatures", &IterateAllCreatures},
    {StringHash64("HashCreatureID"), "HashCreatureID", &HashCreatureID},
    {StringHash64("AlertConsumableUsed"), "AlertConsumableUsed", &AlertConsumableUsed},
};

constexpr int32_t kMethodCapacity = 200;
constexpr int32_t kPropertyCapacity = 20;
// g_ownStatics takes 4 of these 5 places, leaving one for the rank module.
constexpr int32_t kStaticCapacity = 5;
// The added element leaves room for the zero row that Fill writes as terminator.
constinit LuaClassFunctionEntry g_methods[kMethodCapacity + 1] = {};
constinit LuaClassFunctionEntry g_properties[kPropertyCapacity + 1] = {};
constinit LuaClassFunctionEntry g_statics[kStaticCapacity + 1] = {};
constinit bool g_ready = false;

// Joins the modules' rows into one table in the order given. Of two rows with one hash the first
// stays, and a row beyond the capacity is left out, should the asserts let execution go on.
template <size_t N>
void Fill(LuaClassFunctionEntry (&table)[N], std::initializer_list<LuaCreatureRows> modules) {
    int32_t count = 0;
    for (const LuaCreatureRows& module : modules) {
        for (int32_t i = 0; i < module.count; ++i) {
            const LuaClassFunctionEntry& row = module.rows[i];
            bool taken = false;
            for (int32_t k = 0; k < count; ++k) taken = taken || table[k].hash == row.hash;
            TB_ASSERT(!taken, "Creature's \"%s\" has two rows", row.name);
            TB_ASSERT(count < int32_t(N) - 1, "Creature has more rows than its table holds");
            if (!taken && count < int32_t(N) - 1) table[count++] = row;
        }
    }
    table[count] = {0, nullptr, nullptr};
}

} // namespace

// Keeps at most kCapacity entries, sorted from greatest key to smallest. The binary search puts a
// key after its equals: into -1, -3, -7 a new -3 goes to index 2, giving -1, -3, -3, -7.
void CreatureDistanceList::Insert(goSoldier* creature, float key, int32_t current, int32_t future) {
    // The first entry whose key is smaller than the new one.
    int32_t low = 0, high = count;
    while (low < high) {
        const int32_t mid = (low + high) / 2;
        if (entries[mid].key < key)
            high = mid;
        else
            low = mid + 1;
    }
    if (low >= kCapacity) return; // not above the smallest of a full list: dropped
    // In a full list the last entry is left out of the move and lost, so the count stays the same;
    // otherwise all entries from low on shift by one.
    const int32_t last = count < kCapacity ? count : kCapacity - 1;
    std::memmove(&entries[low + 1], &entries[low], sizeof(Entry) * size_t(last - low));
    entries[low] = {creature, current, future, key};
    if (count < kCapacity) ++count;
}

int32_t CreatureCollisionQuadrant(const Mat44& matrix, const float position[3], const float point[3]) {
    // The difference runs from the point to the position, so its signs are opposite to the point's
    // direction. With identity axes, the position at the origin and the point at (1, 0, 1), sx and
    // sz are both -1 and the answer is 3. Coinciding points give 1.
    const float d[3] = {position[0] - point[0], position[1] - point[1], position[2] - point[2]};
    const Vec4 x = matrix.r[0], z = matrix.r[2];
    const float sx = Vec4_GetX(x) * d[0] + Vec4_GetY(x) * d[1] + Vec4_GetZ(x) * d[2];
    const float sz = Vec4_GetX(z) * d[0] + Vec4_GetY(z) * d[1] + Vec4_GetZ(z) * d[2];
    if (sx >= 0.0f) return sz >= 0.0f ? 1 : 2;
    return sz >= 0.0f ? 0 : 3;
}

bool LuaCreature_IsSoldierKind(goSoldier* creature) {
    return creature->gameObject != nullptr && (creature->gameObject->flags & kGoFlagSoldier) != 0;
}

uint8_t LuaCreature_Team(goSoldier* creature) {
    goCreatureController* brain = creature != nullptr ? creature->GetController() : nullptr;
    if (brain == nullptr) return kCreatureTeamUnset;
    return brain->teamOverride != kCreatureTeamUnset ? brain->teamOverride : brain->baseTeam;
}

bool LuaCreature_IsHostileTo(goSoldier* creature, goSoldier* other) {
    // Null, the creature itself and an absent service all count as not hostile. The asking
    // creature's team is passed first.
    if (creature == nullptr || other == nullptr || creature == other) return false;
    return g_services.factionIsHostile != nullptr &&
           g_services.factionIsHostile(LuaCreature_Team(creature), LuaCreature_Team(other));
}

uint16_t LuaCreature_HalfFromFloat(float value) {
    // A NaN's sign and payload are dropped, and the half saturates where rounding would overflow.
    if (std::isnan(value)) return kHalfQuietNaN;
    // 65504 is the largest finite half and 65520 lies halfway to 65536, where rounding to nearest
    // even goes to infinity. -70000 gives 0xFC00, negative infinity.
    if (std::fabs(value) >= 65520.0f) return std::signbit(value) ? 0xFC00 : kHalfInfinity;
    return HalfFromFloat(value);
}

goSoldier* LuaCreature_SoldierOf(goGameObject* object) {
    if (object == nullptr || object->controller == nullptr ||
        object->controller->kind != kGoControllerCreature)
        return nullptr;
    // The kind test spares other controllers the cast, and the cast still gives null for a
    // creature controller that is not a goSoldier.
    return dynamic_cast<goSoldier*>(object->controller);
}

goGameObject* LuaCreature_ObjectOfId(uint64_t id) {
    // A sub-object's id names no creature, though its object bits do.
    return GameObjectId_ResolveWhole(id);
}

goSoldier* LuaCreature_SoldierOfId(uint64_t id) {
    return LuaCreature_SoldierOf(LuaCreature_ObjectOfId(id));
}

void LuaCreature_InstallAIQueue(LuaCreatureAIQueue queue) {
    g_aiQueue = queue;
}

RequestQueue* LuaCreature_QueueForAI(lua_State* L, goAI* ai) {
    return g_aiQueue != nullptr ? g_aiQueue(L, ai) : LuaGetRequestQueue(L);
}

void LuaCreature_InstallGameObjectServices() {
    // Starts from the services already set, so that replacing soldierObject leaves the others in
    // place.
    LuaGameObjectServices services = LuaGameObjectServices_Get();
    services.soldierObject = [](uint64_t id) -> goGameObject* {
        goSoldier* creature = LuaCreature_SoldierOfId(id);
        return creature != nullptr ? creature->gameObject : nullptr;
    };
    LuaGameObjectServices_Set(&services);
}

goSoldier* LuaToSoldier(lua_State* L, int index) {
    const LuaUntagged box = LuaUntagUserdata(L, index);
    if (box.body == nullptr) return nullptr;
    // A full userdata shorter than a box has no complete body, so the length is tested before
    // word1 is read.
    if (lua_type(L, index) == LUA_TUSERDATA && lua_rawlen(L, index) < kLuaBoxSize) return nullptr;
    const uint64_t id = static_cast<const LuaBoxBody*>(box.body)->word1;
    if (box.desc == &g_LuaClassCreature || box.desc == &g_LuaClassPlayer) return LuaCreature_SoldierOfId(id);
    if (box.desc != &g_LuaClassAI) return nullptr;
    // An AI value resolves through its object's controller, which may have changed.
    goSoldier* body = LuaCreature_SoldierOfId(id);
    goCreatureController* brain = body != nullptr ? body->GetController() : nullptr;
    goAI* ai = brain != nullptr ? brain->AsAI() : nullptr;
    return ai != nullptr ? ai->creature : nullptr;
}

goSoldier* LuaCheckSoldier(lua_State* L, int index) {
    goSoldier* creature = LuaToSoldier(L, index);
    if (creature == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassCreature);
    return creature;
}

void LuaPushCreature(lua_State* L, goSoldier* creature) {
    LuaPushGameObjectHandle(L, creature != nullptr ? creature->gameObject : nullptr);
}

void LuaCreatureServices_Set(const LuaCreatureServices* services) {
    g_services = services != nullptr ? *services : LuaCreatureServices{};
}

const LuaCreatureServices& LuaCreatureServices_Get() {
    return g_services;
}

void LuaCreatureClassInit() {
    if (g_ready) return;
    // Set before the work, so a call made again from within it returns at once.
    g_ready = true;
    Fill(g_statics, {{g_ownStatics, int32_t(std::size(g_ownStatics))}, LuaCreature_RankStaticRows()});
    // This module's rows come first and therefore win over a duplicate in a later module.
    Fill(g_methods, {{g_finderRows, int32_t(std::size(g_finderRows))},
                     LuaCreature_StateMethodRows(),
                     LuaCreature_RequestMethodRows(),
                     LuaCreature_TraversalMethodRows(),
                     LuaCreature_AvailabilityMethodRows(),
                     LuaCreature_MovementMethodRows(),
                     LuaCreature_MeterMethodRows(),
                     LuaCreature_InteractMethodRows(),
                     LuaCreature_PickupMethodRows(),
                     LuaCreature_BroadcastMethodRows(),
                     LuaCreature_ThrowableMethodRows()});
    Fill(g_properties, {LuaCreature_PropertyRows()});
    LuaClass_AttachRows(&g_LuaClassCreature, kLuaRowsFunctions, g_statics);
    LuaClass_AttachRows(&g_LuaClassCreature, kLuaRowsMethods, g_methods);
    LuaClass_AttachRows(&g_LuaClassCreature, kLuaRowsGetters, g_properties);
    g_LuaClassCreature.m_enums = kEnums;
    g_LuaClassCreature.m_metamethods = kMetamethods;
    g_LuaClassCreature.m_transfer = &TransferCreature;
    LuaClass_SetBase(&g_LuaClassCreature, &g_LuaClassGameObject);
    LuaClass_SetBase(&g_LuaClassAI, &g_LuaClassCreature);
    LuaClass_SetBase(&g_LuaClassPlayer, &g_LuaClassCreature);
    // The derived classes' boxes compare and test as creatures until their own classes say more.
    for (LuaClassDesc* derived : {&g_LuaClassAI, &g_LuaClassPlayer})
        if (derived->m_metamethods == nullptr) derived->m_metamethods = kMetamethods;
    LuaWeaponClassInit();
}
