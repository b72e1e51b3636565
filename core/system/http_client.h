// The HTTP client behind the request queue: one request at a time with libcurl's easy
// interface, on the queue's worker or, for the synchronous forms, on the caller's thread.
// Certificate checks keep libcurl's defaults; only https is spoken, except plain http to a
// loopback host (local services and tests). Callbacks run on the thread that performs.
//
//   int32_t status = 0;
//   Http_Get("https://example.test/config", &OnComplete, &OnData, nullptr, 0, &status, sizeof status);
#pragma once

#include "core/system/http_queue.h"

#include <cstdint>

/// An answer's body may not grow past this; the request then fails (-1).
constexpr uint64_t kHttpMaxResponseBytes = 16u << 20;
/// A transfer moving fewer bytes a second than this for this many seconds fails (-1): a
/// server that accepts and says nothing is let go well before the 32 s time-out.
constexpr long kHttpLowSpeedBytesPerSecond = 1;
constexpr long kHttpLowSpeedSeconds = 5;

/// Runs one queued request record (kind 0-3) to its end: the completion callback gets the HTTP
/// status, or -1 when the request could not be made or failed; a POST whose handle or method
/// cannot be set gets no callback. `userData` is the record's copy. The queue's worker.
void Http_PerformMessage(const HttpRequestMessage& message, const char* url, void* userData);

/// True for an https URL, or an http URL whose host is a loopback address ("localhost",
/// 127.0.0.0/8, ::1). Anything else is refused before a connection is made.
bool Http_IsUrlAllowed(const char* url);

/// Latches the abort flag when libcurl is initialised: requests then fail with -1 at once,
/// and transfers under way end within about a second, bytes moving or not. Answers the flag.
uint8_t Http_Abort();

// Synchronous forms, on the caller's thread. Each answers true when the request ran to a
// response. Headers: at most 8.
bool Http_Get(const char* url, HttpCompleteCallback onComplete, HttpDataCallback onData,
              const HttpHeader* headers, uint32_t headerCount, void* userData, uint64_t userDataLength);
bool Http_Post(const char* url, HttpCompleteCallback onComplete, HttpDataCallback onData, const void* body,
               uint64_t bodySize, const HttpHeader* headers, uint32_t headerCount, void* userData,
               uint64_t userDataLength);
bool Http_Put(const char* url, HttpCompleteCallback onComplete, HttpDataCallback onData, const void* body,
              uint64_t bodySize, const HttpHeader* headers, uint32_t headerCount, void* userData,
              uint64_t userDataLength);
bool Http_Delete(const char* url, HttpCompleteCallback onComplete, HttpDataCallback onData, const void* body,
                 uint64_t bodySize, const HttpHeader* headers, uint32_t headerCount, void* userData,
                 uint64_t userDataLength);
/// Uploads the whole regular file `fileName` (mapped read-only) with an upload request. False
/// without a callback when the file cannot be opened or mapped.
bool Http_UploadFile(const char* url, const char* fileName, HttpCompleteCallback onComplete,
                     HttpDataCallback onData, const HttpHeader* headers, uint32_t headerCount, void* userData,
                     uint64_t userDataLength);

/// URL-encodes `text` into `buffer` (cut to `size` bytes, always terminated). False when no
/// libcurl handle can be made or the encoding fails.
bool Http_EscapeUrl(const char* text, char* buffer, uint64_t size);
