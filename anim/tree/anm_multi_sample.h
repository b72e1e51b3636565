// Multi-sample animators (kinds 2-5 and 7): an entry's user channels written as an array of one
// element type into the animator's block of the client's pose buffer, or into an array another
// component attached, optionally mirrored by a consumer. A play never blends. With a consumer
// the animator follows the client's pose requests as the matrix array does. Its client's tick.
//
//   anmMultiSample* ints = ...;                         // made by the client's factory (kind 4)
//   ints->Attach(values, nullptr, nullptr, 16, nullptr); // four ints the players write
#pragma once

#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_simple.h"

#include <cstdint>

/// Set by every play; the next advance with a consumer resets its values first.
constexpr uint32_t kAnmNodeValuesRestarted = 0x02000000;

/// What a component attached to a multi-sample does with its values.
class anmMultiSampleConsumer {
public:
    virtual void BindValues(void* values) = 0;
    virtual void ResetValues(void* values) = 0;

protected:
    ~anmMultiSampleConsumer() = default;
};

class anmMultiSample : public anmDataAnimator {
public:
    anmMultiSample(anmAnimSet* animations, anmClient* owner, uint16_t slot,
                   const anmAnimatorDescriptor& descriptor, uint32_t elementBytes);
    /// Releases the children.
    ~anmMultiSample() override;

    /// True when the client's root has a matrix array among its children.
    bool Update() override;
    bool PropagateRate() override { return true; }
    bool Advance(float dt, uint32_t advanceFlags) override;
    void ClearOutput() override;
    bool CanBlend() override { return true; }
    bool HasConsumer() override { return consumer != nullptr; }
    /// Marks the values restarted and plays with no blend.
    anmNode* Play(const anmAnimGroup* group, const anmAnimEntry* entry, bool mode, bool option, float blend,
                  uint16_t curve) override;
    uint64_t ReserveOutput(uint64_t offset) override;
    void BindOutput(void* buffer) override;
    void InitOutput(void* buffer) override;

    /// The values the players write: `array` when given; else `other`'s block and array; else
    /// `byteCount` bytes of `sourceBytes` copied into the current array. The consumer is kept and
    /// told of the array; the element count becomes byteCount / element size.
    void Attach(void* array, anmMultiSampleConsumer* user, const void* sourceBytes, uint64_t byteCount,
                anmMultiSample* other);
    uint32_t ElementCount() const { return elementCount; }

    void* values = nullptr;
    anmMultiSampleConsumer* consumer = nullptr;
    const void* source = nullptr;
    uint64_t outputOffset = 0;
    uint64_t byteCount = 0;
    uint32_t elementCount = 0;
    uint64_t elementSize;

private:
    bool AdvanceChildren(float dt);
};

template <class T, uint16_t N, class Interp> class anmMultiSampleTemplate : public anmMultiSample {
public:
    using Player = anmSimplePlayer<T, T, Interp>;
    anmMultiSampleTemplate(anmAnimSet* animations, anmClient* owner, uint16_t slot,
                           const anmAnimatorDescriptor& descriptor)
        : anmMultiSample(animations, owner, slot, descriptor, sizeof(T)) {
        animatorKind = N;
    }
    /// A player over the one values array and the element count; null when the pool is empty.
    anmPlayer* CreatePlayer(const anmAnimEntry* entry) override {
        Player* player = NewPlayer<Player>(entry, this, slotIndex, uint16_t(1));
        if (player != nullptr) player->SetOutputs(reinterpret_cast<T**>(&values), &elementCount);
        return player;
    }
};

using anmMultiSampleS8 = anmMultiSampleTemplate<signed char, 2, NOINTERPOLATION<signed char, signed char>>;
using anmMultiSampleS16 = anmMultiSampleTemplate<short, 3, NOINTERPOLATION<short, short>>;
using anmMultiSampleS32 = anmMultiSampleTemplate<int, 4, NOINTERPOLATION<int, int>>;
using anmMultiSampleS64 = anmMultiSampleTemplate<int64_t, 5, NOINTERPOLATION<int64_t, int64_t>>;
using anmMultiSampleF32 = anmMultiSampleTemplate<float, 7, ScalerInterpolator<float>>;

/// A multi-sample of kind 2-5 or 7 in `block`, or null for another kind.
anmMultiSample* anmMultiSample_Create(void* block, anmAnimSet* animations, anmClient* owner, uint16_t slot,
                                      const anmAnimatorDescriptor& descriptor);
