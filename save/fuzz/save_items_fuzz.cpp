// Reads fuzzed bytes as one save-list item: its bit form (the first byte's low nibble picks the
// kind) or its raw block through the save-data stream (bit 4). What reads is written, read back
// and written again, and the two streams must agree.
#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "save/save_list.h"
#include "save/save_stream.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

// The frame allocator of a read, over a block of our own.
struct ReadFrame {
    ReadFrame() { BumpRange_Init(&frame.range, reinterpret_cast<uint64_t>(bytes), sizeof bytes); }
    alignas(16) unsigned char bytes[8192];
    AtomicFrameAllocator frame;
};

alignas(16) unsigned char g_items[2][sizeof(Enemy_SaveListItem)];

template <class T> SaveListItem* Fresh(void* where) {
    return new (where) T;
}

SaveListItem* Make(uint32_t kind, void* where) {
    switch (kind) {
    case 0:
        return Fresh<GOState_SaveListItem>(where);
    case 1:
        return Fresh<Entity_SaveListItem>(where);
    case 2:
        return Fresh<Event_SaveListItem>(where);
    case 3:
        return Fresh<Binary_SaveListItem>(where);
    case 4:
        return Fresh<Material_SaveListItem>(where);
    case 5:
        return Fresh<Breakable_SaveListItem>(where);
    case 6:
        return Fresh<Reactive_SaveListItem>(where);
    case 7:
        return Fresh<Object_SaveListItem>(where);
    default:
        return Fresh<Enemy_SaveListItem>(where);
    }
}

void Quiet(const char*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet), true);
    (void)ready;
    if (size < 1 || size > 16384) return 0;
    static ReadFrame read;
    static uint8_t first[16384];
    static uint8_t second[16384];
    read.frame.Reset();
    const uint32_t kind = (data[0] & 0xF) % uint32_t(eSaveItemKind::kCount);
    const bool raw = (data[0] & 0x10) != 0;

    SaveListItem* item = Make(kind, g_items[0]);
    bool ok = true;
    if (raw) {
        static uint8_t copy[16384];
        std::memcpy(copy, data + 1, size - 1);
        SaveData_ClearStreamError();
        SaveData_OpenStream(kSaveSectionProgression, copy, uint32_t(size - 1));
        item->ReadBlock();
        SaveData_CloseStream();
    } else {
        SaveBitReader in(data + 1, uint32_t(size - 1));
        in.allocator = &read.frame;
        ok = item->ReadBits(in);
    }
    if (item->GetDataOffset() + item->GetDataSize() > sizeof(g_items[0])) std::abort();
    if (ok) {
        // Quantising may put a value on its default once; after that a round trip is exact.
        uint32_t length = 0;
        uint8_t* written = first;
        uint8_t* previous = second;
        uint32_t previousLength = 0;
        for (int pass = 0; pass < 3; ++pass) {
            SaveBitWriter out(written, sizeof first);
            if (!item->WriteBits(out)) std::abort();
            length = out.Finish();
            if (pass == 2 && (length != previousLength || std::memcmp(written, previous, length) != 0))
                std::abort();
            item->~SaveListItem();
            item = Make(kind, g_items[pass % 2 == 0 ? 1 : 0]);
            SaveBitReader in(written, length);
            in.allocator = &read.frame;
            if (!item->ReadBits(in)) std::abort();
            std::swap(written, previous);
            previousLength = length;
        }
    }
    item->~SaveListItem();
    return 0;
}
