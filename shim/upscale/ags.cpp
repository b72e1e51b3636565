#include "shim/upscale/ags.h"

#include <memory>
#include <mutex>

namespace upscale {

struct AGSContext {
    int version;
};

namespace {

struct AgsDriver {
    std::mutex lock;
    std::unique_ptr<AgsScript> script;
    AgsRecord record;
};

AgsDriver& GetAgsDriver() {
    static AgsDriver* driver = new AgsDriver;
    return *driver;
}

} // namespace

AGSReturnCode agsInitialize(int agsVersion, const AGSConfiguration*, AGSContext** context,
                            AGSGPUInfo* gpuInfo) {
    AgsDriver& driver = GetAgsDriver();
    std::lock_guard guard(driver.lock);
    ++driver.record.initializeCalls;
    driver.record.requestedVersion = agsVersion;
    if (context == nullptr) return AGS_INVALID_ARGS;
    *context = nullptr;
    if (driver.script == nullptr) return AGS_NO_AMD_DRIVER_INSTALLED;
    if (driver.script->initialize != AGS_SUCCESS) return driver.script->initialize;
    if (gpuInfo != nullptr) *gpuInfo = {6, 0, 1, 1, "headless", "headless", 0, nullptr};
    *context = new AGSContext{agsVersion};
    return AGS_SUCCESS;
}

AGSReturnCode agsDeInitialize(AGSContext* context) {
    AgsDriver& driver = GetAgsDriver();
    std::lock_guard guard(driver.lock);
    ++driver.record.deinitializeCalls;
    if (context == nullptr) return AGS_INVALID_ARGS;
    delete context;
    return AGS_SUCCESS;
}

AGSReturnCode agsDriverExtensionsDX11_CreateDevice(AGSContext* context,
                                                   const AGSDX11DeviceCreationParams* creation,
                                                   const AGSDX11ExtensionParams*,
                                                   AGSDX11ReturnedParams* returned) {
    {
        AgsDriver& driver = GetAgsDriver();
        std::lock_guard guard(driver.lock);
        if (context == nullptr || creation == nullptr || returned == nullptr) return AGS_INVALID_ARGS;
        *returned = {};
        if (driver.script->createDevice != AGS_SUCCESS) return driver.script->createDevice;
    }
    d3d11::D3D_FEATURE_LEVEL level{};
    const dxgi::HRESULT result = d3d11::D3D11CreateDevice(
        creation->pAdapter, creation->DriverType, creation->Software, creation->Flags,
        creation->pFeatureLevels, creation->FeatureLevels, creation->SDKVersion, &returned->pDevice, &level,
        &returned->pImmediateContext);
    if (dxgi::FAILED(result)) return AGS_DX_FAILURE;
    returned->featureLevel = level;
    AgsDriver& driver = GetAgsDriver();
    std::lock_guard guard(driver.lock);
    ++driver.record.devicesCreated;
    return AGS_SUCCESS;
}

AGSReturnCode agsDriverExtensionsDX11_SetMaxAsyncCompileThreadCount(AGSContext* context, unsigned int count) {
    AgsDriver& driver = GetAgsDriver();
    std::lock_guard guard(driver.lock);
    if (context == nullptr) return AGS_INVALID_ARGS;
    driver.record.compileThreads = count;
    return AGS_SUCCESS;
}

AGSReturnCode agsDriverExtensionsDX11_BeginUAVOverlap(AGSContext* context,
                                                      d3d11::ID3D11DeviceContext* dxContext) {
    AgsDriver& driver = GetAgsDriver();
    std::lock_guard guard(driver.lock);
    if (context == nullptr || dxContext == nullptr) return AGS_INVALID_ARGS;
    ++driver.record.overlapBegins;
    return AGS_SUCCESS;
}

AGSReturnCode agsDriverExtensionsDX11_EndUAVOverlap(AGSContext* context,
                                                    d3d11::ID3D11DeviceContext* dxContext) {
    AgsDriver& driver = GetAgsDriver();
    std::lock_guard guard(driver.lock);
    if (context == nullptr || dxContext == nullptr) return AGS_INVALID_ARGS;
    ++driver.record.overlapEnds;
    return AGS_SUCCESS;
}

void SetAgsScript(const AgsScript* script) {
    AgsDriver& driver = GetAgsDriver();
    std::lock_guard guard(driver.lock);
    driver.script = script != nullptr ? std::make_unique<AgsScript>(*script) : nullptr;
    driver.record = {};
}

AgsRecord GetAgsRecord() {
    AgsDriver& driver = GetAgsDriver();
    std::lock_guard guard(driver.lock);
    return driver.record;
}

} // namespace upscale
