// The graphics vendor's driver interface (NVAPI) as the back end calls it: initialisation,
// driver settings, the low-latency sleep mode and markers, the latency report and unordered-
// access overlap. Without a script it answers as a machine without the vendor's driver; tests
// script a driver (NvapiScript) and read what the engine passed (NvapiRecord).
#pragma once

#include "shim/d3d11/com.h"

#include <cstdint>
#include <string>
#include <vector>

namespace upscale {

using NvAPI_Status = int;
using NvU8 = uint8_t;
using NvU16 = uint16_t;
using NvU32 = uint32_t;
using NvU64 = uint64_t;
using NvBool = uint8_t;

// Zero is the one success value and every failure is negative, so callers can test against
// NVAPI_OK alone.
constexpr NvAPI_Status NVAPI_OK = 0;
constexpr NvAPI_Status NVAPI_ERROR = -1;
constexpr NvAPI_Status NVAPI_LIBRARY_NOT_FOUND = -2;
constexpr NvAPI_Status NVAPI_NO_IMPLEMENTATION = -3;
constexpr NvAPI_Status NVAPI_API_NOT_INITIALIZED = -4;
constexpr NvAPI_Status NVAPI_INVALID_ARGUMENT = -5;
// What an initialised-only call returns while no script is set, and also what NvAPI_Initialize
// returns then.
constexpr NvAPI_Status NVAPI_NVIDIA_DEVICE_NOT_FOUND = -6;
constexpr NvAPI_Status NVAPI_END_ENUMERATION = -7;
constexpr NvAPI_Status NVAPI_INVALID_HANDLE = -8;
constexpr NvAPI_Status NVAPI_INCOMPATIBLE_STRUCT_VERSION = -9;
constexpr NvAPI_Status NVAPI_NOT_SUPPORTED = -104;
constexpr NvAPI_Status NVAPI_SETTING_NOT_FOUND = -160;
constexpr NvAPI_Status NVAPI_PROFILE_NOT_FOUND = -163;
constexpr NvAPI_Status NVAPI_EXECUTABLE_NOT_FOUND = -166;

/// A structure's version word: its size and the version number in the high half.
constexpr NvU32 MakeNvapiVersion(size_t size, NvU32 version) {
    // The shift binds tighter than the bitwise or: size 44 with version 1 gives 0x0001002C. The
    // size has to stay below 65536, or its upper bits would run into the version number.
    return static_cast<NvU32>(size) | version << 16;
}

// Counted in 16-bit units, terminator included, so each string array takes 4096 bytes inside a
// structure.
constexpr size_t NVAPI_UNICODE_STRING_MAX = 2048;
constexpr size_t NVAPI_BINARY_DATA_MAX = 4096;
using NvAPI_UnicodeString = NvU16[NVAPI_UNICODE_STRING_MAX];

using NvDRSSessionHandle = struct NvDRSSessionHandle__*;
using NvDRSProfileHandle = struct NvDRSProfileHandle__*;

// Selects the union member of NVDRS_SETTING that holds the value. The scripted driver produces
// NVDRS_DWORD_TYPE only.
enum NVDRS_SETTING_TYPE : uint32_t {
    NVDRS_DWORD_TYPE = 0,
    NVDRS_BINARY_TYPE = 1,
    NVDRS_STRING_TYPE = 2,
    NVDRS_WSTRING_TYPE = 3,
};

// Tells which profile supplied the value; the scripted driver answers with the first two of these.
enum NVDRS_SETTING_LOCATION : uint32_t {
    NVDRS_CURRENT_PROFILE_LOCATION = 0,
    NVDRS_GLOBAL_PROFILE_LOCATION = 1,
    NVDRS_BASE_PROFILE_LOCATION = 2,
    NVDRS_DEFAULT_PROFILE_LOCATION = 3,
};

struct NVDRS_BINARY_SETTING {
    NvU32 valueLength;
    NvU8 valueData[NVAPI_BINARY_DATA_MAX];
};

// Field order and widths decide the size, and the size is part of the version word, so changing a
// field changes what NvAPI_DRS_GetSetting accepts.
struct NVDRS_SETTING_V1 {
    NvU32 version;
    NvAPI_UnicodeString settingName;
    NvU32 settingId;
    NVDRS_SETTING_TYPE settingType;
    NVDRS_SETTING_LOCATION settingLocation;
    NvU32 isCurrentPredefined;
    NvU32 isPredefinedValid;
    // The binary form is the largest member, 4 + 4096 = 4100 bytes, so the union takes that much
    // even for a DWORD.
    union {
        NvU32 u32PredefinedValue;
        NVDRS_BINARY_SETTING binaryPredefinedValue;
        NvAPI_UnicodeString wszPredefinedValue;
    };
    union {
        NvU32 u32CurrentValue;
        NVDRS_BINARY_SETTING binaryCurrentValue;
        NvAPI_UnicodeString wszCurrentValue;
    };
};
using NVDRS_SETTING = NVDRS_SETTING_V1;
// The size is 4 + 4096 + 5 * 4 + 2 * 4100 = 12320 bytes (0x3020), which makes the word 0x13020.
constexpr NvU32 NVDRS_SETTING_VER = MakeNvapiVersion(sizeof(NVDRS_SETTING_V1), 1);

struct NVDRS_APPLICATION_V1 {
    NvU32 version;
    NvU32 isPredefined;
    NvAPI_UnicodeString appName;
    NvAPI_UnicodeString userFriendlyName;
    NvAPI_UnicodeString launcher;
};
using NVDRS_APPLICATION = NVDRS_APPLICATION_V1;
// Two words and three strings: 8 + 3 * 4096 = 12296 bytes (0x3008), so the word is 0x13008.
constexpr NvU32 NVDRS_APPLICATION_VER = MakeNvapiVersion(sizeof(NVDRS_APPLICATION_V1), 1);

// Two padding bytes follow the two flags, which puts minimumIntervalUs at offset 8. The reserved
// bytes then run from offset 13 to the end at 44.
struct NV_SET_SLEEP_MODE_PARAMS_V1 {
    NvU32 version;
    NvBool bLowLatencyMode;
    NvBool bLowLatencyBoost;
    NvU32 minimumIntervalUs;
    NvBool bUseMarkersToOptimize;
    NvU8 rsvd[31];
};
static_assert(sizeof(NV_SET_SLEEP_MODE_PARAMS_V1) == 44);
using NV_SET_SLEEP_MODE_PARAMS = NV_SET_SLEEP_MODE_PARAMS_V1;
constexpr NvU32 NV_SET_SLEEP_MODE_PARAMS_VER = MakeNvapiVersion(sizeof(NV_SET_SLEEP_MODE_PARAMS_V1), 1);
// Pins the word itself, 44 being 0x2C, so a changed layout fails the build instead of failing at
// the version check.
static_assert(NV_SET_SLEEP_MODE_PARAMS_VER == 0x1002C);

struct NV_GET_SLEEP_STATUS_PARAMS_V1 {
    NvU32 version;
    NvBool bLowLatencyMode;
    NvU8 rsvd[128];
};
using NV_GET_SLEEP_STATUS_PARAMS = NV_GET_SLEEP_STATUS_PARAMS_V1;
constexpr NvU32 NV_GET_SLEEP_STATUS_PARAMS_VER = MakeNvapiVersion(sizeof(NV_GET_SLEEP_STATUS_PARAMS_V1), 1);
// The fields take 4 + 1 + 128 = 133 bytes, rounded up to 136 (0x88) by the alignment of the
// version word.
static_assert(NV_GET_SLEEP_STATUS_PARAMS_VER == 0x10088);

enum NV_LATENCY_MARKER_TYPE : uint32_t {
    SIMULATION_START = 0,
    SIMULATION_END = 1,
    RENDERSUBMIT_START = 2,
    RENDERSUBMIT_END = 3,
    PRESENT_START = 4,
    PRESENT_END = 5,
    INPUT_SAMPLE = 6,
    TRIGGER_FLASH = 7,
};

// The 64-bit frameID is aligned to 8, leaving four padding bytes after version. The fields end at
// 84 and the tail is padded to 88 (0x58).
struct NV_LATENCY_MARKER_PARAMS_V1 {
    NvU32 version;
    NvU64 frameID;
    NV_LATENCY_MARKER_TYPE markerType;
    NvU8 rsvd[64];
};
using NV_LATENCY_MARKER_PARAMS = NV_LATENCY_MARKER_PARAMS_V1;
constexpr NvU32 NV_LATENCY_MARKER_PARAMS_VER = MakeNvapiVersion(sizeof(NV_LATENCY_MARKER_PARAMS_V1), 1);
static_assert(NV_LATENCY_MARKER_PARAMS_VER == 0x10058);

// The caller provides room for all 64 reports; NvAPI_D3D_GetLatency fills every one, oldest first.
struct NV_LATENCY_RESULT_PARAMS_V1 {
    NvU32 version;
    struct FrameReport {
        NvU64 frameID;
        NvU64 inputSampleTime;
        NvU64 simStartTime;
        NvU64 simEndTime;
        NvU64 renderSubmitStartTime;
        NvU64 renderSubmitEndTime;
        NvU64 presentStartTime;
        NvU64 presentEndTime;
        NvU64 driverStartTime;
        NvU64 driverEndTime;
        NvU64 osRenderQueueStartTime;
        NvU64 osRenderQueueEndTime;
        NvU64 gpuRenderStartTime;
        NvU64 gpuRenderEndTime;
        NvU32 gpuActiveRenderTimeUs;
        NvU32 gpuFrameTimeUs;
        NvU8 rsvd[120];
    } frameReport[64];
    NvU8 rsvd[32];
};
using NV_LATENCY_RESULT_PARAMS = NV_LATENCY_RESULT_PARAMS_V1;
constexpr NvU32 NV_LATENCY_RESULT_PARAMS_VER = MakeNvapiVersion(sizeof(NV_LATENCY_RESULT_PARAMS_V1), 1);
// A report is 14 * 8 + 2 * 4 + 120 = 240 bytes, and 8 + 64 * 240 + 32 = 15400, which is 0x3C28.
static_assert(NV_LATENCY_RESULT_PARAMS_VER == 0x13C28);

// Has to succeed before the calls below do their work; NvAPI_DRS_DestroySession is the one that
// does not need it.
NvAPI_Status NvAPI_Initialize();
NvAPI_Status NvAPI_Unload();
NvAPI_Status NvAPI_DRS_CreateSession(NvDRSSessionHandle* session);
NvAPI_Status NvAPI_DRS_DestroySession(NvDRSSessionHandle session);
NvAPI_Status NvAPI_DRS_LoadSettings(NvDRSSessionHandle session);
NvAPI_Status NvAPI_DRS_GetCurrentGlobalProfile(NvDRSSessionHandle session, NvDRSProfileHandle* profile);
NvAPI_Status NvAPI_DRS_FindApplicationByName(NvDRSSessionHandle session, const NvAPI_UnicodeString name,
                                             NvDRSProfileHandle* profile, NVDRS_APPLICATION* application);
// The caller sets setting->version to NVDRS_SETTING_VER first; the result is meaningful only when
// NVAPI_OK comes back.
NvAPI_Status NvAPI_DRS_GetSetting(NvDRSSessionHandle session, NvDRSProfileHandle profile, NvU32 settingId,
                                  NVDRS_SETTING* setting);
NvAPI_Status NvAPI_D3D_SetSleepMode(dxgi::IUnknown* device, NV_SET_SLEEP_MODE_PARAMS* parameters);
NvAPI_Status NvAPI_D3D_Sleep(dxgi::IUnknown* device);
NvAPI_Status NvAPI_D3D_GetSleepStatus(dxgi::IUnknown* device, NV_GET_SLEEP_STATUS_PARAMS* parameters);
NvAPI_Status NvAPI_D3D_SetLatencyMarker(dxgi::IUnknown* device, NV_LATENCY_MARKER_PARAMS* parameters);
NvAPI_Status NvAPI_D3D_GetLatency(dxgi::IUnknown* device, NV_LATENCY_RESULT_PARAMS* parameters);
NvAPI_Status NvAPI_D3D11_BeginUAVOverlap(dxgi::IUnknown* deviceOrContext);
NvAPI_Status NvAPI_D3D11_EndUAVOverlap(dxgi::IUnknown* deviceOrContext);

/// A driver with the interface, for tests.
struct NvapiScript {
    // Any value other than NVAPI_OK makes NvAPI_Initialize fail with that value.
    NvAPI_Status initialize = NVAPI_OK;
    bool globalSetting = false; // the global profile holds the setting
    NvU32 globalValue = 0;
    // The looked-up name is recorded but not compared, so when this is true every executable name
    // finds the profile.
    bool applicationProfile = false; // a profile names the executable
    bool applicationSetting = false; // ... and holds the setting
    NvU32 applicationValue = 0;
    NvU32 settingId = 0;         // the setting the profiles hold (0: any)
    // This is the starting answer; a successful NvAPI_D3D_SetSleepMode replaces it in the driver's
    // copy.
    bool lowLatencyMode = false; // what GetSleepStatus answers
    // Left at 0, all 64 reports carry frame id 0.
    NvU64 latencyFrame = 0;      // frame id of the newest latency report
};
/// Null: no driver with the interface (the Linux default).
void SetNvapiScript(const NvapiScript* script);

struct NvapiMarker {
    NvU64 frameId;
    NV_LATENCY_MARKER_TYPE type;
};

/// What the engine asked of the driver.
struct NvapiRecord {
    // This count and unloadCalls include failed calls; the sleep, overlap and latency counts
    // include accepted calls only.
    int initializeCalls = 0;
    int unloadCalls = 0;
    // Goes up with each created session and down with each destroyed one, so balanced use ends at
    // 0.
    int openSessions = 0;
    std::u16string applicationLookedUp;
    // Stays zeroed until a sleep mode is accepted; check sleepModeCalls to tell that from a mode
    // set with zeros.
    NV_SET_SLEEP_MODE_PARAMS lastSleepMode{};
    int sleepModeCalls = 0;
    int sleepCalls = 0;
    std::vector<NvapiMarker> markers;
    int overlapBegins = 0;
    int overlapEnds = 0;
    int latencyQueries = 0;
};
// Returns a copy, so call it again to see anything recorded later.
NvapiRecord GetNvapiRecord();

} // namespace upscale
