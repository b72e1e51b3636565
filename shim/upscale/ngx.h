// The super-sampling kit's Direct3D 11 interface (NGX): initialisation, the parameter block,
// features and their evaluation. No such kit exists on Linux: without a script every call
// answers as on a machine without the vendor's driver. Tests script a driver (NgxScript) and read
// what the engine passed (NgxRecord).
#pragma once

#include "shim/d3d11/context.h"

#include <functional>
#include <map>
#include <string>

namespace upscale {

enum NVSDK_NGX_Result : uint32_t {
    NVSDK_NGX_Result_Success = 0x1,
    NVSDK_NGX_Result_Fail = 0xBAD00000,
    NVSDK_NGX_Result_FAIL_FeatureNotSupported = 0xBAD00001,
    NVSDK_NGX_Result_FAIL_PlatformError = 0xBAD00002,
    NVSDK_NGX_Result_FAIL_FeatureAlreadyExists = 0xBAD00003,
    NVSDK_NGX_Result_FAIL_FeatureNotFound = 0xBAD00004,
    NVSDK_NGX_Result_FAIL_InvalidParameter = 0xBAD00005,
    NVSDK_NGX_Result_FAIL_ScratchBufferTooSmall = 0xBAD00006,
    NVSDK_NGX_Result_FAIL_NotInitialized = 0xBAD00007,
    NVSDK_NGX_Result_FAIL_UnsupportedInputFormat = 0xBAD00008,
    NVSDK_NGX_Result_FAIL_RWFlagMissing = 0xBAD00009,
    NVSDK_NGX_Result_FAIL_MissingInput = 0xBAD0000A,
    NVSDK_NGX_Result_FAIL_UnableToInitializeFeature = 0xBAD0000B,
    NVSDK_NGX_Result_FAIL_OutOfDate = 0xBAD0000C,
    NVSDK_NGX_Result_FAIL_OutOfGPUMemory = 0xBAD0000D,
    NVSDK_NGX_Result_FAIL_UnsupportedFormat = 0xBAD0000E,
    NVSDK_NGX_Result_FAIL_UnableToWriteToAppDataPath = 0xBAD0000F,
    NVSDK_NGX_Result_FAIL_UnsupportedParameter = 0xBAD00010,
    NVSDK_NGX_Result_FAIL_Denied = 0xBAD00011,
    NVSDK_NGX_Result_FAIL_NotImplemented = 0xBAD00012,
};

constexpr bool NVSDK_NGX_FAILED(NVSDK_NGX_Result result) {
    return (result & 0xFFF00000u) == NVSDK_NGX_Result_Fail;
}
constexpr bool NVSDK_NGX_SUCCEED(NVSDK_NGX_Result result) {
    return !NVSDK_NGX_FAILED(result);
}

enum NVSDK_NGX_Feature : uint32_t {
    NVSDK_NGX_Feature_Reserved0 = 0,
    NVSDK_NGX_Feature_SuperSampling = 1,
};

enum NVSDK_NGX_Version : uint32_t {
    NVSDK_NGX_Version_API = 0x14,
};

/// Performance-quality values of the parameter "PerfQualityValue".
enum NVSDK_NGX_PerfQuality_Value : int {
    NVSDK_NGX_PerfQuality_Value_MaxPerf = 0,
    NVSDK_NGX_PerfQuality_Value_Balanced = 1,
    NVSDK_NGX_PerfQuality_Value_MaxQuality = 2,
    NVSDK_NGX_PerfQuality_Value_UltraPerformance = 3,
    NVSDK_NGX_PerfQuality_Value_UltraQuality = 4,
};

struct NVSDK_NGX_Handle {
    unsigned int Id;
};

struct NVSDK_NGX_PathListInfo {
    const wchar_t* const* Path;
    unsigned int Length;
};

struct NVSDK_NGX_LoggingInfo {
    void* LoggingCallback;
    int MinimumLoggingLevel;
    bool DisableOtherLoggingSinks;
};

struct NVSDK_NGX_FeatureCommonInfo {
    NVSDK_NGX_PathListInfo PathListInfo;
    void* InternalData;
    NVSDK_NGX_LoggingInfo LoggingInfo;
};

/// The parameter block: values by name. A Get of a missing name, or of another type than was
/// set, fails with NVSDK_NGX_Result_FAIL_InvalidParameter.
class NVSDK_NGX_Parameter {
public:
    void Set(const char* name, int value);
    void Set(const char* name, unsigned int value);
    void Set(const char* name, unsigned long long value);
    void Set(const char* name, float value);
    void Set(const char* name, double value);
    void Set(const char* name, void* value);
    void Set(const char* name, d3d11::ID3D11Resource* value);
    NVSDK_NGX_Result Get(const char* name, int* value) const;
    NVSDK_NGX_Result Get(const char* name, unsigned int* value) const;
    NVSDK_NGX_Result Get(const char* name, unsigned long long* value) const;
    NVSDK_NGX_Result Get(const char* name, float* value) const;
    NVSDK_NGX_Result Get(const char* name, double* value) const;
    NVSDK_NGX_Result Get(const char* name, void** value) const;
    NVSDK_NGX_Result Get(const char* name, d3d11::ID3D11Resource** value) const;
    void Reset() { values_.clear(); }
    bool Has(const char* name) const { return values_.count(name) != 0; }

private:
    enum class Kind { kInt, kUInt, kULL, kFloat, kDouble, kPointer, kResource };
    struct Value {
        Kind kind;
        long long integer;
        double real;
        void* pointer;
    };
    template <class T> NVSDK_NGX_Result Read(const char* name, T* out) const;
    std::map<std::string, Value> values_;
};

using PFN_NVSDK_NGX_DLSS_GetOptimalSettingsCallback = NVSDK_NGX_Result (*)(NVSDK_NGX_Parameter* parameters);
using PFN_NVSDK_NGX_ProgressCallback_C = void (*)(float progress, bool* shouldCancel);

// The C forms of the parameter block.
void NVSDK_NGX_Parameter_SetI(NVSDK_NGX_Parameter* parameters, const char* name, int value);
void NVSDK_NGX_Parameter_SetUI(NVSDK_NGX_Parameter* parameters, const char* name, unsigned int value);
void NVSDK_NGX_Parameter_SetF(NVSDK_NGX_Parameter* parameters, const char* name, float value);
void NVSDK_NGX_Parameter_SetULL(NVSDK_NGX_Parameter* parameters, const char* name, unsigned long long value);
void NVSDK_NGX_Parameter_SetD3d11Resource(NVSDK_NGX_Parameter* parameters, const char* name,
                                          d3d11::ID3D11Resource* value);
NVSDK_NGX_Result NVSDK_NGX_Parameter_GetI(NVSDK_NGX_Parameter* parameters, const char* name, int* value);
NVSDK_NGX_Result NVSDK_NGX_Parameter_GetUI(NVSDK_NGX_Parameter* parameters, const char* name,
                                           unsigned int* value);
NVSDK_NGX_Result NVSDK_NGX_Parameter_GetF(NVSDK_NGX_Parameter* parameters, const char* name, float* value);
NVSDK_NGX_Result NVSDK_NGX_Parameter_GetVoidPointer(NVSDK_NGX_Parameter* parameters, const char* name,
                                                    void** value);

NVSDK_NGX_Result NVSDK_NGX_D3D11_Init(unsigned long long applicationId, const wchar_t* applicationDataPath,
                                      d3d11::ID3D11Device* device,
                                      const NVSDK_NGX_FeatureCommonInfo* featureInfo,
                                      NVSDK_NGX_Version sdkVersion = NVSDK_NGX_Version_API);
NVSDK_NGX_Result NVSDK_NGX_D3D11_Shutdown();
NVSDK_NGX_Result NVSDK_NGX_D3D11_GetCapabilityParameters(NVSDK_NGX_Parameter** parameters);
NVSDK_NGX_Result NVSDK_NGX_D3D11_GetParameters(NVSDK_NGX_Parameter** parameters);
NVSDK_NGX_Result NVSDK_NGX_D3D11_CreateFeature(d3d11::ID3D11DeviceContext* context, NVSDK_NGX_Feature feature,
                                               NVSDK_NGX_Parameter* parameters, NVSDK_NGX_Handle** handle);
NVSDK_NGX_Result NVSDK_NGX_D3D11_ReleaseFeature(NVSDK_NGX_Handle* handle);
NVSDK_NGX_Result NVSDK_NGX_D3D11_EvaluateFeature_C(d3d11::ID3D11DeviceContext* context,
                                                   const NVSDK_NGX_Handle* handle,
                                                   const NVSDK_NGX_Parameter* parameters,
                                                   PFN_NVSDK_NGX_ProgressCallback_C callback);

/// A driver with the kit, for tests.
struct NgxScript {
    NVSDK_NGX_Result initResult = NVSDK_NGX_Result_Success;
    bool capabilityParameters = true; // false: only the older GetParameters answers
    int available = 1;                // "SuperSampling.Available"
    int needsUpdatedDriver = 0;       // "SuperSampling.NeedsUpdatedDriver"
    bool optimalSettingsCallback = true;
    /// The optimal render size of a quality value for an output size; false: not available.
    /// Empty: the kit's usual ratios (performance 1/2, balanced 0.58, quality 2/3, ultra
    /// performance 1/3, ultra quality 0.77) and sharpness 0.
    std::function<bool(unsigned outWidth, unsigned outHeight, int quality, unsigned* width, unsigned* height,
                       float* sharpness)>
        optimal;
    NVSDK_NGX_Result createResult = NVSDK_NGX_Result_Success;
    NVSDK_NGX_Result evaluateResult = NVSDK_NGX_Result_Success;
};
/// Null: no driver with the kit (the Linux default).
void SetNgxScript(const NgxScript* script);

/// What the engine asked of the kit.
struct NgxRecord {
    int initCalls = 0;
    int shutdownCalls = 0;
    int createCalls = 0;
    int releaseCalls = 0;
    int evaluateCalls = 0;
    unsigned long long applicationId = 0;
    std::wstring searchPath;            // the first feature search path given to Init
    NVSDK_NGX_Parameter lastCreate;     // the block as CreateFeature saw it
    NVSDK_NGX_Parameter lastEvaluation; // the block as the last evaluation saw it
    int liveFeatures = 0;
};
NgxRecord GetNgxRecord();

} // namespace upscale
