/*
 * Answers the driver calls from one process-wide state block: an optional scripted driver, an
 * initialised flag and a record of what callers passed. Each entry point takes the block's lock,
 * and most then ask Ready for a status before looking at their arguments, so a missing driver wins
 * over a bad pointer. SetNvapiScript installs a copy of the script and clears the flag and the
 * record, so it has to come first, then NvAPI_Initialize, then the other calls. Counts and values
 * gather in the record, which GetNvapiRecord hands out as a snapshot.
 */
#include "shim/upscale/nvapi.h"

#include <memory>
#include <mutex>

namespace upscale {
namespace {

// Sessions and profiles are tokens; only their presence matters.
NvDRSSessionHandle const kSession = reinterpret_cast<NvDRSSessionHandle>(uintptr_t{0x5E55});
NvDRSProfileHandle const kGlobalProfile = reinterpret_cast<NvDRSProfileHandle>(uintptr_t{0x61B});
// Must differ from kGlobalProfile: NvAPI_DRS_GetSetting tells the two profiles apart by comparing
// these values. They are compared and never dereferenced.
NvDRSProfileHandle const kApplicationProfile = reinterpret_cast<NvDRSProfileHandle>(uintptr_t{0xA99});

// All fields below the mutex are read and written only with it held. A null script stands for a
// machine without the driver.
struct NvapiDriver {
    std::mutex lock;
    std::unique_ptr<NvapiScript> script;
    bool initialized = false;
    NvapiRecord record;
};

// The object is allocated once and never deleted, so a call made from another static object's
// destructor at exit still finds a live mutex.
NvapiDriver& GetNvapiDriver() {
    static NvapiDriver* driver = new NvapiDriver;
    return *driver;
}

// The status of a call that needs the interface initialised.
NvAPI_Status Ready(const NvapiDriver& driver) {
    // Checked before the flag, so without a script the answer is "no device" and not "not
    // initialised". Callers hold the lock already; the mutex is not recursive, so Ready must not
    // take it.
    if (driver.script == nullptr) return NVAPI_NVIDIA_DEVICE_NOT_FOUND;
    return driver.initialized ? NVAPI_OK : NVAPI_API_NOT_INITIALIZED;
}

} // namespace

NvAPI_Status NvAPI_Initialize() {
    NvapiDriver& driver = GetNvapiDriver();
    std::lock_guard guard(driver.lock);
    // Counted before any check, so failed attempts show up in the record too.
    ++driver.record.initializeCalls;
    if (driver.script == nullptr) return NVAPI_NVIDIA_DEVICE_NOT_FOUND;
    // A scripted failure returns before the flag is set, so later calls keep answering
    // NVAPI_API_NOT_INITIALIZED.
    if (driver.script->initialize != NVAPI_OK) return driver.script->initialize;
    driver.initialized = true;
    return NVAPI_OK;
}

NvAPI_Status NvAPI_Unload() {
    NvapiDriver& driver = GetNvapiDriver();
    std::lock_guard guard(driver.lock);
    ++driver.record.unloadCalls;
    // Read before the flag is cleared; the other way round, a proper unload would report
    // NVAPI_API_NOT_INITIALIZED. Initialisation is a flag and not a count, so one unload undoes
    // several NvAPI_Initialize calls.
    const NvAPI_Status status = Ready(driver);
    driver.initialized = false;
    return status;
}

NvAPI_Status NvAPI_DRS_CreateSession(NvDRSSessionHandle* session) {
    NvapiDriver& driver = GetNvapiDriver();
    std::lock_guard guard(driver.lock);
    // Here the pointer is tested before Ready, so null gives NVAPI_INVALID_ARGUMENT even without a
    // driver.
    if (session == nullptr) return NVAPI_INVALID_ARGUMENT;
    const NvAPI_Status status = Ready(driver);
    if (status != NVAPI_OK) return status;
    ++driver.record.openSessions;
    *session = kSession;
    return NVAPI_OK;
}

NvAPI_Status NvAPI_DRS_DestroySession(NvDRSSessionHandle session) {
    NvapiDriver& driver = GetNvapiDriver();
    std::lock_guard guard(driver.lock);
    // Ready is not consulted, so a session can still be destroyed after NvAPI_Unload. Every
    // session shares one token, so only the open count tells how many remain.
    if (session != kSession) return NVAPI_INVALID_HANDLE;
    --driver.record.openSessions;
    return NVAPI_OK;
}

NvAPI_Status NvAPI_DRS_LoadSettings(NvDRSSessionHandle session) {
    NvapiDriver& driver = GetNvapiDriver();
    std::lock_guard guard(driver.lock);
    const NvAPI_Status status = Ready(driver);
    if (status != NVAPI_OK) return status;
    return session == kSession ? NVAPI_OK : NVAPI_INVALID_HANDLE;
}

NvAPI_Status NvAPI_DRS_GetCurrentGlobalProfile(NvDRSSessionHandle session, NvDRSProfileHandle* profile) {
    NvapiDriver& driver = GetNvapiDriver();
    std::lock_guard guard(driver.lock);
    const NvAPI_Status status = Ready(driver);
    if (status != NVAPI_OK) return status;
    if (session != kSession || profile == nullptr) return NVAPI_INVALID_ARGUMENT;
    *profile = kGlobalProfile;
    return NVAPI_OK;
}

NvAPI_Status NvAPI_DRS_FindApplicationByName(NvDRSSessionHandle session, const NvAPI_UnicodeString name,
                                             NvDRSProfileHandle* profile, NVDRS_APPLICATION* application) {
    NvapiDriver& driver = GetNvapiDriver();
    std::lock_guard guard(driver.lock);
    const NvAPI_Status status = Ready(driver);
    if (status != NVAPI_OK) return status;
    if (session != kSession || name == nullptr || profile == nullptr || application == nullptr)
        return NVAPI_INVALID_ARGUMENT;
    // The caller has to fill in the version before the call. Beyond this check the structure is
    // neither read nor written; the result is the profile handle alone.
    if (application->version != NVDRS_APPLICATION_VER) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
    // Dropping the earlier name keeps just the latest lookup. It is recorded before the profile
    // test, so a lookup that finds nothing can still be inspected.
    driver.record.applicationLookedUp.clear();
    // Stops at the terminator or after 2048 units, so a name that fills the whole array without a
    // terminator is not read past its end.
    for (size_t i = 0; i < NVAPI_UNICODE_STRING_MAX && name[i] != 0; ++i)
        driver.record.applicationLookedUp.push_back(static_cast<char16_t>(name[i]));
    if (!driver.script->applicationProfile) return NVAPI_EXECUTABLE_NOT_FOUND;
    *profile = kApplicationProfile;
    return NVAPI_OK;
}

NvAPI_Status NvAPI_DRS_GetSetting(NvDRSSessionHandle session, NvDRSProfileHandle profile, NvU32 settingId,
                                  NVDRS_SETTING* setting) {
    NvapiDriver& driver = GetNvapiDriver();
    std::lock_guard guard(driver.lock);
    const NvAPI_Status status = Ready(driver);
    if (status != NVAPI_OK) return status;
    if (session != kSession || setting == nullptr) return NVAPI_INVALID_ARGUMENT;
    if (setting->version != NVDRS_SETTING_VER) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
    const NvapiScript& script = *driver.script;
    // A scripted id of 0 matches every request. With a scripted id of 5, asking for 5 goes on and
    // asking for 7 ends in NVAPI_SETTING_NOT_FOUND.
    const bool wanted = script.settingId == 0 || script.settingId == settingId;
    const bool global = profile == kGlobalProfile;
    // An unknown profile is rejected before the lookup result is used, so a bad handle is never
    // reported as a missing setting.
    if (!global && profile != kApplicationProfile) return NVAPI_INVALID_HANDLE;
    // Each profile has its own presence flag; a setting missing from the application profile does
    // not fall back to the global one. The caller's structure is left untouched on this path.
    if (!wanted || !(global ? script.globalSetting : script.applicationSetting))
        return NVAPI_SETTING_NOT_FOUND;
    setting->settingId = settingId;
    setting->settingType = NVDRS_DWORD_TYPE;
    setting->settingLocation = global ? NVDRS_GLOBAL_PROFILE_LOCATION : NVDRS_CURRENT_PROFILE_LOCATION;
    // Only the DWORD member of the union is written, matching the type set above. The name and the
    // predefined value keep whatever the caller had there.
    setting->u32CurrentValue = global ? script.globalValue : script.applicationValue;
    return NVAPI_OK;
}

NvAPI_Status NvAPI_D3D_SetSleepMode(dxgi::IUnknown* device, NV_SET_SLEEP_MODE_PARAMS* parameters) {
    NvapiDriver& driver = GetNvapiDriver();
    std::lock_guard guard(driver.lock);
    const NvAPI_Status status = Ready(driver);
    if (status != NVAPI_OK) return status;
    if (device == nullptr || parameters == nullptr) return NVAPI_INVALID_ARGUMENT;
    if (parameters->version != NV_SET_SLEEP_MODE_PARAMS_VER) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
    ++driver.record.sleepModeCalls;
    // The whole structure is copied, so boost, interval and marker use can be checked later
    // although nothing here acts on them.
    driver.record.lastSleepMode = *parameters;
    // Changes the driver's own copy of the script, so NvAPI_D3D_GetSleepStatus reports the mode
    // last set while the caller's script object stays as it was.
    driver.script->lowLatencyMode = parameters->bLowLatencyMode != 0;
    return NVAPI_OK;
}

NvAPI_Status NvAPI_D3D_Sleep(dxgi::IUnknown* device) {
    NvapiDriver& driver = GetNvapiDriver();
    std::lock_guard guard(driver.lock);
    const NvAPI_Status status = Ready(driver);
    if (status != NVAPI_OK) return status;
    if (device == nullptr) return NVAPI_INVALID_ARGUMENT;
    // Returns at once without waiting; just the count shows that the call was made.
    ++driver.record.sleepCalls;
    return NVAPI_OK;
}

NvAPI_Status NvAPI_D3D_GetSleepStatus(dxgi::IUnknown* device, NV_GET_SLEEP_STATUS_PARAMS* parameters) {
    NvapiDriver& driver = GetNvapiDriver();
    std::lock_guard guard(driver.lock);
    const NvAPI_Status status = Ready(driver);
    if (status != NVAPI_OK) return status;
    if (device == nullptr || parameters == nullptr) return NVAPI_INVALID_ARGUMENT;
    if (parameters->version != NV_GET_SLEEP_STATUS_PARAMS_VER) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
    parameters->bLowLatencyMode = driver.script->lowLatencyMode ? 1 : 0;
    return NVAPI_OK;
}

NvAPI_Status NvAPI_D3D_SetLatencyMarker(dxgi::IUnknown* device, NV_LATENCY_MARKER_PARAMS* parameters) {
    NvapiDriver& driver = GetNvapiDriver();
    std::lock_guard guard(driver.lock);
    const NvAPI_Status status = Ready(driver);
    if (status != NVAPI_OK) return status;
    if (device == nullptr || parameters == nullptr) return NVAPI_INVALID_ARGUMENT;
    if (parameters->version != NV_LATENCY_MARKER_PARAMS_VER) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
    // Markers are kept in call order and accumulate until the next SetNvapiScript. Neither their
    // order nor their pairing is checked.
    driver.record.markers.push_back({parameters->frameID, parameters->markerType});
    return NVAPI_OK;
}

NvAPI_Status NvAPI_D3D_GetLatency(dxgi::IUnknown* device, NV_LATENCY_RESULT_PARAMS* parameters) {
    NvapiDriver& driver = GetNvapiDriver();
    std::lock_guard guard(driver.lock);
    const NvAPI_Status status = Ready(driver);
    if (status != NVAPI_OK) return status;
    if (device == nullptr || parameters == nullptr) return NVAPI_INVALID_ARGUMENT;
    if (parameters->version != NV_LATENCY_RESULT_PARAMS_VER) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
    ++driver.record.latencyQueries;
    // The newest report is the last one; earlier ones count down from it.
    for (size_t i = 0; i < 64; ++i) {
        // Clears the times and reserved bytes, so a report carries nothing but its frame id.
        parameters->frameReport[i] = {};
        const NvU64 back = 63 - i;
        // With latencyFrame 100, entry 0 gets 37 and entry 63 gets 100. With latencyFrame 10,
        // entries 0 to 53 get 0 and entry 54 gets 1; the comparison keeps the unsigned subtraction
        // from wrapping.
        parameters->frameReport[i].frameID =
            driver.script->latencyFrame >= back ? driver.script->latencyFrame - back : 0;
    }
    return NVAPI_OK;
}

NvAPI_Status NvAPI_D3D11_BeginUAVOverlap(dxgi::IUnknown* deviceOrContext) {
    NvapiDriver& driver = GetNvapiDriver();
    std::lock_guard guard(driver.lock);
    const NvAPI_Status status = Ready(driver);
    if (status != NVAPI_OK) return status;
    if (deviceOrContext == nullptr) return NVAPI_INVALID_ARGUMENT;
    // Begins and ends are counted separately and not matched here; comparing the two counts shows
    // whether they balance.
    ++driver.record.overlapBegins;
    return NVAPI_OK;
}

NvAPI_Status NvAPI_D3D11_EndUAVOverlap(dxgi::IUnknown* deviceOrContext) {
    NvapiDriver& driver = GetNvapiDriver();
    std::lock_guard guard(driver.lock);
    const NvAPI_Status status = Ready(driver);
    if (status != NVAPI_OK) return status;
    if (deviceOrContext == nullptr) return NVAPI_INVALID_ARGUMENT;
    ++driver.record.overlapEnds;
    return NVAPI_OK;
}

void SetNvapiScript(const NvapiScript* script) {
    NvapiDriver& driver = GetNvapiDriver();
    std::lock_guard guard(driver.lock);
    // Copies the script, so the caller may change or destroy its own afterwards. Passing null
    // removes the driver.
    driver.script = script != nullptr ? std::make_unique<NvapiScript>(*script) : nullptr;
    driver.initialized = false;
    // A new script starts with an empty record, so read the old one with GetNvapiRecord before
    // switching.
    driver.record = {};
}

NvapiRecord GetNvapiRecord() {
    NvapiDriver& driver = GetNvapiDriver();
    std::lock_guard guard(driver.lock);
    // The copy is complete before the guard releases the lock, so the snapshot is consistent and
    // later calls do not change it.
    return driver.record;
}

} // namespace upscale
