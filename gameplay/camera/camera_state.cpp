/*
 * Holds the camera states that the blender weighs against each other: the shared base, the
 * animated state, and the factory that picks a state class from the client's effective camera
 * type. A state starts from the blender's current blended frame, then each update re-reads the
 * camera record, moves the targets, finds the pivot and turns the client's transform into an orbit
 * plus look ranges. The result lies in Frame, with Transform as the matrix form of Frame.Orbit,
 * and in scale, the state's own share of the blend weight. Code that writes one of Orbit and
 * Transform has to rebuild the other, as ApplyMatrix and RestoreState do. Targets and rigs are
 * held per state and given back in the destructor.
 */
#include "gameplay/camera/camera_state.h"

#include "anim/anm_client.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_player.h"
#include "core/math/cubic_curve.h"
#include "core/math/vec4_ops.h"
#include "core/system/debug_output.h"
#include "core/text/string_utils.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameplay/camera/authored/camera_dynamic_state.h"
#include "gameplay/camera/authored/camera_rig.h"
#include "gameplay/camera/authored/camera_vehicle_state.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_control.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_player_state.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/camera_target.h"
#include "render/fx/blend/fx_blend.h"
#include "render/fx/curves/fx_curves.h"
#include "render/fx/fx_seams.h"
#include "resources/wad_data_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace camera {

namespace {

// The jump correction's frame: the player, its override and the blender's hold.
JumpCorrection FrameJumpCorrection(bool enabled, float factor) {
    JumpCorrection jump;
    jump.Enabled = enabled;
    jump.Factor = factor;
    if (const dc::tCameraGlobals* g = Camera_Globals()) jump.LandDecay = g->JumpCorrectionLandDecay;
    jump.HasPlayer = Host().playerExists();
    // Without a player the move state reads as 0, which leaves Airborne false; states 3 and 4
    // count as being in the air.
    const int32_t move = jump.HasPlayer ? Host().playerMoveState() : 0;
    jump.Airborne = move == 3 || move == 4;
    if (const Blender* blender = Blender_Get()) {
        jump.Held = (blender->FrameFlags() & 1u) != 0;
        // The blender's subject override is an object id, with 0 for none. OverrideSet is raised
        // just when the id resolves to an object with a goSoldier at or above it, so a stale id or
        // another kind of object leaves the player's own point in use.
        goGameObject* subject =
            blender->SubjectOverride() != 0 ? GameObjectId_Resolve(blender->SubjectOverride()) : nullptr;
        if (auto* soldier = dynamic_cast<goSoldier*>(subject != nullptr ? goGameObject_FindSoldierUp(subject)
                                                                        : nullptr)) {
            soldier->GetCameraTargetPoint(&jump.OverridePoint);
            jump.OverrideSet = true;
        }
    }
    return jump;
}

constexpr float kStateDegToRad = 0.017453292f;
constexpr float kStateRadToDeg = 57.295776f;

// Builds the blender's view of a client. A null client gives a cleared target with null
// references, so the State constructor can pass its client on unchecked. The package comes from
// the client's owner; CollectEffects and ReleaseContext later rely on refs.package.
fxBlenderTarget TargetOf(Client* client) {
    fxBlenderTarget target;
    fxBlenderTarget_Clear(&target);
    fxBlend_CopyName(target.name, client != nullptr ? client->name : nullptr);
    target.refs.record = client != nullptr ? client->data : nullptr;
    target.refs.ownerClient = client;
    target.refs.gameObject = client != nullptr ? client->owner : nullptr;
    target.refs.package = client != nullptr ? Client_GetWadContext(client->owner) : nullptr;
    return target;
}

// Copied byte by byte because the save block is a plain byte buffer with no promised float
// alignment; GetFloat reads it back the same way.
void PutFloat(uint8_t* out, uint32_t at, float v) {
    std::memcpy(out + at, &v, sizeof v);
}
float GetFloat(const uint8_t* in, uint32_t at) {
    float v;
    std::memcpy(&v, in + at, sizeof v);
    return v;
}

// Once per client name: a camera that gets no state is said once, not every frame.
void LogOnce(const char* what, const Client* client) {
    static uint64_t said[64] = {};
    static uint32_t count = 0;
    // The key mixes the name hash with the address of the message text, so one camera can report
    // two different problems, each once. This needs callers to pass string literals: text built in
    // a changing buffer would have no stable address.
    const uint64_t key = client != nullptr ? client->nameHash ^ uint64_t(uintptr_t(what)) : 0;
    for (uint32_t i = 0; i < count; ++i)
        if (said[i] == key) return;
    // The table remembers 64 keys. Later ones are still printed but not stored.
    if (count < 64) said[count++] = key;
    tb::DebugPrintf("camera: '%s' %s\n", client != nullptr && client->name != nullptr ? client->name : "?",
                    what);
}

} // namespace

// --- the base ---------------------------------------------------------------------------------

State::State(Blender* owner, Client* client, bool tweenFlag)
    : blender::State(owner, TargetOf(client)), TweenFlag(tweenFlag), client_(client), cameraBlender_(owner) {
    // A new state starts from the current camera.
    Frame = owner->CurrentBlendedFrame();
    // Transform must match the orbit just copied, since Frame came over from the blender without
    // it.
    Transform = OrbitToMatrix(Frame.Orbit);
    // The copied frame still carries the controls, look point and assists of whichever camera was
    // current. They are reset here so that the new state inherits the view but none of the old
    // camera's behaviour.
    ControlParams_Reset(&Frame.TiltControl);
    ControlParams_Reset(&Frame.OrbitControl);
    Frame.LookPoint = Vec4_Zero();
    Frame.FollowRotation = 1.0f;
    Frame.CapsuleScale = Frame.AssistFriction = Frame.AssistYaw = Frame.AssistPitch = 0.0f;
    Frame.DepthOfField = Frame.Collision = Frame.CombatFramed = Frame.SphericalBlend = 0;
    Frame.ConstraintMode = 0;
    Targets.Init(this);
    scale = 1.0f;
    // Runs after the resets above because it fills several of the same fields (DepthOfField,
    // Collision) from the record. Without a record the zeros stay.
    RefreshFromData();
    CollectEffects();
    // Its script client, if any, is started by the blender's matching step.
    if (client_ != nullptr) client_->currentState = this;
}

State::~State() {
    // The client is cleared just when it still points here: a newer state of the same client may
    // have registered itself already, and its pointer must survive this one's end.
    if (client_ != nullptr && client_->currentState == this) client_->currentState = nullptr;
    SetRig(nullptr);
    Targets.Clear();
}

// Null without a client as well as without a record, so one null test on the result also proves
// client_ usable. Several methods below depend on that.
const dc::tCamera* State::Data() const {
    return client_ != nullptr ? client_->data : nullptr;
}

const dc::tEffectParm* State::GetParams() const {
    return Data();
}

namespace {
// A record's lens field left null reads as the default camera record's: a zero distortion amount
// or f-stop would switch the lens off rather than leave it as a camera record makes it.
float LensField(float value, uint8_t isNull, float defaultValue) {
    return isNull != 0 ? defaultValue : value;
}
const dc::tCamera& DefaultCameraRecord() {
    // Built on the first call and kept for the rest of the run, so the per-frame refresh doesn't
    // fill a whole default record each time.
    static const dc::tCamera record = [] {
        dc::tCamera r{};
        Camera_InitDefaultRecord(&r);
        return r;
    }();
    return record;
}
} // namespace

// Called by the constructor and again at the top of each Update, so a changed record takes effect
// on the next frame. With no record the previous values stay as they are.
void State::RefreshFromData() {
    const dc::tCamera* data = Data();
    if (data == nullptr) return;
    const dc::tCamera& defaults = DefaultCameraRecord();
    Priority = data->Priority;
    Aggression = data->Aggression != 0;
    KeepActive = data->KeepActive != 0;
    Frame.FocusDistance = LensField(data->FocusDistance, data->FocusDistance_IsNull, defaults.FocusDistance);
    Frame.FStop = LensField(data->FStop, data->FStop_IsNull, defaults.FStop);
    Frame.LensDistortion =
        LensField(data->LensDistortion, data->LensDistortion_IsNull, defaults.LensDistortion);
    Frame.DepthOfField = data->DepthOfField;
    Frame.Collision = data->Collision;
    // Held to 0..2 before narrowing to a byte; a record value of 5 becomes 2 and -1 becomes 0.
    Frame.ConstraintFriction = uint8_t(std::clamp<int>(data->ConstraintFriction, 0, 2));
    // A tween-out time of exactly 0 counts as set here; a negative one does not.
    WeightIsDynamic = client_->HasDynamicBlend() || data->TweenOut.Time >= 0.0f;
    Frame.FieldOfView = client_->GetFov();
}

// scale is rebuilt from 1 on each update and multiplied by each factor in turn, so no factor
// carries over from the frame before. Derived states call this first and then add their own work.
void State::Update(float dt) {
    RefreshFromData();
    scale = 1.0f;
    // Age stands still while the state is in its immediate frames, so it measures time after they
    // have run out.
    if (Immediate == 0) Age += dt;
    const dc::tCamera* data = Data();
    if (data == nullptr) return;
    // The first frame it is seen: its automatic recenter on the game camera's control.
    if (accumulatedWeight > 0.0f && lastWeight == 0.0f && data->AutoRecenter != nullptr)
        cameraBlender_->Control().StartRecenter(*data->AutoRecenter, 0.0f, false, 0.0f,
                                                cameraBlender_->Output().OrbitControl,
                                                cameraBlender_->PlayerHeading());
    if (Aggression) {
        // An aggressive camera fades in with the aggression level. With a threshold of 0.5 and a
        // level of 0.25, scale is multiplied by Ease(0.5, ...); at or above the threshold, or with
        // a threshold of 0 or less, it is left alone.
        const float threshold = Camera_AggressionThreshold();
        const float level = cameraBlender_->AggressionLevel();
        if (threshold > 0.0f && level < threshold)
            scale *= Ease(level / threshold, Camera_AggressionEaseIn(), Camera_AggressionEaseOut());
    }
    if (data->MinVelocity > 0.0f || data->MaxVelocity > 0.0f) {
        const float factor = VelocityBandFactor(cameraBlender_->PlayerSpeed());
        // VelocityWeight persists between frames, unlike scale, so that the weight glides when the
        // player's speed jumps. In immediate frames the damping time passed is 0 instead of the
        // record's.
        VelocityWeight =
            DampTowards(VelocityWeight, factor, Immediate != 0 ? 0.0f : data->VelocityDampingTime, dt);
        scale *= VelocityWeight;
    }
}

float State::VelocityBandFactor(float s) const {
    const dc::tCamera* data = Data();
    // With neither limit above 0 the record has no speed band, and the factor is a neutral 1.
    if (data == nullptr || !(data->MinVelocity > 0.0f || data->MaxVelocity > 0.0f)) return 1.0f;
    const float lo = data->MinVelocity, hi = data->MaxVelocity;
    // With a minimum of 2 and a maximum of 6, a speed of 3 gives Ease(0.25, ...). When both limits
    // are equal, one of the two early returns takes every speed, so the division by hi - lo is
    // never reached with 0.
    if (lo <= hi) {
        if (s <= lo) return 0.0f;
        if (s >= hi) return 1.0f;
        return Ease((s - lo) / (hi - lo), data->VelocityEaseIn, data->VelocityEaseOut);
    }
    // A reversed band: 0 at or below the maximum, 1 at or above the minimum, eased between.
    if (s <= hi) return 0.0f;
    if (s >= lo) return 1.0f;
    return Ease((s - hi) / (lo - hi), data->VelocityEaseIn, data->VelocityEaseOut);
}

camera::Frame& State::GetFrame() {
    // The sine and cosine are refreshed here and not where ViewYaw changes. Code that reads Frame
    // directly after moving the orbit sees the values of the last GetFrame call.
    Frame.CosViewYaw = std::cos(Frame.Orbit.ViewYaw * kStateDegToRad);
    Frame.SinViewYaw = std::sin(Frame.Orbit.ViewYaw * kStateDegToRad);
    return Frame;
}

void State::ApplyMatrix(const Mat44& m) {
    // The orbit is taken as the truth and the matrix rebuilt from it first, so an out-of-date
    // Transform cannot leak into the product.
    Transform = OrbitToMatrix(Frame.Orbit);
    // The product goes to a separate matrix so that Transform is not overwritten while it is still
    // being read.
    Mat44 moved;
    Mat44::Mul(Transform, moved, m);
    Transform = moved;
    // The pivot is moved as a point, with w forced to 1 so that the translation of m applies. This
    // comes before OrbitFromMatrix, which is handed the orbit with its new pivot already in place.
    Frame.Orbit.Pivot = Mat44_Transform(Vec4_Set(Vec4_GetX(Frame.Orbit.Pivot), Vec4_GetY(Frame.Orbit.Pivot),
                                                 Vec4_GetZ(Frame.Orbit.Pivot), 1.0f),
                                        m);
    OrbitFromMatrix(Transform, &Frame.Orbit);
}

// Writes ten floats, bytes 0 to 39, in a fixed layout that RestoreState mirrors offset by offset.
// AnimatedState appends its own value at byte 40, so a field added here would have to move that
// one too.
void State::SaveState(uint8_t* out) const {
    const Orbit& o = Frame.Orbit;
    PutFloat(out, 0, Vec4_GetX(o.Pivot));
    PutFloat(out, 4, Vec4_GetY(o.Pivot));
    PutFloat(out, 8, Vec4_GetZ(o.Pivot));
    PutFloat(out, 12, o.PivotYaw);
    PutFloat(out, 16, o.PivotPitch);
    PutFloat(out, 20, o.Distance);
    PutFloat(out, 24, o.ViewYaw);
    PutFloat(out, 28, o.ViewPitch);
    PutFloat(out, 32, o.Roll);
    PutFloat(out, 36, scale);
}

void State::RestoreState(const uint8_t* in) {
    Orbit& o = Frame.Orbit;
    // The pivot's w is not saved; it comes back as 1 because the pivot is a point.
    o.Pivot = Vec4_Set(GetFloat(in, 0), GetFloat(in, 4), GetFloat(in, 8), 1.0f);
    o.PivotYaw = GetFloat(in, 12);
    o.PivotPitch = GetFloat(in, 16);
    o.Distance = GetFloat(in, 20);
    o.ViewYaw = GetFloat(in, 24);
    o.ViewPitch = GetFloat(in, 28);
    o.Roll = GetFloat(in, 32);
    scale = GetFloat(in, 36);
    // Rebuilt last, once every orbit field has been read back.
    Transform = OrbitToMatrix(o);
}

// Answers whether the state itself belongs to the package that is going. Effect slots are set to
// null rather than removed, so EffectCount stays and ApplyEffects has to skip the empty ones.
bool State::ReleaseContext(wadContext* context) {
    // The target entries of the context go with the target lists (not built: none are kept).
    for (int32_t i = 0; i < EffectCount; ++i)
        if (Effects[i] != nullptr && refs.package == context) Effects[i] = nullptr;
    return refs.package == context;
}

// Follows the player's camera target point. Without one the pivot falls to the world origin, and
// both the rank of none and the false answer tell the caller not to trust it as a real pivot.
bool State::UpdatePivot() {
    Vec4 point;
    if (Host().playerExists() && Host().playerCameraTargetPoint(&point)) {
        Frame.Orbit.Pivot = Vec4_Set(Vec4_GetX(point), Vec4_GetY(point), Vec4_GetZ(point), 1.0f);
        Frame.PivotRank = kPivotRankTargets;
        return true;
    }
    Frame.Orbit.Pivot = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    Frame.PivotRank = kPivotRankNone;
    return false;
}

float State::TargetActivatedFactor(float sum) {
    // Without globals the range runs from 0 to 1 with no easing.
    const dc::tCameraGlobals* g = Camera_Globals();
    const float in = g != nullptr ? g->TargetActivatedWeightIn : 1.0f;
    const float outW = g != nullptr ? g->TargetActivatedWeightOut : 0.0f;
    const float h = Camera_TargetActivatedHysteresis();
    if (Immediate != 0) ActivatedLevel = sum;
    // Above the upper weight the answer is a full 1. The next test also catches a range narrower
    // than 1e-5, which turns the factor into a plain on/off switch and keeps the division below
    // away from zero.
    if (sum > in) return 1.0f;
    if (sum <= outW || in - outW < 1e-5f) return 0.0f;
    const float c = std::clamp((sum - outW) / (in - outW), 0.0f, 1.0f);
    // The stored level follows c with a dead band, so small wobbles in the target weight don't
    // make the camera flicker. With h = 0.2 and a level of 0, c = 0.6 raises it to 0.4 / 0.8 =
    // 0.5. If c then drops to 0.45, the falling branch offers 0.5625 and the level holds at 0.5;
    // at c = 0.2 it falls to 0.25.
    float level = ActivatedLevel;
    if (c > level)
        level = std::max((c - h) / (1.0f - h), level);
    else if (c < level)
        level = std::min(c / (1.0f - h), level);
    ActivatedLevel = level;
    return Ease(level, g != nullptr ? g->TargetActivatedEaseIn : 0.0f,
                g != nullptr ? g->TargetActivatedEaseOut : 0.0f);
}

void State::ApplyTargetActivatedWeight() {
    // The entries that are not the player's, of at least the data's priority.
    const dc::tCamera* data = Data();
    scale *= TargetActivatedFactor(
        Targets.OtherWeight(data != nullptr ? data->MinimumTargetActivatedPriority : 0));
}

void State::AddTarget(goClient* target) {
    Target* t = TargetOfClient(target);
    // Clients that are not camera targets are ignored. A target without data is still added, at
    // priority 0.
    if (t == nullptr) return;
    (void)Targets.AddTarget(this, t, t->data != nullptr ? t->data->Priority : 0, Immediate == 0, 0u);
}
void State::AddObjectTarget(goGameObject* object, int32_t joint) {
    (void)Targets.AddObject(this, object, joint);
}
void State::OfferAllTargets() {
    // The callback has no capture and gets the state through the void pointer. OfferTarget makes
    // the decision, so each state class can apply its own rules.
    ForEachActiveTarget(
        [](Target* target, void* self) { (void)static_cast<State*>(self)->OfferTarget(target, false); },
        this);
}
void State::RecollectTargets() {
    // Starts over from an empty, initialised list, so targets that no longer pass the tests drop
    // out and none is entered twice.
    Targets.Clear();
    Targets.Init(this);
    OfferAllTargets();
}
// The tests run in order and the first that decides ends the search: name pattern, priority, team,
// then kind of target.
bool State::AcceptsTarget(goClient* client) const {
    const Target* target = TargetOfClient(client);
    const dc::tCamera* data = Data();
    // A non-null record also proves client_ non-null, which the pattern lookup below needs.
    if (target == nullptr || target->data == nullptr || data == nullptr) return false;
    // 1. A pattern decides alone.
    const char* pattern = client_->RecordView().Text(data->TargetMatches);
    // An empty pattern counts as none. A real one overrides priority, team and kind both ways: a
    // match is accepted at any priority, and a miss is refused even if the filter would allow it.
    if (pattern != nullptr && pattern[0] != '\0') {
        const char* own = target->name != nullptr ? target->name : "";
        const char* objectName = target->owner != nullptr ? target->owner->GetName() : "";
        return WildcardMatchNoCase(own, pattern) || WildcardMatchNoCase(objectName, pattern);
    }
    // 2.
    if (target->data->Priority < data->MinimumTargetPriority) return false;
    // 3. Teams against the player's, when both are creatures and the team is known.
    goCreature* creature = target->GetOwnerSoldier();
    // The player's creature is null when there is no player object; the team test is then skipped
    // and no target can count as the local player.
    goGameObject* playerObject = Host().playerObject();
    goCreature* player = playerObject != nullptr ? goGameObject_FindSoldierUp(playerObject) : nullptr;
    const TargetCreatureAnswers& answers = Target_CreatureAnswers();
    if (creature != nullptr && player != nullptr && creature != player && answers.team != nullptr) {
        // The team bit can refuse but not accept. A teammate needs both kSameTeamTargets here and
        // kCreatureTargets further down.
        const bool same = answers.team(creature) == answers.team(player);
        if ((data->TargetFilter & (same ? kSameTeamTargets : kOtherTeamTargets)) == 0) return false;
    }
    // 4.
    if (creature != nullptr && creature == player) return (data->TargetFilter & kLocalPlayerTarget) != 0;
    // The player's own creature has been answered by the line above, so this bit decides for the
    // other creatures; whatever has no creature falls to the environment bit.
    if (creature != nullptr) return (data->TargetFilter & kCreatureTargets) != 0;
    return (data->TargetFilter & kEnvironmentTargets) != 0;
}
void State::DropTargetEntries(goClient* target) {
    if (const Target* t = TargetOfClient(target)) Targets.ReleaseTarget(t);
}

void State::CollectEffects() {
    // Counting restarts at 0, so calling this again replaces the list instead of adding to it.
    EffectCount = 0;
    const dc::tCamera* data = Data();
    if (data == nullptr) return;
    const WadDataView view = client_->RecordView();
    uint32_t count = 0;
    const char* const* names = view.Elements(data->Effect, &count);
    // Empty names and effects that can't be found are passed over without using up a slot, so the
    // kMaxStateEffects limit counts found effects and not names in the record.
    for (uint32_t i = 0; names != nullptr && i < count && EffectCount < kMaxStateEffects; ++i) {
        const char* name = view.Text(names[i]);
        if (name == nullptr || name[0] == '\0') continue;
        const dc::tEffectParm* effect = fxFindBlenderClient(name, refs.package);
        if (effect == nullptr) continue;
        // Name and effect share one index, so the count may go up only after both are written.
        EffectNames[EffectCount] = name;
        Effects[EffectCount++] = effect;
    }
}

void State::ApplyEffects(float weight) {
    for (int32_t i = 0; i < EffectCount; ++i) {
        // ReleaseContext leaves null slots behind when the effect's package goes.
        if (Effects[i] == nullptr) continue;
        (void)fxBlend_Contribute(Effects[i], weight, Effects[i]->Priority, kFxTag_CameraBehaviour,
                                 EffectNames[i], false);
    }
}

bool State::IsCheckpointable() const {
    const dc::tCamera* data = Data();
    // A combat camera is never checkpointed, whatever its record says. Any other camera is, unless
    // its record opts out; a missing record does not opt out.
    return CameraType != kCombatCamera && !(data != nullptr && data->DontCheckpoint != 0);
}

bool State::ShouldCentre() const {
    const dc::tCamera* data = Data();
    // While the blender is not running the answer is yes for every camera, since there is no
    // earlier view to keep.
    return (data != nullptr && data->StartCentered != 0 && CentreOnStart) || !cameraBlender_->IsRunning();
}

bool State::IsOfType(int32_t type) const {
    return CameraType_DerivesFrom(CameraType, type);
}

void State::SetRig(Rig* rig) {
    // Setting the same rig again must not touch the count, or one holder would be counted twice.
    if (rig == StateRig) return;
    // The new rig is counted before the old one is released, and StateRig already points to the
    // new one by then, so the release never sees a half-changed state.
    if (rig != nullptr) ++rig->RefCount;
    Rig* old = StateRig;
    StateRig = rig;
    Rig_Release(old);
}

// --- the factory ------------------------------------------------------------------------------

State* CreateState(Blender* blender, Client* client, bool tweenFlag) {
    // Answers null when there is nothing to build from, when the type's data is missing, when the
    // type has no state class or when the pool has no room. Callers must be ready for null; the
    // last three cases are logged once per camera.
    if (blender == nullptr || client == nullptr || client->data == nullptr) return nullptr;
    const int32_t type = client->GetEffectiveType();
    State* state = nullptr;
    switch (type) {
    case kAnimatedCamera:
        // The data is checked before NewState so that a camera that can't work doesn't take a
        // block from the pool.
        if (client->AsDynamic() == nullptr) {
            LogOnce("is an animated camera without dynamic-camera data: no state", client);
            return nullptr;
        }
        state = blender->NewState<AnimatedState>(blender, client, tweenFlag);
        break;
    case kPlayerCamera:
        if (client->AsPlayer() == nullptr) {
            LogOnce("is a player camera without player-camera data: no state", client);
            return nullptr;
        }
        state = blender->NewState<PlayerState>(blender, client, tweenFlag);
        break;
    case kDynamicCamera:
    case kTrackToFrameCamera:
        if (client->AsDynamic() == nullptr) {
            LogOnce("is a dynamic camera without dynamic-camera data: no state", client);
            return nullptr;
        }
        if (type == kTrackToFrameCamera)
            state = blender->NewState<TrackToFrameState>(blender, client, tweenFlag);
        else
            state = blender->NewState<DynamicState>(blender, client, tweenFlag);
        break;
    case kVehicleCamera:
        state = blender->NewState<VehicleState>(blender, client, tweenFlag);
        break;
    default:
        LogOnce("has a camera type that makes no state", client);
        return nullptr;
    }
    if (state == nullptr) {
        LogOnce("gets no state: the state pool is full", client);
        return nullptr;
    }
    // Set after construction, so constructors cannot ask IsOfType or IsCheckpointable about
    // themselves.
    state->CameraType = uint8_t(type);
    return state;
}

// --- the animated state -----------------------------------------------------------------------

void LimitsToRange(float a, float b, float out[2]) {
    // Turns two end points into a centre and a half width: -30 and 50 give 10 and 40. The order
    // matters, as b below a gives a negative half.
    out[0] = (a + b) * 0.5f;
    out[1] = (b - a) * 0.5f;
}

AnimatedState::AnimatedState(Blender* owner, Client* client, bool tweenFlag)
    : State(owner, client, tweenFlag) {
    // Must come before SetLookControl, OfferAllTargets and UpdatePivot, which all read it. With it
    // still null, WouldTakeTarget would refuse every target.
    DynamicData = client->AsDynamic();
    SetLookControl();
    ControlParams_Reset(&Frame.OrbitControl);
    OrbitControlData = DynamicData != nullptr ? DynamicData->OrbitControl : nullptr;
    if (anmClient* animation = client->GetAnimClient(); animation != nullptr && DynamicData != nullptr) {
        // The state takes charge of the animation when bit 0 of the combined player flags is clear
        // and the data asks for a trigger. AnimationStarted then records that the end callback is
        // this state's to remove.
        if ((animation->GetCombinedPlayerFlags() & 1u) == 0 && DynamicData->TriggerAnimation != 0) {
            AnimationStarted = true;
            animation->SetEndCallback(this);
        }
        // ForceAnimation restarts the clip at 0 even when the state did not take charge; no end
        // callback is registered in that case.
        if (AnimationStarted || DynamicData->ForceAnimation != 0) animation->StartAt(0.0f, 0.0f);
    }
    OfferAllTargets();
    (void)UpdatePivot();
    // The rail that drives the animation: its time starts at the pivot source's nearest point.
    anmPlayer* player =
        DynamicData != nullptr && DynamicData->RailDrivesAnimation != 0 ? DrivenPlayer() : nullptr;
    if (player != nullptr && DynamicData->DriveRail != nullptr && DynamicData->DriveRail[0] != '\0') {
        const WadDataView view = client->RecordView();
        DriveRail = fxNurbsCurve_Find(view.Text(DynamicData->DriveRail), Client_GetWadContext(client->owner));
        const CubicCurve* curve = DriveRail != nullptr ? DriveRail->UpdateSegments() : nullptr;
        const int32_t points = DriveRail != nullptr ? DriveRail->Parm()->pointCount : 0;
        // A curve without length or points is dropped here, so the division by endParam below is
        // always by a positive number.
        if (curve == nullptr || !(curve->endParam > 0.0f) || points <= 0) {
            DriveRail = nullptr;
        } else {
            // The first search covers the curve with 4 * points as its sample argument; later
            // frames search just around the previous parameter.
            DriveRailParam = CurveNearestParam(*curve, PivotSource(), 4 * points);
            // Maps curve parameter to clip time. A clip of 10 seconds on a curve ending at 4 gives
            // 2.5, so parameter 2 plays at 5 seconds.
            DriveRailScale = player->Duration() / curve->endParam;
            // Applied at once so that the first frame already shows the clip at the player's place
            // on the rail.
            DriveAnimationFromRail();
        }
    }
}

// Looked up anew on each call rather than stored, because the animation's current player can
// change. Null at any step gives null.
anmPlayer* AnimatedState::DrivenPlayer() const {
    Client* client = CameraClient();
    anmClient* animation = client != nullptr ? client->GetAnimClient() : nullptr;
    anmDataAnimator* animator = animation != nullptr ? animation->FindDataAnimator(-1) : nullptr;
    return animator != nullptr ? animator->GetCurrentPlayer() : nullptr;
}

void AnimatedState::DriveAnimationFromRail() {
    if (DriveRail == nullptr) return;
    // A curve client that went leaves no rail.
    fxNurbsCurve* live = fxNurbsCurve_FromObject(DriveRail);
    if (live == nullptr) {
        DriveRail = nullptr;
        return;
    }
    anmPlayer* player = DrivenPlayer();
    const CubicCurve* curve = live->UpdateSegments();
    if (player == nullptr || curve == nullptr) return;
    // The parameter found is kept as the start of the next frame's search.
    DriveRailParam = DriveRail_Step(*curve, PivotSource(), DriveRailParam, DriveRailScale, player);
    // The time was set from outside normal playback, so the client is told to evaluate anyway.
    // CameraClient() is not null here: DrivenPlayer found a player through it.
    if (anmClient* animation = CameraClient()->GetAnimClient()) animation->flags |= kAnmClientForceEvaluate;
}

float DriveRail_Step(const CubicCurve& curve, Vec4 point, float from, float scale, anmPlayer* player) {
    // The local search keeps the camera on its stretch of the curve: where the rail passes near
    // itself, the clip doesn't jump to the other branch. The parameter is returned even without a
    // player.
    const float param = CurveLocalNearestParam(curve, point, from);
    if (player != nullptr) player->SetTime(scale * param);
    return param;
}

AnimatedState::~AnimatedState() {
    // The animation client may outlive the state, so a callback still pointing here has to be
    // removed.
    OnAnimationEnd();
}

void AnimatedState::OnAnimationEnd() {
    // Makes repeated calls harmless, since both the end event and the destructor come here. It
    // also means a state that never registered doesn't clear a callback set by another.
    if (!AnimationStarted) return;
    AnimationStarted = false;
    if (Client* client = CameraClient())
        if (anmClient* animation = client->GetAnimClient()) animation->SetEndCallback(nullptr);
}

void AnimatedState::OnPlayerEvent(anmPlayer* player, int32_t event) {
    (void)player;
    if (event == kPlayerEventPassedEnd) OnAnimationEnd();
}

void AnimatedState::SetLookControl() {
    const uint8_t stick = DynamicData != nullptr ? DynamicData->RightStick : 0;
    if (stick == kDisabled) {
        // A disabled stick gets its speeds from a null control. The recentre settings below are
        // applied in either case.
        ResolveControlSpeeds(&Frame.TiltControl, nullptr);
    } else {
        // The globals' look control of the stick's kind.
        const dc::tCameraGlobals* g = Camera_Globals();
        const dc::tCameraControl* look = nullptr;
        // Any kind other than cinematic or user look takes the move-anticipation control. Without
        // globals look stays null, as for a disabled stick.
        if (g != nullptr)
            look = stick == kCinematicLook ? &g->CinematicLook
                   : stick == kUserLook    ? &g->UserLook
                                           : &g->MoveAnticipation;
        ResolveControlSpeeds(&Frame.TiltControl, look);
    }
    const dc::tCameraGlobals* g = Camera_Globals();
    RecenterParams_Apply(&Frame.TiltControl,
                         ResolveRecenter(g != nullptr ? &g->TiltRecenter : nullptr, 0.0f, 0.0f, 0.0f));
}

Vec4 AnimatedState::PivotSource() const {
    // The player entry comes first because its point already carries the jump correction; the raw
    // target point stands in until there is an entry, and the origin when there is no player.
    if (PlayerEntry != nullptr) return PlayerEntry->Point;
    Vec4 point;
    if (Host().playerExists() && Host().playerCameraTargetPoint(&point))
        return Vec4_Set(Vec4_GetX(point), Vec4_GetY(point), Vec4_GetZ(point), 1.0f);
    return Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
}

// Answers true even when no case below sets a pivot. The orbit then keeps the pivot it had, with a
// rank of none.
bool AnimatedState::UpdatePivot() {
    Frame.PivotRank = kPivotRankNone;
    // Forgotten before the targets are updated, since the entry belongs to the target list and may
    // have moved or gone.
    PlayerEntry = nullptr;
    const dc::tDynamicCamera* d = DynamicData;
    // Dynamic states correct for jumps fully until their data carries a switch and a factor.
    PlayerEntry = Targets.UpdatePlayerPoints(FrameJumpCorrection(true, 1.0f));
    const dc::tCameraGlobals* g = Camera_Globals();
    if (d != nullptr && d->TargetCap != 0 && g != nullptr && Host().playerExists())
        Targets.ApplyCap(d->MinimumTargetPriority, d->TargetCap, g->TargetCapFalloff,
                         g->TargetCapFalloffEaseIn, g->TargetCapFalloffEaseOut);
    // A camera that is not dynamic and has a static target looks at a fixed point given in the
    // camera's own space. It outranks the target list, which WouldTakeTarget keeps closed to new
    // entries for such cameras.
    if (d != nullptr && d->Dynamic == 0 && d->UseStaticTarget != 0) {
        Mat44 world = Mat44_Identity();
        if (Client* client = CameraClient()) client->transform.GetWorldMatrix(&world);
        // The world matrix stays identity without a client, so the point is then read as world
        // coordinates.
        Frame.Orbit.Pivot =
            Mat44_Transform(Vec4_Set(d->StaticTarget.X, d->StaticTarget.Y, d->StaticTarget.Z, 1.0f), world);
        Frame.PivotRank = kPivotRankExplicit;
    } else if (Targets.Count > 0) {
        if (d != nullptr && d->MultipleTargets != 0) {
            Frame.Orbit.Pivot = Targets.WeightedCentre(kBoomTarget);
        } else if (Host().playerExists()) {
            Frame.Orbit.Pivot = Targets.FillPoint(kBoomTarget);
            Frame.PivotRank = kPivotRankTargets;
        }
    }
    return true;
}

bool AnimatedState::WouldTakeTarget(goClient* target) const {
    const dc::tDynamicCamera* d = DynamicData;
    if (d == nullptr || target == nullptr) return false;
    // The exact opposite of the static-target case in UpdatePivot: a camera with a fixed point has
    // no use for targets.
    if (!(d->Dynamic != 0 || d->UseStaticTarget == 0)) return false;
    return AcceptsTarget(target);
}

bool AnimatedState::OfferTarget(goClient* target, bool flag) {
    if (!WouldTakeTarget(target)) return false;
    AddTarget(target);
    (void)flag;
    return true;
}

bool AnimatedState::ReleaseContext(wadContext* context) {
    // A drive rail of the package that goes takes the state with it.
    if (DriveRail != nullptr && context != nullptr) {
        // A curve that is already gone is forgotten and the base rule decides. A live one owned by
        // the leaving package makes the answer true, even if the camera itself belongs to another
        // package.
        fxNurbsCurve* live = fxNurbsCurve_FromObject(DriveRail);
        if (live == nullptr)
            DriveRail = nullptr;
        else if (live->owner != nullptr && goGameObject_GetPackageContext(live->owner) == context)
            return true;
    }
    return State::ReleaseContext(context);
}

void AnimatedState::PlaceCamera() {
    Pose pose;
    Client* client = CameraClient();
    Mat44 world = Mat44_Identity();
    client->transform.GetWorldMatrix(&world);
    // A parent-relative camera lives in its parent's space; any other camera in the world's.
    Mat44 parent = Mat44_Identity();
    const bool hasParent = client->IsParentRelative();
    if (hasParent) client->GetReferenceMatrix(&parent);
    // With a parent, Local is relative to it and Frame.Space carries the parent; otherwise the
    // null parent leaves the pose in world space.
    PoseFromWorld(&pose, world, hasParent ? &parent : nullptr, client->GetFov());
    Frame.Space = pose.Parent;
    Transform = pose.Local;
    // The orbit and then the look ranges are derived from the new Transform, so this order has to
    // stay.
    OrbitFromMatrix(Transform, &Frame.Orbit);
    ComputeLookRanges();
}

void AnimatedState::ComputeLookRanges() {
    const dc::tDynamicCamera* d = DynamicData;
    if (d == nullptr) return;
    // The look targets' centre and radius.
    const Vec4 fill = Targets.FillLookPoint();
    // The fill point's w carries the targets' radius, so it is replaced by 1 before the point is
    // transformed.
    const Vec4 centre = Vec4_Set(Vec4_GetX(fill), Vec4_GetY(fill), Vec4_GetZ(fill), 1.0f);
    const float radius = Vec4_GetW(fill);
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, Transform);
    // In camera space the view runs along -Z, so -lz is the distance ahead.
    const Vec4 l = Mat44_Transform(centre, inverse);
    float lx = Vec4_GetX(l), ly = Vec4_GetY(l), lz = Vec4_GetZ(l);
    // A target behind the camera or nearer than 0.1 is moved to 0.1 ahead, which keeps the
    // division by -lz finite.
    if (-lz < 0.1f) lz = -0.1f;
    float yaw = 0.0f, pitch = 0.0f;
    YawPitchFromDirection(Vec4_Set(lx, ly, lz, 0.0f), &yaw, &pitch, false);
    // The angle that the targets' radius covers as seen from the camera, in degrees like yaw and
    // pitch.
    const float a = std::atan(radius / -lz) * kStateRadToDeg;
    const float fov = Frame.FieldOfView * kStateDegToRad * 0.5f;
    const float h = std::atan(std::tan(fov)) * kStateRadToDeg;
    // The vertical half angle comes from 0.5625 of the horizontal tangent, not of the angle: a
    // half view of 45 degrees across gives about 29.4 up and down.
    const float v = std::atan(std::tan(fov) * 0.5625f) * kStateRadToDeg;
    float B = 0.0f, D = 0.0f, A = 0.0f, C = 0.0f;
    // False for a target that was clamped above. The four bounds then stay 0, and a constraint
    // that uses them closes completely instead of following a meaningless angle.
    if (-lz > 0.1f) {
        // How far the view may turn with the targets still in it. With a = 5, yaw = 10 and h = 40,
        // B is -25 and D is 45: at either end the targets' edge just touches the edge of the view.
        // The clamps to 0 keep the present view inside the range.
        B = std::min(0.0f, a + yaw - h);
        D = std::max(0.0f, yaw - a + h);
        A = std::min(0.0f, a + pitch - v);
        C = std::max(0.0f, pitch - a + v);
    }
    const bool look = (d->LookFlags & kTargetConstrainsLook) != 0;
    const bool move = (d->LookFlags & kTargetConstrainsMove) != 0;
    // The target bounds can narrow the record's limits but not widen them. With B = -25, D = 45, a
    // right limit of 30 and a left of 20, the range is -25 to 20, stored as centre -2.5 and half
    // 22.5. Slots 0 and 1 hold yaw, 2 and 3 pitch.
    LimitsToRange(look ? std::max(B, -d->LookConstraintRight) : -d->LookConstraintRight,
                  look ? std::min(D, d->LookConstraintLeft) : d->LookConstraintLeft, &LookRanges[0]);
    LimitsToRange(look ? std::max(A, -d->LookConstraintDown) : -d->LookConstraintDown,
                  look ? std::min(C, d->LookConstraintUp) : d->LookConstraintUp, &LookRanges[2]);
    LimitsToRange(move ? std::max(B, -d->MoveConstraintRight) : -d->MoveConstraintRight,
                  move ? std::min(D, d->MoveConstraintLeft) : d->MoveConstraintLeft, &MoveRanges[0]);
    LimitsToRange(move ? std::max(A, -d->MoveConstraintDown) : -d->MoveConstraintDown,
                  move ? std::min(C, d->MoveConstraintUp) : d->MoveConstraintUp, &MoveRanges[2]);
    ControlParams& tilt = Frame.TiltControl;
    // Move anticipation steers by the move ranges and the other sticks by the look ranges; a
    // disabled stick gets a range of zero width.
    const float* ranges = d->RightStick == kMoveAnticipation ? MoveRanges : LookRanges;
    const bool any = d->RightStick != kDisabled;
    tilt.YawRange.Centre = any ? ranges[0] : 0.0f;
    tilt.YawRange.Half = any ? ranges[1] : 0.0f;
    tilt.PitchRange.Centre = any ? ranges[2] : 0.0f;
    tilt.PitchRange.Half = any ? ranges[3] : 0.0f;
}

void AnimatedState::Update(float dt) {
    State::Update(dt);
    SetLookControl();
    // Targets move before the pivot is taken from them; otherwise the camera would trail them by a
    // frame.
    Targets.UpdateAll(false, dt);
    if (UpdatePivot()) {
        scale = 1.0f;
        Frame.LookPoint = Frame.Orbit.Pivot;
        // Follows UpdatePivot, because PivotSource reads the player entry that it refreshes.
        if (DynamicData != nullptr && DynamicData->RailDrivesAnimation != 0) DriveAnimationFromRail();
        PlaceCamera();
        if (Data() != nullptr && Data()->TargetActivated != 0) ApplyTargetActivatedWeight();
    } else {
        Frame.LookPoint = Vec4_Zero();
    }
    // The orbit control: without a control record it stays closed at the view, not valid.
    const dc::tCamera* data = Data();
    const auto* control = static_cast<const dc::tCameraControl*>(OrbitControlData);
    // Built after PlaceCamera, since it closes around the view yaw and pitch that were just
    // computed. Without a control record centring is forced.
    BuildControlParams(&Frame.OrbitControl, control, data != nullptr ? data->Recenter : nullptr,
                       data != nullptr ? data->OrbitConstraint : nullptr, Frame.Orbit.ViewYaw,
                       CameraBlender()->PlayerHeading(), Frame.Orbit.ViewPitch,
                       ShouldCentre() || control == nullptr);
    // Immediate counts updates, one down per call, and holds its value until the blender runs, so
    // a state made early still gets its immediate frames.
    if (Immediate != 0 && CameraBlender()->IsRunning()) --Immediate;
}

void AnimatedState::SaveState(uint8_t* out) const {
    State::SaveState(out);
    // The clip value of the animation player (-1: none, or not started or forced by the state).
    const bool own = DynamicData != nullptr && (AnimationStarted || DynamicData->ForceAnimation != 0);
    // Serves as a marker after the base's 40 bytes: 0 when the state drives an animation that
    // exists, -1 otherwise.
    PutFloat(out, 40, own && CameraClient()->GetAnimClient() != nullptr ? 0.0f : -1.0f);
}

void AnimatedState::RestoreState(const uint8_t* in) {
    State::RestoreState(in);
    // Any value from 0 up starts the clip again from its beginning; -1 leaves the animation as it
    // is.
    if (GetFloat(in, 40) >= 0.0f)
        if (anmClient* animation = CameraClient()->GetAnimClient()) animation->StartAt(0.0f, 0.0f);
}

// States are made in pool blocks of this fixed size, so a class that outgrows the block has to
// stop the build and not overrun its neighbour at run time.
static_assert(sizeof(AnimatedState) <= kStateBlockBytes, "raise kStateBlockBytes");
static_assert(sizeof(PlayerState) <= kStateBlockBytes, "raise kStateBlockBytes");

} // namespace camera
