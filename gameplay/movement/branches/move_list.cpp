/*
 * Walks the running moves in list order, gathers the active block actions of each and asks
 * ConditionalOption_Select for one that answers the hit; the first block returned ends the walk.
 * SelectMove wraps SelectOption with the frozen check and the reach test. Nothing is kept between
 * calls, and the block comes back as a plain pointer, not a copy, so it lasts only as long as the
 * action data behind it.
 */
#include "gameplay/movement/branches/move_list.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameplay/movement/movement_seams.h"
#include "gameplay/pickups/move_blocks.h"

#include <algorithm>

namespace ms {

namespace {

// The action type byte of a block action: a snapshot's active actions may be of other kinds.
constexpr uint8_t kActionTypeBlock = 32;

// Compares squares, so no root is needed; standing exactly at the radius counts as in reach. The
// negated test turns away a NaN radius as well as zero and below.
bool InReach(goSoldier* attacker, goSoldier* creature, float radius) {
    if (!(radius > 0.0f) || attacker == nullptr || creature == nullptr) return false;
    Vec4 a, b;
    attacker->GetWorldPosition(&a);
    creature->GetWorldPosition(&b);
    const Vec4 d = Vec4_Sub(a, b);
    const float x = Vec4_GetX(d), y = Vec4_GetY(d), z = Vec4_GetZ(d);
    return x * x + y * y + z * z <= radius * radius;
}

} // namespace

const dc::tActionBlock* MoveList::SelectOption(const MoveSystem* moves, goSoldier* attacker,
                                               goSoldier* creature, uint64_t hitFlags, uint32_t partMask,
                                               uint64_t exposedSide) {
    if (moves == nullptr) return nullptr;
    const int32_t count = std::clamp(moves->activeList.count, 0, kMaxRunningMoves);
    for (int32_t i = 0; i < count; ++i) {
        const ActiveMoveInfo* snapshot = moves->activeList.items[i];
        if (snapshot == nullptr) continue;
        const dc::tActionBlock* blocks[kMaxActiveActions];
        uint32_t n = 0;
        // The clamp keeps n within blocks, which has room for kMaxActiveActions entries.
        const int32_t actions = std::clamp(snapshot->actionCount, 0, kMaxActiveActions);
        for (int32_t a = 0; a < actions; ++a) {
            const auto* action = static_cast<const dc::tActionBase*>(snapshot->actions[a]);
            if (action != nullptr && action->Type == kActionTypeBlock)
                blocks[n++] = static_cast<const dc::tActionBlock*>(action);
        }
        // Asked even when n is 0, so a snapshot without an active block can still yield one of the
        // defender's registered blocks.
        if (const dc::tActionBlock* block =
                ConditionalOption_Select(attacker, creature, blocks, n, hitFlags, partMask, exposedSide))
            return block;
    }
    return nullptr;
}

bool MoveList::SelectMove(const MoveSystem* moves, goSoldier* attacker, goSoldier* creature,
                          uint64_t hitFlags, uint32_t partMask, uint64_t exposedSide, uint8_t* inRange,
                          const dc::tActionBlock** selected) {
    // Both outputs are cleared before the first return, so a caller never reads stale values after
    // false.
    if (inRange != nullptr) *inRange = 0;
    if (selected != nullptr) *selected = nullptr;
    if (creature != nullptr && goSoldier_StatusFrozen(creature)) return false;
    const dc::tActionBlock* block = SelectOption(moves, attacker, creature, hitFlags, partMask, exposedSide);
    if (block == nullptr) return false;
    if (selected != nullptr) *selected = block;
    if (inRange != nullptr) *inRange = InReach(attacker, creature, block->ParryRadius) ? 1 : 0;
    return true;
}

} // namespace ms
