// The search for the nearest creature of a creature-definition id around a creature (used by
// the teleport-to-id and attach-to-id nodes): every active entity of the loaded level contexts
// within the radius is visited, its soldier (its own, else the first up its attachment chain)
// compared by definition id, and the nearest other than the searching creature kept. The
// entities are the level's marker anchors; a creature's definition id is its spawn record's
// combat identity (0 without one, and a wanted 0 matches nothing). The walk and the creature
// reads come through a table tests replace. Main thread.
//
//   goSoldier* target = goSoldier_FindNearestObjectWithId(creature, definitionId, 20.0f);
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

class goSoldier;
class goGameObject;

struct IdSearch {
    float centre[3];
    float radius;
    uint64_t wantedId;
    goSoldier* searcher; // never matches
    goSoldier* best;
    float bestSquared;
};

struct IdSearchFields {
    /// The centre of a creature's search: its controller transform times its object node's
    /// parent world matrix; false without one.
    bool (*searchCentre)(goSoldier* creature, Vec4* out);
    /// Calls visit(object, user) for each active entity of the loaded level contexts within the
    /// radius of the centre.
    void (*forEachEntityInRadius)(Vec4 centre, float radius, int32_t (*visit)(goGameObject*, void*),
                                  void* user);
    /// The object's soldier client, else the first soldier up its attachment chain; null when none.
    goSoldier* (*soldierOf)(goGameObject* object);
    /// The creature's definition id; 0 without a definition.
    uint64_t (*definitionId)(goSoldier* creature);
    Vec4 (*worldPosition)(goSoldier* creature);
};
void IdSearch_Install(const IdSearchFields* fields);
const IdSearchFields& IdSearchCreatures();

/// Centre, wanted id and searching creature; no best yet (squared distance 3.4028235e38).
void IdSearch_Init(IdSearch* search, Vec4 centre, uint64_t definitionId, goSoldier* creature);
/// A creature of the wanted id other than the searcher becomes the best when strictly nearer.
/// Answers 0: the walk never stops.
int32_t IdSearch_Visit(goGameObject* object, IdSearch* search);
/// The nearest creature of the definition id within the radius; null when none.
goSoldier* goSoldier_FindNearestObjectWithId(goSoldier* creature, uint64_t definitionId, float radius);
