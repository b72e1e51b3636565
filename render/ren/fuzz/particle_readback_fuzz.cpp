// The particle read-back copies hold what the GPU wrote: any bytes. The input is written into
// the block results of every frame slot (the way the staging refresh lands) for three frames of
// the simulation's block walk over up to 300 blocks: live counts past 64, NaN and infinite
// bounds, and the collision indices the walk hands out. No block may be lost or retired twice
// (every block is held, in the retire array or back in the pool), bounds that are used stay
// finite, and the sort key of the bounds sphere keeps its fixed bit.
#include "render/ren/scene/ren_particle_frame.h"
#include "testsupport/small_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void Init() {
    testsupport::StartSmallMemory();
    const uint32_t rings[3] = {4096, 4096, 4096};
    if (!particle::Memory_Build(rings)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (Init(), true);
    (void)ready;
    if (size < 4 || size > (1u << 20)) return 0;
    particle::Memory* memory = particle::GetMemory();
    const uint32_t blocks = 1 + data[0] % 300;
    const float dt = data[1] % 4 == 0 ? 0.0f : data[1] % 4 == 1 ? std::nanf("") : 0.05f;
    const uint8_t* bytes = data + 2;
    const size_t byteCount = size - 2;

    particle::Block* head = nullptr;
    uint32_t held = 0;
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    for (uint32_t i = 0; i < blocks; ++i) {
        particle::Block* b = particle::BlockPool_TakeBlock(lo, hi);
        if (b == nullptr) break;
        b->framesSeen = uint8_t(i % 5);
        b->next = head;
        if (head != nullptr) head->prev = b;
        head = b;
        ++held;
    }
    const uint32_t inUse = memory->blocks.inUse;
    auto frame = std::make_unique<particle::FrameData>();
    uint32_t retired = 0;
    for (int f = 0; f < 3; ++f) {
        // The injected read-back, repeated over every block's record of every slot.
        for (int32_t s = 0; s < particle::kFrameSlots; ++s) {
            auto* out = reinterpret_cast<uint8_t*>(memory->results[s]);
            const size_t total = size_t{particle::kBlockCount} * sizeof(particle::BlockResult);
            for (size_t at = 0; at < total; at += byteCount) std::memcpy(out + at, bytes, std::min(byteCount, total - at));
        }
        frame->counters[particle::kCountRetired].value.store(0);
        particle::BlockBounds bounds;
        const uint32_t before = held;
        const uint32_t n = particle::AgeBlocks(&head, &held, dt, frame.get(), &bounds);
        const uint32_t out = std::min(frame->counters[particle::kCountRetired].value.load(), particle::kRetireCapacity);
        if (n != held || before - held != out) std::abort();
        if (bounds.found) {
            for (int k = 0; k < 3; ++k)
                if (!std::isfinite(bounds.min[k]) || !std::isfinite(bounds.max[k])) std::abort();
            const float centre[3] = {(bounds.min[0] + bounds.max[0]) * 0.5f, (bounds.min[1] + bounds.max[1]) * 0.5f,
                                     (bounds.min[2] + bounds.max[2]) * 0.5f};
            const float camera[3] = {0, 0, 0};
            const float d = particle::SortDistance(centre, std::fabs(bounds.max[0] - bounds.min[0]),
                                                   particle::eSortPoint::kClosest, camera);
            if ((particle::SortKey(0, 0, d, 0) >> 52 & 1) == 0) std::abort();
        }
        for (uint32_t i = 0; i < out; ++i) {
            if (frame->retired[i] == nullptr) std::abort();
            particle::DeferredBlocks_Release(frame->retired[i]);
        }
        retired += out;
        particle::BeginFrame();
    }
    for (int i = 0; i < 3; ++i) particle::BeginFrame();
    if (memory->blocks.inUse != inUse - retired) std::abort();
    for (particle::Block* b = head; b != nullptr;) {
        particle::Block* next = b->next;
        particle::DeferredBlocks_Release(b);
        b = next;
    }
    for (int i = 0; i < 3; ++i) particle::BeginFrame();
    if (memory->blocks.inUse != inUse - retired - held) std::abort();
    return 0;
}
