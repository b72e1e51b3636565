/*
 * Mixes the active cameras into one output view per frame. Cameras are asked for by submissions,
 * which last one request step, or by counted requests, which last until stopped. Gather, Filter
 * and Match turn both into states and entries on a stack ordered mainly by priority. Weight shares
 * out influence from the top down, and Compose blends the frames from the bottom up. Update drives
 * this order and the aim, control and collision steps after it, each reading what earlier steps
 * left in output_, outputMatrix_ and control_. SaveState and LoadState carry the stack and
 * requests through a checkpoint record.
 */
#include "gameplay/camera/camera_blender.h"

#include "core/math/mat44_build.h"
#include "core/math/quat.h"
#include "core/math/vec4_ops.h"
#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "core/text/string_utils.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/authored/camera_rig.h"
#include "gameplay/camera/camera_behaviour.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_collision_probe.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_dynamic_targets.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/camera_state.h"
#include "gameplay/camera/camera_view.h"
#include "render/fx/blend/fx_tween.h"
#include "resources/wad_context.h"
#include "resources/wad_data_view.h"
#include "resources/wad_server.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

namespace camera {

namespace {

constexpr float kBlenderRadToDeg = 57.295776f;
// Bounds the local member arrays in Weight and Compose, which gather a group up to this many
// entries.
constexpr int32_t kMaxGroup = 64;

// Assigned after the constructor has returned, so Blender_Get answers null while the blender is
// still being built.
Blender* g_blender = nullptr;

// A camera entry in the shared blend-entry record: which words hold what.
int32_t& RefCount(fxBlendEntry* e) {
    // For an entry in requests_ this counts the holders that have started it and not yet stopped
    // it. PushEntry zeroes it on stack entries, which are held through their phase instead.
    return e->holdMode;
}
int64_t& Group(fxBlendEntry* e) {
    return e->sortPriority;
}
float& RequestWeight(fxBlendEntry* e) {
    // The weight a caller asked for. In a field-blended group it is a ratio against the other
    // members and Weight normalises it; in any other group Weight leaves it out of the sum.
    return e->pendingWeight;
}
float& Progress(fxBlendEntry* e) {
    return e->envelope;
}
float& StackWeight(fxBlendEntry* e) {
    // The share inside the entry's own group layer, before the groups above are taken into
    // account. Compose needs this one, because it layers the groups itself; effectiveWeight is the
    // same share times what the higher groups left.
    return e->layerShare;
}
uint8_t& Live(fxBlendEntry* e) {
    // A rejected submission has this cleared and stays in the list, so that Match can still tell a
    // camera that was asked for and refused from one nobody asked for.
    return e->flags[0];
}
uint8_t& Dynamic(fxBlendEntry* e) {
    return e->flags[3];
}
uint8_t& Fading(fxBlendEntry* e) {
    // Asks for a fade. It can be set before the phase changes: Weight reads it and moves the entry
    // to kPhaseFading, unless the group starts at the bottom of the stack.
    return e->fed;
}
fxBlendEntry* Bound(const fxBlendEntry* e) {
    // On a submission this points at the stack entry that represents it. It is meaningful during
    // Match, and RemoveEntry clears it when the entry goes first.
    return static_cast<fxBlendEntry*>(e->linked);
}
void SetBound(fxBlendEntry* e, fxBlendEntry* to) {
    e->linked = to;
}
Client* CameraOf(const fxBlendEntry* e) {
    // A stack entry reaches its camera through its state. A submission has no state yet, so
    // SubmitCamera and ResubmitState put the camera in refs.ownerClient for this fallback.
    if (e->state != nullptr) return static_cast<State*>(e->state)->CameraClient();
    return static_cast<Client*>(static_cast<dc::ClientBase*>(e->refs.ownerClient));
}
State* StateOf(const fxBlendEntry* e) {
    return static_cast<State*>(e->state);
}
bool FieldBlendedOf(const fxBlendEntry* e) {
    const Client* c = CameraOf(e);
    return c != nullptr && c->IsFieldBlended();
}
int64_t KeyOf(int64_t priority, bool fieldBlended) {
    // Doubling leaves room for the field bit between neighbouring priorities: priority 5 gives 10,
    // or 11 when field-blended, and both stay under the 12 of priority 6. Field-blended cameras
    // thus sort just above the others of equal priority.
    return priority * 2 + (fieldBlended ? 1 : 0);
}
bool Held(const fxBlendEntry* e) {
    // Both phases count as held here, though they part later: an entry still kPhaseRebound once
    // Weight runs can be removed when it is covered, while a kPhaseHeld one is kept.
    return e->phase == kPhaseRebound || e->phase == kPhaseHeld;
}
dc::tTween DefaultTweenIn(const dc::tCamera* data) {
    return data != nullptr
               ? dc::tTween{data->DefaultTweenTime, data->DefaultEaseIn, data->DefaultEaseOut, 1.0f, 1.0f}
               : dc::tTween{0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
}
// A negative Time means that no tween-out was given. SubmitCamera swaps it for the record's own
// TweenOut, and the stack starts a fade on its own accord just for times of 0 or more. A Time of 0
// is different: it is a fade that ends at once.
constexpr dc::tTween kNoTweenOut{-1.0f, 0.0f, 0.0f, 1.0f, 1.0f};

// Refusals are said once per camera name (the pool is a limit callers must respect).
void RefuseOnce(const char* what, const char* name) {
    static uint64_t said[64] = {};
    static uint32_t count = 0;
    // The key mixes the name's hash with the address of the message, so one camera can be reported
    // once for each kind of refusal.
    const uint64_t key = StringHash64NoCase(name != nullptr ? name : "") ^ uint64_t(uintptr_t(what));
    for (uint32_t i = 0; i < count; ++i)
        if (said[i] == key) return;
    // The table holds 64 pairs. A pair that finds it full is printed but not remembered.
    if (count < 64) said[count++] = key;
    tb::DebugPrintf("camera: '%s': %s\n", name != nullptr ? name : "?", what);
}

fxBlendEntry* TakeEntry(const char* name) {
    // The pool is shared and can run out, so callers must take a null result as a refusal and
    // leave their lists as they were.
    fxBlendEntry* e = fxBlendEntry_Take();
    if (e == nullptr) {
        RefuseOnce("no free blend entry: refused", name);
        return nullptr;
    }
    fxBlendEntry_Init(e, kFxTag_Camera);
    return e;
}

bool NameMatches(const char* pattern, const char* name) {
    return pattern != nullptr && name != nullptr && WildcardMatchNoCase(name, pattern);
}

// Whether any name of a pattern list matches.
bool AnyMatches(const dc::Array<const char*>& patterns, const WadDataView& view, const char* name) {
    uint32_t count = 0;
    // The patterns are resolved through the view, so it has to be the view of the data block that
    // holds them. Filter passes a different one for the camera's, the primary camera's and the
    // global transitions.
    const char* const* items = view.Elements(patterns, &count);
    for (uint32_t i = 0; items != nullptr && i < count; ++i)
        if (NameMatches(view.Text(items[i]), name)) return true;
    return false;
}

void WriteToClient(Client* client, const Mat44& m) {
    client->transform.local = m;
    TransformGeneration_Advance();
    client->transform.node.MarkChanged();
}

float FocusHeading(const Mat44& m) {
    // Row 2 is the forward axis and gives the heading while it has a usable horizontal part.
    // Within about 1.1 degrees of straight up or down its x and z are too small for a steady
    // angle, so the side axis in row 0 is used. For a pure turn of 90 degrees row 2 is (1, 0, 0)
    // and row 0 is (0, 0, -1), and both branches give 90.
    const float fy = Vec4_GetY(m.r[2]);
    if (fy > 0.9998f || fy < -0.9998f)
        return std::atan2(-Vec4_GetZ(m.r[0]), Vec4_GetX(m.r[0])) * kBlenderRadToDeg;
    return std::atan2(Vec4_GetX(m.r[2]), Vec4_GetZ(m.r[2])) * kBlenderRadToDeg;
}

} // namespace

float Camera_TargetActivatedHysteresis() {
    const dc::tCameraGlobals* g = Camera_Globals();
    const float h = g != nullptr ? g->TargetActivatedHysteresis : 0.0f;
    // A NaN fails both comparisons and so falls through to the error path, like any value out of
    // range.
    if (h >= 0.0f && h <= 0.999f) return h;
    static bool said = false;
    if (!said) tb::DebugPrintf("camera: data error: TargetActivatedHysteresis %g is outside [0, 0.999]\n", h);
    said = true;
    // Finite values are clamped, so 1.5 becomes 0.999 and -0.2 becomes 0. NaN and infinity become
    // 0, since clamping would let a NaN through.
    return std::clamp(std::isfinite(h) ? h : 0.0f, 0.0f, 0.999f);
}

// --- life ---------------------------------------------------------------------------------------

Blender::Blender() : blender::Blender(0, 0) {
    // The states come from the camera heap; before the camera set-up made one (tests), from the
    // heap that is current.
    HeapZone* heap = Camera_Module().heap != nullptr ? Camera_Module().heap : Mem_GetCurrentHeap();
    if (!InitStatePool(heap, kStateBlockBytes, 16))
        tb::DebugPrintf("camera: the blender has no state pool; no camera state can be made\n");
    // The output camera: a client of its own over the built-in default record.
    outputRecord_ = new (std::nothrow) dc::tCamera{};
    // Each allocation here may fail and leave outputClient_ null. The blender still exists then,
    // which is why the later uses of the output client test it first.
    if (outputRecord_ != nullptr) {
        Camera_InitDefaultRecord(outputRecord_);
        if (CameraParm_InitDefault(&outputParm_, "CAM_Output", outputRecord_))
            outputClient_ = new (std::nothrow) Client(&outputParm_, nullptr);
    }
    if (outputClient_ != nullptr && !outputClient_->MakeOwnData())
        tb::DebugPrintf("camera: the output camera has no record of its own\n");
    for (int32_t i = 0; i < 2; ++i)
        if (View* view = GetView(i); view != nullptr && outputClient_ != nullptr)
            view->PushClient(outputClient_, 0);
    // The view's own visibility has to be read before SetViewsShown hides it, otherwise false
    // would be remembered and view 0 would stay hidden once the blender runs.
    if (View* view = GetView(0)) view0Visible_ = view->Visible;
    SetViewsShown(false);
    rendererRecord_.object = outputClient_;
    Reset();
}

Blender::~Blender() {
    // Reset empties the stack and thereby destroys the states whose last reference was an entry.
    // The loop after it takes the states that something else still refers to.
    Reset();
    while (stateHead != nullptr) DestroyState(static_cast<State*>(stateHead));
    if (outputClient_ != nullptr) {
        // The views were given this client in the constructor and must let go of it before it is
        // deleted. The record goes last, because the client was built over a parameter block that
        // refers to it.
        for (int32_t i = 0; i < 2; ++i)
            if (View* view = GetView(i)) view->RemoveClient(outputClient_);
        delete outputClient_;
    }
    delete outputRecord_;
}

bool Blender_Construct() {
    // A second call keeps the existing blender and reports success, so callers need not know who
    // came first.
    if (g_blender != nullptr) return true;
    g_blender = new (std::nothrow) Blender();
    if (g_blender == nullptr) tb::DebugPrintf("camera: no memory for the camera blender\n");
    return g_blender != nullptr;
}

void Blender_Destroy() {
    // The pointer is cleared after the destructor has run, so Blender_Get still answers with the
    // blender while its states are being torn down.
    delete g_blender;
    g_blender = nullptr;
}

Blender* Blender_Get() {
    return g_blender;
}

void Blender::SetViewsShown(bool shown) {
    // View 0 is shown when both the blender and the stored wish allow it; view 1 follows the
    // blender alone.
    if (View* view = GetView(0)) view->Visible = shown && view0Visible_;
    if (View* view = GetView(1)) view->Visible = shown;
}

void Blender::ResetTracking() {
    lastFocus_ = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    velocity_ = Vec4_Zero();
    heading_ = headingRate_ = moved_ = speed_ = 0.0f;
    soft_ = OrbitOffsets{};
    control_ = ControlState{};
}

// Brings everything but the run state back to its start, so callers set runState_ themselves
// afterwards. The names become "None", which is then the text that transition and tween-override
// patterns are matched against while no camera is primary.
void Blender::Reset() {
    std::strcpy(primaryName_, "None");
    std::strcpy(previousPrimaryName_, "None");
    // Submissions go first, so that removing the stack entries has no bound submissions left to
    // unhook. Each RemoveEntry moves top_ on, which is what ends the loop.
    ReleaseSubmissions();
    while (top_ != nullptr) RemoveEntry(top_);
    while (requests_ != nullptr) {
        fxBlendEntry* e = requests_;
        requests_ = e->next;
        fxBlendEntry_Release(e);
    }
    aggression_ = 0.0f;
    pendingTransformSet_ = false;
    cut_ = 0;
    outputMatrix_ = unconstrainedMatrix_ = Mat44_Identity();
    firstFrame_ = 1;
    ResetTracking();
    output_ = camera::Frame{};
    previousOutput_ = output_;
    primaryCamera_ = nullptr;
    primaryState_ = nullptr;
    zonesEnabled_ = true;
    frameReset_ = 1;
    activeTargetFrames_ = runningFrames_ = noPlayerUpdates_ = 0;
    recenterDistance_ = recenterTime_ = 0.0f;
    frameFlags_ = 0;
    outputElevation_ = outputRotation_ = 0.0f;
    pendingScriptCount_ = 0;
}

// Drops the stack, requests and submissions like Reset, but leaves the output frame and matrix,
// the player tracking, the soft offsets and the previous primary name. The view therefore stays
// where it was until new cameras are weighted.
void Blender::EndTransition() {
    std::strcpy(primaryName_, "None");
    ReleaseSubmissions();
    while (top_ != nullptr) RemoveEntry(top_);
    while (requests_ != nullptr) {
        fxBlendEntry* e = requests_;
        requests_ = e->next;
        fxBlendEntry_Release(e);
    }
    aggression_ = 0.0f;
    pendingTransformSet_ = false;
    cut_ = 0;
    primaryCamera_ = nullptr;
    primaryState_ = nullptr;
}

void Blender::Start() {
    if (runState_ != kRunIdle) return;
    runState_ = kRunStarting;
    noPlayerUpdates_ = 0;
    runningWithoutPlayer_ = false;
    // Names a primary camera before any state exists, so primaryState_ stays null here.
    // SetPrimaryState fills in both, and the name, when the first state gets weight.
    primaryCamera_ = FindDefaultCamera();
}

void Blender::Stop() {
    if (runState_ == kRunIdle) return;
    // Reset comes before the idle state is set, and Start can then begin from a clean stack.
    // Calling this while idle does nothing.
    Reset();
    runState_ = kRunIdle;
    runningWithoutPlayer_ = false;
    SetViewsShown(false);
}

// Runs the start-up again without dropping the stack or the requests. The views are hidden until
// EnterRunning shows them.
void Blender::Restart() {
    if (runState_ == kRunIdle) return;
    runState_ = kRunStarting;
    noPlayerUpdates_ = 0;
    runningWithoutPlayer_ = false;
    SetViewsShown(false);
}

void Blender::SetViewVisible(bool on) {
    // The wish is stored in every run state but reaches the view at once just while running.
    // Otherwise EnterRunning applies it through SetViewsShown.
    view0Visible_ = on;
    if (runState_ == kRunRunning)
        if (View* view = GetView(0)) view->Visible = on;
}

bool Blender::HasActiveCameraTarget() {
    // This counts as well as answers, so it is meant to be called once per update: the first call
    // with a target gives 1 and false, the second gives 2 and true. One call without a target
    // starts the count over.
    if (Host().playerExists() && Host().playerHasCameraTarget())
        ++activeTargetFrames_;
    else
        activeTargetFrames_ = 0;
    return activeTargetFrames_ >= 2;
}

float Blender::GetAggressionBlend() const {
    const float threshold = Camera_AggressionThreshold();
    // A threshold of 0 or less means full blend, which also keeps the division below from meeting
    // a zero. Below the threshold the ratio is eased: aggression 2 against a threshold of 8 feeds
    // 0.25 to Ease.
    if (threshold <= 0.0f || aggression_ >= threshold) return 1.0f;
    return Ease(aggression_ / threshold, Camera_AggressionEaseIn(), Camera_AggressionEaseOut());
}

float Blender::GetRecenterDistance() const {
    // The recenter-on-turn flag is the soldier's; without one only the distance counts.
    return moved_;
}

void Blender::BroadcastTargetRemoved(goGameObject* object) {
    for (State* s = FirstState(); s != nullptr; s = NextState(s)) s->Targets.DropObject(object);
}

void Blender::ReleaseTarget(const Target* target) {
    for (State* s = FirstState(); s != nullptr; s = NextState(s)) s->Targets.ReleaseTarget(target);
}

void Blender::BroadcastPause(int32_t value) {
    for (State* s = FirstState(); s != nullptr; s = NextState(s)) s->OnPause(value, IsRunning());
}

void Blender::OnTeleport(goGameObject* object, const Mat44& oldWorld, const Mat44& newWorld) {
    (void)object;
    // A move outside the running state is ignored. Otherwise the transform waits for the next
    // Evaluate, which applies it to the output and to each state before the player is tracked.
    if (runState_ != kRunRunning) return;
    Mat44 inverse;
    // For pure moves from x = 10 to x = 50, a camera at x = 12 goes to 2 in the old object's space
    // and then to 52, so it keeps its offset from the object.
    Mat44_InverseAffine(&inverse, oldWorld);
    // The old world undone, then the new one (row vectors: p × inverse(old) × new).
    Mat44::Mul(inverse, pendingTransform_, newWorld);
    pendingTransformSet_ = true;
    // Tells readers of cutReported_ that the view jumps this frame and is not a continuous motion.
    cut_ = 1;
}

// --- the state list -----------------------------------------------------------------------------

State* Blender::FirstState() const {
    return static_cast<State*>(stateHead);
}

State* Blender::NextState(const State* state) const {
    return static_cast<State*>(state->next);
}

State* Blender::FindState(const Client* camera) const {
    for (State* s = FirstState(); s != nullptr; s = NextState(s))
        if (s->CameraClient() == camera) return s;
    return nullptr;
}

State* Blender::CreateTrackToFrameState(Client* camera, bool tweenFlag) {
    // Null when no state could be made. The new state has no stack entry yet, so a caller that
    // fails to push one must pass it to DropState, or it would stay in the list unused.
    State* state = camera::CreateState(this, camera, tweenFlag);
    if (state == nullptr) return nullptr;
    AppendState(state);
    Host().stateConstructed(camera, state, camera->GetEffectiveType() == kTrackToFrameCamera);
    // The script client is queued here and started at the end of the next Match, when the stack is
    // settled. The queue is fixed in size, and a client beyond it is not added.
    if (camera->scriptClient != nullptr && pendingScriptCount_ < int32_t(std::size(pendingScripts_)))
        pendingScripts_[pendingScriptCount_++] = camera;
    return state;
}

void Blender::DestroyState(State* state) {
    // The primary pointers are cleared before the base class destroys the state, so that the next
    // Filter or Weight does not read a dead one. The primary name stays, and transitions can still
    // match on the camera that has just gone.
    if (state == primaryState_) {
        primaryState_ = nullptr;
        primaryCamera_ = nullptr;
    }
    blender::Blender::DestroyState(state);
}

void Blender::DropState(State* state) {
    // A state can serve several stack entries, for example a fading one and a new one for the same
    // camera. It is destroyed when the last reference has gone.
    if (state->referenceCount == 0) DestroyState(state);
}

Client* Blender::FindDefaultCamera() const {
    Client* best = nullptr;
    // A player camera orbits the hero: without one it is no default.
    const bool player = Host().playerExists();
    // Keeps the highest priority seen. The comparison is strict, so among equals the camera listed
    // first wins.
    const auto consider = [&best, player](goClient* c) {
        Client* camera = c != nullptr ? Client_Of(c) : nullptr;
        if (camera == nullptr || camera->data == nullptr) return;
        if (!player && camera->data->CameraType == kPlayerCamera) return;
        if (best == nullptr || camera->data->Priority > best->data->Priority) best = camera;
    };
    for (uint32_t i = 0; i < Camera_DefaultCameraCount(); ++i) {
        const CameraRegistryEntry* entry = CameraRegistry_FindByName(Camera_DefaultCamera(i));
        if (entry == nullptr) continue;
        if (entry->group != nullptr) {
            // A default name may stand for a set, and then each of the set's cameras competes by
            // its own priority. The set's priority plays no part here, unlike in
            // SubmitRegistryEntry.
            const auto* set = static_cast<const dc::tCameraSet*>(entry->group);
            const WadDataView view = WadDataView_Holding(set);
            for (uint32_t k = 0; k < CameraSet_CameraCount(set, view); ++k)
                if (const CameraRegistryEntry* inner =
                        CameraRegistry_FindByName(CameraSet_CameraName(set, k, view)))
                    consider(inner->camera);
        } else {
            consider(entry->camera);
        }
    }
    return best;
}

// --- submissions ----------------------------------------------------------------------------------

fxBlendEntry* Blender::FindSubmission(const Client* camera) const {
    for (fxBlendEntry* s = submissions_; s != nullptr; s = s->next)
        if (CameraOf(s) == camera) return s;
    return nullptr;
}

void Blender::InsertSubmission(fxBlendEntry* s) {
    // The list runs from the highest priority down, and a new submission goes in front of older
    // ones of equal priority: 20 put into 30, 20, 10 lands right after the 30. Match relies on the
    // order to place high priorities on the stack first.
    fxBlendEntry* before = submissions_;
    fxBlendEntry* after = nullptr;
    while (before != nullptr && before->requestedPriority > s->requestedPriority) {
        after = before;
        before = before->next;
    }
    s->next = before;
    s->prev = after;
    if (before != nullptr) before->prev = s;
    if (after != nullptr)
        after->next = s;
    else
        submissions_ = s;
}

fxBlendEntry* Blender::SubmitCamera(Client* camera, int64_t priority, float weight, const dc::tTween& tweenIn,
                                    const dc::tTween& tweenOut, lua_State* L) {
    if (camera == nullptr || camera->data == nullptr) return nullptr;
    // A camera has at most one submission per step. Asking again adds to the weight when the
    // camera is field-blended, so overlapping asks of 1 and 0.5 give 1.5; for other cameras it
    // changes nothing. The first ask keeps its priority and tweens.
    if (fxBlendEntry* existing = FindSubmission(camera)) {
        if (camera->IsFieldBlended()) RequestWeight(existing) += weight;
        return existing;
    }
    fxBlendEntry* s = TakeEntry(camera->name);
    if (s == nullptr) return nullptr;
    fxBlenderTarget target;
    target.Init(camera->name, camera->data, camera, camera->owner, Client_GetWadContext(camera->owner), L);
    std::memcpy(s->name, target.name, sizeof s->name);
    s->refs = target.refs;
    // Set after the copy of the target's refs, because CameraOf reads the camera from here and
    // FindSubmission depends on it.
    s->refs.ownerClient = camera;
    s->tweenIn = tweenIn;
    s->tweenOut = tweenOut.Time < 0.0f ? camera->data->TweenOut : tweenOut;
    s->requestedPriority = priority;
    Group(s) = priority;
    RequestWeight(s) = weight;
    // With no tween-in time the camera counts as fully arrived from the start.
    Progress(s) = tweenIn.Time <= 0.0f ? 1.0f : 0.0f;
    Live(s) = 1;
    // A camera that may cover the view partly, by its blend or by a fade-out, is marked dynamic.
    // PriorityFilter then does not let it push out the cameras below, which may still show
    // through.
    Dynamic(s) = camera->HasDynamicBlend() || s->tweenOut.Time >= 0.0f ? 1 : 0;
    SetBound(s, nullptr);
    // The first user word is where Filter stores the transition it picks.
    s->user[0] = nullptr;
    InsertSubmission(s);
    return s;
}

void Blender::SubmitRegistryEntry(const CameraRegistryEntry* entry, goGameObject* object, wadContext* context,
                                  float weight, const dc::tTween* tweenIn, const dc::tTween* tweenOut,
                                  int64_t setPriority, bool inSet) {
    // Names without a registry entry end here silently, so callers can pass a lookup result
    // straight in.
    if (entry == nullptr) return;
    if (entry->group != nullptr) {
        const auto* set = static_cast<const dc::tCameraSet*>(entry->group);
        const WadDataView view = WadDataView_Holding(set);
        // Set members get the set's priority times the unit plus their own, so a set of priority 3
        // with cameras 5 and 7 gives 3 units + 5 and 3 units + 7. The set places the group among
        // other cameras and the camera's priority orders it inside. A camera on its own gets its
        // priority times the unit.
        const int64_t priority = int64_t(set->Priority) * kPriorityUnit;
        for (uint32_t k = 0; k < CameraSet_CameraCount(set, view); ++k) {
            const char* name = CameraSet_CameraName(set, k, view);
            if (name == nullptr) continue;
            const CameraRegistryEntry* inner = CameraRegistry_Find(StringHash64NoCase(name), context);
            // A set naming a set goes one level down only: data cannot make the walk endless.
            if (inner != nullptr && inner->group == nullptr)
                SubmitRegistryEntry(inner, object, context, weight, tweenIn, tweenOut, priority, true);
        }
        return;
    }
    Client* camera = entry->camera != nullptr ? Client_Of(entry->camera) : nullptr;
    if (camera == nullptr || camera->data == nullptr) return;
    const int64_t priority =
        inSet ? setPriority + camera->data->Priority : int64_t(camera->data->Priority) * kPriorityUnit;
    const dc::tTween in = tweenIn != nullptr ? *tweenIn : DefaultTweenIn(camera->data);
    (void)SubmitCamera(camera, priority, weight, in, tweenOut != nullptr ? *tweenOut : kNoTweenOut, nullptr);
}

void Blender::SubmitCameraByHash(uint64_t nameHash, goGameObject* object, wadContext* context, float weight,
                                 const dc::tCameraSet* set, int64_t setPriority) {
    // An object's own camera goes before a registered one of the same name. Once the object has
    // it, the registry is not asked, even when that camera has no data and nothing is submitted.
    if (object != nullptr) {
        if (goClient* found = goGameObject_FindCameraByHash(object, nameHash)) {
            Client* camera = Client_Of(found);
            if (camera != nullptr && camera->data != nullptr) {
                const int64_t priority = set != nullptr ? setPriority + camera->data->Priority
                                                        : int64_t(camera->data->Priority) * kPriorityUnit;
                (void)SubmitCamera(camera, priority, weight, DefaultTweenIn(camera->data), kNoTweenOut,
                                   nullptr);
            }
            return;
        }
    }
    SubmitRegistryEntry(CameraRegistry_Find(nameHash, context), object, context, weight, nullptr, nullptr,
                        setPriority, set != nullptr);
}

bool Blender::SubmitCameraByName(uint64_t nameHash, const dc::tActionCamera& action, goGameObject* first,
                                 goGameObject* second, const dc::tCameraSet* set, int64_t setPriority) {
    // The first object that has the camera decides the result, so the second is asked when the
    // first is null or lacks it. A camera without data ends the search with false.
    for (goGameObject* object : {first, second}) {
        if (object == nullptr) continue;
        if (goClient* found = goGameObject_FindCameraByHash(object, nameHash)) {
            Client* camera = Client_Of(found);
            if (camera == nullptr || camera->data == nullptr) return false;
            const int64_t priority = set != nullptr ? setPriority + camera->data->Priority
                                                    : int64_t(camera->data->Priority) * kPriorityUnit;
            return SubmitCamera(camera, priority, 1.0f, action.TweenIn, action.TweenOut, nullptr) != nullptr;
        }
    }
    const CameraRegistryEntry* entry = CameraRegistry_Find(nameHash, nullptr);
    if (entry == nullptr) return false;
    SubmitRegistryEntry(entry, nullptr, nullptr, 1.0f, &action.TweenIn, &action.TweenOut, setPriority,
                        set != nullptr);
    // True here says that the name was found in the registry. Whether any camera was submitted is
    // not reported, since SubmitRegistryEntry returns nothing.
    return true;
}

Client* Blender::StartCameraByName(const char* name, const dc::tTween* tweenIn, const dc::tTween* tweenOut) {
    // Takes a single camera and not a set: an entry without a camera gives null. The submission
    // ends with the next request step, so a caller that wants to hold the camera repeats the call
    // or uses StartCameraRequest.
    const CameraRegistryEntry* entry = CameraRegistry_FindByName(name);
    Client* camera = entry != nullptr && entry->camera != nullptr ? Client_Of(entry->camera) : nullptr;
    if (camera == nullptr || camera->data == nullptr) return nullptr;
    const dc::tTween in = tweenIn != nullptr ? *tweenIn : DefaultTweenIn(camera->data);
    (void)SubmitCamera(camera, int64_t(camera->data->Priority) * kPriorityUnit, 1.0f, in,
                       tweenOut != nullptr ? *tweenOut : kNoTweenOut, nullptr);
    return camera;
}

Client* Blender::StartAnimatedCamera(const char* animation, const dc::tActionCameraObject* overrides,
                                     const dc::tTween* tweenIn, const dc::tTween* tweenOut) {
    // Unlike the other starts this one makes its own state and pushes it on the stack directly,
    // skipping submissions and Filter. Later frames keep such a state through Gather, which
    // resubmits states that report IsCombat.
    if (animation == nullptr || animation[0] == '\0') return nullptr;
    // The state keeps no record without a node animation, so a local one will do.
    dc::tActionCameraObject record;
    if (overrides != nullptr)
        record = *overrides;
    else
        ActionCameraObject_InitDefault(&record);
    Rig* rig = Rig_New(record);
    if (rig == nullptr) return nullptr;
    ++rig->RefCount; // held across the state's construction
    CombatState* state = NewState<CombatState>(this, rig, record, StringHash64NoCase(animation),
                                               Host().playerObject(), nullptr);
    Client* camera = rig->Camera;
    if (state == nullptr || rig->PlayerCount == 0 || camera == nullptr) {
        if (state != nullptr) {
            // The state is put into the list before it is destroyed, so that it leaves by the same
            // path as any other state.
            AppendState(state);
            DestroyState(state);
        }
        Rig_Release(rig);
        return nullptr;
    }
    Rig_Release(rig);
    AppendState(state);
    const int64_t priority = int64_t(record.Priority) * kPriorityUnit;
    const dc::tCamera* data = camera->data;
    const dc::tTween in = tweenIn != nullptr ? *tweenIn
                          : data != nullptr  ? dc::tTween{data->DefaultTweenTime, data->DefaultEaseIn,
                                                         data->DefaultEaseOut, 1.0f, 1.0f}
                                             : dc::tTween{0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    // Without an explicit tween-out the entry gets a time of 0 and not -1, so it counts as having
    // a fade, one that finishes as soon as it starts.
    const dc::tTween out = tweenOut != nullptr ? *tweenOut : dc::tTween{0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    // The state exists without an entry until this succeeds. On failure it is destroyed here, as
    // no entry would ever do it.
    if (PushEntry(FindInsertionPoint(priority, false), state, priority, 1.0f, in, out) == nullptr) {
        DestroyState(state);
        return nullptr;
    }
    return camera;
}

namespace {
bool RequestMatches(const fxBlendEntry* e, const char* name, goGameObject* object, wadContext* context) {
    // A null object or context in the query matches any, while the name is required and compared
    // without case. The first match in list order is the one that is started, stopped or weighted.
    if (name == nullptr || strcasecmp(e->name, name) != 0) return false;
    if (object != nullptr && e->refs.gameObject != object) return false;
    return context == nullptr || e->refs.package == context;
}
} // namespace

void Blender::StartCameraRequest(const char* name, goGameObject* object, wadContext* context) {
    fxBlendEntry* last = nullptr;
    // While searching, last trails one step behind, so after a search without a match it is the
    // tail and the new request can be appended.
    for (fxBlendEntry* e = requests_; e != nullptr; last = e, e = e->next) {
        if (!RequestMatches(e, name, object, context)) continue;
        // Repeated starts share one entry and add to its count, so each start needs its own stop.
        // Three starts and two stops leave the request in place.
        ++RefCount(e);
        return;
    }
    fxBlendEntry* e = TakeEntry(name);
    if (e == nullptr) return;
    // The current context is filled in after the search, so a null context can still match a
    // request made for any context.
    if (context == nullptr)
        if (wadServer* wads = wadServer_Get()) context = wads->CurrentWad();
    fxBlendEntry_InitNamed(e, name, object, context);
    e->sourceTag = kFxTag_Camera;
    RefCount(e) = 1;
    RequestWeight(e) = 1.0f;
    e->next = nullptr;
    e->prev = last;
    if (last != nullptr)
        last->next = e;
    else
        requests_ = e;
}

void Blender::StopCameraRequest(const char* name, goGameObject* object, wadContext* context) {
    for (fxBlendEntry* e = requests_; e != nullptr; e = e->next) {
        if (!RequestMatches(e, name, object, context)) continue;
        // The entry stays while other holders remain. A stop that matches nothing falls out of the
        // loop without effect.
        if (--RefCount(e) > 0) return;
        if (e->prev != nullptr)
            e->prev->next = e->next;
        else
            requests_ = e->next;
        if (e->next != nullptr) e->next->prev = e->prev;
        fxBlendEntry_Release(e);
        return;
    }
}

void Blender::SetCameraRequestWeight(const char* name, goGameObject* object, wadContext* context,
                                     float weight) {
    for (fxBlendEntry* e = requests_; e != nullptr; e = e->next)
        if (RequestMatches(e, name, object, context)) {
            RequestWeight(e) = weight;
            return;
        }
}

void Blender::ReleaseSubmissions() {
    while (submissions_ != nullptr) {
        fxBlendEntry* s = submissions_;
        submissions_ = s->next;
        fxBlendEntry_Release(s);
    }
}

void Blender::ReleaseCamera(Client* camera) {
    // The next pointer is read before the removal, since RemoveEntry gives the entry back to the
    // pool. Requests are left alone: they hold a name, not this client, and are looked up again at
    // the next Gather.
    for (fxBlendEntry* e = top_; e != nullptr;) {
        fxBlendEntry* next = e->next;
        if (CameraOf(e) == camera) RemoveEntry(e);
        e = next;
    }
    for (fxBlendEntry* s = submissions_; s != nullptr;) {
        fxBlendEntry* next = s->next;
        if (CameraOf(s) == camera) {
            if (s->prev != nullptr)
                s->prev->next = s->next;
            else
                submissions_ = s->next;
            if (s->next != nullptr) s->next->prev = s->prev;
            fxBlendEntry_Release(s);
        }
        s = next;
    }
    // primaryCamera_ can name a camera without a state, as Start leaves it, so destroying states
    // does not cover this case.
    if (primaryCamera_ == camera) primaryCamera_ = nullptr;
}

void Blender::ReleaseWadContext(wadContext* context) {
    (void)ReleaseDynamicTargetsOfPackage(context);
    // A stack entry goes when its state says that it depended on the context. Requests and
    // submissions are compared by the package they recorded. All three lists must let go before
    // the context's data does.
    for (fxBlendEntry* e = top_; e != nullptr;) {
        fxBlendEntry* next = e->next;
        if (StateOf(e) != nullptr && StateOf(e)->ReleaseContext(context)) RemoveEntry(e);
        e = next;
    }
    for (fxBlendEntry* e = requests_; e != nullptr;) {
        fxBlendEntry* next = e->next;
        if (e->refs.package == context) {
            if (e->prev != nullptr)
                e->prev->next = e->next;
            else
                requests_ = e->next;
            if (e->next != nullptr) e->next->prev = e->prev;
            fxBlendEntry_Release(e);
        }
        e = next;
    }
    for (fxBlendEntry* s = submissions_; s != nullptr;) {
        fxBlendEntry* next = s->next;
        if (s->refs.package == context) {
            if (s->prev != nullptr)
                s->prev->next = s->next;
            else
                submissions_ = s->next;
            if (s->next != nullptr) s->next->prev = s->prev;
            fxBlendEntry_Release(s);
        }
        s = next;
    }
}

void Blender::ResubmitState(State* state) {
    fxBlendEntry* e = top_;
    while (e != nullptr && StateOf(e) != state) e = e->next;
    // A state without a stack entry has nothing to renew, and a camera already submitted this step
    // needs no second submission. Entry and submission then meet in Match, which would otherwise
    // find no submission and let the entry fade or lapse.
    if (e == nullptr || FindSubmission(state->CameraClient()) != nullptr) return;
    fxBlendEntry* s = TakeEntry(e->name);
    if (s == nullptr) return;
    std::memcpy(s->name, e->name, sizeof s->name);
    s->refs = e->refs;
    s->refs.ownerClient = state->CameraClient();
    s->requestedPriority = e->requestedPriority;
    // The entry's requested priority is passed on unchanged, so that Match finds the same place on
    // the stack and keeps the entry where it is.
    Group(s) = e->requestedPriority;
    s->tweenIn = e->tweenIn;
    s->tweenOut = e->tweenOut;
    RequestWeight(s) = 1.0f;
    Progress(s) = s->tweenIn.Time <= 0.0f ? 1.0f : 0.0f;
    Live(s) = 1;
    Dynamic(s) = state->CameraClient() != nullptr && state->CameraClient()->HasDynamicBlend() ? 1 : 0;
    InsertSubmission(s);
}

void Blender::BeginFadeOut(State* state) {
    for (fxBlendEntry* e = top_; e != nullptr; e = e->next)
        if (StateOf(e) == state && e->tweenOut.Time >= 0.0f) {
            Fading(e) = 1;
            e->tweenOutElapsed = 0.0f;
        }
}

void Blender::CancelFadeOut(State* state) {
    for (fxBlendEntry* e = top_; e != nullptr; e = e->next)
        if (StateOf(e) == state) {
            // Clearing the flag alone would not be enough: Weight sets it again for an entry that
            // is no longer held and has a tween-out time. The -1 rules that out.
            Fading(e) = 0;
            e->tweenOut.Time = -1.0f;
        }
}

// --- the stack ------------------------------------------------------------------------------------

State* BlendEntry_State(const fxBlendEntry* e) {
    return e != nullptr ? StateOf(e) : nullptr;
}

// The record rides in the entry's second user word: the first is the submissions' transition.
const void* BlendEntry_Record(const fxBlendEntry* e) {
    return e != nullptr ? e->user[1] : nullptr;
}

void BlendEntry_SetRecord(fxBlendEntry* e, const void* record) {
    if (e != nullptr) e->user[1] = const_cast<void*>(record);
}

bool BlendEntry_FadingOut(const fxBlendEntry* e) {
    // Answers from the phase, which Weight sets, and not from the flag that BeginFadeOut sets.
    // Between the two an entry is asked to fade but does not yet report it.
    return e != nullptr && e->phase == kPhaseFading;
}

void BlendEntry_ClearFade(fxBlendEntry* e) {
    if (e != nullptr) Fading(e) = 0;
}

void BlendEntry_CancelFade(fxBlendEntry* e) {
    if (e == nullptr) return;
    Fading(e) = 0;
    e->tweenOut.Time = -1.0f;
}

int32_t Blender::StackCount() const {
    int32_t n = 0;
    for (const fxBlendEntry* e = top_; e != nullptr; e = e->next) ++n;
    return n;
}

fxBlendEntry* Blender::FindInsertionPoint(int64_t priority, bool fieldBlended) const {
    // Finds the entry a new one should go in front of. Null means the bottom, because the stack is
    // empty or the search passed every entry.
    const int64_t k = KeyOf(priority, fieldBlended);
    for (fxBlendEntry* e = top_; e != nullptr; e = e->next) {
        // Walking down from the top, the first entry whose key is not above the new one marks the
        // place. With keys 20 and 10 on the stack, a new 14 goes in front of the 10, provided that
        // the 20 can be passed.
        if (KeyOf(e->requestedPriority, FieldBlendedOf(e)) <= k) return e;
        bool passable = false;
        // A higher-priority entry is passed when some member of its group is fading, held or
        // marked to fade. If none is, the group has lost its claim and the new camera goes on top
        // of it despite the lower priority. Both directions are scanned to cover the whole group.
        for (const fxBlendEntry* m = e; m != nullptr && Group(const_cast<fxBlendEntry*>(m)) == Group(e);
             m = m->prev)
            passable = passable || m->phase == kPhaseFading || Held(m) || m->fed != 0;
        for (const fxBlendEntry* m = e->next; m != nullptr && m->sortPriority == e->sortPriority; m = m->next)
            passable = passable || m->phase == kPhaseFading || Held(m) || m->fed != 0;
        if (!passable) return e;
    }
    return nullptr;
}

fxBlendEntry* Blender::PushEntry(fxBlendEntry* at, State* state, int64_t priority, float weight,
                                 const dc::tTween& tweenIn, const dc::tTween& tweenOut) {
    fxBlendEntry* e = fxBlendEntry_Take();
    if (e == nullptr) {
        RefuseOnce("no free blend entry for the stack: refused", state->Name());
        return nullptr;
    }
    fxBlendEntry_InitFromState(e, state, weight, priority, kFxTag_Camera);
    const bool fieldBlended = state->CameraClient() != nullptr && state->CameraClient()->IsFieldBlended();
    e->tweenIn = tweenIn;
    e->tweenOut = tweenOut;
    // Joins the group of the entry in front of which it goes when priority and blend kind agree
    // and that entry has not started to fade. As it is linked right next to it, groups stay
    // contiguous, which Weight and Compose rely on when they collect members by walking
    // neighbours.
    const bool join = at != nullptr && at->requestedPriority == priority && at->phase >= kPhaseNotHeld &&
                      FieldBlendedOf(at) == fieldBlended;
    if (join) {
        Group(e) = Group(at);
        if (fieldBlended) {
            // Weight advances a field-blended group by the timer of its first entry, and the new
            // entry becomes that first one. It has to take over the elapsed time and tweens, or a
            // group that was fully in would start again from 0.
            e->tweenInElapsed = at->tweenInElapsed;
            e->tweenIn = at->tweenIn;
            e->tweenOut = at->tweenOut;
        }
    } else {
        // A new number makes the entry a group of its own, even next to one of equal priority that
        // could not be joined. When its tween has no length the view jumps, so a cut is recorded.
        Group(e) = ++groupCounter_;
        if (e->tweenIn.Time == 0.0f) cut_ = 1;
    }
    // The phase, weights and flags are set after the general initialisation so that the entry
    // starts as held. LoadState later overwrites phase and elapsed times with saved ones.
    e->requestedPriority = priority;
    e->phase = kPhaseHeld;
    RefCount(e) = 0;
    RequestWeight(e) = weight;
    Progress(e) = e->tweenIn.Time <= 0.0f ? 1.0f : 0.0f;
    Dynamic(e) = state->WeightIsDynamic || e->tweenOut.Time >= 0.0f ? 1 : 0;
    Fading(e) = 0;
    e->flags[kFxEntryFlagStarted] = 1;
    if (at != nullptr) {
        // Linked in front of at, or behind bottom_ when at is null. top_ and bottom_ are both
        // kept, because Weight starts at one and Compose at the other.
        e->next = at;
        e->prev = at->prev;
        if (at->prev != nullptr)
            at->prev->next = e;
        else
            top_ = e;
        at->prev = e;
    } else {
        e->next = nullptr;
        e->prev = bottom_;
        if (bottom_ != nullptr)
            bottom_->next = e;
        else
            top_ = e;
        bottom_ = e;
    }
    return e;
}

void Blender::UnlinkStack(fxBlendEntry* e) {
    if (e->prev != nullptr)
        e->prev->next = e->next;
    else
        top_ = e->next;
    if (e->next != nullptr)
        e->next->prev = e->prev;
    else
        bottom_ = e->prev;
    e->next = e->prev = nullptr;
}

void Blender::RemoveEntry(fxBlendEntry* e) {
    // Unhooks the entry from the stack and from bound submissions before it returns to the pool,
    // since a pooled entry may be handed out again with other contents.
    UnlinkStack(e);
    for (fxBlendEntry* s = submissions_; s != nullptr; s = s->next)
        if (Bound(s) == e) SetBound(s, nullptr);
    State* state = StateOf(e);
    // The entry's reference goes before DropState asks for the count, and DropState comes last
    // because it can destroy the state.
    if (state != nullptr) state->DropReference();
    e->state = nullptr;
    fxBlendEntry_Release(e);
    if (state != nullptr) DropState(state);
}

void Blender::RemoveBelow(fxBlendEntry* e) {
    for (fxBlendEntry* m = e; m != nullptr;) {
        fxBlendEntry* next = m->next;
        // A held entry is still asked for this frame, so it stays with no share and need not be
        // built again when the cover lifts. The others cannot be seen any more and are removed.
        if (m->phase == kPhaseHeld)
            StackWeight(m) = 0.0f;
        else
            RemoveEntry(m);
        m = next;
    }
}

// --- the request step -----------------------------------------------------------------------------

void Blender::Gather() {
    // Collects the defaults, then the lasting requests, then the running combat states. The order
    // matters where the same camera comes up twice, because the first submission keeps its tweens
    // and priority.
    for (uint32_t i = 0; i < Camera_DefaultCameraCount(); ++i)
        if (const char* name = Camera_DefaultCamera(i))
            SubmitCameraByHash(StringHash64NoCase(name), nullptr, nullptr, 1.0f, nullptr);
    for (fxBlendEntry* r = requests_; r != nullptr; r = r->next)
        SubmitCameraByHash(StringHash64NoCase(r->name), r->refs.gameObject, r->refs.package, RequestWeight(r),
                           nullptr);
    // Combat states have no name in the requests, so they renew themselves through their own stack
    // entry.
    for (State* s = FirstState(); s != nullptr; s = NextState(s))
        if (s->IsCombat()) ResubmitState(s);
    // Camera zones lie at the player's focus joint: without a player there are none.
    if (zonesEnabled_ && Host().playerExists()) Host().unbuilt(Unbuilt::kPlayerServices);
}

void Blender::Filter(fxBlendEntry* s) {
    // Decides whether a submission stays live and which tween-in it uses. Rejection clears Live
    // and leaves the submission in the list, where Match still pairs it with its stack entry.
    Client* camera = CameraOf(s);
    const dc::tCamera* data = camera != nullptr ? camera->data : nullptr;
    if (data == nullptr) {
        Live(s) = 0;
        return;
    }
    // Lists and strings in the record are read through the camera's own view; the primary camera's
    // and the global transitions further down need theirs.
    const WadDataView view = camera->RecordView();
    // 1. Vehicle cameras are the vehicles'; a player camera has nothing to orbit without the
    // player.
    if (data->CameraType == kVehicleCamera || (data->CameraType == kPlayerCamera && !Host().playerExists())) {
        Live(s) = 0;
        return;
    }
    // 2. Default tweens.
    if (s->tweenIn.Time < 0.0f) {
        // A negative time stands for "not given". An explicit 0 is kept and means an immediate
        // switch.
        s->tweenIn.Time = data->DefaultTweenTime;
        s->tweenIn.EaseIn = data->DefaultEaseIn;
        s->tweenIn.EaseOut = data->DefaultEaseOut;
    }
    // 3. Markers on the player's object: without the player's markers none match.
    uint32_t markers = 0;
    (void)view.Elements(data->RequireMarker, &markers);
    if (markers > 0) {
        Host().unbuilt(Unbuilt::kPlayerServices);
        Live(s) = 0;
        return;
    }
    // 4. The player state filter: every bit without a player or in the front end.
    const uint32_t filter =
        !Host().playerExists() || Host().inFrontEnd() ? 0xFFFFFFFFu : Host().playerStateFilter();
    // At least one bit must be shared. With the filter full of ones every camera passes that has
    // any bit set, and a mask of 0 is refused in each case.
    if ((data->StateFilter & filter) == 0) {
        Live(s) = 0;
        return;
    }
    // 5. Tween overrides from the current primary camera.
    bool onlyIf = false, accepted = false;
    uint32_t overrides = 0;
    const dc::tCamera_TweenOverride* o = view.Elements(data->TweenOverrides, &overrides);
    for (uint32_t i = 0; o != nullptr && i < overrides; ++i) {
        if (o[i].OnlyIf != 0) onlyIf = true;
        // The loop goes on after a match, so with several matching overrides the last one sets the
        // tween. An IgnoreIf match ends the search and rejects the camera at once.
        if (!NameMatches(view.Text(o[i].FromCamera), primaryName_)) continue;
        s->tweenIn.Time = o[i].TweenTime;
        s->tweenIn.EaseIn = o[i].EaseIn;
        s->tweenIn.EaseOut = o[i].EaseOut;
        if (o[i].IgnoreIf != 0) {
            Live(s) = 0;
            return;
        }
        if (o[i].OnlyIf != 0) accepted = true;
    }
    // 6. The transition: the camera's own from the primary, the primary's to it, the globals'.
    const dc::tCameraTransition* chosen = nullptr;
    uint32_t count = 0;
    const dc::tCameraTransition* own = view.Elements(data->Transition, &count);
    // The camera's own transitions are tried in order, and the first whose From list matches the
    // primary name is taken.
    for (uint32_t i = 0; own != nullptr && i < count && chosen == nullptr; ++i)
        if (AnyMatches(own[i].From, view, primaryName_)) chosen = &own[i];
    // The primary camera's transitions fill in when none was chosen, and also replace the camera's
    // own when the primary has the higher priority. A primary of 10 against a camera of 5
    // overrides with a match; a primary of 3 leaves the camera's choice alone.
    if (primaryCamera_ != nullptr && primaryCamera_->data != nullptr &&
        (chosen == nullptr || primaryCamera_->data->Priority > data->Priority)) {
        const WadDataView pview = primaryCamera_->RecordView();
        uint32_t pcount = 0;
        const dc::tCameraTransition* theirs = pview.Elements(primaryCamera_->data->Transition, &pcount);
        for (uint32_t i = 0; theirs != nullptr && i < pcount; ++i)
            if (AnyMatches(theirs[i].To, pview, camera->name)) {
                chosen = &theirs[i];
                break;
            }
    }
    if (chosen == nullptr) {
        const WadDataView gview = Camera_Module().transitionsView;
        // Counts down from the last global transition, so later ones take precedence; with three
        // it visits 2, 1 and 0. Both the To and the From list must match here, because neither
        // camera owns the transition.
        for (uint32_t i = Camera_GlobalTransitionCount(); i-- > 0;) {
            const dc::tCameraTransition* t = Camera_GlobalTransition(i);
            if (t != nullptr && AnyMatches(t->To, gview, camera->name) &&
                AnyMatches(t->From, gview, primaryName_)) {
                chosen = t;
                break;
            }
        }
    }
    if (chosen != nullptr) {
        // Replaces whatever tween the default or an override set, so a transition has the last
        // word on the tween-in.
        s->tweenIn = chosen->Tween;
        s->user[0] = const_cast<dc::tCameraTransition*>(chosen);
        if (chosen->IgnoreIf != 0) {
            Live(s) = 0;
            return;
        }
        if (chosen->OnlyIf != 0) accepted = true;
    }
    // 7. An only-if camera stays only when accepted or already primary.
    if (onlyIf && !accepted && strcasecmp(camera->name != nullptr ? camera->name : "", primaryName_) != 0)
        Live(s) = 0;
}

void Blender::PriorityFilter() {
    bool haveA = false, haveB = false;
    int64_t a = 0, b = 0;
    // a becomes the highest live priority and b the highest among those that are not dynamic.
    for (fxBlendEntry* s = submissions_; s != nullptr; s = s->next) {
        if (Live(s) == 0) continue;
        if (!haveA || s->requestedPriority > a) a = s->requestedPriority, haveA = true;
        if (Dynamic(s) == 0 && (!haveB || s->requestedPriority > b)) b = s->requestedPriority, haveB = true;
    }
    // Everything under the best solid camera is hidden by it and loses Live, while dynamic cameras
    // above it stay. With a dynamic 30 and solid 20 and 10, the threshold is 20 and the 10 goes.
    // If all are dynamic, the highest sets the threshold.
    const int64_t threshold = haveB ? b : a;
    for (fxBlendEntry* s = submissions_; s != nullptr; s = s->next)
        if (Live(s) != 0 && s->requestedPriority < threshold) Live(s) = 0;
}

void Blender::Match() {
    // 1. The stack's entries find their submissions.
    for (fxBlendEntry* e = top_; e != nullptr; e = e->next) {
        // Fading entries are past being claimed again; a camera asked for during its fade gets a
        // new entry in step 3.
        if (e->phase < kPhaseNotHeld) continue;
        fxBlendEntry* s = FindSubmission(CameraOf(e));
        // The submission may already belong to an entry higher up when one camera has several
        // entries. The lower one then counts as no longer asked for and fades, or waits unheld
        // when it has no tween-out.
        if (s == nullptr || (Bound(s) != nullptr && Bound(s) != e)) {
            e->phase = e->tweenOut.Time >= 0.0f ? kPhaseFading : kPhaseNotHeld;
            continue;
        }
        const bool wasNotHeld = e->phase == kPhaseNotHeld;
        if (!wasNotHeld) {
            // A refused submission is still bound, but its entry drops to not held. An entry that
            // was already not held is left unbound here, and step 3 may take it up again.
            e->phase = Live(s) != 0 ? kPhaseRebound : kPhaseNotHeld;
            SetBound(s, e);
            RequestWeight(e) = RequestWeight(s);
        }
        if ((wasNotHeld || e->phase == kPhaseNotHeld) && e->tweenOut.Time >= 0.0f) e->phase = kPhaseFading;
    }
    // 2.
    PriorityFilter();
    // 3. Each live submission is represented, or gets a state and an entry.
    for (fxBlendEntry* s = submissions_; s != nullptr; s = s->next) {
        // What is left are live submissions without an entry, visited from the highest priority
        // down.
        if (Live(s) == 0 || Bound(s) != nullptr) continue;
        Client* camera = CameraOf(s);
        const bool fieldBlended = camera->IsFieldBlended();
        fxBlendEntry* at = FindInsertionPoint(s->requestedPriority, fieldBlended);
        // The same camera is still in place and merely lapsed, so it is taken up again with its
        // tween progress instead of being pushed a second time.
        if (at != nullptr && CameraOf(at) == camera && at->phase == kPhaseNotHeld) {
            at->phase = kPhaseRebound;
            SetBound(s, at);
            continue;
        }
        if (at != nullptr && at->requestedPriority == s->requestedPriority && at->phase >= kPhaseNotHeld &&
            FieldBlendedOf(at) == fieldBlended) {
            bool represented = false;
            // Looks through the group it would join for the same camera. In a group that is not
            // field-blended the search stops at the first member not held, because a camera
            // beneath that one has been superseded and needs a fresh entry on top.
            for (fxBlendEntry* m = at; m != nullptr && Group(m) == Group(at); m = m->next) {
                if (!fieldBlended && !Held(m)) break;
                if (CameraOf(m) == camera) {
                    represented = true;
                    break;
                }
            }
            if (represented) continue;
        }
        // An existing state is reused, so a camera that is fading out in one entry and coming in
        // through another has a single state. Weight adds both shares to it.
        State* state = FindState(camera);
        if (state == nullptr) state = CreateTrackToFrameState(camera, s->tweenIn.Time > 0.0f);
        if (state == nullptr) {
            Live(s) = 0;
            continue;
        }
        fxBlendEntry* e =
            PushEntry(at, state, s->requestedPriority, RequestWeight(s), s->tweenIn, s->tweenOut);
        if (e == nullptr) {
            // A state made without an entry goes at once.
            DropState(state);
            Live(s) = 0;
            continue;
        }
        SetBound(s, e);
    }
    // 4. The frame's submissions end; the live ones hold their entries.
    for (fxBlendEntry* s = submissions_; s != nullptr; s = s->next)
        if (Live(s) != 0 && Bound(s) != nullptr) Bound(s)->phase = kPhaseHeld;
    // Submissions end here, so whatever is not submitted again before the next step loses its
    // hold.
    ReleaseSubmissions();
    // 5. Script clients of new states start (inside the host's request queue).
    for (int32_t i = 0; i < pendingScriptCount_; ++i)
        if (pendingScripts_[i]->scriptClient != nullptr)
            Host().startScriptClient(pendingScripts_[i]->scriptClient);
    pendingScriptCount_ = 0;
}

void Blender::RequestStep() {
    Gather();
    for (fxBlendEntry* s = submissions_; s != nullptr; s = s->next) Filter(s);
    Match();
}

void Blender::UpdateStates(float dt) {
    for (State* s = FirstState(); s != nullptr; s = NextState(s)) {
        // Update runs while accumulatedWeight still holds the previous frame's sum. It is then
        // kept in lastWeight and zeroed, because Weight adds to it once for each of the state's
        // entries.
        s->Update(dt);
        s->lastWeight = s->accumulatedWeight;
        s->accumulatedWeight = 0.0f;
        // A state with KeepHeld turns its outbid entries back into held ones, which keeps
        // RemoveBelow from dropping them.
        if (!s->KeepHeld) continue;
        for (fxBlendEntry* e = top_; e != nullptr; e = e->next)
            if (StateOf(e) == s && e->phase == kPhaseRebound) e->phase = kPhaseHeld;
    }
}

namespace {
float TweenProgress(const dc::tTween& tween, float elapsed) {
    // A tween without length is complete at once. The evaluation below is thus reached with a
    // positive time that has not yet run out.
    if (tween.Time <= 0.0f) return elapsed >= 0.0f ? 1.0f : 0.0f;
    if (tween.Time <= elapsed) return 1.0f;
    return fxTween_Evaluate(elapsed, tween);
}
} // namespace

void Blender::Weight(float dt) {
    // w is the part of the view not yet claimed by the groups above. It starts at 1, and each
    // group takes its share of the rest: a top group at 0.25 leaves 0.75 for the next, whose full
    // share then has an effective weight of 0.75.
    float w = 1.0f;
    const int32_t stackCount = StackCount();
    for (fxBlendEntry* first = top_; first != nullptr;) {
        fxBlendEntry* members[kMaxGroup];
        int32_t n = 0;
        fxBlendEntry* after = first;
        for (; after != nullptr && Group(after) == Group(first); after = after->next)
            if (n < kMaxGroup) members[n++] = after;
        // Read now, because the removals further down may release the first entry before the flag
        // is needed.
        const bool firstDynamic = Dynamic(first) != 0;
        fxBlendEntry* remove[kMaxGroup];
        int32_t removals = 0;
        if (FieldBlendedOf(first)) {
            // The whole group shares the first entry's timer. Clamping keeps it at the tween's
            // end: 0.48 plus 0.033 against a time of 0.5 stays at 0.5, and a negative time counts
            // as 0.
            first->tweenInElapsed = std::min(first->tweenInElapsed + dt, std::max(first->tweenIn.Time, 0.0f));
            const float f = TweenProgress(first->tweenIn, first->tweenInElapsed);
            if (first->tweenInElapsed >= first->tweenIn.Time)
                for (int32_t i = 0; i < n; ++i) StateOf(members[i])->Tweening = false;
            bool anyHeld = false;
            for (int32_t i = 0; i < n; ++i) anyHeld = anyHeld || Held(members[i]);
            float d = 0.0f;
            for (int32_t i = 0; i < n; ++i) {
                // When nobody holds the group any more, its members keep their weights, so the mix
                // stays as it was until something covers it. While one member is held, those not
                // held drop to 0 and leave.
                if (!anyHeld)
                    members[i]->phase = kPhaseGroupUnheld;
                else if (members[i]->phase == kPhaseNotHeld)
                    RequestWeight(members[i]) = 0.0f;
                d += RequestWeight(members[i]);
            }
            if (d <= 0.0f) {
                // With no weight in the group the top member takes it all, which keeps the
                // division below from dividing by 0.
                RequestWeight(members[0]) = 1.0f;
                d = 0.0f;
                for (int32_t i = 0; i < n; ++i) d += RequestWeight(members[i]);
            }
            for (int32_t i = 0; i < n; ++i) {
                fxBlendEntry* m = members[i];
                // Request weights of 1 and 3 with the tween half done give shares of 0.125 and
                // 0.375. Together they make 0.5, the amount by which the group covers what lies
                // below.
                StackWeight(m) = f * RequestWeight(m) / d;
                m->effectiveWeight = StackWeight(m) * w;
                StateOf(m)->accumulatedWeight += m->effectiveWeight;
                if (RequestWeight(m) <= 0.0f) {
                    if (m->phase == kPhaseHeld)
                        StackWeight(m) = 0.0f;
                    else
                        remove[removals++] = m;
                }
            }
            w -= w * f;
        } else {
            // An entry that lost its hold and has a tween-out starts its fade here, once: the flag
            // keeps the elapsed time from being reset on later frames.
            if ((first->phase == kPhaseFading || first->phase == kPhaseNotHeld) &&
                first->tweenOut.Time >= 0.0f && Fading(first) == 0) {
                Fading(first) = 1;
                first->tweenOutElapsed = 0.0f;
            }
            float e = 1.0f;
            // At the bottom of the stack there is nothing to fade to, so the entry keeps full
            // strength there even when a fade was asked for.
            if (Fading(first) != 0 && first != bottom_) {
                first->phase = kPhaseFading;
                first->tweenOutElapsed =
                    std::min(first->tweenOutElapsed + dt, std::max(first->tweenOut.Time, 0.0f));
                e = 1.0f - TweenProgress(first->tweenOut, first->tweenOutElapsed);
            }
            float d = 1.0f, sum = 0.0f;
            for (int32_t i = 0; i < n; ++i) {
                fxBlendEntry* m = members[i];
                m->tweenInElapsed = std::min(m->tweenInElapsed + dt, std::max(m->tweenIn.Time, 0.0f));
                if (m->tweenInElapsed >= m->tweenIn.Time) StateOf(m)->Tweening = false;
                const float l = TweenProgress(m->tweenIn, m->tweenInElapsed);
                Progress(m) = l;
                // Inside the group the newest member is on top and takes its progress out of d;
                // the next gets what is left. With the top one at 0.25 over one at 1, the shares
                // are 0.25 and 0.75. The state's scale and the group's fade e reduce the share but
                // not d, so the gap opens to the groups below.
                const float mw = l * d * StateOf(m)->scale * e;
                d -= l * d;
                StackWeight(m) = mw;
                m->effectiveWeight = mw * w;
                StateOf(m)->accumulatedWeight += m->effectiveWeight;
                sum += mw;
                // An entry that has faded to nothing leaves this way. The count was taken before
                // any removal, and a stack of one keeps its entry, as there would be nothing else
                // to show.
                if (mw <= 0.0f && stackCount > 1) {
                    if (m->phase == kPhaseHeld)
                        StackWeight(m) = 0.0f;
                    else
                        remove[removals++] = m;
                }
            }
            // The sum is capped because a state's scale could lift it above 1, which would turn
            // the remainder negative.
            w -= std::min(sum, 1.0f) * w;
        }
        // Done after the member loops, which still use these entries. The next group's first entry
        // was found before, so the walk can go on.
        for (int32_t i = 0; i < removals; ++i) RemoveEntry(remove[i]);
        // Once practically nothing is left, the rest of the stack is covered. A dynamic group may
        // give some of the view back on a later frame, so what lies under it is kept.
        if (w <= 0.000001f && !firstDynamic) {
            if (after != nullptr) RemoveBelow(after);
            break;
        }
        first = after;
    }
    // Sums over the weighted states, their effects and the primary state.
    aggressionWeight_ = playerCameraWeight_ = 0.0f;
    State* candidate = nullptr;
    for (State* s = FirstState(); s != nullptr; s = NextState(s)) {
        const float sw = s->accumulatedWeight;
        if (sw == 0.0f) continue;
        if (s->Aggression) aggressionWeight_ += sw;
        if (s->CountsAsPlayerCamera) playerCameraWeight_ += sw;
        s->ApplyEffects(sw);
        // The strict comparison keeps the earlier state in the list when two have equal weight, so
        // the primary does not flip between them.
        if (candidate == nullptr || sw > candidate->accumulatedWeight) candidate = s;
    }
    // The start names the default camera as the primary client before any state exists; its
    // first state still becomes the primary state, so that the primary name follows it.
    if (candidate != nullptr && candidate != primaryState_ &&
        (candidate->CameraClient() != primaryCamera_ || primaryState_ == nullptr))
        SetPrimaryState(candidate);
}

void Blender::SetPrimaryState(State* state) {
    primaryState_ = state;
    primaryCamera_ = state->CameraClient();
    // The old name is saved before the new one is written. Filter matches the next camera's
    // transitions and overrides against primaryName_.
    std::memcpy(previousPrimaryName_, primaryName_, sizeof primaryName_);
    fxBlend_CopyName(primaryName_, state->Name());
}

void Blender::Compose() {
    bool any = false;
    // Starts from the last output. If no entry has weight, the function returns without changes
    // and the view holds still.
    camera::Frame result = output_;
    State* only = nullptr;
    // Bottom-up, one group at a time; members top-down inside their group.
    for (fxBlendEntry* last = bottom_; last != nullptr;) {
        fxBlendEntry* members[kMaxGroup];
        int32_t n = 0;
        fxBlendEntry* firstOfGroup = last;
        // Climbs from the group's last entry to its first, so the members can be read top-down
        // while the groups are visited bottom-up.
        while (firstOfGroup->prev != nullptr && Group(firstOfGroup->prev) == Group(last))
            firstOfGroup = firstOfGroup->prev;
        for (fxBlendEntry* m = firstOfGroup; m != last->next && n < kMaxGroup; m = m->next) members[n++] = m;
        fxBlendEntry* above = firstOfGroup->prev;
        float c = 0.0f;
        for (int32_t i = 0; i < n; ++i) c += StackWeight(members[i]);
        if (c > 0.0f) {
            camera::Frame group;
            float sum = 0.0f;
            bool started = false;
            for (int32_t i = 0; i < n; ++i) {
                const float mw = StackWeight(members[i]);
                if (mw <= 0.0f) continue;
                const camera::Frame& frame = StateOf(members[i])->GetFrame();
                if (!started) {
                    group = frame;
                    sum = mw;
                    started = true;
                    only = StateOf(members[i]);
                } else {
                    // A running average: the new frame's part is its weight over the sum so far.
                    // Weights of 0.25 and 0.75 blend the second frame in at 0.75 / 1.0, and a
                    // third of equal size to that sum would come in at one half.
                    BlendFrames(group, frame, &group, mw / (sum + mw));
                    sum += mw;
                }
            }
            // The lowest weighted group fills the result completely, whatever its share. Groups
            // above cover it by their summed weight, so a top group at 0.25 leaves three quarters
            // of what is beneath.
            if (!any)
                result = group;
            else
                BlendFrames(result, group, &result, std::min(c, 1.0f));
            any = true;
        }
        last = above;
    }
    if (!any) return;
    output_ = result;
    // With a single entry the state's own transform is used as it stands, without a round trip
    // through orbit values.
    if (StackCount() == 1 && only != nullptr) {
        Mat44::Mul(only->Transform, outputMatrix_, only->Frame.Space);
    } else {
        Orbit orbit = output_.Orbit;
        // The yaw comes from the blended sine and cosine, which do not jump where the angle wraps.
        // Averaging 350 and 10 degrees as numbers gives 180, averaging them as directions gives 0.
        orbit.ViewYaw = std::atan2(output_.SinViewYaw, output_.CosViewYaw) * kBlenderRadToDeg;
        Mat44::Mul(OrbitToMatrix(orbit), outputMatrix_, output_.Space);
    }
}

// --- the frame --------------------------------------------------------------------------------------

void Blender::EnterRunning(bool tracking) {
    SetViewsShown(true);
    // Seeds the control yaw, heading and last focus from the player, so that the first tracked
    // frame sees no jump from the origin. After a checkpoint load the restored view must stand, so
    // the run state is tested too.
    if (runState_ == kRunStarting && tracking) {
        Mat44 focus;
        if (Host().playerFocusMatrix(&focus)) {
            outputRotation_ = FocusHeading(focus);
            control_.Yaw = outputRotation_;
            heading_ = outputRotation_;
            lastFocus_ = focus.r[3];
        }
    }
    runState_ = kRunRunning;
    // Restarting the count makes Update send the camera-ready event again on the second running
    // frame.
    runningFrames_ = 0;
}

void Blender::Update(float dt) {
    dt_ = dt;
    // The states read the targets below: an update the server's frame did not precede walks them.
    (void)UpdateTargetsForBlender();
    const bool player = Host().playerExists();
    // 1. Start-up: two frames with an active camera target; without a player, two updates.
    if (runState_ == kRunStarting || runState_ == kRunLoaded) {
        if (player) {
            noPlayerUpdates_ = 0;
            // EnterRunning changes the run state within this update, so the steps below already
            // evaluate and write the first frame.
            if (HasActiveCameraTarget()) EnterRunning(true);
        } else if (noPlayerUpdates_ >= 2) {
            // The counter goes to 1 and 2 on the first two updates, and the third one enters the
            // running state.
            runningWithoutPlayer_ = true;
            EnterRunning(false);
        } else {
            ++noPlayerUpdates_;
        }
    } else if (runState_ == kRunRunning && runningWithoutPlayer_ && player) {
        // The player arrived: the Part's own start takes over.
        Restart();
    }
    // 2. The camera-ready event on the second running frame.
    if (runState_ == kRunRunning && ++runningFrames_ == 2) Host().broadcastEvent(kCameraReadyEvent);
    // 3. The owner of the camera controls gets control system 0 (with a player only).
    if (player) Host().unbuilt(Unbuilt::kPlayerServices);
    // 4.
    if (runState_ == kRunRunning) Evaluate(dt);
    // 5.
    if (fixedViewSet_) outputMatrix_ = fixedView_;
    // A loaded checkpoint is written out as well, so its view stands while the start-up waits for
    // the player.
    if (runState_ == kRunLoaded || runState_ == kRunRunning) WriteOutput();
    // 6. The behaviour offsets over the output, their translations scaled by the room the
    // collision step measured.
    float focal = outputClient_ != nullptr ? outputClient_->GetFocalLength() : 0.1f;
    // Behaviour offsets go into a copy. outputMatrix_ stays without them, so a shake does not feed
    // into the next frame's control, collision or teleport.
    Mat44 shown = outputMatrix_;
    if (BehaviourBlender* behaviours = WorldBehaviourBlender()) {
        behaviours->playerSpeed = speed_;
        behaviours->frameTime = dt;
        behaviours->cameraPosition = outputMatrix_.r[3];
        ApplyBehaviours(outputMatrix_, focal, &shown, &focal, behaviourRoom_);
    }
    // 7.
    if ((runState_ == kRunLoaded || runState_ == kRunRunning) && outputClient_ != nullptr) {
        // Overwrites the transform that WriteOutput has just set, now with the offsets. The focal
        // length is kept at 0.1 or more.
        WriteToClient(outputClient_, shown);
        outputClient_->SetFocalLength(std::max(focal, 0.1f));
    }
    // 8.
    frameFlags_ = 0;
}

void Blender::AimStep(float dt) {
    const CameraHost& host = Host();
    controlInput_ = ControlInput{};
    // The input is read once per frame here, and ControlStep uses the same copy, so this step has
    // to run first.
    host.controlInput(&controlInput_);
    const ControlInput& c = controlInput_;
    AimAssistInput in;
    in.CameraStickDeflected = c.YawEnabled && c.PitchEnabled && (c.Yaw != 0.0f || c.Pitch != 0.0f);
    in.MoveStickDeflected = c.MoveDeflected;
    in.PlayerPosition = lastFocus_;
    in.PlayerVelocity = velocity_;
    in.Dt = dt;
    in.AimAssistOn = Control_UserSettings().AimAssist;
    const bool aimCamera = host.playerExists() && GetAimCameraId() != 0;
    aim_.Update(in, aimCamera);
    // The ray is fetched last in the condition, so origin and direction are filled whenever the
    // snap step runs.
    Vec4 origin, direction;
    if (aimCamera && aim_.Enabled && in.AimAssistOn && Control_UserSettings().AimSnap &&
        GetAimRay(&origin, &direction))
        aim_.ZoomSnapStep(output_, &control_, origin, direction, heading_, dt, ZoomSnapTuning_FromGlobals());
    // Added to what the cameras composed, not put in its place; ControlStep reads the sums from
    // output_.
    output_.AssistFriction += aim_.Friction;
    output_.AssistYaw += aim_.ShiftYaw;
    output_.AssistPitch += aim_.ShiftPitch;
    // The aim offsets of the output's look angles are not built.
    if (aimCamera) host.unbuilt(Unbuilt::kAimStep);
}

void Blender::ControlStep(float dt) {
    ControlFrame frame;
    frame.Dt = dt;
    frame.Moved = moved_;
    frame.Tuning = ControlTuning_FromGlobals();
    const CameraHost& host = Host();
    if (host.playerExists()) {
        frame.Subject.PlayerYaw = heading_;
        // The rate is turned back into this frame's change: 90 degrees per second over a 60th of a
        // second is 1.5 degrees.
        frame.Subject.YawChange = headingRate_ * dt;
        host.controlSubject(&frame.Subject);
    }
    frame.Input = controlInput_;
    control_.Update(&output_, frame, false);
    // Without a valid orbit control the matrix from Compose stands, and the lock-on is skipped
    // with it.
    if (output_.OrbitControl.Valid == 0) return;
    const float radians = output_.Orbit.ViewYaw * (1.0f / kBlenderRadToDeg);
    // The update may have turned the view, so the sine, cosine and matrix are rebuilt to agree
    // with the orbit before the lock-on reads them.
    output_.CosViewYaw = std::cos(radians);
    output_.SinViewYaw = std::sin(radians);
    Mat44::Mul(OrbitToMatrix(output_.Orbit), outputMatrix_, output_.Space);
    // Lock-on framing turns the view after the stick, when the user's setting allows it.
    if (Control_UserSettings().LockOn) {
        LockOnInput lock;
        lock.Active = frame.Subject.LockedOn;
        lock.Target = frame.Subject.LockTarget;
        lock.ButtonHeld = frame.Subject.LockButtonHeld;
        lock.LockValue = frame.Subject.LockValue;
        lock.PlayerPosition = lastFocus_;
        lock.Dt = dt;
        lockOn_.Update(&output_, &control_, &outputMatrix_, lock);
    }
}

void Blender::CollisionStep(float dt) {
    CollisionState& c = collision_;
    const CameraHost& host = Host();
    const bool paused = host.gamePaused();
    // Counts paused frames in a row and returns to 0 on the first unpaused one. The first two
    // still run the full query; from the third on the last result is applied again.
    pausedFrames_ = paused ? pausedFrames_ + 1 : 0;
    // 1.
    if (!host.playerExists() || output_.Collision == 0 || !CollisionProbes_Built()) {
        // With collision off the state is cleared, so an old shortening does not come back when it
        // is turned on again.
        c.Reset();
        behaviourRoom_ = c.BehaviourRoom;
        return;
    }
    c.Tuning = CollisionTuning_FromGlobals();
    // 2. Paused frames re-apply the last shortening without queries.
    const bool pausedApply = paused && pausedFrames_ >= 3;
    if (pausedApply) {
        c.Apply(&output_.Orbit, &outputMatrix_);
    } else {
        // 3.
        c.RotationSpeed = std::sqrt(headingRate_ * headingRate_);
        c.Prepare(output_.Orbit, host.playerObject(), heading_);
        c.Shorten(&output_.Orbit, &outputMatrix_, dt, host.photoModeActive());
    }
    // 4. The player capsule.
    bool lifted = false;
    Vec4 joint;
    if (output_.CapsuleScale > 0.0f && host.playerCameraJoint(&joint)) {
        Vec4 up;
        if (c.PlayerCapsule(outputMatrix_.r[3], output_.Orbit.ViewYaw, joint, output_.CapsuleScale, &up)) {
            // The capsule moves the camera in the matrix alone, so the orbit is derived from it
            // again to keep the two in step.
            outputMatrix_.r[3] = up;
            OrbitFromMatrix(outputMatrix_, &output_.Orbit);
            lifted = true;
        }
    }
    // 5-6.
    if (!lifted && !pausedApply) c.MeasureBehaviourRoom(outputMatrix_);
    c.MarkNearCreatures(outputMatrix_);
    // 7.
    c.LastCameraPosition = !lifted && output_.CapsuleScale >= 1.0f ? outputMatrix_.r[3] : Vec4_Zero();
    behaviourRoom_ = c.BehaviourRoom;
}

void Blender::UpdateWhilePaused() {
    Host().freePendingBehaviourEntries();
    // Finishes the frame's one-time marks as Evaluate would, without evaluating cameras, so a cut
    // is reported for one frame and not repeated through the pause.
    cutReported_ = runState_ == kRunRunning ? cut_ : 0;
    pendingTransformSet_ = false;
    cut_ = 0;
}

void Blender::SetFixedView(const Mat44* world) {
    // The matrix is copied, so the caller need not keep it. Null lifts the fixed view.
    fixedViewSet_ = world != nullptr;
    if (world != nullptr) fixedView_ = *world;
}

void Blender::WriteOutput() {
    if (outputClient_ == nullptr) return;
    WriteToClient(outputClient_, outputMatrix_);
    outputClient_->SetFov(output_.FieldOfView);
    if (dc::tCamera* data = outputClient_->data) {
        data->FocusDistance = output_.FocusDistance;
        data->FStop = output_.FStop;
        data->LensDistortion = output_.LensDistortion;
        data->DepthOfField = output_.DepthOfField;
    }
    // The renderer's record gets the view without behaviour offsets, as those are applied after
    // this call.
    rendererRecord_.matrix = outputMatrix_;
    rendererRecord_.object = nullptr;
}

Mat44 Blender::OutputObjectMatrix() const {
    Mat44 world = Mat44_Identity();
    // After Update this includes the behaviour offsets, unlike outputMatrix_. Without an output
    // client the identity is returned.
    if (outputClient_ != nullptr) outputClient_->transform.GetWorldMatrix(&world);
    return world;
}

void Blender::Evaluate(float dt) {
    const bool player = Host().playerExists();
    // 1. Aggression (the player's moves decide; without them the level falls).
    if ((frameFlags_ & 2u) == 0) {
        aggression_ -= dt * Camera_AggressionRampDown();
        aggression_ =
            std::clamp(aggression_, 0.0f, std::max(Camera_AggressionLimit(), 0.0f)) * aggressionWeight_;
    }
    // 2.
    recenterDistance_ += GetRecenterDistance();
    recenterTime_ += dt;
    // 3. A pending world transform moves the output and every state.
    if (pendingTransformSet_) {
        const Mat44& d = pendingTransform_;
        Mat44 moved;
        Mat44::Mul(outputMatrix_, moved, d);
        // The product is made orthonormal again so that rounding does not build up in the view's
        // axes. The angles are then read back into the control state, or the stick update would
        // turn the view to its old direction.
        Mat44_OrthonormalizeRows(&outputMatrix_, moved);
        float pitch, yaw, roll;
        MatrixToAngles(outputMatrix_, &pitch, &yaw, &roll);
        outputElevation_ = control_.Pitch = pitch;
        outputRotation_ = control_.Yaw = yaw;
        output_.Orbit.Pivot = Mat44_Transform(output_.Orbit.Pivot, d);
        for (State* s = FirstState(); s != nullptr; s = NextState(s)) s->ApplyMatrix(d);
    }
    // 4. Player tracking.
    Mat44 focus;
    if (player && Host().playerFocusMatrix(&focus)) {
        const Vec4 p = Vec4_Set(Vec4_GetX(focus.r[3]), Vec4_GetY(focus.r[3]), Vec4_GetZ(focus.r[3]), 1.0f);
        const Vec4 delta = Vec4_Sub(p, lastFocus_);
        float moved = Vec4_GetX(Vec4_Length3(delta));
        // A teleport is not counted as distance travelled, and neither are steps under 0.0001,
        // which keep a standing player from seeming to move.
        if (moved < 0.0001f || pendingTransformSet_) moved = 0.0f;
        moved_ = moved;
        // A frame without time would divide by zero, so the last velocity, speed and heading are
        // kept.
        if (dt != 0.0f) {
            velocity_ = Vec4_Scale(delta, 1.0f / dt);
            speed_ = moved / dt;
            const float heading = FocusHeading(focus);
            // The difference is wrapped, so a turn from 179 to -179 degrees counts as 2 and not as
            // -358.
            headingRate_ = WrapDegrees(heading - heading_) / dt;
            heading_ = heading;
        }
        // Updated on each tracked frame, even when dt is 0, so the next delta covers just one
        // frame.
        lastFocus_ = p;
    } else {
        moved_ = 0.0f;
    }
    // 5.
    RequestStep();
    // 6.
    UpdateStates(dt);
    // 7.
    Weight(dt);
    Compose();
    // 8. The aim step: the assist's outputs go into the frame the control update reads.
    AimStep(dt);
    // 9. The output update through the control state.
    previousOutput_ = output_;
    ControlStep(dt);
    // 10.
    CollisionStep(dt);
    // 11.
    unconstrainedMatrix_ = outputMatrix_;
    float roll;
    MatrixToAngles(outputMatrix_, &outputElevation_, &outputRotation_, &roll);
    // 12. Soft constraints: the offsets (left at 0 by the pass-through update) clamped into each
    // state's window, weighted and summed.
    float rotation = 0.0f, elevation = 0.0f;
    for (State* s = FirstState(); s != nullptr; s = NextState(s)) {
        // Centre and half-width for rotation, then the same for elevation. These defaults allow
        // the full range, for a state that does not narrow its window. The half-widths must not be
        // negative, as std::clamp needs its lower bound not to exceed the upper.
        float window[4] = {0.0f, 180.0f, 0.0f, 90.0f};
        s->PostUpdate(outputMatrix_, output_.FieldOfView, window);
        const float sw = s->accumulatedWeight;
        // With an offset of 40, a state of weight 0.5 and window 0 ± 30 adds 15, and another of
        // weight 0.5 with the full window adds 20, so the result is 35.
        rotation += sw * std::clamp(soft_.rotation, window[0] - window[1], window[0] + window[1]);
        elevation += sw * std::clamp(soft_.elevation, window[2] - window[3], window[2] + window[3]);
    }
    soft_.rotation = rotation;
    soft_.elevation = elevation;
    if (soft_.rotation != 0.0f || soft_.elevation != 0.0f) {
        const Vec4 position = outputMatrix_.r[3];
        // The position is kept and only the direction is rebuilt, so soft offsets turn the camera
        // on the spot.
        outputMatrix_ =
            MatrixFromAnglesAndPosition(WrapDegrees(outputElevation_ + soft_.elevation),
                                        WrapDegrees(outputRotation_ + soft_.rotation), roll, position);
    }
    // 13.
    cutReported_ = runState_ == kRunRunning ? cut_ : 0;
    pendingTransformSet_ = false;
    frameReset_ = 0;
    cut_ = 0;
}

// --- the checkpoint record -------------------------------------------------------------------------

namespace {

constexpr uint32_t kSaveHeaderBytes = 64;
// An entry is a request block of 208 bytes followed by 80 bytes for the state. A change to any of
// these sizes or offsets makes existing records unreadable, as the record carries no size of its
// own for them.
constexpr uint32_t kSaveEntryBytes = 288;
constexpr uint32_t kSaveRequestBytes = 208;
constexpr int32_t kSavedRefsCap = 255;

template <class T> void Put(uint8_t* at, T v) {
    // Copying bytes avoids any demand on the alignment of the record's buffer.
    std::memcpy(at, &v, sizeof v);
}
template <class T> T Get(const uint8_t* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
void PutTween(uint8_t* at, const dc::tTween& t) {
    const float f[5] = {t.Time, t.EaseIn, t.EaseOut, t.LengthIn, t.LengthOut};
    std::memcpy(at, f, sizeof f);
}
dc::tTween GetTween(const uint8_t* at) {
    float f[5];
    std::memcpy(f, at, sizeof f);
    return dc::tTween{f[0], f[1], f[2], f[3], f[4]};
}
bool Finite(const uint8_t* at, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (!std::isfinite(Get<float>(at + 4 * i))) return false;
    return true;
}
// A saved name, cut to end within its 56 bytes.
void GetName(const uint8_t* at, char (&out)[kFxBlendNameSize]) {
    std::memcpy(out, at, kFxBlendNameSize);
    out[kFxBlendNameSize - 1] = '\0';
}

void PutCommon(uint8_t* at, const fxBlendEntry* e, int32_t refs) {
    // Clears the common block first, so gaps and unused fields are 0. For a stack entry the
    // state's bytes start right behind it and are not touched.
    std::memset(at, 0, kSaveRequestBytes);
    char name[kFxBlendNameSize];
    fxBlend_CopyName(name, e->name);
    std::memcpy(at, name, sizeof name);
    if (const wadContext* package = e->refs.package) {
        fxBlend_CopyName(name, package->name);
        std::memcpy(at + 56, name, sizeof name);
    }
    Put<uint64_t>(at + 112, e->refs.gameObject != nullptr ? GameObjectId_Of(e->refs.gameObject) : 0);
    Put<int64_t>(at + 120, e->requestedPriority);
    Put<int32_t>(at + 128, e->phase);
    Put<int32_t>(at + 132, e->reserved);
    Put<float>(at + 136, e->tweenInElapsed);
    PutTween(at + 140, e->tweenIn);
    Put<float>(at + 160, e->tweenOutElapsed);
    PutTween(at + 164, e->tweenOut);
    Put<float>(at + 184, e->duration);
    Put<float>(at + 188, e->holdElapsed);
    Put<float>(at + 192, e->pendingWeight);
    Put<int32_t>(at + 196, e->sourceTag);
    Put<int32_t>(at + 200, refs);
    // The fade flag is stored apart from the phase, because an entry at the bottom of the stack
    // can be asked to fade without being in the fading phase.
    at[204] = e->fed;
}

// A common block's fields that must hold before it is used: finite values, a known phase.
bool CommonHolds(const uint8_t* at) {
    const int32_t phase = Get<int32_t>(at + 128);
    // The twelve floats from 136 on are both elapsed times and both tweens, 1 + 5 + 1 + 5; the
    // weight at 192 is tested on its own.
    return phase >= 0 && phase <= kPhaseHeld && Finite(at + 136, 12) && Finite(at + 192, 1);
}

} // namespace

uint32_t Blender::SaveState(uint8_t* out, uint32_t capacity) const {
    const auto saved = [](const fxBlendEntry* e) {
        const State* s = StateOf(e);
        return s == nullptr || s->IsCheckpointable();
    };
    // The size first: nothing is written when it does not fit.
    uint32_t entries = 0, requests = 0;
    // The conditions must be the same as in the writing loops below, since the counts go into the
    // header and fix the size.
    for (const fxBlendEntry* e = bottom_; e != nullptr; e = e->prev)
        if (e->phase == kPhaseHeld && e->state != nullptr && saved(e)) ++entries;
    for (const fxBlendEntry* e = requests_; e != nullptr; e = e->next)
        if (saved(e)) ++requests;
    for (const fxBlendEntry* e = submissions_; e != nullptr; e = e->next) ++requests;
    // Computed in 64 bits, so large counts cannot wrap around to a size that seems to fit.
    const uint64_t size =
        kSaveHeaderBytes + uint64_t{entries} * kSaveEntryBytes + uint64_t{requests} * kSaveRequestBytes;
    if (out == nullptr || size > capacity) {
        tb::DebugPrintf("camera: the checkpoint record of %llu bytes does not fit %u: not saved\n",
                        static_cast<unsigned long long>(size), capacity);
        return 0;
    }
    std::memset(out, 0, kSaveHeaderBytes);
    out[0] = zonesEnabled_ ? 1 : 0;
    Put<uint32_t>(out + 4, entries);
    Put<uint32_t>(out + 8, requests);
    Put<float>(out + 16, control_.Yaw);
    Put<float>(out + 20, control_.Pitch);
    Put<float>(out + 24, soft_.rotation);
    Put<float>(out + 28, soft_.elevation);
    Put<float>(out + 32, Vec4_GetX(outputMatrix_.r[3]));
    Put<float>(out + 36, Vec4_GetY(outputMatrix_.r[3]));
    Put<float>(out + 40, Vec4_GetZ(outputMatrix_.r[3]));
    Put<float>(out + 44, outputClient_ != nullptr ? outputClient_->GetFov() : output_.FieldOfView);
    const Quat q = Quat_FromMatrix(outputMatrix_);
    Vec4_Store(q.v, reinterpret_cast<float*>(out + 48));
    uint8_t* at = out + kSaveHeaderBytes;
    // Written from the bottom up, because LoadState pushes each entry on top and so ends with the
    // same order.
    for (const fxBlendEntry* e = bottom_; e != nullptr; e = e->prev) {
        if (e->phase != kPhaseHeld || e->state == nullptr || !saved(e)) continue;
        std::memset(at, 0, kSaveEntryBytes);
        StateOf(e)->SaveState(at + kSaveRequestBytes);
        PutCommon(at, e, RefCount(const_cast<fxBlendEntry*>(e)));
        at += kSaveEntryBytes;
    }
    for (const fxBlendEntry* e = requests_; e != nullptr; e = e->next) {
        if (!saved(e)) continue;
        PutCommon(at, e, RefCount(const_cast<fxBlendEntry*>(e)));
        at += kSaveRequestBytes;
    }
    for (const fxBlendEntry* e = submissions_; e != nullptr; e = e->next) {
        // The count of 0 marks a submission, and LoadState uses it to tell these from lasting
        // requests.
        PutCommon(at, e, 0);
        at += kSaveRequestBytes;
    }
    return static_cast<uint32_t>(size);
}

bool Blender::LoadState(const uint8_t* data, uint32_t size) {
    if (data == nullptr || size < kSaveHeaderBytes) {
        tb::DebugPrintf("camera: a checkpoint record of %u bytes has no header: not loaded\n", size);
        return false;
    }
    const uint32_t entries = Get<uint32_t>(data + 4);
    const uint32_t requests = Get<uint32_t>(data + 8);
    // Also in 64 bits, since both counts come from the record and bound the loops that read it.
    const uint64_t need =
        kSaveHeaderBytes + uint64_t{entries} * kSaveEntryBytes + uint64_t{requests} * kSaveRequestBytes;
    if (need > size) {
        tb::DebugPrintf(
            "camera: a checkpoint record of %u bytes lists %u entries and %u requests: not loaded\n", size,
            entries, requests);
        return false;
    }
    float qv[4];
    std::memcpy(qv, data + 48, sizeof qv);
    const float qq = qv[0] * qv[0] + qv[1] * qv[1] + qv[2] * qv[2] + qv[3] * qv[3];
    // The view's twelve floats must be finite and the quaternion long enough to be normalised;
    // written as a negation, the last test also refuses a NaN. All refusals come before Reset, so
    // a bad record leaves the running cameras as they are.
    if (!Finite(data + 16, 12) || !std::isfinite(qq) || !(qq > 1e-12f)) {
        tb::DebugPrintf("camera: a checkpoint record's view does not hold: not loaded\n");
        return false;
    }
    // 1.
    Reset();
    runState_ = kRunLoaded;
    // Set after Reset, which clears it: the restored view is a jump from whatever was shown
    // before.
    cut_ = 1;
    // 2. The view, the quaternion normalised.
    const float inv = 1.0f / std::sqrt(qq);
    const Quat q = Quat_Set(qv[0] * inv, qv[1] * inv, qv[2] * inv, qv[3] * inv);
    Mat44_FromQuatPos(&outputMatrix_, q,
                      Vec4_Set(Get<float>(data + 32), Get<float>(data + 36), Get<float>(data + 40), 1.0f));
    unconstrainedMatrix_ = outputMatrix_;
    output_.FieldOfView = Get<float>(data + 44);
    if (outputClient_ != nullptr) {
        WriteToClient(outputClient_, outputMatrix_);
        outputClient_->SetFov(output_.FieldOfView);
    }
    // 3.
    control_.Yaw = Get<float>(data + 16);
    control_.Pitch = Get<float>(data + 20);
    soft_.rotation = Get<float>(data + 24);
    soft_.elevation = Get<float>(data + 28);
    zonesEnabled_ = data[0] != 0;
    // 4. The held entries, each pushed at the top.
    const uint8_t* at = data + kSaveHeaderBytes;
    wadServer* wads = wadServer_Get();
    float bestWeight = -1.0f;
    State* best = nullptr;
    char name[kFxBlendNameSize], packageName[kFxBlendNameSize];
    // The read position moves on in the loop header, so a skipped entry does not shift those after
    // it.
    for (uint32_t i = 0; i < entries; ++i, at += kSaveEntryBytes) {
        GetName(at, name);
        GetName(at + 56, packageName);
        if (!CommonHolds(at)) {
            tb::DebugPrintf("camera: checkpoint entry '%s' does not hold: skipped\n", name);
            continue;
        }
        // A record saved without a package is looked up in any.
        wadContext* package =
            packageName[0] != '\0' && wads != nullptr ? wads->FindContextByName(packageName) : nullptr;
        // A named package that is not loaded gives no camera, instead of falling back to one of
        // the same name from elsewhere.
        const CameraRegistryEntry* found = package != nullptr || packageName[0] == '\0'
                                               ? CameraRegistry_Find(StringHash64NoCase(name), package)
                                               : nullptr;
        Client* camera = found != nullptr && found->camera != nullptr ? Client_Of(found->camera) : nullptr;
        if (camera == nullptr) {
            tb::DebugPrintf("camera: checkpoint entry '%s' of '%s': no such camera: skipped\n", name,
                            packageName);
            continue;
        }
        const dc::tTween tweenIn = GetTween(at + 140), tweenOut = GetTween(at + 164);
        State* state = FindState(camera);
        if (state == nullptr) state = CreateTrackToFrameState(camera, tweenIn.Time > 0.0f);
        if (state == nullptr) continue;
        const float weight = Get<float>(at + 192);
        // Pushing at the top rebuilds the saved order and lets neighbours of equal priority form
        // groups again. Group numbers are not in the record.
        fxBlendEntry* e = PushEntry(top_, state, Get<int64_t>(at + 120), weight, tweenIn, tweenOut);
        if (e == nullptr) {
            DropState(state);
            continue;
        }
        // PushEntry starts an entry as held with fresh times, so the saved values are put in
        // afterwards.
        e->phase = Get<int32_t>(at + 128);
        e->tweenInElapsed = Get<float>(at + 136);
        e->tweenOutElapsed = Get<float>(at + 160);
        Fading(e) = at[204] != 0 ? 1 : 0;
        state->RestoreState(at + kSaveRequestBytes);
        // The primary becomes the state with the largest saved request weight. Starting from -1
        // lets a weight of 0 qualify, and the first of equals is kept.
        if (weight > bestWeight) {
            bestWeight = weight;
            best = state;
        }
    }
    if (best != nullptr) SetPrimaryState(best);
    // 5. Requests and the frame's submissions.
    for (uint32_t i = 0; i < requests; ++i, at += kSaveRequestBytes) {
        GetName(at, name);
        GetName(at + 56, packageName);
        if (!CommonHolds(at)) {
            tb::DebugPrintf("camera: checkpoint request '%s' does not hold: skipped\n", name);
            continue;
        }
        wadContext* package =
            packageName[0] != '\0' && wads != nullptr ? wads->FindContextByName(packageName) : nullptr;
        if (package == nullptr && packageName[0] != '\0') continue;
        const float weight = Get<float>(at + 192);
        const int32_t refs = Get<int32_t>(at + 200);
        // Submissions were saved with a count of 0; they are submitted again and last for the next
        // request step.
        if (refs <= 0) {
            SubmitCameraByHash(StringHash64NoCase(name), nullptr, package, weight, nullptr);
            continue;
        }
        const uint64_t id = Get<uint64_t>(at + 112);
        goGameObject* object = id != 0 ? GameObjectId_ResolveWhole(id) : nullptr;
        StartCameraRequest(name, object, package);
        // The count is set directly: a saved count is not a loop bound.
        for (fxBlendEntry* e = requests_; e != nullptr; e = e->next)
            if (strcasecmp(e->name, name) == 0 && e->refs.package == package &&
                (object == nullptr || e->refs.gameObject == object)) {
                if (refs > kSavedRefsCap)
                    tb::DebugPrintf("camera: checkpoint request '%s' holds %d references: kept %d\n", name,
                                    refs, kSavedRefsCap);
                // A saved count of 300 becomes 255. Setting it in one go costs the same for any
                // count, and later stops take it down one by one.
                RefCount(e) = std::min(refs, kSavedRefsCap);
                RequestWeight(e) = weight;
                break;
            }
    }
    // 6.
    if (primaryCamera_ == nullptr) primaryCamera_ = FindDefaultCamera();
    // 7. The reset let go of the states' targets: those no longer eligible go now rather than
    // on their next frame.
    RetestAllTargets();
    return true;
}

} // namespace camera
