/*
 * Blends two records of one schema type by turning the type's fields into a cached list of steps
 * and running that list. On the first request PlanOf calls Build, which walks the fields; AddArray
 * and AddScalar pick an operation for each value, and Add appends it or lengthens the previous
 * float run. fxSchema_Lerp then takes one of two routes: small records whose blended values are
 * all aligned floats go through masked SSE chunks, other records through a switch per step. Plans
 * live in static arrays without a lock and are kept for good, so later calls just index g_planOf.
 */
#include "render/fx/blend/fx_lerp.h"

#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

enum LerpOp : uint8_t {
    kOp_Step, // b from t >= 0.5, `size` bytes
    kOp_I8,
    kOp_I16,
    kOp_I32,
    kOp_I64,
    kOp_U8,
    kOp_U16,
    kOp_U32,
    kOp_U64,
    kOp_F32,
    kOp_F16,
};

struct LerpStep {
    uint16_t offset;
    uint8_t op;
    // In a kOp_F32 step this is a number of floats; in the other steps it is a number of bytes,
    // which the blend loop reads only for kOp_Step.
    uint8_t size;
};

// The effect records have at most two dozen blendable values; the bound only guards odd types.
constexpr int32_t kMaxSteps = 96;
constexpr int32_t kMaxPlans = 48;
// The root type is depth 0 and depth 8 is still accepted. One level more makes Build fail, which
// also stops the recursion for a type that embeds itself.
constexpr int32_t kMaxDepth = 8;
constexpr int32_t kMaskWords = 64; // records of up to 256 bytes get the flat word list

struct LerpPlan {
    int32_t type;
    int32_t count;
    bool floatsOnly; // every step a run of floats at 4-byte offsets: 16-byte chunks with masks
    int32_t chunks;  // floats-only plans: the chunks inside the record that hold blended words
    int32_t words;   // and the blended words past the last whole chunk
    LerpStep steps[kMaxSteps];
    alignas(16) uint32_t masks[kMaskWords / 4][4]; // ~0 for each blended word of a chunk
    uint8_t chunkList[kMaskWords / 4];             // the chunks, offset / 16
    uint8_t wordList[4];                           // the tail words, offset / 4
};

constinit LerpPlan g_plans[kMaxPlans] = {};
constinit int32_t g_planCount = 0;
// A third state is -1: the build failed once, and PlanOf does not try that type again.
constinit int16_t g_planOf[dc::kTypeCount] = {}; // plan index + 1; 0: not built

// Returns false when the step list is full or a value does not fit the step's narrow fields. The
// result travels up through Build and rejects the whole type, so a partly filled plan is not used.
bool Add(LerpPlan* plan, uint32_t offset, uint8_t op, uint32_t size) {
    // Adjacent floats become one run (`size` counts the floats of a run).
    if (op == kOp_F32 && plan->count > 0) {
        LerpStep& last = plan->steps[plan->count - 1];
        // A run stops at 255 floats because the count is one byte: a fixed array of 300 floats at
        // offset 0 becomes one step of 255 and a second of 45 at offset 1020. Merging looks at the
        // last step only, so it depends on the order in which the fields are walked.
        if (last.op == kOp_F32 && last.size < 0xFF && last.offset + 4u * last.size == offset) {
            ++last.size;
            return true;
        }
    }
    if (op == kOp_F32) size = 1;
    if (plan->count >= kMaxSteps || offset > 0xFFFF || size > 0xFF) return false;
    plan->steps[plan->count++] = {static_cast<uint16_t>(offset), op, static_cast<uint8_t>(size)};
    return true;
}

bool AddScalar(LerpPlan* plan, const dc::FieldDesc& f, uint32_t offset) {
    const uint32_t size = f.size;
    if (size == 0) return true;
    // An integer with an enumKind is switched whole, since a number between two enumerators need
    // not be an enumerator itself.
    const bool step = f.enumKind != dc::kEK_None;
    switch (f.Kind()) {
    case dc::kFK_Int:
        if (step) return Add(plan, offset, kOp_Step, size);
        switch (size) {
        case 1:
            return Add(plan, offset, kOp_I8, 1);
        case 2:
            return Add(plan, offset, kOp_I16, 2);
        case 4:
            return Add(plan, offset, kOp_I32, 4);
        case 8:
            return Add(plan, offset, kOp_I64, 8);
        default:
            return Add(plan, offset, kOp_Step, size);
        }
    case dc::kFK_UInt:
        if (step) return Add(plan, offset, kOp_Step, size);
        switch (size) {
        case 1:
            return Add(plan, offset, kOp_U8, 1);
        case 2:
            return Add(plan, offset, kOp_U16, 2);
        case 4:
            return Add(plan, offset, kOp_U32, 4);
        case 8:
            return Add(plan, offset, kOp_U64, 8);
        default:
            return Add(plan, offset, kOp_Step, size);
        }
    case dc::kFK_Float:
        if (size == 4) return Add(plan, offset, kOp_F32, 4);
        if (size == 2) return Add(plan, offset, kOp_F16, 2);
        // A float of another width, such as 8 bytes, is switched at the halfway point and not
        // interpolated.
        return Add(plan, offset, kOp_Step, size);
    case dc::kFK_Array:
    case dc::kFK_Map:
        return true; // handled by the caller (fixed arrays) or never blended (dynamic storage)
    default:
        return Add(plan, offset, kOp_Step, size);
    }
}

// Declared ahead because Build and AddArray call each other for arrays of structures.
bool Build(LerpPlan* plan, int32_t type, uint32_t base, int32_t depth);

bool AddArray(LerpPlan* plan, const dc::FieldDesc& f, uint32_t offset, int32_t depth) {
    // An array that cannot be resolved adds no steps and still returns true, so the rest of the
    // type stays blendable.
    if (f.aux < 0 || f.aux >= dc::kArrayCount) return true;
    const dc::ArrayDesc& array = dc::g_ArrayTable[f.aux];
    if (array.fixedCount == 0) return true; // a dynamic array's storage is a handle: not blended
    if (array.elementIsStruct) {
        // The meaning of `element` depends on elementIsStruct: here it is a type number, below it
        // is an index into the field table.
        const dc::TypeDesc* element = dc::TypeByNumber(array.element);
        if (element == nullptr) return true;
        for (uint32_t i = 0; i < array.fixedCount; ++i)
            if (!Build(plan, array.element, offset + i * static_cast<uint32_t>(element->size), depth + 1))
                return false;
        return true;
    }
    if (array.element < 0 || array.element >= dc::kFieldCount) return true;
    const dc::FieldDesc& e = dc::g_FieldTable[array.element];
    for (uint32_t i = 0; i < array.fixedCount; ++i)
        if (!AddScalar(plan, e, offset + i * e.size)) return false;
    return true;
}

// Offsets in the plan count from the outermost record, so `base` carries the position of the
// embedded structure: a field at 4 inside a structure at 32 is stored as 36. The selection test
// runs against the structure's own type at each level.
bool Build(LerpPlan* plan, int32_t type, uint32_t base, int32_t depth) {
    if (depth > kMaxDepth) return false;
    for (auto it = dc::FieldIterator::begin(type); it.valid(); it.next()) {
        const dc::FieldDesc& f = *it.current();
        if (f.parentField >= 0 || !fxSchema_LerpSelects(type, f)) continue;
        const uint32_t offset = base + f.offset;
        bool ok = true;
        if (f.Kind() == dc::kFK_Struct)
            ok = Build(plan, f.aux, offset, depth + 1);
        else if (f.Kind() == dc::kFK_Array)
            ok = AddArray(plan, f, offset, depth);
        else
            ok = AddScalar(plan, f, offset);
        if (!ok) return false;
    }
    return true;
}

const LerpPlan* PlanOf(int32_t type) {
    if (type < 0 || type >= dc::kTypeCount) return nullptr;
    if (g_planOf[type] > 0) return &g_plans[g_planOf[type] - 1];
    // Once all plan slots are taken, further types get null here without being marked or logged.
    if (g_planOf[type] < 0 || g_planCount >= kMaxPlans) return nullptr;
    LerpPlan* plan = &g_plans[g_planCount];
    plan->type = type;
    plan->count = 0;
    // A failed build does not advance g_planCount, so the next type reuses this slot; that is why
    // the count is reset above.
    if (!Build(plan, type, 0, 0)) {
        tb::DebugPrintf("fxSchema_Lerp: type %d has more than %d blendable values or nests too deep; its "
                        "records are not blended\n",
                        type, kMaxSteps);
        g_planOf[type] = -1;
        return nullptr;
    }
    const dc::TypeDesc* desc = dc::TypeByNumber(type);
    // The size bound keeps the word indices below inside `blended`, and the chunk and word numbers
    // inside one byte.
    plan->floatsOnly = desc != nullptr && desc->size <= 4u * kMaskWords;
    for (int32_t i = 0; i < plan->count; ++i)
        if (plan->steps[i].op != kOp_F32 || plan->steps[i].offset % 4 != 0) plan->floatsOnly = false;
    if (plan->floatsOnly) {
        bool blended[kMaskWords] = {};
        for (int32_t i = 0; i < plan->count; ++i)
            for (uint32_t k = 0; k < plan->steps[i].size; ++k) blended[plan->steps[i].offset / 4 + k] = true;
        // Take a 40-byte record with floats from offset 8 to 35. Words 2 to 8 are blended and
        // `whole` is 2: chunk 0 gets the mask 0, 0, ~0, ~0, chunk 1 a full mask, and word 8 goes
        // to the tail list. The tail holds at most three words, and no 16-byte access reaches past
        // the record's end.
        const uint32_t whole = static_cast<uint32_t>(desc->size / 16);
        plan->chunks = plan->words = 0;
        for (uint32_t c = 0; c < whole; ++c) {
            const bool any = blended[4 * c] || blended[4 * c + 1] || blended[4 * c + 2] || blended[4 * c + 3];
            if (!any) continue;
            for (uint32_t k = 0; k < 4; ++k) plan->masks[plan->chunks][k] = blended[4 * c + k] ? ~0u : 0u;
            plan->chunkList[plan->chunks++] = static_cast<uint8_t>(c);
        }
        for (uint32_t w = 4 * whole; w < desc->size / 4; ++w)
            if (blended[w]) plan->wordList[plan->words++] = static_cast<uint8_t>(w);
    }
    // The count is raised first, so the stored number is the index plus 1: the first plan is
    // stored as 1 and read from g_plans[0].
    g_planOf[type] = static_cast<int16_t>(++g_planCount);
    return plan;
}

template <class T> T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T> void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// a + trunc((b - a) t), kept inside the type's range (a NaN or huge t moves nothing).
template <class T> T LerpSigned(T a, T b, float t) {
    double d = (static_cast<double>(b) - static_cast<double>(a)) * static_cast<double>(t);
    if (!std::isfinite(d)) d = 0.0;
    d = std::trunc(d) + static_cast<double>(a);
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    // The range test precedes the cast because converting a double outside T's range is undefined.
    // With uint8_t, 200 to 250 at t = 2 gives 300 and returns 255.
    if (d <= lo) return std::numeric_limits<T>::min();
    if (d >= hi) return std::numeric_limits<T>::max(); // 8-byte values: the nearest double below
    return static_cast<T>(d);
}

// Unsigned values move the same way; the difference is taken signed, so a value that falls
// moves down instead of wrapping past zero.
template <class T> T LerpUnsigned(T a, T b, float t) {
    // For uint8_t, 10 to 3 at t = 0.5 moves by -3.5, cut to -3, and gives 7.
    return LerpSigned(a, b, t);
}

} // namespace

bool fxSchema_LerpSelects(int32_t type, const dc::FieldDesc& field) {
    return field.declaringType == type && field.Flags() == 0;
}

void fxSchema_Lerp(int32_t type, void* out, const void* a, const void* b, float t) {
    // Reading the table directly spares built types the call; an out-of-range type becomes -1 and
    // is turned away by PlanOf.
    const int16_t built = type >= 0 && type < dc::kTypeCount ? g_planOf[type] : int16_t{-1};
    const LerpPlan* plan = built > 0 ? &g_plans[built - 1] : PlanOf(type);
    if (plan == nullptr) return;
    auto* o = static_cast<uint8_t*>(out);
    const auto* pa = static_cast<const uint8_t*>(a);
    const auto* pb = static_cast<const uint8_t*>(b);
    if (plan->floatsOnly) {
        // Sixteen bytes at a time over the chunks that hold blended words: those words from
        // a + (b - a) t, the others out's own (out may be a or b).
        const __m128 tt = _mm_set1_ps(t);
        for (int32_t i = 0; i < plan->chunks; ++i) {
            const uint32_t at = 16u * plan->chunkList[i];
            // The aligned load relies on the alignas(16) of `masks`; the records carry no such
            // promise and use the unaligned forms.
            const __m128 mask = _mm_load_ps(reinterpret_cast<const float*>(plan->masks[i]));
            const __m128 va = _mm_loadu_ps(reinterpret_cast<const float*>(pa + at));
            const __m128 vb = _mm_loadu_ps(reinterpret_cast<const float*>(pb + at));
            const __m128 vo = _mm_loadu_ps(reinterpret_cast<const float*>(o + at));
            const __m128 lerp = _mm_add_ps(va, _mm_mul_ps(_mm_sub_ps(vb, va), tt));
            _mm_storeu_ps(reinterpret_cast<float*>(o + at),
                          _mm_or_ps(_mm_and_ps(mask, lerp), _mm_andnot_ps(mask, vo)));
        }
        for (int32_t i = 0; i < plan->words; ++i) {
            const uint32_t at = 4u * plan->wordList[i];
            const float fa = Load<float>(pa + at);
            Store<float>(o + at, fa + (Load<float>(pb + at) - fa) * t);
        }
        return;
    }
    // A NaN t compares false here, so switched values then come from a.
    const bool second = t >= 0.5f;
    for (int32_t i = 0; i < plan->count; ++i) {
        const LerpStep& s = plan->steps[i];
        const uint8_t* x = pa + s.offset;
        const uint8_t* y = pb + s.offset;
        uint8_t* z = o + s.offset;
        switch (s.op) {
        case kOp_F32:
            for (uint32_t k = 0; k < s.size; ++k) {
                const float fa = Load<float>(x + 4 * k);
                Store<float>(z + 4 * k, fa + (Load<float>(y + 4 * k) - fa) * t);
            }
            break;
        case kOp_F16: {
            const float fa = HalfToFloat(Load<uint16_t>(x));
            Store<uint16_t>(z, HalfFromFloat(fa + (HalfToFloat(Load<uint16_t>(y)) - fa) * t));
            break;
        }
        case kOp_I8:
            Store(z, LerpSigned(Load<int8_t>(x), Load<int8_t>(y), t));
            break;
        case kOp_I16:
            Store(z, LerpSigned(Load<int16_t>(x), Load<int16_t>(y), t));
            break;
        case kOp_I32:
            Store(z, LerpSigned(Load<int32_t>(x), Load<int32_t>(y), t));
            break;
        case kOp_I64:
            Store(z, LerpSigned(Load<int64_t>(x), Load<int64_t>(y), t));
            break;
        case kOp_U8:
            Store(z, LerpUnsigned(Load<uint8_t>(x), Load<uint8_t>(y), t));
            break;
        case kOp_U16:
            Store(z, LerpUnsigned(Load<uint16_t>(x), Load<uint16_t>(y), t));
            break;
        case kOp_U32:
            Store(z, LerpUnsigned(Load<uint32_t>(x), Load<uint32_t>(y), t));
            break;
        case kOp_U64:
            Store(z, LerpUnsigned(Load<uint64_t>(x), Load<uint64_t>(y), t));
            break;
        default:
            // The source may be the destination itself when out is a or b, which memmove allows
            // and memcpy does not.
            std::memmove(z, second ? y : x, s.size);
            break;
        }
    }
}

// Asking for the count builds the plan if there is none yet. A type whose build failed also
// answers -1.
int32_t fxSchema_LerpOperationCount(int32_t type) {
    const LerpPlan* plan = PlanOf(type);
    return plan != nullptr ? plan->count : -1;
}
