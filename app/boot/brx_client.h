// The crash-reporter client's operations over the library the holder loaded (BrxLibrary):
// each looks its entry point up by name when called and answers {ok, message}. A library that
// is missing, an entry point that is missing or a call that fails is reported and the game goes
// on without a report.
#pragma once

#include "core/system/process.h"
#include "shim/win32/unwind.h"

#include <cstdint>

/// The arguments of brx_start_handler, in the library's order.
struct BrxStartArguments {
    const char* libraryFolder;
    const char* dumpFolder;
    const char* uploadUrl; // "" uploads nothing
    const char* locale;
    const char* productName;
    const char* iconFile;
    const char* const* attachments; // ended by an empty entry
    bool (*crashCallback)();
};

class BrxClient {
public:
    /// Loads nothing: the library must already be loaded by the holder.
    static BrxResult startHandler(const BrxStartArguments& arguments);
    static BrxResult notifyHandler(const win32::EXCEPTION_POINTERS* exceptionPointers);
    static BrxResult addMemoryRegion(const void* address, uint64_t size);
    static BrxResult addUserData(const char* key, const char* value);
    static BrxResult cancelHandler();
};
