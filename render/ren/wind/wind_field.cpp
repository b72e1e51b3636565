/*
 * Keeps a camera-centred grid of wind velocities and samples it on the CPU from data written a
 * ring earlier. BeginFrame steps the ring, copies the slot about to be rewritten into the spare
 * snapshot, recentres the grid and publishes the snapshot through an atomic pointer, from which
 * ReadCell and Sample take their cells. WriteCopy then hands that same slot to the simulation, so
 * it has to follow BeginFrame. Bytes come from a GPU read-back copy when there is one and from the
 * CPU copies otherwise. The free functions at the end manage the one program-wide field.
 */
#include "render/ren/wind/wind_field.h"

#include "render/ren/wind/wind_field_gpu.h"

#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace {

WindField* g_field = nullptr;

constexpr int64_t kCellBytes = 8; // four half floats

// Adding m - 1 before the integer division leaves multiples alone and lifts the rest: 60 by 8
// gives 67 / 8 = 8, then 64. Expects v >= 0 and m > 0.
int32_t RoundUp(int32_t v, int32_t m) {
    return (v + m - 1) / m * m;
}

float Lane(Vec4 v, int a) {
    return Vec4_GetLane(v, a);
}

} // namespace

// The range is tested in double before the cast, because converting an out-of-range double to
// int32_t is undefined. NaN fails both comparisons, so it needs its own test first.
int32_t WindField_FloorClamped(double v) {
    if (std::isnan(v)) return INT32_MIN;
    const double f = std::floor(v);
    if (f <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (f >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(f);
}

WindField* WindField::Create(const dc::tWindVolumeGlobals* g) {
    if (g == nullptr) {
        tb::DebugPrintf("WindField: no \"WindVolumeGlobals\" record; the wind field is off\n");
        return nullptr;
    }
    const uint8_t n[3] = {g->SlicesX, g->SlicesY, g->SlicesZ};
    const float s[3] = {g->SizeX, g->SizeY, g->SizeZ};
    for (int a = 0; a < 3; ++a) {
        // BeginFrame divides by the size, so zero must stop here; NaN would pass the <= 0 test and
        // is caught by isfinite.
        if (n[a] == 0 || !std::isfinite(s[a]) || s[a] <= 0.0f) {
            tb::DebugPrintf(
                "WindField: \"WindVolumeGlobals\" has slices %u %u %u and sizes %g %g %g; the wind "
                "field is off\n",
                n[0], n[1], n[2], static_cast<double>(s[0]), static_cast<double>(s[1]),
                static_cast<double>(s[2]));
            return nullptr;
        }
    }
    auto* f = new (std::nothrow) WindField;
    if (f == nullptr) return nullptr;
    static constexpr int32_t kMultiple[3] = {8, 4, 8};
    for (int a = 0; a < 3; ++a) {
        f->slices[a] = RoundUp(n[a], kMultiple[a]);
        f->size[a] = s[a];
    }
    // The velocity volume is SlicesX wide, SlicesZ high and SlicesY deep.
    const int64_t row = f->slices[0] * kCellBytes, slice = row * f->slices[2];
    for (Copy& c : f->copies_) {
        c.bytes.assign(static_cast<size_t>(slice * f->slices[1]), 0);
        c.rowPitch = row;
        c.slicePitch = slice;
    }
    // The result is ignored on purpose of the fallback: without volumes ReadbackCopy gives null
    // and Map takes the zeroed CPU copies. Map and Publish follow so that a sample before the
    // first BeginFrame finds a filled snapshot.
    f->CreateTextures();
    f->Map(0);
    f->Publish();
    return f;
}

void WindField::Destroy(WindField* field) {
    delete field;
}

void WindField::Map(int32_t index) {
    // The previous mapping is released before the next one is taken; the bytes a sample may
    // still hold stay in the other buffer.
    const Copy& c = copies_[index];
    // snapshotIndex_ names the published buffer, so ^ 1 picks the spare one; filling the published
    // one would change bytes under a running sample.
    std::vector<uint8_t>& to = mapped_[snapshotIndex_ ^ 1];
    WindFieldSnapshot& s = snapshots_[snapshotIndex_ ^ 1];
    const DxTexture* readback = injected_[index] ? nullptr : ReadbackCopy(index);
    if (readback != nullptr && MappedBytes(*readback, &to, &s.rowPitch, &s.slicePitch)) {
        s.cells = to.data();
        s.bytes = static_cast<int64_t>(to.size());
        return;
    }
    // Copied, not pointed at, because WriteCopy hands this slot out for writing in the same frame.
    to = c.bytes;
    s.cells = to.data();
    s.bytes = static_cast<int64_t>(to.size());
    s.rowPitch = c.rowPitch;
    s.slicePitch = c.slicePitch;
}

// Expects Map to have filled the spare snapshot. The pointer is stored last, and the release store
// pairs with the acquire loads in ReadCell and Sample, so a reader that sees the new pointer also
// sees its finished fields.
void WindField::Publish() {
    snapshotIndex_ ^= 1;
    snapshots_[snapshotIndex_].gridFromWorld = previousGridFromWorld;
    published_.store(&snapshots_[snapshotIndex_], std::memory_order_release);
}

void WindField::BeginFrame(const Mat44* camera, bool resetFlag, bool modeFlag) {
    const int32_t a = ringIndex, b = (a + 1) % kWindFieldRing;
    ringIndex = b;
    writtenCopy = b;
    previousCopy = a;
    // Must come before WriteCopy reuses slot b, which still holds what was written four frames
    // ago.
    Map(b);
    // The centre, scroll, countdown and matrices keep their values from the last frame that had a
    // camera.
    if (camera == nullptr) {
        Publish();
        return;
    }
    // The frame with a flag sets 2 without decrementing, so scrolling is held at 2 and 1 and
    // resumes two frames later at 0.
    if (resetFlag || modeFlag)
        resetCountdown = std::max(resetCountdown, 2);
    else if (resetCountdown > 0)
        --resetCountdown;
    const Vec4 position = Mat44_Row(*camera, 3), axis = Mat44_Row(*camera, 2);
    int32_t next[3];
    float k[3];
    for (int i = 0; i < 3; ++i) {
        k[i] = static_cast<float>(slices[i]) / size[i];
        const double point =
            static_cast<double>(Lane(position, i)) - 8.0 * static_cast<double>(Lane(axis, i));
        // Adding 0.5 before the floor rounds to the nearest cell: 16 cells over 8 units give k =
        // 2, so a point at 1 gives floor(2.5) = 2.
        next[i] = WindField_FloorClamped(static_cast<double>(k[i]) * point + 0.5);
        // Centres can jump between INT32_MIN and INT32_MAX, a difference that overflows 32 bits. A
        // shift by the whole grid already leaves no old cell in it, hence the clamp.
        int64_t delta = static_cast<int64_t>(next[i]) - centre[i];
        delta = std::clamp<int64_t>(delta, -slices[i], slices[i]);
        scrollDelta[i] = resetCountdown == 0 ? static_cast<int32_t>(delta) : 0;
        centre[i] = next[i];
    }
    // Saved before the overwrite, since Publish gives samplers the placement from before this
    // call.
    previousGridFromWorld = gridFromWorld;
    previousWorldFromGrid = worldFromGrid;
    gridFromWorld = Mat44_Identity();
    gridFromWorld.r[0] = Vec4_Set(k[0], 0.0f, 0.0f, 0.0f);
    gridFromWorld.r[1] = Vec4_Set(0.0f, k[1], 0.0f, 0.0f);
    gridFromWorld.r[2] = Vec4_Set(0.0f, 0.0f, k[2], 0.0f);
    // Puts the centre point in the middle: with 16 slices, k = 2 and centre 2, t is 8 - 2 - 0.5 =
    // 5.5, so world 1 lands on 2 + 5.5 = 7.5.
    float t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = static_cast<float>(static_cast<double>(slices[i] / 2) - static_cast<double>(next[i]) - 0.5);
    gridFromWorld.r[3] = Vec4_Set(t[0], t[1], t[2], 1.0f);
    worldFromGrid = Mat44_Inverse(gridFromWorld);
    Publish();
}

uint8_t* WindField::WriteCopy(int64_t* rowPitch, int64_t* slicePitch) {
    Copy& c = copies_[writtenCopy];
    if (injected_[writtenCopy] && textures_ != nullptr) {
        // The velocity volume takes tight rows and slices.
        c.rowPitch = slices[0] * kCellBytes;
        c.slicePitch = c.rowPitch * slices[2];
        c.bytes.assign(static_cast<size_t>(c.slicePitch * slices[1]), 0);
    }
    // From here Map may take this slot from the GPU again, and RecordVelocity no longer skips it.
    injected_[writtenCopy] = false;
    // An injected copy may be shorter than its pitches; the simulation writes the whole volume.
    const size_t whole = static_cast<size_t>(c.slicePitch * slices[1]);
    if (c.bytes.size() < whole) c.bytes.resize(whole, 0);
    if (rowPitch != nullptr) *rowPitch = c.rowPitch;
    if (slicePitch != nullptr) *slicePitch = c.slicePitch;
    return c.bytes.data();
}

bool WindField::InjectCopy(int32_t index, const uint8_t* bytes, int64_t byteCount, int64_t rowPitch,
                           int64_t slicePitch) {
    if (index < 0 || index >= kWindFieldRing || byteCount < 0 || (byteCount > 0 && bytes == nullptr))
        return false;
    // Checked before anything is stored, so a refused call leaves the slot as it was. For 8 x 4 x
    // 8 cells a row needs 64 bytes and, with 88-byte rows, a slice needs 704.
    if (rowPitch < slices[0] * kCellBytes || slicePitch < rowPitch * slices[2]) return false;
    Copy& c = copies_[index];
    c.bytes.assign(bytes, bytes + byteCount);
    c.rowPitch = rowPitch;
    c.slicePitch = slicePitch;
    injected_[index] = true;
    return true;
}

namespace {

// Four halves widened; a half that is infinite or NaN reads 0, since it would spread through
// every blend that touches it.
inline Vec4 DecodeCell(const uint8_t* at) {
    const __m128i h =
        _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), _mm_setzero_si128());
    // The shift by 13 lines up exponent and mantissa with a float's, but the bias is still 15, not
    // 127; multiplying by 2^112 corrects it. For 1.0, 0x3C00 becomes 0x07800000, which is 2^-112,
    // and the product is 1.
    const __m128i magnitude = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x7FFF)), 13);
    const __m128i sign = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x8000)), 16);
    const __m128 v = _mm_mul_ps(_mm_castsi128_ps(_mm_or_si128(magnitude, sign)), _mm_set1_ps(0x1p112f));
    const __m128i special =
        _mm_cmpeq_epi32(_mm_and_si128(h, _mm_set1_epi32(kHalfInfinity)), _mm_set1_epi32(kHalfInfinity));
    Vec4 out;
    out.m = _mm_andnot_ps(_mm_castsi128_ps(special), v);
    return out;
}

// An injected copy may be shorter than its pitches say: past its end reads 0.
inline Vec4 CellAt(const WindFieldSnapshot& s, int64_t at) {
    return at >= 0 && at + kCellBytes <= s.bytes ? DecodeCell(s.cells + at) : Vec4_Zero();
}

} // namespace

Vec4 WindField::ReadCell(int32_t x, int32_t y, int32_t z) const {
    const WindFieldSnapshot* s = published_.load(std::memory_order_acquire);
    if (s == nullptr || s->cells == nullptr) return Vec4_Zero();
    x = std::clamp(x, 0, slices[0] - 1);
    y = std::clamp(y, 0, slices[1] - 1);
    z = std::clamp(z, 0, slices[2] - 1);
    return CellAt(*s, x * kCellBytes + z * s->rowPitch + y * s->slicePitch);
}

Vec4 WindField::Sample(Vec4 position) const {
    // One snapshot for the whole sample: its cells, pitches and matrix are one frame's.
    const WindFieldSnapshot* s = published_.load(std::memory_order_acquire);
    if (s == nullptr || s->cells == nullptr) return Vec4_Zero();
    const Vec4 g = Mat44_Transform(position, s->gridFromWorld);
    float d2 = 0.0f;
    float f[3];
    int64_t offsets[3][2];
    const int64_t pitch[3] = {kCellBytes, s->slicePitch, s->rowPitch}; // x, y, z
    for (int a = 0; a < 3; ++a) {
        const float v = Lane(g, a);
        if (!std::isfinite(v)) return Vec4_Zero();
        const float half = 0.5f * static_cast<float>(slices[a]);
        // Distance outside the box on this axis, 0 inside: 13 on an 8-cell axis gives |13 - 4| - 4
        // = 5.
        const float d = std::max(0.0f, std::fabs(v - half) - half);
        d2 += d * d;
        const int32_t i0 = WindField_FloorClamped(v);
        // Far out, i0 saturates and the difference can be huge; the clamp keeps the blend weight
        // in range.
        f[a] = std::clamp(v - static_cast<float>(i0), 0.0f, 1.0f);
        // Indices far outside clamp to the border cells; i0 + 1 must not wrap first.
        const int32_t i1 = i0 == INT32_MAX ? i0 : i0 + 1;
        offsets[a][0] = std::clamp(i0, 0, slices[a] - 1) * pitch[a];
        offsets[a][1] = std::clamp(i1, 0, slices[a] - 1) * pitch[a];
    }
    // Fades by a tenth per cell of straight-line distance, so 5 cells out gives 0.5 and 10 gives
    // nothing.
    const float factor = std::clamp(1.0f - 0.1f * std::sqrt(d2), 0.0f, 1.0f);
    if (factor <= 0.0f) return Vec4_Zero();
    const auto lerp = [](Vec4 a, Vec4 b, float t) {
        return Vec4_Add(Vec4_Scale(a, 1.0f - t), Vec4_Scale(b, t));
    };
    // Blends along x first, leaving four values indexed by y and z, then along y, then z.
    Vec4 yz[2][2];
    for (int dy = 0; dy < 2; ++dy)
        for (int dz = 0; dz < 2; ++dz) {
            const int64_t base = offsets[1][dy] + offsets[2][dz];
            yz[dy][dz] = lerp(CellAt(*s, base + offsets[0][0]), CellAt(*s, base + offsets[0][1]), f[0]);
        }
    const Vec4 z0 = lerp(yz[0][0], yz[1][0], f[1]), z1 = lerp(yz[0][1], yz[1][1], f[1]);
    return Vec4_Scale(lerp(z0, z1, f[2]), factor);
}

WindField* WindField_CreateFromGlobals(const void* globals) {
    WindField* f = WindField::Create(static_cast<const dc::tWindVolumeGlobals*>(globals));
    if (f == nullptr) return nullptr;
    // Runs after the new field exists, so a refused record leaves the earlier field in place.
    WindField_DestroyGlobal();
    g_field = f;
    return f;
}

WindField* WindField_Get() {
    return g_field;
}

// Deleting null does nothing, so this may be called without a field or twice.
void WindField_DestroyGlobal() {
    WindField::Destroy(g_field);
    g_field = nullptr;
}

Vec4 WindField_Sample(Vec4 position) {
    const WindField* f = g_field;
    return f != nullptr ? f->Sample(position) : Vec4_Zero();
}
