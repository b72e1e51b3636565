// The crash-reporter client library: a small shared library the engine loads at run time
// and reaches only through these five C entry points. It keeps user data and memory
// regions in fixed tables and, when notified, writes a report under "./.crashdata".
// Every entry point is async-signal-safe (no allocation, no stdio, no blocking lock); a
// call that finds another call in progress fails instead of waiting.
#pragma once

#include <cstdint>

#define BRX_EXPORT extern "C" __attribute__((visibility("default")))

/// Starts the handler: creates "./.crashdata" when missing. 1 on success, 0 on failure.
BRX_EXPORT int brx_start_handler(void);
/// Writes a report of the user data and the memory regions (their bytes in files beside it).
/// 1 on success; 0 when the handler is not started or a file cannot be written.
BRX_EXPORT int brx_notify_handler(void);
/// Adds a region whose bytes go with the next report (at most 16 regions of 16 MiB each;
/// unreadable bytes are skipped, never faulted on). 1 on success, 0 when full or invalid.
BRX_EXPORT int brx_add_memory_region(const void* address, uint64_t size);
/// Adds or replaces a key (up to 63 bytes) with its value (up to 255 bytes, cut beyond);
/// at most 64 keys. 1 on success, 0 when full or invalid.
BRX_EXPORT int brx_add_user_data(const char* key, const char* value);
/// Stops the handler and forgets the user data and regions. 1 when it was started.
BRX_EXPORT int brx_cancel_handler(void);
