/*
 * Points the player at hostile creatures in combat that the camera does not show well, by placing
 * up to three marker objects around the hero. The markers sit in three pools that persist between
 * updates and are reached through installed hooks. Each update first refills and hides the pools,
 * then sorts suitable creatures into melee attackers, ranged attackers and close non-attackers,
 * and finally places and shows markers in that order of priority. Hooks must be installed before
 * anything can appear, because without them no object is acquired.
 */
#include "gameobjects/player/targeting/player_indicators.h"

#include "core/math/geometry.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/player_seams.h"
#include "gameobjects/player/targeting/player_targeting.h"
#include "gameobjects/player/targeting/targeting_internal.h"
#include "gameobjects/seams.h"

#include <algorithm>
#include <cmath>

namespace {

using targeting::Position;

// Indexed by pool number, so the order must match kPlain, kDanger and kRanged below.
constexpr const char* kTemplates[3] = {"goindicator", "goindicatorDanger", "goindicatorRanged"};
constexpr int32_t kPlain = 0;
constexpr int32_t kDanger = 1;
constexpr int32_t kRanged = 2;
constexpr float kVisibleAttackerDegrees = 70.0f;
constexpr float kIndicatorDegrees = 57.295776f;
constexpr float kAnchorLift = 0.75f;

constinit IndicatorObjectHooks g_objects{};
// These pointers can outlive their objects, so test them with Live before use.
goGameObject* g_pool[3][kIndicatorSlots] = {};

uint64_t MarkerId(const char* name) {
    return StringHash64NoCase(name);
}
// Without a live hook, any non-null pointer counts as live.
bool Live(goGameObject* o) {
    return o != nullptr && (g_objects.live == nullptr || g_objects.live(o));
}
bool HasMarker(goSoldier* s, uint64_t id) {
    return s->gameObject != nullptr && Marker_ObjectHasMarker(s->gameObject, id);
}

// The hero's pelvis, or its place without that joint, never lower than the lift above its feet.
Vec4 IndicatorAnchor(goSoldier* self, Vec4 at) {
    static const uint64_t kPelvis = StringHash64NoCase("JOPelvis1");
    const anmSkeleton* skeleton = self->gameObject != nullptr ? self->gameObject->skeleton : nullptr;
    const int32_t joint = skeleton != nullptr ? anmSkeleton_FindJointByHash(skeleton, kPelvis) : -1;
    Vec4 anchor = at;
    if (joint >= 0) {
        Mat44 pelvis;
        anmSkeleton_GetJointWorldMatrix(skeleton, joint, &pelvis);
        anchor = pelvis.r[3];
    }
    // With the feet at height 10, a pelvis at 10.4 gives 10.75, while one at 11 stays at 11.
    const float y = std::max(Vec4_GetY(anchor), Vec4_GetY(at) + kAnchorLift);
    return Vec4_Set(Vec4_GetX(anchor), y, Vec4_GetZ(anchor), 1.0f);
}

} // namespace

// Clears the slots without releasing their objects. Release works through the hooks installed at
// the time, so call it before swapping them if objects are still held. Null resets every hook to
// empty.
void IndicatorObjectHooks_Install(const IndicatorObjectHooks* hooks) {
    g_objects = hooks != nullptr ? *hooks : IndicatorObjectHooks{};
    for (auto& pool : g_pool)
        for (goGameObject*& o : pool) o = nullptr;
}

goGameObject* OffscreenIndicator_Object(int32_t pool, int32_t slot) {
    if (pool < 0 || pool > 2 || slot < 0 || slot >= kIndicatorSlots) return nullptr;
    return Live(g_pool[pool][slot]) ? g_pool[pool][slot] : nullptr;
}

void OffscreenIndicators_Prepare() {
    for (int32_t slot = 0; slot < kIndicatorSlots; ++slot) {
        for (int32_t pool = 0; pool < 3; ++pool) {
            goGameObject*& o = g_pool[pool][slot];
            // A failed acquire leaves the slot null, and the next update tries again.
            if (!Live(o)) o = g_objects.acquire != nullptr ? g_objects.acquire(kTemplates[pool]) : nullptr;
            if (o != nullptr && g_objects.setShown != nullptr) g_objects.setShown(o, false);
        }
    }
}

// Only live objects go back through the hook, but every slot is cleared, so a later Prepare
// acquires afresh.
void OffscreenIndicators_Release() {
    for (auto& pool : g_pool)
        for (goGameObject*& o : pool) {
            if (Live(o) && g_objects.release != nullptr) g_objects.release(o);
            o = nullptr;
        }
}

bool Player_AreIndicatorsShown(goPlayer* player) {
    if (player == nullptr || player->creature == nullptr) return false;
    // This flag overrides photo mode, the HUD and the hide marker, as well as the player's own
    // setting.
    if (player->indicatorsAlwaysShown != 0) return true;
    static const uint64_t kHide = MarkerId("HideOffScreenIndicators");
    if (g_objects.photoMode != nullptr && g_objects.photoMode()) return false;
    // A missing HUD hook counts as a hidden HUD, whereas a missing photo mode hook counts as photo
    // mode being off.
    if (g_objects.hudVisible == nullptr || !g_objects.hudVisible()) return false;
    if (HasMarker(player->creature, kHide) || PlayerSeam_InSyncMove(player->creature)) return false;
    return player->indicatorsEnabled != 0;
}

void Player_UpdateOffscreenIndicators(goPlayer* player) {
    // Runs before the check below so that markers from the previous update disappear when
    // indicators are turned off.
    OffscreenIndicators_Prepare();
    if (!Player_AreIndicatorsShown(player)) return;
    goSoldier* self = player->creature;
    static const uint64_t kNoOffscreen = MarkerId("nooffscreen");
    static const uint64_t kAttacking = MarkerId("Attacking");
    static const uint64_t kMelee = MarkerId("Melee");
    static const uint64_t kRangedMarker = MarkerId("Ranged");
    const TargetingHooks& h = TargetingHooks_Installed();
    goSoldier* companion = h.companion != nullptr ? h.companion() : nullptr;
    const Vec4 at = Position(self);
    Vec4 view;
    Mat44 camera;
    if (h.cameraMatrix != nullptr && h.cameraMatrix(&camera))
        view = Vec4_Neg(camera.r[2]);
    else
        self->GetFacing(&view);
    // Dropping the height keeps camera pitch out of the yaw comparison further down.
    view = Vec4_Set(Vec4_GetX(view), 0.0f, Vec4_GetZ(view), 0.0f);
    IndicatorCandidate melee[3], ranged[3], close[3];
    int32_t meleeCount = 0, rangedCount = 0, closeCount = 0;
    for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s)) {
        if (s == self || s == companion || s->brain == nullptr || s->brain->AsAI() == nullptr) continue;
        if (!Creature_IsHostileTo(self, s)) continue;
        if (g_objects.inCombat == nullptr || !g_objects.inCombat(s)) continue;
        if (HasMarker(s, kNoOffscreen) || s->IsDeadOrDying()) continue;
        const goSoldier* target = targeting::MoveTargetCreature(s);
        if (target == nullptr) continue;
        // A creature whose target is someone else is never an attacker here, but it can still
        // qualify as close.
        const bool attacking = target == self && HasMarker(s, kAttacking);
        Mat44 world;
        s->GetWorldMatrix(&world);
        const Vec4 p = world.r[3];
        const Vec4 centre = Vec4_Add(p, Vec4_Scale(world.r[1], 0.5f * s->GetCapsuleHeight()));
        // A capsule radius of 0.4 is tested as 0.02 for an attacker and 0.26 for others.
        const float radius = s->GetCapsuleRadius() * (attacking ? 0.05f : 0.65f);
        // Without the visibility hook everything counts as off screen.
        const bool visible =
            h.sphereVisible != nullptr &&
            h.sphereVisible(Vec4_Set(Vec4_GetX(centre), Vec4_GetY(centre), Vec4_GetZ(centre), radius));
        const Vec4 to = Vec4_Sub(p, at);
        if (visible) {
            if (!attacking) continue;
            const float angle =
                std::fabs(Vec_YawBetween(view, Vec4_Set(Vec4_GetX(to), 0.0f, Vec4_GetZ(to), 0.0f)));
            // The yaw is in radians: 1.3 is about 74 degrees and keeps the attacker, 1.2 is about
            // 69 and skips it. The negated test also skips a NaN angle.
            if (!(angle * kIndicatorDegrees > kVisibleAttackerDegrees)) continue;
        }
        // An attacker with both markers enters both lists, and one with neither enters none,
        // however close it is. Others are compared by squared distance, which needs no square
        // root.
        if (attacking) {
            if (HasMarker(s, kMelee)) OffscreenIndicators_InsertNearest(melee, &meleeCount, s, at);
            if (HasMarker(s, kRangedMarker)) OffscreenIndicators_InsertNearest(ranged, &rangedCount, s, at);
        } else if (targeting::Dot(to, to) <= kIndicatorCloseDistance * kIndicatorCloseDistance) {
            OffscreenIndicators_InsertNearest(close, &closeCount, s, at);
        }
    }
    Vec4 facing;
    self->GetFacing(&facing);
    const Vec4 anchor = IndicatorAnchor(self, at);
    int32_t shown = 0;
    // The shown count is shared by all three calls below, so earlier lists use up the limit first.
    // Two melee, two ranged and one close candidate give two melee markers, one ranged and no
    // close one.
    const auto show = [&](const IndicatorCandidate* list, int32_t count, int32_t pool, bool attacker) {
        for (int32_t i = 0; i < count && shown < 3; ++i, ++shown) {
            goGameObject* o = OffscreenIndicator_Object(pool, i);
            if (o == nullptr) continue; // an empty slot still counts
            // The direction is measured from the hero's position, while the marker is placed
            // relative to the raised anchor.
            const IndicatorPlacement placed = OffscreenIndicator_Compute(
                facing, Vec4_Sub(Position(list[i].creature), at), anchor, attacker, player->indicatorScale);
            if (g_objects.place != nullptr) g_objects.place(o, placed.transform);
            if (g_objects.setShown != nullptr) g_objects.setShown(o, true);
        }
    };
    show(melee, meleeCount, kDanger, true);
    show(ranged, rangedCount, kRanged, true);
    show(close, closeCount, kPlain, false);
}

// The threat direction is updated even when indicators are off, since the early return only leaves
// the first call.
void Player_UpdateEnemyAwareness(goPlayer* player) {
    Player_UpdateOffscreenIndicators(player);
    Player_UpdateThreatDirection(player);
}
