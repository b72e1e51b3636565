// libFuzzer target of the wave encounter definitions a level package gives: up to four waves with
// signed counts, zero or huge weights, empty template and point lists and spawn-point sets in each
// choice mode, started and run for up to 200 frames with enemies removed as the bytes say. The
// world places every enemy and answers every point; nothing may hang, overrun or count below 0.
// Then the encounter is saved and read back, the rest of the bytes are read as a foreign saved
// section, and it runs on: a read may fail but never leaves counts out of their bounds. Every
// input runs twice, with the update's early out on and off, and both runs must match frame for
// frame.
#include "core/system/save_bit_stream.h"
#include "core/text/string_hash.h"
#include "gameplay/ai/encounter/wave_random.h"
#include "gameplay/ai/waves/wave_encounter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
        return v;
    }
    float Float() { return float(Byte()) / 16.0f; }
};

char g_creatures[256];
int32_t g_made = 0;
char g_points[4];
const char* const kPointNames[4] = {"P0", "P1", "P2", "P3"};
const char* const kCreatureNames[2] = {"Guard", "Archer"};
const WaveEncounterDefinition* g_definition = nullptr;
char g_entity;
constexpr uint32_t kLevel = 3;

// What a frame left: the enemies made and every wave's counters.
void Record(std::vector<int64_t>* trace) {
    trace->push_back(g_made);
    for (const WaveEncounter* e = WaveEncounter_First(); e != nullptr; e = e->next) {
        trace->push_back(e->finishedWaves);
        for (const WaveState* w = e->firstWave; w != nullptr; w = w->next) {
            uint32_t due = 0, accumulator = 0;
            std::memcpy(&due, &w->nextSpawnTime, sizeof due);
            std::memcpy(&accumulator, &w->accumulator, sizeof accumulator);
            for (const int64_t v :
                 {int64_t(w->state), int64_t(w->spawned), int64_t(w->alive), int64_t(w->phaseTarget),
                  int64_t(w->released), int64_t(due), int64_t(accumulator)})
                trace->push_back(v);
        }
    }
}

void CheckCounts(const WaveEncounter* e) {
    if (e == nullptr) return;
    if (!(e->elapsed >= 0.0f) || e->finishedWaves > e->definition->waveCount) std::abort();
    for (const WaveState* w = e->firstWave; w != nullptr; w = w->next)
        if (w->alive < 0 || w->spawned < w->alive || w->state < kWaveWaiting || w->state > kWaveDone ||
            !(w->accumulator >= 0.0f))
            std::abort();
}

WaveWorld World() {
    WaveWorld w{};
    w.findDefinition = [](void*, uint64_t) { return g_definition; };
    w.entitiesNamed = [](void*, const char* name, void** out, int32_t capacity) {
        for (int i = 0; i < 4; ++i)
            if (std::strcmp(name, kPointNames[i]) == 0 && capacity > 0) {
                out[0] = &g_points[i];
                return 1;
            }
        return 0;
    };
    w.pointFacts = [](void* point, WavePointFacts* out) {
        out->world = Mat44_Identity();
        out->entityId = int32_t(static_cast<char*>(point) - g_points);
        return true;
    };
    w.creatureNames = [](void*, const char* const** names) {
        *names = kCreatureNames;
        return 2;
    };
    w.playerPosition = [](float out[3]) {
        out[0] = out[1] = out[2] = 0.0f;
        return true;
    };
    w.rayDown = [](const float*, const float* to, float hit[3]) {
        std::memcpy(hit, to, 3 * sizeof(float));
        return true;
    };
    w.respawn = [](void*, const WaveSpawnRequest&) -> void* {
        return g_made < 256 ? &g_creatures[g_made++] : nullptr;
    };
    w.ranmar = [] { return 0.25f; };
    w.levelOf = [](void*) { return kLevel; };
    w.entityNumber = [](void* entity) { return entity == &g_entity ? 5 : -1; };
    w.entityByNumber = [](uint32_t level, int32_t number) -> void* {
        return level == kLevel && number == 5 ? &g_entity : nullptr;
    };
    return w;
}

void Run(const uint8_t* data, size_t size, bool earlyOut, std::vector<int64_t>* trace) {
    Reader in{data, size};
    static const WaveWorld world = World();
    WaveEncounter_Init(&world);
    WaveEncounter_SetEarlyOut(earlyOut);
    // The spawner's reset seeds its draws from the clock's second: both runs of an input start
    // from one seed, or a second passing between them would part their traces.
    WaveGen_SetSeed(1);
    g_made = 0;

    WaveSpawnPoint points[4];
    for (int i = 0; i < 4; ++i) points[i] = {kPointNames[i], in.Byte(), in.Byte(), {}};
    WaveSpawnPointSet set{};
    set.choiceMode = in.Byte() % 4;
    set.points = points;
    set.pointCount = in.Byte() % 5;
    WaveSpawnGroup groups[3];
    const WaveSpawnGroup* groupList[3];
    for (int i = 0; i < 3; ++i) {
        groups[i] = WaveSpawnGroup{};
        groups[i].mode = in.Byte() % 3;
        groups[i].set = (in.Byte() & 1) != 0 ? &set : nullptr;
        groups[i].weight = in.Word();
        groups[i].minRadius = in.Float();
        groups[i].maxRadius = in.Float();
        groupList[i] = &groups[i];
    }
    uint64_t templates[3] = {1, 2, 3};
    WaveDefinition waves[4];
    const uint32_t waveCount = in.Byte() % 5;
    for (uint32_t i = 0; i < waveCount; ++i) {
        WaveDefinition& d = waves[i];
        d = WaveDefinition{};
        d.templates = templates;
        d.templateCount = in.Byte() % 4;
        d.startDelay = in.Float();
        d.initialDuration = in.Float();
        d.delayA = in.Float(), d.durationA = in.Float();
        d.delayB = in.Float(), d.durationB = in.Float();
        d.initialCount = int8_t(in.Byte());
        d.busyThreshold = int8_t(in.Byte());
        d.maxAlive = int8_t(in.Byte());
        d.total = int16_t(in.Byte() << 8 | in.Byte());
        d.batchSize = int8_t(in.Byte());
        d.releaseKillCount = int16_t(in.Byte());
        d.groups = groupList;
        d.groupCount = in.Byte() % 4;
    }
    WaveEncounterDefinition definition{waves, waveCount, in.Byte(), {}};
    g_definition = &definition;
    WaveEncounter* e = WaveEncounter::Start(&g_entity, StringHash64NoCase("WAV_F"));
    for (int frame = 0; frame < 200 && e != nullptr; ++frame) {
        WaveEncounter::UpdateAll(1.0f / 30.0f);
        const uint8_t op = in.Byte();
        if (op < 128 && g_made > 0) WaveEncounter::OnEnemyRemoved(&g_creatures[op % g_made]);
        if (op == 250) WaveEncounter::Control(kLevel, "WAV_F", int32_t(in.Byte() % 4));
        if (op == 251) WaveEncounter::SetSpawnPointSetEnabled(&set, (in.Byte() & 1) != 0);
        CheckCounts(e);
        Record(trace);
    }
    if (e != nullptr) {
        uint8_t saved[1024];
        SaveBitWriter out(saved, sizeof saved);
        if (!WaveEncounter_SaveLevel(out, kLevel)) std::abort();
        const uint32_t length = out.Finish();
        SaveBitReader back(saved, length);
        if (!WaveEncounter_LoadLevel(back, kLevel)) std::abort();
        // Some of the enemies that were alive come back through the restore.
        const int32_t returning = in.Byte() % 8;
        for (int32_t i = 0; i < returning && g_made < 256; ++i)
            if (WaveEncounter::AdoptRestored(kLevel, 5, &g_creatures[g_made])) ++g_made;
        CheckCounts(e);
        SaveBitReader foreign(data + in.at, static_cast<uint32_t>(size - in.at));
        (void)WaveEncounter_LoadLevel(foreign, kLevel);
        CheckCounts(WaveEncounter_First());
        for (int frame = 0; frame < 50; ++frame) {
            WaveEncounter::UpdateAll(1.0f / 30.0f);
            if (g_made > 0) (void)WaveEncounter::OnEnemyRemoved(&g_creatures[frame % g_made]);
            CheckCounts(WaveEncounter_First());
            Record(trace);
        }
    }
    WaveEncounter_Reset();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<int64_t> walked, skipped;
    Run(data, size, false, &walked);
    Run(data, size, true, &skipped);
    if (walked != skipped) std::abort();
    return 0;
}
