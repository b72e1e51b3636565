// Texture-pack TOCs: the check, then for a TOC it passes the relocation, the index and walks
// of every entry's chain, as the texture records walk them.
#include "core/memory/global_operators.h"
#include "render/textures/tex_pack_toc.h"

#include <cstdint>
#include <cstring>

namespace {

bool g_ready = [] { return renBuildTexPackIndex(nullptr, 0); }();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_ready) return 0;
    if (!renTexPackToc_Check(data, size, nullptr)) return 0;
    void* toc = Mem_GlobalAlloc(size, 16);
    if (toc == nullptr) return 0;
    std::memcpy(toc, data, size);
    // The list fills after 128 inputs; start again so that every input is indexed.
    if (renTexPackToc_Count() == kTexPackMaxTocs && !renBuildTexPackIndex(nullptr, 0)) return 0;
    if (!renAddTexPackToc("fuzz", toc, size)) return 0;
    const TexPackTocHeader* header = renTexPackToc_Get(renTexPackToc_Count() - 1);
    const auto* entries = reinterpret_cast<const TexPackEntry*>(reinterpret_cast<const uint8_t*>(header) + 56);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < header->entryCount; ++i) {
        const TexPackEntry* found = renTexPackIndex_Find(entries[i].key);
        if (found == nullptr) __builtin_trap(); // a key of a loaded TOC is always answered
        for (const TexPackRecord* r = TexPackEntry_FirstRecord(found); r != nullptr; r = TexPackRecord_Next(r))
            sum += r->size;
    }
    return sum == 1 ? 0 : 0;
}
