// The pickle blob writer and reader. Layout, little-endian and packed: the header (eight u16),
// the zlib stream of the string texts and the userdata area, the string offsets, the pairs
// (code byte and 1, 4 or 2 payload bytes per value), the userdata sizes, the userdata offsets and
// the table records.
#include "lua/pickle/lua_pickle.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/system/byte_order.h"
#include "core/text/string_hash.h"
#include "framework/script/lua_class_desc.h"
#include "lua/clients/lua_script_chunk.h"
#include "lua/lua_api.h"
#include "lua/lua_values.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct PickleValue {
    uint32_t payload; // boolean byte, float bits or 16-bit index
    uint32_t code;
};

struct PickleTableRecord {
    uint16_t firstPair;
    uint16_t pairCount;
    uint16_t classNameIndex;
};

struct PickleStringHash {
    uint32_t hash;
    uint16_t index;
};

// The working record of both directions; carved from the frame stack.
struct PickleWorkTables {
    // The string texts with the userdata area right after them: the bytes of the zlib stream,
    // compressed from and inflated into here in place.
    uint8_t plain[kPickleMaxStringBytes + kPickleMaxUserdataBytes];
    char* strings;     // plain
    uint8_t* userdata; // plain + stringBytes, once the texts are complete
    uint16_t stringOffsets[kPickleMaxStrings];
    PickleStringHash stringHashes[kPickleMaxStrings];
    uint32_t stringCount;
    uint32_t stringBytes;
    uint16_t userdataOffsets[kPickleMaxUserdata];
    uint8_t userdataSizes[kPickleMaxUserdata];
    uint32_t userdataCount;
    uint32_t userdataBytes;
    PickleTableRecord tables[kPickleMaxTables];
    uint32_t tableCount;
    uint32_t rootTable;
    PickleValue pairs[kPickleMaxPairs][2];
    uint32_t pairCount;
};

// Frame-stack memory, or null when the stack has no room (the stack's own overflow path
// asserts, so it is never reached from here).
void* PickleFrameStackTake(FrameStackAllocator* stack, uint64_t size) {
    if (stack == nullptr || stack->offset < 0) return nullptr;
    const uint64_t used = (uint64_t(stack->offset) + 15) & ~uint64_t(15);
    if (used + size > stack->capacity || size > UINT32_MAX) return nullptr;
    return FrameStack_Alloc(stack, static_cast<uint32_t>(size == 0 ? 1 : size), 16);
}

// Frame-stack memory for one call, given back (also on a Lua error unwinding) when it ends.
class PickleFrame {
public:
    PickleFrame() : stack_(FrameStack_Current()) {
        if (stack_ != nullptr) mark_ = FrameStackBookmark_Take(stack_);
    }
    ~PickleFrame() {
        if (stack_ != nullptr) FrameStackBookmark_Restore(&mark_);
    }
    PickleFrame(const PickleFrame&) = delete;
    PickleFrame& operator=(const PickleFrame&) = delete;

    void* Take(uint64_t size) { return PickleFrameStackTake(stack_, size); }
    static voidpf ZAlloc(voidpf opaque, uInt items, uInt size) {
        return static_cast<PickleFrame*>(opaque)->Take(uint64_t(items) * size);
    }
    static void ZFree(voidpf, voidpf) {}

private:
    FrameStackAllocator* stack_;
    FrameStackBookmark mark_{nullptr, 0};
};

uint32_t PicklePayloadBytes(uint32_t code) {
    switch (code) {
    case kPickleBool: return 1;
    case kPickleNumber: return 4;
    default: return 2;
    }
}

// ---- Writing ----

class PickleEncoder {
public:
    PickleEncoder(lua_State* L, PickleWorkTables* s) : L_(L), s_(s) {}

    bool ReadStrings(int pickle);
    bool ReadTables(int pickle);
    bool ReadClassNames(int pickle);

private:
    bool Fail(const char* what) {
        LuaLog(L_, 2, "Pickle: %s", what);
        return false;
    }
    // The index of a string of the string table; false when it is not there.
    bool FindString(const char* text, size_t length, uint16_t* index) const;
    // Lua keeps one copy of a short string's text, so most strings of the pickle's tables have
    // the address of a string of the list: found there, they skip hashing their bytes. The
    // index is FindString's answer for that text (the first of equal texts).
    static constexpr uint32_t kAddressSlots = 2 * kPickleMaxStrings;
    static uint32_t AddressSlot(const char* text) {
        return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(text) * 0x9E3779B97F4A7C15ull) >> 55) &
               (kAddressSlots - 1);
    }
    void RememberAddress(const char* text, uint16_t index);
    bool FindByAddress(const char* text, uint16_t* index) const {
        for (uint32_t i = AddressSlot(text);; i = (i + 1) & (kAddressSlots - 1)) {
            if (addresses_[i].text == text) {
                *index = addresses_[i].index;
                return true;
            }
            if (addresses_[i].text == nullptr) return false;
        }
    }
    bool Encode(int index, PickleValue* out);
    bool EncodeUserdata(int index, PickleValue* out);

    lua_State* L_;
    PickleWorkTables* s_;
    struct AddressSlotEntry {
        const char* text;
        uint16_t index;
    };
    AddressSlotEntry addresses_[kAddressSlots] = {};
};

void PickleEncoder::RememberAddress(const char* text, uint16_t index) {
    uint32_t i = AddressSlot(text);
    while (addresses_[i].text != nullptr && addresses_[i].text != text) i = (i + 1) & (kAddressSlots - 1);
    addresses_[i] = {text, index};
}

bool PickleEncoder::ReadStrings(int pickle) {
    lua_pushliteral(L_, "stringref_to_string");
    lua_rawget(L_, pickle);
    const int list = lua_gettop(L_);
    // The list's own strings (null for its numbers): the list keeps them, and so their texts.
    const char* listed[kPickleMaxStrings] = {};
    if (lua_istable(L_, list)) {
        for (int n = 1;; ++n) {
            lua_rawgeti(L_, list, n);
            const int type = lua_type(L_, -1);
            if (type != LUA_TSTRING && type != LUA_TNUMBER) {
                lua_pop(L_, 1);
                break;
            }
            size_t length = 0;
            const char* text = lua_tolstring(L_, -1, &length); // a copy: the list keeps its number
            if (s_->stringCount >= kPickleMaxStrings) return Fail("more than 256 strings");
            if (std::memchr(text, 0, length) != nullptr) return Fail("a string holds a zero byte");
            if (length + 1 > kPickleMaxStringBytes - s_->stringBytes)
                return Fail("the strings pass 8191 bytes");
            const uint32_t i = s_->stringCount++;
            s_->stringOffsets[i] = static_cast<uint16_t>(s_->stringBytes);
            std::memcpy(s_->strings + s_->stringBytes, text, length + 1);
            s_->stringBytes += static_cast<uint32_t>(length + 1);
            s_->stringHashes[i] = {StringHash32(text), static_cast<uint16_t>(i)};
            if (type == LUA_TSTRING) listed[i] = text;
            lua_pop(L_, 1);
        }
    }
    lua_pop(L_, 1);
    s_->userdata = s_->plain + s_->stringBytes;
    std::sort(s_->stringHashes, s_->stringHashes + s_->stringCount,
              [](const PickleStringHash& a, const PickleStringHash& b) {
                  return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
              });
    for (uint32_t i = 0; i < s_->stringCount; ++i) {
        uint16_t first = 0;
        if (listed[i] != nullptr && FindString(listed[i], std::strlen(listed[i]), &first))
            RememberAddress(listed[i], first);
    }
    return true;
}

bool PickleEncoder::FindString(const char* text, size_t length, uint16_t* index) const {
    const uint32_t hash = StringHash32(text);
    const PickleStringHash* first = std::lower_bound(
        s_->stringHashes, s_->stringHashes + s_->stringCount, hash,
        [](const PickleStringHash& entry, uint32_t h) { return entry.hash < h; });
    // Texts with the same hash are told apart by their bytes.
    for (const PickleStringHash* e = first; e != s_->stringHashes + s_->stringCount && e->hash == hash; ++e) {
        const char* stored = s_->strings + s_->stringOffsets[e->index];
        if (std::strlen(stored) == length && std::memcmp(stored, text, length) == 0) {
            *index = e->index;
            return true;
        }
    }
    return false;
}

bool PickleEncoder::EncodeUserdata(int index, PickleValue* out) {
    const LuaClassDesc* desc = LuaFindCodeSideClass(L_, index);
    if (desc == nullptr) return Fail("a userdata without an engine class");
    const LuaClassDesc* writer = nullptr;
    for (const LuaClassDesc* c = desc; c != nullptr; c = c->m_base) {
        if (c->m_notPicklable != 0) return Fail("a value of a class that is never pickled");
        if (writer == nullptr && c->m_pickle != nullptr) writer = c;
    }
    if (writer == nullptr) return Fail("a value of a class without a pickle writer");
    if (s_->userdataCount >= kPickleMaxUserdata) return Fail("more than 512 userdata values");
    uint8_t payload[kPicklePayloadCapacity];
    uint32_t written = 0;
    if (!writer->m_pickle(L_, index, payload, kPicklePayloadCapacity, &written) || written > kPicklePayloadCapacity)
        return Fail("a class's pickle writer refused its value");
    const uint32_t size = written + 8;
    if (size > kPickleMaxUserdataBytes - s_->userdataBytes) return Fail("the userdata pass 12288 bytes");
    uint8_t* entry = s_->userdata + s_->userdataBytes;
    StoreLe64(entry, desc->m_nameHash);
    std::memcpy(entry + 8, payload, written);
    const uint32_t i = s_->userdataCount++;
    s_->userdataSizes[i] = static_cast<uint8_t>(size);
    s_->userdataOffsets[i] = static_cast<uint16_t>(s_->userdataBytes);
    s_->userdataBytes += size;
    *out = {i, kPickleUserdata};
    return true;
}

bool PickleEncoder::Encode(int index, PickleValue* out) {
    index = lua_absindex(L_, index);
    switch (lua_type(L_, index)) {
    case LUA_TBOOLEAN:
        *out = {lua_toboolean(L_, index) ? 1u : 0u, kPickleBool};
        return true;
    case LUA_TNUMBER: {
        const float value = static_cast<float>(lua_tonumber(L_, index));
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        *out = {bits, kPickleNumber};
        return true;
    }
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L_, index, &length);
        uint16_t found = 0;
        if (!FindByAddress(text, &found) && !FindString(text, length, &found))
            return Fail("a string missing from the string table");
        *out = {found, kPickleString};
        return true;
    }
    case LUA_TTABLE: {
        static const char* const kFields[2] = {"tableref", "classref"};
        for (int f = 0; f < 2; ++f) {
            lua_pushstring(L_, kFields[f]);
            lua_rawget(L_, index);
            if (lua_isnil(L_, -1)) {
                lua_pop(L_, 1);
                continue;
            }
            int valid = 0;
            const lua_Number n = lua_tonumberx(L_, -1, &valid);
            lua_pop(L_, 1);
            if (!valid || !(n >= 0 && n <= 65535)) return Fail("a reference outside 0..65535");
            *out = {static_cast<uint32_t>(n), f == 0 ? uint32_t(kPickleTableRef) : uint32_t(kPickleClassRef)};
            return true;
        }
        return Fail("a table value that is no reference");
    }
    case LUA_TUSERDATA:
        return EncodeUserdata(index, out);
    default:
        return Fail("a value that cannot be pickled (nil, light userdata, function or thread)");
    }
}

bool PickleEncoder::ReadTables(int pickle) {
    lua_pushliteral(L_, "tableref_to_table");
    lua_rawget(L_, pickle);
    const int list = lua_gettop(L_);
    if (lua_istable(L_, list)) {
        for (int n = 1;; ++n) {
            lua_rawgeti(L_, list, n);
            const int table = lua_gettop(L_);
            if (!lua_istable(L_, table)) {
                lua_pop(L_, 1);
                break;
            }
            if (s_->tableCount >= kPickleMaxTables) return Fail("more than 512 tables");
            PickleTableRecord& record = s_->tables[s_->tableCount++];
            record.firstPair = static_cast<uint16_t>(s_->pairCount);
            lua_pushnil(L_);
            while (lua_next(L_, table) != 0) {
                if (s_->pairCount >= kPickleMaxPairs) return Fail("more than 2048 pairs");
                PickleValue* pair = s_->pairs[s_->pairCount];
                if (!Encode(-2, &pair[0]) || !Encode(-1, &pair[1])) return false;
                ++s_->pairCount;
                ++record.pairCount;
                lua_pop(L_, 1);
            }
            lua_pop(L_, 1);
        }
    }
    lua_pop(L_, 1);
    return true;
}

bool PickleEncoder::ReadClassNames(int pickle) {
    lua_pushliteral(L_, "tableref_to_classname");
    lua_rawget(L_, pickle);
    const int names = lua_gettop(L_);
    if (lua_istable(L_, names)) {
        for (uint32_t n = 1; n <= s_->tableCount; ++n) {
            lua_rawgeti(L_, names, static_cast<int>(n));
            const int type = lua_type(L_, -1);
            if (type == LUA_TSTRING || type == LUA_TNUMBER) {
                size_t length = 0;
                const char* text = lua_tolstring(L_, -1, &length);
                uint16_t found = 0;
                if (!FindString(text, length, &found)) return Fail("a class name missing from the string table");
                s_->tables[n - 1].classNameIndex = found;
            }
            lua_pop(L_, 1);
        }
    }
    lua_pop(L_, 1);
    return true;
}

void PickleWriterPut(LuaPickleWriter* out, const void* data, uint64_t size) {
    out->total += size;
    if (out->overflow != 0 || size > uint64_t(out->end - out->position)) {
        out->overflow = 1;
        return;
    }
    if (size != 0) std::memcpy(out->position, data, size);
    out->position += size;
}

// ---- Reading ----

// The sections of a blob after the compressed block, every bound checked.
struct PickleSections {
    const uint8_t* stringOffsets;
    const uint8_t* userdataSizes;
    const uint8_t* userdataOffsets;
    const uint8_t* tables;
};

// Every string of the blob is made once, at stack slots from `strings` on, and the two
// reference keys after them: each value then copies a slot instead of hashing and interning its
// text again (a blob's few hundred strings fill thousands of keys and values).
class PickleDecoder {
public:
    PickleDecoder(lua_State* L, const PickleWorkTables* s, int strings) : L_(L), s_(s), strings_(strings) {}
    /// Pushes the strings and the keys; the caller has made room for them.
    void PushShared() {
        for (uint32_t i = 0; i < s_->stringCount; ++i) lua_pushstring(L_, s_->strings + s_->stringOffsets[i]);
        lua_pushliteral(L_, "tableref");
        lua_pushliteral(L_, "classref");
    }
    // Pushes the value; false (nothing pushed) when it cannot be rebuilt. Inlined into the pair
    // loop: a call per value cost as much as the switch itself.
    [[gnu::always_inline]] bool Push(const PickleValue& v) {
        switch (v.code) {
        case kPickleBool:
            lua_pushboolean(L_, v.payload != 0);
            return true;
        case kPickleNumber: {
            float value;
            std::memcpy(&value, &v.payload, 4);
            lua_pushnumber(L_, value);
            return true;
        }
        case kPickleString:
            PushString(v.payload);
            return true;
        case kPickleTableRef:
        case kPickleClassRef:
            PushStub(v);
            return true;
        case kPickleUserdata:
            return PushUserdata(v.payload);
        default:
            return false;
        }
    }
    /// True when the key's code alone makes it a key that can be set (neither nil nor NaN) and
    /// pushing it cannot fail: a string in range, a boolean, a number, a reference stub.
    bool KeyIsSet(const PickleValue& v) const {
        switch (v.code) {
        case kPickleString:
            return v.payload < s_->stringCount;
        case kPickleNumber:
            return (v.payload & 0x7FFFFFFFu) <= 0x7F800000u; // not NaN
        case kPickleBool:
        case kPickleTableRef:
        case kPickleClassRef:
            return true;
        default:
            return false;
        }
    }
    /// The string of that index, or nil past the strings.
    void PushString(uint32_t index) {
        if (index < s_->stringCount)
            lua_pushvalue(L_, strings_ + int(index));
        else
            lua_pushnil(L_);
    }

private:
    void PushStub(const PickleValue& v) {
        lua_createtable(L_, 0, 1);
        lua_pushvalue(L_, strings_ + int(s_->stringCount) + (v.code == kPickleTableRef ? 0 : 1));
        lua_pushnumber(L_, v.payload);
        lua_rawset(L_, -3); // a new table: no metatable to consult
    }
    bool PushUserdata(uint32_t index);

    lua_State* L_;
    const PickleWorkTables* s_;
    int strings_;
};

bool PickleDecoder::PushUserdata(uint32_t index) {
    if (index >= s_->userdataCount) return false;
    const uint8_t* entry = s_->userdata + s_->userdataOffsets[index];
    const uint32_t size = s_->userdataSizes[index];
    const LuaClassDesc* desc = LuaClass_FindByHash(LoadLe64(entry));
    while (desc != nullptr && desc->m_unpickle == nullptr) desc = desc->m_base;
    if (desc == nullptr) {
        LuaLog(L_, 2, "Unpickle: a userdata of an unknown class or one without a reader");
        return false;
    }
    const int top = lua_gettop(L_);
    if (!desc->m_unpickle(L_, entry + 8, size - 8) || lua_gettop(L_) != top + 1) {
        lua_settop(L_, top);
        LuaLog(L_, 2, "Unpickle: a class's reader refused its bytes");
        return false;
    }
    return true;
}

bool UnpickleFail(lua_State* L, const char* what) {
    LuaLog(L, 2, "Unpickle: %s", what);
    return false;
}

} // namespace

void LuaPickleWriter_Init(LuaPickleWriter* out, void* buffer, uint32_t size) {
    out->start = static_cast<uint8_t*>(buffer);
    out->end = out->start != nullptr ? out->start + size : nullptr;
    out->position = out->start;
    out->total = 0;
    out->overflow = 0;
}

bool LuaPickleTables(lua_State* L, LuaPickleWriter* out) {
    if (!lua_checkstack(L, 8)) return false;
    const int pickle = lua_gettop(L);
    if (!lua_istable(L, pickle)) return false;
    lua_pushliteral(L, "tableref_root");
    lua_rawget(L, pickle);
    int numeric = 0;
    const lua_Number root = lua_tonumberx(L, -1, &numeric);
    lua_pop(L, 1);
    if (!numeric) return false;
    if (!(root >= 0 && root <= 65535)) {
        LuaLog(L, 2, "Pickle: the root table number is outside 0..65535");
        return false;
    }

    PickleFrame frame;
    auto* s = static_cast<PickleWorkTables*>(frame.Take(sizeof(PickleWorkTables)));
    if (s == nullptr) {
        LuaLog(L, 2, "Pickle: no frame memory for the working tables");
        return false;
    }
    std::memset(s, 0, sizeof *s);
    s->strings = reinterpret_cast<char*>(s->plain);
    s->rootTable = static_cast<uint32_t>(root);

    bool ok;
    {
        PickleEncoder encoder(L, s);
        ok = encoder.ReadStrings(pickle) && encoder.ReadTables(pickle) && encoder.ReadClassNames(pickle);
    }
    lua_settop(L, pickle);
    if (!ok) return false;

    // The texts and the userdata area as one zlib stream.
    const uint32_t plainBytes = s->stringBytes + s->userdataBytes;
    z_stream z{};
    z.zalloc = &PickleFrame::ZAlloc;
    z.zfree = &PickleFrame::ZFree;
    z.opaque = &frame;
    if (deflateInit(&z, 9) != Z_OK) {
        LuaLog(L, 2, "Pickle: no frame memory for the compressor");
        return false;
    }
    const uLong bound = deflateBound(&z, plainBytes);
    auto* packed = static_cast<uint8_t*>(frame.Take(bound));
    int result = Z_MEM_ERROR;
    if (packed != nullptr) {
        z.next_in = s->plain;
        z.avail_in = plainBytes;
        z.next_out = packed;
        z.avail_out = static_cast<uInt>(bound);
        result = deflate(&z, Z_FINISH);
    }
    const uint32_t packedBytes = static_cast<uint32_t>(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END || packedBytes > 65535) {
        LuaLog(L, 2, "Pickle: the strings could not be compressed");
        return false;
    }

    uint8_t header[kPickleHeaderBytes];
    const uint32_t fields[8] = {s->stringCount, s->stringBytes, s->pairCount,     s->tableCount,
                                s->userdataCount, s->userdataBytes, s->rootTable, packedBytes};
    for (int i = 0; i < 8; ++i) StoreLe16(header + 2 * i, uint16_t(fields[i]));
    PickleWriterPut(out, header, sizeof header);
    PickleWriterPut(out, packed, packedBytes);
    uint8_t piece[8];
    for (uint32_t i = 0; i < s->stringCount; ++i) {
        StoreLe16(piece, s->stringOffsets[i]);
        PickleWriterPut(out, piece, 2);
    }
    for (uint32_t i = 0; i < s->pairCount; ++i) {
        for (const PickleValue& v : s->pairs[i]) {
            piece[0] = static_cast<uint8_t>(v.code);
            if (v.code == kPickleBool) piece[1] = static_cast<uint8_t>(v.payload);
            else if (v.code == kPickleNumber) StoreLe32(piece + 1, v.payload);
            else StoreLe16(piece + 1, uint16_t(v.payload));
            PickleWriterPut(out, piece, 1 + PicklePayloadBytes(v.code));
        }
    }
    PickleWriterPut(out, s->userdataSizes, s->userdataCount);
    for (uint32_t i = 0; i < s->userdataCount; ++i) {
        StoreLe16(piece, s->userdataOffsets[i]);
        PickleWriterPut(out, piece, 2);
    }
    for (uint32_t i = 0; i < s->tableCount; ++i) {
        StoreLe16(piece, s->tables[i].firstPair);
        StoreLe16(piece + 2, s->tables[i].pairCount);
        StoreLe16(piece + 4, s->tables[i].classNameIndex);
        PickleWriterPut(out, piece, 6);
    }
    return out->overflow == 0;
}

bool LuaUnpickleTables(lua_State* L, const void* blob, uint32_t length) {
    const auto* bytes = static_cast<const uint8_t*>(blob);
    if (bytes == nullptr || length < kPickleHeaderBytes) return UnpickleFail(L, "the blob is shorter than its header");
    uint32_t h[8];
    for (int i = 0; i < 8; ++i) h[i] = LoadLe16(bytes + 2 * i);
    const uint32_t stringCount = h[0], stringBytes = h[1], pairCount = h[2], tableCount = h[3];
    const uint32_t userdataCount = h[4], userdataBytes = h[5], rootTable = h[6], packedBytes = h[7];
    if (stringCount > kPickleMaxStrings || stringBytes > kPickleMaxStringBytes || pairCount > kPickleMaxPairs ||
        tableCount > kPickleMaxTables || userdataCount > kPickleMaxUserdata ||
        userdataBytes > kPickleMaxUserdataBytes)
        return UnpickleFail(L, "a count of the header passes its limit");
    if ((stringCount == 0) != (stringBytes == 0) || (userdataCount == 0) != (userdataBytes == 0))
        return UnpickleFail(L, "the header's counts and sizes disagree");

    // Section bounds, before anything is inflated.
    const uint8_t* const end = bytes + length;
    const uint8_t* p = bytes + kPickleHeaderBytes;
    if (packedBytes > uint32_t(end - p)) return UnpickleFail(L, "the compressed block passes the blob's end");
    const uint8_t* packed = p;
    p += packedBytes;
    PickleSections sec{};
    sec.stringOffsets = p;
    if (uint64_t(stringCount) * 2 > uint64_t(end - p)) return UnpickleFail(L, "the string offsets pass the blob's end");
    p += stringCount * 2;
    PickleFrame frame;
    auto* s = static_cast<PickleWorkTables*>(frame.Take(sizeof(PickleWorkTables)));
    if (s == nullptr) return UnpickleFail(L, "no frame memory for the working tables");
    // Checked and decoded in one pass: each code's size leads to the next code, a chain of loads
    // worth walking once. A payload read whole is read as four bytes and masked to its size.
    static constexpr uint32_t kPayloadMask[kPickleUserdata + 1] = {0xFF,   0xFFFFFFFF, 0xFFFF,
                                                                   0xFFFF, 0xFFFF,     0xFFFF};
    // A pair takes at most ten bytes: with ten left, both its values are read whole.
    uint32_t decoded = 0;
    for (; decoded < pairCount && end - p >= 10; ++decoded) {
        for (PickleValue& v : s->pairs[decoded]) {
            const uint32_t code = *p;
            if (code > kPickleUserdata) return UnpickleFail(L, "a pair is cut short or has an unknown code");
            v = {LoadLe32(p + 1) & kPayloadMask[code], code};
            // The size by arithmetic, not a table: it is on the chain from one code to the next.
            p += 3 + (code == kPickleNumber ? 2 : 0) - (code == kPickleBool ? 1 : 0);
        }
    }
    for (; decoded < pairCount; ++decoded) {
        for (PickleValue& v : s->pairs[decoded]) {
            if (p >= end || *p > kPickleUserdata)
                return UnpickleFail(L, "a pair is cut short or has an unknown code");
            const uint32_t code = *p;
            const uint32_t size = 1 + PicklePayloadBytes(code);
            if (size > uint32_t(end - p)) return UnpickleFail(L, "a pair is cut short");
            v = {code == kPickleBool     ? p[1]
                 : code == kPickleNumber ? LoadLe32(p + 1)
                                         : LoadLe16(p + 1),
                 code};
            p += size;
        }
    }
    sec.userdataSizes = p;
    if (uint64_t(userdataCount) * 3 + uint64_t(tableCount) * 6 != uint64_t(end - p))
        return UnpickleFail(L, "the userdata and table records do not end the blob");
    sec.userdataOffsets = p + userdataCount;
    sec.tables = sec.userdataOffsets + userdataCount * 2;

    const uint32_t plainBytes = stringBytes + userdataBytes;
    z_stream z{};
    z.zalloc = &PickleFrame::ZAlloc;
    z.zfree = &PickleFrame::ZFree;
    z.opaque = &frame;
    if (inflateInit(&z) != Z_OK) return UnpickleFail(L, "no frame memory for the working tables");
    // Every field the reader uses is written below before it is read: no clearing.
    s->strings = reinterpret_cast<char*>(s->plain);
    s->userdata = s->plain + stringBytes;
    // The output ends at the stated size: a stream that would inflate further stops there.
    z.next_in = const_cast<Bytef*>(packed);
    z.avail_in = packedBytes;
    z.next_out = s->plain;
    z.avail_out = plainBytes;
    const int result = inflate(&z, Z_FINISH);
    const bool complete = result == Z_STREAM_END && z.total_out == plainBytes && z.avail_in == 0;
    inflateEnd(&z);
    if (!complete) return UnpickleFail(L, "the compressed block does not inflate to its stated size");

    s->stringCount = stringCount;
    s->stringBytes = stringBytes;
    if (stringBytes != 0 && s->strings[stringBytes - 1] != '\0')
        return UnpickleFail(L, "the string texts do not end with a terminator");
    for (uint32_t i = 0; i < stringCount; ++i) {
        s->stringOffsets[i] = LoadLe16(sec.stringOffsets + 2 * i);
        if (s->stringOffsets[i] >= stringBytes) return UnpickleFail(L, "a string offset passes the texts");
    }
    s->userdataCount = userdataCount;
    s->userdataBytes = userdataBytes;
    for (uint32_t i = 0; i < userdataCount; ++i) {
        s->userdataSizes[i] = sec.userdataSizes[i];
        s->userdataOffsets[i] = LoadLe16(sec.userdataOffsets + 2 * i);
        if (s->userdataSizes[i] < 8 || s->userdataSizes[i] - 8u > kPicklePayloadCapacity ||
            uint32_t(s->userdataOffsets[i]) + s->userdataSizes[i] > userdataBytes)
            return UnpickleFail(L, "a userdata entry passes the userdata area");
    }
    s->pairCount = pairCount;
    s->tableCount = tableCount;
    for (uint32_t i = 0; i < tableCount; ++i) {
        PickleTableRecord& t = s->tables[i];
        t.firstPair = LoadLe16(sec.tables + 6 * i);
        t.pairCount = LoadLe16(sec.tables + 6 * i + 2);
        t.classNameIndex = LoadLe16(sec.tables + 6 * i + 4);
        if (uint32_t(t.firstPair) + t.pairCount > pairCount) return UnpickleFail(L, "a table's pairs pass the pairs");
    }

    if (!lua_checkstack(L, int(stringCount) + 10)) return UnpickleFail(L, "no room on the Lua stack");
    const int top = lua_gettop(L);
    PickleDecoder decoder(L, s, top + 1);
    decoder.PushShared();
    lua_createtable(L, 0, 3);
    lua_createtable(L, 0, 0);
    for (uint32_t n = 1; n <= tableCount; ++n) {
        const uint32_t name = s->tables[n - 1].classNameIndex;
        if (name == 0) continue;
        decoder.PushString(name);
        lua_rawseti(L, -2, static_cast<int>(n));
    }
    lua_setfield(L, -2, "tableref_to_classname");
    lua_createtable(L, static_cast<int>(tableCount), 0);
    for (uint32_t n = 1; n <= tableCount; ++n) {
        const PickleTableRecord& t = s->tables[n - 1];
        lua_createtable(L, 0, t.pairCount);
        for (uint32_t i = t.firstPair; i < uint32_t(t.firstPair) + t.pairCount; ++i) {
            // A key known from its code never to be nil or NaN is set without asking the stack.
            const bool plainKey = decoder.KeyIsSet(s->pairs[i][0]);
            if (!decoder.Push(s->pairs[i][0])) {
                lua_settop(L, top);
                return UnpickleFail(L, "a key cannot be rebuilt");
            }
            if (!decoder.Push(s->pairs[i][1])) {
                lua_settop(L, top);
                return UnpickleFail(L, "a value cannot be rebuilt");
            }
            // A nil key (a string index out of range) or a NaN key drops its pair.
            if (!plainKey &&
                (lua_isnil(L, -2) || (lua_type(L, -2) == LUA_TNUMBER && std::isnan(lua_tonumber(L, -2))))) {
                lua_pop(L, 2);
                continue;
            }
            lua_rawset(L, -3);
        }
        lua_rawseti(L, -2, static_cast<int>(n));
    }
    lua_setfield(L, -2, "tableref_to_table");
    lua_pushnumber(L, rootTable);
    lua_setfield(L, -2, "tableref_root");
    lua_replace(L, top + 1); // the result where the shared strings began
    lua_settop(L, top + 1);
    return true;
}

bool LuaPickleToOutput(lua_State* L, LuaPickleOutput* out, const char* stateName) {
    out->bytes = nullptr;
    out->written = 0;
    LuaPickleWriter writer;
    LuaPickleWriter_Init(&writer, out->buffer, out->buffer != nullptr ? out->capacity : 0);
    const bool ok = LuaPickleTables(L, &writer);
    out->needed = writer.total;
    if (ok) {
        out->bytes = writer.start;
        out->written = LuaPickleWriter_Written(&writer);
        return out->written != 0;
    }
    if (writer.overflow == 0) return false; // refused, and logged, by the writer
    // Too large for the buffer: the state is written whole into frame memory rather than lost.
    void* larger = PickleFrameStackTake(FrameStack_Current(), writer.total);
    if (larger == nullptr) {
        LuaLog(L, 2, "Failed to pickle Lua state '%s'. Pickle size is %llu, but buffer is only %u.", stateName,
               static_cast<unsigned long long>(writer.total), out->capacity);
        return false;
    }
    LuaPickleWriter_Init(&writer, larger, static_cast<uint32_t>(out->needed));
    if (!LuaPickleTables(L, &writer)) {
        LuaLog(L, 2, "Failed to pickle Lua state '%s' into %llu bytes", stateName,
               static_cast<unsigned long long>(out->needed));
        return false;
    }
    LuaLog(L, 1, "Lua state '%s' needed %llu bytes, more than its %u-byte buffer: written to a larger one",
           stateName, static_cast<unsigned long long>(out->needed), out->capacity);
    out->bytes = writer.start;
    out->written = LuaPickleWriter_Written(&writer);
    return out->written != 0;
}
