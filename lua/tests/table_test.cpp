// Package tables of named values: the record check, the search, override records and the
// update that replaces a key's override on a live object.
#include "lua/lua_context.h"
#include "lua/lua_server.h"
#include "lua/pickle/lua_table_blob.h"
#include "lua/tests/lua_test_support.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "framework/server/svr_globals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One entry as a test wants it written. The type goes in as given and is not compared with the
// bytes, so a test can pair a type with bytes that do not fit it.
struct Value {
    uint64_t key;
    uint32_t type;
    std::string bytes; // the value's bytes as stored
};

// A table record: header word of kind 1, the entries as given, the values after them.
std::vector<uint8_t> TableRecord(const std::vector<Value>& values) {
    const uint32_t count = static_cast<uint32_t>(values.size());
    // 32 header bytes and 16 per entry come first, and the value bytes are appended behind them.
    // The three entries of kValues make 80 bytes, then 4, 5 and 1 value bytes bring the record to
    // 90.
    std::vector<uint8_t> record(32 + 16 * count, 0);
    const uint32_t word = 0x00010013;
    std::memcpy(record.data(), &word, 4);
    std::memcpy(record.data() + 28, &count, 4);
    for (uint32_t i = 0; i < count; ++i) {
        // Offsets count from the end of the 32-byte header, so this one must be taken before the
        // append. For kValues they come out as 48, 52 and 57: values are packed without alignment.
        const int32_t offset = static_cast<int32_t>(record.size() - 32);
        record.insert(record.end(), values[i].bytes.begin(), values[i].bytes.end());
        // The append above can move the vector's storage, so data() is fetched anew for each
        // write.
        std::memcpy(record.data() + 32 + 16 * i, &values[i].key, 8);
        std::memcpy(record.data() + 40 + 16 * i, &values[i].type, 4);
        std::memcpy(record.data() + 44 + 16 * i, &offset, 4);
    }
    return record;
}

std::string Bytes(const void* p, size_t n) {
    return std::string(static_cast<const char*>(p), n);
}

std::string FloatBytes(float f) {
    return Bytes(&f, 4);
}

std::string IntBytes(int32_t v) {
    return Bytes(&v, 4);
}

// Builds an update message: key at byte 8, declared value length at byte 20, value from byte 24 on
// with no terminator added. The length is passed apart from the value so that a test can declare
// more than it sends.
std::vector<uint8_t> Message(uint64_t key, const std::string& value, uint32_t declared) {
    std::vector<uint8_t> message(24, 0);
    std::memcpy(message.data() + 8, &key, 8);
    std::memcpy(message.data() + 20, &declared, 4);
    message.insert(message.end(), value.begin(), value.end());
    return message;
}

// Keys ascend because the record check refuses an unsorted table, and they leave gaps for the
// failed searches. The length 5 for "five" takes in the terminator, without which the check
// refuses a string.
const std::vector<Value> kValues = {
    {1, kLuaTableFloat, FloatBytes(2.5f)},
    {5, kLuaTableString, std::string("five", 5)},
    {9, kLuaTableBool, std::string(1, '\1')},
};

TEST(LuaTableTest, TheSearchFindsHeldKeysOnly) {
    const std::vector<uint8_t> record = TableRecord(kValues);
    ASSERT_TRUE(LuaTableBlob_Check(record.data(), record.size()));
    const LuaTableEntry* five = LuaTable_FindEntry(record.data(), 5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->type, kLuaTableString);
    EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + 32 + five->offset), "five");
    // One key below the first, one in each gap, one above the last and the largest possible: a
    // search that ends beside an entry must not return that neighbour.
    for (uint64_t absent : {0ull, 2ull, 6ull, 10ull, ~0ull})
        EXPECT_EQ(LuaTable_FindEntry(record.data(), absent), nullptr);
    EXPECT_NE(LuaTable_FindEntry(record.data(), 1), nullptr);
    EXPECT_NE(LuaTable_FindEntry(record.data(), 9), nullptr);
    // Every size up to a few halvings: each even key found at its place, no odd key found.
    for (uint64_t size = 0; size <= 17; ++size) {
        std::vector<Value> evens;
        for (uint64_t i = 1; i <= size; ++i)
            evens.push_back({2 * i, kLuaTableInt, IntBytes(static_cast<int32_t>(i))});
        const std::vector<uint8_t> table = TableRecord(evens);
        // For size 3 the held keys are 2, 4 and 6 and the loop tries 0 to 7, both ends and every
        // gap. For size 0 it tries 0 and 1.
        for (uint64_t key = 0; key <= 2 * size + 1; ++key) {
            const LuaTableEntry* e = LuaTable_FindEntry(table.data(), key);
            if (key % 2 == 1 || key == 0) {
                EXPECT_EQ(e, nullptr) << size << " " << key;
            } else {
                ASSERT_NE(e, nullptr) << size << " " << key;
                EXPECT_EQ(e->key, key);
            }
        }
    }
}

TEST(LuaTableTest, RecordsThatDoNotHoldWhatTheyNameAreRefused) {
    struct Case {
        const char* what;
        std::vector<Value> values;
        int32_t cut;        // bytes taken off the end
        int32_t badOffset;  // written over entry 0's offset when not 0
        uint32_t countOver; // added to the count
    };
    // Each row spoils one thing in an otherwise well-formed record. Taking one byte off the int's
    // record leaves 51 bytes, while its value runs from byte 48 up to 52. "abc" is stored as three
    // bytes with no terminator.
    const Case cases[] = {
        {"unknown type", {{1, 4, IntBytes(1)}}, 0, 0, 0},
        {"int past the end", {{1, kLuaTableInt, IntBytes(1)}}, 1, 0, 0},
        {"text without its end", {{1, kLuaTableString, "abc"}}, 0, 0, 0},
        {"negative offset", {{1, kLuaTableInt, IntBytes(1)}}, 0, -4, 0},
        {"offset past the end", {{1, kLuaTableBool, "x"}}, 0, 1000, 0},
        {"count past the end", {{1, kLuaTableInt, IntBytes(1)}}, 0, 0, 1},
        {"unsorted", {{9, kLuaTableInt, IntBytes(1)}, {1, kLuaTableInt, IntBytes(2)}}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> record = TableRecord(c.values);
        record.resize(record.size() - c.cut);
        if (c.badOffset != 0) std::memcpy(record.data() + 44, &c.badOffset, 4);
        if (c.countOver != 0) {
            // 1000 comes on top of countOver, so the row names 1002 entries. With the header they
            // would take 16064 bytes, and the record has 52.
            const uint32_t count = static_cast<uint32_t>(c.values.size()) + c.countOver + 1000;
            std::memcpy(record.data() + 28, &count, 4);
        }
        EXPECT_FALSE(LuaTableBlob_Check(record.data(), record.size())) << c.what;
    }
    EXPECT_FALSE(LuaTableBlob_Check(nullptr, 0));
    const std::vector<uint8_t> empty = TableRecord({});
    EXPECT_TRUE(LuaTableBlob_Check(empty.data(), empty.size()));
}

TEST(LuaTableTest, OverrideRecordsAreTerminatedAndShortValuesReadAsZero) {
    luatest::StartMemory();
    const std::vector<uint8_t> text = Message(7, "abc", 3);
    // The message ends right after the last letter, so the terminator that the string comparison
    // below relies on is added by the maker. The caller owns the record and gives it back with
    // Mem_Free.
    LuaTableOverrideRecord* record = LuaTableOverride_MakeRecord(text.data(), text.size());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->header, kLuaTableOverrideHeader);
    EXPECT_EQ(record->key, 7u);
    EXPECT_EQ(record->length, 3u);
    EXPECT_EQ(record->value, reinterpret_cast<const uint8_t*>(record) + 40);
    EXPECT_STREQ(reinterpret_cast<const char*>(record->value), "abc");
    // An int or a float takes 4 bytes and reads as zero from fewer, so bytes behind the value are
    // not mixed in. For a bool one nonzero byte, here 'a', is enough.
    EXPECT_EQ(LuaTableValue_Int(record->value, record->length), 0) << "3 bytes are no int";
    EXPECT_EQ(LuaTableValue_Float(record->value, record->length), 0.0f);
    EXPECT_TRUE(LuaTableValue_Bool(record->value, record->length));
    Mem_Free(record);

    const std::vector<uint8_t> empty = Message(7, "", 0);
    record = LuaTableOverride_MakeRecord(empty.data(), empty.size());
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(record->value), "");
    EXPECT_FALSE(LuaTableValue_Bool(record->value, record->length));
    Mem_Free(record);

    // This message declares 3 bytes and carries 2. The size 23 passed further down is one byte
    // short of the 24-byte header. Both give null, so there is nothing to free.
    const std::vector<uint8_t> lying = Message(7, "ab", 3);
    EXPECT_EQ(LuaTableOverride_MakeRecord(lying.data(), lying.size()), nullptr);
    EXPECT_EQ(LuaTableOverride_MakeRecord(lying.data(), 23), nullptr);
}

class LuaTableClientTest : public luatest::LuaServerFixture {};

TEST_F(LuaTableClientTest, AnUpdateReplacesTheKeysOverrideAndLookupsPreferIt) {
    luatest::WorldScope world;
    wadContext* wad = LoadLevelPackage("return {}", "", "");
    ASSERT_NE(wad, nullptr);
    LuaContext* context = ContextOf(wad);
    goGameObject* object = luatest::World::MakeObject(1, "Table");
    const std::vector<uint8_t> bytes = TableRecord({{1, kLuaTableFloat, FloatBytes(2.5f)},
                                                    {5, kLuaTableInt, IntBytes(50)},
                                                    {9, kLuaTableString, std::string("nine", 5)}});
    svrClientParm* parm = LuaCopyClientRecord(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_NE(parm, nullptr);
    svrImmediateScope immediate;
    auto* table =
        static_cast<LuaTableClient*>(static_cast<goClient*>(context->AddClientToContext(parm, object)));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(LuaTable_GetInt(table, 5), 50);
    EXPECT_STREQ(LuaTable_GetString(table, 9), "nine");

    const std::vector<uint8_t> first = Message(5, IntBytes(7), 4);
    ASSERT_TRUE(LuaTable_ApplyUpdate(table, context, first.data(), first.size()));
    EXPECT_EQ(LuaTable_GetInt(table, 5), 7);
    // This pointer is good only until the next update of key 5, which releases the client; the
    // test does not use it after that.
    goClient* override1 = LuaTable_FindOverride(table, 5);
    ASSERT_NE(override1, nullptr);
    EXPECT_FALSE(override1->IsActive()) << "the table is inactive, so is its override";

    const std::vector<uint8_t> second = Message(5, IntBytes(8), 4);
    ASSERT_TRUE(LuaTable_ApplyUpdate(table, context, second.data(), second.size()));
    EXPECT_EQ(LuaTable_GetInt(table, 5), 8);
    // Reading 8 would not show by itself that the first override is gone, so the override clients
    // linked on the object are counted.
    int overrides = 0;
    for (goClient* c = object->FirstClient(kLuaServerId); c != nullptr; c = c->objectLink)
        overrides += c->Kind() == kLuaClientTableOverride ? 1 : 0;
    EXPECT_EQ(overrides, 1) << "the first override was released";

    const std::vector<uint8_t> text = Message(9, "new", 3);
    ASSERT_TRUE(LuaTable_ApplyUpdate(table, context, text.data(), text.size()));
    EXPECT_STREQ(LuaTable_GetString(table, 9), "new");
    EXPECT_FLOAT_EQ(LuaTable_GetFloat(table, 1), 2.5f) << "other keys keep their packaged values";
    // 40 bytes are declared and one is sent. The refused update leaves the standing override in
    // place, so key 9 still reads "new".
    const std::vector<uint8_t> bad = Message(9, "x", 40);
    EXPECT_FALSE(LuaTable_ApplyUpdate(table, context, bad.data(), bad.size()));
    EXPECT_STREQ(LuaTable_GetString(table, 9), "new");
}

} // namespace
