// Shared set-up of the package tests: memory, the node pool, the file system over a temporary
// mount root, the permanent registry, the package server and the loader; packages written by
// the package writer into exec/wad/PC_LE; counts that must come back after an unload; a test
// server that makes parms from records and records what it was asked.
#pragma once

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "filesystem/async_file.h"
#include "filesystem/tests/file_test_support.h"
#include "framework/server/tests/svr_test_support.h"
#include "resources/detail/loader_state.h"
#include "resources/external_file_cache.h"
#include "resources/external_file_loader.h"
#include "resources/name_registry.h"
#include "resources/seams.h"
#include "resources/wad_context.h"
#include "resources/wad_finish.h"
#include "resources/wad_package.h"
#include "resources/wad_server.h"
#include "shim/win32/virtual_memory.h"
#include "testsupport/log_capture.h"
#include "tools/wad_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace restest {

using testsupport::LogCapture;

/// Counts that an unload must bring back.
struct Counts {
    int zones;
    int32_t liveNodes;
    uint64_t heapUsed; // the test's current heap
    int32_t permanentEntries;
    int32_t packages;
    int32_t registryDepth;
    int32_t wadDepth;
    int32_t cacheEntries;

    bool operator==(const Counts&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << "{zones " << c.zones << ", nodes " << c.liveNodes << ", heap used " << c.heapUsed
               << ", permanent " << c.permanentEntries << ", packages " << c.packages << ", registry depth "
               << c.registryDepth << ", package depth " << c.wadDepth << ", cache " << c.cacheEntries << "}";
}

/// A server that makes parms (plain memory, not in any heap) from records and records calls.
class RecordServer : public svrMultiContext {
public:
    explicit RecordServer(int32_t id) : svrMultiContext(id) {}
    ~RecordServer() override {
        svrImmediateScope immediate;
        DestroyAllContexts();
        for (void* parm : parms) std::free(parm);
    }

    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override {
        // The double's own records live outside the engine heaps (a package heap is current).
        ScopedHeap outside(nullptr);
        const auto* header = static_cast<const WadChunkHeader*>(chunkHeader);
        names.emplace_back(header->name);
        if (refuse) return nullptr;
        if (refuseNext > 0) {
            --refuseNext;
            return nullptr;
        }
        auto* parm = static_cast<svrMultiClientParm*>(std::calloc(1, sizeof(svrMultiClientParm)));
        parm->typeWord = record->typeWord | (record->IsContext() ? 0 : kSvrDataComponentBit);
        parms.push_back(parm);
        return parm;
    }
    void ReleaseClientParm(const void*, svrClientParm* parm) override {
        ScopedHeap outside(nullptr);
        released.push_back(parm);
        if (auto* multi = static_cast<svrMultiClientParm*>(parm); multi->children != nullptr)
            childCounts.push_back(CountChildren(multi));
    }
    static int CountChildren(svrMultiClientParm* parm) {
        int count = 0;
        if (parm->children == nullptr) return 0;
        for (PooledListNode* n = parm->children->next; n != parm->children; n = n->next) ++count;
        return count;
    }
    svrContextBase* NewContext(const svrMultiClientParm* parm, void*) override {
        ScopedHeap outside(nullptr);
        return new svrtest::ListContext(parm);
    }
    void DeleteContext(svrContextBase* context) override {
        delete static_cast<svrtest::ListContext*>(context);
    }

    std::vector<std::string> names;
    std::vector<void*> parms;
    std::vector<svrClientParm*> released;
    std::vector<int> childCounts;
    bool refuse = false;
    int refuseNext = 0; // the next parms answered null
};

/// A parm record for the RecordServer: the parm word and some bytes.
inline tools::ByteVector Record(uint8_t serverId, uint8_t subKind, uint32_t extraWords = 3,
                                bool context = false) {
    tools::ByteVector bytes;
    tools::Put32(&bytes, serverId | (uint32_t(subKind) << 16) | (context ? 0x80000000u : 0));
    for (uint32_t i = 0; i < extraWords; ++i) tools::Put32(&bytes, 0xA0 + i);
    return bytes;
}

class PackageTest : public filetest::FileSystemTest {
protected:
    void SetUp() override {
        svrtest::StartMemory();
        svrtest::InitNodePool();
        svrClearServerTable();
        svrImmediateDepth = 0;
        svrResetParmPools();
        FileSystemTest::SetUp();
        Start();
        ASSERT_NE(NameRegistry_CreatePermanent(), nullptr);
        wads = new wadServer;
        wads->Register();
        wads->ClearBusy();
        ASSERT_TRUE(ExternalFileLoader_Init());
        ExternalFileCache_Clear();
        WadChunkHandlersReset();
        // A heap of the tests' own is current: what packages borrow from it must all come back.
        // It lives for the process, since fixtures free what their tests made after TearDown.
        testHeap = TestHeap();
        ASSERT_NE(testHeap, nullptr);
        Mem_PushHeap(testHeap);
    }

    void TearDown() override {
        Wad_SetObjectHooks(nullptr);
        {
            svrImmediateScope immediate;
            wads->DestroyAllContexts();
        }
        for (wadContextParm* parm : handParms) delete parm;
        handParms.clear();
        Mem_PopHeap();
        delete wads;
        wads = nullptr;
        ExternalFileLoader_Shutdown();
        NameRegistry_DestroyPermanent();
        wadSetCollectingWad(nullptr);
        svrClearServerTable();
        svrResetParmPools();
        FileSystemTest::TearDown();
    }

    static void WadChunkHandlersReset();

    std::string WadPath(const std::string& name) const { return RootPath("exec/wad/PC_LE/" + name + ".wad"); }

    void Write(const std::string& name, const tools::WadWriter& writer, bool compressed = false) {
        ScopedHeap outside(nullptr);
        std::filesystem::create_directories(RootPath("exec/wad/PC_LE"));
        ASSERT_TRUE(writer.Save(WadPath(name), compressed));
    }
    void WriteBytes(const std::string& name, const tools::ByteVector& bytes) {
        ScopedHeap outside(nullptr);
        filetest::WriteBytes(WadPath(name), std::string(bytes.begin(), bytes.end()));
    }

    /// A package with its own scope, parm and context; `body` adds the chunks inside.
    template <class Body>
    static tools::WadWriter Wad(const std::string& base, uint32_t heapSize, uint32_t guidCount, Body&& body,
                                uint32_t entries = 0, const std::vector<tools::ResourceRecord>& index = {}) {
        tools::WadWriter w;
        const std::string chunk = "WAD_" + base;
        w.BeginScope(chunk, heapSize, guidCount)
            .WadParm(chunk, tools::MakeGuid(0x1000, 1, 2, 3), 7, entries, index);
        w.BeginContext(chunk);
        body(w);
        w.EndScope();
        return w;
    }

    /// Loads synchronously; the package context the load made, or null.
    wadContext* LoadSync(const std::string& name) {
        if (!ExternalFileLoader_Load(name.c_str(), kWadLoadSync)) return nullptr;
        return ExternalFileLoader_GetPublishedContext();
    }

    /// Loads a slice per update until it ends; the number of updates.
    int LoadAsync(const std::string& name) {
        EXPECT_TRUE(ExternalFileLoader_Load(name.c_str(), kWadLoadAsync));
        int updates = 0;
        while (ExternalFileLoader_Update()) ++updates;
        return updates + 1;
    }

    /// A package context made from a parm built by hand (as a hand-over would), with a scope of
    /// its own: in the current heap, or in a heap of its own of `heapSize` bytes. The parm lives
    /// until TearDown.
    wadContext* MakeContext(const char* chunkName, uint32_t heapSize = 0) {
        WadNameScope* scope = wads->OpenScope(heapSize, 4, chunkName);
        EXPECT_NE(scope, nullptr);
        if (scope == nullptr) return nullptr;
        auto* parm = new wadContextParm{};
        parm->typeWord = kWadServerId | kWadParmWordBits;
        parm->scope = *scope;
        std::snprintf(parm->name, sizeof parm->name, "%s", chunkName);
        handParms.push_back(parm);
        svrClient* made = wads->Create(parm, nullptr);
        wads->ReturnScope(scope); // the context owns the contents now
        return static_cast<wadContext*>(made);
    }

    void Destroy(wadContext* wad) {
        svrImmediateScope immediate;
        if (wad->IsActive()) wads->Deactivate(wad);
        ASSERT_TRUE(wads->Destroy(wad));
    }

    Counts Snapshot() const {
        NameRegistry* permanent = NameRegistry_GetPermanent();
        return Counts{Mem_GetZoneCount(),           HashIdTree_LiveNodes(),
                      Mem_GetHeapUsed(testHeap, 0), permanent != nullptr ? permanent->Count() : -1,
                      WadPackage_Count(),           NameRegistry_StackDepth(),
                      wads->StackDepth(),           ExternalFileCache_EntryCount()};
    }

    static HeapZone* TestHeap() {
        static HeapZone* heap = [] {
            constexpr uint32_t kBytes = 64u << 20;
            void* memory = win32::VirtualAlloc(nullptr, kBytes, win32::MEM_RESERVE | win32::MEM_COMMIT,
                                               win32::PAGE_READWRITE);
            return memory != nullptr ? Mem_CreateHeap(memory, kBytes, "PackageTestHeap", nullptr) : nullptr;
        }();
        return heap;
    }

    wadServer* wads = nullptr;
    HeapZone* testHeap = nullptr;
    std::vector<wadContextParm*> handParms;
};

inline void PackageTest::WadChunkHandlersReset() {
    // The parent stack lives for the process.
    WadChunkHandlers_ResetParents();
}

} // namespace restest
