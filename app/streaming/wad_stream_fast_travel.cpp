/*
 * Turns a fast-travel destination into the list of packages the streamer is to want, and reports
 * when those packages are ready. A destination id is looked up in a table handed in from outside;
 * the record's package names then join the player's own package in a fixed-size list, which goes
 * to the streamer in one call. Afterwards the wanted levels are polled by their flags. The world
 * map reaches these steps through function pointers in its host table, so the install call has to
 * come before a journey uses them.
 */
#include "app/streaming/fast_travel.h"

#include "app/boot/server_creation.h"
#include "app/seams.h"
#include "app/streaming/detail/wad_stream_state.h"
#include "app/streaming/wad_stream_neighbours.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "gameplay/quests/map_content_names.h"
#include "gameplay/quests/world_map.h"
#include "render/streaming/travel_prestream.h"
#include "resources/wad_context.h"

#include <strings.h>

namespace {

constinit const FastTravelStreamRecord* g_records = nullptr;
constinit uint32_t g_recordCount = 0;

// Holds borrowed pointers, so the names must stay alive until the list has been handed over. Add
// does not look for duplicates; a caller that cares asks Has first.
struct WantedNames {
    const char* names[kWadWantedListCapacity];
    int32_t count = 0;
    bool dropped = false;

    bool Has(const char* name) const {
        for (int32_t i = 0; i < count; ++i)
            if (strncasecmp(names[i], name, kWadLevelNameSize) == 0) return true;
        return false;
    }
    void Add(const char* name) {
        if (count < kWadWantedListCapacity) {
            names[count++] = name;
        } else if (!dropped) {
            // Set on the first name that does not fit, so a long list logs one message and not one
            // for each lost name.
            dropped = true;
            WadStream_Log("FastTravel: more than %d wanted packages; '%.40s' and later ones are dropped",
                          kWadWantedListCapacity, name);
        }
    }
};

bool PlayerInLevelNamed(const char* name) {
    return FastTravel_IsPlayerInLevel(StringHash64NoCase(name));
}

bool GamePaused() {
    return svrPaused != 0;
}

} // namespace

// Pointer and count are cleared together: a null table gets count 0 and a count of 0 drops the
// pointer, so the lookup loop cannot index a null table. The records are not copied and must
// outlive their use here.
void FastTravel_SetStreamTable(const FastTravelStreamRecord* records, uint32_t count) {
    g_records = count != 0 ? records : nullptr;
    g_recordCount = records != nullptr ? count : 0;
}

const FastTravelStreamRecord* FastTravel_FindStreamRecord(uint64_t destinationId) {
    if (g_recordCount == 0) Seam(eSeam::kFastTravel_StreamTable);
    for (uint32_t i = 0; i < g_recordCount; ++i)
        if (g_records[i].destinationId == destinationId) return &g_records[i];
    return nullptr;
}

// The hash must come from StringHash64NoCase, as the player's package name is hashed the same way.
// Without a player package the answer is false.
bool FastTravel_IsPlayerInLevel(uint64_t levelHash) {
    const wadContext* player = WadNeighbour_PlayerPackage();
    return player != nullptr && StringHash64NoCase(player->name) == levelHash;
}

bool FastTravel_IsAtHub() {
    return PlayerInLevelNamed(MapContent_Names().fastTravelHub);
}

bool FastTravel_IsInTempleInterior() {
    return PlayerInLevelNamed(MapContent_Names().templeInterior);
}

bool FastTravel_IsRealmSoundWad(uint64_t packageHash) {
    for (const char* name : MapContent_Names().realmSoundPackages)
        if (StringHash64NoCase(name) == packageHash) return true;
    return false;
}

// Order matters because Add drops what comes last: the player's package goes in first, then the
// record's packages, then levels that are merely still active. A null record skips the middle
// part.
void FastTravel_StreamDestination(const FastTravelStreamRecord* record) {
    WantedNames wanted;
    wadContext* player = WadNeighbour_PlayerPackage();
    if (player != nullptr) wanted.Add(player->name);
    const char* first = player != nullptr ? player->name : nullptr;
    for (uint32_t i = 0; record != nullptr && i < record->packageCount; ++i) {
        const char* name = record->packages[i];
        if (name == nullptr || name[0] == '\0') continue;
        // The player's package is already at the head. With the player in A and a record of A and
        // B, the list becomes A, B.
        if (first == nullptr || strncasecmp(name, first, kWadLevelNameSize) != 0) wanted.Add(name);
    }
    // Away from the hub and the temple interior, active levels stay wanted through the journey,
    // except realm sound packages. From those two places they are left out.
    if (!FastTravel_IsAtHub() && !FastTravel_IsInTempleInterior()) {
        for (WadLevelSlot* slot = WadStream_FirstSlot(); slot != nullptr; slot = WadStream_NextSlot(slot)) {
            const WadLevelRecord* level = WadStream_SlotRecord(slot);
            if (slot->context == nullptr || level == nullptr || (level->flags & kWadLevelActive) == 0) continue;
            if (FastTravel_IsRealmSoundWad(StringHash64NoCase(level->name)) || wanted.Has(level->name)) continue;
            wanted.Add(level->name);
        }
    }
    // Applied now, not at the next streaming update: the journey's wait looks at the wanted
    // marks this same frame.
    svrImmediateScope immediate;
    WadStream_SetWantedWithGroups(player, wanted.count, wanted.names);
}

// One wanted level that is not initialised ends the scan, so the finale is reported only when
// everything else wanted is ready too. With the finale initialised and another wanted level still
// loading, the result is kWantedNotReady.
int32_t FastTravel_WantedLevels() {
    const uint64_t finale = StringHash64NoCase(MapContent_Names().finaleWorldTravel);
    bool finaleWanted = false;
    for (WadLevelRecord* r = WadStream_FirstLevel(); r != nullptr; r = WadStream_NextLevel(r)) {
        // A package that failed to load will not be built: it does not hold the journey up.
        if ((r->flags & kWadLevelWanted) == 0 || (r->flags & kWadLevelLoadFailed) != 0) continue;
        if ((r->flags & kWadLevelInitialised) == 0) return FastTravelHost::kWantedNotReady;
        if (StringHash64NoCase(r->name) == finale) finaleWanted = true;
    }
    return finaleWanted ? FastTravelHost::kWantedReadyWithFinale : FastTravelHost::kWantedReady;
}

void FastTravel_InstallHost() {
    FastTravelHost& host = WorldMapData::Instance().fastTravelHost;
    host.findRecord = &FastTravel_FindStreamRecord;
    host.streamDestination = &FastTravel_StreamDestination;
    host.inTempleInterior = &FastTravel_IsInTempleInterior;
    host.wantedLevels = &FastTravel_WantedLevels;
    host.paused = &GamePaused;
    host.preStream = &renTravelPreStreamBegin;
    host.resetPreStream = &renTravelPreStreamReset;
}
