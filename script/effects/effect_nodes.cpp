/*
 * Runs the script nodes that play, aim, trigger, fade and end effects on a creature. Each node
 * reads its settings from its Definition() record and reaches the rest of the game through two
 * tables of function pointers, EffectPlay() and EffectNodes(), whose entries may be null and are
 * tested before use. A node's first start captures the objects and start values, its executes move
 * the effect along, and its stop undoes or releases it. Objects needed in later frames are held as
 * typed handles and resolved again at each use, since they may be gone by then. The nodes run on
 * the main thread.
 */
#include "script/effects/effect_nodes.h"

#include "core/math/geometry_segments.h"
#include "core/math/mat44.h"
#include "core/math/ranmar.h"
#include "core/reflection/half_float.h"
#include "core/system/assert.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/evt_server.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_context.h"
#include "script/effects/effect_monitor.h"
#include "script/script_registry.h"
#include "script/script_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Null for a null creature and also while no objectOf service is installed, so callers have one
// test for both.
goGameObject* NodeCreatureObject(goSoldier* creature) {
    return creature != nullptr && EffectPlay().objectOf != nullptr ? EffectPlay().objectOf(creature)
                                                                   : nullptr;
}

PlayFX ReadPlayed(const PlayFX* record) {
    return ActionRecord_As<PlayFX>(record);
}

// The aim ray's length in world units; the camera direction is normalized by its own length before
// this is applied.
constexpr float kAimRayLength = 100.0f;
constexpr int32_t kBreakEvent = 10044;

} // namespace

// Compares the distance between the two objects' world positions with the limit. A negative limit
// means no limit and passes before anything is looked up; with any other limit a missing creature,
// player or object fails. The test is strict: objects 3 and 4 units apart on two axes are 5 apart,
// so a limit of 5 fails and 5.1 passes, and a limit of 0 never passes.
bool Effect_WithinPlayerRange(float distance, goSoldier* creature) {
    if (distance < 0.0f) return true;
    goSoldier* player = EffectPlay().player != nullptr ? EffectPlay().player() : nullptr;
    goGameObject* own = NodeCreatureObject(creature);
    goGameObject* theirs = NodeCreatureObject(player);
    if (player == nullptr || own == nullptr || theirs == nullptr) return false;
    Mat44 a, b;
    own->transform.GetWorldMatrix(&a);
    theirs->transform.GetWorldMatrix(&b);
    const Vec4 d = Vec4_Sub(a.r[3], b.r[3]);
    return distance > std::sqrt(Vec4_GetX(Vec4_Dot3(d, d)));
}

ActionPlayFX SCR_PlayEffect::Record() const {
    return ActionRecord_As<ActionPlayFX>(Definition());
}

// Starts the effect through the node's one play handle, which Stop and AimAtCamera use later. Both
// the first start and the executes come through here.
void SCR_PlayEffect::PlayOn(goSoldier* creature) {
    const ActionPlayFX record = Record();
    fxPlayHandle::PlayOnGameObject(&handle, NodeCreatureObject(creature), record.ArgData, nullptr,
                                   record.Tint);
    // With kFRemove the node has nothing to follow once the effect is started, so it finishes at
    // once, whichever caller started it.
    if ((ReadPlayed(record.ArgData).Flags & kFRemove) != 0) MarkNodeFinished();
}

// The two refusals finish the node for good. Being out of range does not: the node stays alive and
// OnExecute starts the effect when the player comes near.
void SCR_PlayEffect::OnFirstStart(goSoldier* creature) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "effect nodes run on the main thread");
    const ActionPlayFX record = Record();
    const EffectPlayServices& services = EffectPlay();
    if (services.matchesEffectFilter != nullptr &&
        !services.matchesEffectFilter(creature, record.VisibilityFlags))
        return Finish();
    if ((record.Flags & kFUser1) != 0 && services.hasChainedAttachment != nullptr &&
        services.hasChainedAttachment(creature))
        return Finish();
    if (Effect_WithinPlayerRange(record.PlayRange, creature)) PlayOn(creature);
    AimAtCamera();
}

// Keeps the effect in step with the range test on each execute: started on entering, stopped on
// leaving. A handle whose target no longer resolves counts as not playing, so an effect that is
// gone is played again while the player is in range.
void SCR_PlayEffect::OnExecute(goSoldier* creature) {
    const ActionPlayFX record = Record();
    const bool playing = EffectPlay_TargetObject(handle.target) != nullptr;
    const bool near = Effect_WithinPlayerRange(record.PlayRange, creature);
    if (!playing && near)
        PlayOn(creature);
    else if (playing && !near)
        fxPlayHandle::Stop(&handle);
    AimAtCamera();
}

void SCR_PlayEffect::OnStop(goSoldier*) {
    // A kFLeave effect is its leave node's to end.
    if ((ReadPlayed(Record().ArgData).Flags & kFLeave) == 0) fxPlayHandle::Stop(&handle);
}

// With kFDontSpanMoves no replacement is offered. Otherwise a node of the same type may take over,
// subject to CanReplace.
void SCR_PlayEffect::GetReplaceFlags(int32_t* out) {
    *out = (ReadPlayed(Record().ArgData).Flags & kFDontSpanMoves) != 0 ? 0 : kReplaceSameType | kReplaceAsk;
}

// Two nodes match when they point at the same played record; the pointers are compared, not the
// contents. The other definition is read as an ActionPlayFX, so the other node must be of this
// type, which kReplaceSameType asks for.
bool SCR_PlayEffect::CanReplace(ms::script::HelperBase* other) {
    if (other == nullptr) return false;
    return ActionRecord_As<ActionPlayFX>(other->Definition()).ArgData == Record().ArgData;
}

bool SCR_PlayEffect_Register(const char* name) {
    return ScriptNodeType_Register<SCR_PlayEffect>(name);
}

// AimAtCamera

void SCR_PlayEffect::AimAtCamera() {
    // Turns the effect so that its negative Z axis points at what the camera looks at, keeping its
    // world position. It runs after every start and execute because camera and effect both move.
    // When nothing was spawned or the monitor is already ending, there is nothing to turn.
    EffectMonitor* monitor = EffectMonitor::Resolve(handle.monitor);
    if (monitor == nullptr || monitor->TestFlags(kEMF_End) != 0 || monitor->Object() == nullptr) return;
    if ((ReadPlayed(Record().ArgData).Flags & kFAlignToReticle) == 0) return;
    const EffectNodeServices& s = EffectNodes();
    Mat44 camera;
    if (s.cameraWorld == nullptr || !s.cameraWorld(&camera)) return;
    const Vec4 origin =
        Vec4_Set(Vec4_GetX(camera.r[3]), Vec4_GetY(camera.r[3]), Vec4_GetZ(camera.r[3]), 1.0f);
    // The camera looks along its negative Z row.
    const Vec4 forward = Vec4_Scale(camera.r[2], -1.0f);
    const float length = std::sqrt(Vec4_GetX(Vec4_Dot3(forward, forward)));
    // Written as a negated comparison so that NaN is turned away along with zero, before the
    // division below.
    if (!(length > 0.0f) || !std::isfinite(length)) return;
    const Vec4 end = Vec4_Add(origin, Vec4_Scale(forward, kAimRayLength / length));
    // Without a hit the effect aims at the far end of the ray, 100 units out.
    Vec4 aim = end;
    Vec4 hit;
    if (s.castRay != nullptr && s.castRay(origin, end, &hit)) aim = hit;
    goGameObject* object = monitor->Object();
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    // From the aim point back to the object: with the object at the origin and the aim at (0, 0,
    // -100), Z becomes (0, 0, 1) once normalized.
    Vec4 z = Vec4_Sub(world.r[3], aim);
    z = Vec4_Set(Vec4_GetX(z), Vec4_GetY(z), Vec4_GetZ(z), 0.0f);
    const float zLength = std::sqrt(Vec4_GetX(Vec4_Dot3(z, z)));
    if (!std::isfinite(zLength)) return;
    if (zLength > 0.0f) z = Vec4_Scale(z, 1.0f / zLength);
    Vec4 y = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
    Mat44 basis;
    Mat_OrthoBasisFromZY(&basis, &z, &y);
    // The basis holds rotation only; the old world position goes back in so that the effect turns
    // in place.
    basis.r[3] = world.r[3];
    Mat44 parent;
    object->transform.node.GetParentWorldMatrix(&parent, true);
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, parent);
    // World is local times parent, so the wanted world matrix times the parent's inverse gives the
    // local matrix to store.
    Mat44::Mul(basis, object->transform.local, inverse);
    object->transform.node.Touch();
}

// The other effect nodes

namespace {

constinit EffectNodeServices g_nodes{};

float FxClamp01(float x) {
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; // NaN: 0
}

// FxPoint sets w to 1 and FxDirection sets it to 0, whatever the source row held. Adding
// directions to a point therefore leaves w at 1.
Vec4 FxPoint(const Vec4& v) {
    return Vec4_Set(Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v), 1.0f);
}
Vec4 FxDirection(const Vec4& v) {
    return Vec4_Set(Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v), 0.0f);
}
bool FxFinite(const Vec4& v) {
    return std::isfinite(Vec4_GetX(v)) && std::isfinite(Vec4_GetY(v)) && std::isfinite(Vec4_GetZ(v));
}

// Gives -1 for a name the skeleton lacks and for an index outside its joint count, so callers need
// only test the sign.
int32_t FxJointOf(anmSkeleton* skeleton, uint64_t hash) {
    const int32_t joint = anmSkeleton_FindJointByHash(skeleton, hash);
    return joint >= 0 && joint < anmSkeleton_JointCount(skeleton) ? joint : -1;
}

goGameObject* FxObjectOfHandle(TypedHandle handle) {
    return EffectPlay_TargetObject(handle);
}

// Zero stands for no object, and the nodes use it as their empty target.
TypedHandle FxHandleOf(goGameObject* object) {
    TypedHandle handle = 0;
    if (object != nullptr) TypedHandle_FirstOfObject(&handle, object);
    return handle;
}

} // namespace

// The table is copied, so the caller's need not outlive the call. Null clears every entry, which
// turns the services off.
void EffectNodes_Install(const EffectNodeServices* services) {
    g_nodes = services != nullptr ? *services : EffectNodeServices{};
}
const EffectNodeServices& EffectNodes() {
    return g_nodes;
}

// Values 0 to 2 pick the joint's X, Y or Z row and 3 to 5 the same rows negated, so 4 is minus Y.
// The rows are not normalized: a joint scaled by 2 makes a ray of length 3 reach 6 units.
Vec4 Effect_RayAxis(const Mat44& joint, uint8_t direction) {
    switch (direction) {
    case 0:
    case 1:
    case 2:
        return FxDirection(joint.r[direction]);
    case 3:
    case 4:
    case 5:
        return FxDirection(Vec4_Scale(joint.r[direction - 3], -1.0f));
    case kAlongWorldYUp:
        return Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
    default:
        return Vec4_Set(0.0f, -1.0f, 0.0f, 0.0f); // world down, and any larger value
    }
}

// The offsets run along the joint's own rows, the start offset and length along the ray axis. With
// an identity joint at the origin, axis world down, OffsetY 1, start offset 0.5 and length 2, the
// ray starts at Y 0.5 and ends at Y -1.5.
void Effect_AxisRay(const Mat44& joint, const Vec4& base, const Vec4& axis, const MFXTrigger& trigger,
                    Vec4* start, Vec4* end) {
    Vec4 s = FxPoint(base);
    s = Vec4_Add(s, Vec4_Scale(FxDirection(joint.r[0]), trigger.OffsetX));
    s = Vec4_Add(s, Vec4_Scale(FxDirection(joint.r[1]), trigger.OffsetY));
    s = Vec4_Add(s, Vec4_Scale(FxDirection(joint.r[2]), trigger.OffsetZ));
    s = Vec4_Add(s, Vec4_Scale(axis, trigger.CollisionRayStartOffset));
    *start = s;
    *end = Vec4_Add(s, Vec4_Scale(axis, trigger.CollisionRayLength));
}

// Detaches the creature's child objects, queues a break event for each, then switches its
// attachment system off. It is done in one execute.
void SCR_SendBreakEvent::OnExecute(goSoldier* creature) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "effect nodes run on the main thread");
    if (goGameObject* object = NodeCreatureObject(creature)) {
        const bool system = g_nodes.hasAttachmentSystem != nullptr && g_nodes.hasAttachmentSystem(creature);
        // Collected first: letting go of an attachment changes the child list.
        constexpr int32_t kMaxChildren = 256;
        goGameObject* children[kMaxChildren];
        int32_t count = 0;
        // List 0 holds the child game objects, which the cast relies on. At most 256 are taken.
        for (goClient* c = object->clientLists[0]; c != nullptr && count < kMaxChildren; c = c->objectLink)
            children[count++] = static_cast<goGameObject*>(c);
        evtServer* events = evtServer_Get();
        for (int32_t i = 0; i < count; ++i) {
            if (system && g_nodes.detachAttachmentsOf != nullptr)
                g_nodes.detachAttachmentsOf(creature, children[i]);
            bhvrEvent event{};
            event.number = kBreakEvent;
            // Only through the queue: a full one refuses with a log, and the node still finishes.
            if (events != nullptr) (void)evtServer_QueueEvent(events, children[i], event);
        }
    }
    // Last, because the loop above still detaches through the system. It also runs when the
    // creature has no object.
    if (g_nodes.enableAttachmentSystem != nullptr && creature != nullptr)
        g_nodes.enableAttachmentSystem(creature, false);
    MarkNodeFinished();
}

// Builds one collision ray from a joint and hands it over with its effect and decal settings. Each
// check that fails ends the start quietly, with no trigger executed.
void SCR_MFXTrigger::OnFirstStart(goSoldier* creature) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "effect nodes run on the main thread");
    const MFXTrigger t = ActionRecord_As<MFXTrigger>(ActionRecord_As<ActionMFXTrigger>(Definition()).Trigger);
    if (!(t.CollisionRayLength > 0.0f)) return;
    if (t.CollideWithEnvironment == 0 && t.CollideWithCharacters == 0) return;
    goGameObject* object = NodeCreatureObject(creature);
    // A named attachment supplies the skeleton when it is found; otherwise the creature's own is
    // used. The trigger's source remains the creature's object either way.
    if (t.AttachmentName != 0 && EffectPlay().attachmentObject != nullptr)
        if (goGameObject* attached = EffectPlay().attachmentObject(creature, t.AttachmentName, 0))
            object = attached;
    if (object == nullptr || object->skeleton == nullptr) return;
    anmSkeleton* skeleton = object->skeleton;
    const int32_t joint = FxJointOf(skeleton, t.JointName);
    if (joint < 0) return;
    // The world matrices are brought up to date before any joint is read, or the ray would start
    // from an earlier pose.
    anmSkeleton_UpdateWorldMatrices(skeleton, 0, -1);
    Mat44 j;
    anmSkeleton_GetJointWorldMatrix(skeleton, joint, &j);
    // An override joint moves only the ray's base; the axes for direction and offsets still come
    // from the first joint.
    Vec4 base = j.r[3];
    if (t.PositionOverrideJointName != 0) {
        // A name the skeleton lacks takes the first joint's position.
        const int32_t other = FxJointOf(skeleton, t.PositionOverrideJointName);
        Mat44 o;
        anmSkeleton_GetJointWorldMatrix(skeleton, other >= 0 ? other : 0, &o);
        base = o.r[3];
    }
    EffectMfxTrigger trigger{};
    Effect_AxisRay(j, base, Effect_RayAxis(j, t.CollisionRayDirection), t, &trigger.start, &trigger.end);
    if (!FxFinite(trigger.start) || !FxFinite(trigger.end)) return;
    uint64_t decals[4];
    int32_t decalCount = 0;
    // Empty names are squeezed out so that the draw below picks evenly among real ones: names A,
    // 0, B, 0 leave a count of 2.
    for (uint64_t name : t.DecalNames)
        if (name != 0) decals[decalCount++] = name;
    if (decalCount >= 2) {
        TB_ASSERT(ScriptNodes_OnMainThread(), "the program-wide RANMAR stream is the main thread's");
        // The clamp keeps the index valid even if the draw returns the count itself. With one name
        // or none nothing is drawn, so the shared random stream does not advance.
        trigger.decalName = decals[std::clamp(Ranmar_GlobalRandInt(0, decalCount), 0, decalCount - 1)];
    } else {
        trigger.decalName = decalCount == 1 ? decals[0] : 0;
    }
    trigger.fxName = t.FXName;
    std::memcpy(trigger.switches, t.MFXSwitches, sizeof trigger.switches);
    trigger.value0 = 0.0f;
    trigger.source = NodeCreatureObject(creature);
    // Environment contributes 0x10002 and characters 0x200; both together are 0x10202. At least
    // one is set here, since the node returned earlier otherwise, so the last case means
    // characters only.
    trigger.categories =
        t.CollideWithEnvironment != 0 ? (t.CollideWithCharacters != 0 ? 0x10202u : 0x10002u) : 0x200u;
    trigger.joint = joint;
    trigger.value = 2;
    trigger.orientation = t.FXOrientation != 0 ? 1 : 0;
    trigger.decalSizeMin = t.DecalSizeMin;
    trigger.decalSizeMax = t.DecalSizeMax;
    trigger.decalDuration = t.DecalDuration;
    if (g_nodes.executeMfxTrigger != nullptr) g_nodes.executeMfxTrigger(trigger);
}

namespace {
bool CharacterFxInRange(const ActionCharacterFX& record) {
    return record.RegionID >= 0 && record.RegionID <= 31 && record.Layer <= 7;
}
} // namespace

// Moves one material parameter from its present value to an end value over ApplyTime. Clearing the
// target first makes OnExecute idle when the region or layer is refused.
void SCR_CharacterFX::OnFirstStart(goSoldier* creature) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "effect nodes run on the main thread");
    const ActionCharacterFX record = ActionRecord_As<ActionCharacterFX>(Definition());
    target = 0;
    // A region or layer out of range does nothing.
    if (!CharacterFxInRange(record)) return;
    goGameObject* object = NodeCreatureObject(creature);
    target = FxHandleOf(object);
    startValue = object != nullptr && g_nodes.getFxParam != nullptr
                     ? g_nodes.getFxParam(object, MaterialFxGroupOffset(record.Layer), record.RegionID)
                     : 0.0f;
    // Mode 0 sets the value, mode 1 adds it to the start, and other modes go to 0. From a start of
    // 0.25 with Value 0.5 these end at 0.5, 0.75 and 0.
    endValue = record.Mode == 0 ? record.Value : record.Mode == 1 ? record.Value + startValue : 0.0f;
    elapsed = -FrameClock_TimeGroupStep(2); // the first execute starts at 0
    // With no time to spend the end value is written now. An elapsed of 1 is then not below
    // ApplyTime, so OnExecute writes nothing more.
    if (!(record.ApplyTime > 0.0f)) {
        elapsed = 1.0f;
        Apply(1.0f);
    }
}

void SCR_CharacterFX::OnExecute(goSoldier*) {
    const ActionCharacterFX record = ActionRecord_As<ActionCharacterFX>(Definition());
    // The test comes before the step, so the run that passes ApplyTime still writes, clamped to
    // exactly the end value. With ApplyTime 0.1 and steps of 0.05 the executes write at 0, 0.5 and
    // 1, then stop.
    if (target == 0 || !(elapsed < record.ApplyTime)) return;
    elapsed += FrameClock_TimeGroupStep(2);
    Apply(FxClamp01(elapsed / record.ApplyTime));
}

// The record is read again, so the range is checked again. A value that is not finite is dropped
// and the parameter keeps what it had.
void SCR_CharacterFX::Apply(float x) {
    const ActionCharacterFX record = ActionRecord_As<ActionCharacterFX>(Definition());
    goGameObject* object = FxObjectOfHandle(target);
    if (object == nullptr || g_nodes.setFxParam == nullptr || !CharacterFxInRange(record)) return;
    const float value = startValue + (endValue - startValue) * x;
    if (std::isfinite(value))
        g_nodes.setFxParam(object, MaterialFxGroupOffset(record.Layer), record.RegionID, value);
}

// Fades the creature's emissive scale from its present value to the target and back within the
// move's clip. Without a move the end time is 0, so the ease-out in OnExecute holds the scale at
// its start value.
void SCR_SetCharacterEmissiveScale::OnFirstStart(goSoldier* creature) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "effect nodes run on the main thread");
    const ActionSetCharacterEmissiveScale record =
        ActionRecord_As<ActionSetCharacterEmissiveScale>(Definition());
    creatureHandle = FxHandleOf(NodeCreatureObject(creature));
    easeIn = record.EaseInTime;
    easeOut = record.EaseOutTime;
    startValue =
        g_nodes.emissiveScale != nullptr && creature != nullptr ? g_nodes.emissiveScale(creature) : 0.0f;
    targetValue = record.EmissiveScale;
    elapsed = 0.0f;
    const ScriptMove* move = Params().move;
    endTime = move != nullptr ? ScriptClock_GetClipDuration(move->clock) : 0.0f;
    // With no ease-in the target value is shown from the start, without waiting for the first
    // execute.
    if (!(easeIn > 0.0f)) Apply(1.0f);
}

void SCR_SetCharacterEmissiveScale::OnExecute(goSoldier*) {
    elapsed += FrameClock_TimeGroupStep(2);
    // The smaller of the two ramps wins, so a short clip begins fading out before the ease-in is
    // complete. With ease-in 0.5, ease-out 0.25 and end time 2, the weight is 0.5 at 0.25 seconds
    // and 0.4 at 1.9. The 0.001 floor keeps a zero ease time from dividing by zero.
    const float out = FxClamp01((endTime - elapsed) / std::fmax(easeOut, 0.001f));
    const float in = FxClamp01(elapsed / std::fmax(easeIn, 0.001f));
    Apply(std::min(in, out));
}

void SCR_SetCharacterEmissiveScale::OnStop(goSoldier*) {
    Apply(0.0f); // the start value comes back
}

// Goes from handle to object to creature on each call, so a creature that has gone is skipped,
// also at stop.
void SCR_SetCharacterEmissiveScale::Apply(float x) {
    goGameObject* object = FxObjectOfHandle(creatureHandle);
    goSoldier* creature =
        object != nullptr && EffectPlay().creatureOf != nullptr ? EffectPlay().creatureOf(object) : nullptr;
    if (creature == nullptr || g_nodes.setFadeForThrowables == nullptr) return;
    const float value = startValue + (targetValue - startValue) * FxClamp01(x);
    if (std::isfinite(value)) g_nodes.setFadeForThrowables(creature, value);
}

namespace {

/// With a side, the attachment on it; else without a name every attachment in order; else the
/// attachment of the name.
int32_t Decay_CollectTargets(goSoldier* creature, const DecayFX& decay, goGameObject** out,
                             int32_t capacity) {
    if (capacity <= 0) return 0;
    const EffectPlayServices& play = EffectPlay();
    // Side 1 or 2 takes precedence over a name: with both given, the name is passed as 0 and
    // ignored.
    if (decay.AttachmentSide == 1 || decay.AttachmentSide == 2 || decay.AttachmentName != 0) {
        if (play.attachmentObject == nullptr) return 0;
        goGameObject* one = decay.AttachmentSide == 1 || decay.AttachmentSide == 2
                                ? play.attachmentObject(creature, 0, decay.AttachmentSide)
                                : play.attachmentObject(creature, decay.AttachmentName, 0);
        if (one == nullptr) return 0;
        out[0] = one;
        return 1;
    }
    if (g_nodes.attachmentObjects == nullptr) return 0;
    goGameObject* all[32];
    // The reported count is clamped to the array it was to fill, then empty entries are dropped
    // with the order kept.
    const int32_t count = std::clamp(g_nodes.attachmentObjects(creature, all, 32), 0, 32);
    int32_t n = 0;
    for (int32_t i = 0; i < count && n < capacity; ++i)
        if (all[i] != nullptr) out[n++] = all[i];
    return n;
}

goGameObject* DecayTarget(const SCR_DecayFX& node, int32_t i) {
    return FxObjectOfHandle(node.targets[i]);
}

// Replaces NaN and infinities by 0 but does not clamp: 2.5 stays 2.5.
float FxFinite01(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

} // namespace

// Gathers the targets, then spawns one monitored effect for each. The arrays targets and monitors
// share an index, which OnExecute and OnStop rely on.
void SCR_DecayFX::OnFirstStart(goSoldier* creature) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "effect nodes run on the main thread");
    definition = Definition();
    decay = ActionRecord_As<ActionDecayFX>(definition).Decay;
    const DecayFX d = ActionRecord_As<DecayFX>(decay);
    goGameObject* object = NodeCreatureObject(creature);
    if (object == nullptr || g_nodes.findDecayResource == nullptr) return;
    wadContext* package = nullptr;
    const svrClientParm* resource = g_nodes.findDecayResource(creature, d.EffectName, &package);
    if (resource == nullptr) return; // the node stays without targets
    goGameObject* found[kMaxTargets] = {};
    float intensity[kMaxTargets] = {};
    int32_t count = 0;
    const float modulate = FxFinite01(d.AttachmentEffectEmissionModulate);
    // kAttachmentOnly is tested first and so wins over kCreatureOnly. Otherwise the creature comes
    // first at full intensity and its attachments follow: two attachments with a modulate of 0.5
    // give 1, 0.5 and 0.5.
    if ((d.Flags & kAttachmentOnly) != 0) {
        count = Decay_CollectTargets(creature, d, found, kMaxTargets);
        for (int32_t i = 0; i < count; ++i) intensity[i] = modulate;
    } else {
        found[count] = object;
        intensity[count++] = 1.0f;
        if ((d.Flags & kCreatureOnly) == 0) {
            const int32_t more = Decay_CollectTargets(creature, d, found + 1, kMaxTargets - 1);
            for (int32_t i = 0; i < more; ++i) intensity[count++] = modulate;
        }
    }
    float tint[4];
    for (int32_t i = 0; i < 4; ++i) tint[i] = HalfToFloatFast(d.EffectTint[i]);
    // The resource lookup also gave the package; it is made the current context before the loop so
    // that it covers every spawn.
    ScriptContextScope current(svrGetServer(kSvrWadServerId), package);
    for (int32_t i = 0; i < count; ++i) {
        // Each target is kept by its handle: an attachment may go before the node stops.
        targets[i] = FxHandleOf(found[i]);
        EffectSpawnDesc desc;
        desc.templateRecord = resource;
        desc.transform.node.AttachToObject(object, kTransformJointModelRoot);
        // Zero, negative and exactly 1 leave the size alone; other scales are held to 0.1 to 10,
        // so 25 becomes 10. Only the three axis rows are scaled, not the position in row 3.
        if (d.EffectScale > 0.0f && d.EffectScale != 1.0f) {
            const float scale = std::clamp(d.EffectScale, 0.1f, 10.0f);
            for (int32_t row = 0; row < 3; ++row)
                desc.transform.local.r[row] = Vec4_Scale(desc.transform.local.r[row], scale);
        }
        desc.transform.node.Touch();
        EffectMonitor* monitor = SpawnEffectMonitor(&desc, false); // the budget may refuse it
        // A refused spawn leaves its target in place without a monitor; the other targets go on.
        // The spawned flag is set once at least one effect exists, and without it OnExecute and
        // OnStop do nothing.
        if (monitor == nullptr) continue;
        spawned = 1;
        monitors[i] = monitor->GetHandle();
        monitor->SetTint(tint);
        monitor->SetIntensity(intensity[i]);
        // A target is registered once, and only while the registry has room. Without a registryHas
        // or registryCount service the matching test is passed.
        if (g_nodes.registryAdd != nullptr && monitor->Object() != nullptr &&
            (g_nodes.registryHas == nullptr || !g_nodes.registryHas(found[i])) &&
            (g_nodes.registryCount == nullptr || g_nodes.registryCount() < kRegistryCapacity))
            g_nodes.registryAdd(found[i], monitor->Object());
    }
    targetCount = uint8_t(count);
}

void SCR_DecayFX::OnExecute(goSoldier*) {
    if (spawned == 0 || g_nodes.setParticleSpawnReference == nullptr) return;
    const DecayFX d = ActionRecord_As<DecayFX>(decay);
    // In this mode a fixed reference is sent once and the done flag keeps later executes quiet.
    if ((d.Flags & kNoAlphaFullEmission) != 0) {
        if (done != 0) return;
        done = 1;
        for (int32_t i = 0; i < targetCount; ++i)
            if (goGameObject* target = DecayTarget(*this, i))
                g_nodes.setParticleSpawnReference(target, -2.0f, 1.0f, false);
        return;
    }
    const float t = ScriptNode_GetProgress(this);
    // Maps the node's progress onto the fade window: with start 0.2 and end 0.7, progress 0.45
    // gives 0.5. The 0.001 floor covers a window of no width.
    float progress =
        FxClamp01((t - d.PercentFadeStart) / std::fmax(d.PercentFadeEnd - d.PercentFadeStart, 0.001f));
    if ((d.Flags & kAnimateAlphaBackward) != 0) progress = 1.0f - progress;
    // The value is sent while it changes and once more on the first execute after it settles; then
    // the sending stops until it moves again.
    if (progress != lastProgress || changed != 0)
        for (int32_t i = 0; i < targetCount; ++i)
            if (goGameObject* target = DecayTarget(*this, i))
                g_nodes.setParticleSpawnReference(target, progress, 1.0f, false);
    changed = progress != lastProgress ? 1 : 0;
    lastProgress = progress;
}

// Resets each target that still exists and releases the monitors whether or not their targets do.
// Clearing the handles and the count leaves a second stop with nothing to do.
void SCR_DecayFX::OnStop(goSoldier*) {
    if (spawned == 0) return;
    for (int32_t i = 0; i < targetCount; ++i) {
        if (goGameObject* target = DecayTarget(*this, i)) {
            if (g_nodes.setParticleSpawnReference != nullptr)
                g_nodes.setParticleSpawnReference(target, -1.0f, 0.1f, true);
            if (g_nodes.registryRemove != nullptr) g_nodes.registryRemove(target);
        }
        // No fade at stop.
        if (EffectMonitor* monitor = EffectMonitor::Resolve(monitors[i])) monitor->Release(0.0f);
        monitors[i] = 0;
    }
    targetCount = 0;
}

bool SCR_SendBreakEvent_Register(const char* name) {
    return ScriptNodeType_Register<SCR_SendBreakEvent>(name);
}
bool SCR_MFXTrigger_Register(const char* name) {
    return ScriptNodeType_Register<SCR_MFXTrigger>(name);
}
bool SCR_CharacterFX_Register(const char* name) {
    return ScriptNodeType_Register<SCR_CharacterFX>(name);
}
bool SCR_SetCharacterEmissiveScale_Register(const char* name) {
    return ScriptNodeType_Register<SCR_SetCharacterEmissiveScale>(name);
}
bool SCR_DecayFX_Register(const char* name) {
    return ScriptNodeType_Register<SCR_DecayFX>(name);
}
