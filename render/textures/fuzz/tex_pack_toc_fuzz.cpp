// Texture-pack TOCs: the check, then for a TOC it passes the relocation, the index and walks
// of every entry's chain, as the texture records walk them. Each input gets an index of its
// own, small enough that making one per input costs little.
#include "core/memory/global_operators.h"
#include "render/textures/tex_pack_toc.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!renTexPackToc_Check(data, size, nullptr)) return 0;
    // (2048 - 56) / 24 entries fit the inputs test.sh gives; longer ones may drop keys.
    TexPackIndex index;
    if (!index.Create(256)) return 0;
    void* toc = Mem_GlobalAlloc(size, 16);
    if (toc == nullptr) return 0;
    std::memcpy(toc, data, size);
    renTexPackToc_Relocate(toc, 7);
    const auto* header = static_cast<const TexPackTocHeader*>(toc);
    const auto* entries = reinterpret_cast<const TexPackEntry*>(static_cast<const uint8_t*>(toc) + kTexPackTocHeaderSize);
    for (uint32_t i = 0; i < header->entryCount; ++i) index.Insert(&entries[i]);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < header->entryCount; ++i) {
        const TexPackEntry* found = index.Find(entries[i].key);
        if (found == nullptr && index.Dropped() == 0) __builtin_trap(); // every key indexed is answered
        for (const TexPackRecord* r = TexPackEntry_FirstRecord(found); r != nullptr; r = TexPackRecord_Next(r)) {
            if (r->tocIndex != 7) __builtin_trap();
            sum += r->size;
        }
    }
    Mem_GlobalFree(toc);
    return sum == 1 ? 0 : 0;
}
