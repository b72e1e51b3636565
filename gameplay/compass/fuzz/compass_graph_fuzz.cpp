// libFuzzer target of the guidance graph's package readers. The input is laid out in one
// package arena: "COMPASS_GLOBALS" at 0, "MAP_COORDS_PERM_DATA" at 800, the helpers at 816,
// the edges at 832 and an icon class at 848. A word whose high half is 0x000A11CE becomes a
// pointer to arena + its low half (the loader's fix-up), so the fuzzer reaches every nested
// array and text; any other pointer must be refused by the package checks. The graph is built,
// the player located at a point taken from the input, markers shown and every guide mode run.
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameplay/compass/compass_globals.h"
#include "gameplay/compass/compass_graph.h"
#include "gameplay/compass/compass_host.h"
#include "gameplay/compass/compass_system.h"
#include "gameplay/compass/compass_update.h"
#include "gameplay/quests/tests/record_arena.h"
#include "gameplay/quests/world_map.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

void Quiet(const char*) {}

constexpr uint64_t kFixupTag = 0x000A11CE;
constexpr size_t kArenaBytes = 16 << 10;

questtest::RecordArena* g_arena = nullptr;
CompassPlayer g_player;

const void* FindAsset(uint64_t hash, int32_t) {
    static const uint64_t globals = StringHash64NoCase(kCompassGlobalsAsset);
    static const uint64_t coords = StringHash64NoCase(kMapCoordsAsset);
    static const uint64_t helpers = StringHash64NoCase(kCompassHelperAsset);
    static const uint64_t edges = StringHash64NoCase(kCompassEdgeAsset);
    const uint8_t* base = g_arena->Base();
    if (hash == globals) return base;
    if (hash == coords) return base + 800;
    if (hash == helpers) return base + 816;
    if (hash == edges) return base + 832;
    return base + 848; // every icon class
}

float Finite(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet), true);
    (void)ready;
    static questtest::RecordArena arena(kArenaBytes);
    g_arena = &arena;
    if (size < 16 || size > kArenaBytes) return 0;
    uint8_t* base = arena.Base();
    std::memset(base, 0, kArenaBytes);
    std::memcpy(base, data, size);
    for (size_t at = 0; at + 8 <= size; at += 8) {
        uint64_t word;
        std::memcpy(&word, base + at, 8);
        if (word >> 32 != kFixupTag) continue;
        const uint64_t offset = word & 0xFFFFFFFF;
        const uint64_t pointer = reinterpret_cast<uint64_t>(base + offset % kArenaBytes);
        std::memcpy(base + at, &pointer, 8);
    }
    std::memcpy(g_player.position, data + size - 16, 12);
    for (int i = 0; i < 3; ++i) g_player.position[i] = Finite(g_player.position[i]);

    CompassHost& host = Compass_Host();
    host = CompassHost{};
    host.findAsset = &FindAsset;
    host.viewOf = [](const void*) { return g_arena->View(); };
    host.getPlayer = [](CompassPlayer* out) {
        *out = g_player;
        return true;
    };
    host.forEachActiveWad = [](void (*visit)(void*, const char*), void* context) {
        visit(context, "level_a");
    };
    host.readLevelByte = [](const char*, int8_t* out) {
        *out = static_cast<int8_t>(g_arena->Base()[7]);
        return true;
    };

    CompassSystem& compass = CompassSystem::Instance();
    compass.Construct();
    Compass_ApplyGlobals();
    const CompassGraphStats stats = CompassGraph_Build();
    if (stats.neighbours > kCompassNeighbourCapacity || compass.neighbourCount > kCompassNeighbourCapacity)
        __builtin_trap();
    compass.Show();

    // Markers: the first ids of the coordinates and helpers that became nodes.
    uint32_t shown = 0;
    for (const auto& it : compass.nodes.dictionary) {
        if (shown++ >= 14) break;
        compass.ShowMarker(it.KeyOf(), shown % 3 == 0 ? 0 : StringHash64NoCase("Class"));
    }
    for (int32_t mode : {0, 1, 2, 7}) {
        Compass_SetGuidanceMode(mode);
        Compass_UpdateFrame();
        for (const auto& it : compass.markers.dictionary) {
            const CompassMarker& m = *it.ValueOf();
            if (m.pathLength < 0 || m.pathLength > int32_t(kCompassPathCapacity)) __builtin_trap();
            Compass_SmoothDisplayPoint(*it.ValueOf(), 1.0f / 60.0f);
        }
    }
    uint64_t path[kCompassPathCapacity];
    auto first = compass.nodes.dictionary.begin();
    if (first != compass.nodes.dictionary.end()) {
        const int32_t length =
            compass.search.Run(path, int32_t(kCompassPathCapacity), first.KeyOf(), compass.edge[1]);
        if (length > int32_t(kCompassPathCapacity) || length < -2) __builtin_trap();
    }
    for (const auto& it : compass.nodes.dictionary) CompassGraph_SetGatewayOpen(it.KeyOf(), false);
    Compass_UpdateFrame();
    compass.Reset();
    Compass_ReleaseGlobals();
    host = CompassHost{};
    return 0;
}
