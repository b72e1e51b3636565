// Small servers, contexts and clients for the framework tests, and the shared set-up: a small
// memory start-up, the hash-id node pool, an empty server table and quiet global flags.
#pragma once

#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/memory/pooled_list.h"
#include "core/system/assert.h"
#include "core/text/hash_id_tree.h"
#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"
#include "testsupport/hash_id_nodes.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace svrtest {

/// Memory once per process, small enough for a CI machine (root heap, list-node pool).
inline void StartMemory() {
    testsupport::StartSmallMemory();
}

/// The hash-id node pool over a block that lives for the process.
inline void InitNodePool() {
    testsupport::StartHashIdNodePool();
}

/// What happened, in order ("activate A", "update B", "destroy C" ...).
inline std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
}

/// Counts engine assertions (with the last message) instead of failing the test.
class AssertCapture {
public:
    AssertCapture() : previous_(tb::SetAssertHandler(&Count)) { CountRef() = 0; }
    ~AssertCapture() { tb::SetAssertHandler(previous_); }
    int count() const { return CountRef().load(); }

private:
    static std::atomic<int>& CountRef() {
        static std::atomic<int> count{0};
        return count;
    }
    static bool Count(const tb::AssertionReport&) {
        CountRef().fetch_add(1);
        return false;
    }
    tb::AssertHandler previous_;
};

struct TestParm : svrMultiClientParm {
    std::string label;
};

inline TestParm ClientParm(uint8_t serverId, uint8_t kind, const std::string& label) {
    TestParm parm;
    parm.typeWord = serverId | (uint32_t(kind) << kSvrKindShift);
    parm.label = label;
    return parm;
}

inline TestParm ContextParm(uint8_t serverId, const std::string& label = "") {
    TestParm parm;
    parm.typeWord = serverId | kSvrContextBit;
    parm.label = label;
    return parm;
}

/// Appends child parms to a parm's child list (the pooled list the framework walks).
inline void AddChild(svrMultiClientParm* parm, svrClientParm* child) {
    ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, child));
}
inline void FreeChildren(svrMultiClientParm* parm) {
    PooledList::Destroy(&parm->children);
}

struct TestClient : svrClientList {
    explicit TestClient(const TestParm* parm) : svrClientList(parm->typeWord), label(parm->label) {}
    std::string label;
    int updates = 0;
};

inline TestClient* AsClient(svrClient* object) {
    return static_cast<TestClient*>(static_cast<svrClientList*>(object));
}

/// Process-wide tallies of what the test contexts and servers did.
struct Tally {
    int clientsDestroyed = 0;
    int contextsDeleted = 0;
};
inline Tally& Counts() {
    static Tally tally;
    return tally;
}

template <class Container> class TestContext : public svrContext<Container> {
public:
    explicit TestContext(const svrMultiClientParm* parm)
        : svrContext<Container>(parm), label(static_cast<const TestParm*>(parm)->label) {}

    svrClientList* CreateClient(const svrClientParm* parm, void*) override {
        return new TestClient(static_cast<const TestParm*>(parm));
    }
    void DestroyClient(svrClientList* client) override {
        Events().push_back("destroy " + static_cast<TestClient*>(client)->label);
        ++Counts().clientsDestroyed;
        delete static_cast<TestClient*>(client);
    }
    void UpdateClient(svrClientList* client, void*) override {
        auto* c = static_cast<TestClient*>(client);
        ++c->updates;
        Events().push_back("update " + c->label);
        if (onUpdate) onUpdate(c);
    }
    bool AttachClient(svrClientList* client) override {
        svrContext<Container>::AttachClient(client);
        if (onAttach) onAttach(static_cast<TestClient*>(client));
        return true;
    }
    bool CanActivateClient(svrClientList* client) override {
        Events().push_back("activate " + static_cast<TestClient*>(client)->label);
        if (onCanActivate) return onCanActivate(static_cast<TestClient*>(client));
        return !refuseActivate;
    }
    bool CanDeactivateClient(svrClientList* client) override {
        Events().push_back("deactivate " + static_cast<TestClient*>(client)->label);
        return !refuseDeactivate;
    }
    svrClientParm* CreateClientParm(const void*, const svrClientType* record) override {
        auto* parm = new TestParm;
        parm->typeWord = record->typeWord;
        parm->label = "made by " + label;
        return parm;
    }
    void ReleaseClientParm(const void*, svrClientParm* parm) override { delete static_cast<TestParm*>(parm); }

    std::string label;
    bool refuseActivate = false;
    bool refuseDeactivate = false;
    std::function<bool(TestClient*)> onCanActivate;
    /// Runs after the client has its owner index, before the context links it.
    std::function<void(TestClient*)> onAttach;
    std::function<void(TestClient*)> onUpdate;
};

template <class Container> class TestServer : public svrMultiContext {
public:
    using Context = TestContext<Container>;

    explicit TestServer(int32_t id) : svrMultiContext(id) {}
    ~TestServer() override {
        svrImmediateScope immediate;
        DestroyAllContexts();
    }

    svrContextBase* NewContext(const svrMultiClientParm* parm, void*) override {
        if (refuseNewContext) return nullptr;
        return new Context(parm);
    }
    void DeleteContext(svrContextBase* context) override {
        Events().push_back("delete " + static_cast<Context*>(context)->label);
        ++Counts().contextsDeleted;
        delete static_cast<Context*>(context);
    }

    /// A context made from a parm kept by the server.
    Context* MakeContext(const std::string& label) {
        parms_.push_back(std::make_unique<TestParm>(ContextParm(static_cast<uint8_t>(serverId), label)));
        return static_cast<Context*>(Create(parms_.back().get(), nullptr));
    }
    /// A client of the given kind in the current context (pushed for the call).
    TestClient* MakeClient(svrContextBase* context, const std::string& label, uint8_t kind = 0) {
        parms_.push_back(std::make_unique<TestParm>(ClientParm(static_cast<uint8_t>(serverId), kind, label)));
        PushContext(context);
        svrClient* client = Create(parms_.back().get(), nullptr);
        PopContext();
        return client != nullptr ? AsClient(client) : nullptr;
    }
    TestParm* KeepParm(const TestParm& parm) {
        parms_.push_back(std::make_unique<TestParm>(parm));
        return parms_.back().get();
    }

    bool refuseNewContext = false;

private:
    std::vector<std::unique_ptr<TestParm>> parms_;
};

using ListServer = TestServer<svrListContainer>;
using ListContext = TestContext<svrListContainer>;

/// Clean framework state for each test.
class FrameworkTest : public testing::Test {
protected:
    void SetUp() override {
        StartMemory();
        InitNodePool();
        svrClearServerTable();
        svrImmediateDepth = 0;
        svrHaltPausable = 0;
        svrActivatingPackage = 0;
        svrResetParmPools();
        svrSetPackageAllocatorHook(nullptr);
        Events().clear();
        Counts() = Tally{};
    }
    void TearDown() override {
        svrImmediateDepth = 0;
        svrSetPackageAllocatorHook(nullptr);
        svrResetParmPools();
        svrClearServerTable();
    }
};

} // namespace svrtest
