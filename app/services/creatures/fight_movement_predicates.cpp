// The predicates' reads of a creature's movement: its move system's flags and tags, its motion
// record's support velocity, its synchronised partner, the AI's recorded navigation position
// with the point its path follower heads for, the traversal record's flag byte and kept
// direction, and the link flags of the traverse path node it is on.
#include "app/seams.h"
#include "app/services/creatures/fight_services.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/ai/fight/ai_predicates.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "gameplay/movement/sync_move.h"
#include "gameplay/movement/traversal/traversal_controller.h"
#include "nav/wyp_traverse_path.h"

namespace {

using S = eSeam;

void PredicateStoreXYZ(Vec4 v, float out[3]) {
    out[0] = Vec4_GetX(v), out[1] = Vec4_GetY(v), out[2] = Vec4_GetZ(v);
}

// The AI walks its path through its creature's path follower (destinations or a forced path):
// the point that follower steers at is the AI's current path point.
bool PredicateNavPath(goSoldier* creature, AINavPath* out) {
    const goAI* ai = goSoldier::GetAIController(creature);
    if (ai == nullptr) return false;
    const goAINavPoint& newest = ai->navRing[ai->navRingIndex & 1];
    if (newest.polygon != 0) {
        out->hasPosition = 1;
        PredicateStoreXYZ(newest.position, out->position);
    }
    const ms::LocomotionController* c = ms::LocomotionController::Find(creature);
    if (c != nullptr && c->path.count > 0) {
        out->hasPoint = 1;
        PredicateStoreXYZ(c->path.Point(c->path.index), out->point);
    }
    // No reach radius is kept with the path: every point counts as in reach.
    out->reachRadius = 0.0f;
    Seam(S::kAIPred_Navigation);
    return true;
}

bool PredicateTraversalRecord(goSoldier* creature, uint8_t* flags, float direction[3]) {
    const ms::TraversalController* c = ms::TraversalController::Find(creature);
    if (c == nullptr) return false;
    *flags = c->traversalFlags;
    PredicateStoreXYZ(c->freeMovementFacing, direction);
    return true;
}

bool PredicateTraverseLinkFlag(goSoldier* creature, const char* name) {
    const uint32_t bit = wypTraversePath_FlagBit(name);
    return bit != 0 && (ms::TraversalController_CurrentLinkFlags(creature) & bit) != 0;
}

} // namespace

// The move system's context unless an override is asked for.
constexpr uint64_t kMoveNoContextOverride = ~uint64_t(0);

bool FightServices_MovementFacts(goSoldier* creature, AIMoveFacts* out) {
    if (const ms::MoveSystem* moves = creature->moveSystem) {
        out->moveSet = moves->GetContext(kMoveNoContextOverride);
        out->moveFlags = moves->GetAllMoveFlags();
        const auto* set = static_cast<const dc::tCombat*>(moves->moveSet);
        out->moveTags = set != nullptr ? set->Tags : 0u;
        out->moveTagOverride = moves->tagsOverride;
    }
    if (const CreatureMotionRecord* record = creature->motionRecord) {
        out->hasMotionRecord = 1;
        PredicateStoreXYZ(record->motion.platformVelocity, out->supportVelocity);
    }
    // No carried velocity is kept beside the support velocity (zero): a row of the seam list.
    PredicateStoreXYZ(creature->storedAimDirection, out->aimDirection);
    return true;
}

void FightServices_InstallMovementPredicates(AIPredHooks* p) {
    p->moveFacts = &FightServices_MovementFacts;
    p->partner = [](goSoldier* creature) { return ms::SyncMove_PartnerOf(creature); };
    p->aiNavPath = &PredicateNavPath;
    p->traversalRecord = &PredicateTraversalRecord;
    p->traverseLinkFlag = &PredicateTraverseLinkFlag;
}
