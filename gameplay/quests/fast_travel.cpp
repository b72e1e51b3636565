// Fast travel between map markers: a script chooses a marker, the next frame's pre-update hands
// the destination's packages to level streaming, and once they are in (and the arrival point is
// streamed around, for a real journey) the script that asked is called back.
#include "gameplay/quests/world_map.h"

bool WorldMapData::ChooseFastTravelDestination(uint64_t markerId, const LuaCallbackTarget& target) {
    const Marker* marker = FindMarker(markerId, 0, 0);
    const FastTravelStreamRecord* record = marker != nullptr && fastTravelHost.findRecord != nullptr
                                               ? fastTravelHost.findRecord(marker->Record()->FastTravel)
                                               : nullptr;
    if (record != nullptr) {
        fastTravel_.callback.Set(target, kFastTravelCallback);
        fastTravel_.destination = record;
        for (int i = 0; i < 4; ++i) fastTravel_.position[i] = marker->Coordinates[i];
        fastTravel_.flags |= FastTravelState::kChosen;
    }
    return (fastTravel_.flags & FastTravelState::kChosen) != 0;
}

void WorldMapData::RestartFastTravel(const LuaCallbackTarget& target) {
    fastTravel_.callback.Set(target, kFastTravelCallback);
    fastTravel_.flags |= FastTravelState::kTravelling;
}

bool WorldMapData::IsBusyLoadingFastTravel() const {
    return (fastTravel_.flags & (FastTravelState::kChosen | FastTravelState::kTravelling)) != 0;
}

void WorldMapData::BeginFastTravel() {
    if ((fastTravel_.flags & FastTravelState::kChosen) == 0) return;
    if (fastTravelHost.streamDestination != nullptr) fastTravelHost.streamDestination(fastTravel_.destination);
    fastTravel_.flags |= FastTravelState::kTravelling;
    fastTravel_.destination = nullptr;
    fastTravel_.flags &= ~FastTravelState::kChosen;
    // Inside the temple interior the arrival point is not pre-streamed.
    const bool temple = fastTravelHost.inTempleInterior != nullptr && fastTravelHost.inTempleInterior();
    if (temple)
        fastTravel_.flags &= ~FastTravelState::kPreStream;
    else
        fastTravel_.flags |= FastTravelState::kPreStream;
}

void WorldMapData::FinishFastTravel() {
    if ((fastTravel_.flags & FastTravelState::kTravelling) == 0) return;
    const FastTravelHost& host = fastTravelHost;
    if (host.paused != nullptr && host.paused()) return;
    const int32_t wanted = host.wantedLevels != nullptr ? host.wantedLevels() : FastTravelHost::kWantedReady;
    if (wanted == FastTravelHost::kWantedNotReady) return;
    if ((fastTravel_.flags & FastTravelState::kPreStream) != 0) {
        const uint32_t limit =
            wanted == FastTravelHost::kWantedReadyWithFinale ? kPreStreamFinaleTimeLimitMs : kPreStreamTimeLimitMs;
        if (host.preStream != nullptr && !host.preStream(fastTravel_.position, limit)) return;
        if (host.resetPreStream != nullptr) host.resetPreStream();
    }
    // Cleared after the call: a callback that chooses again starts a new journey next frame.
    const LuaCallbackDescriptor callback = fastTravel_.callback;
    fastTravel_.flags &= ~(FastTravelState::kTravelling | FastTravelState::kPreStream);
    fastTravel_.callback.target.kind = LuaCallbackTarget::kNone;
    callback.Invoke();
}
