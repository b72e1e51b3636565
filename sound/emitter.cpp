/*
 * Posts sound events on a kit object and its optional split objects, and follows them until they
 * end. Playing ids are kept in a circular list of pooled instances; the kit's callback resolves
 * the emitter from the handle in its cookie and matches entries there to record durations or
 * remove finished ones. SoundLock guards the list and the marker label, because that callback runs
 * on the kit's thread. Instances given up while still playing move to the shared detached-events
 * table, which can outlive the emitter. Update runs the frame's work in a fixed order, from stops
 * and posts to position, zones and occlusion.
 */
#include "sound/emitter.h"
#include "sound/graph.h"
#include "sound/obstruction.h"

#include "sound/emitter_math.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "core/threads/critical_section.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/typed_handle.h"
#include "sound/banks.h"
#include "sound/sound_seams.h"
#include "sound/sound_server.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace sound::wwise {
namespace {

using namespace soundkit;

// Fade, in milliseconds, of the stops made by playing id in this file.
constexpr int32_t kStopFadeMs = 100;
constexpr uint8_t kPausedState = 5;

uint32_t g_emitterClass = 0; // the typed-handle tag, given at the first emitter

// Stands in for a missing record, so the callers read plain zeros instead of testing `data` at
// every field.
const tSoundEmitter& NoRecord() {
    static const tSoundEmitter zero{};
    return zero;
}

// Null and empty names both give 0, which the callers here treat as "no event named".
uint64_t HashOf(const char* name) {
    return name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
}

// Asks the kit to fade the sound out but leaves the instance linked; the end-of-event callback
// removes it later.
void StopInstance(const EventInstance& instance) {
    if (instance.playingId != kInvalidPlayingId) StopPlayingID(instance.playingId, kStopFadeMs, kCurveLinear);
}

} // namespace

// ---- construction and destruction -----------------------------------------------------------

WwiseEmitter::WwiseEmitter(const ClientParmBase* parm, goGameObject* owner, InstancePool* instancePool)
    : dc::Client<tSoundEmitter>(parm, owner), pool(instancePool) {
    // The list is circular around this sentinel: empty means that it points at itself, so linking
    // and unlinking need no end cases. It must be set up before anything can post.
    sentinel = EventInstance{};
    sentinel.next = sentinel.prev = &sentinel;
    objectId = NextSoundObjectId();
    // Spreads the periodic zone recheck over 20 frames: object id 47 gives phase 7, so Update
    // rechecks on frames whose counter leaves 7 when divided by 20.
    phase = static_cast<uint32_t>(objectId % 20);
    {
        // The kit thread resolves handles under the same lock.
        ScopedCriticalSection hold(SoundLock());
        TypedHandle_CreateTracked(&handle, nullptr, this, &g_emitterClass);
    }
    const tSoundEmitter& r = data != nullptr ? *data : NoRecord();
    playOnStart = r.Play != 0;
    playRequested = playOnStart;
    neverCull = r.NeverCull != 0;
    breakable = r.IsBreakableEmitter != 0;
    // While set, a breakable emitter holds its start events back; UpdatePlayState sets it again
    // once it has posted them.
    disarmed = true;
    // Slots 1 to 3 of the record's Sound array are the start events; slot 0 is not read here.
    for (int i = 0; i < 3; ++i) startEvents[i] = RecordText(r.Sound[i + 1]);
    lockFacing = r.LockEmitterFacingWhilePlaying != 0;
    separatedChannels = r.IsSeparatedChannelsEmitter != 0;
    nonRepositioning = r.NonRepositioning != 0;
    obstructionParentFlag = r.ObstructionParent != 0;
    obstructionChildFlag = r.ObstructionChild != 0;
    channelRadius = r.SeperatedChannelsEmittersRadius;
    collapseStart = r.SeperatedChannelCollapseDistanceStart;
    collapseEnd = r.SeperatedChannelCollapseDistanceEnd;
    if (const char* curveName = RecordText(r.Curve); curveName != nullptr && curveName[0] != '\0') {
        if (EmitterNeighboursNow().resolveCurve != nullptr)
            curve = EmitterNeighboursNow().resolveCurve(owner, curveName);
        else
            SoundSeam(eSoundSeam::kLevel_Curves);
    }
    // A record may ask for more split objects than an emitter keeps.
    const int32_t splits = r.SplitPositions > 0 ? r.SplitPositions : 0;
    // Clamped to 0..kMaxSplitObjects, because splitIds is indexed by this count. A negative
    // request such as -2 makes none.
    splitCount =
        static_cast<uint32_t>(splits) < kMaxSplitObjects ? static_cast<uint32_t>(splits) : kMaxSplitObjects;
    if (static_cast<uint32_t>(splits) > kMaxSplitObjects)
        tb::DebugPrintf("sound: an emitter asks for %d split objects; %u are made\n", splits,
                        kMaxSplitObjects);
    for (uint32_t i = 0; i < splitCount; ++i) splitIds[i] = NextSoundObjectId();
    // An emitter made after the black screen has ended starts with this set, so UpdateBlackScreen
    // sends no state for it.
    blackScreenSent = BlackScreenEnded();
    // The destructor unregisters exactly these ids, so splitCount and the ids must not change
    // during the emitter's life.
    RegisterGameObj(objectId, nullptr, 3);
    for (uint32_t i = 0; i < splitCount; ++i) RegisterGameObj(splitIds[i], nullptr, 3);
}

const LuaClassDesc* WwiseEmitter::GetType() {
    return &g_LuaClassSoundEmitter;
}

// Detaching the instances and releasing the handle happen under one hold of the lock, so a
// callback sees either the whole emitter or none. What still plays is followed by the detached
// table from then on, and the kit objects are unregistered after that.
WwiseEmitter::~WwiseEmitter() {
    {
        ScopedCriticalSection hold(SoundLock());
        while (sentinel.next != &sentinel) DetachLocked(sentinel.next);
        TypedHandle_Release(handle);
        handle = 0;
    }
    UnregisterGameObj(objectId);
    for (uint32_t i = 0; i < splitCount; ++i) UnregisterGameObj(splitIds[i]);
    for (SkipSlot& slot : skip) {
        if (slot.count == 0) continue;
        const uint64_t hash = slot.hash;
        StopEventByHash(hash);
        slot = SkipSlot{};
    }
}

// Filters texts by where they lie. One inside the record's data is returned if a terminator
// follows before the data ends, else null; one outside that range comes back untouched. With 100
// bytes of data, a text at offset 96 needs its zero within the last 4 bytes.
const char* WwiseEmitter::RecordText(const char* text) const {
    if (text == nullptr) return nullptr;
    // Package texts lie in the record's data: they must end there. Others are the engine's own.
    const auto* lo = static_cast<const char*>(parm->defaultData);
    if (lo == nullptr || parm->defaultLength == 0) return text;
    const char* hi = lo + parm->defaultLength;
    if (text < lo || text >= hi) return text;
    return std::memchr(text, '\0', static_cast<size_t>(hi - text)) != nullptr ? text : nullptr;
}

// Null for handle 0, for a handle of another class, and before the first emitter has set the class
// tag. The tag check is what makes the cast valid. KitCallback holds SoundLock across this call
// and its use of the result.
WwiseEmitter* WwiseEmitter::FromHandle(uint64_t typedHandle) {
    if (typedHandle == 0 || g_emitterClass == 0 || TypedHandle_Tag(typedHandle) != g_emitterClass)
        return nullptr;
    return static_cast<WwiseEmitter*>(TypedHandle_Resolve(typedHandle));
}

// ---- instances -------------------------------------------------------------------------------

EventInstance* WwiseEmitter::Append(const SoundEventClient* client, PlayingId playing, uint8_t stoppable,
                                    uint8_t letFinish) {
    // The caller holds SoundLock. Without a pool, or with none left in it, there is no instance to
    // track the sound with.
    EventInstance* instance = pool != nullptr ? pool->Alloc() : nullptr;
    if (instance == nullptr) {
        // Nothing can track it: let it end rather than play untracked.
        if (playing != kInvalidPlayingId) StopPlayingID(playing, kStopFadeMs, kCurveLinear);
        return nullptr;
    }
    *instance = EventInstance{};
    instance->nameHash = client->nameHash;
    instance->eventId = client->kitEvent;
    instance->playingId = playing;
    // -1 until a kDuration callback fills it in, which comes only for posts that asked for the
    // duration.
    instance->duration = -1.0f;
    instance->stoppable = stoppable;
    instance->letFinish = letFinish;
    // Linked in front of the sentinel, at the tail, so the list stays in post order and searches
    // from sentinel.next meet the oldest instance first.
    instance->prev = sentinel.prev;
    instance->next = &sentinel;
    sentinel.prev->next = instance;
    sentinel.prev = instance;
    return instance;
}

// Gives the instance back to the pool, so it must not be read afterwards; loops fetch `next`
// before calling this. A tracked pointer to it is dropped here too, or it would later name a
// reused entry. The caller holds SoundLock.
void WwiseEmitter::Unlink(EventInstance* instance) {
    instance->prev->next = instance->next;
    instance->next->prev = instance->prev;
    if (trackedInstance == instance) trackedInstance = nullptr;
    if (pool != nullptr) pool->Free(instance);
}

// Hands a playing instance from this list to the detached table, with SoundLock held by the
// caller. A never-culled emitter first fades out what is stoppable and need not finish; other
// sounds play on. `handled` and `detachFrame` are written before the hand-over so that the table
// receives them.
void WwiseEmitter::DetachLocked(EventInstance* instance) {
    if (neverCull && instance->stoppable != 0 && instance->letFinish == 0) {
        StopInstance(*instance);
        instance->handled = 1;
    }
    instance->detachFrame = static_cast<int32_t>(SoundFrameCounter());
    // A refused post has no callback to come: nothing would ever take it out of the table.
    if (instance->playingId != kInvalidPlayingId && !DetachedEvents_Add(*instance)) {
        // The table did not take it, so it is faded out rather than left playing with nothing
        // following it.
        StopInstance(*instance);
        instance->handled = 1;
    }
    Unlink(instance);
}

EventInstance* WwiseEmitter::PostEvent(const SoundEventClient* client, bool wantDuration, uint8_t stoppable,
                                       uint8_t letFinish) {
    // Only kind 1 clients can be posted. The null test also serves callers that pass a failed
    // FindEventClient result straight in.
    if (client == nullptr || client->kind != 1) return nullptr;
    const tSoundEmitter& r = data != nullptr ? *data : NoRecord();
    // Held from before the kit call until the instance is linked. An end-of-event callback for a
    // very short sound then waits; otherwise it could find no entry to remove and leave a finished
    // instance in the list.
    ScopedCriticalSection hold(SoundLock());
    // Read before Append changes the list; both the obstruction start and the facing lock below
    // depend on it.
    const bool wasEmpty = sentinel.next == &sentinel;
    if (wasEmpty && r.Obstructable != 0) {
        // Fully obstructed until the first ray results arrive.
        obstruction = obstructionTarget = 1.0f;
        firstResult = true;
    }
    const uint32_t flags = kCallbackFlags | (wantDuration ? kDuration : 0u);
    // The cookie is the handle and not the pointer, so a callback arriving after destruction is
    // checked through FromHandle instead of reaching freed memory.
    void* cookie = reinterpret_cast<void*>(static_cast<uintptr_t>(handle));
    const PlayingId playing = soundkit::PostEvent(client->kitEvent, objectId, flags, &KitCallback, cookie);
    EventInstance* instance = Append(client, playing, stoppable, letFinish);
    // An obstructable emitter with split objects posts the event a second time, on the first split
    // object, giving two instances with the same event id but separate playing ids.
    if (r.Obstructable != 0 && splitCount >= 1) {
        const PlayingId second =
            soundkit::PostEvent(client->kitEvent, splitIds[0], flags, &KitCallback, cookie);
        // The split object's instance becomes the result. If it could not be tracked, the main
        // object's instance stays the result.
        if (EventInstance* split = Append(client, second, stoppable, letFinish)) instance = split;
    }
    // The interface's voice-over registry (installed by the app).
    if (EmitterNeighboursNow().subtitleRegister != nullptr)
        EmitterNeighboursNow().subtitleRegister(client->name, instance);
    // The facing is captured when the list goes from empty to playing; posts added while something
    // is still listed keep the earlier one.
    if (wasEmpty && lockFacing) {
        Mat44 world;
        transform.GetWorldMatrix(&world);
        lockedFacing = Normalized(MatrixRow(world, 2));
    }
    RefreshPosition();
    return instance;
}

// A post announced through SkipNextPost is swallowed once: the first call with that hash clears
// the slot and returns null, and the next one plays.
EventInstance* WwiseEmitter::PostEventByHash(uint64_t hash, uint8_t stoppable, uint8_t letFinish) {
    for (SkipSlot& slot : skip) {
        if (slot.hash != hash || slot.count <= 0) continue;
        slot = SkipSlot{}; // the announced post arrived: consumed
        return nullptr;
    }
    return PostEvent(FindEventClient(hash, 1), true, stoppable, letFinish);
}

// Null does not mean the event is lost: if no client has that name yet, the hash is kept pending
// and Update tries it again. An empty name is dropped at once.
EventInstance* WwiseEmitter::PostEventByName(const char* name, uint8_t letFinish) {
    const uint64_t hash = HashOf(name);
    if (hash == 0) return nullptr;
    if (const SoundEventClient* client = FindEventClient(hash, 1))
        return PostEvent(client, false, 1, letFinish);
    SetPendingEvent(hash, false);
    return nullptr;
}

void WwiseEmitter::PostTrackedEvent(uint64_t hash) {
    {
        ScopedCriticalSection hold(SoundLock());
        // Label and label time are reset before the post, so the next marker read by
        // UpdateTrackedEvent belongs to this event and not to the previous one.
        markerLabel[0] = '\0';
        trackedLabelTime = -1.0f;
    }
    trackedClient = FindEventClient(hash, 1);
    EventInstance* instance = PostEvent(trackedClient, true, 1, 0);
    ScopedCriticalSection hold(SoundLock());
    trackedInstance = instance;
    if (instance != nullptr) SeekOnEvent(instance->eventId, objectId, 0, true, instance->playingId);
}

void WwiseEmitter::ResumeTrackedEvent() {
    // UpdateTrackedEvent calls this with SoundLock already held, so the lock has to be re-entrant.
    ScopedCriticalSection hold(SoundLock());
    if (trackedInstance == nullptr) return;
    ExecuteActionOnEvent(trackedInstance->eventId, kActionResume, objectId, 0, kCurveLinear,
                         trackedInstance->playingId);
}

// Posted without callback or instance, so a stop event does not show up in the list or in the
// queries.
void WwiseEmitter::PostStopCounterpart(const SoundEventClient* stopClient) {
    soundkit::PostEvent(stopClient->kitEvent, objectId);
}

// Ends the instances of one event, or of all events when `all` is set. Refused posts are unlinked,
// stoppable ones are stopped and marked, and unstoppable ones are detached to play on. Entries
// already handled are skipped, so a repeated stop does not post the stop event again.
void WwiseEmitter::StopMatching(uint32_t eventId, bool all, bool useStopEvent) {
    ScopedCriticalSection hold(SoundLock());
    for (EventInstance* instance = sentinel.next; instance != &sentinel;) {
        EventInstance* next = instance->next;
        if (instance->handled != 0 || (!all && instance->eventId != eventId)) {
            instance = next;
            continue;
        }
        if (instance->playingId == kInvalidPlayingId) {
            // A refused post: nothing plays and no callback will come.
            Unlink(instance);
        } else if (instance->stoppable != 0) {
            // With useStopEvent, a kind 2 client of the same name hash takes precedence over the
            // fade. Without one, an instance with letFinish set is merely marked and ends by
            // itself.
            const SoundEventClient* stop = useStopEvent ? FindEventClient(instance->nameHash, 2) : nullptr;
            if (stop != nullptr)
                PostStopCounterpart(stop);
            else if (instance->letFinish == 0)
                StopInstance(*instance);
            // Marked entries stay listed until the kit reports their end; meanwhile
            // IsEventStopping returns this flag.
            instance->handled = 1;
        } else {
            DetachLocked(instance);
        }
        instance = next;
    }
}

// A kind 2 client is itself a stop event: it is posted and the list is left alone. For other kinds
// the matching instances are stopped, and a kit event of 0 matches all of them.
void WwiseEmitter::StopEvent(const SoundEventClient* client) {
    if (client == nullptr) return;
    if (client->kind == 2) {
        PostStopCounterpart(client);
        return;
    }
    StopMatching(client->kitEvent, client->kitEvent == 0, false);
}

// Also cancels an announced skip of this hash. The stop event is preferred, then the play event;
// with neither found, StopEvent gets null and does nothing.
void WwiseEmitter::StopEventByHash(uint64_t hash) {
    for (SkipSlot& slot : skip)
        if (slot.hash == hash) slot = SkipSlot{};
    const SoundEventClient* stop = FindEventClient(hash, 2);
    StopEvent(stop != nullptr ? stop : FindEventClient(hash, 1));
}

void WwiseEmitter::StopEventByName(const char* name) {
    const uint64_t hash = HashOf(name);
    if (hash == 0) return;
    const SoundEventClient* play = FindEventClient(hash, 1);
    const SoundEventClient* stop = FindEventClient(hash, 2);
    StopEvent(stop != nullptr ? stop : play);
    if (play == nullptr) return;
    ScopedCriticalSection hold(SoundLock());
    // Posting a stop event marks no instance, so the oldest instance of the play event is marked
    // here for IsEventStopping to see.
    for (EventInstance* i = sentinel.next; i != &sentinel; i = i->next) {
        if (i->eventId != play->kitEvent) continue;
        i->handled = 1;
        break;
    }
}

void WwiseEmitter::StopLoopingEventByName(const char* name) {
    // Cleared first, or UpdatePendingEvent would post the event again as soon as it is no longer
    // playing.
    loopPending = false;
    StopEventByName(name);
}

// An id of 0 stops every event on the emitter.
void WwiseEmitter::StopEventById(uint32_t eventId, bool useStopEvent) {
    StopMatching(eventId, eventId == 0, useStopEvent);
}

void WwiseEmitter::StopAllEvents() {
    StopMatching(0, true, true);
    wasPlaying = false; // a standing play request posts the start events again
}

void WwiseEmitter::DetachAllEvents() {
    ScopedCriticalSection hold(SoundLock());
    while (sentinel.next != &sentinel) DetachLocked(sentinel.next);
}

// Queries ignore refused posts (playing id 0): nothing of them plays.
bool WwiseEmitter::IsEventPlaying(const SoundEventClient* client) {
    if (client == nullptr) return false;
    ScopedCriticalSection hold(SoundLock());
    for (EventInstance* i = sentinel.next; i != &sentinel; i = i->next)
        if (i->eventId == client->kitEvent && i->playingId != kInvalidPlayingId) return true;
    return false;
}

bool WwiseEmitter::IsEventPlayingByHash(uint64_t hash) {
    return IsEventPlaying(FindEventClient(hash, 1));
}

bool WwiseEmitter::IsEventPlayingByName(const char* name) {
    return IsEventPlayingByHash(HashOf(name));
}

// The duration in milliseconds of the oldest live instance, or -1 when none plays or the kit has
// not reported a duration yet.
float WwiseEmitter::GetEventTime(const SoundEventClient* client) {
    if (client == nullptr) return -1.0f;
    ScopedCriticalSection hold(SoundLock());
    for (EventInstance* i = sentinel.next; i != &sentinel; i = i->next)
        if (i->eventId == client->kitEvent && i->playingId != kInvalidPlayingId) return i->duration;
    return -1.0f;
}

float WwiseEmitter::GetEventTimeByName(const char* name) {
    return GetEventTime(FindEventClient(HashOf(name), 2));
}

float WwiseEmitter::GetEventPlayPosition(const EventInstance* instance) {
    if (instance == nullptr) return -1.0f;
    int32_t ms = -1;
    if (GetSourcePlayPosition(instance->playingId, &ms, true) != kSuccess) return -1.0f;
    return static_cast<float>(ms);
}

// With several live instances of the event, the oldest one decides. 0 also covers an event that is
// not playing.
uint8_t WwiseEmitter::IsEventStopping(const SoundEventClient* client) {
    if (client == nullptr) return 0;
    ScopedCriticalSection hold(SoundLock());
    for (EventInstance* i = sentinel.next; i != &sentinel; i = i->next)
        if (i->eventId == client->kitEvent && i->playingId != kInvalidPlayingId) return i->handled;
    return 0;
}

uint8_t WwiseEmitter::IsEventStoppingByName(const char* name) {
    return IsEventStopping(FindEventClient(HashOf(name), 1));
}

// ---- skip list, pending and looping events ---------------------------------------------------

void WwiseEmitter::SkipNextPost(uint64_t hash) {
    if (hash == 0) return;
    // One slot per hash: announcing the same event twice does not extend its wait. With all slots
    // taken, the request is dropped.
    for (const SkipSlot& slot : skip)
        if (slot.hash == hash && slot.count != 0) return;
    for (SkipSlot& slot : skip) {
        if (slot.count != 0) continue;
        // The 2 counts calls of CountDownSkipList, one per Update: the first leaves 1, the second
        // reaches 0 and stops the event. The announced post has to arrive before that second call.
        slot = {hash, 2};
        return;
    }
}

void WwiseEmitter::CountDownSkipList() {
    for (SkipSlot& slot : skip) {
        if (slot.count == 0) continue;
        if (--slot.count != 0) continue;
        // The announced post never came: stop that event instead.
        const uint64_t hash = slot.hash;
        StopEventByHash(hash);
        slot.hash = 0;
    }
}

// There is a single pending slot, so a new request replaces the one before, including its loop
// setting.
void WwiseEmitter::SetPendingEvent(uint64_t hash, bool loop) {
    pendingPost = true;
    pendingHash = hash;
    loopPending = loop;
}

void WwiseEmitter::SetPendingEvent(const char* name, bool loop) {
    SetPendingEvent(HashOf(name), loop);
}

void WwiseEmitter::ProcessPendingEvents() {
    if (!pendingPost) return;
    // As long as no client is found the request stays pending, which covers events whose bank
    // comes later. Once found, it is posted a single time; the hash is kept because a looping
    // event needs it again.
    if (const SoundEventClient* client = FindEventClient(pendingHash, 1)) {
        PostEvent(client, false, 1, 0);
        pendingPost = false;
    }
}

void WwiseEmitter::UpdatePendingEvent() {
    // A looping event is requested again when no live instance of it is left. A post the kit
    // refused does not count as playing, so it is retried on the next update.
    if (loopPending && (pendingHash == 0 || !IsEventPlayingByHash(pendingHash))) pendingPost = true;
    ProcessPendingEvents();
}

// Stops a looping event but leaves loopPending and the hash in place, so a later
// UpdatePendingEvent starts the loop again once the old instance is gone.
void WwiseEmitter::ResetPendingAndZones() {
    ResetZoneSearch(this);
    if (loopPending && pendingHash != 0 && IsEventPlayingByHash(pendingHash)) StopEventByHash(pendingHash);
}

// ---- the tracked event and the marker label ---------------------------------------------------

bool WwiseEmitter::HasMarkerLabel() {
    ScopedCriticalSection hold(SoundLock());
    return markerLabel[0] != '\0';
}

// Reading empties the label, which also makes UpdateTrackedEvent return early until another marker
// arrives.
bool WwiseEmitter::TakeMarkerLabel(char (&out)[64]) {
    ScopedCriticalSection hold(SoundLock());
    if (markerLabel[0] == '\0') return false;
    std::memcpy(out, markerLabel, sizeof out);
    markerLabel[0] = '\0';
    return true;
}

// Lines the tracked event up with trackedTarget, using the time in seconds written in the marker's
// label. With label "2.5" and target 1.0, the event is ahead: it seeks to 1500 ms and resumes.
// With target 4.0 it is paused and resumed after 1.5 seconds of frame time.
void WwiseEmitter::UpdateTrackedEvent() {
    ScopedCriticalSection hold(SoundLock());
    if (markerLabel[0] == '\0' || trackedInstance == nullptr) return;
    // Pause state 1 holds the alignment in any case, state 0 unless keepPlayingThroughPause is
    // set. Returning here also freezes the remaining wait.
    if (PauseState(1) == kPausedState) return;
    if (PauseState(0) == kPausedState && !keepPlayingThroughPause) return;
    const EventInstance& tracked = *trackedInstance;
    // A negative label time means the label has not been read since the post, so the seek-or-pause
    // choice is made once and later updates go on to the wait.
    if (trackedLabelTime < 0.0f) {
        trackedLabelTime = std::strtof(markerLabel, nullptr);
        if (trackedTarget <= trackedLabelTime) {
            trackedWait = -1.0f;
            const auto ms = static_cast<int32_t>((trackedLabelTime - trackedTarget) * 1000.0f);
            SeekOnEvent(tracked.eventId, objectId, ms, false, kInvalidPlayingId);
            ResumeTrackedEvent();
        } else {
            trackedWait = trackedTarget - trackedLabelTime;
            ExecuteActionOnEvent(tracked.eventId, kActionPause, objectId, 0, kCurveLinear, tracked.playingId);
        }
        return;
    }
    if (trackedWait <= 0.0f) return;
    // Without the frame-time hook the step is 0 and the wait stands still.
    trackedWait -=
        EmitterNeighboursNow().frameTimeStep != nullptr ? EmitterNeighboursNow().frameTimeStep() : 0.0f;
    if (trackedWait > 0.0f) return;
    ResumeTrackedEvent();
    // trackedLabelTime stays set, so further markers of the same post do not align it again;
    // PostTrackedEvent resets it.
    markerLabel[0] = '\0';
}

// ---- the kit's callback -----------------------------------------------------------------------

void WwiseEmitter::KitCallback(CallbackType type, CallbackInfo* info) {
    if (info == nullptr) return;
    const auto typedHandle = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(info->cookie));
    const auto* event = static_cast<const EventCallbackInfo*>(info);
    ScopedCriticalSection hold(SoundLock());
    // May be null when the emitter is gone. The end-of-event case must still run then, since
    // detached instances outlive their emitter.
    WwiseEmitter* emitter = FromHandle(typedHandle);
    switch (type) {
    case kEndOfEvent: {
        bool removed = false;
        // After a removal the same index is looked at again, because another entry may have moved
        // into it.
        for (uint32_t i = 0; i < DetachedEvents_Count();) {
            const EventInstance e = DetachedEvents_At(i);
            if (e.eventId == event->eventId && e.playingId == event->playingId) {
                DetachedEvents_RemoveAt(i);
                removed = true;
            } else {
                ++i;
            }
        }
        // A detached instance was unlinked from its emitter when it entered the table, so there is
        // nothing left to look for in the list.
        if (removed || emitter == nullptr) return;
        for (EventInstance* i = emitter->sentinel.next; i != &emitter->sentinel;) {
            EventInstance* next = i->next;
            if (i->eventId == event->eventId && i->playingId == event->playingId) {
                // The subtitle registry is told before Unlink, while the pointer still names this
                // instance and not a freed pool entry.
                if (EmitterNeighboursNow().subtitleForget != nullptr)
                    EmitterNeighboursNow().subtitleForget(i);
                emitter->Unlink(i);
            }
            i = next;
        }
        return;
    }
    case kMarker: {
        if (emitter == nullptr) return;
        const char* label = static_cast<const MarkerCallbackInfo*>(info)->label;
        size_t n = 0;
        while (label != nullptr && n < sizeof emitter->markerLabel - 1 && label[n] != '\0') ++n;
        // The label is cut to fit the buffer, leaving room for the terminator; a null label gives
        // an empty one.
        if (n > 0) std::memcpy(emitter->markerLabel, label, n);
        emitter->markerLabel[n] = '\0';
        for (EventInstance* i = emitter->sentinel.next; i != &emitter->sentinel; i = i->next) {
            if (i->eventId != event->eventId) continue;
            // The registry's own lock nests inside SoundLock.
            if (EmitterNeighboursNow().subtitleLabel != nullptr)
                EmitterNeighboursNow().subtitleLabel(i, emitter->markerLabel);
            break;
        }
        return;
    }
    case kDuration: {
        if (emitter == nullptr) return;
        const float ms = static_cast<const DurationCallbackInfo*>(info)->duration;
        // Both ids are compared because a split post shares the event id and differs in its
        // playing id.
        for (EventInstance* i = emitter->sentinel.next; i != &emitter->sentinel; i = i->next)
            if (i->eventId == event->eventId && i->playingId == event->playingId) i->duration = ms;
        return;
    }
    default:
        return;
    }
}

// ---- settings the game asks for ------------------------------------------------------------

void WwiseEmitter::SetSwitch(const char* group, const char* state) {
    const uint32_t g = GetIDFromString(group);
    const uint32_t s = GetIDFromString(state);
    // Nothing is sent if either name gives id 0.
    if (g != 0 && s != 0) soundkit::SetSwitch(g, s, objectId);
}

void WwiseEmitter::SetRTPCByName(const char* name, float value) {
    if (name == nullptr || name[0] == '\0') return;
    SetRTPCValue(name, value, objectId);
}

void WwiseEmitter::SetAuxSends(const AuxSendValue* sends, uint32_t count) {
    // Too many sends reject the whole call; the list is not cut short, and the earlier sends stay.
    if (count > kMaxAuxSends) return;
    SetGameObjectAuxSend(objectId, sends, count);
}

void WwiseEmitter::SetObstructionOcclusion(float obstructionValue, float occlusionValue) {
    if (data != nullptr && data->SendObstructionOcclusionAsRTPC != 0) {
        // The parameters take percentages: an obstruction of 0.25 is sent as 25.
        SetRTPCByName("Obstruction", obstructionValue * 100.0f);
        SetRTPCByName("Occlusion", occlusionValue * 100.0f);
        return;
    }
    SetObjectObstructionAndOcclusion(objectId, 0, obstructionValue, occlusionValue);
}

void WwiseEmitter::SetPlaybackRateMode(uint8_t mode, float value) {
    playbackRate = value;
    playbackRateMode = mode;
    // The parameters go out now and again on the second ServePlaybackRate call: 2 becomes 1, then
    // 0, which sends. A new call restarts the count.
    playbackRateCountdown = 2;
    if (mode <= 1) SendPlaybackRate();
}

void WwiseEmitter::SendPlaybackRate() {
    SetRTPCByName("Playback_Rate_World", 0.5f);
    SetRTPCByName("Playback_Rate", 0.5f);
}

// The rate parameters go out again when the countdown ends.
void WwiseEmitter::ServePlaybackRate() {
    if (playbackRateCountdown == 0 || --playbackRateCountdown != 0) return;
    if (playbackRateMode <= 1) SendPlaybackRate();
}

void WwiseEmitter::SetPlay(bool play) {
    // Written into the record as well, because UpdatePlayState reads Play from it on each update
    // and would otherwise undo the request.
    if (data != nullptr) (void)CreateData(dc::ValueRecordOfByte("Play", play ? 1 : 0));
    if (play && playRequested) wasPlaying = false; // restarts the start sounds
    // Dropping the request stops nothing by itself: UpdatePlayState just notes the change, and
    // sounds already posted play on.
    playRequested = play;
}

void WwiseEmitter::OnHealthChanged(float delta, float health) {
    // The response event is for losses of health after the black screen; the health parameter
    // below goes out for gains too.
    if (delta < 0.0f && BlackScreenEnded() && data != nullptr)
        PostEvent(FindEventClient(HashOf(RecordText(data->ResponseEvent)), 1), false, 1, 0);
    SetHealthRTPC(health);
}

void WwiseEmitter::SetHealthRTPC(float value) {
    if (data == nullptr || data->UseHealthRTPC == 0) return;
    // No override means "Health". An override without a terminator in the record's data becomes
    // null, and SetRTPCByName then ignores it.
    const char* name =
        data->HealthRTPCNameOverride == nullptr ? "Health" : RecordText(data->HealthRTPCNameOverride);
    SetRTPCByName(name, value);
}

void WwiseEmitter::SetPositionOverride(const float value[4]) {
    positionOverride = Float3{value[0], value[1], value[2]};
    overrideActive = true;
}

// ---- the frame ------------------------------------------------------------------------------

void WwiseEmitter::UpdateBlackScreen() {
    // While the black screen lasts, its state is sent on each update; the off state goes out once,
    // and this flag ends the work for good.
    if (blackScreenSent) return;
    if (!BlackScreenEnded()) {
        SetState("Black_Screen", "Black_Screen");
        return;
    }
    SetState("Black_Screen", "Black_Screen_Off_03_Seconds");
    blackScreenSent = true;
}

// Derives the play request from the record and, for emitters tied to an animation, from its rate;
// start events are posted when the request turns on. Filter 1 accepts rates from 0 up and filter 2
// rates from 0 down: with filter 2 and a rate of 1.0 the last request stands. An animation-driven
// emitter also keeps its request at rate 0. With no animation player the record's Play decides.
void WwiseEmitter::UpdatePlayState() {
    if (data != nullptr) {
        const bool play = data->Play != 0;
        const uint8_t filter = data->AnimationDirectionFilter;
        const bool driven = data->AnimationDriven != 0;
        float rate = 0.0f;
        bool hasPlayer = false;
        if (driven || filter != 0) {
            if (EmitterNeighboursNow().animationRate != nullptr)
                hasPlayer = EmitterNeighboursNow().animationRate(owner, &rate);
            else
                SoundSeam(eSoundSeam::kAnimation_PlayerRate);
        }
        if ((!driven && filter == 0) || !hasPlayer)
            playRequested = play;
        else if (driven && rate == 0.0f)
            ; // unchanged
        else if (filter == 0 || (filter == 1 && rate >= 0.0f) || (filter == 2 && rate <= 0.0f))
            playRequested = play;
    }
    // A disarmed breakable emitter leaves before wasPlaying is updated, so its request stays open
    // and is served once disarmed is cleared.
    if (playRequested == wasPlaying || (breakable && disarmed)) return;
    if (playRequested) {
        for (const char* name : startEvents) {
            const uint64_t hash = HashOf(name);
            if (hash == 0) continue;
            if (const SoundEventClient* client = FindEventClient(hash, 1))
                PostEvent(client, false, 1, 0);
            else
                SetPendingEvent(hash, false);
        }
        // Armed for one round: the start events do not play again until something clears this.
        if (breakable) disarmed = true;
    }
    wasPlaying = playRequested;
}

// The order matters: stops come before posts, so auto-stop does not end a sound started in the
// same update, and the play state comes before the pending event, so a start event put on hold is
// tried right away.
void WwiseEmitter::Update() {
    if (!firstUpdateDone) {
        FirstUpdate();
        firstUpdateDone = true;
    }
    UpdateBlackScreen();
    UpdateTrackedEvent();
    CountDownSkipList();
    // Whoever wants an auto-stop emitter to go on must set keptAlive again between updates, since
    // it is cleared below each time.
    if (autoStop && !keptAlive) {
        StopAllEvents();
        autoStop = false;
    }
    keptAlive = false;
    UpdatePlayState();
    UpdatePendingEvent();
    if (BlackScreenEnded()) UpdatePosition();
    const ZoneRecheckWindow window = ZoneRecheck();
    // The zone is searched afresh after a move of more than 0.01, or on this emitter's own frame
    // out of 20 while the recheck window is open. The reset has to come before the search that
    // follows.
    if (moved > 0.01f || (window.open && SoundFrameCounter() % 20 == phase)) ResetZoneSearch(this);
    ContainingZoneSearch(this);
    const bool neverOcclude = data != nullptr && data->NeverOcclude != 0;
    if (!neverOcclude && !breakable) UpdatePathOcclusion(this);
}

} // namespace sound::wwise
