// What the level-script natives share: their arguments read in place on the interpreter's stack
// (argument k only when k < the count, else the default), results written into the slot, and
// the host a call runs in. Strings are read only from values tagged as strings and arrays only
// from addresses whose variable the interpreter vouched for, so a value of the wrong kind never
// becomes a pointer. Main thread.
//
//   const NativeArgs a(interp);
//   const float seconds = a.Float(0);
//   if (const char* name = a.String(1)) { ... }
#pragma once

#include "gameobjects/creatures/behaviour/bhvr_expr.h"

#include <bit>
#include <cmath>
#include <cstdint>

class EntityClient;
class wadContext;

/// An array argument: `count` cells of the element type (0 float, 1 int, 2 bool, 3 string).
struct NativeArray {
    uint64_t* cells = nullptr;
    uint32_t count = 0;
    int32_t type = kSliNotHandled;
    bool Valid() const { return cells != nullptr && count > 0; }
};

class NativeArgs {
public:
    explicit NativeArgs(const sliInterpreter* interp) : interp_(interp) {
        const int32_t n = interp != nullptr ? interp->argumentCount : 0;
        const int32_t top = interp != nullptr ? interp->top : 0;
        // The arguments must lie on the stack (the game module checks; a bare caller may not).
        count_ = n >= 0 && top >= n && top <= kSliStackDepth ? n : 0;
        base_ = top - count_;
    }
    int32_t Count() const { return count_; }
    bool Has(int32_t k) const { return k >= 0 && k < count_; }
    int32_t Tag(int32_t k) const { return Has(k) ? interp_->stack[base_ + k].type : int32_t(kSliNotHandled); }
    uint64_t Raw(int32_t k) const { return Has(k) ? interp_->stack[base_ + k].value : 0; }

    /// Tag 0 the float; any other tag the low 32 bits as a signed integer, converted.
    float Float(int32_t k, float fallback = 0.0f) const {
        if (!Has(k)) return fallback;
        const uint32_t bits = static_cast<uint32_t>(Raw(k));
        return Tag(k) == kSliFloat ? std::bit_cast<float>(bits)
                                   : static_cast<float>(static_cast<int32_t>(bits));
    }
    /// Tag 0 the float truncated towards 0 (saturating, NaN 0); any other tag the low 32 bits.
    int32_t Int(int32_t k, int32_t fallback = 0) const {
        if (!Has(k)) return fallback;
        const uint32_t bits = static_cast<uint32_t>(Raw(k));
        if (Tag(k) != kSliFloat) return static_cast<int32_t>(bits);
        const float f = std::bit_cast<float>(bits);
        if (!(f == f)) return 0;
        if (f >= 2147483647.0f) return INT32_MAX;
        if (f <= -2147483648.0f) return INT32_MIN;
        return static_cast<int32_t>(f);
    }
    bool Bool(int32_t k, bool fallback = false) const {
        if (!Has(k)) return fallback;
        return Tag(k) == kSliFloat ? std::bit_cast<float>(static_cast<uint32_t>(Raw(k))) != 0.0f
                                   : Raw(k) != 0;
    }
    /// The text of a string value (possibly null); null for any other tag.
    const char* String(int32_t k) const {
        return Tag(k) == kSliString ? reinterpret_cast<const char*>(static_cast<uintptr_t>(Raw(k))) : nullptr;
    }
    bool IsString(int32_t k) const { return Tag(k) == kSliString; }
    NativeArray Array(int32_t k) const {
        NativeArray a;
        const int32_t tag = Tag(k);
        if (tag < kSliFloatAddress || tag > kSliStringAddress) return a;
        const sliValue& v = interp_->stack[base_ + k];
        a.cells = reinterpret_cast<uint64_t*>(static_cast<uintptr_t>(v.value));
        a.count = a.cells != nullptr ? v.elements : 0;
        a.type = tag - kSliFloatAddress;
        return a;
    }

private:
    const sliInterpreter* interp_;
    int32_t count_ = 0;
    int32_t base_ = 0;
};

inline int32_t NativeFloatResult(uint64_t* result, float value) {
    *result = std::bit_cast<uint32_t>(value);
    return kSliFloat;
}
inline int32_t NativeIntResult(uint64_t* result, int32_t value) {
    *result = static_cast<uint32_t>(value);
    return kSliInt;
}
inline int32_t NativeBoolResult(uint64_t* result, bool value) {
    *result = value ? 1 : 0;
    return kSliBool;
}

/// A new heap string of the text (null: a null string) whose one reference the caller owns.
inline int32_t NativeNewStringResult(uint64_t* result, const char* text) {
    char* copy = text != nullptr ? sliString_Concat(text, nullptr) : nullptr;
    sliString_Retain(copy);
    *result = reinterpret_cast<uintptr_t>(copy);
    return kSliString;
}

/// The run's full context, when the caller is the interpreter (natives called from a bare
/// stack see none).
inline const bhvrExprContext* NativeContext(const sliInterpreter* interp) {
    return interp != nullptr && interp->isContext ? static_cast<const bhvrExprContext*>(interp) : nullptr;
}
/// A level host: the run's entity is set and its package is the run's package. Every other
/// call is a behaviour host.
bool Native_IsLevelHost(const sliInterpreter* interp);
/// The behaviour client of a behaviour host; null in a level host or without one.
bhvrClient* Native_BehaviourClient(const sliInterpreter* interp);
