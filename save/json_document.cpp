/*
 * Builds, reads, writes and dumps JSON values through RapidJSON while keeping their memory under
 * the control of the thread's allocator stack. A document is begun by pushing an allocator and
 * creating a pool over it; a parse then loads the text into that pool and lets strings point into
 * it, so text, values and strings end together when the document is freed. Getters and adders
 * check the kind of a value before calling RapidJSON, whose own accessors assert. Writing goes
 * through a small buffer into a stream, and file writes finish under a temporary name before they
 * replace the target.
 */
#include "save/json_document.h"

#include "core/memory/frame_allocator.h"
#include "core/system/byte_stream.h"
#include "core/system/debug_output.h"
#include "core/system/file_info.h"

#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every block carries where it came from, so it is freed there whatever was pushed since.
struct alignas(16) BlockHeader {
    const ThreadAllocatorTable* table; // null: the C heap
    void* context;
    // The byte count asked for, without the header. Realloc relies on it both to decide whether
    // the block is large enough and to know how much to copy.
    uint64_t size;
    uint64_t reserved;
};
// Two 16-byte units: the address just after the header is then 16-aligned whenever the raw block
// is.
static_assert(sizeof(BlockHeader) == 32);

BlockHeader* HeaderOf(void* block) {
    return reinterpret_cast<BlockHeader*>(static_cast<uint8_t*>(block) - sizeof(BlockHeader));
}

// Returning null is not a failure here: JsonThreadAllocator::Malloc answers it with a heap block.
// The size tested already includes the 32-byte header.
void* FrameAllocate(void*, size_t size) {
    // Large texts go to the heap: a frame block holds the pieces, the frame region not a whole file.
    if (FrameRegion_Current() == nullptr || size > kFrameBlockSize / 2) return nullptr;
    return FrameBlockAllocator::Alloc(static_cast<uint32_t>(size), 16);
}

// Only the allocate slot is filled. With no free function, JsonThreadAllocator::Free leaves frame
// pieces where they are.
constexpr ThreadAllocatorTable kFrameTable = {nullptr, &FrameAllocate, nullptr, nullptr, nullptr};

// Handed out by reference when a profile is absent. It is not an object, so the member getters
// called on it yield their fallbacks.
const JsonValue kNullValue;

// One pointer shared by the whole program, not one per thread. The line passed to it lives in
// DumpMember's stack buffer, so a sink that keeps the text must copy it.
JsonDumpSink g_dumpSink = nullptr;

// Numbers convert only when their value fits: RapidJSON's getters assert on any other kind.
bool NumberToI32(const JsonValue& v, int32_t* out) {
    if (v.IsInt()) {
        *out = v.GetInt();
        return true;
    }
    if (v.IsDouble()) {
        const double d = v.GetDouble();
        // The range is tested before the cast because converting an out-of-range double to an
        // integer is undefined. 2147483647.9 passes and truncates to 2147483647, while
        // 2147483648.0 is refused; a NaN fails both comparisons.
        if (d >= -2147483648.0 && d < 2147483648.0) {
            *out = static_cast<int32_t>(d);
            return true;
        }
    }
    // An integer too large for the type lands here as well: 3000000000 is neither an int nor a
    // double, so it reads as not convertible.
    return false;
}

bool NumberToU32(const JsonValue& v, uint32_t* out) {
    if (v.IsUint()) {
        *out = v.GetUint();
        return true;
    }
    if (v.IsDouble()) {
        const double d = v.GetDouble();
        // The lower bound is above -1 rather than at 0 because truncation goes toward zero: -0.5
        // becomes 0, and -1.0 is refused.
        if (d > -1.0 && d < 4294967296.0) {
            *out = static_cast<uint32_t>(d);
            return true;
        }
    }
    return false;
}

bool NumberToI64(const JsonValue& v, int64_t* out) {
    if (v.IsInt64()) {
        *out = v.GetInt64();
        return true;
    }
    if (v.IsDouble()) {
        const double d = v.GetDouble();
        // Both limits are powers of two that a double holds exactly. The largest int64_t is not
        // representable as a double and would round up to the upper limit, which is why that limit
        // is excluded.
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            *out = static_cast<int64_t>(d);
            return true;
        }
    }
    return false;
}

bool NumberToU64(const JsonValue& v, uint64_t* out) {
    if (v.IsUint64()) {
        *out = v.GetUint64();
        return true;
    }
    if (v.IsDouble()) {
        const double d = v.GetDouble();
        if (d > -1.0 && d < 18446744073709551616.0) {
            *out = static_cast<uint64_t>(d);
            return true;
        }
    }
    return false;
}

bool NumberToFloat(const JsonValue& v, float* out) {
    if (!v.IsNumber()) return false;
    const double d = v.GetDouble();
    // Written as a negated comparison so that a NaN, for which every ordering test is false, is
    // refused along with infinities and values such as 1e39.
    if (!(std::fabs(d) <= FLT_MAX)) return false;
    *out = static_cast<float>(d);
    return true;
}

/// The document as a handler, refusing nesting past the limit.
struct DepthLimitedHandler {
    JsonRapidDocument& document;
    int32_t depth = 0;

    bool Null() { return document.Null(); }
    bool Bool(bool b) { return document.Bool(b); }
    bool Int(int i) { return document.Int(i); }
    bool Uint(unsigned u) { return document.Uint(u); }
    bool Int64(int64_t i) { return document.Int64(i); }
    bool Uint64(uint64_t u) { return document.Uint64(u); }
    bool Double(double d) { return document.Double(d); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) {
        return document.RawNumber(text, length, copy);
    }
    bool String(const char* text, rapidjson::SizeType length, bool copy) {
        return document.String(text, length, copy);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) {
        return document.Key(text, length, copy);
    }
    // Counts before comparing, so the 64th open level is accepted and the 65th stops the parse
    // before the document sees it. Objects and arrays share the one counter, and the End events
    // lower it again.
    bool StartObject() { return ++depth <= kJsonMaxDepth && document.StartObject(); }
    bool EndObject(rapidjson::SizeType count) {
        --depth;
        return document.EndObject(count);
    }
    bool StartArray() { return ++depth <= kJsonMaxDepth && document.StartArray(); }
    bool EndArray(rapidjson::SizeType count) {
        --depth;
        return document.EndArray(count);
    }
};

// The generator given to the document's Populate, which calls it with the document and takes over
// the built root only when it returns true. The parse result travels out through a pointer because
// Populate itself reports nothing about errors.
template <unsigned kFlags> struct InsituParse {
    char* text;
    rapidjson::ParseResult* result;
    bool operator()(JsonRapidDocument& document) const {
        DepthLimitedHandler handler{document};
        rapidjson::GenericInsituStringStream<rapidjson::UTF8<>> stream(text);
        // The reader's own stack also uses JsonThreadAllocator, so its memory comes from the
        // thread's current allocator like the rest of the document.
        rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JsonThreadAllocator> reader(
            nullptr, kJsonParseStackBytes);
        *result = reader.Parse<kFlags>(stream, handler);
        return !result->IsError();
    }
};

/// A 512-byte window drained into the byte stream; remembers a short write.
class StreamWriteAdapter {
public:
    using Ch = char;
    explicit StreamWriteAdapter(tb::OutBuffer& out) : out_(out) {}
    void Put(char c) {
        // Drains only when another character arrives at a full window. A text of 1300 bytes goes
        // out as 512, 512 and, at Flush, 276, so leaving out the final Flush would lose the tail.
        if (used_ == sizeof buffer_) Drain();
        buffer_[used_++] = c;
    }
    void Flush() { Drain(); }
    bool Failed() const { return failed_; }

private:
    void Drain() {
        // The flag is never cleared: later successful writes cannot hide an earlier gap in the
        // output.
        if (used_ != 0 && out_.Write(buffer_, used_) != used_) failed_ = true;
        used_ = 0;
    }
    tb::OutBuffer& out_;
    char buffer_[kJsonWriteBufferBytes];
    size_t used_ = 0;
    bool failed_ = false;
};

// Expects the allocator to be on the thread's stack already, since the pool and the document draw
// from whatever is on top. An old document is dropped before its pool because it points into it,
// and the new pool has to exist before the document that takes its address.
void BeginDocument(JsonDocument* document) {
    document->document.reset();
    document->pool.reset();
    document->pool.emplace(kJsonPoolChunkBytes, nullptr);
    document->document.emplace(&*document->pool, kJsonParseStackBytes, nullptr);
    // The root starts as an empty object rather than null, so the adders work on a new document
    // without a parse.
    document->document->SetObject();
    document->parseResult = rapidjson::ParseResult();
}

constexpr size_t kDumpLineBytes = 1024;
constexpr int32_t kDumpMaxTabs = 35;

void Append(char* line, size_t* used, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Adds formatted text at the used position and moves it forward, never past the terminator's
// place. Once the line is full, further calls do nothing.
void Append(char* line, size_t* used, const char* format, ...) {
    if (*used >= kDumpLineBytes - 1) return;
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(line + *used, kDumpLineBytes - *used, format, args);
    va_end(args);
    if (written > 0) *used += static_cast<size_t>(written);
    // vsnprintf returns the length the full text would have had, not what was stored. With 1000
    // characters used and 100 more to add, the sum is 1100 although only 23 fitted, so it is
    // brought back to 1023.
    if (*used > kDumpLineBytes - 1) *used = kDumpLineBytes - 1;
}

// Tests the integer kinds from narrow to wide because a small number satisfies several of them: 5
// prints as an int, 3000000000 as an unsigned. Arrays are expanded on the same line, while an
// object inside one shows as {...}.
void AppendValue(char* line, size_t* used, const JsonValue& value, const char* prefix, int32_t depth) {
    if (value.IsNull())
        Append(line, used, "%sNULL", prefix);
    else if (value.IsBool())
        Append(line, used, "%s%s", prefix, value.IsTrue() ? "true" : "false");
    else if (value.IsInt())
        Append(line, used, "%s%d", prefix, value.GetInt());
    else if (value.IsUint())
        Append(line, used, "%s%u", prefix, value.GetUint());
    else if (value.IsInt64())
        Append(line, used, "%s%" PRId64, prefix, value.GetInt64());
    else if (value.IsUint64())
        Append(line, used, "%s%" PRIu64, prefix, value.GetUint64());
    else if (value.IsDouble())
        Append(line, used, "%s%f", prefix, value.GetDouble());
    else if (value.IsString())
        Append(line, used, "%s%s", prefix, value.GetString());
    else if (value.IsArray() && depth < kJsonMaxDepth) {
        Append(line, used, "%s[", prefix);
        // Each nested array adds one to the depth, which bounds the recursion. Values built with
        // the adders have not passed through the parser's nesting check, so the limit is needed
        // here too.
        for (rapidjson::SizeType i = 0; i < value.Size(); ++i)
            AppendValue(line, used, value[i], i == 0 ? "" : ", ", depth + 1);
        Append(line, used, "]");
    } else
        Append(line, used, "%s{...}", prefix);
}

// Prints one line for the member and, for an object, calls itself for the members inside. Every
// level keeps its own 1024-byte line on the stack, which the depth limit holds in check.
void DumpMember(const JsonMember& member, int32_t depth) {
    char line[kDumpLineBytes];
    size_t used = 0;
    const int32_t tabs = depth < kDumpMaxTabs ? depth : kDumpMaxTabs;
    for (int32_t i = 0; i < tabs; ++i) line[used++] = '\t';
    line[used] = '\0';
    const char* name = member.name.IsString() ? member.name.GetString() : "";
    if (member.value.IsObject()) {
        Append(line, &used, " '%s'\n", name);
        // The debug output gets the line as an argument to a fixed format, because names and
        // strings from the document may contain percent signs.
        if (g_dumpSink != nullptr)
            g_dumpSink(line);
        else
            tb::DebugPrintf("%s", line);
        // The object's own line is already out at this point; at the limit only its members are
        // left unprinted.
        if (depth >= kJsonMaxDepth) return;
        for (auto it = member.value.MemberBegin(); it != member.value.MemberEnd(); ++it)
            DumpMember(*it, depth + 1);
        return;
    }
    Append(line, &used, " '%s'='", name);
    AppendValue(line, &used, member.value, "", depth);
    Append(line, &used, "'\n");
    if (g_dumpSink != nullptr)
        g_dumpSink(line);
    else
        tb::DebugPrintf("%s", line);
}

} // namespace

// The base allocator.

void* JsonThreadAllocator::Malloc(size_t size) {
    if (size == 0) return nullptr;
    // Keeps the addition of the header below from wrapping round to a tiny size.
    if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    const ThreadAllocatorEntry entry = ThreadAllocatorStack_Top();
    const size_t total = size + sizeof(BlockHeader);
    void* raw = entry.table->allocate(entry.context, total);
    const ThreadAllocatorTable* table = entry.table;
    void* context = entry.context;
    if (raw == nullptr || (reinterpret_cast<uintptr_t>(raw) & 15) != 0) {
        // The pool does not check for null: what the current allocator cannot give, the heap does.
        if (raw != nullptr && table->free != nullptr) table->free(context, raw);
        // aligned_alloc wants a size that is a multiple of the alignment: a request of 100 bytes
        // makes 132 with the header and is rounded up to 144.
        raw = std::aligned_alloc(16, (total + 15) & ~size_t(15));
        // The null table is what tells Free to use the C heap. Leaving the refusing allocator in
        // the header would send a heap block to the wrong owner.
        table = nullptr;
        context = nullptr;
        if (raw == nullptr) return nullptr;
    }
    BlockHeader* header = static_cast<BlockHeader*>(raw);
    *header = BlockHeader{table, context, size, 0};
    return header + 1;
}

// Trusts the size in the header and ignores the caller's old size. The stored size stays as it was
// on shrinking, so a block taken at 100 bytes, cut to 40 and grown to 90 remains in place. If a
// new block cannot be had, null is returned and the old block is still valid.
void* JsonThreadAllocator::Realloc(void* block, size_t, size_t newSize) {
    if (block == nullptr) return Malloc(newSize);
    const BlockHeader* header = HeaderOf(block);
    if (newSize <= header->size) return block;
    void* grown = Malloc(newSize);
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, block, header->size);
    Free(block);
    return grown;
}

void JsonThreadAllocator::Free(void* block) {
    if (block == nullptr) return;
    BlockHeader* header = HeaderOf(block);
    if (header->table == nullptr)
        std::free(header);
    else if (header->table->free != nullptr)
        header->table->free(header->context, header);
}

// Lifetime.

void JsonDocument_Begin(JsonDocument* document, void* context, uint64_t argument) {
    // The push comes before the pool is made so that the pool's blocks come from this allocator.
    // Its result is kept because JsonDocument_Free pops only when it is true.
    document->pushed = ThreadAllocatorStack_Push(&kFrameTable, context, argument);
    BeginDocument(document);
}

void JsonDocument_BeginWith(JsonDocument* document, const ThreadAllocatorTable* table, void* context) {
    document->pushed = ThreadAllocatorStack_Push(table, context, kJsonBeginWithArgument);
    BeginDocument(document);
}

void JsonAllocator_Pop() {
    ThreadAllocatorStack_Pop();
}

// The document points into the pool, and the pool's blocks go back through the allocator named in
// their headers, so the pop must come last. A pop takes the top entry whoever pushed it; documents
// whose lives overlap on a thread therefore have to be freed in reverse order of their beginning.
void JsonDocument_Free(JsonDocument* document) {
    document->document.reset();
    if (document->pool) document->pool->Clear();
    document->pool.reset();
    if (document->pushed) JsonAllocator_Pop();
    document->pushed = false;
}

const ThreadAllocatorTable& JsonAllocator_FrameTable() {
    return kFrameTable;
}

// Getters.

const JsonValue* JsonFindMember(const JsonValue& object, const char* name) {
    // RapidJSON asserts when a member is looked up on anything but an object, so the kind is
    // settled first. The other member getters go through here and inherit both checks.
    if (!object.IsObject() || name == nullptr) return nullptr;
    const auto it = object.FindMember(name);
    return it != object.MemberEnd() ? &it->value : nullptr;
}

bool JsonGetIntMember(int32_t* out, const JsonValue& object, const char* name) {
    const JsonValue* value = JsonFindMember(object, name);
    return value != nullptr && NumberToI32(*value, out);
}

bool JsonGetFloatMember(float* out, const JsonValue& object, const char* name) {
    const JsonValue* value = JsonFindMember(object, name);
    return value != nullptr && NumberToFloat(*value, out);
}

// The characters are not copied: the pointer leads into the value or the document's pool and ends
// with it. On failure the output is left untouched, which JsonGetString uses to keep its fallback.
bool JsonGetStringMember(const char** out, const JsonValue& object, const char* name) {
    const JsonValue* value = JsonFindMember(object, name);
    return value != nullptr && JsonValue_ToString(out, *value);
}

const char* JsonGetString(const JsonValue& object, const char* name, const char* fallback) {
    const char* text = fallback;
    JsonGetStringMember(&text, object, name);
    return text;
}

uint64_t JsonGetU64(const JsonValue& object, const char* name, uint64_t fallback) {
    const JsonValue* value = JsonFindMember(object, name);
    uint64_t out = fallback;
    // A number that does not fit counts as absent: a stored -5 read through here gives the
    // fallback, not a huge wrapped value.
    return value != nullptr && NumberToU64(*value, &out) ? out : fallback;
}

int64_t JsonGetI64(const JsonValue& object, const char* name, int64_t fallback) {
    const JsonValue* value = JsonFindMember(object, name);
    int64_t out = fallback;
    return value != nullptr && NumberToI64(*value, &out) ? out : fallback;
}

uint32_t JsonGetU32(const JsonValue& object, const char* name, uint32_t fallback) {
    const JsonValue* value = JsonFindMember(object, name);
    uint32_t out = fallback;
    return value != nullptr && NumberToU32(*value, &out) ? out : fallback;
}

int32_t JsonGetI32(const JsonValue& object, const char* name, int32_t fallback) {
    const JsonValue* value = JsonFindMember(object, name);
    int32_t out = fallback;
    return value != nullptr && NumberToI32(*value, &out) ? out : fallback;
}

const JsonValue& JsonFindProfile(const JsonValue& object) {
    const JsonValue* profile = JsonFindMember(object, "profile");
    return profile != nullptr ? *profile : kNullValue;
}

bool JsonValue_ToFloat(float* out, const JsonValue& value) {
    return NumberToFloat(value, out);
}

bool JsonValue_ToInt(int32_t* out, const JsonValue& value) {
    return NumberToI32(value, out);
}

bool JsonValue_ToString(const char** out, const JsonValue& value) {
    if (!value.IsString()) return false;
    *out = value.GetString();
    return true;
}

// Adders.

bool JsonAddMember(JsonValue& object, JsonPool& allocator, const char* name, JsonValue& value) {
    if (!object.IsObject() || name == nullptr) return false;
    // The allocator argument makes the key a copy, so the caller's name buffer may be reused
    // afterwards.
    JsonValue key(name, allocator);
    object.AddMember(key, value, allocator);
    return true;
}

bool JsonAddBoolMember(JsonValue& object, JsonPool& allocator, const char* name, bool value) {
    JsonValue v(value);
    return JsonAddMember(object, allocator, name, v);
}

bool JsonAddIntMember(JsonValue& object, JsonPool& allocator, const char* name, int32_t value) {
    JsonValue v(value);
    return JsonAddMember(object, allocator, name, v);
}

bool JsonAddInt64Member(JsonValue& object, JsonPool& allocator, const char* name, int64_t value) {
    JsonValue v(value);
    return JsonAddMember(object, allocator, name, v);
}

bool JsonAddFloatMember(JsonValue& object, JsonPool& allocator, const char* name, float value) {
    // Widening is exact but shows the float's true value when written: 0.1f comes out as
    // 0.10000000149011612.
    JsonValue v(static_cast<double>(value));
    return JsonAddMember(object, allocator, name, v);
}

bool JsonAddStringMember(JsonValue& object, JsonPool& allocator, const char* name, const char* text) {
    // A null text becomes an empty string, and the characters are copied into the pool.
    JsonValue v(text != nullptr ? text : "", allocator);
    return JsonAddMember(object, allocator, name, v);
}

// Setters and access.

void JsonValue_SetDouble(JsonValue& value, float number) {
    value.SetDouble(static_cast<double>(number));
}

void JsonValue_SetBool(JsonValue& value, bool flag) {
    value.SetBool(flag);
}

void JsonValue_SetInt(JsonValue& value, int32_t number) {
    value.SetInt(number);
}

void JsonValue_SetString(JsonValue& value, JsonPool& allocator, const char* text) {
    value.SetString(text != nullptr ? text : "", allocator);
}

void JsonValue_SetArray(JsonValue& value) {
    value.SetArray();
}

void JsonValue_SetObject(JsonValue& value) {
    value.SetObject();
}

bool JsonArray_PushBack(JsonValue& array, JsonPool& allocator, JsonValue& value) {
    if (!array.IsArray()) return false;
    // Growing may move the elements, so pointers taken earlier from JsonArray_At must not be used
    // after this.
    array.PushBack(value, allocator);
    return true;
}

const JsonValue* JsonArray_At(const JsonValue& array, uint32_t index) {
    return array.IsArray() && index < array.Size() ? &array[index] : nullptr;
}

const JsonMember* JsonObject_MemberAt(const JsonValue& object, uint32_t index) {
    // Members keep a position, so an index can walk them from 0 to the count. The pointer leads to
    // the stored member and may be lost when members are added.
    return object.IsObject() && index < object.MemberCount() ? &*(object.MemberBegin() + index) : nullptr;
}

uint32_t JsonArray_Size(const JsonValue& value) {
    return value.IsArray() ? value.Size() : 0;
}

uint32_t JsonObject_MemberCount(const JsonValue& value) {
    return value.IsObject() ? value.MemberCount() : 0;
}

// Files and streams.

bool JsonValue_WriteTo(tb::OutBuffer& stream, const JsonValue& value, bool pretty) {
    StreamWriteAdapter out(stream);
    bool accepted;
    if (pretty) {
        rapidjson::PrettyWriter<StreamWriteAdapter, rapidjson::UTF8<>, rapidjson::UTF8<>, JsonThreadAllocator>
            writer(out);
        writer.SetIndent(' ', 4);
        accepted = value.Accept(writer);
    } else {
        rapidjson::Writer<StreamWriteAdapter, rapidjson::UTF8<>, rapidjson::UTF8<>, JsonThreadAllocator>
            writer(out);
        accepted = value.Accept(writer);
    }
    // Order matters: the 512-byte window goes into the stream first, then the stream passes on
    // what it holds. Failed can be relied on only after this first flush.
    out.Flush();
    stream.Flush();
    return accepted && !out.Failed();
}

namespace {

/// Writes through `write` into a temporary file beside `path`, then renames it over `path`.
template <class Write> bool WriteReplacing(const char* path, Write write) {
    char temporary[PATH_MAX];
    const int length = path != nullptr ? std::snprintf(temporary, sizeof temporary, "%s.tmp", path) : -1;
    // snprintf returns the length it needed, so a value at or past the buffer size means the name
    // was cut, and a cut name could belong to another file.
    if (length < 0 || static_cast<size_t>(length) >= sizeof temporary) {
        tb::DebugPrintf("JsonFile_Write: the path is missing or too long\n");
        return false;
    }
    // Made anew: never through a link, a pipe or a name shared with a file elsewhere left there.
    const int fd = File_CreateFresh(temporary, 0644);
    FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        tb::DebugPrintf("JsonFile_Write: '%s' cannot be written (%s)\n", temporary, std::strerror(errno));
        // Reached with an open descriptor only when fdopen failed. After success the FILE owns the
        // descriptor, and fclose closes it.
        if (fd >= 0) close(fd);
        return false;
    }
    bool written;
    {
        // The inner scope ends the stream buffer's life before the file it works on is flushed and
        // closed.
        tb::FileOutBuffer out(file, path);
        written = write(out);
    }
    // In these three lines the call stands to the left of the earlier result, so each runs even
    // after a failure; the other way round, a failed write would skip fclose and leak the file.
    written = std::fflush(file) == 0 && written;
    // The bytes are forced to storage before the rename. Otherwise a crash could leave the final
    // name on a file whose contents never arrived.
    written = fsync(fileno(file)) == 0 && written;
    written = std::fclose(file) == 0 && written;
    // Both names lie in the same directory, so the rename replaces the old file in one step and a
    // reader sees either the old contents or the new.
    if (written && std::rename(temporary, path) != 0) {
        tb::DebugPrintf("JsonFile_Write: '%s' cannot replace '%s' (%s)\n", temporary, path,
                        std::strerror(errno));
        written = false;
    }
    if (!written) {
        tb::DebugPrintf("JsonFile_Write: writing '%s' failed; the file is left as it was\n", path);
        unlink(temporary);
    }
    return written;
}

} // namespace

bool JsonFile_Write(const char* path, const JsonValue& value, bool pretty) {
    return WriteReplacing(path, [&](tb::OutBuffer& out) { return JsonValue_WriteTo(out, value, pretty); });
}

bool JsonFile_WriteText(const char* path, const char* text, size_t length) {
    return WriteReplacing(path, [&](tb::OutBuffer& out) { return out.Write(text, length) == length; });
}

bool JsonFile_Read(JsonDocument* document, const char* path, int32_t mode) {
    unsigned found = 0;
    const int fd = path != nullptr ? File_OpenRegular(path, O_RDONLY, &found) : -1;
    if (fd < 0) {
        // A file that does not exist is an ordinary result and stays silent; other reasons are
        // logged.
        if (path != nullptr && errno != ENOENT) {
            const char* what = File_DescribeNonRegular(found);
            tb::DebugPrintf("JsonFile_Read: '%s' cannot be read (%s)\n", path,
                            what != nullptr ? what : std::strerror(errno));
        }
        // The refusals in this function come before the document is touched, so its parse result
        // is unchanged. Callers must go by the return value, not by HasParseError.
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || static_cast<uint64_t>(info.st_size) > kJsonTextMax) {
        tb::DebugPrintf("JsonFile_Read: '%s' is over %llu bytes; it is not read\n", path,
                        static_cast<unsigned long long>(kJsonTextMax));
        close(fd);
        return false;
    }
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        return false;
    }
    bool parsed;
    {
        tb::FileInBuffer in(file, path);
        parsed = JsonDocument_ParseStream(document, in, mode);
    }
    std::fclose(file);
    return parsed;
}

// Needs a document that has been begun. The early refusals set the parse result but leave the root
// as it was, whereas a parse error turns it into null.
bool JsonDocument_ParseStream(JsonDocument* document, tb::InBuffer& stream, int32_t mode) {
    const uint64_t length = stream.GetRemaining();
    if (length == 0) {
        document->parseResult = rapidjson::ParseResult(rapidjson::kParseErrorDocumentEmpty, 0);
        return false;
    }
    if (length > kJsonTextMax) {
        tb::DebugPrintf("JSON: '%s' holds %llu bytes, over %llu; it is not read\n", stream.GetName(),
                        static_cast<unsigned long long>(length),
                        static_cast<unsigned long long>(kJsonTextMax));
        document->parseResult = rapidjson::ParseResult(rapidjson::kParseErrorTermination, 0);
        return false;
    }
    // The text is taken from the pool because in-place parsing makes string values point into it,
    // and it has to live as long as they do. A further parse on the same document takes another
    // block, and the earlier text stays until the pool is cleared.
    char* text = static_cast<char*>(document->Allocator().Malloc(static_cast<size_t>(length) + 1));
    if (text == nullptr || !stream.ReadExact(text, length)) {
        document->parseResult = rapidjson::ParseResult(rapidjson::kParseErrorTermination, 0);
        return false;
    }
    text[length] = '\0';
    if (document->textCopy != nullptr) document->textCopy->Write(text, length);
    // The iterative flag keeps the reader from recursing, so nesting in the text uses its own
    // stack block and not the thread's call stack.
    constexpr unsigned kDefault = rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag;
    constexpr unsigned kRelaxed =
        kDefault | rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag;
    // Any other mode value, not just kJsonParseDefault, gets the strict rules.
    if (mode == kJsonParseRelaxed) {
        InsituParse<kRelaxed> parse{text, &document->parseResult};
        document->document->Populate(parse);
    } else {
        InsituParse<kDefault> parse{text, &document->parseResult};
        document->document->Populate(parse);
    }
    if (document->parseResult.IsError()) {
        const bool tooDeep = document->parseResult.Code() == rapidjson::kParseErrorTermination;
        tb::DebugPrintf("JSON: '%s' is not read: %s at byte %zu\n", stream.GetName(),
                        tooDeep ? "nested deeper than 64 levels"
                                : rapidjson::GetParseError_En(document->parseResult.Code()),
                        document->parseResult.Offset());
        // Clears away the previous root, which Populate leaves in place on failure. Getters then
        // find nothing, and the adders return false until the root is made an object again.
        document->document->SetNull();
        return false;
    }
    return true;
}

// The dump.

void JsonDump_SetSink(JsonDumpSink sink) {
    g_dumpSink = sink;
}

void JsonDump_Object(const JsonValue& object) {
    if (!object.IsObject()) return;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) DumpMember(*it, 0);
}

void JsonDump_Member(const JsonMember& member, int32_t depth) {
    // A negative depth is raised to 0. One at or past the nesting limit still prints the member's
    // own line, but not what an object contains.
    DumpMember(member, depth < 0 ? 0 : depth);
}
