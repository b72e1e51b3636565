// A small sound level for tests: box-shaped rooms, each a zone of one graph with its region,
// and portals between them; the physics queries answer from the boxes.
#pragma once

#include "sound/graph.h"
#include "sound/obstruction.h"
#include "sound/regions.h"
#include "sound/sound_server.h"
#include "sound/tests/emitter_fixture.h"
#include "sound/tests/server_memory.h"

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sound::wwise::testing {

struct Room {
    std::string name;
    Float3 lo, hi;
    dc::tWwiseRegion region{};
    std::unique_ptr<WwiseRegionClient> client;
    float weight = 1.0f;
    uint64_t Object() const { return StringHash64NoCase(name.c_str()); }
};

struct PortalSpec {
    std::string name;
    std::string a, b;
    Float3 at;
    Float3 normal{1, 0, 0}; // from side A into side B
    dc::tSoundPortal record{};
    std::unique_ptr<WwisePortal> client;
};

class Level {
public:
    Room& AddRoom(const char* name, Float3 lo, Float3 hi, uint8_t priority = 1,
                  const char* environment = nullptr) {
        rooms_.emplace_back();
        Room& r = rooms_.back();
        r.name = name;
        r.lo = lo;
        r.hi = hi;
        std::memset(&r.region, 0, sizeof r.region);
        r.region.Name = strings_.emplace_back(name).c_str();
        r.region.Environment = environment != nullptr ? strings_.emplace_back(environment).c_str() : nullptr;
        r.region.Priority = priority;
        r.region.CrossFadeDistance = 4.0f;
        r.client = std::make_unique<WwiseRegionClient>(&r.region, name);
        return r;
    }
    PortalSpec& AddPortal(const char* name, const char* a, const char* b, Float3 at,
                          Float3 normal = {1, 0, 0}) {
        portals_.emplace_back();
        PortalSpec& p = portals_.back();
        p.name = name;
        p.a = a;
        p.b = b;
        p.at = at;
        p.normal = normal;
        std::memset(&p.record, 0, sizeof p.record);
        p.client = std::make_unique<WwisePortal>(&p.record);
        p.client->sideA = {StringHash64NoCase(a), 0, false};
        p.client->sideB = {StringHash64NoCase(b), 0, false};
        Mat44 m = Mat44_Identity();
        m.r[0] = Vec4_Set(normal.x, normal.y, normal.z, 0.0f);
        m.r[3] = Vec4_Set(at.x, at.y, at.z, 1.0f);
        p.client->SetTransform(m);
        return p;
    }
    Room* FindRoom(uint64_t object) {
        for (Room& r : rooms_)
            if (r.Object() == object) return &r;
        return nullptr;
    }
    WwisePortal* FindPortal(const char* name) {
        for (PortalSpec& p : portals_)
            if (p.name == name) return p.client.get();
        return nullptr;
    }
    /// The graph record: each room's links are the portals that touch it, in portal order.
    const dc::tSoundGraph& BuildGraph() {
        zoneRefs_.clear();
        linkRefs_.clear();
        portalRefs_.clear();
        ends_.clear();
        for (Room& r : rooms_) {
            zoneRefs_.push_back({r.name.c_str(), r.name.c_str(), 1, {}});
            for (PortalSpec& p : portals_) {
                if (p.a != r.name && p.b != r.name) continue;
                linkRefs_.push_back({p.name.c_str(), p.name.c_str(), 1, {}});
                portalRefs_.push_back({p.name.c_str(), p.name.c_str(), 1, {}});
            }
            ends_.push_back(static_cast<int32_t>(linkRefs_.size()));
        }
        std::memset(&graph_, 0, sizeof graph_);
        graph_.ZoneCount = static_cast<int32_t>(zoneRefs_.size());
        graph_.LinkCount = graph_.PortalCount = static_cast<int32_t>(linkRefs_.size());
        graph_.Zones.Set(zoneRefs_.data(), static_cast<uint32_t>(zoneRefs_.size()));
        graph_.Links.Set(linkRefs_.data(), static_cast<uint32_t>(linkRefs_.size()));
        graph_.Portals.Set(portalRefs_.data(), static_cast<uint32_t>(portalRefs_.size()));
        graph_.LinkIndexStartForZone.Set(ends_.data(), static_cast<uint32_t>(ends_.size()));
        return graph_;
    }
    uint32_t VolumesAt(Float3 p, VolumeHit* hits, uint32_t capacity) {
        uint32_t n = 0;
        for (Room& r : rooms_) {
            if (p.x < r.lo.x || p.x > r.hi.x || p.y < r.lo.y || p.y > r.hi.y || p.z < r.lo.z || p.z > r.hi.z)
                continue;
            if (n == capacity) break;
            hits[n++] = {r.Object(), 0, this, r.Object(), r.weight, 0.0f, 1.0f};
        }
        return n;
    }
    /// Keys a point query also finds that no record names (ambience volumes).
    std::vector<uint64_t> ambienceKeys;
    bool blocked = false; // every ray hits
    Float3 blockPoint{};
    std::vector<std::pair<Float3, Float3>> rays;

    static Level*& Current() {
        static Level* level = nullptr;
        return level;
    }
    static GraphResolver Resolver() {
        GraphResolver r;
        r.zone = [](const ResolveScope&, const dc::tSoundZoneReference& ref, uint64_t* object, int32_t* sub,
                    WwiseRegionClient** region) {
            Room* room = Current()->FindRoom(StringHash64NoCase(ref.ObjectName));
            if (room == nullptr) return false;
            *object = room->Object();
            *sub = 0;
            *region = room->client.get();
            return true;
        };
        r.portal = [](const ResolveScope&, const dc::tSoundPortalReference& ref) {
            return Current()->FindPortal(ref.PortalName);
        };
        return r;
    }
    static SpatialNeighbours Neighbours() {
        SpatialNeighbours n;
        n.pointQuery = [](Float3 p, VolumeHit* hits, uint32_t capacity) {
            uint32_t count = Current()->VolumesAt(p, hits, capacity);
            for (uint64_t key : Current()->ambienceKeys)
                if (count < capacity) hits[count++] = {key, 0, Current(), key, 1.0f, 0.0f, 1.0f};
            return count;
        };
        n.gatherOverlaps = [](Float3 p, VolumeHit* hits, uint32_t capacity) {
            return Current()->VolumesAt(p, hits, capacity);
        };
        n.resolveRegion = [](void*, uint64_t key, bool* registered) -> WwiseRegionClient* {
            Room* room = Current()->FindRoom(key);
            *registered = room != nullptr;
            return room != nullptr ? room->client.get() : nullptr;
        };
        n.playerExists = [] { return true; };
        n.castRay = [](Float3 from, Float3 to, Float3* point, Float3* normal) {
            Current()->rays.push_back({from, to});
            *point = Current()->blockPoint;
            *normal = {0, 1, 0};
            return Current()->blocked;
        };
        return n;
    }

    std::deque<Room> rooms_;
    std::deque<PortalSpec> portals_;

private:
    std::deque<std::string> strings_;
    std::vector<dc::tSoundZoneReference> zoneRefs_;
    std::vector<dc::tSoundLinkReference> linkRefs_;
    std::vector<dc::tSoundPortalReference> portalRefs_;
    std::vector<int32_t> ends_;
    dc::tSoundGraph graph_{};
};

/// A running server over a level, with emitters made outside any context.
class LevelTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartServerMemory();
        dc::InstallSchema();
        Registry().clear();
        World() = TestWorld{};
        World().dt = 0.1f;
        SetNeighbours({});
        soundkit::test::ClearCallLog();
        server_ = std::make_unique<Server>();
        InitRuntime();
        bank_ = std::make_unique<soundkit::testing::AlignedBlock>(
            BankWriter(21)
                .Event("Hum", 1.0f, std::vector<int16_t>(48000 * 5, 1))
                .GameParameter("Obstruction", 0.0f, 0.0f)
                .GameParameter("Occlusion", 0.0f, 0.0f)
                .AuxBus("Cave")
                .AuxBus("Hall")
                .AuxBus("Booth")
                .Build());
        soundkit::BankId id = 0;
        ASSERT_EQ(soundkit::LoadBank(bank_->data(), bank_->size(), nullptr, nullptr, id), soundkit::kSuccess);
        soundkit::test::Drain();
        SetEmitterNeighbours(TestEmitterNeighbours());
        SetBlackScreenEnded(true);
        Level::Current() = &level_;
        SetSpatialNeighbours(Level::Neighbours());
        Listener() = ListenerState{};
    }
    void TearDown() override {
        emitters_.clear();
        graph_.reset();
        DetachedEvents_Clear();
        SetSpatialNeighbours({});
        SetEmitterNeighbours({});
        Level::Current() = nullptr;
        server_.reset();
    }
    /// Builds and registers the level's graph.
    WwiseGraph* Graph() {
        graph_ = std::make_unique<WwiseGraph>(&level_.BuildGraph(), &level_);
        graph_->ResolveGraph(Level::Resolver());
        RegisterActiveGraph(server_.get(), graph_.get());
        return graph_.get();
    }
    void PlaceListener(Float3 at) {
        Listener().offset = Mat44_Identity();
        Listener().offset.r[3] = Vec4_Set(at.x, at.y, at.z, 1.0f);
    }
    WwiseEmitter* Make(void (*fill)(tSoundEmitter&) = nullptr) {
        records_.push_back(std::make_unique<EmitterRecord>());
        EmitterRecord& r = *records_.back();
        r.record.NeverCull = 1;
        if (fill != nullptr) fill(r.record);
        EXPECT_TRUE(dc::InitTypeParm(&r.parm, 11u | (2u << 16), "Emitter", &r.record,
                                     dc::TypeNumberOf<tSoundEmitter>::value));
        emitters_.push_back(std::make_unique<WwiseEmitter>(&r.parm, nullptr, &pool_));
        return emitters_.back().get();
    }
    static void Place(WwiseEmitter* e, Float3 at) {
        Mat44 m = Mat44_Identity();
        m.r[3] = Vec4_Set(at.x, at.y, at.z, 1.0f);
        e->SetWorldMatrix(m);
    }
    /// One sound frame: the server's update (listener, propagation), the emitters, then the
    /// cast job as the frame runs it after the update's wait.
    void Frame(bool castJob = true) {
        server_->Update(nullptr);
        for (auto& e : emitters_) UpdateEmitter(e.get());
        if (castJob) RunNextRayBatch();
    }
    ZoneRecord& Zone(const char* name) {
        return graph_->zones[static_cast<size_t>(graph_->FindZone(StringHash64NoCase(name), 0))];
    }

    Level level_;
    std::unique_ptr<soundkit::testing::AlignedBlock> bank_;
    std::unique_ptr<Server> server_;
    std::unique_ptr<WwiseGraph> graph_;
    InstancePool pool_;
    std::vector<std::unique_ptr<EmitterRecord>> records_;
    std::vector<std::unique_ptr<WwiseEmitter>> emitters_;
};

} // namespace sound::wwise::testing
