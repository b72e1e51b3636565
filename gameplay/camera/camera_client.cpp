/*
 * Backs a camera client with a camera record and answers questions about its type, lens and
 * placement. A client starts on the record its parm points to. MakeOwnData swaps in a private
 * copy, and the field-of-view and ortho setters write the record only when HasRecord holds,
 * keeping the value in a cache otherwise. Typed access goes through AsDynamic, AsPlayer and
 * AsVehicle, which the type, rail and blend queries build on. The constructor fills the caches,
 * finds lens channels, makes the script client and registers the camera, and the destructor
 * withdraws it from host, registry and views. The lens conversions share one global film back
 * width.
 */
#include "gameplay/camera/camera_client.h"

#include "anim/anm_client.h"
#include "anim/tree/anm_matrix_array.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "framework/script/data_type_classes.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_math.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/camera_targets.h"
#include "gameplay/camera/camera_view.h"
#include "resources/wad_lookup.h"

#include <cmath>
#include <cstring>

namespace camera {

// The order is fixed: FindLensChannels stores each channel's index at the same position, and
// ApplyLensChannels maps positions 0 to 3 to focal length, focus distance, f-stop and distortion.
const char* const kLensChannelNames[4] = {
    "sliderfloatchannels.focallength",
    "sliderfloatchannels.focusdistance",
    "sliderfloatchannels.fstop",
    "sliderfloatchannels.lensdistortion",
};

namespace {

// Indexed by camera type, each value is the parent type and -1 ends the chain. Type 4, for
// example, climbs 4, 2, 1, 0. A new type needs a parent with a smaller number, or
// CameraType_DerivesFrom may not end.
constexpr int8_t kCameraTypeParent[kMaxCameraTypes + 1] = {-1, 0, 1, 2, 2, 0, 0, 0, 0};
constexpr float kDefaultFov = 54.4321f;
// Together with kMaxFov this keeps the half angle strictly between 0 and 90 degrees, where its
// tangent is positive and finite, so Camera_FovToFocalLength can divide by it.
constexpr float kMinFov = 0.001f;
constexpr float kMaxFov = 179.999f;
constexpr float kMinFocalLength = 0.1f;
constexpr uint32_t kPlayerCameraBytes = 720;
constexpr uint32_t kConstraintBytes = 68;
// CopyDataOut places the constraint at a byte offset behind the player record, so these sizes must
// match the schema structs exactly.
static_assert(sizeof(dc::tPlayerCamera) == kPlayerCameraBytes);
static_assert(sizeof(dc::tCameraControlConstraints) == kConstraintBytes);
static_assert(sizeof(dc::tDynamicCamera) == 840 && sizeof(dc::tCamera) == 504);

// In inches: 1.417 × 25.4 is about 36 mm.
float g_filmBackWidth = 1.417f;

// The downcast is valid only after both the server and the kind have matched; any other client, or
// null, gives null.
const Client* AsCamera(const goClient* client) {
    // Only the camera server's own clients are camera clients.
    if (client == nullptr || client->ClientType() != kServerId || client->SubKind() != kClientKindCamera)
        return nullptr;
    return static_cast<const Client*>(client);
}

// Static, so the address the constructor installs stays valid. Both functions accept any client
// and answer 0 or null for one that is not a camera.
const goCameraClientNames kNames{
    [](const goClient* c) -> uint64_t {
        const Client* camera = AsCamera(c);
        return camera != nullptr ? camera->nameHash : 0;
    },
    [](const goClient* c) -> const char* {
        const Client* camera = AsCamera(c);
        return camera != nullptr ? camera->name : nullptr;
    },
};

// A `tCameraControl` record by a name stored in the control slot, or null.
dc::tCameraControl* ControlByName(dc::tCameraControl* slot, const WadDataView& view) {
    if (slot == nullptr) return nullptr;
    const char* name = view.Text(slot);
    if (name == nullptr) {
        tb::DebugPrintf("camera: a dynamic camera's control name lies outside its record\n");
        return nullptr;
    }
    // The slot holds the location of a name before this call and a control record after it, so a
    // record must go through this step only once.
    return const_cast<dc::tCameraControl*>(Camera_FindControl(name));
}

} // namespace

// Both boxes are ordered before the player's is clamped into the outer one, because clamping needs
// bounds that are the right way round.
void NormaliseDynamicLimits(dc::tDynamicCamera* record) {
    ScreenBounds_Order(&record->SafeZone);
    ScreenBounds_Order(&record->PlayerSafeZone);
    ScreenBounds_ClampInto(&record->PlayerSafeZone, record->SafeZone);
    // The maximum wins a conflict: a minimum of 8 with a maximum of 5 becomes 5 and 5.
    if (record->MaxDistanceToDolly < record->MinDistanceToDolly)
        record->MinDistanceToDolly = record->MaxDistanceToDolly;
    if (record->MaxDistanceToTarget < record->MinDistanceToTarget)
        record->MinDistanceToTarget = record->MaxDistanceToTarget;
}

void DynamicCamera_Validate(dc::tDynamicCamera* record, const WadDataView& view) {
    NormaliseDynamicLimits(record);
    record->OrbitControl = ControlByName(record->OrbitControl, view);
    record->TiltControl = ControlByName(record->TiltControl, view);
}

// A type counts as derived from itself. Type 3 against base 1 walks 3, 2, 1 and is true; type 5
// against base 2 walks 5, 0, -1 and is false, as is any type outside the table.
bool CameraType_DerivesFrom(int32_t type, int32_t base) {
    // Parents have smaller values, so the walk ends within the table.
    while (type >= 0 && type <= kMaxCameraTypes) {
        if (type == base) return true;
        type = kCameraTypeParent[type];
    }
    return false;
}

float Camera_FilmBackWidthInches() {
    return g_filmBackWidth;
}

void Camera_SetFilmBackWidthInches(float inches) {
    // Later conversions use the new width at once, but angles already stored in clients are in
    // degrees and are not recomputed.
    g_filmBackWidth = inches;
}

float Camera_ClampFov(float degrees) {
    // NaN is tested first because it fails both comparisons below and would otherwise pass through
    // unchanged.
    if (std::isnan(degrees)) return kDefaultFov;
    return degrees < kMinFov ? kMinFov : (degrees > kMaxFov ? kMaxFov : degrees);
}

float Camera_FocalLengthToFov(float millimetres) {
    // A focal length of 0 or less (or not a number) has no angle: the shortest lens stands in.
    if (!(millimetres > 0.0f)) millimetres = kMinFocalLength;
    // 12.7 is half an inch in millimetres and 114.59155 is twice 180/π, so this is twice the
    // arctangent of half the film width over the focal length. At the starting width, 35 mm gives
    // 17.996 / 35 = 0.514, which is about 54.4 degrees.
    return std::atan(g_filmBackWidth * 12.7f / millimetres) * 114.59155f;
}

float Camera_FovToFocalLength(float degrees) {
    // The inverse of Camera_FocalLengthToFov: 0.008726646 is π/360, which takes degrees to the
    // half angle in radians.
    return g_filmBackWidth * 12.7f / std::tan(Camera_ClampFov(degrees) * 0.008726646f);
}

bool CameraParm_Init(ClientParm* parm, const char* name, void* data, int32_t typeIndex) {
    const dc::TypeDesc* type = dc::TypeByNumber(typeIndex);
    if (type == nullptr || !dc::InitTypeParm(parm, kCameraParmFlags, name, data, typeIndex)) {
        tb::DebugPrintf("CameraParm_Init: '%s': no schema type %d\n", name != nullptr ? name : "", typeIndex);
        return false;
    }
    parm->typeWord = kCameraParmFlags;
    // GetReferenceMatrix reads this as a signed 16-bit -1, which is neither a joint (0 and up) nor
    // the owner's own transform (-3), so such a camera's reference stays identity.
    parm->animChannelFirst = 0xFFFF; // group -1
    // The size may be raised above the record's real size. CopyDataOut takes a dataSize of at
    // least this minimum as the sign that a constraint can be stored behind a player camera.
    parm->dataSize = type->size > kCameraParmMinDataSize ? uint32_t(type->size) : kCameraParmMinDataSize;
    parm->dataAlign = type->alignment > 4 ? uint32_t(type->alignment) : 4;
    parm->scriptRecord = nullptr;
    return true;
}

bool CameraParm_InitDefault(ClientParm* parm, const char* name, void* data) {
    return CameraParm_Init(parm, name, data, kCameraRecordType);
}

Client* Client_Of(goClient* client) {
    return const_cast<Client*>(AsCamera(client));
}

wadContext* Client_GetWadContext(const goGameObject* object) {
    return object != nullptr ? goGameObject_GetPackageContext(object) : nullptr;
}

Client::Client(const ClientParmBase* parm, goGameObject* owner, const ClientParm* own)
    : dc::Client<dc::tCamera>(parm, owner) {
    // Finds by name read clients through these; installing them with the first client leaves
    // nothing to find before.
    goCameraClientNames_Install(&kNames);
    // A hash given in the client's own parm wins over the name's; without either the hash is 0.
    nameHash = own != nullptr && own->nameHash != 0 ? own->nameHash
               : name != nullptr                    ? StringHash64NoCase(name)
                                                    : 0;
    const svrClientParm* scriptRecord = own != nullptr ? own->scriptRecord : nullptr;
    if (data != nullptr) {
        fovCache = Camera_ClampFov(data->AngleOfView);
        // The clamped angle goes back only into a record the client may write; otherwise the cache
        // alone carries it.
        if (HasRecord()) {
            data->AngleOfView = fovCache;
            data->AngleOfView_IsNull = 0;
        }
        orthoWidthCache = data->OrthoWidth;
    }
    FindLensChannels();
    if (scriptRecord != nullptr) {
        svrServerBase* scripts = svrGetServer(scriptRecord->ServerId());
        scriptClient = scripts != nullptr ? scripts->Create(scriptRecord, owner) : nullptr;
        // A missing server or a failed creation is only logged, and the camera goes on without a
        // script client.
        if (scriptClient == nullptr)
            tb::DebugPrintf("camera::Client: '%s': its script client could not be made\n",
                            name != nullptr ? name : "");
        else
            Host().linkScriptClient(scriptClient, this);
    }
    // Registration comes last, once the hash, caches, lens channels and script link are set.
    if (data != nullptr && data->RegisterName != 0) CameraRegistry_AddCamera(this, nameHash, data, name);
}

Client::~Client() {
    Host().forgetCamera(this);
    if (scriptClient != nullptr) {
        if (svrServerBase* scripts = svrGetServer(scriptClient->ServerId())) scripts->Destroy(scriptClient);
        scriptClient = nullptr;
    }
    // Called without testing RegisterName, so removal also has to cope with a camera that was
    // never added.
    CameraRegistry_RemoveCamera(this);
    // A view of the table must not go on reading a client that is gone.
    for (int32_t i = 0; i < kViewTableSize; ++i)
        if (View* view = GetView(i)) view->RemoveClient(this);
}

const LuaClassDesc* Client::GetType() {
    const bool player = data != nullptr && data->CameraType == kPlayerCamera;
    return LuaDataTypes_Find(player ? "tPlayerCamera" : "tCamera", kLuaClassDcPointer);
}

void Client::CopyDataOut(void* buffer) {
    const auto* source = static_cast<const uint8_t*>(parm->defaultData);
    if (buffer == nullptr || source == nullptr) return;
    const dc::TypeDesc* type = dc::TypeByNumber(int32_t(parm->typeIndex));
    // The schema type's size is used because dataSize may have been padded past the end of the
    // source record; copying that much could read beyond it.
    std::memcpy(buffer, source, type != nullptr ? size_t(type->size) : parm->dataSize);
    const auto* record = static_cast<const dc::tCamera*>(parm->defaultData);
    if (record->CameraType != kPlayerCamera || parm->dataSize < kPlayerCameraBytes) return;
    auto* copy = static_cast<dc::tPlayerCamera*>(buffer);
    const dc::tCameraControlConstraints* constraint = record->OrbitConstraint;
    if (constraint == nullptr) return;
    // A package parm holds the player camera alone: its copy keeps the record's own constraint.
    if (parm->dataSize < kCameraParmMinDataSize) return;
    // The constraint lands right behind the player record, so the buffer must hold at least 720 +
    // 68 = 788 bytes.
    auto* own =
        reinterpret_cast<dc::tCameraControlConstraints*>(static_cast<uint8_t*>(buffer) + kPlayerCameraBytes);
    std::memcpy(static_cast<void*>(own), constraint, kConstraintBytes);
    // The copy now points into its own buffer, so edits to its constraint leave the source alone.
    // Moving the buffer's bytes elsewhere would leave this pointer behind.
    copy->OrbitConstraint = own;
    copy->OrbitConstraint_IsNull = 0;
}

bool Client::MakeOwnData() {
    // Repeated calls are harmless: an existing copy is kept with its edits. If no copy can be
    // made, the client stays on the record it had.
    if (ownsData != 0) return true;
    void* copy = MakeOwnCopy();
    if (copy == nullptr) return false;
    data = static_cast<dc::tCamera*>(copy);
    ownsData = 1;
    return true;
}

float Client::GetFov() const {
    return HasRecord() ? Camera_ClampFov(data->AngleOfView) : fovCache;
}

float Client::GetFovTanScale() const {
    // π/360 gives the half angle in radians. The factor brings the result to about 1 at the
    // default 54.4321 degrees, where the tangent is about 0.514; 90 degrees gives about 1.94.
    return std::tan(GetFov() * (3.14159265f / 360.0f)) * 1.9445379f;
}

void Client::SetFov(float degrees) {
    if (HasRecord()) {
        data->AngleOfView = degrees;
        data->AngleOfView_IsNull = 0;
    }
    fovCache = degrees;
}

float Client::GetOrthoWidth() const {
    return HasRecord() ? data->OrthoWidth : orthoWidthCache;
}

void Client::SetOrthoWidth(float width) {
    if (HasRecord()) {
        data->OrthoWidth = width;
        data->OrthoWidth_IsNull = 0;
    }
    orthoWidthCache = width;
}

void Client::SetOrthographic(bool on) {
    // The package's own record is not written: only a client with its own data changes.
    if (!HasRecord()) return;
    data->IsOrthographic = on ? 1 : 0;
    data->IsOrthographic_IsNull = 0;
}

dc::tDynamicCamera* Client::AsDynamic() const {
    // A record shorter than a dynamic camera is not read as one, whatever its type byte says.
    if (data == nullptr || !CameraType_DerivesFrom(data->CameraType, kDynamicCamera) ||
        RecordSize() < sizeof(dc::tDynamicCamera) ||
        !dc::IsA(int32_t(parm->typeIndex), kDynamicCameraRecordType))
        return nullptr;
    return static_cast<dc::tDynamicCamera*>(static_cast<dc::tCamera*>(data));
}

dc::tPlayerCamera* Client::AsPlayer() const {
    if (data == nullptr || !CameraType_DerivesFrom(data->CameraType, kPlayerCamera) ||
        RecordSize() < sizeof(dc::tPlayerCamera) ||
        !dc::IsA(int32_t(parm->typeIndex), kPlayerCameraRecordType))
        return nullptr;
    return static_cast<dc::tPlayerCamera*>(static_cast<dc::tCamera*>(data));
}

dc::tVehicleCamera* Client::AsVehicle() const {
    if (data == nullptr || !CameraType_DerivesFrom(data->CameraType, kVehicleCamera) ||
        RecordSize() < sizeof(dc::tVehicleCamera) ||
        !dc::IsA(int32_t(parm->typeIndex), kVehicleCameraRecordType))
        return nullptr;
    return static_cast<dc::tVehicleCamera*>(static_cast<dc::tCamera*>(data));
}

int32_t Client::GetDataTypeIndex() const {
    // Goes by the record's type value alone, without the size and schema checks of the As
    // functions. Types with no case here, and a client without data, count as a plain camera
    // record.
    switch (data != nullptr ? int(data->CameraType) : int(kMinimalCamera)) {
    case kDynamicCamera:
        return kDynamicCameraRecordType;
    case kPlayerCamera:
        return kPlayerCameraRecordType;
    case kVehicleCamera:
        return kVehicleCameraRecordType;
    default:
        return kCameraRecordType;
    }
}

int32_t Client::GetEffectiveType() const {
    if (data == nullptr) return kMinimalCamera;
    const dc::tDynamicCamera* dynamic = AsDynamic();
    if (dynamic == nullptr) return data->CameraType;
    // The order decides between overlapping settings: a record with Dynamic at 0 is an animated
    // camera even if TrackToFrameTargets is set, and tracking in turn wins over the debug
    // combination.
    if (dynamic->Dynamic == 0) return kAnimatedCamera;
    if (dynamic->TrackToFrameTargets != 0) return kTrackToFrameCamera;
    if (dynamic->Elevation == 4 && dynamic->Rotation == 4) return kDebugCamera;
    return data->CameraType;
}

bool Client::IsRailRelative() const {
    const dc::tDynamicCamera* dynamic = AsDynamic();
    return dynamic != nullptr && (dynamic->Elevation == 3 || dynamic->Rotation == 3) &&
           dynamic->RailRelative != 0;
}

bool Client::HasDynamicBlend() const {
    if (data == nullptr) return false;
    if (data->Aggression != 0 || data->TargetActivated != 0 || data->MinVelocity > 0.0f ||
        data->MaxVelocity > 0.0f)
        return true;
    // A dynamic camera is settled by its rail fade alone and never reaches the player test.
    if (const dc::tDynamicCamera* dynamic = AsDynamic()) return dynamic->RailFadeDirection != 0;
    if (const dc::tPlayerCamera* player = AsPlayer()) {
        const dc::tCameraRail* rail = RecordView().Record<dc::tCameraRail>(player->RotateToRail);
        // A rail distance of 0 still counts as a blend; only a negative distance or no rail does
        // not.
        return rail != nullptr && rail->MaxDistance >= 0.0f;
    }
    return false;
}

void Client::GetReferenceMatrix(Mat44* out) const {
    *out = Mat44_Identity();
    // Every exit that finds no reference leaves the identity set above, so callers can multiply by
    // the result without testing for one.
    if (!IsParentRelative() && !IsRailRelative()) return;
    goGameObject* object = owner;
    if (object == nullptr) return;
    const auto joint = static_cast<int16_t>(parm->animChannelFirst);
    if (joint >= 0) {
        if (object->skeleton != nullptr) anmSkeleton_GetJointWorldMatrix(object->skeleton, joint, out);
    } else if (joint == -3) {
        object->transform.GetWorldMatrix(out);
    }
}

void Client::PlaceFromData() {
    if (data == nullptr) return;
    Mat44 pose = Camera_MatrixFromAngles(data->Pitch, data->Yaw, data->Roll);
    pose.r[3] = Vec4_Set(data->Position.X, data->Position.Y, data->Position.Z, 1.0f);
    if (AsDynamic() != nullptr) {
        // local' = P × R × W⁻¹ × L, so that the world (L × parent) becomes P × R.
        Mat44 reference, world, inverse, pr, step;
        GetReferenceMatrix(&reference);
        // W⁻¹ × L equals the inverse of the parent, so the parent itself is not needed. With
        // positions only: parent at 10, local 2, world 12 and a wanted 5 give 5 - 12 + 2 = -5, and
        // -5 + 10 is 5.
        transform.GetWorldMatrix(&world);
        inverse = Mat44_Inverse(world);
        // Mul takes its output as the second argument: this is pr = pose × reference.
        Mat44::Mul(pose, pr, reference);
        Mat44::Mul(pr, step, inverse);
        Mat44::Mul(step, transform.local, transform.local);
    } else {
        // Other cameras take the angles and position as their local matrix, relative to whatever
        // parent they have.
        transform.local = pose;
    }
    (void)TransformGeneration_Advance();
    // The local matrix was written directly, so the node has to be told that it changed.
    transform.node.MarkChanged();
    fovCache = Camera_ClampFov(data->AngleOfView);
    if (HasRecord()) {
        data->AngleOfView = fovCache;
        data->AngleOfView_IsNull = 0;
    }
    orthoWidthCache = data->OrthoWidth;
}

anmClient* Client::GetAnimClient() const {
    return owner != nullptr ? anmClient_OfObject(owner) : nullptr;
}

void Client::FindLensChannels() {
    anmClient* animation = GetAnimClient();
    anmMatrixArray* animator = animation != nullptr ? animation->MatrixArray() : nullptr;
    // Leaving here keeps the indices and flag of an earlier search; they are reset only when there
    // is a dictionary to search.
    if (animator == nullptr || animator->floatDictionary == nullptr) return;
    hasLensChannels = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t index =
            animator->floatDictionary->FindOr(HashChannelName(kLensChannelNames[i]), 0xFFFFFFFFu);
        // A missing name comes back as 0xFFFFFFFF and becomes -1. The limit is the largest
        // int16_t, so an index such as 40000 also becomes -1 instead of wrapping to some other
        // negative value.
        lensChannels[i] = index <= 0x7FFFu ? int16_t(index) : int16_t(-1);
        if (lensChannels[i] >= 0) hasLensChannels = 1;
    }
}

void Client::ApplyLensChannels() {
    anmClient* animation = GetAnimClient();
    anmMatrixArray* animator = animation != nullptr ? animation->MatrixArray() : nullptr;
    if (animator == nullptr || animator->floatValues == nullptr || data == nullptr) return;
    const uint32_t channels = animator->GetFloatChannelCount();
    float values[4];
    bool present[4];
    for (int i = 0; i < 4; ++i) {
        // The index is checked against the present channel count, since it was stored by an
        // earlier search.
        present[i] = lensChannels[i] >= 0 && uint32_t(lensChannels[i]) < channels;
        values[i] = present[i] ? animator->floatValues[animator->FloatSlot(uint32_t(lensChannels[i]))] : 0.0f;
    }
    // A channel that is absent leaves its field as it was; the 0 put in values for it is never
    // written.
    if (present[0]) SetFocalLength(values[0]);
    if (present[1]) {
        data->FocusDistance = values[1];
        data->FocusDistance_IsNull = 0;
    }
    if (present[2]) {
        data->FStop = values[2];
        data->FStop_IsNull = 0;
    }
    if (present[3]) {
        data->LensDistortion = values[3];
        data->LensDistortion_IsNull = 0;
    }
}

WadDataView Client::RecordView() const {
    const auto* table = static_cast<const uint8_t*>(parm->defaultData);
    if (ownsData == 0 && table != nullptr) {
        // The larger length bounds the view: a defaultLength of 0 with a dataSize of 840 gives 840
        // bytes.
        const uint32_t bytes = parm->defaultLength > parm->dataSize ? parm->defaultLength : parm->dataSize;
        return WadDataView{table, table + bytes};
    }
    // An own copy points where its default did; a permanent record lies in its package.
    if (table != nullptr) {
        const uint32_t bytes = parm->defaultLength > parm->dataSize ? parm->defaultLength : parm->dataSize;
        const WadDataView holding = WadDataView_Holding(table);
        // If no package holds the default record, the view falls back to that record's own bytes.
        return holding.begin != nullptr ? holding : WadDataView{table, table + bytes};
    }
    return WadDataView{nullptr, nullptr};
}

} // namespace camera
