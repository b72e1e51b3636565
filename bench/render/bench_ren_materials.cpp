// The material server's frame over 16,384 materials of 64 package contexts, each using four of
// 1,024 streamed textures, with 1,000 of the textures changed: our texture-to-material index
// (the 64 groups rebuilt, then the changed textures looked up, one thread) beside a
// std::unordered_multimap (on the C library's allocator) from texture to material built from the same pairs
// and looked up for the same textures. Both make every user current once (the same stamp test and call).
// Then the once-a-frame flip of 16,384 double-buffered materials (256 constant bytes and four
// texture handles each, one block of materials as a package pool lays them out) beside memcpy of
// the same bytes between the same blocks, in the same order (a floor: the bytes a flip must move).
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/frame_stack.h"
#include "core/memory/mem_startup.h"
#include "core/memory/pooled_list.h"
#include "framework/server/svr_globals.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/materials/ren_material_server.h"
#include "render/textures/texture_server.h"

#include "tools/material_record.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Compares two ways of finding the materials that use a changed texture, then two ways of moving a
// material's double-buffered bytes. Get builds one scene on first use, and both index benchmarks
// work on its materials; one queues the changed textures on the server and calls Update, the other
// fills a multimap and walks its matches. GetFlip first calls Get, because its own materials need
// the memory and the server set up there. Both scenes are built before the timed loops, so their
// setup is not measured.
constexpr int kTextures = 1024;
constexpr int kDefinitions = 4096;
constexpr int kMaterials = 16384;
constexpr int kContexts = 64;
constexpr int kTexturesPerMaterial = 4;
constexpr int kChanged = 1000;

struct Scene {
    std::unique_ptr<uint64_t[]> frameStackBlock{new uint64_t[(1u << 20) / 8]};
    FrameStackAllocator frameStack{};
    AllocScope scope{};
    std::unique_ptr<renTextureServer> textures;
    std::unique_ptr<renMaterialServer> server;
    std::vector<std::unique_ptr<svrMultiClientParm>> contextParms;
    std::vector<renMaterialServerContext*> contexts;
    std::vector<renTexture*> streamed;
    std::vector<std::vector<uint8_t>> records;
    std::vector<std::vector<PooledListNode>> links;
    std::vector<renMaterialClientParm*> definitions;
    std::vector<renMaterial*> materials;
    std::vector<const renTexture*> changed;
    int32_t peerFrame = 0;

    // The order matters: the heaps come up first, then the allocation scope, its frame stack and
    // the frame region, and then the servers that are built on them. The scope is a member, is
    // pushed here and is not popped, so the scene has to stay at one address for as long as the
    // scope is current.
    Scene() {
        Mem_Startup();
        AllocScope_Push(&scope, AllocScope_Current(), kAllocScopeKindThread);
        FrameStack_Init(&frameStack, frameStackBlock.get(), 1u << 20);
        scope.frameStack = &frameStack;
        (void)FrameRegion_Init(32u << 20);
        textures = std::make_unique<renTextureServer>();
        server = std::make_unique<renMaterialServer>();
        server->Register();
        for (int i = 0; i < kTextures; ++i) {
            renTexture* t = textures->AllocRecord();
            t->flags |= kTexStreamed;
            streamed.push_back(t);
        }
        std::mt19937 random(98);
        records.resize(kDefinitions);
        // The outer vector gets its full size before a list is linked, and each inner one before
        // its nodes are joined. The nodes point at one another and the definitions point at them,
        // so a later resize would break both.
        links.resize(kDefinitions);
        for (int d = 0; d < kDefinitions; ++d) {
            std::vector<uint8_t>& b = records[d];
            // The record starts as zeros, so what is not written below stays 0. Its size is the
            // fixed part plus four bindings, and the bindings begin right behind the fixed part.
            // That offset is written as one byte, which holds it while kMatDataMinBytes is below
            // 256.
            b.assign(kMatDataMinBytes + kTexturesPerMaterial * kMatBindingBytes, 0);
            b[0] = kMaterialServerId;
            b[kMatDataFlags] = kMatFlagPerObject;
            b[kMatDataBindingOffset] = uint8_t(kMatDataMinBytes);
            b[kMatDataBindingCount] = kTexturesPerMaterial;
            for (int t = 0; t < kTexturesPerMaterial; ++t) {
                b[kMatDataMinBytes + t * kMatBindingBytes] = 1;
                b[kMatDataMinBytes + t * kMatBindingBytes + 4] = uint8_t(t);
            }
            definitions.push_back(renMaterialClientParm_Create(b.data(), uint32_t(b.size()), Guid{}));
            std::vector<PooledListNode>& nodes = links[d];
            nodes.resize(kTexturesPerMaterial + 1);
            // Node 0 is the sentinel of a circular list and carries no texture; pointing at
            // itself, it is an empty list. Each texture node then goes in just before the
            // sentinel, which is the tail, so the list keeps the order of the draws.
            nodes[0].next = nodes[0].prev = &nodes[0];
            for (int t = 0; t < kTexturesPerMaterial; ++t) {
                PooledListNode* node = &nodes[t + 1];
                // The draws are independent, so a definition can hold the same texture twice. The
                // fixed seed gives the same textures on each run.
                node->value = streamed[random() % kTextures];
                node->prev = nodes[0].prev;
                node->next = &nodes[0];
                nodes[0].prev->next = node;
                nodes[0].prev = node;
            }
            definitions.back()->children = &nodes[0];
        }
        svrImmediateScope immediate;
        for (int c = 0; c < kContexts; ++c) {
            contextParms.push_back(std::make_unique<svrMultiClientParm>());
            contextParms.back()->typeWord = kSvrContextBit | kMaterialServerId;
            auto* context = static_cast<renMaterialServerContext*>(
                static_cast<svrContextBase*>(server->Create(contextParms.back().get(), nullptr)));
            server->Activate(context);
            contexts.push_back(context);
        }
        for (renMaterialClientParm* d : definitions) contexts[0]->LinkClientParm(d);
        // Each context gets 16384 / 64 = 256 materials and each definition serves four. Material 5
        // and materials 4101, 8197 and 12293 share definition 5, and because 4096 is a multiple of
        // 64 they also share context 5.
        for (int m = 0; m < kMaterials; ++m) {
            renMaterialServerContext* context = contexts[m % kContexts];
            // The push and pop bracket Create, so the material is made while its own context is
            // the current one.
            server->PushContext(context);
            auto* material =
                static_cast<renMaterial*>(server->Create(definitions[m % kDefinitions], nullptr));
            server->PopContext();
            server->Activate(material);
            materials.push_back(material);
        }
        server->Update(nullptr); // the activations' full refresh
        for (int32_t g = 0; g < kRenMaterialGroups; ++g)
            if (server->Group(g).fullyChanged != 0) std::abort(); // the index must hold every pair
        // 397 is odd and so shares no factor with 1024, which makes the 1,000 indices distinct: 0,
        // 397, 794, then 1191 - 1024 = 167. A repeated texture would make the lookup count smaller
        // than it claims.
        for (int i = 0; i < kChanged; ++i) changed.push_back(streamed[(i * 397) % kTextures]);
    }
};

// The peer allocates from the C library, as it would outside the engine: the engine's global
// operators route into its own heaps once they are up.
template <class T> struct MallocAllocator {
    using value_type = T;
    MallocAllocator() = default;
    // The map rebinds the allocator to its own node and bucket types, which needs this conversion
    // from one element type to another.
    template <class U> MallocAllocator(const MallocAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(std::malloc(n * sizeof(T))); }
    void deallocate(T* p, size_t) { std::free(p); }
    // The allocator has no state, so memory taken through one copy can be freed through another,
    // and equality says so.
    template <class U> bool operator==(const MallocAllocator<U>&) const { return true; }
};
using PeerIndex = std::unordered_multimap<const renTexture*, renMaterial*, std::hash<const renTexture*>,
                                          std::equal_to<const renTexture*>,
                                          MallocAllocator<std::pair<const renTexture* const, renMaterial*>>>;

// The scene is on the heap and is not deleted, so no destructor runs at exit while the servers and
// the pushed scope still refer to it.
Scene& Get() {
    static Scene* scene = new Scene;
    return *scene;
}

void MaterialIndex_Ours(benchmark::State& state) {
    Scene& s = Get();
    uint64_t refreshed = 0;
    for (auto _ : state) {
        FrameRegion_Swap();
        // Marking with null ahead of the queued textures makes each iteration pay for rebuilding
        // the groups as well as for the lookups, as the peer pays for filling its map.
        s.server->MarkContextDirty(nullptr);
        for (const renTexture* t : s.changed) s.server->QueueTextureChangePlain(t);
        s.server->Update(nullptr);
        refreshed += s.server->RefreshedLastFrame();
    }
    benchmark::DoNotOptimize(refreshed);
    // Users refreshed per iteration, to be compared with the peer's counter: equal numbers mean
    // equal work. With 24 of 1,024 textures unchanged, a definition misses them all with a chance
    // of about (24 / 1024)^4, or 3 in 10 million, so a value at or next to 16,384 is expected.
    state.counters["users"] = double(refreshed) / double(state.iterations());
}
BENCHMARK(MaterialIndex_Ours)->Name("MaterialIndex16384/ours:group_index")->Unit(benchmark::kMicrosecond);

void MaterialIndex_Peer(benchmark::State& state) {
    Scene& s = Get();
    uint64_t refreshed = 0;
    for (auto _ : state) {
        ++s.peerFrame;
        // Declared inside the loop, so building the map and freeing its nodes are both timed.
        PeerIndex index;
        for (renMaterial* m : s.materials) {
            const renMaterialClientParm* d = m->Definition();
            // A binding whose bit in textureFlagMask is clear is left out. A definition that holds
            // one texture twice adds two equal pairs, which the stamp test below absorbs.
            for (uint32_t b = 0; b < d->textureCount; ++b)
                if ((d->textureFlagMask >> b) & 1u) index.emplace(d->textures[b], m);
        }
        for (const renTexture* t : s.changed) {
            auto [first, last] = index.equal_range(t);
            for (auto it = first; it != last; ++it) {
                renMaterial* m = it->second;
                // The stamp is the negated peer frame, -1 on the first iteration and -2 on the
                // next. A material reached through a second changed texture already carries it and
                // is skipped, so it is counted once; this relies on FlipConstants storing the
                // stamp it is given.
                if (m->lastFlipFrame == -s.peerFrame) continue;
                m->FlipConstants(-s.peerFrame);
                m->RefreshTextureHandles(-s.peerFrame);
                ++refreshed;
            }
        }
        benchmark::DoNotOptimize(index.size());
    }
    state.counters["users"] = double(refreshed) / double(state.iterations());
}
BENCHMARK(MaterialIndex_Peer)
    ->Name("MaterialIndex16384/peer:unordered_multimap")
    ->Unit(benchmark::kMicrosecond);

constexpr int kFlipMaterials = 16384;
constexpr uint32_t kFlipConstantBytes = 256;

// 16,384 double-buffered materials placed back to back in one block.
struct FlipScene {
    std::vector<uint8_t> record;
    renMaterialClientParm* definition = nullptr;
    uint32_t stride = 0;
    uint8_t* block = nullptr;
    std::vector<renMaterial*> materials;
    uint64_t bytesMoved = 0;
    int32_t frame = 0;

    FlipScene() {
        (void)Get(); // memory, frame region and the material server
        tools::MaterialRecordDesc desc;
        desc.flags = 1; // per-object instances
        desc.parameters = {{"$material.cst_Tint", 2, 0, 12, 0}};
        desc.constants.assign(kFlipConstantBytes / 4, 0.5f);
        desc.bindings = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
        record = tools::MaterialRecordBytes(desc);
        definition = renMaterialClientParm_Create(record.data(), uint32_t(record.size()), Guid{});
        uint32_t alignment = 0;
        stride = renMaterial::AllocationSize(definition, false, 64, &alignment);
        // aligned_alloc wants a size that is a multiple of the alignment. 16,384 is 256 x 64, so
        // the product meets that for whatever stride comes back.
        block = static_cast<uint8_t*>(std::aligned_alloc(64, size_t(stride) * kFlipMaterials));
        for (int i = 0; i < kFlipMaterials; ++i)
            materials.push_back(new (block + size_t(i) * stride)
                                    renMaterial(definition, nullptr, false, false));
        // With 8-byte pointers this is 16384 x (256 + 32) = 4,718,592 bytes. Both flip benchmarks
        // report it per iteration, so their throughputs compare directly.
        bytesMoved = uint64_t(kFlipMaterials) * (kFlipConstantBytes + 4 * sizeof(void*));
    }
};

FlipScene& GetFlip() {
    static FlipScene* scene = new FlipScene;
    return *scene;
}

void FlipConstants_Ours(benchmark::State& state) {
    FlipScene& s = GetFlip();
    for (auto _ : state) {
        // The counter lives in the scene, so the stamp keeps rising over repeated calls of the
        // benchmark and no flip gets the frame number of the one before.
        ++s.frame;
        for (renMaterial* m : s.materials) m->FlipConstants(s.frame);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytesMoved));
}
BENCHMARK(FlipConstants_Ours)->Name("FlipConstants16384/ours:flip")->Unit(benchmark::kMicrosecond);

void FlipConstants_Floor(benchmark::State& state) {
    FlipScene& s = GetFlip();
    for (auto _ : state) {
        // The block pointers are read but not exchanged, so each iteration copies in the same
        // direction, while the blocks themselves stay where the flips left them.
        for (renMaterial* m : s.materials) {
            // What a flip moves: the other block's constants and handles into the current one.
            const renMaterialConstantBlock* from = m->otherBlock;
            renMaterialConstantBlock* to = m->currentBlock;
            std::memcpy(to->constants, from->constants, kFlipConstantBytes);
            std::memcpy(static_cast<void*>(to->textureHandles), from->textureHandles, 4 * sizeof(void*));
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytesMoved));
}
BENCHMARK(FlipConstants_Floor)->Name("FlipConstants16384/floor:memcpy")->Unit(benchmark::kMicrosecond);

} // namespace
