/*
 * Script nodes that count time for a move or change how fast creatures and arrows run. The timer
 * adds up frame time and drives a trigger flag on the current move. The slowdown scales one
 * creature when it first starts, remembers it by object id, and restores it on stop or, if so
 * flagged, when its owner is hit. The bubble works afresh on each execute from its owner's
 * position, and keeps a list of slowed arrows so that those leaving get their speed back. Slowdown
 * and bubble write separate time scale factors, so restoring one leaves the other's value alone.
 */
#include "script/combat_nodes/time_nodes.h"

#include "core/math/vec4.h"
#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "script/combat_nodes/combat_creature.h"
#include "script/script_support.h"

#include <algorithm>
#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tActionTimeBubble, Radius) == 24 &&
              offsetof(dc::tActionTimeBubble, TimeScale) == 28);
static_assert(offsetof(dc::tActionCreatureSlowdown, Amount) == 24 &&
              offsetof(dc::tActionCreatureSlowdown, ApplyToTargetOnly) == 28);
// Duration has just the two bytes from 24 to 26, which is why it is held as a half float and
// widened before use.
static_assert(offsetof(dc::tActionTimer, Duration) == 24 &&
              offsetof(dc::tActionTimer, ResetTimerAcrossMoves) == 26);
#pragma GCC diagnostic pop

void SCR_Timer::OnExecute(goSoldier* creature) {
    const auto record = ActionRecord_As<dc::tActionTimer>(Definition());
    const float duration = HalfToFloatFast(record.Duration.bits);
    // The test comes before the addition: a zero duration raises the trigger at the first execute.
    if (const ScriptMove* move = Params().move) {
        // With a duration of 0.5 and frames of 0.2, the tests see 0, 0.2, 0.4 and 0.6, so the flag
        // is raised at the fourth execute.
        if (duration > elapsed)
            move->flags &= ~kMoveCustomTrigger;
        else
            move->flags |= kMoveCustomTrigger;
    }
    elapsed += CombatCreature().frameTime(creature);
}

// The reset setting is read from the other node's record, not from this one's.
bool SCR_Timer::CanReplace(HelperBase* other) {
    return other != nullptr &&
           ActionRecord_As<dc::tActionTimer>(other->Definition()).ResetTimerAcrossMoves == 0;
}

namespace {

// Walks of the program-wide lists have a budget.
constexpr int32_t kMaxCreatures = 4096;
constexpr int32_t kMaxArrows = 512;
// The creatures of a bubble's pass are asked for in batches of this many.
constexpr int32_t kBubbleBatch = 64;

float DistanceSquared(Vec4 a, Vec4 b) {
    const Vec4 d = Vec4_Sub(a, b);
    return Vec4_GetX(Vec4_Dot3(d, d));
}

uint64_t IdOf(goSoldier* creature) {
    ms::MoveSystem* system = creature != nullptr ? ScriptCreatures().moveSystem(creature) : nullptr;
    return system != nullptr ? ScriptCreatures().objectIdOfSystem(system) : 0;
}

// The slowed creature back at normal speed, its children inheriting its time again.
void Restore(goSoldier* slowed) {
    const CombatCreatureFields& fields = CombatCreature();
    fields.setChildrenStopInherit(slowed, false);
    fields.setTimeScale(slowed, kSlowdownTimeScaleFactor, 1.0f, 1.0f);
}

// Factor 6 of every creature of the list: `scale` inside the sphere unless exempt, else 1.
void SetBubbleFactors(const BubbleQuery& query, float scale) {
    const CombatCreatureFields& fields = CombatCreature();
    BubbleCreature batch[kBubbleBatch];
    goSoldier* after = nullptr;
    for (int32_t walked = 0; walked < kMaxCreatures;) {
        // The clamped count keeps the batch indexes in range. 150 creatures come as 64, 64 and 22,
        // and the short batch ends the walk; a full batch has a last entry to resume after.
        const int32_t max = std::min(kBubbleBatch, kMaxCreatures - walked);
        const int32_t n = std::clamp(fields.bubbleCreatures(after, query, batch, max), 0, max);
        for (int32_t i = 0; i < n; ++i)
            batch[i].factor =
                (batch[i].flags & (kBubbleInside | kBubblePlayer | kBubbleNotFreezable)) == kBubbleInside
                    ? scale
                    : 1.0f;
        fields.setTimeScales(batch, n, kBubbleTimeScaleFactor, 1.0f);
        if (n < max) break;
        walked += n;
        after = batch[n - 1].creature;
    }
}

} // namespace

void SCR_CreatureSlowdown::OnFirstStart(goSoldier* creature) {
    // Cleared first, so that no id from an earlier run survives the early return below.
    target = 0;
    const auto record = ActionRecord_As<dc::tActionCreatureSlowdown>(Definition());
    const CombatCreatureFields& fields = CombatCreature();
    goSoldier* slowed =
        record.ApplyToTargetOnly != 0 ? (creature != nullptr ? fields.target(creature) : nullptr) : creature;
    if (slowed == nullptr) return MarkNodeFinished();
    // An id is kept rather than a pointer, because the creature may be gone by the time it is
    // restored.
    target = slowed == creature ? ObjectId() : IdOf(slowed);
    // The creature pushes its scale to those children itself.
    fields.setChildrenStopInherit(slowed, true);
    fields.setTimeScale(slowed, kSlowdownTimeScaleFactor, record.Amount, Off());
}

void SCR_CreatureSlowdown::OnExecute(goSoldier* creature) {
    // Ending early needs the flag on the action, and it is the owner's hit that counts, even when
    // the slowed creature is its target.
    if ((ActionScript_Head(Definition()).Flags & kFUser1) == 0 || creature == nullptr) return;
    ms::MoveSystem* system = ScriptCreatures().moveSystem(creature);
    if (system == nullptr || (system->stateFlags & kMoveSystemHitTaken) == 0) return;
    goSoldier* slowed = ScriptNode_ResolveCreature(target);
    if (slowed == nullptr) return MarkNodeFinished();
    // Finish skips OnStop: the children's flags are cleared here too.
    Restore(slowed);
    Finish();
}

void SCR_CreatureSlowdown::OnStop(goSoldier*) {
    if (goSoldier* slowed = ScriptNode_ResolveCreature(target)) Restore(slowed);
}

void SCR_TimeBubble::OnExecute(goSoldier* creature) {
    const CombatCreatureFields& fields = CombatCreature();
    Vec4 centre;
    if (creature == nullptr || !fields.position(creature, &centre)) return;
    const auto record = ActionRecord_As<dc::tActionTimeBubble>(Definition());
    const uint8_t flags = ActionScript_Head(Definition()).Flags;
    // Squared once, to compare with squared distances without a root: radius 3 gives 9, so an
    // arrow offset by (2, 2, 0), at 8, is inside.
    const float r2 = record.Radius * record.Radius;
    SetBubbleFactors(BubbleQuery{centre, r2, (flags & kFIgnorePlayer) != 0}, record.TimeScale);

    uint64_t arrows[kMaxArrows];
    Vec4 positions[kMaxArrows];
    const int32_t count = std::clamp(fields.arrows(arrows, positions, kMaxArrows), 0, kMaxArrows);
    // Runs parallel to the slowed list. Indexes stay matched because the loop below only appends;
    // entries move afterwards.
    bool inside[kBubbleArrows] = {};
    for (int32_t i = 0; i < count; ++i) {
        // The edge counts as inside, and the negated test also skips a distance that is not a
        // number.
        if (!(DistanceSquared(positions[i], centre) <= r2)) continue;
        int32_t k = 0;
        while (k < slowedCount && slowed[k] != arrows[i]) ++k;
        if (k == slowedCount) {
            if (slowedCount == kBubbleArrows) {
                // Kept only when it can be given its speed back.
                if (!loggedFull)
                    tb::DebugPrintf("SCR_TimeBubble: more than %d arrows inside; the rest fly on\n",
                                    kBubbleArrows);
                loggedFull = true;
                continue;
            }
            slowed[slowedCount++] = arrows[i];
        }
        inside[k] = true;
        fields.setArrowTimeScale(arrows[i], record.TimeScale);
        if ((flags & kFUseSlowdownAudioRTPC) != 0) fields.slowArrowSound(arrows[i]);
    }
    // Arrows that left (or went away) run at their own speed again.
    int32_t kept = 0;
    for (int32_t k = 0; k < slowedCount; ++k) {
        // Closes gaps in place: if B left A, B, C, then C moves to slot 1 and two are kept. The
        // write index never passes the read index, so no unread entry is lost.
        if (inside[k]) {
            slowed[kept++] = slowed[k];
            continue;
        }
        Vec4 at;
        // The position itself is not used; the call only tells whether the arrow can still be
        // found.
        if (fields.arrowPosition(slowed[k], &at)) fields.setArrowTimeScale(slowed[k], 1.0f);
    }
    slowedCount = kept;
}

void SCR_TimeBubble::OnStop(goSoldier*) {
    const CombatCreatureFields& fields = CombatCreature();
    // With a scale of 1 both outcomes of the inside test give 1, so the walk resets creatures
    // wherever they stand now.
    SetBubbleFactors(BubbleQuery{Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f), -1.0f, false}, 1.0f);
    for (int32_t k = 0; k < slowedCount; ++k) {
        Vec4 at;
        if (fields.arrowPosition(slowed[k], &at)) fields.setArrowTimeScale(slowed[k], 1.0f);
    }
    slowedCount = 0;
}
