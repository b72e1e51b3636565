/*
 * Composes joint parameters with parent transforms, and also builds 4x4 matrices and copies words
 * and constants between buffers. A parameter record is 48 bytes: scale, quaternion and
 * translation, four floats each. A transform is 64 bytes: three rows of rotation and translation,
 * then the joint's own scale, which is not multiplied into its rows but takes effect when a child
 * is composed. The operation handlers turn operands into base pointers and list addresses and pass
 * them to the kernels. Lists must name a parent before its children, because a child reads the
 * parent's transform as it stands.
 */
#include "anim/runtime/hierarchy.h"
#include "core/system/byte_order.h"

#include <emmintrin.h>

using namespace CorvelAnim;

namespace {

// R(q) for column vectors.
void Rotation(const float* q, float r[3][3]) {
    // The quaternion is taken as unit length and is not normalised here. For q = (0, 0, √½, √½),
    // r[0][1] = -1 and r[1][0] = 1, a quarter turn taking x to y.
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y - z * w);
    r[0][2] = 2 * (x * z + y * w);
    r[1][0] = 2 * (x * y + z * w);
    r[1][1] = 1 - 2 * (x * x + z * z);
    r[1][2] = 2 * (y * z - x * w);
    r[2][0] = 2 * (x * z - y * w);
    r[2][1] = 2 * (y * z + x * w);
    r[2][2] = 1 - 2 * (x * x + y * y);
}

// The two low bits of a location pick the base and the bits outside `clear` are the byte offset.
// With clear = 3, location 0x47 is base 3, offset 0x44; with clear = 0xF, 0x41 is base 1, offset
// 0x40.
uint8_t* Second(uint8_t* const bases[4], uint32_t location, uint32_t clear) {
    return bases[location & 3] + (location & ~clear);
}

} // namespace

void CorvelAnim_ParentJoint(const float* parent, bool noScale, const float* params, float* out) {
    float r[3][3];
    Rotation(params + 4, r);
    const float* sP = parent + 12;
    // Rows of X = diag(d)·R(q) carrying u = sP ∘ t in their fourth lane, so that each output row
    // is one combination p0·X0 + p1·X1 + p2·X2 plus the parent's translation.
    __m128 x[3];
    // Without scale inheritance only the rotation part drops the parent's scale; the translation
    // is scaled either way. For a parent scale of 2 along x and t.x = 1, u.x is 2 in both cases.
    for (int i = 0; i < 3; ++i) {
        const float d = noScale ? 1.0f : sP[i];
        x[i] = _mm_setr_ps(d * r[i][0], d * r[i][1], d * r[i][2], sP[i] * params[8 + i]);
    }
    for (int i = 0; i < 3; ++i) {
        const float* p = parent + 4 * i;
        const __m128 row =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[0]), x[0]), _mm_mul_ps(_mm_set1_ps(p[1]), x[1])),
                       _mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[2]), x[2]), _mm_setr_ps(0, 0, 0, p[3])));
        _mm_storeu_ps(out + 4 * i, row);
    }
    std::memcpy(out + 12, params, 16);
}

// Equals ParentJoint under an identity parent of scale 1, without the multiplications. The scale
// goes to the last four floats unapplied, as there.
void CorvelAnim_JointParamsToTransform(const float* params, float* out) {
    float r[3][3];
    Rotation(params + 4, r);
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c) out[4 * i + c] = r[i][c];
        out[4 * i + 3] = params[8 + i];
    }
    std::memcpy(out + 12, params, 16);
}

void CorvelAnim_ParentJoints(uint32_t n, const uint16_t* joints, const uint16_t* parents, const float* params,
                             float* transforms) {
    for (uint32_t i = 0; i < n; ++i) {
        // Parent index p names a transform slot directly while joint j writes slot j + 1, so joint
        // 4 as a parent is index 5. Slot 0 is never written here; the caller must fill it when a
        // list uses it.
        const uint32_t j = joints[i], p = parents[i] & ~uint32_t(kParentIndexNoScale);
        alignas(16) float parent[16], out[16];
        // Copied first: a list may name the joint's own slot as its parent.
        std::memcpy(parent, transforms + 16 * p, sizeof(parent));
        CorvelAnim_ParentJoint(parent, (parents[i] & kParentIndexNoScale) != 0, params + 12 * j, out);
        std::memcpy(transforms + 16 * (j + 1), out, sizeof(out));
    }
}

namespace {

// R(q) and t of four joints, a lane each (r[i][c], t[i]: lane k for joint k), each element by
// the operations of Rotation in their order; and each joint's own scale, by joint.
struct Rotations4 {
    // The scales stay one vector per joint because they are only copied to the output, never
    // combined across lanes.
    __m128 r[3][3], t[3], s[4];
};
Rotations4 RotationsOf(const float* const params[4]) {
    Rotations4 o;
    __m128 q[4], t[4];
    for (int k = 0; k < 4; ++k) {
        o.s[k] = _mm_loadu_ps(params[k]);
        q[k] = _mm_loadu_ps(params[k] + 4);
        t[k] = _mm_loadu_ps(params[k] + 8);
    }
    // After the transposes q[0] holds the four x values, q[1] the four y values and so on; t[3],
    // the unused fourth translation component, is dropped.
    _MM_TRANSPOSE4_PS(q[0], q[1], q[2], q[3]);
    _MM_TRANSPOSE4_PS(t[0], t[1], t[2], t[3]);
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    const __m128 x = q[0], y = q[1], z = q[2], w = q[3];
    o.r[0][0] = _mm_sub_ps(one, _mm_mul_ps(two, _mm_add_ps(_mm_mul_ps(y, y), _mm_mul_ps(z, z))));
    o.r[0][1] = _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(x, y), _mm_mul_ps(z, w)));
    o.r[0][2] = _mm_mul_ps(two, _mm_add_ps(_mm_mul_ps(x, z), _mm_mul_ps(y, w)));
    o.r[1][0] = _mm_mul_ps(two, _mm_add_ps(_mm_mul_ps(x, y), _mm_mul_ps(z, w)));
    o.r[1][1] = _mm_sub_ps(one, _mm_mul_ps(two, _mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(z, z))));
    o.r[1][2] = _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(y, z), _mm_mul_ps(x, w)));
    o.r[2][0] = _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(x, z), _mm_mul_ps(y, w)));
    o.r[2][1] = _mm_mul_ps(two, _mm_add_ps(_mm_mul_ps(y, z), _mm_mul_ps(x, w)));
    o.r[2][2] = _mm_sub_ps(one, _mm_mul_ps(two, _mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y))));
    for (int i = 0; i < 3; ++i) o.t[i] = t[i];
    return o;
}

// One output row: p0·X0 + p1·X1 + p2·X2 plus the parent's translation, in ParentJoint's order.
inline __m128 CombineRow(__m128 p, const __m128 x[3]) {
    // The mask leaves the parent's translation in lane 3 and +0 elsewhere, the same addends as in
    // ParentJoint.
    const __m128 tail = _mm_and_ps(p, _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1)));
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(p, p, 0x00), x[0]),
                                 _mm_mul_ps(_mm_shuffle_ps(p, p, 0x55), x[1])),
                      _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(p, p, 0xAA), x[2]), tail));
}

// CorvelAnim_ParentJoint over four joints, one lane each with its operations in its order, so
// the results match it bit for bit. Everything is read before anything is written.
void ParentJoints4(const float* const parent[4], const bool noScale[4], const float* const params[4],
                   float* const out[4]) {
    // Rows 0 to 2 are the parents' rotation and translation; row 3 is their scale, so p[3][i]
    // holds scale component i of all four parents.
    __m128 p[4][4];
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k) p[i][k] = _mm_loadu_ps(parent[k] + 4 * i);
        _MM_TRANSPOSE4_PS(p[i][0], p[i][1], p[i][2], p[i][3]); // p[i][c]: lane k = parent k's (i, c)
    }
    const Rotations4 j = RotationsOf(params);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 keep = _mm_castsi128_ps(
        _mm_setr_epi32(noScale[0] ? -1 : 0, noScale[1] ? -1 : 0, noScale[2] ? -1 : 0, noScale[3] ? -1 : 0));
    __m128 xs[3][4];
    for (int i = 0; i < 3; ++i) {
        // A lane-wise choice: 1 where the joint inherits no scale, the parent's scale elsewhere.
        // The translation column below uses p[3][i] directly and so ignores the flag.
        const __m128 d = _mm_or_ps(_mm_and_ps(keep, one), _mm_andnot_ps(keep, p[3][i]));
        for (int c = 0; c < 3; ++c) xs[i][c] = _mm_mul_ps(d, j.r[i][c]);
        xs[i][3] = _mm_mul_ps(p[3][i], j.t[i]);
    }
    for (int i = 0; i < 3; ++i) {
        __m128 row[4];
        for (int c = 0; c < 4; ++c) {
            // Adding zero is not idle: it turns a -0 product into +0, as ParentJoint does. Leaving
            // it out, or regrouping the sums, could change result bits.
            const __m128 tail = c == 3 ? p[i][3] : _mm_setzero_ps();
            row[c] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(p[i][0], xs[0][c]), _mm_mul_ps(p[i][1], xs[1][c])),
                                _mm_add_ps(_mm_mul_ps(p[i][2], xs[2][c]), tail));
        }
        // Before this, row[c] holds column c of four joints; afterwards row[k] is the complete row
        // i of joint k, ready for its own output.
        _MM_TRANSPOSE4_PS(row[0], row[1], row[2], row[3]);
        for (int k = 0; k < 4; ++k) _mm_storeu_ps(out[k] + 4 * i, row[k]);
    }
    for (int k = 0; k < 4; ++k) _mm_storeu_ps(out[k] + 12, j.s[k]);
}

// The same four joints one after another (a parent may be written earlier in the four): the
// rotations for all four first, then each joint's X from its parent's scale and its rows from
// its parent's rows as they stand at its turn. Bit for bit CorvelAnim_ParentJoint in order.
void ParentJointsInOrder4(const float* const parent[4], const bool noScale[4], const float* const params[4],
                          float* const out[4]) {
    // Rotations, translations and scales are all loaded before the first store, so no parameter
    // record may overlap an output of an earlier joint in the four.
    const Rotations4 j = RotationsOf(params);
    __m128 rows[4][3]; // rows[k][i]: joint k's (R_i0, R_i1, R_i2, t_i)
    for (int i = 0; i < 3; ++i) {
        __m128 r0 = j.r[i][0], r1 = j.r[i][1], r2 = j.r[i][2], r3 = j.t[i];
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        rows[0][i] = r0;
        rows[1][i] = r1;
        rows[2][i] = r2;
        rows[3][i] = r3;
    }
    const __m128 ones = _mm_setr_ps(1.0f, 1.0f, 1.0f, 0.0f);
    const __m128 first3 = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    for (int k = 0; k < 4; ++k) {
        // X_i = (d_i·R_i0, d_i·R_i1, d_i·R_i2, sP_i·t_i), d_i = 1 without scale inheritance.
        const __m128 sP = _mm_loadu_ps(parent[k] + 12);
        // The mask's fourth lane stays 0, so lane 3 always takes the parent's scale and the
        // translation is scaled even when the rotation is not.
        const __m128 keep = noScale[k] ? first3 : _mm_setzero_ps();
        const __m128 bs[3] = {_mm_shuffle_ps(sP, sP, 0x00), _mm_shuffle_ps(sP, sP, 0x55),
                              _mm_shuffle_ps(sP, sP, 0xAA)};
        __m128 x[3];
        for (int i = 0; i < 3; ++i)
            x[i] = _mm_mul_ps(rows[k][i], _mm_or_ps(_mm_and_ps(keep, ones), _mm_andnot_ps(keep, bs[i])));
        // Loaded inside the loop so that joint k sees what joints before it stored, and all three
        // rows before its own stores, so its output may be its parent's slot.
        const __m128 p0 = _mm_loadu_ps(parent[k]), p1 = _mm_loadu_ps(parent[k] + 4);
        const __m128 p2 = _mm_loadu_ps(parent[k] + 8);
        _mm_storeu_ps(out[k], CombineRow(p0, x));
        _mm_storeu_ps(out[k] + 4, CombineRow(p1, x));
        _mm_storeu_ps(out[k] + 8, CombineRow(p2, x));
        _mm_storeu_ps(out[k] + 12, j.s[k]);
    }
}

void ParentItem(uint8_t* const bases[4], const uint8_t* item) {
    // The first word b is 16·(j + 1) for joint j, which serves both strides: b = 32 gives
    // parameters at 96 - 48 = 48, the second record, and output at 128, the third transform.
    // Values below 16 would reach in front of the parameters.
    const uint32_t b = LoadLe16(item), location = LoadLe16(item + 2);
    alignas(16) float parent[16], joint[12], out[16];
    std::memcpy(parent, Second(bases, location, 0xF), sizeof(parent));
    std::memcpy(joint, bases[0] + 3 * b - 48, sizeof(joint));
    CorvelAnim_ParentJoint(parent, (location & kParentNoScale) != 0, joint, out);
    std::memcpy(bases[1] + 4 * b, out, sizeof(out));
}

} // namespace

void CorvelAnim_Parenting(uint32_t items, uint8_t* const bases[4], const uint8_t* list) {
    uint32_t i = 0;
    for (; i + 4 <= items; i += 4, list += 16) {
        const float* parent[4];
        const float* params[4];
        float* out[4];
        bool noScale[4];
        bool independent = true, inOrder = true;
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t b = LoadLe16(list + 4 * k), location = LoadLe16(list + 4 * k + 2);
            parent[k] = reinterpret_cast<const float*>(Second(bases, location, 0xF));
            params[k] = reinterpret_cast<const float*>(bases[0] + 3 * b - 48);
            out[k] = reinterpret_cast<float*>(bases[1] + 4 * b);
            noScale[k] = (location & kParentNoScale) != 0;
            // A parent or output touched by an earlier output of the four: in order (the
            // parameters are read first, so none of them may be an earlier output).
            for (uint32_t m = 0; m < k; ++m) {
                // Only earlier outputs matter, since a later joint must not affect an earlier one.
                // In a chain with b = 16 then 32, the second joint's parent at byte 64 of base 1
                // is the first one's output, so the four go in order.
                if (Overlap(parent[k], 64, out[m], 64) || Overlap(out[k], 64, out[m], 64))
                    independent = false;
                // Both four-wide kernels load parameters up front and would miss this write;
                // ParentItem loads them again at each joint's turn.
                if (Overlap(params[k], 48, out[m], 64)) independent = inOrder = false;
            }
        }
        if (independent) {
            ParentJoints4(parent, noScale, params, out);
        } else if (inOrder) {
            ParentJointsInOrder4(parent, noScale, params, out);
        } else {
            for (uint32_t k = 0; k < 4; ++k) ParentItem(bases, list + 4 * k);
        }
    }
    // Takes the last one to three items. OpParenting passes a multiple of four, so it never
    // reaches this loop with work left.
    for (; i < items; ++i, list += 4) ParentItem(bases, list);
}

void CorvelAnim_PivotParenting(uint32_t groups, uint32_t pivotCount, uint8_t* const bases[4],
                               const uint8_t* list) {
    // Slot 0 becomes the identity before any group runs, so an item without a parent joint can
    // name base 1, offset 0.
    std::memcpy(bases[1], &kIdentityTransform, sizeof(kIdentityTransform));
    const uint8_t* pivots = list + 16ull * groups;
    // The list holds 16 bytes of items per group, then the 16-byte pivot vectors, then 24 bytes
    // per group: three 16-bit values for each of four joints. These are byte offsets into the
    // vectors, so the third vector is 32, not 2.
    const uint8_t* indexLists = pivots + 16ull * pivotCount;
    // A child must sit in a later group than its parent, because a group's results are stored only
    // after all four are computed.
    for (uint32_t g = 0; g < groups; ++g) {
        const uint8_t* items = list + 16ull * g;
        // The group's four parents and parameters are read before any of its transforms is written.
        float parent[4][16], joint[4][12], pivot[4][3][4], out[4][16];
        uint32_t b[4], location[4];
        for (uint32_t k = 0; k < 4; ++k) {
            b[k] = LoadLe16(items + 4 * k);
            location[k] = LoadLe16(items + 4 * k + 2);
            std::memcpy(parent[k], Second(bases, location[k], 0xF), sizeof(parent[k]));
            std::memcpy(joint[k], bases[0] + 3 * b[k] - 48, sizeof(joint[k]));
            for (uint32_t v = 0; v < 3; ++v)
                std::memcpy(pivot[k][v], pivots + LoadLe16(indexLists + 24ull * g + 6 * k + 2 * v), 16);
        }
        for (uint32_t k = 0; k < 4; ++k) {
            // u = sP ∘ t + V1 + X·(V2 − s ∘ V3): the local translation about the pivots.
            float r[3][3];
            Rotation(joint[k] + 4, r);
            const float* sP = parent[k] + 12;
            const bool noScale = (location[k] & kParentNoScale) != 0;
            float x[3][3], u[3], w[3];
            // Here the joint's own scale does matter. With V2 = V3 = (1, 0, 0), scale 2 and no
            // rotation, w.x = 1 - 2 = -1: the point at 1, scaled to 2, is moved back to 1.
            for (int c = 0; c < 3; ++c) w[c] = pivot[k][1][c] - joint[k][c] * pivot[k][2][c];
            for (int i = 0; i < 3; ++i) {
                const float d = noScale ? 1.0f : sP[i];
                for (int c = 0; c < 3; ++c) x[i][c] = d * r[i][c];
                u[i] = sP[i] * joint[k][8 + i] + pivot[k][0][i] +
                       (x[i][0] * w[0] + x[i][1] * w[1] + x[i][2] * w[2]);
            }
            for (int i = 0; i < 3; ++i) {
                const float* p = parent[k] + 4 * i;
                for (int c = 0; c < 3; ++c)
                    out[k][4 * i + c] = p[0] * x[0][c] + p[1] * x[1][c] + p[2] * x[2][c];
                out[k][4 * i + 3] = p[0] * u[0] + p[1] * u[1] + p[2] * u[2] + p[3];
            }
            std::memcpy(out[k] + 12, joint[k], 16);
        }
        for (uint32_t k = 0; k < 4; ++k) std::memcpy(bases[1] + 4 * b[k], out[k], sizeof(out[k]));
    }
}

void CorvelAnim_OpPivotParenting(const uint16_t* operands, const BaseTable* bases) {
    uint8_t* second[4];
    LoadSecondBases(bases, operands, 3, second);
    CorvelAnim_PivotParenting(Operand(operands, 0), Operand(operands, 1), second,
                              ResolveL32(bases, operands, 5));
}

void CorvelAnim_JointParamsToMatrix4x4(const float* params, float* out) {
    float r[3][3];
    Rotation(params + 4, r);
    for (int i = 0; i < 3; ++i) {
        // Row i is column i of R times the joint's own scale, the layout for row vectors, with the
        // translation in the last row. Scale (2, 1, 1) and a quarter turn about z give a first row
        // of (0, 2, 0, 0).
        for (int c = 0; c < 3; ++c) out[4 * i + c] = params[i] * r[c][i];
        out[4 * i + 3] = 0.0f;
    }
    out[12] = params[8];
    out[13] = params[9];
    out[14] = params[10];
    out[15] = 1.0f;
}

void CorvelAnim_ConvertJointParamsToMatrices4x4(uint32_t n, const uint8_t* indices, const uint8_t* params,
                                                uint8_t* out) {
    for (uint32_t i = 0; i < n; ++i) {
        // The list picks which joint to read, while matrices are written densely by i. The output
        // must not overlap the parameters: matrix 0 covers 64 bytes and would overwrite the second
        // joint's record at byte 48 before it is read.
        const uint32_t k = indices != nullptr ? LoadLe16(indices + 2 * i) : i;
        float joint[12], m[16];
        std::memcpy(joint, params + 48 * uint64_t(k), sizeof(joint));
        CorvelAnim_JointParamsToMatrix4x4(joint, m);
        std::memcpy(out + 64 * uint64_t(i), m, sizeof(m));
    }
}

void CorvelAnim_HierarchyCopyWords(uint32_t n, uint8_t* const bases[4], const uint8_t* list) {
    for (uint32_t i = 0; i < n; i += 4) {
        // Each step reads up to four words before writing them, so two entries of one step can
        // swap values. An entry that needs another's result must come in a later step. For n = 6
        // the steps are 4 and 2.
        const uint32_t step = Min(n - i, 4u);
        uint32_t values[4];
        for (uint32_t k = 0; k < step; ++k)
            std::memcpy(&values[k], Second(bases, LoadLe16(list + 4 * (i + k) + 2), 3), 4);
        for (uint32_t k = 0; k < step; ++k)
            std::memcpy(Second(bases, LoadLe16(list + 4 * (i + k)), 3), &values[k], 4);
    }
}

void CorvelAnim_OpParenting(const uint16_t* operands, const BaseTable* bases) {
    uint8_t* second[4];
    LoadSecondBases(bases, operands, 1, second);
    // Operand 0 counts groups of four items, hence the factor.
    CorvelAnim_Parenting(4 * uint32_t(Operand(operands, 0)), second, ResolveL32(bases, operands, 3));
}

void CorvelAnim_OpHierarchyCopyInConstants(const uint16_t* operands, const BaseTable* bases) {
    uint8_t* second[4];
    LoadSecondBases(bases, operands, 3, second);
    const uint8_t* list = ResolveL32(bases, operands, 5);
    const uint32_t quads = Operand(operands, 0), words = Operand(operands, 1);
    // The constants follow all the groups, 16 bytes each: one quad group and two word groups put
    // them at byte 48. It must be computed before the loop advances `list`.
    const uint8_t* constants = list + 16 * (uint64_t(quads) + words);
    for (uint32_t g = 0; g < quads + words; ++g, list += 16) {
        const bool quad = g < quads;
        for (uint32_t k = 0; k < 4; ++k) {
            // A source is a plain byte offset into the constants, without base bits; only the
            // destination is a location.
            const uint32_t to = LoadLe16(list + 4 * k), from = LoadLe16(list + 4 * k + 2);
            std::memcpy(Second(second, to, quad ? 15 : 3), constants + from, quad ? 16 : 4);
        }
    }
}

void CorvelAnim_OpHierarchyCopyWords(const uint16_t* operands, const BaseTable* bases) {
    RunSecondBasesOp(CorvelAnim_HierarchyCopyWords, operands, bases);
}

void CorvelAnim_OpConvertJointParamsToMatrices4x4(const uint16_t* operands, const BaseTable* bases) {
    const uint32_t list = Operand(operands, 1);
    CorvelAnim_ConvertJointParamsToMatrices4x4(
        Operand(operands, 0), list == 0xFFFF ? nullptr : ResolveLocation(bases, list),
        ResolveL32(bases, operands, 2), ResolveL32(bases, operands, 4));
}
