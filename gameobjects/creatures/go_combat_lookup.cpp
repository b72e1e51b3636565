/*
 * Works out a world position, from a creature's root or from a locator under a game object, and
 * passes it with the reacting creature to the directional lookup; it also puts a beam attack's
 * cast result into its empty state.
 */
#include "gameobjects/creatures/go_combat_lookup.h"

#include "core/threads/thread.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/creature_camera_targets.h"
#include "gameobjects/go_game_object.h"

#include <cstring>

namespace {

void EmptyHit(PhysicsHitRecord* hit) {
    hit->point = Vec4_Zero();
    hit->further[1] = Vec4_Zero();
    hit->objects[0] = hit->objects[1] = nullptr;
    hit->word = 0;
    hit->value = 0.0f;
    hit->fraction = 1.0f;
    // The two indices are written together, as one word of all ones.
    const int32_t none = -1;
    // One four-byte copy of all ones fills both int16_t indices, so each reads -1.
    std::memcpy(hit->indices, &none, sizeof none);
    hit->byte = 255;
}

} // namespace

const DirectionalReactionEntry* goSoldier::PickDirectionalReaction(goSoldier* victim, bool reverse) {
    // The side is where the attacker's root stands, not where its weapon reaches.
    Vec4 root;
    GetWorldPosition(&root);
    return goSoldier_LookUpDirectional(root, victim, reverse);
}

const DirectionalReactionEntry* goSoldier::SelectDirectionalMove(const DirectionalLocator& locator,
                                                                 goSoldier* soldier, uint64_t id) {
    if (soldier == nullptr) return nullptr;
    // Row 3 of the local matrix is its translation. Under a parent that only moves by (10, 0, 0),
    // a local (1, 0, 0) becomes the world position (11, 0, 0).
    Vec4 position = locator.local.r[3];
    if (locator.object != nullptr) {
        Mat44 parent;
        locator.object->transform.node.GetParentWorldMatrix(&parent, Thread_IsMainThread());
        position = Mat44_Transform(position, parent);
    }
    return goCreature::FindDirectionalEntry(position, soldier, id);
}

BeamCastResult* BeamCastResult_Init(BeamCastResult* result) {
    result->object = nullptr;
    result->creature = nullptr;
    EmptyHit(&result->hit);
    result->value = 0;
    result->values[0] = result->values[1] = Vec4_Zero();
    result->secondHitFlag = 0;
    EmptyHit(&result->secondHit);
    return result;
}
