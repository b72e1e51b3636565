/*
 * Hands out a fixed set of emitters by index. Play takes an index off the free stack, the caller
 * posts its sounds and then calls MarkActive, and Recycle or Stop puts the index back. The active
 * list must hold no duplicates and no free indices: either would push one index onto the free
 * stack twice, and two callers would then share an emitter.
 */
#include "sound/impact_emitters.h"

#include "core/system/debug_output.h"
#include "shim/soundkit/soundkit.h"
#include "sound/emitter.h"
#include "sound/sound_seams.h"

namespace sound {

void ImpactEmitters::Init(const ImpactEmitterHooks& hooks) {
    hooks_ = hooks;
    active_.Reset();
    free_.Reset();
    for (uint32_t i = 0; i < kCount; ++i) {
        emitters_[i] = nullptr;
        if (hooks_.create != nullptr)
            emitters_[i] = hooks_.create(hooks_.context, i);
        else
            SoundSeam(eSoundSeam::kEmitters_Create);
        // Release turns this to true for slots that got an emitter. A slot without one stays off
        // the stack, so Play can't hand it out.
        isFree_[i] = false;
    }
    // Pushed 0 to 31: the first Play takes 31.
    for (uint32_t i = 0; i < kCount; ++i)
        if (emitters_[i] != nullptr) Release(i);
}

void ImpactEmitters::Release(uint32_t index) {
    isFree_[index] = true;
    free_.Push(static_cast<uint16_t>(index));
}

// Recycle passes over the index returned here until MarkActive is called for it.
int32_t ImpactEmitters::Play() {
    if (free_.Empty()) return -1;
    const auto index = static_cast<uint16_t>(free_.Pop());
    isFree_[index] = false;
    wwise::WwiseEmitter* e = emitters_[index];
    soundkit::SetRTPCValue("Hit_Intensity", 1.0f, e->objectId);
    if (hooks_.activate != nullptr)
        hooks_.activate(hooks_.context, e);
    else
        SoundSeam(eSoundSeam::kEmitters_Create);
    return index;
}

// Call this after posting: an index watched while its playing list is still empty is freed by the
// next Recycle.
void ImpactEmitters::MarkActive(int32_t index) {
    if (index < 0 || index >= int32_t(kCount) || isFree_[index] || emitters_[index] == nullptr) return;
    for (uint32_t i = 0; i < active_.Count(); ++i)
        if (active_.At(i) == index) return;
    active_.Push(static_cast<uint16_t>(index));
}

void ImpactEmitters::Recycle() {
    for (uint32_t i = 0; i < active_.Count();) {
        const uint16_t index = active_.At(i);
        wwise::WwiseEmitter* e = emitters_[index];
        // The playing list is a ring around its sentinel, so a sentinel that points at itself
        // means nothing is playing.
        if (e->sentinel.next != &e->sentinel) {
            ++i;
            continue;
        }
        if (hooks_.deactivate != nullptr)
            hooks_.deactivate(hooks_.context, e);
        else
            SoundSeam(eSoundSeam::kEmitters_Create);
        Release(index);
        // The last index moves into this place and is looked at next.
        active_.RemoveAt(i);
    }
}

void ImpactEmitters::Stop(int32_t index) {
    if (index < 0 || index >= int32_t(kCount) || emitters_[index] == nullptr) return;
    if (isFree_[index]) {
        tb::DebugPrintf("sound: impact emitter %d stopped while free\n", index);
        return;
    }
    if (hooks_.deactivate != nullptr)
        hooks_.deactivate(hooks_.context, emitters_[index]);
    else
        SoundSeam(eSoundSeam::kEmitters_Create);
    // Left in the active list, Recycle would free it a second time.
    for (uint32_t i = 0; i < active_.Count(); ++i)
        if (active_.At(i) == index) {
            active_.RemoveAt(i);
            break;
        }
    Release(static_cast<uint32_t>(index));
}

wwise::WwiseEmitter* ImpactEmitters::Get(int32_t index) const {
    return index >= 0 && index < int32_t(kCount) ? emitters_[index] : nullptr;
}

// With the free stack empty, Play returns -1 until Init runs again.
void ImpactEmitters::Reset() {
    hooks_ = ImpactEmitterHooks{};
    free_.Reset();
    active_.Reset();
    for (uint32_t i = 0; i < kCount; ++i) {
        emitters_[i] = nullptr;
        isFree_[i] = false;
    }
}

ImpactEmitters& Impacts() {
    static ImpactEmitters pool;
    return pool;
}

} // namespace sound
