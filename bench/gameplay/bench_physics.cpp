// The physics library's base against Bullet (single precision) and the standard library:
// transform and quaternion products in four-wide form against btTransform and btQuaternion,
// and the radix sort against std::stable_sort. Each iteration runs the same inputs (in cache),
// so the ratios compare throughput per element.
#include "core/math/frustum.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_soa.h"
#include "external/kinemotion2.0/include/kine_motion/knm_mass_properties.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_radix_sort.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <LinearMath/btMatrix3x3.h>
#include <LinearMath/btQuaternion.h>
#include <LinearMath/btTransform.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Sixteen groups of four for the four-wide code, 64 single transforms for Bullet. Both sides
// report kCount items per iteration, so their per-item figures compare directly.
constexpr int kCount = 64; // transforms (a multiple of 4)

// Both operands of every product lie side by side: element i of set 0 is entry i * 2 and of set 1
// is entry i * 2 + 1. The fixed seed gives every run the same values. Readers must keep this
// stride of two entries, or the two libraries would multiply different pairs.
struct Inputs {
    std::vector<float> quats;        // kCount · 4 · 2, unit
    std::vector<float> translations; // kCount · 3 · 2

    Inputs() {
        std::mt19937 random(1234);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int i = 0; i < kCount * 2; ++i) {
            float v[4] = {unit(random), unit(random), unit(random), unit(random)};
            // Scales the four random components to unit length, because the quaternions are used
            // as rotations and turned into matrices.
            const float n = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
            for (float c : v) quats.push_back(c * n);
            for (int k = 0; k < 3; ++k) translations.push_back(unit(random) * 10.0f);
        }
    }
};

// Built on the first call and shared afterwards. The benchmarks reach it from their setup, before
// the timed loop, so the generation is not measured.
const Inputs& Data() {
    static const Inputs inputs;
    return inputs;
}

// Set s of the inputs (0 or 1), four at a time from group g.
KnmQuatSoa QuatGroup(int s, int g) {
    const float* q = &Data().quats[0];
    // Finds component c of lane i in the interleaved array. For s = 1, g = 2, i = 3, c = 0 the
    // element is 2 * 4 + 3 = 11, its entry 11 * 2 + 1 = 23 and the float index 23 * 4 = 92, which
    // is where BulletQuat(1, 11) starts reading.
    auto lane = [&](int i, int c) { return q[((g * 4 + i) * 2 + s) * 4 + c]; };
    // Turns four separate quaternions into one register per component: the first holds component 0
    // of all four, the last component 3.
    return {knm::Set(lane(0, 0), lane(1, 0), lane(2, 0), lane(3, 0)),
            knm::Set(lane(0, 1), lane(1, 1), lane(2, 1), lane(3, 1)),
            knm::Set(lane(0, 2), lane(1, 2), lane(2, 2), lane(3, 2)),
            knm::Set(lane(0, 3), lane(1, 3), lane(2, 3), lane(3, 3))};
}

// Columns 0 to 2 take the rotation made from the same quaternions BulletTransform uses, and column
// 3 takes the translation, so both libraries start from equal transforms.
KnmTransform3Soa TransformGroup(int s, int g) {
    const KnmMatrix3Soa r = KnmMatrix3Soa_FromQuat(QuatGroup(s, g));
    const float* t = &Data().translations[0];
    // Same indexing as in QuatGroup but with three floats an entry: s = 0, g = 1, i = 2, c = 1
    // gives (6 * 2 + 0) * 3 + 1 = 37.
    auto lane = [&](int i, int c) { return t[((g * 4 + i) * 2 + s) * 3 + c]; };
    KnmTransform3Soa out;
    for (int c = 0; c < 3; ++c) out.col[c] = r.col[c];
    out.col[3] = {knm::Set(lane(0, 0), lane(1, 0), lane(2, 0), lane(3, 0)),
                  knm::Set(lane(0, 1), lane(1, 1), lane(2, 1), lane(3, 1)),
                  knm::Set(lane(0, 2), lane(1, 2), lane(2, 2), lane(3, 2))};
    return out;
}

// Bullet's constructor takes x, y, z, w, so the stored order is also x, y, z, w with the scalar
// part last.
btQuaternion BulletQuat(int s, int i) {
    const float* q = &Data().quats[(i * 2 + s) * 4];
    return btQuaternion(q[0], q[1], q[2], q[3]);
}

btTransform BulletTransform(int s, int i) {
    const float* t = &Data().translations[(i * 2 + s) * 3];
    return btTransform(BulletQuat(s, i), btVector3(t[0], t[1], t[2]));
}

// The operands are converted and the output is sized before the loop, so an iteration holds only
// the 16 four-wide products and their stores.
void TransformProduct_Ours(benchmark::State& state) {
    std::vector<KnmTransform3Soa> a, b, out(kCount / 4);
    for (int g = 0; g < kCount / 4; ++g) {
        a.push_back(TransformGroup(0, g));
        b.push_back(TransformGroup(1, g));
    }
    for (auto _ : state) {
        for (int g = 0; g < kCount / 4; ++g) out[g] = KnmTransform3Soa_Mul(a[g], b[g]);
        // Letting the pointer escape and then clobbering memory makes the compiler treat every
        // stored product as read. Without the pair it could drop the stores, and the products with
        // them.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts transforms, not calls: 16 four-wide calls make 64 items.
    state.SetItemsProcessed(state.iterations() * kCount);
}

void TransformProduct_Bullet(benchmark::State& state) {
    std::vector<btTransform> a, b, out(kCount);
    for (int i = 0; i < kCount; ++i) {
        a.push_back(BulletTransform(0, i));
        b.push_back(BulletTransform(1, i));
    }
    for (auto _ : state) {
        // mult writes a[i] * b[i] straight into the output element, with no temporary transform to
        // copy from.
        for (int i = 0; i < kCount; ++i) out[i].mult(a[i], b[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void QuatProduct_Ours(benchmark::State& state) {
    std::vector<KnmQuatSoa> a, b, out(kCount / 4);
    for (int g = 0; g < kCount / 4; ++g) {
        a.push_back(QuatGroup(0, g));
        b.push_back(QuatGroup(1, g));
    }
    // Same shape as the transform rows: 16 calls here against 64 scalar-style products in
    // QuatProduct_Bullet, on the same pairs.
    for (auto _ : state) {
        for (int g = 0; g < kCount / 4; ++g) out[g] = KnmQuatSoa_Mul(a[g], b[g]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void QuatProduct_Bullet(benchmark::State& state) {
    std::vector<btQuaternion> a, b, out(kCount);
    for (int i = 0; i < kCount; ++i) {
        a.push_back(BulletQuat(0, i));
        b.push_back(BulletQuat(1, i));
    }
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) out[i] = a[i] * b[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// Sort records, payload the record's index. Kind 0: keys from float positions (the endpoint
// and facet sorts); kind 1: pair keys (larger id << 16) | smaller id of bodies below 10,000
// (the pair sort).
std::vector<KnmSortEntry> SortInput(size_t n, int kind) {
    // Reseeded on each call, so the same n and kind give identical records to both sorts.
    std::mt19937 random(99);
    std::uniform_real_distribution<float> position(-500.0f, 500.0f);
    std::uniform_int_distribution<uint32_t> body(0, 9999);
    std::vector<KnmSortEntry> records(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t key;
        if (kind == 0) {
            const uint32_t bits = std::bit_cast<uint32_t>(position(random));
            // Makes unsigned order match float order. A positive value gets its top bit set, so
            // 1.0f (0x3F800000) becomes 0xBF800000. A negative one is inverted whole, so -1.0f
            // (0xBF800000) becomes 0x407FFFFF and -2.0f (0xC0000000) becomes 0x3FFFFFFF, which
            // sorts lowest of the three.
            key = bits ^ ((bits & 0x80000000u) != 0 ? 0xFFFFFFFFu : 0x80000000u);
        } else {
            const uint32_t a = body(random), b = body(random);
            // Ids below 10,000 fit in 16 bits, so the halves cannot overlap. Bodies 3 and 500 give
            // 0x01F40003 in whichever order they are drawn. Keys may repeat.
            key = (std::max(a, b) << 16) | std::min(a, b);
        }
        records[i] = {static_cast<uint32_t>(i), 0, 0, key};
    }
    return records;
}

template <int kKind> void RadixSort_Ours(benchmark::State& state) {
    const std::vector<KnmSortEntry> input = SortInput(static_cast<size_t>(state.range(0)), kKind);
    // The scratch array is as long as the data and is allocated once, outside the timing.
    std::vector<KnmSortEntry> data(input.size()), scratch(input.size());
    for (auto _ : state) {
        // The previous iteration left the data sorted, so it is restored each time. The copy is
        // timed, but RadixSort_StableSort pays for the same one, and the equal sizes mean no
        // reallocation.
        data = input;
        KnmRadixSort(data.data(), scratch.data(), static_cast<uint32_t>(data.size()));
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <int kKind> void RadixSort_StableSort(benchmark::State& state) {
    const std::vector<KnmSortEntry> input = SortInput(static_cast<size_t>(state.range(0)), kKind);
    std::vector<KnmSortEntry> data(input.size());
    for (auto _ : state) {
        data = input;
        // Compares keys alone, so records with equal keys keep their input order. Any temporary
        // buffer the algorithm obtains is part of the measured time.
        std::stable_sort(data.begin(), data.end(),
                         [](const KnmSortEntry& a, const KnmSortEntry& b) { return a.m_key < b.m_key; });
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// Rotating and shifting inertia tensors, as combining the shapes of a compound does: the same
// kCount rotations, tensors and offsets for both.
struct InertiaInputs {
    std::vector<KnmMatrix3> rotations, tensors;
    std::vector<KnmFloat3> offsets;
    std::vector<btMatrix3x3> btRotations, btTensors;
    std::vector<btVector3> btOffsets;
    InertiaInputs() {
        std::mt19937 random(99);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int i = 0; i < kCount; ++i) {
            // Eight floats a step is one quaternion from each set, so this reads set 0 only, as
            // BulletQuat(0, i) does.
            const float* q = &Data().quats[size_t(i) * 8];
            const btMatrix3x3 r(btQuaternion(q[0], q[1], q[2], q[3]));
            // The diagonal stays at 0.5 or above, while the two other entries of a row add up to
            // at most 0.4 in size. That keeps every tensor symmetric and positive definite, as the
            // inertia of a solid body is.
            const float d[3] = {1.0f + unit(random) * 0.5f, 1.0f + unit(random) * 0.5f,
                                1.0f + unit(random) * 0.5f};
            const float o[3] = {unit(random) * 0.2f, unit(random) * 0.2f, unit(random) * 0.2f};
            const btMatrix3x3 t(d[0], o[0], o[1], o[0], d[1], o[2], o[1], o[2], d[2]);
            btRotations.push_back(r);
            btTensors.push_back(t);
            btOffsets.emplace_back(unit(random), unit(random), unit(random));
            KnmMatrix3 kr, kt;
            for (int c = 0; c < 3; ++c) {
                // Bullet's index operator yields rows while KnmMatrix3 stores columns, so column c
                // is gathered from the three rows. The fourth lane is set to zero.
                kr.col[c] = _mm_setr_ps(r[0][c], r[1][c], r[2][c], 0.0f);
                kt.col[c] = _mm_setr_ps(t[0][c], t[1][c], t[2][c], 0.0f);
            }
            rotations.push_back(kr);
            tensors.push_back(kt);
            // Copied from the Bullet vector instead of drawn again, so both sides shift by the
            // same offset.
            offsets.push_back({btOffsets.back().x(), btOffsets.back().y(), btOffsets.back().z()});
        }
    }
};

// The first call also builds Data(), since the constructor takes its rotations from there. The
// benchmarks call it before their timed loops.
const InertiaInputs& Inertias() {
    static const InertiaInputs inputs;
    return inputs;
}

void RotateInertia_Ours(benchmark::State& state) {
    const InertiaInputs& in = Inertias();
    KnmMatrix3 out[kCount];
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            KnmRotateInertia(&out[i], in.tensors[size_t(i)], in.rotations[size_t(i)]);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void RotateInertia_Bullet(benchmark::State& state) {
    const InertiaInputs& in = Inertias();
    btMatrix3x3 out[kCount];
    for (auto _ : state) {
        // R · I · Rᵀ written with general matrices: a transpose and two full 3×3 products for each
        // tensor.
        for (int i = 0; i < kCount; ++i)
            out[i] =
                in.btRotations[size_t(i)] * in.btTensors[size_t(i)] * in.btRotations[size_t(i)].transpose();
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void ShiftInertia_Ours(benchmark::State& state) {
    const InertiaInputs& in = Inertias();
    KnmMatrix3 out[kCount];
    for (auto _ : state) {
        // The mass 2.5 must equal the factor in ShiftInertia_Bullet, or the two rows would compute
        // different tensors.
        for (int i = 0; i < kCount; ++i)
            KnmShiftInertia(&out[i], 2.5f, in.tensors[size_t(i)], in.offsets[size_t(i)]);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// The parallel axis rule in Bullet's own matrix terms: I + m((r·r)E − r rᵀ).
void ShiftInertia_Bullet(benchmark::State& state) {
    const InertiaInputs& in = Inertias();
    btMatrix3x3 out[kCount];
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            const btVector3& r = in.btOffsets[size_t(i)];
            const btMatrix3x3 outer(r.x() * r.x(), r.x() * r.y(), r.x() * r.z(), r.y() * r.x(), r.y() * r.y(),
                                    r.y() * r.z(), r.z() * r.x(), r.z() * r.y(), r.z() * r.z());
            // Scaling the identity by r·r gives (r·r)E, and taking away the outer product leaves
            // the shift for unit mass. For r = (1, 0, 0) that is diag(0, 1, 1), so a mass of 2.5
            // adds 2.5 about y and z and nothing about x.
            btMatrix3x3 shift = btMatrix3x3::getIdentity().scaled(btVector3(1, 1, 1) * r.length2()) - outer;
            out[i] = in.btTensors[size_t(i)] + shift * btScalar(2.5);
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// 100,000 boxes (and their bounding spheres) against a camera's six planes, and the same boxes
// through Bullet's box-plane classification with the sign index per plane precomputed.
constexpr int kCullBoxes = 100000;
// Holds each box in the forms the tests need: centre and half axes for the frustum functions, min
// and max corners for Bullet, and half sizes for the sphere radii. All come from the same centre
// and half size, so index i means the same box throughout.
struct CullScene {
    Frustum frustum;
    std::vector<Vec4> centres, halves;
    std::vector<Vec4> axes; // three half axes a box, as the box test takes them
    std::vector<btDbvtVolume> volumes;
    btVector3 normals[6];
    btScalar offsets[6];
    int signs[6];
    CullScene() {
        // The first three rows are perpendicular unit axes (0.8² + 0.6² = 1), a turn about y, and
        // the last row is the translation.
        const Mat44 camera = Mat44_FromRows(Vec4_Set(0.8f, 0, -0.6f, 0), Vec4_Set(0, 1, 0, 0),
                                            Vec4_Set(0.6f, 0, 0.8f, 0), Vec4_Set(3, 2, 40, 1));
        Frustum_InitPerspective(&frustum, camera, 0.9f, 0.5f, 0.5f, 80.0f);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> where(-60.0f, 60.0f), size(0.5f, 3.0f);
        for (int i = 0; i < kCullBoxes; ++i) {
            const Vec4 c = Vec4_Set(where(random), where(random) * 0.3f, where(random), 1.0f);
            const Vec4 h = Vec4_Set(size(random), size(random), size(random), 0.0f);
            centres.push_back(c);
            halves.push_back(h);
            // The boxes are axis aligned, so each half axis has a single non-zero component. Three
            // entries are appended per box, and OursOutside relies on that stride.
            axes.insert(axes.end(), {Vec4_Set(Vec4_GetX(h), 0, 0, 0), Vec4_Set(0, Vec4_GetY(h), 0, 0),
                                     Vec4_Set(0, 0, Vec4_GetZ(h), 0)});
            const btVector3 bc(Vec4_GetX(c), Vec4_GetY(c), Vec4_GetZ(c)),
                bh(Vec4_GetX(h), Vec4_GetY(h), Vec4_GetZ(h));
            volumes.push_back(btDbvtVolume::FromMM(bc - bh, bc + bh));
        }
        for (int k = 0; k < 6; ++k) {
            const Vec4 plane = frustum.planes[k];
            normals[k] = btVector3(Vec4_GetX(plane), Vec4_GetY(plane), Vec4_GetZ(plane));
            offsets[k] = Vec4_GetW(plane);
            // Bits 1, 2 and 4 mark a non-negative x, y and z of the normal. A normal of (0.6,
            // -0.8, 0) gives 1 + 0 + 4 = 5, which tells Classify to test the corner with maximum
            // x, minimum y and maximum z, the furthest along the normal.
            signs[k] =
                (normals[k].x() >= 0 ? 1 : 0) + (normals[k].y() >= 0 ? 2 : 0) + (normals[k].z() >= 0 ? 4 : 0);
        }
    }
    int OursOutside() const {
        int outside = 0;
        for (int i = 0; i < kCullBoxes; ++i) {
            const Vec4* a = &axes[size_t(i) * 3];
            outside += Frustum_IsBoxOutside(frustum, a[0], a[1], a[2], centres[size_t(i)]) ? 1 : 0;
        }
        return outside;
    }
    int BulletOutside() const {
        int outside = 0;
        for (int i = 0; i < kCullBoxes; ++i) {
            bool out = false;
            // Stops at the first plane that has the whole box behind it. Classify returns a
            // negative value only then; a box that straddles a plane gives 0 and stays in.
            for (int k = 0; k < 6 && !out; ++k)
                out = volumes[size_t(i)].Classify(normals[k], offsets[k], signs[k]) < 0;
            outside += out ? 1 : 0;
        }
        return outside;
    }
};

const CullScene& Cull() {
    static const CullScene scene;
    return scene;
}

void CullBoxes_Ours(benchmark::State& state) {
    const CullScene& s = Cull();
    // Checks before timing that both tests reject the same number of boxes. It compares the
    // totals, not box by box, and a mismatch reports an error for this row.
    if (s.OursOutside() != s.BulletOutside()) state.SkipWithError("the two culls disagree");
    for (auto _ : state) benchmark::DoNotOptimize(s.OursOutside());
    state.SetItemsProcessed(state.iterations() * kCullBoxes);
}

void CullBoxes_Bullet(benchmark::State& state) {
    const CullScene& s = Cull();
    for (auto _ : state) benchmark::DoNotOptimize(s.BulletOutside());
    state.SetItemsProcessed(state.iterations() * kCullBoxes);
}

void CullSpheres_Ours(benchmark::State& state) {
    const CullScene& s = Cull();
    std::vector<float> radii;
    // The length of the half-size vector is the distance from centre to corner, so the sphere
    // encloses the box: half sizes 1, 2, 2 give radius 3. The radii are worked out before the loop
    // and are not timed.
    for (const Vec4& h : s.halves) radii.push_back(Vec4_GetX(Vec4_Length3(h)));
    for (auto _ : state) {
        int outside = 0;
        for (int i = 0; i < kCullBoxes; ++i)
            outside += Frustum_IsSphereOutside(s.frustum, s.centres[size_t(i)], radii[size_t(i)]) ? 1 : 0;
        // Consuming the count keeps the compiler from removing the tests that produced it.
        benchmark::DoNotOptimize(outside);
    }
    state.SetItemsProcessed(state.iterations() * kCullBoxes);
}

// The text before the slash is shared by the rows that measure the same work, and the part after
// it tells the two sides apart. The sphere cull has no peer row.
BENCHMARK(TransformProduct_Ours)->Name("TransformProduct/ours:soa");
BENCHMARK(TransformProduct_Bullet)->Name("TransformProduct/peer:bullet");
BENCHMARK(QuatProduct_Ours)->Name("QuatProduct/ours:soa");
BENCHMARK(QuatProduct_Bullet)->Name("QuatProduct/peer:bullet");
BENCHMARK(RotateInertia_Ours)->Name("RotateInertia64/ours:KnmRotateInertia");
BENCHMARK(RotateInertia_Bullet)->Name("RotateInertia64/peer:bullet_btMatrix3x3");
BENCHMARK(ShiftInertia_Ours)->Name("ShiftInertia64/ours:KnmShiftInertia");
BENCHMARK(ShiftInertia_Bullet)->Name("ShiftInertia64/peer:bullet_btMatrix3x3");
BENCHMARK(CullBoxes_Ours)->Name("FrustumBoxes100k/ours:Frustum_IsBoxOutside");
BENCHMARK(CullBoxes_Bullet)->Name("FrustumBoxes100k/peer:bullet_btDbvtAabbMm_Classify");
BENCHMARK(CullSpheres_Ours)->Name("FrustumSpheres100k/ours:Frustum_IsSphereOutside");
// The template argument picks the key kind for SortInput, 0 for float keys and 1 for pair keys,
// and each Arg becomes state.range(0), the number of records.
BENCHMARK(RadixSort_Ours<0>)->Name("RadixSortFloatKeys/ours")->Arg(4096)->Arg(65536);
BENCHMARK(RadixSort_StableSort<0>)->Name("RadixSortFloatKeys/peer:stable_sort")->Arg(4096)->Arg(65536);
BENCHMARK(RadixSort_Ours<1>)->Name("RadixSortPairKeys/ours")->Arg(4096)->Arg(65536);
BENCHMARK(RadixSort_StableSort<1>)->Name("RadixSortPairKeys/peer:stable_sort")->Arg(4096)->Arg(65536);
