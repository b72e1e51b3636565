// The sound kit layer: event ids from names against XXH32 over the same names, a frame's mix of
// 64 playing instances against a plain multiply-add over the same samples (floor), one sound
// update of 1,000 emitters against our own 2 ms budget, and one propagation over a 32-room graph
// with 1,000 emitters' zone search, portal path and ray scheduling against our own 1 ms budget.
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "framework/schema/schema.h"
#include "shim/soundkit/bank_writer.h"
#include "shim/soundkit/soundkit.h"
#include "shim/soundkit/test_view.h"
#include "sound/emitter.h"
#include "sound/graph.h"
#include "sound/obstruction.h"
#include "sound/regions.h"
#include "sound/sound_server.h"

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each benchmark builds the world it needs, times one loop and takes the world down again, because
// the kit, the neighbour callbacks and the listener are global and outlive the function.
// EventNames() and Samples() hold input data that is built on first use and then shared. The mix
// and the emitter update start the kit without a render thread and load a bank built in memory.
// The propagation uses no bank: it makes a Grid of rooms, and its callbacks reach that grid
// through g_grid, which must be set before the graph is resolved and cleared last.
const std::vector<std::string>& EventNames() {
    static const std::vector<std::string> names = [] {
        const char* verbs[] = {"Play", "Stop", "Pause", "Resume"};
        const char* things[] = {"Footstep_Gravel",    "Sword_Swing", "Ambience_Cave_Wind", "VO_Guard_Alert",
                                "Music_Combat_Layer", "Door_Open",   "UI_Confirm",         "Torch_Loop"};
        std::vector<std::string> out;
        // Four verbs with eight things give 32 names, such as "Play_Footstep_Gravel", so one
        // iteration of either id benchmark counts 32 items.
        for (const char* v : verbs)
            for (const char* t : things) out.push_back(std::string(v) + "_" + t);
        return out;
    }();
    return names;
}

void Ids_Ours(benchmark::State& state) {
    const auto& names = EventNames();
    for (auto _ : state)
        for (const std::string& n : names) benchmark::DoNotOptimize(soundkit::GetIDFromString(n.c_str()));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

void Ids_Xxh32(benchmark::State& state) {
    const auto& names = EventNames();
    for (auto _ : state)
        for (const std::string& n : names) {
            // Ours takes a C string: the peer pays for the same length scan.
            const char* c = n.c_str();
            benchmark::DoNotOptimize(XXH32(c, std::strlen(c), 0));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

constexpr int kInstances = 64;
constexpr uint32_t kFrame = 1024;
// 1,048,576 samples, which is 1,024 frames of kFrame samples.
constexpr uint32_t kSamples = 1u << 20;

const std::vector<int16_t>& Samples() {
    static const std::vector<int16_t> pcm = [] {
        std::vector<int16_t> out(kSamples);
        // The mask keeps the low 15 bits, so each value lies in 0 to 32767 and fits int16_t
        // without changing sign: i = 5 gives 39595, stored as 6827.
        for (uint32_t i = 0; i < kSamples; ++i) out[i] = static_cast<int16_t>((i * 7919u) & 0x7FFF);
        return out;
    }();
    return pcm;
}

void* HookAlloc(size_t bytes) {
    // The size is rounded up to a multiple of the alignment, as aligned_alloc may require: 20
    // bytes become 32. The memory is released with std::free, which is why the hooks pair the two.
    return std::aligned_alloc(16, (bytes + 15) & ~size_t{15});
}

void Mix_Ours(benchmark::State& state) {
    using namespace soundkit;
    MemorySettings memory;
    memory.hooks = {HookAlloc, std::free, HookAlloc, std::free};
    MemoryInit(memory);
    StreamMgr::Create(StreamMgrSettings{});
    PlatformInitSettings platform;
    // With no render thread, the mixing is done by the RenderAudio calls in the timed loop, where
    // it can be measured.
    platform.renderThread = false;
    Init(InitSettings{}, platform);
    const std::vector<uint8_t> bytes =
        BankWriter(1).Event("Bed", 0.5f, Samples(), "Volume").GameParameter("Volume", 100.0f, 0.01f).Build();
    // The bank is loaded by pointer from this 16-byte aligned block, so the block stays allocated
    // until the kit has been terminated.
    void* block = HookAlloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    BankId id = 0;
    LoadBank(block, static_cast<uint32_t>(bytes.size()), nullptr, nullptr, id);
    test::Drain();
    RegisterGameObj(1);
    for (auto _ : state) {
        // Instances that have ended are replaced with the clock stopped, so each timed render
        // starts with at least 64 playing and the cost of posting stays out of the result.
        if (test::PlayingCount() < kInstances) {
            state.PauseTiming();
            while (test::PlayingCount() < kInstances) PostEvent("Bed", 1);
            state.ResumeTiming();
        }
        RenderAudio();
    }
    // One iteration counts 64 x 1,024 = 65,536 instance samples, the same as the floor, so the two
    // rates can be set side by side.
    state.SetItemsProcessed(state.iterations() * kInstances * kFrame);
    // The teardown runs in the reverse order of the set-up, and the bank's block goes after
    // everything that could still read it.
    UnregisterAllGameObj();
    Term();
    StreamMgr::Destroy();
    MemoryTerm();
    std::free(block);
}

// The floor: the same samples, the same gain, into the same size of buffer.
void Mix_Floor(benchmark::State& state) {
    const int16_t* pcm = Samples().data();
    std::vector<float> out(kFrame);
    uint32_t position = 0;
    for (auto _ : state) {
        // The loop below adds into the buffer, so without this the sums would carry over from one
        // iteration to the next.
        std::fill(out.begin(), out.end(), 0.0f);
        for (int n = 0; n < kInstances; ++n) {
            const int16_t* src = pcm + position;
            // Half volume, with the division bringing 16-bit samples below 1: a sample of 16384
            // adds 0.25.
            const float gain = 0.5f / 32768.0f;
            for (uint32_t i = 0; i < kFrame; ++i) out[i] += static_cast<float>(src[i]) * gain;
        }
        benchmark::DoNotOptimize(out.data());
        // Moves on one frame and wraps before the end. The last start used is 1,046,528, whose
        // frame ends at 1,047,552, inside the 1,048,576 samples.
        position = position + kFrame < kSamples - kFrame ? position + kFrame : 0;
    }
    state.SetItemsProcessed(state.iterations() * kInstances * kFrame);
}

// One sound update of 1,000 emitters with the standard parameters (about ten game parameters by
// name each, a position, the cull test) on one thread; the floor is our own 2 ms budget.
void EmitterUpdate_Ours(benchmark::State& state) {
    using namespace soundkit;
    constexpr int kEmitters = 1000;
    dc::InstallSchema();
    MemorySettings memory;
    memory.hooks = {HookAlloc, std::free, HookAlloc, std::free};
    MemoryInit(memory);
    StreamMgr::Create(StreamMgrSettings{});
    PlatformInitSettings platform;
    platform.renderThread = false;
    Init(InitSettings{}, platform);
    // The bank carries parameters and one state but no event; it is there so that the names can be
    // found.
    BankWriter writer(2);
    for (const char* name : {"Distance_To_Player", "Distance_Leaving_Player", "Distance_Approaching_Player",
                             "Distance_Height", "Distance_Leaving_Listener", "Distance_Approaching_Listener",
                             "Distance_To_Light_One", "Velocity", "Health_Varek"})
        writer.GameParameter(name, 0.0f, 0.0f);
    writer.State("Black_Screen", "Black_Screen_Off_03_Seconds");
    const std::vector<uint8_t> bytes = writer.Build();
    void* block = HookAlloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    BankId id = 0;
    LoadBank(block, static_cast<uint32_t>(bytes.size()), nullptr, nullptr, id);
    test::Drain();

    sound::wwise::EmitterNeighbours neighbours;
    neighbours.player = [](Float3* at, float* health) {
        *at = {1.0f, 0.0f, 1.0f};
        *health = 0.5f;
        return true;
    };
    neighbours.frameTimeStep = [] { return 1.0f / 30.0f; };
    neighbours.slotVisible = [](goGameObject*) { return true; };
    neighbours.momentum = [](goGameObject*, float*) { return false; };
    neighbours.subtitleRegister = [](const char*, const sound::wwise::EventInstance*) {};
    sound::wwise::SetEmitterNeighbours(neighbours);
    sound::wwise::SetBlackScreenEnded(true);
    // Static, like parm below, because parm is given the record's address and each emitter is
    // given parm's. The library may call this function several times; the same storage is then
    // filled again.
    static sound::wwise::tSoundEmitter record{};
    record.UseStandardRTPCs = 1;
    record.UseVelocityRTPC = 1;
    record.NeverCull = 1;
    static dc::ClientBase::ClientParmBase parm;
    dc::InitTypeParm(&parm, 11u | (2u << 16), "Bench", &record, dc::TypeNumberOf<dc::tSoundEmitter>::value);
    // Declared before the emitters, which hold its address: locals are destroyed in reverse order,
    // so the pool outlives them on any way out.
    sound::wwise::InstancePool pool;
    std::vector<std::unique_ptr<sound::wwise::WwiseEmitter>> emitters;
    for (int i = 0; i < kEmitters; ++i) {
        emitters.push_back(std::make_unique<sound::wwise::WwiseEmitter>(&parm, nullptr, &pool));
        Mat44 m = Mat44_Identity();
        // Lays the emitters out 40 to a row, one unit apart, in 25 rows: i = 85 stands at x = 5, z
        // = 2.
        m.r[3] = Vec4_Set(static_cast<float>(i % 40), 0.0f, static_cast<float>(i / 40), 1.0f);
        emitters.back()->SetWorldMatrix(m);
    }
    for (auto _ : state)
        for (auto& e : emitters) sound::wwise::UpdateEmitter(e.get());
    // Items are emitters, so the 2 ms budget is met from 500,000 items per second, or 2
    // microseconds each.
    state.SetItemsProcessed(state.iterations() * kEmitters);
    // The emitters go first, while the pool, the neighbours and the kit they were built on still
    // exist.
    emitters.clear();
    sound::wwise::SetEmitterNeighbours({});
    UnregisterAllGameObj();
    Term();
    StreamMgr::Destroy();
    MemoryTerm();
    std::free(block);
}

// A grid of 8 x 4 rooms of 10 m, each a zone with its region, portals between neighbours.
struct Grid {
    static constexpr int kWide = 8, kDeep = 4;
    dc::tWwiseRegion regions[kWide * kDeep] = {};
    std::unique_ptr<sound::wwise::WwiseRegionClient> clients[kWide * kDeep];
    std::vector<std::unique_ptr<sound::wwise::WwisePortal>> portals;
    dc::tSoundPortal portalRecord{};
    std::vector<dc::tSoundZoneReference> zones;
    std::vector<dc::tSoundLinkReference> links;
    std::vector<dc::tSoundPortalReference> portalRefs;
    // Running totals: the entry for zone i is the link count after its links were added, so its
    // links lie between the previous entry and its own. Room 0 has two neighbours and room 1 has
    // three, which gives 2, then 5.
    std::vector<int32_t> ends;
    std::vector<std::string> names, portalNames;
    dc::tSoundGraph graph{};

    // Returns the room under a point, ignoring height, or -1 outside the grid. The sign is tested
    // on the point itself because the cast truncates towards zero: x = -5 would otherwise land in
    // column 0. The point (35, 0, 15) gives column 3, row 1, room 11.
    static int RoomAt(Float3 p) {
        const int x = static_cast<int>(p.x / 10.0f), z = static_cast<int>(p.z / 10.0f);
        return p.x < 0 || p.z < 0 || x >= kWide || z >= kDeep ? -1 : x + kWide * z;
    }
    // Object ids run from 1000 to 1031; resolveRegion subtracts the same 1000 to get back to the
    // room.
    static uint64_t Object(int room) { return 1000 + static_cast<uint64_t>(room); }

    Grid() {
        // The region clients and zone references take c_str() pointers from these strings. Growing
        // the vector could move short strings, whose characters lie inside the string object, so
        // the room is reserved first.
        names.reserve(kWide * kDeep);
        for (int i = 0; i < kWide * kDeep; ++i) {
            names.push_back("room" + std::to_string(i));
            regions[i].Environment = "Room";
            regions[i].Priority = 1;
            regions[i].CrossFadeDistance = 4.0f;
            regions[i].RegionsOutsideOcclusion = 20.0f;
            clients[i] = std::make_unique<sound::wwise::WwiseRegionClient>(&regions[i], names.back().c_str());
        }
        // Joins rooms a and b with a portal whose matrix has the normal in row 0 and the position
        // in row 3.
        auto add = [&](int a, int b, Float3 at, Float3 normal) {
            portals.push_back(std::make_unique<sound::wwise::WwisePortal>(&portalRecord));
            sound::wwise::WwisePortal& p = *portals.back();
            p.sideA = {Object(a), 0, false};
            p.sideB = {Object(b), 0, false};
            Mat44 m = Mat44_Identity();
            m.r[0] = Vec4_Set(normal.x, normal.y, normal.z, 0.0f);
            m.r[3] = Vec4_Set(at.x, at.y, at.z, 1.0f);
            p.SetTransform(m);
        };
        for (int z = 0; z < kDeep; ++z)
            for (int x = 0; x < kWide; ++x) {
                // Looking only towards greater x and z creates each shared wall's portal once: 28
                // along x and 24 along z, 52 in all. The one between rooms 0 and 1 stands at (10,
                // 0, 5).
                const int room = x + kWide * z;
                if (x + 1 < kWide) add(room, room + 1, {10.0f * x + 10, 0, 10.0f * z + 5}, {1, 0, 0});
                if (z + 1 < kDeep) add(room, room + kWide, {10.0f * x + 5, 0, 10.0f * z + 10}, {0, 0, 1});
            }
        portalNames.reserve(portals.size());
        // A portal's name is its index in portals, which lets the resolver find it with atoi.
        for (size_t k = 0; k < portals.size(); ++k) portalNames.push_back(std::to_string(k));
        for (int i = 0; i < kWide * kDeep; ++i) {
            zones.push_back({names[i].c_str(), names[i].c_str(), 1, {}});
            for (size_t k = 0; k < portals.size(); ++k)
                if (portals[k]->sideA.object == Object(i) || portals[k]->sideB.object == Object(i)) {
                    // Links and portal references are added together and so keep matching indices.
                    // Each portal is listed by both of its rooms, which makes 104 entries.
                    links.push_back({portalNames[k].c_str(), portalNames[k].c_str(), 1, {}});
                    portalRefs.push_back({portalNames[k].c_str(), portalNames[k].c_str(), 1, {}});
                }
            ends.push_back(static_cast<int32_t>(links.size()));
        }
        graph.ZoneCount = kWide * kDeep;
        graph.LinkCount = graph.PortalCount = static_cast<int32_t>(links.size());
        // The arrays are handed over only when complete, since a later push_back could move their
        // storage.
        graph.Zones.Set(zones.data(), static_cast<uint32_t>(zones.size()));
        graph.Links.Set(links.data(), static_cast<uint32_t>(links.size()));
        graph.Portals.Set(portalRefs.data(), static_cast<uint32_t>(portalRefs.size()));
        graph.LinkIndexStartForZone.Set(ends.data(), static_cast<uint32_t>(ends.size()));
    }
};
// The callbacks are a plain function and lambdas without captures, so they can reach the grid only
// through a global.
Grid* g_grid = nullptr;

// Serves as both the point query and the overlap query. Rooms do not overlap, so it writes at most
// one hit, and it returns 0 without touching hits when the point is outside the grid or the
// capacity is 0.
uint32_t GridVolumes(Float3 p, sound::wwise::VolumeHit* hits, uint32_t capacity) {
    const int room = Grid::RoomAt(p);
    if (room < 0 || capacity == 0) return 0;
    hits[0] = {Grid::Object(room), 0, g_grid, Grid::Object(room), 1.0f, 0.0f, 1.0f};
    return 1;
}

// One sound frame of the propagation and, for 1,000 emitters spread over the rooms, a fresh
// containing-zone search, the portal path and the ray scheduling and collection, on one thread.
void Propagation_Ours(benchmark::State& state) {
    using namespace sound::wwise;
    constexpr int kEmitters = 1000;
    dc::InstallSchema();
    Mem_GetConfig()->root = 160; // the kit's heap
    Mem_Startup();
    auto server = std::make_unique<Server>();
    InitRuntime();
    Grid grid;
    g_grid = &grid;
    WwiseGraph graph(&grid.graph, &grid);
    GraphResolver resolver;
    resolver.zone = [](const ResolveScope&, const dc::tSoundZoneReference& ref, uint64_t* object,
                       int32_t* sub, WwiseRegionClient** region) {
        // Skips the four letters of "room": "room11" gives 11.
        const int room = std::atoi(ref.ObjectName + 4);
        *object = Grid::Object(room);
        *sub = 0;
        *region = g_grid->clients[room].get();
        return true;
    };
    resolver.portal = [](const ResolveScope&, const dc::tSoundPortalReference& ref) {
        return g_grid->portals[static_cast<size_t>(std::atoi(ref.PortalName))].get();
    };
    graph.ResolveGraph(resolver);
    RegisterActiveGraph(server.get(), &graph);
    SpatialNeighbours n;
    n.pointQuery = GridVolumes;
    n.gatherOverlaps = GridVolumes;
    n.resolveRegion = [](void*, uint64_t key, bool* registered) -> WwiseRegionClient* {
        *registered = true;
        // The subtraction is unsigned, so a key below 1000 wraps to a huge number and fails the
        // range test just as 1032 does; both give nullptr.
        const uint64_t room = key - 1000;
        return room < 32 ? g_grid->clients[room].get() : nullptr;
    };
    n.playerExists = [] { return true; };
    // No ray hits anything, so the loop measures the handling of rays and not a physics query.
    n.castRay = [](Float3, Float3, Float3*, Float3*) { return false; };
    SetSpatialNeighbours(n);
    EmitterNeighbours en;
    en.frameTimeStep = [] { return 1.0f / 30.0f; };
    SetEmitterNeighbours(en);
    static tSoundEmitter record{};
    record.NeverCull = 1;
    record.Obstructable = 1;
    record.ObstructionCasts = 4;
    record.Radius = 2.0f;
    static dc::ClientBase::ClientParmBase parm;
    dc::InitTypeParm(&parm, 11u | (2u << 16), "Bench", &record, dc::TypeNumberOf<dc::tSoundEmitter>::value);
    InstancePool pool;
    std::vector<std::unique_ptr<WwiseEmitter>> emitters;
    for (int i = 0; i < kEmitters; ++i) {
        emitters.push_back(std::make_unique<WwiseEmitter>(&parm, nullptr, &pool));
        Mat44 m = Mat44_Identity();
        // x runs from 0.5 to 78.5 and z from 0.5 to 38.5, inside the 80 x 40 m grid, so each
        // emitter has a room. For i = 100 the position is (21.5, 37.5), in room 26.
        m.r[3] =
            Vec4_Set(0.5f + static_cast<float>(i % 79), 0.0f, 0.5f + static_cast<float>(i * 7 % 39), 1.0f);
        emitters.back()->SetWorldMatrix(m);
        emitters.back()->castState.needsObstruction = true;
    }
    // The centre of room 11.
    Listener().offset.r[3] = Vec4_Set(35.0f, 0.0f, 15.0f, 1.0f);
    for (auto _ : state) {
        server->Update(nullptr); // the listener and the propagation
        for (auto& e : emitters) {
            ResetZoneSearch(e.get());
            ContainingZoneSearch(e.get());
            UpdatePortalPath(e.get());
            // Set again on each pass, so that scheduling does not depend on what the previous
            // iteration left in the flag.
            e->castState.needsObstruction = true;
            ScheduleObstructionRays(e.get());
            CollectObstructionRays(e.get());
        }
        // Runs once after the whole emitter loop, so the collecting above comes before this
        // iteration's batch.
        RunNextRayBatch();
    }
    state.SetItemsProcessed(state.iterations() * kEmitters);
    // Emitters go before the pool, and the graph is removed while the server still exists. g_grid
    // is cleared last because the callbacks read through it.
    emitters.clear();
    RemoveActiveGraph(server.get(), &graph);
    SetSpatialNeighbours({});
    SetEmitterNeighbours({});
    server.reset();
    // The listener is global: its region entries point into this grid, which goes now.
    Listener().regions.Clear();
    g_grid = nullptr;
}

} // namespace

// Milliseconds let this result and the next be read directly against their budgets of 1 ms and 2
// ms.
BENCHMARK(Propagation_Ours)->Name("Propagation32x1000/ours:zones_paths_rays")->Unit(benchmark::kMillisecond);
BENCHMARK(EmitterUpdate_Ours)->Name("EmitterUpdate1000/ours:UpdateEmitter")->Unit(benchmark::kMillisecond);
BENCHMARK(Ids_Ours)->Name("EventIds/ours:GetIDFromString");
BENCHMARK(Ids_Xxh32)->Name("EventIds/peer:xxh32");
BENCHMARK(Mix_Ours)->Name("Mix64/ours:RenderAudio");
BENCHMARK(Mix_Floor)->Name("Mix64/floor:multiply_add");
