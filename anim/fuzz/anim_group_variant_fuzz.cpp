// Input: a group record as a package file holds a streamed group. What the loaded-group check
// accepts is linked into a small set and read the way players and lookups read it.
#include "anim/anm_anim_set.h"
#include "tools/anim_set_builder.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

tools::anim::BuiltSet& Set() {
    static tools::anim::BuiltSet built = [] {
        tools::anim::SetDesc desc;
        desc.animators = {{.kind = 1, .valueBytes = 4, .channelCount = 2}};
        desc.groups = {{.name = "Streamed", .streamFlags = kAnmGroupStreamable, .entries = {{.name = "s"}}},
                       {.name = "Resident", .entries = {{.name = "r"}}}};
        return tools::anim::BuildSet(desc);
    }();
    return built;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    tools::anim::BuiltSet& built = Set();
    anmAnimSet* set = built.Set();
    std::vector<uint64_t> words(size / 8 + 1);
    std::memcpy(words.data(), data, size);
    auto* v = reinterpret_cast<anmAnimGroup*>(words.data());
    if (!anmAnimSet_CheckVariant(set, v, size, 0, nullptr)) return 0;
    // Linked as the streamer links it.
    const uint64_t slot = set->groupSlots[0];
    v->owner = 1;
    v->streamFlags = kAnmGroupStreamable | kAnmGroupResident;
    v->next = reinterpret_cast<uintptr_t>(set->Group(0));
    set->groupSlots[0] = reinterpret_cast<uintptr_t>(v) - reinterpret_cast<uintptr_t>(set);
    uint64_t sink = 0;
    sink += set->IsGroupAvailable(0);
    for (uint32_t i = 0; i < set->AnimationCount(); ++i) {
        const anmAnimEntry* e = set->GetAnimation(i);
        if (e == nullptr) continue;
        sink += e->DescriptorCount() + e->DirectoryRef() + anmAnimSet::GetEntryOwner(e);
        const anmClipDescriptor* d = e->Descriptors();
        for (uint16_t k = 0; k < e->DescriptorCount(); ++k) sink += d[k].sectionCount;
    }
    sink += set->FindAnimIndex(1);
    set->UnlinkVariant(v);
    set->groupSlots[0] = slot;
    // Keeps the reads.
    asm volatile("" : : "r"(sink));
    return 0;
}
