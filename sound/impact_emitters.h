// A fixed pool of 32 emitters for impact sounds; their loudness rides the game parameter
// "Hit_Intensity". The pool is game-thread only.
//
//   int32_t i = Impacts().Play();          // -1: every emitter is busy
//   Impacts().Get(i)->PostEventByHash(hash, 1, 0);
//   Impacts().MarkActive(i);               // Recycle frees it once its sounds end
#pragma once

#include "sound/builtin_emitters.h"

#include <cstdint>

namespace sound {
namespace wwise {
class WwiseEmitter;
}

/// How the pool makes its emitters and hands them to a server (the sound server's start-up
/// installs its pooled emitters). A null entry counts the pooled-emitter seam and does nothing
/// (no emitter is made, activation is skipped).
struct ImpactEmitterHooks {
    /// The emitter of slot `index`, made from the impact emitter parm through its server.
    wwise::WwiseEmitter* (*create)(void* context, uint32_t index) = nullptr;
    /// Through the emitter's own server when it is registered with one, else the sound server.
    void (*activate)(void* context, wwise::WwiseEmitter* emitter) = nullptr;
    void (*deactivate)(void* context, wwise::WwiseEmitter* emitter) = nullptr;
    void* context = nullptr;
};

class ImpactEmitters {
public:
    static constexpr uint32_t kCount = 32;

    /// Makes the 32 emitters and frees every index (0 on top of the stack).
    void Init(const ImpactEmitterHooks& hooks);
    /// A free index with "Hit_Intensity" = 1 set and its emitter activated; -1 when none is
    /// free or the pool has no emitters.
    int32_t Play();
    /// Recycle watches the index from now on.
    void MarkActive(int32_t index);
    /// Frees every watched emitter whose playing list is empty.
    void Recycle();
    /// Deactivates and frees the index and stops watching it; a free index is left alone.
    void Stop(int32_t index);
    wwise::WwiseEmitter* Get(int32_t index) const;
    /// Forgets every emitter and the hooks (the emitters' owner destroys them).
    void Reset();

    uint32_t FreeCount() const { return free_.Count(); }
    uint32_t ActiveCount() const { return active_.Count(); }

private:
    void Release(uint32_t index);

    ImpactEmitterHooks hooks_;
    wwise::WwiseEmitter* emitters_[kCount] = {};
    wwise::IndexStack<kCount> free_;
    wwise::IndexStack<kCount> active_;
    bool isFree_[kCount] = {};
};

/// The program-wide pool.
ImpactEmitters& Impacts();

} // namespace sound
