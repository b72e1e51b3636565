/*
 * Checks the path from regions around the listener to sound: weighted entries are ordered and
 * merged in a stack of at most four, which then gives the aux sends and the volumes of the
 * ambience beds. Handle tables and the entry of region clients into the name registry are checked
 * as well. The stack tests build records with Region, and entries point at those records, so a
 * record has to outlive its stack. The listener tests place rooms in a level and catch the bed
 * volumes through a neighbour callback.
 */
#include "sound/tests/level_fixture.h"

#include "core/text/hash_id_tree.h"
#include "resources/name_registry.h"
#include "testsupport/hash_id_nodes.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace sound::wwise::testing {
namespace {

dc::tWwiseRegion Region(const char* environment, uint8_t priority, uint64_t ambience = 0) {
    dc::tWwiseRegion r{};
    r.Environment = environment;
    r.Priority = priority;
    r.Ambience = ambience;
    return r;
}

std::vector<std::pair<const dc::tWwiseRegion*, float>> Entries(const RegionStack& s) {
    std::vector<std::pair<const dc::tWwiseRegion*, float>> out;
    for (uint32_t i = 0; i < s.count; ++i) out.push_back({s.entries[i].region, s.entries[i].weight});
    return out;
}

// In priority order the lower number comes first, and of two equal priorities the heavier entry.
// Weight counts for nothing else: the 0.9 of priority 3 stays behind the 0.1 of priority 1.
TEST(RegionStackTest, InsertionFollowsItsRuleAndAFullStackDropsItsLast) {
    const dc::tWwiseRegion p1 = Region("A", 1), p2 = Region("B", 2), p3 = Region("C", 3), p0 = Region("D", 0);
    RegionStack s;
    RegionStack_Insert(&s, MakeRegionEntry(&p2, 0.5f), eRegionOrder::kPriority);
    RegionStack_Insert(&s, MakeRegionEntry(&p3, 0.9f), eRegionOrder::kPriority); // the rule holds for none
    RegionStack_Insert(&s, MakeRegionEntry(&p1, 0.1f), eRegionOrder::kPriority);
    RegionStack_Insert(&s, MakeRegionEntry(&p2, 0.7f), eRegionOrder::kPriority); // equal priority, heavier
    using V = std::vector<std::pair<const dc::tWwiseRegion*, float>>;
    EXPECT_EQ(Entries(s), (V{{&p1, 0.1f}, {&p2, 0.7f}, {&p2, 0.5f}, {&p3, 0.9f}}));
    RegionStack_Insert(&s, MakeRegionEntry(&p0, 0.2f), eRegionOrder::kPriority);
    EXPECT_EQ(Entries(s), (V{{&p0, 0.2f}, {&p1, 0.1f}, {&p2, 0.7f}, {&p2, 0.5f}})) << "the last goes first";
    // Priority 3 would go behind 0, 1, 2 and 2, and the stack is already full, so it is dropped
    // even at weight 1.
    RegionStack_Insert(&s, MakeRegionEntry(&p3, 1.0f), eRegionOrder::kPriority);
    EXPECT_EQ(s.count, 4u) << "appended only while fewer than 4 are held";
    EXPECT_EQ(s.entries[3].region, &p2);

    RegionStack w;
    for (float weight : {0.2f, 0.6f, 0.4f})
        RegionStack_Insert(&w, MakeRegionEntry(&p1, weight), eRegionOrder::kWeight);
    EXPECT_EQ(Entries(w), (V{{&p1, 0.6f}, {&p1, 0.4f}, {&p1, 0.2f}}));
}

TEST(RegionStackTest, MergesKeepTheLargerWeightOfTheSameKeyAndPriority) {
    // cave1b shares its environment with cave1 but not its ambience, and hall1 the reverse, so the
    // two merges must give opposite results for the same pair.
    const dc::tWwiseRegion cave1 = Region("Cave", 1, 7), cave1b = Region("cave", 1, 8),
                           cave2 = Region("Cave", 2, 7), hall1 = Region("Hall", 1, 7);
    struct Case {
        const char* what;
        bool byAmbience;
        const dc::tWwiseRegion* second;
        uint32_t count;
        // A merged entry keeps 0.8, the larger of 0.3 and 0.8. Two entries of equal priority put
        // 0.8 first as well, but with priorities 1 and 2 the 0.3 of priority 1 leads.
        float firstWeight;
    } cases[] = {
        {"same environment (hashed without case) and priority", false, &cave1b, 1, 0.8f},
        {"same environment, other priority", false, &cave2, 2, 0.3f},
        {"other environment", false, &hall1, 2, 0.8f},
        {"same ambience and priority", true, &hall1, 1, 0.8f},
        {"other ambience", true, &cave1b, 2, 0.8f},
    };
    for (const Case& c : cases) {
        RegionStack s;
        auto merge = c.byAmbience ? RegionStack_MergeByAmbience : RegionStack_MergeByKey;
        merge(&s, MakeRegionEntry(&cave1, 0.3f), eRegionOrder::kPriority);
        merge(&s, MakeRegionEntry(c.second, 0.8f), eRegionOrder::kPriority);
        EXPECT_EQ(s.count, c.count) << c.what;
        EXPECT_EQ(s.entries[0].weight, c.firstWeight) << c.what;
    }
}

TEST(RegionStackTest, BestPriorityFilterKeepsEnvironmentsOfTheLowestPriority) {
    const dc::tWwiseRegion none = Region(nullptr, 0), empty = Region("", 0), a = Region("A", 2),
                           b = Region("B", 1), c = Region("C", 1);
    RegionStack s;
    // The records none and empty hold the lowest number, 0, and would win if entries without an
    // environment took part. Filling the array directly leaves the order as written.
    for (const dc::tWwiseRegion* r : {&none, &a, &b, &empty}) s.entries[s.count++] = MakeRegionEntry(r, 0.5f);
    RegionStack_BestPriority(&s);
    ASSERT_EQ(s.count, 1u);
    EXPECT_EQ(s.entries[0].region, &b);
    s.entries[s.count++] = MakeRegionEntry(&c, 0.5f);
    RegionStack_BestPriority(&s);
    EXPECT_EQ(s.count, 2u) << "in their order";
}

TEST(RegionStackTest, AuxSendsShareWhatTheRegionsLeaveAmongOutsideRegions) {
    dc::tWwiseRegion cave = Region("Cave", 1), hall = Region("Hall", 2), yard = Region("Yard", 2),
                     odd = Region("Odd", 2);
    WwiseRegionClient hallClient(&hall, "hall"), yardClient(&yard, "yard"), oddClient(&odd, "odd");
    const WwiseRegionClient* outside[] = {&hallClient, &yardClient, &oddClient};
    const float weights[] = {0.9f, 0.1f, 0.5f};
    RegionStack s;
    s.entries[s.count++] = MakeRegionEntry(&cave, 0.6f);
    soundkit::AuxSendValue sends[8];
    // The cave takes 0.6 and leaves 1 - 0.6 = 0.4, which two outside regions split evenly into 0.2
    // each; their weights of 0.9 and 0.1 do not change the split.
    ASSERT_EQ(ComputeRegionAuxSends(s, outside, weights, 2, sends), 3u);
    EXPECT_EQ(sends[0].auxBusId, GetIDFromString("Cave"));
    EXPECT_FLOAT_EQ(sends[0].controlValue, 0.6f);
    EXPECT_EQ(sends[1].auxBusId, GetIDFromString("Hall"));
    EXPECT_FLOAT_EQ(sends[1].controlValue, 0.2f);
    EXPECT_FLOAT_EQ(sends[2].controlValue, 0.2f);

    // The weights now sum to 0.9, so there would be 0.1 to share, but four entries leave no slot
    // for an outside region.
    for (int i = 0; i < 3; ++i) s.entries[s.count++] = MakeRegionEntry(&cave, 0.1f);
    EXPECT_EQ(ComputeRegionAuxSends(s, outside, weights, 3, sends), 4u) << "at most 4 - entries outside";
    s.count = 1;
    s.entries[0].weight = 1.0f;
    EXPECT_EQ(ComputeRegionAuxSends(s, outside, weights, 3, sends), 1u) << "nothing left to share";
}

TEST(RegionStackTest, HandleTablesGiveNothingForOldHandlesAndFullTables) {
    HandleSlots<int, 4> table;
    int a = 0, b = 0, c[4] = {};
    EXPECT_TRUE(table.Empty());
    const uint16_t ha = table.Add(&a);
    EXPECT_EQ(table.Add(&a), ha) << "a listed client keeps its handle";
    EXPECT_EQ(table.Remove(&b), -1);
    EXPECT_FALSE(table.Empty()) << "adding a listed client again or removing a stranger counts nothing";
    EXPECT_EQ(table.Remove(&a), 0);
    EXPECT_TRUE(table.Empty());
    // No clear has come between, so the old handle finds this client again. It and c[0] to c[2]
    // then fill the four slots, and c[3] finds none.
    table.Add(&a);
    EXPECT_EQ(table.Get(ha), &a);
    for (int& x : c) table.Add(&x);
    EXPECT_EQ(table.Add(&b), kNoHandle) << "full: one client had no slot";
    EXPECT_EQ(table.Get(-1), nullptr);
    EXPECT_EQ(table.Get(kNoHandle), nullptr);
    table.Clear();
    EXPECT_TRUE(table.Empty());
    EXPECT_EQ(table.Get(ha), nullptr) << "issued before the clear";
    // A clear moves the base on, here to 8 in a table of 4, so a handle given out earlier no
    // longer falls in the table's range.
    EXPECT_EQ(table.Base(), 8);
    const uint16_t again = table.Add(&a);
    EXPECT_NE(again, ha);
    EXPECT_EQ(table.Remove(&a), 0);
    EXPECT_TRUE(table.Empty());
    EXPECT_EQ(table.Get(again), nullptr);

    dc::tWwiseRegion record = Region("Cave", 1);
    WwiseRegionClient listed(&record, "listed");
    int stranger = 0;
    EXPECT_EQ(RegionClientOf(&listed), &listed);
    EXPECT_EQ(RegionClientOf(&stranger), nullptr) << "a registry value that is not a region";

    // The base grows by 128 with each clear. At 31872 the loop clears once more and stops at
    // 32000; the clear after it would pass that limit, so the base starts again at 128.
    HandleSlots<int, 128> regions;
    while (regions.Base() + 128 <= 32000) regions.Clear();
    regions.Clear();
    EXPECT_EQ(regions.Base(), 128) << "back to the size above 32000";
}

TEST(RegionClientTest, RegistersUnderItsNameReplacingAnEntryAndLeavesOnlyItsOwn) {
    testsupport::StartHashIdNodePool();
    NameRegistry registry;
    const uint64_t key = StringHash64NoCase("Cave_Reverb");
    int other = 0;
    ASSERT_TRUE(registry.AddHash(key, &other));
    dc::tWwiseRegion records[2] = {Region("Cave", 1), Region("Cave", 2)};
    // Both records want one key: client 0 replaces the entry for other and client 1 replaces
    // client 0, so only clients[1] is in the registry.
    records[0].Name = records[1].Name = "Cave_Reverb";
    dc::tLevelSound level{};
    level.Regions.Set(records, 2);
    {
        LevelSoundRegions regions(&level, &registry);
        ASSERT_EQ(regions.count, 2u);
        EXPECT_EQ(registry.Find(key), regions.clients[1]) << "each replaced the entry before it";
        delete regions.clients[0]; // no longer named: the entry stays
        // The last client fills the gap and the count drops, so the end of the scope does not
        // delete the freed client again.
        regions.clients[0] = regions.clients[--regions.count];
        EXPECT_EQ(registry.Find(key), regions.clients[0]);
    }
    EXPECT_FALSE(registry.ContainsHash(key)) << "removed while it named the client";

    level.Regions.Set(nullptr, 3);
    EXPECT_EQ(LevelSoundRegions(&level, &registry).count, 0u) << "an array that does not hold up";
}

class ListenerTest : public LevelTest {};

TEST_F(ListenerTest, AmbiencesOfTwoPrioritiesAndTheListenerPositions) {
    Register("Amb_Wind", 1);
    Register("Amb_Cave", 1);
    Register("Amb_Drip", 1);
    Room& cave = level_.AddRoom("Cave", {-10, -10, -10}, {10, 10, 10}, 1, "Cave");
    Room& yard = level_.AddRoom("Yard", {-10, -10, -10}, {10, 10, 10}, 2, "Yard");
    cave.region.Ambience = StringHash64NoCase("Amb_Cave");
    yard.region.Ambience = StringHash64NoCase("Amb_Wind");
    cave.weight = 0.5f;
    yard.weight = 0.4f;
    level_.ambienceKeys = {StringHash64NoCase("Amb_Drip")};
    // Static because the callback below captures nothing; it is cleared since it keeps its content
    // between runs.
    static std::map<std::string, float> volumes;
    volumes.clear();
    SpatialNeighbours n = Level::Neighbours();
    n.ambienceBedVolume = [](const SoundEventClient* e, float v) { volumes[e->name] = v; };
    SetSpatialNeighbours(n);
    PlaceListener({1, 2, 3});
    UpdateListener();
    EXPECT_FLOAT_EQ(volumes["Amb_Cave"], 0.5f);
    EXPECT_FLOAT_EQ(volumes["Amb_Wind"], 0.5f) << "0.4 / 0.4 x (1 - 0.5)";
    EXPECT_FLOAT_EQ(volumes["Amb_Drip"], 1.0f) << "a key no record names is an ambience volume";
    EXPECT_EQ(Listener().regions.count, 1u) << "the best priority stays";
    // Listener 1 gets the position with x negated, 1 becoming -1, while listener 0 keeps z at 3.
    const SoundPosition kit = test::Listener(1);
    EXPECT_EQ(kit.position.x, -1.0f);
    EXPECT_EQ(kit.orientationFront.z, -1.0f);
    EXPECT_EQ(test::Listener(0).position.z, 3.0f);

    cave.weight = 1.0f;
    volumes.clear();
    UpdateListener();
    EXPECT_FLOAT_EQ(volumes["Amb_Cave"], 1.0f);
    EXPECT_EQ(volumes.count("Amb_Wind"), 0u) << "priority 1 weights reached 1";
}

} // namespace
} // namespace sound::wwise::testing

namespace sound::wwise::testing {
namespace {

TEST_F(ListenerTest, AmbientBedsMergeEntriesOfOneAmbienceAndGuardAnEmptyOtherShare) {
    const SoundEventClient* caveBed = Register("Amb_Cave", 1);
    Register("Amb_Wind", 1);
    static std::map<std::string, float> volumes;
    volumes.clear();
    SpatialNeighbours n = Level::Neighbours();
    n.ambienceBedVolume = [](const SoundEventClient* e, float v) { volumes[e->name] = v; };
    SetSpatialNeighbours(n);

    dc::tWwiseRegion cave = Region("Cave", 1, StringHash64NoCase("Amb_Cave"));
    dc::tWwiseRegion caveToo = Region("CaveToo", 1, StringHash64NoCase("Amb_Cave"));
    dc::tWwiseRegion yard = Region("Yard", 2, StringHash64NoCase("Amb_Wind"));
    RegionStack stack;
    stack.entries[0] = {&cave, 0.7f, 0, nullptr};
    stack.entries[1] = {&caveToo, 0.6f, 0, nullptr};
    stack.entries[2] = {&yard, 0.3f, 0, nullptr};
    stack.count = 3;
    // Entries of one ambience add up before the cap: 0.7 + 0.6 = 1.3, sent as 1. Nothing then
    // remains for priority 2, and its bed gets no call at all.
    MixAmbientBeds(&stack);
    EXPECT_FLOAT_EQ(volumes["Amb_Cave"], 1.0f) << "0.7 + 0.6 capped";
    EXPECT_EQ(volumes.count("Amb_Wind"), 0u) << "its own priority already sums to 1";
    EXPECT_EQ(stack.entries[0].ambienceClient, caveBed) << "cached in the entry that made the item";
    EXPECT_EQ(stack.entries[1].ambienceClient, nullptr);

    volumes.clear();
    // Assigning whole entries also empties the ambienceClient that the first mix cached.
    stack.entries[0] = {&cave, 0.2f, 0, nullptr};
    stack.entries[1] = {&yard, 0.0f, 0, nullptr};
    stack.count = 2;
    // Priority 1 leaves 0.8, but the other weights sum to 0, and 0 / 0 would give NaN. The share
    // is sent as 0 instead; the at() below fails if no call came.
    MixAmbientBeds(&stack);
    EXPECT_FLOAT_EQ(volumes["Amb_Cave"], 0.2f);
    EXPECT_EQ(volumes.at("Amb_Wind"), 0.0f) << "no weight of other priorities: nothing to share out";
}

} // namespace
} // namespace sound::wwise::testing
