// What the move system asks of neighbours that are not built yet, or that live above it (the
// animation clips and the camera, which the app installs). Each call does nothing or gives the
// neutral answer until its owner installs the real operation; app/seams.cpp lists them. Tests
// install doubles with MovementSeams_Install. Main thread.
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

class anmPlayer;
class goCreature;
class goSoldier;
namespace dc {
struct tBranch;
struct tMove;
} // namespace dc

namespace ms {

/// A move's clip as the animation system plays it: its length (seconds), whether it loops and
/// its rate (the clip node's; 0 when the client gives it).
struct MoveClip {
    float duration = 0.0f;
    float rate = 0.0f;
    bool looping = false;
};

/// How a running move's animation ends as the move is torn down: a looping one is feathered
/// out (when its animation was found) over `blendTime`, forced unless the move allows it not to be.
struct MoveAnimationEnd {
    bool featherOut = false;
    int32_t animIndex = -1;
    float blendTime = 0.0f;
    bool forced = true;
};

struct MovementSeamHooks {
    // Branch selection (Movement).
    const dc::tBranch* (*resolveBranch)(const dc::tBranch* branch, goSoldier* owner, goCreature* target);
    int32_t (*selectIdleBranch)(goSoldier* owner, float frameTime);
    // Synchronised moves (Movement).
    bool (*inSyncMove)(goSoldier* owner);
    void (*breakSyncMove)(goSoldier* owner);
    void (*startSyncMove)(goSoldier* owner, const dc::tBranch* branch, const Mat44& start);
    void (*setSyncStartedBit)(goSoldier* owner);
    // Traversal and locomotion controllers (Movement).
    void (*traversalMoveStarted)(goSoldier* owner);
    void (*locomotionMoveStarted)(goSoldier* owner);
    int32_t (*locomotionState)(goSoldier* owner);
    // Navigation: a path of at most 16 points, its count (Navigation).
    int32_t (*findPath)(goSoldier* owner, Vec4 from, Vec4 to, Vec4* points, int32_t* polygons,
                        int32_t capacity);
    // The animation system's requests (Procedural animation).
    void (*setIdle)(goSoldier* owner, bool idle);
    void (*setRequestedIdle)(goSoldier* owner, int32_t index, float blendTime);
    void (*resetRequest)(goSoldier* owner);
    void (*setAnimationRate)(goSoldier* owner, uint64_t animName, float rate);
    void (*refreshAnimation)(goSoldier* owner, uint64_t animName, float speed, float progress,
                             uint16_t easing);
    void (*setProcAnimResetBit)(goSoldier* owner, uint32_t bit);
    uint16_t* (*navigationMoveIndex)(goSoldier* owner);
    // A move's animation started with its speed, tween, start, phase, easing and the
    // multiple-instances choice; the player it started, whose clock then times the move, or
    // null (Procedural animation).
    anmPlayer* (*playMoveAnimation)(goSoldier* owner, const dc::tMove* move, float speed, float tween,
                                    float start, float phase, uint16_t easing, int32_t multiple,
                                    bool special);
    // A move's end: the physical-animation component's blend state reset when it is active,
    // the feather-out played (tAnimSystem::PlayAnimationIndex), the pending state cleared
    // (Procedural animation).
    void (*endMoveAnimation)(goSoldier* owner, const dc::tMove* move, const MoveAnimationEnd& end);
    // The creature's move bank stack (Thrown and chained weapons).
    const dc::tBranch* (*bankStackFind)(goSoldier* owner, int32_t moveId);
    int32_t (*bankStackIndexOf)(goSoldier* owner, const dc::tMove* move);
    // Installed by the app: the clip of a move's AnimName and the animation client's effective
    // rate (0 without a client), the camera's sphere test.
    bool (*moveClip)(goSoldier* owner, uint64_t animName, MoveClip* out);
    float (*clientRate)(goSoldier* owner);
    bool (*sphereVisible)(Vec4 sphere);
    // The creature's side (Creatures, p11): turning toward a direction with a damping, the first
    // lock-on handle, whether its freezing status holds it, whether it is the player with aiming
    // blocked (player flags 0x40 and 0x10).
    void (*turnTowards)(goSoldier* owner, Vec4 direction, float damping);
    uint64_t (*firstLockOn)(goSoldier* owner);
    bool (*statusFrozen)(goSoldier* owner);
    bool (*playerAimBlocked)(goSoldier* owner);
    // Whether the creature's ragdoll runs now (its ragdoll client, Creatures / Physics).
    bool (*ragdollActive)(goSoldier* owner);
    // The locomotion controller's direct-control flag (Movement).
    bool (*directControl)(goSoldier* owner);
    // The controller's move-selection answer (AI).
    bool (*controllerSelects)(goSoldier* owner, uint32_t a, uint32_t b, uint32_t c);
    // The procedural-animation record's yaw target (Procedural animation).
    void (*faceYaw)(goSoldier* owner, float yaw, float damping, float turnSpeed, bool snap);
    // The soldier's script nodes stopped with its moves (Script-node framework).
    void (*stopOwnedScriptNodes)(goSoldier* owner);
};

namespace detail {
// The installed hooks, in the header so that the per-frame forwarders below inline.
inline constinit MovementSeamHooks g_movementSeamHooks{};
} // namespace detail

/// Installs the hooks (null restores every neutral answer).
void MovementSeams_Install(const MovementSeamHooks* hooks);
inline const MovementSeamHooks& MovementSeams_Installed() {
    return detail::g_movementSeamHooks;
}
/// Sets only the two a move's animation start and end go through, leaving the others.
void MovementSeams_InstallMoveAnimation(decltype(MovementSeamHooks::playMoveAnimation) play,
                                        decltype(MovementSeamHooks::endMoveAnimation) end);
/// Sets only the app's three (clips, client rate, sphere test), leaving the others.
void MovementSeams_InstallApp(bool (*moveClip)(goSoldier*, uint64_t, MoveClip*),
                              float (*clientRate)(goSoldier*), bool (*sphereVisible)(Vec4));

/// Until branch selection lands: decision branches resolve to themselves, Lua-decision,
/// line-test and block branches to none.
const dc::tBranch* ResolveBranch(const dc::tBranch* branch, goSoldier* owner, goCreature* target);
/// -1 (no idle) until branch selection lands.
int32_t SelectIdleBranch(goSoldier* owner, float frameTime);
/// The soldier's synchronised move through its bound record (sync_move.h) unless a hook is
/// installed: whether it takes part, its break, a synchronised branch's start, a started move.
bool SyncMove_IsRunning(goSoldier* owner);
void SyncMove_Break(goSoldier* owner);
void StartSyncMove(goSoldier* owner, const dc::tBranch* branch, const Mat44& start);
void SyncMove_SetStartedBit(goSoldier* owner);
void TraversalController_OnMoveStarted(goSoldier* owner);
void LocomotionController_OnMoveStarted(goSoldier* owner);
int32_t Locomotion_State(goSoldier* owner);
int32_t wypNav_FindPath(goSoldier* owner, Vec4 from, Vec4 to, Vec4* points, int32_t* polygons,
                        int32_t capacity);
// The move system's frame calls these for every creature.
inline void tAnimSystem_SetIdle(goSoldier* owner, bool idle) {
    if (detail::g_movementSeamHooks.setIdle != nullptr) detail::g_movementSeamHooks.setIdle(owner, idle);
}
inline void tAnimSystem_SetRequestedIdle(goSoldier* owner, int32_t index, float blendTime) {
    if (detail::g_movementSeamHooks.setRequestedIdle != nullptr)
        detail::g_movementSeamHooks.setRequestedIdle(owner, index, blendTime);
}
void tAnimSystem_ResetRequest(goSoldier* owner);
void tAnimSystem_SetAnimationRate(goSoldier* owner, uint64_t animName, float rate);
void tAnimSystem_RefreshAnimation(goSoldier* owner, uint64_t animName, float speed, float progress,
                                  uint16_t easing);
void ProcAnim_SetResetBit(goSoldier* owner, uint32_t bit);
/// The started player, null when nothing plays (or no animation system answers).
anmPlayer* tAnimSystem_PlayMoveAnimation(goSoldier* owner, const dc::tMove* move, float speed, float tween,
                                         float start, float phase, uint16_t easing, int32_t multiple,
                                         bool special);
void tAnimSystem_EndMoveAnimation(goSoldier* owner, const dc::tMove* move, const MoveAnimationEnd& end);
/// The animation system's navigation-move index (0xFFFF unset); null without one.
uint16_t* tAnimSystem_NavigationMoveIndex(goSoldier* owner);
const dc::tBranch* BankStack_FindEntry(goSoldier* owner, int32_t moveId);
/// The index of the bank entry that plays the move, searched from the last bank; -1 for none.
int32_t BankStack_IndexOfMove(goSoldier* owner, const dc::tMove* move);
bool MoveClip_Find(goSoldier* owner, uint64_t animName, MoveClip* out);
inline float AnimClient_EffectiveRate(goSoldier* owner) {
    return detail::g_movementSeamHooks.clientRate != nullptr ? detail::g_movementSeamHooks.clientRate(owner)
                                                             : 0.0f;
}
bool Camera_SphereVisible(Vec4 sphere);
void goSoldier_StopOwnedScriptNodes(goSoldier* owner);
void goSoldier_TurnTowards(goSoldier* owner, Vec4 direction, float damping);
uint64_t goSoldier_FirstLockOn(goSoldier* owner);
bool goSoldier_StatusFrozen(goSoldier* owner);
bool goSoldier_PlayerAimBlocked(goSoldier* owner);
/// Whether the creature was handed over as a ragdoll (creature_ragdoll.h) unless a hook answers.
bool goSoldier_RagdollActive(goSoldier* owner);
bool LocomotionController_DirectControl(goSoldier* owner);
/// True (the controller has no objection) until the AI installs its answer.
bool goCreatureController_SelectsMove(goSoldier* owner, uint32_t a, uint32_t b, uint32_t c);
void ProcAnim_FaceYaw(goSoldier* owner, float yaw, float damping, float turnSpeed, bool snap);

} // namespace ms
