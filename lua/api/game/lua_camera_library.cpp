/*
 * Backs the script-side camera functions: Lua calls arrive through the row tables near the end,
 * read or change the camera blender, the view and the control settings, and return plain values or
 * handle boxes. App data comes through one set of installed callbacks, with a neutral answer where
 * a callback is absent. Settings given to StartCamera for a named camera take a longer path: they
 * wait in the calling VM's registry, tracked by a small global list, until the camera's state is
 * constructed and LuaCamera_OnStateConstructed applies them once under a protected call.
 */
#include "lua/api/game/lua_camera_library.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "core/text/string_utils.h"
#include "framework/schema/schema_types.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/data_type_classes.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_control.h"
#include "gameplay/camera/camera_dynamic_targets.h"
#include "gameplay/camera/camera_frame.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/camera_state.h"
#include "gameplay/camera/camera_target.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/quests/world_map.h"
#include "lua/api/game/lua_camera.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_client_base.h"
#include "lua/lua_api.h"
#include "lua/lua_attributes.h"
#include "lua/lua_box.h"
#include "lua/lua_dc_pointer.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

// All callbacks are null until LuaCameraServices_Set runs, so each use tests its pointer first and
// falls back to a fixed value.
LuaCameraServices g_cameraServices{};
LuaCameraScriptState g_scriptState{};
constexpr bool kZoomSnapEnabled = true;
// FindActionCamera uses this type both to look the asset up and to walk the package's assets; the
// two must agree or no asset would ever match.
constexpr int32_t kActionCameraAsset = 704;

// The VMs holding a waiting settings table, by camera id. A client's VM is named by its typed
// handle, so a closed VM is never entered; a bare state (no client: tools, tests) is its
// owner's to keep.
struct Construction {
    // Key of the entry, from GameObjectId_OfClient; the same id indexes the settings table inside
    // the VM's registry.
    uint64_t cameraId;
    // 0 when the state has no client. EntryState decides on this field alone, so bare counts only
    // when it is 0.
    TypedHandle vm;
    lua_State* bare;
};
// The limit is shared by all VMs. With 64 cameras waiting, StoreConstruction raises a Lua error
// for a 65th.
constexpr uint32_t kConstructionsMax = 64;
// The first g_constructionCount slots are live, in no particular order, with at most one slot for
// a camera id.
Construction g_constructions[kConstructionsMax];
uint32_t g_constructionCount = 0;

// Lua's own truth rule: only nil, false and a missing argument are false. The number 0 and the
// empty string count as true, so SetControlInvertX(0) switches the inversion on.
bool Truth(lua_State* L, int index) {
    return lua_toboolean(L, index) != 0;
}

// The class is chosen from the client's record type, so a player camera gets its own class
// whichever function pushes it. The client must not be null.
const LuaClassDesc* CameraClassOf(const camera::Client* client) {
    return client->GetDataTypeIndex() == camera::kPlayerCameraRecordType ? &g_LuaClassPlayerCamera
                                                                         : &g_LuaClassCamera;
}

// Pushes exactly one value in either case, which the list builders need because lua_rawseti pops
// one.
void PushCameraOrNil(lua_State* L, camera::Client* client) {
    if (client == nullptr)
        lua_pushnil(L);
    else
        LuaPushCamera(L, client, CameraClassOf(client));
}

camera::Blender* TheBlender() {
    return camera::Blender_Get();
}

// The time and the two eases come from the camera's record; without a record the time is 0. The
// last two fields are 1 in both cases.
dc::tTween DefaultTweenIn(const dc::tCamera* data) {
    return data != nullptr
               ? dc::tTween{data->DefaultTweenTime, data->DefaultEaseIn, data->DefaultEaseOut, 1.0f, 1.0f}
               : dc::tTween{0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
}
constexpr dc::tTween kDefaultTweenOut{-1.0f, 0.0f, 0.0f, 1.0f, 1.0f};

// The registry subtable, created on demand; pushed.
void PushConstructionTable(lua_State* L) {
    // On a hit the table is already on top and stays there. Otherwise the nil is popped and a new
    // table is pushed twice: lua_setfield takes one copy and the other is left for the caller.
    lua_getfield(L, LUA_REGISTRYINDEX, kLuaCameraConstruction);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kLuaCameraConstruction);
}

// Removes by moving the last entry into the hole, so the order is not kept. With three entries,
// forgetting slot 0 lowers the count to 2 and puts old slot 2 into slot 0. Indices found earlier,
// and references to the slot, are stale afterwards.
void ForgetEntry(uint32_t i) {
    g_constructions[i] = g_constructions[--g_constructionCount];
}

// Returns the slot, or -1 when no settings wait for the camera. A linear walk is enough for at
// most 64 entries.
int32_t FindEntry(uint64_t cameraId) {
    for (uint32_t i = 0; i < g_constructionCount; ++i)
        if (g_constructions[i].cameraId == cameraId) return int32_t(i);
    return -1;
}

// Sets registry[_CAMERACONSTRUCTION][id] to the value on top (popped) in the VM.
void SetEntry(lua_State* L, uint64_t cameraId) {
    // The stack is now value, table; the id and a copy of the value go on top, and lua_settable
    // takes those two. The final pop removes the table and the original value. A nil value deletes
    // the id's entry, which is how settings are dropped.
    PushConstructionTable(L);
    lua_pushinteger(L, lua_Integer(cameraId));
    lua_pushvalue(L, -3);
    lua_settable(L, -3);
    lua_pop(L, 2);
}

// Records which VM holds the camera's settings, then stores the table there. A second call from
// the same VM keeps the slot and only replaces the table. The table's index must be absolute or
// valid at the time of the call, since it is read before SetEntry pushes anything.
void StoreConstruction(lua_State* L, int table, uint64_t cameraId) {
    LuaClientBase* client = LuaClientBase::FromState(L);
    // A VM with a client is kept by handle and leaves bare null; one without is kept by pointer
    // with handle 0. Comparing both fields therefore tells two VMs apart.
    const Construction self{cameraId, client != nullptr ? client->typedHandle : 0,
                            client != nullptr ? nullptr : L};
    const int32_t at = FindEntry(cameraId);
    // A table from another VM for the same camera is dropped there first.
    if (at >= 0 && (g_constructions[at].vm != self.vm || g_constructions[at].bare != self.bare))
        LuaCamera_ForgetConstruction(cameraId);
    // Looked up again because the foreign entry may just have been forgotten. The capacity only
    // matters for a camera that has no slot.
    if (FindEntry(cameraId) < 0) {
        if (g_constructionCount == kConstructionsMax) {
            luaL_error(L, "Too many cameras waiting for their construction settings");
            return;
        }
        g_constructions[g_constructionCount++] = self;
    }
    lua_pushvalue(L, table);
    SetEntry(L, cameraId);
}

// Null means that the VM's client no longer resolves, and callers must then leave Lua alone. A
// bare pointer is returned unchecked, so its entries have to be forgotten before that state is
// closed.
lua_State* EntryState(const Construction& entry) {
    if (entry.vm == 0) return entry.bare;
    auto* client = static_cast<LuaClientBase*>(TypedHandle_Resolve(entry.vm));
    return client != nullptr ? client->state : nullptr;
}

// Names and numbers both name a camera.
bool IsName(lua_State* L, int index) {
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

// --- finding, starting and submitting ------------------------------------------------------------

int GetPrimaryCamera(lua_State* L) {
    // With no blender or no primary camera the function returns no value at all, not an explicit
    // nil.
    camera::Blender* blender = TheBlender();
    camera::Client* primary = blender != nullptr ? blender->PrimaryCamera() : nullptr;
    if (primary == nullptr) return 0;
    LuaPushCamera(L, primary, CameraClassOf(primary));
    return 1;
}

int GetActiveCameras(lua_State* L) {
    lua_newtable(L);
    camera::Blender* blender = TheBlender();
    if (blender == nullptr) return 1;
    lua_Integer n = 0;
    // Follows the blender's own state order. A state without a client stores nil but still uses up
    // its index, so the table can have holes.
    for (camera::State* s = blender->FirstState(); s != nullptr; s = blender->NextState(s)) {
        PushCameraOrNil(L, s->CameraClient());
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

int GetSubmittedCameras(lua_State* L) {
    lua_newtable(L);
    camera::Blender* blender = TheBlender();
    if (blender == nullptr) return 1;
    lua_Integer n = 0;
    for (fxBlendEntry* e = blender->Submissions(); e != nullptr; e = e->next) {
        auto* client = static_cast<camera::Client*>(static_cast<dc::ClientBase*>(e->refs.ownerClient));
        // The entry's owner client is only the first choice: when the entry already has a state,
        // that state's client replaces it, even if it is null.
        if (camera::BlendEntry_State(e) != nullptr) client = camera::BlendEntry_State(e)->CameraClient();
        PushCameraOrNil(L, client);
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

// A name field of the settings table: a string or number (kept on the stack), nil allowed.
const char* NameField(lua_State* L, int table, const char* field, const char* error) {
    // A string or number stays on the stack on purpose, because the returned pointer is valid only
    // while Lua still holds the string. The caller's stack grows by one for each field found.
    // Since lua_tostring works on this pushed copy, a number in the table itself is not changed.
    lua_getfield(L, table, field);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return nullptr;
    }
    if (!IsName(L, -1)) luaL_error(L, "%s", error);
    return lua_tostring(L, -1);
}

// Accepts (name), (name, settings) or (settings). A named camera is looked up in the registry and
// submitted, with its settings left waiting for its state; an animation starts a new animated
// camera from a record filled here and now. The camera's box is returned in both cases.
int StartCamera(lua_State* L) {
    const char* name = nullptr;
    int settings = 1;
    if (IsName(L, 1)) {
        // A number is turned into its string in place, so stack slot 1 keeps the characters alive
        // for the rest of the call.
        name = lua_tostring(L, 1);
        settings = 2;
    }
    const bool hasTable = lua_istable(L, settings);
    const char* animation = nullptr;
    if (hasTable) {
        // A "Name" in the table wins over the name argument; a missing one leaves the argument in
        // force.
        if (const char* field = NameField(L, settings, "Name", "Expected string for Name")) name = field;
        animation = NameField(L, settings, "Animation", "Expected string for Animation");
    }
    // Exactly one of the two must be given. The check comes after the table is read, so a name
    // argument together with an "Animation" field is refused too.
    if (name != nullptr && animation != nullptr)
        return luaL_error(L, "Can't specify both Name and Animation for camera (yet)");
    if (name == nullptr && animation == nullptr)
        return luaL_error(L, "Expected Name or Animation for camera ");
    camera::Blender* blender = TheBlender();
    if (name != nullptr) {
        const CameraRegistryEntry* entry = CameraRegistry_FindByName(name);
        camera::Client* client =
            entry != nullptr && entry->camera != nullptr ? camera::Client_Of(entry->camera) : nullptr;
        // A registry entry may exist without a live camera object. That case, a client without a
        // record and a missing blender all end in the same error, so the code below can use them
        // freely.
        if (client == nullptr || client->data == nullptr || blender == nullptr)
            return luaL_error(L, "Couldn't find camera");
        // The defaults are set first and the table's "TweenIn" and "TweenOut" are then read over
        // them. The priority passed on is the record's value times kPriorityUnit, widened to 64
        // bits before the multiplication.
        dc::tTween in = DefaultTweenIn(client->data);
        dc::tTween out = kDefaultTweenOut;
        if (hasTable) {
            LuaReadStructFromTable(&in, sizeof in, dc::TypeNumberOf<dc::tTween>::value, L, settings,
                                   "TweenIn", settings);
            LuaReadStructFromTable(&out, sizeof out, dc::TypeNumberOf<dc::tTween>::value, L, settings,
                                   "TweenOut", settings);
            // Stored before the camera is submitted, so the settings are already waiting whenever
            // its state is constructed.
            StoreConstruction(L, settings, GameObjectId_OfClient(client));
        }
        (void)blender->SubmitCamera(client, int64_t(client->data->Priority) * camera::kPriorityUnit, 1.0f, in,
                                    out, L);
        LuaPushCamera(L, client, CameraClassOf(client));
        return 1;
    }
    // Unlike the named case, a missing blender here gives no result and no error.
    if (blender == nullptr) return 0;
    dc::tActionCameraObject record;
    camera::ActionCameraObject_InitDefault(&record);
    dc::tTween in{0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    dc::tTween out{0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    // Remembers whether the field is present, because an absent tween is passed on as null and not
    // as the zero default. The fetched value stays on the stack, which does no harm as settings is
    // an absolute index.
    const bool tweenIn = hasTable && (lua_getfield(L, settings, "TweenIn"), !lua_isnil(L, -1));
    const bool tweenOut = hasTable && (lua_getfield(L, settings, "TweenOut"), !lua_isnil(L, -1));
    if (hasTable) {
        LuaReadStructFromTable(&record, sizeof record, dc::TypeNumberOf<dc::tActionCameraObject>::value, L,
                               settings, nullptr, settings);
        LuaReadStructFromTable(&in, sizeof in, dc::TypeNumberOf<dc::tTween>::value, L, settings, "TweenIn",
                               settings);
        LuaReadStructFromTable(&out, sizeof out, dc::TypeNumberOf<dc::tTween>::value, L, settings, "TweenOut",
                               settings);
    }
    camera::Client* client =
        blender->StartAnimatedCamera(animation, &record, tweenIn ? &in : nullptr, tweenOut ? &out : nullptr);
    if (client == nullptr) return 0;
    LuaPushCamera(L, client, CameraClassOf(client));
    return 1;
}

// Submits with the camera's own default tween and no settings. A camera without a record, or a
// missing blender, is silently ignored; a bad box raises an error in LuaCheckCamera.
int SubmitCamera(lua_State* L) {
    camera::Client* client = LuaCheckCamera(L, 1);
    camera::Blender* blender = TheBlender();
    if (blender == nullptr || client->data == nullptr) return 0;
    (void)blender->SubmitCamera(client, int64_t(client->data->Priority) * camera::kPriorityUnit, 1.0f,
                                DefaultTweenIn(client->data), kDefaultTweenOut, L);
    return 0;
}

int SubmitCameraByName(lua_State* L) {
    if (!IsName(L, 1)) return luaL_argerror(L, 1, "Expected string camera name");
    camera::Blender* blender = TheBlender();
    dc::tActionCamera action{};
    // Both tweens get the -1 time here, whereas SubmitCamera takes its tween in from the camera's
    // record. No client is at hand at this point, only the hash of the name.
    action.TweenIn = kDefaultTweenOut;
    action.TweenOut = kDefaultTweenOut;
    const bool found =
        blender != nullptr && blender->SubmitCameraByName(StringHash64NoCase(lua_tostring(L, 1)), action,
                                                          nullptr, nullptr, nullptr);
    lua_pushboolean(L, found ? 1 : 0);
    return 1;
}

// The asset must be an action camera of the package holding the name: a record of another type
// under that name is never read as one.
int FindActionCamera(lua_State* L) {
    if (!IsName(L, 1)) return luaL_argerror(L, 1, "Expected string action name");
    const char* name = lua_tostring(L, 1);
    wadServer* wads = wadServer_Get();
    wadContext* current = wads != nullptr ? wads->CurrentWad() : nullptr;
    // The search starts from the current package and yields the one that holds the name. The
    // lookup, the type check and the box must all use that holder.
    wadContext* holder = current != nullptr ? wadFindWadHoldingName(current, name) : nullptr;
    void* asset =
        holder != nullptr ? Wad_FindAsset(StringHash64NoCase(name), holder, kActionCameraAsset) : nullptr;
    bool typed = false;
    // Walks the holder's action cameras until one is the very same pointer as the asset found; a
    // null candidate marks the end of the list. If the walk ends without a match, nothing is
    // returned.
    for (uint32_t i = 0; asset != nullptr && !typed; ++i) {
        void* candidate = wadContext::GetAssetOfType(holder, kActionCameraAsset, i);
        if (candidate == nullptr) break;
        typed = candidate == asset;
    }
    if (!typed) return 0;
    BoxAndMemoizePackagePointer(L, asset, LuaDataTypes_Find("tActionCamera", kLuaClassDcPointer), holder);
    return 1;
}

// --- output lens, view and orbit ----------------------------------------------------------------

camera::Frame OutputFrame() {
    camera::Blender* blender = TheBlender();
    return blender != nullptr ? blender->Output() : camera::Frame{};
}

// Without a blender the identity is returned, so the orbit functions then give the origin and the
// plain axes.
Mat44 OutputMatrix() {
    camera::Blender* blender = TheBlender();
    return blender != nullptr ? blender->GetOutputMatrix() : Mat44_Identity();
}

int PushNumber(lua_State* L, double value) {
    lua_pushnumber(L, value);
    return 1;
}

int GetOutputFoV(lua_State* L) {
    return PushNumber(L, OutputFrame().FieldOfView);
}
int GetOutputFocusDistance(lua_State* L) {
    return PushNumber(L, OutputFrame().FocusDistance);
}
int GetOutputDistance(lua_State* L) {
    return PushNumber(L, OutputFrame().Orbit.Distance);
}

// The lens turns inside the blended tilt control's ranges: yaw for pan, pitch for tilt (the
// player camera builds them from its pan and tilt limits). sign +1: centre + half-range; -1:
// centre - half-range.
int PanTilt(lua_State* L, bool tilt, float sign) {
    const camera::Frame output = OutputFrame();
    const camera::AngleRange& range = tilt ? output.TiltControl.PitchRange : output.TiltControl.YawRange;
    return PushNumber(L, range.Centre + sign * range.Half);
}
int GetOutputPanLeft(lua_State* L) {
    return PanTilt(L, false, 1.0f);
}
int GetOutputPanRight(lua_State* L) {
    return PanTilt(L, false, -1.0f);
}
int GetOutputTiltUp(lua_State* L) {
    return PanTilt(L, true, 1.0f);
}
int GetOutputTiltDown(lua_State* L) {
    return PanTilt(L, true, -1.0f);
}

const camera::View* MainView() {
    // Can be null, so every caller needs an answer for a missing view.
    return camera::GetView(1);
}

int GetNearClip(lua_State* L) {
    const camera::View* view = MainView();
    // The view keeps its clip distances negated, so the sign is turned back here: a stored -0.1 is
    // returned as 0.1.
    return PushNumber(L, view != nullptr ? -Vec4_GetX(view->NegNear) : 0.0f);
}
int GetFarClip(lua_State* L) {
    const camera::View* view = MainView();
    return PushNumber(L, view != nullptr ? -Vec4_GetX(view->NegFar) : 0.0f);
}

int DepthOfField(lua_State* L, int which) {
    // The callback fills all four values and the caller picks one, so which must be 0 to 3. The
    // callback's result is ignored; without a callback the zeros stand.
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (g_cameraServices.depthOfField != nullptr) (void)g_cameraServices.depthOfField(values);
    return PushNumber(L, values[which]);
}
int GetDoFNear(lua_State* L) {
    return DepthOfField(L, 0);
}
int GetDoFFar(lua_State* L) {
    return DepthOfField(L, 1);
}
int GetDoFHyperFocal(lua_State* L) {
    return DepthOfField(L, 2);
}
int GetDoFCoCMult(lua_State* L) {
    return DepthOfField(L, 3);
}

int GetCursorScaleValue(lua_State* L) {
    // The fallback is 1, so a script that multiplies by the scale is unaffected when no callback
    // is installed.
    return PushNumber(L, g_cameraServices.cursorScale != nullptr ? g_cameraServices.cursorScale() : 1.0f);
}
int GetAspectRatio(lua_State* L) {
    return PushNumber(L, kLuaCameraAspectRatio);
}
int IsCustomAspectRatioEnabled(lua_State* L) {
    lua_pushboolean(L, 0);
    return 1;
}

float OrbitRotation() {
    camera::Blender* blender = TheBlender();
    return blender != nullptr ? blender->ControlRotation() : 0.0f;
}
float PlayerRotation() {
    camera::Blender* blender = TheBlender();
    return blender != nullptr ? blender->PlayerHeading() : 0.0f;
}

int GetOrbitElevation(lua_State* L) {
    camera::Blender* blender = TheBlender();
    return PushNumber(L, blender != nullptr ? blender->ControlElevation() : 0.0f);
}
int GetOrbitRotation(lua_State* L) {
    return PushNumber(L, OrbitRotation());
}
int GetOrbitDistance(lua_State* L) {
    return PushNumber(L, OutputFrame().Orbit.Distance);
}
int GetPlayerRotation(lua_State* L) {
    return PushNumber(L, PlayerRotation());
}
int GetOrbitRotationRelative(lua_State* L) {
    // Both angles are in degrees. The result is the signed turn from the player's heading to the
    // orbit, wrapped so that crossing 360 causes no jump.
    return PushNumber(L, LuaCamera_RelativeRotation(OrbitRotation(), PlayerRotation()));
}
int GetOrbitControlWeight(lua_State* L) {
    // Scales the stored weight by 180 and caps it at 1: 90 gives 0.5 and 270 gives 1. There is no
    // lower cap, so a negative weight stays negative.
    return PushNumber(L, std::fmin(g_scriptState.orbitControlWeight / 180.0f, 1.0f));
}
int GetOrbitPosition(lua_State* L) {
    // Row 3 of the output matrix is the position; rows 0 to 2 are its axes.
    LuaPushVec4(L, OutputMatrix().r[3]);
    return 1;
}
int GetOrbitUp(lua_State* L) {
    LuaPushVec4(L, OutputMatrix().r[1]);
    return 1;
}
int GetOrbitForward(lua_State* L) {
    // The camera looks along its negative z axis, so forward is row 2 negated. Left is row 0
    // negated for the same kind of reason, as that row points right.
    LuaPushVec4(L, Vec4_Neg(OutputMatrix().r[2]));
    return 1;
}
int GetOrbitLeft(lua_State* L) {
    LuaPushVec4(L, Vec4_Neg(OutputMatrix().r[0]));
    return 1;
}

// --- control options -----------------------------------------------------------------------------

// The inversions are the camera control's user settings, which the stick's handling reads (the
// options apply them too).
int SetControlInvertX(lua_State* L) {
    camera::Control_UserSettings().InvertRotation = Truth(L, 1);
    return 0;
}
int SetControlInvertY(lua_State* L) {
    camera::Control_UserSettings().InvertElevation = Truth(L, 1);
    return 0;
}
int GetControlInvertX(lua_State* L) {
    lua_pushboolean(L, camera::Control_UserSettings().InvertRotation ? 1 : 0);
    return 1;
}
int GetControlInvertY(lua_State* L) {
    lua_pushboolean(L, camera::Control_UserSettings().InvertElevation ? 1 : 0);
    return 1;
}
int AimAssist(lua_State* L) {
    // A missing argument is false and so disables the assist.
    if (camera::Blender* blender = TheBlender()) {
        if (Truth(L, 1))
            blender->Assist().Enable();
        else
            blender->Assist().Disable();
    }
    return 0;
}
int ZoomSnap(lua_State* L) {
    // A number that is zero, negative or NaN leaves everything as it is. Any other argument, or
    // none, clears both offsets and the blend and requests the snap.
    if (lua_type(L, 1) == LUA_TNUMBER && !(lua_tonumber(L, 1) > 0.0)) return 0;
    g_scriptState.zoomOffsets[0] = g_scriptState.zoomOffsets[1] = 0.0f;
    g_scriptState.zoomBlend = 0.0f;
    g_scriptState.zoomSnap = kZoomSnapEnabled;
    return 0;
}
// Only the argument's type is checked; GetAspectRatio goes on returning its constant.
int SetAspectRatio(lua_State* L) {
    (void)luaL_checknumber(L, 1);
    return 0;
}
// Stands behind script names that must stay callable but have no effect here.
int DoNothing(lua_State*) {
    return 0;
}

// --- recentering, geometry, zones ----------------------------------------------------------------

// A number field (a numeric string counts), or the fallback.
float NumberField(lua_State* L, int table, const char* field, float fallback) {
    // Leaves the stack as it found it, so calls can be nested as another call's fallback.
    lua_getfield(L, table, field);
    const float value = lua_isnumber(L, -1) ? float(lua_tonumber(L, -1)) : fallback;
    lua_pop(L, 1);
    return value;
}

// Starts a recenter on the blender's control. Defaults are filled in first and the table is read
// over them, so a call without a table runs entirely on the defaults.
int Recenter(lua_State* L) {
    // Times -1 (the camera's own), weights 1.
    dc::tCameraRecenter record{};
    for (float* t : {&record.TimeStart, &record.TimeDuration, &record.TimeStartHorizontal,
                     &record.TimeDurationHorizontal, &record.TimeStartVertical, &record.TimeDurationVertical})
        *t = -1.0f;
    record.LengthIn = record.LengthOut = 1.0f;
    float lock = 0.0f, hold = 0.0f;
    if (lua_istable(L, 1)) {
        LuaReadStructFromTable(&record, sizeof record, dc::TypeNumberOf<dc::tCameraRecenter>::value, L, 1,
                               nullptr, 1);
        lock = NumberField(L, 1, "Lock", NumberField(L, 1, "LockRecenter", 0.0f));
        // "Hold" wins and "HoldOrientation" is its fallback. Only the sign matters later: a hold
        // of 0.2 or of 5 is passed on as 1, and zero or less as 0.
        hold = NumberField(L, 1, "Hold", NumberField(L, 1, "HoldOrientation", 0.0f));
    }
    // The game camera's control runs the recenter: a hold keeps the view for the whole move. The
    // control has no lock of its own, so the lock time is read and not kept.
    (void)lock;
    if (camera::Blender* blender = TheBlender())
        blender->Control().StartRecenter(record, hold > 0.0f ? 1.0f : 0.0f, false, 0.0f,
                                         blender->Output().OrbitControl, blender->PlayerHeading());
    return 0;
}

int CancelRecenter(lua_State*) {
    if (camera::Blender* blender = TheBlender()) blender->Control().ClearRecenters();
    return 0;
}

int DistanceToTargetPlane(lua_State* L) {
    // A camera target is tried first, because the object to measure is the target's owner.
    // Anything else, or a target without an owner, goes through the general game object
    // conversion.
    goGameObject* object = nullptr;
    if (lua_isuserdata(L, 1)) {
        const LuaUntagged box = LuaUntagUserdata(L, 1);
        if (box.desc == &g_LuaClassCameraTarget) object = LuaCheckCameraTarget(L, 1)->owner;
    }
    if (object == nullptr) object = LuaToGameObject(L, 1);
    if (object == nullptr)
        return luaL_error(L, "DistanceToTargetPlane was expecting a game object or camera target");
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    const camera::View* view = MainView();
    // The object's position is moved into view space with w set to 1, so that the view's
    // translation applies.
    const Vec4 p =
        view != nullptr ? Mat44_Transform(Vec4_WithW(world.r[3], 1.0f), view->ViewMatrix) : world.r[3];
    // In front of the camera view z is negative, so a z of -5 gives a distance of 5, and an object
    // behind the camera gives a negative result. This is the depth along the view axis, not the
    // straight-line distance.
    return PushNumber(L, -Vec4_GetZ(p));
}

int GetViewPenetration(lua_State* L) {
    float xyz[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // All three arguments are checked before the view is, so a bad call raises an error even when
    // there is no view and the answer would be 0.
    if (!LuaToVector(L, 1, xyz)) return luaL_argerror(L, 1, "World Position Required.");
    const float mx = float(luaL_checknumber(L, 2));
    const float my = float(luaL_checknumber(L, 3));
    const camera::View* view = MainView();
    return PushNumber(
        L, view != nullptr ? view->GetOnScreenWeight(Vec4_Set(xyz[0], xyz[1], xyz[2], 1.0f), mx, my) : 0.0f);
}

// The zones holding the player, each once (first occurrence kept).
uint32_t DistinctZones(goGameObject** out) {
    // The callback writes to a local list and only new entries are copied out: A, B, A becomes A,
    // B with a count of 2. The caller's array must hold kLuaCameraZonesMax pointers.
    goGameObject* listed[kLuaCameraZonesMax];
    const uint32_t n =
        g_cameraServices.zones != nullptr ? g_cameraServices.zones(listed, kLuaCameraZonesMax) : 0;
    uint32_t count = 0;
    // The second bound keeps the loop inside the array if the callback reports more zones than it
    // was given room for.
    for (uint32_t i = 0; i < n && i < kLuaCameraZonesMax; ++i) {
        bool seen = false;
        for (uint32_t k = 0; k < count && !seen; ++k) seen = out[k] == listed[i];
        if (!seen) out[count++] = listed[i];
    }
    return count;
}

// Compares whole names without regard to case; zones that are null or have no name never match.
int IsPlayerInsideZone(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    goGameObject* zones[kLuaCameraZonesMax];
    const uint32_t n = DistinctZones(zones);
    bool inside = false;
    for (uint32_t i = 0; i < n && !inside; ++i)
        inside = zones[i] != nullptr && zones[i]->GetName() != nullptr &&
                 strcasecmp(zones[i]->GetName(), name) == 0;
    lua_pushboolean(L, inside ? 1 : 0);
    return 1;
}

int GetZoneNames(lua_State* L) {
    goGameObject* zones[kLuaCameraZonesMax];
    const uint32_t n = DistinctZones(zones);
    lua_createtable(L, int(n), 0);
    for (uint32_t i = 0; i < n; ++i) {
        // A nameless zone gives an empty string, not a gap, so the list stays dense and index i
        // means the same zone as in GetZones while the player's zones are unchanged.
        lua_pushstring(L, zones[i] != nullptr && zones[i]->GetName() != nullptr ? zones[i]->GetName() : "");
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    return 1;
}

int GetZones(lua_State* L) {
    goGameObject* zones[kLuaCameraZonesMax];
    const uint32_t n = DistinctZones(zones);
    lua_createtable(L, int(n), 0);
    for (uint32_t i = 0; i < n; ++i) {
        LuaPushGameObjectHandle(L, zones[i]);
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    return 1;
}

int GetBoatIntent(lua_State* L) {
    const float intent = g_cameraServices.boatIntent != nullptr ? g_cameraServices.boatIntent() : 0.0f;
    // Limits the value to the range 0 to 1: -0.3 gives 0 and 1.7 gives 1. The comparison is false
    // for NaN, which therefore also gives 0.
    return PushNumber(L, intent >= 0.0f ? std::fmin(intent, 1.0f) : 0.0f);
}

// --- map camera ----------------------------------------------------------------------------------

int SetMapCamera(lua_State* L) {
    // An argument that is no map camera box gives null, and that null is still handed to the
    // callback.
    void* record = LuaTestDcPointer<dc::tMapCamera>(L, 1);
    // The box is let go of at the VM's end (the map camera with it when still active).
    if (record != nullptr) LuaRegisterUdataCleanup(L, 1);
    if (g_cameraServices.setMapCamera != nullptr) g_cameraServices.setMapCamera(record);
    return 0;
}

int GetMapCameraCollision(lua_State* L) {
    goGameObject* found[kLuaMapCollisionMax];
    uint32_t n = g_cameraServices.mapCollision != nullptr
                     ? g_cameraServices.mapCollision(found, kLuaMapCollisionMax)
                     : 0;
    // The count is cut to the array's size before it is used, in case the callback counts more
    // objects than it could store.
    if (n > kLuaMapCollisionMax) n = kLuaMapCollisionMax;
    lua_createtable(L, int(n), 0);
    for (uint32_t i = 0; i < n; ++i) {
        LuaPushGameObjectHandle(L, found[i]);
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    return 1;
}

int PointAt(lua_State* L) {
    // The camera is not moved here: the point goes into a request that does it when executed. A
    // missing second argument means false, so the camera moves there instead of being placed.
    const Vec4 target = LuaCheckVectorPoint(L, 1);
    (void)LuaPostRequest(L, PointAtRequest(target, Truth(L, 2)));
    return 0;
}

int PointAtGO(lua_State* L) {
    // An argument that is no game object is ignored without an error. The anchor is read now, so
    // the request keeps this position even if the object moves before it runs.
    goGameObject* object = LuaToGameObject(L, 1);
    if (object == nullptr) return 0;
    // The model's anchor (the object's position without a model or skeleton).
    (void)LuaPostRequest(L, PointAtRequest(goGameObject_GetModelAnchorPosition(object), Truth(L, 2)));
    return 0;
}

int PointAtMarker(lua_State* L) {
    // A number is taken as the marker key itself; a string is hashed without regard to case. A
    // string of digits is still a string here and gets hashed.
    const uint64_t key = lua_type(L, 1) == LUA_TNUMBER ? uint64_t(lua_tointeger(L, 1))
                                                       : StringHash64NoCase(luaL_checkstring(L, 1));
    // The request carries the key, not the marker found here, because the marker may be gone by
    // the time it runs. The boolean returned says that the marker exists now, not that the camera
    // has moved.
    const bool exists = WorldMapData::Instance().FindMarker(key, 0, 0) != nullptr;
    if (exists) (void)LuaPostRequest(L, PointAtMarkerRequest(key, Truth(L, 2)));
    lua_pushboolean(L, exists ? 1 : 0);
    return 1;
}

int HasTarget(lua_State* L) {
    lua_pushboolean(L, g_cameraServices.mapHasTarget != nullptr && g_cameraServices.mapHasTarget() ? 1 : 0);
    return 1;
}

// --- instance methods ----------------------------------------------------------------------------

const char* CameraName(camera::Client* client) {
    // An active camera answers with its state's name, an inactive one with its owner object's
    // name. With neither owner nor name the result is an empty string, which keeps the error
    // messages printable.
    if (client->currentState != nullptr) return client->currentState->Name();
    const char* name = client->owner != nullptr ? client->owner->GetName() : nullptr;
    return name != nullptr ? name : "";
}

int SetPanOrTilt(lua_State* L, bool tilt) {
    camera::Client* client = LuaCheckCamera(L, 1);
    const float value = float(luaL_checknumber(L, 2));
    // The codes come from LuaCamera_PanTiltRefusal: 1 for a client without a record of its own, 2
    // for a camera that is no player camera, 0 to go ahead. The value itself is not limited to any
    // range.
    switch (LuaCamera_PanTiltRefusal(client)) {
    case 1:
        return luaL_error(L, "Camera %s is read-only", CameraName(client));
    case 2:
        return luaL_error(L,
                          tilt ? "Camera %s is not a player camera and doesn't support setting tilt directly"
                               : "Camera %s is not a player camera and doesn't support setting pan directly",
                          CameraName(client));
    default:
        break;
    }
    // Current and target at once, no rate: the change is immediate.
    camera::Client::ScriptAngle& angle = tilt ? client->scriptTilt : client->scriptPan;
    angle = {value, value, {0.0f, 0.0f}};
    return 0;
}
int SetPan(lua_State* L) {
    return SetPanOrTilt(L, false);
}
int SetTilt(lua_State* L) {
    return SetPanOrTilt(L, true);
}

// The second argument picks one of three forms. A camera target box is added and returned, a name
// pattern adds each matching object and returns their handles, and a game object is added at an
// optional joint with nothing returned. All of them need an active camera, as the targets belong
// to its state.
int AddTarget(lua_State* L) {
    camera::Client* client = LuaCheckCamera(L, 1);
    camera::State* state = client->currentState;
    if (state == nullptr)
        return luaL_error(L, "Camera %s is inactive, can only add targets to active cameras",
                          CameraName(client));
    if (lua_isuserdata(L, 2) && LuaUntagUserdata(L, 2).desc == &g_LuaClassCameraTarget) {
        camera::Target* target = LuaCheckCameraTarget(L, 2);
        state->AddTarget(target);
        lua_pushvalue(L, 2);
        return 1;
    }
    if (IsName(L, 2)) {
        // Every object of the active contexts, in context and slot order, whose name matches.
        const char* pattern = lua_tostring(L, 2);
        goGameObject* found[kLuaCameraPatternMax];
        uint32_t n = 0;
        // Ends at the first null object or once kLuaCameraPatternMax matches are found; further
        // matches are left out silently. All matches are collected before the first one is added.
        for (uint32_t i = 0; n < kLuaCameraPatternMax; ++i) {
            goGameObject* object = goServer_GetObjectByIndex(i);
            if (object == nullptr) break;
            if (object->GetName() != nullptr && WildcardMatchNoCase(object->GetName(), pattern))
                found[n++] = object;
        }
        // Extra arguments are dropped and room for every handle is reserved up front, since the
        // number of results can exceed the stack space Lua guarantees to a C function.
        lua_settop(L, 2);
        luaL_checkstack(L, int(n), "camera targets");
        int pushed = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (found[i] == nullptr) continue;
            state->AddObjectTarget(found[i], 0);
            LuaPushGameObjectHandle(L, found[i]);
            ++pushed;
        }
        return pushed;
    }
    goGameObject* object = LuaToGameObject(L, 2);
    if (object == nullptr) return luaL_error(L, "Target object, or target name expected");
    // Joint 0 is used when no joint name is given. A name that can't be found, or an object
    // without a skeleton, gives -1 and raises an error before anything is added.
    int32_t joint = 0;
    if (IsName(L, 3)) {
        const char* jointName = lua_tostring(L, 3);
        joint = object->skeleton != nullptr ? object->skeleton->FindJointByHash(StringHash64NoCase(jointName))
                                            : -1;
        if (joint < 0)
            return luaL_error(L, "Couldn't find joint %s on game object %s", jointName,
                              object->GetName() != nullptr ? object->GetName() : "");
    }
    state->AddObjectTarget(object, joint);
    return 0;
}

// Only targets made at run time can be removed. The states have to let go of the target before its
// pool takes it back, or they would go on pointing at an object that can be handed out again.
int RemoveTarget(lua_State* L) {
    camera::Target* target = LuaCheckCameraTarget(L, 1);
    if (!camera::IsDynamicTarget(target->owner))
        return luaL_error(L, "Trying to remove a non-dynamic camera target");
    // Out of every state's target list first, then back to its pool.
    if (camera::Blender* blender = TheBlender()) blender->ReleaseTarget(target);
    (void)camera::ReleaseDynamicTarget(target->owner);
    return 0;
}

int GetName(lua_State* L) {
    lua_pushstring(L, CameraName(LuaCheckCamera(L, 1)));
    return 1;
}

// (settings, camera, state): the record's fields from the table, then its "Target".
int ApplyConstruction(lua_State* L) {
    // The two pointers were pushed as light userdata by LuaCamera_OnStateConstructed and are valid
    // only during that call. Errors raised in here end at its lua_pcall.
    auto* client = static_cast<camera::Client*>(lua_touserdata(L, 2));
    auto* state = static_cast<camera::State*>(lua_touserdata(L, 3));
    if (!lua_istable(L, 1) || client->data == nullptr || client->parm == nullptr) return 0;
    const int32_t type = client->GetDataTypeIndex();
    // The size must match the record type, because it bounds how much of the client's block the
    // reader may write. Types without a case of their own are treated as the common camera record.
    const size_t size = type == camera::kPlayerCameraRecordType    ? sizeof(dc::tPlayerCamera)
                        : type == camera::kDynamicCameraRecordType ? sizeof(dc::tDynamicCamera)
                        : type == camera::kVehicleCameraRecordType ? sizeof(dc::tVehicleCamera)
                                                                   : sizeof(dc::tCamera);
    // Only a record of the client's own is written, and only within its block.
    if (client->parm->dataSize >= size && client->HasData())
        LuaReadStructFromTable(client->data, size, type, L, 1, nullptr, 1);
    // Comes after the record is written so that the state takes up the new fields. It also runs
    // when the record was not written, and "Target" is handled then too.
    if (state != nullptr) state->RefreshFromData();
    lua_getfield(L, 1, "Target");
    if (lua_isuserdata(L, -1)) {
        // The value on top is passed by its absolute index.
        goGameObject* target = LuaCheckGameObject(L, lua_gettop(L));
        if (state != nullptr) state->AddObjectTarget(target, 0);
    } else if (!lua_isnil(L, -1)) {
        // Only a game object or nil is accepted. The record's fields are already written at this
        // point, and this error does not undo them.
        return luaL_error(L, "unexpected argument for Target");
    }
    return 0;
}

// The C++ function's name is also the name scripts call, both as text and as hash, so renaming a
// function changes the script interface.
#define WYRM_ROW(name)                                                                                       \
    { StringHash64(#name), #name, &name }
// Gives a function a second script name, or a script name that differs from its C++ one.
#define WYRM_ALIAS(alias, name)                                                                              \
    { StringHash64(alias), alias, &name }

// Each class keeps its own sorted copy of its rows.
#define WYRM_CAMERA_STATICS                                                                                  \
    WYRM_ROW(GetPrimaryCamera), WYRM_ALIAS("GetPrimary", GetPrimaryCamera), WYRM_ROW(GetActiveCameras),      \
        WYRM_ALIAS("GetActive", GetActiveCameras), WYRM_ROW(GetSubmittedCameras),                            \
        WYRM_ALIAS("GetSubmitted", GetSubmittedCameras), WYRM_ROW(StartCamera), WYRM_ROW(SubmitCamera),      \
        WYRM_ROW(SubmitCameraByName), WYRM_ROW(FindActionCamera), WYRM_ROW(GetOutputFoV),                    \
        WYRM_ROW(GetOutputFocusDistance), WYRM_ROW(GetOutputDistance), WYRM_ROW(GetOutputPanLeft),           \
        WYRM_ROW(GetOutputPanRight), WYRM_ROW(GetOutputTiltUp), WYRM_ROW(GetOutputTiltDown),                 \
        WYRM_ROW(GetNearClip), WYRM_ROW(GetFarClip), WYRM_ROW(GetDoFNear), WYRM_ROW(GetDoFFar),              \
        WYRM_ROW(GetDoFHyperFocal), WYRM_ROW(GetDoFCoCMult), WYRM_ROW(GetCursorScaleValue),                  \
        WYRM_ROW(GetAspectRatio), WYRM_ROW(IsCustomAspectRatioEnabled), WYRM_ROW(GetOrbitElevation),         \
        WYRM_ROW(GetOrbitRotation), WYRM_ROW(GetOrbitDistance), WYRM_ROW(GetPlayerRotation),                 \
        WYRM_ROW(GetOrbitRotationRelative), WYRM_ROW(GetOrbitControlWeight), WYRM_ROW(GetOrbitPosition),     \
        WYRM_ROW(GetOrbitUp), WYRM_ROW(GetOrbitForward), WYRM_ROW(GetOrbitLeft),                             \
        WYRM_ROW(SetControlInvertX), WYRM_ROW(SetControlInvertY), WYRM_ROW(GetControlInvertX),               \
        WYRM_ROW(GetControlInvertY), WYRM_ROW(AimAssist), WYRM_ROW(ZoomSnap), WYRM_ROW(SetAspectRatio),      \
        WYRM_ALIAS("SetCustomAspectRatioEnabled", DoNothing),                                                \
        WYRM_ALIAS("DrawPenetrationContour", DoNothing), WYRM_ALIAS("DrawPenetrationContours", DoNothing),   \
        WYRM_ROW(Recenter), WYRM_ROW(CancelRecenter), WYRM_ROW(DistanceToTargetPlane),                       \
        WYRM_ROW(GetViewPenetration), WYRM_ROW(IsPlayerInsideZone), WYRM_ROW(GetZoneNames),                  \
        WYRM_ROW(GetZones), WYRM_ROW(GetBoatIntent), WYRM_ROW(SetMapCamera),                                 \
        WYRM_ROW(GetMapCameraCollision), WYRM_ROW(PointAt), WYRM_ROW(PointAtGO), WYRM_ROW(PointAtMarker),    \
        WYRM_ROW(HasTarget), {                                                                               \
        0, nullptr, nullptr                                                                                  \
    }
// A camera's name is not among these rows; it is offered as an attribute through
// LuaCamera_GetNameAttribute.
#define WYRM_CAMERA_METHODS                                                                                  \
    WYRM_ROW(AddTarget), WYRM_ROW(SetPan), WYRM_ROW(SetTilt), {                                              \
        0, nullptr, nullptr                                                                                  \
    }

// Each list ends in an all-null row that marks its end, so new rows must go before it.
LuaClassFunctionEntry g_cameraStatics[] = {WYRM_CAMERA_STATICS};
LuaClassFunctionEntry g_playerCameraStatics[] = {WYRM_CAMERA_STATICS};
LuaClassFunctionEntry g_cameraMethods[] = {WYRM_CAMERA_METHODS};
LuaClassFunctionEntry g_playerCameraMethods[] = {WYRM_CAMERA_METHODS};
LuaClassFunctionEntry g_targetMethods[] = {WYRM_ROW(RemoveTarget), {0, nullptr, nullptr}};

#undef WYRM_CAMERA_METHODS
#undef WYRM_CAMERA_STATICS
#undef WYRM_ALIAS
#undef WYRM_ROW

bool g_attached = false;

} // namespace

// Gives code outside this unit access to GetName, which is local to it.
int LuaCamera_GetNameAttribute(lua_State* L) {
    return GetName(L);
}

void LuaCameraServices_Set(const LuaCameraServices* services) {
    // The struct is copied, so the caller's may go away, but the functions it points to must stay
    // valid. Null clears every callback and brings the fallbacks back.
    g_cameraServices = services != nullptr ? *services : LuaCameraServices{};
}

LuaCameraScriptState& LuaCamera_ScriptState() {
    // A reference to the live state, not a copy: what ZoomSnap sets is seen here, and what is
    // written through it reaches GetOrbitControlWeight.
    return g_scriptState;
}

void LuaCameraLibrary_Attach() {
    // Later calls do nothing, so the rows are attached once however many callers there are. The
    // classes are given pointers to the global arrays, which live as long as the program.
    if (g_attached) return;
    g_attached = true;
    LuaClass_AttachRows(&g_LuaClassCamera, kLuaRowsFunctions, g_cameraStatics);
    LuaClass_AttachRows(&g_LuaClassCamera, kLuaRowsMethods, g_cameraMethods);
    LuaClass_AttachRows(&g_LuaClassPlayerCamera, kLuaRowsFunctions, g_playerCameraStatics);
    LuaClass_AttachRows(&g_LuaClassPlayerCamera, kLuaRowsMethods, g_playerCameraMethods);
    LuaClass_AttachRows(&g_LuaClassCameraTarget, kLuaRowsMethods, g_targetMethods);
}

float LuaCamera_RelativeRotation(float rotation, float playerRotation) {
    // Adds 180, wraps into 0 to 360 and takes 180 off again, giving at least -180 and less than
    // 180. For 350 and 10, a is 520, one full turn is removed and the result is -20. A difference
    // of exactly 180 comes out as -180. Using floor rather than truncation makes negative
    // differences wrap correctly.
    const float a = rotation - playerRotation + 180.0f;
    return a - std::floor(a / 360.0f) * 360.0f - 180.0f;
}

int32_t LuaCamera_PanTiltRefusal(camera::Client* client) {
    // Tested first, so a client without its own record is reported as read-only whatever its type.
    // A missing record below gives type -1, which is then checked like any other type.
    if (!client->HasData()) return 1;
    const int32_t type = client->data != nullptr ? int32_t(client->data->CameraType) : -1;
    return camera::CameraType_DerivesFrom(type, camera::kPlayerCamera) ? 0 : 2;
}

// Hands the waiting settings to a state that has just been constructed. True means that nothing
// waited, that the settings were dropped, or that they were applied; false means that applying
// them raised an error, whose text is copied to the buffer if there is one.
bool LuaCamera_OnStateConstructed(camera::Client* client, camera::State* state, bool trackToFrame,
                                  char* error, size_t errorSize) {
    if (error != nullptr && errorSize > 0) error[0] = '\0';
    const uint64_t id = GameObjectId_OfClient(client);
    const int32_t at = FindEntry(id);
    if (at < 0) return true;
    // The state is fetched before the slot is given up, because ForgetEntry overwrites the slot.
    lua_State* L = EntryState(g_constructions[at]);
    // A closed VM can't be entered, and without trackToFrame the settings are not applied. Both
    // cases drop the entry so that it can't reach a later state of the same camera.
    if (L == nullptr || !trackToFrame) {
        LuaCamera_ForgetConstruction(id);
        return true;
    }
    ForgetEntry(uint32_t(at));
    const int top = lua_gettop(L);
    // Fetches the settings by the same cast id under which SetEntry stored them, then removes the
    // registry table from beneath, leaving only the settings on the stack.
    PushConstructionTable(L);
    lua_pushinteger(L, lua_Integer(id));
    lua_gettable(L, -2);
    lua_remove(L, -2);
    // The entry goes first, so that an error below leaves nothing behind.
    lua_pushnil(L);
    // Takes the nil just pushed and deletes the registry entry; the settings stay alive through
    // their stack slot.
    SetEntry(L, id);
    // The settings are applied under a protected call: the camera update is no Lua frame.
    lua_pushcfunction(L, &ApplyConstruction);
    // Moves the function below the settings, as lua_pcall expects it under its arguments:
    // settings, client, state.
    lua_insert(L, -2);
    lua_pushlightuserdata(L, client);
    lua_pushlightuserdata(L, state);
    const bool ok = lua_pcall(L, 3, 0, 0) == LUA_OK;
    if (!ok) {
        // The text belongs to the error value on the stack, so it is printed and copied before
        // lua_settop removes it. An error value that is neither a string nor a number gives null
        // here.
        const char* message = lua_tostring(L, -1);
        tb::DebugPrintf("camera: the construction settings of %s: %s\n", CameraName(client),
                        message != nullptr ? message : "(error)");
        if (error != nullptr && errorSize > 0)
            StrCopyBounded(error, message != nullptr ? message : "", errorSize);
    }
    // Puts the VM's stack back to its height on entry, whether or not an error value was left on
    // it.
    lua_settop(L, top);
    return ok;
}

void LuaCamera_ForgetConstruction(uint64_t cameraId) {
    const int32_t at = FindEntry(cameraId);
    if (at < 0) return;
    lua_State* L = EntryState(g_constructions[at]);
    // The slot is freed even when the VM is gone; in that case its table went with it and there is
    // nothing more to clear.
    ForgetEntry(uint32_t(at));
    if (L == nullptr) return;
    lua_pushnil(L);
    SetEntry(L, cameraId);
}

void LuaCamera_ForgetState(lua_State* L) {
    // After a removal i stays where it is, because the last entry has just moved into that slot
    // and is still unchecked. The VM's registry is not touched. An entry whose client no longer
    // resolves gives null and would not match, so this has to run while the VM's client can still
    // be found.
    for (uint32_t i = 0; i < g_constructionCount;)
        if (EntryState(g_constructions[i]) == L)
            ForgetEntry(i);
        else
            ++i;
}

bool LuaCamera_HasConstruction(uint64_t cameraId) {
    // Looks only at the list, so an entry whose VM has closed still counts until it is forgotten.
    return FindEntry(cameraId) >= 0;
}
