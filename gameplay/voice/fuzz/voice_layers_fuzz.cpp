// The layer record read in place: the input is a package block whose first 16 bytes are the
// record; its list pointer and each layer's pointers are offsets into the block, fixed up as the
// loader would (offsets outside the block stay as they are, to be refused). Then a handful of
// claims and queries over the layers found.
#include "gameplay/voice/audio_arbitrator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

alignas(16) uint8_t g_block[8192];
size_t g_size = 0;

const void* FindAsset(uint64_t, int32_t type) {
    return type == kAudioArbitratorType && g_size >= 16 ? g_block : nullptr;
}
WadDataView ViewOf(const void*) {
    return {g_block, g_block + g_size};
}

void FixPointer(size_t at) {
    if (at + 8 > g_size) return;
    uint64_t offset;
    std::memcpy(&offset, g_block + at, 8);
    if (offset >= g_size) return;
    const uintptr_t address = reinterpret_cast<uintptr_t>(g_block) + offset;
    std::memcpy(g_block + at, &address, 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_size = size < sizeof g_block ? size : sizeof g_block;
    std::memcpy(g_block, data, g_size);
    // The list {pointer, count} at 0; its entries {layer pointer, hash}; each layer's array.
    FixPointer(0);
    uint64_t list;
    uint32_t count = 0;
    std::memcpy(&list, g_block, 8);
    if (g_size >= 12) std::memcpy(&count, g_block + 8, 4);
    const uintptr_t base = reinterpret_cast<uintptr_t>(g_block);
    if (list >= base && list < base + g_size) {
        const size_t first = list - base;
        for (uint32_t i = 0; i < count && first + size_t(i) * 16 + 16 <= g_size; ++i) {
            FixPointer(first + size_t(i) * 16);
            uint64_t layer;
            std::memcpy(&layer, g_block + first + size_t(i) * 16, 8);
            if (layer >= base && layer + 8 <= base + g_size && layer % 8 == 0) FixPointer(layer - base);
        }
    }

    AudioArbitratorHost& host = AudioArbitrator_Host();
    host = AudioArbitratorHost{};
    host.findAsset = &FindAsset;
    host.viewOf = &ViewOf;
    static AudioArbitrator voices;
    voices.Build(1);
    const int32_t layers = voices.LayerCount();
    for (uint64_t speaker = 0; speaker < 4; ++speaker) voices.AddSpeaker(speaker);
    for (int32_t l = -1; l <= (layers < 20 ? layers : 20); ++l) {
        const uint64_t speaker = static_cast<uint64_t>(l + 1) % 4;
        if (voices.CanPlay(speaker, l)) voices.Release(speaker, voices.Claim(speaker, l, 0, 0));
        (void)voices.InterruptMask(l);
    }
    if (size >= 8) {
        uint64_t key;
        std::memcpy(&key, data + size - 8, 8);
        (void)voices.FindLayer(key);
    }
    return 0;
}
