// Camera behaviours: sway, shake, bob and focal pulses laid over a camera as animated offsets.
// Each behaviour is a `tCameraBehaviour` record played through the effect blending framework:
// the two behaviour blenders ("CameraBehaviour", channel 14 in view 0, for the game camera;
// "UICameraBehaviour", channel 21 in view 1, for the UI camera) mix their states' offsets into
// one prim, which ApplyPrim lays over a camera matrix and focal length. Game thread only.
//
//   camera::BehaviourBlenders_Create();                       // camera set-up, once
//   camera::ApplyBehaviours(camera, focal, &result, &resultFocal, room);   // each frame
//   camera::BehaviourBlenders_Destroy();                      // exit
#pragma once

#include "core/math/mat44.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/anm_player_events.h"
#include "render/fx/blend/fx_blender_template.h"

#include <cstdint>

class goGameObject;

namespace camera {

class Client;

using BehaviourInput = fxParm<dc::tCameraBehaviour>;

constexpr int32_t kBehaviourChannel = 14;
constexpr int32_t kUIBehaviourChannel = 21;
constexpr int32_t kBehaviourTypeId = 63;
/// The neutral bottom layer pushed every frame.
constexpr int64_t kNeutralBehaviourPriority = -1000;
constexpr int32_t kNeutralBehaviourTag = 7;

/// One behaviour's offsets: translation, angles in degrees, focal length in millimetres.
struct BehaviourPrim {
    float X = 0.0f, Y = 0.0f, Z = 0.0f;
    float Pitch = 0.0f, Yaw = 0.0f, Roll = 0.0f;
    float FocalLength = 0.0f;

    static const BehaviourPrim& Defaults();
    // The fold's operations (fx_blender_template.h): linear per value, angles not re-wrapped.
    static void Blend(BehaviourPrim* out, const BehaviourPrim& a, const BehaviourPrim& b, float t);
    static void Copy(BehaviourPrim* out, const BehaviourPrim& v);
    static void Finish(BehaviourPrim* out, const BehaviourPrim& q, float total);
    /// The blender's fold: BehaviourBlender::Mix.
    static void Fold(fxBlender& blender, BehaviourPrim* out);
};
using BehaviourOutput = BehaviourPrim;

/// Wraps into [-180, 180).
float WrapAngle180(float degrees);
/// Translations summed, angles summed and wrapped; the focal offset is a's plus b's.
void AddPrim(BehaviourPrim* out, const BehaviourPrim& a, const BehaviourPrim& b);
void LerpPrim(BehaviourPrim* out, const BehaviourPrim& a, const BehaviourPrim& b, float t);
void ScalePrim(BehaviourPrim* out, const BehaviourPrim& a, float s);
void ClearPrim(BehaviourPrim* out);

class BehaviourBlender;

/// What a behaviour state needs of its behaviour object (a pooled object of the rig template
/// that plays the behaviour's animation); the game installs it. Unset entries give no object.
struct BehaviourObjectHost {
    /// Acquires an object of the rig template (by name hash) from the level's spawn pools,
    /// activates it (in the pause context for the UI blender), plays the animation (by its
    /// upper-casing hash) at the rate with at most 4 players and ticks it once; the players
    /// report their end to `callback`. `held` is set when a player still runs. Null: no object.
    goGameObject* (*start)(uint64_t rigHash, uint64_t animationHash, float speed, bool ui,
                           anmPlayerEndCallback* callback, bool* held) = nullptr;
    void (*setRate)(goGameObject* object, float speed) = nullptr;
    /// The object's animated camera: world matrix and angle of view (degrees).
    bool (*camera)(goGameObject* object, Mat44* world, float* angleOfView) = nullptr;
    /// The reset of the object's animation client (ClearReleased).
    void (*resetAnimation)(goGameObject* object) = nullptr;
    /// Back to its pool (for the UI blender, its tree back into the UI context first).
    void (*release)(goGameObject* object, bool ui) = nullptr;
    /// The joint of that name hash in the object's skeleton, -1 without one.
    int32_t (*findJoint)(goGameObject* object, uint64_t jointHash) = nullptr;
    /// The source object's point (its joint's when joint >= 0); false once it is gone.
    bool (*sourcePoint)(uint64_t objectId, int32_t joint, Vec4* out) = nullptr;
};
void BehaviourObjectHost_Install(const BehaviourObjectHost* host);
const BehaviourObjectHost& BehaviourObjects();

class BehaviourState : public fxBlenderStateTemplate<BehaviourInput>, public anmPlayerEndCallback {
public:
    BehaviourState(blender::Blender* owner, const fxBlenderTarget& target);
    ~BehaviourState() override;

    /// The refresh the blender's purge calls: Update.
    void Refresh() override { Update(); }
    void Start();
    void Update();
    float DistanceFactor();
    /// Output, or Output composed over `base` for an additive behaviour.
    const BehaviourPrim& GetComposedOutput(const BehaviourPrim* base);
    void OnPlayerEvent(anmPlayer* player, int32_t event) override;

    const BehaviourInput& Params() const { return *static_cast<const BehaviourInput*>(GetParams()); }

    BehaviourPrim output;         // this frame's offsets
    BehaviourPrim composedOutput; // output over the layers below (additive behaviours)
    goGameObject* behaviourObject = nullptr;
    float velocityStrength = 0.0f;
    int32_t sourceJoint = -1;
    uint64_t sourceId = 0;
    Vec4 sourcePoint = Vec4_Zero();
    bool sourcePointSet = false;
    bool sourceResolved = false;
    bool velocitySet = false;

private:
    BehaviourBlender* Owner() const;
};

class BehaviourBlender final : public fxBlenderTemplate<BehaviourInput, BehaviourPrim, BehaviourState, BehaviourPrim> {
public:
    BehaviourBlender(int32_t channel, int32_t view);
    ~BehaviourBlender() override;

    int32_t GetTypeId() const override { return kBehaviourTypeId; }
    /// Every entry state-backed: the record's state (or a new one) and a new entry; null (logged
    /// once) when the entry pool or the states run out.
    fxBlendEntry* CreateBlendEntry(const dc::tEffectParm* record, float weight, int64_t priority,
                                   int32_t sourceTag, const char* entryName) override;
    /// Mix over the pending list into `output`; the top entry's name remembered. An empty list
    /// leaves `output` and empties the name.
    void Evaluate() override;
    /// The pending list mixed into out (left as it is when the total weight is 0).
    void Mix(BehaviourPrim* out);

    bool IsUI() const { return channel == kUIBehaviourChannel; }

    float baseFocalLength = 0.0f; // the focal length of the camera the offsets go onto
    float userStrength = 1.0f;    // the player's sway setting, [0, 1]
    float neutralStrength = 1.0f; // the player's shake setting, [0, 1]
    // What the states read this frame (the camera blender writes them).
    float playerSpeed = 0.0f;
    float frameTime = 0.0f;
    Vec4 cameraPosition = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    uint32_t evaluations = 0; // frames the list was mixed (reports)
};

/// The two program-wide blenders (null before set-up).
BehaviourBlender* WorldBehaviourBlender();
BehaviourBlender* UIBehaviourBlender();
/// Both blenders in 16-aligned blocks of the current heap, registered; false when either fails.
bool BehaviourBlenders_Create();
void BehaviourBlenders_Destroy();

/// Photo mode's multipliers (translation, rotation, overall), 1 until photo mode sets them.
struct BehaviourMultipliers {
    float translation = 1.0f;
    float rotation = 1.0f;
    float overall = 1.0f;
};
BehaviourMultipliers& Behaviour_Multipliers();
/// The behaviour freeze (no advance, purge or evaluation of the world blender).
void Behaviour_SetFrozen(bool frozen);
bool Behaviour_Frozen();

/// The user settings: sway strength and shake strength, each clamped to [0, 1] (NaN as 0).
void Behaviour_SetUserStrengths(float sway, float shake);
float Behaviour_GetUserSwayStrength();
float Behaviour_GetUserShakeStrength();

/// The focal length (millimetres) of an angle of view through the film back.
float Behaviour_FocalFromAngle(float angleOfView);

/// The prim of an animated camera matrix for the parameters, on the blender's strengths.
void PrimFromAnimatedCamera(BehaviourPrim* prim, const Mat44& animated, float baseFocal, float animatedFocal,
                            const BehaviourInput& params, const BehaviourBlender& blender);
/// P × B × Y: the translation (times scale) in the heading frame, the rotation between the
/// camera's pitch and roll and its heading; the result focal length base + prim focal.
void ApplyPrim(const BehaviourPrim& prim, const Mat44& camera, float baseFocal, Mat44* result, float* resultFocal,
               float scale);
/// The world blender's frame: the neutral entry, advance, purge and evaluate (unless frozen),
/// pending entries freed, then ApplyPrim. Without the blender the camera passes through.
void ApplyBehaviours(const Mat44& camera, float baseFocal, Mat44* result, float* resultFocal, float scale);
/// Frees the world blender's pending entries (a frame without blending).
void UpdateBehaviourBlender();

// The UI camera.
/// The UI camera client over the data (made, activated and initialised by `make`).
void CreateUICamera(Client* client);
Client* UICameraClient();
/// The client goes into the main view's list at priority 9 following `source`.
void PushUICamera(Client* source);
void PopUICamera();
Client* UICameraSource();
/// With a source: its matrix and lens, the UI blender's offsets on top, into the UI client.
/// Without: the UI blender's pending entries are freed.
void UpdateUICamera();
/// This frame's blend of the blender client "FSE_UI_BEHAVIOUR" (the UI behaviour test): the
/// weight, the client's own priority, the tag and the source name, in the blenders of its views.
/// False when no such client is found or no blender took it.
bool StartUIBehaviour(float weight, int32_t tag, const char* source);

} // namespace camera
