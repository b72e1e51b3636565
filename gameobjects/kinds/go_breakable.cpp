// Breakables: construction, binding, the stage table, the presentations and the per-stage
// switching of pieces, colliders, sounds and effects; the listener, save bits and services.
#include "gameobjects/kinds/go_breakable.h"

#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "framework/script/code_side_classes.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_breakable_detail.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/evt_server.h"
#include "resources/wad_context.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace breakable_detail {

// Gives the joint only for a client whose node hangs from an object's joint; a null client,
// another client type or another kind of parent gives -1.
int32_t AttachJoint(const goClient* client) {
    if (client == nullptr || !client->IsAttachmentClient()) return -1;
    const goTransformNode& node = static_cast<const goAttachmentClient*>(client)->transform.node;
    return node.kind == kTransformParentObject ? node.joint : -1;
}

// A pending destroy counts too, so callers that test this do not queue a deactivation on top of
// it.
bool IsDeactivating(const goClient* client) {
    const uint8_t request = client->PendingRequest();
    return request == kSvrRequestDeactivate || request == kSvrRequestDestroy;
}

bool BodyInWorld(const goClient* body) {
    return (phyBody_StateFlags(body) & kPhyBodyStateInWorld) != 0;
}

bool JointShown(const goGameObject* object, int32_t joint) {
    return object != nullptr && anmSkeleton_IsJointShown(object->skeleton, joint);
}

// Reads the skeleton's cached matrix while the cache is current and otherwise computes this one
// joint. Without a skeleton, or for a negative joint, the result is the identity, so its height is
// 0. The object itself must not be null.
Mat44 JointWorld(const goGameObject* object, int32_t joint) {
    Mat44 world = Mat44_Identity();
    const anmSkeleton* skeleton = object->skeleton;
    if (skeleton == nullptr || joint < 0) return world;
    if (anmSkeleton_IsWorldCacheCurrent(skeleton))
        anmSkeleton_GetJointWorldMatrix(skeleton, joint, &world);
    else
        anmSkeleton_ComputeJointWorldMatrix(skeleton, &world, joint);
    return world;
}

Mat44 ObjectWorld(goGameObject* object) {
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    return world;
}

// Goes straight to the client's server instead of queueing a request as svrQueueActivate does.
// Nothing happens when the client has no server.
void ActivateNow(goClient* client) {
    if (svrServerBase* server = svrGetServer(client->ServerId())) server->Activate(client);
}

void DeactivateNow(goClient* client) {
    if (svrServerBase* server = svrGetServer(client->ServerId())) server->Deactivate(client);
}

// Turns links outside 0..count-1 into -1, so a walk over the joints ends there instead of reading
// past the table: with 10 joints a parent of 12 becomes -1.
anmJointLinks LinksOf(const anmSkeleton* skeleton, int32_t joint, int32_t count) {
    anmJointLinks links = anmSkeleton_GetJointLinks(skeleton, joint);
    const auto inside = [count](int16_t j) { return j >= 0 && j < count ? j : int16_t(-1); };
    return {inside(links.parent), inside(links.firstChild), inside(links.nextSibling)};
}

goClient* AnimationClient(const goGameObject* object) {
    return object != nullptr ? object->FirstClient(kClientTypeAnimation) : nullptr;
}

} // namespace breakable_detail

using namespace breakable_detail;

namespace {

// Stays 0 until Reset first creates a handle and passes this variable's address to
// TypedHandle_Create. While it is 0, FindHandle answers 0 without searching.
constinit uint32_t s_handleTag = 0;

// Queues the collision clients and rigid bodies off (the stages switch them on); answers the
// number of rigid bodies.
uint32_t CountPieces(goGameObject* object) {
    for (goClient* c = object->FirstClient(kClientTypeCollision); c != nullptr; c = c->objectLink) {
        if (!phyCollision_InWorld(c) || IsDeactivating(c)) continue;
        svrQueueDeactivate(c);
        phyCollision_SetActivationRequested(c, false);
    }
    uint32_t count = 0;
    for (goClient* c = object->FirstClient(kGoClientTypePhysics); c != nullptr; c = c->objectLink) {
        if (c->SubKind() != kGoClientSubKindMain) continue;
        // Counted before the world test, so bodies outside the world are included. CollectPieces
        // sizes its array by this number and filters on the same sub-kind; the two filters must
        // stay alike.
        ++count;
        if (!BodyInWorld(c) || IsDeactivating(c)) continue;
        svrQueueDeactivate(c);
        phyRigidBody_SetFlags(c, kPhyBodyPlacedFromSkeleton, false);
    }
    return count;
}

// Switching on reaches only this object's particles, and of those only the ones on shown joints.
// Switching off also goes down through all child objects. The children are not switched on from
// here, because ApplyStage resets the child breakables, which then apply their own stage.
void UpdateEffects(goGameObject* object, bool on) {
    for (goClient* c = object->FirstClient(kClientTypeParticle); c != nullptr; c = c->objectLink) {
        if (c->SubKind() != kClientSubKindParticle) continue;
        if (on && JointShown(object, AttachJoint(c))) {
            if (!c->IsActive())
                svrQueueActivate(c);
            else if (IsDeactivating(c))
                svrCancelRequest(c);
        } else if (c->IsActive() && ptcClient_GetKeepAliveCount(c) == 0) {
            // An effect that something still keeps alive is left running, even on a hidden joint.
            svrQueueDeactivate(c);
        }
    }
    if (on) return;
    for (goClient* c = object->FirstClient(kGoClientTypeChildObject); c != nullptr; c = c->objectLink)
        if (c->IsGameObject()) UpdateEffects(static_cast<goGameObject*>(c), false);
}

// Copies the child list into a vector, so callers can detach or reset children while looping
// without following links that have changed.
std::vector<goGameObject*> ChildObjects(const goGameObject* object) {
    std::vector<goGameObject*> children;
    for (goClient* c = object->FirstClient(kGoClientTypeChildObject); c != nullptr; c = c->objectLink)
        if (c->IsGameObject()) children.push_back(static_cast<goGameObject*>(c));
    return children;
}

} // namespace

uint32_t goBreakable_HandleTag() {
    return s_handleTag;
}

goBreakable* goBreakable_OfObject(goGameObject* object) {
    // The kind has to be tested before the cast, since the controller may belong to another class.
    if (object == nullptr || object->controller == nullptr ||
        object->controller->kind != kGoControllerBreakable)
        return nullptr;
    return static_cast<goBreakable*>(object->controller);
}

void BreakableHit_Init(BreakableHit* record, const Vec4& position, const Vec4& direction, const void* source,
                       int32_t a, int32_t b) {
    record->position = Vec4_WithW(position, 1.0f);
    record->direction = direction;
    record->source = source;
    record->a = a;
    record->b = b;
}

// Construction

goBreakable::goBreakable(goGameObject* object) {
    // Has to be noted during construction, while the level entity is creating its objects.
    // IsSaveable and Dispose depend on this bit later.
    if (LevelEntity_IsCreatingObjects()) stateFlags |= kBreakableFromLevelEntity;
    if (object == nullptr) return;
    object->flags &= ~kGoFlagAllTypesEnabled;
    CollectPieces(object);
}

// Works in two passes: CountPieces gives the size, then the array is filled from the same list.
// Heights are relative to the object, so a joint at height 3.5 on an object at height 2 is stored
// as 1.5. With no bodies no array is allocated, and the loops over pieces, being bounded by
// pieceCount, do not run.
void goBreakable::CollectPieces(goGameObject* object) {
    pieceCount = CountPieces(object);
    if (pieceCount == 0) return;
    pieces = new BreakablePiece[pieceCount];
    const float objectHeight = Vec4_GetY(ObjectWorld(object).r[3]);
    uint32_t i = 0;
    for (goClient* c = object->FirstClient(kGoClientTypePhysics); c != nullptr && i < pieceCount;
         c = c->objectLink) {
        if (c->SubKind() != kGoClientSubKindMain) continue;
        const int32_t joint = AttachJoint(c);
        const float height = Vec4_GetY(JointWorld(object, joint).r[3]);
        // A body without a joint has -1, which is stored as 65535. PieceOnJoint narrows its
        // argument in the same way, so the two still match.
        pieces[i++] = BreakablePiece{c, height - objectHeight, static_cast<uint16_t>(joint), 0};
    }
}

goBreakable::~goBreakable() {
    // Clears the bool that a watcher left here, so code holding that bool can tell that the
    // breakable was destroyed.
    if (aliveWatch_ != nullptr) *aliveWatch_ = false;
    TypedHandle_Release(FindHandle());
    flags &= ~kBreakableControllerBound;
    // A pooled object outlives its breakable: it keeps no controller that is gone.
    if (gameObject != nullptr && gameObject->controller == this) gameObject->controller = nullptr;
    delete[] pieces;
    pieces = nullptr;
    // The players hold a pointer to the listener, which is a member of this breakable. Their
    // callbacks have to be cleared before it goes.
    if (listener.Registered()) listener.Unregister();
}

const LuaClassDesc* goBreakable::GetLuaClass() {
    return &g_LuaClassBreakable;
}

// Finds the handle through the object and the shared tag, then accepts it only if it resolves to
// this very breakable. A handle that resolves to something else counts as none, so it is never
// released from here.
TypedHandle goBreakable::FindHandle() const {
    TypedHandle handle = 0;
    if (gameObject == nullptr || s_handleTag == 0) return 0;
    TypedHandle_FindInObject(&handle, gameObject, s_handleTag);
    return TypedHandle_Resolve(handle) == this ? handle : 0;
}

BreakablePiece* goBreakable::PieceOnJoint(int32_t joint) {
    for (uint32_t i = 0; i < pieceCount; ++i)
        if (pieces[i].joint == static_cast<uint16_t>(joint)) return &pieces[i];
    return nullptr;
}

// Binding and the stage table

void goBreakable::Init(goGameObject* object, uint64_t recordNameHash, const void* creation) {
    creationData = creation;
    fadeState = kBreakableFadeIntact;
    if (object == nullptr) return;
    // Called for its effect of queueing the colliders and bodies off; the returned number is not
    // needed, as the constructor has already set pieceCount.
    CountPieces(object);
    if (object->controller != this) {
        gameObject = object;
        object->controller = this;
        kind = kGoControllerBreakable;
    }
    flags |= kBreakableControllerBound;
    object->flags |= kGoFlagClears26;

    // The named record is looked up first and "BRK_Default" takes its place when it is not found.
    // The default may be missing as well, so data can stay null, and the methods that read it test
    // for that.
    wadContext* package = goGameObject_GetPackageContext(object);
    data = static_cast<const dc::tBreakable*>(Wad_FindAsset(recordNameHash, package, kBreakableAssetType));
    if (data == nullptr)
        data = static_cast<const dc::tBreakable*>(
            Wad_FindAssetByName("BRK_Default", package, kBreakableAssetType));

    // Bodies begin held. PlaceStagePieces later lets go of those whose piece is loose or that have
    // no piece.
    for (goClient* c = object->FirstClient(kGoClientTypePhysics); c != nullptr; c = c->objectLink)
        if (c->SubKind() == kGoClientSubKindMain && (phyBody_StateFlags(c) & kGoBodyHeld) == 0)
            phyBody_SetHeld(c, true); // applied at once to a body in the world
    for (goClient* c = object->FirstClient(kGoClientTypeSound); c != nullptr; c = c->objectLink)
        if (c->SubKind() == kGoClientSubKindMain && c->IsActive() && !IsDeactivating(c))
            svrQueueDeactivate(c);

    stateFlags &= ~kBreakablePhysicsDriven;
    CollectStages();
}

const dc::tBreakable_tStage* goBreakable::GetStage(int32_t index) const {
    // Index 0 is the pristine stage and index n the broken record n - 1; a stage past the records
    // uses the default one. With two broken records, 1 and 2 give broken[0] and broken[1], and 3
    // gives DefaultBrokenStage. A negative index or missing data gives null.
    if (index < 0 || data == nullptr) return nullptr;
    if (index == 0) return &data->PristineStage;
    const dc::tBreakable_tStage* broken = data->BrokenStages.Data();
    if (broken != nullptr && static_cast<uint32_t>(index - 1) < data->BrokenStages.Count())
        return &broken[index - 1];
    return &data->DefaultBrokenStage;
}

void goBreakable::CollectStages() {
    const anmSkeleton* skeleton = gameObject != nullptr ? gameObject->skeleton : nullptr;
    const float pristineHitPoints = data != nullptr ? data->PristineStage.HitPoints : 0.0f;
    const float defaultHitPoints = data != nullptr ? data->DefaultBrokenStage.HitPoints : 0.0f;
    static constexpr uint64_t kPristine = StringHash64NoCase("pristine");
    static constexpr uint64_t kBroken = StringHash64NoCase("broken");
    static constexpr uint64_t kDisappear = StringHash64NoCase("disappear");

    const auto joint16 = [](int32_t joint) { return static_cast<int16_t>(joint); };
    // Stage 0 exists even when the skeleton has no "pristine" joint; its joint is then negative,
    // and ShowJoint and HideJoint ignore it.
    stages[0] = {pristineHitPoints, joint16(anmSkeleton_FindJointByHash(skeleton, kPristine)), -1};
    stageCount = 1;
    for (int32_t n = 1; n < kBreakableMaxStages; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "broken%i", n);
        const int32_t joint = anmSkeleton_FindJointByHash(skeleton, StringHash64NoCase(name));
        // The numbering must have no gap: with "broken1" and "broken3" but no "broken2", only
        // "broken1" becomes a stage.
        if (joint < 0) break;
        stages[stageCount++] = {defaultHitPoints, joint16(joint), -1};
    }
    // The plain name "broken" is tried only when no numbered joint was found, so it can add one
    // stage at most.
    if (stageCount == 1) {
        const int32_t joint = anmSkeleton_FindJointByHash(skeleton, kBroken);
        if (joint >= 0) stages[stageCount++] = {defaultHitPoints, joint16(joint), -1};
    }
    if (data != nullptr && data->BrokenStages.Data() != nullptr) {
        // Limited by both the records and the broken stages present: five records and three stages
        // give min(5, 2) = 2. stageCount is at least 1 here, so the subtraction cannot wrap.
        // Stages without a record keep the default hit points.
        const uint32_t records = std::min<uint32_t>(data->BrokenStages.Count(), uint32_t(stageCount - 1));
        for (uint32_t i = 0; i < records; ++i)
            stages[i + 1].hitPoints = data->BrokenStages.Data()[i].HitPoints;
    }

    // A "disappear" joint belongs to the stage of its nearest ancestor that is a stage joint.
    for (int32_t joint = anmSkeleton_FindJointByHash(skeleton, kDisappear); joint >= 0;
         joint = anmSkeleton_FindNextJointByHash(skeleton, kDisappear, joint)) {
        const int32_t stage = FindStageOfJoint(joint);
        // When several "disappear" joints lie under the same stage, the last one found is kept.
        if (stage >= 0) stages[stage].disappearJoint = joint16(joint);
    }
}

// Climbs from the joint's parent, so the joint itself is never taken as its own stage. The step
// limit ends the climb even if the parent links form a loop. A joint outside the skeleton, or one
// with no stage joint above it, gives -1.
int32_t goBreakable::FindStageOfJoint(int32_t joint) const {
    const anmSkeleton* skeleton = gameObject != nullptr ? gameObject->skeleton : nullptr;
    const int32_t count = anmSkeleton_JointCount(skeleton);
    int32_t ancestor = joint >= 0 && joint < count ? LinksOf(skeleton, joint, count).parent : -1;
    for (int32_t steps = 0; ancestor >= 0 && steps < kMaxJointWalk; ++steps) {
        for (int32_t i = 0; i < stageCount; ++i)
            if (stages[i].joint == ancestor) return i;
        ancestor = LinksOf(skeleton, ancestor, count).parent;
    }
    return -1;
}

// Presentations

void goBreakable::ShowJoint(int32_t joint) {
    anmSkeleton* skeleton = gameObject != nullptr ? gameObject->skeleton : nullptr;
    if (joint < 0 || skeleton == nullptr) return;
    // Tested before the visibility is changed, because it asks whether the joint was hidden until
    // now. Only then are the world matrices marked for an update.
    if ((anmSkeleton_GetJointVisibility(skeleton, joint) & 1) == 0) anmSkeleton_MarkWorldDirty(skeleton);
    anmSkeleton_SetJointOwnVisibility(skeleton, joint, true);
    anmSkeleton_PropagateJointVisibility(skeleton, joint);
}

void goBreakable::HideJoint(int32_t joint) {
    anmSkeleton* skeleton = gameObject != nullptr ? gameObject->skeleton : nullptr;
    if (joint < 0 || skeleton == nullptr) return;
    anmSkeleton_SetJointOwnVisibility(skeleton, joint, false);
    anmSkeleton_PropagateJointVisibility(skeleton, joint);
}

bool goBreakable::IsJointShown(int32_t joint) const {
    return JointShown(gameObject, joint);
}

// Puts the breakable into the state its stateFlags describe, so callers change the flags first.
// With neither broken nor hidden set it shows stage 0 and makes sure a handle exists. A hidden
// one, or a broken one whose data makes it disappear, shows nothing. Any other broken one goes to
// its last stage with effects off. The last two cases release the handle.
void goBreakable::Reset() {
    goGameObject* object = gameObject;
    if (object == nullptr) return;
    if (anmSkeleton* skeleton = object->skeleton) {
        anmSkeleton_ResetToBindPose(skeleton);
        anmSkeleton_MarkWorldDirty(skeleton);
        anmSkeleton_UpdateWorldMatrices(skeleton, 1, 0);
    }
    // Every stage joint is hidden here and currentStage becomes -1, so the SetStage call below has
    // no earlier stage to hide.
    for (int32_t i = 0; i < stageCount; ++i) HideJoint(stages[i].joint);
    currentStage = -1;
    hitPoints = stageCount > 0 ? stages[0].hitPoints : 0.0f;
    brokenTime = 0.0f;
    invulnerableTime = 0.0f;
    fadeState = kBreakableFadeIntact;
    // A W of -1 marks the hit as not recorded. PlaceStagePieces compares W with 1, so pieces
    // placed by this reset get no break impulse from an old hit.
    hitPosition = Vec4_WithW(hitPosition, -1.0f);
    listener.Clear();
    object->flags &= ~kGoFlagBrokenBodiesKeyframed;
    for (uint32_t i = 0; i < pieceCount; ++i) pieces[i].loose = 0;

    if ((stateFlags & (kBreakableBroken | kBreakableHidden)) == 0) {
        goBreakable_SetFadeAlpha(object, 1.0f);
        SetStage(0, false);
        if (FindHandle() == 0) {
            TypedHandle handle = 0;
            TypedHandle_Create(&handle, object, this, &s_handleTag, false);
        }
        if (AnimationClient(object) != nullptr) HoldBreakAnimation();
        return;
    }
    if ((stateFlags & kBreakableHidden) != 0 || (data != nullptr && data->FadeAndDisappearAfterBroken != 0)) {
        // Hides from the skeleton's reference joint. ApplyStage is called directly, without
        // SetStage, so no stage becomes current, while the bodies, sounds and effects are still
        // switched off.
        if (object->skeleton != nullptr) HideJoint(anmSkeleton_GetReferenceJoint(object->skeleton));
        ApplyStage(true);
    } else {
        SetStage(stageCount - 1, true);
        if (AnimationClient(object) != nullptr) PlayBreakAnimation(true);
    }
    TypedHandle_Release(FindHandle());
}

void goBreakable::SetStage(int32_t stage, bool effectsOff) {
    // A stage outside the table is refused and the current one stays as it is.
    if (gameObject == nullptr || stage < 0 || stage >= stageCount) return;
    if (currentStage >= 0 && currentStage < stageCount) {
        const BreakableStageEntry& old = stages[currentStage];
        // A stage with a "disappear" joint loses only that part, and the rest of it stays visible
        // beside the next stage. With stage joint 4 and disappear joint 7, just 7 is hidden.
        HideJoint(old.disappearJoint >= 0 ? old.disappearJoint : old.joint);
    }
    const BreakableStageEntry& next = stages[stage];
    ShowJoint(next.joint);
    // This joint may have been hidden on its own when the stage was left, so showing the stage
    // joint is not enough.
    if (next.disappearJoint >= 0) ShowJoint(next.disappearJoint);
    anmSkeleton* skeleton = gameObject->skeleton;
    if (stage > 0 && skeleton != nullptr) {
        // The broken version shows where the previous one stood.
        anmSkeleton_UpdateWorldMatrices(skeleton, 0, 0);
        // Takes the stage just before this one in the table, which need not be the one shown until
        // now: going from 0 straight to 3 copies the matrix of stage 2.
        const int32_t previous = stages[stage - 1].joint;
        if (next.joint >= 0 && previous >= 0) {
            Mat44 world;
            anmSkeleton_GetJointWorldMatrix(skeleton, previous, &world);
            anmSkeleton_SetJointWorldMatrix(skeleton, next.joint, world);
        }
    }
    if (skeleton != nullptr) anmSkeleton_MarkWorldDirty(skeleton);
    currentStage = stage;
    hitPoints = next.hitPoints;
    // Comes last, because the placing of pieces reads currentStage and the joints' new visibility
    // and matrices.
    ApplyStage(effectsOff);
}

// The order matters: SelectLoosePieces sets the loose marks that PlaceStagePieces and
// UpdateStageColliders read. With effectsOff the bodies are switched off along with the sounds and
// effects, but the colliders still follow the visible joints.
void goBreakable::ApplyStage(bool effectsOff) {
    if (gameObject == nullptr) return;
    SelectLoosePieces();
    PlaceStagePieces(!effectsOff);
    UpdateStageColliders();
    UpdateStageSounds(!effectsOff);
    UpdateEffects(gameObject, !effectsOff);
    ResetChildBreakables();
}

// Keeps the kBreakableHeldPieces largest shown pieces, by box volume, as they are and marks the
// smaller ones loose. If that limit were 2, volumes 5, 1 and 3 would leave the piece of volume 1
// loose. A shown piece that is already loose is not cleared here; that happens when it is hidden
// or in Reset.
void goBreakable::SelectLoosePieces() {
    std::vector<BreakablePiece*> shown;
    for (uint32_t i = 0; i < pieceCount; ++i) {
        if (IsJointShown(pieces[i].joint))
            shown.push_back(&pieces[i]);
        else
            pieces[i].loose = 0;
    }
    if (shown.size() <= static_cast<size_t>(kBreakableHeldPieces)) return;
    std::vector<std::pair<float, BreakablePiece*>> weighed;
    weighed.reserve(shown.size());
    for (BreakablePiece* piece : shown) weighed.emplace_back(phyRigidBody_GetBoxVolume(piece->body), piece);
    std::sort(weighed.begin(), weighed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = kBreakableHeldPieces; i < weighed.size(); ++i) weighed[i].second->loose = 1;
}

// Takes bodies on hidden joints out of the world and brings those on shown joints in at the
// joint's place. When visibleOnly is false, every body counts as hidden. The result tells whether
// a body was queued into the world with a hit on record.
bool goBreakable::PlaceStagePieces(bool visibleOnly) {
    goGameObject* object = gameObject;
    const bool recorded = Vec4_GetW(hitPosition) == 1.0f;
    BreakableImpulseRange range;
    if (recorded) {
        // The origin lies 1.5 times the hit direction beyond the hit point. The nearest distance
        // starts very large and the farthest at 0, so the first body replaces both: bodies at
        // distances 3 and 7 end as nearest 3, farthest 7.
        range = {Vec4_Add(hitPosition, Vec4_Scale(hitDirection, 1.5f)), Vec4_Splat(200000.0f),
                 Vec4_Splat(0.0f)};
    } else {
        range = {Vec4_Zero(), Vec4_Splat(-1.0f), Vec4_Splat(666.0f)};
    }
    bool released = false;
    for (goClient* c = object->FirstClient(kGoClientTypePhysics); c != nullptr; c = c->objectLink) {
        if (c->SubKind() != kGoClientSubKindMain) continue;
        const int32_t joint = AttachJoint(c);
        if (!visibleOnly || !IsJointShown(joint)) {
            if (BodyInWorld(c) && !IsDeactivating(c)) svrQueueDeactivate(c);
            continue;
        }
        // Only the pristine stage can be fixed; at any later stage the flag is taken off again.
        // The motion type is synchronised only when the flag really changes and the body is in the
        // world.
        const bool fixed = currentStage == 0 && (object->flags & kGoFlagFixedFirstStage) != 0;
        if (((phyRigidBody_GetFlags(c) & kPhyBodyFixed) != 0) != fixed) {
            phyRigidBody_SetFlags(c, kPhyBodyFixed, fixed);
            if (BodyInWorld(c)) phyRigidBody_SyncMotionType(c);
        }
        // The joint matrices are brought up to date before JointWorld reads them, and the result
        // is orthonormalised before a body is placed with it.
        if (object->skeleton != nullptr) anmSkeleton_UpdateWorldMatrices(object->skeleton, 0, 0);
        Mat44 world;
        Mat44_Orthonormalize(&world, JointWorld(object, joint));
        // A body already in the world is only moved. It takes no part in the impulse range and
        // does not count as released.
        if (BodyInWorld(c)) {
            phyRigidBody_SetTransform(c, world);
        } else {
            phyRigidBody_SetFlags(c, kPhyBodyPlacedFromSkeleton, true);
            if (c->PendingRequest() != kSvrRequestActivate) svrQueueActivate(c);
            if (recorded) {
                const Vec4 distance = Vec4_Length3(Vec4_Sub(world.r[3], range.origin));
                range.nearest = Vec4_Min(range.nearest, distance);
                range.farthest = Vec4_Max(range.farthest, distance);
                released = true;
            }
            // A body in the world is woken directly; for one still waiting to enter, the wake is
            // left as a pending flag.
            if (BodyInWorld(c))
                phyRigidBody_ClearSleep(c);
            else
                phyRigidBody_SetFlags(c, kPhyBodyWakePending, true);
        }
        const BreakablePiece* piece = PieceOnJoint(joint);
        // A body without a piece counts as not held, the same as a loose one.
        const bool held = piece != nullptr && piece->loose == 0;
        if (((phyBody_StateFlags(c) & kGoBodyHeld) != 0) != held) phyBody_SetHeld(c, held);
    }
    // Waits until the loop is done, because the nearest and farthest distances are final only
    // then.
    if (released && impulseMode != 0) ApplyBreakImpulses(range);
    return released;
}

void goBreakable::UpdateStageColliders() {
    for (goClient* c = gameObject->FirstClient(kClientTypeCollision); c != nullptr; c = c->objectLink) {
        const int32_t joint = AttachJoint(c);
        const BreakablePiece* piece = PieceOnJoint(joint);
        // A collider is wanted on a shown joint unless the piece there is loose. A joint with no
        // piece keeps its collider.
        const bool wanted = IsJointShown(joint) && (piece == nullptr || piece->loose == 0);
        if (!wanted) {
            if (phyCollision_InWorld(c) && !IsDeactivating(c)) svrQueueDeactivate(c);
        } else if (phyCollision_InWorld(c)) {
            phyCollision_Refresh(c);
        } else {
            // The request mark that CountPieces cleared is set again before the activation is
            // queued.
            phyCollision_SetActivationRequested(c, true);
            if (!c->IsActive() && c->PendingRequest() != kSvrRequestActivate) svrQueueActivate(c);
        }
    }
}

void goBreakable::UpdateStageSounds(bool on) {
    for (goClient* c = gameObject->FirstClient(kGoClientTypeSound); c != nullptr; c = c->objectLink) {
        if (c->SubKind() != kGoClientSubKindMain) continue;
        if (on && IsJointShown(AttachJoint(c))) {
            if (!c->IsActive()) {
                // Sounds start at once through the server, whereas stopping them goes through the
                // queue. One that is waiting to stop only has that request cancelled and so plays
                // on.
                ActivateNow(c);
                sndClient_ClearActivationFlag(c);
            } else if (IsDeactivating(c)) {
                svrCancelRequest(c);
            }
        } else if (c->IsActive() && !IsDeactivating(c)) {
            svrQueueDeactivate(c);
        }
    }
}

void goBreakable::ResetChildBreakables() {
    for (goGameObject* child : ChildObjects(gameObject)) {
        goBreakable* other = goBreakable_OfObject(child);
        if (other == nullptr) continue;
        // Of the restored bits only the hidden one has an effect here, since both branches
        // overwrite broken and disposed. A child that was hidden therefore stays hidden through
        // the parent's change of stage.
        other->RestoreStateBits();
        if (goGameObject_IsAttachChainVisible(child)) {
            other->stateFlags &= ~(kBreakableBroken | kBreakableDisposed);
            other->Reset();
            // Set after Reset, which puts this time back to 0.
            other->invulnerableTime = 1.0f;
        } else {
            other->stateFlags |= kBreakableBroken | kBreakableDisposed;
            // With the broken bit set, Reset takes its broken path and releases the child's
            // handle.
            other->Reset();
        }
    }
}

// Services

void goBreakable::GetTargetPoint(Vec4* out) const {
    if (gameObject == nullptr || data == nullptr) {
        *out = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    Mat44 world;
    // Orthonormalising removes the object's scale, so the offset is turned and moved but not
    // scaled. For an unrotated object at (10, 0, 0), an offset of (0, 1.5, 0) gives (10, 1.5, 0).
    Mat44_Orthonormalize(&world, ObjectWorld(gameObject));
    const dc::tVector3& offset = data->TargetOffset;
    *out = Mat44_Transform(Vec4_Set(HalfToFloatFast(offset.X.bits), HalfToFloatFast(offset.Y.bits),
                                    HalfToFloatFast(offset.Z.bits), 1.0f),
                           world);
}

bool goBreakable::IsSaveable() const {
    if ((stateFlags & kBreakableFromLevelEntity) != 0 || gameObject == nullptr) return false;
    constexpr uint32_t kBit9 = 1u << 9; // spawn-pool objects in both words
    return (gameObject->state & kBit9) == 0 && (gameObject->groupWord & kBit9) == 0;
}

void goBreakable::Hide() {
    if ((stateFlags & kBreakableHidden) != 0) return;
    // The flag has to change before Reset, which chooses what to show by it, and before the save
    // item is synchronised. A second Hide returns early and does not reset again.
    stateFlags |= kBreakableHidden;
    Reset();
    Breakable_SaveListItem_Sync(gameObject);
}

void goBreakable::Show() {
    if ((stateFlags & kBreakableHidden) == 0) return;
    stateFlags &= ~kBreakableHidden;
    Reset();
    Breakable_SaveListItem_Sync(gameObject);
}

void goBreakable::Fix() {
    // Clears broken and disposed before the reset event goes out, so its handlers see an intact
    // breakable. The hidden bit is not changed here.
    stateFlags &= ~(kBreakableBroken | kBreakableDisposed);
    Breakable_SaveListItem_Sync(gameObject);
    if (gameObject == nullptr) return;
    goGameObject_EnableDefaultClientTypes(gameObject, false);
    bhvrEvent reset{};
    reset.number = kGoEventReset;
    goGameObject_DispatchEvent(gameObject, reset);
}

// Ends in one of three ways: a level entity's object is despawned, one whose data asks for
// recycling is marked destroyed in the spawn queue, and any other is deactivated but kept. Only
// the last sets kBreakableDisposed.
void goBreakable::Dispose() {
    goGameObject* object = gameObject;
    if (object == nullptr) return;
    if ((stateFlags & kBreakableFromLevelEntity) != 0) {
        Go_DespawnLevelEntity(object);
        return;
    }
    // The callback is dropped before the object is recycled or switched off, and the object's
    // markers are released with it.
    if (Entity_OwnsEventCallback(object)) {
        object->eventCallback = nullptr;
        object->eventContext = nullptr;
        Marker_ReleaseAllOfGameObject(object);
    }
    if (data != nullptr && data->ShouldRecycleAfterBreak != 0) {
        SpawnQueue_MarkDestroyed(object);
        return;
    }
    goGameObject_DeactivateAll(object);
    stateFlags |= kBreakableDisposed;
}

bool goBreakable::SaveStateBits() {
    // Packs three separate flags into bits 0 to 2: broken stays in place, disposed and hidden move
    // down by one. Broken and hidden, 1 | 8 = 9 in stateFlags, become 1 | 4 = 5, and
    // RestoreStateBits turns 5 back into 9.
    savedBits =
        static_cast<uint8_t>((stateFlags & kBreakableBroken) | ((stateFlags & kBreakableDisposed) >> 1) |
                             ((stateFlags & kBreakableHidden) >> 1));
    stateFlags |= kBreakableSavedStateHeld;
    return (stateFlags & kBreakableBroken) != 0;
}

void goBreakable::RestoreStateBits() {
    // Cleared even when no saved state is held, so the breakable then comes back intact and
    // visible.
    stateFlags &= ~(kBreakableBroken | kBreakableDisposed | kBreakableHidden);
    if ((stateFlags & kBreakableSavedStateHeld) == 0) return;
    stateFlags |= static_cast<uint8_t>((savedBits & 1) | ((savedBits & 2) << 1) | ((savedBits & 4) << 1));
}

void goBreakable::ApplySavedState(uint32_t itemStateWord) {
    if (!IsSaveable()) return;
    // The low three bits of the item's word have the same layout as savedBits. Only the flags
    // change here; a Reset is needed to show the result.
    savedBits = static_cast<uint8_t>(itemStateWord & 7);
    stateFlags |= kBreakableSavedStateHeld;
    RestoreStateBits();
}

void goBreakable::SetHit(const Vec4& position, const Vec4& direction, const void* source) {
    // The W of 1 marks the hit as recorded, which PlaceStagePieces tests. impulseMode goes back to
    // 0, meaning no impulses, so a caller that wants them sets it after this call.
    hitPosition = Vec4_WithW(position, 1.0f);
    hitDirection = direction;
    hitSource = source;
    hitStored = 0;
    impulseMode = 0;
}

void goBreakable::SetAnimPlayback(bool seekToDataStart, float rate) {
    goClient* animation = AnimationClient(gameObject);
    if (animation == nullptr) return;
    anmPlayer* local[16];
    // The call returns the full number of players even when the array is too small. With 20
    // players the first call reports 20, so a vector of 20 is made and filled by a second call; up
    // to 16 need no allocation.
    const int32_t count = anmClient_ListDefaultPlayers(animation, local, 16);
    std::vector<anmPlayer*> more;
    anmPlayer** players = local;
    if (count > 16) {
        more.resize(static_cast<size_t>(count));
        players = more.data();
        anmClient_ListDefaultPlayers(animation, players, count);
    }
    for (int32_t i = 0; i < count; ++i) {
        anmPlayer_Seek(players[i], seekToDataStart);
        anmPlayer_SetRate(players[i], rate);
    }
}

// The players are sought and set to rate 1 before the client is activated, so it starts from the
// right place.
void goBreakable::PlayBreakAnimation(bool seekToDataStart) {
    SetAnimPlayback(seekToDataStart, 1.0f);
    if (goClient* animation = AnimationClient(gameObject); animation != nullptr && !animation->IsActive())
        ActivateNow(animation);
}

void goBreakable::HoldBreakAnimation() {
    // Rate 0 freezes the players where they were sought, and the client is then deactivated as
    // well.
    SetAnimPlayback(false, 0.0f);
    if (goClient* animation = AnimationClient(gameObject); animation != nullptr && animation->IsActive())
        DeactivateNow(animation);
}

// The end-of-animation listener

void goBreakable::EndAnimListener::Register(goGameObject* owner) {
    goClient* animation = AnimationClient(owner);
    if (animation == nullptr) return;
    // The first call, with no array, only asks for the number; a negative answer is taken as 0.
    std::vector<anmPlayer*> players(
        static_cast<size_t>(std::max(anmClient_ListPlayers(animation, nullptr, 0), 0)));
    const int32_t count =
        anmClient_ListPlayers(animation, players.data(), static_cast<int32_t>(players.size()));
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(players.size()); ++i)
        anmPlayer_SetEndCallback(players[static_cast<size_t>(i)], this);
    // Counts just the players that were given the callback, because each of them lowers this
    // number once in OnPlayerEvent.
    pendingPlayers = std::min(count, static_cast<int32_t>(players.size()));
    bits |= kRegistered;
    object = owner;
}

void goBreakable::EndAnimListener::OnPlayerEvent(anmPlayer* player, int32_t event) {
    if (event != kPlayerEventPassedEnd && event != kPlayerEventPassedStart) return;
    // Passing the start counts the same as passing the end. With two players the first event
    // leaves 1 and the second sets kAllEnded. The callback is then removed, so a looping player is
    // not counted twice.
    if (--pendingPlayers == 0) bits |= kAllEnded;
    anmPlayer_SetEndCallback(player, nullptr);
}

void goBreakable::EndAnimListener::Unregister() {
    goClient* animation = AnimationClient(object);
    if (animation != nullptr) {
        std::vector<anmPlayer*> players(
            static_cast<size_t>(std::max(anmClient_ListPlayers(animation, nullptr, 0), 0)));
        const int32_t count =
            anmClient_ListPlayers(animation, players.data(), static_cast<int32_t>(players.size()));
        for (int32_t i = 0; i < count && i < static_cast<int32_t>(players.size()); ++i)
            anmPlayer_SetEndCallback(players[static_cast<size_t>(i)], nullptr);
    }
    // Only the registered bit goes; kAllEnded stays readable until Clear.
    bits &= ~kRegistered;
}

void goBreakable::EndAnimListener::Clear() {
    // Unregister finds the players through object, so it has to run before object is set to null.
    if (Registered()) Unregister();
    object = nullptr;
    pendingPlayers = 0;
    bits = 0;
}

void goBreakable::EndAnimListener::CopyFrom(const EndAnimListener& other) {
    // Copies the state only; the players' callbacks are not redirected to this listener.
    object = other.object;
    pendingPlayers = other.pendingPlayers;
    bits = other.bits & (kRegistered | kAllEnded);
}

// Trees and fading

void goBreakable_HideTree(goGameObject* object) {
    if (object == nullptr) return;
    // Listed before the deactivation, which can detach children and so change the list. Those that
    // no longer belong to the object are skipped below.
    const std::vector<goGameObject*> children = ChildObjects(object);
    goGameObject_DeactivateAll(object);
    for (goGameObject* child : children) {
        if (child->owner != object) continue; // detached by the deactivation
        if (goBreakable* other = goBreakable_OfObject(child)) other->stateFlags |= kBreakableDisposed;
        goBreakable_HideTree(child);
    }
}

void goBreakable_ShowTree(goGameObject* object) {
    if (object == nullptr) return;
    goGameObject_EnableDefaultClientTypes(object, false);
    // Unlike in goBreakable_HideTree, the children are listed after the object's own clients have
    // been switched, so the list is the one that holds at that point.
    for (goGameObject* child : ChildObjects(object)) {
        if (goBreakable* other = goBreakable_OfObject(child)) other->stateFlags &= ~kBreakableDisposed;
        goBreakable_ShowTree(child);
    }
}

void goBreakable_SetFadeAlpha(goGameObject* object, float alpha) {
    if (object == nullptr) return;
    object->factors[0] = HalfFromFloat(alpha);
    const auto enabledBit = [](int32_t type) { return 1u << (kGoStateEnabledShift + type); };
    if (alpha >= 0.01f) {
        // The model type stands for the whole group: while it is enabled, repeated calls during a
        // fade change only the alpha factor. At 0.01 and above the types are on, below it they are
        // switched off.
        if ((object->state & enabledBit(kGoClientTypeModel)) != 0) return;
        for (int32_t type : kFadeInTypes) goGameObject_EnableClientType(object, type, false, false);
        return;
    }
    for (int32_t type : kFadeOutTypes) {
        for (goClient* c = object->FirstClient(type); c != nullptr; c = c->objectLink) {
            if (c->PendingRequest() != kSvrRequestNone)
                svrCancelRequest(c);
            else if (c->IsActive())
                DeactivateNow(c);
        }
        object->state &= ~enabledBit(type);
    }
}
