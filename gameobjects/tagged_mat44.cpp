/*
 * Keeps only the matrix rows that differ from the identity and rebuilds the others on reading.
 * Pack picks the smallest form, and Tagged copies its rows to a new block and puts the form into
 * the pointer's low bits. Unpack and Free both strip those bits through Rows before they use the
 * address. Each non-null word owns its block until it is passed to Free.
 */
#include "gameobjects/tagged_mat44.h"

#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"

#include <cstring>

namespace {

// The comparison is exact, with no tolerance. -0.0 counts as equal to 0.0, while a NaN lane never
// matches, so its row is stored.
bool RowEquals(Vec4 row, Vec4 expected) {
    return _mm_movemask_ps(_mm_cmpeq_ps(row.m, expected.m)) == 0xF;
}

void* Tagged(const Vec4* rows, int count, uintptr_t tag) {
    // 16-byte alignment leaves the low address bits zero, so a tag of 1 to 3 can be OR-ed in and
    // masked off again without loss.
    void* block = Mem_GlobalAlloc(sizeof(Vec4) * static_cast<size_t>(count), 16);
    if (block == nullptr) {
        tb::DebugPrintf("TaggedMat44_Pack: no memory for %d rows; the matrix is not kept\n", count);
        return nullptr;
    }
    std::memcpy(block, rows, sizeof(Vec4) * static_cast<size_t>(count));
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(block) | tag);
}

const Vec4* Rows(const void* word) {
    return reinterpret_cast<const Vec4*>(reinterpret_cast<uintptr_t>(word) & ~kTaggedMat44TagMask);
}

} // namespace

void* TaggedMat44_Pack(const Mat44& m) {
    const bool axesIdentity =
        RowEquals(m.r[0], Vec4_UnitX()) && RowEquals(m.r[1], Vec4_UnitY()) && RowEquals(m.r[2], Vec4_UnitZ());
    const bool noTranslation = RowEquals(m.r[3], Vec4_UnitW());
    if (axesIdentity && noTranslation) return nullptr;
    if (axesIdentity) return Tagged(&m.r[3], 1, kTaggedMat44Translation);
    if (noTranslation) return Tagged(m.r, 3, kTaggedMat44Axes);
    return Tagged(m.r, 4, kTaggedMat44Full);
}

void* TaggedMat44_PackFloats(const float* rows16) {
    Mat44 m;
    std::memcpy(&m, rows16, sizeof m);
    return TaggedMat44_Pack(m);
}

uint32_t TaggedMat44_Tag(const void* word) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(word) & kTaggedMat44TagMask);
}

void TaggedMat44_Unpack(const void* word, Mat44* out) {
    *out = Mat44_Identity();
    const Vec4* rows = Rows(word);
    if (rows == nullptr) return;
    switch (TaggedMat44_Tag(word)) {
    case kTaggedMat44Translation:
        out->r[3] = rows[0];
        break;
    case kTaggedMat44Axes:
        for (int i = 0; i < 3; ++i) out->r[i] = rows[i];
        break;
    case kTaggedMat44Full:
        for (int i = 0; i < 4; ++i) out->r[i] = rows[i];
        break;
    default:
        break;
    }
}

void TaggedMat44_Free(void* word) {
    if (const Vec4* rows = Rows(word)) Mem_GlobalFree(const_cast<Vec4*>(rows));
}
