// POI.FindAdvertising's search over 1,000 points of interest spread over a 100 m square, each
// advertising one to three of six types, asked for the points within 30 m of the square's middle
// that advertise exactly "Sit:Lean": the type string's split, each point's world position, the
// squared-distance test, the advertisement's token match and the 25 nearest. The floor is a
// plain loop doing the same position read, squared-distance test and token compare into a
// reserved vector, followed by std::partial_sort to 25.
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "lua/api/ai/lua_poi.h"
#include "nav/wyp_poi_client.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kPoints = 1000;
constexpr float kRadius = 30.0f;
constexpr char kTypes[] = "Sit:Lean";

struct Point {
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
    std::unique_ptr<wypLuaPOIClient> point;
};

struct World {
    std::vector<std::unique_ptr<Point>> made;
    std::vector<wypLuaPOIClient*> points;
};

World& TheWorld() {
    static World world = [] {
        testsupport::StartSmallMemory();
        World w;
        std::mt19937 random(238);
        std::uniform_real_distribution<float> across(0.0f, 100.0f);
        const char* names[] = {"Sit", "Lean", "Watch", "Sleep", "Eat", "Pray"};
        for (int i = 0; i < kPoints; ++i) {
            auto p = std::make_unique<Point>();
            p->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            std::snprintf(p->record.name, sizeof p->record.name, "POI_Bench%d", i);
            p->record.placement[0] = p->record.placement[4] = p->record.placement[8] = 1.0f;
            p->record.placement[9] = across(random);
            p->record.placement[11] = across(random);
            p->object.reset(
                new goGameObject(reinterpret_cast<const svrClientParm*>(&p->record), nullptr, nullptr));
            p->point = std::make_unique<wypLuaPOIClient>(p->object.get(), p->record.name);
            // Every fourth advertises the pair asked for, in either order.
            char* tags = p->point->advertisedTags;
            if (i % 4 == 0)
                std::snprintf(tags, wypLuaPOIClient::kTextLength, "%s", i % 8 == 0 ? "Sit:Lean" : "Lean:Sit");
            else
                std::snprintf(tags, wypLuaPOIClient::kTextLength, "%s:%s", names[i % 6], names[(i / 6) % 6]);
            w.points.push_back(p->point.get());
            w.made.push_back(std::move(p));
        }
        return w;
    }();
    return world;
}

const Vec4 kCentre = Vec4_Set(50.0f, 0.0f, 50.0f, 1.0f);

void FindAdvertising_Ours(benchmark::State& state) {
    World& world = TheWorld();
    wypLuaPOIClient* out[kPOIFindLimit];
    for (auto _ : state) {
        POITypeList types;
        POITypeList_Parse(kTypes, &types);
        const int32_t n =
            POI_FindNearest(world.points.data(), int32_t(world.points.size()), kCentre, kRadius, types, out);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out[0]);
    }
}

// The floor: the two hashes, then per point its position, the distance and the names' compare.
void FindAdvertising_Floor(benchmark::State& state) {
    World& world = TheWorld();
    std::vector<std::pair<float, wypLuaPOIClient*>> found;
    found.reserve(world.points.size());
    wypLuaPOIClient* out[kPOIFindLimit];
    for (auto _ : state) {
        const uint64_t wanted[2] = {StringHash64NoCaseN("Sit", 3), StringHash64NoCaseN("Lean", 4)};
        found.clear();
        for (wypLuaPOIClient* point : world.points) {
            const Vec4 d = Vec4_Sub(point->Frame().r[3], kCentre);
            const float distanceSq = Vec4_GetX(Vec4_Dot3(d, d));
            if (distanceSq > kRadius * kRadius) continue;
            const char* tags = point->advertisedTags;
            const char* colon = std::strchr(tags, ':');
            if (colon == nullptr || std::strchr(colon + 1, ':') != nullptr) continue;
            const uint64_t a = StringHash64NoCaseN(tags, size_t(colon - tags));
            const uint64_t b = StringHash64NoCase(colon + 1);
            if (!((a == wanted[0] && b == wanted[1]) || (a == wanted[1] && b == wanted[0]))) continue;
            found.emplace_back(distanceSq, point);
        }
        const size_t n = std::min(found.size(), size_t(kPOIFindLimit));
        std::partial_sort(found.begin(), found.begin() + std::ptrdiff_t(n), found.end(),
                          [](const auto& x, const auto& y) { return x.first < y.first; });
        for (size_t i = 0; i < n; ++i) out[i] = found[i].second;
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out[0]);
    }
}

BENCHMARK(FindAdvertising_Ours);
BENCHMARK(FindAdvertising_Floor);

} // namespace
