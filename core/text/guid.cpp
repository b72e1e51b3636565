/*
 * Creates, derives, prints and parses GUIDs, and keeps them in lists of fixed capacity. A Guid is
 * four 32-bit words whose hex digits, in order, make up the text, so parsing, printing and the
 * digest conversion all have to agree on that word order. Entries are added one at a time through
 * GuidList_Append, which enforces the capacity, while whole lists are copied through
 * GuidList_Assign, which clamps the count. An append or parse that fails midway keeps the entries
 * already added.
 */
#include "core/text/guid.h"

#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "core/text/md5.h"
#include "core/text/sha1.h"
#include "core/text/string_hash.h"
#include "shim/win32/uuid.h"

#include <cstring>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Fills the digits from the right and adds no NUL: 0x1F in four digits gives "001F".
void WriteHex(char* out, uint32_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value >>= 4) out[i] = kHexDigits[value & 15];
}

// A character that is not a hex digit counts as 0, so ParseOne judges a text by its length alone.
uint32_t HexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
    return 0;
}

uint32_t ReadHex(const char* text, int digits) {
    uint32_t value = 0;
    for (int i = 0; i < digits; ++i) value = (value << 4) | HexValue(text[i]);
    return value;
}

// Takes the first 16 digest bytes, most significant first, so bytes 12 34 56 78 print as
// "12345678". They are kept unchanged, with no UUID version or variant bits set.
Guid FromDigestPrefix(const uint8_t* digest) {
    return {LoadBe32(digest), LoadBe32(digest + 4), LoadBe32(digest + 8), LoadBe32(digest + 12)};
}

// The GUID text at `text` when 36 characters are there (strnlen reads no further).
bool ParseOne(const char* text, Guid* guid) {
    if (strnlen(text, kGuidTextLength) < kGuidTextLength) return false;
    guid->w0 = ReadHex(text, 8);
    // The dashes sit at 8, 13, 18 and 23, so w1 and w2 each join two groups of four: "1234-5678"
    // gives 0x12345678. The last twelve digits are the low half of w2 followed by w3.
    guid->w1 = (ReadHex(text + 9, 4) << 16) | ReadHex(text + 14, 4);
    guid->w2 = (ReadHex(text + 19, 4) << 16) | ReadHex(text + 24, 4);
    guid->w3 = ReadHex(text + 28, 8);
    return true;
}

bool RangesEqual(const GuidList& list, uint32_t a, uint32_t b, uint32_t length) {
    return std::memcmp(&list.entries[a], &list.entries[b], sizeof(Guid) * length) == 0;
}

} // namespace

// `buffer` must hold 37 bytes, the 36 characters and the NUL.
void Guid::ToString(char* buffer) const {
    WriteHex(buffer, w0, 8);
    buffer[8] = '-';
    WriteHex(buffer + 9, w1 >> 16, 4);
    buffer[13] = '-';
    WriteHex(buffer + 14, w1 & 0xFFFF, 4);
    buffer[18] = '-';
    WriteHex(buffer + 19, w2 >> 16, 4);
    buffer[23] = '-';
    WriteHex(buffer + 24, w2 & 0xFFFF, 4);
    WriteHex(buffer + 28, w3, 8);
    buffer[36] = '\0';
}

Guid Guid_Create() {
    win32::UUID uuid;
    if (win32::UuidCreate(&uuid) != win32::RPC_S_OK) {
        tb::DebugPrintf("Guid_Create: the UUID generator failed\n");
        return Guid{};
    }
    // Data1 to Data3 are integers already, while Data4 is a byte array and has to be loaded in its
    // printed order.
    return {uuid.Data1, (static_cast<uint32_t>(uuid.Data2) << 16) | uuid.Data3, LoadBe32(uuid.Data4),
            LoadBe32(uuid.Data4 + 4)};
}

bool Guid_FromString(Guid* guid, const char* text) {
    if (text == nullptr || text[0] == '\0') return false;
    return ParseOne(text, guid);
}

Guid Guid_FromNameSha1(const Guid& nameSpace, const char* name) {
    Sha1Context context;
    Sha1_Init(&context);
    // The namespace is hashed as it lies in memory, ahead of the name. Changing the byte order or
    // the sequence would change the GUIDs derived from existing names. A null name gives the same
    // result as an empty one.
    Sha1_Update(&context, &nameSpace, sizeof nameSpace);
    if (name != nullptr) Sha1_Update(&context, name, std::strlen(name));
    uint8_t digest[20];
    Sha1_Final(&context, digest);
    return FromDigestPrefix(digest);
}

Guid Guid_FromNameMd5(const char* name) {
    Md5Context context;
    Md5_Init(&context);
    if (name != nullptr) Md5_Update(&context, name, std::strlen(name));
    uint8_t digest[16];
    Md5_Final(&context, digest);
    return FromDigestPrefix(digest);
}

uint64_t Guid_Hash(const Guid& guid) {
    return BytesHash64(&guid, sizeof guid, 0);
}

GuidList GuidList_FromGuid(const Guid& guid) {
    GuidList list{};
    list.entries[0] = guid;
    list.count = 1;
    return list;
}

void GuidList_Copy(GuidList* destination, const GuidList& source) {
    // Without this return, copying a list onto itself would clear the source first.
    if (destination == &source) return;
    std::memset(destination, 0, sizeof *destination);
    GuidList_Assign(destination, source);
}

// Entries past the new count keep their old contents; GuidList_Copy clears them beforehand.
void GuidList_Assign(GuidList* destination, const GuidList& source) {
    uint32_t count = source.count < kGuidListCapacity ? source.count : kGuidListCapacity;
    std::memmove(destination->entries, source.entries, sizeof(Guid) * count);
    destination->count = count;
}

bool GuidList_Append(GuidList* list, const Guid& guid) {
    if (list->count >= kGuidListCapacity) {
        tb::DebugPrintf("GuidList: more than %u entries; the rest is left out\n", kGuidListCapacity);
        return false;
    }
    list->entries[list->count++] = guid;
    return true;
}

bool GuidList_AppendList(GuidList* list, const GuidList& other) {
    // Read directly, a list appended to itself would grow with each step and the loop would run
    // until it was full.
    const GuidList copy = other; // `other` may be `list` itself
    for (uint32_t i = 0; i < copy.count; ++i)
        if (!GuidList_Append(list, copy.entries[i])) return false;
    return true;
}

bool GuidList_AppendArray(GuidList* list, const void* packed, size_t byteSize) {
    if (byteSize < 4) return false;
    const auto* bytes = static_cast<const uint8_t*>(packed);
    uint32_t count;
    std::memcpy(&count, bytes, 4);
    // Dividing the space avoids a product that could overflow. With 36 bytes, (36 - 4) / 16 allows
    // 2 entries.
    if (count > (byteSize - 4) / sizeof(Guid)) {
        tb::DebugPrintf("GuidList: packed array of %u GUIDs runs past its %zu bytes\n", count, byteSize);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        Guid guid;
        // The entries start 4 bytes into a buffer of unknown alignment, so each is copied out.
        std::memcpy(&guid, bytes + 4 + sizeof(Guid) * i, sizeof guid);
        if (!GuidList_Append(list, guid)) return false;
    }
    return true;
}

GuidList GuidList_Concat(const GuidList& first, const GuidList& second) {
    GuidList list;
    GuidList_Copy(&list, first);
    GuidList_AppendList(&list, second);
    return list;
}

GuidList GuidList_Concat(const GuidList& first, const Guid& guid) {
    GuidList list;
    GuidList_Copy(&list, first);
    GuidList_Append(&list, guid);
    return list;
}

GuidList GuidList_FromArray(const void* packed, size_t byteSize) {
    // The bounds are checked before anything is appended: a bad array gives the empty list,
    // a long one its first 24 entries.
    GuidList list{};
    GuidList_AppendArray(&list, packed, byteSize);
    return list;
}

bool GuidList_Equals(const GuidList& list, const GuidList& other) {
    return list.count == other.count && list.count <= kGuidListCapacity &&
           std::memcmp(list.entries, other.entries, sizeof(Guid) * list.count) == 0;
}

uint64_t GuidList_Hash(const GuidList& list) {
    uint32_t count = list.count < kGuidListCapacity ? list.count : kGuidListCapacity;
    return BytesHash64(list.entries, sizeof(Guid) * count, 0);
}

Guid GuidList_Last(const GuidList& list) {
    if (list.count == 0 || list.count > kGuidListCapacity) return Guid{};
    return list.entries[list.count - 1];
}

bool GuidList_ToString(const GuidList& list, char* buffer, size_t size) {
    uint32_t count = list.count < kGuidListCapacity ? list.count : kGuidListCapacity;
    if (size == 0) return false;
    // Set before the size test, so a buffer that is too small ends up with the empty text.
    buffer[0] = '\0';
    if (size < (count == 0 ? 1 : count * kGuidTextSize)) return false;
    char* out = buffer;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) *out++ = '.';
        // ToString also writes a NUL after the 36 characters; the next dot overwrites it.
        list.entries[i].ToString(out);
        out += kGuidTextLength;
    }
    *out = '\0';
    return true;
}

bool GuidList_Parse(GuidList* list, const char* text) {
    std::memset(list, 0, sizeof *list);
    if (text == nullptr) return true;
    const char* at = text;
    while (*at != '\0') {
        // Skipped after every entry, so a text that ends in a separator finds nothing to parse
        // next and answers false.
        if (list->count > 0) ++at; // the separator, whatever it is
        Guid guid;
        if (!ParseOne(at, &guid)) return false;
        if (!GuidList_Append(list, guid)) return false;
        at += kGuidTextLength;
    }
    return true;
}

// Drops the second of two equal neighbouring runs until none are left: A B C B C D becomes A B C
// D. A removal can create a new repeat, so the search starts over: A B B A B becomes A B A B, then
// A B. It ends because each further pass has a shorter list.
GuidList GuidList_CollapseRepeats(const GuidList& source) {
    GuidList list;
    GuidList_Copy(&list, source);
    for (bool removed = true; removed;) {
        removed = false;
        const uint32_t n = list.count;
        if (n <= 1) break;
        for (uint32_t i = 0; i + 1 < n && !removed; ++i) {
            uint32_t j = i + 1;
            while (j < n && !(list.entries[j] == list.entries[i])) ++j;
            if (j == n) continue;
            const uint32_t distance = j - i;
            // Tries the longest run first. A run shorter than `distance` can't repeat, since entry
            // i next occurs at j; one longer than half the rest would reach past the end.
            for (uint32_t k = (n - i) / 2; k >= distance && k > 0; --k) {
                if (!RangesEqual(list, i, i + k, k)) continue;
                // Keep [0, i + k), drop the repeat [i + k, i + 2k), keep [i + 2k, n).
                std::memmove(&list.entries[i + k], &list.entries[i + 2 * k], sizeof(Guid) * (n - i - 2 * k));
                list.count = n - k;
                // Clears the freed tail, so entries past the count stay zero as GuidList_Copy left
                // them.
                std::memset(&list.entries[list.count], 0, sizeof(Guid) * k);
                // Also ends the loop over i, whose bound `n` is now out of date.
                removed = true;
                break;
            }
        }
    }
    return list;
}
