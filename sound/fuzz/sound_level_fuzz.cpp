// libFuzzer target of a level's sound records: the input is read as rooms with their region
// records, portals, a graph record whose counts and zone ends need not agree with its arrays,
// a listener and a few emitters. One propagation and the emitters' updates (zones, portal
// paths, rays, sends, occlusion) run over them for a few frames.
#include "core/memory/heap_zone.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "resources/dc/dc_client.h"
#include "sound/emitter.h"
#include "sound/graph.h"
#include "sound/obstruction.h"
#include "sound/regions.h"
#include "sound/sound_server.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace sound::wwise;

// Turns the input bytes into a small level and runs a few frames of the sound step over it. Setup
// runs once per process and installs callbacks that reach the current level through g_level. Each
// input then builds rooms, portals, a graph and emitters in a fixed order, updates them, and takes
// them down again, because the server and the callbacks stay for the next input. The records point
// into one another's strings and arrays, so their containers must not move once pointers are
// taken.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Past the end it gives 0, so a short input still builds a level, with the remaining counts at
    // their smallest.
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    int8_t Signed() { return static_cast<int8_t>(Byte()); }
    // Covers -64 to 63.5 in steps of 0.5.
    float Coord() { return static_cast<float>(Signed()) * 0.5f; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// region points into name and environment, and client is built from both, so a Room must stay
// where it is once these are filled in.
struct Room {
    float lo[3], hi[3];
    uint64_t object;
    dc::tWwiseRegion region;
    std::string name, environment;
    std::unique_ptr<WwiseRegionClient> client;
};

// Owns the storage the graph record points to and therefore has to outlive the graph.
struct Level {
    std::vector<Room> rooms;
    std::vector<std::unique_ptr<WwisePortal>> portals;
    std::vector<dc::tSoundPortal> portalRecords;
    std::vector<std::string> names;
    std::vector<dc::tSoundZoneReference> zoneRefs;
    std::vector<dc::tSoundLinkReference> linkRefs;
    std::vector<dc::tSoundPortalReference> portalRefs;
    std::vector<int32_t> ends;
    dc::tSoundGraph graph{};
    bool blocked = false;
};
// The callbacks are captureless, so this is their only way to the level. They do not test it for
// null, which means it must be set whenever one can run.
Level* g_level = nullptr;

// Rooms are closed boxes that may overlap, so one point can give several hits, in room order and
// never more than capacity. Each hit carries the object id that resolveRegion looks up.
uint32_t VolumesAt(Float3 p, VolumeHit* hits, uint32_t capacity) {
    uint32_t n = 0;
    for (const Room& r : g_level->rooms) {
        if (n == capacity) break;
        if (p.x < r.lo[0] || p.x > r.hi[0] || p.y < r.lo[1] || p.y > r.hi[1] || p.z < r.lo[2] ||
            p.z > r.hi[2])
            continue;
        hits[n++] = {r.object, 0, g_level, r.object, 0.75f, 0.25f, 1.0f};
    }
    return n;
}

SpatialNeighbours Neighbours() {
    SpatialNeighbours n;
    n.pointQuery = VolumesAt;
    n.gatherOverlaps = VolumesAt;
    n.resolveRegion = [](void*, uint64_t key, bool* registered) -> WwiseRegionClient* {
        for (Room& r : g_level->rooms)
            if (r.object == key) {
                *registered = true;
                return r.client.get();
            }
        *registered = false;
        return nullptr;
    };
    n.playerExists = [] { return true; };
    // Every ray reports the same point and normal; only the hit flag differs between inputs.
    n.castRay = [](Float3, Float3, Float3* point, Float3* normal) {
        *point = {0, 0, 0};
        *normal = {0, 1, 0};
        return g_level->blocked;
    };
    return n;
}

GraphResolver Resolver() {
    GraphResolver r;
    r.zone = [](const ResolveScope&, const dc::tSoundZoneReference& ref, uint64_t* object, int32_t* sub,
                WwiseRegionClient** region) {
        for (Room& room : g_level->rooms)
            if (ref.ObjectName != nullptr && room.name == ref.ObjectName) {
                *object = room.object;
                *sub = 0;
                *region = room.client.get();
                return true;
            }
        // Reached by the extra reference named none, which gives the graph a zone that cannot be
        // resolved.
        return false;
    };
    r.portal = [](const ResolveScope&, const dc::tSoundPortalReference& ref) -> WwisePortal* {
        // Portals go by one letter: a is index 0 and c is index 2. Names run from a to j but there
        // are at most 8 portals, so i and j never resolve. A null name gives 99, which is out of
        // range as well.
        const size_t i = ref.PortalName != nullptr ? static_cast<size_t>(ref.PortalName[0] - 'a') : 99;
        return i < g_level->portals.size() ? g_level->portals[i].get() : nullptr;
    };
    return r;
}

// Allocated one by one on the heap, so the addresses handed to InitTypeParm and the emitter hold
// when the vector grows.
struct EmitterRecord {
    dc::tSoundEmitter record;
    dc::ClientBase::ClientParmBase parm;
};

Server* Setup() {
    tb::SetDebugSink([](const char*) {});
    MemConfig* config = Mem_GetConfig();
    // Has to be set before Mem_Startup, which follows.
    config->root = 160; // the sound kit's 70 MB heap comes from it
    Mem_Startup();
    dc::InstallSchema();
    auto* server = new Server;
    InitRuntime();
    SetBlackScreenEnded(true);
    EmitterNeighbours e;
    // A fixed step instead of a clock keeps a run repeatable for the same input.
    e.frameTimeStep = [] { return 1.0f / 30.0f; };
    // No event is ever found, so the emitters are exercised through their spatial work and not
    // through playing sounds.
    e.findEvent = [](uint64_t, int32_t) -> const SoundEventClient* { return nullptr; };
    SetEmitterNeighbours(e);
    SetSpatialNeighbours(Neighbours());
    // An atexit handler cannot capture the local pointer, so it asks GetServer for the server.
    std::atexit([] { delete GetServer(); });
    return server;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so the memory and the server are set up on the first input only; what an input
    // registers must be removed before it returns.
    static Server* server = Setup();
    Reader in(data, size);
    Level level;
    g_level = &level;

    const uint32_t roomCount = in.Byte() % 7;
    // Sized once, before any pointer into a room is taken. A later growth would move the rooms,
    // and short strings keep their characters inside the string object.
    level.rooms.resize(roomCount);
    for (uint32_t i = 0; i < roomCount; ++i) {
        Room& r = level.rooms[i];
        for (int k = 0; k < 3; ++k) {
            const float a = in.Coord(), b = in.Coord();
            // Sorts the two corners, so that each box has lo at or below hi whatever the input
            // says.
            r.lo[k] = a < b ? a : b;
            r.hi[k] = a < b ? b : a;
        }
        r.name = std::string("zone") + static_cast<char>('0' + i);
        r.environment = (in.Byte() & 1) != 0 ? "Env" + std::to_string(in.Byte() % 3) : "";
        r.object = StringHash64NoCase(r.name.c_str());
        std::memset(&r.region, 0, sizeof r.region);
        r.region.Name = r.name.c_str();
        r.region.Environment = r.environment.c_str();
        r.region.Ambience = in.Byte() % 3;
        r.region.Priority = in.Byte() % 4;
        // Ranges from -32 to 31.75, so negative distances are tried too.
        r.region.CrossFadeDistance = static_cast<float>(in.Signed()) * 0.25f;
        r.region.RegionsOutsideOcclusion = static_cast<float>(in.Byte() % 120);
    }
    for (Room& r : level.rooms) r.client = std::make_unique<WwiseRegionClient>(&r.region, r.name.c_str());

    const uint32_t portalCount = in.Byte() % 9;
    level.portalRecords.resize(portalCount);
    for (uint32_t i = 0; i < portalCount; ++i) {
        std::memset(&level.portalRecords[i], 0, sizeof(dc::tSoundPortal));
        level.portalRecords[i].NonRepositioning = in.Byte() & 1;
        auto portal = std::make_unique<WwisePortal>(&level.portalRecords[i]);
        const uint8_t a = in.Byte(), b = in.Byte();
        // A byte below roomCount picks that room, any other is used directly as an object id. The
        // high bit needs a value of at least 128, so the last field is true only on a side that
        // picked no room. The remainder of a signed byte by 2 can be -1, 0 or 1.
        portal->sideA = {a < roomCount ? level.rooms[a].object : a, static_cast<int32_t>(in.Signed() % 2),
                         (a & 0x80) != 0};
        portal->sideB = {b < roomCount ? level.rooms[b].object : b, 0, (b & 0x80) != 0};
        portal->enabled = (in.Byte() & 3) != 0;
        Mat44 m = Mat44_Identity();
        // Only the x axis and the translation come from the input, so the matrix need not be
        // orthogonal and the axis may be zero.
        m.r[0] = Vec4_Set(in.Coord(), in.Coord(), in.Coord(), 0.0f);
        m.r[3] = Vec4_Set(in.Coord(), in.Coord(), in.Coord(), 1.0f);
        portal->SetTransform(m);
        level.portals.push_back(std::move(portal));
    }

    // The graph record: arrays of the sizes the input gives, counts and ends as it says.
    level.names.reserve(64);
    for (uint32_t i = 0; i < roomCount + 1; ++i) {
        level.zoneRefs.push_back({i < roomCount ? level.rooms[i].name.c_str() : "none", nullptr, 1, {}});
    }
    const uint32_t links = in.Byte() % 24;
    for (uint32_t i = 0; i < links; ++i) {
        level.names.push_back(std::string(1, static_cast<char>('a' + in.Byte() % 10)));
        level.linkRefs.push_back({level.names.back().c_str(), nullptr, 1, {}});
        level.portalRefs.push_back({level.names.back().c_str(), nullptr, 1, {}});
    }
    const uint32_t endCount = in.Byte() % 10;
    for (uint32_t i = 0; i < endCount; ++i) level.ends.push_back(in.Signed());
    std::memset(&level.graph, 0, sizeof level.graph);
    // The remainder keeps its sign, so this gives -9 to 9 and the two below -29 to 29. The counts
    // can thus be negative or larger than the arrays set next.
    level.graph.ZoneCount = in.Signed() % 10;
    level.graph.LinkCount = in.Signed() % 30;
    level.graph.PortalCount = in.Signed() % 30;
    level.graph.Zones.Set(level.zoneRefs.data(), static_cast<uint32_t>(level.zoneRefs.size()));
    level.graph.Links.Set(level.linkRefs.data(), links);
    // Gives 0 to links entries: with 5 links, a byte of 8 leaves 5 - 2 = 3. The portal array can
    // so be shorter than the link array.
    level.graph.Portals.Set(level.portalRefs.data(), links - in.Byte() % (links + 1));
    level.graph.LinkIndexStartForZone.Set(level.ends.empty() ? nullptr : level.ends.data(), endCount);
    // Gets the same level pointer that VolumesAt puts into its hits.
    auto graph = std::make_unique<WwiseGraph>(&level.graph, &level);
    graph->ResolveGraph(Resolver());
    RegisterActiveGraph(server, graph.get());

    Mat44 listener = Mat44_Identity();
    listener.r[3] = Vec4_Set(in.Coord(), in.Coord(), in.Coord(), 1.0f);
    // The listener outlives the input, so it is set anew each time.
    Listener().offset = listener;
    level.blocked = (in.Byte() & 1) != 0;

    std::vector<std::unique_ptr<EmitterRecord>> records;
    std::vector<std::unique_ptr<WwiseEmitter>> emitters;
    // Declared after the emitters and hence destroyed before them, which is why they are cleared
    // explicitly below.
    InstancePool pool;
    const uint32_t emitterCount = in.Byte() % 4;
    for (uint32_t i = 0; i < emitterCount; ++i) {
        records.push_back(std::make_unique<EmitterRecord>());
        EmitterRecord& r = *records.back();
        std::memset(&r.record, 0, sizeof r.record);
        const uint8_t flags = in.Byte();
        // Keeps distance culling from ending an update before the portal and ray code is reached.
        r.record.NeverCull = 1;
        // A flags byte of 5 gives an emitter that is obstructable, may be occluded and has
        // needsObstruction set below.
        r.record.Obstructable = flags & 1;
        r.record.NeverOcclude = (flags >> 1) & 1;
        r.record.ObstructionCasts = static_cast<int8_t>(in.Signed() % 6);
        r.record.Radius = in.Coord();
        r.record.ObstructionRate = 2.0f;
        r.record.RaycastStartPositionOffset = in.Coord();
        if (!dc::InitTypeParm(&r.parm, 11u | (2u << 16), "Emitter", &r.record,
                              dc::TypeNumberOf<dc::tSoundEmitter>::value))
            continue;
        // Built without an owner, so the steps that need one, such as the Lua functions and the
        // search for position clients, are passed over.
        emitters.push_back(std::make_unique<WwiseEmitter>(&r.parm, nullptr, &pool));
        Mat44 m = Mat44_Identity();
        m.r[3] = Vec4_Set(in.Coord(), in.Coord(), in.Coord(), 1.0f);
        emitters.back()->SetWorldMatrix(m);
        emitters.back()->castState.needsObstruction = (flags & 4) != 0;
    }

    const uint32_t frames = 1 + in.Byte() % 4;
    // Runs 1 to 4 frames. The ray batch comes after the updates, so its results can reach an
    // emitter only from the next frame on.
    for (uint32_t f = 0; f < frames; ++f) {
        server->Update(nullptr);
        for (auto& e : emitters) UpdateEmitter(e.get());
        RunNextRayBatch();
    }

    // Emitters go while their pool, records and graph still exist, and the graph is unregistered
    // before it is freed, so the server keeps no pointer to it.
    emitters.clear();
    RemoveActiveGraph(server, graph.get());
    graph.reset();
    level.portals.clear();
    for (Room& r : level.rooms) r.client.reset();
    // Ray batches are shared state: leftovers would make the next input depend on this one.
    ResetRayBatches();
    // Cleared only after the objects that may call back through the neighbours are gone.
    g_level = nullptr;
    return 0;
}
