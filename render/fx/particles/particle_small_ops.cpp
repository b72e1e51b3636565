/*
 * Implements three unrelated helpers without shared state: a vector step in SSE, a zeroed job
 * record from frame memory and a comparison of two clients' parents.
 */
#include "render/fx/particles/particle_small_ops.h"

#include "core/memory/frame_allocator.h"
#include "core/threads/job.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_transform.h"

#include <xmmintrin.h>

#include <cstring>

namespace particle {

namespace {

// The estimate with one Newton step: r (2 - x r).
__m128 Reciprocal(__m128 x) {
    // For x = 0 the estimate is infinite and the refinement gives NaN, so callers must keep a and
    // 1 + b c away from 0.
    const __m128 r = _mm_rcp_ps(x);
    return _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(x, r)));
}

} // namespace

Vec4 DampedStep4(Vec4 d, Vec4 p, Vec4 q, float a, float b, float c) {
    float dv[4], pv[4], qv[4];
    Vec4_Store(d, dv);
    Vec4_Store(p, pv);
    Vec4_Store(q, qv);
    const __m128 vd = _mm_loadu_ps(dv), vp = _mm_loadu_ps(pv), vq = _mm_loadu_ps(qv);
    const __m128 vb = _mm_set1_ps(b), vc = _mm_set1_ps(c);
    const __m128 inverseA = Reciprocal(_mm_set1_ps(a));
    const __m128 denominator = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(vb, vc));
    const __m128 inverseSquare = Reciprocal(_mm_mul_ps(denominator, denominator));
    const __m128 pull = _mm_mul_ps(_mm_sub_ps(vd, vp), inverseA);
    const __m128 drag = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(vd, vq), _mm_mul_ps(vc, vc)), vb);
    // With d = 1, p = q = 0 and a = b = 1, c = 0 gives pull 1, drag 0 and the result 2; c = 1
    // gives drag 1, which cancels the pull, and the result stays 1.
    const __m128 step = _mm_mul_ps(_mm_mul_ps(vb, _mm_sub_ps(pull, drag)), inverseSquare);
    float out[4];
    _mm_storeu_ps(out, _mm_add_ps(vd, step));
    return Vec4_Set(out[0], out[1], out[2], out[3]);
}

tb::Scheduler::Job* NewFrameJobRecord() {
    void* memory = FrameBlockAllocator::Alloc(sizeof(tb::Scheduler::Job), 16);
    if (memory == nullptr) return nullptr;
    std::memset(memory, 0, sizeof(tb::Scheduler::Job));
    return static_cast<tb::Scheduler::Job*>(memory);
}

bool OnJointsOfOneModel(const goAttachmentClient* a, const goAttachmentClient* b) {
    if (a == nullptr || b == nullptr) return false;
    const goTransformNode& x = a->transform.node;
    const goTransformNode& y = b->transform.node;
    // Without the null test, two nodes lacking a parent would compare as equal. The joints
    // themselves may differ.
    return x.kind == kTransformParentObject && y.kind == kTransformParentObject && x.joint >= 0 &&
           y.joint >= 0 && x.parent != nullptr && x.parent == y.parent;
}

} // namespace particle
