// Camera clients: the data-component client of a `tCamera` record (or a record of a type derived
// from it) on a game object, client type 7 sub-kind 0: its name hash, field-of-view and
// ortho-width caches, the lens values its object's animation drives, its script client, its
// place from the record's position and angles, and its camera-directory row when the record
// asks for one. Main thread.
//
//   camera::ClientParm parm;
//   camera::CameraParm_Init(&parm, "CAM_Intro", record, dc::TypeNumberOf<dc::tCamera>::value);
//   auto* camera = new camera::Client(&parm, object);       // in the directory when RegisterName
//   camera->SetFocalLength(35.0f);                          // 54.4 degrees with a 1.417" film back
//   goClient* found = CameraRegistry_FindCamera(StringHash64NoCase("CAM_Intro"), package);
#pragma once

#include "core/math/mat44.h"
#include "resources/dc/dc_client.h"
#include "resources/wad_data_view.h"

#include <cstdint>

class anmClient;

namespace camera {

class State;

constexpr uint8_t kServerId = 7;
/// Client kinds of a camera context: cameras, and the camera targets that templates carry
/// (camera_targets.h).
constexpr uint8_t kClientKindCamera = 0;
constexpr uint8_t kClientKindTarget = 1;

/// `eCameraType`.
enum eCameraType : uint8_t {
    kMinimalCamera = 0,
    kAnimatedCamera = 1,
    kDynamicCamera = 2,
    kTrackToFrameCamera = 3,
    kDebugCamera = 4,
    kCombatCamera = 5,
    kPlayerCamera = 6,
    kVehicleCamera = 7,
    kMaxCameraTypes = 8,
};

/// `eStateFilters`: the bits of a record's `StateFilter`.
enum eStateFilters : uint16_t {
    kInCombat = 1,
    kOnGround = 2,
    kInAir = 4,
    kClimbing = 8,
    kJumping = 16,
    kFalling = 32,
    kHeartOfDarkness = 64,
    kRidingCreature = 128,
    kAttached = 256,
    kDead = 512,
    kTethered = 1024,
    kInVehicle = 2048,
};

/// Schema types of the camera records.
constexpr int32_t kCameraRecordType = 72;
constexpr int32_t kDynamicCameraRecordType = 74;
constexpr int32_t kPlayerCameraRecordType = 78;
constexpr int32_t kVehicleCameraRecordType = 81;
constexpr int32_t kCameraControlType = 67;
/// A parm's data holds a player camera and its private copy of the orbit constraint.
constexpr uint32_t kCameraParmMinDataSize = 788;
constexpr uint32_t kCameraParmFlags = 0x10000007;

/// True when `type` is `base` or reaches it through its parents (`CameraTypeParent`).
bool CameraType_DerivesFrom(int32_t type, int32_t base);
/// Makes the limit pairs of a dynamic camera consistent: each safe zone's bottom is at most its
/// top and its left at most its right, the player's safe zone lies inside the safe zone, and a
/// minimum distance above its maximum comes down to it.
void NormaliseDynamicLimits(dc::tDynamicCamera* record);
/// NormaliseDynamicLimits, then `OrbitControl` and `TiltControl`, which a package stores as
/// names, become the `tCameraControl` records of those names (over every package), or null.
/// The names are read only inside `view`.
void DynamicCamera_Validate(dc::tDynamicCamera* record, const WadDataView& view);

/// The film back of the camera globals (inches); 1.417 until the globals give one.
float Camera_FilmBackWidthInches();
void Camera_SetFilmBackWidthInches(float inches);
/// atan(w × 12.7 / f) × 360/π, w the film back; a focal length not above 0 is taken as 0.1.
float Camera_FocalLengthToFov(float millimetres);
/// w × 12.7 / tan(a × π/360), the angle clamped inside (0, 180) first.
float Camera_FovToFocalLength(float degrees);
/// A field of view from data, clamped inside (0, 180) (degrees; a NaN gives the default 54.4321).
float Camera_ClampFov(float degrees);

/// The parm of a camera client: the data-component parm and, for the permanent cameras, the
/// record of its script client (the parm the script's server made of the camera's script text
/// record) and the name hash of its package entry (their records carry no name text).
struct ClientParm : dc::ClientBase::ClientParmBase {
    const svrClientParm* scriptRecord = nullptr;
    void* scriptText = nullptr; // the text record the script's parm was made of
    uint64_t nameHash = 0;
};
/// Flags 0x10000007, group -1, the name and record, the type; data size the type's but at least
/// 788 bytes, alignment the type's but at least 4. False (logged) for a type the schema lacks.
bool CameraParm_Init(ClientParm* parm, const char* name, void* data, int32_t typeIndex);
/// CameraParm_Init of a `tCamera` (type 72).
bool CameraParm_InitDefault(ClientParm* parm, const char* name, void* data);

class Client : public dc::Client<dc::tCamera> {
public:
    /// Name hash from the client's name, the caches from the record (a client with data gets
    /// `AngleOfView` written back, clamped, with its null flag cleared), the lens channels of its
    /// owner's animation, its script client from the parm's script record, then the directory row
    /// when the record's `RegisterName` is set. Only the module's own parms (`own`, the same parm)
    /// bring a script record, whose client is made through the server the record names, and a
    /// name hash of their own.
    Client(const ClientParmBase* parm, goGameObject* owner, const ClientParm* own = nullptr);
    /// The blender forgets it, its script client is released, its directory row goes and the
    /// views' stacks let go of it; then an own copy is freed.
    ~Client() override;

    // Slots.
    /// The player-camera descriptor for a `kPlayerCamera` record, else the `tCamera` one (their
    /// script classes; null before those are registered).
    const LuaClassDesc* GetType() override;
    /// CopyDataOut.
    void CopyDefaultData(void* buffer) override { CopyDataOut(buffer); }
    /// The default record into the buffer (the type's length). A player camera copies 720 bytes
    /// and, when it names an `OrbitConstraint` and the parm's data has room (788 bytes, as the
    /// module's parms give), that 68-byte record right after them, the copy's pointer moved onto
    /// it and `OrbitConstraint_IsNull` cleared. The buffer holds the larger of the parm's data
    /// size and the type's.
    void CopyDataOut(void* buffer);
    /// Its own copy of the record (from the parm's default), kept until the client goes; false
    /// without memory.
    bool MakeOwnData();

    /// `AngleOfView` while the client has data, else the cache.
    float GetFov() const;
    /// tan(fov × π/360) × 1.9445379.
    float GetFovTanScale() const;
    /// Writes `AngleOfView` (null flag cleared) when the client has data; the cache always.
    void SetFov(float degrees);
    void SetFocalLength(float millimetres) { SetFov(Camera_FocalLengthToFov(millimetres)); }
    float GetFocalLength() const { return Camera_FovToFocalLength(GetFov()); }
    float GetOrthoWidth() const;
    void SetOrthoWidth(float width);
    bool IsOrthographic() const { return data != nullptr && data->IsOrthographic != 0; }
    void SetOrthographic(bool on);
    bool IsParentRelative() const { return data != nullptr && data->ParentRelative != 0; }
    bool IsFieldBlended() const { return data != nullptr && data->FieldBlended != 0; }
    bool IsOfType(int32_t type) const {
        return data != nullptr && CameraType_DerivesFrom(data->CameraType, type);
    }
    /// The record as a dynamic (player, vehicle) camera when its `CameraType` derives from
    /// `kDynamicCamera` (`kPlayerCamera`, `kVehicleCamera`) and the record is one of that size;
    /// else null.
    dc::tDynamicCamera* AsDynamic() const;
    dc::tPlayerCamera* AsPlayer() const;
    dc::tVehicleCamera* AsVehicle() const;
    /// 74 for `kDynamicCamera`, 78 for `kPlayerCamera`, 81 for `kVehicleCamera`, else 72.
    int32_t GetDataTypeIndex() const;
    /// The record's `CameraType`; for a dynamic camera 1 when `Dynamic` is 0, else 3 with
    /// `TrackToFrameTargets`, else 4 when `Elevation` and `Rotation` are both 4.
    int32_t GetEffectiveType() const;
    /// A dynamic camera whose `Elevation` or `Rotation` is 3 and that is `RailRelative`.
    bool IsRailRelative() const;
    /// `Aggression` or `TargetActivated`, a velocity band above 0, a dynamic camera with a rail
    /// fade direction, or a player camera whose `RotateToRail` has `MaxDistance` >= 0.
    bool HasDynamicBlend() const;
    /// Identity unless the record is parent-relative or rail-relative; then the joint of the
    /// client's placement (>= 0: that joint of the owner's skeleton; -3: the owner itself).
    void GetReferenceMatrix(Mat44* out) const;
    /// Places the client from the record's `Position`, `Yaw`, `Pitch` and `Roll`: for a dynamic
    /// camera the world becomes that pose × the reference matrix, otherwise the pose is the local
    /// matrix; then the node is marked changed and the caches refreshed.
    void PlaceFromData();

    /// The channel indices of the four lens channels in the owner's first data animator.
    void FindLensChannels();
    /// Focal length, focus distance, f-stop and lens distortion from the animated channels.
    void ApplyLensChannels();
    anmClient* GetAnimClient() const;
    /// The bounds a list or text of the current record is read within: the parm's data block,
    /// else the package holding the record.
    WadDataView RecordView() const;

    uint64_t nameHash = 0;
    svrClient* scriptClient = nullptr;
    /// The camera state made for it while it has one (the state sets and clears it).
    State* currentState = nullptr;
    float fovCache = 0.0f;
    float orthoWidthCache = 0.0f;
    /// Focal length, focus distance, f-stop, lens distortion; -1: none.
    int16_t lensChannels[4] = {-1, -1, -1, -1};
    /// 1 at construction; the module clears it on the UI output camera, which the UI keeps out
    /// of the world views.
    uint8_t flag = 1;
    uint8_t hasLensChannels = 0;
    /// A player camera's pan and tilt as scripts set them (current, target, two rates). Only
    /// scripts write them; the camera's motion reads its record's limits, not these.
    struct ScriptAngle {
        float current = 0.0f;
        float target = 0.0f;
        float rates[2] = {0.0f, 0.0f};
    };
    ScriptAngle scriptPan;
    ScriptAngle scriptTilt;

private:
    bool HasRecord() const { return (ownsData != 0 || boundToAnimators != 0) && data != nullptr; }
    uint32_t RecordSize() const { return parm != nullptr ? parm->dataSize : 0; }
};

/// The client as a camera client: the camera server's sub-kind 0 clients; null for any other.
Client* Client_Of(goClient* client);
/// The wad context of the object's package (its level slot), or null.
wadContext* Client_GetWadContext(const goGameObject* object);

/// The lens channels' names, hashed with 32-bit FNV-1.
extern const char* const kLensChannelNames[4];

} // namespace camera
