/*
 * Getters and setters here link scripts to the user options, and the merged "game" function table
 * is built here as well. A setter writes the live options record and, where another module works
 * from its own copy, that copy too; display and low-latency setters then push the record's values
 * to the renderer. The memory queries share one pair of figures, filled by GameOptions_IsLowRam
 * and only read by the others. LuaGameOptionsInit joins the rows of several modules into one
 * table, and a list added later makes the table be built again from its sources.
 */
#include "lua/api/game/lua_game_options.h"

#include "core/system/assert.h"
#include "framework/script/code_side_classes.h"
#include "lua/api/economy/script_features.h"
#include "lua/api/game/lua_game_controls.h"
#include "lua/api/game/lua_game_display.h"
#include "lua/api/game/lua_game_flow.h"
#include "lua/api/lua_api_args.h"
#include "lua/lua_api.h"
#include "platform/input/key_glyphs.h"
#include "platform/input/pad_input_state.h"
#include "platform/options/options_record.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_display.h"
#include "render/dx11/dx_dlss.h"
#include "render/ren/views/ren_targets.h"
#include "shim/win32/system_info.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// Low-memory thresholds in MiB by index (see GameOptions_MemoryIndex).
constexpr uint32_t kLowPhysicalMiB[6] = {8192, 8192, 8192, 8192, 16384, 0};
// Same index as the table above. The last entry is 0, and no unsigned figure is below 0, so index
// 5 never counts as low.
constexpr uint32_t kLowPageFileMiB[6] = {8192, 8192, 8192, 16384, 24576, 0};
constexpr uint32_t kMemoryIndexMax = 5;
constexpr int32_t kCustomPreset = 4;
// One past the valid 0..100. A script that hands this reading back to SetDLSSSharpness is ignored
// there, so the unset state survives.
constexpr int32_t kDlssSharpnessUnset = 101;
// The reading for "off" matches the threshold below: SetFCAS(45) is not above 0.45 and stays off,
// while 46 turns sharpening on.
constexpr int32_t kFcasOff = 45;
constexpr float kFcasThreshold = 0.45f;
constexpr int32_t kFsrModeCount = 4; // the renderer's DxFsrScale modes

GameMemoryFigures g_memory{};

// Lua truth: nil, false and a missing argument are false; everything else is true, the number 0
// and the empty string included.
bool ArgBool(lua_State* L) {
    return lua_toboolean(L, 1) != 0;
}
int32_t ArgInt(lua_State* L) {
    return LuaCheckInt32(L, 1);
}
int PushBool(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}
// Integer getters read the stored 32 bits as unsigned.
int PushUnsigned(lua_State* L, int32_t value) {
    // A stored -1 therefore reaches the script as 4294967295.
    lua_pushnumber(L, static_cast<double>(static_cast<uint32_t>(value)));
    return 1;
}

OptionsLive& Live() {
    return Options_Live();
}

// The display update's settings with the live render scale, FSR and triple buffering.
void PushDisplaySettings() {
    // Starts from the current settings so that the fields not set below keep their values. The
    // four others come from the live options, so a setter must store its option before calling
    // this.
    DxDisplaySettings settings = DxGetDisplaySettings();
    settings.renderScalePercent = Live().renderScale;
    settings.fsrEnabled = Live().fsrOn;
    settings.fsrQuality = Live().fsrMode;
    settings.tripleBuffering = Live().tripleBuffering;
    DxSetDisplaySettings(settings);
}

// NvLowLatency_ApplySleepMode does nothing unless the device is NVIDIA's.
void ApplyLowLatency() {
    // All four values are sent together from the live options, the frame limit included, so
    // callers store their change first.
    NvLowLatency_ApplySleepMode(
        {Live().latencyEnable, Live().latencyBoost, Live().latencyMarkers, Live().fpsLimit});
}

int SetOnlyShowPrimaryKey(lua_State* L) {
    KeyGlyphs_SetShowPrimaryOnly(ArgBool(L));
    return 0;
}

int GetAimToggle(lua_State* L) {
    return PushBool(L, AimToggle);
}
int SetAimToggle(lua_State* L) {
    // The getter reads the global and not the options record, so both are written in one statement
    // to stay equal. BlockHold, BlockHoldDelay and PrecisionMouseMode follow the same pattern.
    AimToggle = Live().aimToggle = ArgBool(L);
    return 0;
}
int GetBlockHold(lua_State* L) {
    return PushBool(L, BlockHold);
}
int SetBlockHold(lua_State* L) {
    BlockHold = Live().blockHold = ArgBool(L);
    return 0;
}
int GetBlockHoldDelay(lua_State* L) {
    lua_pushnumber(L, BlockHoldDelay);
    return 1;
}
int SetBlockHoldDelay(lua_State* L) {
    // Anything that does not convert to a number sets a delay of 0 instead of raising, unlike the
    // integer setters here. A numeric string converts.
    int isNumber = 0;
    const double value = lua_tonumberx(L, 1, &isNumber);
    BlockHoldDelay = Live().blockHoldDelay = isNumber != 0 ? static_cast<float>(value) : 0.0f;
    return 0;
}
int GetAutoTraverse(lua_State* L) {
    return PushBool(L, Live().autoTraverse);
}
int SetAutoTraverse(lua_State* L) {
    Live().autoTraverse = ArgBool(L);
    return 0;
}
int GetTripleBuffering(lua_State* L) {
    return PushBool(L, Live().tripleBuffering);
}
int SetTripleBuffering(lua_State* L) {
    Live().tripleBuffering = ArgBool(L);
    PushDisplaySettings();
    return 0;
}
int GetDevice(lua_State* L) {
    return PushUnsigned(L, DxGetSavedAdapterIndex());
}
int SetDevice(lua_State* L) {
    // Taken at the next start: the adapter selection keeps only an index it finds.
    DxSetSavedAdapterIndex(ArgInt(L));
    return 0;
}

int GetIsLowRam(lua_State* L) {
    return PushBool(L, GameOptions_IsLowRam());
}
int GetAvailableRAM(lua_State* L) {
    // The figure stays 0 until GetIsLowRam has measured, so a script calls that first; this getter
    // does not measure.
    lua_pushnumber(L, g_memory.physicalMiB);
    return 1;
}
int GetIsLowPagefile(lua_State* L) {
    return PushBool(L, GameOptions_IsLowPagefile());
}
int GetPagefile(lua_State* L) {
    lua_pushnumber(L, g_memory.pageFileMiB);
    return 1;
}

int GetRenderWidth(lua_State* L) {
    return PushUnsigned(L, static_cast<int32_t>(renRenderWidth()));
}
int GetRenderHeight(lua_State* L) {
    return PushUnsigned(L, static_cast<int32_t>(renRenderHeight()));
}
int GetOutputWidth(lua_State* L) {
    return PushUnsigned(L, static_cast<int32_t>(renOutputWidth()));
}
int GetOutputHeight(lua_State* L) {
    return PushUnsigned(L, static_cast<int32_t>(renOutputHeight()));
}

int HasNvidiaVendorExtensions(lua_State* L) {
    return PushBool(L, DxGetVendor() == kDxVendorNvidia);
}
int HasDLSS(lua_State* L) {
    return PushBool(L, DxDlss_GetSupport() == kDxDlssSupported);
}
int DLSSNeedsUpdate(lua_State* L) {
    return PushBool(L, DxDlss_GetSupport() == kDxDlssDriverUpdateRequired);
}
int HasUltraDLSS(lua_State* L) {
    // Looks at the last entry of the mode list, the highest mode SetDLSSMode can select.
    return PushBool(L, DxDlss_Get().modes[kDxDlssModeCount - 1].available != 0);
}
int GetDLSSMode(lua_State* L) {
    const DxDlss& dlss = DxDlss_Get();
    // Scripts count modes from 1 and use 0 for off, so mode index 0 reads as 1.
    return PushUnsigned(L, dlss.enabled ? dlss.selectedMode + 1 : 0);
}
int SetDLSSMode(lua_State* L) {
    const int32_t n = ArgInt(L);
    DxDlss& dlss = DxDlss_Get();
    // Zero only switches off and leaves the selected mode in place. Any other number switches on
    // and is clamped, so a negative one picks mode 0 and one past the end picks the last.
    dlss.enabled = Live().dlssOn = n != 0;
    if (n != 0) dlss.selectedMode = Live().dlssMode = std::clamp(n - 1, 0, kDxDlssModeCount - 1);
    return 0;
}
int GetDLSSSharpness(lua_State* L) {
    const DxDlss& dlss = DxDlss_Get();
    return PushUnsigned(L, dlss.sharpnessSet ? dlss.sharpness : kDlssSharpnessUnset);
}
int SetDLSSSharpness(lua_State* L) {
    const int32_t n = ArgInt(L);
    // An out-of-range sharpness is dropped without an error, and the earlier value and its flag
    // stay.
    if (n < 0 || n > 100) return 0;
    DxDlss& dlss = DxDlss_Get();
    dlss.sharpness = Live().dlssSharpness = n;
    dlss.sharpnessSet = Live().dlssSharpnessSet = true;
    return 0;
}

int GetMinimizeInBackground(lua_State* L) {
    return PushBool(L, Live().minimizeInBackground);
}
int SetMinimizeInBackground(lua_State* L) {
    Live().minimizeInBackground = ArgBool(L);
    return 0;
}
int GetPrecisionMouseMode(lua_State* L) {
    return PushBool(L, PrecisionMouseMode);
}
int SetPrecisionMouseMode(lua_State* L) {
    PrecisionMouseMode = Live().precisionMouse = ArgBool(L);
    return 0;
}

int GetFCAS(lua_State* L) {
    if (!Live().casOn) return PushUnsigned(L, kFcasOff);
    // Rounded because the float strength is rarely an exact hundredth: 46 is stored as about 0.46
    // and must read as 46 again.
    lua_pushnumber(L, static_cast<double>(std::lround(static_cast<double>(Live().casSharpness) * 100.0)));
    return 1;
}
int SetFCAS(lua_State* L) {
    // Read as unsigned: -1 is a very large strength.
    const float strength = static_cast<float>(static_cast<uint32_t>(ArgInt(L))) * 0.01f;
    Live().casOn = strength > kFcasThreshold;
    // Switching off keeps the last strength in the options; GetFCAS hides it behind kFcasOff
    // meanwhile.
    if (Live().casOn) Live().casSharpness = strength;
    return 0;
}
int HasFSR(lua_State* L) {
    return PushBool(L, true);
}
int GetFSRMode(lua_State* L) {
    return PushUnsigned(L, Live().fsrOn ? Live().fsrMode + 1 : 0);
}
int SetFSRMode(lua_State* L) {
    const int32_t n = ArgInt(L);
    // 0 turns FSR off but keeps the stored mode. 3 stores index 2 and reads back as 3; 9 is
    // clamped to index 3 and reads back as 4.
    Live().fsrOn = n != 0;
    // Clamped to the renderer's modes: an index it does not know never reaches it.
    if (n != 0) Live().fsrMode = std::clamp(n - 1, 0, kFsrModeCount - 1);
    PushDisplaySettings();
    return 0;
}
int GetScale(lua_State* L) {
    return PushUnsigned(L, Live().renderScale);
}
int SetScale(lua_State* L) {
    // The percentage is stored as given; no limit is applied here before it goes to the display
    // settings.
    Live().renderScale = ArgInt(L);
    PushDisplaySettings();
    return 0;
}

int GetLatencyMarkers(lua_State* L) {
    return PushBool(L, Live().latencyMarkers);
}
int SetLatencyMarkers(lua_State* L) {
    Live().latencyMarkers = ArgBool(L);
    ApplyLowLatency();
    return 0;
}
int GetLatencyMode(lua_State* L) {
    return PushUnsigned(L, !Live().latencyEnable ? 0 : (Live().latencyBoost ? 2 : 1));
}
int SetLatencyMode(lua_State* L) {
    const int32_t n = ArgInt(L);
    Live().latencyEnable = n != 0;
    // 1 is on, 2 is on with boost, and any higher number also reads back as 2. The unsigned
    // comparison makes a negative number count as boost. 0 clears both flags.
    Live().latencyBoost = static_cast<uint32_t>(n) > 1;
    ApplyLowLatency();
    return 0;
}
int GetLatencyFlash(lua_State* L) {
    return PushBool(L, Live().latencyFlash);
}
int SetLatencyFlash(lua_State* L) {
    // Flash and stats are stored only; they are not among the values ApplyLowLatency sends.
    Live().latencyFlash = ArgBool(L);
    return 0;
}
int GetLatencyStats(lua_State* L) {
    return PushBool(L, Live().latencyStats);
}
int SetLatencyStats(lua_State* L) {
    Live().latencyStats = ArgBool(L);
    return 0;
}

#define WYRM_GAME_ROW(name)                                                                                  \
    { StringHash64(#name), #name, &name }
// Sized by the constant in the header, terminator included: 50 functions and one null row. A row
// more without raising the constant does not compile.
constinit LuaClassFunctionEntry g_rows[kGameOptionFunctionCount + 1] = {
    WYRM_GAME_ROW(SetOnlyShowPrimaryKey),
    WYRM_GAME_ROW(GetAimToggle),
    WYRM_GAME_ROW(SetAimToggle),
    WYRM_GAME_ROW(GetBlockHold),
    WYRM_GAME_ROW(SetBlockHold),
    WYRM_GAME_ROW(GetBlockHoldDelay),
    WYRM_GAME_ROW(SetBlockHoldDelay),
    WYRM_GAME_ROW(GetAutoTraverse),
    WYRM_GAME_ROW(SetAutoTraverse),
    WYRM_GAME_ROW(GetTripleBuffering),
    WYRM_GAME_ROW(SetTripleBuffering),
    WYRM_GAME_ROW(GetDevice),
    WYRM_GAME_ROW(SetDevice),
    WYRM_GAME_ROW(GetIsLowRam),
    WYRM_GAME_ROW(GetAvailableRAM),
    WYRM_GAME_ROW(GetIsLowPagefile),
    WYRM_GAME_ROW(GetPagefile),
    WYRM_GAME_ROW(GetRenderWidth),
    WYRM_GAME_ROW(GetRenderHeight),
    WYRM_GAME_ROW(GetOutputWidth),
    WYRM_GAME_ROW(GetOutputHeight),
    WYRM_GAME_ROW(HasNvidiaVendorExtensions),
    WYRM_GAME_ROW(HasDLSS),
    WYRM_GAME_ROW(DLSSNeedsUpdate),
    WYRM_GAME_ROW(HasUltraDLSS),
    WYRM_GAME_ROW(GetDLSSMode),
    WYRM_GAME_ROW(SetDLSSMode),
    WYRM_GAME_ROW(GetDLSSSharpness),
    WYRM_GAME_ROW(SetDLSSSharpness),
    WYRM_GAME_ROW(GetMinimizeInBackground),
    WYRM_GAME_ROW(SetMinimizeInBackground),
    WYRM_GAME_ROW(GetPrecisionMouseMode),
    WYRM_GAME_ROW(SetPrecisionMouseMode),
    WYRM_GAME_ROW(GetFCAS),
    WYRM_GAME_ROW(SetFCAS),
    WYRM_GAME_ROW(HasFSR),
    WYRM_GAME_ROW(GetFSRMode),
    WYRM_GAME_ROW(SetFSRMode),
    WYRM_GAME_ROW(GetScale),
    WYRM_GAME_ROW(SetScale),
    WYRM_GAME_ROW(GetLatencyMarkers),
    WYRM_GAME_ROW(SetLatencyMarkers),
    WYRM_GAME_ROW(GetLatencyMode),
    WYRM_GAME_ROW(SetLatencyMode),
    WYRM_GAME_ROW(GetLatencyFlash),
    WYRM_GAME_ROW(SetLatencyFlash),
    WYRM_GAME_ROW(GetLatencyStats),
    WYRM_GAME_ROW(SetLatencyStats),
    {StringHash64("CHECK_FEATURE"), "CHECK_FEATURE", &LuaScriptFeatures_Check},
    {StringHash64("InitEntitlementsResources"), "InitEntitlementsResources", &LuaEntitlements_InitResources},
    {0, nullptr, nullptr},
};
#undef WYRM_GAME_ROW

// Also tells LuaGameLibrary_AddFunctions whether a new list needs a rebuild or will be picked up
// by the first build.
constinit bool g_rowsAttached = false;

// "game" is one sorted table: these rows, the display rows and the lists other modules add.
constexpr int32_t kGameTableCapacity = 192;
constexpr int32_t kAddedListCapacity = 8;
// The extra entry leaves room for the null row when all 192 places are taken.
LuaClassFunctionEntry g_gameTable[kGameTableCapacity + 1] = {};
// Only the pointers are kept and each rebuild walks the lists again, so a list and its names must
// outlive the library.
const luaL_Reg* g_addedLists[kAddedListCapacity] = {};
int32_t g_addedListCount = 0;

// Adds one row at count and moves count on. A repeated name also returns true, and it is looked
// for before the capacity test, so a repeat never reports a full table.
bool AppendRow(int32_t& count, uint64_t hash, const char* name, LuaClassFunction function) {
    // A name given twice keeps its first function: two rows of one hash break the halving search.
    for (int32_t i = 0; i < count; ++i)
        if (g_gameTable[i].hash == hash) return true;
    if (count >= kGameTableCapacity) {
        TB_ASSERT(false, "the game library's table is full at '%s'", name);
        return false;
    }
    g_gameTable[count++] = {hash, name, function};
    return true;
}

void BuildAndAttach() {
    // Every build starts again from the source lists and overwrites the table. The order of the
    // loops decides who wins a shared name: the option rows, then display, flow and controls, then
    // the added lists in the order they came.
    int32_t count = 0;
    for (const LuaClassFunctionEntry* row = g_rows; row->function != nullptr; ++row)
        (void)AppendRow(count, row->hash, row->name, row->function);
    for (const LuaClassFunctionEntry* rows :
         {LuaGameDisplay_Rows(), LuaGameFlow_Rows(), LuaGameControls_Rows()})
        for (const LuaClassFunctionEntry* row = rows; row->function != nullptr; ++row)
            (void)AppendRow(count, row->hash, row->name, row->function);
    for (int32_t list = 0; list < g_addedListCount; ++list)
        for (const luaL_Reg* reg = g_addedLists[list]; reg->name != nullptr && reg->func != nullptr; ++reg)
            (void)AppendRow(count, StringHash64(reg->name), reg->name, reg->func);
    // Closes the table before it is attached, since the null row is what marks its end.
    g_gameTable[count] = {0, nullptr, nullptr};
    LuaClass_AttachRows(&g_LuaClassGame, kLuaRowsFunctions, g_gameTable);
}

} // namespace

// Gives only this module's own rows, not the merged table.
LuaClassFunctionEntry* LuaGameOptions_Rows() {
    return g_rows;
}

void LuaGameOptionsInit() {
    if (g_rowsAttached) return;
    // The flag makes a second call do nothing, so the features are registered and the first table
    // is built once.
    g_rowsAttached = true;
    ScriptFeatures_Register();
    BuildAndAttach();
}

void LuaGameLibrary_AddFunctions(const luaL_Reg* functions) {
    if (functions == nullptr) return;
    // The same list added twice is recognised by its address and takes one place. Equal names in
    // different lists are sorted out later by AppendRow.
    for (int32_t i = 0; i < g_addedListCount; ++i)
        if (g_addedLists[i] == functions) return;
    if (g_addedListCount >= kAddedListCapacity) {
        TB_ASSERT(false, "too many function lists added to the game library");
        return;
    }
    g_addedLists[g_addedListCount++] = functions;
    // After the first build a new list is merged at once by building the whole table again.
    if (g_rowsAttached) BuildAndAttach();
}

GameMemoryFigures GameOptions_Memory() {
    return g_memory;
}

uint32_t GameOptions_MemoryIndex() {
    const OptionsLive& o = Live();
    // Widened to 64 bits before the 1 is added, so even the largest preset cannot overflow. Preset
    // 3 gives index 4, which asks for 16384 MiB of memory and 24576 MiB of page file; the custom
    // preset with texture quality 2 gives index 2.
    const int64_t index = o.preset == kCustomPreset ? int64_t{o.textureQuality} : int64_t{o.preset} + 1;
    // Read as unsigned: a negative quality from a bad record is past the table too.
    return static_cast<uint64_t>(index) > kMemoryIndexMax ? kMemoryIndexMax : static_cast<uint32_t>(index);
}

bool GameOptions_IsLowRam() {
    win32::MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx fails unless the structure's size is filled in first.
    status.dwLength = sizeof status;
    if (win32::GlobalMemoryStatusEx(&status) != 0) {
        const uint64_t physical = status.ullTotalPhys >> 20;
        // Windows reports the commit limit here, physical memory plus page file, so the memory is
        // subtracted below. With 16384 MiB of memory and a limit of 24576 MiB, the page file comes
        // to 8192 MiB. The shift by 20 turns bytes into MiB.
        const uint64_t total = status.ullTotalPageFile >> 20;
        g_memory.physicalMiB = static_cast<uint32_t>(std::min<uint64_t>(physical, UINT32_MAX));
        // Never below 0: a page file smaller than the memory is no page file.
        g_memory.pageFileMiB =
            static_cast<uint32_t>(std::min<uint64_t>(total > physical ? total - physical : 0, UINT32_MAX));
    }
    // If the query failed, the figures of the last measurement are compared. The comparison is
    // strict: exactly 16384 MiB is not low at index 4.
    return g_memory.physicalMiB < kLowPhysicalMiB[GameOptions_MemoryIndex()];
}

// Works on the stored figure, so GameOptions_IsLowRam has to run first: before it, the 0 counts as
// low at indexes 0 to 4. A measured 8192 MiB is enough at index 2 but low at index 3.
bool GameOptions_IsLowPagefile() {
    return g_memory.pageFileMiB < kLowPageFileMiB[GameOptions_MemoryIndex()];
}

bool GameOptions_OnlyShowPrimaryKey() {
    return KeyGlyphs_ShowPrimaryOnly();
}

// The live options, the attached table and the added lists are left alone.
void GameOptions_Reset() {
    g_memory = {};
    KeyGlyphs_SetShowPrimaryOnly(false);
}
