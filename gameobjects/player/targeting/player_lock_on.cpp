// Lock-on: the button's two-update delay, the release reasons, restore, the candidates with the
// cover test, the flick switching and the 40 m drop; the lock and current-target markers.
#include "gameobjects/player/targeting/player_targeting.h"
#include "gameobjects/player/targeting/targeting_internal.h"

#include "core/math/geometry.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameobjects/player/player_seams.h"
#include "platform/input/pad_input_state.h"

#include <cmath>

namespace {

using namespace targeting;

constexpr float kStickActive = 0.15f;
// Together with the next value this gives the flick some hysteresis: it latches past 0.5 and
// clears only under 0.2, so a stick trembling around 0.5 switches the target once and not on every
// crossing.
constexpr float kFlickClear = 0.2f;
constexpr float kFlickDeflection = 0.5f;
constexpr float kFlickWindow = 0.3f;
// Reloaded on every update that finds the lock off, so for the first 0.3 s after a lock starts a
// flick can't replace a target that is already held.
constexpr float kCooldownOff = 0.3f;
constexpr float kCooldownPicked = 0.4f;
constexpr float kSideHold = 0.3f;
// Compared with a squared length, which spares the root: 40 * 40 = 1600.
constexpr float kDropDistanceSq = 1600.0f; // 40 m
constexpr float kDefaultRange = 20.0f;
constexpr float kPreferredCos = 0.76604444f; // 40°
constexpr uint32_t kNeverLockFlag = 1u << 28;
constexpr uint32_t kMoveFlagNoLock = 0x4000000u;
constexpr uint32_t kLockRayFilter[2] = {0x10002u, 0x400u};

bool NeverLock(const goSoldier* s) {
    const dc::tSoldier* data = s->SoldierRecord();
    return data != nullptr && (data->Flags & kNeverLockFlag) != 0;
}
bool NoLockMoves(const goSoldier* s) {
    return s->moveSystem != nullptr && s->moveSystem->GetMoveFlags(kMoveFlagNoLock) != 0;
}
bool IsLinked(const goSoldier* s) {
    for (const auto& link : s->linkedObjects)
        if (link.object != nullptr && link.state == 1) return true;
    return false;
}
bool ObjectVisible(const goSoldier* s) {
    const TargetingHooks& h = TargetingHooks_Installed();
    return h.objectVisible != nullptr && s->gameObject != nullptr && h.objectVisible(s->gameObject);
}
float LockRange() {
    const float r = LockOn_Settings().range;
    return r > 0.0f ? r : kDefaultRange;
}
// Takes the move target away but leaves lockActive as it is. The target's parameter is handed back
// unchanged, and the lock-on mark is cleared even when there was no creature or no target.
void ClearMoveTarget(goPlayer* player) {
    goSoldier* c = player->creature;
    if (c != nullptr && c->moveSystem != nullptr && c->moveSystem->target.handle != 0)
        (void)c->moveSystem->target.Set(0, c->moveSystem->target.parameter);
    player->targeting.lockTargetFromLockOn = 0;
}
// Maps the pad's byte to -1..1: 0 gives -1, 255 gives 1, and the two middle values 127 and 128
// give about -0.004 and 0.004. No byte gives exactly 0; that is returned only when there is no
// pad, so compare against a threshold and not with zero.
float StickAxis(const goPlayer* player, int32_t channel) {
    const PadInputState* pad = player->controlSystem != nullptr ? player->controlSystem->Pad() : nullptr;
    if (pad == nullptr) return 0.0f;
    return static_cast<float>(static_cast<uint8_t>(pad->GetValue(channel))) / 255.0f * 2.0f - 1.0f;
}
bool LockButtonPressed(const goPlayer* player) {
    const PadInputState* pad = player->controlSystem != nullptr ? player->controlSystem->Pad() : nullptr;
    return pad != nullptr && pad->WasJustPressed(kLockOnButtonMask);
}
bool ButtonZeroDown(const goPlayer* player) {
    const PadInputState* pad = player->controlSystem != nullptr ? player->controlSystem->Pad() : nullptr;
    return pad != nullptr && pad->IsDown(0);
}
// Without the hook the result is the identity: a camera at the origin looking down the negative z
// axis.
Mat44 CameraMatrix() {
    Mat44 m = Mat44_Identity();
    const TargetingHooks& h = TargetingHooks_Installed();
    if (h.cameraMatrix != nullptr) (void)h.cameraMatrix(&m);
    return m;
}
/// The horizontal view direction (the negated camera z axis), normalised when it has length.
Vec4 ViewForward(const Mat44& camera) {
    Vec4 f = Horizontal(Vec4_Neg(camera.r[2]));
    const float lsq = X(f) * X(f) + Z(f) * Z(f);
    // Looking straight up or down leaves no horizontal length. The vector then stays close to zero
    // instead of being divided by it, and the facing products taken with it come out near zero.
    if (lsq > 1e-30f) f = Vec4_Scale(f, 1.0f / std::sqrt(lsq));
    return f;
}
// Turns the lock on without choosing a target. The choice follows in UpdateLockOnSteps, which sees
// lockActive set while lockWasActive is still 0. The remembered target and a pending restore are
// dropped here, so neither can act on the new lock later.
void EngageState(goPlayer* player) {
    player->rememberedLockTarget = 0;
    player->lockReleaseReason = 0;
    player->lockRestorePending = 0;
    player->lockActive = 1;
}
// Resolves the remembered target and locks it again when it still lives.
void RestoreRemembered(goPlayer* player) {
    // The handle has to be resolved before EngageState, which zeroes it. If the creature is gone,
    // dead or dying, the lock stays off and the stored handle is left alone.
    goSoldier* s = TypedHandle_GetSoldier(player->rememberedLockTarget);
    if (s == nullptr || s->IsDeadOrDying()) return;
    EngageState(player);
    Player_SetLockTarget(player, s);
}

constinit LockOnSettings g_lockSettings{};

} // namespace

// One set of switches for the whole process: a change made through this reference holds for each
// player from the next read on.
LockOnSettings& LockOn_Settings() {
    return g_lockSettings;
}

void SetLockOnRequestSuppressed(bool on) {
    g_lockSettings.requestsSuppressed = on ? 1 : 0;
}

void ToggleLockOnSuspended() {
    g_lockSettings.suspended = g_lockSettings.suspended != 0 ? 0 : 1;
}

void SCR_ClearLockOnRequest(goPlayer* player) {
    if (player != nullptr) player->lockButtonCountdown = 0;
}

goSoldier* Player_TargetCreature(const goPlayer* player) {
    // The handle the lock and the automatic choice set (a move's own lock-on target aside).
    return MoveTargetCreature(player != nullptr ? player->creature : nullptr);
}

// Does nothing when no lock is held, so the reason of the first release stands and later calls
// can't overwrite it. The move target itself is not cleared; it is read here to remember whom a
// restore should lock again. With kLockReleaseForget nothing is remembered, and a pending restore
// is cancelled too.
void Player_ReleaseLockOn(goPlayer* player, int32_t reason) {
    if (player->lockActive == 0) return;
    player->lockActive = 0;
    if (reason == kLockReleaseForget) {
        player->rememberedLockTarget = 0;
        player->lockReleaseReason = 0;
        player->lockRestorePending = 0;
        return;
    }
    player->lockReleaseReason = static_cast<uint8_t>(reason);
    const goSoldier* target = Player_TargetCreature(player);
    player->rememberedLockTarget = target != nullptr ? HandleOf(target) : 0;
}

int32_t Player_EngageLockOn(goPlayer* player) {
    EngageState(player);
    return 0;
}

// Only raises a flag, and only for a lock that was never released (reason 0) or was released by a
// link. A request made while the lock is held simply waits: if a link then releases the lock, the
// first running update after the link ends takes the flag and restores the target. The reason is
// returned either way, so the caller can tell whether the request was accepted.
int32_t Player_RequestLockOnRestore(goPlayer* player) {
    const int32_t reason = player->lockReleaseReason;
    if (reason == 0 || reason == kLockReleaseLinked) player->lockRestorePending = 1;
    return reason;
}

// Restores at once whatever the release reason was, unlike the pending path in UpdateLockOnSteps,
// which accepts kLockReleaseLinked alone.
void Player_RestoreLockOn(goPlayer* player) {
    player->lockRestorePending = 0;
    RestoreRemembered(player);
}

void Player_SetLockTarget(goPlayer* player, goSoldier* creature) {
    goSoldier* c = player->creature;
    if (c == nullptr || c->moveSystem == nullptr) return;
    // Setting the same creature again returns early, so the target's parameter and
    // lockTargetFromLockOn keep their values. A target that a script set first is therefore not
    // marked as lock-on's own by choosing it again. Null with no target set also ends here.
    if (creature == Player_TargetCreature(player)) return;
    if (creature == nullptr) {
        ClearMoveTarget(player);
        return;
    }
    (void)c->moveSystem->target.Set(HandleOf(creature), 0);
    player->targeting.lockTargetFromLockOn = 1;
}

// Because lockTargetFromLockOn keeps its earlier value, step 18 of the update drops a dead or
// unlockable target set this way only if lock-on had already marked an earlier one.
void Player_SetLockOnTargetObject(goPlayer* player, goSoldier* creature) {
    goSoldier* c = player->creature;
    if (c == nullptr || c->moveSystem == nullptr) return;
    (void)c->moveSystem->target.Set(creature != nullptr ? HandleOf(creature) : 0, 0);
}

void Player_ScriptSetLockOnTarget(goPlayer* player, goGameObject* object) {
    if (player == nullptr || object == nullptr) return;
    goSoldier* creature = goSoldier_OfObject(object);
    if (creature == nullptr) creature = dynamic_cast<goSoldier*>(goGameObject_FindSoldierUp(object));
    if (creature != nullptr) Player_SetLockOnTargetObject(player, creature);
}

// The switch is global, but only the given player's lock is released. Turning it on again brings
// no lock back; it lets the update run past its second check, after which a press can engage.
void Player_ScriptEnableLockOn(goPlayer* player, bool on) {
    if (player == nullptr) return;
    LockOn_Settings().systemOn = on ? 1 : 0;
    if (!on) Player_ReleaseLockOn(player, kLockReleaseSystemOff);
}

// Tests the creature's box against the culling planes one at a time; it counts as outside when it
// lies wholly behind one of them. Without the hook there are no planes, and a creature with bounds
// is then never outside.
bool LockOn_IsOutsideCameraFrustum(goSoldier* creature) {
    const float height = creature->GetCapsuleHeight();
    const float radius = creature->GetCapsuleRadius();
    // Written as negated comparisons so that a NaN size also counts as having no bounds.
    if (!(height > 0.0f) && !(radius > 0.0f)) return true; // no bounds
    const TargetingHooks& h = TargetingHooks_Installed();
    const Vec4* planes = nullptr;
    const int32_t count = h.frustumPlanes != nullptr ? h.frustumPlanes(&planes) : 0;
    Mat44 world;
    creature->GetWorldMatrix(&world);
    const Vec4 centre = Vec4_Add(world.r[3], Vec4_Scale(world.r[1], 0.5f * height));
    const float half[3] = {radius, 0.5f * height, radius};
    for (int32_t i = 0; i < count; ++i) {
        const Vec4 n = planes[i];
        float extent = 0.0f;
        // Projects the box's half sizes onto the plane normal to get its reach towards the plane.
        // For an upright creature of radius 0.5 and height 2, a normal along its x axis gives 0.5,
        // so the box is outside once its centre is more than 0.5 behind the plane.
        for (int32_t axis = 0; axis < 3; ++axis) extent += half[axis] * std::fabs(Dot(world.r[axis], n));
        if (Dot(centre, n) + Vec4_GetW(n) < -extent) return true;
    }
    return false;
}

// Fills the list in three passes: the soldier list is filtered and measured, candidates that are
// not preferred are marked skip, then covered ones are. Skipped entries stay in the list and are
// counted, so callers must test skip themselves. The array must hold kLockOnCandidates entries.
int32_t LockOn_GatherCandidates(goPlayer* player, goSoldier* current, const Mat44& camera,
                                LockOnCandidate* out) {
    goSoldier* self = player->creature;
    int32_t count = 0;
    if (self == nullptr) return 0;
    const Vec4 camPos = camera.r[3];
    const Vec4 fwd = ViewForward(camera);
    const Vec4 zAxis = camera.r[2];
    // The player's position projected onto the camera's view line. With the camera at the origin,
    // its z axis (0, 0, 1) and the player at (1, 0, -4), this is (0, 0, -4). Sight rays start here
    // and not at the camera, so an obstacle between the camera and the hero does not hide a target
    // in front of him.
    const Vec4 axisPoint = Vec4_Add(camPos, Vec4_Scale(zAxis, Dot(zAxis, Vec4_Sub(Position(self), camPos))));
    const float range = LockRange();
    bool anyPreferred = false;
    for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s)) {
        if (s == self) continue;
        if (s->brain != nullptr && s->brain->AsVehicle() != nullptr) continue;
        if (!Creature_IsHostileTo(self, s) || s->IsDeadOrDying() || NoLockMoves(s)) continue;
        if (s->targeting.notLockable != 0 || NeverLock(s)) continue;
        Vec4 aim;
        s->GetCameraTargetPoint(&aim);
        const Vec4 k = Horizontal(Vec4_Sub(aim, camPos));
        float length = std::sqrt(X(k) * X(k) + Z(k) * Z(k));
        if (length < 1.17549435e-38f) length = 0.0f;
        // The floor of 0.01 keeps the division below defined when the aim point is right above or
        // below the camera. The distance is horizontal and measured from the camera, so the lock
        // range is too.
        const float distance = std::fmax(0.01f, length);
        const Vec4 dir = Vec4_Scale(k, 1.0f / distance);
        bool blocked = distance > range;
        if (!blocked) {
            // The aim point lies inside the creature's own body, which must not hide it: the ray
            // stops at its capsule (the ray seam ignores one object only, the player's).
            CreatureRayQuery q{axisPoint,
                               TowardBy(aim, axisPoint, s->GetCapsuleRadius()),
                               {kLockRayFilter[0], kLockRayFilter[1]},
                               self->gameObject};
            CreatureRayHit hit{};
            blocked = CreatureRay_Cast(q, &hit);
        }
        const float facing = Dot(dir, fwd);
        const bool preferred = (ObjectVisible(s) && facing >= kPreferredCos) ||
                               (g_lockSettings.ignoreVisibility != 0 && facing > -1.0f);
        if (blocked) {
            // A hostile in view that is too far away or behind cover is not listed, yet it still
            // counts as preferred. That keeps the fall-back to any candidate off, so the lock
            // doesn't jump to someone out of view while a foe is plainly on screen.
            if (!anyPreferred && ObjectVisible(s) && facing >= kPreferredCos) anyPreferred = true;
            continue;
        }
        // The scan runs in soldier list order and not by distance, so in a crowd the ones left out
        // may be nearer than those kept.
        if (count == kLockOnCandidates) {
            static bool logged = false; // once: the list fills every frame in a crowd
            if (!logged)
                tb::DebugPrintf("lock-on: more than %d candidates, the rest are not considered\n",
                                kLockOnCandidates);
            logged = true;
            break;
        }
        const float size = s->GetCapsuleRadius() > 0.0f ? s->GetCapsuleRadius() : 1.0f;
        // The angle covered by 1.5 times the body's radius at this distance; the cover test uses
        // cosines of 0.4 and 1.2 times it. Size 0.5 at 7.5 m gives atan(0.1), about 5.7 degrees,
        // so the narrow cone is about 2.3 degrees and the wide one about 6.9.
        const float theta = std::atan(size * 1.5f / distance);
        out[count] = LockOnCandidate{s,
                                     dir,
                                     std::cos(0.4f * theta),
                                     std::cos(1.2f * theta),
                                     size,
                                     distance,
                                     static_cast<uint8_t>(s == current ? 1 : 0),
                                     static_cast<uint8_t>(preferred ? 1 : 0)};
        anyPreferred = anyPreferred || preferred;
        ++count;
    }
    if (!(g_lockSettings.fallBackToAny != 0 && !anyPreferred))
        for (int32_t i = 0; i < count; ++i)
            if (out[i].preferred == 0) out[i].skip = 1;
    // Cover: a candidate hidden behind (or beside, at about its distance) another is skipped.
    bool covered[kLockOnCandidates] = {};
    for (int32_t j = 0; j < count; ++j) {
        if (out[j].skip != 0) continue;
        // The covering entry's own skip mark is not looked at: the current target, or one outside
        // the preferred cone, can still hide the creature behind it.
        for (int32_t k = 0; k < count; ++k) {
            if (k == j || out[k].distance > out[j].distance) continue;
            const float c = Dot(out[j].direction, out[k].direction);
            // True when the nearer one leads by less than the two sizes together. With sizes of
            // 0.5 and the covered one at 7.5 m, a creature at 7 m is about as far and must lie
            // within the narrow cone to cover it; one at 5 m is clearly in front and covers across
            // the wide cone.
            const bool aboutAsFar = out[k].distance - out[j].distance > -(out[j].size + out[k].size);
            if (c >= (aboutAsFar ? out[j].narrowCover : out[j].wideCover)) {
                covered[j] = true;
                break;
            }
        }
    }
    for (int32_t j = 0; j < count; ++j)
        if (covered[j]) out[j].skip = 1;
    return count;
}

// Chooses the target for a fresh lock without setting it; null when nothing qualifies. No current
// target is passed to the gathering, so the creature already targeted can be chosen again.
goSoldier* Player_PickLockOnTarget(goPlayer* player) {
    LockOnCandidate list[kLockOnCandidates];
    const Mat44 camera = CameraMatrix();
    const int32_t count = LockOn_GatherCandidates(player, nullptr, camera, list);
    const Vec4 fwd = ViewForward(camera);
    bool anyPreferred = false;
    for (int32_t i = 0; i < count; ++i) anyPreferred = anyPreferred || list[i].preferred != 0;
    // Candidates behind the player, as seen along the view, are dropped. The test is lifted only
    // when the fall-back is on and no listed candidate is preferred, since everything left may
    // then be behind him.
    const bool behindTest = !(!anyPreferred && g_lockSettings.fallBackToAny != 0);
    const Vec4 self = Position(player->creature);
    goSoldier* best = nullptr;
    float bestScore = -1000.0f;
    for (int32_t i = 0; i < count; ++i) {
        if (list[i].skip != 0) continue;
        if (behindTest && Dot(Horizontal(Vec4_Sub(Position(list[i].creature), self)), fwd) < 0.0f) continue;
        // Rounding can push the product of two unit vectors just past 1, where acos would return
        // NaN and the candidate would lose every comparison.
        const float c = std::fmin(1.0f, std::fmax(-1.0f, Dot(list[i].direction, fwd)));
        // In sum 1 minus a cost for the angle and a cost for the distance: 30 degrees off the view
        // costs 0.2, as much as 5 m. A foe straight ahead at 10 m and one 30 degrees aside at 5 m
        // both score about 0.6.
        const float score = 0.2f - std::acos(c) * 0.381971866f + 0.8f - 0.04f * list[i].distance;
        if (score > bestScore) {
            bestScore = score;
            best = list[i].creature;
        }
    }
    return best;
}

// Sets the candidate closest in angle to the current target on the side of the flick; distance
// plays no part in the order. Without a current target the angle is measured from a point 4 m
// ahead of the camera.
bool LockOn_SwitchTarget(goPlayer* player, goSoldier* current, const Mat44& camera, float x,
                         bool clearIfNone) {
    const Vec4 camPos = camera.r[3];
    const Vec4 point =
        current != nullptr ? Position(current) : Vec4_Sub(camPos, Vec4_Scale(camera.r[2], 4.0f));
    Vec4 ref = Horizontal(Vec4_Sub(point, camPos));
    const float lsq = X(ref) * X(ref) + Z(ref) * Z(ref);
    if (lsq > 1e-30f) ref = Vec4_Scale(ref, 1.0f / std::sqrt(lsq));
    // Points to the left of the reference. Looking down negative z, the reference (0, 0, -1) gives
    // (-1, 0, 0). A candidate at (0.6, 0, -0.8) has a product of -0.6, which the sign for a
    // rightward stick turns into 0.6, so it is kept.
    const Vec4 side = Vec4_Set(Z(ref), 0.0f, -X(ref), 0.0f);
    // x = 0 takes the left side, as a leftward flick does.
    const float s = x > 0.0f ? -1.0f : 1.0f;
    LockOnCandidate list[kLockOnCandidates];
    const int32_t count = LockOn_GatherCandidates(player, current, camera, list);
    goSoldier* best = nullptr;
    float bestDot = -2.0f;
    for (int32_t i = 0; i < count; ++i) {
        if (list[i].skip != 0 || Dot(side, list[i].direction) * s < 0.0f) continue;
        const float d = Dot(list[i].direction, ref);
        if (d > bestDot) {
            bestDot = d;
            best = list[i].creature;
        }
    }
    if (best != nullptr) {
        Player_SetLockTarget(player, best);
        return true;
    }
    // The update asks for this when it is replacing a lost target. A plain flick with nobody on
    // that side keeps the target it had.
    if (clearIfNone) ClearMoveTarget(player);
    return false;
}

// Sides are told apart relative to the current target, but the ranking is by closeness to the view
// direction, unlike LockOn_SwitchTarget. It only returns the choice; the caller sets it.
goSoldier* LockOn_PickBySide(goPlayer* player, const Mat44& camera, float x) {
    const Vec4 camPos = camera.r[3];
    goSoldier* current = Player_TargetCreature(player);
    Vec4 ref = ViewForward(camera);
    if (current != nullptr) {
        const Vec4 k = Horizontal(Vec4_Sub(Position(current), camPos));
        const float lsq = X(k) * X(k) + Z(k) * Z(k);
        if (lsq > 1e-30f) ref = Vec4_Scale(k, 1.0f / std::sqrt(lsq));
    }
    const Vec4 fwd = ViewForward(camera);
    const Vec4 side = Vec4_Set(Z(ref), 0.0f, -X(ref), 0.0f);
    const float s = x > 0.0f ? -1.0f : 1.0f;
    LockOnCandidate list[kLockOnCandidates];
    const int32_t count = LockOn_GatherCandidates(player, current, camera, list);
    goSoldier* best = nullptr;
    // With a side given, only creatures ahead of the camera can win, since the product has to
    // exceed 0. Without a side, -2 lets in any direction.
    float bestDot = x != 0.0f ? 0.0f : -2.0f;
    for (int32_t i = 0; i < count; ++i) {
        if (list[i].skip != 0) continue;
        if (x != 0.0f && Dot(side, list[i].direction) * s < 0.0f) continue;
        const float d = Dot(fwd, list[i].direction);
        if (d > bestDot) {
            bestDot = d;
            best = list[i].creature;
        }
    }
    return best;
}

namespace {

// The order of the steps matters: the switches come first, then whatever turns the lock on or off,
// then the choice of target. A false return leaves the target choice to others, even where
// lockActive is still set.
bool UpdateLockOnSteps(goPlayer* player) {
    PlayerTargetingState& t = player->targeting;
    goSoldier* self = player->creature;
    if (self == nullptr) return false;
    const float x = StickAxis(player, kLockOnStickX);
    const float y = StickAxis(player, kLockOnStickY);
    const bool suppressed = g_lockSettings.requestsSuppressed != 0;
    const float dt = PlayerSeam_Clock().realStep;
    // 1-2. The settings.
    if (g_lockSettings.userSetting == 0) {
        Player_ReleaseLockOn(player, kLockReleaseSettingOff);
        player->lockWasActive = 0;
        player->lockButtonCountdown = 0;
        return false;
    }
    // Leaves before the button countdown, so while the system is off or suspended a pending press
    // is frozen, new presses are not read and a held lock survives a suspension.
    if (g_lockSettings.systemOn == 0 || g_lockSettings.suspended != 0) return false;
    // 3. The target went away.
    if (player->lockActive != 0 && g_lockSettings.keepWithoutTarget == 0 &&
        Player_TargetCreature(player) == nullptr) {
        // A lock that found nobody ends here too: a press with no target in reach holds for one
        // update and is released at the start of the next, unless keepWithoutTarget is set.
        player->lockActive = 0;
        player->lockReleaseReason = kLockReleaseNoTarget;
        player->rememberedLockTarget = 0;
    }
    // 4-5. The button: a press takes effect two updates later.
    if (player->lockButtonCountdown > 0 && --player->lockButtonCountdown == 0) {
        if (player->lockActive != 0)
            Player_ReleaseLockOn(player, kLockReleasePressedAgain);
        else
            EngageState(player);
    }
    if (LockButtonPressed(player)) player->lockButtonCountdown = 2;
    // 6. Linked to another object; a pending restore.
    if (IsLinked(self)) {
        Player_ReleaseLockOn(player, kLockReleaseLinked);
    } else if (player->lockRestorePending != 0 && player->lockActive == 0 &&
               player->lockReleaseReason == kLockReleaseLinked) {
        player->lockRestorePending = 0;
        RestoreRemembered(player);
    }
    // 7.
    if (player->lockActive == 0) {
        t.lockSwitchCooldown = kCooldownOff;
        player->lockWasActive = 0;
        return false;
    }
    if (goSoldier* target = Player_TargetCreature(player); target != nullptr && NeverLock(target))
        Player_ReleaseLockOn(player, kLockReleaseNeverLock);
    if (player->lockActive == 0) {
        player->lockWasActive = 0;
        return false;
    }
    const bool justEngaged = player->lockWasActive == 0;
    player->lockWasActive = 1;
    // 8-9. Cooldown and how long the stick has been off neutral (real time).
    if (t.lockSwitchCooldown > 0.0f) t.lockSwitchCooldown -= dt;
    // Both axes are summed, so a stick held forward also counts as off neutral, and swinging it
    // sideways after 0.3 s is not a flick.
    if (std::fabs(x) + std::fabs(y) > kStickActive)
        t.stickActiveTime += dt;
    else
        t.stickActiveTime = 0.0f;
    // 10-11.
    goSoldier* target0 = Player_TargetCreature(player);
    const Mat44 camera = CameraMatrix();
    bool picked = false;
    if (justEngaged && !suppressed) {
        if (goSoldier* best = Player_PickLockOnTarget(player)) {
            Player_SetLockTarget(player, best);
            picked = true;
            t.lockSwitchCooldown = kCooldownPicked;
        }
    }
    // 12.
    bool lost = target0 == nullptr;
    if (target0 != nullptr)
        lost = !ObjectVisible(target0) && ObjectVisible(self) && LockOn_IsOutsideCameraFrustum(target0);
    // 13. Holding the stick to one side.
    if (std::fabs(x) > kStickActive && !suppressed) {
        const uint8_t right = x > 0.0f ? 1 : 0;
        if (right != t.sideHoldRight) t.sideHoldTime = 0.0f;
        t.sideHoldTime += dt;
        t.sideHoldRight = right;
        // A pick does not reset the hold time, so past 0.3 s each update moves on to the next
        // creature on that side, if there is one.
        if (t.sideHoldTime > kSideHold && g_lockSettings.continuousSwitch != 0) {
            if (goSoldier* side = LockOn_PickBySide(player, camera, x)) {
                Player_SetLockTarget(player, side);
                picked = true;
            }
        }
    } else {
        t.sideHoldTime = 0.0f;
    }
    // 14-15.
    bool reacquire = target0 == nullptr || (lost && g_lockSettings.ignoreVisibility == 0);
    goSoldier* current = Player_TargetCreature(player);
    if (current != nullptr) {
        const Vec4 d = Horizontal(Vec4_Sub(Position(current), camera.r[3]));
        const bool far = !suppressed && X(d) * X(d) + Z(d) * Z(d) > kDropDistanceSq;
        // While requests are suppressed the distance is ignored, but a target that has become
        // unlockable is still dropped, and then no replacement is sought.
        if (current->targeting.notLockable != 0 || far) {
            ClearMoveTarget(player);
            current = nullptr;
            reacquire = true; // a dropped target is replaced in this same update
        }
    }
    // 16. A flick: past 0.5 within 0.3 s of leaving neutral.
    bool flick = false;
    if (t.flickLatched != 0) {
        if (std::fabs(x) < kFlickClear) {
            t.flickLatched = 0;
            t.flickValue = 0.0f;
        }
    } else if (std::fabs(x) > kFlickDeflection) {
        // The time off neutral only grows until the stick comes back, so a slow push that passes
        // 0.5 too late can't become a flick afterwards. Reaching 0.6 after 0.1 s does, and holding
        // it there gives no second one.
        t.flickLatched = t.stickActiveTime < kFlickWindow ? 1 : 0;
        if (t.flickLatched != 0) {
            t.flickValue = x;
            flick = true;
        }
    }
    // 17.
    if ((t.lockSwitchCooldown <= 0.0f || current == nullptr) && (flick || reacquire) &&
        !ButtonZeroDown(player) && !suppressed && (!picked || reacquire))
        (void)LockOn_SwitchTarget(player, target0, camera, x, reacquire);
    // 18.
    if (goSoldier* target = Player_TargetCreature(player);
        target != nullptr && t.lockTargetFromLockOn != 0 && (NoLockMoves(target) || target->IsDeadOrDying()))
        ClearMoveTarget(player);
    // True even if step 18 has just cleared a dead target. The lock is still on then, and step 3
    // of the next running update releases it unless a target has been set by then or
    // keepWithoutTarget is on.
    return true;
}

} // namespace

// A suspended lock keeps lockActive set but returns false here, so its marker bit goes out and
// comes back with it.
bool Player_UpdateLockOn(goPlayer* player) {
    const bool active = UpdateLockOnSteps(player);
    // Bit 0 (a lock is held) is what the lock marker shows by.
    uint32_t& flags = player->targeting.controllerFlags;
    flags = active && player->lockActive != 0 ? flags | kPlayerControlLockMarker
                                              : flags & ~kPlayerControlLockMarker;
    return active;
}

namespace {
// The UI's "Current_Target" marker while it shows: one player keeps it.
void* g_currentTargetMarker = nullptr;
} // namespace

// Reads bit 0 as Player_UpdateLockOn last left it, so the lock has to be updated first for the
// marker to follow in the same frame.
void Player_UpdateCurrentTargetMarker(goPlayer* player) {
    if (player == nullptr) return;
    const uint32_t flags = player->targeting.controllerFlags;
    goSoldier* target = Player_TargetCreature(player);
    const bool show = (flags & kPlayerControlLockMarker) != 0 && (flags & kPlayerControlTargetIcons) != 0 &&
                      target != nullptr && !target->IsDoNotManualTarget();
    if (!show) {
        Player_ReleaseCurrentTargetMarker(player);
        return;
    }
    const TargetingHooks& h = TargetingHooks_Installed();
    Vec4 aim;
    target->GetCameraTargetPoint(&aim);
    void*& marker = g_currentTargetMarker;
    // A refused placement means the handle is stale; it is dropped here so that the next step can
    // make a new marker in the same call.
    if (marker != nullptr && h.placeMarker != nullptr && !h.placeMarker(marker, aim)) marker = nullptr;
    if (marker == nullptr && h.createMarker != nullptr) {
        static constexpr uint64_t kCurrentTarget = StringHash64NoCase("Current_Target");
        marker = h.createMarker(kCurrentTarget, aim);
    }
}

// The player is not looked at, since there is one marker for the process. The handle is forgotten
// even when no hook exists to destroy it, and a second call does nothing.
void Player_ReleaseCurrentTargetMarker(goPlayer*) {
    void*& marker = g_currentTargetMarker;
    if (marker == nullptr) return;
    const TargetingHooks& h = TargetingHooks_Installed();
    if (h.destroyMarker != nullptr) h.destroyMarker(marker);
    marker = nullptr;
}

void Player_UpdateLockMarker(goPlayer* player) {
    goGameObject* marker = player != nullptr ? player->lockMarker : nullptr;
    if (marker == nullptr) return;
    goSoldier* target = Player_TargetCreature(player);
    const bool show = (player->targeting.controllerFlags & kPlayerControlLockMarker) != 0 &&
                      target != nullptr && !target->IsDoNotManualTarget();
    if (show) {
        // Over the target's aim point, at its object's height.
        Vec4 aim;
        target->GetCameraTargetPoint(&aim);
        Mat44 objectWorld = Mat44_Identity();
        if (target->gameObject != nullptr) target->gameObject->transform.GetWorldMatrix(&objectWorld);
        Mat44 m = Mat44_Identity();
        // With an aim point at (3, 1.6, 5) and the object's origin at height 0.2, the marker
        // stands at (3, 0.2, 5). The rotation stays identity, so it does not turn with the target.
        m.r[3] = Vec4_Set(X(aim), Y(objectWorld.r[3]), Z(aim), 1.0f);
        marker->transform.node.local = m;
        marker->transform.node.Touch();
    }
    // The placing above comes first so that a marker about to be activated already stands at its
    // target. The server is asked only when the state has to change.
    if (show == marker->IsActive()) return;
    svrImmediateScope immediate;
    if (svrServerBase* server = svrGetServer(marker->ServerId())) {
        if (show)
            (void)server->Activate(marker);
        else
            (void)server->Deactivate(marker);
    }
}
