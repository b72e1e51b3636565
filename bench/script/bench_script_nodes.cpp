// The script-node life cycle: 1,000 nodes a frame made with ms::script::Create (a small move-
// bound helper, kCSMImmediate, on a creature with a controller: registry lookup, goScript,
// params and helper blocks, the context's and the creature's lists, both starts), one phase-1
// execute each through the script server's update, then ScriptNode_Deactivate mode 1 and the
// server's release. The peer is the floor of the same work: boost::object_pool blocks of the
// goScript, helper and params sizes and boost::intrusive::list links for the context list and
// activeScriptNodes (three allocations, two links, one virtual execute, two unlinks, three frees).
// A second floor is the script server's own client path that every node takes (creation
// record, create with the params copy, activation, update, queued release and flush) for a
// bare goScript type: what ours adds to it is the node layer.
#include "core/memory/frame_allocator.h"
#include "core/memory/mem_pool.h"
#include "core/memory/mem_startup.h"
#include "core/text/hash_id_tree.h"
#include "core/threads/scheduler.h"
#include "script/tests/script_test_world.h"
#include "testsupport/hash_id_nodes.h"

#include "script_node_bench_server.h"

#include <benchmark/benchmark.h>
#include <boost/intrusive/list.hpp>
#include <boost/pool/object_pool.hpp>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int32_t kNodesPerFrame = 1000;
constexpr uint64_t kCreatureId = 77;

int64_t g_executes = 0;

class BenchHelper : public ms::script::Helper {
public:
    void OnExecute(goSoldier*) override { ++g_executes; }
};

struct NodeWorld {
    scripttest::TestScriptServer* server = nullptr;
    svrMultiClientParm parm{};
    goScriptContext* context = nullptr;
    goCreatureController controller;
    scripttest::Definition definition = scripttest::Def("BENCH_Node", 0, 1, kCSMImmediate);
    ScriptMove move{};
    std::vector<goScript*> nodes;

    NodeWorld() {
        context = benchscript::StartNodeServer(&server, &parm);
        scripttest::Creature& c = scripttest::World::Get().creatures.emplace_back(kCreatureId);
        c.controller = &controller;
        move.system = &c.system;
        const ScriptCreatureAccess access = scripttest::Access();
        ScriptCreatures_Install(&access);
        ScriptNodes_SetMainThread();
        if (!ScriptNodeType_Register<BenchHelper>("BENCH_Node")) std::abort();
        nodes.reserve(kNodesPerFrame);
    }
};

NodeWorld& Nodes() {
    static NodeWorld world;
    return world;
}

void NodeLifeCycle_Ours(benchmark::State& state) {
    NodeWorld& world = Nodes();
    testsupport::ThreadFrameStack stack(1u << 20);
    ScriptNodeParams params;
    params.objectId = kCreatureId;
    params.move = &world.move;
    params.definition = &world.definition.head;
    params.typeHash = world.definition.head.ScriptName;
    for (auto _ : state) {
        for (int32_t i = 0; i < kNodesPerFrame; ++i)
            world.nodes.push_back(ms::script::Create(params, nullptr));
        AtomicPair::Exchange(&FrameRegion_Current()->range); // last frame's job records
        world.server->Update(nullptr);
        for (goScript* node : world.nodes) ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        world.nodes.clear();
        world.server->FlushRequests();
    }
    benchmark::DoNotOptimize(g_executes);
    state.SetItemsProcessed(state.iterations() * kNodesPerFrame);
}
BENCHMARK(NodeLifeCycle_Ours)
    ->Name("NodeLifeCycle1000/ours:create-execute-deactivate")
    ->Unit(benchmark::kMicrosecond);

// The floor of the server's part: the client path every node takes (the creation record built,
// the server's create in the context with the params copied into the params pool, activation,
// one phase-1 update in line, the queued release and its flush), for goScripts of a bare type
// whose update counts: no registry lookup, helper, hooks or creature lists.
void BareOnUpdate(goScript*) {
    ++g_executes;
}

// The request ms::script::Create builds (the params copied by the object) and the server's create.
goScript* CreateClient(NodeWorld& world, const goScriptDesc& desc, const ScriptNodeParams& params) {
    goScriptParm parm;
    if (!goScriptParm::InitFromDesc(&parm, &desc, "ms::script::Create",
                                    kScriptNodeScriptCreated | kScriptNodeOwnsParams |
                                        kGoScriptKeepCallerData,
                                    &params, sizeof params))
        std::abort();
    auto* node = static_cast<goScript*>(world.server->Create(&parm, nullptr));
    if (node == nullptr) std::abort();
    node->parameters = nullptr;
    node->flags &= static_cast<uint16_t>(~kGoScriptKeepCallerData);
    return node;
}

void NodeLifeCycle_ServerClientPath(benchmark::State& state) {
    NodeWorld& world = Nodes();
    testsupport::ThreadFrameStack stack(1u << 20);
    goScriptDesc bare{};
    bare.name = "BENCH_Bare";
    bare.dataPool = world.context->pools[4];
    bare.onUpdate = &BareOnUpdate;
    ScriptNodeParams params;
    params.objectId = kCreatureId;
    params.typeHash = 1;
    for (auto _ : state) {
        for (int32_t i = 0; i < kNodesPerFrame; ++i) {
            goScript* node = CreateClient(world, bare, params);
            svrImmediateScope immediate;
            world.server->Activate(node);
            world.nodes.push_back(node);
        }
        AtomicPair::Exchange(&FrameRegion_Current()->range);
        world.server->Update(nullptr);
        for (goScript* node : world.nodes) world.server->QueueDestroy(node);
        world.nodes.clear();
        world.server->FlushRequests();
    }
    benchmark::DoNotOptimize(g_executes);
    state.SetItemsProcessed(state.iterations() * kNodesPerFrame);
}
BENCHMARK(NodeLifeCycle_ServerClientPath)
    ->Name("NodeLifeCycle1000/floor:script-server-client-path")
    ->Unit(benchmark::kMicrosecond);

// The floor of the work the node life cycle asks for, done directly over the same server path:
// the type's lookup, the creature resolved at each of the five steps that name it (create,
// attach, execute, deactivation, exit) and asked for its controller where a start is owed (the
// attach of a kCSMImmediate node; the later steps owe none),
// the creature's script context made current for the creation and the node's for the
// deactivation (pushed only when not current), the helper's block from the type's pool cleared
// before construction, its entry in activeScriptNodes, its replace flags, the five hooks through
// the helper's table, the entry's removal and the block's return. No framework code between.
void HelperOnUpdate(goScript* node) {
    const ScriptCreatureAccess& creatures = ScriptCreatures();
    goSoldier* creature = creatures.resolve(kCreatureId);
    if (creature == nullptr) std::abort();
    static_cast<ms::script::HelperBase*>(node->instance)->OnExecute(creature);
}

// Makes a context current for the scope when it is not.
struct CurrentContext {
    svrMultiContext* server;
    bool pushed = false;
    CurrentContext(svrMultiContext* s, svrContextBase* context) : server(s) {
        if (context != nullptr && server->GetCurrentContext() != context) {
            server->PushContext(context);
            pushed = true;
        }
    }
    ~CurrentContext() {
        if (pushed) server->PopContext();
    }
};

void NodeLifeCycle_RequiredWork(benchmark::State& state) {
    NodeWorld& world = Nodes();
    testsupport::ThreadFrameStack stack(1u << 20);
    const uint64_t typeHash = world.definition.head.ScriptName;
    const ScriptCreatureAccess& creatures = ScriptCreatures();
    ScriptNodeParams params;
    params.objectId = kCreatureId;
    params.move = &world.move;
    params.definition = &world.definition.head;
    params.typeHash = typeHash;
    for (auto _ : state) {
        for (int32_t i = 0; i < kNodesPerFrame; ++i) {
            const goScriptDesc* type = ScriptNodeType_Find(typeHash);
            goSoldier* creature = creatures.resolve(params.objectId);
            if (type == nullptr || creature == nullptr) std::abort();
            svrContextBase* context = creatures.scriptContext(creature);
            CurrentContext current(world.server, context != nullptr ? context : world.context);
            goScriptDesc desc{};
            desc.name = type->name;
            desc.dataPool = type->dataPool;
            desc.onUpdate = &HelperOnUpdate;
            goScript* node = CreateClient(world, desc, params);
            void* block = Mem_PoolAlloc(type->instancePool);
            std::memset(block, 0, sizeof(BenchHelper));
            ms::script::HelperBase* helper = new (block) BenchHelper;
            helper->node = node;
            helper->pool = type->instancePool;
            node->instance = helper;
            goSoldier* attached = creatures.resolve(params.objectId);
            ms::MoveSystem* system = creatures.moveSystem(attached);
            if (system == nullptr || !PtrList_PushBack(&system->activeScriptNodes, node)) std::abort();
            int32_t replaceFlags = 0;
            helper->GetReplaceFlags(&replaceFlags); // 0: no search
            if (replaceFlags != 0) std::abort();
            if (creatures.controller(attached) != nullptr) {
                helper->OnStart(attached);
                helper->OnFirstStart(attached);
            }
            svrImmediateScope immediate;
            world.server->Activate(node);
            world.nodes.push_back(node);
        }
        AtomicPair::Exchange(&FrameRegion_Current()->range);
        world.server->Update(nullptr);
        for (goScript* node : world.nodes) {
            CurrentContext current(world.server, world.server->ContextAtSlot(node->ownerIndex));
            world.server->QueueDestroy(node);
            auto* helper = static_cast<ms::script::HelperBase*>(node->instance);
            goSoldier* deactivating = creatures.resolve(kCreatureId);
            if (deactivating == nullptr) std::abort();
            helper->OnDeactivate(deactivating);
            goSoldier* exiting = creatures.resolve(kCreatureId);
            if (exiting == nullptr) std::abort();
            helper->OnStop(exiting);
            PtrList_RemoveItem(&creatures.moveSystem(exiting)->activeScriptNodes, node);
            MemPool* pool = helper->pool;
            helper->~HelperBase();
            Mem_PoolFree(pool, helper);
            node->instance = nullptr;
        }
        world.nodes.clear();
        world.server->FlushRequests();
    }
    benchmark::DoNotOptimize(g_executes);
    state.SetItemsProcessed(state.iterations() * kNodesPerFrame);
}
BENCHMARK(NodeLifeCycle_RequiredWork)
    ->Name("NodeLifeCycle1000/floor:required-work-over-the-server")
    ->Unit(benchmark::kMicrosecond);

// The floor: the same blocks and links with Boost's pool and intrusive list.
struct PeerNode : boost::intrusive::list_base_hook<> {
    unsigned char body[232 - sizeof(boost::intrusive::list_base_hook<>)];
};
struct PeerEntry : boost::intrusive::list_base_hook<> {
    PeerNode* node = nullptr;
};
struct PeerHelper {
    virtual ~PeerHelper() = default;
    virtual void OnExecute() { ++g_executes; }
    unsigned char body[40];
};
struct PeerParams {
    uint64_t words[5];
};

void NodeLifeCycle_BoostPoolAndIntrusiveList(benchmark::State& state) {
    boost::object_pool<PeerNode> nodePool;
    boost::object_pool<PeerEntry> entryPool;
    boost::object_pool<PeerHelper> helperPool;
    boost::object_pool<PeerParams> paramsPool;
    boost::intrusive::list<PeerNode> contextList;
    boost::intrusive::list<PeerEntry> activeList;
    std::vector<std::pair<PeerNode*, std::pair<PeerHelper*, PeerParams*>>> made;
    std::vector<PeerEntry*> entries;
    made.reserve(kNodesPerFrame);
    entries.reserve(kNodesPerFrame);
    for (auto _ : state) {
        for (int32_t i = 0; i < kNodesPerFrame; ++i) {
            PeerNode* node = nodePool.construct();
            PeerParams* p = paramsPool.construct(PeerParams{{kCreatureId, 0, 0, 0, 1}});
            PeerHelper* helper = helperPool.construct();
            PeerEntry* entry = entryPool.construct();
            entry->node = node;
            contextList.push_back(*node);
            activeList.push_back(*entry);
            made.push_back({node, {helper, p}});
            entries.push_back(entry);
        }
        for (auto& m : made) m.second.first->OnExecute();
        // Freed last-made first: the pools' ordered free then inserts each block at the head.
        for (size_t i = made.size(); i-- > 0;) {
            activeList.erase(activeList.iterator_to(*entries[i]));
            contextList.erase(contextList.iterator_to(*made[i].first));
            entryPool.destroy(entries[i]);
            helperPool.destroy(made[i].second.first);
            paramsPool.destroy(made[i].second.second);
            nodePool.destroy(made[i].first);
        }
        made.clear();
        entries.clear();
    }
    benchmark::DoNotOptimize(g_executes);
    state.SetItemsProcessed(state.iterations() * kNodesPerFrame);
}
BENCHMARK(NodeLifeCycle_BoostPoolAndIntrusiveList)
    ->Name("NodeLifeCycle1000/floor:boost-object_pool-intrusive-list")
    ->Unit(benchmark::kMicrosecond);

} // namespace
