// The animation server's frame: 500 clients, each a game object with a 60-joint skeleton whose
// matrix array plays a looping clip at its own rate, ticked eight to a job and their poses
// applied, at 1 to 6 workers (the main thread helps while it waits). The floor of each worker
// count is linear scaling in threads from the same frame at one worker: the main thread helps,
// so n workers are n + 1 threads and the one-worker frame already runs on two; the limit is the
// one-worker frame time x 2 / (n + 1). A ratio ours / floor of at most 1 / 0.6 is a speed-up of
// at least 0.6 x the threads.
#include "anim/anm_client.h"
#include "anim/anm_context.h"
#include "anim/anm_object_hooks.h"
#include "anim/anm_server.h"
#include "anim/anm_skeleton.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/threads/scheduler.h"
#include "core/threads/thread.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "platform/time/frame_clock.h"
#include "testsupport/thread_frame_stack.h"
#include "tools/anim_skeleton_builder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kClients = 500;
constexpr uint32_t kJoints = 60;

HeapZone* BenchHeap() {
    static HeapZone* zone = [] {
        Mem_Startup();
        constexpr uint32_t kBytes = 96u << 20;
        static uint64_t* block = new uint64_t[kBytes / 8];
        return Mem_CreateHeap(block, kBytes, "bench anim server", nullptr);
    }();
    return zone;
}

/// The server, one context and the clients' objects, on `workers` workers.
class ServerFrame {
public:
    explicit ServerFrame(int32_t workers)
        : set_(tools::anim::ChainSetRecord(kJoints)),
          description_(tools::anim::BuildSkeletonDescription(tools::anim::ChainSkeleton(kJoints))) {
        Scheduler_SetThreadSlot(0);
        block_ = std::aligned_alloc(16384, Scheduler_MemorySize(workers));
        ok_ = Scheduler_Start(workers, block_) && FrameRegion_Init(32u << 20);
        FrameClock_Init();
        setCopy_.assign(set_.size() / 8 + 8, 0);
        std::memcpy(setCopy_.data(), set_.data(), set_.size());
        ok_ = ok_ && anmAnimSet_BindRecord(reinterpret_cast<uint8_t*>(setCopy_.data()), set_.size(), nullptr);
        bound_.assign(anmSkeletonData_BoundBytes(description_.data(), uint32_t(description_.size())) / 8 + 2,
                      0);
        ok_ = ok_ && anmSkeletonData_Check(description_.data(), uint32_t(description_.size()), nullptr);
        if (!ok_) return;
        const anmSkeletonData* data =
            anmSkeletonData_BindInto(bound_.data(), description_.data(), uint32_t(description_.size()));
        std::memset(&template_, 0, sizeof template_);
        template_.typeWord = 0x10010001u;
        template_.flags = kGoTemplateHasSkeleton;
        template_.skeletonData = data;
        server_ = new anmServer;
        server_->Register();
        anmObjectHooks_Install(true);
        anmContextPoolSizes sizes;
        sizes.clients = sizes.animators = kClients + 8;
        sizes.players = 2 * kClients;
        server_->SetContextPoolSizes(sizes);
        svrMultiClientParm parm{};
        parm.typeWord = 0x80000002u;
        svrImmediateScope immediate;
        context_ = static_cast<anmContext*>(server_->Create(&parm, nullptr));
        server_->Activate(context_);
        const auto* clientParm = reinterpret_cast<const svrClientParm*>(setCopy_.data());
        for (int i = 0; i < kClients; ++i) {
            auto* object =
                new goGameObject(reinterpret_cast<const svrClientParm*>(&template_), nullptr, nullptr);
            object->transform.local = Mat44_Identity();
            object->transform.local.r[3] = Vec4_Set(float(i % 25), 0.0f, float(i / 25), 1.0f);
            object->transform.node.Touch();
            auto* client = static_cast<anmClient*>(context_->AddClientToContext(clientParm, object));
            if (client == nullptr) {
                ok_ = false;
                delete object;
                return;
            }
            context_->ActivateClient(client);
            client->rate = 0.5f + float(i % 13) * 0.1f;
            client->PlayAnimByIndex(0, nullptr, 0, true, true, -1.0f, kAnmCurveLinear);
            objects_.push_back(object);
            clients_.push_back(client);
        }
    }
    ~ServerFrame() {
        if (server_ != nullptr) {
            svrImmediateScope immediate;
            for (anmClient* c : clients_) {
                context_->DeactivateClient(c);
                context_->RemoveClient(c);
            }
        }
        for (goGameObject* o : objects_) delete o;
        if (server_ != nullptr) {
            server_->DestroyAllContexts();
            delete server_;
        }
        FrameRegion_Release();
        Scheduler_Shutdown();
        std::free(block_);
    }
    bool Ok() const { return ok_; }
    void Frame() {
        FrameRegion_Swap();
        server_->Update(nullptr);
    }
    uint32_t Ticked() const { return server_->TickedLastUpdate(); }

private:
    std::vector<uint8_t> set_;
    std::vector<uint8_t> description_;
    std::vector<uint64_t> setCopy_;
    std::vector<uint64_t> bound_;
    void* block_ = nullptr;
    bool ok_ = false;
    goTemplateRecord template_{};
    anmServer* server_ = nullptr;
    anmContext* context_ = nullptr;
    std::vector<goGameObject*> objects_;
    std::vector<anmClient*> clients_;
};

void ServerFrame_Ours(benchmark::State& state) {
    ScopedHeap heap(BenchHeap());
    testsupport::ThreadFrameStack frames(8u << 20);
    ServerFrame frame(int32_t(state.range(0)));
    if (!frame.Ok()) {
        state.SkipWithError("the server frame could not be set up");
        return;
    }
    frame.Frame();
    for (auto _ : state) {
        // Manual time on both sides, so that the rows pair up: the frame's wall time.
        const auto start = std::chrono::steady_clock::now();
        frame.Frame();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (frame.Ticked() != kClients) state.SkipWithError("not every client was ticked");
    state.SetItemsProcessed(state.iterations() * kClients);
}

// Linear scaling in threads: the one-worker frame (two threads) times 2 / (workers + 1).
void ServerFrame_Floor(benchmark::State& state) {
    ScopedHeap heap(BenchHeap());
    testsupport::ThreadFrameStack frames(8u << 20);
    ServerFrame frame(1);
    if (!frame.Ok()) {
        state.SkipWithError("the server frame could not be set up");
        return;
    }
    frame.Frame();
    const double threads = double(state.range(0)) + 1.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame.Frame();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count() * 2.0 / threads);
    }
    state.SetItemsProcessed(state.iterations() * kClients);
}

} // namespace

BENCHMARK(ServerFrame_Ours)
    ->Name("AnimServerFrame500x60/ours:server_update")
    ->ArgName("workers")
    ->DenseRange(1, 6)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ServerFrame_Floor)
    ->Name("AnimServerFrame500x60/floor:linear_in_threads_from_one_worker")
    ->ArgName("workers")
    ->DenseRange(1, 6)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
