/*
 * Turns each reporter operation into a look-up by name, a call through a typed function pointer
 * and a BrxResult. No entry point is kept between calls, so each operation checks again that the
 * library is loaded. A missing library, a missing function and a refused call come back in the
 * same form and differ only in their message.
 */
#include "app/boot/brx_client.h"

namespace {

using StartHandler = int (*)(const char*, const char*, const char*, const char*, const char*, const char*,
                             const char* const*, uint64_t, uint64_t, uint64_t, uint64_t, bool (*)(), uint64_t,
                             int32_t);
using NotifyHandler = int (*)(const void*);
using AddMemoryRegion = int (*)(const void*, uint64_t);
using AddUserData = int (*)(const char*, const char*);
using CancelHandler = int (*)();

constexpr int32_t kStartCount = 40;

// The entry point of the loaded library, or the message that says why there is none.
template <class F>
F EntryPoint(const char* name, const char* notLoaded, const char* missing, BrxResult* failure) {
    const BrxLibrary& library = BrxLibrary::Get();
    if (!library.IsLoaded()) {
        *failure = BrxResult{false, notLoaded};
        return nullptr;
    }
    // Nothing checks this cast: F has to match the signature the library really exports under that
    // name.
    auto entry = reinterpret_cast<F>(library.GetProcAddress(name));
    // `failure` is written only when the returned pointer is null, so callers test the pointer
    // first and read the result only then.
    if (entry == nullptr) *failure = BrxResult{false, missing};
    return entry;
}

// The library answers nonzero for success: 1 becomes {true, ""}, 0 becomes {false, failed}. The
// text is handed on as a pointer, which is why the callers pass string literals.
BrxResult Answer(int result, const char* failed) {
    return result != 0 ? BrxResult{true, ""} : BrxResult{false, failed};
}

} // namespace

BrxResult BrxClient::startHandler(const BrxStartArguments& a) {
    BrxResult failure{};
    // A missing library is reported here as a failed load; the other operations say that
    // startHandler must come first.
    auto start =
        EntryPoint<StartHandler>("brx_start_handler", "LoadLibrary() failed to load 'brx-client.dll'",
                                 "GetProcAddress() failed on function 'brx_start_handler'", &failure);
    if (start == nullptr) return failure;
    // Arguments go by position, so their order must follow StartHandler. The zeros fill parameters
    // for which BrxStartArguments has no field.
    return Answer(start(a.libraryFolder, a.dumpFolder, a.uploadUrl, a.locale, a.productName, a.iconFile,
                        a.attachments, 0, 0, 0, 0, a.crashCallback, 0, kStartCount),
                  "BrxClient::startHandler() failed");
}

BrxResult BrxClient::notifyHandler(const win32::EXCEPTION_POINTERS* exceptionPointers) {
    BrxResult failure{};
    auto notify = EntryPoint<NotifyHandler>(
        "brx_notify_handler", "BrxClient::notifyHandler() failed - startHandler() must be called first",
        "GetProcAddress() failed on function 'brx_notify_handler'", &failure);
    if (notify == nullptr) return failure;
    // The pointer crosses as const void*, so the compiler cannot check that the library reads the
    // same structure.
    return Answer(notify(exceptionPointers), "BrxClient::notifyHandler() failed");
}

BrxResult BrxClient::addMemoryRegion(const void* address, uint64_t size) {
    BrxResult failure{};
    auto add = EntryPoint<AddMemoryRegion>(
        "brx_add_memory_region", "BrxClient::addMemoryRegion() failed - startHandler() must be called first",
        "GetProcAddress() failed on function 'brx_add_memory_region'", &failure);
    if (add == nullptr) return failure;
    // A zero from the library is the only refusal seen here; the address and size are passed on
    // unchanged.
    return Answer(add(address, size), "BrxClient::brxAddMemoryRegion() failed");
}

BrxResult BrxClient::addUserData(const char* key, const char* value) {
    BrxResult failure{};
    auto add = EntryPoint<AddUserData>(
        "brx_add_user_data", "BrxClient::addUserData() failed - startHandler() must be called first",
        "GetProcAddress() failed on function 'brx_add_user_data'", &failure);
    if (add == nullptr) return failure;
    return Answer(add(key, value), "BrxClient::brxAddUserData() failed");
}

BrxResult BrxClient::cancelHandler() {
    BrxResult failure{};
    auto cancel = EntryPoint<CancelHandler>(
        "brx_cancel_handler", "BrxClient::cancelHandler() failed - startHandler() must be called first",
        "GetProcAddress() failed on function 'brx_cancel_handler'", &failure);
    if (cancel == nullptr) return failure;
    // The library itself stays loaded, so later operations still find their entry points.
    return Answer(cancel(), "BrxClient::cancelHandler() failed");
}
