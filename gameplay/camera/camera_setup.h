// The camera module's set-up and its global records. At start-up, once the permanent package is
// loaded, Camera_SetUp sizes the "CamBlenderDC" heap from "CAM_GlobalsMem", gives the camera
// directory its rows, has the blender made, keeps "CAM_Globals" (and reserves its rig objects),
// opens the directory, makes the permanent cameras of the "DC_WAD_R_Perm" table with their
// object, registers the camera script nodes, sets up the dynamic targets, gives the UI output
// camera its own record and makes the pause-switch context. The global records are package
// records found by name; every camera Part reads its tuning from them. Main thread.
//
//   camera::Camera_SetUp(permanentPackage);
//   if (const dc::tCameraGlobals* globals = camera::Camera_Globals()) Use(globals->FilmBackWidthInches);
//   uint32_t n = camera::Camera_DefaultCameraCount();
#pragma once

#include "framework/schema/schema_types.h"
#include "gameplay/camera/camera_client.h"

#include <cstdint>

struct HeapZone;
struct MemPool;
struct lua_State;
class goGameObject;
class svrContextBase;
class wadContext;
struct WadPackage;

namespace camera {

class Context;

constexpr int32_t kCameraGlobalsType = 702;
constexpr int32_t kCameraGlobalsMemType = 703;
constexpr int32_t kActionCameraType = 704;
constexpr int32_t kActionCameraObjectType = 705;
constexpr int32_t kCameraSetType = 712;
constexpr int32_t kCameraTransitionListType = 714;
constexpr int32_t kTweenType = 10;
constexpr uint32_t kCameraHeapGranule = 16384;
constexpr uint32_t kScriptTextRecordFlags = 0x30013;
/// The longest camera or set name the module copies (55 characters and the NUL).
constexpr uint32_t kCameraNameBytes = 56;
/// The object flag of an object the camera keeps out of (SCR_CameraAvoid).
constexpr uint32_t kCameraAvoidObjectFlag = 0x100;

/// What set-up made and found (tests read it).
struct CameraModule {
    const dc::tCameraGlobalsMem* globalsMem = nullptr;
    dc::tCameraGlobalsMem defaultGlobalsMem{};
    const dc::tCameraGlobals* globals = nullptr;
    WadDataView globalsView{nullptr, nullptr};
    const dc::tCameraTransitionList* transitions = nullptr;
    WadDataView transitionsView{nullptr, nullptr};
    HeapZone* heap = nullptr;
    void* heapBlock = nullptr;
    uint32_t heapBytes = 0;
    bool heapWritable = false; // only while the permanent cameras are made
    bool setUp = false;
    bool idle = false; // no "CAM_Globals": the module makes no blender updates
    wadContext* permanent = nullptr;
    lua_State* luaState = nullptr;
    Context* context = nullptr;    // the permanent cameras' camera context
    void* objectType = nullptr;    // the camera object type (a template record)
    void* objectContext = nullptr; // its 200-byte instance record
    goGameObject* permanentObject = nullptr;
    ClientParm** parms = nullptr; // the permanent cameras' parms, by record address
    uint32_t parmCount = 0;
    uint32_t setRows = 0;
    int32_t rigsReserved = 0;
    ClientParm uiParm{};
    Client* uiCamera = nullptr;  // the UI output camera
    dc::tCamera defaultRecord{}; // the default tCamera record (the UI camera's default)
    svrContextBase* pauseContext = nullptr;
    svrContextBase* objectContextAtSetUp = nullptr;
};
const CameraModule& Camera_Module();

/// The module's own parm behind a parm (a permanent camera's), or null.
const ClientParm* Setup_ModuleParmOf(const svrClientParm* parm);
/// The start-up sequence, once; later calls do nothing.
void Camera_SetUp(wadContext* permanent);
/// Gives back what set-up made (the directory, the permanent cameras, the heap); the module is
/// as before set-up. The engine's shutdown and tests.
void Camera_ShutDown();
/// The permanent cameras of the "DC_WAD_R_Perm" table of the package: set rows into the
/// directory, a parm per camera record, one object holding their clients. Answers how many
/// cameras were made.
uint32_t Camera_LoadPermanentCameras(wadContext* permanent);
/// The table's part of it: its set rows and camera parms (each record whole inside the package,
/// names read within it), the parms sorted by record address onto the camera object type.
uint32_t Camera_ScanPermanentTable(const WadPackage* table, wadContext* permanent);
/// Gives back the permanent cameras' parms (their clients must be gone).
void Camera_ReleasePermanentParms();

// The global records.
/// "CAM_Globals" over every package (kept as the current globals), or null.
const dc::tCameraGlobals* Camera_FindGlobals();
const dc::tCameraGlobalsMem* Camera_FindGlobalsMem();
/// "CAM_GlobalTransitions" (kept), or null.
const dc::tCameraTransitionList* Camera_FindGlobalTransitions();
/// The current globals (null while none was found).
const dc::tCameraGlobals* Camera_Globals();

// Accessors of "CAM_Globals": neutral values (0, null, "") while there are none.
const char* Camera_RigName();
uint32_t Camera_DefaultCameraCount();
/// The i-th default camera name, read within the record's package; null outside.
const char* Camera_DefaultCamera(uint32_t i);
uint8_t Camera_AggressionMode();
float Camera_AggressionRampUp();
float Camera_AggressionRampDown();
float Camera_AggressionLimit();
float Camera_AggressionThreshold();
float Camera_AggressionEaseIn();
float Camera_AggressionEaseOut();
float Camera_PlayerRotationDamping();
float Camera_PlayerRotationVelocityMax();
float Camera_PlayerRotationAccelerationMax();
float Camera_RotationToDistanceRecenterFactor();
float Camera_MaxBehaviourDisplacement();
bool Camera_HardConstraintDefaultClosed();
/// The first `ControlScale` entry of that control type (null: none).
const dc::tCameraControlScale* Camera_ControlScale(uint8_t controlType);
// Of "CAM_GlobalsMem" (the defaults when absent).
int32_t Camera_MemInBytes();
int32_t Camera_DirectorySize();
int32_t Camera_StateCount();
int32_t Camera_RigCount();
// Of "CAM_GlobalTransitions".
uint32_t Camera_GlobalTransitionCount();
/// The i-th transition, null outside the list or the package.
const dc::tCameraTransition* Camera_GlobalTransition(uint32_t i);

/// The same readings of any such record, within the block it lies in.
const char* CameraGlobals_RigName(const dc::tCameraGlobals* globals, const WadDataView& view);
uint32_t CameraGlobals_DefaultCameraCount(const dc::tCameraGlobals* globals, const WadDataView& view);
const char* CameraGlobals_DefaultCamera(const dc::tCameraGlobals* globals, const WadDataView& view,
                                        uint32_t i);
uint32_t TransitionList_Count(const dc::tCameraTransitionList* list, const WadDataView& view);
const dc::tCameraTransition* TransitionList_At(const dc::tCameraTransitionList* list, const WadDataView& view,
                                               uint32_t i);
/// A camera set's camera names: their count within the package, and the i-th name (null
/// outside).
uint32_t CameraSet_CameraCount(const dc::tCameraSet* set, const WadDataView& view);
const char* CameraSet_CameraName(const dc::tCameraSet* set, uint32_t i, const WadDataView& view);
/// A name copied into 56 bytes, cut at 55 characters and terminated; empty when the text does
/// not lie in the view.
void Camera_CopyName(char out[kCameraNameBytes], const char* text, const WadDataView& view);

// The records built in code.
void CameraGlobalsMem_InitDefault(dc::tCameraGlobalsMem* record);
void ActionCamera_InitDefault(dc::tActionCamera* record);
void ActionCameraObject_InitDefault(dc::tActionCameraObject* record);
/// The schema default of `tCamera` (type 72).
void Camera_InitDefaultRecord(dc::tCamera* record);

/// A `tTween` from the table at `index` (or its field `field`); fields missing keep theirs.
void Camera_ReadTweenFromLua(lua_State* L, int index, const char* field, dc::tTween* out);
/// A `tActionCameraObject` from the table at `index`.
void Camera_ReadActionCameraObjectFromLua(lua_State* L, int index, dc::tActionCameraObject* out);
/// The `tCameraControl` record of that name (over every package), or null.
const dc::tCameraControl* Camera_FindControl(const char* name);

/// An SCR_CameraAvoid node as its callbacks use it (the script-node framework owns the record).
struct CameraAvoidNode {
    goGameObject* object = nullptr;
    MemPool* pool = nullptr;  // the node kind's instance pool, or none
    void* instance = nullptr; // one byte
    uint16_t flags = 0;       // 0x400: the node has its instance
    bool runsEveryFrame = false;
    int32_t objectState = 0;
    void (*stop)(CameraAvoidNode* node) = nullptr;
    void (*update)(CameraAvoidNode* node) = nullptr;
};
constexpr uint16_t kScriptNodeHasInstance = 0x400;
/// One byte from the node's pool (or the current heap), the object's camera-avoid flag, the
/// node's instance flag, the stop callback; an empty update when the node runs every frame and
/// its object is not in state 2 or 3. The flag stays after the stop.
void ScrCameraAvoid_Start(CameraAvoidNode* node);
/// The instance byte goes back.
void ScrCameraAvoid_Stop(CameraAvoidNode* node);
/// Registers "SCR_CameraAvoid" unless the registry holds it (once per run).
void ScrCameraAvoid_Register();

} // namespace camera
