/*
 * Sets up and takes down the camera module, and answers lookups of its tuning data. Camera_SetUp
 * makes the permanent package current, then runs the ordered steps: sizes, heap, directory, tuning
 * record, object type, permanent cameras and UI camera, with the results kept in g_module. The
 * permanent cameras go from package records to parms, from parms to the component list of one
 * object type, and from that type to one live object. Data read from packages goes through a
 * WadDataView, so a pointer or count that leaves its package block yields null, zero or an empty
 * string. Camera_ShutDown undoes the set-up, live clients before the parms and heap they depend
 * on.
 */
#include "gameplay/camera/camera_setup.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/memory/mem_startup.h"
#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameobjects/tagged_mat44.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_math.h"
#include "lua/lua_attributes.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "resources/wad_data_view.h"
#include "resources/wad_lookup.h"
#include "resources/wad_package.h"
#include "resources/wad_server.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace camera {

namespace {

// The one shared state of the module. Its defaults mean "not set up": the getters below then
// return their neutral values, and Camera_ShutDown goes back to that state by assigning a fresh
// CameraModule.
CameraModule g_module;

constexpr const char* kPermanentTable = "DC_WAD_R_Perm";
constexpr const char* kPauseContextName = "CTX_SwitchPause_R_Perm";
constexpr const char* kObjectTypeName = "TPL_PermanentCameras";
constexpr const char* kUiCameraName = "CAM_UIOutput";
// The header of a script text record: its word, then 8 bytes, then the script's name.
constexpr uint32_t kScriptTextHeader = 12;

// The package block a global record lies in (the whole record must).
WadDataView ViewOf(const void* record, uint64_t bytes) {
    // Failure is reported as a view whose begin is null, so callers test begin and need no
    // separate flag.
    const WadDataView view = WadDataView_Holding(record);
    if (record == nullptr || view.begin == nullptr || !view.Holds(record, bytes))
        return WadDataView{nullptr, nullptr};
    return view;
}

// Looks a record up by name and type and hands it out only if all its bytes lie in one package
// block and it starts on an 8-byte boundary. A missing record returns null silently; a badly
// placed one is logged first. On failure *view is left untouched, which is why callers start with
// an empty view. Pass null for view when the record's inner pointers are not going to be followed.
const void* FindGlobal(const char* name, int32_t type, uint64_t bytes, WadDataView* view) {
    const void* record = Wad_FindAssetByName(name, nullptr, type);
    if (record == nullptr) return nullptr;
    const WadDataView found = ViewOf(record, bytes);
    if (found.begin == nullptr || reinterpret_cast<uintptr_t>(record) % 8 != 0) {
        tb::DebugPrintf("camera: \"%s\" does not lie whole in its package\n", name);
        return nullptr;
    }
    if (view != nullptr) *view = found;
    return record;
}

// The block comes back zeroed, and callers rely on it: MakeObjectType and MakeScriptParm fill in
// some fields only, and names copied with strncpy up to size - 1 get their terminator from the
// zeroed last byte.
void* HeapAlloc(uint32_t bytes, uint32_t alignment) {
    void* block = Mem_GlobalAlloc(bytes, alignment);
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

// The main heap for the directory: "Root" once the heaps are up, else the current one.
struct MainHeapScope {
    // Read once, before the constructor body runs, so that the destructor pops exactly when the
    // constructor pushed.
    HeapZone* root = Mem_GetRootHeap();
    MainHeapScope() {
        if (root != nullptr) Mem_PushHeap(root);
    }
    ~MainHeapScope() {
        if (root != nullptr) Mem_PopHeapScope();
    }
};

// The camera heap is written only while the permanent cameras are made.
struct CameraHeapScope {
    // Remembers whether this scope pushed the heap. Without a camera heap the scope does nothing,
    // and allocations inside it go wherever they would have gone anyway. Scopes must not be
    // nested: the inner one would clear heapWritable while the outer is still open.
    bool pushed = false;
    CameraHeapScope() {
        if (g_module.heap == nullptr) return;
        g_module.heapWritable = true;
        Mem_PushHeap(g_module.heap);
        pushed = true;
    }
    ~CameraHeapScope() {
        if (!pushed) return;
        Mem_PopHeapScope();
        g_module.heapWritable = false;
    }
};

// The script client's record: {0x30013, 8 bytes, the script's name}; a package parm of the
// server it names is made from it once (the client's record of that server).
svrClientParm* MakeScriptParm(const char* script, void** text) {
    *text = nullptr;
    // The size covers the 12-byte header, the name and its terminator: a script named "AB" takes
    // 12 + 2 + 1 = 15 bytes. The 8 bytes between the word and the name stay zero from HeapAlloc.
    const size_t length = std::strlen(script);
    const uint32_t bytes = uint32_t(kScriptTextHeader + length + 1);
    auto* record = static_cast<uint8_t*>(HeapAlloc(bytes, 16));
    if (record == nullptr) return nullptr;
    const uint32_t word = kScriptTextRecordFlags;
    std::memcpy(record, &word, sizeof word);
    std::memcpy(record + kScriptTextHeader, script, length + 1);
    // A chunk header is built by hand so that svrCreateParmFor can treat this memory block like a
    // chunk loaded from a package. The length in it is the full record size, header included.
    WadChunkHeader header{};
    header.type = kWadChunkClientParm;
    header.length = bytes;
    std::strncpy(header.name, script, sizeof header.name - 1);
    svrClientParm* parm = svrCreateParmFor(&header, reinterpret_cast<const svrClientType*>(record));
    if (parm == nullptr) {
        tb::DebugPrintf("camera: no script client record for the script '%s'\n", script);
        Mem_GlobalFree(record);
        return nullptr;
    }
    // The record stays with the parm: a server may keep pointers into it.
    *text = record;
    return parm;
}

// The pose of a record's position and angles.
Mat44 PoseOf(const dc::tCamera& record) {
    // The angles give the rotation rows; row 3 is then replaced by the position, with w = 1 so
    // that it acts as a point.
    Mat44 pose = Camera_MatrixFromAngles(record.Pitch, record.Yaw, record.Roll);
    pose.r[3] = Vec4_Set(record.Position.X, record.Position.Y, record.Position.Z, 1.0f);
    return pose;
}

// The camera object type and its context record, from their built-in templates.
bool MakeObjectType() {
    // Both records are allocated before either is filled, and g_module receives them together at
    // the end, so later code sees both pointers or neither.
    auto* type = static_cast<goTemplateRecord*>(HeapAlloc(sizeof(goTemplateRecord), 16));
    auto* context = static_cast<goInstanceRecord*>(HeapAlloc(sizeof(goInstanceRecord), 16));
    if (type == nullptr || context == nullptr) {
        tb::DebugPrintf("camera: no memory for the camera object type\n");
        return false;
    }
    // The low 16 bits hold the server id and the high 16 bits the kind of record; the context
    // below uses the same layout with the instance kind.
    type->typeWord = uint32_t(kGoServerId) | (uint32_t(kGoRecordTemplate) << 16);
    type->nameHash = StringHash64NoCase(kObjectTypeName);
    std::strncpy(type->name, kObjectTypeName, sizeof type->name - 1);
    context->typeWord = uint32_t(kGoServerId) | (uint32_t(kGoRecordInstance) << 16);
    context->nameHash = type->nameHash;
    std::strncpy(context->name, "GO_PermanentCameras", sizeof context->name - 1);
    // Twelve floats in four rows of three: the three unit axes, then a zero translation, so the
    // object sits at the origin unrotated.
    const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::memcpy(context->placement, identity, sizeof identity);
    context->joint = -1;
    // Links the instance to its type. Cameras pushed later onto the type's component list are thus
    // found when the object is made from this context.
    context->templateRecord = type;
    g_module.objectType = type;
    g_module.objectContext = context;
    return true;
}

// Orders parms by where their records lie in memory. The addresses are compared as integers
// because < on pointers into unrelated objects has no specified result.
bool ByRecordAddress(const ClientParm* a, const ClientParm* b) {
    return reinterpret_cast<uintptr_t>(a->defaultData) < reinterpret_cast<uintptr_t>(b->defaultData);
}

// The permanent object: made from the camera context's type in the permanent package, id 0 in
// its pool, activated; each client takes its own copy of its record.
void MakePermanentObject(wadContext* permanent) {
    // Without a game-object server or context nothing is made, yet the parms stay in the module
    // and Camera_LoadPermanentCameras still returns their count.
    goServer* objects = goServer_Get();
    auto* goContext = static_cast<svrContextBase*>(permanent->GetGoContext());
    if (objects == nullptr || goContext == nullptr) {
        tb::DebugPrintf("camera: the permanent package has no game-object context; its %u cameras wait\n",
                        g_module.parmCount);
        return;
    }
    Server* cameras = Server_Get();
    // Both servers get their context before Create, because creating the object also creates its
    // camera clients. The contexts are popped in reverse order, and before the null check, so that
    // a failed creation leaves both stacks balanced.
    objects->PushContext(goContext);
    if (cameras != nullptr && g_module.context != nullptr) cameras->PushContext(g_module.context);
    svrClient* made =
        objects->Create(reinterpret_cast<const svrClientParm*>(g_module.objectContext), nullptr);
    goGameObject* object = goServer_ObjectOf(made);
    if (cameras != nullptr && g_module.context != nullptr) cameras->PopContext();
    objects->PopContext();
    if (object == nullptr) {
        tb::DebugPrintf("camera: the permanent camera object could not be made\n");
        return;
    }
    // A failed registration is logged and the object is still activated.
    goSpawnRequest request{0, 0};
    if (!GameObjectPool_Register(object, permanent->wadId, &request))
        tb::DebugPrintf("camera: the permanent camera object has no pool slot\n");
    // Server ids count from 1 while the lists count from 0, hence the - 1. The private record
    // copies are made before Activate, so that an active camera already has its own data. A camera
    // whose copy fails is logged and the loop goes on.
    for (goClient* c = object->clientLists[kServerId - 1]; c != nullptr; c = c->objectLink)
        if (Client* camera = Client_Of(c)) {
            if (!camera->MakeOwnData())
                tb::DebugPrintf("camera: no memory for a permanent camera's record\n");
        }
    objects->Activate(object);
    g_module.permanentObject = object;
}

} // namespace

const CameraModule& Camera_Module() {
    return g_module;
}

// Finds a parm by address alone, without reading through the pointer, so any svrClientParm may be
// passed. A match returns the module's own entry, already typed as ClientParm, so no downcast is
// needed; a parm of another owner gives null.
const ClientParm* Setup_ModuleParmOf(const svrClientParm* parm) {
    for (uint32_t i = 0; i < g_module.parmCount; ++i)
        if (g_module.parms[i] == parm) return g_module.parms[i];
    return nullptr;
}

// Looks the tuning record up again and stores the result even when it is null, so the getters
// never keep using an earlier record after a failed search. The film back width changes only when
// a record is found.
const dc::tCameraGlobals* Camera_FindGlobals() {
    WadDataView view{nullptr, nullptr};
    const auto* globals = static_cast<const dc::tCameraGlobals*>(
        FindGlobal("CAM_Globals", kCameraGlobalsType, sizeof(dc::tCameraGlobals), &view));
    g_module.globals = globals;
    g_module.globalsView = view;
    if (globals != nullptr) Camera_SetFilmBackWidthInches(globals->FilmBackWidthInches);
    return globals;
}

const dc::tCameraGlobalsMem* Camera_FindGlobalsMem() {
    return static_cast<const dc::tCameraGlobalsMem*>(
        FindGlobal("CAM_GlobalsMem", kCameraGlobalsMemType, sizeof(dc::tCameraGlobalsMem), nullptr));
}

// Stores the list together with the view of its package, since TransitionList_At needs that view
// to check the list's inner pointer. Both are overwritten when the search fails, which leaves an
// empty list.
const dc::tCameraTransitionList* Camera_FindGlobalTransitions() {
    WadDataView view{nullptr, nullptr};
    const auto* transitions = static_cast<const dc::tCameraTransitionList*>(FindGlobal(
        "CAM_GlobalTransitions", kCameraTransitionListType, sizeof(dc::tCameraTransitionList), &view));
    g_module.transitions = transitions;
    g_module.transitionsView = view;
    return transitions;
}

const dc::tCameraGlobals* Camera_Globals() {
    return g_module.globals;
}

// Generates one getter per tuning field. The record is read on each call, so a later
// Camera_FindGlobals takes effect at once, and Neutral is returned while there is no record.
#define CAMERA_GLOBAL(Type, Name, Neutral)                                                                   \
    Type Camera_##Name() {                                                                                   \
        return g_module.globals != nullptr ? g_module.globals->Name : Neutral;                               \
    }
CAMERA_GLOBAL(uint8_t, AggressionMode, 0)
CAMERA_GLOBAL(float, AggressionRampUp, 0.0f)
CAMERA_GLOBAL(float, AggressionRampDown, 0.0f)
CAMERA_GLOBAL(float, AggressionLimit, 0.0f)
CAMERA_GLOBAL(float, AggressionThreshold, 0.0f)
CAMERA_GLOBAL(float, AggressionEaseIn, 0.0f)
CAMERA_GLOBAL(float, AggressionEaseOut, 0.0f)
CAMERA_GLOBAL(float, PlayerRotationDamping, 0.0f)
CAMERA_GLOBAL(float, PlayerRotationVelocityMax, 0.0f)
CAMERA_GLOBAL(float, PlayerRotationAccelerationMax, 0.0f)
CAMERA_GLOBAL(float, RotationToDistanceRecenterFactor, 0.0f)
CAMERA_GLOBAL(float, MaxBehaviourDisplacement, 0.0f)
#undef CAMERA_GLOBAL

bool Camera_HardConstraintDefaultClosed() {
    return g_module.globals != nullptr && g_module.globals->HardConstraintDefaultClosed != 0;
}

// Returns the first entry for the control type, so with duplicates the earlier one wins. Null
// means that no scale is given, whether for lack of a record, an array or a match. The pointer
// leads into the package data and is not a copy.
const dc::tCameraControlScale* Camera_ControlScale(uint8_t controlType) {
    if (g_module.globals == nullptr) return nullptr;
    uint32_t count = 0;
    const dc::tCameraControlScale* scales = g_module.globalsView.Elements(g_module.globals->ControlScale, &count);
    if (scales == nullptr) return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (scales[i].ControlType == controlType) return &scales[i];
    return nullptr;
}

// Returns an empty string instead of null in every failing case; SetUpSteps reads rig[0] without a
// null check and depends on this.
const char* CameraGlobals_RigName(const dc::tCameraGlobals* globals, const WadDataView& view) {
    if (globals == nullptr || globals->RigName == nullptr) return "";
    const char* name = view.Text(globals->RigName);
    return name != nullptr ? name : "";
}

uint32_t CameraGlobals_DefaultCameraCount(const dc::tCameraGlobals* globals, const WadDataView& view) {
    if (globals == nullptr) return 0;
    uint32_t count = 0;
    (void)view.Elements(globals->DefaultCamera, &count);
    return count;
}

// Two checks are needed: Elements covers the array of pointers, and Text covers the string that
// each pointer leads to. An index past the end gives null.
const char* CameraGlobals_DefaultCamera(const dc::tCameraGlobals* globals, const WadDataView& view,
                                        uint32_t i) {
    if (globals == nullptr) return nullptr;
    uint32_t count = 0;
    const char* const* names = view.Elements(globals->DefaultCamera, &count);
    return names != nullptr && i < count ? view.Text(names[i]) : nullptr;
}

uint32_t TransitionList_Count(const dc::tCameraTransitionList* list, const WadDataView& view) {
    if (list == nullptr) return 0;
    uint32_t count = 0;
    (void)view.Elements(list->Transition, &count);
    return count;
}

// The result points into the package's array, so it must not outlive the package.
const dc::tCameraTransition* TransitionList_At(const dc::tCameraTransitionList* list, const WadDataView& view,
                                               uint32_t i) {
    if (list == nullptr) return nullptr;
    uint32_t count = 0;
    const dc::tCameraTransition* all = view.Elements(list->Transition, &count);
    return all != nullptr && i < count ? &all[i] : nullptr;
}

const char* Camera_RigName() {
    return CameraGlobals_RigName(g_module.globals, g_module.globalsView);
}

uint32_t Camera_DefaultCameraCount() {
    return CameraGlobals_DefaultCameraCount(g_module.globals, g_module.globalsView);
}

const char* Camera_DefaultCamera(uint32_t i) {
    return CameraGlobals_DefaultCamera(g_module.globals, g_module.globalsView, i);
}

// The defaults here and in the next three getters serve calls made before set-up or after
// shut-down. They match the numbers in CameraGlobalsMem_InitDefault, so change both together.
int32_t Camera_MemInBytes() {
    return g_module.globalsMem != nullptr ? g_module.globalsMem->MemInBytes : 262144;
}
int32_t Camera_DirectorySize() {
    return g_module.globalsMem != nullptr ? g_module.globalsMem->DirectorySize : 1536;
}
int32_t Camera_StateCount() {
    return g_module.globalsMem != nullptr ? g_module.globalsMem->States : 128;
}
int32_t Camera_RigCount() {
    return g_module.globalsMem != nullptr ? g_module.globalsMem->Rigs : 64;
}

uint32_t Camera_GlobalTransitionCount() {
    return TransitionList_Count(g_module.transitions, g_module.transitionsView);
}

const dc::tCameraTransition* Camera_GlobalTransition(uint32_t i) {
    return TransitionList_At(g_module.transitions, g_module.transitionsView, i);
}

uint32_t CameraSet_CameraCount(const dc::tCameraSet* set, const WadDataView& view) {
    if (set == nullptr) return 0;
    // A slot is 16 bytes: the name at 0, its key behind it.
    const uint32_t count = set->Camera.SlotCount();
    // The slots hold pointers, hence the 8-byte alignment check. The size is computed in 64 bits
    // because a damaged count could wrap: 300,000,000 slots of 16 bytes are 4,800,000,000 bytes,
    // more than 32 bits hold. If the slots do not all fit, the set counts as empty instead of
    // being cut short.
    const void* slots = set->Camera.Slots();
    if (count == 0 || reinterpret_cast<uintptr_t>(slots) % 8 != 0 || !view.Holds(slots, uint64_t(count) * 16))
        return 0;
    return count;
}

const char* CameraSet_CameraName(const dc::tCameraSet* set, uint32_t i, const WadDataView& view) {
    // The count check also covers a null set and slots outside the package, as both give a count
    // of 0 and so reject every index.
    if (i >= CameraSet_CameraCount(set, view)) return nullptr;
    const char* text;
    // Slot i starts at i * 16, so slot 3 is at byte 48; the first 8 bytes there are the name
    // pointer. That pointer is then checked by Text before it is returned.
    std::memcpy(&text, static_cast<const uint8_t*>(set->Camera.Slots()) + size_t(i) * 16, sizeof text);
    return view.Text(text);
}

// Leaves a terminated string in out in every case: empty when there is no readable name, otherwise
// at most kCameraNameBytes - 1 characters, with longer names cut off.
void Camera_CopyName(char out[kCameraNameBytes], const char* text, const WadDataView& view) {
    out[0] = '\0';
    const char* name = text != nullptr ? view.Text(text) : nullptr;
    if (name == nullptr) return;
    size_t n = 0;
    while (n + 1 < kCameraNameBytes && name[n] != '\0') {
        out[n] = name[n];
        ++n;
    }
    out[n] = '\0';
}

void CameraGlobalsMem_InitDefault(dc::tCameraGlobalsMem* record) {
    *record = dc::tCameraGlobalsMem{262144, 1536, 128, 64};
}

// Clears the whole record first, so a field not named here starts as zero. Code that reads values
// from Lua over a record can then leave fields out.
void ActionCamera_InitDefault(dc::tActionCamera* record) {
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    record->Type = 29;
    record->Off.Set(1.0f);
    record->ScriptName = StringHash64NoCase("SCR_ActionCamera");
    record->TweenIn = dc::tTween{-1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    record->TweenOut = record->TweenIn;
}

// Unlike the plain action camera, this record starts with a positive tween-in time and names an
// object. TweenOut is copied from TweenIn, so a change to one default changes both.
void ActionCameraObject_InitDefault(dc::tActionCameraObject* record) {
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    record->Type = 29;
    record->Off.Set(1.0f);
    record->ScriptName = StringHash64NoCase("SCR_ActionCameraObject");
    record->Object = StringHash64NoCase("Camera");
    record->TweenIn = dc::tTween{1.5f, 1.0f, 1.0f, 1.0f, 1.0f};
    record->TweenOut = record->TweenIn;
    record->Priority = 1000;
    record->TweenPriority = -100;
    record->Amount.Set(1.0f);
    record->Random.Set(0.0f);
    record->Shake.Set(1.0f);
    record->SelfTweenTime.Set(-1.0f);
}

// Fills a record with defaults in two passes: first the null flags, found through the schema, then
// the fixed values. The memset must come first, as it would wipe both.
void Camera_InitDefaultRecord(dc::tCamera* record) {
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    // Every null flag set: the record gives no value of its own.
    const dc::TypeDesc* type = dc::TypeByNumber(kCameraRecordType);
    for (auto it = dc::FieldIterator::begin(kCameraRecordType); type != nullptr && it.valid(); it.next()) {
        const dc::FieldDesc* field = it.current();
        const char* name = field->name != nullptr ? field->name : "";
        const size_t length = std::strlen(name);
        // Matches names that end in "_IsNull" and have something before it. For a ten-character
        // name such as "Yaw_IsNull" the comparison starts at character 3. The offset check keeps
        // the write inside the record should the schema describe a larger one.
        if (length > 7 && std::strcmp(name + length - 7, "_IsNull") == 0 && field->offset < sizeof *record)
            reinterpret_cast<uint8_t*>(record)[field->offset] = 1;
    }
    record->ID = 24;
    record->Type = 0;
    record->ViewMask = 1;
    record->TweenIn = dc::tTween{-1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    record->TweenOut = record->TweenIn;
    record->Duration = -1.0f;
    record->TargetFilter = 2;
    record->ConstraintFriction = 1;
    record->AngleOfView = 54.4321f;
    record->FocusDistance = 5.0f;
    record->FStop = 8.0f;
    record->LensDistortion = 1.0f;
    record->StateFilter = 4094;
    record->DefaultTweenTime = 2.0f;
    record->DefaultEaseIn = 1.0f;
    record->DefaultEaseOut = 1.0f;
}

// Reads one named field of the table at index; the reader below passes no field name. The default
// initialisers above can supply the starting values of the target.
void Camera_ReadTweenFromLua(lua_State* L, int index, const char* field, dc::tTween* out) {
    LuaReadStructFromTable(out, sizeof *out, kTweenType, L, index, field, index);
}

void Camera_ReadActionCameraObjectFromLua(lua_State* L, int index, dc::tActionCameraObject* out) {
    LuaReadStructFromTable(out, sizeof *out, kActionCameraObjectType, L, index, nullptr, index);
}

// A null or empty name means "no control" and returns null without a search or a log line. The
// result points into the package data.
const dc::tCameraControl* Camera_FindControl(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    const void* record = Wad_FindAssetByName(name, nullptr, kCameraControlType);
    if (record == nullptr) return nullptr;
    if (ViewOf(record, sizeof(dc::tCameraControl)).begin == nullptr) {
        tb::DebugPrintf("camera: the camera control '%s' does not lie whole in its package\n", name);
        return nullptr;
    }
    return static_cast<const dc::tCameraControl*>(record);
}

// May be called again on a started node: an existing instance is kept, so nothing is allocated
// twice. If the allocation fails, the function returns before any flag or callback is set.
void ScrCameraAvoid_Start(CameraAvoidNode* node) {
    if (node == nullptr) return;
    if (node->instance == nullptr) {
        // Without a pool a single byte is allocated; the block is not read in this code, and its
        // presence marks the node as started. Stop picks the matching free from node->pool, so the
        // pool must not change in between.
        node->instance = node->pool != nullptr ? Mem_PoolAlloc(node->pool) : Mem_GlobalAlloc(1, 16);
        if (node->instance == nullptr) {
            tb::DebugPrintf("SCR_CameraAvoid: no instance block\n");
            return;
        }
    }
    if (node->object != nullptr) node->object->flags |= kCameraAvoidObjectFlag;
    node->flags |= kScriptNodeHasInstance;
    node->stop = &ScrCameraAvoid_Stop;
    // Installs an update that does nothing, and only for nodes that run every frame and whose
    // object is not in state 2 or 3.
    if (node->runsEveryFrame && node->objectState != 2 && node->objectState != 3)
        node->update = [](CameraAvoidNode*) {};
}

// Does nothing for a node without an instance, and clears the pointer after freeing, so a second
// Stop cannot free the block twice and a later Start allocates a new one.
void ScrCameraAvoid_Stop(CameraAvoidNode* node) {
    if (node == nullptr || node->instance == nullptr) return;
    if (node->pool != nullptr)
        Mem_PoolFree(node->pool, node->instance);
    else
        Mem_GlobalFree(node->instance);
    node->instance = nullptr;
}

void ScrCameraAvoid_Register() {
    const CameraHost& host = Host();
    if (host.scriptNodeRegistered("SCR_CameraAvoid")) return;
    // The lambdas capture nothing, so they convert to plain function pointers; each one casts the
    // registry's void* back to the node type.
    ScriptNodeRegistration node{
        "SCR_CameraAvoid", [](void* n) { ScrCameraAvoid_Start(static_cast<CameraAvoidNode*>(n)); },
        nullptr,           [](void* n) { ScrCameraAvoid_Stop(static_cast<CameraAvoidNode*>(n)); },
        nullptr,           1};
    if (!host.registerScriptNode(node)) tb::DebugPrintf("camera: \"SCR_CameraAvoid\" is not registered\n");
}

// Makes two passes over the asset table. The first adds camera sets to the directory and counts
// the cameras, so that the parm array can be allocated in one piece; the second builds a parm for
// each camera. Five cameras give an array of 5 * 8 = 40 bytes on a 64-bit build. MakeObjectType
// has to run earlier, as the parms are appended to its type at the end. Returns the number of
// parms built.
uint32_t Camera_ScanPermanentTable(const WadPackage* table, wadContext* permanent) {
    if (table == nullptr || table->data == nullptr || table->assetTable == nullptr) return 0;
    const WadDataView view = WadDataView_Of(table);
    const WadAssetEntry* entries = table->Entries();
    // The whole record of its type must lie in the package: a dynamic camera of fewer than 840
    // bytes is refused here.
    auto recordOf = [&](const WadAssetEntry& entry) -> void* {
        const dc::TypeDesc* type = dc::TypeByNumber(entry.typeIndex);
        // The offset is checked before a pointer is formed from it. Entries of an unknown type or
        // with an offset outside the data are skipped silently.
        if (type == nullptr || entry.offset < 0 || uint64_t(entry.offset) >= table->dataSize) return nullptr;
        void* record = table->data + uint32_t(entry.offset);
        if (reinterpret_cast<uintptr_t>(record) % 8 != 0 || !view.Holds(record, type->size)) {
            tb::DebugPrintf("camera: a record of type %d of '%s' does not lie whole in it\n", entry.typeIndex,
                            kPermanentTable);
            return nullptr;
        }
        return record;
    };
    // Sets enter the directory; cameras are counted, then get their parms.
    uint32_t cameras = 0;
    for (uint32_t i = 0; i < table->assetCount; ++i) {
        void* record = recordOf(entries[i]);
        if (record == nullptr) continue;
        // IsA is used so that derived record types count too.
        if (dc::IsA(entries[i].typeIndex, kCameraSetType)) {
            CameraRegistry_Add(
                CameraRegistryEntry{entries[i].nameHash, nullptr, nullptr, record, nullptr, permanent});
            ++g_module.setRows;
        } else if (dc::IsA(entries[i].typeIndex, kCameraRecordType)) {
            ++cameras;
        }
    }
    // With no cameras the function ends here; sets found in the first pass stay in the directory.
    if (cameras == 0) return 0;
    auto** parms = static_cast<ClientParm**>(HeapAlloc(cameras * sizeof(ClientParm*), 8));
    if (parms == nullptr) {
        tb::DebugPrintf("camera: no memory for the parms of %u permanent cameras\n", cameras);
        return 0;
    }
    uint32_t count = 0;
    // Both passes use recordOf and the same type test, so the second finds the cameras that the
    // first counted, and the count limit keeps writes inside the array. Only finished parms take a
    // slot, so the array has no gaps. Running out of memory ends the loop but keeps the parms
    // already made.
    for (uint32_t i = 0; i < table->assetCount && count < cameras; ++i) {
        auto* record = static_cast<dc::tCamera*>(recordOf(entries[i]));
        if (record == nullptr || !dc::IsA(entries[i].typeIndex, kCameraRecordType)) continue;
        void* memory = HeapAlloc(sizeof(ClientParm), 16);
        if (memory == nullptr) break;
        auto* parm = new (memory) ClientParm;
        if (!CameraParm_Init(parm, nullptr, record, entries[i].typeIndex)) continue;
        parm->nameHash = entries[i].nameHash;
        parm->localTransform = TaggedMat44_Pack(PoseOf(*record));
        // The script name is a pointer stored in the record, so it is checked against the package
        // first. A camera without a usable name simply gets no script record.
        if (record->Script != nullptr) {
            const char* script = view.Text(record->Script);
            if (script != nullptr && script[0] != '\0')
                parm->scriptRecord = MakeScriptParm(script, &parm->scriptText);
        }
        // Both tests are needed: the record type makes the downcast valid, and CameraType tells
        // whether the camera actually runs as a dynamic one. The record is passed as writable.
        if (dc::IsA(entries[i].typeIndex, kDynamicCameraRecordType) &&
            CameraType_DerivesFrom(record->CameraType, kDynamicCamera))
            DynamicCamera_Validate(static_cast<dc::tDynamicCamera*>(record), view);
        parms[count++] = parm;
    }
    // Sorting comes before the list is filled, so the components are appended in record-address
    // order.
    std::sort(parms, parms + count, ByRecordAddress);
    g_module.parms = parms;
    g_module.parmCount = count;
    // The type is null when MakeObjectType failed; the parms are then kept in the module but
    // belong to no object.
    auto* type = static_cast<goTemplateRecord*>(g_module.objectType);
    for (uint32_t i = 0; i < count && type != nullptr; ++i)
        if (!PooledList::PushBackLazy(&type->components, parms[i]))
            tb::DebugPrintf("camera: no list node for a permanent camera\n");
    return count;
}

// Frees what Camera_ScanPermanentTable built. The permanent object must be destroyed first, since
// its cameras were made from these parms. The array and counts are cleared afterwards, so a second
// call finds no parms to release.
void Camera_ReleasePermanentParms() {
    for (uint32_t i = 0; i < g_module.parmCount; ++i) {
        ClientParm* parm = g_module.parms[i];
        if (parm->scriptRecord != nullptr) {
            // The script server lets go of its parm before the text is freed, because it may still
            // hold pointers into that text.
            if (svrServerBase* scripts = svrGetServer(parm->scriptRecord->ServerId()))
                scripts->ReleaseClientParm(nullptr, const_cast<svrClientParm*>(parm->scriptRecord));
        }
        Mem_GlobalFree(parm->scriptText);
        TaggedMat44_Free(parm->localTransform);
        // The parm was built with placement new in a HeapAlloc block, so its destructor is called
        // by hand and the memory is returned separately.
        parm->~ClientParm();
        Mem_GlobalFree(parm);
    }
    Mem_GlobalFree(g_module.parms);
    g_module.parms = nullptr;
    g_module.parmCount = 0;
    g_module.setRows = 0;
    if (auto* type = static_cast<goTemplateRecord*>(g_module.objectType))
        PooledList::Destroy(&type->components);
}

// Scans the permanent package's camera table, makes the object if at least one parm came out, and
// sorts the directory once all sets are in. The global transitions are looked up even when the
// table is missing. A repeated load needs Camera_ReleasePermanentParms first, because the scan
// sets the module's array afresh.
uint32_t Camera_LoadPermanentCameras(wadContext* permanent) {
    if (permanent == nullptr) return 0;
    wadServer* wads = wadServer_Get();
    // The decision is stored because the pop at the end must match the push; a package that is
    // already current is not pushed again.
    const bool push = wads != nullptr && wads->CurrentWad() != permanent;
    if (push) wads->PushContext(permanent);
    g_module.luaState = Host().packageLuaState(permanent);
    uint32_t made = 0;
    if (const WadPackage* table = permanent->FindPackage(StringHash32NoCase(kPermanentTable))) {
        CameraHeapScope heap;
        made = Camera_ScanPermanentTable(table, permanent);
        if (made != 0) MakePermanentObject(permanent);
        CameraRegistry_Sort();
    }
    Camera_FindGlobalTransitions();
    if (push) wads->PopContext();
    return made;
}

void SetUpSteps(wadContext* permanent);

// A second call does nothing until Camera_ShutDown has run. The steps sit in a function of their
// own so that the pop follows no matter how they end.
void Camera_SetUp(wadContext* permanent) {
    if (g_module.setUp) return;
    // The global records are found from the permanent package, current for the whole set-up.
    wadServer* wads = wadServer_Get();
    const bool push = wads != nullptr && permanent != nullptr && wads->CurrentWad() != permanent;
    if (push) wads->PushContext(permanent);
    SetUpSteps(permanent);
    if (push) wads->PopContext();
}

void SetUpSteps(wadContext* permanent) {
    // Set before any step runs. A step that fails logs and lets the next ones go on, so set-up can
    // end with parts missing, and Camera_ShutDown checks those pointers before using them.
    g_module.setUp = true;
    g_module.permanent = permanent;
    // 1. The memory sizes.
    g_module.globalsMem = Camera_FindGlobalsMem();
    if (g_module.globalsMem == nullptr) {
        // The defaults live inside g_module, so globalsMem is non-null for all later steps and
        // stays valid until shut-down.
        CameraGlobalsMem_InitDefault(&g_module.defaultGlobalsMem);
        g_module.globalsMem = &g_module.defaultGlobalsMem;
    }
    // 2. The camera heap.
    const int32_t asked = g_module.globalsMem->MemInBytes > 0 ? g_module.globalsMem->MemInBytes : 0;
    // Rounds up to a whole number of granules. With a granule of 4096, for example, 262144 stays
    // as it is and 262145 becomes 266240. The 64-bit sum cannot overflow even for the largest
    // int32_t. A negative size was turned into 0 above, and 0 or more than 1 GiB means that no
    // heap is made.
    const int64_t rounded =
        (int64_t(asked) + kCameraHeapGranule - 1) / kCameraHeapGranule * kCameraHeapGranule;
    if (rounded > 0 && rounded <= int64_t(1) << 30) {
        g_module.heapBytes = uint32_t(rounded);
        g_module.heapBlock = Mem_GlobalAlloc(g_module.heapBytes, kCameraHeapGranule);
        g_module.heap = g_module.heapBlock != nullptr
                            ? Mem_CreateHeap(g_module.heapBlock, g_module.heapBytes, "CamBlenderDC", nullptr)
                            : nullptr;
    }
    if (g_module.heap == nullptr)
        tb::DebugPrintf("camera: no heap \"CamBlenderDC\" of %d bytes\n", g_module.globalsMem->MemInBytes);
    // 3. The directory's rows, from the main heap.
    {
        // The camera heap is not pushed at this point, so the directory's rows do not use up its
        // space.
        MainHeapScope main;
        CameraRegistry_Reset();
        // The test comes before the cast, because a size of -1 would turn into 4294967295 rows.
        if (g_module.globalsMem->DirectorySize > 0)
            CameraRegistry_Allocate(uint32_t(g_module.globalsMem->DirectorySize));
    }
    // 4. The blender.
    Host().constructBlender();
    // 5. The tuning record and the rig objects.
    if (Camera_FindGlobals() == nullptr) {
        // Only marks the module as idle; the remaining steps still run, with the neutral tuning
        // values.
        g_module.idle = true;
        tb::DebugPrintf("camera: data error: no \"CAM_Globals\" record; the camera module stays idle\n");
    } else if (const char* rig = Camera_RigName(); rig[0] != '\0') {
        const auto* templateRecord = static_cast<const svrClientParm*>(wadLookupByName(rig));
        if (templateRecord == nullptr || permanent == nullptr)
            tb::DebugPrintf("camera: no rig template '%s'; no rigs are reserved\n", rig);
        else
            g_module.rigsReserved =
                goSpawnPool_Reserve(goSpawnPoolSet_Of(permanent, true), templateRecord, Camera_RigCount());
    }
    // 6. Cameras enter the directory from here on.
    CameraRegistry_Open();
    // 7. The camera object type and context, then the permanent cameras.
    {
        // This scope closes before Camera_LoadPermanentCameras opens its own, so the two do not
        // nest.
        CameraHeapScope heap;
        if (MakeObjectType()) {
            // The permanent cameras' own camera context, with the permanent package's pools.
            if (Server* server = Server_Get()) {
                wadServer* wads = wadServer_Get();
                const bool push = wads != nullptr && permanent != nullptr && wads->CurrentWad() != permanent;
                if (push) wads->PushContext(permanent);
                // Static, so that the parm outlives this call in case the context made from it
                // keeps a reference.
                static svrMultiClientParm contextParm{};
                contextParm.typeWord = kSvrContextBit | kServerId;
                svrClient* context = server->Create(&contextParm, nullptr);
                g_module.context = static_cast<Context*>(static_cast<svrContextBase*>(context));
                if (g_module.context != nullptr) server->Activate(g_module.context);
                if (push) wads->PopContext();
            }
        }
    }
    (void)Camera_LoadPermanentCameras(permanent);
    // 8. The combat camera node, once (the script-node registry may list it already).
    if (!Host().scriptNodeRegistered("SCR_ActionCameraObject")) {
        ScriptNodeRegistration node{"SCR_ActionCameraObject", nullptr, nullptr, nullptr, nullptr, 56};
        if (!Host().registerScriptNode(node))
            tb::DebugPrintf("camera: \"SCR_ActionCameraObject\" is not registered\n");
    }
    // 9. The dynamic camera targets.
    Host().setUpDynamicTargets();
    // 10. The UI output camera: a camera client of its own with its own record.
    Camera_InitDefaultRecord(&g_module.defaultRecord);
    // The camera refers to uiParm and defaultRecord, both of which live in g_module. That is why
    // Camera_ShutDown deletes the camera before it resets g_module.
    if (CameraParm_InitDefault(&g_module.uiParm, kUiCameraName, &g_module.defaultRecord)) {
        g_module.uiCamera = new (std::nothrow) Client(&g_module.uiParm, nullptr);
        // The nothrow form gives null when memory runs out. A camera without its own record is
        // logged but kept.
        if (g_module.uiCamera != nullptr) {
            if (!g_module.uiCamera->MakeOwnData())
                tb::DebugPrintf("camera: the UI output camera has no record\n");
            g_module.uiCamera->flag = 0;
        }
    }
    // 11. The pause-switch context of the permanent package.
    g_module.objectContextAtSetUp = goServer_Get() != nullptr ? goServer_Get()->GetCurrentContext() : nullptr;
    if (permanent != nullptr) g_module.pauseContext = Host().createPauseContext(kPauseContextName, permanent);
}

// The order matters: cameras and contexts go first, then the parms they were made from, then the
// directory, and the heap last. Returns at once if set-up has not run, so it can be called twice.
void Camera_ShutDown() {
    if (!g_module.setUp) return;
    delete g_module.uiCamera;
    if (g_module.permanentObject != nullptr) {
        if (goServer* objects = goServer_Get()) {
            // The destruction has to be complete before Camera_ReleasePermanentParms frees the
            // parms below, so Deactivate and Destroy run inside this scope.
            svrImmediateScope immediate;
            objects->Deactivate(g_module.permanentObject);
            objects->Destroy(g_module.permanentObject);
        }
    }
    // The context goes after the object, because the object's cameras were created while this
    // context was current.
    if (Server* server = Server_Get(); server != nullptr && g_module.context != nullptr) {
        svrImmediateScope immediate;
        server->Deactivate(g_module.context);
        server->Destroy(g_module.context);
    }
    Camera_ReleasePermanentParms();
    CameraRegistry_Reset();
    // The heap was created inside heapBlock, so it is destroyed before the block is freed.
    if (g_module.heap != nullptr) Mem_DestroyHeap(g_module.heap);
    if (g_module.heapBlock != nullptr) Mem_GlobalFree(g_module.heapBlock);
    g_module = CameraModule{};
    // The film back width is kept outside g_module, so the reset above does not reach it and it is
    // put back here.
    Camera_SetFilmBackWidthInches(1.417f);
}

} // namespace camera
