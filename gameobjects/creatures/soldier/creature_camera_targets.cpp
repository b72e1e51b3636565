/*
 * Switches the camera targets of a creature on and off by bit mask, and works out where a camera
 * or a weapon should look on a creature. Camera operations and move-set data arrive through two
 * installed tables of function pointers, and until they are installed the look-ups find no targets
 * and no tables. The mask functions funnel into SetCameraTargetMask, which relists the clients and
 * stores the mask their states give. The aiming half turns a point into an angle around a
 * creature, uses that angle to pick a directional entry, and resolves joint names to world
 * positions through the skeleton.
 */
#include "gameobjects/creatures/soldier/creature_camera_targets.h"

#include "core/text/string_utils.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"

#include <algorithm>
#include <cmath>

namespace {

// Both tables are shared by every creature and start with null pointers, so each operation is
// tested before it is called.
CameraTargetAccess g_cameraTargets{};
MoveSetAccess g_moveSets{};

/// Bit i of a mask for each of the object's camera targets that passes the test.
template <typename Test> uint32_t MaskOf(goGameObject* object, Test test) {
    if (g_cameraTargets.list == nullptr || object == nullptr) return 0;
    CameraTargetInfo targets[kCameraTargetMaxClients];
    // Only the upper end needs the cap: a negative count simply skips the loop, and at most 32
    // clients keep the shift below the width of the mask.
    const int32_t count =
        std::min(g_cameraTargets.list(object, targets, kCameraTargetMaxClients), kCameraTargetMaxClients);
    uint32_t mask = 0;
    // The bit is the client's position in the list, so a mask means something only while the
    // object lists its clients in the same order.
    for (int32_t i = 0; i < count; ++i)
        if (test(targets[i])) mask |= 1u << i;
    return mask;
}

// Fills the caller's array, which must hold kCameraTargetMaxClients elements, and returns a count
// that is safe as a loop bound, 0 when nothing is installed.
int32_t ListTargets(goGameObject* object, CameraTargetInfo* out) {
    if (g_cameraTargets.list == nullptr || object == nullptr) return 0;
    return std::clamp(g_cameraTargets.list(object, out, kCameraTargetMaxClients), 0, kCameraTargetMaxClients);
}

/// The highest priority among the targets the test accepts, the first on ties; -1 for none.
template <typename Test> int32_t HighestPriority(const CameraTargetInfo* targets, int32_t count, Test test) {
    int32_t best = -1;
    // The strict comparison keeps the earlier target on equal priority: priorities 3, 7, 7 give
    // index 1.
    for (int32_t i = 0; i < count; ++i)
        if (test(targets[i]) && (best < 0 || targets[i].priority > targets[best].priority)) best = i;
    return best;
}

// Null for a null creature and for one that is not a goSoldier, so such creatures have no aim or
// directional tables further down.
const ms::MoveSystem* MoveSystemOf(goCreature* creature) {
    auto* soldier = dynamic_cast<goSoldier*>(creature);
    return soldier != nullptr ? soldier->moveSystem : nullptr;
}

anmSkeleton* SkeletonOf(const goCreature* creature) {
    return creature != nullptr && creature->gameObject != nullptr ? creature->gameObject->skeleton : nullptr;
}

int32_t FindJoint(const goCreature* creature, uint64_t nameHash) {
    anmSkeleton* skeleton = SkeletonOf(creature);
    // Hash 0 stands for no name and gives -1, the same result as a creature without a skeleton.
    return skeleton != nullptr && nameHash != 0 ? anmSkeleton_FindJointByHash(skeleton, nameHash) : -1;
}

Mat44 JointWorld(const goCreature* creature, int32_t joint) {
    Mat44 out = Mat44_Identity();
    anmSkeleton* skeleton = SkeletonOf(creature);
    if (skeleton == nullptr || joint < 0) return out;
    // A stale cache is not read; the one joint is computed instead, so callers need not refresh
    // the skeleton first. A missing skeleton or a negative joint has already returned identity.
    if (anmSkeleton_IsWorldCacheCurrent(skeleton))
        anmSkeleton_GetJointWorldMatrix(skeleton, joint, &out);
    else
        anmSkeleton_ComputeJointWorldMatrix(skeleton, &out, joint);
    return out;
}

Vec4 Flatten(Vec4 v) {
    return Vec4_Set(Vec4_GetX(v), 0.0f, Vec4_GetZ(v), 0.0f);
}

/// Normalised over x, y and z; vectors shorter than 1e-15 stay as they are.
Vec4 NormaliseOrKeep(Vec4 v) {
    const float x = Vec4_GetX(v), y = Vec4_GetY(v), z = Vec4_GetZ(v);
    const float length = std::sqrt(x * x + y * y + z * z);
    // The negated test also catches a NaN length, which would fail a plain less-than check and go
    // on to the division.
    if (!(length >= 1e-15f)) return v;
    return Vec4_Set(x / length, y / length, z / length, 0.0f);
}

float Length3(Vec4 v) {
    return Vec4_GetX(Vec4_Length3(v));
}

float Dot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}

const DirectionalMoveTable* TableOfKey(const ms::MoveSystem* system, uint64_t key) {
    if (system == nullptr || g_moveSets.directionalTable == nullptr) return nullptr;
    const uint64_t defaultKey = g_moveSets.defaultKey != nullptr ? g_moveSets.defaultKey(system) : 0;
    const DirectionalMoveTable* table = g_moveSets.directionalTable(system, key);
    // The second look-up is skipped when the key already was the default, as it would only repeat
    // the failed one.
    if (table == nullptr && key != defaultKey) table = g_moveSets.directionalTable(system, defaultKey);
    return table;
}

/// The directional table by the key of the first active move that has one, else by the default
/// key; a key without a table falls back to the default key's.
const DirectionalMoveTable* TableFor(const ms::MoveSystem* system, int32_t* referenceOverride) {
    *referenceOverride = -1;
    if (system == nullptr || g_moveSets.directionalTable == nullptr) return nullptr;
    // The call can also write the reference joint override, which is why the override is set to -1
    // before any early return.
    uint64_t key =
        g_moveSets.activeMoveKey != nullptr ? g_moveSets.activeMoveKey(system, referenceOverride) : 0;
    if (key == 0) key = g_moveSets.defaultKey != nullptr ? g_moveSets.defaultKey(system) : 0;
    return TableOfKey(system, key);
}

// Walks the entries in table order and returns the first whose range holds the angle, so where
// ranges overlap the earlier entry wins. A null key accepts entries of every key.
const DirectionalMoveEntry* FindEntry(const Vec4& point, goCreature* creature, const uint64_t* key,
                                      bool reverse) {
    if (creature == nullptr) return nullptr;
    const float angle = goCreature::AngleToPoint(point, creature, reverse);
    const ms::MoveSystem* system = MoveSystemOf(creature);
    // The entries are taken from the move system currently running, while AngleToPoint above chose
    // its reference joint from the creature's own move system.
    if (system != nullptr && g_moveSets.runningSystem != nullptr) system = g_moveSets.runningSystem(system);
    int32_t unused = -1;
    const DirectionalMoveTable* table = TableFor(system, &unused);
    if (table == nullptr || table->entries == nullptr) return nullptr;
    const uint32_t count = std::min<uint32_t>(table->entryCount, kDirectionalEntriesMax);
    for (uint32_t i = 0; i < count; ++i) {
        const DirectionalMoveEntry& entry = table->entries[i];
        if (key != nullptr && entry.key != *key) continue;
        if (DirectionalRange_Holds(entry.fromAngle, entry.toAngle, angle)) return &entry;
    }
    return nullptr;
}

} // namespace

void CameraTargets_Install(const CameraTargetAccess* access) {
    // The table is copied, so the caller's struct need not outlive the call; null puts the empty
    // table back.
    g_cameraTargets = access != nullptr ? *access : CameraTargetAccess{};
}

void MoveSetAccess_Install(const MoveSetAccess* access) {
    g_moveSets = access != nullptr ? *access : MoveSetAccess{};
}

bool DirectionalRange_Holds(float start, float end, float angle) {
    // Both ends are inclusive. A range of 315 to 45 wraps through 0: 350 passes the first test, 30
    // passes the second, and 180 fails both. For 45 to 135 both bounds must hold.
    return start <= end ? start <= angle && angle <= end : angle >= start || angle <= end;
}

// The result is a bit mask and not a number of targets: with the first and third client requested
// or on, it returns 5.
uint32_t goSoldier::CountCameraTargets() {
    return MaskOf(gameObject, [](const CameraTargetInfo& t) { return t.state != kCameraTargetOff; });
}

// Matching ignores case and takes wildcards, so one pattern can set several bits. Clients without
// a name never match, and a null pattern gives 0.
uint32_t goSoldier::FindCameraTargetByName(const char* pattern) {
    if (pattern == nullptr) return 0;
    return MaskOf(gameObject, [pattern](const CameraTargetInfo& t) {
        return t.name != nullptr && WildcardMatchNoCase(t.name, pattern);
    });
}

uint32_t goCreature::GetDefaultCameraTargetMask() {
    return MaskOf(gameObject, [](const CameraTargetInfo& t) { return t.defaultEnabled; });
}

uint32_t goCreature::SetCameraTargetMask(uint32_t mask) {
    // All bits set is a request for the default-enabled targets, so it cannot be used to mean
    // every client.
    if (mask == ~0u) mask = GetDefaultCameraTargetMask();
    CameraTargetInfo targets[kCameraTargetMaxClients];
    const int32_t count = ListTargets(gameObject, targets);
    for (int32_t i = 0; i < count; ++i) {
        if ((mask & (1u << i)) != 0) {
            // Activation is called for every selected client, including those already on or
            // requested.
            if (g_cameraTargets.activate != nullptr) g_cameraTargets.activate(targets[i].client);
        } else if (targets[i].state == kCameraTargetOn) {
            // A target that is on passes its registered flag, so the server is told only about
            // clients it holds. One that is merely requested, below, has just its state cleared,
            // and one already off is left alone.
            if (g_cameraTargets.setOff != nullptr)
                g_cameraTargets.setOff(targets[i].client, targets[i].registered);
        } else if (targets[i].state == kCameraTargetRequested) {
            if (g_cameraTargets.setOff != nullptr) g_cameraTargets.setOff(targets[i].client, false);
        }
    }
    auto* soldier = dynamic_cast<goSoldier*>(this);
    // The mask is read back from the clients' states after the changes, so a bit whose client did
    // not switch is not stored. A creature that is not a goSoldier stores 0.
    cameraTargetMask = soldier != nullptr ? soldier->CountCameraTargets() : 0;
    return cameraTargetMask;
}

uint32_t goCreature::EnableCameraTargetsByName(const char* pattern) {
    auto* soldier = dynamic_cast<goSoldier*>(this);
    const uint32_t found = soldier != nullptr ? soldier->FindCameraTargetByName(pattern) : 0;
    const uint32_t old = cameraTargetMask;
    SetCameraTargetMask(found | old);
    // Reports only the bits the earlier mask lacked. With an old mask of 3 and a match of 6, the
    // mask requested is 7 and the result is 4, which a caller can later hand to
    // DisableCameraTargets to undo just its own part.
    return found & ~old;
}

uint32_t goCreature::EnableOnlyCameraTargetsByName(const char* pattern) {
    auto* soldier = dynamic_cast<goSoldier*>(this);
    // A pattern that matches nothing yields mask 0 and so switches every target off.
    return SetCameraTargetMask(soldier != nullptr ? soldier->FindCameraTargetByName(pattern) : 0);
}

uint32_t goCreature::DisableCameraTargetsByName(const char* pattern) {
    auto* soldier = dynamic_cast<goSoldier*>(this);
    const uint32_t found = soldier != nullptr ? soldier->FindCameraTargetByName(pattern) : 0;
    // Clears the matched bits from the stored mask and applies the rest: a mask of 7 with a match
    // of 2 leaves 5.
    return SetCameraTargetMask(cameraTargetMask & ~found);
}

uint32_t goCreature::DisableCameraTargets(uint32_t mask) {
    return SetCameraTargetMask(cameraTargetMask & ~mask);
}

void goCreature::ResetCameraTargets() {
    CameraTargetInfo targets[kCameraTargetMaxClients];
    const int32_t count = ListTargets(gameObject, targets);
    // Works on the clients alone; cameraTargetMask keeps its value until the next
    // SetCameraTargetMask.
    for (int32_t i = 0; i < count; ++i)
        if (g_cameraTargets.reset != nullptr) g_cameraTargets.reset(targets[i].client, targets[i].registered);
}

void* goSoldier_GetActiveCameraTarget(goSoldier* soldier) {
    if (soldier == nullptr) return nullptr;
    CameraTargetInfo targets[kCameraTargetMaxClients];
    const int32_t count = ListTargets(soldier->gameObject, targets);
    const int32_t best =
        HighestPriority(targets, count, [](const CameraTargetInfo& t) { return t.registered; });
    return best >= 0 ? targets[best].client : nullptr;
}

void goCreature::GetCameraJointMatrix(Mat44* out) {
    anmSkeleton* skeleton = SkeletonOf(this);
    // Refreshes the whole skeleton before the joint is read. Without a skeleton or a camera joint
    // the result is the identity matrix.
    if (skeleton != nullptr) anmSkeleton_UpdateWorldMatrices(skeleton, 0, 0);
    *out = JointWorld(this, cameraJoint);
}

void goCreature::GetCameraJointPosition(Vec4* out) {
    Mat44 joint;
    GetCameraJointMatrix(&joint);
    *out = joint.r[3];
}

void goSoldier::GetCameraTargetPoint(Vec4* out) {
    CameraTargetInfo targets[kCameraTargetMaxClients];
    const int32_t count = ListTargets(gameObject, targets);
    // 1. The active target's point; 2. the highest-priority target's own position.
    const int32_t active =
        HighestPriority(targets, count, [](const CameraTargetInfo& t) { return t.registered; });
    // Registered targets come first, whatever their priority against unregistered ones.
    if (active >= 0) {
        *out = targets[active].targetPoint;
        return;
    }
    const int32_t any = HighestPriority(targets, count, [](const CameraTargetInfo&) { return true; });
    if (any >= 0) {
        *out = targets[any].worldPosition;
        return;
    }
    // 3. Above the camera joint; without one, above the object's translation.
    Mat44 objectWorld = Mat44_Identity();
    if (gameObject != nullptr) gameObject->transform.GetWorldMatrix(&objectWorld);
    Vec4 base = objectWorld.r[3];
    // The camera joint replaces the object's translation as the base only when it can be resolved;
    // otherwise the identity matrix would put the base at the world origin.
    if (cameraJoint >= 0 && SkeletonOf(this) != nullptr) GetCameraJointPosition(&base);
    // The lift runs along the object's own Y axis, so it tilts with the object. With a Y extent of
    // 1.0 and an upright, unscaled object, the point lies 0.9 above the base.
    const float lift = 0.9f * Vec4_GetY(bodyExtents);
    *out = Vec4_SetW(Vec4_Add(base, Vec4_Scale(objectWorld.r[1], lift)), Vec4_Splat(1.0f));
}

// Tries the sources from most to least specific: the weighted joints of a directional entry, the
// entry's joint name by aim index, the aim-point set, the target's default joint, and last a point
// above the object's origin. The chosen joint is written to the request, so the caller's request
// changes.
void Creature_GetAimPoint(Mat44* out, AimRequest* request) {
    goCreature* target = request->target;
    goCreature* aimer = request->aimer;
    int32_t joint = target != nullptr ? target->defaultAimJoint : -1;
    const int32_t set = request->set == -1 ? 0 : request->set;
    int32_t index = request->aimIndex;
    if (index == -1 && aimer != nullptr && aimer->brain != nullptr) index = aimer->brain->aimIndex;
    if (index == -1) index = 0;

    const ms::MoveSystem* system = MoveSystemOf(target);
    const AimPointTable* table =
        system != nullptr && g_moveSets.aimPointTable != nullptr ? g_moveSets.aimPointTable(system) : nullptr;
    if (target != nullptr && table != nullptr) {
        uint64_t name = 0;
        auto* aimerSoldier = dynamic_cast<goSoldier*>(aimer);
        auto* targetSoldier = dynamic_cast<goSoldier*>(target);
        // Only a soldier aiming at a soldier has a directional entry; any other pair goes straight
        // to the aim-point sets.
        const DirectionalMoveEntry* entry = aimerSoldier != nullptr && targetSoldier != nullptr
                                                ? aimerSoldier->PickDirectionalReaction(targetSoldier, false)
                                                : nullptr;
        if (entry != nullptr && entry->weightedJointCount == 0) {
            // The unsigned cast turns a negative index into a huge one, so this single test
            // rejects both ends.
            if (entry->jointNames != nullptr && uint32_t(index) < entry->jointNameCount)
                name = entry->jointNames[index];
        } else if (entry != nullptr) {
            Vec4 from;
            aimer->GetWorldPosition(&from);
            int32_t best = -1;
            float bestScore = 0.0f;
            Vec4 bestPosition = Vec4_Zero();
            for (uint32_t i = 0; i < entry->weightedJointCount; ++i) {
                const WeightedAimJoint& weighted = entry->weightedJoints[i];
                const int32_t j = FindJoint(target, weighted.jointHash);
                // Joints missing from the target's skeleton are passed over. If none of them
                // exists, the search goes on with the aim-point sets.
                if (j < 0) continue;
                Vec4 position = JointWorld(target, j).r[3];
                const int32_t partnerJoint = FindJoint(target, weighted.partnerHash);
                if (partnerJoint >= 0) {
                    // The blend moves the point from the joint towards its partner: 0.25 gives
                    // three quarters joint and one quarter partner. Clamping keeps the point on
                    // the line between the two.
                    const float b = std::clamp(weighted.blend, 0.0f, 1.0f);
                    const Vec4 partner = JointWorld(target, partnerJoint).r[3];
                    position = Vec4_Add(Vec4_Scale(position, 1.0f - b), Vec4_Scale(partner, b));
                }
                // The lowest score wins, so a smaller weight favours a joint: one 4 units away
                // with weight 0.5 scores 2 and beats one 3 units away with weight 1. Equal scores
                // keep the earlier joint.
                const float score = Length3(Vec4_Sub(position, from)) * weighted.weight;
                if (best < 0 || score < bestScore) {
                    best = j;
                    bestScore = score;
                    bestPosition = position;
                }
            }
            if (best >= 0) {
                request->chosenJoint = int16_t(best);
                *out = JointWorld(target, best);
                // The rotation comes from the winning joint while the position is the blended one,
                // so the result need not sit on the joint itself.
                out->r[3] = Vec4_SetW(bestPosition, Vec4_Splat(1.0f));
                return;
            }
        }
        // Set 0 with index 0 is left out, so a plain request keeps the target's default joint. A
        // name already found in the directional entry also takes precedence over the sets.
        if ((set != 0 || index != 0) && name == 0 && uint32_t(set) < table->setCount &&
            table->sets != nullptr) {
            const AimPointSet& aimSet = table->sets[set];
            if (aimSet.jointNames != nullptr && uint32_t(index) < aimSet.jointCount)
                name = aimSet.jointNames[index];
        }
        // A name the skeleton does not have replaces the default joint with -1, which leads to the
        // capsule fallback below.
        if (name != 0) joint = FindJoint(target, name);
    }
    request->chosenJoint = int16_t(joint);
    if (joint == -1 || target == nullptr) {
        *out = Mat44_Identity();
        if (target == nullptr || target->gameObject == nullptr) return;
        target->gameObject->transform.GetWorldMatrix(out);
        // Raised along world Y from the object's origin: a capsule 1.8 high is aimed at 0.9 above
        // it.
        out->r[3] = Vec4_Add(out->r[3], Vec4_Set(0.0f, 0.5f * target->GetCapsuleHeight(), 0.0f, 0.0f));
        return;
    }
    *out = JointWorld(target, joint);
}

void Creature_GetClampedAimPoint(Vec4* out, AimRequest* request, const Vec4& from) {
    goCreature* target = request->target;
    const ms::MoveSystem* system = MoveSystemOf(target);
    const AimPointTable* table =
        system != nullptr && g_moveSets.aimPointTable != nullptr ? g_moveSets.aimPointTable(system) : nullptr;
    const int32_t set = request->set == -1 ? 0 : request->set;
    Vec4 centre;
    float radius = 0.2f;
    const AimPointSet* aimSet =
        table != nullptr && table->sets != nullptr && set >= 0 && uint32_t(set) < table->setCount
            ? &table->sets[set]
            : nullptr;
    // The set's own joint is the centre when it resolves. Otherwise Creature_GetAimPoint supplies
    // it, and only on that path is chosenJoint written.
    const int32_t joint = aimSet != nullptr ? FindJoint(target, aimSet->jointName) : -1;
    if (joint >= 0) {
        centre = JointWorld(target, joint).r[3];
    } else {
        Mat44 aim;
        Creature_GetAimPoint(&aim, request);
        centre = aim.r[3];
    }
    if (aimSet != nullptr) radius = aimSet->radius;
    // Written as a negated test so that a NaN radius also falls back to the centre.
    if (!(radius >= 0.001f)) {
        *out = centre;
        return;
    }
    const Vec4 d = Vec4_Sub(from, centre);
    // A point outside the sphere is pulled to its surface: 1 unit from the centre with radius 0.2,
    // it ends 0.2 from the centre in the same direction. A point inside is returned unchanged,
    // which also covers a length of 0 and keeps it out of the division.
    const float length = Length3(d);
    *out = length * length >= radius * radius ? Vec4_Add(centre, Vec4_Scale(d, radius / length)) : from;
}

// Angle in degrees on the ground plane, measured from the creature's forward, its negative Z axis.
// Without a directional table there is no reference to measure from and the result is 0.
float goCreature::AngleToPoint(const Vec4& point, goCreature* creature, bool reverse) {
    int32_t referenceOverride = -1;
    const DirectionalMoveTable* table = TableFor(MoveSystemOf(creature), &referenceOverride);
    if (table == nullptr) return 0.0f;
    int32_t reference =
        referenceOverride >= 0 ? referenceOverride : FindJoint(creature, table->referenceJoint);
    Vec4 origin, forward, side;
    if (reference < 0) {
        Mat44 world;
        creature->GetWorldMatrix(&world);
        origin = world.r[3];
        forward = Vec4_Neg(world.r[2]);
        side = world.r[0];
    } else {
        // Brings the joint matrices up to date first, since the angle depends on the current pose
        // of the reference joint.
        if (anmSkeleton* skeleton = SkeletonOf(creature)) anmSkeleton_UpdateWorldMatrices(skeleton, 0, 0);
        const Mat44 joint = JointWorld(creature, reference);
        origin = joint.r[3];
        side = NormaliseOrKeep(Flatten(joint.r[0]));
        // Dropping the height keeps a leaning joint from shortening the forward axis and skewing
        // the angle.
        forward = NormaliseOrKeep(Flatten(Vec4_Neg(joint.r[2])));
    }
    // Reversing swaps the direction, which turns the angle by 180 degrees. A point directly above
    // or below the origin leaves a zero vector, whose dot products are 0, so the angle comes out
    // as 90.
    const Vec4 v = NormaliseOrKeep(Flatten(reverse ? Vec4_Sub(origin, point) : Vec4_Sub(point, origin)));
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos returns
    // NaN; the clamp prevents that.
    const float angle = std::acos(std::clamp(Dot3(v, forward), -1.0f, 1.0f)) * kDegreesPerRadian;
    // The arc cosine covers only 0 to 180, so the side axis picks the half: straight ahead is 0,
    // the negative X side is 90 and the positive X side is 270.
    return Dot3(v, side) > 0.0f ? 360.0f - angle : angle;
}

const DirectionalMoveEntry* goCreature::FindDirectionalEntry(const Vec4& point, goCreature* creature,
                                                             uint64_t key) {
    return FindEntry(point, creature, &key, false);
}

const DirectionalMoveEntry* goCreature::FindDirectionalEntryAnyKey(const Vec4& point, goCreature* creature) {
    return FindEntry(point, creature, nullptr, false);
}

const DirectionalMoveTable* DirectionalTable_FindEntry(const ms::MoveTarget* target, uint64_t key) {
    // Looks the key up directly and ignores the active move, unlike the look-ups by point.
    return target != nullptr ? TableOfKey(target->owner, key) : nullptr;
}

const AimPointSet* MoveTarget_GetEntryRecord(const ms::MoveTarget* target, int32_t index) {
    const ms::MoveSystem* system = target != nullptr ? target->owner : nullptr;
    const AimPointTable* table =
        system != nullptr && g_moveSets.aimPointTable != nullptr ? g_moveSets.aimPointTable(system) : nullptr;
    // An empty table returns here, which is what makes falling back to set 0 below valid.
    if (table == nullptr || table->sets == nullptr || table->setCount == 0) return nullptr;
    if (index == -1) index = target->parameter;
    // A negative entry index other than -1 (from a script's parameter) reads set 0 as one past
    // the end does.
    return &table->sets[index >= 0 && uint32_t(index) < table->setCount ? uint32_t(index) : 0u];
}

int32_t goSoldier_SelectAimJoint(goCreature* creature, uint64_t jointName) {
    const ms::MoveSystem* system = MoveSystemOf(creature);
    if (system != nullptr && g_moveSets.activeMoveKey != nullptr) {
        int32_t jointOverride = -1;
        g_moveSets.activeMoveKey(system, &jointOverride);
        // An override is returned as it is, without the upper bits that mark a joint found by
        // name.
        if (jointOverride >= 0) return jointOverride;
    }
    const int32_t joint = FindJoint(creature, jointName);
    // Joint 5 becomes 0xffff0005, which is -65531 as a signed value. Callers must therefore
    // compare with -1 to detect a missing joint, not test for a negative number, and take the
    // index from the low 16 bits.
    return joint < 0 ? -1 : int32_t(uint32_t(joint) | 0xffff0000u);
}

int32_t goSoldier::ClassifyHitDirection(const Vec4& direction, const Vec4& point, const float* halfAngle) {
    // The hit's direction is turned round to point back at where it came from, so it can be
    // compared with the facing.
    Vec4 v = Vec4_Set(-Vec4_GetX(direction), 0.0f, -Vec4_GetZ(direction), 0.0f);
    // A hit with no horizontal direction is judged by where its point lies relative to this
    // creature instead.
    if (Length3(v) == 0.0f) {
        Vec4 position;
        GetWorldPosition(&position);
        v = Vec4_Sub(point, Vec4_Set(Vec4_GetX(position), 0.0f, Vec4_GetZ(position), 0.0f));
        v = Vec4_SetW(v, Vec4_Zero());
        if (Length3(v) == 0.0f) return 1;
    }
    v = NormaliseOrKeep(v);
    Vec4 facing;
    if (motionRecord != nullptr)
        facing = Vec4_Neg(motionRecord->transform.r[2]);
    else
        GetFacing(&facing);
    const Vec4 f = NormaliseOrKeep(Flatten(facing));
    const float angle = std::acos(std::clamp(Dot3(v, f), -1.0f, 1.0f)) * kDegreesPerRadian;
    // Returns 2 for a hit from within the half angle of the facing and 1 otherwise, also when no
    // half angle is given. With a half angle of 60, a hit travelling straight against the facing
    // has angle 0 and gives 2, while one from behind has 180 and gives 1.
    return halfAngle != nullptr && angle <= *halfAngle ? 2 : 1;
}

// The victim's directional entry where the point stands around it (reverse: the angle of the
// victim seen from the point).
const DirectionalReactionEntry* goSoldier_LookUpDirectional(const Vec4& position, goSoldier* victim,
                                                            bool reverse) {
    // No key is passed, so the angle alone selects the entry.
    return FindEntry(position, victim, nullptr, reverse);
}
