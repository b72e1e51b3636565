// Writes seed inputs of compass_graph_fuzz into the folder named by its argument: the fuzz
// target's arena layout with every record reached through fix-up words (0x000A11CE in the high
// half, the arena offset in the low half): settings with realms, an always-loaded region and a
// multi-realm marker, four map coordinates, four helpers (ground, water, gateway, other), eight
// edges and an icon class; the player's position in the last 16 bytes.
#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Combined with an arena offset below 2^32, this gives a word the fuzz target recognises by its
// high half: offset 3100 becomes a pointer to arena + 3100.
constexpr uint64_t kTag = 0x000A11CEull << 32;

// The image starts zero-filled, so a field that Make leaves alone reads as 0 or null. The helpers
// check no bounds: records and texts must end before byte 4080, where the player's position
// begins.
struct Seed {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4096, 0);
    template <class T> T* At(size_t offset) { return reinterpret_cast<T*>(bytes.data() + offset); }
    // `at` must be a multiple of 8, because the fuzz target looks for fix-up words only at 8-byte
    // steps.
    void Pointer(size_t at, size_t target) {
        const uint64_t word = kTag | target;
        std::memcpy(bytes.data() + at, &word, 8);
    }
    // An array header takes 16 bytes: the pointer, a 32-bit count at +8 and 4 bytes left at zero.
    // That is why the headers at 800, 816 and 832 can sit back to back.
    void Array(size_t at, size_t target, uint32_t count) {
        Pointer(at, target);
        std::memcpy(bytes.data() + at + 8, &count, 4);
    }
    void Text(size_t at, const char* text) { std::memcpy(bytes.data() + at, text, std::strlen(text) + 1); }
};

uint64_t Id(const char* name) {
    return StringHash64NoCase(name);
}

void Position(dc::tVector3& v, float x, float y, float z) {
    v.X.bits = HalfFromFloat(x);
    v.Y.bits = HalfFromFloat(y);
    v.Z.bits = HalfFromFloat(z);
}

// Builds the chain C0, H0, C1, H1, C2, H2, C3, H3, with x rising by 10 from 0 to 70. closedLoop
// adds the edge from H3 to C0, which turns the chain into a ring.
Seed Make(bool closedLoop) {
    Seed s;
    auto* g = s.At<dc::tCompassGlobals>(0);
    g->DefaultIconClass = Id("Class");
    g->InWorldMarkerIconsVisibleWithinRadius = 50.0f;
    g->DirectModeTargetAdvanceRadius = 4.0f;
    g->DirectModeTargetPositionLerpSpeed = 1.0f;
    g->AdvanceRadiusMultipliers = {1, 1, 1, 1};
    g->LerpSpeedMultipliers = {1, 1, 1, 1};
    g->FuzzRadius = 2.0f;
    g->FuzzType = 1;
    g->EdgeCapLength = 3.0f;
    g->WantStraightPathDetection = 1;
    g->StraightPathDetectionRadius = 2.0f;
    g->StraightPathDetectionRadiusMultAt100m = 2.0f;
    g->MaximumEdgeLengthForOpenArea = 30.0f;
    g->CentralRealmTravelPoint = Id("C0");
    g->CurrentPathBias = {1, 1, 1, 1};
    s.Pointer(offsetof(dc::tCompassGlobals, CurrentRealmVariable), 3100);
    s.Text(3100, "CurrentRealm");
    s.Array(offsetof(dc::tCompassGlobals, RealmToVariableMapping), 3000, 2);
    *s.At<uint64_t>(3000) = Id("Realm_A");
    *s.At<uint64_t>(3008) = Id("Realm_B");
    s.Array(offsetof(dc::tCompassGlobals, AlwaysLoadedRegions), 3016, 1);
    *s.At<uint64_t>(3016) = Id("Region_A");
    // Each slot is 16 bytes. The first has its pointer at 3200 and its key at 3208; the second, at
    // 3216, keeps a null pointer and gets an all-ones key at 3224.
    s.Array(offsetof(dc::tCompassGlobals, MultiRealmMarkers), 3200, 2); // map slots {helper, key}
    s.Pointer(3200, 3300);
    *s.At<uint64_t>(3208) = Id("C1");
    *s.At<uint64_t>(3224) = ~uint64_t(0);
    // The ids are C2, H2, C2, so the list holds a duplicate and mixes a coordinate with a helper.
    s.Array(3300, 3400, 3);
    for (int i = 0; i < 3; ++i) *s.At<uint64_t>(3400 + 8 * i) = Id(i == 1 ? "H2" : "C2");

    // The blocks must not overlap: coordinates fill 1000 to 1159 and helpers 1200 to 1359 at 40
    // bytes each, and nine edges of 16 bytes end at 1543, below the texts at 2000.
    s.Array(800, 1000, 4); // coordinates
    s.Array(816, 1200, 4); // helpers
    s.Array(832, 1400, closedLoop ? 9 : 8);
    auto* icon = s.At<dc::tCompassIconClass>(848);
    icon->IconName = Id("icon");
    icon->IsMainQuest = 1;
    s.Text(2000, "WAD_level_a");
    s.Text(2016, "WAD");
    const char* helperTypes[] = {"Ground", "Water", "Gateway", "Bridge"};
    for (int i = 0; i < 4; ++i) {
        auto* c = s.At<dc::tMapCoords>(1000 + 40 * i);
        c->uID = Id(("C" + std::to_string(i)).c_str());
        // C3 gets the text "WAD", with no level name after it, while the other coordinates name
        // the level.
        s.Pointer(1000 + 40 * i + 8, i == 3 ? 2016 : 2000);
        Position(c->Position, float(i) * 20.0f, 0, 0);
        c->AdvanceRadiusMultiplier = 1.0f;
        c->OverrideFuzzRadius = -1.0f;
        c->InWorldMarkerDistance = float(i) * 5.0f;
        auto* h = s.At<dc::tCompassHelper>(1200 + 40 * i);
        h->uID = Id(("H" + std::to_string(i)).c_str());
        s.Pointer(1200 + 40 * i + 8, 2000);
        Position(h->Position, float(i) * 20.0f + 10.0f, 0, 5);
        h->Type = Id(helperTypes[i]);
        h->AdvanceRadiusMultiplier = i == 2 ? 0.5f : 1.0f;
        h->OverrideFuzzRadius = -1.0f;
    }
    // "Nowhere" has no record, so both seeds carry an edge with an end that matches no node.
    const char* ends[][2] = {{"C0", "H0"}, {"H0", "C1"}, {"C1", "H1"},      {"H1", "C2"}, {"C2", "H2"},
                             {"H2", "C3"}, {"C3", "H3"}, {"H3", "Nowhere"}, {"H3", "C0"}};
    for (int i = 0; i < (closedLoop ? 9 : 8); ++i) {
        *s.At<uint64_t>(1400 + 16 * i) = Id(ends[i][0]);
        *s.At<uint64_t>(1400 + 16 * i + 8) = Id(ends[i][1]);
    }
    // The point lies between H0 at (10, 0, 5) and C1 at (20, 0, 0). The target copies only the
    // first 12 of these 16 bytes.
    const float player[4] = {12.0f, 0.0f, 3.0f, 0.0f};
    std::memcpy(s.bytes.data() + s.bytes.size() - 16, player, 16);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    for (bool loop : {false, true}) {
        const std::string path = std::string(argv[1]) + (loop ? "/loop" : "/strip");
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return 1;
        const Seed seed = Make(loop);
        std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), file);
        std::fclose(file);
    }
    return 0;
}
