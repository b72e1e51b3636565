// Packed values of component records and small readers of record files: fixed-point and
// normal packing, the truncating half-float store, and the record names of UI data files.
// Any thread.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstddef>
#include <cstdint>

/// n = truncate(x × 640 + 0.005); stores the low 16 bits of n and returns n.
int32_t PackFixed16(uint16_t* out, float x);
/// The 16 bits read as unsigned, × 1/640 (0xFFFF gives 102.3984375).
float UnpackFixed16(uint16_t v);
/// Each component × 127, truncated, as a signed byte, in order x, y, z, w.
void PackNormal8(int8_t out[4], const float v[4]);
/// Each byte × 1/127, then scaled to unit length by a reciprocal square root and one Newton
/// step. Four zero bytes give the zero vector.
void UnpackNormal8(float out[4], const int8_t bytes[4]);
/// Stores x as a half float, truncated (no rounding).
void StoreHalfFloat(uint16_t* field, float x);

/// (x, y, z, 1).
inline Vec4 ToPoint(const Float3& xyz) {
    return Vec4_FromFloat3(xyz, 1.0f);
}
inline void CopyPoint(Float3* dst, const Float3& src) {
    *dst = src;
}
/// Every row, the translation row too, times v lane by lane: v scales each column.
inline void ScaleMatrixColumns(Mat44* matrix, Vec4 v) {
    for (Vec4& row : matrix->r) row = Vec4_Mul(row, v);
}

/// The name of record n of a UI data file, or "" when an offset or length of the file points
/// outside it or the name is not terminated inside it.
const char* UiDataFile_RecordName(const void* file, size_t size, uint32_t n);
