/*
 * Rains arrows around the player, one per trigger run, and sets each off where it lands.
 * SCR_ExplosiveArrowTrigger asks ExplosiveVolley_CanAdd, makes the flying node if the pickup has
 * no effect yet, then fills the next slot through ExplosiveVolley_AddArrow. SCR_RainStandalone
 * then runs ExplosiveVolley_Fly at each execution, which steps the slots through
 * ExplosiveVolley_UpdateArrow. The slots, their count and the node pointer live in the pickup, so
 * both nodes work on the same state. The node's OnStop and Release both go through
 * ExplosiveVolley_Stop, which releases arrows still in flight and resets the count for the next
 * volley.
 */
#include "script/weapon_nodes/explosive_volley.h"

#include "core/math/mat44.h"
#include "core/math/ranmar.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickups_host.h"

#include <cmath>

namespace {

using pickup::tExplosive;
using RainArrow = tExplosive::RainArrow;

// All members are null until ExplosiveVolley_SetHost copies a table in, so each use tests its
// member first and falls back or does nothing.
VolleyHost g_host;

constexpr float kAngleStep = 0.024543693f; // 2π / 256
constexpr uint64_t kRainNodeHash = StringHash64NoCase("SCR_RainStandalone");

goSoldier* Player() {
    return g_host.player != nullptr ? g_host.player() : nullptr;
}

void GetWorld(goGameObject* arrow, Mat44* out) {
    if (g_host.getWorld != nullptr)
        g_host.getWorld(arrow, out);
    else
        arrow->transform.GetWorldMatrix(out);
}

void SetWorld(goGameObject* arrow, const Mat44& world) {
    if (g_host.setWorld != nullptr)
        g_host.setWorld(arrow, world);
    else
        arrow->transform.SetWorldMatrix(world);
}

void ReleaseArrow(goGameObject* arrow) {
    if (g_host.release != nullptr)
        g_host.release(arrow);
    else
        goGameObject_Release(arrow);
}

float Step(float (*step)()) {
    const float value = step != nullptr ? step() : 0.0f;
    return value > 0.0f ? value : 0.0f; // NaN and negative steps move nothing
}

// Swaps nibbles, then pairs, then single bits, so the lowest bit ends highest. Consecutive counts
// thus land far apart: 1, 2, 3 give 128, 64, 192, which ExplosiveVolley_Angle turns into half, a
// quarter and three quarters of a circle. Counts past 255 repeat the sequence, as only the low
// byte is kept.
uint32_t ReverseByte(uint32_t v) {
    v &= 0xFFu;
    v = ((v & 0xF0u) >> 4) | ((v & 0x0Fu) << 4);
    v = ((v & 0xCCu) >> 2) | ((v & 0x33u) << 2);
    v = ((v & 0xAAu) >> 1) | ((v & 0x55u) << 1);
    return v;
}

float X(Vec4 v) {
    return Vec4_GetX(v);
}
float Y(Vec4 v) {
    return Vec4_GetY(v);
}
float Z(Vec4 v) {
    return Vec4_GetZ(v);
}

} // namespace

void ExplosiveVolley_SetHost(const VolleyHost& host) {
    g_host = host;
}
const VolleyHost& ExplosiveVolley_Host() {
    return g_host;
}

// Slots without a pickup or a definition are skipped. The search ends at the first flagged pickup
// even if the cast gives null.
tExplosive* ExplosiveVolley_FindPickup(goSoldier* creature) {
    goCreatureController* controller = creature != nullptr ? creature->GetController() : nullptr;
    const Inventory* table = controller != nullptr ? controller->inventory : nullptr;
    if (table == nullptr) return nullptr;
    for (const PickupSlotRecord& record : table->slots) {
        const pickup::Base* held = record.feature;
        if (held == nullptr || held->definition == nullptr || (held->definition->Type & kPTExplosive) == 0)
            continue;
        // The explosive flag gives the class, so the first flagged pickup is the explosive.
        return dynamic_cast<tExplosive*>(record.feature);
    }
    return nullptr;
}

const dc::tExplosive_tStage* ExplosiveVolley_Stage(const tExplosive* pickup) {
    if (pickup == nullptr || pickup->stageDefinition == nullptr) return nullptr;
    return Pickups_ViewOf(pickup->stageDefinition).Record<dc::tExplosive_tStage>(pickup->stageDefinition);
}

float ExplosiveVolley_Angle(int32_t count) {
    return float(ReverseByte(uint32_t(count))) * kAngleStep;
}

bool ExplosiveVolley_CanAdd(const tExplosive* pickup) {
    const dc::tExplosive_tStage* stage = ExplosiveVolley_Stage(pickup);
    // ExplosiveVolley_Stage answers null for a null pickup, so this test also covers that case
    // before the pickup is read.
    if (stage == nullptr || pickup->released != 0) return false;
    // arrowCount counts the arrows added since the last ExplosiveVolley_Stop, not those in the
    // air: a landing does not lower it. The second bound keeps the index inside rainArrows when
    // the stage asks for more than there are slots.
    if (pickup->arrowCount >= stage->RainMaxArrows || pickup->arrowCount >= tExplosive::kRainArrows)
        return false;
    // An arrow that could never be set off would hang in its fall for as long as the pickup is held.
    if (stage->RainArrowCnc == nullptr || stage->RainArrowCsh == nullptr || stage->RainArrowFfb == nullptr) {
        static bool logged = false;
        if (!logged) {
            logged = true;
            tb::DebugPrintf("explosive volley: the stage names no impact concussion or effects; no arrows\n");
        }
        return false;
    }
    return true;
}

void ExplosiveVolley_AddArrow(tExplosive* pickup, goSoldier* player) {
    const dc::tExplosive_tStage* stage = ExplosiveVolley_Stage(pickup);
    if (stage == nullptr || player == nullptr || pickup->arrowCount < 0 ||
        pickup->arrowCount >= tExplosive::kRainArrows)
        return;
    Vec4 d;
    if (g_host.aimPoint != nullptr)
        d = g_host.aimPoint(player);
    else
        player->GetWorldPosition(&d);
    float (*random)(float, float) = g_host.random != nullptr ? g_host.random : &Ranmar_RandomRange;
    const float ring = stage->RainMaxRadius;
    const float g = random(stage->RainMinRadius, ring);
    const float h = random(stage->RainArrowMinSpawnTime, stage->RainArrowMaxSpawnTime);

    RainArrow& slot = pickup->rainArrows[pickup->arrowCount];
    // Raised before the angle is taken, so the arrow in slot 0 is number 1 and comes in at half a
    // circle.
    pickup->arrowCount += 1;
    slot.owner = pickup;
    const float a = ExplosiveVolley_Angle(pickup->arrowCount);
    const float c = std::cos(a), s = std::sin(a);
    // The launch points lie on the sphere of four times the ring around the aim point; a ring
    // distance past the ring (or no ring) starts level with it.
    const float ratio = ring > 0.0f ? g / ring : 1.0f;
    // With a ring of 10 and g = 6 the ratio is 0.6 and the height 40 x 0.8 = 32; the launch lies
    // 24 out horizontally, and 24 and 32 give the sphere's radius of 40. The clamp keeps the root
    // real when g exceeds the ring.
    const float rise = 1.0f - ratio * ratio;
    const float height = 4.0f * ring * (rise > 0.0f ? std::sqrt(rise) : 0.0f);
    slot.landing = Vec4_Set(X(d) + g * c, Y(d), Z(d) + g * s, 1.0f);
    slot.launch = Vec4_Set(X(d) + 4.0f * g * c, Y(d) + height, Z(d) + 4.0f * g * s, 1.0f);
    const char* name = Pickups_ViewOf(stage).Text(stage->RainGO);
    // A failed spawn leaves the slot's arrow null, which the flying and stopping code passes over;
    // the count stays raised.
    slot.arrow = name != nullptr && g_host.spawnArrow != nullptr
                     ? g_host.spawnArrow(pickup, name, slot.launch)
                     : nullptr;
    slot.fallTime = h;
    slot.elapsed = 0.0f;
}

void ExplosiveVolley_UpdateArrow(tExplosive* pickup, RainArrow* slot, goSoldier* player) {
    const dc::tExplosive_tStage* stage = ExplosiveVolley_Stage(pickup);
    if (slot == nullptr || slot->arrow == nullptr || stage == nullptr || stage->RainArrowCnc == nullptr ||
        stage->RainArrowCsh == nullptr || stage->RainArrowFfb == nullptr)
        return;
    const float dt = Step(g_host.groupStep);
    slot->elapsed += dt;
    const float remaining = slot->fallTime - slot->elapsed;
    // An arrow due within the coming frame lands now instead of overshooting. Since the step is
    // never negative, remaining is above zero in this branch and can be divided by.
    if (remaining > Step(g_host.frameStep)) {
        Mat44 world;
        GetWorld(slot->arrow, &world);
        const Vec4 old = world.r[3];
        // The share of the fall still to go, 1 at the launch and 0 at the landing. X and Z follow
        // it in a straight line: from 40 to 10 with t = 0.25 gives 17.5.
        const float t = remaining / slot->fallTime;
        const float nx = X(slot->landing) - (X(slot->landing) - X(slot->launch)) * t;
        const float nz = Z(slot->landing) - (Z(slot->landing) - Z(slot->launch)) * t;
        // The vertical speed is solved anew each step from the arrow's present height: the speed
        // that reaches the landing height in the remaining time under a constant downward pull.
        // With 2 s left, a gravity of 10 and 30 to fall, it is 10 - 15 = -5 per second. Reading
        // the height back from the object lets errors of earlier steps correct themselves.
        const float ny =
            Y(old) +
            (remaining * stage->RainArrowGravity * 0.5f + (Y(slot->landing) - Y(old)) / remaining) * dt;
        // It looks along its motion; a step that does not move it, or moves it straight up or
        // down, keeps its turn.
        const float zx = X(old) - nx, zy = Y(old) - ny, zz = Z(old) - nz;
        const float zl = std::sqrt(zx * zx + zy * zy + zz * zz);
        const float xl = std::sqrt(zz * zz + zx * zx); // |up × z|
        if (zl > 1e-6f && xl > 1e-6f * zl) {
            // The Z axis runs from the new position back to the old, so the arrow's -Z faces its
            // motion. X is world up crossed with Z, which keeps the arrow free of roll.
            const Vec4 axisZ = Vec4_Set(zx / zl, zy / zl, zz / zl, 0.0f);
            const Vec4 axisX = Vec4_Set(zz / xl, 0.0f, -zx / xl, 0.0f);
            world.r[0] = axisX;
            world.r[1] = Vec4_Cross3(axisZ, axisX);
            world.r[2] = axisZ;
        }
        world.r[3] = Vec4_Set(nx, ny, nz, 1.0f);
        SetWorld(slot->arrow, world);
        return;
    }
    Mat44 world;
    GetWorld(slot->arrow, &world);
    // Placed exactly on the landing point, whatever distance the last step left.
    world.r[3] = slot->landing;
    SetWorld(slot->arrow, world);
    // Without a player the arrow lands with no blast or effects, but is still released below.
    if (player != nullptr) {
        if (g_host.blast != nullptr) g_host.blast(player, pickup, stage->RainArrowCnc, slot->landing);
        if (g_host.impactEffect != nullptr) {
            g_host.impactEffect(pickup, 0, stage->RainArrowCsh);
            g_host.impactEffect(pickup, 1, stage->RainArrowFfb);
        }
    }
    goGameObject* arrow = slot->arrow;
    // The slot is cleared before the release, so it never names an arrow already given back.
    slot->arrow = nullptr;
    ReleaseArrow(arrow);
}

bool ExplosiveVolley_Fly(tExplosive* pickup, goSoldier* player) {
    if (pickup == nullptr) return false;
    bool any = false;
    // Looks at every slot before any moves, so the call in which the last arrow lands still
    // returns true and the next one returns false.
    for (RainArrow& slot : pickup->rainArrows) any = any || slot.arrow != nullptr;
    if (!any) return false;
    for (RainArrow& slot : pickup->rainArrows) ExplosiveVolley_UpdateArrow(pickup, &slot, player);
    return true;
}

void ExplosiveVolley_Stop(tExplosive* pickup, const pickup::ExplosiveEffect* node) {
    if (pickup == nullptr) return;
    for (RainArrow& slot : pickup->rainArrows) {
        goGameObject* arrow = slot.arrow;
        slot.arrow = nullptr;
        if (arrow != nullptr) ReleaseArrow(arrow);
    }
    // Another effect that has taken the pickup's place for this node is left alone.
    if (node != nullptr && pickup->effect == node) pickup->effect = nullptr;
    // The next volley starts again at slot 0 and the first angle.
    pickup->arrowCount = 0;
}

void SCR_ExplosiveArrowTrigger::OnExecute(goSoldier* creature) {
    goSoldier* player = Player();
    if (player == nullptr || creature != player) return;
    tExplosive* pickup =
        g_host.explosiveOf != nullptr ? g_host.explosiveOf(player) : ExplosiveVolley_FindPickup(player);
    if (!ExplosiveVolley_CanAdd(pickup)) return;
    // Later triggers of the same volley find the effect set and only add their arrow.
    if (pickup->effect == nullptr) {
        auto* rain = dynamic_cast<SCR_RainStandalone*>(ScriptNode_SpawnDelegate(this, kRainNodeHash));
        if (rain == nullptr) {
            // Without the node nothing would fly the arrows: the trigger waits.
            static bool logged = false;
            if (!logged) {
                logged = true;
                tb::DebugPrintf("explosive volley: no \"SCR_RainStandalone\" node could be made\n");
            }
            return;
        }
        // The owner is set before the pickup is armed, so the node already knows its pickup if it
        // is called from there.
        rain->owner = pickup;
        pickup->Arm(rain);
    }
    ExplosiveVolley_AddArrow(pickup, player);
    // The earlier returns leave the trigger unfinished, so it tries again on its next execution.
    MarkNodeFinished();
}

void SCR_RainStandalone::OnExecute(goSoldier* creature) {
    (void)creature;
    if (owner == nullptr) return;
    if (!ExplosiveVolley_Fly(owner, Player())) EndNode(this);
}

void SCR_RainStandalone::OnStop(goSoldier* creature) {
    (void)creature;
    // The owner is taken and cleared first, so a second stop passes null to ExplosiveVolley_Stop,
    // which then does nothing.
    tExplosive* pickup = owner;
    owner = nullptr;
    ExplosiveVolley_Stop(pickup, this);
}

void SCR_RainStandalone::Receive(const dc::tConcussionBase* blast, int32_t heap) {
    (void)blast, (void)heap;
}

void SCR_RainStandalone::Release() {
    // The pickup has let go of the node already; the volley goes with it.
    tExplosive* pickup = owner;
    owner = nullptr;
    ExplosiveVolley_Stop(pickup, this);
    // With the owner already cleared, an OnStop that follows from ending the node finds nothing
    // left to release.
    if (node != nullptr) EndNode(this);
}
