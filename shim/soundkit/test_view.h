// What tests (and the run report) read of the kit, and the faults they inject. Reads take the
// kit's lock and copy, so they are safe beside the kit's threads.
#pragma once

#include "shim/soundkit/soundkit.h"

#include <string>
#include <vector>

namespace soundkit::test {

/// The kit's calls in order, one word each ("MemoryInit", "StreamMgr::Create", "Init",
/// "MusicEngine::Init", "CreateDevice", "UnregisterAllGameObj", "Term", "DestroyDevice",
/// "StreamMgr::Destroy", "DestroyPool", "MemoryTerm", ...).
std::vector<std::string> CallLog();
void ClearCallLog();

struct Recorded {
    InitSettings init;
    PlatformInitSettings platform;
    StreamMgrSettings stream;
    std::vector<DeviceSettings> devices; // every device created, in order
    uint32_t maxPools = 0;
};
Recorded Settings();

struct Post {
    UniqueId event;
    PlayingId playing;
    uint32_t flags;
};
struct Stop {
    PlayingId playing;
    int32_t ms;
    CurveInterpolation curve;
};
struct Action {
    UniqueId event;
    ActionOnEvent action;
};
struct Seek {
    UniqueId event;
    int32_t ms;
    bool snapToMarker;
    PlayingId playing;
};
struct Parameter {
    RtpcId id;
    float value;
};
struct ObjectLog {
    bool registered = false;
    uint32_t listenerMask = 0;
    std::vector<Post> posts;
    std::vector<Stop> stops;
    std::vector<Seek> seeks;
    std::vector<Action> actions;
    std::vector<Parameter> parameters;
    std::vector<SoundPosition> positions; // the last call's positions
    std::vector<uint32_t> channelMasks;   // the last channel form's masks
    uint32_t positionCalls = 0;
    std::vector<AuxSendValue> auxSends;
    float obstruction = 0.0f, occlusion = 0.0f;
    std::vector<std::pair<uint32_t, uint32_t>> switches;
};
ObjectLog Object(GameObjectId object);
/// Global game-parameter calls as made (also the dropped ones), states and listeners.
ObjectLog Global();
std::vector<std::pair<uint32_t, uint32_t>> States();
SoundPosition Listener(uint32_t listener);
uint32_t PanningRule();

/// Calls naming ids that no loaded bank defines: the kit ignores them.
uint32_t DroppedCalls();
/// Banks the kit holds (loaded and not yet unloaded).
std::vector<BankId> LoadedBanks();
/// Playing instances, and samples mixed since the last Init (kept after Term).
uint32_t PlayingCount();
uint64_t SamplesMixed();
/// The last mixed frame (mono, samples per frame).
std::vector<float> MixBuffer();

/// Bytes live through the program's hooks.
size_t LiveHookBytes();
/// Open-file count as the stream manager sees it (reads in flight).
uint32_t StreamsInFlight();

// Faults.
void RefuseBankLoads(uint32_t count);   // the next `count` LoadBank calls answer kFail
void FailBankCallbacks(uint32_t count); // the next `count` bank callbacks report kFail
void FailBankUnloads(uint32_t count);   // the next `count` unloads report kFail
void RefusePosts(bool refuse);          // PostEvent answers 0
void SetPlayPosition(PlayingId playing, int32_t ms);
void SetOutputChannels(uint32_t count); // 2 or 6, read at Init
/// Waits until the bank thread and render thread are idle.
void Drain();

} // namespace soundkit::test
