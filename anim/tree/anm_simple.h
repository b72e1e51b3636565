// Value animators and their players: an entry's user channels (key tracks of bits, integers
// and floats) written into values other components own. The animator keeps an output table
// (one pointer per channel, then the value count word, 0xcccc1234 until a binder fills it); its
// players sample the tracks between their previous time and time. No blending: a play replaces
// what plays. Every element written is checked against the bound value count.
//
//   anmFloat* floats = ...;                 // made by the client's factory
//   floats->SetOutput(0, values);          // pointers first,
//   floats->SetValueCount(4);               // then the count
#pragma once

#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_player.h"

#include <cmath>
#include <cstdint>

constexpr uint32_t kAnmUnboundOutputs = 0xcccc1234u;
/// Half a frame of slack at 4096 frames a second, for the window test and key search.
constexpr float kAnmKeyEpsilon = 1.0f / 4096.0f;

// Key evaluation rules: how a value between keys is formed.
template <class T, class Stored> struct NOINTERPOLATION {
    static constexpr bool kBlends = false;
    static void Store(T* dst, T x0, T, float, bool) { *dst = x0; }
};

template <int kBit> struct BitInterpolator {
    static constexpr bool kBlends = false;
    static void Store(unsigned char* dst, unsigned char x0, unsigned char, float, bool) {
        *dst = static_cast<unsigned char>((*dst & ~(1u << kBit)) | (x0 != 0 ? 1u << kBit : 0u));
    }
};

template <class T> struct ScalerInterpolator {
    static constexpr bool kBlends = true;
    static void Store(T* dst, T x0, T x1, float f, bool blend) { *dst = blend ? x0 + (x1 - x0) * f : x0; }
};

struct FlipbookIndexInterpolator {
    static constexpr bool kBlends = true;
    static void Store(float* dst, float x0, float x1, float f, bool blend) {
        if (!blend)
            *dst = x0;
        else if (x1 > x0)
            *dst = x0 + (x1 - x0) * f;
        // A wrapping index jumps instead of running back through the frames between.
        else
            *dst = std::trunc(1.0f - f) * x0 + std::trunc(f) * x1;
    }
};

template <class T, class Stored, class Interp> class anmSimplePlayer : public anmPlayer {
public:
    anmSimplePlayer(const anmAnimEntry* clip, anmDataAnimator* animator, uint16_t first, uint16_t count);
    ~anmSimplePlayer() override = default;

    void Reset() override;
    bool Advance(float dt, uint32_t advanceFlags) override;
    bool Rebind(anmAnimSet* animations, uint64_t owner) override;
    void Sample(float previous, float current) override;
    void SetClip(const anmAnimEntry* clip) override;
    void* GetOutput(int32_t index) override;

    void SetOutputs(T** table, uint32_t* countWord) {
        outputs = table;
        valueCount = countWord;
    }
    /// The constant-clip test: the key values, or null.
    const uint8_t* GetConstantValues(uint16_t* base, uint16_t* count) const;

    T** outputs = nullptr;
    uint32_t* valueCount = nullptr;
    uint16_t firstChannel;
    uint16_t channelCount;
    uint16_t constantBase = 0;
    uint16_t constantCount = 0;
    const uint8_t* constantValues = nullptr;

private:
    bool Bound() const {
        return outputs != nullptr && valueCount != nullptr && *valueCount != kAnmUnboundOutputs;
    }
    float FirstFrameStep() const;
};

template <class T, class Stored, class Interp> class anmSimple : public anmDataAnimator {
public:
    using Player = anmSimplePlayer<T, Stored, Interp>;

    anmSimple(anmAnimSet* animations, anmClient* owner, uint16_t slot,
              const anmAnimatorDescriptor& descriptor);
    /// Releases the children, then the output table.
    ~anmSimple() override;

    anmPlayer* CreatePlayer(const anmAnimEntry* clip) override;
    bool CanBlend() override { return false; }

    /// The binder's side: channel pointers first, then the count.
    void SetOutput(uint16_t channel, T* values) {
        if (outputTable != nullptr && channel < channelCount) outputTable[channel] = values;
    }
    void SetValueCount(uint32_t n) {
        if (valueCountWord != nullptr) *valueCountWord = n;
    }
    T** Outputs() const { return outputTable; }
    uint32_t* ValueCountWord() const { return valueCountWord; }

protected:
    T** outputTable = nullptr;
    uint32_t* valueCountWord = nullptr;
};

using anmBitAnimator = anmSimple<unsigned char, unsigned char, BitInterpolator<0>>;
using anmIntAnimator = anmSimple<int, int, NOINTERPOLATION<int, int>>;
using anmFloatAnimator = anmSimple<float, float, ScalerInterpolator<float>>;
using anmFlipbookBase = anmSimple<float, float, FlipbookIndexInterpolator>;

/// Joint visibility bytes (kind 8). The skeleton that binds it installs the recomputation run
/// after its players wrote; unbound, there is nothing to recompute.
class anmVisible : public anmBitAnimator {
public:
    anmVisible(anmAnimSet* animations, anmClient* owner, uint16_t slot,
               const anmAnimatorDescriptor& descriptor);
    void Evaluate(uint32_t advanceFlags) override;
    bool CanPlayGroups() override { return true; }

    void (*propagateVisibility)(void* skeleton) = nullptr;
    void* skeleton = nullptr;
};

/// An integer state read by the AI graph (kind 10).
class anmAIGraphConnectorAnimator : public anmIntAnimator {
public:
    anmAIGraphConnectorAnimator(anmAnimSet* animations, anmClient* owner, uint16_t slot,
                                const anmAnimatorDescriptor& descriptor);
};

/// Floats (kind 1).
class anmFloat : public anmFloatAnimator {
public:
    anmFloat(anmAnimSet* animations, anmClient* owner, uint16_t slot,
             const anmAnimatorDescriptor& descriptor);
};

/// A flipbook frame index (kind 11).
class anmFlipbookIndex : public anmFlipbookBase {
public:
    anmFlipbookIndex(anmAnimSet* animations, anmClient* owner, uint16_t slot,
                     const anmAnimatorDescriptor& descriptor);
    bool CanPlayGroups() override { return true; }
};

class anmFlipbookAnimator : public anmFlipbookIndex {
public:
    using anmFlipbookIndex::anmFlipbookIndex;
};

/// Every output element the user-channel sections of the entry's descriptor key (section base +
/// 16 x mask word + bit), in section order; an element may come more than once.
void anmSimple_ForEachKeyedElement(const anmAnimEntry* entry, uint32_t descriptor,
                                   void (*visit)(uint32_t element, void* user), void* user);

extern template class anmSimplePlayer<unsigned char, unsigned char, BitInterpolator<0>>;
extern template class anmSimplePlayer<signed char, signed char, NOINTERPOLATION<signed char, signed char>>;
extern template class anmSimplePlayer<short, short, NOINTERPOLATION<short, short>>;
extern template class anmSimplePlayer<int, int, NOINTERPOLATION<int, int>>;
extern template class anmSimplePlayer<int64_t, int64_t, NOINTERPOLATION<int64_t, int64_t>>;
extern template class anmSimplePlayer<float, float, ScalerInterpolator<float>>;
extern template class anmSimplePlayer<float, float, FlipbookIndexInterpolator>;
extern template class anmSimple<unsigned char, unsigned char, BitInterpolator<0>>;
extern template class anmSimple<int, int, NOINTERPOLATION<int, int>>;
extern template class anmSimple<float, float, ScalerInterpolator<float>>;
extern template class anmSimple<float, float, FlipbookIndexInterpolator>;
