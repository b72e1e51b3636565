// The navigation tests' fixture: a waypoint server (its world with it) over the resource tests'
// package set, graphs made from the fixture records directly or loaded in packages of their own,
// and frame memory for the thread (as a worker has for its jobs).
#pragma once

#include "nav/wyp_server.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "framework/server/svr_client_block.h"
#include "gameobjects/tests/go_test_support.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_nav_memory.h"
#include "nav/wyp_nav_world.h"
#include "resources/tests/resources_test_support.h"
#include "resources/wad_chunk.h"
#include "testsupport/nav_fixture.h"
#include "tools/wad_writer.h"

#include <recastnavigation/DetourNavMesh.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace navtest {

using tools::ByteVector;

/// Frame memory on the test's thread, as a worker has for its jobs (tile builds take their
/// temporaries there).
class ThreadFrameMemory {
public:
    ThreadFrameMemory() : block_(kBytes / 8) {
        AllocScope_Push(&scope_, nullptr, kAllocScopeKindThread);
        FrameStack_Init(&stack_, block_.data(), kBytes);
        scope_.frameStack = &stack_;
    }
    ~ThreadFrameMemory() { Mem_PopAllocScope(&scope_); }
    int32_t Offset() const { return stack_.offset; }

private:
    static constexpr uint32_t kBytes = 4u << 20;
    std::vector<uint64_t> block_;
    AllocScope scope_{};
    FrameStackAllocator stack_{};
};

class NavWorldTest : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        (void)testsupport::NavFixtures(); // built before the navigation hooks are installed
        server = static_cast<wypServer*>(wypServer_Create());
        server->Register();
        contextParm.typeWord = kWypServerId | kSvrContextBit;
    }
    void TearDown() override {
        {
            svrImmediateScope immediate;
            server->DestroyAllContexts();
        }
        objects.clear();
        delete server; // the world shuts down with it
        for (uint32_t kind = 0; kind < kWypNavAllocKinds; ++kind)
            if (kind != kWypNavAllocFrame) EXPECT_EQ(wypNav_LiveBlocks(kind), 0) << "blocks of kind " << kind;
        PackageTest::TearDown();
    }
    wypGraphClient* Graph(const char* name, const ByteVector& bytes) {
        if (context == nullptr)
            context = static_cast<wypServerContext*>(server->Create(&contextParm, nullptr));
        auto& kept = recordBytes.emplace_back(bytes);
        WadChunkHeader header{};
        header.length = uint32_t(kept.size());
        std::strncpy(header.name, name, sizeof header.name - 1);
        svrClientParm* parm =
            context->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(kept.data()));
        if (parm == nullptr) return nullptr;
        return static_cast<wypGraphClient*>(context->AddClientToContext(parm, nullptr));
    }

    struct PackagedGraph {
        wadContext* package = nullptr;
        wypServerContext* context = nullptr; // the package's waypoint context
        wypGraphClient* graph = nullptr;
    };
    /// The graph "NAV_<name>" with its source meshes (and merged tiles, when given) in a package
    /// "WAD_<name>" of its own; its client is added, not activated. `index` keeps the GUIDs apart.
    PackagedGraph LoadGraphPackage(const std::string& name, const tools::NavGraphBuilt& built, uint32_t index,
                                   const std::vector<tools::WaypointMergedTileDesc>& merged = {}) {
        PackagedGraph out;
        const std::string wad = "WAD_" + name, graph = "NAV_" + name;
        const uint32_t guid = 0x300 + index * 0x400;
        tools::WadWriter w;
        w.BeginScope(wad.c_str(), 4 << 20, 16)
            .BeginChildren()
            .WadParm(wad.c_str(), tools::MakeGuid(0x1000, 1, 2, 3 + index), 0, 5,
                     {{kWypServerId, 0, 0, 1}, {kWypServerId, 6, 1, 1}, {kWypServerId, 7, 2, 1}})
            .ClientParm("", {}, restest::Record(kWypServerId, 0, 0, true))
            .EndChildren()
            .BeginContext(wad.c_str())
            .ClientParm(graph.c_str(), tools::MakeGuid(0x5D3A0007, 0x4000, 0x80000000, guid), built.record)
            .ClientParm((graph + "_Source").c_str(),
                        tools::MakeGuid(0x5D3A0007, 0x4000, 0x80000000, guid + 0x100), built.sourceRecord);
        if (!merged.empty())
            w.ClientParm((graph + "_Merged").c_str(),
                         tools::MakeGuid(0x5D3A0007, 0x4000, 0x80000000, guid + 0x200),
                         tools::WaypointRawBlobRecordBytes(merged));
        w.EndScope();
        Write(name, w);
        out.package = LoadSync(name);
        if (out.package == nullptr || (out.context = wypServer_PackageContext(out.package)) == nullptr) {
            ADD_FAILURE() << name << ": the package or its waypoint context did not load";
            return out;
        }
        auto* parm = static_cast<svrClientParm*>(
            wadContext::FindByGuid(out.package, Guid{0x5D3A0007, 0x4000, 0x80000000, guid}, 0));
        if (parm == nullptr) {
            ADD_FAILURE() << name << ": no graph record";
            return out;
        }
        wads->PushContext(out.package);
        out.graph = static_cast<wypGraphClient*>(out.context->AddClientToContext(parm, nullptr));
        wads->PopContext();
        if (out.graph == nullptr)
            ADD_FAILURE() << name << ": no graph client";
        else
            EXPECT_NE(out.graph->sourceData, nullptr) << name << ": its source meshes were found";
        return out;
    }
    /// The client's activation prepares the merged tiles, the context's puts the tiles in (in
    /// that order unless `contextFirst`, when the client joins a context already active).
    void ActivatePackaged(const PackagedGraph& p, bool contextFirst = false) {
        svrImmediateScope immediate;
        wads->PushContext(p.package);
        if (contextFirst) EXPECT_TRUE(server->Activate(p.context));
        EXPECT_TRUE(p.context->ActivateClient(p.graph));
        if (!contextFirst) EXPECT_TRUE(server->Activate(p.context));
        wads->PopContext();
    }
    /// How many of the static mesh's tiles at (x, y) have their data in the graph's tile blob
    /// (`total`: how many there are).
    static int OwnTilesAt(int32_t x, int32_t y, const wypGraphClient* g, int* total) {
        const dtMeshTile* tiles[kWypMaxTilesAt];
        *total = wypNavWorld::Get().staticMesh.mesh->getTilesAt(x, y, tiles, kWypMaxTilesAt);
        int own = 0;
        for (int i = 0; i < *total; ++i)
            own += tiles[i]->data >= g->tileData && tiles[i]->data < g->tileData + g->tileBytes ? 1 : 0;
        return own;
    }

    /// An object of the test's own at the placement.
    goGameObject* MakeObject(const char* name, const Mat44& placement) {
        records.push_back(std::make_unique<gotest::Record>(name));
        objects.emplace_back(new goGameObject(records.back()->Parm(), nullptr, nullptr));
        Place(objects.back().get(), placement);
        return objects.back().get();
    }
    static void Place(goGameObject* object, const Mat44& placement) {
        object->transform.local = placement;
        TransformGeneration_Advance();
        object->transform.node.MarkChanged();
    }
    /// The fixture's dynamic deck, active, without an owner: its reference raised by `lift`.
    wypGraphClient* Deck(float lift) {
        wypGraphClient* deck = Graph("NAV_Deck", testsupport::NavFixtures().deck.record);
        if (deck == nullptr) return nullptr;
        svrImmediateScope immediate;
        deck->Activate();
        wypNavWorld::FlushTileJobs();
        // Without an owner the reference alone places it (its activation took the identity).
        deck->reference.r[3] = Vec4_Set(0, lift, 0, 1);
        return deck;
    }

    wypServer* server = nullptr;
    wypServerContext* context = nullptr;
    svrMultiClientParm contextParm{};
    std::vector<ByteVector> recordBytes;
    std::vector<std::unique_ptr<gotest::Record>> records;
    gotest::ObjectList objects;
};

} // namespace navtest
