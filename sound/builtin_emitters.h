// The emitters made from built-in records rather than package data: the DefaultEmitter, on
// which any code posts events by name, and the 32 pooled emitters the impact pool hands out.
//
//   PostOnDefaultEmitterByName("UI_Confirm");         // null: no such event or no emitter yet
//   int32_t i = Impacts().Play();                     // a pooled emitter, updated while active
//
// Game thread.
#pragma once

#include "framework/schema/schema_types.h"
#include "resources/dc/dc_client.h"

#include <cstdint>

namespace sound::wwise {

class WwiseEmitter;
struct EventInstance;
struct SoundEventClient;

/// Free indexes of a fixed table: a stack whose removal at a position moves the top entry into
/// it. A push onto a full stack is dropped.
template <uint32_t N> class IndexStack {
public:
    void Push(uint16_t index) {
        if (count_ < N) entries_[count_++] = index;
    }
    /// The top index, -1 when empty.
    int32_t Pop() { return count_ == 0 ? -1 : entries_[--count_]; }
    int32_t Top() const { return count_ == 0 ? -1 : entries_[count_ - 1]; }
    void RemoveAt(uint32_t position) {
        if (position < count_) entries_[position] = entries_[--count_];
    }
    bool Empty() const { return count_ == 0; }
    void Reset() { count_ = 0; }
    uint32_t Count() const { return count_; }
    uint16_t At(uint32_t position) const { return entries_[position]; }

private:
    uint16_t entries_[N] = {};
    uint32_t count_ = 0;
};

/// The data of an emitter no package record supplies: radius 3, three obstruction casts at
/// rate 4 and priority 8, separated channels of radius 3 collapsing from 10 to 15, cull radius
/// 50; everything else zero.
extern const dc::tSoundEmitter kDefaultSoundEmitter;

enum class eBuiltinEmitter : uint8_t { kDefault, kPooled, kMusic, kAmbienceBed, kStatic };
/// The built-in record's parm (server 11, kind 2, the data-component mark, type 31); its
/// record is kDefaultSoundEmitter with NeverCull set.
const dc::ClientBase::ClientParmBase* BuiltinEmitterParm(eBuiltinEmitter which);
/// The parm "default" (server 11, kind 2, type 31) on kDefaultSoundEmitter as it is: culled and
/// obstructed like a package's emitter. Object templates without an emitter of their own take it.
const dc::ClientBase::ClientParmBase* DefaultSoundParm();

// ---- the DefaultEmitter ---------------------------------------------------------------------
/// Made by the first package sound context that finds none; gone with that context.
WwiseEmitter* DefaultEmitter();
void SetDefaultEmitter(WwiseEmitter* emitter);
/// PostEvent (want-duration off, stoppable 1, let-finish 0) of a kind-1 client on the default
/// emitter; null without one, for a client of another kind or when the kit refused.
EventInstance* PostOnDefaultEmitter(const SoundEventClient* client);
EventInstance* PostOnDefaultEmitterByName(const char* name);
EventInstance* PostOnDefaultEmitterByHash(uint64_t hash);
/// StopEvent of the name's kind-1 client on the default emitter.
void StopOnDefaultEmitterByName(const char* name);

// ---- the pooled emitters --------------------------------------------------------------------
constexpr uint32_t kPooledEmitters = 32;
/// Makes the 32 pooled emitters (never culled, no obstruction) and hands them to the impact
/// pool, free in index order. Again while they exist: nothing.
void CreatePooledEmitters();
/// Empties the impact pool and destroys the emitters (before the kit stops).
void DestroyPooledEmitters();
/// A pooled emitter by index, null when none.
WwiseEmitter* PooledEmitter(uint32_t index);
bool PooledEmitterActive(uint32_t index);
/// The active pooled emitters, in index order.
void ForEachActivePooledEmitter(void (*fn)(WwiseEmitter*, void*), void* user);

// ---- the MusicEmitter and the ambience beds ---------------------------------------------
/// Never culled, no obstruction, outside every context; the server updates them after the
/// context emitters and they go before the kit stops.
constexpr uint32_t kAmbienceBedEmitters = 16;
/// The MusicEmitter (start-up step 3). Again while it exists: nothing.
void CreateMusicEmitter();
WwiseEmitter* MusicEmitter();
/// The 16 ambience beds in list order (start-up step 10). Again while they exist: nothing.
void CreateAmbienceBedEmitters();
/// The bed at a list position, null past the list or before the beds exist.
WwiseEmitter* AmbienceBedEmitter(uint32_t position);
/// The region mixing's hand-over: the first bed playing the event keeps it alive; else the
/// first idle bed posts it (auto-stop and kept-alive set). Either way the bed gets
/// "SND_Global_Amb_Bed_Volume_RTPC" = volume. All beds busy: nothing.
void SetAmbienceBedVolume(const SoundEventClient* event, float volume);
/// Stops every instance of every bed that plays something.
void StopAmbienceBeds();
/// The music emitter and the beds, in that order.
void ForEachGlobalEmitter(void (*fn)(WwiseEmitter*, void*), void* user);
/// Destroys the music emitter and the beds (before the kit stops).
void DestroyGlobalEmitters();

/// ProcessPendingEvents on every emitter of the server and the user interface's emitter with a
/// pending post (the world reset's flush).
/// Answers how many were flushed.
uint32_t FlushPendingEmitters();

} // namespace sound::wwise
