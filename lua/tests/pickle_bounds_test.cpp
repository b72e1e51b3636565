// The pickle reader at each of its limits: blobs are assembled here section by section, so that
// one count, offset or size moves at a time; the value at the limit is read (or, where the blob
// cannot be whole there, is not refused by that rule) and the next one is refused by it.
#include "lua/pickle/lua_pickle.h"

#include "framework/script/lua_class_desc.h"
#include "lua/lua_api.h"
#include "lua/tests/lua_test_support.h"
#include "lua/tests/pickle_test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pickle_bounds {
namespace {

// Pickle blobs are built from an editable description and given to the reader, whose result is
// checked through Lua or whose refusal is checked by its logged reason. A Blob holds texts, pairs,
// userdata entries and tables, and its Bytes method lays them out and notes where some sections
// fall. Tests start from a small valid sample or a nearly empty blob, change one quantity, and
// pass the bytes to Refusal, which keeps a successful result as the Lua global `read`. Eval then
// looks inside that global, so it is meaningful only after a blob was read.
struct Value {
    uint8_t code;
    uint32_t payload;
};
Value Bool(bool b) {
    return {kPickleBool, b ? 1u : 0u};
}
Value Str(uint32_t index) {
    return {kPickleString, index};
}
Value Ud(uint32_t index) {
    return {kPickleUserdata, index};
}

// The description of one blob. Nothing here is validated: counts and offsets are written as given,
// which is what lets a test produce a blob that contradicts itself.
struct Blob {
    struct Userdata {
        uint8_t size;
        uint16_t offset;
    };
    // A table owns `count` consecutive pairs from `first` on, and `name` is the index of the text
    // used as its class name.
    struct Table {
        uint16_t first;
        uint16_t count;
        uint16_t name;
    };
    std::vector<std::string> strings;
    // Replaces the computed offset of a text, by index. The index must be that of an existing
    // text, as it is used unchecked.
    std::map<size_t, uint16_t> offsetOverride;
    std::vector<std::array<Value, 2>> pairs;
    std::vector<Userdata> userdata;
    std::vector<uint8_t> userdataArea;
    std::vector<Table> tables;

    // Where the string offsets start and where the pairs end, once written.
    size_t offsetsAt = 0;
    size_t pairsEnd = 0;
    // Position of the code byte of the last value written. Like the two positions above, it is
    // valid only after Bytes() has run.
    size_t lastValueAt = 0;

    // Writes the header, the compressed block, text offsets, pairs, userdata sizes, userdata
    // offsets and table records, in that order. The texts and the userdata area are compressed
    // together as one block; all else stays plain.
    std::vector<uint8_t> Bytes() {
        std::string text;
        std::vector<uint16_t> offsets;
        for (const std::string& s : strings) {
            // The offset is taken before the text is added, and each text ends in a zero byte:
            // "key" and "name" start at 0 and 4 and fill 9 bytes.
            offsets.push_back(uint16_t(text.size()));
            text += s;
            text.push_back('\0');
        }
        for (const auto& [index, offset] : offsetOverride) offsets[index] = offset;
        std::vector<uint8_t> plain(text.begin(), text.end());
        plain.insert(plain.end(), userdataArea.begin(), userdataArea.end());
        // Goes in as the room available and comes back from compress2 as the bytes used, so the
        // vector is trimmed afterwards.
        uLongf packedSize = compressBound(plain.size());
        std::vector<uint8_t> packed(packedSize);
        EXPECT_EQ(compress2(packed.data(), &packedSize, plain.data(), plain.size(), 9), Z_OK);
        packed.resize(packedSize);
        std::vector<uint8_t> out;
        // Low byte first. Anything above 65535 would lose its upper bits, so a limit can be tested
        // here only if the value after it still fits 16 bits.
        auto put16 = [&](uint32_t v) {
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        };
        // Eight 16-bit fields make 16 bytes. The compressed size comes last, at bytes 14 and 15,
        // where a later test patches it.
        for (uint32_t field : {uint32_t(strings.size()), uint32_t(text.size()), uint32_t(pairs.size()),
                               uint32_t(tables.size()), uint32_t(userdata.size()),
                               uint32_t(userdataArea.size()), 1u, uint32_t(packed.size())})
            put16(field);
        out.insert(out.end(), packed.begin(), packed.end());
        offsetsAt = out.size();
        for (uint16_t o : offsets) put16(o);
        for (const auto& pair : pairs) {
            for (const Value& v : pair) {
                // Overwritten for every value, so the last one remains. In the sample that is the
                // token reference, whose code and 16-bit index make the final three bytes of the
                // pairs.
                lastValueAt = out.size();
                out.push_back(v.code);
                // The code decides the width: one payload byte for a boolean, four for a number,
                // two for the index of a text or a userdata entry.
                if (v.code == kPickleBool)
                    out.push_back(uint8_t(v.payload));
                else if (v.code == kPickleNumber)
                    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v.payload >> (8 * i)));
                else
                    put16(v.payload);
            }
        }
        pairsEnd = out.size();
        // All the sizes come first and then all the offsets, not one record per entry.
        for (const Userdata& u : userdata) out.push_back(u.size);
        for (const Userdata& u : userdata) put16(u.offset);
        for (const Table& t : tables) {
            put16(t.first);
            put16(t.count);
            put16(t.name);
        }
        return out;
    }
};

// A userdata entry of the test's token class holding `value`.
std::vector<uint8_t> TokenEntry(int32_t value) {
    // Eight bytes of class name hash, by which the reader finds the class, then the four-byte
    // value.
    std::vector<uint8_t> entry(12);
    const uint64_t hash = pickletest::TokenClass().m_nameHash;
    std::memcpy(entry.data(), &hash, 8);
    std::memcpy(entry.data() + 8, &value, 4);
    return entry;
}

// Two texts, three pairs (a text, a number, a token), two userdata entries (a token, and 8
// bytes nothing names) in one table named by text 1.
Blob Sample() {
    Blob b;
    b.strings = {"key", "name"};
    float number = 1.5f;
    uint32_t bits;
    // The payload carries the float's raw bits, so 1.5 must be copied bit for bit and not
    // converted to an integer.
    std::memcpy(&bits, &number, 4);
    b.pairs = {{{Str(0), Str(1)}}, {{Bool(true), {kPickleNumber, bits}}}, {{Bool(false), Ud(0)}}};
    b.userdataArea = TokenEntry(7);
    // Adds eight zero bytes for the second entry. No pair refers to it, so it can be resized or
    // moved without changing what the table holds.
    b.userdataArea.resize(20, 0);
    b.userdata = {{12, 0}, {8, 12}};
    b.tables = {{0, 3, 1}};
    return b;
}

class PickleBoundsTest : public pickletest::TokenStateTest {
protected:
    // "" when the blob is read (the table it made is kept as the global `read`), else the
    // reader's reason.
    std::string Refusal(const std::vector<uint8_t>& blob) {
        luatest::LogCapture log;
        // A successful read must leave exactly one value on the stack and a refusal none.
        const int top = lua_gettop(L);
        if (LuaUnpickleTables(L, blob.data(), uint32_t(blob.size()))) {
            EXPECT_EQ(lua_gettop(L), top + 1);
            // Pops the result. A refused blob does not touch this global, so it may still hold an
            // earlier test step's table.
            lua_setglobal(L, "read");
            return "";
        }
        EXPECT_EQ(lua_gettop(L), top);
        for (const std::string& line : luatest::LogCapture::Lines()) {
            const size_t at = line.find("Unpickle: ");
            if (at == std::string::npos) continue;
            // Skips the ten characters of the prefix. The first line that carries it supplies the
            // reason.
            std::string reason = line.substr(at + 10);
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
            return reason;
        }
        // Matches none of the expected reasons, so a silent refusal shows up where an exact reason
        // is compared.
        return "refused without a reason";
    }
    std::string Eval(const char* expression) {
        const int top = lua_gettop(L);
        // The expression is wrapped in tostring, so nil and booleans can be compared as text. If
        // the script fails, its error message is returned instead and appears in the failed
        // comparison.
        if (luaL_dostring(L, (std::string("return tostring(") + expression + ")").c_str()) != LUA_OK)
            return lua_tostring(L, -1);
        std::string out = lua_tostring(L, -1);
        lua_settop(L, top);
        return out;
    }
};

// Each rule: `limit` is read whole (or, with `partial`, is at least not refused by this rule),
// `limit + step` is refused with `reason`.
struct Bound {
    const char* name;
    // Builds the blob for one value of the tested quantity.
    std::function<std::vector<uint8_t>(int64_t)> make;
    int64_t limit;
    const char* reason;
    // Set where the blob at the limit is broken in some later section: it may be refused, but not
    // for this reason.
    bool partial = false;
    // Minus one where the limit is a minimum, as when bytes are cut off the end.
    int64_t step = 1;
};

TEST_F(PickleBoundsTest, TheSampleIsReadWhole) {
    Blob b = Sample();
    // Asserted, because the expressions below need the global that a successful read sets.
    ASSERT_EQ(Refusal(b.Bytes()), "");
    // The four parts are the text under `key`, the number under true, the class name, and the
    // token's value under false.
    EXPECT_EQ(Eval("read.tableref_to_table[1].key .. read.tableref_to_table[1][true] .. "
                   "read.tableref_to_classname[1] .. read.tableref_to_table[1][false]:Value()"),
              "name1.5name7");
}

TEST_F(PickleBoundsTest, EveryCountOfTheHeaderAtItsLimit) {
    constexpr char kLimit[] = "a count of the header passes its limit";
    // Starts from one text and nothing else, so the quantity that `fill` raises is the one that
    // reaches its limit. The text gives tables a valid name index 0.
    auto blob = [](std::function<void(Blob&, int64_t)> fill) {
        return [fill](int64_t n) {
            Blob b;
            b.strings = {"t"};
            fill(b, n);
            return b.Bytes();
        };
    };
    const Bound bounds[] = {
        {"strings", blob([](Blob& b, int64_t n) { b.strings.assign(size_t(n), "s"); }), kPickleMaxStrings,
         kLimit},
        {"string bytes", blob([](Blob& b, int64_t n) { b.strings = {std::string(size_t(n - 1), 'x')}; }),
         kPickleMaxStringBytes, kLimit},
        {"pairs", blob([](Blob& b, int64_t n) {
             // All pairs share the key true, so the table ends up with one entry; it is the number
             // of pairs in the blob that counts.
             b.pairs.assign(size_t(n), {{Bool(true), Bool(true)}});
             b.tables = {{0, uint16_t(n), 0}};
         }),
         kPickleMaxPairs, kLimit},
        {"tables", blob([](Blob& b, int64_t n) {
             // Empty tables that all use text 0, so no pairs are needed.
             b.tables.assign(size_t(n), {0, 0, 0});
         }),
         kPickleMaxTables, kLimit},
        {"userdata", blob([](Blob& b, int64_t n) {
             b.userdataArea.assign(size_t(8 * n), 0);
             // Eight bytes is the smallest entry accepted, which keeps the area small while the
             // number of entries grows. Entry i starts at 8 * i, so they do not overlap.
             for (int64_t i = 0; i < n; ++i) b.userdata.push_back({8, uint16_t(8 * i)});
         }),
         kPickleMaxUserdata, kLimit},
        {"userdata bytes", blob([](Blob& b, int64_t n) {
             // One small entry at the start is enough; the rest of the area belongs to no entry.
             b.userdataArea.assign(size_t(n), 0);
             b.userdata = {{8, 0}};
         }),
         kPickleMaxUserdataBytes, kLimit},
    };
    for (const Bound& b : bounds) {
        EXPECT_EQ(Refusal(b.make(b.limit)), "") << b.name << " at " << b.limit;
        EXPECT_EQ(Refusal(b.make(b.limit + 1)), b.reason) << b.name << " at " << b.limit + 1;
    }
}

TEST_F(PickleBoundsTest, SectionsOffsetsAndSizesAtTheirLimits) {
    Blob sample = Sample();
    // Must come before the bounds below, since this call fills in the positions they read from
    // `sample`.
    const std::vector<uint8_t> whole = sample.Bytes();
    const size_t packedAt = kPickleHeaderBytes;
    // Keeps the first `length` bytes. The header still announces every section, so the reader
    // meets the end of the blob in whichever section was cut.
    auto cut = [whole](size_t length) { return std::vector<uint8_t>(whole.begin(), whole.begin() + length); };
    auto with = [](std::function<void(Blob&, int64_t)> change) {
        return [change](int64_t n) {
            Blob b = Sample();
            change(b, n);
            return b.Bytes();
        };
    };
    // Cuts at a section's end are partial, since what follows is missing. The pair code cut keeps
    // the last code byte without its payload, and one byte less removes the code too. Text offset
    // 8 is the final zero byte of the 9 text bytes and reads as an empty text, while 9 is outside.
    // The second entry may start at 12, as 12 + 8 is the area's 20 bytes; 13 would end at 21.
    const Bound bounds[] = {
        {"header", [&](int64_t n) { return cut(size_t(n)); }, int64_t(kPickleHeaderBytes),
         "the blob is shorter than its header", true, -1},
        {"compressed block size",
         [whole](int64_t n) {
             std::vector<uint8_t> bytes = whole;
             // At the limit the block claims all bytes after the header and leaves none for the
             // later sections, hence a partial bound.
             bytes[14] = uint8_t(n);
             bytes[15] = uint8_t(n >> 8);
             return bytes;
         },
         int64_t(whole.size() - packedAt), "the compressed block passes the blob's end", true},
        {"string offsets", [&](int64_t n) { return cut(size_t(n)); }, int64_t(sample.offsetsAt + 4),
         "the string offsets pass the blob's end", true, -1},
        {"pair payloads", [&](int64_t n) { return cut(size_t(n)); }, int64_t(sample.pairsEnd),
         "a pair is cut short", true, -1},
        {"pair codes", [&](int64_t n) { return cut(size_t(n)); }, int64_t(sample.lastValueAt + 1),
         "a pair is cut short or has an unknown code", true, -1},
        {"pair code values",
         [&](int64_t code) {
             std::vector<uint8_t> bytes = whole;
             // The last value already has the userdata code, so at the limit the blob is unchanged
             // and the next code up is the first unknown one.
             bytes[sample.lastValueAt] = uint8_t(code);
             return bytes;
         },
         kPickleUserdata, "a pair is cut short or has an unknown code"},
        {"records after the pairs", [&](int64_t n) { return cut(size_t(n)); }, int64_t(whole.size()),
         "the userdata and table records do not end the blob", false, -1},
        {"records before the end",
         [&](int64_t extra) {
             std::vector<uint8_t> bytes = whole;
             // Zero extra bytes gives the whole blob again; a single trailing byte is enough to be
             // refused.
             bytes.resize(bytes.size() + size_t(extra), 0);
             return bytes;
         },
         0, "the userdata and table records do not end the blob"},
        {"string offset", with([](Blob& b, int64_t n) { b.offsetOverride[1] = uint16_t(n); }),
         int64_t(std::string("key").size() + std::string("name").size() + 1),
         "a string offset passes the texts"},
        {"userdata entry size", with([](Blob& b, int64_t n) { b.userdata[1].size = uint8_t(n); }), 8,
         "a userdata entry passes the userdata area", false, -1},
        {"userdata payload", with([](Blob& b, int64_t n) {
             // Leaves 137 bytes after the first entry, so the second can grow far beyond its
             // original eight without leaving the area.
             b.userdataArea.resize(12 + 137, 0);
             b.userdata[1].size = uint8_t(n);
         }),
         8 + kPicklePayloadCapacity, "a userdata entry passes the userdata area"},
        {"userdata entry end", with([](Blob& b, int64_t n) { b.userdata[1].offset = uint16_t(n); }), 12,
         "a userdata entry passes the userdata area"},
        {"table pairs", with([](Blob& b, int64_t n) { b.tables[0].count = uint16_t(n); }), 3,
         "a table's pairs pass the pairs"},
        {"table first pair", with([](Blob& b, int64_t n) {
             b.tables[0].first = uint16_t(n);
             // With one pair in the table, first 2 ends at 3, the number of pairs; first 3 would
             // end at 4.
             b.tables[0].count = 1;
         }),
         2, "a table's pairs pass the pairs"},
    };
    for (const Bound& b : bounds) {
        // Built and read before the step beyond it, so each row shows both sides of its rule.
        const std::string atLimit = Refusal(b.make(b.limit));
        if (b.partial)
            EXPECT_NE(atLimit, b.reason) << b.name << " at " << b.limit;
        else
            EXPECT_EQ(atLimit, "") << b.name << " at " << b.limit;
        EXPECT_EQ(Refusal(b.make(b.limit + b.step)), b.reason) << b.name << " at " << b.limit + b.step;
    }
}

// Indexes the values carry: the last text, entry and class name are found; one further reads as
// nil (a pair whose key or value it is goes) or, for an entry, refuses the blob.
TEST_F(PickleBoundsTest, ValueIndexesAtTheirLimits) {
    // Returns the value of the expression, or the reason with a prefix if the blob is refused. In
    // that case the expression is not evaluated, which is why the row for the missing entry can
    // pass a mere "0".
    auto read = [this](std::function<void(Blob&)> change, const char* expression) {
        Blob b = Sample();
        change(b);
        const std::string reason = Refusal(b.Bytes());
        return reason.empty() ? Eval(expression) : "refused: " + reason;
    };
    // The sample has texts 0 and 1 and entries 0 and 1, so 1 is the last valid index and 2 the
    // first beyond. When a key's text is missing, the other two pairs must survive, which the
    // `next` check confirms.
    const struct {
        const char* name;
        std::function<void(Blob&)> change;
        const char* expression;
        const char* expected;
    } cases[] = {
        {"the last text as a key", [](Blob& b) { b.pairs[0][0] = Str(1); }, "read.tableref_to_table[1].name",
         "name"},
        {"a text past the last as a key", [](Blob& b) { b.pairs[0][0] = Str(2); },
         "next(read.tableref_to_table[1]) ~= nil and read.tableref_to_table[1][2] == nil and "
         "read.tableref_to_table[1].key == nil",
         "true"},
        {"the last text as a value", [](Blob& b) { b.pairs[1][1] = Str(1); },
         "read.tableref_to_table[1][true]", "name"},
        {"a text past the last as a value", [](Blob& b) { b.pairs[1][1] = Str(2); },
         "read.tableref_to_table[1][true]", "nil"},
        {"the last entry",
         [](Blob& b) {
             // Both entries become real tokens of 12 bytes, at 0 and 12, so that reading 9 and not
             // 5 proves the second one was used.
             b.userdataArea = TokenEntry(5);
             const std::vector<uint8_t> second = TokenEntry(9);
             b.userdataArea.insert(b.userdataArea.end(), second.begin(), second.end());
             b.userdata = {{12, 0}, {12, 12}};
             b.pairs[2][1] = Ud(1);
         },
         "read.tableref_to_table[1][false]:Value()", "9"},
        {"an entry past the last", [](Blob& b) { b.pairs[2][1] = Ud(2); }, "0",
         "refused: a value cannot be rebuilt"},
        {"the last text as a class name", [](Blob& b) { b.tables[0].name = 1; },
         "read.tableref_to_classname[1]", "name"},
        {"a text past the last as a class name", [](Blob& b) { b.tables[0].name = 2; },
         "read.tableref_to_classname[1]", "nil"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.change, c.expression), c.expected) << c.name;
}

// Number keys come from raw float bits: every NaN (either sign, any payload) drops its pair, the
// infinities and the largest finite numbers are kept as keys.
TEST_F(PickleBoundsTest, OnlyNaNNumberKeysDropTheirPairs) {
    Blob b = Sample();
    b.pairs.clear();
    // The first three patterns are NaNs: positive, negative, and one with every payload bit set.
    // Then come both infinities, the largest finite float and negative zero. Lua raises an error
    // when NaN is stored as a key, so such pairs must be dropped before that.
    for (uint32_t bits :
         {0x7FC00000u, 0xFF800001u, 0x7FFFFFFFu, 0x7F800000u, 0xFF800000u, 0x7F7FFFFFu, 0x80000000u})
        b.pairs.push_back({{{kPickleNumber, bits}, Str(1)}});
    b.tables = {{0, uint16_t(b.pairs.size()), 0}};
    ASSERT_EQ(Refusal(b.Bytes()), "");
    // Seven pairs less three NaN keys leaves four, counted by walking the table because the keys
    // are not a sequence.
    EXPECT_EQ(Eval("(function(t) local n = 0 for k in pairs(t) do n = n + 1 end return n end)"
                   "(read.tableref_to_table[1])"),
              "4");
    // Negative zero equals zero in Lua, so its pair is found under the key 0.
    EXPECT_EQ(Eval("read.tableref_to_table[1][math.huge] .. read.tableref_to_table[1][-math.huge] .. "
                   "read.tableref_to_table[1][0]"),
              "namenamename");
}

} // namespace
} // namespace pickle_bounds
