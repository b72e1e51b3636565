// The telemetry transport: a batch becomes one signed POST of {"count":n,"events":[...]} from
// a pool of twelve 64 KiB body blocks, handed to the HTTP request queue. The block goes back
// when the request completes; the answer is never read.
#pragma once

#include "core/system/http_queue.h"

#include "platform/telemetry/telemetry.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kTelemetryBlockSize = 65536;
constexpr uint32_t kTelemetryBlockCount = 12;
constexpr uint32_t kTelemetryHeaderCount = 4;

/// A JSON writer target over one fixed block that refuses to go past its end; `overflow` tells
/// the caller the text did not fit.
struct TelemetryBoundedStream {
    using Ch = char;
    char* begin;
    size_t capacity;
    size_t length = 0;
    bool overflow = false;
    void Put(char c) {
        if (length < capacity)
            begin[length++] = c;
        else
            overflow = true;
    }
    void Flush() {}
};

/// A JSON writer target that only counts what would be written.
struct TelemetryCountingStream {
    using Ch = char;
    size_t length = 0;
    void Put(char) { ++length; }
    void Flush() {}
};

/// Creates the pool (and its lock, which lives for the process). False without memory.
bool TelemetryBodyPool_Create();
/// Waits (0.1 ms steps, at most 150,000) until no block is in use, then frees the pool. False,
/// and nothing freed, when blocks are still in use after the wait.
bool TelemetryBodyPool_Destroy();
bool TelemetryBodyPool_Exists();
int32_t TelemetryBodyPool_InUse();

/// Signs `body` and fills the four headers in order: Authorization, Content-Type,
/// X-QXT-SCHEMA-ID, Content-Length.
void Telemetry_SignRequest(const char* signingKey, const char* clientKey, const char* gameId,
                           const void* body, size_t length, HttpHeader headers[kTelemetryHeaderCount]);
/// "<clientKey>:<40 hex>" into `out` (at least 80 bytes).
void Telemetry_BuildAuthorization(const char* clientKey, const char* signingKey, const char* gameId,
                                  const void* body, size_t length, char* out);
/// Signs with the configured keys and writes "%s://%s:%d/games/%s/telemetry" into `url`
/// (1,024 bytes). Answers the URL's length (>= 1,023: unusable).
int32_t Telemetry_BuildRequest(char* url, HttpHeader headers[kTelemetryHeaderCount], const void* body,
                               size_t length);

/// A flush's batches, each event written once straight into a body block behind room for the
/// {"count":n,"events":[ head, which is put in front when the batch closes. A batch closes when
/// the next event would make it full (Telemetry_BatchIsFull); an event longer than a block is
/// passed over. Without a free block a batch is measured only and lost. Under the telemetry
/// lock.
class TelemetryBatchWriter {
public:
    TelemetryBatchWriter() = default;
    TelemetryBatchWriter(const TelemetryBatchWriter&) = delete;
    TelemetryBatchWriter& operator=(const TelemetryBatchWriter&) = delete;
    ~TelemetryBatchWriter() { Finish(); }

    void Add(const TelemetryValue& event);
    /// Posts the open batch.
    void Finish();
    /// Requests posted so far (a refused post counts as not posted).
    int32_t Posted() const { return posted_; }

    static constexpr size_t kHeadRoom = 24; // {"count":16,"events":[ is 22
private:
    void Open();
    /// Writes the event behind the batch; its length, or 0 when it did not fit the block.
    size_t Write(const TelemetryValue& event);
    void Close();

    uint8_t* block_ = nullptr;
    bool open_ = false;
    bool lost_ = false;
    size_t end_ = 0;   // where the batch's events end in the block
    size_t total_ = 0; // their lengths, without separators
    int32_t count_ = 0;
    int32_t posted_ = 0;
};

/// Where a request goes; tests give a recording double. Null restores HttpQueue_Post.
using TelemetryPoster = bool (*)(uint32_t kind, const char* url, HttpCompleteCallback onComplete,
                                 HttpDataCallback onData, const void* body, uint64_t bodySize,
                                 const HttpHeader* headers, uint32_t headerCount, const void* userData,
                                 uint64_t userDataLength);
void Telemetry_SetPoster(TelemetryPoster poster);

/// The request's callbacks: the block is given back whatever the status; no answer byte is taken.
void Telemetry_OnRequestDone(int32_t status, void* userData, uint64_t userDataLength);
uint64_t Telemetry_OnResponseData(const void* bytes, uint64_t count, void* userData, uint64_t userDataLength);
