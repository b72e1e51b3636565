// The map fixture: 2 realms, 3 regions, 5 markers. Realm A holds R1 (M1, M2) and R2 (M3), realm
// B holds R3 (M4, M5). Wads: R1 lists W1 and W2, R2 lists W2 again and R3 lists hash 0.
// Coordinates: M1 once, M2 none, M3 twice (the first counts), M4, M5, and a record for realm A
// (only markers take coordinates). Map flags "Shrine" 0, "Camp" 1, "Boss" 2. Fast travel: M1 to
// "Travel_1", M4 to "Travel_Missing".
#pragma once

#include "framework/schema/schema_types.h"
#include "gameplay/flags/flag_registry.h"
#include "gameplay/quests/tests/record_arena.h"
#include "gameplay/quests/world_map.h"

#include <vector>

namespace questtest {

// The info and coords pointers and the registry's names all lie in the arena, and Source hands out
// the address of the registry member. The fixture therefore has to stay in place for as long as a
// map built from it is in use.
struct MapFixture {
    RecordArena arena;
    dc::tMapInfo* info = nullptr;
    dc::tMapCoordsInfo* coords = nullptr;
    FlagRegistry registry;

    // The description id is the name id plus one, so Marker_1 with 111 has description 112, the
    // same number as Marker_2's name.
    static void Token(dc::tMapToken& token, const char* name, uint8_t initState, int32_t lams) {
        token.uID = Id(name);
        token.InitState = initState;
        token.LamsName = lams;
        token.LamsDescription = lams + 1;
    }
    // Takes raw half-float bits without converting them, so that tests can feed patterns such as
    // 0x7C00 which a conversion from float would not give for 65536.
    static void Half3(dc::tVector3& v, uint16_t x, uint16_t y, uint16_t z) {
        v.X.bits = x;
        v.Y.bits = y;
        v.Z.bits = z;
    }
    // Records share y, z and the forward direction; x and the wad name tell which record a marker
    // took.
    void Coord(dc::tMapCoords& c, const char* name, const char* wad, uint16_t x) {
        c.uID = Id(name);
        c.WadName = arena.Text(wad);
        Half3(c.Position, x, 0x4000, 0xBC00); // (x, 2, -1)
        Half3(c.ForwardDir, 0x3C00, 0, 0);
    }

    MapFixture() {
        uint64_t* names = arena.New<uint64_t>(3);
        names[0] = Id("Shrine");
        names[1] = Id("Camp");
        names[2] = Id("Boss");
        // A flag's index is its place in this array, so reordering the names changes the indices
        // tests expect.
        registry = {Id("Map"), names, 3};

        info = arena.New<dc::tMapInfo>();
        auto* realms = arena.New<dc::tRealm>(2);
        // The list is set before the realms are filled in, and later lines keep writing through
        // the same pointer. This works because the list refers to the arena's array.
        info->Realms.Set(realms, 2);
        Token(realms[0], "Realm_A", 1, 100);
        Token(realms[1], "Realm_B", 0, 200);

        auto* regionsA = arena.New<dc::tRegion>(2);
        realms[0].Regions.Set(regionsA, 2);
        auto* regionsB = arena.New<dc::tRegion>(1);
        realms[1].Regions.Set(regionsB, 1);
        Token(regionsA[0], "Region_1", 0, 110);
        regionsA[0].PowerLevel = 5;
        Token(regionsA[1], "Region_2", 0, 120);
        Token(regionsB[0], "Region_3", 1, 210);
        regionsB[0].PowerLevel = 9;
        arena.Fill(regionsA[0].Wads, {Id("W1"), Id("W2")});
        arena.Fill(regionsA[1].Wads, {Id("W2")});
        // A zero hash in a list of its own, so Region_3 names no real wad.
        arena.Fill(regionsB[0].Wads, {uint64_t(0)});

        auto* m1 = arena.New<dc::tMarker>(2);
        regionsA[0].Markers.Set(m1, 2);
        auto* m3 = arena.New<dc::tMarker>(1);
        regionsA[1].Markers.Set(m3, 1);
        auto* m4 = arena.New<dc::tMarker>(2);
        regionsB[0].Markers.Set(m4, 2);
        Token(m1[0], "Marker_1", 0, 111);
        Token(m1[1], "Marker_2", 0, 112);
        Token(m3[0], "Marker_3", 2, 121);
        Token(m4[0], "Marker_4", 0, 211);
        Token(m4[1], "Marker_5", 0, 212);
        m1[0].FastTravel = Id("Travel_1");
        m4[0].FastTravel = Id("Travel_Missing");
        // The radius and offsets are exact in binary (12.5, -1, 0.25), so they can be compared
        // without a tolerance.
        m1[0].Priority = 3;
        m1[0].Radius = 12.5f;
        m1[0].OffsetX = -1.0f;
        m1[0].OffsetY = 0.25f;
        arena.Fill(m1[0].Flags, {Id("Shrine")});
        // The second name is not among the registry's three, so this marker mixes a known flag
        // with an unknown one.
        arena.Fill(m1[1].Flags, {Id("Camp"), Id("NotAMapFlag")});
        arena.Fill(m4[0].Flags, {Id("Shrine"), Id("Boss")});

        coords = arena.New<dc::tMapCoordsInfo>();
        auto* c = arena.New<dc::tMapCoords>(6);
        // The count has to match the records written below, both Marker_3 entries included.
        coords->Coordinates.Set(c, 6);
        Coord(c[0], "Marker_3", "level_first", 0x3C00);  // 1.0
        Coord(c[1], "Marker_3", "level_second", 0x4200); // 3.0, never used
        // The fast rule gives exponent field 31 no special meaning: 2^(31 - 15) = 65536, where
        // IEEE half precision would read infinity.
        Coord(c[2], "Marker_1", "level_m1", 0x7C00);     // 65536.0 by the fast rule
        Coord(c[3], "Realm_A", "level_realm", 0x3C00);
        Coord(c[4], "Marker_4", "level_m4", 0x3800); // 0.5
        // In IEEE half precision this pattern is 2^-24, so it shows how the conversion treats an
        // exponent field of zero.
        Coord(c[5], "Marker_5", "level_m5", 0x0001); // the smallest subnormal
    }

    /// A quest summary over the named quests.
    dc::tSummary* Summary(const char* name, uint8_t discovery, int32_t lams,
                          const std::vector<const char*>& questNames) {
        auto* summary = arena.New<dc::tQuestSummary>();
        // The caller gets a base pointer, so this tag is what tells a reader that the record is a
        // tQuestSummary; it must agree with the type allocated above.
        summary->Type = kSummaryQuest;
        summary->Name = arena.Text(name);
        summary->Discovery = discovery;
        summary->LamsName = lams;
        std::vector<const char*> texts;
        for (const char* quest : questNames) texts.push_back(arena.Text(quest));
        // The vector of texts dies with this call, so the list the record keeps is a second array
        // in the arena.
        auto** list = arena.New<const char*>(uint32_t(texts.size()));
        for (size_t i = 0; i < texts.size(); ++i) list[i] = texts[i];
        summary->Quests.Set(list, uint32_t(texts.size()));
        return summary;
    }
    // Takes the arena as a parameter so that it also serves regions that do not belong to a
    // MapFixture. The array holds pointers, so the summaries themselves must live as long as the
    // region.
    static void Summaries(RecordArena& arena, dc::tRegion& region,
                          std::initializer_list<dc::tSummary*> list) {
        auto** at = arena.New<dc::tSummary*>(uint32_t(list.size()));
        uint32_t i = 0;
        for (dc::tSummary* summary : list) at[i++] = summary;
        region.Summary.Set(at, uint32_t(list.size()));
    }
    void Summaries(dc::tRegion& region, std::initializer_list<dc::tSummary*> list) {
        Summaries(arena, region, list);
    }
    /// The first region (Region_1).
    dc::tRegion& FirstRegion() { return info->Realms.Data()[0].Regions.Data()[0]; }

    // Map and coordinates come from one arena, so both views are the same. The heap stays the
    // caller's choice.
    WorldMapSource Source(HeapZone* heap) const {
        WorldMapSource source;
        source.map = info;
        source.mapView = arena.View();
        source.coords = coords;
        source.coordsView = arena.View();
        source.registry = &registry;
        source.heap = heap;
        return source;
    }
};

} // namespace questtest
