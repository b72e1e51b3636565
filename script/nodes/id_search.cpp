/*
 * Finds the nearest creature with a given definition id by walking the entities around a searching
 * creature. goSoldier_FindNearestObjectWithId gets the centre, fills an IdSearch on its stack and
 * hands it to the walk as an untyped pointer; VisitThunk restores the type and IdSearch_Visit
 * keeps the best match. World access goes through one global table of functions, which
 * IdSearch_Install swaps.
 */
#include "script/nodes/id_search.h"

#include "cinematics/script_references.h"
#include "core/math/mat44.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/kinds/go_prop.h"

namespace id_search_engine {

bool CreatureCentre(goSoldier* creature, Vec4* out) {
    if (creature->gameObject == nullptr) return false;
    Mat44 world;
    creature->GetWorldMatrix(&world); // the controller transform times the parent world matrix
    *out = Vec4_WithW(world.r[3], 1.0f);
    return true;
}

// Packs the visitor and its user pointer into one object, since the anchor query carries a single
// context pointer.
struct AnchorWalk {
    int32_t (*visit)(goGameObject*, void*);
    void* user;
};

// The level's entities are their marker anchors (active owners only).
void EntityAnchors(Vec4 centre, float radius, int32_t (*visit)(goGameObject*, void*), void* user) {
    // Lives in this stack frame, so the pointer in the query is good only during the call below.
    AnchorWalk walk{visit, user};
    const EntityAnchorQuery query{{Vec4_GetX(centre), Vec4_GetY(centre), Vec4_GetZ(centre)},
                                  radius,
                                  [](goGameObject* owner, void* w) -> uint8_t {
                                      const auto* a = static_cast<const AnchorWalk*>(w);
                                      // Only an answer of exactly 1 is passed on as 1; any other
                                      // value becomes 0.
                                      return a->visit(owner, a->user) == 1 ? 1 : 0;
                                  },
                                  &walk};
    EntityAnchor_ForEachInRadius(query);
}

goSoldier* SoldierUp(goGameObject* object) {
    return dynamic_cast<goSoldier*>(goGameObject_FindSoldierUp(object));
}

// The id of the creature's definition: its spawn record's combat identity.
uint64_t DefinitionId(goSoldier* creature) {
    return creature->GetCreatureDataTag();
}

Vec4 WorldPosition(goSoldier* creature) {
    Vec4 at;
    creature->GetWorldPosition(&at);
    return Vec4_WithW(at, 1.0f);
}

constexpr IdSearchFields kIdSearchEngineFields = {&CreatureCentre, &EntityAnchors, &SoldierUp, &DefinitionId,
                                                  &WorldPosition};
constinit IdSearchFields g_idSearchFields = kIdSearchEngineFields;

int32_t VisitThunk(goGameObject* object, void* user) {
    return IdSearch_Visit(object, static_cast<IdSearch*>(user));
}

} // namespace id_search_engine

// The table is copied, so the caller's may go away afterwards; null restores the engine's.
void IdSearch_Install(const IdSearchFields* fields) {
    id_search_engine::g_idSearchFields =
        fields != nullptr ? *fields : id_search_engine::kIdSearchEngineFields;
}

const IdSearchFields& IdSearchCreatures() {
    return id_search_engine::g_idSearchFields;
}

// Leaves radius unset; the caller fills it in.
void IdSearch_Init(IdSearch* search, Vec4 centre, uint64_t definitionId, goSoldier* creature) {
    search->centre[0] = Vec4_GetX(centre);
    search->centre[1] = Vec4_GetY(centre);
    search->centre[2] = Vec4_GetZ(centre);
    search->wantedId = definitionId;
    search->searcher = creature;
    search->best = nullptr;
    search->bestSquared = 3.4028235e38f;
}

int32_t IdSearch_Visit(goGameObject* object, IdSearch* search) {
    const IdSearchFields& f = IdSearchCreatures();
    // Creatures without a definition answer 0: a wanted 0 names no definition and matches none.
    if (search->wantedId == 0) return 0;
    goSoldier* creature = object != nullptr ? f.soldierOf(object) : nullptr;
    // The null test must come first, because definitionId is called with this creature.
    if (creature == nullptr || creature == search->searcher || f.definitionId(creature) != search->wantedId)
        return 0;
    const Vec4 p = f.worldPosition(creature);
    const float dx = Vec4_GetX(p) - search->centre[0], dy = Vec4_GetY(p) - search->centre[1],
                dz = Vec4_GetZ(p) - search->centre[2];
    const float squared = dx * dx + dy * dy + dz * dz;
    // Squared distances order the same as real ones, so no root is needed. With the centre at the
    // origin, a match at (3, 0, 4) gives 25, a later one at (0, 0, 5) also gives 25 and is
    // ignored, and one at (1, 2, 2) gives 9 and wins. A soldier reached twice through different
    // entities therefore changes nothing.
    if (search->best == nullptr || squared < search->bestSquared) {
        search->best = creature;
        search->bestSquared = squared;
    }
    return 0;
}

goSoldier* goSoldier_FindNearestObjectWithId(goSoldier* creature, uint64_t definitionId, float radius) {
    const IdSearchFields& f = IdSearchCreatures();
    Vec4 centre;
    if (creature == nullptr || !f.searchCentre(creature, &centre)) return nullptr;
    IdSearch search;
    IdSearch_Init(&search, centre, definitionId, creature);
    // Kept for the record only: IdSearch_Visit does not test it, and the walk's own radius
    // argument does the limiting.
    search.radius = radius;
    f.forEachEntityInRadius(centre, radius, &id_search_engine::VisitThunk, &search);
    return search.best;
}
