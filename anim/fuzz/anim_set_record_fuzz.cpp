// Input: an animation-set record as a package holds it (a 16-byte head, then the set). What the
// context's binding accepts was relocated in place: every relocated slot must then name an
// address inside the set, and the set passed its check and the matrix arrays theirs.
#include "anim/anm_anim_set.h"
#include "anim/anm_context.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

template <class T> T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16 || size > (1u << 20)) return 0;
    std::vector<uint64_t> words((size + 7) / 8 + 1);
    std::memcpy(words.data(), data, size);
    auto* record = reinterpret_cast<uint8_t*>(words.data());
    if (!anmAnimSet_BindRecord(record, size, nullptr)) return 0;
    const uint8_t* set = record + 16;
    const uint64_t setBytes = Load<uint32_t>(record + 4);
    const uintptr_t low = reinterpret_cast<uintptr_t>(set), high = low + setBytes;
    const auto* s = reinterpret_cast<const anmAnimSet*>(set);
    for (uint32_t i = 0; i < s->directoryCount; ++i) {
        const anmNodeDataRecord& r = s->Directory()[i];
        if (r.relocation != 7 && r.relocation != 8) continue;
        const auto* block = static_cast<const uint8_t*>(r.Block());
        const uint8_t* list = block + Load<int32_t>(block);
        const uint32_t entries = Load<uint32_t>(list);
        for (uint32_t e = 0; e < entries; ++e) {
            const uint64_t slot = Load<uint64_t>(block + Load<uint32_t>(list + 4 + 4ull * e));
            Check(slot == ~uint64_t(0) || (slot >= low && slot <= high));
        }
    }
    return 0;
}
