/*
 * Plays camera animations as behaviours and lays their weighted mix over a camera, with one
 * blender for the world and one for the UI. A BehaviourState starts its animation through the
 * installed host and turns the animated camera into a prim: offsets in position, angles and focal
 * length. The blender's Mix folds those prims by priority into one output, and ApplyPrim puts that
 * on the camera matrix. ApplyBehaviours runs this for the world camera, UpdateUICamera for the UI
 * one. The blenders, the host table, the multipliers and the frozen flag are plain globals without
 * locks, and no behaviour shows until BehaviourBlenders_Create has run.
 */
#include "gameplay/camera/camera_behaviour.h"

#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_frame.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/camera_view.h"
#include "render/fx/blend/fx_blend.h"
#include "render/fx/kinds/fx_kinds.h"
#include "render/fx/kinds/fx_script.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// Neutral defaults: strengths and per-axis factors of 1 change nothing, and the negative Inner and
// Outer switch the distance fade off. FocalLength starts at 0, so an animation's zoom has no
// effect until a record asks for it.
template <> fxParm<dc::tCameraBehaviour>::fxParm() : dc::tCameraBehaviour{} {
    fxEffectParm_InitHeader(this, camera::kBehaviourChannel);
    Master = Translation = X = Y = Z = 1.0f;
    Rotation = Pitch = Yaw = Roll = 1.0f;
    Speed = 1.0f;
    FocalLength = 0.0f;
    Additive = 0;
    VelocityHigh = VelocityLow = 0.0f;
    StrengthHigh = StrengthLow = 1.0f;
    TimeUp = TimeDown = 0.0f;
    UserStrength = 1.0f;
    Inner = Outer = -1.0f;
    Joint = 0;
}

namespace camera {

namespace {

constexpr float kBehaviourRadToDeg = 57.29577951308232f;

BehaviourObjectHost g_objects;
// Null until BehaviourBlenders_Create builds them in the static blocks below. They are not heap
// objects, so they end by an explicit destructor call and must not be deleted.
BehaviourBlender* g_world = nullptr;
BehaviourBlender* g_ui = nullptr;
alignas(16) unsigned char g_worldBlock[sizeof(BehaviourBlender)];
alignas(16) unsigned char g_uiBlock[sizeof(BehaviourBlender)];
BehaviourMultipliers g_multipliers;
bool g_frozen = false;
Client* g_uiClient = nullptr;
Client* g_uiSource = nullptr;

float Clamp01(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; // NaN gives 0
}

// Each field is read before the same field is written, so out may be a or b.
void Each(BehaviourPrim* out, const BehaviourPrim& a, const BehaviourPrim& b, float (*f)(float, float, float),
          float t) {
    out->X = f(a.X, b.X, t);
    out->Y = f(a.Y, b.Y, t);
    out->Z = f(a.Z, b.Z, t);
    out->Pitch = f(a.Pitch, b.Pitch, t);
    out->Yaw = f(a.Yaw, b.Yaw, t);
    out->Roll = f(a.Roll, b.Roll, t);
    out->FocalLength = f(a.FocalLength, b.FocalLength, t);
}

// The upper-casing name hash the animation clients file their animations by.
uint64_t AnimationNameHash(const char* name) {
    uint64_t h = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        // The unsigned cast keeps bytes above 127 from being sign-extended into the 64-bit sum.
        const unsigned char u = static_cast<unsigned char>(*c);
        // Only ASCII letters are folded. "a" and "A" both add 65, which becomes 66625 after the
        // multiply and 65616 after the shift and xor.
        h += static_cast<uint64_t>(u >= 'a' && u <= 'z' ? u - 32 : u);
        h *= 1025;
        h ^= h >> 6;
    }
    return h;
}

const char* RigName() {
    const CameraModule& module = Camera_Module();
    if (module.globals == nullptr) return nullptr;
    return CameraGlobals_RigName(module.globals, module.globalsView);
}

} // namespace

// --- prims ------------------------------------------------------------------------------------------

const BehaviourPrim& BehaviourPrim::Defaults() {
    static const BehaviourPrim zero;
    return zero;
}

void BehaviourPrim::Blend(BehaviourPrim* out, const BehaviourPrim& a, const BehaviourPrim& b, float t) {
    LerpPrim(out, a, b, t);
}

void BehaviourPrim::Copy(BehaviourPrim* out, const BehaviourPrim& v) {
    if (out != &v) *out = v;
}

void BehaviourPrim::Finish(BehaviourPrim* out, const BehaviourPrim& q, float total) {
    ScalePrim(out, q, total);
}

// Brings an angle in degrees into -180 up to, but not including, 180. For 190: 370 less one full
// turn is 10, less 180 is -170. Exactly 180 comes out as -180.
float WrapAngle180(float a) {
    return a + 180.0f - 360.0f * std::floor((a + 180.0f) / 360.0f) - 180.0f;
}

void AddPrim(BehaviourPrim* out, const BehaviourPrim& a, const BehaviourPrim& b) {
    out->X = a.X + b.X;
    out->Y = a.Y + b.Y;
    out->Z = a.Z + b.Z;
    out->Pitch = WrapAngle180(a.Pitch + b.Pitch);
    out->Yaw = WrapAngle180(a.Yaw + b.Yaw);
    out->Roll = WrapAngle180(a.Roll + b.Roll);
    out->FocalLength = a.FocalLength + b.FocalLength;
}

// Angles are blended as plain numbers, without wrapping, and t is not clamped. Mix passes the same
// prim as out and a.
void LerpPrim(BehaviourPrim* out, const BehaviourPrim& a, const BehaviourPrim& b, float t) {
    Each(out, a, b, [](float x, float y, float s) { return x + (y - x) * s; }, t);
}

void ScalePrim(BehaviourPrim* out, const BehaviourPrim& a, float s) {
    Each(out, a, a, [](float x, float, float k) { return x * k; }, s);
}

void ClearPrim(BehaviourPrim* out) {
    *out = BehaviourPrim{};
}

// --- the behaviour object's host ----------------------------------------------------------------------

void BehaviourObjectHost_Install(const BehaviourObjectHost* host) {
    // The table is copied, so the caller's need not outlive the call. Null puts a default table
    // back. The code here tests each callback before calling it.
    g_objects = host != nullptr ? *host : BehaviourObjectHost{};
}

const BehaviourObjectHost& BehaviourObjects() {
    return g_objects;
}

// --- states -------------------------------------------------------------------------------------------

BehaviourState::BehaviourState(blender::Blender* owner, const fxBlenderTarget& target)
    : fxBlenderStateTemplate<BehaviourInput>(owner, target) {
    // The own copy starts at the defaults; CreateState fills it.
    new (&ownParams) BehaviourInput();
}

// The object was obtained from the host in Start, so it goes back through the host, with the same
// UI flag it was started with.
BehaviourState::~BehaviourState() {
    if (behaviourObject != nullptr && g_objects.release != nullptr)
        g_objects.release(behaviourObject, Owner() != nullptr && Owner()->IsUI());
    behaviourObject = nullptr;
}

// The cast is unchecked: this state type must only be created with a BehaviourBlender as its
// owner.
BehaviourBlender* BehaviourState::Owner() const {
    return static_cast<BehaviourBlender*>(blender);
}

void BehaviourState::OnPlayerEvent(anmPlayer*, int32_t event) {
    // Every player's end releases the hold: a held entry starts its tween out.
    if (event == kPlayerEventPassedEnd || event == kPlayerEventDestroyed) held = 0;
}

// Update calls this whenever there is no object, so a start that fails for want of a host or a rig
// is tried again on the next update. Clearing held first means that a failed start does not hold
// the entry.
void BehaviourState::Start() {
    held = 0;
    const BehaviourInput& p = Params();
    const char* animation = p.AnimationName;
    if (animation == nullptr || animation[0] == '\0' || g_objects.start == nullptr) return;
    const char* rig = RigName();
    if (rig == nullptr || rig[0] == '\0') return;
    bool stillHeld = false;
    // The two names use different hashes: the rig the common case-insensitive one, the animation
    // the local one its clients file by. They are not interchangeable.
    behaviourObject = g_objects.start(StringHash64NoCase(rig), AnimationNameHash(animation), p.Speed,
                                      Owner() != nullptr && Owner()->IsUI(), this, &stillHeld);
    held = behaviourObject != nullptr && stillHeld ? 1 : 0;
}

// Full strength up to Inner, then a straight fall to 0 at Outer. With Inner 5 and Outer 15, a
// distance of 12 gives (15 - 12) / 10 = 0.3. The division is reached only when the distance lies
// between the two, so Outer is then larger than Inner.
float BehaviourState::DistanceFactor() {
    const BehaviourInput& p = Params();
    if (p.Inner < 0.0f || p.Outer < 0.0f || sourceId == 0) return 1.0f;
    Vec4 point;
    // The last point found is kept, so when the lookup fails later the fade goes on from there. A
    // source that was never found does not fade at all.
    if (g_objects.sourcePoint != nullptr && g_objects.sourcePoint(sourceId, sourceJoint, &point)) {
        sourcePoint = point;
        sourcePointSet = true;
    }
    if (!sourcePointSet) return 1.0f;
    const Vec4 camera = Owner() != nullptr ? Owner()->cameraPosition : Vec4_Zero();
    const float d = Vec4_GetX(Vec4_Length3(Vec4_Sub(sourcePoint, camera)));
    if (d >= p.Outer) return 0.0f;
    if (d > p.Inner) return (p.Outer - d) / (p.Outer - p.Inner);
    return 1.0f;
}

void BehaviourState::Update() {
    BehaviourBlender* owner = Owner();
    if (owner == nullptr) return;
    const BehaviourInput& p = Params();
    // The source of the distance fade: the request's object, while both distances are set.
    if (!sourceResolved) {
        // Set even when there is no object, so the request's object is looked at on the first
        // update only. From then on the source is known by its id, not by a pointer.
        sourceResolved = true;
        if (refs.gameObject != nullptr && p.Inner >= 0.0f && p.Outer >= 0.0f) {
            sourceId = GameObjectId_Of(refs.gameObject);
            if (p.Joint != 0 && g_objects.findJoint != nullptr)
                sourceJoint = g_objects.findJoint(refs.gameObject, p.Joint);
        }
    }
    // 1-2. A behaviour without its object contributes nothing but keeps its entry.
    if (behaviourObject == nullptr) Start();
    // The output and the ramp stay as they were; the entry itself is not removed.
    if (behaviourObject == nullptr) return;
    if (g_objects.setRate != nullptr) g_objects.setRate(behaviourObject, p.Speed);
    // 3. The velocity band.
    const float s = owner->playerSpeed;
    // Places the player's speed in the band, from 0 to 1: with a band of 2 to 6, a speed of 3
    // gives 0.25. An empty band (both ends equal) acts as a step and never reaches the division.
    float v;
    if (s <= p.VelocityLow)
        v = 0.0f;
    else if (s >= p.VelocityHigh)
        v = 1.0f;
    else
        v = (s - p.VelocityLow) / (p.VelocityHigh - p.VelocityLow);
    // 4. The ramp, by the frame's time: the same seconds at any frame rate.
    const float dt = owner->frameTime;
    if (!velocitySet) {
        velocitySet = true; // a new state starts at the band's value
        velocityStrength = v;
    } else if (v < velocityStrength) {
        // TimeDown is the seconds a full fall from 1 to 0 takes: at 0.5 with a frame of 0.1 the
        // strength drops by 0.2, and never past the target. Times under 0.016 jump at once, which
        // also keeps a time of 0 out of the division. TimeUp works the same way upwards.
        velocityStrength = p.TimeDown < 0.016f ? v : std::max(v, velocityStrength - dt / p.TimeDown);
    } else if (v > velocityStrength) {
        velocityStrength = p.TimeUp < 0.016f ? v : std::min(v, velocityStrength + dt / p.TimeUp);
    }
    // 5.
    scale = (p.StrengthLow + (p.StrengthHigh - p.StrengthLow) * velocityStrength) * DistanceFactor();
    // 6.
    Mat44 world;
    float angle = 0.0f;
    // When the host gives no camera, the previous output stays in place.
    if (behaviourObject != nullptr && g_objects.camera != nullptr && g_objects.camera(behaviourObject, &world, &angle)) {
        const dc::tCameraGlobals* globals = Camera_Globals();
        const float base = globals != nullptr ? globals->BehaviourBaseFocalLength : 0.0f;
        PrimFromAnimatedCamera(&output, world, base, Behaviour_FocalFromAngle(angle), p, *owner);
    }
}

// An additive behaviour is laid on what the lower priorities have produced; the others, and one
// with nothing below it, return their own output. The composed result lives in a member, so the
// next call on the same state overwrites it.
const BehaviourPrim& BehaviourState::GetComposedOutput(const BehaviourPrim* base) {
    if (base == nullptr || Params().Additive == 0) return output;
    composedOutput.X = base->X + output.X;
    composedOutput.Y = base->Y + output.Y;
    composedOutput.Z = base->Z + output.Z;
    composedOutput.Pitch = WrapAngle180(base->Pitch + output.Pitch);
    composedOutput.Yaw = WrapAngle180(base->Yaw + output.Yaw);
    composedOutput.Roll = WrapAngle180(base->Roll + output.Roll);
    composedOutput.FocalLength = output.FocalLength;
    return composedOutput;
}

// --- the blender --------------------------------------------------------------------------------------

BehaviourBlender::BehaviourBlender(int32_t ch, int32_t v)
    : fxBlenderTemplate<BehaviourInput, BehaviourPrim, BehaviourState, BehaviourPrim>(ch, v) {
    FreePendingEntries();
}

BehaviourBlender::~BehaviourBlender() {
    Clear();
}

fxBlendEntry* BehaviourBlender::CreateBlendEntry(const dc::tEffectParm* record, float weight, int64_t priority,
                                                 int32_t sourceTag, const char* entryName) {
    return CreateStateBackedEntry(record, weight, priority, sourceTag, entryName);
}

// Walks the pending list in runs of equal sortPriority, so the list must already be sorted by it.
// Within a run the entries form a weighted mean; each run is then blended over the result of the
// runs before it.
void BehaviourBlender::Mix(BehaviourPrim* out) {
    BehaviourPrim prevValue;
    BehaviourPrim group;
    const BehaviourPrim* prev = nullptr;
    float total = 0.0f;
    pendingCount = 0;
    for (fxBlendEntry* e = pendingHead; e != nullptr;) {
        const int64_t key = e->sortPriority;
        BehaviourPrim cur;
        bool haveCur = false;
        float acc = 0.0f;
        for (; e != nullptr && e->sortPriority == key; e = e->next) {
            ++pendingCount;
            e->effectiveWeight = EffectiveWeight(*e);
            const float w = e->effectiveWeight;
            BehaviourPrim v;
            // prev changes only after a whole run, so additive entries of equal priority all build
            // on the same base and not on each other.
            if (e->state != nullptr)
                v = static_cast<BehaviourState*>(e->state)->GetComposedOutput(prev);
            if (!haveCur) {
                // A first entry without weight stands in with the value from below, so it brings
                // nothing of its own into the run.
                cur = (w != 0.0f || prev == nullptr) ? v : *prev;
                haveCur = true;
            } else if (w != 0.0f) {
                // Running mean: values 0 and 8 with weights 1 and 3 give a step of 3 / 4, hence 6.
                if (acc != 0.0f)
                    LerpPrim(&cur, cur, v, w / (acc + w));
                else
                    cur = v;
            }
            acc += w;
        }
        if (acc == 0.0f) {
            group = prev != nullptr ? *prev : cur;
        } else if (total != 0.0f) {
            // The run's summed weight is how far it covers what lies below, at most fully: 8 at
            // weight 0.25 over 4 gives 5.
            LerpPrim(&group, *prev, cur, std::min(acc, 1.0f));
        } else {
            // Nothing below has weight, so the run is taken whole; the scaling by total at the end
            // accounts for a low weight. A lone entry at 0.5 thus ends at half its value.
            group = cur;
        }
        total += acc;
        prevValue = group;
        prev = &prevValue;
    }
    // Without any weight out is not written, so the caller keeps what was in it.
    if (prev == nullptr || total == 0.0f) return;
    if (total > 0.9999f)
        *out = *prev;
    else
        ScalePrim(out, *prev, total);
}

void BehaviourPrim::Fold(fxBlender& blender, BehaviourPrim* out) {
    static_cast<BehaviourBlender&>(blender).Mix(out);
}

// With nothing pending the output is left alone, not zeroed. A caller that wants a neutral result
// must clear it first, as UpdateUICamera does.
void BehaviourBlender::Evaluate() {
    if (pendingHead == nullptr) {
        topName[0] = '\0';
        active = 0;
        return;
    }
    Mix(&output);
    EndEvaluate();
    ++evaluations;
}

BehaviourBlender* WorldBehaviourBlender() {
    return g_world;
}

BehaviourBlender* UIBehaviourBlender() {
    return g_ui;
}

bool BehaviourBlenders_Create() {
    // Each blender is built only if missing, so a repeated call is harmless, and a call after
    // BehaviourBlenders_Destroy builds both again in the same storage.
    if (g_world == nullptr) {
        g_world = new (g_worldBlock) BehaviourBlender(kBehaviourChannel, 0);
        g_world->InitKindHidden("CameraBehaviour");
    }
    if (g_ui == nullptr) {
        g_ui = new (g_uiBlock) BehaviourBlender(kUIBehaviourChannel, 1);
        g_ui->InitKindHidden("UICameraBehaviour");
    }
    return g_world->statePool != nullptr && g_ui->statePool != nullptr;
}

void BehaviourBlenders_Destroy() {
    if (g_world != nullptr) g_world->~BehaviourBlender();
    if (g_ui != nullptr) g_ui->~BehaviourBlender();
    g_world = g_ui = nullptr;
}

BehaviourMultipliers& Behaviour_Multipliers() {
    return g_multipliers;
}

void Behaviour_SetFrozen(bool frozen) {
    g_frozen = frozen;
}

bool Behaviour_Frozen() {
    return g_frozen;
}

// Values are clamped to 0 to 1 and stored in the blenders, so a call before they exist has no
// effect. The getters read the world blender and answer 1 without it.
void Behaviour_SetUserStrengths(float sway, float shake) {
    for (BehaviourBlender* b : {g_world, g_ui}) {
        if (b == nullptr) continue;
        b->userStrength = Clamp01(sway);
        b->neutralStrength = Clamp01(shake);
    }
}

float Behaviour_GetUserSwayStrength() {
    return g_world != nullptr ? g_world->userStrength : 1.0f;
}

float Behaviour_GetUserShakeStrength() {
    return g_world != nullptr ? g_world->neutralStrength : 1.0f;
}

float Behaviour_FocalFromAngle(float angleOfView) {
    return Camera_FovToFocalLength(angleOfView);
}

// --- applying -----------------------------------------------------------------------------------------

void PrimFromAnimatedCamera(BehaviourPrim* prim, const Mat44& animated, float baseFocal, float animatedFocal,
                            const BehaviourInput& p, const BehaviourBlender& blender) {
    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
    MatrixToAngles(animated, &pitch, &yaw, &roll);
    const Vec4 pos = animated.r[3];
    // UserStrength picks between the two user settings: at 0.25, with 0.8 for userStrength and 0.4
    // for neutralStrength, the factor is 0.2 + 0.3 = 0.5.
    const float o = p.UserStrength * blender.userStrength + (1.0f - p.UserStrength) * blender.neutralStrength;
    const float f = g_multipliers.overall * p.Master;
    const float t = o * f * g_multipliers.translation * p.Translation;
    const float r = g_multipliers.rotation * p.Rotation * f * o;
    prim->X = t * p.X * Vec4_GetX(pos);
    prim->Y = t * p.Y * Vec4_GetY(pos);
    prim->Z = t * p.Z * Vec4_GetZ(pos);
    prim->Pitch = pitch * p.Pitch * r;
    prim->Yaw = yaw * p.Yaw * r;
    prim->Roll = roll * p.Roll * r;
    // Focal length is stored as a difference from the base, so an animation that stays at the base
    // adds nothing. The translation and rotation multipliers do not touch it.
    prim->FocalLength = (animatedFocal - baseFocal) * p.FocalLength * f * o;
}

void ApplyPrim(const BehaviourPrim& prim, const Mat44& camera, float baseFocal, Mat44* result, float* resultFocal,
               float scale) {
    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
    MatrixToAngles(camera, &pitch, &yaw, &roll);
    // The camera is split into heading with position, and pitch with roll, so that the offset can
    // go between them. It then moves along axes that follow the yaw only: a camera looking down is
    // still shifted upright by Y.
    const Mat44 headingFrame = MatrixFromAnglesAndPosition(0.0f, yaw, 0.0f, camera.r[3]);
    const Mat44 pitchRoll = AnglesToMatrix(pitch, 0.0f, roll);
    // scale acts on the translation only; the angles and the focal length apply in full.
    const Mat44 offset = MatrixFromAnglesAndPosition(prim.Pitch, prim.Yaw, prim.Roll,
                                                     Vec4_Set(scale * prim.X, scale * prim.Y, scale * prim.Z, 1.0f));
    Mat44 inner;
    // The middle argument of Mul receives the product. The order is pitch and roll, then the
    // offset, then the heading and position; swapping them would tilt the offset with the camera.
    Mat44::Mul(pitchRoll, inner, offset);
    Mat44::Mul(inner, *result, headingFrame);
    *resultFocal = baseFocal + prim.FocalLength;
}

void ApplyBehaviours(const Mat44& camera, float baseFocal, Mat44* result, float* resultFocal, float scale) {
    BehaviourBlender* b = g_world;
    if (b == nullptr) {
        *result = camera;
        *resultFocal = baseFocal;
        return;
    }
    b->baseFocalLength = baseFocal;
    // The neutral bottom layer, present every frame.
    if (fxBlendEntry* e = b->CreateBlendEntry(&BehaviourInput::Defaults(), 1.0f, kNeutralBehaviourPriority,
                                              kNeutralBehaviourTag, "nothing"))
        b->InsertPending(e);
    // While frozen, an enabled blender whose view is not 1 skips the whole step, so its last
    // output goes on being applied below.
    if (!(g_frozen && b->enabled != 0 && b->view != 1)) {
        b->UpdateBlends();
        b->PurgeStates();
        b->Evaluate();
    }
    // Done after Evaluate, which reads this list, and also when frozen: the neutral entry is added
    // on every call and would otherwise pile up.
    b->FreePendingEntries();
    ApplyPrim(b->output, camera, baseFocal, result, resultFocal, scale);
}

void UpdateBehaviourBlender() {
    // Drops the pending requests without evaluating them; the last output stays.
    if (g_world != nullptr) g_world->FreePendingEntries();
}

// --- the UI camera ------------------------------------------------------------------------------------

void CreateUICamera(Client* client) {
    g_uiClient = client;
}

Client* UICameraClient() {
    return g_uiClient;
}

void PushUICamera(Client* source) {
    if (g_uiClient != nullptr)
        if (View* main = GetView(1)) main->PushClient(g_uiClient, 9);
    // The source is recorded even without a UI client; UpdateUICamera does nothing with it until
    // both are set.
    g_uiSource = source;
}

void PopUICamera() {
    if (g_uiClient != nullptr)
        if (View* main = GetView(1)) main->RemoveClient(g_uiClient);
    g_uiSource = nullptr;
}

Client* UICameraSource() {
    return g_uiSource;
}

void UpdateUICamera() {
    if (g_uiSource == nullptr || g_uiClient == nullptr) {
        // Requests made while no UI camera is up are dropped here, so they do not gather until the
        // next push.
        if (g_ui != nullptr) g_ui->FreePendingEntries();
        return;
    }
    Mat44 world = Mat44_Identity();
    g_uiSource->transform.GetWorldMatrix(&world);
    float focal = g_uiSource->GetFocalLength();
    Mat44 result = world;
    if (g_ui != nullptr) {
        // Evaluate leaves the output alone when nothing is pending, so without this the last
        // offset would stay on the camera after its behaviour had ended.
        ClearPrim(&g_ui->output);
        g_ui->baseFocalLength = focal;
        g_ui->Update(false);
        // focal goes in by value as the base and comes back as the result, so using one variable
        // for both is fine.
        ApplyPrim(g_ui->output, world, focal, &result, &focal, 1.0f);
    }
    // The new matrix has to be in place before the generation advances and the node is marked
    // changed.
    g_uiClient->transform.local = result;
    TransformGeneration_Advance();
    g_uiClient->transform.node.MarkChanged();
    // Field of view from focal length: 12.7 is half an inch in millimetres, so the fraction is
    // half the film width over the focal length. A width of 1 inch at 12.7 mm gives 2 * atan(1),
    // or 90 degrees. The floor of 0.1 keeps a focal length of 0 out of the division.
    g_uiClient->SetFov(2.0f * std::atan(12.7f * Camera_FilmBackWidthInches() / std::max(focal, 0.1f)) * kBehaviourRadToDeg);
    if (g_uiSource->data != nullptr && g_uiClient->data != nullptr) {
        dc::tCamera* d = g_uiClient->data;
        const dc::tCamera* s = g_uiSource->data;
        d->FocusDistance = s->FocusDistance;
        d->FStop = s->FStop;
        d->LensDistortion = s->LensDistortion;
        d->DepthOfField = s->DepthOfField;
        // The null flags are cleared whatever the source's own flags say, so the copied lens
        // values count as set.
        d->FocusDistance_IsNull = d->FStop_IsNull = d->LensDistortion_IsNull = d->DepthOfField_IsNull = 0;
    }
}

// False when the blender client is not found. Otherwise the contribution goes in at the client
// record's own priority, with the caller choosing only weight, tag and source name.
bool StartUIBehaviour(float weight, int32_t tag, const char* source) {
    const dc::tEffectParm* client = fxFindBlenderClient("FSE_UI_BEHAVIOUR", nullptr);
    if (client == nullptr) return false;
    return fxBlend_Contribute(client, weight, client->Priority, tag, source, false);
}

} // namespace camera
