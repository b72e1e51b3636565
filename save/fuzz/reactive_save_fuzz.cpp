// Reads fuzzed bytes as a reactive save item's bit form and restores its record onto an
// interactive object's controller with fuzzed live flags and a fuzzed 16-byte extra block. Live
// bits outside the kind's mask must survive, a record filled from the restored controller must
// hold exactly its masked flags (world use unblocked: it has no creature), and restoring that
// record again must change nothing.
#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_zad_io.h"
#include "gameobjects/go_compact_transform.h"
#include "save/save_list.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct ReadFrame {
    ReadFrame() { BumpRange_Init(&frame.range, reinterpret_cast<uint64_t>(bytes), sizeof bytes); }
    alignas(16) unsigned char bytes[8192];
    AtomicFrameAllocator frame;
};

alignas(Reactive_SaveListItem) unsigned char g_item[sizeof(Reactive_SaveListItem)];

void Quiet(const char*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet), true);
    (void)ready;
    constexpr size_t kHead = 4 + sizeof(goIOSaveState);
    if (size < kHead || size > 4096) return 0;
    static ReadFrame read;
    read.frame.Reset();

    uint32_t live = 0;
    std::memcpy(&live, data, 4);
    unsigned char extra[sizeof(goIOSaveState)];
    std::memcpy(extra, data + 4, sizeof extra);

    auto* item = new (g_item) Reactive_SaveListItem;
    SaveBitReader in(data + kHead, uint32_t(size - kHead));
    in.allocator = &read.frame;
    if (item->ReadBits(in)) {
        goZadIO io;
        io.reactiveFlags = live;
        io.RestoreState(extra);
        const uint32_t mask = io.GetSavedFlagMask();
        if (io.RestoreFromSave(item->creatureState)) std::abort(); // no creature: never dead
        if ((io.GetFlags() & ~mask) != (live & ~mask)) std::abort();
        if ((io.GetFlags() & mask) != (item->creatureState.controllerBits & mask)) std::abort();
        // Without a creature nothing blocks world use: a record filled now never says so.
        CreatureSaveState again{};
        io.FillSaveRecord(&again);
        if (again.controllerBits != (io.GetFlags() & mask & ~kIOFlagWorldUseBlocked) ||
            again.soldierValue != -1)
            std::abort();
        const uint32_t before = io.GetFlags() & ~kIOFlagWorldUseBlocked;
        io.RestoreFromSave(again);
        if ((io.GetFlags() & ~kIOFlagWorldUseBlocked) != before) std::abort();
        if (!std::isfinite(io.reactiveTimer) || !std::isfinite(io.payloadTimer)) std::abort();
    }
    item->~Reactive_SaveListItem();
    return 0;
}
