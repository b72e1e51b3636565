// The per-frame choice: round robin over the soldiers, candidates by level, the head-limit and
// screen-box tests, scoring and the sight rays; the player's camera head-tracking; the record the
// head-tracking animation reads.
#include "gameplay/ai/lookat/lookat_system.h"

#include "gameobjects/go_pool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ai {

namespace {

// Degrees to radians: 180 gives about 3.14159.
constexpr float kRadians = 0.017453292f;

float Distance(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The override levels and counts of one creature's turn.
struct TurnScratch {
    // -1 leaves the category in the level lists. Another value outside 0 to kLookAtLevels - 1
    // matches no pass of the loop outside combat, which hides the category from this creature.
    int32_t overrideLevel[kLookAtMaxCategories];
    uint64_t overrideCount[kLookAtLevels];
};

// Stamps the level on the category's shared slots before collecting. Another creature's turn
// overwrites the stamp, so the choice has to follow in the same turn.
void Gather(LookAtSystem* s, int32_t category, int32_t level, uint64_t id, LookAtTargetSlot** list,
            int32_t* count) {
    if (category < 0 || category >= kLookAtMaxCategories) return;
    // The level is set before the test: the player's screen box depends on it.
    for (int32_t i = 0; i < s->targetCounts[category]; ++i) s->targets[category][i].level = level;
    LookAt_CollectCandidates(s, category, id, list, count);
}

// One soldier's turn: resolve its overrides, lend it a temporary target for its opponent, gather
// candidates, choose, then take the temporary target away. In combat only the combat category is
// gathered, at level 0, and overrides have no effect.
void RunTurn(LookAtSystem* s, const LookAtSoldierInfo& soldier, LookAtEntry* entry) {
    const uint64_t id = soldier.id;
    TurnScratch t;
    for (int32_t& l : t.overrideLevel) l = -1;
    for (uint64_t& c : t.overrideCount) c = 0;
    for (uint16_t n = entry->overrideHead; n != kLookAtNoNode; n = s->nodes[n].next) {
        const LookAtOverrideNode& node = s->nodes[n];
        // The first node for a category wins. With nodes at 1 and then 3 the category goes to
        // level 1; the 3 is still counted below, which only makes the scan at level 3 run to its
        // end.
        if (node.category < kLookAtMaxCategories && t.overrideLevel[node.category] == -1)
            t.overrideLevel[node.category] = node.level;
        if (node.level >= 0 && node.level < kLookAtLevels) ++t.overrideCount[node.level];
    }
    int64_t combatHandle = -1;
    if (s->combatCategory != -1 && soldier.fightTarget != 0 && LookAt_IsLive(soldier.fightTarget)) {
        const float zero[4] = {};
        combatHandle =
            LookAt_AddTarget(s, id, soldier.fightTarget, zero, s->combatCategory, -1.0f, -1.0f, -1.0f);
    }
    LookAtTargetSlot* list[kLookAtMaxCandidates];
    int32_t count = 0;
    LookAtWorld* world = LookAt_World();
    if (world->InCombat()) {
        if (s->combatCategory != -1) Gather(s, s->combatCategory, 0, id, list, &count);
    } else {
        // Levels are gathered in rising order, so when the list fills up it is the high levels
        // that are left out.
        for (int32_t n = 0; n < kLookAtLevels && count < kLookAtMaxCandidates; ++n) {
            const LookAtLevelList& lev = s->levels[n];
            for (uint64_t k = 0;
                 k < lev.count && k < uint64_t(kLookAtLevelListSize) && count < kLookAtMaxCandidates; ++k) {
                const int32_t c = lev.categories[k];
                if (c >= 0 && c < kLookAtMaxCategories && t.overrideLevel[c] == -1)
                    Gather(s, c, n, id, list, &count);
            }
            uint64_t visited = 0;
            for (uint32_t c = 0; c < s->categoryCount && c < uint32_t(kLookAtMaxCategories) &&
                                 visited < t.overrideCount[n] && count < kLookAtMaxCandidates;
                 ++c) {
                if (t.overrideLevel[c] != n) continue;
                ++visited;
                Gather(s, int32_t(c), n, id, list, &count);
            }
        }
    }
    uint64_t chosenId = 0;
    // The chosen slot's box restarts at the disengage size; the player's later turns grow it from
    // there while it is below the slot's maximum.
    if (LookAtTargetSlot* chosen = LookAt_ChooseTarget(s, id, soldier.frameTime, list, count, &chosenId))
        chosen->boxWidth = chosen->boxHeight = s->settings.DisengageScreenPercent;
    if (combatHandle != -1) {
        // The entry must not keep a reference to a slot that goes away with the turn.
        const uint32_t category = uint32_t(uint64_t(combatHandle) >> 48);
        LookAtEntry* e = s->entries.Find(id);
        if (e != nullptr && e->chosenSlot != nullptr && e->chosenSlot->handle == uint64_t(combatHandle))
            e->chosenSlot = nullptr;
        (void)category;
        LookAt_RemoveTarget(s, combatHandle);
    }
}

} // namespace

int32_t LookAt_CollectCandidates(LookAtSystem* s, int32_t category, uint64_t id, LookAtTargetSlot** list,
                                 int32_t* count) {
    if (category < 0 || category >= kLookAtMaxCategories) return 0;
    const bool player = id != 0 && id == s->playerId;
    const float grow = LookAt_World() != nullptr ? 1e-5f * LookAt_World()->LevelClock() : 0.0f;
    int32_t added = 0;
    for (int32_t i = 0; i < s->targetCounts[category] && *count < kLookAtMaxCandidates; ++i) {
        LookAtTargetSlot* slot = &s->targets[category][i];
        // Boxes grow only on the player's turns, and before the validity test, so a target can
        // come into its box on the same pass. Slots after the point where the list is full do not
        // grow.
        if (player) {
            if (slot->boxWidth < slot->maxBoxWidth) slot->boxWidth += grow;
            if (slot->boxHeight < slot->maxBoxHeight) slot->boxHeight += grow;
        }
        if (LookAt_IsCandidateValid(s, slot, id)) {
            list[(*count)++] = slot;
            ++added;
        }
    }
    return added;
}

// The box is centred on the screen, whose middle is 0.5. A width of 0.3 accepts x from 0.35 to
// 0.65; a width of -1 would need x to be at least 1 and at most 0, so it accepts nothing.
bool LookAt_IsInScreenBox(const float point[3], const LookAtTargetSlot* slot) {
    LookAtWorld* world = LookAt_World();
    float x = 0, y = 0;
    if (world == nullptr || !world->ProjectToScreen(point, &x, &y)) return false;
    const float w = slot->boxWidth, h = slot->boxHeight;
    return 0.5f - w / 2 <= x && x <= 0.5f + w / 2 && 0.5f - h / 2 <= y && y <= 0.5f + h / 2;
}

bool LookAt_IsCandidateValid(LookAtSystem* s, const LookAtTargetSlot* slot, uint64_t id) {
    LookAtWorld* world = LookAt_World();
    if (world == nullptr) return false;
    if (!LookAt_IsLive(slot->targetId) || slot->targetId == id) return false;
    // An odd ownerId marks a private target, open only to its owner; an ownerId of 0 leaves the
    // target open to other soldiers too.
    if ((slot->ownerId & 1) != 0 && slot->ownerId != id) return false;
    if (!world->IsLive(id)) return false;
    float self[3], target[3];
    if (!world->HeadPosition(id, self) || !world->HeadPosition(slot->targetId, target)) return false;
    const float dx = self[0] - target[0], dy = self[1] - target[1], dz = self[2] - target[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    // Only the player is held to the screen box, and only for levels above 1.
    if (id == s->playerId && slot->level > 1 && !LookAt_IsInScreenBox(target, slot)) return false;
    if (slot->maxDistance != -1.0f && d2 > slot->maxDistance * slot->maxDistance) return false;
    // Distances are compared squared, so a setting of 20 accepts d2 up to 400; the 64-bit product
    // leaves room for large settings.
    const int64_t limit = int64_t(s->settings.MaxLookAtDistance) * int64_t(s->settings.MaxLookAtDistance);
    return d2 <= float(limit);
}

// Picks one candidate and updates the soldier's entry. The head limits filter first and the sight
// rays come last, in score order, so rays are cast only until one target is visible. The slot is
// returned even when LookAt_CanSwitchTarget refuses the change, so it can differ from
// currentTarget. outTarget is written only when a slot is chosen.
LookAtTargetSlot* LookAt_ChooseTarget(LookAtSystem* s, uint64_t id, float frameTime,
                                      LookAtTargetSlot** candidates, int32_t count, uint64_t* outTarget) {
    LookAtWorld* world = LookAt_World();
    LookAtEntry* e = LookAt_FindEntry(s, id);
    if (world == nullptr || e == nullptr) return nullptr;
    float head[3];
    LookAtFrame frame;
    LookAtSoldierData soldier;
    const bool haveFrame = world->SoldierFrame(id, &frame);
    if (!world->HeadPosition(id, head)) {
        if (haveFrame)
            std::memcpy(head, frame.position, sizeof head);
        else
            head[0] = head[1] = head[2] = 0.0f;
    }
    const bool haveSoldier = world->SoldierData(id, &soldier);
    LookAtCandidate kept[kLookAtMaxCandidates];
    int32_t keptCount = 0;
    LookAtTargetSlot* chosen = nullptr;
    for (int32_t i = 0; i < count && i < kLookAtMaxCandidates; ++i) {
        LookAtTargetSlot* c = candidates[i];
        // A forced target wins without the head-limit and sight tests, but it has to be among the
        // candidates, so in a normal turn it has already passed LookAt_IsCandidateValid.
        if (LookAt_IsLive(e->forcedTarget) && e->forcedTarget == c->targetId) {
            chosen = c;
            break;
        }
        // This follows the forced test, so a level 5 target can be chosen only by force. Without a
        // frame there are no axes to measure against, and the same holds for every level.
        if (c->level == 5 || !haveFrame) continue;
        float p[3];
        if (!world->HeadPosition(c->targetId, p)) continue;
        const float rel[3] = {p[0] - frame.position[0], p[1] - frame.position[1], p[2] - frame.position[2]};
        float q[3];
        for (int32_t a = 0; a < 3; ++a)
            q[a] = rel[0] * frame.axis[a][0] + rel[1] * frame.axis[a][1] + rel[2] * frame.axis[a][2];
        const float sq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
        // A target at the soldier's own position stays unscaled, which avoids dividing by zero;
        // its angle comes out near 90 degrees.
        if (sq > 1e-30f) {
            const float r = 1.0f / std::sqrt(sq);
            q[0] *= r, q[1] *= r, q[2] *= r;
        }
        // Forward is -z: straight ahead gives 1 and an angle of 0, directly to the side gives 0
        // and 90 degrees. The clamp keeps rounding from passing acos a value beyond 1, which would
        // return NaN.
        const float z = -q[2] < -1.0f ? -1.0f : (-q[2] > 1.0f ? 1.0f : -q[2]);
        const float angle = std::acos(z);
        // The side picks the limit, but the angle compared with it includes height as well as
        // turn. Without soldier data the limit is 0, so only a target exactly ahead passes.
        const float limitDegrees =
            haveSoldier ? (q[0] > 0.0f ? soldier.MaxHeadRightTurnAngle : soldier.MaxHeadLeftTurnAngle) : 0.0f;
        if (angle > limitDegrees * kRadians) continue;
        LookAtCandidate& k = kept[keptCount++];
        std::memset(&k, 0, sizeof k);
        std::memcpy(k.position, p, sizeof p);
        k.index = i;
        // The lowest score wins. If DiffPerPriority were 10, a level 0 target 12 units away would
        // score 12 and beat a level 1 target 3 units away, which scores 13.
        k.score = float(s->settings.DiffPerPriority * c->level) + Distance(head, p);
    }
    if (chosen == nullptr) {
        std::sort(kept, kept + keptCount,
                  [](const LookAtCandidate& a, const LookAtCandidate& b) { return a.score < b.score; });
        for (int32_t k = 0; k < keptCount && chosen == nullptr; ++k) {
            LookAtTargetSlot* c = candidates[kept[k].index];
            if (world->LineOfSight(id, c->targetId, head, kept[k].position)) chosen = c;
        }
    }
    if (chosen != nullptr) {
        *outTarget = chosen->targetId;
        std::memcpy(e->targetOffset, chosen->offset, sizeof e->targetOffset);
        if (chosen->targetId == e->currentTarget) {
            e->switchTimer = 0.0f;
        } else if (LookAt_CanSwitchTarget(s, id, frameTime)) {
            e->currentTarget = chosen->targetId;
            e->chosenSlot = chosen;
        }
        return chosen;
    }
    // With nothing to look at, the old target stays until a switch is allowed. Bit 0 is tested
    // first, so the switch check is not made when no target is set.
    if ((e->currentTarget & 1) != 0 && LookAt_CanSwitchTarget(s, id, frameTime)) e->currentTarget = 0;
    return nullptr;
}

void LookAt_UpdateCameraHeadTrack(LookAtSystem* s, float frameTime, LookAtEntry* player, uint64_t playerId) {
    LookAtWorld* world = LookAt_World();
    float z[3];
    LookAtFrame frame;
    if (world == nullptr || player == nullptr || !world->CameraViewZ(z) ||
        !world->SoldierFrame(playerId, &frame))
        return;
    // The view z axis points backwards, so this lies 100 units along the camera's line of sight.
    const float c[3] = {-100.0f * z[0], -100.0f * z[1], -100.0f * z[2]};
    // A direction: only rotated into the player's frame.
    LookAtFrame rotation = frame;
    rotation.position[0] = rotation.position[1] = rotation.position[2] = 0.0f;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const float a = std::fabs(LookAt_HorizontalAngleTo(rotation, c));
    const float b = LookAt_VerticalAngleTo(rotation, origin, c);
    const LookAtSettings& set = s->settings;
    // This has to come before the early return, or an expired timer could not be refilled.
    if (a <= set.ReengageAngle && std::fabs(b) <= set.ReengageAngle) s->cameraIdleTimer = set.IdleLookAtTimer;
    if (s->cameraIdleTimer < 0.0f) {
        player->cameraHeadTrack = 0;
        return;
    }
    const float side = c[0] * frame.axis[0][0] + c[1] * frame.axis[0][1] + c[2] * frame.axis[0][2];
    const float limit =
        (side > 0.0f ? player->params[kMaxHeadRightTurnAngle] : player->params[kMaxHeadLeftTurnAngle]) +
        set.ExtraMaxAngleForCamera;
    // Past the limit the stored direction is left alone, so the head holds its last reachable
    // direction while the timer runs.
    if (a > limit) {
        s->cameraIdleTimer -= frameTime;
    } else {
        s->cameraIdleTimer = set.IdleLookAtTimer;
        s->cameraLookDirection[0] = c[0], s->cameraLookDirection[1] = c[1], s->cameraLookDirection[2] = c[2];
        s->cameraLookDirection[3] = 0.0f;
    }
    if (s->cameraIdleTimer > 0.0f) player->cameraHeadTrack = 1;
}

// Gives at most one soldier of each side a turn per call, which bounds the sight rays per frame.
// The others keep the target of their last turn unless it is removed as stale.
void LookAt_Update(LookAtSystem* s) {
    LookAtWorld* world = LookAt_World();
    if (!s->configured || world == nullptr) return;
    LookAt_RemoveStale(s);
    bool hasPlayerController = false;
    s->playerId = world->PlayerId(&hasPlayerController);
    s->updatedThisFrame = 1;
    static LookAtSoldierInfo soldiers[kLookAtMaxSoldiers];
    const int32_t n = world->Soldiers(soldiers, kLookAtMaxSoldiers);
    int32_t seenA = 0, seenB = 0;
    float playerFrameTime = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const LookAtSoldierInfo& soldier = soldiers[i];
        if (soldier.id == s->playerId) playerFrameTime = soldier.frameTime;
        // The counters advance before the continues below, so a soldier without an entry or with
        // look-at disabled still takes its place in the rotation.
        const bool turn = soldier.playerSide ? seenA++ == s->cursorA : seenB++ == s->cursorB;
        LookAtEntry* e = LookAt_FindEntry(s, soldier.id);
        if (e == nullptr) continue; // a full table: no look-at this frame
        e->cameraHeadTrack = 0;
        if (!turn) continue;
        if (e->enabled != 0)
            RunTurn(s, soldier, e);
        else if ((e->currentTarget & 1) != 0 && LookAt_CanSwitchTarget(s, soldier.id, soldier.frameTime))
            e->currentTarget = 0;
    }
    // With three soldiers on a side the cursor runs 0, 1, 2, 0. If the side shrinks to three while
    // the cursor is 4, nobody on it has a turn in that frame and the cursor returns to 0.
    s->cursorA = s->cursorA + 1 < seenA ? s->cursorA + 1 : 0;
    s->cursorB = s->cursorB + 1 < seenB ? s->cursorB + 1 : 0;
    if (hasPlayerController && LookAt_IsUsable(s->playerId)) {
        LookAtEntry* player = LookAt_FindEntry(s, s->playerId);
        if (player == nullptr) return;
        if (player->enabled != 0 && s->cameraHeadTrackActive != 0)
            LookAt_UpdateCameraHeadTrack(s, playerFrameTime, player, s->playerId);
        else
            player->cameraHeadTrack = 0;
    }
}

// An id without an entry yields a record of zeros. A disabled entry reports target 0 but still
// passes on its limits and speeds, which the easing out needs.
void LookAt_GetInfo(const LookAtSystem* s, uint64_t id, LookAtInfo* out) {
    std::memset(out, 0, sizeof *out);
    const LookAtEntry* e = s->entries.Find(id);
    if (e == nullptr) return;
    const bool enabled = e->enabled != 0;
    if (enabled) {
        std::memcpy(out->targetOffset, e->targetOffset, sizeof out->targetOffset);
        out->targetId = e->currentTarget;
    }
    std::memcpy(out->cameraLookDirection, s->cameraLookDirection, sizeof out->cameraLookDirection);
    const float* p = e->params;
    out->MaxHeadLeftTurnAngle = p[kMaxHeadLeftTurnAngle];
    out->MaxHeadRightTurnAngle = p[kMaxHeadRightTurnAngle];
    out->MaxHeadTiltFwdAngle = p[kMaxHeadTiltFwdAngle];
    out->MaxHeadTiltBackAngle = p[kMaxHeadTiltBackAngle];
    out->ChestInfluence = p[kChestInfluence];
    out->HeadInfluence = p[kHeadInfluence];
    out->TargetAngleOffset = p[kTargetAngleOffset];
    out->HeadRollDamping = p[kHeadRollDamping];
    out->HeadPitchDamping = p[kHeadPitchDamping];
    out->ChestPitchDamping = p[kChestPitchDamping];
    out->EaseInSpeed = p[kEaseInSpeed];
    out->EaseOutSpeed = p[kEaseOutSpeed];
    // A player whose look-at is disabled eases out three times as fast: 2.0 becomes 6.0.
    if (id == s->playerId && !enabled) out->EaseOutSpeed *= 3.0f;
    out->NeckMaxAngularVel = p[kNeckMaxAngularVel];
    out->NeckAngularAccel = p[kNeckAngularAccel];
    out->forced = uint8_t(e->forcedTarget & 1);
    out->cameraHeadTrackActive = e->cameraHeadTrack;
    out->updated = s->updatedThisFrame;
}

} // namespace ai
