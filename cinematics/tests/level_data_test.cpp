// The level and global data modules: level slots and their reference counts, the search scope
// of a script, change reports, words loaded from data, "GBL_Global" and its save block.
#include "cinematics/cine_neighbours.h"
#include "cinematics/level_data_module.h"
#include "core/system/byte_order.h"
#include "core/text/string_hash.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace level_data {
namespace {

// One report as the variableChanged hook received it. The defaulted equality compares all three
// fields, so a test can check the number, order and content of reports by comparing whole vectors.
struct Change {
    int32_t kind;
    uint32_t hash;
    wadContext* level;
    bool operator==(const Change&) const = default;
};
// Global because the hook is a plain function with no argument for a receiver. SetUp empties it,
// so each test counts only its own reports.
std::vector<Change> g_changes;
void Changed(int32_t kind, uint32_t hash, wadContext* level) {
    g_changes.push_back({kind, hash, level});
}

/// A data asset in memory: four lists of entries {name pointer, value} at the layout's offsets.
class DataAsset {
public:
    // The block is sized from list 3, so no other list may lie at a higher offset. The 16 bytes
    // cover the entry pointer, the count at +8 and zeroed padding.
    explicit DataAsset(const sliDataAssetLayout& layout)
        : layout_(layout), bytes_(layout.listOffset[3] + 16, 0) {}
    DataAsset& Int(const char* name, int32_t v) { return Add(0, name, uint32_t(v)); }
    // The cast keeps one byte: -1 is stored as 0x000000FF, with the other bytes of the entry's
    // value zero. A loader has to extend from the byte, not from 32 bits, to get all ones.
    DataAsset& Bool(const char* name, int8_t v) { return Add(1, name, uint8_t(v)); }
    DataAsset& Float(const char* name, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return Add(2, name, bits);
    }
    DataAsset& String(const char* name, uint64_t v) { return Add(3, name, v); }
    /// Overrides a list's count as stored.
    DataAsset& Count(int list, int32_t count) {
        // Build prefers this over the real number of entries, so a count can disagree with its
        // list.
        forced_[list] = count;
        return *this;
    }
    // The returned block points into lists_ and at the callers' name strings. The asset must
    // therefore outlive its use by the module, and Build must run again after further entries,
    // since a growing vector moves.
    const void* Build() {
        for (int i = 0; i < 4; ++i) {
            // An empty vector's data() need not be null, so null is written explicitly for a list
            // with no entries.
            const uint8_t* entries = lists_[i].empty() ? nullptr : lists_[i].data();
            std::memcpy(&bytes_[layout_.listOffset[i]], &entries, sizeof entries);
            // The entry count comes from the byte size: three Int entries take 48 bytes, and 48 /
            // 16 = 3.
            const int32_t count = forced_.count(i) ? forced_[i] : int32_t(lists_[i].size() / Stride(i));
            StoreLe32(&bytes_[layout_.listOffset[i] + 8], uint32_t(count));
        }
        return bytes_.data();
    }

private:
    // An entry is an 8-byte name pointer followed by its value. List 3 uses 24 bytes with an
    // 8-byte value, the others 16 with a 4-byte value; the bytes left over stay zero.
    static size_t Stride(int list) { return list == 3 ? 24 : 16; }
    DataAsset& Add(int list, const char* name, uint64_t value) {
        std::vector<uint8_t>& l = lists_[list];
        const size_t at = l.size();
        l.resize(at + Stride(list), 0);
        // The pointer itself is stored, not the characters, so names must outlive the asset.
        // String literals do.
        std::memcpy(&l[at], &name, sizeof name);
        // On a little-endian host the first four bytes of value are its low half, which is where
        // Int, Bool and Float put their bits.
        std::memcpy(&l[at + 8], &value, list == 3 ? 8 : 4);
        return *this;
    }
    sliDataAssetLayout layout_;
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> lists_[4];
    std::map<int, int32_t> forced_;
};

// Holds pointers only; the DataAsset objects stay with the test that built them. An entry must be
// present before AttachLevel for the slot to be filled from it.
std::map<const wadContext*, const void*> g_levelAssets;
const void* g_globalAsset = nullptr;
// A level that was not registered gives null, which is how tests get a slot without variables.
const void* LevelAsset(wadContext* level) {
    const auto it = g_levelAssets.find(level);
    return it != g_levelAssets.end() ? it->second : nullptr;
}
const void* GlobalAsset() {
    return g_globalAsset;
}

// Levels are told apart by address only.
alignas(16) char g_levelStorage[20][16];
// Valid for 0 to 19. That is enough for sixteen levels in slots, one too many (16) and one that is
// never attached (19).
wadContext* Level(int i) {
    return reinterpret_cast<wadContext*>(g_levelStorage[i]);
}

// The hash ignores case, so H("a") equals H("A"). The tests for duplicates rely on this.
uint32_t H(const char* name) {
    return StringHash32NoCase(name);
}

// The modules keep their slots and records in static state, so every test has to start with its
// own hooks and finders and leave nothing attached behind.
class DataModules : public ::testing::Test {
protected:
    void SetUp() override {
        g_changes.clear();
        g_levelAssets.clear();
        g_globalAsset = nullptr;
        CineNeighbourHooks hooks{};
        hooks.variableChanged = &Changed;
        CineNeighbours_Install(&hooks);
        // Both finders read the globals when they are called, so a test may still register its
        // assets after SetUp.
        sliDataAssetFinders finders{&LevelAsset, &GlobalAsset};
        sliDataModules_SetAssetFinders(&finders);
    }
    // The modules are emptied first, while the hooks and finders they may use are still installed.
    void TearDown() override {
        LevelDataModule::FreeAll();
        GlobalDataModule::Free();
        sliDataModules_SetAssetFinders(nullptr);
        CineNeighbours_Install(nullptr);
    }
    // Reads as a script of the given level would; a null level stands for a script without one.
    // The tests preset out to a known value to see whether the call wrote to it.
    static int32_t Get(wadContext* level, const char* name, uint64_t* out, int32_t index = 0) {
        sliContext context{0, level};
        return LevelDataModule_Instance().GetVariable(&context, H(name), out, index);
    }
    static int32_t Set(wadContext* level, const char* name, uint64_t value, int32_t index = 0) {
        sliContext context{0, level};
        return LevelDataModule_Instance().SetVariable(&context, H(name), value, index);
    }
};

TEST_F(DataModules, ALevelKeepsItsVariablesUntilItsLastEntityClientGoes) {
    DataAsset asset(kLevelDataAssetLayout);
    asset.Int("doors", 3);
    g_levelAssets[Level(0)] = asset.Build();

    ASSERT_TRUE(LevelDataModule::AttachLevel(Level(0)));
    ASSERT_TRUE(LevelDataModule::AttachLevel(Level(0)));
    const LevelDataSlot* slot = LevelDataModule::FindLevelSlot(Level(0));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->referenceCount, 2);
    EXPECT_EQ(slot->variableCount, 1) << "the second attach only counts";
    // The count goes from 2 to 1, so the slot and its variables must survive. The next detach
    // takes it to 0 and frees the slot.
    LevelDataModule::DetachLevel(Level(0));
    uint64_t v = 0;
    EXPECT_EQ(Get(Level(0), "DOORS", &v), kSliInt) << "names are matched without case";
    EXPECT_EQ(v, 3u);
    LevelDataModule::DetachLevel(Level(0));
    EXPECT_EQ(LevelDataModule::FindLevelSlot(Level(0)), nullptr);
    // With a null level the search covers all slots, so this shows that the variable is gone
    // everywhere and not just out of one level's reach.
    EXPECT_EQ(Get(nullptr, "doors", &v), kSliNotHandled);
    LevelDataModule::DetachLevel(Level(0)); // no slot: nothing
    EXPECT_EQ(LevelDataModule::Slot(0).owner, nullptr);

    // Without an asset the slot is still taken, with no variables.
    ASSERT_TRUE(LevelDataModule::AttachLevel(Level(1)));
    EXPECT_EQ(LevelDataModule::FindLevelSlot(Level(1))->variableCount, 0);
}

TEST_F(DataModules, AScriptSearchesOnlyItsOwnLevelWhenItHasOne) {
    DataAsset a(kLevelDataAssetLayout), b(kLevelDataAssetLayout);
    a.Int("shared", 1);
    b.Int("shared", 2).Int("onlyB", 7);
    g_levelAssets[Level(0)] = a.Build();
    g_levelAssets[Level(1)] = b.Build();
    // The attach order matters: level 0 takes the first slot, so a search over all slots finds its
    // "shared" with value 1 before level 1's with value 2.
    ASSERT_TRUE(LevelDataModule::AttachLevel(Level(0)));
    ASSERT_TRUE(LevelDataModule::AttachLevel(Level(1)));

    struct Case {
        wadContext* level;
        const char* name;
        int32_t type;
        uint64_t value;
    } cases[] = {
        {Level(0), "onlyB", kSliNotHandled, 0}, // A's script stays in A's slot
        {nullptr, "onlyB", kSliInt, 7},         // a script without a level finds B's
        {Level(5), "onlyB", kSliInt, 7},        // so does one whose level holds no slot
        {nullptr, "shared", kSliInt, 1},        // the first slot that has it answers
        {Level(1), "shared", kSliInt, 2},
    };
    for (const Case& c : cases) {
        // Reset for each case, so a name that is not handled must leave the 0 in place.
        uint64_t v = 0;
        EXPECT_EQ(Get(c.level, c.name, &v), c.type) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
    }
    // Writes follow the same scope as reads. The read through level 1 below shows that its
    // variable was not touched from level 0.
    EXPECT_EQ(Set(Level(0), "onlyB", 9), kSliNotHandled);
    uint64_t v = 0;
    Get(Level(1), "onlyB", &v);
    EXPECT_EQ(v, 7u);
}

TEST_F(DataModules, ChangesAreReportedOnceAndNotWhileLoading) {
    ASSERT_TRUE(LevelDataModule::AttachLevel(Level(0)));
    // No asset is registered here, so the slot starts empty. The arguments after the name are the
    // element count, the type and the starting value.
    ASSERT_TRUE(LevelDataModule::AddVariable(Level(0), "count", 1, kSliInt, 5));
    ASSERT_TRUE(LevelDataModule::AddVariable(Level(0), "pair", 2, kSliFloat, 0));
    // A name already present counts as success, but the first definition stays. The Set to 5 below
    // confirms it: it answers kSliInt and reports no change, so neither the type nor the value 9
    // was taken over.
    EXPECT_TRUE(LevelDataModule::AddVariable(Level(0), "COUNT", 1, kSliBool, 9)) << "already there";
    EXPECT_EQ(LevelDataModule::FindLevelSlot(Level(0))->variableCount, 2);

    EXPECT_EQ(Set(Level(0), "count", 5), kSliInt);
    EXPECT_TRUE(g_changes.empty()) << "the same value reports nothing";
    EXPECT_EQ(Set(Level(0), "count", 6), kSliInt);
    EXPECT_EQ(g_changes, (std::vector<Change>{{kVariableChangeLevel, H("count"), Level(0)}}));
    // The flag belongs to the module and not to a level, so it has to be switched off again or
    // later changes would go unreported.
    LevelDataModule::SetLoading(true);
    EXPECT_EQ(Set(Level(0), "count", 8), kSliInt);
    LevelDataModule::SetLoading(false);
    EXPECT_EQ(g_changes.size(), 1u);
    uint64_t v = 0;
    Get(Level(0), "count", &v);
    EXPECT_EQ(v, 8u) << "changed while loading, without a report";

    // Elements: a negative index is 0; one past the end reads and writes nothing.
    EXPECT_EQ(Set(Level(0), "pair", 11, 1), kSliFloat);
    v = 99;
    EXPECT_EQ(Get(Level(0), "pair", &v, 2), kSliFloat);
    EXPECT_EQ(v, 99u);
    // The variable has two elements, so index 2 is out of range. The call still returns the type,
    // because the name was found, and the reads after it show both elements unchanged.
    EXPECT_EQ(Set(Level(0), "pair", 12, 2), kSliFloat);
    EXPECT_EQ(Get(Level(0), "pair", &v, 1), kSliFloat);
    EXPECT_EQ(v, 11u);
    EXPECT_EQ(Get(Level(0), "pair", &v, -4), kSliFloat);
    EXPECT_EQ(v, 0u);
    // The two reports are "count" going to 6 and element 1 of "pair" going to 11. The write while
    // loading and the one past the end added none.
    EXPECT_EQ(g_changes.size(), 2u);
}

TEST_F(DataModules, WordsLoadedFromDataAreSignExtended) {
    DataAsset asset(kLevelDataAssetLayout);
    // The top bit of the stored value decides the upper half of the word: -1.0f is 0xBF800000 and
    // gets ones above it, 2.0f is 0x40000000 and gets zeros. A string value is already 8 bytes
    // wide and is taken whole.
    asset.Int("i", -1).Bool("b", -1).Float("f", -1.0f).Float("g", 2.0f).String("s", 0x123456789ull);
    asset.Int("I", 4); // a duplicate of "i": dropped
    g_levelAssets[Level(0)] = asset.Build();
    ASSERT_TRUE(LevelDataModule::AttachLevel(Level(0)));
    // Six entries give five variables, as "I" and "i" have the same hash. The first one wins, so
    // "i" reads -1 and not 4.
    EXPECT_EQ(LevelDataModule::FindLevelSlot(Level(0))->variableCount, 5);
    struct Case {
        const char* name;
        int32_t type;
        uint64_t word;
    } cases[] = {
        {"i", kSliInt, ~0ull},
        {"b", kSliBool, ~0ull},
        {"f", kSliFloat, 0xFFFFFFFFBF800000ull},
        {"g", kSliFloat, 0x40000000ull},
        {"s", kSliString, 0x123456789ull},
    };
    for (const Case& c : cases) {
        uint64_t v = 0;
        EXPECT_EQ(Get(Level(0), c.name, &v), c.type) << c.name;
        EXPECT_EQ(v, c.word) << c.name;
    }
    EXPECT_TRUE(g_changes.empty()) << "filling a slot reports nothing";
}

TEST_F(DataModules, LimitsAndBadCountsAreRefused) {
    testsupport::LogCapture log;
    for (int i = 0; i < kLevelDataSlots; ++i) ASSERT_TRUE(LevelDataModule::AttachLevel(Level(i)));
    EXPECT_FALSE(LevelDataModule::AttachLevel(Level(16))) << "a 17th level";
    EXPECT_EQ(log.Count("16 levels already hold variables"), 1);
    EXPECT_EQ(LevelDataModule::FindLevelSlot(Level(16)), nullptr);
    // Freeing a slot in the middle shows that the others do not move up: the new level gets
    // exactly slot 3.
    LevelDataModule::DetachLevel(Level(3));
    EXPECT_TRUE(LevelDataModule::AttachLevel(Level(16))) << "a freed slot is taken again";
    EXPECT_EQ(LevelDataModule::FindLevelSlot(Level(16)), &LevelDataModule::Slot(3));

    std::vector<std::string> names;
    // One name more than a slot can hold, v0 to v256, so the last one is the one refused.
    for (int i = 0; i <= kLevelDataVariables; ++i) names.push_back("v" + std::to_string(i));
    for (int i = 0; i < kLevelDataVariables; ++i)
        ASSERT_TRUE(LevelDataModule::AddVariable(Level(0), names[size_t(i)].c_str(), 1, kSliInt, 0));
    EXPECT_FALSE(LevelDataModule::AddVariable(Level(0), names.back().c_str(), 1, kSliInt, 0)) << "a 257th";
    EXPECT_EQ(LevelDataModule::FindLevelSlot(Level(0))->variableCount, kLevelDataVariables);
    EXPECT_EQ(log.Count("already holds 256 variables; \"v256\" is dropped"), 1);
    uint64_t read = 7;
    EXPECT_EQ(Get(Level(0), "v256", &read), kSliNotHandled);
    EXPECT_EQ(read, 7u);

    // Level 1 has an empty slot, so these refusals come from the arguments alone: an element count
    // must lie between 0 and kSliMaxElements, and the type must be a real one.
    EXPECT_FALSE(LevelDataModule::AddVariable(Level(1), "neg", -1, kSliInt, 0));
    EXPECT_FALSE(LevelDataModule::AddVariable(Level(1), "huge", kSliMaxElements + 1, kSliInt, 0));
    EXPECT_FALSE(LevelDataModule::AddVariable(Level(1), "type", 1, kSliNotHandled, 0));
    EXPECT_FALSE(LevelDataModule::AddVariable(Level(19), "noSlot", 1, kSliInt, 0));
    EXPECT_TRUE(LevelDataModule::AddVariable(Level(1), "none", 0, kSliInt, 0)) << "no elements is fine";
    uint64_t v = 5;
    // With no elements even index 0 is past the end, so the type comes back and v keeps its 5.
    EXPECT_EQ(Get(Level(1), "none", &v), kSliInt);
    EXPECT_EQ(v, 5u);
    // Empties the slots whatever their reference counts are; no detach is needed first.
    LevelDataModule::FreeAll();
    for (int i = 0; i < kLevelDataSlots; ++i) EXPECT_EQ(LevelDataModule::Slot(i).owner, nullptr);

    // A data asset with a negative count is not read; the slot is still the level's.
    DataAsset bad(kLevelDataAssetLayout);
    // The list still points at a real entry; only its stored count is wrong.
    bad.Int("x", 1).Count(0, -3);
    g_levelAssets[Level(0)] = bad.Build();
    ASSERT_TRUE(LevelDataModule::AttachLevel(Level(0)));
    EXPECT_EQ(LevelDataModule::FindLevelSlot(Level(0))->variableCount, 0);
}

TEST_F(DataModules, GlobalsKeepEmptyPositionsForDuplicatesAndSaveTheirWords) {
    DataAsset asset(kGlobalDataAssetLayout);
    // The int list is read before the float list, so "A" takes position 0. "a" has the same hash
    // and is dropped, but its position still counts.
    asset.Int("A", 4).Float("a", 1.0f);
    g_globalAsset = asset.Build();
    GlobalDataModule::Load();
    ASSERT_EQ(GlobalDataModule::RecordCount(), 2);
    EXPECT_EQ(GlobalDataModule::Records()[1].values, nullptr) << "the float's position stays empty";
    EXPECT_EQ(GlobalDataModule::Records()[1].count, 0);
    uint64_t v = 0;
    GlobalDataModule& m = GlobalDataModule_Instance();
    EXPECT_EQ(m.GetVariable(nullptr, H("a"), &v, 0), kSliInt);
    EXPECT_EQ(v, 4u);
    uint8_t block[32] = {};
    // 4 bytes of count and one 8-byte word. The empty position is included in the stored count of
    // 2 but adds no word.
    ASSERT_EQ(GlobalDataModule::SaveSize(), 12u);
    // One byte short of the 12 needed; the result is 0 rather than a partial size.
    EXPECT_EQ(GlobalDataModule::Save(block, 11), 0u) << "no room";
    ASSERT_EQ(GlobalDataModule::Save(block, sizeof block), 12u);
    EXPECT_EQ(LoadLe32(block), 2u);
    EXPECT_EQ(LoadLe64(block + 4), 4u);

    EXPECT_EQ(m.SetVariable(nullptr, H("A"), 4, 0), kSliInt);
    // "A" has a single element, so index 1 is out of range; the type is still returned.
    EXPECT_EQ(m.SetVariable(nullptr, H("A"), 9, 1), kSliInt) << "index 1 writes nothing";
    EXPECT_TRUE(g_changes.empty());
    EXPECT_EQ(m.SetVariable(nullptr, H("A"), 7, 0), kSliInt);
    // A global belongs to no level, so its report carries null.
    EXPECT_EQ(g_changes, (std::vector<Change>{{kVariableChangeGlobal, H("A"), nullptr}}));
    EXPECT_EQ(m.GetVariable(nullptr, H("missing"), &v, 0), kSliNotHandled);
    uint64_t result = 0;
    EXPECT_EQ(m.CallFunction(nullptr, H("A"), &result), kSliNotHandled);
    EXPECT_EQ(m.QueryNetVar(nullptr, 0, 0, nullptr), kSliNotHandled);

    // The block was saved while "A" was 4, so restoring it undoes the 7 set above.
    ASSERT_TRUE(GlobalDataModule::Restore(block, 12, 3));
    EXPECT_EQ(GlobalDataModule::Records()[0].values[0], 4u);
}

TEST_F(DataModules, RestoreChecksTheBlockBeforeChangingAnything) {
    DataAsset asset(kGlobalDataAssetLayout);
    asset.Int("one", 1).Int("two", 2);
    g_globalAsset = asset.Build();
    GlobalDataModule::Load();
    // Builds a save block: an optional 4-byte count, then 8 bytes a word. The count is passed
    // separately from the words, so a case can store one that does not match.
    auto words = [](std::vector<uint64_t> values, int32_t count, bool withCount) {
        std::vector<uint8_t> b(withCount ? 4 : 0);
        if (withCount) StoreLe32(b.data(), uint32_t(count));
        for (uint64_t w : values) {
            b.resize(b.size() + 8);
            StoreLe64(&b[b.size() - 8], w);
        }
        return b;
    };
    auto values = [] {
        return std::make_tuple(GlobalDataModule::Records()[0].values[0],
                               GlobalDataModule::Records()[1].values[0]);
    };
    // The "after" values {1, 2} mean that nothing changed. For example, a count of 3 needs 4 + 3 *
    // 8 = 28 bytes, but two words make a block of only 20, so the restore must fail before it
    // writes 40 or 50.
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        int32_t version;
        bool ok;
        std::tuple<uint64_t, uint64_t> after;
    } cases[] = {
        {"version 0: no count, the current number of words", words({10, 20}, 0, false), 0, true, {10, 20}},
        {"version 0 one word short", words({10}, 0, false), 0, false, {1, 2}},
        {"fewer stored: the rest keep their values", words({30}, 1, true), 1, true, {30, 2}},
        {"more stored: skipped a word each", words({40, 50, 60, 70}, 4, true), 1, true, {40, 50}},
        {"a count the block cannot hold", words({40, 50}, 3, true), 1, false, {1, 2}},
        {"a negative count", words({40}, -1, true), 1, false, {1, 2}},
        {"no count at all", {1, 0}, 2, false, {1, 2}},
    };
    for (const Case& c : cases) {
        // Loading again puts the values back to 1 and 2, so no case sees what the one before it
        // restored.
        GlobalDataModule::Load();
        EXPECT_EQ(GlobalDataModule::Restore(c.block.data(), uint32_t(c.block.size()), c.version), c.ok)
            << c.what;
        EXPECT_EQ(values(), c.after) << c.what;
    }
    EXPECT_TRUE(g_changes.empty()) << "a restore reports nothing";
}

} // namespace
} // namespace level_data
