// The JSON layer over RapidJSON: documents whose memory comes from the calling thread's
// allocator stack (the thread's frame block, or an allocator the caller pushes), typed member
// getters that never trip RapidJSON's asserts (a number of another kind converts only when its
// value fits, else it reads as absent), member adders that copy names, setters, file reading
// and writing through the byte streams, and a debug dump. A document is begun, used and freed
// on one thread. Parsing is iterative and nests at most kJsonMaxDepth arrays and objects.
//
//   JsonDocument doc;
//   JsonDocument_Begin(&doc, nullptr, 0);       // frame-block memory
//   if (JsonFile_Read(&doc, path, kJsonParseDefault)) JsonGetI32(doc.Root(), "version", -1);
//   JsonDocument_Free(&doc);                    // the pool, then the allocator's pop
#pragma once

#include "core/memory/thread_allocator_stack.h"

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tb {
class InBuffer;
class OutBuffer;
} // namespace tb

/// The pool's base allocator: each block comes from the thread's current allocator behind a
/// header naming that allocator, so it goes back to where it came from (the C heap when the
/// current one had nothing).
struct JsonThreadAllocator {
    static const bool kNeedFree = true;
    void* Malloc(size_t size);
    /// Keeps the block when it shrinks; else a new block with the old bytes, the old one freed.
    void* Realloc(void* block, size_t oldSize, size_t newSize);
    static void Free(void* block);
};

using JsonPool = rapidjson::MemoryPoolAllocator<JsonThreadAllocator>;
using JsonValue = rapidjson::GenericValue<rapidjson::UTF8<>, JsonPool>;
using JsonMember = rapidjson::GenericMember<rapidjson::UTF8<>, JsonPool>;
using JsonRapidDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, JsonPool, JsonThreadAllocator>;

constexpr size_t kJsonPoolChunkBytes = 0x10000;
constexpr size_t kJsonParseStackBytes = 1024;
constexpr size_t kJsonWriteBufferBytes = 512;
/// [Limit: 64 nested arrays and objects]
constexpr int32_t kJsonMaxDepth = 64;
/// Texts and files past this are refused before anything is read. [Limit: 4 MiB]
constexpr uint64_t kJsonTextMax = 4ull << 20;
/// The argument the init callback of JsonDocument_BeginWith's allocator receives.
constexpr uint64_t kJsonBeginWithArgument = 96;

/// The default mode, and the reader's relaxed one (comments and trailing commas allowed).
enum eJsonParseMode : int32_t { kJsonParseDefault = 0, kJsonParseRelaxed = 1 };

struct JsonDocument {
    std::optional<JsonPool> pool;
    std::optional<JsonRapidDocument> document;
    rapidjson::ParseResult parseResult;
    bool pushed = false;
    /// When set, a parse first copies the text as read here (in-place parsing overwrites it).
    tb::OutBuffer* textCopy = nullptr;

    JsonValue& Root() { return *document; }
    JsonPool& Allocator() { return *pool; }
    bool HasParseError() const { return parseResult.IsError(); }
};

// Document lifetime.

/// Pushes the frame-block JSON allocator (its init gets `context` and `argument`), then an
/// empty document over a 64 KiB pool chunk.
void JsonDocument_Begin(JsonDocument* document, void* context, uint64_t argument);
/// The same with the caller's allocator (its init gets 96 and `context`).
void JsonDocument_BeginWith(JsonDocument* document, const ThreadAllocatorTable* table, void* context);
/// Runs the top allocator's release and pops it.
void JsonAllocator_Pop();
/// Clears the document's pool, then pops its allocator.
void JsonDocument_Free(JsonDocument* document);
/// The frame-block allocator: pieces of the thread's frame block, 16-aligned; nothing is freed.
/// Without a frame region it has nothing and the C heap serves.
const ThreadAllocatorTable& JsonAllocator_FrameTable();

// Member getters: the member is found by name (length and bytes); a non-object has none.

/// A number whose value fits 32 bits (an integer, or a double in range, truncated).
bool JsonGetIntMember(int32_t* out, const JsonValue& object, const char* name);
/// A number that fits a float.
bool JsonGetFloatMember(float* out, const JsonValue& object, const char* name);
bool JsonGetStringMember(const char** out, const JsonValue& object, const char* name);
/// The member's characters, or `fallback` itself when it is absent or not a string.
const char* JsonGetString(const JsonValue& object, const char* name, const char* fallback);
/// The member's number when it fits the type, else `fallback`.
uint64_t JsonGetU64(const JsonValue& object, const char* name, uint64_t fallback);
int64_t JsonGetI64(const JsonValue& object, const char* name, int64_t fallback);
uint32_t JsonGetU32(const JsonValue& object, const char* name, uint32_t fallback);
int32_t JsonGetI32(const JsonValue& object, const char* name, int32_t fallback);
/// The member "profile", or a shared null value.
const JsonValue& JsonFindProfile(const JsonValue& object);
/// The member named, or null.
const JsonValue* JsonFindMember(const JsonValue& object, const char* name);

// Value readers: true, and the value written, for a value of the kind that fits.
bool JsonValue_ToFloat(float* out, const JsonValue& value);
bool JsonValue_ToInt(int32_t* out, const JsonValue& value);
bool JsonValue_ToString(const char** out, const JsonValue& value);

// Member adders: the name is copied into the allocator; false when `object` is not an object.
bool JsonAddMember(JsonValue& object, JsonPool& allocator, const char* name, JsonValue& value);
bool JsonAddBoolMember(JsonValue& object, JsonPool& allocator, const char* name, bool value);
bool JsonAddIntMember(JsonValue& object, JsonPool& allocator, const char* name, int32_t value);
bool JsonAddInt64Member(JsonValue& object, JsonPool& allocator, const char* name, int64_t value);
bool JsonAddFloatMember(JsonValue& object, JsonPool& allocator, const char* name, float value);
bool JsonAddStringMember(JsonValue& object, JsonPool& allocator, const char* name, const char* text);

// Setters and access.
void JsonValue_SetDouble(JsonValue& value, float number);
void JsonValue_SetBool(JsonValue& value, bool flag);
void JsonValue_SetInt(JsonValue& value, int32_t number);
void JsonValue_SetString(JsonValue& value, JsonPool& allocator, const char* text);
void JsonValue_SetArray(JsonValue& value);
void JsonValue_SetObject(JsonValue& value);
/// Moves `value` to the end of the array; false when `array` is not one.
bool JsonArray_PushBack(JsonValue& array, JsonPool& allocator, JsonValue& value);
/// Null for another kind or an index past the end.
const JsonValue* JsonArray_At(const JsonValue& array, uint32_t index);
const JsonMember* JsonObject_MemberAt(const JsonValue& object, uint32_t index);
/// 0 when the value is not an array (an object).
uint32_t JsonArray_Size(const JsonValue& value);
uint32_t JsonObject_MemberCount(const JsonValue& value);

// Files and streams.

/// Writes the value: pretty with 4 spaces a level, or compact without white space, through a
/// 512-byte buffer. False when the stream took fewer bytes or the value cannot be written
/// (a NaN).
bool JsonValue_WriteTo(tb::OutBuffer& stream, const JsonValue& value, bool pretty);
/// Writes a temporary file beside `path` and renames it over `path`, so a failed write leaves
/// what was there. False when the file cannot be made or written.
bool JsonFile_Write(const char* path, const JsonValue& value, bool pretty);
/// The same for a text already written.
bool JsonFile_WriteText(const char* path, const char* text, size_t length);
/// Parses the regular file at `path` (at most kJsonTextMax bytes). False, nothing parsed, for a
/// missing, unreadable, empty or over-long file, or a parse error (logged).
bool JsonFile_Read(JsonDocument* document, const char* path, int32_t mode);
/// Reads the stream's whole length into the document's pool with a NUL behind it and parses it
/// in place. False for an empty or over-long stream, a short read or a parse error (the
/// document's parse result says which).
bool JsonDocument_ParseStream(JsonDocument* document, tb::InBuffer& stream, int32_t mode);

// The debug dump.

using JsonDumpSink = void (*)(const char* line);
/// Null: the debug output.
void JsonDump_SetSink(JsonDumpSink sink);
/// Each member at depth 0.
void JsonDump_Object(const JsonValue& object);
/// One line " '%s'='%s'\n" for a value, " '%s'\n" for an object followed by its members one
/// level deeper; indented by `depth` tabs, at most 35.
void JsonDump_Member(const JsonMember& member, int32_t depth);
