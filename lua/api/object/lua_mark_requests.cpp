/*
 * Carries out the script requests that add and remove buffs and markers, over a fixed buff table,
 * a list of attribute hashes and a set of marker callbacks. Each request resolves its target first
 * and ends silently when the object is gone. Buff requests edit the table in place, while marker
 * requests and the marker query go through the callbacks, and a null callback leaves them without
 * effect. The hash list serves to turn a hash into an index; adding a buff checks the range of
 * that index, not whether a hash stands there.
 */
#include "lua/api/object/lua_mark_requests.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"

#include <algorithm>

namespace mark_requests {

BuffTable g_buffs;
uint64_t g_attributes[kBuffAttributeCount] = {};
LuaMarkerServices g_markers{};

struct MarkerQuery {
    const goGameObject* object;
    int32_t joint; // -1: any
    uint64_t id;
};

bool Matches(void* user, const goGameObject* object, int32_t joint, uint64_t id) {
    const auto& q = *static_cast<const MarkerQuery*>(user);
    return object == q.object && id == q.id && (q.joint < 0 || joint == q.joint);
}

// The query lives on the stack, so the enumeration has to be over when the callback returns.
// Matches answers true on a hit, which ends it early.
bool Find(const goGameObject* object, int32_t joint, uint64_t id) {
    if (g_markers.forEach == nullptr) return false;
    MarkerQuery query{object, joint, id};
    return g_markers.forEach(goGameObject_GetPackageContext(object), &Matches, &query);
}

} // namespace mark_requests

BuffTable& BuffTable_Get() {
    return mark_requests::g_buffs;
}

void BuffAttributes_Set(const uint64_t* hashes, int32_t count) {
    // Clearing first keeps a shorter list from leaving old hashes behind: after 5 hashes, a list
    // of 3 leaves entries 3 and 4 at 0.
    std::fill(std::begin(mark_requests::g_attributes), std::end(mark_requests::g_attributes), 0);
    for (int32_t i = 0; i < std::min(count, kBuffAttributeCount); ++i)
        mark_requests::g_attributes[i] = hashes[i];
}

int32_t BuffAttributes_Find(uint64_t hash) {
    // Unfilled slots hold 0, so a zero hash would match the first of them.
    if (hash == 0) return -1;
    for (int32_t i = 0; i < kBuffAttributeCount; ++i)
        if (mark_requests::g_attributes[i] == hash) return i;
    return -1;
}

void AddBuffRequest::Execute(RequestContext*) {
    if (GameObjectId_Resolve(record.target) == nullptr) return;
    BuffTable& table = mark_requests::g_buffs;
    // The attribute table has 128 entries: a larger index names none.
    if (record.attribute < 0 || record.attribute >= kBuffAttributeCount) return;
    for (int32_t i = 0; i < table.count; ++i) {
        BuffRecord& entry = table.entries[i];
        if (entry.target == record.target && entry.attribute == record.attribute &&
            entry.typeHash == record.typeHash) {
            // The whole record is replaced, so amount, range and duration are those of the newest
            // request and the count stays.
            entry = record;
            return;
        }
    }
    if (table.count >= kBuffTableCapacity) return;
    table.entries[table.count++] = record;
}

void RemoveBuffRequest::Execute(RequestContext*) {
    goGameObject* object = GameObjectId_Resolve(record.target);
    if (object == nullptr || object->controller == nullptr ||
        object->controller->kind != kGoControllerCreature)
        return;
    BuffTable& table = mark_requests::g_buffs;
    for (int32_t i = 0; i < table.count;) {
        const BuffRecord& entry = table.entries[i];
        if (entry.target == record.target && entry.attribute == record.attribute &&
            (record.typeHash == 0 || entry.typeHash == record.typeHash)) {
            // With 5 entries, removing index 1 moves entry 4 there and leaves 4, so the table does
            // not keep its order.
            table.entries[i] = table.entries[--table.count]; // the moved entry is looked at next
            continue;
        }
        ++i;
    }
}

void AddMarkerRequest::Execute(RequestContext*) {
    goGameObject* object = target.Resolve();
    // The joint is an unsigned 16-bit value and cannot become the -1 wildcard, so the same id on
    // another joint still gets its own marker.
    if (object == nullptr || mark_requests::Find(object, joint, markerId)) return;
    const uint32_t flags =
        kMarkerFlagScript | kMarkerFlagShown | (pointTest == 1 ? kMarkerFlagPointTest : 0u);
    if (mark_requests::g_markers.create != nullptr)
        mark_requests::g_markers.create(object, joint, markerId, flags);
}

void RemoveMarkerRequest::Execute(RequestContext*) {
    goGameObject* object = target.Resolve();
    if (object != nullptr && mark_requests::g_markers.remove != nullptr)
        mark_requests::g_markers.remove(object, markerId);
}

void LuaMarkerServices_Set(const LuaMarkerServices* services) {
    mark_requests::g_markers = services != nullptr ? *services : LuaMarkerServices{};
}

const LuaMarkerServices& LuaMarkerServices_Get() {
    return mark_requests::g_markers;
}

bool LuaMarker_Has(const goGameObject* object, uint64_t id) {
    return mark_requests::Find(object, -1, id);
}
