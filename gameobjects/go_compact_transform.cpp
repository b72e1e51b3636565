/*
 * Converts between a 4x4 matrix and the 20-byte saved transform, and resets saved states to an
 * identity placement. Packing keeps one scale, taken from the x axis, so differing y and z scales
 * are lost. Unpacking rebuilds the three axes from the quaternion and multiplies each by that
 * scale.
 */
#include "gameobjects/go_compact_transform.h"

#include "core/math/quat.h"
#include "core/system/debug_output.h"
#include "gameobjects/go_small_records.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

constexpr float kUnpackScale = 0.0015625f; // 1 / 640

} // namespace

void CompactTransform_Pack(CompactTransform* out, const Mat44& m) {
    const Vec4 axisX = m.r[0];
    const float ax = Vec4_GetX(axisX);
    const float ay = Vec4_GetY(axisX);
    const float az = Vec4_GetZ(axisX);
    float s = std::sqrt(ax * ax + ay * ay + az * az);
    // Tiny lengths become zero as well, which keeps 1 / s below finite and skips the rotation
    // step.
    if (!(s >= FLT_MIN)) s = 0.0f; // also NaN
    float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (s != 0.0f) {
        // All three rows are divided by the x axis's length, so only a uniformly scaled basis
        // becomes a pure rotation.
        const Vec4 inv = Vec4_Splat(1.0f / s);
        const Mat44 rotation =
            Mat44_FromRows(Vec4_Mul(m.r[0], inv), Vec4_Mul(m.r[1], inv), Vec4_Mul(m.r[2], inv), Vec4_UnitW());
        Vec4_Store(Quat_FromMatrix(rotation).v, q);
        // A sheared or degenerate basis can give no rotation: keep the identity then.
        if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2]) || !std::isfinite(q[3])) {
            q[0] = q[1] = q[2] = 0.0f;
            q[3] = 1.0f;
        }
    }
    const int32_t scale = PackFixed16(&out->scale, s);
    // The 16-bit field cannot hold more, so the returned value is tested: a scale of 1 packs as
    // 640, while 103 would need 65,920 and is held at 65,535.
    if (scale > 0xFFFF) {
        tb::DebugPrintf("CompactTransform_Pack: scale %.3f does not fit; packed as 102.398\n", double(s));
        out->scale = 0xFFFF;
    }
    int8_t bytes[4];
    PackNormal8(bytes, q);
    // One store of the four bytes: an unpack that follows reads them as one word.
    std::memcpy(reinterpret_cast<unsigned char*>(out) + offsetof(CompactTransform, qx), bytes, sizeof bytes);
    out->x = Vec4_GetX(m.r[3]);
    out->y = Vec4_GetY(m.r[3]);
    out->z = Vec4_GetZ(m.r[3]);
    out->valid = 1;
}

void CompactTransform_Unpack(Mat44* out, const CompactTransform& t) {
    int8_t bytes[4];
    std::memcpy(bytes, reinterpret_cast<const unsigned char*>(&t) + offsetof(CompactTransform, qx),
                sizeof bytes);
    float q[4];
    UnpackNormal8(q, bytes);
    // Corrupt data: no direction to normalise, so no rotation.
    if (q[0] == 0.0f && q[1] == 0.0f && q[2] == 0.0f && q[3] == 0.0f) q[3] = 1.0f;
    const Mat44 rotation = Mat44_FromQuat(Quat_Set(q[0], q[1], q[2], q[3]));
    // A stored 960 gives 960 / 640 = 1.5.
    const Vec4 scale = Vec4_Splat(float(t.scale) * kUnpackScale);
    out->r[0] = Vec4_Mul(rotation.r[0], scale);
    out->r[1] = Vec4_Mul(rotation.r[1], scale);
    out->r[2] = Vec4_Mul(rotation.r[2], scale);
    out->r[3] = Vec4_Set(t.x, t.y, t.z, 1.0f);
}

void CompactTransform_PackIdentity(CompactTransform* out) {
    CompactTransform_Pack(out, Mat44_Identity());
    // Must follow the pack, which sets the field to 1.
    out->valid = 0;
}

void GoSavedState_Reset(GoSavedState* state) {
    std::memset(state, 0, sizeof *state);
    // Must come after the memset, which would otherwise wipe the quaternion's w and the scale.
    CompactTransform_PackIdentity(&state->transform);
    state->flags = uint16_t((state->flags & 0x7FF) | kSavedStateReset);
}
