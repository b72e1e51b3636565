// Text and UI natives: line counts, the UI request ring's messages and menus (the app owns the
// ring and the available-message list and installs them), UI events for zone reports, UI
// control, the scoreboard, the ability HUD, the player's meter bar and the UI package list, and the
// available-message search over the text table; the level cameras, the calling entity's camera targets and
// the UI camera stack (their owners installed by the app).
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"
#include "script/natives/level_native_args.h"
#include "script/natives/level_native_bodies.h"
#include "script/natives/level_natives.h"
#include "ui/lams_text.h"
#include "ui/ui_event.h"
#include "ui/ui_helpers.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

// The hook tables start value-initialised and stay so until their owners install them. Each native
// tests the pointer it needs before calling it, so a script may call these natives with no owner
// present: nothing happens, or a null or empty result comes back.
LevelNativeUiHooks g_uiHooks{};
LevelNativeCameraHooks g_cameraHooks{};
LevelNativeCameraTargetHooks g_targetHooks{};
LevelNativeUiCameraHooks g_uiCameraHooks{};
LevelNativePhotoHooks g_photoHooks{};
// These back the strings that CurrCamera and LastCamera return. Each native has its own buffer, so
// a script can hold both names at once, but a second call of the same native overwrites the text
// behind its earlier result. The extra char is for the terminator.
char g_currentCamera[kLevelNativeCameraNameChars + 1];
char g_lastCamera[kLevelNativeCameraNameChars + 1];
// The zone report event carries this buffer's address, so it has to outlive the native's call. The
// longest text, "[MSG:-2147483648]", takes 18 bytes with its terminator.
char g_zoneReport[32];
int32_t g_lastZoneReport = -1;

// Counts newline characters, not lines of text: "a\nb" gives 1. A null or empty string gives 0.
int32_t NCountNewLines(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    int32_t lines = 0;
    if (const char* text = NativeArgs(interp).String(0))
        for (; *text != '\0'; ++text) lines += *text == '\n' ? 1 : 0;
    return NativeIntResult(result, lines);
}

// The returned kSliInt is only the type of the result. Natives with nothing to report leave
// *result as the caller set it. This is SpecialMenu with a second argument of 0.
int32_t NMenu(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    if (g_uiHooks.postMenu != nullptr) (void)g_uiHooks.postMenu(NativeArgs(interp).Int(0), 0);
    return kSliInt;
}
int32_t NSpecialMenu(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    if (g_uiHooks.postMenu != nullptr) (void)g_uiHooks.postMenu(a.Int(0), a.Int(1));
    return kSliInt;
}
// Same path as SpecialMsg with a third argument of 0, except that an id of 0 is posted here like
// any other instead of being diverted.
int32_t NMsg(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    if (g_uiHooks.postMessage != nullptr) (void)g_uiHooks.postMessage(a.Int(0), a.Float(1), 0);
    return kSliInt;
}
int32_t NSpecialMsg(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const int32_t id = a.Int(0);
    // The id picks one of two hooks. SpecialMsg(12, 2.0, 7) calls postMessage(12, 2.0, 7), while
    // SpecialMsg(0, 2.0, 7) calls postSpecial(7, 0, 0, 0, 0) and drops the float.
    if (id != 0 && g_uiHooks.postMessage != nullptr) (void)g_uiHooks.postMessage(id, a.Float(1), a.Int(2));
    if (id == 0 && g_uiHooks.postSpecial != nullptr) (void)g_uiHooks.postSpecial(a.Int(2), 0, 0, 0, 0);
    return kSliInt;
}

int32_t NZoneReport(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const int32_t id = NativeArgs(interp).Int(0);
    std::snprintf(g_zoneReport, sizeof g_zoneReport, "[MSG:%d]", id);
    g_lastZoneReport = id;
    // The payload is a pointer to the shared buffer, not a copy. A handler that reads it after a
    // later ZoneReport sees the later id.
    UI_PostEvent(kLevelNativeZoneReportEvent, reinterpret_cast<uintptr_t>(g_zoneReport));
    return kSliInt;
}
int32_t NUIControl(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    // The cast to unsigned keeps a negative argument to 32 bits, so -1 is posted as 0xFFFFFFFF and
    // is not sign-extended into a wider payload.
    UI_PostEvent(kLevelNativeUiControlEvent, static_cast<uint32_t>(NativeArgs(interp).Int(0)));
    return kSliInt;
}
int32_t NShowScoreboard(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    UI_PostEvent(kLevelNativeScoreboardEvent, NativeArgs(interp).Bool(0) ? 1 : 0);
    return kSliInt;
}
int32_t NShowAbilityHud(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    UI_PostEvent(kLevelNativeAbilityHudEvent, NativeArgs(interp).Bool(0) ? 1 : 0);
    return kSliInt;
}

// Tests the ids from the first argument upwards, collects those that have a text, hands the list
// to the owner and returns its length.
int32_t NFindAvailMsgs(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    // Kept in 64 bits so that first + i cannot overflow. With a first id of 2147483647 and a count
    // of 5, the first pass tests that id and the second stops at the INT32_MAX check.
    const int64_t first = a.Int(0);
    // A huge count would stall the frame; a negative one lists nothing.
    const int64_t count = std::min<int64_t>(a.Int(1), kLevelNativeAvailScanMax);
    int32_t ids[kLevelNativeAvailMax];
    int32_t found = 0;
    // The scan ends at whichever comes first: the clamped count, a full list or the top of the id
    // range. Ids beyond a full list are not looked up.
    for (int64_t i = 0; i < count && found < kLevelNativeAvailMax; ++i) {
        const int64_t id = first + i;
        if (id > INT32_MAX) break;
        const char* text = nullptr;
        // An id of -1 is listed without a lookup. For the others only the lookup's positive result
        // matters, and the text it yields is not used.
        if (id == -1 || Lams_LookupText(static_cast<int32_t>(id), &text) > 0)
            ids[found++] = static_cast<int32_t>(id);
    }
    // The hook is called even when nothing was found, so an empty search reaches the owner too.
    // The ids sit on this function's stack and only the first found entries are set, so the hook
    // must copy what it wants to keep.
    if (g_uiHooks.setAvailableMessages != nullptr) g_uiHooks.setAvailableMessages(ids, found);
    return NativeIntResult(result, found);
}

int32_t NHideMeterBar(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    goPlayer* player = goPlayer_Current();
    if (player == nullptr) return kSliInt;
    // The argument says "hide" while the flag says "shown", so true clears the bit and false sets
    // it. The complement is computed as an int, hence the cast back to the flag's byte.
    if (NativeArgs(interp).Bool(0))
        player->hudFlags &= static_cast<uint8_t>(~kPlayerHudMeterBarShown);
    else
        player->hudFlags |= kPlayerHudMeterBarShown;
    return kSliInt;
}

// Every string argument, in order; streaming checks the names it has not listed yet.
int32_t NUIWads(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    if (g_uiHooks.setUiPackages == nullptr) return kSliInt;
    const char* names[kSliStackDepth];
    int32_t count = 0;
    // Arguments that yield no string are skipped without leaving a gap, so the names stay packed
    // and in argument order. The second bound keeps the writes inside the array.
    for (int32_t k = 0; k < a.Count() && count < kSliStackDepth; ++k)
        if (const char* name = a.String(k); name != nullptr) names[count++] = name;
    // The array lives only for this call, so the hook must not keep its address. A call without
    // strings still arrives, with a count of 0.
    g_uiHooks.setUiPackages(count, names);
    return kSliInt;
}

int32_t NScissorRect(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    UI_SetScissorRect(a.Float(0), a.Float(1), a.Float(2), a.Float(3));
    return kSliInt;
}

// The marker pass reads these two: the line-of-sight requirement and the visibility radius.
int32_t NTrackOnScreen(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    // Widened through a signed 64-bit value, so an id of -1 searches for 0xFFFFFFFFFFFFFFFF rather
    // than 0xFFFFFFFF.
    UIMarkerElement* marker = Marker_FindById(static_cast<uint64_t>(static_cast<int64_t>(a.Int(0))), nullptr);
    if (marker == nullptr) return kSliInt;
    // Only the id is required by the signature. Both settings are written whenever the marker is
    // found, so a call with the id alone clears the line-of-sight flag and sets the radius to 1.0;
    // it does not keep the earlier values.
    if (a.Bool(2, false))
        marker->flags |= kMarker_LineOfSight;
    else
        marker->flags &= ~kMarker_LineOfSight;
    marker->visibilityRadius = a.Float(1, 1.0f);
    return kSliInt;
}

// --- level cameras ---------------------------------------------------------------------------

/// The calling entity of a level host; null otherwise.
EntityClient* CallingEntity(const sliInterpreter* interp) {
    if (!Native_IsLevelHost(interp)) return nullptr;
    const bhvrExprContext* context = NativeContext(interp);
    // A context settles the answer even if its entity is null. The server's current entity is
    // consulted only when there is no context at all.
    if (context != nullptr) return static_cast<EntityClient*>(const_cast<void*>(context->entity));
    const EntityServer* server = EntityServer_Get();
    return server != nullptr ? server->currentEntity : nullptr;
}

// One body serves both natives, with the template argument choosing the trace text and the hook.
// The entity and name are checked first because the trace needs both, and the trace is issued even
// when no hook is installed.
template <bool Start> int32_t NCamera(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const char* name = NativeArgs(interp).String(0);
    EntityClient* entity = CallingEntity(interp);
    if (entity == nullptr || name == nullptr || name[0] == '\0') return kSliInt;
    Entity_DebugPrint(entity, 2, Start ? "StartCamera (%s)" : "StopCamera (%s)", name);
    auto* act = Start ? g_cameraHooks.start : g_cameraHooks.stop;
    if (act != nullptr) act(name, entity->owner, Entity_GetWadContext(entity));
    return kSliInt;
}

int32_t NSetCameraWeight(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    EntityClient* entity = CallingEntity(interp);
    if (entity != nullptr && a.String(0) != nullptr && g_cameraHooks.setWeight != nullptr)
        g_cameraHooks.setWeight(a.String(0), entity->owner, Entity_GetWadContext(entity), a.Float(1));
    return kSliInt;
}

// Needs no calling entity, unlike the camera natives above, so it also works outside a level host.
int32_t NCameraZones(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    if (g_cameraHooks.setZonesEnabled != nullptr) g_cameraHooks.setZonesEnabled(NativeArgs(interp).Bool(0));
    return kSliInt;
}

/// The name copied into the native's own buffer (bounded); a static text the heap never counts.
int32_t CameraName(uint64_t* result, const char* (*source)(),
                   char (&buffer)[kLevelNativeCameraNameChars + 1]) {
    // With no hook or no camera the type is still a string, but *result is left alone, so the
    // script gets whatever the caller put there beforehand.
    const char* name = source != nullptr ? source() : nullptr;
    if (name == nullptr) return kSliString;
    // The precision limits how many characters are read as well as written, so a longer name is
    // cut to kLevelNativeCameraNameChars and the terminator still fits.
    std::snprintf(buffer, sizeof buffer, "%.*s", static_cast<int>(kLevelNativeCameraNameChars), name);
    *result = reinterpret_cast<uintptr_t>(buffer);
    return kSliString;
}
int32_t NCurrCamera(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    return CameraName(result, g_cameraHooks.currentName, g_currentCamera);
}
int32_t NLastCamera(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    return CameraName(result, g_cameraHooks.previousName, g_lastCamera);
}

// --- camera targets of the calling entity's object ------------------------------------------

/// The calling entity's game object; null in a behaviour host or for an entity without one.
goGameObject* CallingObject(const sliInterpreter* interp) {
    EntityClient* entity = CallingEntity(interp);
    return entity != nullptr ? entity->owner : nullptr;
}

int32_t NStartCameraTarget(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    goGameObject* object = CallingObject(interp);
    if (object != nullptr && g_targetHooks.start != nullptr)
        g_targetHooks.start(object, NativeArgs(interp).Float(1));
    return kSliInt;
}
// The signature asks for a float, but stopping depends on the calling object alone.
int32_t NStopCameraTarget(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    goGameObject* object = CallingObject(interp);
    if (object != nullptr && g_targetHooks.stop != nullptr) g_targetHooks.stop(object);
    return kSliInt;
}
int32_t NSetCameraTargetWeight(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    goGameObject* object = CallingObject(interp);
    if (object != nullptr && g_targetHooks.setWeight != nullptr)
        g_targetHooks.setWeight(object, NativeArgs(interp).Float(0));
    return kSliInt;
}

// --- UI cameras ------------------------------------------------------------------------------

/// The calling script's package: the run's, else the current entity's.
wadContext* CallerPackage(const sliInterpreter* interp) {
    // A context without a package falls through to the current entity. There is no level-host test
    // here, unlike in CallingEntity, so behaviour hosts get a package too.
    if (const bhvrExprContext* context = NativeContext(interp);
        context != nullptr && context->package != nullptr)
        return context->package;
    const EntityServer* server = EntityServer_Get();
    return server != nullptr && server->currentEntity != nullptr ? Entity_GetWadContext(server->currentEntity)
                                                                 : nullptr;
}

/// A camera's name as the script's own string: the camera may go while the script holds it.
int32_t CameraNameResult(uint64_t* result, const char* name) {
    if (name == nullptr) return kSliString;
    // Makes a new string, where CameraName lends a fixed buffer; a later call therefore cannot
    // change a name the script already holds.
    return NativeNewStringResult(result, name);
}

int32_t NPushUICamera(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const char* name = NativeArgs(interp).String(0);
    if (name != nullptr && name[0] != '\0' && g_uiCameraHooks.push != nullptr)
        (void)g_uiCameraHooks.push(CallerPackage(interp), name);
    return kSliInt;
}
int32_t NPopUICamera(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const char* name = NativeArgs(interp).String(0);
    // An empty name is folded into null, so the hook sees one form for "no name given". The pop
    // still takes place in that case.
    if (name != nullptr && name[0] == '\0') name = nullptr;
    return CameraNameResult(result, g_uiCameraHooks.pop != nullptr ? g_uiCameraHooks.pop(name) : nullptr);
}
int32_t NUICamera(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const char* name = NativeArgs(interp).String(0);
    // Without a name the owner is not asked, and the result stays as the caller set it.
    if (name == nullptr || name[0] == '\0' || g_uiCameraHooks.set == nullptr) return kSliString;
    return CameraNameResult(result, g_uiCameraHooks.set(CallerPackage(interp), name));
}
int32_t NWorldUIRender(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    // The name is not checked as it is for PushUICamera: null and empty both reach the hook, which
    // must accept them.
    if (g_uiCameraHooks.setWorldCamera != nullptr)
        g_uiCameraHooks.setWorldCamera(CallerPackage(interp), NativeArgs(interp).String(0));
    return kSliInt;
}
int32_t NPhotoModeActivate(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    if (g_photoHooks.activate != nullptr) g_photoHooks.activate();
    return kSliInt;
}
int32_t NPhotoModeDeactivate(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    if (g_photoHooks.deactivate != nullptr) g_photoHooks.deactivate();
    return kSliInt;
}

// In each signature the result's type comes before the underscore and the arguments after it:
// "i_sf" returns an int and takes a string and a float. "..." marks arguments that the native
// reads for itself, often with defaults. Keep a signature in step with the argument indexes its
// body reads.
sliNativeEntry g_uiBodies[] = {
    {"StartCameraTarget", &NStartCameraTarget, "i_ff", 0},
    {"StopCameraTarget", &NStopCameraTarget, "i_f", 0},
    {"SetCameraTargetWeight", &NSetCameraTargetWeight, "i_f", 0},
    {"PushUICamera", &NPushUICamera, "i_s...", 0},
    {"PopUICamera", &NPopUICamera, "s_...", 0},
    {"UICamera", &NUICamera, "s_...", 0},
    {"WorldUIRender", &NWorldUIRender, "i_...", 0},
    {"StartCamera", &NCamera<true>, "i_s", 0},
    {"StopCamera", &NCamera<false>, "i_s", 0},
    {"SetCameraWeight", &NSetCameraWeight, "i_sf", 0},
    {"CameraZones", &NCameraZones, "i_b", 0},
    {"CurrCamera", &NCurrCamera, "s", 0},
    {"LastCamera", &NLastCamera, "s", 0},
    {"ScissorRect", &NScissorRect, "i_ffff", 0},
    {"HideMeterBar", &NHideMeterBar, "i_b", 0},
    {"UIWads", &NUIWads, "i_...", 0},
    {"TrackOnScreen", &NTrackOnScreen, "i_i...", 0},
    {"CountNewLines", &NCountNewLines, "i_s", 0},
    {"Menu", &NMenu, "i_i", 0},
    {"SpecialMenu", &NSpecialMenu, "i_ii", 0},
    {"Msg", &NMsg, "i_if", 0},
    {"SpecialMsg", &NSpecialMsg, "i_ifi", 0},
    {"ZoneReport", &NZoneReport, "i_i", 0},
    {"UIControl", &NUIControl, "i_i", 0},
    {"ShowScoreboard", &NShowScoreboard, "i_b", 0},
    {"ShowAbilityHUD", &NShowAbilityHud, "i_b", 0},
    {"FindAvailMsgs", &NFindAvailMsgs, "i_ii", 0},
    {"PhotoModeActivate", &NPhotoModeActivate, "i", 0},
    {"PhotoModeDeactivate", &NPhotoModeDeactivate, "i", 0},
};

} // namespace

// Hands out the static table itself, which stays valid for the whole run. The count is written
// without a check, so the pointer must not be null.
const sliNativeEntry* LevelNatives_UiBodies(size_t* count) {
    *count = std::size(g_uiBodies);
    return g_uiBodies;
}

// Like the setters below, this copies the whole table over the old one. A pointer left null in the
// new table turns off the natives that use it, and passing an empty table detaches the owner.
void LevelNatives_SetPhotoHooks(const LevelNativePhotoHooks& hooks) {
    g_photoHooks = hooks;
}

void LevelNatives_SetCameraHooks(const LevelNativeCameraHooks& hooks) {
    g_cameraHooks = hooks;
}

void LevelNatives_SetCameraTargetHooks(const LevelNativeCameraTargetHooks& hooks) {
    g_targetHooks = hooks;
}

void LevelNatives_SetUiCameraHooks(const LevelNativeUiCameraHooks& hooks) {
    g_uiCameraHooks = hooks;
}

void LevelNatives_SetUiHooks(const LevelNativeUiHooks& hooks) {
    g_uiHooks = hooks;
}

// Returns -1 until the first ZoneReport, and afterwards the id of the latest one.
int32_t LevelNatives_LastZoneReport() {
    return g_lastZoneReport;
}
