/*
 * Turns Lua values into MessagePack bytes and back, each direction with its own limits. Packing
 * walks each argument through EncodeValue and the table functions, while msgpack-c's packer hands
 * its bytes to PackOutput::Write; the one PackOutput, reached through pk->data, also holds the
 * table budget and the tables met so far. Unpacking reads the input twice: Cmsgpack_Check
 * validates and counts the objects without building anything, then msgpack-c decodes them and
 * PushObject builds the Lua values. The check has to come first, because the stack reservation
 * uses its count and PushObject's recursion relies on its nesting limit.
 */
#include "lua/pickle/cmsgpack.h"

#include "lua/clients/lua_client_base.h"
#include "lua/lua_api.h"
#include "lua/lua_heap.h"

#include <msgpack.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>

namespace {

constexpr char kMissingBytes[] = "Missing bytes in input.";
constexpr char kBadFormat[] = "Bad data format in input.";

// Encoding

struct PackOutput {
    std::string bytes;
    size_t limit;
    // Once set it stays set: every later write is refused too, so a short write cannot land after
    // a gap left by a long one.
    bool overflow = false;
    int tables = 0; // walked so far; past kCmsgpackMaxPackTables the walk stops as on overflow
    int shapes = 0; // stack index of the shapes of tables met more than once
    // Holds addresses, so two separate tables with equal contents count as different.
    std::unordered_set<const void*> seen;

    static int Write(void* data, const char* buf, size_t len) {
        auto* out = static_cast<PackOutput*>(data);
        // The held size never passes the limit, so the subtraction cannot wrap. With a limit of 10
        // and 8 bytes held, a write of 3 fails because 3 > 2.
        if (out->overflow || len > out->limit - out->bytes.size()) {
            out->overflow = true;
            return -1;
        }
        out->bytes.append(buf, len);
        return 0;
    }
};

bool IsInt64Equivalent(lua_Number n) {
    // The upper bound is exclusive because 2^63 does not fit an int64_t, and converting it would
    // be undefined; -2^63 does fit.
    if (!(n >= -9223372036854775808.0 && n < 9223372036854775808.0)) return false; // also NaN
    // The round trip rejects fractions: 2.5 becomes 2, which differs. Negative zero passes and is
    // packed as plain 0.
    return static_cast<lua_Number>(static_cast<int64_t>(n)) == n;
}

void EncodeValue(lua_State* L, msgpack_packer* pk, int index, int level);

// Once the result has passed its limit, or the walk its table budget, nothing more is walked: a
// table that holds itself in several places is visited exponentially often.
bool Overflowed(const msgpack_packer* pk) {
    return static_cast<const PackOutput*>(pk->data)->overflow;
}

// lua-cmsgpack's rule: the keys are exactly 1..n (an empty table is an empty array).
bool TableIsArray(lua_State* L, int table, size_t* length) {
    lua_Number max = 0;
    size_t count = 0;
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        // Drops the value and leaves the key, which lua_next needs to continue; the early returns
        // pop that key as well.
        lua_pop(L, 1);
        if (lua_type(L, -1) != LUA_TNUMBER) {
            lua_pop(L, 1);
            return false;
        }
        const lua_Number key = lua_tonumber(L, -1);
        if (!(key > 0) || std::floor(key) != key) {
            lua_pop(L, 1);
            return false;
        }
        if (key > max) max = key;
        ++count;
    }
    *length = count;
    // The keys are distinct positive whole numbers here, so the largest equals the count exactly
    // when none is missing. Keys 1, 2, 4 give max 4 and count 3: a map. An infinite key passes the
    // floor test but fails here.
    return max == static_cast<lua_Number>(count);
}

void EncodeArray(lua_State* L, msgpack_packer* pk, int table, size_t length, int level) {
    msgpack_pack_array(pk, length);
    // Stopping early leaves fewer elements than the header promised; that is acceptable because
    // Pack raises an error on overflow and discards the bytes.
    for (size_t i = 1; i <= length && !Overflowed(pk); ++i) {
        lua_rawgeti(L, table, static_cast<int>(i));
        EncodeValue(L, pk, lua_gettop(L), level + 1);
        lua_pop(L, 1);
    }
}

// A table's shape: its length when it is an array, else its keys in the walk's order.
void PushShape(lua_State* L, int table) {
    size_t length = 0;
    if (TableIsArray(L, table, &length)) {
        lua_pushinteger(L, static_cast<lua_Integer>(length));
        return;
    }
    lua_newtable(L);
    const int keys = lua_gettop(L);
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        lua_pop(L, 1);
        // lua_rawseti pops what it stores, so a copy of the key goes into the list and the
        // original stays for lua_next.
        lua_pushvalue(L, -1);
        lua_rawseti(L, keys, ++count);
    }
}

// A table met again is encoded from its shape, learnt the second time: a walk of the table
// costs its capacity, not what it holds, and a table holding itself is met exponentially often.
void EncodeTableAgain(lua_State* L, msgpack_packer* pk, int table, int level) {
    const int shapes = static_cast<PackOutput*>(pk->data)->shapes;
    lua_pushvalue(L, table);
    lua_rawget(L, shapes);
    // Shapes are keyed by the table itself. Found or newly built, the shape is on top of the stack
    // after this block.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        PushShape(L, table);
        lua_pushvalue(L, table);
        lua_pushvalue(L, -2);
        lua_rawset(L, shapes);
    }
    const int shape = lua_gettop(L);
    if (lua_type(L, shape) == LUA_TNUMBER) {
        EncodeArray(L, pk, table, static_cast<size_t>(lua_tointeger(L, shape)), level);
    } else {
        const size_t pairs = lua_rawlen(L, shape);
        msgpack_pack_map(pk, pairs);
        for (size_t i = 1; i <= pairs && !Overflowed(pk); ++i) {
            lua_rawgeti(L, shape, static_cast<int>(i));
            // The copy of the key is replaced by its value in lua_rawget, which leaves the key at
            // top - 1 and the value at top, as the two EncodeValue calls expect.
            lua_pushvalue(L, -1);
            lua_rawget(L, table);
            EncodeValue(L, pk, lua_gettop(L) - 1, level + 1);
            EncodeValue(L, pk, lua_gettop(L), level + 1);
            lua_pop(L, 2);
        }
    }
    lua_pop(L, 1);
}

void EncodeTable(lua_State* L, msgpack_packer* pk, int table, int level) {
    // The insertion fails for a table already met. The first visit stores no shape, so a table met
    // once costs no extra Lua table.
    if (!static_cast<PackOutput*>(pk->data)->seen.insert(lua_topointer(L, table)).second) {
        EncodeTableAgain(L, pk, table, level);
        return;
    }
    size_t length = 0;
    if (TableIsArray(L, table, &length)) {
        EncodeArray(L, pk, table, length, level);
        return;
    }
    // A map's header states its pair count before the pairs, so the table is walked once to count
    // and again to encode.
    size_t pairs = 0;
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        lua_pop(L, 1);
        ++pairs;
    }
    msgpack_pack_map(pk, pairs);
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        if (Overflowed(pk)) {
            lua_pop(L, 2);
            return;
        }
        EncodeValue(L, pk, lua_gettop(L) - 1, level + 1);
        EncodeValue(L, pk, lua_gettop(L), level + 1);
        lua_pop(L, 1);
    }
}

void EncodeValue(lua_State* L, msgpack_packer* pk, int index, int level) {
    switch (lua_type(L, index)) {
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        msgpack_pack_str(pk, length);
        msgpack_pack_str_body(pk, text, length);
        break;
    }
    case LUA_TBOOLEAN:
        if (lua_toboolean(L, index))
            msgpack_pack_true(pk);
        else
            msgpack_pack_false(pk);
        break;
    case LUA_TNUMBER: {
        // lua_tonumber leaves the stack slot unchanged, and lua_tolstring is called on real
        // strings only. Converting a number key in place would break the lua_next walk in
        // EncodeTable.
        const lua_Number n = lua_tonumber(L, index);
        if (IsInt64Equivalent(n)) {
            msgpack_pack_int64(pk, static_cast<int64_t>(n));
        } else {
            // 0.5 survives the trip through float and takes the short form; 0.1 does not and is
            // packed as a double. NaN never equals itself, so it is packed as a double too.
            const float single = static_cast<float>(n);
            if (static_cast<lua_Number>(single) == n)
                msgpack_pack_float(pk, single);
            else
                msgpack_pack_double(pk, n);
        }
        break;
    }
    case LUA_TTABLE:
        // Arguments are at level 0, so tables at levels 0 to 15 are written and one at level 16
        // becomes nil. Table keys go one level deeper just as values do.
        if (level >= kCmsgpackMaxPackNesting) {
            msgpack_pack_nil(pk);
            break;
        }
        // The budget is shared by all arguments of one pack call. Overflow is set as well, so that
        // the enclosing loops stop.
        if (auto* out = static_cast<PackOutput*>(pk->data); ++out->tables > kCmsgpackMaxPackTables) {
            out->overflow = true;
            break;
        }
        luaL_checkstack(L, 6, "cmsgpack.pack: tables nested too deep");
        // The table functions push onto the stack while they use this index, so it must be
        // absolute.
        EncodeTable(L, pk, lua_absindex(L, index), level);
        break;
    // Something must be written even for these types, since the enclosing header has already
    // counted them. A key that becomes nil here is dropped again by PushObject.
    default: // nil, functions, userdata, threads
        msgpack_pack_nil(pk);
        break;
    }
}

int Pack(lua_State* L) {
    const int count = lua_gettop(L);
    if (count == 0) return luaL_argerror(L, 0, "MessagePack pack needs input.");
    // The result must fit the VM's heap; nothing larger is built.
    const LuaClientBase* client = LuaClientBase::FromState(L);
    // Without a client or its heap the limit is 2 GiB.
    PackOutput out{{}, client != nullptr && client->heap != nullptr ? client->heap->size : size_t(1) << 31};
    // Created after the arguments were counted and above them, so they keep indexes 1 to count and
    // the shapes table is not packed.
    lua_newtable(L);
    out.shapes = lua_gettop(L);
    msgpack_packer pk;
    msgpack_packer_init(&pk, &out, &PackOutput::Write);
    for (int i = 1; i <= count && !out.overflow; ++i) EncodeValue(L, &pk, i, 0);
    // Tested before the overflow flag, which an exhausted table budget sets too; the other order
    // would report the wrong cause.
    if (out.tables > kCmsgpackMaxPackTables)
        return luaL_error(L, "cmsgpack.pack: more than %d tables to pack", kCmsgpackMaxPackTables);
    if (out.overflow) return luaL_error(L, "cmsgpack.pack: the result is larger than the heap can hold");
    lua_pushlstring(L, out.bytes.data(), out.bytes.size());
    return 1;
}

// Decoding

enum class CheckResult { kOk, kMissing, kBad };

// A cursor over the input with pos never past size, so Left cannot wrap. Has compares with the
// remainder instead of adding to pos, which a huge length could overflow.
struct Reader {
    const uint8_t* p;
    size_t size;
    size_t pos;

    size_t Left() const { return size - pos; }
    bool Has(size_t n) const { return n <= Left(); }
    // Reads a big-endian number relative to pos without a bounds check, so callers test Has first.
    // The bytes 01 2C give 300.
    uint64_t Big(size_t offset, size_t width) const {
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i) value = (value << 8) | p[pos + offset + i];
        return value;
    }
};

CheckResult CheckObject(Reader& r, int depth);

// A container of `items` objects after a header of `header` bytes.
CheckResult CheckItems(Reader& r, size_t header, uint64_t items, int depth) {
    if (!r.Has(header)) return CheckResult::kMissing;
    r.pos += header;
    // The outermost container has depth 0, so 32 nested containers pass and a 33rd is refused,
    // even an empty one.
    if (depth >= kCmsgpackMaxUnpackNesting) return CheckResult::kBad;
    if (items > r.Left()) return CheckResult::kMissing; // every object takes a byte at least
    for (uint64_t i = 0; i < items; ++i) {
        const CheckResult result = CheckObject(r, depth + 1);
        if (result != CheckResult::kOk) return result;
    }
    return CheckResult::kOk;
}

// A header of `header` bytes whose last `width` bytes give a body length.
CheckResult CheckSized(Reader& r, size_t header, size_t width) {
    if (!r.Has(header)) return CheckResult::kMissing;
    // The length field ends the header, hence the offset. For D9 03 and three text bytes, header 2
    // and width 1 read the 3 at offset 1; pos then moves by 2 and by 3.
    const uint64_t body = r.Big(header - width, width);
    r.pos += header;
    if (body > r.Left()) return CheckResult::kMissing;
    r.pos += static_cast<size_t>(body);
    return CheckResult::kOk;
}

CheckResult CheckFixed(Reader& r, size_t bytes) {
    if (!r.Has(bytes)) return CheckResult::kMissing;
    r.pos += bytes;
    return CheckResult::kOk;
}

CheckResult CheckObject(Reader& r, int depth) {
    if (!r.Has(1)) return CheckResult::kMissing;
    const uint8_t b = r.p[r.pos];
    // Small integers, nil, false and true are complete in their first byte.
    if (b <= 0x7F || b >= 0xE0 || b == 0xC0 || b == 0xC2 || b == 0xC3) return CheckFixed(r, 1);
    // A map counts each pair as two objects: 0x82 announces two pairs, so four objects are
    // checked.
    if (b <= 0x8F) return CheckItems(r, 1, uint64_t(b & 0x0F) * 2, depth);
    if (b <= 0x9F) return CheckItems(r, 1, b & 0x0F, depth);
    if (b <= 0xBF) return CheckFixed(r, 1 + (b & 0x1F));
    switch (b) {
    case 0xC4:
    case 0xD9:
        return CheckSized(r, 2, 1);
    case 0xC5:
    case 0xDA:
        return CheckSized(r, 3, 2);
    case 0xC6:
    case 0xDB:
        return CheckSized(r, 5, 4);
    case 0xCA:
        return CheckFixed(r, 5);
    case 0xCB:
        return CheckFixed(r, 9);
    case 0xCC:
    case 0xD0:
        return CheckFixed(r, 2);
    case 0xCD:
    case 0xD1:
        return CheckFixed(r, 3);
    case 0xCE:
    case 0xD2:
        return CheckFixed(r, 5);
    case 0xCF:
    case 0xD3:
        return CheckFixed(r, 9);
    case 0xDC:
        // The test belongs here although CheckItems repeats it: Big reads the count before
        // CheckItems is entered.
        return r.Has(3) ? CheckItems(r, 3, r.Big(1, 2), depth) : CheckResult::kMissing;
    case 0xDD:
        return r.Has(5) ? CheckItems(r, 5, r.Big(1, 4), depth) : CheckResult::kMissing;
    case 0xDE:
        return r.Has(3) ? CheckItems(r, 3, r.Big(1, 2) * 2, depth) : CheckResult::kMissing;
    case 0xDF:
        // The count is 64 bits wide, so doubling the largest 32-bit value gives 8589934590 without
        // wrapping.
        return r.Has(5) ? CheckItems(r, 5, r.Big(1, 4) * 2, depth) : CheckResult::kMissing;
    default: // 0xC1 and the extension types
        return CheckResult::kBad;
    }
}

// Pushes exactly one value for each object, nested ones included; the callers' relative indexes
// depend on that. Three slots cover a table, a key and its value at one level.
void PushObject(lua_State* L, const msgpack_object& o) {
    luaL_checkstack(L, 3, "cmsgpack.unpack: nested too deep");
    switch (o.type) {
    case MSGPACK_OBJECT_BOOLEAN:
        lua_pushboolean(L, o.via.boolean ? 1 : 0);
        break;
    case MSGPACK_OBJECT_POSITIVE_INTEGER:
        // A double holds whole numbers exactly up to 2^53; larger ones may be rounded, so
        // 9007199254740993 arrives as 9007199254740992.
        lua_pushnumber(L, static_cast<lua_Number>(o.via.u64));
        break;
    case MSGPACK_OBJECT_NEGATIVE_INTEGER:
        lua_pushnumber(L, static_cast<lua_Number>(o.via.i64));
        break;
    case MSGPACK_OBJECT_FLOAT32:
    case MSGPACK_OBJECT_FLOAT64:
        lua_pushnumber(L, o.via.f64);
        break;
    case MSGPACK_OBJECT_STR:
        lua_pushlstring(L, o.via.str.ptr, o.via.str.size);
        break;
    case MSGPACK_OBJECT_BIN:
        lua_pushlstring(L, o.via.bin.ptr, o.via.bin.size);
        break;
    case MSGPACK_OBJECT_ARRAY:
        // The check has held this count against the bytes left, so a false count cannot reserve a
        // huge table.
        lua_createtable(L, static_cast<int>(o.via.array.size), 0);
        for (uint32_t i = 0; i < o.via.array.size; ++i) {
            PushObject(L, o.via.array.ptr[i]);
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
        break;
    case MSGPACK_OBJECT_MAP:
        lua_createtable(L, 0, static_cast<int>(o.via.map.size));
        for (uint32_t i = 0; i < o.via.map.size; ++i) {
            // The key is judged before its value is pushed, so a dropped pair has one slot to pop.
            // When a key repeats, the later pair replaces the earlier one.
            PushObject(L, o.via.map.ptr[i].key);
            const bool badKey =
                lua_isnil(L, -1) || (lua_type(L, -1) == LUA_TNUMBER && std::isnan(lua_tonumber(L, -1)));
            if (badKey) {
                lua_pop(L, 1); // a table cannot hold it
                continue;
            }
            PushObject(L, o.via.map.ptr[i].val);
            lua_rawset(L, -3);
        }
        break;
    default: // nil (the extension types were refused by the check)
        lua_pushnil(L);
        break;
    }
}

// Owns the memory msgpack-c decodes into and frees it on leaving the scope. Copying is disabled
// because two owners would free the same memory.
class Unpacked {
public:
    Unpacked() { msgpack_unpacked_init(&result); }
    ~Unpacked() { msgpack_unpacked_destroy(&result); }
    Unpacked(const Unpacked&) = delete;
    Unpacked& operator=(const Unpacked&) = delete;
    msgpack_unpacked result;
};

int Unpack(lua_State* L) {
    size_t size = 0;
    const char* data = luaL_checklstring(L, 1, &size);
    unsigned long count = 0;
    const char* error = nullptr;
    if (!Cmsgpack_Check(data, size, &count, &error)) return luaL_error(L, "%s", error);
    // Capped before the cast so that a large count cannot overflow int; luaL_checkstack raises an
    // error when the stack cannot grow that far. Each top-level object stays on the stack as one
    // result.
    luaL_checkstack(L, count > 1000000 ? 1000000 : static_cast<int>(count) + 1,
                    "cmsgpack.unpack: too many objects");
    Unpacked unpacked;
    size_t offset = 0;
    for (unsigned long i = 0; i < count; ++i) {
        // Advances offset past one object. The next call releases the previous object's memory, so
        // PushObject must convert it within the same pass.
        if (msgpack_unpack_next(&unpacked.result, data, size, &offset) != MSGPACK_UNPACK_SUCCESS)
            return luaL_error(L, "%s", kBadFormat);
        PushObject(L, unpacked.result.data);
    }
    return static_cast<int>(count);
}

const luaL_Reg kFunctions[] = {
    {"pack", &Pack},
    {"unpack", &Unpack},
    {nullptr, nullptr},
};

} // namespace

// Empty input is valid and counts 0. On failure the count holds the complete objects before the
// bad one; the error text is optional and is written only on failure.
bool Cmsgpack_Check(const void* data, unsigned long size, unsigned long* count, const char** error) {
    Reader r{static_cast<const uint8_t*>(data), size, 0};
    *count = 0;
    while (r.pos < r.size) {
        const CheckResult result = CheckObject(r, 0);
        if (result != CheckResult::kOk) {
            if (error != nullptr) *error = result == CheckResult::kMissing ? kMissingBytes : kBadFormat;
            return false;
        }
        ++*count;
    }
    return true;
}

int Cmsgpack_Pack(lua_State* L) {
    return Pack(L);
}

int luaopen_cmsgpack(lua_State* L) {
    luaL_newlib(L, kFunctions);
    return 1;
}
