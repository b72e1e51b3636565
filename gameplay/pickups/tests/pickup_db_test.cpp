/*
 * Builds small packages in memory with PickupFixture and checks what the pickup database and its
 * lookup maps answer from them. A typical test fills the fixture, lets Bind finish it and
 * initialise the database, then queries by id, name or hash. The database and the host hooks
 * belong to the process and not to a test, so SetUp installs the host, TearDown releases both, and
 * the debug text is gathered in one global string. The tests of the bare maps need none of this.
 */
#include "gameplay/pickups/pickup_db.h"

#include "core/memory/heap_zone.h"
#include "core/memory/mem_tag.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "gameplay/pickups/hashed_map.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/prop_types.h"
#include "gameplay/pickups/tests/pickup_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pickuptest::PickupFixture;

std::string g_log;
void Capture(const char* text) {
    g_log += text;
}

class PickupDbTest : public testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        previous_ = tb::SetDebugSink(&Capture);
        PickupsHost host{};
        // The lambda captures nothing and reads the static s_view when it is called. That lets a
        // test choose its package after the host is installed.
        host.viewOf = [](const void*) { return s_view; };
        PickupsHost_Install(host);
    }
    void TearDown() override {
        // The database goes first, while the host it was bound under is still installed; the
        // previous sink comes back last, so text from the release still lands in g_log.
        PickupDb_Release();
        PickupsHost_Install(PickupsHost{});
        tb::SetDebugSink(previous_);
    }
    // Finish comes before View and Source, which describe the completed package. The fixture has
    // to outlive the queries, because records and sets are returned as pointers into it.
    void Bind(PickupFixture& f, HeapZone* heap = nullptr) {
        f.Finish();
        s_view = f.View();
        ASSERT_TRUE(PickupDb_Init(f.Source(heap)));
    }
    static inline WadDataView s_view{nullptr, nullptr};
    tb::DebugSink previous_ = nullptr;
};

// The entries form a binary tree laid out by levels: from place i smaller keys are at 2i + 1 and
// larger ones at 2i + 2. In the seven entries, 60 goes from 50 to place 2 (80) and from there to
// place 5. The walk ends with -1 when the next place is empty or not below the count.
TEST(HashedMap, TheWalkStopsAtAnEmptyPlaceAndPastTheCount) {
    struct Entry {
        const void* record;
        uint64_t key;
    };
    constexpr uint64_t kEmpty = ~uint64_t{0};
    const Entry emptyRoot[] = {{nullptr, kEmpty}, {nullptr, 5}, {nullptr, 9}};
    const Entry three[] = {{nullptr, 50}, {nullptr, 20}, {nullptr, 80}};
    // 40 is empty; 30 lies below it on the path and is not reached.
    const Entry hole[] = {{nullptr, 50},     {nullptr, 40}, {nullptr, 80}, {nullptr, 10},
                          {nullptr, kEmpty}, {nullptr, 60}, {nullptr, 90}};
    Entry withHole[7];
    std::memcpy(withHole, hole, sizeof hole);
    // Place 1 is emptied and 45 put at place 4. A search for 45 turns left at 50, meets the empty
    // place 1 and gives up before it gets to 4; 60 goes right and is still found.
    withHole[1].key = kEmpty;
    withHole[4].key = 45;
    struct Case {
        const Entry* entries;
        int32_t count;
        uint64_t key;
        int32_t found;
    };
    // The count bounds the walk, not the array: with a count of 1 the key 80 is missed although it
    // is stored at place 2, and with 0 not even a match at the root counts.
    const Case cases[] = {
        {emptyRoot, 3, 5, -1}, {emptyRoot, 3, 9, -1}, {three, 3, 50, 0},    {three, 3, 20, 1},
        {three, 3, 80, 2},     {three, 3, 90, -1},    {three, 3, 10, -1},   {three, 0, 50, -1},
        {withHole, 7, 45, -1}, {withHole, 7, 10, -1}, {withHole, 7, 60, 5}, {hole, 7, 90, 6},
        {three, 1, 80, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HashedMap_FindIndex(c.entries, c.key, c.count), c.found) << c.key << " of " << c.count;
}

TEST(HashedMap, TheConditionManagersFourMapsAreFoundByTheirPlace) {
    PickupFixture f;
    auto* manager = f.New<dc::tConditionManager>();
    struct Entry {
        const void* record;
        uint64_t key;
    };
    int records[4] = {};
    auto* maps = reinterpret_cast<dc::Map<uint64_t, void*>*>(manager);
    // The maps follow each other at 16-byte steps, in the order award, condition, condition set,
    // loot zone. Map m gets the single key 100 + m, so a finder reading the wrong place finds
    // nothing.
    for (int m = 0; m < 4; ++m) {
        // The entry is allocated in the fixture because a map has to lie in the package to be
        // read. The records are locals outside it and are still returned: these finders check the
        // map and hand the record's address on.
        Entry* entry = f.New<Entry>();
        *entry = {&records[m], uint64_t(100 + m)};
        reinterpret_cast<dc::Map<uint64_t, void*>*>(reinterpret_cast<uint8_t*>(manager) + 16 * m)
            ->Set(entry, 1);
    }
    (void)maps;
    const WadDataView view = f.View();
    EXPECT_EQ(ConditionManager_FindAward(manager, 100, view), &records[0]);
    EXPECT_EQ(ConditionManager_FindCondition(manager, 101, view), &records[1]);
    EXPECT_EQ(ConditionManager_FindConditionSet(manager, 102, view), &records[2]);
    EXPECT_EQ(ConditionManager_FindLootZone(manager, 103, view), &records[3]);
    EXPECT_EQ(ConditionManager_FindAward(manager, 101, view), nullptr) << "the award map holds 100 alone";
    EXPECT_EQ(ConditionManager_FindLootZone(manager, 103, WadDataView{nullptr, nullptr}), nullptr)
        << "a map outside its package is not read";
    WadDataView none{};
    EXPECT_EQ(LootGlobals_Get(&none), nullptr) << "no package is loaded";
    EXPECT_EQ(LootConditions_Get(&none), nullptr);
}

// The indexes drop the pickup id 1026 and the slot id 64, and a count is the highest kept id plus
// one: 1026 pickups and 41 slots here, gaps included. The record maps are not cut in this way, so
// GlobalGameData still finds by name hash what an index has left out.
TEST_F(PickupDbTest, TheIndexesTakeTheLaterOfTwoEqualIdsAndLeaveOutIdsOutsideThem) {
    PickupFixture f;
    f.AddPickup("Axe", 7, 3);
    f.AddPickup("AxeTwin", 7, 4); // the same id: one of the two positions wins
    f.AddPickup("Explosive", 12, -1, kPTExplosive);
    f.AddPickup("TooFar", 1026, -1);
    f.AddPickup("Last", 1025, -1);
    f.AddSlot("PrimaryWeapon", 3);
    f.AddSlot("Allegiance", 40);
    f.AddSlot("Overflow", 64);
    Bind(f);
    EXPECT_NE(g_log.find("pickup \"TooFar\" has the id 1026"), std::string::npos) << g_log;
    EXPECT_NE(g_log.find("pickup slot \"Overflow\" has the id 64"), std::string::npos) << g_log;
    EXPECT_EQ(PickupDb_GetPickupCount(), 1026);
    EXPECT_EQ(PickupDb_GetSlotCount(), 41);
    EXPECT_EQ(PickupDb_ExplosiveId(), 12);
    EXPECT_EQ(PickupDb_PrimaryWeaponSlot(), 3);
    EXPECT_EQ(PickupDb_AllegianceSlot(), 40);
    EXPECT_EQ(PickupDb_SecondaryWeaponSlot(), -1);
    EXPECT_EQ(PickupDb_MPObjectiveSlot(), -1);

    // The map is in key order, so the position of each record is known: the later one is id 7's.
    const int32_t axe = PickupDb_FindIndexByName("axe");
    EXPECT_EQ(axe, 7);
    // The 5 is the number of pickups added, TooFar included, because the map holds that record
    // too. The places come from the name hashes, so which twin lies later has to be computed.
    const int32_t twinPosition =
        HashedMap_FindIndex(PickupDb_Global()->PickupMap.Slots(), StringHash64NoCase("AxeTwin"), 5);
    const int32_t axePosition =
        HashedMap_FindIndex(PickupDb_Global()->PickupMap.Slots(), StringHash64NoCase("Axe"), 5);
    EXPECT_STREQ(PickupDb_GetName(7), twinPosition > axePosition ? "AxeTwin" : "Axe");
    EXPECT_EQ(PickupDb_FindIndexByName("TooFar"), -1) << "left out of the index";
    EXPECT_EQ(PickupDb_FindIndexByName("Nothing"), -1);
    EXPECT_EQ(PickupDb_FindIndexByName(nullptr), -1);

    struct Id {
        int32_t id;
        bool valid;
    };
    for (const Id& c : {Id{-1, false}, Id{0, false}, Id{7, true}, Id{12, true}, Id{1025, true},
                        Id{1026, false}, Id{5000, false}})
        EXPECT_EQ(PickupDb_IsValidId(c.id), c.valid) << c.id;
    EXPECT_EQ(PickupDb_GetNameHash(1025), StringHash64NoCase("Last"));
    EXPECT_EQ(PickupDb_GetNameHash(1026), 0u);
    EXPECT_EQ(PickupDb_GetNameHash(-3), 0u);
    EXPECT_EQ(PickupDb_GetNameHash(8), 0u);

    EXPECT_STREQ(PickupDb_GetSlotName(-1), "Invalid");
    EXPECT_STREQ(PickupDb_GetSlotName(3), "PrimaryWeapon");
    EXPECT_STREQ(PickupDb_GetSlotName(5), "Unnamed");
    EXPECT_STREQ(PickupDb_GetSlotName(64), "Unnamed");
    EXPECT_EQ(PickupDb_FindSlotIdByName("allegiance"), 40);
    EXPECT_EQ(PickupDb_FindSlotIdByName("Overflow"), 64)
        << "the record is found by name; the index leaves it out";
    EXPECT_EQ(PickupDb_GetSlotRecord(64), nullptr);
    EXPECT_EQ(GlobalGameData::FindSlotDef(StringHash64NoCase("PrimaryWeapon"))->Slot, 3);
    // The twin over the pickup map; a key above every key runs off the entries on both.
    const dc::tPickup* last = GlobalGameData::FindPickupDef(StringHash64NoCase("Last"));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Pickup, 1025);
    EXPECT_NE(GlobalGameData::FindPickupDef(StringHash64NoCase("TooFar")), nullptr)
        << "the record is found by name; the index leaves it out";
    // ~1 is one below the value that marks an empty place in a map, so the search runs to the
    // right past the last entry instead of matching a marker.
    EXPECT_EQ(GlobalGameData::FindPickupDef(~uint64_t{1}), nullptr);
    EXPECT_EQ(GlobalGameData::FindSlotDef(~uint64_t{1}), nullptr);
}

TEST_F(PickupDbTest, InfoKindsAndStageAccessorsAnswerFromTheRecords) {
    PickupFixture f;
    dc::tPickup* bow = f.AddPickup("Bow", 4, 2, kPTPickup | kPTWeapon);
    bow->Button = 5;
    bow->Flags = kPFPlayerTriggered;
    bow->Lifetime = kPLPlayer;
    bow->RequiredWad = f.Text("R_Bow");
    dc::tPickupStage* s0 = f.AddStage(bow, "", 1.0f);
    dc::tPickupStage* s1 = f.AddStage(bow, "R_BowGold", 2.0f);
    f.AddFeature<dc::tSocketFeature>(s1, kPickupFeatureRuneSocket);
    f.AddFeature<dc::tSocketFeature>(s1, kPickupFeatureRuneSocket);
    auto* modify = f.AddFeature<dc::tModifyAttributesFeature>(s1, kPickupFeatureModifyAttributes);
    auto* data = f.New<dc::tAttributeData>(2);
    data[0] = {11, 1.5f, {}};
    data[1] = {22, -3.0f, {}};
    modify->Modifiers.Set(data, 2);
    auto* meter = f.AddFeature<dc::tCreateMeterFeature>(s1, kPickupFeatureCreateMeter);
    meter->Meter = reinterpret_cast<dc::tMeterBase*>(f.New<uint64_t>(8));
    auto* use = f.AddFeature<dc::tUseAttachmentFeature>(s0, kPickupFeatureUseAttachment);
    const char** names = f.New<const char*>(1);
    names[0] = f.Text("Quiver");
    use->Name.Set(names, 1);
    dc::tPickup* rock = f.AddPickup("Rock", 5, -1);
    rock->Flags = kPFForceTelemetry;
    Bind(f);

    struct Info {
        int32_t kind, value;
    };
    // Kinds 5 to 8 put 100, 200, 300 and 400 on top of the id 4; the kinds on either side of the
    // known ones, 1 and 9, answer -1.
    for (const Info& c : {Info{1, -1}, Info{2, 2}, Info{3, 2}, Info{4, 5}, Info{5, 104}, Info{6, 204},
                          Info{7, 304}, Info{8, 404}, Info{9, -1}})
        EXPECT_EQ(PickupDb_GetInfo(4, c.kind), c.value) << "kind " << c.kind;
    EXPECT_EQ(PickupDb_GetInfo(6, 2), -1) << "no record";
    EXPECT_EQ(PickupDb_GetLastStage(4), 1);
    EXPECT_EQ(PickupDb_GetLastStage(5), -1);
    EXPECT_EQ(PickupDb_GetStageDisplayId(4, 1), 501);
    EXPECT_EQ(PickupDb_GetStageDisplayId(4, 2), -1);
    EXPECT_STREQ(PickupDb_GetStageRequiredWad(4, 0), "R_Bow") << "an empty stage wad takes the pickup's";
    EXPECT_STREQ(PickupDb_GetStageRequiredWad(4, 1), "R_BowGold");
    EXPECT_EQ(PickupDb_GetStageRequiredWad(5, 0), nullptr);
    EXPECT_NE(PickupDb_AsWeapon(4), nullptr);
    EXPECT_EQ(PickupDb_AsWeapon(5), nullptr);
    EXPECT_EQ(PickupDb_TriggerGate(4, 9), 9);
    EXPECT_EQ(PickupDb_TriggerGate(5, 9), 1);
    EXPECT_EQ(PickupDb_CountRuneSockets(4, 1), 2);
    EXPECT_EQ(PickupDb_CountRuneSockets(4, -1), 0);
    EXPECT_EQ(PickupDb_CountRuneSockets(-1, 1), 0);
    float value = 0.0f;
    EXPECT_TRUE(PickupDb_FindAttributeModifier(4, 1, 22, &value));
    EXPECT_EQ(value, -3.0f);
    EXPECT_FALSE(PickupDb_FindAttributeModifier(4, 1, 33, &value));
    EXPECT_EQ(PickupDb_FindCreateMeter(4, 1), meter->Meter);
    EXPECT_EQ(PickupDb_FindCreateMeter(4, 0), nullptr);
    EXPECT_STREQ(PickupDb_FindStartAttachment(4), "Quiver");
    EXPECT_EQ(PickupDb_GetLifetime(4), kPLPlayer);
    EXPECT_STREQ(PickupDb_GetName(4, 1), "Bow");
    EXPECT_EQ(PickupDb_GetName(4, 2), nullptr);
}

TEST_F(PickupDbTest, FindNextAndPrevInSlotStartAtTheStartIdAndWrapOnce) {
    PickupFixture f;
    f.AddPickup("A", 0, 2, kPTPickup, 1);
    f.AddPickup("B", 3, 2, kPTPickup, 2);
    f.AddPickup("C", 5, 2, kPTPickup, 1, 0x10);
    f.AddPickup("D", 6, 1, kPTPickup, 1);
    f.AddPickup("E", 9, 2, kPTPickup, 1);
    Bind(f);
    struct Case {
        bool next;
        int32_t slot;
        uint32_t classes, tags;
        int32_t start, found;
    };
    // The start id is tested first, and the walk goes once around the ids. The highest id is 9, so
    // the count is 10 and a start of 10 wraps to 0. From 4 with class 2 the search passes 5 to 9,
    // wraps, and stops at 3. Going down from 1 with class 2 it passes 0, wraps to 9 and comes down
    // to 3.
    const Case cases[] = {
        {true, 2, 1, 0, 9, 9},                           // the start id itself first
        {true, 2, 1, 0, 6, 9},    {true, 2, 1, 0, 7, 9}, // ids without a record are passed over
        {true, 2, 1, 0, 10, 0},                          // past the count wraps
        {true, 2, 2, 0, 4, 3},                           // wraps from the last id to 0 and on
        {true, 2, 1, 0x10, 0, 5}, {true, 2, 1, 0x20, 0, -1}, {true, 3, ~0u, 0, 0, -1},
        {false, 2, 1, 0, 4, 0},   {false, 2, 1, 0, 0, 0},    {false, 2, 2, 0, 1, 3}, // down and around
        {false, 1, 1, 0, 5, 6},
    };
    for (const Case& c : cases) {
        const int32_t found = c.next ? PickupDb_FindNextInSlot(c.slot, c.classes, c.tags, c.start)
                                     : PickupDb_FindPrevInSlot(c.slot, c.classes, c.tags, c.start);
        EXPECT_EQ(found, c.found) << (c.next ? "next" : "prev") << " from " << c.start;
    }
    // TearDown releases once more after this, so a second release has to be allowed.
    PickupDb_Release();
    EXPECT_EQ(PickupDb_FindNextInSlot(2, 1, 0, 0), -1) << "no pickups";
}

TEST_F(PickupDbTest, TheAttributeCatalogueEndsAtTheFirstEmptyEntry) {
    PickupFixture f;
    for (const char* name : {"Strength", "Defense", "Runic"}) f.AddAttribute(name);
    f.global->Attributes[5].AttributeName = 77; // past the first empty entry
    f.AddDifficulty("Easy");
    f.AddDifficulty("Hard");
    Bind(f);
    EXPECT_EQ(PickupDb_GetAttributeCount(), 3);
    EXPECT_EQ(PickupDb_FindAttributeIndex(StringHash64NoCase("runic")), 2);
    EXPECT_EQ(PickupDb_FindAttributeIndex(77), 5) << "the scan covers all 128";
    // Entry 3 holds the name 0, yet a search for 0 gives -1 and not 3: zero means no name.
    EXPECT_EQ(PickupDb_FindAttributeIndex(0), -1);
    EXPECT_EQ(PickupDb_FindAttributeIndex(12345), -1);
    EXPECT_EQ(PickupDb_GetDifficultyCount(), 2);
    EXPECT_EQ(PickupDb_GetDifficultyName(1), StringHash64NoCase("Hard"));
    EXPECT_EQ(PickupDb_GetDifficultyName(2), 0u);
}

TEST_F(PickupDbTest, EachPlayerMemorySlotGetsANamedAlignedHeapFromThePermanentMemory) {
    Mem_InitTagTables();
    // The extra 0x4000 bytes pay for rounding the start up to a 16 KiB boundary. A block whose
    // address ends in 0x1234 gives 0x1234 + 0x3FFF = 0x5233, masked to 0x4000, and 8 MiB still fit
    // behind it.
    static std::vector<uint8_t> memory((8u << 20) + 0x4000);
    void* base =
        reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(memory.data()) + 0x3FFF) & ~uintptr_t(0x3FFF));
    HeapZone* perm = Mem_CreateHeap(base, 8u << 20, "Perm", nullptr);
    ASSERT_NE(perm, nullptr);
    PickupFixture f;
    f.AddSlot("PrimaryWeapon", 3);
    f.AddPlayerMemory(3, 1 << 20);
    f.AddPlayerMemory(3, 1 << 20); // twice: the first heap stays
    f.AddPlayerMemory(9, 1 << 19); // no slot record
    f.AddPlayerMemory(64, 4096);
    f.AddPlayerMemory(5, 0);
    Bind(f, perm);
    // Of the five entries two make a heap: slot 3 once, and slot 9, which needs no slot record.
    // The repeat, slot 64 and the size of zero are passed over. The log counts entries from 0, so
    // slot 64 is entry 3.
    EXPECT_EQ(PickupDb_GetSlotHeapCount(), 2);
    HeapZone* primary = PickupDb_GetSlotHeap(3);
    ASSERT_NE(primary, nullptr);
    EXPECT_STREQ(primary->name, "PrimaryWeapon");
    ASSERT_NE(PickupDb_GetSlotHeap(9), nullptr);
    EXPECT_STREQ(PickupDb_GetSlotHeap(9)->name, "Unnamed");
    EXPECT_EQ(PickupDb_GetSlotHeap(5), nullptr);
    EXPECT_NE(g_log.find("slot 3 twice"), std::string::npos);
    EXPECT_NE(g_log.find("entry 3 (slot 64"), std::string::npos);
    // The slot heaps are made from perm, so they have to be released before perm itself is
    // destroyed.
    PickupDb_Release();
    EXPECT_EQ(PickupDb_GetSlotHeap(3), nullptr);
    Mem_DestroyHeap(perm);
}

TEST_F(PickupDbTest, WadHeapSizesAreFoundByTheHashOfWadAndAtMost64Characters) {
    PickupFixture f;
    const std::string longName(80, 'x');
    // The table's key is WAD_ plus the first 64 characters, 68 in all, while the lookup gets all
    // 80. The two hashes agree only if the lookup cuts the name in the same way.
    const std::string cut = "WAD_" + longName.substr(0, 64);
    auto* table = f.New<dc::tWadSizeTable>();
    auto* names = f.New<uint64_t>(2);
    auto* sizes = f.New<int32_t>(2);
    names[0] = StringHash64NoCase("WAD_R_Axe");
    names[1] = StringHash64NoCase(cut.c_str());
    sizes[0] = 4096;
    sizes[1] = 8192;
    table->WadNameList.Set(names, 2);
    table->HeapSizeList.Set(sizes, 1); // the second row has no size
    f.sizeTable = table;
    Bind(f);
    int32_t size = 0;
    EXPECT_TRUE(PickupDb_GetWadHeapSize("r_axe", &size));
    EXPECT_EQ(size, 4096);
    EXPECT_FALSE(PickupDb_GetWadHeapSize(longName.c_str(), &size)) << "its row has no size";
    sizes[1] = 8192;
    // The table is changed after Bind and the next lookup sees it, so the database reads the
    // package in place and keeps no copy of the sizes.
    table->HeapSizeList.Set(sizes, 2);
    EXPECT_TRUE(PickupDb_GetWadHeapSize(longName.c_str(), &size));
    EXPECT_EQ(size, 8192);
    EXPECT_FALSE(PickupDb_GetWadHeapSize("R_Bow", &size));
}

TEST_F(PickupDbTest, PropTypesAreFoundByNameAndOnlyWhereTheyLieInThePackage) {
    PickupFixture f;
    auto* prop = f.New<dc::tPropType>();
    prop->PropType = StringHash64NoCase("goProp");
    prop->CullDistance = 40.0f;
    static dc::tPropType stray{}; // in no package
    struct Entry {
        const void* record;
        uint64_t key;
    };
    const auto ordered = pickuptest::BreadthFirst(
        {{StringHash64NoCase("goProp"), prop}, {StringHash64NoCase("goStray"), &stray}});
    auto* entries = f.New<Entry>(ordered.size());
    for (size_t i = 0; i < ordered.size(); ++i) entries[i] = {ordered[i].first, ordered[i].second};
    f.global->PropTypeLookupMap.Set(entries, uint32_t(ordered.size()));
    EXPECT_EQ(GlobalGameData::FindPropType(StringHash64NoCase("goProp")), nullptr) << "no database yet";
    Bind(f);

    const dc::tPropType* found = GlobalGameData::FindPropType(StringHash64NoCase("goProp"));
    ASSERT_EQ(found, prop);
    EXPECT_FLOAT_EQ(found->CullDistance, 40.0f);
    EXPECT_EQ(GlobalGameData::FindPropType(StringHash64NoCase("goStray")), nullptr)
        << "a record outside the package is not read";
    EXPECT_EQ(GlobalGameData::FindPropType(StringHash64NoCase("goNone")), nullptr);
}

TEST_F(PickupDbTest, MapsOutsideThePackageAreEmptyAndAccessorsAssertOnUncheckedIds) {
    PickupFixture f;
    f.AddPickup("Axe", 7, 3);
    f.Finish();
    s_view = f.View();
    PickupDbSource source = f.Source();
    // Ending the view right after the tGlobal leaves that record inside and its pickup map
    // outside. Init still succeeds; it logs the map and treats it as empty, so Axe's id 7 is not
    // valid. The source has to be altered before Init, which is why Bind is not used.
    source.globalView.end = reinterpret_cast<const uint8_t*>(f.global) + sizeof(dc::tGlobal);
    ASSERT_TRUE(PickupDb_Init(source));
    EXPECT_NE(g_log.find("pickup map of GBL_Global (1 entries) lies outside"), std::string::npos) << g_log;
    EXPECT_EQ(PickupDb_GetPickupCount(), 0);
    EXPECT_FALSE(PickupDb_IsValidId(7));

    static int s_asserts = 0;
    s_asserts = 0;
    const tb::AssertHandler previous = tb::SetAssertHandler([](const tb::AssertionReport&) {
        ++s_asserts;
        return false;
    });
    EXPECT_EQ(PickupDb_GetSlot(7), -1);
    EXPECT_EQ(PickupDb_GetRecord(-1), nullptr);
    tb::SetAssertHandler(previous);
#ifdef WYRM_PICKUP_ID_ASSERTS
    EXPECT_EQ(s_asserts, 2) << "ids that did not pass PickupDb_IsValidId";
#endif
    // The database was bound until here, so this also shows that a failed Init drops the earlier
    // binding.
    EXPECT_FALSE(PickupDb_Init({nullptr, {}, nullptr, {}, nullptr, nullptr}));
    EXPECT_FALSE(PickupDb_IsBound());
}

} // namespace

namespace {

// A weapon's stage is a longer record that carries the pointer to the set. The accessor has to
// look at the pickup's type before it reads that pointer; for Charm it would read past the end of
// the stage.
TEST_F(PickupDbTest, OnlyAWeaponStageGivesItsModifierSet) {
    PickupFixture f;
    auto* set = f.New<dc::tModifierSet>();
    *set = {2.0f, 0.5f, 3.0f, 4.0f, 5.0f, 6.0f};
    dc::tPickup* sword = f.AddPickup("Sword", 4, 2, kPTWeapon);
    f.AddWeaponStage(sword, set);
    f.AddWeaponStage(sword, nullptr);
    dc::tPickup* outside = f.AddPickup("Broken", 6, 3, kPTWeapon);
    // Address 64 lies in no package, so the pointer has to be compared with the package range
    // before anything is read through it.
    f.AddWeaponStage(outside, reinterpret_cast<const dc::tModifierSet*>(uintptr_t{64}));
    dc::tPickup* charm = f.AddPickup("Charm", 5, -1);
    f.AddStage(charm, "", 0.0f);
    Bind(f);

    EXPECT_EQ(PickupDb_GetStageModifiers(4, 0), set);
    EXPECT_EQ(PickupDb_GetStageModifiers(4, 1), nullptr) << "a stage without a set";
    EXPECT_EQ(PickupDb_GetStageModifiers(4, 2), nullptr) << "no such stage";
    EXPECT_EQ(PickupDb_GetStageModifiers(4, -1), nullptr);
    EXPECT_EQ(PickupDb_GetStageModifiers(6, 0), nullptr) << "a set outside the package";
    EXPECT_EQ(PickupDb_GetStageModifiers(5, 0), nullptr) << "not a weapon: its stage is shorter";
}

} // namespace
