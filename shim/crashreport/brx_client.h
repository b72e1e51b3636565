// The crash-reporter client library: a small shared library the engine loads at run time
// and reaches only through these five C entry points. It keeps user data and memory
// regions in fixed tables and, when notified, writes a report into the dump folder it was
// started with. It uploads nothing: its reports stay in that folder.
// Every entry point is async-signal-safe (no allocation, no stdio, no blocking lock); a
// call that finds another call in progress fails instead of waiting.
#pragma once

#include <cstdint>

#define BRX_EXPORT extern "C" __attribute__((visibility("default")))

/// Called first when a report is made; its answer is not used.
typedef bool (*BrxCrashCallback)(void);

/// Starts the handler with, in this order: the library folder, the dump folder (made with mode
/// 0700 when missing), the upload address (empty: nothing is uploaded), the locale, the product
/// name, the icon file, the files to attach (ended by an empty entry), four values kept for the
/// library, the crash callback, one more value and a count. 1 on success; 0 without a dump
/// folder or when it cannot be made.
BRX_EXPORT int brx_start_handler(const char* libraryFolder, const char* dumpFolder, const char* uploadUrl,
                                 const char* locale, const char* productName, const char* iconFile,
                                 const char* const* attachments, uint64_t reserved0, uint64_t reserved1,
                                 uint64_t reserved2, uint64_t reserved3, BrxCrashCallback callback,
                                 uint64_t reserved4, int32_t count);
/// Runs the crash callback and writes a report of the user data and the memory regions (their
/// bytes in files beside it, each readable by its owner only). `exceptionPointers` is the
/// crash's record and context, or null. 1 on success; 0 when the handler is not started or a
/// file cannot be written.
BRX_EXPORT int brx_notify_handler(const void* exceptionPointers);
/// Adds a region whose bytes go with the next report (at most 16 regions of 16 MiB each;
/// unreadable bytes are skipped, never faulted on). 1 on success, 0 when full or invalid.
BRX_EXPORT int brx_add_memory_region(const void* address, uint64_t size);
/// Adds or replaces a key (up to 63 bytes) with its value (up to 255 bytes, cut beyond);
/// at most 64 keys. 1 on success, 0 when full or invalid.
BRX_EXPORT int brx_add_user_data(const char* key, const char* value);
/// Stops the handler and forgets the user data and regions. 1 when it was started.
BRX_EXPORT int brx_cancel_handler(void);
