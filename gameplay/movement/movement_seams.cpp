/*
 * Forwards the move system's calls to the functions installed in one shared hook table, testing
 * the member on each call, so a newly installed hook takes effect from the next call. Where no
 * hook is set, branch selection, synchronised moves, turning and the ragdoll test fall back to
 * working implementations, while the other calls do nothing or return a neutral value. An
 * installed hook replaces the fallback completely. The full install overwrites the whole table, so
 * the two partial installs have to come after it to last.
 */
#include "gameplay/movement/movement_seams.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/move_command.h"
#include "gameplay/movement/ragdoll/creature_ragdoll.h"
#include "gameplay/movement/sync_move.h"

namespace ms {
namespace {

// A reference to the header's object, not a second table, so the inline forwarders there and the
// functions here see the same hooks.
MovementSeamHooks& g_hooks = detail::g_movementSeamHooks;

} // namespace

void MovementSeams_Install(const MovementSeamHooks* hooks) {
    // The struct is copied, so the caller's may go away afterwards. A member left null in it
    // clears whatever was installed there before.
    g_hooks = hooks != nullptr ? *hooks : MovementSeamHooks{};
}

void MovementSeams_InstallMoveAnimation(decltype(MovementSeamHooks::playMoveAnimation) play,
                                        decltype(MovementSeamHooks::endMoveAnimation) end) {
    // Both members are stored as given, so passing null for one takes that hook out again.
    g_hooks.playMoveAnimation = play;
    g_hooks.endMoveAnimation = end;
}

void MovementSeams_InstallApp(bool (*moveClip)(goSoldier*, uint64_t, MoveClip*),
                              float (*clientRate)(goSoldier*), bool (*sphereVisible)(Vec4)) {
    g_hooks.moveClip = moveClip;
    g_hooks.clientRate = clientRate;
    g_hooks.sphereVisible = sphereVisible;
}

const dc::tBranch* ResolveBranch(const dc::tBranch* branch, goSoldier* owner, goCreature* target) {
    // The hook's answer is final: when it returns null, the built-in chain is not tried.
    if (g_hooks.resolveBranch != nullptr) return g_hooks.resolveBranch(branch, owner, target);
    return ResolveBranchChain(branch, owner, target);
}
int32_t SelectIdleBranch(goSoldier* owner, float frameTime) {
    if (g_hooks.selectIdleBranch != nullptr) return g_hooks.selectIdleBranch(owner, frameTime);
    return SelectIdleBranchFor(owner, frameTime);
}
bool SyncMove_IsRunning(goSoldier* owner) {
    return g_hooks.inSyncMove != nullptr ? g_hooks.inSyncMove(owner) : SyncMove_InMove(owner);
}
// The fallback is SyncMove_BreakRunning from sync_move.h. A breakSyncMove hook must not call
// SyncMove_Break itself, since that would lead straight back into the hook.
void SyncMove_Break(goSoldier* owner) {
    if (g_hooks.breakSyncMove != nullptr)
        g_hooks.breakSyncMove(owner);
    else
        SyncMove_BreakRunning(owner);
}
void StartSyncMove(goSoldier* owner, const dc::tBranch* branch, const Mat44& start) {
    if (g_hooks.startSyncMove != nullptr)
        g_hooks.startSyncMove(owner, branch, start);
    else
        SyncMove_StartBranch(owner, branch, start);
}
void SyncMove_SetStartedBit(goSoldier* owner) {
    if (g_hooks.setSyncStartedBit != nullptr)
        g_hooks.setSyncStartedBit(owner);
    else
        SyncMove_MarkStarted(owner);
}
void TraversalController_OnMoveStarted(goSoldier* owner) {
    // There is no fallback, so a start that finds no hook is dropped, not kept for one installed
    // later.
    if (g_hooks.traversalMoveStarted != nullptr) g_hooks.traversalMoveStarted(owner);
}
void LocomotionController_OnMoveStarted(goSoldier* owner) {
    if (g_hooks.locomotionMoveStarted != nullptr) g_hooks.locomotionMoveStarted(owner);
}
int32_t Locomotion_State(goSoldier* owner) {
    return g_hooks.locomotionState != nullptr ? g_hooks.locomotionState(owner) : 0;
}
int32_t wypNav_FindPath(goSoldier* owner, Vec4 from, Vec4 to, Vec4* points, int32_t* polygons,
                        int32_t capacity) {
    // Without a hook the count is 0 and neither array is written, so callers must go by the count
    // before reading points or polygons.
    return g_hooks.findPath != nullptr ? g_hooks.findPath(owner, from, to, points, polygons, capacity) : 0;
}
void tAnimSystem_ResetRequest(goSoldier* owner) {
    if (g_hooks.resetRequest != nullptr) g_hooks.resetRequest(owner);
}
void tAnimSystem_SetAnimationRate(goSoldier* owner, uint64_t animName, float rate) {
    if (g_hooks.setAnimationRate != nullptr) g_hooks.setAnimationRate(owner, animName, rate);
}
void tAnimSystem_RefreshAnimation(goSoldier* owner, uint64_t animName, float speed, float progress,
                                  uint16_t easing) {
    if (g_hooks.refreshAnimation != nullptr)
        g_hooks.refreshAnimation(owner, animName, speed, progress, easing);
}
anmPlayer* tAnimSystem_PlayMoveAnimation(goSoldier* owner, const dc::tMove* move, float speed, float tween,
                                         float start, float phase, uint16_t easing, int32_t multiple,
                                         bool special) {
    return g_hooks.playMoveAnimation != nullptr
               ? g_hooks.playMoveAnimation(owner, move, speed, tween, start, phase, easing, multiple, special)
               : nullptr;
}
void tAnimSystem_EndMoveAnimation(goSoldier* owner, const dc::tMove* move, const MoveAnimationEnd& end) {
    if (g_hooks.endMoveAnimation != nullptr) g_hooks.endMoveAnimation(owner, move, end);
}
void ProcAnim_SetResetBit(goSoldier* owner, uint32_t bit) {
    if (g_hooks.setProcAnimResetBit != nullptr) g_hooks.setProcAnimResetBit(owner, bit);
}
uint16_t* tAnimSystem_NavigationMoveIndex(goSoldier* owner) {
    return g_hooks.navigationMoveIndex != nullptr ? g_hooks.navigationMoveIndex(owner) : nullptr;
}
const dc::tBranch* BankStack_FindEntry(goSoldier* owner, int32_t moveId) {
    return g_hooks.bankStackFind != nullptr ? g_hooks.bankStackFind(owner, moveId) : nullptr;
}
int32_t BankStack_IndexOfMove(goSoldier* owner, const dc::tMove* move) {
    // The neutral answer is -1 because 0 is a valid index.
    return g_hooks.bankStackIndexOf != nullptr ? g_hooks.bankStackIndexOf(owner, move) : -1;
}
// The clip is reset before the hook runs, so without one the caller reads zeros and not the
// duration or rate of an earlier lookup.
bool MoveClip_Find(goSoldier* owner, uint64_t animName, MoveClip* out) {
    *out = MoveClip{};
    return g_hooks.moveClip != nullptr && g_hooks.moveClip(owner, animName, out);
}
bool Camera_SphereVisible(Vec4 sphere) {
    return g_hooks.sphereVisible != nullptr && g_hooks.sphereVisible(sphere);
}
void goSoldier_StopOwnedScriptNodes(goSoldier* owner) {
    if (g_hooks.stopOwnedScriptNodes != nullptr) g_hooks.stopOwnedScriptNodes(owner);
}

// Only the built-in path tests the owner; an installed hook is handed a null owner as it is.
void goSoldier_TurnTowards(goSoldier* owner, Vec4 direction, float damping) {
    if (g_hooks.turnTowards != nullptr)
        g_hooks.turnTowards(owner, direction, damping);
    else if (owner != nullptr)
        owner->TurnTowards(direction, damping);
}
uint64_t goSoldier_FirstLockOn(goSoldier* owner) {
    return g_hooks.firstLockOn != nullptr ? g_hooks.firstLockOn(owner) : 0;
}
bool goSoldier_StatusFrozen(goSoldier* owner) {
    return g_hooks.statusFrozen != nullptr && g_hooks.statusFrozen(owner);
}
bool goSoldier_PlayerAimBlocked(goSoldier* owner) {
    return g_hooks.playerAimBlocked != nullptr && g_hooks.playerAimBlocked(owner);
}
bool goSoldier_RagdollActive(goSoldier* owner) {
    if (g_hooks.ragdollActive != nullptr) return g_hooks.ragdollActive(owner);
    // Having a ragdoll record at all counts as active; nothing in the record is looked at.
    return CreatureRagdoll_Find(owner) != nullptr;
}
bool LocomotionController_DirectControl(goSoldier* owner) {
    return g_hooks.directControl != nullptr && g_hooks.directControl(owner);
}
bool goCreatureController_SelectsMove(goSoldier* owner, uint32_t a, uint32_t b, uint32_t c) {
    // The test is the reverse of its neighbours: a missing hook gives true. Written in their form,
    // with != and &&, it would refuse every move until a hook is installed.
    return g_hooks.controllerSelects == nullptr || g_hooks.controllerSelects(owner, a, b, c);
}
void ProcAnim_FaceYaw(goSoldier* owner, float yaw, float damping, float turnSpeed, bool snap) {
    if (g_hooks.faceYaw != nullptr) g_hooks.faceYaw(owner, yaw, damping, turnSpeed, snap);
}

} // namespace ms
