/*
 * Requests travel as numbers through g_ring into g_requested, and UpdatePauseSoundState turns them
 * into event posts, one step of the transition at a time. The kinds share g_wait, g_eventFinished,
 * g_catchUpMs and the voice snapshot, and UpdatePauseSounds stops at the first kind that reports a
 * transition. Entering takes the snapshot before it posts, since the enter event's end callback
 * measures the voice lines against it and stores their advance. Leaving counts that advance down
 * in real time before it posts the exit event.
 */
#include "sound/pause_sounds.h"

#include "core/system/debug_output.h"
#include "core/system/timer.h"
#include "core/text/ring_buffer.h"
#include "core/text/string_hash.h"
#include "shim/soundkit/soundkit.h"
#include "sound/banks.h"
#include "sound/emitter.h"
#include "sound/global_controls.h"
#include "sound/sound_seams.h"
#include "sound/sound_server.h"

#include <atomic>

namespace sound::wwise {
namespace {

using namespace soundkit;

struct PauseKindEvents {
    const char* enter;
    const char* exit;
};
// Rows are indexed by kind: menu, system, photo. Photo mode posts the same two events as the menu
// but adds the Photo_Mode state and no ambience loop.
constexpr PauseKindEvents kKindEvents[kPauseKinds] = {
    {"SND_UX_Pause_Menu_Enter", "SND_UX_Pause_Menu_Exit"},
    {"SND_Utility_System_Pause_Enter", "SND_Utility_System_Pause_Exit"},
    {"SND_UX_Pause_Menu_Enter", "SND_UX_Pause_Menu_Exit"},
};
constexpr const char* kMenuAmbience = "SND_UX_Pause_Menu_Overall_Ambient_LP";
// The pause posts go to the kit's game object 0, registered on first use.
constexpr GameObjectId kPauseObject = 0;

PauseSoundNeighbours g_pauseNeighbours;
uint8_t g_ringData[kPauseCommandRingBytes];
RingBuffer g_ring = {kPauseCommandRingBytes, {0}, {0}, {0}, g_ringData};
sysSpinLock g_ringWriters;
std::atomic<uint32_t> g_requested[kPauseKinds] = {};
ePauseSoundState g_state[kPauseKinds] = {};
int64_t g_wait = 0; // frames in kPauseEnterDelay, then the last counter reading in kPauseLeaving
// 1 once the awaited event has ended or there is nothing to wait for; kPauseEntering and
// kPauseExiting hold while it is 0.
std::atomic<uint32_t> g_eventFinished{0};
std::atomic<float> g_catchUpMs{0.0f}; // written by the enter event's callback (kit thread)
bool g_roundingToggle = false;
VoiceInstance g_snapshot[kVoiceSnapshotSlots] = {};
// -1 marks a slot that is empty or whose position could not be read; VoiceCatchUpNow skips both.
float g_snapshotMs[kVoiceSnapshotSlots] = {};

bool WritePauseCommand(uint32_t command) {
    return RingBuffer_WriteShared(g_ringData, &g_ring, &g_ringWriters, &command, sizeof command);
}

void CopyVoiceSlots(VoiceInstance (&out)[kVoiceSnapshotSlots]) {
    for (VoiceInstance& v : out) v = {};
    if (g_pauseNeighbours.voiceSlots == nullptr) {
        SoundSeam(eSoundSeam::kVoiceOver_Registry);
        return;
    }
    g_pauseNeighbours.voiceSlots(out);
}

float VoicePlayPositionMs(uint32_t playingId) {
    int32_t ms = 0;
    // Failure gives -1 because 0 ms is a valid position at the start of a line.
    if (playingId == 0 || GetSourcePlayPosition(playingId, &ms, true) != kSuccess) return -1.0f;
    return static_cast<float>(ms);
}

// The largest positive advance of the snapshot's lines that still play; 0 for none.
float VoiceCatchUpNow() {
    VoiceInstance now[kVoiceSnapshotSlots];
    CopyVoiceSlots(now);
    float best = 0.0f;
    for (const VoiceInstance& v : now) {
        if (v.instance == nullptr) continue;
        for (uint32_t i = 0; i < kVoiceSnapshotSlots; ++i) {
            // Lines are matched by instance, not by slot, because SnapshotVoicePositions packs
            // them. With 1200 and 500 ms in the snapshot and 1450 and 560 ms now, the advances are
            // 250 and 60, so the result is 250.
            if (g_snapshot[i].instance != v.instance || g_snapshotMs[i] < 0.0f) continue;
            const float position = VoicePlayPositionMs(v.playingId);
            if (position >= 0.0f && position - g_snapshotMs[i] > best) best = position - g_snapshotMs[i];
        }
    }
    return best;
}

void OnPauseEnterEventEnd(CallbackType type, CallbackInfo*) {
    if ((type & kEndOfEvent) == 0) return;
    g_eventFinished.exchange(1, std::memory_order_acq_rel);
    g_catchUpMs.store(VoiceCatchUpNow(), std::memory_order_release);
}

void OnPauseExitEventEnd(CallbackType type, CallbackInfo*) {
    if ((type & kEndOfEvent) != 0) g_eventFinished.exchange(1, std::memory_order_acq_rel);
}

// A post the kit refuses never ends: the machine would wait for it forever.
void PostAwaitingEnd(const SoundEventClient* event, EventCallback callback) {
    (void)RegisterGameObj(kPauseObject, "pause sounds", 3);
    // Cleared before the post, because the end can be reported on the kit's thread before
    // PostEvent returns; clearing afterwards would wipe out that report.
    g_eventFinished.exchange(0, std::memory_order_acq_rel);
    if (PostEvent(event->kitEvent, kPauseObject, kEndOfEvent, callback, &g_eventFinished) ==
        kInvalidPlayingId) {
        tb::DebugPrintf("sound: pause event %s refused by the kit\n",
                        event->name != nullptr ? event->name : "?");
        g_eventFinished.exchange(1, std::memory_order_acq_rel);
    }
}

void SetPhotoModeState(const char* state) {
    const uint32_t group = GetIDFromString("Photo_Mode");
    const uint32_t value = GetIDFromString(state);
    if (group != 0 && value != 0) (void)SetState(group, value);
}

const SoundEventClient* FindPauseEvent(const char* name, int32_t kind) {
    return FindEventClient(StringHash64NoCase(name), kind);
}

bool PauseCinematicMode() {
    return CinematicModeOn();
}

} // namespace

void SetPauseSoundNeighbours(const PauseSoundNeighbours& neighbours) {
    g_pauseNeighbours = neighbours;
}

bool RequestPauseSoundEnter(uint32_t kind) {
    return kind < kPauseKinds && WritePauseCommand(kind + 1);
}

bool RequestPauseSoundLeave(uint32_t kind) {
    return kind < kPauseKinds && WritePauseCommand(kind + 4);
}

void ReadPauseCommand() {
    uint32_t command = 0, length = 0;
    if (!RingBuffer_Read(g_ringData, &g_ring, &command, sizeof command, &length)) return;
    // The command has been copied out by now, so its space can go. Releasing before the length
    // check keeps a record of the wrong size from blocking the ones behind it.
    RingBuffer_Release(g_ringData, &g_ring);
    if (length != sizeof command) return;
    if (command >= 1 && command <= 3)
        g_requested[command - 1].store(kPauseRequested, std::memory_order_release);
    else if (command >= 4 && command <= 6)
        g_requested[command - 4].store(0, std::memory_order_release);
}

bool UpdatePauseSoundState(uint32_t kind) {
    if (kind >= kPauseKinds) return false;
    const bool requested = g_requested[kind].load(std::memory_order_acquire) == kPauseRequested;
    switch (g_state[kind]) {
    case kPauseIdle:
        if (!requested) return false;
        g_wait = 0;
        g_state[kind] = kPauseEnterDelay;
        return true;
    case kPauseEnterDelay:
        // Outside cinematics the first update after the request was seen counts to 1 and waits,
        // and the second counts to 2 and posts. In cinematic mode the limit is 0, so the first one
        // posts. A request withdrawn meanwhile does not cancel the entry; it is noticed in
        // kPaused.
        if (++g_wait < (PauseCinematicMode() ? 0 : 2)) return true;
        SnapshotVoicePositions();
        PostPauseEnterSounds(kind);
        g_state[kind] = kPauseEntering;
        return true;
    case kPauseEntering:
        if (g_eventFinished.load(std::memory_order_acquire) == 0) return true;
        g_state[kind] = kPaused;
        return false;
    case kPaused:
        if (requested) return false;
        // Counting starts now, and falling through makes the first elapsed time close to 0, so the
        // time spent paused is not taken off the catch-up.
        g_wait = Timer_GetTicks();
        g_state[kind] = kPauseLeaving;
        [[fallthrough]];
    case kPauseLeaving: {
        const int64_t now = Timer_GetTicks();
        const float elapsed = Timer_ElapsedMs(now, g_wait);
        g_wait = now;
        const float catchUp = g_catchUpMs.load(std::memory_order_acquire) - elapsed;
        g_catchUpMs.store(catchUp, std::memory_order_release);
        // With the toggle clear, the wait ends once the remainder is more than half an update
        // below zero; with it set, once at most half an update is left. For 20 ms and 16 ms
        // updates the remainder runs 20, 4, -12: the clear toggle waits at 4 (>= -8) and posts at
        // -12, the set one posts at 4 (not > 8). Flipping it after an exit post evens out the
        // rounding to whole updates.
        const bool waiting = g_roundingToggle ? catchUp > 0.5f * elapsed : catchUp >= -0.5f * elapsed;
        if (waiting) return true;
        PostPauseExitSounds(kind);
        g_state[kind] = kPauseExiting;
        g_roundingToggle = !g_roundingToggle;
        return true;
    }
    case kPauseExiting:
        if (g_eventFinished.load(std::memory_order_acquire) == 0) return true;
        g_state[kind] = kPauseIdle;
        return false;
    }
    return false;
}

void UpdatePauseSounds() {
    ReadPauseCommand();
    // The calls advance their kinds, so the && sets their order and also freezes the later kinds
    // while an earlier one is in transition.
    if (!UpdatePauseSoundState(kPauseKindPhoto) && !UpdatePauseSoundState(kPauseKindMenu))
        (void)UpdatePauseSoundState(kPauseKindSystem);
    // The emitters' tracked events read the menu's and the system pause's states.
    SetPauseStates(static_cast<uint8_t>(g_state[kPauseKindMenu]),
                   static_cast<uint8_t>(g_state[kPauseKindSystem]));
}

bool IsPauseMenuSoundActive() {
    return g_state[kPauseKindMenu] == kPaused;
}
bool IsSystemPauseSoundActive() {
    return g_state[kPauseKindSystem] == kPaused;
}
bool IsAnyPauseSoundActive() {
    return IsPauseMenuSoundActive() || IsSystemPauseSoundActive();
}

void PostPauseEnterSounds(uint32_t kind) {
    if (kind >= kPauseKinds) return;
    const SoundEventClient* event = FindPauseEvent(kKindEvents[kind].enter, 1);
    const SoundEventClient* ambience =
        kind == kPauseKindMenu ? FindEventClient(StringHash64NoCase(kMenuAmbience), 1) : nullptr;
    // Without the event, or while the load screen check holds, nothing is posted, Photo_Mode is
    // not turned on, and the flag set at the end lets the machine go on at its next update.
    if (event != nullptr && !CineSkipLoadScreenActive()) {
        PostAwaitingEnd(event, &OnPauseEnterEventEnd);
        if (ambience != nullptr) (void)PostEvent(ambience->kitEvent, kPauseObject);
        if (kind == kPauseKindPhoto) {
            SetPhotoModeState("On");
            return; // the callback sets the flag
        }
    }
    // The pause menu and the system pause do not wait for their enter sounds.
    g_eventFinished.exchange(1, std::memory_order_acq_rel);
}

void PostPauseExitSounds(uint32_t kind) {
    if (kind >= kPauseKinds) return;
    const SoundEventClient* event = FindPauseEvent(kKindEvents[kind].exit, 1);
    const SoundEventClient* stop =
        kind == kPauseKindMenu ? FindEventClient(StringHash64NoCase(kMenuAmbience), 2) : nullptr;
    if (event == nullptr) {
        g_eventFinished.exchange(1, std::memory_order_acq_rel);
        return;
    }
    // Unlike the menu and system enter events, the exit event is waited for whatever the kind:
    // kPauseExiting lasts until its end callback or a refused post sets the flag.
    PostAwaitingEnd(event, &OnPauseExitEventEnd);
    if (stop != nullptr) (void)PostEvent(stop->kitEvent, kPauseObject);
    if (kind == kPauseKindPhoto) SetPhotoModeState("Off");
}

void SnapshotVoicePositions() {
    VoiceInstance copied[kVoiceSnapshotSlots];
    CopyVoiceSlots(copied);
    uint32_t n = 0;
    // Occupied slots are packed to the front: empty, A, empty, B becomes A, B and the rest empty.
    for (const VoiceInstance& v : copied)
        if (v.instance != nullptr) g_snapshot[n++] = v;
    for (uint32_t i = n; i < kVoiceSnapshotSlots; ++i) g_snapshot[i] = {};
    for (uint32_t i = 0; i < kVoiceSnapshotSlots; ++i)
        g_snapshotMs[i] =
            g_snapshot[i].instance != nullptr ? VoicePlayPositionMs(g_snapshot[i].playingId) : -1.0f;
}

float GetVoiceCatchUp() {
    return VoiceCatchUpNow();
}

ePauseSoundState PauseSoundState(uint32_t kind) {
    return kind < kPauseKinds ? g_state[kind] : kPauseIdle;
}
uint32_t PauseSoundRequested(uint32_t kind) {
    return kind < kPauseKinds ? g_requested[kind].load(std::memory_order_acquire) : 0;
}
float PauseVoiceCatchUp() {
    return g_catchUpMs.load(std::memory_order_acquire);
}

// Queued commands and all progress are dropped, but the neighbours stay set.
void ResetPauseSounds() {
    RingBuffer_InitCapacity(&g_ring, kPauseCommandRingBytes);
    for (uint32_t kind = 0; kind < kPauseKinds; ++kind) {
        g_requested[kind].store(0, std::memory_order_release);
        g_state[kind] = kPauseIdle;
    }
    g_wait = 0;
    g_eventFinished.store(0);
    g_catchUpMs.store(0.0f);
    g_roundingToggle = false;
    for (uint32_t i = 0; i < kVoiceSnapshotSlots; ++i) {
        g_snapshot[i] = {};
        g_snapshotMs[i] = -1.0f;
    }
}

} // namespace sound::wwise
