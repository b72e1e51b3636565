/*
 * Reads lists of package dependencies from JSON documents and from plain separated text, and
 * passes each accepted name to a callback. A JSON document is built wholly inside a block the
 * caller supplies: size the block, parse, walk its array members, then destroy the document before
 * reusing the block. Both sources go through the same prefix and character checks, so a callback
 * sees names of one form. Bad elements are logged and skipped, while a bad document is refused as
 * a whole.
 */
#include "app/streaming/wad_stream_json.h"

#include "app/streaming/wad_stream.h"
#include "core/system/debug_output.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstring>
#include <new>

namespace {

/// A chunk source that has nothing: the document lives in the caller's block only.
struct NoChunks {
    [[maybe_unused]] static const bool kNeedFree = false; // read by the JSON library
    // Returning null means the pool cannot grow beyond the caller's block, which is why
    // WadJson_BlockSize has to be generous from the start.
    void* Malloc(size_t) { return nullptr; }
    void* Realloc(void*, size_t, size_t) { return nullptr; }
    static void Free(void*) {}
};

using Pool = rapidjson::MemoryPoolAllocator<NoChunks>;
using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, Pool>;
using Value = rapidjson::GenericValue<rapidjson::UTF8<>, Pool>;

// A value takes 16 bytes and the smallest JSON text that makes one takes two; strings longer
// than the inline ones take about their own length again. Sixteen bytes per text byte is twice
// what any text needs.
constexpr size_t kBytesPerTextByte = 16;
constexpr size_t kBlockSlack = 4096;
// The size the pool asks for when it wants to grow. NoChunks refuses, so no chunk of this size is
// made.
constexpr size_t kChunkBytes = 64u << 10;

// Sits at the head of the caller's block, followed by the pool object, the document object and the
// pool's buffer. The WadJsonDoc pointer given out is the address of this struct.
struct Layout {
    NoChunks chunks;
    Pool* pool;
    Document* document;
};

// Rounds up to a multiple of 16: 16 stays 16 and 17 becomes 32.
size_t AlignUp(size_t value) {
    return (value + 15) & ~size_t(15);
}

/// The deepest nesting of arrays and objects outside strings; stops counting past the limit.
int32_t NestingDepth(const char* text, size_t length) {
    // Runs before the parser and does not judge validity; a stray closing bracket cannot take the
    // depth below 0. An object holding one array gives 2.
    int32_t depth = 0;
    int32_t deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets after it are still ignored.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') inString = true;
        if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            if (deepest > kWadJsonMaxDepth) return deepest;
        }
        if ((c == ']' || c == '}') && depth > 0) --depth;
    }
    return deepest;
}

// A tab is not a separator. It stays part of the name, which the later checks then refuse.
bool IsSeparator(char c) {
    return c == ' ' || c == '\r' || c == '\n';
}

} // namespace

// Must match the layout WadJson_Parse builds. A text of 100 bytes gets 1600 bytes for values, plus
// the slack and the three rounded headers.
size_t WadJson_BlockSize(size_t textLength) {
    return AlignUp(sizeof(Layout)) + AlignUp(sizeof(Pool)) + AlignUp(sizeof(Document)) +
           textLength * kBytesPerTextByte + kBlockSlack;
}

WadJsonDoc* WadJson_Parse(const char* text, size_t length, void* block, size_t blockSize, const char* what) {
    if (text == nullptr || block == nullptr) return nullptr;
    // The length is tested first, so the size computation on the right multiplies a bounded number
    // and cannot overflow.
    if (length > kWadJsonMaxText || blockSize < WadJson_BlockSize(length)) {
        tb::DebugPrintf("WadStream: %s has %zu bytes, more than the %zu read\n", what, length,
                        kWadJsonMaxText);
        return nullptr;
    }
    if (NestingDepth(text, length) > kWadJsonMaxDepth) {
        tb::DebugPrintf("WadStream: %s nests deeper than %d levels; it is not read\n", what,
                        kWadJsonMaxDepth);
        return nullptr;
    }
    auto* bytes = static_cast<uint8_t*>(block);
    auto* layout = new (bytes) Layout{};
    bytes += AlignUp(sizeof(Layout));
    // The objects are built in order of need: the pool refers to the chunk source in the layout,
    // and the document allocates from the pool. The pool's buffer is whatever remains of the block
    // after the three headers.
    layout->pool = new (bytes)
        Pool(bytes + AlignUp(sizeof(Pool)) + AlignUp(sizeof(Document)),
             blockSize - (AlignUp(sizeof(Layout)) + AlignUp(sizeof(Pool)) + AlignUp(sizeof(Document))),
             kChunkBytes, &layout->chunks);
    bytes += AlignUp(sizeof(Pool));
    layout->document = new (bytes) Document(layout->pool);
    Document& document = *layout->document;
    // The iterative parser does not recurse for nested arrays and objects, so nesting in the text
    // does not eat into the calling thread's stack.
    document.Parse<rapidjson::kParseIterativeFlag>(text, length);
    if (document.HasParseError() || !document.IsObject()) {
        if (document.HasParseError())
            tb::DebugPrintf("WadStream: %s is not valid JSON (%s at byte %zu)\n", what,
                            rapidjson::GetParseError_En(document.GetParseError()), document.GetErrorOffset());
        else
            tb::DebugPrintf("WadStream: %s is not a JSON object\n", what);
        // Ends the half-used objects, so that after a null result the caller has nothing to
        // destroy and may reuse the block.
        WadJson_Destroy(reinterpret_cast<WadJsonDoc*>(layout));
        return nullptr;
    }
    return reinterpret_cast<WadJsonDoc*>(layout);
}

// The document goes before the pool it allocates from. The block itself is not freed.
void WadJson_Destroy(WadJsonDoc* document) {
    if (document == nullptr) return;
    auto* layout = reinterpret_cast<Layout*>(document);
    layout->document->~Document();
    layout->pool->~Pool();
}

bool WadStream_IsPackageName(const char* name, size_t max, const char* what) {
    // Reading stops at max + 1 characters, enough to tell that a name is too long. With a max of
    // 35, a name of 50 characters is measured as 36 and refused.
    const size_t length = name != nullptr ? strnlen(name, max + 1) : 0;
    bool plain = length > 0 && length <= max && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
    for (size_t i = 0; plain && i < length; ++i) {
        const char c = name[i];
        plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                c == '-' || c == '.';
    }
    if (!plain)
        tb::DebugPrintf(
            "WadStream: %s names '%.*s', which is not a package name of 1 to %zu letters, digits, "
            "'_', '-' or '.'; it is refused\n",
            what, static_cast<int>(length > 64 ? 64 : length), name != nullptr ? name : "", max);
    return plain;
}

// The result points into the text behind the prefix, so it lives as long as the text does. The
// text must be NUL-terminated at its length, because the name check looks for the end by itself.
const char* WadJson_NeedName(const char* text, size_t length, const char* what) {
    // A JSON string may hold an escaped NUL. Without this test the rest of the code would see a
    // shorter name than the document gave.
    if (strnlen(text, length) != length) {
        tb::DebugPrintf("WadStream: %s names a package with a NUL character in it; it is passed over\n",
                        what);
        return nullptr;
    }
    if (length < 2 || (text[0] != 'R' && text[0] != 'r') || text[1] != '_') {
        tb::DebugPrintf("WadStream: %s names '%.*s', which does not begin with \"R_\"; it is passed over\n",
                        what, static_cast<int>(length > 64 ? 64 : length), text);
        return nullptr;
    }
    return WadStream_IsPackageName(text + 2, kWadRsrcNameSize - 1, what) ? text + 2 : nullptr;
}

int32_t WadJson_ForEachNeed(const WadJsonDoc* handle, const char* member, WadNeedFn need, void* user,
                            const char* what) {
    if (handle == nullptr || member == nullptr) return 0;
    const Document& document = *reinterpret_cast<const Layout*>(handle)->document;
    const auto found = document.FindMember(member);
    if (found == document.MemberEnd()) return 0;
    if (!found->value.IsArray()) {
        tb::DebugPrintf("WadStream: \"%s\" of %s is not an array; it is passed over\n", member, what);
        return 0;
    }
    int32_t count = 0;
    for (const Value& element : found->value.GetArray()) {
        if (!element.IsString()) {
            tb::DebugPrintf("WadStream: an element of \"%s\" of %s is not a string; it is passed over\n",
                            member, what);
            continue;
        }
        const char* name = WadJson_NeedName(element.GetString(), element.GetStringLength(), what);
        if (name == nullptr) continue;
        // The name points into the parsed document and is valid until WadJson_Destroy. Repeated
        // names are passed on and counted each time.
        need(name, user);
        ++count;
    }
    return count;
}

int32_t WadResourceWads_ForEachNeed(const char* text, size_t length, WadNeedFn need, void* user,
                                    const char* what) {
    if (text == nullptr) return 0;
    // Measured over the full length given, not the capped one, so the loop can tell a text that
    // ends at the limit from one that goes on past it.
    const size_t whole = strnlen(text, length);
    length = whole < kWadResourceWadsMaxText ? whole : kWadResourceWadsMaxText;
    int32_t count = 0;
    size_t i = 0;
    while (i < length) {
        while (i < length && IsSeparator(text[i])) ++i;
        const size_t start = i;
        while (i < length && !IsSeparator(text[i])) ++i;
        // Nothing but separators was left.
        if (i == start) break;
        // With 2000 characters of text the loop stops at 1023. If character 1023 is a separator,
        // the last name is complete and kept; otherwise it is cut and dropped.
        if (i == length && whole > length && !IsSeparator(text[length])) {
            // A cut name could name another package.
            tb::DebugPrintf("WadStream: %s goes on past %zu characters; its last name is passed over\n", what,
                            kWadResourceWadsMaxText);
            break;
        }
        char token[kWadRsrcNameSize + 8];
        const size_t tokenLength = i - start;
        if (tokenLength >= sizeof token) {
            tb::DebugPrintf("WadStream: %s names a package of %zu characters; it is passed over\n", what,
                            tokenLength);
            continue;
        }
        std::memcpy(token, text + start, tokenLength);
        token[tokenLength] = '\0';
        const char* name = WadJson_NeedName(token, tokenLength, what);
        if (name == nullptr) continue;
        // The name points into the local token, which is gone in the next round: the callback must
        // copy what it wants to keep.
        need(name, user);
        ++count;
    }
    return count;
}
