// The point-of-interest finders' type lists (how names split at ':' and how an advertisement
// passes each match mode), the bounded nearest list and the nearest-first selection with its
// limit of 25.
#include "lua/api/ai/lua_poi.h"

#include "nav/wyp_poi_client.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

POITypeList Only(const char* text) {
    POITypeList list;
    EXPECT_TRUE(POITypeList_Parse(text, &list)) << text;
    return list;
}

POITypeList Listed(std::initializer_list<const char*> names, POITypeList::Mode mode) {
    POITypeList list;
    list.mode = mode;
    for (const char* name : names) EXPECT_TRUE(list.Add(name, int32_t(std::strlen(name))));
    return list;
}

TEST(POITypes, AdvertisementsPassTheirModesByTheirColonSeparatedNames) {
    struct Case {
        POITypeList types;
        const char* advertisement;
        bool passes;
    };
    const POITypeList ab = Only("A:B");
    const POITypeList all = Listed({"A", "B"}, POITypeList::kMatchAll);
    const POITypeList any = Listed({"A", "B"}, POITypeList::kMatchAny);
    const Case cases[] = {
        {ab, "A:B", true},
        {ab, "b:a", true},
        {ab, "A::B", true}, // a run of ':' is one separator
        {ab, "A:B:C", false},
        {ab, "A", false},
        {ab, "A:A", false},
        {Only("A"), "A:", false}, // a trailing ':' gives a second, empty name
        {Only("A:"), "A:", true},
        {Only("::A"), "A", true}, // a leading run is skipped
        {Only(""), "Anything", true},
        {Only(""), "", false}, // an empty advertisement never passes a filtered search
        {all, "A", false},
        {all, "A:B:C", true},
        {all, "", false},
        {any, "C:B", true},
        {any, "C", false},
        {Listed({}, POITypeList::kMatchAny), "C", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(POI_Matches(c.advertisement, c.types), c.passes)
            << "'" << c.advertisement << "' mode " << int(c.types.mode) << " names " << c.types.count;
    POITypeList everything;
    everything.filtered = false;
    EXPECT_TRUE(POI_Matches("", everything));
}

TEST(POITypes, AListKeepsSixteenNamesAndFiveHundredTwelveBytes) {
    POITypeList list;
    std::string many;
    for (int i = 0; i < 20; ++i) many += "T" + std::to_string(i) + ":";
    EXPECT_FALSE(POITypeList_Parse(many.c_str(), &list)) << "names were dropped";
    EXPECT_EQ(list.count, 16);
    const std::string longName(300, 'x');
    EXPECT_FALSE(POITypeList_Parse((longName + ":" + longName).c_str(), &list));
    EXPECT_EQ(list.count, 1) << "the second would pass 512 bytes";
}

// Distinct stand-ins for points: the list never reads through them.
wypLuaPOIClient* Fake(int i) {
    return reinterpret_cast<wypLuaPOIClient*>(uintptr_t(0x1000 + 16 * i));
}

TEST(POINearest, ThirtyOfferedFarthestFirstLeaveTheTwentyFiveNearest) {
    POINearestList list;
    list.Reset();
    for (int d = 30; d >= 1; --d) list.Offer(Fake(d), float(d));
    ASSERT_EQ(list.count, 25);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(list.entries[i].distance, float(25 - i)) << i; // 25 first
        EXPECT_EQ(list.entries[i].point, Fake(25 - i));
        EXPECT_EQ(list.entries[i].spare, 0u);
    }
    wypLuaPOIClient* out[kPOIFindLimit];
    ASSERT_EQ(list.NearestFirst(out), 25);
    EXPECT_EQ(out[0], Fake(1));
    EXPECT_EQ(out[24], Fake(25));
    // Offered nearest first, a full list refuses every farther one.
    POINearestList rising;
    rising.Reset();
    for (int d = 1; d <= 30; ++d) EXPECT_EQ(rising.Offer(Fake(d), float(d)), d <= 25) << d;
    EXPECT_EQ(rising.entries[0].point, Fake(25));
}

TEST(POINearest, TiesKeepTheEarlierOfferedNearerTheFrontAndAFullListTakesOnlyNearer) {
    POINearestList list;
    list.Reset();
    list.Offer(Fake(1), 5.0f);
    list.Offer(Fake(2), 3.0f);
    list.Offer(Fake(3), 5.0f);
    list.Offer(Fake(4), 3.0f);
    const wypLuaPOIClient* order[] = {Fake(1), Fake(3), Fake(2), Fake(4)};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list.entries[i].point, order[i]) << i;

    for (int i = 5; i <= 25; ++i) list.Offer(Fake(i), 1.0f);
    ASSERT_EQ(list.count, 25);
    EXPECT_FALSE(list.Offer(Fake(26), 5.0f)) << "as far as the farthest: dropped";
    EXPECT_TRUE(list.Offer(Fake(27), 4.0f));
    EXPECT_EQ(list.entries[0].point, Fake(3)) << "the farthest, first offered, went";
    EXPECT_EQ(list.entries[1].point, Fake(27));

    list.Reset();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.entries[0].point, Fake(3)) << "a reset leaves the entries";
    list.Clear();
    EXPECT_EQ(list.count, 0);
    for (const POINearestList::Entry& e : list.entries)
        EXPECT_TRUE(e.point == nullptr && e.distance == 0.0f && e.spare == 0u);
}

TEST(POIFind, KeepsTheTwentyFiveNearestWithLaterPointsFirstAmongEqualDistances) {
    std::vector<std::unique_ptr<wypLuaPOIClient>> made;
    std::vector<wypLuaPOIClient*> points;
    for (int i = 0; i < 30; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "P%d", i);
        made.push_back(std::make_unique<wypLuaPOIClient>(nullptr, name));
        std::snprintf(made.back()->advertisedTags, sizeof made.back()->advertisedTags, "%s",
                      i % 2 ? "Sit" : "");
        points.push_back(made.back().get());
    }
    POITypeList all;
    all.filtered = false;
    wypLuaPOIClient* out[kPOIFindLimit];
    // Without a distance test every point is at distance 0: the full list takes none after the
    // 25th, and of those kept the last met come first.
    ASSERT_EQ(POI_FindNearest(points.data(), 30, Vec4_Set(0, 0, 0, 1), 0.0f, all, out), 25);
    EXPECT_STREQ(out[0]->pointName, "P24");
    EXPECT_STREQ(out[24]->pointName, "P0");
    // The ownerless points stand at the origin: 3 m away none is within 2 m.
    EXPECT_EQ(POI_FindNearest(points.data(), 30, Vec4_Set(3, 0, 0, 1), 2.0f, all, out), 0);
    EXPECT_EQ(POI_FindNearest(points.data(), 30, Vec4_Set(1, 0, 0, 1), 2.0f, Only("sit"), out), 15);
}

} // namespace
