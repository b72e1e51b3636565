// The package availability cache: 1,000,000 questions over 100 package names (half of them
// present) with a frame step every 27 questions, so that about 5 % of the questions are rechecks
// that look at the file. Ours is WadAvailabilityCache_IsPresentAt (mount path, the shim's
// GetFileAttributesA over stat); the floor is the same insertion-order scan written as a plain
// strcasecmp loop over the same entries, the same name hash of a found entry and the same
// rechecks through stat(2) on the same host paths. Beside them: stat(2) per question (no cache),
// and the scan when the question's name is the last of 768 entries.
#include "filesystem/mount.h"
#include "lua/api/game/wad_availability_cache.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kNames = 100;
constexpr int kQuestions = 1000000;
constexpr int kQuestionsPerFrame = 27;

struct Fixture {
    std::string root;
    std::vector<std::string> names;
    std::vector<std::string> paths;
    bool ready = false;
};

Fixture& TheFixture() {
    static Fixture fixture = [] {
        Fixture f;
        testsupport::StartSmallMemory();
        char pattern[] = "/tmp/wyrm-bench-package-cache-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return f;
        f.root = pattern;
        static std::string made;
        made = f.root;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        const std::string wads = f.root + "/exec/wad/PC_LE";
        std::filesystem::create_directories(wads);
        for (int i = 0; i < kNames; ++i) {
            f.names.push_back("WAD_Package_" + std::to_string(i));
            f.paths.push_back(wads + "/" + f.names.back() + ".wad");
            if (i % 2 == 0)
                if (FILE* file = std::fopen(f.paths.back().c_str(), "wb")) std::fclose(file);
        }
        setenv("PUB_PATH", f.root.c_str(), 1);
        f.ready = sysStartFileSystem();
        return f;
    }();
    return fixture;
}

// The floor's entries: the same record, scanned in insertion order.
struct FloorEntry {
    char name[32];
    uint32_t lookFrame;
    uint8_t present;
};

bool StatPresent(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

uint32_t Jitter(const char* name) {
    uint32_t h = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != '\0'; ++c) {
        h += *c;
        h *= 1025u;
        h ^= h >> 6;
    }
    return h % 31u;
}

void BM_Ours(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ready) return state.SkipWithError("no mount");
    for (auto _ : state) {
        WadAvailabilityCache_Reset();
        uint32_t frame = 1000;
        int present = 0;
        for (int q = 0; q < kQuestions; ++q) {
            if (q % kQuestionsPerFrame == 0) ++frame;
            present += WadAvailabilityCache_IsPresentAt(f.names[q % kNames].c_str(), frame) ? 1 : 0;
        }
        benchmark::DoNotOptimize(present);
    }
    state.SetItemsProcessed(state.iterations() * kQuestions);
}

void BM_Floor(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ready) return state.SkipWithError("no mount");
    std::vector<FloorEntry> entries(768);
    uint64_t rechecks = 0;
    for (auto _ : state) {
        uint32_t count = 0;
        uint32_t frame = 1000;
        int present = 0;
        for (int q = 0; q < kQuestions; ++q) {
            if (q % kQuestionsPerFrame == 0) ++frame;
            const int n = q % kNames;
            const char* name = f.names[n].c_str();
            uint32_t i = 0;
            while (i < count && strcasecmp(entries[i].name, name) != 0) ++i;
            if (i < count) {
                if (frame - entries[i].lookFrame < 60u + Jitter(name)) {
                    present += entries[i].present;
                    continue;
                }
                ++rechecks;
                entries[i].present = StatPresent(f.paths[n].c_str()) ? 1 : 0;
                entries[i].lookFrame = frame;
                present += entries[i].present;
                continue;
            }
            FloorEntry& e = entries[count++];
            std::snprintf(e.name, sizeof e.name, "%s", name);
            e.lookFrame = frame;
            e.present = StatPresent(f.paths[n].c_str()) ? 1 : 0;
            present += e.present;
        }
        benchmark::DoNotOptimize(present);
    }
    state.counters["recheck share"] =
        static_cast<double>(rechecks) / static_cast<double>(state.iterations() * uint64_t{kQuestions});
    state.SetItemsProcessed(state.iterations() * kQuestions);
}

void BM_StatPerQuestion(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ready) return state.SkipWithError("no mount");
    int q = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(StatPresent(f.paths[q % kNames].c_str()));
        ++q;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ScanOf768(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ready) return state.SkipWithError("no mount");
    WadAvailabilityCache_Reset();
    for (uint32_t i = 0; i < kWadAvailabilityCapacity - 1; ++i)
        WadAvailabilityCache_IsPresentAt(("P" + std::to_string(i)).c_str(), 1);
    WadAvailabilityCache_IsPresentAt(f.names[0].c_str(), 1); // the last entry
    for (auto _ : state) benchmark::DoNotOptimize(WadAvailabilityCache_IsPresentAt(f.names[0].c_str(), 2));
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Ours)->Name("PackageCache_1M_questions/ours:cache")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor)
    ->Name("PackageCache_1M_questions/floor:strcasecmp_scan_stat")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatPerQuestion)->Name("PackageCache_stat_per_question/ours:stat");
BENCHMARK(BM_ScanOf768)->Name("PackageCache_scan_of_768/ours:last_entry");

} // namespace
