// Writes seed inputs of quest_map_records_fuzz into the folder named by its argument: a quest
// table with a main chain, an optional child, a labor and a self-listing quest, a map of two
// realms, three regions (with summaries) and five markers with coordinates, and their flag
// groups, every pointer written as the fuzz target's fix-up word (0x000A11CE in the high half,
// the offset below).
#include "framework/schema/schema_types.h"
#include "gameplay/quests/tests/record_arena.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using questtest::Id;

namespace {

void Token(dc::tMapToken& token, const char* name, uint8_t state) {
    token.uID = Id(name);
    token.InitState = state;
    token.LamsName = 7;
}

// Gives a quest one state trigger whose child list holds the given ids. Triggers is a list of
// pointers, so the trigger and the one-entry array that points to it are both taken from the
// arena; memory outside it would neither be copied into the seed nor have its pointer rewritten.
void Triggered(questtest::RecordArena& arena, dc::tQuestInfo* info,
               std::initializer_list<uint64_t> children) {
    auto* trigger = arena.New<dc::tQuestStateTrigger>();
    trigger->TriggerState = 2;
    arena.Fill(trigger->ChildList, children);
    auto** list = arena.New<dc::tQuestStateTrigger*>();
    list[0] = trigger;
    info->Triggers.Set(list, 1);
}

std::vector<uint8_t> Build(bool withMap) {
    questtest::RecordArena arena(16 << 10);
    // The order of these four allocations is the file layout. The fuzz target reads the table at
    // offset 0, the map at 16, the coordinates at 48 and the flag groups at 64, so nothing may be
    // allocated before or between them. Map and coordinates are made even without map content, to
    // hold their places.
    auto* table = arena.New<dc::tQuestTable>();
    auto* map = arena.New<dc::tMapInfo>();
    auto* coords = arena.New<dc::tMapCoordsInfo>();
    auto* groups = arena.New<dc::tStringFlags>(3);
    groups[0].Group = Id("Quest");
    arena.Fill(groups[0].Flags, {Id("MainQuest"), Id("Labor")});
    groups[1].Group = Id("Map");
    arena.Fill(groups[1].Flags, {Id("Shrine"), Id("Camp")});
    // This group gets a name but no flags, which puts a group with an unset flag list in the seed.
    groups[2].Group = Id("Loot");

    // Root lists Child and Child lists Leaf, a chain three deep. Child also lists "Nobody", an id
    // that matches no quest in the table, and Loop lists itself, so the seed reaches unresolved
    // children and cycles.
    const char* names[] = {"Root", "Child", "Leaf", "Labor_A", "Loop"};
    auto** list = arena.New<dc::tQuestInfo*>(5);
    for (int i = 0; i < 5; ++i) {
        list[i] = arena.New<dc::tQuestInfo>();
        list[i]->UniqueName = arena.Text(names[i]);
        list[i]->TitleLams = 100 + i;
    }
    table->QuestList.Set(list, 5);
    list[0]->Flag = Id("MainQuest");
    arena.Fill(list[0]->Markers, {Id("M1"), Id("M2")});
    list[2]->IsOptional = 1;
    list[3]->Flag = Id("Labor");
    // M2 is also one of Root's markers, so the lookup from marker to quest meets an id that two
    // quests claim.
    arena.Fill(list[3]->Markers, {Id("M2")});
    Triggered(arena, list[0], {Id("Child")});
    Triggered(arena, list[1], {Id("Leaf"), Id("Nobody")});
    Triggered(arena, list[4], {Id("Loop")});

    if (withMap) {
        auto* realms = arena.New<dc::tRealm>(2);
        map->Realms.Set(realms, 2);
        Token(realms[0], "Realm_A", 1);
        Token(realms[1], "Realm_B", 0);
        auto* regions = arena.New<dc::tRegion>(3);
        realms[0].Regions.Set(regions, 2);
        realms[1].Regions.Set(regions + 2, 1);
        const char* regionNames[] = {"R1", "R2", "R3"};
        auto* markers = arena.New<dc::tMarker>(5);
        // Bounds of each region's run in the shared marker array: region i owns markers firsts[i]
        // up to, but not including, firsts[i + 1]. R1 gets M1 and M2, R2 gets M3, and R3 gets M4
        // and M5 (5 - 3 = 2). The last entry must equal the marker count.
        const uint32_t firsts[] = {0, 2, 3, 5};
        for (int i = 0; i < 3; ++i) {
            Token(regions[i], regionNames[i], 0);
            regions[i].PowerLevel = int16_t(i * 4);
            regions[i].Markers.Set(markers + firsts[i], firsts[i + 1] - firsts[i]);
            // W1 is listed by all three regions, so one package hash has several possible owners;
            // the second hash (0, 1 or 2) differs for each region.
            arena.Fill(regions[i].Wads, {Id("W1"), uint64_t(i)});
        }
        // R1 lists three quest summaries, one per discovery kind; R3 repeats the second.
        auto* summaries = arena.New<dc::tQuestSummary>(3);
        const char* summaryNames[] = {"SideQuests", "Dungeons", "Artifacts"};
        for (int i = 0; i < 3; ++i) {
            summaries[i].Name = arena.Text(summaryNames[i]);
            summaries[i].LamsName = 300 + i;
            summaries[i].Discovery = uint8_t(i);
            auto** questNames = arena.New<const char*>(2);
            // The quest pairs are Root and Labor_A, Child and Labor_A, then Leaf and "Nobody", so
            // the last summary names a quest that is not in the table.
            questNames[0] = list[i]->UniqueName;
            questNames[1] = arena.Text(i == 2 ? "Nobody" : "Labor_A");
            summaries[i].Quests.Set(questNames, 2);
        }
        list[0]->ProgressGoal = 3;
        auto** r1Summaries = arena.New<dc::tSummary*>(3);
        for (int i = 0; i < 3; ++i) r1Summaries[i] = &summaries[i];
        regions[0].Summary.Set(r1Summaries, 3);
        regions[2].Summary.Set(r1Summaries + 1, 1);
        const char* markerNames[] = {"M1", "M2", "M3", "M4", "M5"};
        for (int i = 0; i < 5; ++i) {
            Token(markers[i], markerNames[i], uint8_t(i % 3));
            arena.Fill(markers[i].Flags, {Id(i % 2 ? "Camp" : "Shrine")});
        }
        auto* places = arena.New<dc::tMapCoords>(3);
        coords->Coordinates.Set(places, 3);
        for (int i = 0; i < 3; ++i) {
            // Indices 0, 2 and 4 give places to M1, M3 and M5; M2 and M4 have no coordinates
            // record.
            places[i].uID = Id(markerNames[i * 2]);
            places[i].WadName = arena.Text("level_a");
            places[i].Position.X.bits = 0x3C00;
            places[i].ForwardDir.Z.bits = 0x7C00;
        }
    }

    std::vector<uint8_t> bytes(arena.Base(), arena.Base() + arena.Used());
    const uintptr_t begin = reinterpret_cast<uintptr_t>(arena.Base());
    // Arena addresses mean nothing in another process, so each aligned word that holds an address
    // inside the used range becomes the fix-up mark plus an offset. A pointer to begin + 0x40 is
    // written as 0x000A11CE00000040. The scan steps by 8 bytes and so relies on pointers lying at
    // multiples of 8 from the arena's start.
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, &bytes[at], 8);
        if (word < begin || word >= begin + arena.Used()) continue;
        word = (uint64_t(0x000A11CE) << 32) | (word - begin);
        std::memcpy(&bytes[at], &word, 8);
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // The first pass writes the seed with quests alone, the second adds the map.
    for (int withMap = 0; withMap < 2; ++withMap) {
        const std::vector<uint8_t> bytes = Build(withMap != 0);
        const std::string path = std::string(argv[1]) + (withMap ? "/quests_and_map" : "/quests");
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return 1;
        std::fclose(file);
    }
    return 0;
}
