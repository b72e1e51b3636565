/*
 * Plays user-channel key tracks into values that other components own. An animator takes one block
 * from the context for its channel pointers and a value count word, and hands that table to the
 * players it creates. A player's advance moves its time, hashes its state and writes only when the
 * hash changed: directly from the entry for a constant clip, otherwise by sampling the sections
 * that its time window touches. The element enumeration walks the same sections and masks without
 * a time. Pointers kept into entry data are derived again whenever the entry or the set changes.
 */
#include "anim/tree/anm_simple.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_clip_data.h"
#include "anim/anm_context.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies the bytes out, so a value in the packed entry data may sit at an address not aligned for
// V.
template <class V> V KeyRead(const uint8_t* p) {
    V v;
    std::memcpy(&v, p, sizeof(V));
    return v;
}

/// A user-channel section as stored (16 bytes at `at`).
struct SectionView {
    const uint8_t* at;
    uint16_t OutputBase() const { return KeyRead<uint16_t>(at); }
    uint8_t Flags() const { return at[2]; }
    // Not 0 when the section holds its single track itself. The word is then that track's key
    // count, because Track returns this same address.
    uint16_t InlineKeys() const { return KeyRead<uint16_t>(at + 8); }
    /// The section's window of frames.
    anmFrameRange Frames() const { return anmFrameRange::Read(at + 8); }
    const uint8_t* Data() const { return anmPagedBlock_Data(at); }
    uint32_t TrackCount() const { return InlineKeys() != 0 ? 1 : Data()[1]; }
    // Track records are 8 bytes: key count at byte 0, first frame at byte 2. Outside the section
    // they follow a 2-byte head, so track 2 starts at byte 18 of the data.
    const uint8_t* Track(uint32_t i) const { return InlineKeys() != 0 ? at + 8 : Data() + 2 + 8 * i; }
    /// The own mask record, or null for the default {1 group, stride 1, M 0, mask 1}.
    const uint8_t* Mask() const {
        if ((Flags() & 0x2) == 0) return nullptr;
        // The mask follows the last track record: with 3 tracks it starts at byte 2 + 24 = 26. An
        // inline section has no track records there, so its mask comes first.
        return InlineKeys() != 0 ? Data() : Data() + 2 + 8 * size_t(TrackCount());
    }
    const uint8_t* Keys(const uint8_t* track, const uint8_t* mask) const {
        const uint16_t m = mask != nullptr ? KeyRead<uint16_t>(mask + 2) : 0;
        return anmPagedBlock_Address(at, track, m);
    }
};

constexpr uint8_t kDefaultMask[6] = {1, 1, 0, 0, 1, 0};

// The section offset counts from the entry that owns the descriptors, which need not be the one
// passed in. The index is not checked here; callers compare it with DescriptorCount first.
const uint8_t* SectionsOf(const anmAnimEntry* entry, uint32_t descriptor) {
    const anmAnimEntry* owner = entry->DescriptorOwner();
    const anmClipDescriptor& d = owner->Descriptors()[descriptor];
    return reinterpret_cast<const uint8_t*>(owner) + d.sectionOffset;
}

// c = trunc((t + e) / s) through a 32-bit integer; false when the quotient does not fit.
bool FrameAt(float t, float s, int32_t* frame) {
    // The slack lifts a time that rounding left just short of a frame: with s = 1/30, t = 0.0999
    // gives 3.004 and frame 3, where the plain quotient 2.997 would give frame 2.
    const float q = (t + kAnmKeyEpsilon) * (1.0f / s);
    // Converting a float outside the int32 range is undefined in C++. Written as a negated test,
    // it turns away NaN too.
    if (!(q > -2147483648.0f && q < 2147483648.0f)) return false;
    *frame = int32_t(q);
    return true;
}

} // namespace

// --- player -------------------------------------------------------------------------------

template <class T, class S, class I>
anmSimplePlayer<T, S, I>::anmSimplePlayer(const anmAnimEntry* clip, anmDataAnimator* animator, uint16_t first,
                                          uint16_t count)
    : anmPlayer(clip, animator), firstChannel(first), channelCount(count) {
    // The first sample then covers the frame at time 0 even with a zero step.
    previousTime = -FirstFrameStep();
    // The base constructor runs only its own SetClip, so what the override derives from the entry
    // has to be derived here again.
    constantValues = GetConstantValues(&constantBase, &constantCount);
}

template <class T, class S, class I> float anmSimplePlayer<T, S, I>::FirstFrameStep() const {
    return SecondsPerFrame();
}

template <class T, class S, class I> void anmSimplePlayer<T, S, I>::Reset() {
    anmPlayer::Reset();
    // Set after the base reset so that nothing there overwrites it. At 30 frames a second the next
    // window starts at -1/30.
    previousTime = -FirstFrameStep();
}

template <class T, class S, class I> void anmSimplePlayer<T, S, I>::SetClip(const anmAnimEntry* clip) {
    anmPlayer::SetClip(clip);
    previousTime = -FirstFrameStep();
    constantValues = GetConstantValues(&constantBase, &constantCount);
}

template <class T, class S, class I>
bool anmSimplePlayer<T, S, I>::Rebind(anmAnimSet* animations, uint64_t owner) {
    const bool result = anmPlayer::Rebind(animations, owner);
    // The pointer leads into entry data, so it must be looked up again after the entry may have
    // moved to another set. A player that was sampling keeps sampling.
    if (constantValues != nullptr) constantValues = GetConstantValues(&constantBase, &constantCount);
    return result;
}

template <class T, class S, class I> void* anmSimplePlayer<T, S, I>::GetOutput(int32_t index) {
    if (outputs == nullptr || index < 0 || index >= channelCount) return nullptr;
    return outputs[index];
}

// Accepts only one channel with one section holding one inline key, whose mask is a single group
// with its low `stride` bits set. The values then go to consecutive elements and need no mask
// walk: stride 3 needs bits 0x7, while 0x5 has a gap and is refused. On null, `base` and `count`
// are left as they were.
template <class T, class S, class I>
const uint8_t* anmSimplePlayer<T, S, I>::GetConstantValues(uint16_t* base, uint16_t* count) const {
    if (entry == nullptr || channelCount != 1 || firstChannel >= entry->DescriptorCount()) return nullptr;
    const anmClipDescriptor& d = entry->Descriptors()[firstChannel];
    if (d.sectionCount != 1) return nullptr;
    const SectionView section{SectionsOf(entry, firstChannel)};
    if (section.InlineKeys() != 1) return nullptr;
    const uint8_t* mask = section.Mask();
    const uint8_t* record = mask != nullptr ? mask : kDefaultMask;
    const uint32_t stride = record[1];
    // The shift is capped because shifting a 32-bit value by 32 or more is undefined.
    const uint32_t low = stride >= 16 ? 0xffffu : (1u << stride) - 1;
    if (record[0] != 1 || (KeyRead<uint16_t>(record + 4) & low) != low) return nullptr;
    *base = section.OutputBase();
    *count = uint16_t(stride);
    return section.Keys(section.Track(0), mask);
}

template <class T, class S, class I> bool anmSimplePlayer<T, S, I>::Advance(float dt, uint32_t advanceFlags) {
    // Adding a step to a NaN time leaves it NaN, so the player reports a change and writes
    // nothing.
    if (std::isnan(previousTime) || std::isnan(time)) return true;
    UpdateTime(dt);
    if ((advanceFlags & 0x2) == 0) UpdateFade(dt);
    // The hash covers rate, weights, both times and the entry address, so a player standing still
    // writes nothing. Output pointers are not part of it: binding new ones does not cause a write
    // by itself.
    const uint32_t h = HashScalars();
    const bool changed = h != stateHash;
    stateHash = h;
    if (changed) {
        if (constantValues != nullptr) {
            // Constant clips write into the first output too: only once it is bound.
            if (Bound() && outputs[0] != nullptr) {
                const uint32_t n = *valueCount;
                for (uint32_t i = 0; i < constantCount; ++i) {
                    // With base 4, three values and a value count of 6, elements 4 and 5 are
                    // written and 6 is dropped.
                    const uint32_t element = uint32_t(constantBase) + i;
                    if (element < n)
                        std::memcpy(&outputs[0][element], constantValues + sizeof(T) * i, sizeof(T));
                }
            }
        } else {
            Sample(previousTime, time);
        }
    }
    // Cleared only after Sample, which reads it to decide whether to ignore the windows.
    flags &= ~kAnmPlayerEntryChanged;
    return changed;
}

template <class T, class S, class I> void anmSimplePlayer<T, S, I>::Sample(float p, float t) {
    if (entry == nullptr || !Bound()) return;
    const uint32_t available = entry->DescriptorCount();
    if (firstChannel >= available) return;
    // The first channel's frame time serves for all channels of the player.
    const float s = entry->Descriptors()[firstChannel].secondsPerFrame;
    if (!(s > 0.0f)) return;
    const uint32_t n = *valueCount;
    // After an entry change the outputs may still hold the former entry's values, so every section
    // writes once, whatever its window.
    const bool everyKey = (flags & kAnmPlayerEntryChanged) != 0;
    for (uint32_t c = 0; c < channelCount && firstChannel + c < available; ++c) {
        T* out = outputs[c];
        if (out == nullptr) continue;
        const anmClipDescriptor& d = entry->Descriptors()[firstChannel + c];
        const uint8_t* sections = SectionsOf(entry, firstChannel + c);
        for (uint32_t si = 0; si < d.sectionCount; ++si) {
            const SectionView section{sections + 16 * size_t(si)};
            // A skipped section leaves its elements as last written. Flag 0x8 exempts a section
            // from the window test.
            if (!everyKey && (section.Flags() & 0x8) == 0 && !section.Frames().Overlaps(p, t, s)) continue;
            const uint8_t* mask = section.Mask();
            const uint8_t* record = mask != nullptr ? mask : kDefaultMask;
            const uint32_t groups = record[0], stride = record[1];
            for (uint32_t ti = 0; ti < section.TrackCount(); ++ti) {
                const uint8_t* track = section.Track(ti);
                const int32_t keyCount = KeyRead<uint16_t>(track);
                // Without this, the last key's index would be -1.
                if (keyCount == 0) continue;
                int32_t frame;
                if (!FrameAt(t, s, &frame)) continue;
                // Frames since the track's first key; negative before it.
                const int32_t delta = frame - int32_t(KeyRead<uint16_t>(track + 2));
                int32_t k;
                bool blend = false;
                float f = 0.0f;
                if constexpr (I::kBlends) {
                    if (delta < 0) {
                        k = 0;
                    } else if (delta + 1 < keyCount) {
                        // For a track of 5 keys from frame 10 at s = 1/30, t = 0.41 is frame 12:
                        // delta 2 blends keys 2 and 3 with f = 0.3. From delta 4 on, the last key
                        // holds.
                        k = delta;
                        blend = true;
                        // The slack in FrameAt can pick a frame that t has not quite reached,
                        // which would make the fraction slightly negative.
                        f = std::max((1.0f / s) * (t - float(frame) * s), 0.0f);
                    } else {
                        k = keyCount - 1;
                    }
                } else {
                    k = std::clamp(delta, 0, keyCount - 1);
                }
                const uint8_t* key = section.Keys(track, mask) + size_t(k) * stride * sizeof(T);
                // Read only when blending, which guarantees a following key; for the last key this
                // points past the track.
                const uint8_t* next = key + size_t(stride) * sizeof(T);
                // Keys store values only for set mask bits, packed in bit order across the groups,
                // so this counts set bits rather than elements.
                uint32_t value = 0;
                for (uint32_t g = 0; g < groups; ++g) {
                    const uint16_t bits = KeyRead<uint16_t>(record + 4 + 2 * g);
                    for (uint32_t b = 0; b < 16; ++b) {
                        if ((bits & (1u << b)) == 0) continue;
                        const uint32_t element = uint32_t(section.OutputBase()) + 16 * g + b;
                        const T x0 = KeyRead<T>(key + sizeof(T) * value);
                        const T x1 = blend ? KeyRead<T>(next + sizeof(T) * value) : x0;
                        // Advanced before the bounds test, so an element out of range does not
                        // shift the values of those after it.
                        ++value;
                        if (element < n) I::Store(&out[element], x0, x1, f, blend);
                    }
                }
            }
        }
    }
}

// Masks alone decide what is visited: no time window, key count or bound value count is consulted,
// so the visitor must check the element against its own limits.
void anmSimple_ForEachKeyedElement(const anmAnimEntry* entry, uint32_t descriptor,
                                   void (*visit)(uint32_t element, void* user), void* user) {
    if (entry == nullptr || descriptor >= entry->DescriptorCount()) return;
    const anmClipDescriptor& d = entry->Descriptors()[descriptor];
    const uint8_t* sections = SectionsOf(entry, descriptor);
    for (uint32_t si = 0; si < d.sectionCount; ++si) {
        const SectionView section{sections + 16 * size_t(si)};
        const uint8_t* mask = section.Mask();
        const uint8_t* record = mask != nullptr ? mask : kDefaultMask;
        for (uint32_t g = 0; g < record[0]; ++g) {
            const uint16_t bits = KeyRead<uint16_t>(record + 4 + 2 * g);
            for (uint32_t b = 0; b < 16; ++b)
                if ((bits & (1u << b)) != 0) visit(uint32_t(section.OutputBase()) + 16 * g + b, user);
        }
    }
}

// --- animators ----------------------------------------------------------------------------

template <class T, class S, class I>
anmSimple<T, S, I>::anmSimple(anmAnimSet* animations, anmClient* owner, uint16_t slot,
                              const anmAnimatorDescriptor& descriptor)
    : anmDataAnimator(animations, owner, slot, descriptor) {
    anmContext* context = Context();
    // At least room for the count word: a table of no channels still has one.
    const uint32_t bytes = std::max<uint32_t>(uint32_t(channelCount) * 12, 16);
    // Without a block the table stays null: the setters do nothing and players count as unbound.
    void* block = context != nullptr ? context->TakeBlock(bytes) : nullptr;
    if (block != nullptr) {
        // A zeroed pointer marks a channel without a target, which players skip.
        std::memset(block, 0, bytes);
        outputTable = static_cast<T**>(block);
        // The count word follows the pointers: with 3 channels and 8-byte pointers it sits at byte
        // 24 of 36. Its unbound mark keeps players from writing until SetValueCount replaces it.
        valueCountWord =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(block) + sizeof(T*) * channelCount);
        *valueCountWord = kAnmUnboundOutputs;
    }
}

template <class T, class S, class I> anmSimple<T, S, I>::~anmSimple() {
    // Players hold pointers into the table, so they must go before the block is given back.
    StopAll(false);
    if (outputTable != nullptr && Context() != nullptr) Context()->GiveBlock(outputTable);
}

template <class T, class S, class I> anmPlayer* anmSimple<T, S, I>::CreatePlayer(const anmAnimEntry* clip) {
    // The slot index is the player's first descriptor, so output 0 belongs to descriptor
    // `slotIndex` of the entry.
    Player* player = NewPlayer<Player>(clip, this, slotIndex, channelCount);
    // The player shares the animator's table instead of copying it, so outputs bound later reach
    // players that already exist.
    if (player != nullptr) player->SetOutputs(outputTable, valueCountWord);
    return player;
}

anmVisible::anmVisible(anmAnimSet* animations, anmClient* owner, uint16_t slot,
                       const anmAnimatorDescriptor& descriptor)
    : anmBitAnimator(animations, owner, slot, descriptor) {
    animatorKind = 8;
}

// Runs on each evaluation, whether or not a player wrote, and ignores the advance flags.
void anmVisible::Evaluate(uint32_t) {
    if (propagateVisibility != nullptr) propagateVisibility(skeleton);
}

anmAIGraphConnectorAnimator::anmAIGraphConnectorAnimator(anmAnimSet* animations, anmClient* owner,
                                                         uint16_t slot,
                                                         const anmAnimatorDescriptor& descriptor)
    : anmIntAnimator(animations, owner, slot, descriptor) {
    animatorKind = 10;
}

anmFloat::anmFloat(anmAnimSet* animations, anmClient* owner, uint16_t slot,
                   const anmAnimatorDescriptor& descriptor)
    : anmFloatAnimator(animations, owner, slot, descriptor) {
    animatorKind = 1;
}

anmFlipbookIndex::anmFlipbookIndex(anmAnimSet* animations, anmClient* owner, uint16_t slot,
                                   const anmAnimatorDescriptor& descriptor)
    : anmFlipbookBase(animations, owner, slot, descriptor) {
    animatorKind = 11;
}

// The member definitions live in this source file, so each combination used elsewhere needs a line
// here and a matching extern declaration in the header; otherwise it fails to link.
template class anmSimplePlayer<unsigned char, unsigned char, BitInterpolator<0>>;
template class anmSimplePlayer<signed char, signed char, NOINTERPOLATION<signed char, signed char>>;
template class anmSimplePlayer<short, short, NOINTERPOLATION<short, short>>;
template class anmSimplePlayer<int, int, NOINTERPOLATION<int, int>>;
template class anmSimplePlayer<int64_t, int64_t, NOINTERPOLATION<int64_t, int64_t>>;
template class anmSimplePlayer<float, float, ScalerInterpolator<float>>;
template class anmSimplePlayer<float, float, FlipbookIndexInterpolator>;
template class anmSimple<unsigned char, unsigned char, BitInterpolator<0>>;
template class anmSimple<int, int, NOINTERPOLATION<int, int>>;
template class anmSimple<float, float, ScalerInterpolator<float>>;
template class anmSimple<float, float, FlipbookIndexInterpolator>;
