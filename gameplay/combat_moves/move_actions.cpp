/*
 * Runs the actions of a playing move, one pass at a time. `MoveActions_Run` turns the move's time
 * into a progress step, stops script nodes whose window has passed, resets the pass outputs and
 * walks the action list, where each action goes through `MoveActions_Test` and then
 * `MoveActions_Execute`, and containers recurse into their children. Effects land in the
 * `MoveActionState` for others to read or go out through the installed services. The walk numbers
 * actions depth first, and that index keys the bits kept between passes, so the numbering must
 * come out the same every pass. The rest keeps a table of the player's recent moves, matches title
 * ids and converts banter fact durations.
 */
#include "gameplay/combat_moves/move_actions.h"

#include "core/math/ranmar.h"
#include "core/memory/frame_allocator.h"
#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_loot_flags.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/flags/flag_registry.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/ms_move_instance.h"
#include "save/fact_list.h"
#include "ui/ui_messages.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ms {
namespace {

// Shared by all moves. An entry may be null, so every call through the table tests its pointer
// first, and a missing service just drops the effect.
constinit MoveActionServices g_services{};
char g_titleId[16] = {};

// The banter system takes at most this many increments a frame, program-wide.
uint32_t g_incrementFrame = 0;
int32_t g_incrementsThisFrame = 0;

float HalfOf(dc::Half value) {
    return HalfToFloat(value.bits);
}

// A zero stamp means the event has not happened, so it is ruled out before the frame comparison.
bool Happened(const MoveInstance* instance, MoveEvent event) {
    const uint32_t stamp = instance->eventStamps[event];
    return stamp != 0 && IsStampedLastFrame(stamp);
}

// An owner that is null or has no controller counts as not the player, so it takes the AI side of
// the container filters.
bool IsPlayer(goSoldier* owner) {
    goCreatureController* controller = owner != nullptr ? owner->GetController() : nullptr;
    return controller != nullptr && controller->AsPlayer() != nullptr;
}

// The attachment rule of the branches: the 12 status bits outside IgnoreFlags must equal
// ActiveFlags' (the guard bit is the branches' own and is not tested here).
bool AttachmentFlagsPass(const dc::tIgnoreFlags& flags, goSoldier* owner) {
    // The XOR leaves the bits that differ and the mask drops the ignored ones. With status 0x005
    // and ActiveFlags 0x001, bit 0x004 differs, so the test passes only if IgnoreFlags holds
    // 0x004. Without the hook the status is 0, and any active flag that is not ignored fails.
    const BranchTestHooks& h = BranchTests_Installed();
    const uint32_t status = h.statusBits != nullptr ? h.statusBits(owner) : 0u;
    return ((status ^ flags.ActiveFlags) & ~uint32_t(flags.IgnoreFlags) & 0xFFFu) == 0;
}

// A 64-bit set holds at most 64 distinct flags; longer lists from data are cut there.
constexpr uint32_t kMaxLootFlagNames = 64;

// The owner's loot flags: cleared first when the action says so, then each named flag the
// "Loot" registry holds set or cleared; names it does not hold change nothing.
void SetLootFlags(goSoldier* owner, const dc::tActionSetLootFlags* action) {
    if (owner == nullptr) return;
    // Starting from 0 makes the named flags replace the old set; otherwise they are merged into
    // it. The result is written once, after the loop.
    uint64_t flags = action->ClearFlags != 0 ? 0 : CreatureLootFlags_Get(owner);
    const uint64_t* names = action->LootFlags.Data();
    const uint32_t n = names != nullptr ? std::min(action->LootFlags.Count(), kMaxLootFlagNames) : 0;
    const FlagRegistry* registry = FlagRegistry_Get(kFlagRegistryLoot);
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t bit = registry->Find(names[i]);
        // A shift by a negative count or by 64 and more is undefined, so such bits are skipped
        // before the mask is made.
        if (bit < 0 || bit >= 64) continue;
        const uint64_t mask = uint64_t(1) << bit;
        flags = action->Activate != 0 ? flags | mask : flags & ~mask;
    }
    (void)CreatureLootFlags_Set(owner, flags);
}

// Decides whether a container's children run. Under `kFCheckConditionsOnce` the answer is
// remembered by index: `triedOnce` alone means refused, `passedOnce` means accepted, and both are
// answered before any other test. Without that flag, the filters are evaluated again on each pass
// and Chance is not read.
bool ContainerPasses(MoveActionContext* c, const dc::tActionContainer* container, int32_t index) {
    MoveActionState* state = c->state;
    if (state->triedOnce.Test(index)) return false;
    if (state->passedOnce.Test(index)) return true;
    const bool checkOnce = (container->Filter & action::kFCheckConditionsOnce) != 0;
    if (checkOnce) {
        // Set before the first test, so every early return below leaves the container refused on
        // later passes. Only reaching the end turns it into a pass. With Chance 0.25, a roll of
        // 0.3 refuses and a roll of 0.2 goes on to the filters.
        state->triedOnce.Set(index);
        if (Ranmar_Uniform() > container->Chance) return false;
    }
    if ((container->Filter & action::kFDisableForPlayer) != 0 && c->player) return false;
    if ((container->Filter & action::kFDisableForAI) != 0 && !c->player) return false;
    if (!AttachmentFlagsPass(container->IgnoreFlags, c->owner)) return false;
    if (container->Decision != nullptr && g_services.evalDecision != nullptr &&
        !g_services.evalDecision(c->owner, container->Decision))
        return false;
    if (!Sku_ListMatches(container->SkuList.Data(), container->SkuList.Count())) return false;
    if (checkOnce) {
        state->passedOnce.Set(index);
        state->triedOnce.Clear(index);
    }
    return true;
}

// Conditions that set the fired bit let the action through once, until the bit is cleared by
// leaving the window or by `MoveActions_Execute`. Those that leave it alone let the action through
// on each pass in which they hold. An unknown condition never holds.
bool ConditionHolds(MoveActionContext* c, const dc::tActionBase* a, int32_t index) {
    MoveActionState* state = c->state;
    const MoveInstance* m = c->instance;
    switch (a->Condition) {
    case action::kCNone:
        state->fired.Set(index);
        return true;
    case action::kCHitOnce:
        if (!Happened(m, kMoveEventHitLanded)) return false;
        state->fired.Set(index);
        return true;
    // Needs both events, and unlike `kCHitOnce` it leaves the fired bit alone, so later hits in
    // the same window pass again.
    case action::kCHit:
        return Happened(m, kMoveEventHitLanded) && Happened(m, kMoveEventHitFlagged);
    case action::kCEnemyDied:
        return Happened(m, kMoveEventEnemyDied);
    case action::kCBlocked:
        return Happened(m, kMoveEventBlocked);
    case action::kCStun:
        return Happened(m, kMoveEventStun);
    case action::kCHealthReaction:
        return Happened(m, kMoveEventHealthReaction);
    case action::kCHitHero:
        return c->player && Happened(m, kMoveEventHitHero);
    case action::kCDead:
        if (c->owner == nullptr || !c->owner->IsDead()) return false;
        state->fired.Set(index);
        return true;
    case action::kCBlockBreak:
        return (state->stateFlags & kActionStateBlockBroken) != 0;
    case action::kCNoHitLanded:
    case action::kCNoHitLandedOnce:
        if (m->hitLanded != 0) return false;
        state->fired.Set(index);
        return true;
    default:
        return false;
    }
}

// Stops the nodes started directly under `scope` and closes the gaps in place, keeping the order.
// `kept` never runs ahead of `i`, so no unread entry is overwritten. Nodes of a nested container
// carry that container as their scope and are left running.
void StopScopedNodes(MoveActionState* state, const dc::tActionContainer* scope, int32_t reason) {
    int32_t kept = 0;
    for (int32_t i = 0; i < state->nodeCount; ++i) {
        if (state->nodes[i].scope == scope) {
            if (g_services.deactivateScriptNode != nullptr)
                g_services.deactivateScriptNode(state->nodes[i].node, reason);
            continue;
        }
        state->nodes[kept++] = state->nodes[i];
    }
    state->nodeCount = kept;
}

// A node that has ended may still have its entry, so the service is asked as well. Without that
// service, a listed node counts as running.
bool NodeRunningFor(const MoveActionState* state, const dc::tActionBase* action) {
    for (int32_t i = 0; i < state->nodeCount; ++i)
        if (state->nodes[i].action == action &&
            (g_services.scriptNodeRunning == nullptr || g_services.scriptNodeRunning(state->nodes[i].node)))
            return true;
    return false;
}

void StartNode(MoveActionContext* c, const dc::tActionBase* action) {
    MoveActionState* state = c->state;
    if (g_services.startScriptNode == nullptr) return;
    // The innermost open container becomes the node's scope, which `StopScopedNodes` compares
    // later. At the top level it is null.
    const dc::tActionContainer* scope =
        state->containerDepth > 0 ? state->containers[state->containerDepth - 1] : nullptr;
    // Checked before the service is called: a node started without an entry could not be stopped
    // by this state later.
    if (state->nodeCount >= kMaxActionScriptNodes) {
        tb::DebugPrintf("MoveActions: a move started more than %d script nodes; the node is not started\n",
                        kMaxActionScriptNodes);
        return;
    }
    const uint64_t node = g_services.startScriptNode(c->owner, action, scope);
    // An id of 0 stands for no node and takes no entry.
    if (node == 0) return;
    state->nodes[state->nodeCount++] = {node, action, scope};
}

// The budget is shared by all creatures and starts anew with the first increment of a new frame.
// Increments beyond it are dropped, not carried over to the next frame.
void QueueIncrement(MoveActionContext* c, const dc::tActionIncrementBanterFact* a) {
    const uint32_t frame = FrameRegion_FrameNumber();
    if (frame != g_incrementFrame) {
        g_incrementFrame = frame;
        g_incrementsThisFrame = 0;
    }
    if (g_incrementsThisFrame >= kMaxBanterIncrementsPerFrame) return;
    ++g_incrementsThisFrame;
    if (g_services.incrementBanterFact != nullptr)
        g_services.incrementBanterFact(
            c->owner, a->FactName, a->Value,
            BanterFactDuration_Of(a->Duration, a->Infinite != 0, a->Encounter != 0), a->UseNewDuration != 0);
}

// Tests whether the step from `previous` to `progress` touches the window, ends included, so a
// long step cannot jump over a short window. A step from 0.2 to 0.6 meets a window of 0.3 to 0.4,
// since 0.3 <= 0.6 and 0.2 <= 0.4.
bool ProgressInWindow(const MoveActionContext* c, const dc::tActionBase* a) {
    return HalfOf(a->On) <= c->progress && c->previous <= HalfOf(a->Off);
}

} // namespace

void MoveActionServices_Install(const MoveActionServices* services) {
    // The table is copied, so the caller's need not outlive the call. Null puts the default table
    // back.
    g_services = services != nullptr ? *services : MoveActionServices{};
}

const MoveActionServices& MoveActionServices_Installed() {
    return g_services;
}

// Clears what one pass collects, so an action that should keep its effect must write it again on
// each pass. The fired bits, the script nodes, `previousProgress`, `secondFlags` and `synchFlags`
// are not touched here.
void MoveActions_ResetState(MoveActionState* s) {
    // Must come before the context is cleared. A second reset within a pass would overwrite the
    // previous context with 0.
    s->previousContext = s->context;
    s->context = 0;
    s->setFlags = 0;
    s->partMask = -1;
    s->noBlockHitFlags = 0;
    s->hitPause = 0.0f;
    s->blockPause = 0.0f;
    s->masterSynchJoint = 0;
    s->slaveSynchJoint = 0;
    s->slaveMoveName = 0;
    // All bits but bit 0 are set; anim layer actions then clear the bits of the layers they name.
    s->layerMask = -2;
    s->exposedSideJoint = -1;
    s->cameraFlags = 0;
    s->inhibitDecisionTree = 0;
    s->blockCount = 0;
    s->containerDepth = 0;
}

// Stops every node whatever its window or scope and hands `reason` on to the service.
void MoveActions_StopNodes(MoveActionState* state, int32_t reason) {
    for (int32_t i = 0; i < state->nodeCount; ++i)
        if (g_services.deactivateScriptNode != nullptr)
            g_services.deactivateScriptNode(state->nodes[i].node, reason);
    state->nodeCount = 0;
}

void MoveActions_Run(MoveActionState* state, MoveInstance* instance, int32_t pass) {
    if (state == nullptr || instance == nullptr) return;
    MoveActionContext c;
    c.state = state;
    c.instance = instance;
    c.system = instance->system;
    c.owner = c.system != nullptr ? c.system->owner : nullptr;
    c.player = IsPlayer(c.owner);
    c.exit = pass == kActionPassExit;
    const float length = instance->duration;
    // A time of 0.5 in a move of length 2 gives 0.25. A length that is zero, negative or NaN
    // counts as complete, which also avoids the division.
    c.progress = length > 0.0f ? std::clamp(instance->time / length, 0.0f, 1.0f) : 1.0f;
    // `std::clamp` lets NaN through, and NaN would fail every window comparison.
    if (std::isnan(c.progress)) c.progress = 0.0f;
    // The creation pass has no earlier step, so its step is the single point `progress`.
    c.previous = pass == kActionPassCreate ? c.progress : state->previousProgress;

    // Nodes whose action's window the step left are stopped (reason 0).
    int32_t kept = 0;
    // Done before the walk, so stopped nodes free their entries for nodes the walk starts. The
    // survivors move down in order.
    for (int32_t i = 0; i < state->nodeCount; ++i) {
        const dc::tActionBase* a = state->nodes[i].action;
        if (a != nullptr && !ProgressInWindow(&c, a)) {
            if (g_services.deactivateScriptNode != nullptr)
                g_services.deactivateScriptNode(state->nodes[i].node, 0);
            continue;
        }
        state->nodes[kept++] = state->nodes[i];
    }
    state->nodeCount = kept;

    // Comes after the context is filled and before the walk, which builds the outputs anew.
    MoveActions_ResetState(state);
    if (const dc::tMove* move = instance->move)
        MoveActions_RunList(&c, move->ActionList.Data(), move->ActionList.Count(), false);
    // `MoveActions_RunList` pushes the counter past the limit only when an action is left over, so
    // a move with exactly `kMaxMoveActions` actions logs nothing. The flag keeps the message to
    // one per state.
    if (c.counter > kMaxMoveActions && state->overflowLogged == 0) {
        state->overflowLogged = 1;
        tb::DebugPrintf(
            "MoveActions: move %016llx holds more than %d actions; the rest never fire\n",
            static_cast<unsigned long long>(instance->move != nullptr ? instance->move->MoveName : 0),
            kMaxMoveActions);
    }
    if (g_services.partnerFlagged != nullptr && g_services.partnerFlagged(c.owner))
        state->secondFlags |= kActionStatePartnerFlagged;
    state->previousProgress = c.progress;
}

void MoveActions_RunList(MoveActionContext* c, const dc::tActionBase* const* actions, uint32_t count,
                         bool parentFailed) {
    if (actions == nullptr) return;
    for (uint32_t k = 0; k < count; ++k) {
        // Past the 256 indices nothing fires, so the walk ends (a count from package data may
        // be any size).
        if (c->counter >= kMaxMoveActions) {
            // One past the limit marks the overflow for `MoveActions_Run`. The enclosing lists see
            // it too and end as the recursion unwinds.
            c->counter = kMaxMoveActions + 1;
            return;
        }
        // The index is taken before the null check, so an empty entry uses one up as well and the
        // actions after it keep theirs.
        const int32_t index = c->counter++;
        const dc::tActionBase* a = actions[k];
        if (a == nullptr) continue;
        // A container that fails is still walked with `parentFailed` set. Its children do not
        // fire, but they use up their indices, so the bits of later actions still match, and
        // nested containers can stop their scoped nodes. The children are not tested, so their
        // fired bits stay as they were.
        if (!parentFailed && MoveActions_Test(c, a, index))
            MoveActions_Execute(c, a, index, false);
        else if (a->Type == action::kTContainer)
            MoveActions_Execute(c, a, index, true);
    }
}

// Decides whether an action fires on this pass. The order matters, because the condition may set
// the fired bit and a container check may roll its chance; both happen only once the window is
// met.
bool MoveActions_Test(MoveActionContext* c, const dc::tActionBase* a, int32_t index) {
    MoveActionState* state = c->state;
    if (c->exit) {
        // The exit flags skip the window, condition, weapon stage and container checks alike.
        if ((a->Flags & action::kFOnlyFireOnExit) != 0) return true;
        if ((a->Flags & action::kFEnsureFireOnExit) != 0 && !state->fired.Test(index)) return true;
    } else if ((a->Flags & action::kFOnlyFireOnExit) != 0) {
        return false;
    }
    const bool inWindow = !c->exit && ProgressInWindow(c, a);
    if (!inWindow) {
        // Leaving the window arms the action again, so it can fire anew if progress comes back
        // into the window.
        state->fired.Clear(index);
        return false;
    }
    if (state->fired.Test(index)) return false;
    if (!ConditionHolds(c, a, index)) return false;
    if (c->player && g_services.primaryWeaponStage != nullptr) {
        // A negative stage skips the check. Stage 1 refuses an action with WeaponLevelMin 2, while
        // stage -1 lets it through.
        const int32_t stage = g_services.primaryWeaponStage(c->owner);
        if (stage >= 0 && stage < a->WeaponLevelMin) return false;
    }
    if (a->Type != action::kTContainer) return true;
    return ContainerPasses(c, reinterpret_cast<const dc::tActionContainer*>(a), index);
}

// Applies one action. `frame` marks effects that must be renewed on each pass because the reset
// wipes them, or that need to be looked at again; their fired bit is cleared at the end. For the
// others the bit stays as the condition left it.
void MoveActions_Execute(MoveActionContext* c, const dc::tActionBase* a, int32_t index, bool parentFailed) {
    MoveActionState* state = c->state;
    bool frame = false;
    switch (a->Type) {
    case action::kTContainer: {
        const auto* container = reinterpret_cast<const dc::tActionContainer*>(a);
        // `parentFailed` is also set when the container itself failed its test, so its nodes stop
        // as soon as it no longer passes.
        if (parentFailed && (container->Filter & action::kFLimitActionsToContainerScope) != 0)
            StopScopedNodes(state, container, 0);
        // Keeps the stack within its array and bounds the recursion. The children of a skipped
        // container take no indices, which stays consistent since the depth is the same on every
        // pass.
        if (state->containerDepth >= kMaxActionContainerDepth) {
            if (state->depthLogged == 0)
                tb::DebugPrintf("MoveActions: containers nest deeper than %d; the deeper ones are skipped\n",
                                kMaxActionContainerDepth);
            state->depthLogged = 1;
            break;
        }
        // The push and pop must enclose the walk, because `StartNode` reads the top of this stack
        // as the scope.
        state->containers[state->containerDepth++] = container;
        MoveActions_RunList(c, container->ActionList.Data(), container->ActionList.Count(), parentFailed);
        --state->containerDepth;
        frame = true;
        break;
    }
    case action::kTSetFlags:
        // Flags of several actions add up within a pass.
        state->setFlags |= reinterpret_cast<const dc::tActionSetFlags*>(a)->SetFlags;
        frame = true;
        break;
    case action::kTSynch: {
        const auto* s = reinterpret_cast<const dc::tActionSynch*>(a);
        state->secondFlags |= s->SynchFlags;
        state->synchFlags |= s->SynchFlags;
        // Unlike the flags, the joints and the move name are overwritten, so the last synch action
        // in walk order wins.
        state->masterSynchJoint = s->MasterSynchJoint;
        state->slaveSynchJoint = s->SlaveSynchJoint;
        state->slaveMoveName = s->SlaveMoveName;
        frame = true;
        break;
    }
    case action::kTSetPartMask: {
        const auto* s = reinterpret_cast<const dc::tActionSetPartMask*>(a);
        // A sticky mask goes to the move system, out of reach of the reset, so it needs no
        // renewal. The other kind lives in the state for one pass and is written again each time.
        if ((s->PartMaskFlags & action::kMFSticky) != 0) {
            if (c->system != nullptr) c->system->partMask = s->PartMask;
        } else {
            state->partMask = int32_t(s->PartMask);
            frame = true;
        }
        break;
    }
    case action::kTLightAdjust:
        frame = true;
        break;
    case action::kTSetBanterNumberFact: {
        const auto* s = reinterpret_cast<const dc::tActionSetBanterNumberFact*>(a);
        if (g_services.setBanterFact != nullptr)
            g_services.setBanterFact(c->owner, s->FactName, FactValue_Number(s->Value),
                                     BanterFactDuration_Of(s->Duration, s->Infinite != 0, s->Encounter != 0));
        break;
    }
    case action::kTSetBanterStringFact: {
        const auto* s = reinterpret_cast<const dc::tActionSetBanterStringFact*>(a);
        if (g_services.setBanterFact != nullptr)
            g_services.setBanterFact(c->owner, s->FactName, FactValue_FromHash(s->Value),
                                     BanterFactDuration_Of(s->Duration, s->Infinite != 0, s->Encounter != 0));
        break;
    }
    case action::kTIncrementBanterFact:
        QueueIncrement(c, reinterpret_cast<const dc::tActionIncrementBanterFact*>(a));
        break;
    case action::kTArrowEmitter: {
        const auto* s = reinterpret_cast<const dc::tActionArrowEmitter*>(a);
        if (s->ArrowEmitter != nullptr && g_services.fireArrowEmitter != nullptr)
            g_services.fireArrowEmitter(c->owner, s->ArrowEmitter, c->system);
        break;
    }
    case action::kTSound:
    case action::kTSoundDialog:
        if (g_services.playSound != nullptr)
            g_services.playSound(c->owner, reinterpret_cast<const dc::tActionSound*>(a));
        break;
    case action::kTSoundWindow:
        // Looked at on each pass, so the running check prevents a second node for the same action.
        // A sound that ends inside the window is started again.
        if (!NodeRunningFor(state, a)) StartNode(c, a);
        frame = true;
        break;
    case action::kTScript:
        // `frame` stays false, so under a condition that sets the fired bit the script starts once
        // per stay in the window.
        StartNode(c, a);
        break;
    case action::kTContext: {
        const auto* s = reinterpret_cast<const dc::tActionContext*>(a);
        // With action::kFUser1 a landed hit ends its context for the rest of the window.
        if ((a->Flags & action::kFUser1) != 0 && c->instance->hitLanded != 0) break;
        // The last context action that fires in the walk decides.
        state->context = s->Context;
        frame = true;
        break;
    }
    case action::kTBlock:
        // Keeps pointers to the move's own records, not copies. Blocks beyond `kMaxPassBlocks` are
        // ignored for this pass.
        if (state->blockCount < kMaxPassBlocks)
            state->blocks[state->blockCount++] = reinterpret_cast<const dc::tActionBlock*>(a);
        frame = true;
        break;
    case action::kTNoBlock:
        state->noBlockHitFlags |= reinterpret_cast<const dc::tActionNoBlock*>(a)->HitFlags;
        frame = true;
        break;
    case action::kTHitPause:
        state->hitPause = HalfOf(reinterpret_cast<const dc::tActionHitPause*>(a)->Duration);
        frame = true;
        break;
    case action::kTBlockPause:
        state->blockPause = HalfOf(reinterpret_cast<const dc::tActionBlockPause*>(a)->Duration);
        frame = true;
        break;
    case action::kTAnimLayer: {
        const auto* s = reinterpret_cast<const dc::tActionAnimLayer*>(a);
        const int8_t* layers = s->LayerList.Data();
        // Reads at most 32 entries and skips layers outside 0 to 31. From the reset value
        // 0xFFFFFFFE, layer 3 gives 0xFFFFFFF6. The shift is unsigned so that layer 31 is well
        // defined.
        const uint32_t n = layers != nullptr ? std::min<uint32_t>(s->LayerList.Count(), 32) : 0;
        for (uint32_t i = 0; i < n; ++i)
            if (layers[i] >= 0 && layers[i] < 32) state->layerMask &= ~int32_t(uint32_t(1) << layers[i]);
        frame = true;
        break;
    }
    case action::kTInhibitDTree:
        state->inhibitDecisionTree = 1;
        frame = true;
        break;
    case action::kTCameraFlags:
        if (c->player) state->cameraFlags |= reinterpret_cast<const dc::tActionCameraFlags*>(a)->CameraFlags;
        frame = true;
        break;
    case action::kTHeadTrack:
    case action::kTDampingAdjust:
        frame = true;
        break;
    case action::kTZoomSnap:
        // Sets the bit itself, so the action counts as fired even under a condition that does not
        // mark it.
        state->fired.Set(index);
        break;
    case action::kTSetLootFlags:
        SetLootFlags(c->owner, reinterpret_cast<const dc::tActionSetLootFlags*>(a));
        break;
    default:
        // Kinds other systems read from the move, and kinds whose services are not built.
        break;
    }
    // Undoes the mark the condition made, so the action is tested again on the next pass.
    // Containers depend on this: with the bit left set, their children would run on a single pass
    // only.
    if (frame) state->fired.Clear(index);
}

namespace {

RecentMove g_recent[kRecentMoveEntries];

} // namespace

// A repeat renews the time and raises the count, so the count covers a chain of uses with no gap
// long enough for the entry to expire.
void RecentMoves_Remember(const dc::tMove* move) {
    if (move == nullptr) return;
    RecentMove* entry = nullptr;
    for (RecentMove& e : g_recent)
        if (e.move == move) entry = &e;
    if (entry == nullptr) {
        // A new move takes the slot with the least time left. Expired slots lie below zero, so
        // they go before any live one.
        entry = &g_recent[0];
        for (RecentMove& e : g_recent)
            if (e.remaining < entry->remaining) entry = &e;
        entry->move = move;
        entry->count = 0;
    }
    entry->remaining = kRecentMoveSeconds;
    // Stops at 65535 instead of wrapping to 0.
    if (entry->count < UINT16_MAX) ++entry->count;
}

// An expired entry only loses its move pointer, which is what lookups compare. Its time keeps
// falling until the slot is reused.
void RecentMoves_Age(float dt) {
    for (RecentMove& e : g_recent) {
        e.remaining -= dt;
        if (e.remaining < 0.0f) e.move = nullptr;
    }
}

uint16_t RecentMoves_Count(const dc::tMove* move) {
    // Expired slots hold a null move, so without the null check a null argument would match one
    // and return its old count.
    for (const RecentMove& e : g_recent)
        if (move != nullptr && e.move == move) return e.count;
    return 0;
}

// Points at the live table of `kRecentMoveEntries` slots, expired ones with a null move included.
const RecentMove* RecentMoves_Entries() {
    return g_recent;
}

void RecentMoves_Clear() {
    for (RecentMove& e : g_recent) e = RecentMove{};
}

// Connects the passes to the running moves, so moves run their actions only after this call.
void CombatMoves_Install() {
    MoveActionPass pass;
    pass.run = [](MoveInstance* m, int32_t p) {
        MoveActions_Run(&m->actionState, m, p);
        // The player's new moves are remembered unless the move opts out (Flags bit 0), and
        // one a message waits for is reported to it.
        if (p == kActionPassCreate && m->system != nullptr && IsPlayer(m->system->owner) &&
            m->move != nullptr && (m->move->Flags & 1u) == 0) {
            // The creation pass has already run, so a count read during it does not yet include
            // this start.
            RecentMoves_Remember(m->move);
            (void)UIAwaitedMoves_OnPlayerMove(m->move->MoveName);
        }
    };
    pass.stopNodes = [](MoveInstance* m, int32_t reason) { MoveActions_StopNodes(&m->actionState, reason); };
    MoveInstance_InstallActionPass(&pass);
}

void Sku_SetRunningTitleId(const char* titleId) {
    // Clearing the whole buffer and copying at most 15 characters keeps the last byte zero, as
    // `strncpy` does not end a string it cuts. Null leaves the buffer zeroed.
    std::memset(g_titleId, 0, sizeof g_titleId);
    if (titleId != nullptr) std::strncpy(g_titleId, titleId, sizeof g_titleId - 1);
}

bool Sku_Matches(uint8_t sku) {
    // The last two regions' ids are the other way round.
    static constexpr const char* kTitleIds[] = {"KVTA10001", "KVTA10002", "KVTA10003",
                                                "KVTA10004", "KVTA10006", "KVTA10005"};
    // `sku` comes from data and is used as an index, so values from 6 up match nothing.
    if (sku >= std::size(kTitleIds)) return false;
    return std::strcmp(g_titleId, kTitleIds[sku]) == 0;
}

bool Sku_ListMatches(const uint8_t* list, uint32_t count) {
    // No list means no restriction, while a list holding only unknown values refuses every title.
    if (list == nullptr || count == 0) return true;
    for (uint32_t i = 0; i < count; ++i)
        if (Sku_Matches(list[i])) return true;
    return false;
}

double BanterFactDuration_Of(float duration, bool infinite, bool encounter) {
    // Infinite wins over encounter, and both win over the number given.
    if (infinite) return kFactPermanent;
    if (encounter) return FactLifetime_UntilClear();
    return double(duration);
}

bool BanterFactDuration_IsInfinite(double duration) {
    // An exact comparison works because `BanterFactDuration_Of` returns the constant unchanged.
    return duration == kFactPermanent;
}

bool BanterFactDuration_IsEncounter(double duration) {
    return FactLifetime_IsUntilClear(duration);
}

int64_t BanterFactValue_MakeUndefined(int64_t value) {
    // Only the kind of the value, symbol or not, goes into the result; the value itself is
    // dropped.
    return FactValue_Conflict(FactValue_IsSymbol(value));
}

} // namespace ms
