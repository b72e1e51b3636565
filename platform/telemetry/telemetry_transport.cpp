/*
 * Turns telemetry events into signed HTTP posts whose bodies live in a fixed pool of blocks. An
 * event enters through Add, is written straight into the current block, and leaves with its batch
 * through Close, which wraps the events, signs the finished bytes and hands them to the poster.
 * After an accepted post the block belongs to the request until Telemetry_OnRequestDone puts it
 * back on the free list. Writer, completion and shutdown share that list under the pool lock,
 * which TelemetryBodyPool_Create makes, so it has to run before the first Add.
 */
#include "platform/telemetry/telemetry_transport.h"

#include "core/text/md5.h"
#include "core/text/sha1.h"
#include "core/threads/critical_section.h"
#include "platform/telemetry/telemetry.h"

#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace {

// The link is stored in the free block's own first bytes, so the list needs no memory of its own.
struct TelFreeBlock {
    TelFreeBlock* next;
};

// The pool's blocks and counters. The lock outlives the pool, so a late completion can ask
// safely whether the pool still exists.
struct TelBodyPool {
    uint8_t* blocks = nullptr;
    TelFreeBlock* freeHead = nullptr;
    int32_t inUse = 0;
};
TelBodyPool g_telBodyPool;
sysCriticalSection g_telBodyPoolLock;
bool g_telBodyPoolLockMade = false;
TelemetryPoster g_telPoster = nullptr;

void TelEnsurePoolLock() {
    if (g_telBodyPoolLockMade) return;
    CriticalSection_Init(&g_telBodyPoolLock, "TelemetryMemPool", kCriticalSectionSpin);
    g_telBodyPoolLockMade = true;
}

uint8_t* TelTakeBlock() {
    ScopedCriticalSection guard(&g_telBodyPoolLock);
    TelFreeBlock* block = g_telBodyPool.freeHead;
    if (block == nullptr) return nullptr;
    g_telBodyPool.freeHead = block->next;
    ++g_telBodyPool.inUse;
    return reinterpret_cast<uint8_t*>(block);
}

// Overwrites the start of the block with the list link, so the caller must be done with the body
// text.
void TelGiveBlock(uint8_t* block) {
    ScopedCriticalSection guard(&g_telBodyPoolLock);
    if (g_telBodyPool.blocks == nullptr) return; // the pool went away at shutdown
    auto* free = reinterpret_cast<TelFreeBlock*>(block);
    free->next = g_telBodyPool.freeHead;
    g_telBodyPool.freeHead = free;
    --g_telBodyPool.inUse;
}

void TelSetHeader(HttpHeader* header, const char* name, const char* value) {
    std::snprintf(header->name, sizeof header->name, "%s", name);
    std::snprintf(header->value, sizeof header->value, "%s", value);
}

void TelSleepTenthMillisecond() {
    timespec pause{0, 100000};
    nanosleep(&pause, nullptr);
}

} // namespace

bool TelemetryBodyPool_Create() {
    TelEnsurePoolLock();
    ScopedCriticalSection guard(&g_telBodyPoolLock);
    if (g_telBodyPool.blocks != nullptr) return true;
    auto* blocks = static_cast<uint8_t*>(::operator new (size_t{kTelemetryBlockSize} * kTelemetryBlockCount,
                                                         std::align_val_t{16}, std::nothrow));
    if (blocks == nullptr) return false;
    g_telBodyPool.blocks = blocks;
    g_telBodyPool.freeHead = nullptr;
    g_telBodyPool.inUse = 0;
    // Free in address order.
    for (uint32_t i = kTelemetryBlockCount; i-- > 0;) {
        auto* free = reinterpret_cast<TelFreeBlock*>(blocks + size_t{i} * kTelemetryBlockSize);
        free->next = g_telBodyPool.freeHead;
        g_telBodyPool.freeHead = free;
    }
    return true;
}

// Waits before taking the lock, because completions need that same lock to return their blocks.
// The longest wait is about 15 seconds (150,000 steps of 0.1 ms).
bool TelemetryBodyPool_Destroy() {
    if (!g_telBodyPoolLockMade) return true;
    // A request taken by the worker but not finished still owns its block: wait for the count,
    // not for the queue's ring.
    for (int32_t tries = 0; tries < 150000 && TelemetryBodyPool_InUse() > 0; ++tries)
        TelSleepTenthMillisecond();
    ScopedCriticalSection guard(&g_telBodyPoolLock);
    if (g_telBodyPool.blocks == nullptr) return true;
    // Counted again under the lock: the wait may have run out, or a new batch may have taken a
    // block since the last look.
    if (g_telBodyPool.inUse > 0) return false;
    ::operator delete (g_telBodyPool.blocks, std::align_val_t{16});
    // The empty state makes later calls harmless to the freed memory: TelTakeBlock finds no free
    // block and the batch is lost, and TelGiveBlock sees the null pool and returns.
    g_telBodyPool = TelBodyPool{};
    return true;
}

bool TelemetryBodyPool_Exists() {
    if (!g_telBodyPoolLockMade) return false;
    ScopedCriticalSection guard(&g_telBodyPoolLock);
    return g_telBodyPool.blocks != nullptr;
}

int32_t TelemetryBodyPool_InUse() {
    if (!g_telBodyPoolLockMade) return 0;
    ScopedCriticalSection guard(&g_telBodyPoolLock);
    return g_telBodyPool.inUse;
}

void Telemetry_BuildAuthorization(const char* clientKey, const char* signingKey, const char* gameId,
                                  const void* body, size_t length, char* out) {
    Md5Context md5;
    Md5_Init(&md5);
    Md5_Update(&md5, body, length);
    uint8_t digest[16];
    Md5_Final(&md5, digest);
    char md5Text[33] = {};
    Md5_ToHex(digest, md5Text);

    char toSign[256];
    // The signed text is five lines: method, body MD5 in hex, content type, schema version and
    // path. The path must stay the one Telemetry_BuildRequest puts in the URL.
    const int signLength = std::snprintf(toSign, sizeof toSign, "%s\n%s\n%s\n%s\n/games/%s/%s", "POST",
                                         md5Text, "application/json", "v1.0", gameId, "telemetry");
    char signature[41];
    // The key is the stored Base64 text itself, not its decoded bytes.
    HmacSha1_Hex(signingKey, std::strlen(signingKey), toSign, static_cast<size_t>(signLength), signature);
    // At most 36 key characters, a colon, 40 hex digits and the terminator make 78 bytes, within
    // the caller's 80.
    std::snprintf(out, 80, "%.36s:%s", clientKey, signature);
}

void Telemetry_SignRequest(const char* signingKey, const char* clientKey, const char* gameId,
                           const void* body, size_t length, HttpHeader headers[kTelemetryHeaderCount]) {
    char authorization[80];
    Telemetry_BuildAuthorization(clientKey, signingKey, gameId, body, length, authorization);
    char contentLength[24];
    std::snprintf(contentLength, sizeof contentLength, "%zu", length);
    TelSetHeader(&headers[0], "Authorization", authorization);
    // This type and the schema id below are also literals inside the signed text of
    // Telemetry_BuildAuthorization; change them in both places or the signature no longer
    // describes the request.
    TelSetHeader(&headers[1], "Content-Type", "application/json");
    TelSetHeader(&headers[2], "X-QXT-SCHEMA-ID", "v1.0");
    TelSetHeader(&headers[3], "Content-Length", contentLength);
}

int32_t Telemetry_BuildRequest(char* url, HttpHeader headers[kTelemetryHeaderCount], const void* body,
                               size_t length) {
    const TelemetryConfig& config = TelemetryConfig_Get();
    Telemetry_SignRequest(config.signingKey, config.clientKey, config.gameId, body, length, headers);
    const int written =
        std::snprintf(url, kHttpUrlSize, "%s://%s:%d/games/%s/%s", config.useHttps ? "https" : "http",
                      config.host, config.port, config.gameId, "telemetry");
    // A formatting failure is answered as the full buffer size, which Close refuses just like a
    // URL that was too long.
    return written < 0 ? static_cast<int32_t>(kHttpUrlSize) : written;
}

void TelemetryBatchWriter::Open() {
    block_ = TelTakeBlock(); // null: twelve batches in flight, this one is lost
    lost_ = block_ == nullptr;
    open_ = true;
    end_ = kHeadRoom;
    total_ = 0;
    count_ = 0;
}

size_t TelemetryBatchWriter::Write(const TelemetryValue& event) {
    // The event goes one byte further when a comma is due, but the comma itself is set after the
    // event has fitted. An overflow thus leaves the batch as it was, since bytes past end_ do not
    // count yet.
    const size_t at = end_ + (count_ > 0 ? 1 : 0);
    // Room is kept for the closing "]}".
    TelemetryBoundedStream stream{reinterpret_cast<char*>(block_) + at, kTelemetryBlockSize - 2 - at};
    rapidjson::Writer<TelemetryBoundedStream> writer(stream);
    event.Accept(writer);
    if (stream.overflow) return 0;
    if (count_ > 0) block_[end_] = ',';
    return stream.length;
}

void TelemetryBatchWriter::Add(const TelemetryValue& event) {
    if (!open_) Open();
    // Written on trial before the batch limit is checked; nothing counts until end_ moves at the
    // bottom. If the batch turns out to be full, Close puts its "]}" over the comma and the first
    // byte of the trial text.
    size_t length = lost_ ? 0 : Write(event);
    if (length == 0) {
        // Only measured: the event did not fit behind this batch (or there is no block).
        TelemetryCountingStream stream;
        rapidjson::Writer<TelemetryCountingStream> writer(stream);
        event.Accept(writer);
        length = stream.length;
        if (length > kTelemetryBlockSize) return; // does not fit a block on its own
    }
    if (count_ > 0 && Telemetry_BatchIsFull(total_, count_, length)) {
        Close();
        Open();
        // Written again, at the head of the next batch; too long for a block's room: lost.
        if (!lost_ && Write(event) == 0) return;
    } else if (!lost_ && (end_ + (count_ > 0 ? 1 : 0) + length > kTelemetryBlockSize - 2)) {
        return; // measured but never written: longer than the room a block has
    }
    // A lost batch advances these sums too, so it still fills up and closes, and the next Open
    // tries the pool again.
    end_ += (count_ > 0 ? 1 : 0) + length;
    total_ += length;
    ++count_;
}

void TelemetryBatchWriter::Close() {
    if (!open_) return;
    open_ = false;
    uint8_t* block = block_;
    block_ = nullptr;
    // Nothing is posted for a lost or empty batch; an empty one may still hold a block, which has
    // to go back.
    if (lost_ || count_ == 0) {
        if (block != nullptr) TelGiveBlock(block);
        return;
    }
    char head[kHeadRoom + 1];
    const int headLength = std::snprintf(head, sizeof head, "{\"count\":%d,\"events\":[", count_);
    // The head is set flush against the first event, so the body rarely starts at the block's
    // start. With one event the head is 21 bytes and the body begins at offset 3; if that event
    // has 100 bytes, end_ is 124 and the length is 126 - 3 = 123, which is 21 + 100 + 2.
    uint8_t* body = block + kHeadRoom - headLength;
    std::memcpy(body, head, size_t(headLength));
    block[end_] = ']';
    block[end_ + 1] = '}';
    const size_t length = end_ + 2 - (kHeadRoom - size_t(headLength));
    // A terminator for convenience, outside the posted length. A completely full block has no byte
    // left for it.
    if (end_ + 2 < kTelemetryBlockSize) block[end_ + 2] = 0;

    HttpHeader headers[kTelemetryHeaderCount] = {};
    char url[kHttpUrlSize];
    // Signing comes after the head and tail are in place, because the MD5 and Content-Length cover
    // the final bytes.
    const int32_t urlLength = Telemetry_BuildRequest(url, headers, body, length);
    // The completion needs the block's own address, which it cannot get from the body pointer
    // because that moves with the head's length.
    const uint64_t address = reinterpret_cast<uintptr_t>(block);
    const TelemetryPoster post = g_telPoster != nullptr ? g_telPoster : &HttpQueue_Post;
    if (urlLength < static_cast<int32_t>(kHttpUrlSize) - 1 &&
        post(kHttpPost, url, &Telemetry_OnRequestDone, &Telemetry_OnResponseData, body, length, headers,
             kTelemetryHeaderCount, &address, sizeof address)) {
        ++posted_;
        return;
    }
    // Reached when the URL is too long or the poster refuses. A poster that answers false must not
    // also run the completion, or the block would enter the free list twice.
    TelGiveBlock(block);
}

void TelemetryBatchWriter::Finish() {
    Close();
}

void Telemetry_SetPoster(TelemetryPoster poster) {
    g_telPoster = poster;
}

void Telemetry_OnRequestDone(int32_t, void* userData, uint64_t userDataLength) {
    // Without the lock no pool was ever created, so there is no block to return.
    if (userData == nullptr || userDataLength < sizeof(uint64_t) || !g_telBodyPoolLockMade) return;
    uint64_t address = 0;
    std::memcpy(&address, userData, sizeof address);
    TelGiveBlock(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address)));
}

uint64_t Telemetry_OnResponseData(const void*, uint64_t, void*, uint64_t) {
    return 0;
}
