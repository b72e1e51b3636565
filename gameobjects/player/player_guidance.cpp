/*
 * Guides the hero along a short path while a point of interest holds it. Each update finds the
 * holding client, has it evaluate its features into a context, settles the client's held bytes and
 * then sends the requests. From the context it starts an alignment and, if there is a target,
 * builds a path and hands it to the traversal record. Outside systems are reached mostly through
 * the installed hooks, each tested before use, so a missing one skips its step. guideDirection is
 * carried from frame to frame, which keeps the curve's start from jumping.
 */
#include "gameobjects/player/player_guidance.h"

#include "core/math/point_curve.h"
#include "core/math/scalar.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/interaction/poi_feature_context.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_seams.h"

#include <algorithm>
#include <cmath>

namespace {

PlayerGuidanceServices g_guidance{};

// Compared with squared lengths, so vectors up to about 1e-15 long count as zero.
constexpr float kTinySquare = 1e-30f;
constexpr float kOnTheLine = 0.01f;
constexpr float kGuideBlend = 0.02f;
constexpr int32_t kCurveSamples = 9;

float Dot3(const Vec4& a, const Vec4& b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}
Vec4 Scaled(const Vec4& v, float s) {
    return Vec4_Set(Vec4_GetX(v) * s, Vec4_GetY(v) * s, Vec4_GetZ(v) * s, 0.0f);
}
Vec4 Plus(const Vec4& a, const Vec4& b) {
    return Vec4_Set(Vec4_GetX(a) + Vec4_GetX(b), Vec4_GetY(a) + Vec4_GetY(b), Vec4_GetZ(a) + Vec4_GetZ(b),
                    0.0f);
}
Vec4 Minus(const Vec4& a, const Vec4& b) {
    return Plus(a, Scaled(b, -1.0f));
}
Vec4 Point(const Vec4& v) {
    return Vec4_Set(Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v), 1.0f);
}
/// v normalised (xyz), zero when too short; w given.
Vec4 Unit(const Vec4& v, float w) {
    const float sq = Dot3(v, v);
    // Written as a negated comparison so that a NaN length also takes the zero result.
    if (!(sq > kTinySquare)) return Vec4_Set(0.0f, 0.0f, 0.0f, w);
    const float inv = 1.0f / std::sqrt(sq);
    return Vec4_Set(Vec4_GetX(v) * inv, Vec4_GetY(v) * inv, Vec4_GetZ(v) * inv, w);
}

} // namespace

void PlayerGuidance_Install(const PlayerGuidanceServices* services) {
    // The table is copied, so the caller's struct need not outlive the call. Passing null removes
    // every hook.
    g_guidance = services != nullptr ? *services : PlayerGuidanceServices{};
}
const PlayerGuidanceServices& PlayerGuidance_Installed() {
    return g_guidance;
}

void GuidedPath_Build(const Vec4& p, const Vec4& e, const Vec4& g, Vec4* guideDirection, float frameTime,
                      bool straight, GuidedPath* out) {
    // Points beyond count keep this origin value instead of staying unset.
    for (Vec4& point : out->points) point = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    out->count = 0;
    out->straight = straight ? 1 : 0;
    if (straight) {
        out->points[out->count++] = Point(e);
        return;
    }
    const Vec4 h = Minus(e, p);
    // The back point lies half the hero's distance before the target, along g, which the
    // arithmetic takes as unit length. For p at the origin, e (4, 0, 0) and g (0, 0, 1) it is (4,
    // 0, -2), and lateral is 4.
    const Vec4 back = Minus(e, Scaled(g, 0.5f * std::sqrt(Dot3(h, h))));
    const Vec4 across = Minus(h, Scaled(g, Dot3(g, h)));
    const float lateral = std::sqrt(Dot3(across, across));
    const float w = Vec4_GetW(*guideDirection);
    if (lateral > kOnTheLine) {
        const Vec4 n = Unit(Minus(back, p), 0.0f);
        // The clamp keeps both blend weights between 0 and 1: at 0 the old guide direction stays,
        // at 1 the direction to the back point replaces it.
        const float k = std::clamp(Math_DampFactor(kGuideBlend, frameTime), 0.0f, 1.0f);
        *guideDirection = Unit(Plus(Scaled(n, k), Scaled(*guideDirection, 1.0f - k)), w);
    } else {
        *guideDirection = Vec4_Zero();
    }
    // The second control point sets how the curve leaves the hero. In the example above it lies 2
    // units out along the guide direction; on the arrival line it falls on p itself.
    const Vec4 control[4] = {Point(p), Point(Plus(p, Scaled(*guideDirection, 0.5f * lateral))), Point(back),
                             Point(e)};
    const float measure = PointCurve_Measure(control, 4);
    // The samples lie at arc lengths 1 to 1.5 whatever the curve's length: kept as the rule
    // gives them until content shows otherwise.
    for (int32_t i = 0; i < kCurveSamples; ++i) {
        const float u = 1.0f + 0.5f * std::min(float(i) * 0.11111111f, 1.0f);
        // A sample at or past the curve's end is dropped. A measure of 1.2 keeps four samples,
        // from 1.0 to about 1.167, and a measure of 1 or less keeps none, leaving just the target.
        if (u >= measure) break;
        if (out->count < kGuidedPathPoints) out->points[out->count++] = PointCurve_Evaluate(control, 4, u);
    }
    // Nine samples at most plus the target fill the ten points exactly.
    if (out->count < kGuidedPathPoints) out->points[out->count++] = Point(e);
}

void goPlayer::UpdateGuidedMovement() {
    if (creature == nullptr) return;
    if (g_guidance.contextRuns != nullptr && !g_guidance.contextRuns(creature)) return;
    const uint64_t rawId = creature->gameObject != nullptr ? GameObjectId_Of(creature->gameObject) : 0;
    const uint64_t id = rawId;
    void* client = g_guidance.findHeldBy != nullptr ? g_guidance.findHeldBy(creature) : nullptr;
    if (client == nullptr) {
        // Free movement is given back only when guidedMoveHold is 0; otherwise the hold keeps it
        // as it is.
        if (guidedMoveHold == 0) TraversalController_SetFreeMovement(creature, false);
        return;
    }
    PoiFeatureContext context;
    context.creature = creature;
    context.soldierRequest.target = id; // what PoiFeatureContext_Init gives, a library above this one
    context.timeValue = g_guidance.timeValue != nullptr ? g_guidance.timeValue(client) : 0.0f;
    if (g_guidance.evaluate != nullptr) g_guidance.evaluate(client, &context);

    uint8_t* held = g_guidance.heldBytes != nullptr ? g_guidance.heldBytes(client) : nullptr;
    const auto holderIsUs = [&] { return g_guidance.holder != nullptr && g_guidance.holder(client) == id; };
    if (held != nullptr && held[0] != 0) {
        // Only the client's current holder may let go, so a detach evaluated for this creature
        // cannot clear another one's hold.
        if (context.detach != 0 && holderIsUs()) held[0] = held[1] = 0;
    } else if (held != nullptr && context.detach == 0) {
        const GameObjectIdParts parts = GameObjectId_Unpack(id);
        if (!parts.valid) {
            held[0] = held[1] = 0;
        } else if (parts.kind == 0) {
            goGameObject* object = GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray);
            goSoldier* holder = object != nullptr ? dynamic_cast<goSoldier*>(object->controller) : nullptr;
            if (holder != nullptr) {
                void* other = g_guidance.findHeldBy != nullptr ? g_guidance.findHeldBy(holder) : nullptr;
                // The release comes before the held byte is raised; in the opposite order,
                // releasing could undo the new hold if both clients were the same.
                if (other != nullptr && g_guidance.release != nullptr) g_guidance.release(other, holder);
                held[0] = 1;
                if (context.detach != 0 && holderIsUs()) held[0] = held[1] = 0;
            }
        }
    }
    if (g_guidance.executeRequests != nullptr) g_guidance.executeRequests(&context);

    if (context.firstEvaluation != 0) {
        if (g_guidance.alignPosition != nullptr)
            g_guidance.alignPosition(creature, context.targetPosition, context.alignValue);
        // Heading 0 looks along -Z: direction (0, 0, -1) gives 0 and (-1, 0, 0) gives about 1.571.
        const float heading =
            std::atan2(-Vec4_GetX(context.targetDirection), -Vec4_GetZ(context.targetDirection));
        if (g_guidance.setHeading != nullptr) g_guidance.setHeading(creature, heading, context.alignValue, 1);
    }
    if (context.hasTarget == 0) {
        if (guidedMoveHold == 0) TraversalController_SetFreeMovement(creature, false);
        return;
    }
    // Tested before free movement is switched on below, so the guide direction is seeded as
    // guiding begins and later frames continue the smoothed one. The seed is the velocity, or the
    // facing when the creature stands still.
    if (g_guidance.freeMovement == nullptr || !g_guidance.freeMovement(creature)) {
        const Vec4 v = creature->velocity;
        Vec4 facing;
        creature->GetFacing(&facing);
        guideDirection = Dot3(v, v) > kTinySquare ? Unit(v, Vec4_GetW(v))
                                                  : Vec4_Set(Vec4_GetX(facing), Vec4_GetY(facing),
                                                             Vec4_GetZ(facing), Vec4_GetW(v));
    }
    TraversalController_SetFreeMovement(creature, true);
    Vec4 position;
    creature->GetWorldPosition(&position);
    GuidedPath path;
    GuidedPath_Build(position, context.targetPosition, context.targetDirection, &guideDirection,
                     PlayerSeam_Clock().frameStep, context.approachStraight != 0, &path);
    // GuidedPath_Build fills only the points, count and straight flag; the rest comes from the
    // context and must be set before the path is handed over.
    path.value = context.approachValue2;
    path.arrival = context.value;
    path.approachByte = context.approachByte2;
    path.withinRange = context.withinRange;
    if (g_guidance.setPath != nullptr) g_guidance.setPath(creature, path);
}
