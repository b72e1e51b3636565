// A package for arrows outside a running game: a heap of its own with an arrow pool of n blocks,
// the package context over it, and the "odbArrow" kind registered for as long as it lives.
#pragma once

#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "framework/pools/named_pool_registry.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_script.h"
#include "gameplay/weapons/arrows/arrow.h"
#include "resources/wad_context.h"
#include "testsupport/hash_id_nodes.h"
#include "testsupport/small_memory.h"

#include <cstdint>
#include <memory>

namespace arrows {

class ArrowPackage {
public:
    explicit ArrowPackage(uint32_t blocks) {
        testsupport::StartSmallMemory();
        testsupport::StartHashIdNodePool();
        NamedPool_Register(&Arrow_s_kind, "odbArrow", 16, sizeof(Impl));
        NamedPoolRegistry_Build();
        heap_ = Mem_CreateHeap(memory_.get(), kBytes, "Arrows", nullptr);
        context_ = std::make_unique<wadContext>(&parm_);
        context_->scope.heap = heap_;
        if (blocks > 0 && Arrow_s_kind != nullptr) {
            Arrow_s_kind->AddCount(heap_, blocks);
            NamedPoolRegistry_CreatePools(heap_);
        }
    }
    ~ArrowPackage() {
        NamedPoolRegistry_DestroyPools(heap_);
        NamedPoolRegistry_Release();
        context_->scope.heap = nullptr;
        context_.reset();
        Mem_DestroyHeap(heap_);
    }
    ArrowPackage(const ArrowPackage&) = delete;
    ArrowPackage& operator=(const ArrowPackage&) = delete;

    wadContext* Context() const { return context_.get(); }
    MemPool* Pool() const { return ClassPool_FindPool(Arrow_s_kind, heap_); }

private:
    static constexpr uint32_t kBytes = 1u << 20;
    std::unique_ptr<uint64_t[]> memory_ = std::make_unique<uint64_t[]>(kBytes / 8);
    HeapZone* heap_ = nullptr;
    wadContextParm parm_{};
    std::unique_ptr<wadContext> context_;
};

} // namespace arrows
