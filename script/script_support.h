// Small routines script nodes and their neighbours share: reads of a move's clock, the window
// test's neighbours, interpolation of parameter values by numeric type (truncating, wrapping
// in the type's width), a few vector helpers and the CameraTarget defaults. No state. Any
// thread (they read only what they are given).
//
//   uint8_t mid = Lerp<uint8_t>(250, 4, 0.5f);   // 127: the difference -246 halves to -123
//   float p = ScriptClock_GetProgressAt(clock, 0.1f);
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"
#include "script/script_node.h"

#include <cstdint>
#include <limits>
#include <type_traits>

class svrServerBase;
class svrContextBase;

/// Makes a context current on a server's stack for a scope, when it is not already; the
/// previous one comes back on every path.
class ScriptContextScope {
public:
    ScriptContextScope(svrServerBase* server, svrContextBase* context);
    ~ScriptContextScope();
    ScriptContextScope(const ScriptContextScope&) = delete;
    ScriptContextScope& operator=(const ScriptContextScope&) = delete;

private:
    svrServerBase* server_ = nullptr;
};

struct FrameStackAllocator;

// Reads of the move clock (the driving animation is not consulted yet: the clock's own values).
/// The clip duration.
float ScriptClock_GetClipDuration(const ScriptClock& clock);
/// The local time; in relative mode the duration minus the time.
float ScriptClock_GetLocalTime(const ScriptClock& clock);
float ScriptClock_GetRate(const ScriptClock& clock);
/// (local time + offset) / duration clamped to 0..1; 1 for duration 0; 0 for a NaN clock.
float ScriptClock_GetProgressAt(const ScriptClock& clock, float offset);

/// A half-precision value of package data, for Lerp.
struct Half {
    uint16_t bits;
};

/// a + (b - a)·t in the type's own arithmetic: the difference multiplied in single precision,
/// truncated toward zero and added with wrap-around in the type's width. Halves are decoded,
/// blended and narrowed by truncation at each step.
template <class T> T Lerp(T a, T b, float t) {
    if constexpr (std::is_same_v<T, Half>) {
        const Half difference{HalfFromFloat(HalfToFloatFast(b.bits) - HalfToFloatFast(a.bits))};
        const Half scaled{HalfFromFloat(HalfToFloatFast(difference.bits) * t)};
        return Half{HalfFromFloat(HalfToFloatFast(a.bits) + HalfToFloatFast(scaled.bits))};
    } else {
        static_assert(std::is_integral_v<T>);
        using Wide = std::conditional_t<(sizeof(T) < 4), int32_t, T>;
        // Formed without overflow: the wide type's unsigned difference, read back in the wide type.
        using WideUnsigned = std::make_unsigned_t<Wide>;
        const Wide difference = static_cast<Wide>(static_cast<WideUnsigned>(static_cast<Wide>(b)) -
                                                  static_cast<WideUnsigned>(static_cast<Wide>(a)));
        const float product = static_cast<float>(difference) * t;
        // Conversions of NaN or of values past the type's range are undefined: they give 0 and
        // the range's end.
        Wide step = 0;
        if (product == product) {
            constexpr float kHigh = static_cast<float>(std::numeric_limits<Wide>::max());
            constexpr float kLow = static_cast<float>(std::numeric_limits<Wide>::min());
            step = product >= kHigh  ? std::numeric_limits<Wide>::max()
                   : product <= kLow ? std::numeric_limits<Wide>::min()
                                     : static_cast<Wide>(product);
        }
        using Unsigned = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<Unsigned>(static_cast<Unsigned>(a) + static_cast<Unsigned>(step)));
    }
}

/// v / |v| by a refined reciprocal square root; v unchanged at a squared length of 1e-30 or less.
inline Vec4 Vec3_Normalize(Vec4 v) {
    return Vec4_Normalize3(v);
}
/// The three-component dot product in every lane.
inline Vec4 Vec3_DotSplat(Vec4 a, Vec4 b) {
    return Vec4_Dot3(a, b);
}
/// Euler angles of a matrix's axis rows (x first).
void Mat44_ToEulerXYZ(const Mat44& m, float* x, float* y, float* z);
inline float SmoothStep01(float t) {
    return t * t * (3.0f - 2.0f * t);
}
/// Aligns the allocator's offset to 8 and advances it by 8·n bytes; false (nothing changed)
/// past its capacity.
bool FrameAlloc_ReserveWords(FrameStackAllocator* allocator, uint32_t n);

/// The defaults a CameraTarget read from a Lua table starts from.
struct CameraTween {
    float Time = 1.0f, EaseIn = 1.0f, EaseOut = 1.0f, LengthIn = 1.0f, LengthOut = 1.0f;
};
struct CameraTarget {
    uint64_t Name = 0, Set = 0, Joint = 0;
    float Offset[3] = {0.0f, 0.0f, 0.0f};
    float CapsuleRatio = 0.5f;
    bool RadiusFromCapsule = false;
    int32_t Priority = 0;
    uint8_t Type = 2; // kLookTarget
    bool DefaultOn = true;
    float BaseWeight = 1.0f;
    CameraTween TweenIn, TweenOut;
    float MinDistance = 15.0f, MaxDistance = 20.0f, Radius = 1.0f, VisibilityRadius = -1.0f;
    bool SelfOcclude = false;
    float Damping = 0.0f, DampingRadius = 0.0f, ZoomSnapTargetRadius = 0.0f;
    float ZoomSnapRadius = -1.0f, ZoomSnapScreenAngle = -1.0f, AimSphereRadius = -1.0f,
          AimSphereScreenAngle = -1.0f;
    float AimCylinderCoreRadius = -1.0f, AimCylinderNearRadius = -1.0f, AimCylinderMidRadius = -1.0f,
          AimCylinderFarRadius = -1.0f;
};

// Small accessors of the records nodes touch (no behaviour of their own).

/// The goScript flags of a node.
inline bool ScriptNode_TestFlags(const goScript* node, uint16_t flags) {
    return (node->flags & flags) == flags;
}
inline void ScriptNode_SetFlags(goScript* node, uint16_t flags) {
    node->flags = static_cast<uint16_t>(node->flags | flags);
}
inline void ScriptNode_ClearFlags(goScript* node, uint16_t flags) {
    node->flags = static_cast<uint16_t>(node->flags & ~flags);
}
/// Writes of the move clock.
inline void ScriptClock_SetTime(ScriptClock* clock, float time) {
    clock->time = time;
}
inline void ScriptClock_SetRate(ScriptClock* clock, float rate) {
    clock->rate = rate;
}

/// HashBytes8 chained onto a running 32-bit hash.
constexpr void HashBytes8_InPlace(uint32_t* state, uint64_t value) {
    *state = HashBytes8(value, *state);
}
/// A 64-bit key of a 64-bit value and a 16-bit one: the value's HashBytes8 in the high word, the
/// 16-bit value in the low bits.
constexpr uint64_t HashBytes8_Key16(uint64_t value, uint16_t low) {
    return (uint64_t{HashBytes8(value)} << 32) | low;
}

/// The block of a table split into blocks (each with its element `count`) that holds element
/// n, and n's index in it; null past the last element. Null blocks hold nothing.
template <class Block>
const Block* BlockTable_Find(const Block* const* blocks, uint32_t blockCount, uint64_t n,
                             uint32_t* indexInBlock) {
    for (uint32_t i = 0; i < blockCount; ++i) {
        if (blocks[i] == nullptr) continue;
        const uint64_t count = blocks[i]->count;
        if (n < count) {
            *indexInBlock = static_cast<uint32_t>(n);
            return blocks[i];
        }
        n -= count;
    }
    *indexInBlock = 0;
    return nullptr;
}

/// The two program-wide four-float records the nodes store: the fourth component is clamped to
/// 0..1 on the way in (NaN gives 0). Slots past 1 are ignored and read as zero.
constexpr int32_t kScriptSharedVectorCount = 2;
void ScriptNodes_StoreSharedVector(int32_t slot, Vec4 value);
Vec4 ScriptNodes_SharedVector(int32_t slot);
