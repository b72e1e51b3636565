// What the streaming manager reads from data: the size table's heap sizes, the global table's
// pickup map and pickup-slot memory, dependency JSON and "ResourceWads" texts, and the limits
// of the catalogue's tables.
#include "app/streaming/detail/wad_stream_state.h"
#include "app/streaming/wad_stream_json.h"
#include "app/streaming/wad_stream_tables.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

/// Debug messages while alive.
class Messages {
public:
    // Sink gets nothing but the text, no object pointer, so the lines go into one static list that
    // all instances share. Clearing it here makes each instance start empty; an instance made
    // while another is alive would also wipe what the first had gathered.
    Messages() : previous_(tb::SetDebugSink(&Sink)) { Lines().clear(); }
    // Puts back the sink that was set before, so instances must end in the reverse order of their
    // making. Scopes give that order by themselves.
    ~Messages() { tb::SetDebugSink(previous_); }
    static std::string All() {
        std::string all;
        // The lines are joined with nothing between them, which is enough for the tests: they
        // search for a piece of text or compare with the empty string.
        for (const std::string& line : Lines()) all += line;
        return all;
    }

private:
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Sink(const char* text) { Lines().push_back(text); }
    tb::DebugSink previous_;
};

// The end is one past the whole object, so pointers into the block count as inside the package and
// others as outside. The view holds bare addresses: the block must stay where it is for as long as
// the view is used.
template <class T> WadDataView ViewOf(const T& block) {
    return {reinterpret_cast<const uint8_t*>(&block), reinterpret_cast<const uint8_t*>(&block + 1)};
}

// The hash of the prefix is the start value for hashing the name, so no joined string is built.
// Table rows and lookups must both be made this way, or no name would be found.
uint64_t WadHash(const char* name) {
    return StringHash64NoCase(name, StringHash64NoCase("WAD_"));
}

TEST(WadStreamTables, HeapSizesRoundUpToTwoMegabytesAndRefuseWhatIsNotASize) {
    struct Block {
        dc::tWadSizeTable table{};
        uint64_t names[7]{};
        int32_t heaps[7]{};
        int32_t groups[6]{}; // one short: the last row has no group
    } block;
    struct Row {
        int32_t heap;
        bool found;
        uint64_t rounded;
    };
    // Sizes go up to the next multiple of 2 MiB: 2097152 stays as it is, 2097153 becomes 4194304.
    // INT32_MAX becomes 2147483648, which an int32_t cannot hold, so the result is 64 bits wide.
    // Zero is a valid size, while negative values are refused.
    const Row rows[] = {{0, true, 0},
                        {1, true, 2u << 20},
                        {2 << 20, true, 2u << 20},
                        {(2 << 20) + 1, true, 4u << 20},
                        {INT32_MAX, true, uint64_t(1) << 31},
                        {-1, false, 0},
                        {INT32_MIN, false, 0}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        block.names[i] = WadHash(("P" + std::to_string(i)).c_str());
        block.heaps[i] = rows[i].heap;
        // The group list has six elements for seven names, so index 6 must not be written here.
        if (i < 6) block.groups[i] = int32_t(i) * 10;
    }
    block.table.WadNameList.Set(block.names, 7);
    block.table.HeapSizeList.Set(block.heaps, 7);
    block.table.GroupList.Set(block.groups, 6);
    const WadDataView view = ViewOf(block);
    Messages messages;
    for (size_t i = 0; i < std::size(rows); ++i) {
        // A value that no row expects, so a lookup that answers true without writing the size
        // fails the comparison below.
        uint64_t size = 12345;
        const std::string name = "P" + std::to_string(i);
        EXPECT_EQ(WadTables_HeapSize(&block.table, view, WadHash(name.c_str()), &size, name.c_str()),
                  rows[i].found)
            << rows[i].heap;
        if (rows[i].found) EXPECT_EQ(size, rows[i].rounded) << rows[i].heap;
    }
    EXPECT_NE(messages.All().find("gives 'P5' a heap of -1 bytes"), std::string::npos);
    uint64_t size = 0;
    EXPECT_FALSE(WadTables_HeapSize(&block.table, view, WadHash("Unlisted"), &size, "Unlisted"));
    EXPECT_EQ(WadTables_Group(&block.table, view, WadHash("P2")), 20);
    // P6 is found among the names at index 6, but the group list ends at index 5. The answer is
    // the same -1 as for a name that is not listed.
    EXPECT_EQ(WadTables_Group(&block.table, view, WadHash("P6")), -1);
    EXPECT_EQ(WadTables_Group(&block.table, view, WadHash("Unlisted")), -1);

    // A list whose elements run past the table's data is not read at all.
    block.table.HeapSizeList.Set(block.heaps, 1000);
    // P1 is at index 1, well inside the real array, and is refused all the same: the stated 1000
    // elements would take 4000 bytes, more than the block has. The check is on the whole list, not
    // on the element asked for.
    EXPECT_FALSE(WadTables_HeapSize(&block.table, view, WadHash("P1"), &size, "P1"));
    // The address is not one the test owns, so it has to be compared with the view before anything
    // is read through it. The group list is still good here, so the -1 comes from the name list.
    block.table.WadNameList.Set(reinterpret_cast<uint64_t*>(0x1000), 7);
    EXPECT_EQ(WadTables_Group(&block.table, view, WadHash("P2")), -1);
}

TEST(WadStreamTables, FactionsAreCopiedInTheirSearchOrderAndOnlyWhereTheyLieInThePackage) {
    // One slot of the team map as the reader finds it in memory: the pointer to the value first,
    // then the 64-bit key.
    struct Entry {
        const void* hostiles;
        uint64_t key;
    };
    struct Block {
        dc::tGlobal global{};
        dc::tGlobal_tTeamSettings settings{};
        Entry entries[4]{};
        dc::tGlobal_tTeamSettings_tHostiles lists[3]{};
        uint8_t teams[20]{};
    };
    auto block = std::make_unique<Block>();
    Block& b = *block;
    // The tree: 2 at the root, 1 below it on the left, 3 on the right, an empty slot under 1.
    b.global.TeamSettings = &b.settings;
    b.settings.List.Set(b.entries, 4);
    b.entries[0] = {&b.lists[0], 2};
    b.entries[1] = {&b.lists[1], 1};
    b.entries[2] = {&b.lists[2], 3};
    // In this breadth-first layout the children of slot i are at 2i + 1 and 2i + 2, so slot 3 is
    // the left child of slot 1. An empty slot has a null value and a key with all bits set.
    b.entries[3] = {nullptr, ~uint64_t{0}};
    for (uint8_t i = 0; i < 20; ++i) b.teams[i] = uint8_t(20 + i);
    b.teams[0] = 1; // 2 is hostile to 1 and to 20 more teams: the first 16 are kept
    b.lists[0].List.Set(b.teams, 20);
    b.lists[1].List.Set(b.teams + 1, 0);
    // Lists 0 and 1 overlap in this array. The write makes team 2 the single element of list 1,
    // and the second element of list 0 as well, which therefore reads 1, 2, 22, 23 and so on up to
    // 39.
    b.teams[1] = 2;
    b.lists[1].List.Set(b.teams + 1, 1);
    b.lists[2].List.Set(reinterpret_cast<uint8_t*>(0x1000), 1); // outside the package
    const WadDataView view = ViewOf(b);
    FactionStore store;
    Messages messages;
    // The read succeeds although one list is cut short and another refused: both are logged, and
    // the remaining factions are still usable.
    ASSERT_TRUE(WadTables_ReadFactions(&b.global, view, &store));
    EXPECT_NE(messages.All().find("more than 16 hostile teams"), std::string::npos);
    EXPECT_NE(messages.All().find("hostile list does not lie in its package"), std::string::npos);
    FactionTable_Install(&store.table);
    struct Pair {
        uint8_t a, b;
        bool hostile;
    };
    // Of the list of team 2, the sixteenth element is teams[15] = 35, the last one kept, and
    // teams[16] = 36 is the first one dropped. Team 3 lost its list and is hostile to nobody.
    // Teams 0, 7 and 255 have no entry in the map, which means not hostile rather than an error.
    const Pair pairs[] = {{1, 2, true},  {2, 1, true},  {2, 35, true}, {2, 36, false}, {1, 3, false},
                          {3, 1, false}, {0, 2, false}, {7, 1, false}, {255, 1, false}};
    for (const Pair& p : pairs)
        EXPECT_EQ(Faction_IsHostile(p.a, p.b), p.hostile) << int(p.a) << " " << int(p.b);
    // The store is a local of this test, so the installed pointer to its table is taken out before
    // the store goes.
    FactionTable_Install(nullptr);

    // A map running past the package, or none: nobody is hostile.
    b.settings.List.Set(b.entries, 1000);
    EXPECT_FALSE(WadTables_ReadFactions(&b.global, view, &store));
    // The store still held the factions of the successful read. A refused read must leave it
    // empty, not with the old content.
    EXPECT_EQ(store.table.count, 0u);
    b.global.TeamSettings = nullptr;
    EXPECT_FALSE(WadTables_ReadFactions(&b.global, view, &store));
    // A settings pointer outside the view has to be refused before it is followed; reading through
    // this address would crash the test.
    b.global.TeamSettings = reinterpret_cast<dc::tGlobal_tTeamSettings*>(0x1000);
    EXPECT_FALSE(WadTables_ReadFactions(&b.global, view, &store));
}

struct Needs {
    std::vector<std::string> names;
    // The name is copied into a string, so the list stays valid after the document that supplied
    // it is destroyed.
    static void Add(const char* name, void* user) { static_cast<Needs*>(user)->names.push_back(name); }
};

// The caller supplies the parser's memory: WadJson_BlockSize gives the bytes needed for a text of
// this length. The block is declared before the document and so outlives it. When the text is
// refused the parser returns null, and the result is an empty list, with the reason in the debug
// messages.
std::vector<std::string> ReadNeeds(const std::string& text, const char* member = "required_resources") {
    std::vector<uint8_t> block(WadJson_BlockSize(text.size()));
    Needs needs;
    if (WadJsonDoc* document = WadJson_Parse(text.data(), text.size(), block.data(), block.size(), "test")) {
        WadJson_ForEachNeed(document, member, &Needs::Add, &needs, "test");
        WadJson_Destroy(document);
    }
    return needs.names;
}

TEST(WadStreamJson, DependencyListsPassOnlyPackageNamesAfterTheirPrefix) {
    // The longest name that fits a record of kWadRsrcNameSize bytes together with its terminator.
    // The prefix does not count, as it is taken off; one more character makes the name refused,
    // not cut.
    const std::string longest = "R_" + std::string(kWadRsrcNameSize - 1, 'a');
    struct Row {
        std::string json;
        std::vector<std::string> names;
        const char* message; // "" when nothing is logged
    };
    const std::vector<Row> rows = {
        {R"({"required_resources": ["R_A", "r_b", "R_C"]})", {"A", "b", "C"}, ""},
        {R"({"other": 1, "required_resources": []})", {}, ""},
        {R"({"other": ["R_A"]})", {}, ""},
        {R"([1, 2])", {}, "is not a JSON object"},
        {R"({"required_resources": ["R_A")", {}, "is not valid JSON"},
        {R"({"required_resources": "R_A"})", {}, "is not an array"},
        {R"({"required_resources": [7, "R_B"]})", {"B"}, "is not a string"},
        {R"({"required_resources": ["X_A", "R"]})", {}, "does not begin with \"R_\""},
        {"{\"required_resources\": [\"" + longest + "\"]}", {longest.substr(2)}, ""},
        {"{\"required_resources\": [\"" + longest + "a\"]}", {}, "not a package name"},
        {R"({"required_resources": ["R_../up", "R_a/b", "R_", "R_.."]})", {}, "not a package name"},
        {R"({"required_resources": ["R_..\\up", "R_a\\b"]})", {}, "not a package name"},
        {R"({"required_resources": ["R_A\u0000B"]})", {}, "a NUL character"},
        {std::string(kWadJsonMaxDepth, '[') + std::string(kWadJsonMaxDepth, ']'), {}, "is not a JSON object"},
        {"{\"a\":" + std::string(kWadJsonMaxDepth, '[') + std::string(kWadJsonMaxDepth, ']') + "}",
         {},
         "nests deeper"},
        // The deepest nesting taken.
        {"{\"required_resources\": [\"R_A\"], \"a\":" + std::string(kWadJsonMaxDepth - 1, '[') +
             std::string(kWadJsonMaxDepth - 1, ']') + "}",
         {"A"},
         ""},
    };
    for (const Row& row : rows) {
        // Made anew for each row, so a message from one row cannot satisfy or spoil the check of
        // the next.
        Messages messages;
        EXPECT_EQ(ReadNeeds(row.json), row.names) << row.json;
        if (row.message[0] != '\0')
            EXPECT_NE(messages.All().find(row.message), std::string::npos)
                << row.json << " -> " << messages.All();
        else
            EXPECT_EQ(messages.All(), "") << row.json;
    }
    // The graph's members are level names, matched exactly.
    EXPECT_EQ(ReadNeeds(R"({"Lvl": ["R_A"], "lvl": ["R_B"]})", "lvl"), (std::vector<std::string>{"B"}));

    // Text over the limit is not read.
    const std::string huge = "{\"a\":\"" + std::string(kWadJsonMaxText, 'x') + "\"}";
    // Far too small for this text, which is 8 characters over the limit. The length has to be
    // refused before the parser touches the block.
    std::vector<uint8_t> block(64);
    Messages messages;
    EXPECT_EQ(WadJson_Parse(huge.data(), huge.size(), block.data(), block.size(), "huge"), nullptr);
    EXPECT_NE(messages.All().find("more than"), std::string::npos);
}

TEST(WadStreamJson, ResourceWadsTextsSplitAtSpacesAndLineEndsUpToTheirLimit) {
    const auto split = [](const std::string& text) {
        Needs needs;
        WadResourceWads_ForEachNeed(text.data(), text.size(), &Needs::Add, &needs, "test");
        return needs.names;
    };
    // Runs of separators and leading spaces give no empty names, and a carriage return before the
    // line feed is not taken into the name.
    EXPECT_EQ(split("R_A R_B\r\nR_C\n\n  R_D"), (std::vector<std::string>{"A", "B", "C", "D"}));
    // The length is passed because the text has a NUL in it; it ends the text, so R_B is not read
    // although the length covers it.
    EXPECT_EQ(split(std::string("R_A\0R_B", 7)), (std::vector<std::string>{"A"}));
    // Only the first 1023 characters count; a name the limit would cut is refused whole.
    const std::string filler(kWadResourceWadsMaxText - 4, ' ');
    // The filler leaves exactly four characters, so R_AB ends on the limit and is taken.
    EXPECT_EQ(split(filler + "R_AB"), (std::vector<std::string>{"AB"}));
    // One more space pushes the B past the limit. The name must not come out as "A", which could
    // be a different package, and R_C lies wholly past the limit.
    EXPECT_EQ(split(filler + " R_AB R_C"), (std::vector<std::string>{}));
    Messages messages;
    EXPECT_EQ(split("R_" + std::string(200, 'x')), (std::vector<std::string>{}));
    EXPECT_NE(messages.All().find("of 202 characters"), std::string::npos);
}

TEST(WadStreamCatalogue, TablesTakeTheirLimitAndRefuseOneMore) {
    WadStream_ClearCatalogue();
    Messages messages;
    for (int32_t i = 0; i < kWadLevelRecordCount; ++i)
        ASSERT_EQ(WadStream_GetOrAddLevel(("L" + std::to_string(i)).c_str(), true), i + kWadIdFirstLevel);
    // A full table answers -1 and logs the name; the lookup of L7 after it shows that the existing
    // records can still be found.
    EXPECT_EQ(WadStream_GetOrAddLevel("OneMore", true), -1);
    EXPECT_EQ(WadStream_GetOrAddLevel("L7", true), 7 + kWadIdFirstLevel); // found, not added
    EXPECT_NE(messages.All().find("'OneMore' is not added"), std::string::npos);

    WadLevelRecord* level = WadStream_FirstLevel();
    for (int32_t i = 0; i < kWadRsrcRecordCount; ++i)
        WadStream_RegisterRsrcNeed(level, ("R" + std::to_string(i)).c_str());
    EXPECT_EQ(WadStream_RsrcCount(), kWadRsrcRecordCount);
    WadStream_RegisterRsrcNeed(level, "OneMore");
    EXPECT_EQ(WadStream_RsrcCount(), kWadRsrcRecordCount);
    EXPECT_NE(messages.All().find("'R_OneMore' needed by 'L0' is not added"), std::string::npos);
    // Each needed resource sets one bit, by its index in the table. Word 3 covers indexes 192 to
    // 255, so it is all ones only when the whole of that range was registered for the level.
    EXPECT_EQ(level->resourceMask[3], ~uint64_t(0));

    std::vector<std::string> names;
    // One name more than the table takes; the last one, with the number kWadResidentCount, is the
    // one refused.
    for (int32_t i = 0; i <= kWadResidentCount; ++i) names.push_back("Res" + std::to_string(i));
    std::vector<const char*> list;
    // The pointers are taken in a second loop, after the vector has stopped growing: growth could
    // move the strings and leave earlier pointers dangling.
    for (const std::string& name : names) list.push_back(name.c_str());
    WadStream_SetResidentList(kWadResidentCount + 1, list.data());
    EXPECT_EQ(WadStream_State().residentCount, kWadResidentCount);
    const std::string refused = "'R_Res" + std::to_string(kWadResidentCount) + "' is not added";
    EXPECT_NE(messages.All().find(refused), std::string::npos);
    // Names dropped from the list stay as unwanted entries; a listed name in another case is the
    // same entry.
    WadStream_SetResidentList(1, list.data());
    EXPECT_NE(WadStream_State().residents[0].flags & kWadResidentWanted, 0u);
    EXPECT_EQ(WadStream_State().residents[1].flags & kWadResidentWanted, 0u);
    EXPECT_EQ(WadStream_State().residentCount, kWadResidentCount);
    // Matches the entry made for "Res1" in spite of the case. The wanted flag moves from entry 0
    // to entry 1 and the count stays the same, so no second entry is made.
    const char* other[] = {"RES1"};
    WadStream_SetResidentList(1, other);
    EXPECT_EQ(WadStream_State().residents[0].flags & kWadResidentWanted, 0u);
    EXPECT_NE(WadStream_State().residents[1].flags & kWadResidentWanted, 0u);
    EXPECT_EQ(WadStream_State().residentCount, kWadResidentCount);
    // The catalogue is shared by the whole process, so the records made here are removed for the
    // tests that follow.
    WadStream_ClearCatalogue();
}

} // namespace
