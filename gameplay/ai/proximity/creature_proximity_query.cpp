/*
 * Gathers the handles of objects near a point into a fixed array. Run passes the collision query a
 * callback with this object as its user data; each reported hit then comes back through
 * ProximityHit to OnHit, which resolves a handle, tests it and appends it. Init comes first
 * because it sets every field the other methods read, so callers change the mode, layers,
 * hostility or filter after it. Run does not reset count, so a second Run adds to the handles
 * already held.
 */
#include "gameplay/ai/proximity/creature_proximity_query.h"

#include "core/math/ranmar.h"
#include "core/math/vec4.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_point_queries.h"
#include "engine/physics/collision_query.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/kinds/go_breakable.h"

#include <algorithm>

namespace {

int ProximityHit(const collision::QueryFilter* filter, collision::QueryHit* hit, int,
                 const collision::QueryFilter*) {
    auto* query = static_cast<CreatureProximityQuery*>(filter->userData);
    goGameObject* object = hit->client != nullptr ? hit->client->owner : nullptr;
    uint32_t flags = 0;
    const bool hasFlags = hit->attributes != nullptr;
    if (hasFlags) flags = collision::AttributeFlags(hit->attributes);
    query->OnHit(object, hasFlags ? &flags : nullptr);
    return 1; // collected here; the query keeps no hit of its own
}

} // namespace

void CreatureProximityQuery::Init(goSoldier* subjectCreature, float queryRadius) {
    Vec4 at = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    if (subjectCreature != nullptr) subjectCreature->GetWorldPosition(&at);
    Vec4_Store(at, centre);
    radius = queryRadius;
    subject = subjectCreature;
    layerMask = kProximityDefaultLayers;
    hostility = kProximityHostile;
    collidableMode = 0;
    filter = nullptr;
    std::fill(std::begin(handles), std::end(handles), TypedHandle{0});
    count = 0;
}

TypedHandle CreatureProximityQuery::GetHandle(int32_t index) const {
    return index >= 0 && index < count ? handles[index] : 0;
}

int32_t CreatureProximityQuery::Run() {
    collision::QueryFilter f = collision::QueryFilter::Defaults();
    f.CollidesWith = layerMask;
    f.hitCallback = &ProximityHit;
    f.userData = this;
    collision::QueryHit hit{};
    if (collidableMode != 0)
        collision::QueryPointRadiusTransformed(centre, radius, &f, &hit);
    else
        collision::QueryBodiesNearPoint(centre, radius, &f, &hit);
    return count;
}

// Applies the creature tests of OnHit without collecting anything. It ignores the collidable mode,
// duplicates and the room left in the list, so a true answer does not promise that Append will
// take the handle.
bool CreatureProximityQuery::Passes(TypedHandle handle) const {
    goSoldier* creature = TypedHandle_GetSoldier(handle);
    if (creature == nullptr) return true;
    if (hostility != kProximityAny &&
        Creature_IsHostileTo(subject, creature) != (hostility == kProximityHostile))
        return false;
    if (goSoldier_IsDoNotTarget(creature)) return false;
    return filter == nullptr || filter->Accepts(creature, count);
}

void CreatureProximityQuery::OnHit(goGameObject* object, const uint32_t* flags) {
    if (object == nullptr) return;
    TypedHandle handle = 0;
    TypedHandle_FirstOfObject(&handle, object);
    // The breakable tag is looked up only when the first lookup left the handle at 0; an object
    // with neither is dropped.
    if (handle == 0) TypedHandle_FindInObject(&handle, object, goBreakable_HandleTag());
    if (handle == 0) return;
    // This comes before the creature test, so breakables need a flag too: 0x200 & 0x201 is
    // non-zero and passes, 0x4 & 0x201 is 0 and is dropped.
    if (collidableMode != 0 && (flags == nullptr || (*flags & kProximityCollidableFlags) == 0)) return;
    goSoldier* creature = TypedHandle_GetSoldier(handle);
    if (creature != nullptr) {
        // The right side is the wanted answer: in friendly mode it is false, so a hostile creature
        // gives true != false and is dropped.
        if (hostility != kProximityAny &&
            Creature_IsHostileTo(subject, creature) != (hostility == kProximityHostile))
            return;
        if (goSoldier_IsDoNotTarget(creature)) return;
        // In collidable mode the filter is asked once per creature, not once per collidable.
        if (collidableMode != 0 && Contains(handle)) return;
        if (filter != nullptr && !filter->Accepts(creature, count)) return;
    }
    Append(handle);
}

bool CreatureProximityQuery::Contains(TypedHandle handle) const {
    return std::find(handles, handles + count, handle) != handles + count;
}

bool CreatureProximityQuery::Append(TypedHandle handle) {
    if (handle == 0 || count >= kProximityQueryHandles || Contains(handle)) return false;
    handles[count++] = handle;
    return true;
}

void CreatureProximityQuery::Shuffle(RanmarState* generator) {
    // Each step fixes position i and draws only from i onward, so the last element needs no step,
    // and a count of 0 or 1 does nothing.
    for (int32_t i = 0; i + 1 < count; ++i) {
        const int32_t span = count - i;
        // With count 5 and i 2, span is 3 and a draw of 0.5 gives 1, so j is 3. The min keeps a
        // product that reaches span from giving j equal to count, one past the collected handles.
        const int32_t j =
            i + std::min(span - 1, static_cast<int32_t>(static_cast<float>(span) * Ranmar::Next(generator)));
        std::swap(handles[i], handles[j]);
    }
}
