// The pickle blob: its exact bytes for a small table, round trips of nested tables and engine
// values, the overflow count and the larger frame block, the limits, and damaged blobs.
#include "lua/pickle/lua_pickle.h"

#include "framework/script/lua_class_desc.h"
#include "lua/lua_api.h"
#include "lua/tests/lua_test_support.h"
#include "lua/tests/pickle_test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using pickletest::BlobOf;

// Each test gets its own Lua state L from the base fixture, so globals such as p do not carry over
// from one test to the next. Push and Eval compile their argument as Lua source, so the text must
// be a valid expression.
class PickleFormatTest : public pickletest::TokenStateTest {
protected:
    // Pushes the value of a Lua expression.
    void Push(const std::string& expression) {
        // luaL_dostring leaves the expression's value on the stack, and the caller pops it.
        // ASSERT_EQ returns from Push only: after a Lua error the test goes on with the error
        // message on top instead of a table.
        ASSERT_EQ(luaL_dostring(L, ("return " + expression).c_str()), LUA_OK) << lua_tostring(L, -1);
    }
    // Returns the value as Lua's tostring prints it, so numbers, booleans and nil can be compared
    // as text. If the expression fails, the Lua error message comes back instead, and the failed
    // comparison shows it.
    std::string Eval(const std::string& expression) {
        const int top = lua_gettop(L);
        if (luaL_dostring(L, ("return tostring(" + expression + ")").c_str()) != LUA_OK) return lua_tostring(L, -1);
        // The text is copied before the stack is cut back, because lua_tostring's pointer belongs
        // to the string on the stack and may dangle once that is popped.
        std::string out = lua_tostring(L, -1);
        lua_settop(L, top);
        return out;
    }
};

// Compares the whole blob byte by byte, so a change of field order, width or compression level
// shows up here even if the reader was changed to match. The root is given as the string "1" and
// is still stored as the number 1.
TEST_F(PickleFormatTest, ASmallTableHasTheExpectedBytes) {
    Push(R"({stringref_to_string = {"a", "bc"}, tableref_to_table = {{a = 2.5}},
             tableref_to_classname = {"bc"}, tableref_root = "1"})");
    const std::vector<uint8_t> blob = BlobOf(L, 256);
    // zlib level 9 over "a\0bc\0".
    const std::vector<uint8_t> packed = {0x78, 0xda, 0x4b, 0x64, 0x48, 0x4a, 0x66, 0x00, 0x00, 0x03, 0xd6, 0x01, 0x27};
    // The header is 16 bytes of two-byte little-endian fields: 2 strings, 5 text bytes ("a" and
    // "bc" with their zeros), 1 pair, 1 table, 0 userdata entries, 0 userdata bytes, root 1, and
    // the compressed size, here 13.
    std::vector<uint8_t> expected = {
        2, 0, 5, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, uint8_t(packed.size()), 0, // header
    };
    expected.insert(expected.end(), packed.begin(), packed.end());
    // This part is not compressed. String "bc" starts at text offset 2, after "a" and its zero. In
    // the pair, code 2 is a string with a two-byte index, and code 1 is a number with a four-byte
    // float. The class is index 1 into the strings.
    const std::vector<uint8_t> rest = {
        0, 0, 2, 0,                               // string offsets
        2, 0, 0, 1, 0x00, 0x00, 0x20, 0x40,       // "a" = 2.5f
        0, 0, 1, 0, 1, 0,                         // table: first pair 0, one pair, class "bc"
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(blob, expected);
    lua_pop(L, 1);
}

TEST_F(PickleFormatTest, EngineValuesFollowTheTextsInTheCompressedBlock) {
    Push(R"({stringref_to_string = {"k"}, tableref_to_table = {{k = Token(0x01020304)}},
             tableref_root = 1})");
    const std::vector<uint8_t> blob = BlobOf(L, 256);
    lua_pop(L, 1);
    // BlobOf returns an empty vector when the writer refuses, so the size is asserted before the
    // header is indexed.
    ASSERT_GE(blob.size(), kPickleHeaderBytes);
    const uint32_t packedBytes = blob[14] | blob[15] << 8;
    EXPECT_EQ(std::vector<uint8_t>(blob.begin() + 8, blob.begin() + 12), (std::vector<uint8_t>{1, 0, 12, 0}))
        << "one userdata entry of 12 bytes";
    ASSERT_LE(kPickleHeaderBytes + packedBytes, blob.size());
    std::vector<uint8_t> plain(64);
    // uncompress takes the room available in plainBytes and replaces it with the size produced:
    // here 2 text bytes, 8 of hash and 4 of payload, 14 of the 64.
    uLongf plainBytes = uLongf(plain.size());
    ASSERT_EQ(uncompress(plain.data(), &plainBytes, blob.data() + kPickleHeaderBytes, packedBytes), Z_OK);
    plain.resize(plainBytes);
    std::vector<uint8_t> expected = {'k', 0};
    const uint64_t hash = pickletest::TokenClass().m_nameHash;
    for (int b = 0; b < 8; ++b) expected.push_back(uint8_t(hash >> (8 * b)));
    // The token's writer copies its int32_t as it lies in memory, so 0x01020304 appears as 4, 3,
    // 2, 1 on a little-endian machine.
    for (uint8_t b : {4, 3, 2, 1}) expected.push_back(b);
    EXPECT_EQ(plain, expected) << "the texts, then each entry's class hash and payload, little-endian";
    // The tail: string offset, pair ("k" = userdata 0), entry size, entry offset, table record.
    const std::vector<uint8_t> tail = {0, 0, 2, 0, 0, 5, 0, 0, 12, 0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(blob.begin() + kPickleHeaderBytes + packedBytes, blob.end()), tail);

    ASSERT_TRUE(LuaUnpickleTables(L, blob.data(), uint32_t(blob.size())));
    lua_setglobal(L, "p");
    // 16909060 is 0x01020304 in decimal, so the payload survived the trip through the token's own
    // reader.
    EXPECT_EQ(Eval("p.tableref_to_table[1].k:Value()"), "16909060");
}

// Mixes key and value kinds that are easy to confuse: the text "12" as a value and as a key, the
// numbers 3, 7 and 0.5 as keys, both stub forms, and two userdata in one table. "Obj" is the
// second string on purpose, since a class name at index 0 is read back as no class.
TEST_F(PickleFormatTest, NestedTablesStubsAndEngineValuesRoundTrip) {
    Push(R"({stringref_to_string = {"name", "Obj", "12", "list", 7},
             tableref_to_table = {
                 {name = "12", list = {tableref = 2}, [3] = true, ["12"] = 0.1, [7] = {classref = 9}},
                 {[1] = Token(41), [2] = Token(7), [0.5] = false},
             },
             tableref_to_classname = {[2] = "Obj"}, tableref_root = 1})");
    const std::vector<uint8_t> blob = BlobOf(L, 4096);
    lua_pop(L, 1);
    ASSERT_FALSE(blob.empty());
    ASSERT_TRUE(LuaUnpickleTables(L, blob.data(), uint32_t(blob.size())));
    lua_setglobal(L, "p");
    EXPECT_EQ(Eval("p.tableref_root"), "1");
    EXPECT_EQ(Eval("p.tableref_to_table[1].name"), "12");
    EXPECT_EQ(Eval("type(p.tableref_to_table[1]['12'])"), "number") << "a string key that reads as a number stays";
    char tenth[32];
    // Values are stored as floats, so 0.1 comes back as double(0.1f), which differs from the
    // double 0.1. Seventeen significant digits let Lua parse exactly that double again.
    std::snprintf(tenth, sizeof tenth, "%.17g", double(0.1f));
    EXPECT_EQ(Eval("p.tableref_to_table[1]['12'] == " + std::string(tenth)), "true")
        << "a number keeps its float value exactly";
    EXPECT_EQ(Eval("p.tableref_to_table[1][3]"), "true");
    EXPECT_EQ(Eval("p.tableref_to_table[1].list.tableref"), "2");
    EXPECT_EQ(Eval("p.tableref_to_table[1][7].classref"), "9");
    // The key was the text "12", so the number 12 must find nothing. A reader that turned
    // numeric-looking strings into numbers would fill this slot.
    EXPECT_EQ(Eval("p.tableref_to_table[1][12]"), "nil") << "the numeric text 7 is the string table's fifth";
    EXPECT_EQ(Eval("p.tableref_to_table[2][1]:Value()"), "41");
    EXPECT_EQ(Eval("p.tableref_to_table[2][2]:Value()"), "7");
    EXPECT_EQ(Eval("p.tableref_to_table[2][0.5]"), "false");
    EXPECT_EQ(Eval("p.tableref_to_classname[2]"), "Obj");
    EXPECT_EQ(Eval("p.tableref_to_classname[1]"), "nil");
    EXPECT_EQ(Eval("p.tableref_to_classname[2] == nil and 'x' or 'y'"), "y");
}

TEST_F(PickleFormatTest, EdgeFormsOfThePickleTable) {
    // No tables: counts 0, empty tables read back, the root number kept.
    Push(R"({stringref_to_string = {}, tableref_to_table = {}, tableref_root = 4})");
    std::vector<uint8_t> blob = BlobOf(L, 256);
    lua_pop(L, 1);
    ASSERT_GE(blob.size(), kPickleHeaderBytes);
    EXPECT_EQ(blob[4] | blob[5] << 8, 0);
    EXPECT_EQ(blob[6] | blob[7] << 8, 0);
    ASSERT_TRUE(LuaUnpickleTables(L, blob.data(), uint32_t(blob.size())));
    lua_setglobal(L, "p");
    // The chain yields the root only if both tables are empty; otherwise it gives "false", so one
    // comparison checks three things.
    EXPECT_EQ(Eval("next(p.tableref_to_table) == nil and next(p.tableref_to_classname) == nil and p.tableref_root"),
              "4");

    // A class name that is the first string is index 0: read back without a class.
    Push(R"({stringref_to_string = {"First"}, tableref_to_table = {{}}, tableref_to_classname = {"First"},
             tableref_root = 1})");
    blob = BlobOf(L, 256);
    lua_pop(L, 1);
    ASSERT_TRUE(LuaUnpickleTables(L, blob.data(), uint32_t(blob.size())));
    lua_setglobal(L, "p");
    // Index 0 is also what a table without a class stores, so the two cannot be told apart.
    // Whoever builds the string list must keep a class name out of the first place if the class is
    // to survive.
    EXPECT_EQ(Eval("p.tableref_to_classname[1]"), "nil");

    // Two references to one table are two stubs.
    Push(R"({stringref_to_string = {}, tableref_to_table = {{{tableref = 1}, {tableref = 1}}}, tableref_root = 1})");
    blob = BlobOf(L, 256);
    lua_pop(L, 1);
    ASSERT_TRUE(LuaUnpickleTables(L, blob.data(), uint32_t(blob.size())));
    lua_setglobal(L, "p");
    // The reader builds a separate stub table for each reference, so code that resolves stubs must
    // go by the tableref number and not by table identity.
    EXPECT_EQ(Eval("p.tableref_to_table[1][1] ~= p.tableref_to_table[1][2]"), "true");
}

TEST_F(PickleFormatTest, AStringValueIsTheFirstStringOfTheListWithItsText) {
    // Equal texts in the list: short ones are one Lua string, long ones built at run time two;
    // the list's number 7 is the text "7".
    Push(R"((function()
        local long1, long2 = string.rep("x", 60) .. "1", string.rep("x", 60) .. "1"
        return {stringref_to_string = {"dup", "dup", long1, long2, 7},
                tableref_to_table = {{dup = long2}, {["7"] = true}}, tableref_root = 1}
    end)())");
    const std::vector<uint8_t> blob = BlobOf(L, 512);
    lua_pop(L, 1);
    ASSERT_GE(blob.size(), kPickleHeaderBytes);
    const size_t strings = blob[0] | blob[1] << 8;
    const size_t packed = blob[14] | blob[15] << 8;
    ASSERT_EQ(strings, 5u);
    // The pairs start after the header, the compressed block and one two-byte offset per string. A
    // string key or value takes three bytes, so the first pair fills pairs+0 to pairs+5 and the
    // second key starts at pairs+6.
    const size_t pairs = kPickleHeaderBytes + packed + 2 * strings;
    ASSERT_GE(blob.size(), pairs + 8);
    auto index = [&](size_t at) { return blob[at + 1] | blob[at + 2] << 8; };
    EXPECT_EQ(blob[pairs], 2);
    EXPECT_EQ(index(pairs), 0) << "the first \"dup\"";
    EXPECT_EQ(blob[pairs + 3], 2);
    EXPECT_EQ(index(pairs + 3), 2) << "the first long text, not its own entry";
    EXPECT_EQ(blob[pairs + 6], 2);
    // The key "7" matches list entry 5, which holds the number 7, so its zero-based index is 4.
    EXPECT_EQ(index(pairs + 6), 4) << "the number's text";
}

TEST_F(PickleFormatTest, ABufferTooSmallCountsTheWholeSizeAndTheOutputGrows) {
    Push(R"({stringref_to_string = {"k"}, tableref_to_table = {{k = 1, [2] = "k"}}, tableref_root = 1})");
    const std::vector<uint8_t> whole = BlobOf(L, 1024);
    // One byte short is the tightest failing size, so an off-by-one in the writer's bounds check
    // would show here.
    std::vector<uint8_t> buffer(whole.size() - 1, 0xEE);
    LuaPickleWriter out;
    LuaPickleWriter_Init(&out, buffer.data(), uint32_t(buffer.size()));
    EXPECT_FALSE(LuaPickleTables(L, &out));
    // The writer goes on counting after the buffer is full, which tells the caller how large a
    // block a second attempt needs.
    EXPECT_EQ(out.total, whole.size()) << "one byte more than the buffer";
    EXPECT_EQ(out.overflow, 1);

    // Through the client output: the pickle is written whole into frame memory.
    const FrameStackBookmark mark = FrameStackBookmark_Take(FrameStack_Current());
    LuaPickleOutput output;
    output.buffer = buffer.data();
    // Eight bytes cannot hold even the 16-byte header, so the output has to move to a larger
    // block, and its bytes no longer point into buffer.
    output.capacity = 8;
    ASSERT_TRUE(LuaPickleToOutput(L, &output, "test"));
    EXPECT_EQ(output.needed, whole.size());
    ASSERT_EQ(output.written, whole.size());
    EXPECT_NE(output.bytes, buffer.data());
    EXPECT_EQ(std::vector<uint8_t>(output.bytes, output.bytes + output.written), whole);
    FrameStackBookmark_Restore(&mark);

    // Not numeric: nothing written.
    lua_pop(L, 1);
    Push(R"({stringref_to_string = {}, tableref_to_table = {}, tableref_root = "x"})");
    LuaPickleWriter_Init(&out, buffer.data(), uint32_t(buffer.size()));
    EXPECT_FALSE(LuaPickleTables(L, &out));
    EXPECT_EQ(out.total, 0u);
    lua_pop(L, 1);
}

TEST_F(PickleFormatTest, WhatCannotBePickledAbandonsThePickle) {
    // Token(-1) fails because the token's pickle function refuses negative numbers, and Secret()
    // because its class sets m_notPicklable. In the third case the 8191 letters and their ending
    // zero make 8192 text bytes.
    const char* cases[] = {
        // a limit passed
        "(function() local s = {} for i = 1, 257 do s[i] = 'x' .. i end "
        "return {stringref_to_string = s, tableref_to_table = {}, tableref_root = 1} end)()",
        "(function() local t = {} for i = 1, 2049 do t[i] = true end "
        "return {stringref_to_string = {}, tableref_to_table = {t}, tableref_root = 1} end)()",
        "(function() local s = {string.rep('a', 8191)} "
        "return {stringref_to_string = s, tableref_to_table = {}, tableref_root = 1} end)()",
        // a string missing from the string table, a bad stub, other types
        "{stringref_to_string = {'a'}, tableref_to_table = {{b = 1}}, tableref_root = 1}",
        "{stringref_to_string = {}, tableref_to_table = {{[1] = {}}}, tableref_root = 1}",
        "{stringref_to_string = {}, tableref_to_table = {{[1] = print}}, tableref_root = 1}",
        "{stringref_to_string = {}, tableref_to_table = {{[1] = {tableref = 70000}}}, tableref_root = 1}",
        "{stringref_to_string = {}, tableref_to_table = {}, tableref_root = -1}",
        // a class that is never pickled, one whose writer refuses
        "{stringref_to_string = {}, tableref_to_table = {{[1] = Secret()}}, tableref_root = 1}",
        "{stringref_to_string = {}, tableref_to_table = {{[1] = Token(-1)}}, tableref_root = 1}",
    };
    for (const char* source : cases) {
        luatest::LogCapture log;
        Push(source);
        const int top = lua_gettop(L);
        // The buffer is far larger than these inputs need, so a refusal comes from the content and
        // not from lack of room.
        std::vector<uint8_t> buffer(65536);
        LuaPickleWriter out;
        LuaPickleWriter_Init(&out, buffer.data(), uint32_t(buffer.size()));
        EXPECT_FALSE(LuaPickleTables(L, &out)) << source;
        // A refused pickle must report nothing written, so a caller that goes by the written size
        // does not pass on a partial blob.
        EXPECT_EQ(LuaPickleWriter_Written(&out), 0u) << source;
        EXPECT_EQ(lua_gettop(L), top) << source;
        lua_pop(L, 1);
    }
}

TEST_F(PickleFormatTest, DamagedBlobsAreRefusedWithTheStackBalanced) {
    Push(R"({stringref_to_string = {"a", "b"}, tableref_to_table = {{a = "b", b = Token(3)}, {[1] = {tableref = 1}}},
             tableref_to_classname = {[2] = "b"}, tableref_root = 1})");
    const std::vector<uint8_t> good = BlobOf(L, 4096);
    lua_pop(L, 1);
    // The undamaged blob must load first; otherwise the refusals below would prove nothing about
    // the damage.
    ASSERT_TRUE(LuaUnpickleTables(L, good.data(), uint32_t(good.size())));
    lua_pop(L, 1);
    const uint32_t packed = good[14] | good[15] << 8;
    const size_t afterPacked = kPickleHeaderBytes + packed;
    // Two strings give two two-byte offsets, so the first pair lies four bytes after the
    // compressed block.
    const size_t pairsAt = afterPacked + 4;

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Some cases count from the end. The two table records take the last 12 bytes, 6 each, so
    // size-4 is the last table's pair count: its first pair is 2, and 2 + 9 passes the 3 pairs
    // stored. Before the records come a two-byte entry offset and the one-byte entry size, at
    // size-12-3. A size of 4 cannot hold the 8-byte class hash, and 200 passes the 12 bytes of
    // userdata.
    const Case cases[] = {
        {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
        {"header only", [](std::vector<uint8_t>& b) { b.resize(kPickleHeaderBytes); }},
        {"too short for a header", [](std::vector<uint8_t>& b) { b.resize(5); }},
        {"trailing byte", [](std::vector<uint8_t>& b) { b.push_back(0); }},
        {"string count over the limit", [](std::vector<uint8_t>& b) { b[1] = 0x10; }},
        {"compressed size past the end", [](std::vector<uint8_t>& b) { b[15] = 0x7f; }},
        {"stated text size too small (inflates past it)", [](std::vector<uint8_t>& b) { b[2] -= 1; }},
        {"stated text size too large", [](std::vector<uint8_t>& b) { b[2] += 1; }},
        {"damaged stream", [](std::vector<uint8_t>& b) { b[kPickleHeaderBytes + 3] ^= 0x55; }},
        {"string offset past the texts", [=](std::vector<uint8_t>& b) { b[afterPacked] = 200; }},
        {"unknown value code", [=](std::vector<uint8_t>& b) { b[pairsAt] = 6; }},
        {"pair count larger than the pairs", [](std::vector<uint8_t>& b) { b[4] += 1; }},
        {"table pairs past the pairs",
         [](std::vector<uint8_t>& b) { b[b.size() - 4] = 9; }}, // last table's pair count
        {"userdata size under its header",
         [](std::vector<uint8_t>& b) { b[b.size() - 12 - 3] = 4; }},
        {"userdata entry past the area", [](std::vector<uint8_t>& b) { b[b.size() - 12 - 3] = 200; }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> blob = good;
        c.damage(blob);
        luatest::LogCapture log;
        const int top = lua_gettop(L);
        EXPECT_FALSE(LuaUnpickleTables(L, blob.data(), uint32_t(blob.size()))) << c.what;
        // On success the reader leaves one table on the stack, but on failure it must leave
        // nothing, however far it got before it met the damage.
        EXPECT_EQ(lua_gettop(L), top) << c.what;
    }
}

TEST_F(PickleFormatTest, AReaderThatRefusesItsBytesFailsTheWholeBlob) {
    Push(R"({stringref_to_string = {}, tableref_to_table = {{[1] = Token(99)}}, tableref_root = 1})");
    std::vector<uint8_t> blob = BlobOf(L, 1024);
    lua_pop(L, 1);
    // The refusal applies to reading only, so Token(99) pickles normally and the blob itself is
    // well formed. The variable is shared by the whole process: the checks below use EXPECT, which
    // does not return early, so the reset at the end is reached even when one fails.
    pickletest::g_tokenRefuseRead = 99;
    luatest::LogCapture log;
    const int top = lua_gettop(L);
    EXPECT_FALSE(LuaUnpickleTables(L, blob.data(), uint32_t(blob.size())));
    EXPECT_EQ(lua_gettop(L), top);
    pickletest::g_tokenRefuseRead.reset();
}

} // namespace
