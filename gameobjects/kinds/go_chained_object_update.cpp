// The per-frame update of a bound chain: the player's grip and climb, the hand targets, the
// sideways kicks, the player as a collider, the step, the sound joint; and the three direct
// layouts of the links (the coil, the drop, the straight line).
#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/detail/chain_player.h"
#include "gameobjects/kinds/go_chained_object.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_context.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint64_t kRopeEnterMove = StringHash64NoCase("MOV_Rope_Vertical_Enter_Up");
// Squared so that it compares directly with ChainHorizontalDistanceSquared: 1.5 m becomes 2.25.
constexpr float kGripReachSquared = 1.5f * 1.5f;
constexpr float kRopeEnterReachSquared = 3.0f * 3.0f;
// The count has to exceed this, so the player turns into a collider on the sixth counted frame off
// the chain.
constexpr int32_t kColliderAfterFreeFrames = 5;
/// The links nearest to the hang joint are never pulled by a grip.
constexpr int32_t kUnpulledTopLinks = 6;
// Arc length from one coiled link to the next; the constant below is the radius lost per link.
constexpr float kCoilStep = 0.104f;
constexpr float kCoilShrink = 0.004f;
/// The coil's radius stops shrinking here, so the spiral stays finite past about 75 links.
constexpr float kCoilMinRadius = 0.004f;

float ChainLength3(Vec4 v) {
    return Vec4_GetX(Vec4_Length3(v));
}

// Does not refresh the skeleton, so callers run anmSkeleton_UpdateWorldMatrices first. W is forced
// to 1 to make the result a point.
Vec4 ChainJointTranslation(goGameObject* object, int32_t joint) {
    Mat44 m;
    anmSkeleton_GetJointWorldMatrix(object->skeleton, joint, &m);
    return Vec4_SetW(m.r[3], Vec4_Splat(1.0f));
}

/// Whether the player's active move is the rope's enter move (a record of its package).
bool ChainRopeEnterActive(goSoldier* player) {
    const void* active = msMoveSystem_GetActiveMove(player);
    // The null test comes first so that a player without an active move cannot match a lookup that
    // found nothing.
    return active != nullptr &&
           active == ms::FindMove(kRopeEnterMove, goGameObject_GetPackageContext(player->gameObject));
}

// A nearestLink of -1 is what marks a grip as empty; ResetGrips tests for it.
void ChainClearGrip(ChainGrip* grip) {
    *grip = ChainGrip{{0, 0}, -1, 0, 0, 0.0f, 0.0f};
}

} // namespace

// Order matters here: the pulls and kicks edit link positions and previous positions, the step
// then turns the difference into motion, and the hand targets and sound joint are set from the
// stepped chain. The early returns leave the links unstepped for that frame.
void goChainedObject::UpdateSlot() {
    const wadContext* package = goGameObject_GetPackageContext(gameObject);
    if (package != nullptr && (package->wadFlags & kWadFlagChainsStopped) != 0) {
        chain.enabled = 0;
        return;
    }
    // Culling sets a flag and nothing more here: an out-of-view chain still goes through the grip
    // code and the step.
    chain.hidden = IsCulled() ? 1 : 0;
    chain.enabled = 1;

    const float dt = FrameStep;
    const uint32_t grips = ChainedObjects_GripFlags();
    goSoldier* player = ChainPlayer();
    bool grippingNow = false;
    bool traversing = false;
    bool descending = false;
    Vec4 velocity = Vec4_Zero();
    if (player != nullptr) {
        Vec4 at;
        player->GetWorldPosition(&at);
        const float d2 = ChainHorizontalDistanceSquared(at, anchor);
        traversing = msTraversal_IsTraversing(player);
        velocity = ChainPlayer_Velocity(player);
        descending = Vec4_GetY(velocity) < 0.0f;
        if (d2 > radiusSquared) return;
        if (grips != 0) {
            // The grip flags are shared by all slots, so the distance to the anchor decides
            // whether the hold concerns this chain.
            if (d2 >= kGripReachSquared) return;
            grippingNow = true;
            // Stays set until a later pass has seen the grip end, so that the hand targets get
            // cleared once after the release.
            gripping = 1;
        } else if (d2 < kRopeEnterReachSquared && ChainRopeEnterActive(player)) {
            // Entering the rope: the links gather on the vertical through the anchor, at rest.
            const float w = 1.0f - std::pow(0.9f, dt * 60.0f);
            // Frame-rate independent easing: at 1/60 s a link covers 0.1 of its remaining
            // distance, at 1/30 s 0.19. The zero Y weight keeps its height.
            const Vec4 toward = Vec4_Set(w, 0.0f, w, 0.0f);
            for (int32_t i = 0; i < chain.pointCount; ++i) {
                ChainPoint& link = chain.points[i];
                link.position = Vec4_Add(link.position, Vec4_Mul(toward, Vec4_Sub(anchor, link.position)));
                // Equal positions mean no velocity, so the gathering itself does not set the chain
                // swinging.
                link.previous = link.position;
            }
        }
    }

    // Emptied each pass, so a pelvis link from an earlier frame cannot steer the kick below;
    // SetGripPoints fills it again.
    pelvisGrip = ChainGrip{{0, 0}, -1, -1, 0, 0.0f, 0.0f};

    if (grippingNow || traversing) {
        // While the chain is held or climbed the player's cylinder is taken out, since it would
        // push away the very links the grips pull in. The count of free frames starts over.
        freeFrames = 0;
        SetGripPoints(descending);
        playerColliderSet = 0;
        chain.ClearCylinders();
    } else if (playerColliderSet == 0 && ++freeFrames > kColliderAfterFreeFrames) {
        playerColliderSet = 1;
        if (player != nullptr) AddPlayerCollider();
    }

    if (kickTimer > 0.0f) kickTimer -= dt;
    if (dt > 0.0f) {
        // Takes the grip with the higher link index, which is the hand nearer the hang joint,
        // because link 0 is the free end. With left on 20 and right on 15 the left hand leads.
        const ChainGrip& lead =
            leftGrip.nearestLink >= 1 && rightGrip.nearestLink < leftGrip.nearestLink ? leftGrip : rightGrip;
        const float speed = std::min(ChainLength3(velocity), 1.0f);
        if (lead.nearestLink > 0 && speed > 0.5f && kickTimer <= 0.0f) {
            // The kicked stretch lies below the pelvis: with the pelvis at link 30, top is 28 and
            // bottom 15, so links 28 down to 16 move. Without a pelvis link both are 0 and the
            // loop does nothing.
            const int32_t top = std::max(pelvisGrip.nearestLink - 2, 0);
            const int32_t bottom = std::max(pelvisGrip.nearestLink - 15, 0);
            kickTimer = Ranmar_RandomRange(0.2f, 1.0f);
            const float sign = Ranmar_Uniform() <= 0.5f ? 1.0f : -1.0f;
            // The swing direction turned by 90 degrees in the horizontal plane, so the kick goes
            // sideways to the swing.
            const Vec4 side = Vec4_Set(Vec4_GetZ(swingDirection), 0.0f, -Vec4_GetX(swingDirection), 0.0f);
            const float n = static_cast<float>(chain.pointCount);
            // Speed is above 0.5 here, so the min yields 0.1. For 40 links, top 28 and a unit
            // swing direction the kick is 0.1 * (0.3 * 0.02 + 0.12) = 0.0126 m per step.
            const Vec4 g = Vec4_Scale(side, sign * std::min(speed, 0.1f) *
                                                ((1.0f - static_cast<float>(top) / n) * 0.02f + 0.12f));
            float j = 1.0f;
            // Setting the previous position back gives the link velocity without moving it. The
            // strength fades by 0.85 per link downward: 1, 0.85, 0.7225.
            for (int32_t i = top; i > bottom; --i, j *= 0.85f)
                chain.points[i].previous = Vec4_Sub(chain.points[i].position, Vec4_Scale(g, j));
            chain.Wake();
        }
    }

    chain.Update(dt); // was ChainSim_Step

    if (gripping != 0 && player != nullptr) {
        // On the pass after a release both hands lose their link, and SetHandTargets, finding no
        // grip flags, removes the callbacks.
        if (!grippingNow) leftGrip.nearestLink = rightGrip.nearestLink = -1;
        SetHandTargets(player->gameObject, descending);
        gripping = grippingNow ? 1 : 0;
    }

    // The sound joint rides on link 5, hence the need for more than five links. A sleeping or
    // disabled chain leaves the joint where it was.
    if (soundJoint != -1 && chain.enabled != 0 && chain.asleep == 0 && chain.pointCount > 5 &&
        gameObject->skeleton != nullptr) {
        const Mat44 m = chain.GetLinkFrame(5); // was ChainSim_LinkWorldMatrix
        anmSkeleton_SetJointWorldMatrix(gameObject->skeleton, soundJoint, m);
        anmSkeleton_MarkWorldDirty(gameObject->skeleton);
    }
}

// Tests an upright box around the chain against the main view's planes. A box outside the view but
// not wholly behind any single plane counts as visible, so the error is on the side of drawing.
// With no planes nothing is culled.
bool goChainedObject::IsCulled() const {
    Vec4 centre;
    float halfWidth;
    float halfHeight;
    if (dropped != 0) {
        const float top = Vec4_GetY(anchor);
        // The box spans from the anchor to the chain's end height: with the anchor at 10 and the
        // end at 4 the centre is at 7 and the half height 3.
        centre = Vec4_Set(Vec4_GetX(anchor), (endHeight + top) * 0.5f, Vec4_GetZ(anchor), 1.0f);
        halfHeight = (top - endHeight) * 0.5f;
        float reach = 0.0f;
        if (chain.pointCount > 0) {
            // The middle and the bottom link stand for the whole chain's sideways swing; the
            // larger of their distances, plus a margin of 0.1, becomes the half width.
            reach = std::max(std::sqrt(ChainHorizontalDistanceSquared(
                                 chain.points[chain.pointCount / 2].position, anchor)),
                             std::sqrt(ChainHorizontalDistanceSquared(chain.points[0].position, anchor)));
        }
        halfWidth = 0.1f + reach;
    } else {
        centre = Vec4_SetW(coilBox, Vec4_Splat(1.0f));
        halfWidth = Vec4_GetW(coilBox);
        halfHeight = 0.3f;
    }
    const Vec4* planes = nullptr;
    const int32_t count = renMainView_CullingPlanes(&planes);
    for (int32_t i = 0; i < count; ++i) {
        const Vec4 p = planes[i];
        const float distance = Vec4_GetX(p) * Vec4_GetX(centre) + Vec4_GetY(p) * Vec4_GetY(centre) +
                               Vec4_GetZ(p) * Vec4_GetZ(centre) + Vec4_GetW(p);
        // The box's half size projected on the plane normal. For normal (0.6, 0.8, 0), half width
        // 1 and half height 3 it is 0.6 + 2.4 = 3, so the box is culled once its centre is more
        // than 3 behind.
        const float extent = std::fabs(halfWidth * Vec4_GetX(p)) + std::fabs(halfHeight * Vec4_GetY(p)) +
                             std::fabs(halfWidth * Vec4_GetZ(p));
        if (distance < -extent) return true;
    }
    return false;
}

// Finds where the hands and pelvis want the chain and pulls one link toward each. Both hand links
// are cleared first, so every early return leaves the hands holding nothing.
void goChainedObject::SetGripPoints(bool descending) {
    leftGrip.nearestLink = rightGrip.nearestLink = -1;
    const uint32_t grips = ChainedObjects_GripFlags();
    goSoldier* player = ChainPlayer();
    if ((grips & (kChainGripLeft | kChainGripRight)) == 0 || player == nullptr) return;
    goGameObject* body = player->gameObject;
    if (body->skeleton == nullptr) return;
    // A missing hand joint disables that hand's grip.
    const bool right = (grips & kChainGripRight) != 0 && rightHandJoint >= 0;
    const bool left = (grips & kChainGripLeft) != 0 && leftHandJoint >= 0;
    anmSkeleton_UpdateWorldMatrices(body->skeleton, 0, 1);
    const float yL = left ? Vec4_GetY(ChainJointTranslation(body, leftHandJoint)) : 0.0f;
    const float yR = right ? Vec4_GetY(ChainJointTranslation(body, rightHandJoint)) : 0.0f;
    const Mat44 w = ChainPlayer_World(player);
    const Vec4 wx = Vec4_MaskXYZ(w.r[0]), wy = Vec4_MaskXYZ(w.r[1]), wz = Vec4_MaskXYZ(w.r[2]);
    // The right hand sets the base height when both hands grip; each hand's own pull below still
    // uses its own height.
    const float h = right ? yR : yL;
    const Vec4 base =
        Vec4_Add(Vec4_Sub(Vec4_Set(Vec4_GetX(anchor), h, Vec4_GetZ(anchor), 1.0f), Vec4_Scale(wx, 0.08f)),
                 Vec4_Scale(wz, 0.04f));
    if (pelvisJoint >= 0) {
        const float yP = Vec4_GetY(ChainJointTranslation(body, pelvisJoint));
        // The base height cancels out for an upright player, so the pelvis target lies 0.2 below
        // the pelvis, or 0.62 when descending. With the pelvis at 1.0 and the base at 1.6, up is
        // -0.8 and the target height 0.8.
        const float up = (yP - Vec4_GetY(base)) - (descending ? 0.62f : 0.2f);
        const float back = descending ? 0.05f : 0.2f;
        PullLinkToward(Vec4_Sub(Vec4_Add(base, Vec4_Scale(wy, up)), Vec4_Scale(wz, back)), &pelvisGrip);
    }
    if (right)
        PullLinkToward(Vec4_Set(Vec4_GetX(base), yR, Vec4_GetZ(base), Vec4_GetW(base)), &rightGrip);
    else
        rightGrip.blendTime = 0.0f;
    if (left)
        PullLinkToward(Vec4_Set(Vec4_GetX(base), yL, Vec4_GetZ(base), Vec4_GetW(base)), &leftGrip);
    else
        leftGrip.blendTime = 0.0f;
}

void goChainedObject::PullLinkToward(Vec4 point, ChainGrip* grip) {
    int32_t nearest = -1;
    float best = INFINITY;
    for (int32_t i = 0; i < chain.pointCount; ++i) {
        const float d = Vec4_GetX(Vec4_LengthSquared3(Vec4_Sub(chain.points[i].position, point)));
        if (d < best) {
            nearest = i;
            best = d;
        }
    }
    const float dt = FrameStep;
    // The share of the gap closed this frame, made to depend on the step length: about 0.18 at
    // 1/60 s.
    const float g = dt == 1.0f ? 1.0f : std::clamp(1.0f - std::pow(1.0f - dt, 12.0f), 0.0f, 1.0f);
    // With 100 links, 0 to 93 can be pulled; a chain of six or fewer is never pulled. The nearest
    // link is recorded in the grip either way.
    if (nearest >= 0 && nearest < chain.pointCount - kUnpulledTopLinks) {
        // Horizontal only; the previous position stays, so the pull is also a velocity.
        Vec4& position = chain.points[nearest].position;
        const Vec4 goal = Vec4_Set(Vec4_GetX(point), Vec4_GetY(position), Vec4_GetZ(point), Vec4_GetW(point));
        position = Vec4_Add(Vec4_Scale(goal, g), Vec4_Scale(position, 1.0f - g));
    }
    grip->nearestLink = nearest;
}

int32_t goChainedObject::NearestHandPoint(Vec4 point) const {
    if (chain.renderPointCount < 2) return -1;
    int32_t nearest = -1;
    float best = 0.0f;
    // Starts at 1 and steps by two, so a result is odd; the count test above guarantees that point
    // 1 exists.
    for (int32_t i = 1; i < chain.renderPointCount; i += 2) {
        const float d = Vec4_GetX(Vec4_LengthSquared3(Vec4_Sub(chain.renderPoints[i], point)));
        if (nearest < 0 || d < best) {
            nearest = i;
            best = d;
        }
    }
    return nearest;
}

// Moves the hand toward the chain horizontally while its height follows the animated hand. Each
// call advances the grip's blend time by a frame step, so a second call for the same hand in one
// frame would double the blending speed.
void goChainedObject::HandTarget(Vec4* out, int32_t hand) {
    goSoldier* player = ChainPlayer();
    if (player == nullptr || player->gameObject->skeleton == nullptr) {
        *out = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    goGameObject* body = player->gameObject;
    anmSkeleton_UpdateWorldMatrices(body->skeleton, 0, 1);
    const Vec4 l = leftHandJoint >= 0 ? ChainJointTranslation(body, leftHandJoint) : Vec4_UnitW();
    const Vec4 r = rightHandJoint >= 0 ? ChainJointTranslation(body, rightHandJoint) : Vec4_UnitW();
    const Vec4 velocity = ChainPlayer_Velocity(player);
    const bool slow = Vec4_GetY(velocity) >= -0.1f;
    const float k = slow ? -0.05f : -0.01f;
    const bool isLeft = hand == 0;
    const Vec4 t = isLeft ? l : r;
    ChainGrip& grip = isLeft ? leftGrip : rightGrip;
    const float offsetX = isLeft ? -0.06f : 0.06f;
    const float offsetY = -0.13f;
    // The lower hand gets a different depth offset from the upper one. A left hand below the
    // right, while slow, gets 0.022 - 0.05 = -0.028.
    const float offsetZ = (isLeft ? (Vec4_GetY(l) < Vec4_GetY(r) ? 0.022f : 0.0f)
                                  : (Vec4_GetY(r) < Vec4_GetY(l) ? 0.03f : -0.002f)) +
                          k;

    const int32_t i = NearestHandPoint(t);
    if (i < 0) {
        *out = t;
        return;
    }
    // A hand keeps its point until the nearest is two points away (or its point is gone).
    if (std::abs(grip.handPoint - i) >= 2 || grip.handPoint < 0 || grip.handPoint >= chain.renderPointCount)
        grip.handPoint = i;
    grip.handHeight = Vec4_GetY(t);
    const int32_t p = grip.handPoint;
    // Aims at the middle between the held point and the next; the last point has no next one and
    // is used alone.
    const Vec4 m = p + 1 < chain.renderPointCount
                       ? Vec4_Scale(Vec4_Add(chain.renderPoints[p], chain.renderPoints[p + 1]), 0.5f)
                       : chain.renderPoints[p];
    grip.blendTime += FrameStep;
    // A fresh grip blends in over 0.08 s, so at 0.04 s the hand is halfway. When sliding down
    // faster than 0.1 the hand goes to the chain at once.
    const float a = slow ? std::clamp(grip.blendTime * 12.5f, 0.0f, 1.0f) : 1.0f;
    const Mat44 w = ChainPlayer_World(player);
    const Vec4 target = Vec4_Add(Vec4_Add(Vec4_Add(m, Vec4_Scale(Vec4_MaskXYZ(w.r[0]), offsetX)),
                                          Vec4_Scale(Vec4_MaskXYZ(w.r[1]), offsetY)),
                                 Vec4_Scale(Vec4_MaskXYZ(w.r[2]), offsetZ));
    const Vec4 blended = Vec4_Add(Vec4_Scale(t, 1.0f - a), Vec4_Scale(target, a));
    *out = Vec4_Set(Vec4_GetX(blended), Vec4_GetY(t) - 0.13f, Vec4_GetZ(blended), Vec4_GetW(blended));
}

void goChainedObject_HandTargetCallback(Vec4* out, int32_t hand, void* slot) {
    if (slot == nullptr) {
        *out = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    static_cast<goChainedObject*>(slot)->HandTarget(out, hand);
}

void goChainedObject::SetHandTarget(goHandTarget* records, int32_t hand, bool enable) {
    goHandTarget& record = records[hand];
    if (enable) {
        record.callback = &goChainedObject_HandTargetCallback;
        record.context = this;
        record.enabled = 1;
    } else {
        record.callback = nullptr;
        record.enabled = 0;
    }
}

// Suppressing removes both callbacks even while the grip flags are set; UpdateSlot does so when
// the player descends.
void goChainedObject::SetHandTargets(goGameObject* player, bool suppress) {
    goHandTarget* records = procAnim_HandTargets(player);
    if (records == nullptr) return;
    const uint32_t grips = ChainedObjects_GripFlags();
    SetHandTarget(records, 0, !suppress && (grips & kChainGripLeft) != 0);
    SetHandTarget(records, 1, !suppress && (grips & kChainGripRight) != 0);
}

void goChainedObject::AddPlayerCollider() {
    goSoldier* player = ChainPlayer();
    if (player == nullptr) return;
    // The player as a cylinder twice its capsule's half radius, following it each update.
    chain.AddCylinder(player, GameObjectId_Of(player->gameObject), 2.0f, false);
}

void goChainedObject::SetPlayerCollider(bool on) {
    playerColliderSet = on ? 1 : 0;
    if (on && ChainPlayer() != nullptr)
        AddPlayerCollider();
    else
        chain.ClearCylinders();
}

// Grips without a link are skipped and keep their hand point and blend time.
void goChainedObject::ResetGrips() {
    for (ChainGrip* grip : {&leftGrip, &rightGrip, &pelvisGrip})
        if (grip->nearestLink != -1) ChainClearGrip(grip);
}

void goChainedObject::LayCoil() {
    Mat44 m;
    gameObject->transform.GetWorldMatrix(&m);
    const Vec4 mx = Vec4_MaskXYZ(m.r[0]), mz = Vec4_MaskXYZ(m.r[2]);
    const float a = std::clamp(chain.GetChainLength() / 13.0f, 0.0f, 1.0f);
    // The starting radius grows with the length, from 0.3 to 0.5 at 13 m and beyond: 6.5 m gives
    // 0.4.
    float r = (1.0f - a) * 0.3f + a * 0.5f;
    // The centre lies one radius from the anchor along the object's Z axis, so the first link
    // laid, the one at the hang joint, lands on the anchor, 0.04 above it.
    const Vec4 c = Vec4_Add(Vec4_Add(anchor, Vec4_Scale(mz, r)), Vec4_Set(0.0f, 0.04f, 0.0f, 0.0f));
    float theta = 0.0f;
    for (int32_t i = chain.pointCount - 1; i >= 0; --i) {
        const Vec4 p = Vec4_Sub(
            c, Vec4_Scale(Vec4_Add(Vec4_Scale(mz, std::cos(theta)), Vec4_Scale(mx, std::sin(theta))), r));
        chain.points[i] = {p, p};
        // Dividing by the radius keeps the spacing along the arc constant as the spiral tightens:
        // 0.26 rad at radius 0.4, 0.52 at 0.2.
        theta += kCoilStep / r;
        r = std::max(r - kCoilShrink, kCoilMinRadius);
    }
    coiled = 1;
    coilBox = Vec4_Set(Vec4_GetX(c), Vec4_GetY(c), Vec4_GetZ(c), r);
}

void goChainedObject::Drop(bool straight) {
    const int32_t n = chain.pointCount;
    if (n > 0) {
        // The ground drops from the ledge to where the chain ends.
        const Vec4 bottom = chain.points[0].position;
        chain.collider.ground = Vec4_Set(Vec4_GetX(bottom), endHeight, Vec4_GetZ(bottom), 1.0f);
    }
    chain.floorHeight = endHeight;
    Vec4 f;
    if (straight) {
        // Must run before the push below, because it sets both positions of each link and would
        // wipe out the velocity.
        Straighten();
        f = Vec4_Scale(swingDirection, 0.01f);
    } else {
        // A longer chain is thrown harder: 6.5 m gives s = 0.5 and a push of 0.1 per step. The
        // lower bound keeps a short chain moving at 0.02.
        const float s = std::clamp(std::fabs(chain.GetChainLength()) / 13.0f, 0.1f, 1.0f);
        f = Vec4_Scale(swingDirection, 0.2f * s);
    }
    if (n >= 2) {
        float j = 1.0f;
        // Full push at the hang end, 5 percent less per link on the way down, about 0.36 of it
        // after 20 links. Link 0 gets none and is dragged along.
        for (int32_t i = n - 1; i >= 1; --i, j *= 0.95f)
            chain.points[i].previous = Vec4_Sub(chain.points[i].position, Vec4_Scale(f, j));
    }
    chain.Wake();
    // From here on IsCulled uses the hanging box instead of the coil's.
    dropped = 1;
}

void goChainedObject::Straighten() {
    for (int32_t i = chain.pointCount - 1, k = 0; i >= 0; --i, ++k) {
        const Vec4 p =
            Vec4_Sub(anchor, Vec4_Set(0.0f, kChainStraightSpacing * static_cast<float>(k), 0.0f, 0.0f));
        chain.points[i] = {p, p};
    }
}
