// Lifecycle syncs (16): an animation runs from one lifecycle state of a scripted object (a
// door, a lever, a winch) to the next and stops there (play flag 0x100). The states are the key
// times of the object's lifecycle script client or the values of a "<name>._lifecycle" float
// track of its animation. A run posts event 10092 with the frame it will stop at when it
// starts and 10084 with the frame it stopped at; the game module's update steps the runs (step
// 9), its reset clears them, a package's purge drops its entries. Main thread.
#pragma once

#include <cstdint>

class anmClient;
class wadContext;
struct WadMemoryRange;

constexpr int32_t kLifecycleSyncCount = 16;
/// Key times a run looks at, at most.
constexpr int32_t kLifecycleMaxKeys = 12;
constexpr int32_t kLifecycleStartEvent = 10092;
constexpr int32_t kLifecycleEndEvent = 10084;
/// The ready flag LifecycleSync_MarkTrack sets on a lifecycle script client.
constexpr uint32_t kLifecycleReadyFlag = 0x400;

struct LifecycleSync {
    anmClient* key; // the client
    wadContext* owner;
    const float* keyTimes; // {step length, key times...} of the script client, or null
    int32_t keyFloats;     // floats in that block
    float stopTime;
    int32_t trackJoint; // float channel of the track, -1 none
    float startValue;
};

/// The client's run, new or again: its direction in *reverse (in: the play's, out: the run's)
/// and event 10092. Null when the table is full (logged once).
LifecycleSync* LifecycleSync_Start(anmClient* client, bool* reverse);
void LifecycleSync_RemoveForClient(anmClient* client);
LifecycleSync* LifecycleSync_First();
LifecycleSync* LifecycleSync_Next(LifecycleSync* entry);
LifecycleSync* LifecycleSync_Remove(LifecycleSync* entry);
int32_t LifecycleSync_Count();
void LifecycleSync_ClearAll();
/// Each run: over at the clip's end in its direction, at its stop time or when its track
/// changes value; then the client goes inactive, event 10084, the entry freed.
void LifecycleSyncs_Update();
void LifecycleSyncs_Purge(const WadMemoryRange& range);
/// The update routine that marks a script client as the lifecycle one: sets the ready flag
/// in *clientFlags and answers 1024.
uint32_t LifecycleSync_MarkTrack(uint32_t* clientFlags);
/// The float-channel value of the run's track now (0 without one).
float LifecycleSync_TrackValue(anmClient* client, int32_t trackJoint);
/// The track's channel: FNV-1 of "<name without its first two characters>._lifecycle" in the
/// joint dictionary of the client's first data animator, else "zerojoint._lifecycle"; -1
/// without a dictionary.
int32_t LifecycleSync_FindTrack(anmClient* client);
