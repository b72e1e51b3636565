// Telemetry: signing a 64 KiB body against OpenSSL's MD5 and HMAC-SHA1 over the same bytes,
// and a flush of 16 events of 4,000 bytes (one full body) against a RapidJSON Writer writing
// the same body from the same event values and signing it through OpenSSL. Each pair is
// checked to give the same body and headers before anything is timed.
#include "platform/options/options_record.h"
#include "platform/telemetry/telemetry.h"
#include "platform/telemetry/telemetry_events.h"
#include "platform/telemetry/telemetry_transport.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kClientKey = "11111111-2222-3333-4444-555555555555";
constexpr const char* kSigningKey = "dGVzdC1zaWduaW5nLWtleQ==";
constexpr const char* kGameId = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
constexpr size_t kSignedBytes = 64u << 10;
constexpr int32_t kFlushEvents = 16;
// Sixteen events of this size take 64,000 bytes. The 15 commas between them and the 24 bytes of
// {"count":16,"events":[ and ]} bring the body to 64,039 bytes.
constexpr size_t kEventBytes = 4000; // 16 of them and the wrapper fit one body block

// Ends the whole process with status 1, so a pair that fails its check never goes on to report
// timings as if both sides did the same work.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "bench_telemetry: %s\n", what);
    std::exit(1);
}

// Writes two lower-case digits per byte, high half first, then a terminator, so out must hold 2 *
// count + 1 chars: 33 for MD5's 16 bytes and 41 for SHA-1's 20. The byte 0xA7 becomes "a7". The
// case matters, because these digits go into the signed text and are later compared as strings.
void Hex(const unsigned char* bytes, size_t count, char* out) {
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    out[2 * count] = 0;
}

// Text too long for its field is cut, but snprintf still terminates it, which the strcmp in
// SameHeaders relies on.
void SetHeader(HttpHeader* header, const char* name, const char* value) {
    std::snprintf(header->name, sizeof header->name, "%s", name);
    std::snprintf(header->value, sizeof header->value, "%s", value);
}

// The same text to sign, the same key text and the same four headers, through OpenSSL.
void SignWithOpenSsl(const void* body, size_t length, HttpHeader headers[kTelemetryHeaderCount]) {
    // The body enters the signature only through its digest: the MD5 text becomes the second line
    // of the text to sign, so changing a body byte changes the authorization too.
    unsigned char md5[16];
    unsigned int md5Length = 0;
    EVP_Digest(body, length, md5, &md5Length, EVP_md5(), nullptr);
    char md5Text[33];
    Hex(md5, 16, md5Text);
    char toSign[256];
    // Five lines joined by newlines, with none after the last: method, body digest, content type,
    // schema version and path. With these constants that makes 113 characters, well inside the
    // 256. The returned length leaves out the terminator, so the terminator is not signed.
    const int signLength = std::snprintf(toSign, sizeof toSign, "%s\n%s\n%s\n%s\n/games/%s/%s", "POST", md5Text,
                                         "application/json", "v1.0", kGameId, "telemetry");
    unsigned char mac[20];
    unsigned int macLength = 0;
    // The key is the characters of kSigningKey as they stand; nothing is decoded before it goes
    // into the HMAC.
    HMAC(EVP_sha1(), kSigningKey, static_cast<int>(std::strlen(kSigningKey)),
         reinterpret_cast<const unsigned char*>(toSign), static_cast<size_t>(signLength), mac, &macLength);
    char macText[41];
    Hex(mac, 20, macText);
    char authorization[80];
    // 36 characters of client key, a colon and 40 hex digits come to 77, or 78 with the
    // terminator.
    std::snprintf(authorization, sizeof authorization, "%.36s:%s", kClientKey, macText);
    char contentLength[24];
    std::snprintf(contentLength, sizeof contentLength, "%zu", length);
    SetHeader(&headers[0], "Authorization", authorization);
    SetHeader(&headers[1], "Content-Type", "application/json");
    SetHeader(&headers[2], "X-QXT-SCHEMA-ID", "v1.0");
    SetHeader(&headers[3], "Content-Length", contentLength);
}

// Compares position by position, so both signers must fill the headers in the same order as well
// as with the same text. The case of names and values counts.
bool SameHeaders(const HttpHeader* a, const HttpHeader* b) {
    for (uint32_t i = 0; i < kTelemetryHeaderCount; ++i)
        if (std::strcmp(a[i].name, b[i].name) != 0 || std::strcmp(a[i].value, b[i].value) != 0) return false;
    return true;
}

// A body-like text: event objects of mixed fields.
const std::vector<char>& SignedBody() {
    // Built once, on the first call, and then shared, so both signing cases read the same bytes
    // and neither pays for the building inside its timed loop.
    static const std::vector<char> body = [] {
        std::vector<char> out;
        out.reserve(kSignedBytes);
        for (int i = 0; out.size() < kSignedBytes; ++i) {
            char piece[96];
            // The fields vary with i so the text does not simply repeat: i = 1 gives x 37.25, and
            // i = 111 gives 4107 % 4096, so x is 11.25. A piece stays below 60 characters here, so
            // n is its full length and never a truncated one.
            const int n = std::snprintf(piece, sizeof piece, "{\"event_name\":\"PlayerPositionSample\",\"x\":%d.25,\"n\":%d},",
                                        i * 37 % 4096, i);
            out.insert(out.end(), piece, piece + n);
        }
        // The loop stops at or past the size, so this may cut the last object in the middle. That
        // does no harm, since the text is only hashed and never parsed.
        out.resize(kSignedBytes);
        return out;
    }();
    return body;
}

void Sign_Ours(benchmark::State& state) {
    const std::vector<char>& body = SignedBody();
    HttpHeader headers[kTelemetryHeaderCount];
    HttpHeader expected[kTelemetryHeaderCount];
    // One untimed signing by each side is compared first; the timed loop then repeats the same
    // call on the same inputs.
    Telemetry_SignRequest(kSigningKey, kClientKey, kGameId, body.data(), body.size(), headers);
    SignWithOpenSsl(body.data(), body.size(), expected);
    if (!SameHeaders(headers, expected)) Fail("the two signatures differ");
    for (auto _ : state) {
        Telemetry_SignRequest(kSigningKey, kClientKey, kGameId, body.data(), body.size(), headers);
        benchmark::DoNotOptimize(headers);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

void Sign_OpenSsl(benchmark::State& state) {
    const std::vector<char>& body = SignedBody();
    HttpHeader headers[kTelemetryHeaderCount];
    for (auto _ : state) {
        SignWithOpenSsl(body.data(), body.size(), headers);
        benchmark::DoNotOptimize(headers);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

// The poster: hands the block back at once; when asked, keeps what was sent.
struct Sent {
    // An owned copy, because the sender's block is handed back before the post returns.
    std::string body;
    HttpHeader headers[kTelemetryHeaderCount];
};
// Null except around the one flush that Flush_RapidJson wants to inspect, so the timed flushes pay
// only for a pointer test and not for a copy of the body.
Sent* g_capture = nullptr;
int32_t g_posts = 0;

bool CompleteAtOnce(uint32_t, const char*, HttpCompleteCallback onComplete, HttpDataCallback, const void* body,
                    uint64_t bodySize, const HttpHeader* headers, uint32_t headerCount, const void* userData,
                    uint64_t userDataLength) {
    // Counts every post, including those made while TelemetryOn is being set up, so users reset
    // the count after constructing it.
    ++g_posts;
    if (g_capture != nullptr) {
        // The copy must come before onComplete, which returns the block to its owner; the bytes
        // may not be read after that.
        g_capture->body.assign(static_cast<const char*>(body), bodySize);
        for (uint32_t i = 0; i < headerCount && i < kTelemetryHeaderCount; ++i) g_capture->headers[i] = headers[i];
    }
    // Reports success from inside the post itself, so the request is already complete when the
    // flush that sent it gets control back.
    onComplete(200, const_cast<void*>(userData), userDataLength);
    return true;
}

// Telemetry set up and on, with consent and the test keys, the start-up profiles sent away.
struct TelemetryOn {
    // The order matters. The poster goes in first so that whatever is sent ends in CompleteAtOnce,
    // and the flush after the configuration empties the queue so that PaddingFor finds its own
    // probe at index 0.
    TelemetryOn() {
        Telemetry_SetPoster(&CompleteAtOnce);
        Options_Live().dataCollectionAllowed = true;
        TelemetryStartup startup{};
        startup.sessionId = "0123ABCD-0000-0000-0000-000000000000";
        startup.environment = "bench";
        startup.versionMajor = 1;
        startup.versionMinor = 2;
        Telemetry_Setup(startup);
        TelemetryConfig config;
        config.enabled = true;
        std::strcpy(config.host, "telemetry.example.com");
        std::strcpy(config.clientKey, kClientKey);
        std::strcpy(config.signingKey, kSigningKey);
        std::strcpy(config.gameId, kGameId);
        TelemetryConfig_Set(config);
        Telemetry_Flush();
        padding = PaddingFor(kEventBytes);
    }
    // The state is global, so it is undone here for the next case. The poster is removed only
    // after the shutdown, so it is still in place if the shutdown sends anything.
    ~TelemetryOn() {
        Telemetry_Shutdown();
        TelemetryEvents_Reset();
        Telemetry_SetPoster(nullptr);
        Options_Live().dataCollectionAllowed = false;
    }
    TelemetryOn(const TelemetryOn&) = delete;
    TelemetryOn& operator=(const TelemetryOn&) = delete;

    // Static because PaddingFor needs it while the object is still being constructed. RaiseAll
    // passes the padding text; the probe passes an empty one.
    static void Raise(const std::string& text, int32_t index) {
        TelemetryEvent event("BenchEvent", false);
        event.AddInt("index", index);
        event.AddFloat("seconds", 12.5);
        event.AddText("pad", text.c_str());
        event.Finish();
    }
    void RaiseAll() const {
        const std::string text(padding, 'x');
        for (int32_t i = 0; i < kFlushEvents; ++i) Raise(text, 10 + i); // two digits: same size each
    }
    // Gives the event's compact JSON text. It serves both to measure an event and to copy one out
    // of telemetry's own storage.
    static std::string Write(const TelemetryValue& value) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        value.Accept(writer);
        return std::string(buffer.GetString(), buffer.GetSize());
    }
    // Raises one event with an empty pad, measures its text and returns the bytes still needed.
    // Each 'x' adds exactly one byte, as JSON does not escape it: a base of 150 bytes would give a
    // padding of 3,850. The probe uses index 10, which has as many digits as the 10 to 25 used by
    // RaiseAll.
    static size_t PaddingFor(size_t bytes) {
        Raise("", 10);
        const size_t base = Write(*Telemetry_PendingEvent(0)).size();
        // Sends the probe away, so that the first real batch holds only its own events.
        Telemetry_Flush();
        if (base >= bytes) Fail("the event's fields alone are longer than the event");
        return bytes - base;
    }
    size_t padding = 0;
};

// The peer's writer: the same wrapper and event values into a reused buffer.
void WriteBody(const rapidjson::Value& events, rapidjson::StringBuffer& buffer) {
    // Clear keeps the buffer's memory, so repeated bodies need no new allocation.
    buffer.Clear();
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("count");
    writer.Int(static_cast<int>(events.Size()));
    writer.Key("events");
    writer.StartArray();
    for (const rapidjson::Value& event : events.GetArray()) event.Accept(writer);
    writer.EndArray();
    writer.EndObject();
}

void Flush_Ours(benchmark::State& state) {
    TelemetryOn telemetry;
    // Construction has already posted; only the flushes of the loop below may count.
    g_posts = 0;
    for (auto _ : state) {
        // Building the events is left out of the time, because the peer starts from events that
        // are already built.
        state.PauseTiming();
        telemetry.RaiseAll();
        state.ResumeTiming();
        Telemetry_Flush();
    }
    // One post per iteration shows that the events neither split into several bodies nor went out
    // before the timed flush.
    if (g_posts != static_cast<int32_t>(state.iterations())) Fail("a flush did not post one body");
    state.SetItemsProcessed(state.iterations() * kFlushEvents);
    // Counts the event bytes only, without wrapper and commas. The peer's row uses the same
    // formula, so the two rates compare directly.
    state.SetBytesProcessed(state.iterations() * kFlushEvents * static_cast<int64_t>(kEventBytes));
}

void Flush_RapidJson(benchmark::State& state) {
    // The input: a copy of the very events our flush sends, checked against what it sent.
    rapidjson::Document events(rapidjson::kArrayType);
    // Declared outside the inner scope, like the events, because both are still needed once
    // telemetry has been shut down.
    Sent ours;
    {
        TelemetryOn telemetry;
        telemetry.RaiseAll();
        // Fewer pending events would mean that some were dropped or already sent, and the copy
        // would then not match the captured body.
        if (Telemetry_PendingCount() != kFlushEvents) Fail("the events were not all kept");
        for (int32_t i = 0; i < kFlushEvents; ++i) {
            // Read back from its text, so that no piece of it points into the arena.
            rapidjson::Document event(&events.GetAllocator());
            event.Parse(TelemetryOn::Write(*Telemetry_PendingEvent(i)).c_str());
            if (event.HasParseError()) Fail("an event did not read back");
            // The event was parsed with the array's own allocator, so it can be moved in without a
            // deep copy and stays valid after the local document is gone.
            events.PushBack(event.Move(), events.GetAllocator());
        }
        g_posts = 0;
        g_capture = &ours;
        Telemetry_Flush();
        g_capture = nullptr;
        if (g_posts != 1) Fail("our flush did not send one body");
    }
    rapidjson::StringBuffer buffer;
    // Reserved up front so that the buffer does not have to grow during the timed loop.
    buffer.Reserve(kTelemetryBlockSize);
    HttpHeader headers[kTelemetryHeaderCount];
    WriteBody(events, buffer);
    SignWithOpenSsl(buffer.GetString(), buffer.GetSize(), headers);
    // Bodies are compared byte for byte, so field order and number formatting must agree as well
    // as the values.
    if (ours.body != std::string(buffer.GetString(), buffer.GetSize()) || !SameHeaders(ours.headers, headers))
        Fail("the two flushes send different requests");

    for (auto _ : state) {
        WriteBody(events, buffer);
        SignWithOpenSsl(buffer.GetString(), buffer.GetSize(), headers);
        benchmark::DoNotOptimize(headers);
    }
    state.SetItemsProcessed(state.iterations() * kFlushEvents);
    state.SetBytesProcessed(state.iterations() * kFlushEvents * static_cast<int64_t>(kEventBytes));
}

} // namespace

// The part before the slash groups the rows that do the same work; the part after it tells the
// engine's own code from the peer.
BENCHMARK(Sign_Ours)->Name("Sign64KiB/ours:SignRequest");
BENCHMARK(Sign_OpenSsl)->Name("Sign64KiB/peer:openssl_md5_hmac_sha1");
BENCHMARK(Flush_Ours)->Name("Flush16x4KB/ours:Flush");
BENCHMARK(Flush_RapidJson)->Name("Flush16x4KB/peer:rapidjson_writer_openssl");
