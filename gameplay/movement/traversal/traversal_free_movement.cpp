// The controller's free movement and the player's guided path: what the creature frame (its
// traversal collision switched) and the player's guidance reach through their hooks.
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/player/player_guidance.h"
#include "gameplay/movement/traversal/traversal_controller.h"

#include <algorithm>

namespace ms {

// The bit is tested before it is written, so a repeated switch-on leaves the stored reference
// alone: on at A and again at B keeps A, while on at A, off, then on at B stores B.
void TraversalController::SetFreeMovement(bool on) {
    if (on && !FreeMovement()) {
        freeMovementReference = OwnerPosition();
        freeMovementFacing = OwnerForward();
    }
    // Only this one bit changes; the rest of the flag byte is kept, so 0x05 becomes 0x07 and then
    // 0x05 again.
    traversalFlags = on ? uint8_t(traversalFlags | kTraversalFreeMovement)
                        : uint8_t(traversalFlags & ~kTraversalFreeMovement);
}

bool TraversalController_FreeMovement(const goSoldier* creature) {
    const TraversalController* c = TraversalController::Find(creature);
    return c != nullptr && c->FreeMovement();
}

namespace {

void SetFreeMovement(goSoldier* creature, bool on) {
    if (TraversalController* c = TraversalController::Find(creature)) c->SetFreeMovement(on);
}

bool FreeMovement(goSoldier* creature) {
    return TraversalController_FreeMovement(creature);
}

// Hands back the facing stored at switch-on, not the present one; on false the output is left
// unwritten.
bool FreeMovementFacing(goSoldier* creature, Vec4* facing) {
    const TraversalController* c = TraversalController::Find(creature);
    if (c == nullptr || !c->FreeMovement()) return false;
    *facing = c->freeMovementFacing;
    return true;
}

void SetGuidedPath(goSoldier* creature, const GuidedPath& path) {
    TraversalController* c = TraversalController::Find(creature);
    if (c == nullptr) return;
    TraversalGuidedPath& to = c->guidedPath;
    // The copy below fills the whole array, so both point counts must agree.
    static_assert(TraversalGuidedPath::kPoints == kGuidedPathPoints);
    std::copy(path.points, path.points + kGuidedPathPoints, to.points);
    // A count outside the array is pulled in: 12 is stored as 10 and -1 as 0.
    to.count = std::clamp(path.count, 0, TraversalGuidedPath::kPoints);
    to.straight = path.straight;
    to.value = path.value;
    to.set = 1;
    to.counter = 0;
    to.arrival = path.arrival;
    to.arrivalByte = 0;
    to.approach[0] = path.approachByte;
    to.approach[1] = 0;
    to.withinRange[0] = path.withinRange;
    to.withinRange[1] = 0;
}

} // namespace

// Each hook set is read, changed in two entries and written back, so the entries other modules
// installed earlier survive.
void TraversalFreeMovement_Install() {
    CreatureFrameSeamHooks frame = CreatureFrameSeams_Installed();
    frame.traversalFreeMovement = &SetFreeMovement;
    frame.traversalFreeFacing = &FreeMovementFacing;
    CreatureFrameSeams_Install(&frame);
    PlayerGuidanceServices guidance = PlayerGuidance_Installed();
    guidance.freeMovement = &FreeMovement;
    guidance.setPath = &SetGuidedPath;
    PlayerGuidance_Install(&guidance);
}

} // namespace ms
