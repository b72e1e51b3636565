#include "cinematics/alpha_fades.h"

#include "cinematics/cine_neighbours.h"
#include "cinematics/slot_table.h"
#include "cinematics/visibility.h"
#include "core/math/quat.h"
#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "platform/time/frame_clock.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint8_t kBlendTimeGroup = 3;

SlotTable<AlphaFade, kAlphaFadeCount> g_fades{"alpha fade"};
SlotTable<TransformBlend, kTransformBlendCount> g_blends{"transform blend"};

/// The entry of the id (or, for an object with no id, of the object), else the first free
/// one, counted and keyed. Null, logged once, when the table is full.
template <class Entry, int32_t kCapacity>
Entry* Claim(SlotTable<Entry, kCapacity>& t, uint64_t id, const goGameObject* object) {
    for (Entry& e : t.entries)
        // An id of 0 names no object: two objects without ids must not share an entry.
        if (id != 0 ? e.objectId == id : (object != nullptr && e.object == object)) return &e;
    Entry* free = t.TakeFree();
    if (free != nullptr) free->objectId = id;
    return free;
}

/// The object of a saved id: a valid object id (sub-object kind 0) whose pool holds it.
goGameObject* ResolveId(uint64_t id) {
    const GameObjectIdParts parts = GameObjectId_Unpack(id);
    if (!parts.valid || parts.kind != 0) return nullptr;
    return GameObjectId_Resolve(id);
}

uint16_t PauseFlags(const goGameObject* object) {
    // Objects under a pause context (the interface's) keep moving while the game is paused.
    return Go_ChainHasPauseContext(object) ? 0 : kBlendPausesWithGame;
}

float Step(uint8_t timeGroup, uint16_t flags, bool gamePaused) {
    if ((flags & kBlendPausesWithGame) != 0 && gamePaused) return 0.0f;
    return TimeGroupSteps[std::min<int32_t>(timeGroup, kTimeGroupCount - 1)];
}

void Place(goGameObject* object, const Mat44& m, bool world) {
    if (world) {
        object->SetWorldMatrix(m);
        return;
    }
    object->transform.local = m;
    TransformGeneration_Advance();
    object->transform.node.MarkChanged();
}

/// The three axis lengths (lanes x, y, z) and the rows divided by them; a row too short to
/// divide stays zero in the lengths and gives the identity's row to the rotation.
[[gnu::always_inline]] inline Vec4 AxisLengths(const Mat44& m, Mat44* rotation) {
    // Lane i of the sum is row i's squared length.
    const Mat44 columns = Mat44_Transpose(m);
    const __m128 s = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(columns.r[0].m, columns.r[0].m), _mm_mul_ps(columns.r[1].m, columns.r[1].m)),
        _mm_mul_ps(columns.r[2].m, columns.r[2].m));
    const __m128 ok = _mm_cmpge_ps(s, _mm_set1_ps(0x1p-126f));
    const __m128 inverse = _mm_and_ps(ok, vec4_detail::RsqrtRefined(s));
    const Vec4 inv = {inverse};
    rotation->r[0] = Vec4_Mul(Vec4_MaskXYZ(m.r[0]), Vec4_SplatX(inv));
    rotation->r[1] = Vec4_Mul(Vec4_MaskXYZ(m.r[1]), Vec4_SplatY(inv));
    rotation->r[2] = Vec4_Mul(Vec4_MaskXYZ(m.r[2]), Vec4_SplatZ(inv));
    rotation->r[3] = Vec4_UnitW();
    if ((_mm_movemask_ps(ok) & 7) != 7) {
        const Mat44 identity = Mat44_Identity();
        for (int i = 0; i < 3; ++i)
            if ((_mm_movemask_ps(ok) & (1 << i)) == 0) rotation->r[i] = identity.r[i];
    }
    return Vec4_MaskXYZ({_mm_mul_ps(s, inverse)});
}

/// Quat_FromMatrix without its branches, to the bit: the four cases (trace, then the largest
/// diagonal element leading) are all computed and the one Quat_FromMatrix would take is kept.
/// Blend placements are arbitrary rotations, so the case changes from call to call and a branch
/// on it is mispredicted about half the time.
Quat RotationQuat(const Mat44& m) {
    const float m00 = Vec4_GetX(m.r[0]), m01 = Vec4_GetY(m.r[0]), m02 = Vec4_GetZ(m.r[0]);
    const float m10 = Vec4_GetX(m.r[1]), m11 = Vec4_GetY(m.r[1]), m12 = Vec4_GetZ(m.r[1]);
    const float m20 = Vec4_GetX(m.r[2]), m21 = Vec4_GetY(m.r[2]), m22 = Vec4_GetZ(m.r[2]);
    const float trace = m00 + m11 + m22;
    // Lane 0 the trace case, lanes 1..3 the cases led by x, y, z.
    const __m128 root = _mm_sqrt_ps(_mm_setr_ps(trace + 1.0f, m00 - (m11 + m22) + 1.0f,
                                                m11 - (m22 + m00) + 1.0f, m22 - (m00 + m11) + 1.0f));
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 lead = _mm_mul_ps(half, root);
    const __m128 k = _mm_and_ps(_mm_cmpneq_ps(root, _mm_setzero_ps()), _mm_div_ps(half, root));
    const float a = m12 - m21, b = m20 - m02, c = m01 - m10;
    const float p01 = m01 + m10, p02 = m02 + m20, p12 = m12 + m21;
    // Each case's three products with its k; its lead lane is filled after.
    const __m128 cases[4] = {
        _mm_mul_ps(_mm_setr_ps(a, b, c, 0.0f), _mm_shuffle_ps(k, k, _MM_SHUFFLE(0, 0, 0, 0))),
        _mm_mul_ps(_mm_setr_ps(0.0f, p01, p02, a), _mm_shuffle_ps(k, k, _MM_SHUFFLE(1, 1, 1, 1))),
        _mm_mul_ps(_mm_setr_ps(p01, 0.0f, p12, b), _mm_shuffle_ps(k, k, _MM_SHUFFLE(2, 2, 2, 2))),
        _mm_mul_ps(_mm_setr_ps(p02, p12, 0.0f, c), _mm_shuffle_ps(k, k, _MM_SHUFFLE(3, 3, 3, 3))),
    };
    const int lead3 = m00 < m11 ? (m11 < m22 ? 2 : 1) : (m00 < m22 ? 2 : 0);
    const int pick = trace > 0 ? 0 : lead3 + 1;
    // The lead of case 0 goes to w, that of case i + 1 to lane i.
    const int leadLane = pick == 0 ? 3 : pick - 1;
    alignas(16) static constexpr uint32_t kLaneMask[4][4] = {
        {~0u, 0, 0, 0}, {0, ~0u, 0, 0}, {0, 0, ~0u, 0}, {0, 0, 0, ~0u}};
    const __m128 laneMask = _mm_load_ps(reinterpret_cast<const float*>(kLaneMask[leadLane]));
    alignas(16) float leads[4];
    _mm_store_ps(leads, lead);
    const __m128 leadValue = _mm_set1_ps(leads[pick]);
    const __m128 chosen = cases[pick];
    return {{_mm_or_ps(_mm_andnot_ps(laneMask, chosen), _mm_and_ps(laneMask, leadValue))}};
}

template <int A, int B, int C> __m128 Lanes(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, C, B, A));
}

/// Mat44_FromQuat's upper three rows, to the bit, lane by lane: x - y is x + (-y) in IEEE
/// arithmetic, so each row is one sum of products with a sign flipped. Lane 3 is zero.
[[gnu::always_inline]] inline void RotationRows(Quat q, __m128 rows[3]) {
    const __m128 v = q.v.m;
    const __m128 negX = _mm_castsi128_ps(_mm_setr_epi32(INT32_MIN, 0, 0, 0));
    const __m128 negY = _mm_castsi128_ps(_mm_setr_epi32(0, INT32_MIN, 0, 0));
    const __m128 negZ = _mm_castsi128_ps(_mm_setr_epi32(0, 0, INT32_MIN, 0));
    // (yy + zz, xy + wz, xz - wy), (xy - wz, xx + zz, yz + wx), (xz + wy, yz - wx, xx + yy)
    const __m128 h0 = _mm_add_ps(_mm_mul_ps(Lanes<1, 0, 0>(v), Lanes<1, 1, 2>(v)),
                                 _mm_xor_ps(_mm_mul_ps(Lanes<2, 3, 3>(v), Lanes<2, 2, 1>(v)), negZ));
    const __m128 h1 = _mm_add_ps(_mm_mul_ps(Lanes<0, 0, 1>(v), Lanes<1, 0, 2>(v)),
                                 _mm_xor_ps(_mm_mul_ps(Lanes<3, 2, 3>(v), Lanes<2, 2, 0>(v)), negX));
    const __m128 h2 = _mm_add_ps(_mm_mul_ps(Lanes<0, 1, 0>(v), Lanes<2, 2, 0>(v)),
                                 _mm_xor_ps(_mm_mul_ps(Lanes<3, 3, 1>(v), Lanes<1, 0, 1>(v)), negY));
    const __m128 two = _mm_set1_ps(2.0f), one = _mm_set1_ps(1.0f);
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 h[3] = {h0, h1, h2};
    const __m128 diagonal[3] = {_mm_castsi128_ps(_mm_setr_epi32(-1, 0, 0, 0)),
                                _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, 0)),
                                _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, 0))};
    for (int i = 0; i < 3; ++i) {
        const __m128 d = _mm_mul_ps(two, h[i]);
        const __m128 r =
            _mm_or_ps(_mm_and_ps(diagonal[i], _mm_sub_ps(one, d)), _mm_andnot_ps(diagonal[i], d));
        rows[i] = _mm_and_ps(xyz, r);
    }
}

/// sin of each lane for |x| <= pi/2 + 0.01: the series to x^11 (error below 1e-7 there).
[[gnu::always_inline]] inline __m128 SinHalfTurn(__m128 x) {
    const __m128 x2 = _mm_mul_ps(x, x);
    __m128 p = _mm_set1_ps(-2.5052108e-8f);
    p = _mm_add_ps(_mm_mul_ps(p, x2), _mm_set1_ps(2.7557319e-6f));
    p = _mm_add_ps(_mm_mul_ps(p, x2), _mm_set1_ps(-1.9841270e-4f));
    p = _mm_add_ps(_mm_mul_ps(p, x2), _mm_set1_ps(8.3333333e-3f));
    p = _mm_add_ps(_mm_mul_ps(p, x2), _mm_set1_ps(-1.6666667e-1f));
    return _mm_add_ps(x, _mm_mul_ps(_mm_mul_ps(p, x2), x));
}

/// acos(c) for 0 <= c <= 1: sqrt(1 - c) times a polynomial (error below 2e-8 in exact
/// arithmetic).
[[gnu::always_inline]] inline float AcosUnit(float c) {
    float p = -0.0012624911f;
    p = p * c + 0.0066700901f;
    p = p * c - 0.0170881256f;
    p = p * c + 0.0308918810f;
    p = p * c - 0.0501743046f;
    p = p * c + 0.0889789874f;
    p = p * c - 0.2145988016f;
    p = p * c + 1.5707963050f;
    return std::sqrt(1.0f - c) * p;
}

/// Quat_Slerp's rule (shorter arc, linear above a cosine of 0.999) with the three sines of
/// one polynomial and one division: the angle is at most a quarter turn, and the blend's t
/// lies in [0, 1]. Any other t takes Quat_Slerp itself.
[[gnu::always_inline]] inline Quat Slerp(Quat q0, Quat q1, float t) {
    if (!(t >= 0.0f && t <= 1.0f)) return Quat_Slerp(q0, q1, Vec4_Splat(t));
    const float d = Vec4_GetX(Vec4_Dot4(q0.v, q1.v));
    const float c = std::fabs(d);
    __m128 w;
    if (c >= 0.999f) {
        w = _mm_setr_ps(1.0f - t, t, 0.0f, 0.0f);
    } else {
        const float theta = AcosUnit(c);
        const __m128 s = SinHalfTurn(_mm_setr_ps((1.0f - t) * theta, t * theta, theta, theta));
        w = _mm_div_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(2, 2, 2, 2)));
    }
    if (!(d >= 0)) w = _mm_xor_ps(w, _mm_castsi128_ps(_mm_setr_epi32(0, INT32_MIN, 0, 0)));
    return {Vec4_Add(Vec4_Mul(q0.v, Vec4_SplatX({w})), Vec4_Mul(q1.v, Vec4_SplatY({w})))};
}

float Ease(uint8_t ease, float g) {
    if (ease == kBlendEaseSmooth) return (3.0f - 2.0f * g) * g * g;
    if (ease == kBlendEaseCubic) return g * g * g;
    return g;
}

} // namespace

float Go_GetAlpha(const goGameObject* object) {
    return HalfToFloatFast(object->factors[0]);
}

void Go_SetAlpha(goGameObject* object, float alpha) {
    object->factors[0] = HalfFromFloatSaturating(alpha);
}

AlphaFade* AlphaFade_Start(goGameObject* object, float duration, float endAlpha, float delay,
                           int32_t timeGroup) {
    if (object == nullptr) return nullptr;
    if (duration <= 0.0f && delay <= 0.0f) {
        Go_SetAlpha(object, endAlpha);
        return nullptr;
    }
    const uint64_t id = GameObjectId_Of(object);
    AlphaFade* e = Claim(g_fades, id, object);
    if (e == nullptr) return nullptr;
    e->object = object;
    e->owner = goGameObject_GetPackageContext(object);
    e->elapsed = 0.0f;
    e->duration = duration;
    e->startAlpha = Go_GetAlpha(object);
    e->endAlpha = endAlpha;
    e->delay = delay;
    e->timeGroup = static_cast<uint8_t>(timeGroup & 0xF);
    e->flags = PauseFlags(object);
    return e;
}

AlphaFade* AlphaFade_Add(uint64_t objectId, wadContext* owner, float elapsed, float duration,
                         float startAlpha, float endAlpha, float delay) {
    // Without an object the entry would wait for an id that never resolves.
    if ((objectId & kGoIdValid) == 0) return nullptr;
    AlphaFade* e = Claim(g_fades, objectId, nullptr);
    if (e == nullptr) return nullptr;
    e->owner = owner;
    e->elapsed = elapsed;
    e->duration = duration;
    e->startAlpha = startAlpha;
    e->endAlpha = endAlpha;
    e->delay = delay;
    return e;
}

AlphaFade* AlphaFade_First() {
    return g_fades.First();
}
AlphaFade* AlphaFade_Next(AlphaFade* entry) {
    return entry != nullptr ? g_fades.Next(entry) : nullptr;
}
AlphaFade* AlphaFade_Remove(AlphaFade* entry) {
    return g_fades.Remove(entry);
}
int32_t AlphaFade_Count() {
    return g_fades.count;
}

void AlphaFade_FinishAll() {
    for (AlphaFade& e : g_fades.entries) {
        if (e.object != nullptr) {
            float a = e.endAlpha;
            if (a < 0.001f) a = 0.0f;
            if (a > 0.999f) a = 1.0f;
            Go_SetAlpha(e.object, a);
        }
    }
    g_fades.Clear();
}

void AlphaFades_Update(bool gamePaused) {
    for (AlphaFade* e = AlphaFade_First(); e != nullptr;) {
        e->elapsed += Step(e->timeGroup, e->flags, gamePaused);
        if (e->object == nullptr) {
            e->object = ResolveId(e->objectId);
            if (e->object == nullptr) {
                e = AlphaFade_Next(e); // waits for its object
                continue;
            }
            e->flags = PauseFlags(e->object);
        }
        const float run = e->elapsed - e->delay;
        if (e->elapsed > e->delay) {
            float a = -1.0f;
            if (run >= e->duration)
                a = e->endAlpha;
            else if (e->duration > 0.0f)
                a = e->startAlpha + (e->endAlpha - e->startAlpha) * run / e->duration;
            if (a >= 0.0f) Go_SetAlpha(e->object, a);
        }
        e = run >= e->duration ? AlphaFade_Remove(e) : AlphaFade_Next(e);
    }
}

TransformBlend* TransformBlend_Start(goGameObject* object, const Mat44& target, float duration, bool world,
                                     uint8_t ease) {
    if (object == nullptr) return nullptr;
    if (duration <= 0.0f) {
        Place(object, target, world);
        return nullptr;
    }
    Mat44 start;
    if (world)
        object->transform.GetWorldMatrix(&start);
    else
        start = object->transform.local;
    TransformBlend* e = Claim(g_blends, GameObjectId_Of(object), object);
    if (e == nullptr) return nullptr;
    e->elapsed = 0.0f;
    e->owner = goGameObject_GetPackageContext(object);
    e->duration = duration;
    e->start = start;
    e->end = target;
    e->ease = ease & 3;
    e->object = object;
    e->world = world;
    e->timeGroup = kBlendTimeGroup;
    e->flags = PauseFlags(object);
    return e;
}

TransformBlend* TransformBlend_Set(uint64_t objectId, wadContext* owner, float duration, const Mat44& start,
                                   const Mat44& end, uint8_t ease) {
    if ((objectId & kGoIdValid) == 0) return nullptr;
    TransformBlend* e = Claim(g_blends, objectId, nullptr);
    if (e == nullptr) return nullptr;
    e->elapsed = 0.0f;
    e->owner = owner;
    e->duration = duration;
    e->start = start;
    e->end = end;
    e->ease = ease & 3;
    e->world = false;
    e->timeGroup = kBlendTimeGroup;
    e->flags = kBlendPausesWithGame;
    return e;
}

TransformBlend* TransformBlend_First() {
    return g_blends.First();
}
TransformBlend* TransformBlend_Next(TransformBlend* entry) {
    return entry != nullptr ? g_blends.Next(entry) : nullptr;
}
TransformBlend* TransformBlend_Remove(TransformBlend* entry) {
    return g_blends.Remove(entry);
}
int32_t TransformBlend_Count() {
    return g_blends.count;
}

void TransformBlend_FinishAll() {
    for (TransformBlend& e : g_blends.entries) {
        if (e.object != nullptr) Place(e.object, e.end, e.world);
    }
    g_blends.Clear();
}

void TransformBlends_Update(bool gamePaused) {
    for (TransformBlend* e = TransformBlend_First(); e != nullptr;) {
        e->elapsed += Step(e->timeGroup, e->flags, gamePaused);
        if (e->object == nullptr) {
            e->object = ResolveId(e->objectId);
            if (e->object == nullptr) {
                e = TransformBlend_Next(e);
                continue;
            }
            e->flags = PauseFlags(e->object);
        }
        if (e->elapsed < e->duration && e->duration > 0.0f) {
            Mat44 m;
            TransformBlend_Interpolate(*e, &m, Ease(e->ease, e->elapsed / e->duration));
            Place(e->object, m, e->world);
        }
        if (e->elapsed >= e->duration) {
            Place(e->object, e->end, e->world);
            e = TransformBlend_Remove(e);
        } else {
            e = TransformBlend_Next(e);
        }
    }
}

void TransformBlend_Interpolate(const TransformBlend& entry, Mat44* out, float t) {
    Mat44 startRotation, endRotation;
    const Vec4 startLengths = AxisLengths(entry.start, &startRotation);
    const Vec4 endLengths = AxisLengths(entry.end, &endRotation);
    const Quat q = Slerp(RotationQuat(startRotation), RotationQuat(endRotation), t);
    const float s = std::clamp(t, 0.0f, 1.0f);
    const Vec4 lengths = Vec4_Add(Vec4_Scale(startLengths, 1.0f - s), Vec4_Scale(endLengths, s));
    __m128 rotation[3];
    RotationRows(q, rotation);
    out->r[0] = Vec4_Mul({rotation[0]}, Vec4_SplatX(lengths));
    out->r[1] = Vec4_Mul({rotation[1]}, Vec4_SplatY(lengths));
    out->r[2] = Vec4_Mul({rotation[2]}, Vec4_SplatZ(lengths));
    const Vec4 move = Vec4_Sub(entry.end.r[3], entry.start.r[3]);
    out->r[3] = Vec4_SetW(Vec4_Add(entry.start.r[3], Vec4_Scale(move, t)), Vec4_Splat(1.0f));
}

void AlphaFades_Purge(const WadMemoryRange& range) {
    for (AlphaFade* e = AlphaFade_First(); e != nullptr;)
        e = range.Contains(e->owner) || range.Contains(e->object) ? AlphaFade_Remove(e) : AlphaFade_Next(e);
    for (TransformBlend* e = TransformBlend_First(); e != nullptr;)
        e = range.Contains(e->owner) || range.Contains(e->object) ? TransformBlend_Remove(e)
                                                                  : TransformBlend_Next(e);
}

void AlphaFades_ClearAll() {
    g_fades.Clear();
    g_blends.Clear();
}
