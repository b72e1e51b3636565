// cmsgpack: pack's choice of forms against msgpack-c's decoder, unpack of what msgpack-c packs,
// round trips, and malformed input.
#include "lua/tests/lua_test_support.h"

#include "lua/pickle/cmsgpack.h"

#include <msgpack.h>

#include <functional>

namespace {

using luatest::TestClient;
using luatest::TestHeap;

// Goes through unsigned char, since a signed byte of 0x80 or more would give a negative index into
// digits. A byte of 0xcc becomes "cc".
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Gives each test its own small heap and VM. Pack and Unpack run generated Lua source in it, turn
// a raised error into a result starting with "error: ", and put the stack back to its earlier
// height, so a test can go on after a failure.
class CmsgpackTest : public testing::Test {
protected:
    void SetUp() override {
        luatest::StartMemory();
        client = std::make_unique<TestClient>(&heap.heap);
        client->Attach(luatest::AnyContext());
        // deepequal makes a second pass over b because the first cannot see keys that a lacks.
        // nested(2, 5) gives {{5}}: n counts the tables around the inner value.
        ASSERT_EQ(
            client->Run("function deepequal(a, b) "
                        "  if type(a) ~= 'table' or type(b) ~= 'table' then return a == b end "
                        "  for k, v in pairs(a) do if not deepequal(v, b[k]) then return false end end "
                        "  for k in pairs(b) do if a[k] == nil then return false end end return true end "
                        "function nested(n, inner) local t = inner for i = 1, n do t = {t} end return t end"),
            "");
    }
    void TearDown() override { client.reset(); }

    /// cmsgpack.pack(arguments) as bytes.
    std::string Pack(const std::string& arguments) {
        lua_State* L = client->state;
        const int top = lua_gettop(L);
        const std::string source = "return cmsgpack.pack(" + arguments + ")";
        // If the source does not compile, the call is skipped; either way the message is on top of
        // the stack.
        if (luaL_loadstring(L, source.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
            std::string error = std::string("error: ") + lua_tostring(L, -1);
            lua_settop(L, top);
            return error;
        }
        size_t size = 0;
        const char* bytes = lua_tolstring(L, -1, &size);
        // Copied with its length, as packed bytes may contain zeros, and before the stack is
        // reset, after which Lua may collect the string.
        std::string result(bytes, size);
        lua_settop(L, top);
        return result;
    }
    /// Runs `check` (a Lua function body over `...`) on cmsgpack.unpack(bytes); its result, or
    /// the error message.
    std::string Unpack(const std::string& bytes, const std::string& check) {
        lua_State* L = client->state;
        const int top = lua_gettop(L);
        // The outer ... is the byte string and the inner ... is everything unpack returned, so a
        // check can count the results, nils included.
        const std::string source = "return (function(...) " + check + " end)(cmsgpack.unpack(...))";
        luaL_loadstring(L, source.c_str());
        lua_pushlstring(L, bytes.data(), bytes.size());
        std::string result;
        // luaL_tolstring turns numbers and booleans into text, which is why the tests compare with
        // "6" or "true".
        if (lua_pcall(L, 1, 1, 0) != LUA_OK)
            result = std::string("error: ") + lua_tostring(L, -1);
        else
            result = luaL_tolstring(L, -1, nullptr);
        lua_settop(L, top);
        return result;
    }

    // Declared before the client so that it is destroyed after it. Its 4 MiB are also what the
    // shared-table test expects to run out of.
    TestHeap heap{4 << 20};
    std::unique_ptr<TestClient> client;
};

TEST_F(CmsgpackTest, PackTakesTheSmallestIntegerFormAndFloat32WhenExact) {
    const struct {
        const char* lua;
        const char* hex;
    } cases[] = {
        {"0", "00"},
        {"127", "7f"},
        {"128", "cc80"},
        {"255", "ccff"},
        {"256", "cd0100"},
        {"65536", "ce00010000"},
        {"2^32", "cf0000000100000000"},
        {"-1", "ff"},
        {"-32", "e0"},
        {"-33", "d0df"},
        {"-129", "d1ff7f"},
        {"-32769", "d2ffff7fff"},
        {"-2^31 - 1", "d3ffffffff7fffffff"},
        {"2^63", "ca5f000000"},
        {"0.5", "ca3f000000"},
        {"0.1", "cb3fb999999999999a"},
        {"1/0", "ca7f800000"},
        {"'hi'", "a26869"},
        {"string.rep('x', 32):sub(1, 0) .. 'a'", "a161"},
        {"true, false, nil", "c3c2c0"},
        {"print", "c0"},
        {"{}", "90"},
        {"{1, 'a'}", "9201a161"},
        {"{a = 1}", "81a16101"},
        {"{[2] = 1}", "810201"},
        {"{[1.5] = 1}", "81ca3fc0000001"},
        {"1, 'a'", "01a161"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(Pack(c.lua)), c.hex) << c.lua;
    // 31 is the longest length that fits in the one-byte header, so 32 letters need d9 and a
    // length byte, 0x20.
    EXPECT_EQ(Hex(Pack("string.rep('y', 32)")).substr(0, 4), "d920") << "str8 past 31 bytes";
    EXPECT_NE(Pack("").find("MessagePack pack needs input."), std::string::npos);
}

TEST_F(CmsgpackTest, PackNestsSixteenTablesAndEncodesTheSeventeenthAsNil) {
    // Decoded by msgpack-c: 16 arrays, then what the innermost holds.
    for (int depth : {kCmsgpackMaxPackNesting, kCmsgpackMaxPackNesting + 1}) {
        const std::string bytes = Pack("nested(" + std::to_string(depth) + ", 5)");
        msgpack_unpacked result;
        msgpack_unpacked_init(&result);
        size_t offset = 0;
        ASSERT_EQ(msgpack_unpack_next(&result, bytes.data(), bytes.size(), &offset), MSGPACK_UNPACK_SUCCESS);
        // Points into memory owned by result, so the destroy at the end of the loop must come
        // after the last check.
        const msgpack_object* o = &result.data;
        int arrays = 0;
        while (o->type == MSGPACK_OBJECT_ARRAY && o->via.array.size == 1) {
            ++arrays;
            o = &o->via.array.ptr[0];
        }
        EXPECT_EQ(arrays, kCmsgpackMaxPackNesting) << depth;
        if (depth == kCmsgpackMaxPackNesting) {
            EXPECT_EQ(o->type, MSGPACK_OBJECT_POSITIVE_INTEGER) << "the limit itself is packed";
        } else {
            EXPECT_EQ(o->type, MSGPACK_OBJECT_NIL) << "one past the limit is nil";
        }
        msgpack_unpacked_destroy(&result);
    }
    // 32 hex digits are 16 bytes of 0x91, an array of one element per level.
    EXPECT_EQ(Hex(Pack("(function() local t = {} t[1] = t return t end)()")).substr(0, 32),
              "91919191919191919191919191919191")
        << "a table holding itself ends at the limit";
}

TEST_F(CmsgpackTest, TablesHeldInManyPlacesAreWalkedWithinTheHeapAndTableBudgets) {
    // Eight places at each of 16 levels would be 8^16 visits; the walk ends where the result
    // passes what the heap can hold.
    const std::string result = Pack("(function() local t = {} for i = 1, 8 do t[i] = t end return t end)()");
    EXPECT_NE(result.find("larger than the heap can hold"), std::string::npos) << result.substr(0, 80);
    // The failed call must leave nothing behind that stops the next one; two small integers take
    // one byte each.
    EXPECT_EQ(Pack("1, 2").size(), 2u) << "the VM packs again afterwards";
    // A table of a larger capacity than it holds, its two keys each holding it: the visits after
    // the first are encoded from its keys as the first walk met them, and the bytes are the full
    // tree: a map header and two one-letter keys a level, nil below the limit.
    std::string slots;
    // The nil entries make the constructor reserve room for 1000 elements that the table does not
    // hold.
    for (int i = 0; i < 1000; ++i) slots += "nil,";
    const std::string wide =
        Pack("(function() local t = {" + slots + "a = 0, b = 0} t.a = t t.b = t return t end)()");
    size_t expected = 1;
    // Works outwards from the one-byte nil: a level is a map header plus two pairs, each a
    // two-byte key and the level below. That gives 1, 7, 19, 43 and so on, doubling with each
    // level but still far below the heap size.
    for (int level = 0; level < kCmsgpackMaxPackNesting; ++level) expected = 1 + 2 * (2 + expected);
    EXPECT_EQ(wide.size(), expected) << wide.substr(0, 80);
    // Checks the map header and the key's length byte but not the letter, since the order of a and
    // b is not fixed.
    EXPECT_EQ(Hex(wide.substr(0, 2)), "82a1");
    // Three places write about three bytes a table: the table budget ends the walk first.
    const std::string walked = Pack("(function() local t = {} for i = 1, 3 do t[i] = t end return t end)()");
    EXPECT_NE(walked.find("more than " + std::to_string(kCmsgpackMaxPackTables) + " tables"),
              std::string::npos)
        << walked.substr(0, 80);
    EXPECT_EQ(Pack("1, 2").size(), 2u);
}

TEST_F(CmsgpackTest, UnpackReadsWhatMsgpackCWritesAndReturnsEveryObject) {
    const std::string bytes = luatest::MsgPack([](msgpack_packer* pk) {
        // UINT64_MAX has no exact double, so the check below expects 2^64. INT64_MIN is a power of
        // two and comes through unchanged.
        msgpack_pack_uint64(pk, UINT64_MAX);
        msgpack_pack_int64(pk, INT64_MIN);
        msgpack_pack_float(pk, 1.5f);
        msgpack_pack_bin(pk, 2);
        // The length is passed explicitly so that the zero byte is part of the value.
        msgpack_pack_bin_body(pk, "a\0", 2);
        msgpack_pack_array(pk, 2);
        msgpack_pack_str_with_body(pk, "x", 1);
        msgpack_pack_nil(pk);
        // The count of three includes the pair with the nil key. The check then expects two
        // entries, one of them false, which must not be lost like a nil.
        msgpack_pack_map(pk, 3);
        msgpack_pack_nil(pk); // a nil key: the pair is dropped
        msgpack_pack_int32(pk, 1);
        msgpack_pack_str_with_body(pk, "k", 1);
        msgpack_pack_true(pk);
        msgpack_pack_double(pk, 0.25);
        msgpack_pack_false(pk);
    });
    EXPECT_EQ(Unpack(bytes, "return select('#', ...)"), "6");
    EXPECT_EQ(Unpack(bytes, "local a, b, c = ... return a == 2^64 and b == -2^63 and c == 1.5"), "true");
    EXPECT_EQ(Unpack(bytes, "local _, _, _, d = ... return #d == 2 and d:byte(2) == 0"), "true");
    EXPECT_EQ(Unpack(bytes, "local e = select(5, ...) return e[1] == 'x' and e[2] == nil and #e == 1"),
              "true");
    EXPECT_EQ(Unpack(bytes, "local m = select(6, ...) local n = 0 for _ in pairs(m) do n = n + 1 end "
                            "return n == 2 and m.k == true and m[0.25] == false"),
              "true");
    // Empty input is not an error; it returns no values.
    EXPECT_EQ(Unpack("", "return select('#', ...)"), "0");
}

TEST_F(CmsgpackTest, ValuesRoundTrip) {
    // Picked for their edges: 70000 letters need the 32-bit string length, 2^53 is the limit up to
    // which a double holds all integers, and 16 nested tables are the most that pack keeps.
    const char* values[] = {
        "0",
        "-1",
        "2^53",
        "-2^53",
        "0.1",
        "1e300",
        "-0.5",
        "'text'",
        "string.rep('z', 70000)",
        "'a\\0b'",
        "true",
        "{}",
        "{1, 2, {3, {4}}}",
        "{a = {b = {c = 'd'}}, [10] = 'ten', [-1] = 0.5}",
        "nested(16, 'in')",
    };
    for (const char* value : values) {
        const std::string source = "local v = " + std::string(value) +
                                   " local u = cmsgpack.unpack(cmsgpack.pack(v)) return deepequal(v, u)";
        EXPECT_EQ(client->Eval("(function() " + source + " end)()"), "true") << value;
    }
}

TEST_F(CmsgpackTest, MalformedInputRaisesAndNeverTrustsItsCounts) {
    // 0x91 opens an array of one element, so these are towers of arrays around the number 1, one
    // exactly at the limit for unpacking and one a level past it.
    const std::string ok32 = std::string(kCmsgpackMaxUnpackNesting, '\x91') + "\x01";
    const std::string bad33 = std::string(kCmsgpackMaxUnpackNesting + 1, '\x91') + "\x01";
    // Inputs with a zero byte are given a length, as a plain literal would end there. Some
    // literals are split because a following letter such as a would be read as part of the hex
    // escape. The huge counts must fail for lack of bytes, not be used to reserve memory, and one
    // bad object makes the call fail even after a good one.
    const struct {
        const char* name;
        std::string bytes;
        const char* error; // null: accepted
    } cases[] = {
        {"reserved byte", "\xc1", "Bad data format in input."},
        {"an extension", std::string("\xd4\x01\x02", 3), "Bad data format in input."},
        {"a truncated array", "\x92\x01", "Missing bytes in input."},
        {"a truncated double", std::string("\xcb\x00", 2), "Missing bytes in input."},
        {"a truncated str8",
         "\xd9\x05"
         "ab",
         "Missing bytes in input."},
        {"an array of 2^32-1 in 5 bytes", "\xdd\xff\xff\xff\xff", "Missing bytes in input."},
        {"a map of 2^32-1 in 5 bytes", "\xdf\xff\xff\xff\xff", "Missing bytes in input."},
        {"a str32 of 4 GiB",
         "\xdb\xff\xff\xff\xff"
         "a",
         "Missing bytes in input."},
        {"32 nested arrays", ok32, nullptr},
        {"33 nested arrays", bad33, "Bad data format in input."},
        {"a good object then garbage", "\x01\xc1", "Bad data format in input."},
    };
    for (const auto& c : cases) {
        // An accepted input gives the number of objects, 1 for the whole tower; a refused one
        // gives the error text.
        const std::string result = Unpack(c.bytes, "return select('#', ...)");
        if (c.error == nullptr) {
            EXPECT_EQ(result, "1") << c.name;
        } else {
            EXPECT_NE(result.find(c.error), std::string::npos) << c.name << ": " << result;
        }
    }
    // An argument that is not a string is refused as well; select(2, ...) skips pcall's status and
    // leaves the message.
    EXPECT_NE(client->Eval("select(2, pcall(cmsgpack.unpack, {}))").find("string expected"),
              std::string::npos);
}

} // namespace
