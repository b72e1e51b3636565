// The "PhotoMode" script module: the photo-mode menu's setters, getters with their minimum,
// maximum and per-frame step, the visibility switches, capture modes and focus targets.
#include "gameplay/camera/photo/photo_lua.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/photo/photo_internal.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"

#include <cstring>

namespace photo {

namespace {

// Non-numbers read as 0 and the menu never sees an error.
float Number(lua_State* L) {
    // lua_isnumber also accepts a string that converts to a number, so "35" arrives as 35. Nil, a
    // table or a missing argument becomes 0, and the setter receives that 0 as a real value.
    return lua_isnumber(L, 1) ? static_cast<float>(lua_tonumber(L, 1)) : 0.0f;
}
int32_t Integer(lua_State* L) {
    return lua_isnumber(L, 1) ? static_cast<int32_t>(lua_tointeger(L, 1)) : 0;
}
// Lua truth applies, not C truth: nil, false and a missing argument are false, but the number 0 is
// true, so SetVignette(0) passes true.
bool Flag(lua_State* L) {
    return lua_toboolean(L, 1) != 0;
}
// The returned 1 is the count of results Lua takes off the stack; the getters return it unchanged,
// so they must not push anything else.
int Push(lua_State* L, float v) {
    lua_pushnumber(L, v);
    return 1;
}
int PushFlag(lua_State* L, bool v) {
    lua_pushboolean(L, v ? 1 : 0);
    return 1;
}
// Scaling by the frame time makes a held menu entry move at the same rate whatever the frame rate.
// At speed 1 and 1/60 s, GetFOVDelta gives 20 / 60 = 0.33 a frame, which adds up to 20 a second.
float Step() {
    return PhotoMode().speed * FrameStepOf();
}

// Reads argument 1 with the named helper, forwards it and returns no result to Lua. Nothing here
// tests whether photo mode is on.
#define WYRM_SETTER(name, call, read)                                                                        \
    int name(lua_State* L) {                                                                                 \
        call(read(L));                                                                                       \
        return 0;                                                                                            \
    }
// The third column must match the called function's parameter, because C++ converts silently: Flag
// on SetExposure would turn 0.5 into true and so into 1.0, and Integer on a switch would read a
// Lua true as 0.
WYRM_SETTER(SetFOV, PhotoMode_SetFov, Number)
WYRM_SETTER(SetFocalLength, PhotoMode_SetFocalLength, Number)
WYRM_SETTER(SetDOF, PhotoMode_SetDofMode, Integer)
WYRM_SETTER(SetDOFFocusDistance, PhotoMode_SetFocusDistance, Number)
WYRM_SETTER(SetDOFFStop, PhotoMode_SetFStop, Number)
WYRM_SETTER(SetExposure, PhotoMode_SetExposure, Number)
WYRM_SETTER(SetVignetteScale, PhotoMode_SetVignetteScale, Number)
WYRM_SETTER(SetVignetteFalloff, PhotoMode_SetVignetteFalloff, Number)
WYRM_SETTER(SetVignetteBrightness, PhotoMode_SetVignetteBrightness, Number)
WYRM_SETTER(SetVignette, PhotoMode_SetVignette, Flag)
WYRM_SETTER(SetFilmGrainAmount, PhotoMode_SetFilmGrainAmount, Number)
WYRM_SETTER(SetFilmGrain, PhotoMode_SetFilmGrain, Flag)
WYRM_SETTER(SetTetherLength, PhotoMode_SetTetherLength, Number)
WYRM_SETTER(SetInvertX, PhotoMode_SetInvertX, Flag)
WYRM_SETTER(SetInvertY, PhotoMode_SetInvertY, Flag)
WYRM_SETTER(SetCaptureMode, PhotoMode_SetCaptureMode, Integer)
WYRM_SETTER(SetHeroVisibility, PhotoMode_SetHeroVisibility, Flag)
WYRM_SETTER(SetSonVisibility, PhotoMode_SetSonVisibility, Flag)
WYRM_SETTER(SetEnemyVisibility, PhotoMode_SetEnemyVisibility, Flag)
WYRM_SETTER(SetDynamicFX, PhotoMode_SetDynamicFx, Flag)
WYRM_SETTER(LockCameraMotion, PhotoMode_SetMotionLocked, Flag)
#undef WYRM_SETTER

int SetFaceChangeEnabled(lua_State* L) {
    PhotoMode().faceChangeEnabled = Flag(L);
    return 0;
}
int SetRoll(lua_State* L) {
    if (PhotoMode_IsActive()) PhotoMode_SetRoll(Number(L));
    return 0;
}
int SetCharacterMode(lua_State*) {
    return 0;
}
int ResetCamera(lua_State*) {
    PhotoMode_ResetCamera();
    return 0;
}

// The expression is evaluated on each call, so limits and steps that depend on the record follow
// its current values.
#define WYRM_GETTER(name, expr)                                                                              \
    int name(lua_State* L) {                                                                                 \
        return Push(L, (expr));                                                                              \
    }
// These limits and steps only inform the script; nothing in this table clamps a value. The focus
// minimum follows the current focal length, so one read before a lens change can be out of date.
// At speed 1 the vignette scale step crosses 0 to 16 in 3.2 s, while the film-grain step is a
// fixed 0.1 per call, whatever the frame rate or speed.
WYRM_GETTER(GetFOV, PhotoMode_GetFov())
WYRM_GETTER(GetFOVMin, 17.0f)
WYRM_GETTER(GetFOVMax, 120.0f)
WYRM_GETTER(GetFOVDelta, 20.0f * Step())
WYRM_GETTER(GetFocalLength, PhotoMode_GetFocalLength())
WYRM_GETTER(GetFocalLengthMin, PhotoMode_FocalMin())
WYRM_GETTER(GetFocalLengthMax, PhotoMode_FocalMax())
WYRM_GETTER(GetFocalLengthDelta, 9.763348f * Step())
WYRM_GETTER(GetDOFFocusDistance, PhotoMode_GetFocusDistance())
WYRM_GETTER(GetDOFFocusDistanceMin, PhotoMode_MinFocus(PhotoMode().focalLength))
WYRM_GETTER(GetDOFFocusDistanceMax, 1000.0f)
WYRM_GETTER(GetDOFFocusDistanceDelta, 10.0f * Step())
WYRM_GETTER(GetDOFFStop, PhotoMode_GetFStop())
WYRM_GETTER(GetDOFFStopMin, 1.4f)
WYRM_GETTER(GetDOFFStopMax, 32.0f)
WYRM_GETTER(GetDOFFStopDelta, Step())
WYRM_GETTER(GetFilmGrainAmount, PhotoMode_GetFilmGrainAmount())
WYRM_GETTER(GetFilmGrainAmountMin, 0.0f)
WYRM_GETTER(GetFilmGrainAmountMax, 10.0f)
WYRM_GETTER(GetFilmGrainAmountDelta, 0.1f)
WYRM_GETTER(GetVignetteBrightness, PhotoMode_GetVignetteBrightness())
WYRM_GETTER(GetVignetteBrightnessMin, 0.0f)
WYRM_GETTER(GetVignetteBrightnessMax, 1.0f)
WYRM_GETTER(GetVignetteBrightnessDelta, Step())
WYRM_GETTER(GetVignetteFalloff, PhotoMode_GetVignetteFalloff())
WYRM_GETTER(GetVignetteFalloffMin, 0.0f)
WYRM_GETTER(GetVignetteFalloffMax, 1.0f)
WYRM_GETTER(GetVignetteFalloffDelta, Step())
WYRM_GETTER(GetVignetteScale, PhotoMode_GetVignetteScale())
WYRM_GETTER(GetVignetteScaleMin, 0.0f)
WYRM_GETTER(GetVignetteScaleMax, 16.0f)
WYRM_GETTER(GetVignetteScaleDelta, 5.0f * Step())
WYRM_GETTER(GetExposure, PhotoMode_GetExposure())
WYRM_GETTER(GetExposureMin, -1.0f)
WYRM_GETTER(GetExposureMax, 1.0f)
WYRM_GETTER(GetExposureDelta, Step())
WYRM_GETTER(GetTetherLength, PhotoMode_GetTetherLength())
WYRM_GETTER(GetTetherLengthMin, 1.0f)
WYRM_GETTER(GetTetherLengthMax, 1000.0f)
WYRM_GETTER(GetTetherLengthDelta, 10.0f * Step())
#undef WYRM_GETTER

int GetDOF(lua_State* L) {
    lua_pushinteger(L, PhotoMode().dofMode);
    return 1;
}
int GetCaptureMode(lua_State* L) {
    lua_pushinteger(L, PhotoMode().captureMode);
    return 1;
}
int GetCharacterMode(lua_State* L) {
    lua_pushinteger(L, 0);
    return 1;
}
int GetFilmGrain(lua_State* L) {
    return PushFlag(L, PhotoMode().filmGrain);
}
int GetVignette(lua_State* L) {
    return PushFlag(L, PhotoMode().vignette);
}
int GetInvertX(lua_State* L) {
    // Inversion is stored as a signed factor, 1 at the start, and only a negative one counts as
    // inverted.
    return PushFlag(L, PhotoMode().invertX < 0.0f);
}
int GetInvertY(lua_State* L) {
    return PushFlag(L, PhotoMode().invertY < 0.0f);
}
int GetHeroVisibility(lua_State* L) {
    return PushFlag(L, PhotoMode().heroVisible);
}
int GetSonVisibility(lua_State* L) {
    return PushFlag(L, PhotoMode().sonVisible);
}
int GetEnemyVisibility(lua_State* L) {
    return PushFlag(L, PhotoMode().enemiesVisible);
}
int GetAreDynamicFXVisible(lua_State* L) {
    return PushFlag(L, PhotoMode().dynamicFx);
}
int GetFaceChangeEnabled(lua_State* L) {
    return PushFlag(L, PhotoMode().faceChangeEnabled);
}
int IsCameraMotionLocked(lua_State* L) {
    return PushFlag(L, PhotoMode_IsMotionLocked());
}
int IsCameraMotionPartiallyLocked(lua_State* L) {
    return PushFlag(L, PhotoMode_IsMotionPartiallyLocked());
}
int GetRoll(lua_State* L) {
    // Also keeps the pitch and yaw that "SetRoll" rebuilds from.
    if (PhotoMode_IsActive()) PhotoMode_UpdateAngles();
    // With photo mode off no refresh is made, and the roll last stored is returned.
    return Push(L, PhotoMode().roll);
}

// Leaves one table on the stack: an array of three rows, each holding a mode's Text and Value. The
// loop bound has to follow eCaptureMode, whose values run from 0 to 2.
int GetCaptureModeSettings(lua_State* L) {
    lua_createtable(L, 3, 0);
    for (int32_t mode = 0; mode < 3; ++mode) {
        lua_createtable(L, 0, 2);
        lua_pushstring(L, PhotoMode_GetCaptureModeName(mode));
        lua_setfield(L, -2, "Text");
        lua_pushinteger(L, mode);
        lua_setfield(L, -2, "Value");
        // Lua arrays start at 1, so mode 0 is stored at index 1. A script must hand the row's
        // Value to SetCaptureMode, not the index.
        lua_rawseti(L, -2, mode + 1);
    }
    return 1;
}

// Sorts a row by the text PhotoMode_GetDofModeName gave it, so a name changed there without a
// change here can make the Type -1. "Monster" may stand anywhere in the text, so "Monster 2" gives
// 4; the other names must match whole. The text must not be null.
int32_t DofType(const char* text) {
    if (std::strcmp(text, "Off") == 0) return 0;
    if (std::strcmp(text, "Custom") == 0) return 1;
    if (std::strcmp(text, "Hero") == 0) return 2;
    if (std::strcmp(text, "Son") == 0) return 3;
    if (std::strstr(text, "Monster") != nullptr) return 4;
    return -1;
}

int GetDOFSettings(lua_State* L) {
    const PhotoModeRecord& p = PhotoMode();
    // Modes 0 and 1 need no target, and each focus target adds one row: 3 targets give 5 rows,
    // Values 0 to 4, and row 4 describes targets[2].
    const int32_t rows = p.targetCount + 2;
    lua_createtable(L, rows, 0);
    for (int32_t i = 0; i < rows; ++i) {
        const char* text = PhotoMode_GetDofModeName(i);
        lua_createtable(L, 0, 4);
        lua_pushstring(L, text);
        lua_setfield(L, -2, "Text");
        lua_pushinteger(L, i);
        lua_setfield(L, -2, "Value");
        lua_pushinteger(L, DofType(text));
        lua_setfield(L, -2, "Type");
        // The test on i comes first because rows 0 and 1 would index targets[-2] and targets[-1].
        // Rows without an object get no Creature field, which a script reads as nil.
        if (i >= 2 && p.targets[i - 2].object != nullptr) {
            // The script gets a boxed object id rather than the pointer. The call has to leave
            // exactly one value on the stack, as lua_setfield pops one and expects the row below
            // it.
            BoxAndMemoize(L, GameObjectId_Of(p.targets[i - 2].object));
            lua_setfield(L, -2, "Creature");
        }
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// The one name gives the hash, the text and the function address, so the three cannot drift apart.
// As the table is constinit, StringHash64 has to be computable at compile time.
#define WYRM_ROW(name)                                                                                       \
    { StringHash64(#name), #name, &name }
// A new script function needs its row here as well as its body. The table ends with an all-null
// row and is passed on without a count, so new rows go before that one.
constinit LuaClassFunctionEntry g_photoFunctions[] = {
    WYRM_ROW(SetFOV),
    WYRM_ROW(SetFocalLength),
    WYRM_ROW(SetDOF),
    WYRM_ROW(SetDOFFocusDistance),
    WYRM_ROW(SetDOFFStop),
    WYRM_ROW(SetExposure),
    WYRM_ROW(SetVignetteScale),
    WYRM_ROW(SetVignetteFalloff),
    WYRM_ROW(SetVignetteBrightness),
    WYRM_ROW(SetVignette),
    WYRM_ROW(SetFilmGrainAmount),
    WYRM_ROW(SetFilmGrain),
    WYRM_ROW(SetTetherLength),
    WYRM_ROW(SetInvertX),
    WYRM_ROW(SetInvertY),
    WYRM_ROW(SetCaptureMode),
    WYRM_ROW(SetHeroVisibility),
    WYRM_ROW(SetSonVisibility),
    WYRM_ROW(SetEnemyVisibility),
    WYRM_ROW(SetDynamicFX),
    WYRM_ROW(SetFaceChangeEnabled),
    WYRM_ROW(SetRoll),
    WYRM_ROW(LockCameraMotion),
    WYRM_ROW(SetCharacterMode),
    WYRM_ROW(ResetCamera),
    WYRM_ROW(GetFOV),
    WYRM_ROW(GetFOVMin),
    WYRM_ROW(GetFOVMax),
    WYRM_ROW(GetFOVDelta),
    WYRM_ROW(GetFocalLength),
    WYRM_ROW(GetFocalLengthMin),
    WYRM_ROW(GetFocalLengthMax),
    WYRM_ROW(GetFocalLengthDelta),
    WYRM_ROW(GetDOF),
    WYRM_ROW(GetDOFFocusDistance),
    WYRM_ROW(GetDOFFocusDistanceMin),
    WYRM_ROW(GetDOFFocusDistanceMax),
    WYRM_ROW(GetDOFFocusDistanceDelta),
    WYRM_ROW(GetDOFFStop),
    WYRM_ROW(GetDOFFStopMin),
    WYRM_ROW(GetDOFFStopMax),
    WYRM_ROW(GetDOFFStopDelta),
    WYRM_ROW(GetFilmGrain),
    WYRM_ROW(GetFilmGrainAmount),
    WYRM_ROW(GetFilmGrainAmountMin),
    WYRM_ROW(GetFilmGrainAmountMax),
    WYRM_ROW(GetFilmGrainAmountDelta),
    WYRM_ROW(GetVignette),
    WYRM_ROW(GetVignetteBrightness),
    WYRM_ROW(GetVignetteBrightnessMin),
    WYRM_ROW(GetVignetteBrightnessMax),
    WYRM_ROW(GetVignetteBrightnessDelta),
    WYRM_ROW(GetVignetteFalloff),
    WYRM_ROW(GetVignetteFalloffMin),
    WYRM_ROW(GetVignetteFalloffMax),
    WYRM_ROW(GetVignetteFalloffDelta),
    WYRM_ROW(GetVignetteScale),
    WYRM_ROW(GetVignetteScaleMin),
    WYRM_ROW(GetVignetteScaleMax),
    WYRM_ROW(GetVignetteScaleDelta),
    WYRM_ROW(GetExposure),
    WYRM_ROW(GetExposureMin),
    WYRM_ROW(GetExposureMax),
    WYRM_ROW(GetExposureDelta),
    WYRM_ROW(GetTetherLength),
    WYRM_ROW(GetTetherLengthMin),
    WYRM_ROW(GetTetherLengthMax),
    WYRM_ROW(GetTetherLengthDelta),
    WYRM_ROW(GetInvertX),
    WYRM_ROW(GetInvertY),
    WYRM_ROW(GetCaptureMode),
    WYRM_ROW(GetHeroVisibility),
    WYRM_ROW(GetSonVisibility),
    WYRM_ROW(GetEnemyVisibility),
    WYRM_ROW(GetAreDynamicFXVisible),
    WYRM_ROW(GetFaceChangeEnabled),
    WYRM_ROW(GetCharacterMode),
    WYRM_ROW(IsCameraMotionLocked),
    WYRM_ROW(IsCameraMotionPartiallyLocked),
    WYRM_ROW(GetRoll),
    WYRM_ROW(GetCaptureModeSettings),
    WYRM_ROW(GetDOFSettings),
    {0, nullptr, nullptr},
};
#undef WYRM_ROW

constinit bool g_ready = false;

} // namespace

void PhotoModeLua_ClassInit() {
    if (g_ready) return;
    // Set before the attach and never cleared, so the rows are attached once per process.
    g_ready = true;
    LuaClass_AttachRows(&g_LuaClassPhotoMode, kLuaRowsFunctions, g_photoFunctions);
}

} // namespace photo
