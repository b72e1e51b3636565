// Input: an attached object's link key and joint remap, then a pose-link table in package form.
// An owner skeleton with an attached object hands its pose over through the table twice: once
// set through the check, once set around it, so a hole in either bound shows as an overread.
#include "anim/anm_seams.h"
#include "anim/anm_skeleton.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "gameobjects/go_game_object.h"
#include "testsupport/small_memory.h"
#include "tools/anim_skeleton_builder.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

HeapZone* FuzzHeap() {
    return testsupport::FuzzHeapZone("anim pose link fuzz");
}

const anmSkeletonData* Description() {
    static std::vector<uint64_t> memory;
    static const anmSkeletonData* data = [] {
        tools::anim::SkeletonDesc d;
        d.joints = {{"Top", -1}, {"A", 0, {0, 1, 0}}, {"B", 1, {0, 1, 0}}, {"C", 1, {1, 0, 0}}};
        static const std::vector<uint8_t> bytes = tools::anim::BuildSkeletonDescription(d);
        memory.resize(anmSkeletonData_BoundBytes(bytes.data(), uint32_t(bytes.size())) / 8 + 2);
        return anmSkeletonData_BindInto(memory.data(), bytes.data(), uint32_t(bytes.size()));
    }();
    return data;
}

uint16_t g_key = 0;
std::vector<int16_t> g_remap;

bool Link(goGameObject*, uint16_t* key, const int16_t** remap, uint32_t* count) {
    *key = g_key;
    *remap = g_remap.data();
    *count = uint32_t(g_remap.size());
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 16)) return 0;
    std::memcpy(&g_key, data, 2);
    const size_t slots = data[2] % 16;
    if (size < 3 + 2 * slots) return 0;
    g_remap.resize(slots);
    if (slots != 0) std::memcpy(g_remap.data(), data + 3, 2 * slots);
    const size_t at = 3 + 2 * slots;
    // The table exactly as long as the input, so that reading past it is an overread.
    std::vector<uint8_t> table(data + at, data + size);

    ScopedHeap heap(FuzzHeap());
    anmSeamHooks hooks{};
    hooks.attachmentPoseLink = &Link;
    anmSeams_Install(&hooks);
    goInstanceRecord record{};
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
    auto* owner = new goGameObject(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    auto* attached = new goGameObject(reinterpret_cast<const svrClientParm*>(&record), owner, nullptr);
    alignas(16) uint8_t ownerBlock[256];
    alignas(16) uint8_t attachedBlock[256];
    anmSkeleton* s = anmSkeleton_Create(ownerBlock, owner, Description(), nullptr);
    anmSkeleton* t = anmSkeleton_Create(attachedBlock, attached, Description(), nullptr);
    if (s != nullptr && t != nullptr) {
        anmSkeleton_Init(s, nullptr);
        anmSkeleton_Init(t, nullptr);
        owner->skeleton = s;
        attached->skeleton = t;
        const uint8_t* bytes = table.empty() ? nullptr : table.data();
        if (anmSkeleton_SetPoseLinkTable(s, bytes, uint32_t(table.size())))
            s->UpdateWorldMatrices(true, true);
        s->poseLinkTable = bytes;
        s->poseLinkTableBytes = uint32_t(table.size());
        s->UpdateWorldMatrices(true, true);
        owner->skeleton = nullptr;
        attached->skeleton = nullptr;
    }
    if (t != nullptr) anmSkeleton_Destroy(t);
    if (s != nullptr) anmSkeleton_Destroy(s);
    delete attached;
    delete owner;
    anmSeams_Install(nullptr);
    return 0;
}
