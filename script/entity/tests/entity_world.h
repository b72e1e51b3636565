// Test code for the level-entity module: a heap, the schema, the script string heap, the level
// script's modules and natives, an entity server with contexts over stand-in packages, and
// entities built from property routines (the interpreter tests' assembler). Shared by the tests
// and the fuzz target.
#pragma once

#include "cinematics/game_module.h"
#include "cinematics/level_data_module.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_overlaps.h"
#include "framework/schema/schema.h"
#include "framework/server/svr_globals.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/creatures/behaviour/tests/bhvr_expr_test_support.h"
#include "script/entity/entity_system.h"
#include "script/natives/level_natives.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace entity_test {

using bhvr_expr_test::Routine;
namespace op = bhvr_expr_test;

/// A property routine that answers a constant.
inline Routine Float(float v) {
    return Routine().f(v).end();
}
inline Routine Int(int32_t v) {
    return Routine().i(v).end();
}
inline Routine Bool(bool v) {
    return Routine().op(v ? op::PushImmTRUE : op::PushImmFALSE).end();
}
/// Arguments are pushed by the caller's routine; then the count, then the call by hash.
inline Routine& Call(Routine& r, uint8_t callOp, const char* native, int32_t argumentCount) {
    r.i(argumentCount);
    return r.var(callOp, 0, StringHash32NoCase(native));
}
/// The decided declaration form: the routine's code, Exit, {type, count, name}.
inline Routine& Declare(Routine& r, uint8_t type, int32_t count, const char* name) {
    r.op(op::Exit);
    r.code.push_back(type);
    r.u32(static_cast<uint32_t>(count));
    for (const char* c = name; *c != '\0'; ++c) r.code.push_back(static_cast<uint8_t>(*c));
    r.code.push_back(0);
    return r;
}
/// A level variable read (scope 1) or write.
inline uint32_t VarHash(const char* name) {
    return StringHash32NoCase(name);
}

struct Property {
    std::string name;
    Routine routine;
};
struct EntitySpec {
    uint16_t kind = 0;
    uint8_t subKind = 0;
    uint8_t zone = 0;
    uint8_t joint = 0;
    std::vector<Property> properties;
    std::string name = "Entity";
};

/// What the neighbours answer; tests change it.
struct WorldState {
    bool running = true;
    float step = 1.0f / 30.0f;
    std::map<const svrContextBase*, std::string> packageNames;
    std::vector<eEntityUnbuilt> unbuilt;
    // The marker pass's neighbours.
    std::vector<collision::OverlapEntry> zones; // what the zone query answers (at most 512)
    struct ZoneEvent {
        goGameObject* owner;
        goGameObject* marker;
        uint64_t id;
        bool enter;
    };
    std::vector<ZoneEvent> zoneEvents;
    bool view = false;
    bool culled = false;
    bool clearSight = true;
    float ndc[2] = {};
    const goGameObject* sightObject = nullptr; // what the last ray left out
    goGameObject* player = nullptr;
    struct Region {
        const goGameObject* object;
        uint64_t zone;
    };
    std::vector<Region> regions; // the region hits told to level streaming
    uint32_t engineFrame = 0;
    EntityClient* prompt = nullptr;
    uint8_t playerByte = 0;
    goGameObject* companion = nullptr; // the tracked companion's object
    int companionDespawns = 0;
};
inline WorldState& State() {
    static WorldState state;
    return state;
}

/// The heaps' "not an allocated block" lines since the last fixture began: a block freed after
/// its heap is gone (a static or member that outlived the test's heap) or through a heap that
/// never gave it. Such a free may release another live block at the same address.
inline int& StrayFrees() {
    static int count = 0;
    return count;
}
inline tb::DebugSink& StraySinkPrevious() {
    static tb::DebugSink previous = nullptr;
    return previous;
}
inline void CountStrayFrees(const char* text) {
    if (std::strstr(text, "is not an allocated block") != nullptr) ++StrayFrees();
    if (StraySinkPrevious() != nullptr) StraySinkPrevious()(text);
}

class EntityWorld : public svrtest::FrameworkTest {
protected:
    EntityWorld() {
        StrayFrees() = 0;
        StraySinkPrevious() = tb::SetDebugSink(&CountStrayFrees);
    }
    // After every derived fixture's teardown, so that members freed late count as well.
    ~EntityWorld() override {
        tb::SetDebugSink(StraySinkPrevious());
        EXPECT_EQ(StrayFrees(), 0) << "blocks were freed outside the heap that gave them";
    }
    void SetUp() override {
        svrtest::FrameworkTest::SetUp();
        constexpr uint32_t kBytes = 16u << 20;
        // Outside every heap when asked: a block of the root heap makes the root the answer of a
        // look-up by address while the root is the one cached (after any free of a root block),
        // and the test heap's frees go astray. Fixtures whose statics outlive the heap keep the
        // root's block.
        block_ = outsideHeaps ? BlockPtr(static_cast<uint64_t*>(std::malloc(kBytes)), &std::free)
                              : BlockPtr(new uint64_t[kBytes / 8],
                                         [](void* b) { delete[] static_cast<uint64_t*>(b); });
        ASSERT_NE(block_, nullptr);
        // The test framework makes its per-thread trace stack on first use: outside this test's
        // heap, which is gone after the test.
        { SCOPED_TRACE("EntityWorld"); }
        zone_ = Mem_CreateHeap(block_.get(), kBytes, "EntityWorld", nullptr);
        ASSERT_NE(zone_, nullptr);
        Mem_PushHeap(zone_);
        dc::InstallSchema();
        bhvr_expr_test::CountingHeap::Install();
        static const sliDataAssetFinders finders = {[](wadContext*) -> const void* { return nullptr; },
                                                    []() -> const void* { return nullptr; }};
        sliDataModules_SetAssetFinders(&finders);
        LevelDataModule_StartUp();
        GlobalDataModule_StartUp();
        sliModules_Register(kSliLevelEntityModules, 0, &GameModule_Instance());
        LevelNatives_Install();
        State() = WorldState{};
        static const EntityNeighbours neighbours = {
            [] { return State().running; },
            [] { return State().step; },
            [](const float*, collision::OverlapCollector* hits) {
                hits->count = 0;
                for (const collision::OverlapEntry& e : State().zones) hits->entries[hits->count++] = e;
                return hits->count;
            },
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            [](eEntityUnbuilt what) { State().unbuilt.push_back(what); },
            [](const svrContextBase* package) -> const char* {
                auto it = State().packageNames.find(package);
                return it != State().packageNames.end() ? it->second.c_str() : nullptr;
            },
            [](const svrContextBase*) { return true; },
            [](goGameObject* owner, goGameObject* marker, uint64_t id, bool enter) {
                State().zoneEvents.push_back({owner, marker, id, enter});
            },
            [](const float*, float ndc[2]) {
                if (!State().view) return -1;
                ndc[0] = State().ndc[0];
                ndc[1] = State().ndc[1];
                return State().culled ? 0 : 1;
            },
            [](const float*, const goGameObject* marker) {
                State().sightObject = marker;
                return State().clearSight;
            },
            [](const goGameObject* object) { return object != nullptr && object == State().player; },
            [](const goGameObject* object, const collision::OverlapEntry& hit) {
                State().regions.push_back({object, hit.key});
            },
            [] { return State().engineFrame; },
            [](EntityClient* entity, const float*) { State().prompt = entity; },
            [] { State().prompt = nullptr; },
            [](uint8_t value) { State().playerByte = value; },
            [](const goGameObject* object) { return object != nullptr && object == State().companion; },
            [] { ++State().companionDespawns; },
        };
        EntityNeighbours_Install(&neighbours);
        immediate_ = std::make_unique<svrImmediateScope>();
        server = new EntityServer;
        server->Register();
        built = std::make_unique<std::deque<Built>>();
    }
    void TearDown() override {
        DestroyAll();
        immediate_.reset();
        EntityNeighbours_Install(nullptr);
        LevelDataModule::FreeAll();
        GlobalDataModule::Free();
        Mem_PopHeap();
        Mem_DestroyHeap(zone_);
        svrtest::FrameworkTest::TearDown();
    }
    void DestroyAll() {
        if (server == nullptr) return;
        for (EntityContext* c : contexts) {
            server->Deactivate(c);
            server->Destroy(c);
        }
        delete server;
        server = nullptr;
        // What the tests kept lives in this test's heap.
        std::vector<EntityContext*>().swap(contexts);
        built.reset();
        std::vector<std::unique_ptr<svrMultiClientParm>>().swap(contextParms);
        State() = WorldState{};
    }

    /// An active context over a stand-in package of that name.
    EntityContext* MakeContext(const char* packageName = "WAD_Level") {
        contextParms.push_back(std::make_unique<svrMultiClientParm>());
        contextParms.back()->typeWord = uint32_t(EntityServer::kServerId) | kSvrContextBit;
        auto* context = static_cast<EntityContext*>(server->Create(contextParms.back().get(), nullptr));
        // The package is only compared and named: a distinct address per context.
        context->ownerPackage = reinterpret_cast<svrContextBase*>(uintptr_t(0x10000) * (contexts.size() + 1));
        State().packageNames[context->ownerPackage] = packageName;
        EXPECT_TRUE(server->Activate(context));
        contexts.push_back(context);
        return context;
    }

    /// An entity client of the spec in the context, activated unless told otherwise.
    EntityClient* Make(EntityContext* context, const EntitySpec& spec, bool activate = true,
                       goGameObject* owner = nullptr) {
        Built& b = built->emplace_back();
        b.spec = spec;
        // The routines carry no pool strings: a property's pool is its own code.
        for (const Property& p : b.spec.properties) EXPECT_TRUE(p.routine.pool.empty()) << p.name;
        for (Property& p : b.spec.properties) {
            dc::tEntity_tEntityCode row{};
            row.Name = StringHash64NoCase(p.name.c_str());
            row.SourceCode = p.name.c_str();
            row.ByteCode.Set(p.routine.code.data(), static_cast<uint32_t>(p.routine.code.size()));
            b.codes.push_back(row);
        }
        std::memset(&b.record, 0, sizeof b.record);
        b.record.Type = spec.kind;
        b.record.Policy = spec.subKind;
        b.record.VolumeID = spec.zone;
        b.record.JointID = spec.joint;
        b.record.Parameter.Set(b.codes.data(), static_cast<uint32_t>(b.codes.size()));
        b.parm = std::make_unique<dc::ClientBase::ClientParmBase>();
        EXPECT_TRUE(dc::InitTypeParm(b.parm.get(), EntityServer::kServerId, b.spec.name.c_str(), &b.record,
                                     dc::TypeNumberOf<dc::tEntity>::value));
        b.parm->typeWord = EntityServer::kServerId;
        server->PushContext(context);
        svrClient* made = server->Create(b.parm.get(), owner);
        server->PopContext();
        auto* client = static_cast<EntityClient*>(static_cast<goClient*>(static_cast<svrClientList*>(made)));
        if (client != nullptr && activate) EXPECT_TRUE(server->Activate(client));
        return client;
    }

    /// One frame of the server.
    void Frame() { server->Update(nullptr); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }

    struct Built {
        EntitySpec spec;
        std::vector<dc::tEntity_tEntityCode> codes;
        alignas(16) dc::tEntity record;
        std::unique_ptr<dc::ClientBase::ClientParmBase> parm;
    };

    bool outsideHeaps = false; // set before SetUp: the test heap's block comes from malloc
    EntityServer* server = nullptr;
    std::vector<EntityContext*> contexts;
    std::unique_ptr<std::deque<Built>> built; // a deque allocates even when empty: made in this heap
    std::vector<std::unique_ptr<svrMultiClientParm>> contextParms;

private:
    using BlockPtr = std::unique_ptr<uint64_t, void (*)(void*)>;
    BlockPtr block_{nullptr, &std::free};
    HeapZone* zone_ = nullptr;
    std::unique_ptr<svrImmediateScope> immediate_;
};

} // namespace entity_test
