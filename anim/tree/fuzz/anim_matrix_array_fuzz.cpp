// Input: an animation set whose first animator is a matrix array. Whatever the set check and the
// matrix-array data check accept is played, advanced and evaluated through the runtime into a
// skeleton's output block, so a hole in the checks shows as an overread under the sanitizers.
#include "anim/anm_anim_set.h"
#include "anim/anm_context.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_matrix_array.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "testsupport/small_memory.h"
#include "testsupport/thread_frame_stack.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

HeapZone* FuzzHeap() {
    return testsupport::FuzzHeapZone("anim matrix-array fuzz");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 72 || size > (1u << 20)) return 0;
    static testsupport::ThreadFrameStack frames(4u << 20);
    ScopedHeap heap(FuzzHeap());
    // Copying into 64-bit words puts the set on an 8-byte boundary whatever the address of the
    // input. An input of 73 bytes takes 10 words, with the tail left zero.
    std::vector<uint64_t> words((size + 7) / 8);
    std::memcpy(words.data(), data, size);
    auto* set = reinterpret_cast<anmAnimSet*>(words.data());
    // The order matters: the set is dereferenced only once it has passed its check, and the first
    // descriptor is read only when there is at least one animator.
    if (!anmAnimSet_Validate(set, size, nullptr) || set->animatorCount == 0) return 0;
    const anmAnimatorDescriptor& descriptor = set->Animators()[0];
    if (descriptor.kind != 0 || !anmMatrixArray_ValidateData(set, size, descriptor, 0, nullptr)) return 0;

    static std::vector<uint64_t> refs(4096);
    anmSafeRefPool_Install(refs.data(), int32_t(refs.size() * 8));
    {
        anmContext context;
        auto client = std::make_unique<anmClient>(&context, set);
        // Constructed in storage taken from the context, so it is given up through Release below
        // and not with delete.
        auto* array = new (context.TakeAnimator(0)) anmMatrixArray(set, client.get(), 0, descriptor);
        client->root.AddChildBack(array);
        const auto* h = array->hierarchy;
        const uint32_t joints = CorvelAnim_HierarchyJointCount(h);
        std::vector<uint64_t> names(joints);
        std::vector<int16_t> parents(joints);
        for (uint32_t j = 0; j < joints; ++j) {
            names[j] = j;
            // Makes a plain chain: joint 0 gets parent -1 and joint 5 gets parent 4.
            parents[j] = int16_t(int32_t(j) - 1);
        }
        anmSkeleton skeleton;
        skeleton.jointCount = uint16_t(joints);
        // The skeleton only points into the two vectors, which are declared before it and so
        // outlive it.
        skeleton.jointNameHashes = names.data();
        skeleton.parents = parents.data();
        array->SetSkeleton(&skeleton);
        // The reserved size is in bytes. The division may drop up to 7 of them, which the two
        // extra words cover: 100 bytes give 14 words, or 112 bytes.
        std::vector<uint64_t> output(array->ReserveOutput(0) / 8 + 2);
        array->BindOutput(output.data());
        array->InitOutput(output.data());
        const uint32_t n = set->AnimationCount();
        for (uint32_t flat = 0; flat < n && flat < 8; ++flat) {
            anmNode* node = array->PlayByIndex(flat, false);
            if (node != nullptr) node->flags |= (flat & 1) != 0 ? 0x4000u : 0u; // mirrored too
            // Steps of different size, the last one negative so that time also runs backwards.
            for (float dt : {0.016f, 0.4f, -0.2f}) array->Advance(dt, 1);
        }
        client->flags |= kAnmClientStorePose;
        array->Advance(0.1f, 1);
        array->StorePoseSnapshot();
        Mat44 composed[8];
        if (joints <= 8) (void)array->ComposeCachedPose(composed);
        array->Release();
    }
    // Uninstalled only after the inner scope has destroyed the client and the context.
    anmSafeRefPool_Install(nullptr, 0);
    return 0;
}
