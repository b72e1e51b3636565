#include "shim/upscale/ngx.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <type_traits>

namespace upscale {
namespace {

struct Kit {
    std::mutex lock;
    std::unique_ptr<NgxScript> script;
    bool initialized = false;
    NVSDK_NGX_Parameter parameters;
    NgxRecord record;
    unsigned int nextHandle = 1;
    std::set<NVSDK_NGX_Handle*> handles;
};

Kit& GetKit() {
    static Kit* kit = new Kit;
    return *kit;
}

// The kit's usual render-size ratio per performance-quality value.
double UsualRatio(int quality) {
    switch (quality) {
    case NVSDK_NGX_PerfQuality_Value_MaxPerf:
        return 0.5;
    case NVSDK_NGX_PerfQuality_Value_Balanced:
        return 0.58;
    case NVSDK_NGX_PerfQuality_Value_MaxQuality:
        return 2.0 / 3.0;
    case NVSDK_NGX_PerfQuality_Value_UltraPerformance:
        return 1.0 / 3.0;
    case NVSDK_NGX_PerfQuality_Value_UltraQuality:
        return 0.77;
    default:
        return 0.0;
    }
}

// The optimal-settings callback the scripted kit offers in its parameter block.
NVSDK_NGX_Result OptimalSettings(NVSDK_NGX_Parameter* parameters) {
    unsigned int outWidth = 0;
    unsigned int outHeight = 0;
    int quality = -1;
    if (parameters == nullptr || NVSDK_NGX_FAILED(parameters->Get("Width", &outWidth)) ||
        NVSDK_NGX_FAILED(parameters->Get("Height", &outHeight)) ||
        NVSDK_NGX_FAILED(parameters->Get("PerfQualityValue", &quality)))
        return NVSDK_NGX_Result_FAIL_InvalidParameter;
    Kit& kit = GetKit();
    unsigned int width = 0;
    unsigned int height = 0;
    float sharpness = 0.0f;
    std::function<bool(unsigned, unsigned, int, unsigned*, unsigned*, float*)> optimal;
    {
        std::lock_guard guard(kit.lock);
        if (kit.script != nullptr) optimal = kit.script->optimal;
    }
    if (optimal) {
        if (!optimal(outWidth, outHeight, quality, &width, &height, &sharpness)) width = height = 0;
    } else {
        const double ratio = UsualRatio(quality);
        width = static_cast<unsigned int>(std::lround(outWidth * ratio));
        height = static_cast<unsigned int>(std::lround(outHeight * ratio));
    }
    parameters->Set("OutWidth", width);
    parameters->Set("OutHeight", height);
    parameters->Set("Sharpness", sharpness);
    parameters->Set("DLSS.Get.Dynamic.Max.Render.Width", width);
    parameters->Set("DLSS.Get.Dynamic.Max.Render.Height", height);
    parameters->Set("DLSS.Get.Dynamic.Min.Render.Width", width / 2);
    parameters->Set("DLSS.Get.Dynamic.Min.Render.Height", height / 2);
    return NVSDK_NGX_Result_Success;
}

} // namespace

// The parameter block ---------------------------------------------------------------------------

void NVSDK_NGX_Parameter::Set(const char* name, int value) {
    values_[name] = {Kind::kInt, value, static_cast<double>(value), nullptr};
}
void NVSDK_NGX_Parameter::Set(const char* name, unsigned int value) {
    values_[name] = {Kind::kUInt, value, static_cast<double>(value), nullptr};
}
void NVSDK_NGX_Parameter::Set(const char* name, unsigned long long value) {
    values_[name] = {Kind::kULL, static_cast<long long>(value), static_cast<double>(value), nullptr};
}
void NVSDK_NGX_Parameter::Set(const char* name, float value) {
    values_[name] = {Kind::kFloat, static_cast<long long>(value), value, nullptr};
}
void NVSDK_NGX_Parameter::Set(const char* name, double value) {
    values_[name] = {Kind::kDouble, static_cast<long long>(value), value, nullptr};
}
void NVSDK_NGX_Parameter::Set(const char* name, void* value) {
    values_[name] = {Kind::kPointer, 0, 0.0, value};
}
void NVSDK_NGX_Parameter::Set(const char* name, d3d11::ID3D11Resource* value) {
    values_[name] = {Kind::kResource, 0, 0.0, value};
}

template <class T> NVSDK_NGX_Result NVSDK_NGX_Parameter::Read(const char* name, T* out) const {
    if (name == nullptr || out == nullptr) return NVSDK_NGX_Result_FAIL_InvalidParameter;
    auto found = values_.find(name);
    if (found == values_.end()) return NVSDK_NGX_Result_FAIL_InvalidParameter;
    const Value& value = found->second;
    const bool pointer = value.kind == Kind::kPointer || value.kind == Kind::kResource;
    if constexpr (std::is_pointer_v<T>) {
        if (!pointer) return NVSDK_NGX_Result_FAIL_InvalidParameter;
        *out = static_cast<T>(value.pointer);
    } else {
        // Numbers read as any numeric type, as the kit's block converts them.
        if (pointer) return NVSDK_NGX_Result_FAIL_InvalidParameter;
        const bool real = value.kind == Kind::kFloat || value.kind == Kind::kDouble;
        *out = real ? static_cast<T>(value.real) : static_cast<T>(value.integer);
    }
    return NVSDK_NGX_Result_Success;
}

NVSDK_NGX_Result NVSDK_NGX_Parameter::Get(const char* name, int* value) const {
    return Read(name, value);
}
NVSDK_NGX_Result NVSDK_NGX_Parameter::Get(const char* name, unsigned int* value) const {
    return Read(name, value);
}
NVSDK_NGX_Result NVSDK_NGX_Parameter::Get(const char* name, unsigned long long* value) const {
    return Read(name, value);
}
NVSDK_NGX_Result NVSDK_NGX_Parameter::Get(const char* name, float* value) const {
    return Read(name, value);
}
NVSDK_NGX_Result NVSDK_NGX_Parameter::Get(const char* name, double* value) const {
    return Read(name, value);
}
NVSDK_NGX_Result NVSDK_NGX_Parameter::Get(const char* name, void** value) const {
    return Read(name, value);
}
NVSDK_NGX_Result NVSDK_NGX_Parameter::Get(const char* name, d3d11::ID3D11Resource** value) const {
    return Read(name, value);
}

void NVSDK_NGX_Parameter_SetI(NVSDK_NGX_Parameter* parameters, const char* name, int value) {
    if (parameters != nullptr) parameters->Set(name, value);
}
void NVSDK_NGX_Parameter_SetUI(NVSDK_NGX_Parameter* parameters, const char* name, unsigned int value) {
    if (parameters != nullptr) parameters->Set(name, value);
}
void NVSDK_NGX_Parameter_SetF(NVSDK_NGX_Parameter* parameters, const char* name, float value) {
    if (parameters != nullptr) parameters->Set(name, value);
}
void NVSDK_NGX_Parameter_SetULL(NVSDK_NGX_Parameter* parameters, const char* name, unsigned long long value) {
    if (parameters != nullptr) parameters->Set(name, value);
}
void NVSDK_NGX_Parameter_SetD3d11Resource(NVSDK_NGX_Parameter* parameters, const char* name,
                                          d3d11::ID3D11Resource* value) {
    if (parameters != nullptr) parameters->Set(name, value);
}
NVSDK_NGX_Result NVSDK_NGX_Parameter_GetI(NVSDK_NGX_Parameter* parameters, const char* name, int* value) {
    return parameters != nullptr ? parameters->Get(name, value) : NVSDK_NGX_Result_FAIL_InvalidParameter;
}
NVSDK_NGX_Result NVSDK_NGX_Parameter_GetUI(NVSDK_NGX_Parameter* parameters, const char* name,
                                           unsigned int* value) {
    return parameters != nullptr ? parameters->Get(name, value) : NVSDK_NGX_Result_FAIL_InvalidParameter;
}
NVSDK_NGX_Result NVSDK_NGX_Parameter_GetF(NVSDK_NGX_Parameter* parameters, const char* name, float* value) {
    return parameters != nullptr ? parameters->Get(name, value) : NVSDK_NGX_Result_FAIL_InvalidParameter;
}
NVSDK_NGX_Result NVSDK_NGX_Parameter_GetVoidPointer(NVSDK_NGX_Parameter* parameters, const char* name,
                                                    void** value) {
    return parameters != nullptr ? parameters->Get(name, value) : NVSDK_NGX_Result_FAIL_InvalidParameter;
}

// The kit ---------------------------------------------------------------------------------------

NVSDK_NGX_Result NVSDK_NGX_D3D11_Init(unsigned long long applicationId, const wchar_t*,
                                      d3d11::ID3D11Device* device,
                                      const NVSDK_NGX_FeatureCommonInfo* featureInfo, NVSDK_NGX_Version) {
    Kit& kit = GetKit();
    std::lock_guard guard(kit.lock);
    ++kit.record.initCalls;
    kit.record.applicationId = applicationId;
    if (featureInfo != nullptr && featureInfo->PathListInfo.Length > 0 &&
        featureInfo->PathListInfo.Path != nullptr && featureInfo->PathListInfo.Path[0] != nullptr)
        kit.record.searchPath = featureInfo->PathListInfo.Path[0];
    if (kit.script == nullptr) return NVSDK_NGX_Result_FAIL_FeatureNotSupported;
    if (device == nullptr) return NVSDK_NGX_Result_FAIL_InvalidParameter;
    if (NVSDK_NGX_FAILED(kit.script->initResult)) return kit.script->initResult;
    kit.initialized = true;
    kit.parameters.Reset();
    kit.parameters.Set("SuperSampling.Available", kit.script->available);
    kit.parameters.Set("SuperSampling.NeedsUpdatedDriver", kit.script->needsUpdatedDriver);
    if (kit.script->optimalSettingsCallback)
        kit.parameters.Set("DLSSOptimalSettingsCallback", reinterpret_cast<void*>(&OptimalSettings));
    return NVSDK_NGX_Result_Success;
}

NVSDK_NGX_Result NVSDK_NGX_D3D11_Shutdown() {
    Kit& kit = GetKit();
    std::lock_guard guard(kit.lock);
    ++kit.record.shutdownCalls;
    if (!kit.initialized) return NVSDK_NGX_Result_FAIL_NotInitialized;
    kit.initialized = false;
    return NVSDK_NGX_Result_Success;
}

NVSDK_NGX_Result NVSDK_NGX_D3D11_GetCapabilityParameters(NVSDK_NGX_Parameter** parameters) {
    Kit& kit = GetKit();
    std::lock_guard guard(kit.lock);
    if (parameters == nullptr) return NVSDK_NGX_Result_FAIL_InvalidParameter;
    *parameters = nullptr;
    if (!kit.initialized) return NVSDK_NGX_Result_FAIL_NotInitialized;
    if (!kit.script->capabilityParameters) return NVSDK_NGX_Result_FAIL_OutOfDate;
    *parameters = &kit.parameters;
    return NVSDK_NGX_Result_Success;
}

NVSDK_NGX_Result NVSDK_NGX_D3D11_GetParameters(NVSDK_NGX_Parameter** parameters) {
    Kit& kit = GetKit();
    std::lock_guard guard(kit.lock);
    if (parameters == nullptr) return NVSDK_NGX_Result_FAIL_InvalidParameter;
    *parameters = nullptr;
    if (!kit.initialized) return NVSDK_NGX_Result_FAIL_NotInitialized;
    *parameters = &kit.parameters;
    return NVSDK_NGX_Result_Success;
}

NVSDK_NGX_Result NVSDK_NGX_D3D11_CreateFeature(d3d11::ID3D11DeviceContext* context, NVSDK_NGX_Feature feature,
                                               NVSDK_NGX_Parameter* parameters, NVSDK_NGX_Handle** handle) {
    Kit& kit = GetKit();
    std::lock_guard guard(kit.lock);
    ++kit.record.createCalls;
    if (handle != nullptr) *handle = nullptr;
    if (!kit.initialized) return NVSDK_NGX_Result_FAIL_NotInitialized;
    if (feature != NVSDK_NGX_Feature_SuperSampling) return NVSDK_NGX_Result_FAIL_FeatureNotSupported;
    if (context == nullptr || parameters == nullptr || handle == nullptr)
        return NVSDK_NGX_Result_FAIL_InvalidParameter;
    kit.record.lastCreate = *parameters;
    if (NVSDK_NGX_FAILED(kit.script->createResult)) return kit.script->createResult;
    *handle = new NVSDK_NGX_Handle{kit.nextHandle++};
    kit.handles.insert(*handle);
    kit.record.liveFeatures = static_cast<int>(kit.handles.size());
    return NVSDK_NGX_Result_Success;
}

NVSDK_NGX_Result NVSDK_NGX_D3D11_ReleaseFeature(NVSDK_NGX_Handle* handle) {
    Kit& kit = GetKit();
    std::lock_guard guard(kit.lock);
    ++kit.record.releaseCalls;
    if (handle == nullptr) return NVSDK_NGX_Result_FAIL_InvalidParameter;
    if (kit.handles.erase(handle) == 0) return NVSDK_NGX_Result_FAIL_FeatureNotFound;
    delete handle;
    kit.record.liveFeatures = static_cast<int>(kit.handles.size());
    return NVSDK_NGX_Result_Success;
}

NVSDK_NGX_Result NVSDK_NGX_D3D11_EvaluateFeature_C(d3d11::ID3D11DeviceContext* context,
                                                   const NVSDK_NGX_Handle* handle,
                                                   const NVSDK_NGX_Parameter* parameters,
                                                   PFN_NVSDK_NGX_ProgressCallback_C) {
    Kit& kit = GetKit();
    std::lock_guard guard(kit.lock);
    ++kit.record.evaluateCalls;
    if (!kit.initialized) return NVSDK_NGX_Result_FAIL_NotInitialized;
    if (context == nullptr || parameters == nullptr || handle == nullptr)
        return NVSDK_NGX_Result_FAIL_InvalidParameter;
    if (kit.handles.count(const_cast<NVSDK_NGX_Handle*>(handle)) == 0)
        return NVSDK_NGX_Result_FAIL_FeatureNotFound;
    kit.record.lastEvaluation = *parameters;
    return kit.script->evaluateResult;
}

void SetNgxScript(const NgxScript* script) {
    Kit& kit = GetKit();
    std::lock_guard guard(kit.lock);
    kit.script = script != nullptr ? std::make_unique<NgxScript>(*script) : nullptr;
    kit.initialized = false;
    kit.parameters.Reset();
    kit.record = {};
    for (NVSDK_NGX_Handle* handle : kit.handles) delete handle;
    kit.handles.clear();
}

NgxRecord GetNgxRecord() {
    Kit& kit = GetKit();
    std::lock_guard guard(kit.lock);
    return kit.record;
}

} // namespace upscale
