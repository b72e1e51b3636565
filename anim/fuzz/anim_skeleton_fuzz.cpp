// Input: a skeleton description in package form (joint records, names, a rig record with bind
// pose, inverse binds and variants). Whatever the check accepts is bound and made into a
// skeleton whose matrices, visibility walks, variants, closest-bone search and skinning rows are
// all exercised, so a hole in the check shows as an overread or a runaway walk.
#include "anim/anm_skeleton.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "testsupport/small_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

HeapZone* FuzzHeap() {
    return testsupport::FuzzHeapZone("anim skeleton fuzz");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint64_t> copy((size + 7) / 8 + 1);
    if (size != 0) std::memcpy(copy.data(), data, size);
    if (!anmSkeletonData_Check(copy.data(), uint32_t(size), nullptr)) return 0;
    ScopedHeap heap(FuzzHeap());
    std::vector<uint64_t> bound(anmSkeletonData_BoundBytes(copy.data(), uint32_t(size)) / 8 + 2);
    const anmSkeletonData* d = anmSkeletonData_BindInto(bound.data(), copy.data(), uint32_t(size));
    alignas(16) uint8_t block[256];
    anmSkeleton* s = anmSkeleton_Create(block, nullptr, d, nullptr);
    if (s == nullptr) return 0;
    anmSkeleton_Init(s, nullptr);
    s->UpdateWorldMatrices(true, true);
    const int32_t last = s->jointCount - 1;
    s->SetJointVisible(last, false);
    s->SetJointVisible(last, true);
    s->UpdateSubtreeWorldMatrices(0);
    for (int32_t v = -1; v <= int32_t(d->VariantCount()); ++v) {
        s->SetVariant(v);
        s->ApplyPendingVariant();
    }
    (void)s->FindVariantByHash(0x1234);
    Mat44 m;
    s->ComputeBindPoseMatrix(&m, last);
    s->ComputeJointRelativeMatrix(&m, last);
    Vec4 result, direction;
    (void)s->FindClosestBone(Vec4_Set(0.5f, 1.0f, 0.0f, 1.0f), last, 4, &result, &direction);
    if (s->matrices != nullptr) {
        std::vector<Mat44> skin(s->jointCount);
        s->ComputeSkinningMatrices(skin.data(), Mat44_Identity());
    }
    anmSkeleton_Destroy(s);
    return 0;
}
