// The vendor kits answer "not there" by default, and scripted drivers record what they are asked.
#include "shim/upscale/ags.h"
#include "shim/upscale/ngx.h"
#include "shim/upscale/nvapi.h"

#include <gtest/gtest.h>

namespace upscale {
namespace {

class UpscaleTest : public ::testing::Test {
protected:
    // A fatal failure here keeps gtest from running the test body, so the tests can use device_
    // and context_ without checking them again.
    void SetUp() override {
        ASSERT_EQ(d3d11::D3D11CreateDevice(nullptr, d3d11::D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                           d3d11::D3D11_SDK_VERSION, &device_, nullptr, &context_),
                  dxgi::S_OK);
    }
    // The scripts are locals of the test bodies and are handed over by address. They are gone once
    // a body returns, so all three setters get null here and the next test starts with no script
    // in place.
    void TearDown() override {
        SetNgxScript(nullptr);
        SetNvapiScript(nullptr);
        SetAgsScript(nullptr);
        context_->Release();
        device_->Release();
    }
    d3d11::ID3D11Device* device_ = nullptr;
    d3d11::ID3D11DeviceContext* context_ = nullptr;
};

// No script is set, so these are the default answers. The order matters for the first kit: its
// Init has just failed, and the capability query then reports "not initialized" instead of
// repeating the reason Init gave.
TEST_F(UpscaleTest, WithoutADriverEveryKitAnswersThatItIsNotThere) {
    EXPECT_EQ(NVSDK_NGX_D3D11_Init(1, L".", device_, nullptr), NVSDK_NGX_Result_FAIL_FeatureNotSupported);
    NVSDK_NGX_Parameter* parameters = nullptr;
    EXPECT_EQ(NVSDK_NGX_D3D11_GetCapabilityParameters(&parameters), NVSDK_NGX_Result_FAIL_NotInitialized);
    EXPECT_EQ(NvAPI_Initialize(), NVAPI_NVIDIA_DEVICE_NOT_FOUND);
    EXPECT_EQ(NvAPI_D3D_Sleep(device_), NVAPI_NVIDIA_DEVICE_NOT_FOUND);
    // Starts as null so that the check after the failed agsInitialize shows that no context was
    // handed out.
    AGSContext* context = nullptr;
    EXPECT_EQ(agsInitialize(AGS_CURRENT_VERSION, nullptr, &context, nullptr), AGS_NO_AMD_DRIVER_INSTALLED);
    EXPECT_EQ(context, nullptr);
}

TEST_F(UpscaleTest, AScriptedSuperSamplingKitGivesOptimalSizesFeaturesAndEvaluations) {
    NgxScript script;
    // Halves both sides of the output, so 3840 x 2160 gives 1920 x 1080. UltraQuality returns
    // false before the three outputs are written.
    script.optimal = [](unsigned outWidth, unsigned outHeight, int quality, unsigned* width, unsigned* height,
                        float* sharpness) {
        if (quality == NVSDK_NGX_PerfQuality_Value_UltraQuality) return false;
        *width = outWidth / 2;
        *height = outHeight / 2;
        *sharpness = 0.25f;
        return true;
    };
    SetNgxScript(&script);
    const wchar_t* paths[] = {L"/game/dev-only"};
    // The 1 is the number of entries in paths. The same string is looked for below as the record's
    // searchPath.
    const NVSDK_NGX_FeatureCommonInfo info{{paths, 1}, nullptr, {}};
    ASSERT_EQ(NVSDK_NGX_D3D11_Init(42, L".", device_, &info), NVSDK_NGX_Result_Success);
    NVSDK_NGX_Parameter* parameters = nullptr;
    ASSERT_EQ(NVSDK_NGX_D3D11_GetCapabilityParameters(&parameters), NVSDK_NGX_Result_Success);
    int available = 0;
    ASSERT_EQ(parameters->Get("SuperSampling.Available", &available), NVSDK_NGX_Result_Success);
    EXPECT_EQ(available, 1);
    // The kit hands its callback out as a plain void pointer, so the test has to cast it to the
    // function type before calling it. The callback takes nothing but the parameter block: the
    // sizes and quality go in there before the call, and OutWidth and Sharpness are read back from
    // there after it.
    void* callback = nullptr;
    ASSERT_EQ(NVSDK_NGX_Parameter_GetVoidPointer(parameters, "DLSSOptimalSettingsCallback", &callback),
              NVSDK_NGX_Result_Success);
    parameters->Set("Width", 3840u);
    parameters->Set("Height", 2160u);
    parameters->Set("PerfQualityValue", static_cast<int>(NVSDK_NGX_PerfQuality_Value_MaxPerf));
    ASSERT_EQ(reinterpret_cast<PFN_NVSDK_NGX_DLSS_GetOptimalSettingsCallback>(callback)(parameters),
              NVSDK_NGX_Result_Success);
    unsigned int width = 0;
    float sharpness = 0;
    ASSERT_EQ(parameters->Get("OutWidth", &width), NVSDK_NGX_Result_Success);
    EXPECT_EQ(width, 1920u);
    ASSERT_EQ(parameters->Get("Sharpness", &sharpness), NVSDK_NGX_Result_Success);
    EXPECT_FLOAT_EQ(sharpness, 0.25f);

    // The flags go in before CreateFeature and the motion scale only after it, just ahead of the
    // evaluation. The record is then searched for each value in the call that should have carried
    // it, lastCreate for the flags and lastEvaluation for the scale.
    parameters->Set("DLSS.Feature.Create.Flags", 107);
    NVSDK_NGX_Handle* feature = nullptr;
    ASSERT_EQ(NVSDK_NGX_D3D11_CreateFeature(context_, NVSDK_NGX_Feature_SuperSampling, parameters, &feature),
              NVSDK_NGX_Result_Success);
    parameters->Set("MV.Scale.X", -960.0f);
    ASSERT_EQ(NVSDK_NGX_D3D11_EvaluateFeature_C(context_, feature, parameters, nullptr),
              NVSDK_NGX_Result_Success);
    EXPECT_EQ(NVSDK_NGX_D3D11_ReleaseFeature(feature), NVSDK_NGX_Result_Success);
    EXPECT_EQ(NVSDK_NGX_D3D11_Shutdown(), NVSDK_NGX_Result_Success);

    // Taken after Shutdown, so what was recorded has to outlive the kit's own session. A
    // liveFeatures of 0 shows that the one created feature was matched by its release.
    const NgxRecord record = GetNgxRecord();
    EXPECT_EQ(record.applicationId, 42u);
    EXPECT_EQ(record.searchPath, L"/game/dev-only");
    int flags = 0;
    ASSERT_EQ(record.lastCreate.Get("DLSS.Feature.Create.Flags", &flags), NVSDK_NGX_Result_Success);
    EXPECT_EQ(flags, 107);
    float scale = 0;
    ASSERT_EQ(record.lastEvaluation.Get("MV.Scale.X", &scale), NVSDK_NGX_Result_Success);
    EXPECT_FLOAT_EQ(scale, -960.0f);
    EXPECT_EQ(record.liveFeatures, 0);

    // The script is changed and set again after Shutdown, and the next Init has to return the
    // scripted failure as it stands.
    script.initResult = NVSDK_NGX_Result_FAIL_OutOfDate;
    SetNgxScript(&script);
    EXPECT_EQ(NVSDK_NGX_D3D11_Init(42, L".", device_, nullptr), NVSDK_NGX_Result_FAIL_OutOfDate);
}

TEST_F(UpscaleTest, AScriptedDriverAnswersSettingsSleepAndMarkers) {
    NvapiScript script;
    // The global value is 1 and the application's is 0, so each later read shows which of the two
    // profiles answered.
    script.globalSetting = true;
    script.globalValue = 1;
    script.applicationProfile = true;
    script.applicationSetting = true;
    script.applicationValue = 0;
    SetNvapiScript(&script);
    ASSERT_EQ(NvAPI_Initialize(), NVAPI_OK);
    NvDRSSessionHandle session = nullptr;
    ASSERT_EQ(NvAPI_DRS_CreateSession(&session), NVAPI_OK);
    ASSERT_EQ(NvAPI_DRS_LoadSettings(session), NVAPI_OK);
    NvDRSProfileHandle profile = nullptr;
    ASSERT_EQ(NvAPI_DRS_GetCurrentGlobalProfile(session, &profile), NVAPI_OK);
    auto* setting = new NVDRS_SETTING{};
    // The version has to be filled in before the call. The same request is refused further down
    // once this field holds 1.
    setting->version = NVDRS_SETTING_VER;
    ASSERT_EQ(NvAPI_DRS_GetSetting(session, profile, 0x198FFF, setting), NVAPI_OK);
    EXPECT_EQ(setting->u32CurrentValue, 1u);
    auto* application = new NVDRS_APPLICATION{};
    application->version = NVDRS_APPLICATION_VER;
    // A string of 16-bit characters ended by a zero; the record gives it back as u"/g".
    NvAPI_UnicodeString exe = {'/', 'g', 0};
    // Overwrites profile with the application's own handle, so the same setting id now reads 0
    // where the global profile gave 1.
    ASSERT_EQ(NvAPI_DRS_FindApplicationByName(session, exe, &profile, application), NVAPI_OK);
    ASSERT_EQ(NvAPI_DRS_GetSetting(session, profile, 0x198FFF, setting), NVAPI_OK);
    EXPECT_EQ(setting->u32CurrentValue, 0u);
    setting->version = 1; // the wrong structure version
    EXPECT_EQ(NvAPI_DRS_GetSetting(session, profile, 0x198FFF, setting), NVAPI_INCOMPATIBLE_STRUCT_VERSION);
    delete setting;
    delete application;
    ASSERT_EQ(NvAPI_DRS_DestroySession(session), NVAPI_OK);

    // The interval is a whole number of microseconds: 1000000 / 60 truncates to 16666, the value
    // expected in the record below.
    NV_SET_SLEEP_MODE_PARAMS mode{NV_SET_SLEEP_MODE_PARAMS_VER, 1, 0, 1000000 / 60, 1, {}};
    ASSERT_EQ(NvAPI_D3D_SetSleepMode(device_, &mode), NVAPI_OK);
    NV_GET_SLEEP_STATUS_PARAMS status{NV_GET_SLEEP_STATUS_PARAMS_VER, 0, {}};
    ASSERT_EQ(NvAPI_D3D_GetSleepStatus(device_, &status), NVAPI_OK);
    EXPECT_EQ(status.bLowLatencyMode, 1);
    // Both markers carry frame id 7 and are recorded in call order, so index 1 must be the end
    // marker.
    for (NV_LATENCY_MARKER_TYPE type : {RENDERSUBMIT_START, RENDERSUBMIT_END}) {
        NV_LATENCY_MARKER_PARAMS marker{NV_LATENCY_MARKER_PARAMS_VER, 7, type, {}};
        ASSERT_EQ(NvAPI_D3D_SetLatencyMarker(device_, &marker), NVAPI_OK);
    }
    ASSERT_EQ(NvAPI_D3D11_BeginUAVOverlap(context_), NVAPI_OK);
    ASSERT_EQ(NvAPI_D3D11_EndUAVOverlap(context_), NVAPI_OK);
    const NvapiRecord record = GetNvapiRecord();
    EXPECT_EQ(record.applicationLookedUp, u"/g");
    EXPECT_EQ(record.lastSleepMode.minimumIntervalUs, 16666u);
    ASSERT_EQ(record.markers.size(), 2u);
    EXPECT_EQ(record.markers[1].type, RENDERSUBMIT_END);
    EXPECT_EQ(record.markers[1].frameId, 7u);
    EXPECT_EQ(record.overlapBegins, 1);
    // The record was copied before the unload. A kit that was unloaded answers "not initialized"
    // to Sleep, unlike the "device not found" of a machine without the driver.
    EXPECT_EQ(NvAPI_Unload(), NVAPI_OK);
    EXPECT_EQ(NvAPI_D3D_Sleep(device_), NVAPI_API_NOT_INITIALIZED);
}

TEST_F(UpscaleTest, AScriptedExtensionLibraryMakesTheDeviceAndRecordsItsCalls) {
    // A script with its default values is enough for every call in this test to succeed.
    AgsScript script;
    SetAgsScript(&script);
    AGSContext* ags = nullptr;
    AGSGPUInfo info{};
    ASSERT_EQ(agsInitialize(AGS_CURRENT_VERSION, nullptr, &ags, &info), AGS_SUCCESS);
    const d3d11::D3D_FEATURE_LEVEL levels[] = {d3d11::D3D_FEATURE_LEVEL_11_1, d3d11::D3D_FEATURE_LEVEL_11_0};
    // The 2 is the number of entries in levels and must follow that array. Its first entry, 11_1,
    // is the level expected back.
    const AGSDX11DeviceCreationParams creation{nullptr, d3d11::D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels,
                                               2,       d3d11::D3D11_SDK_VERSION,        nullptr};
    AGSDX11ExtensionParams extensions{};
    AGSDX11ReturnedParams returned{};
    ASSERT_EQ(agsDriverExtensionsDX11_CreateDevice(ags, &creation, &extensions, &returned), AGS_SUCCESS);
    EXPECT_EQ(returned.featureLevel, d3d11::D3D_FEATURE_LEVEL_11_1);
    ASSERT_EQ(agsDriverExtensionsDX11_SetMaxAsyncCompileThreadCount(ags, 2), AGS_SUCCESS);
    ASSERT_EQ(agsDriverExtensionsDX11_BeginUAVOverlap(ags, returned.pImmediateContext), AGS_SUCCESS);
    // The returned device and context are separate from the fixture's pair, so the test drops
    // these references itself, before it closes the library context that made them.
    returned.pImmediateContext->Release();
    returned.pDevice->Release();
    ASSERT_EQ(agsDeInitialize(ags), AGS_SUCCESS);
    const AgsRecord record = GetAgsRecord();
    // The literal pins the number that AGS_CURRENT_VERSION passed to agsInitialize, so a change of
    // that macro shows up here.
    EXPECT_EQ(record.requestedVersion, 0x1800001);
    EXPECT_EQ(record.compileThreads, 2u);
    EXPECT_EQ(record.devicesCreated, 1);
    EXPECT_EQ(record.overlapBegins, 1);
}

} // namespace
} // namespace upscale
