// Lookups, state requests and the map state block.
#include "gameplay/quests/world_map.h"

#include "core/system/debug_output.h"
#include "gameplay/flags/flag_registry.h"

#include <cstring>

namespace {

constexpr uint32_t kRecordHead = 12; // u64 uID, i32 state

// Linear search over the items from first to first + count, cut off at the end of the list, so a
// range that reaches past the list cannot read beyond it. Id 0 means no token, and the first of
// several equal ids wins.
template <class Token>
Token* FindIn(const MapTokenList<Token>& list, uint32_t first, uint32_t count, uint64_t id) {
    if (id == 0) return nullptr;
    for (uint32_t i = first; i < first + count && i < list.count; ++i)
        if (list.items[i].data->uID == id) return &list.items[i];
    return nullptr;
}

// SaveStateSize and LoadState count with this value while SaveState advances by what SaveExtra
// returns, so the two must agree. A region record takes 12 + 8 = 20 bytes, a realm or marker
// record 12.
uint32_t ExtraBytes(int32_t kind) {
    return kind == kTokenKindRegion ? Region::kExtraBytes : 0;
}

/// Whether the token goes into the block: moved off its initial state, or a region carrying
/// summary marks or a power override (these would be lost otherwise).
bool IsSaved(int32_t kind, const MapToken& token) {
    // A negative state is no reason to save a token, though a region can still qualify through its
    // extras below.
    if (token.state >= 0 && token.state != token.data->InitState) return true;
    if (kind != kTokenKindRegion) return false;
    const auto& region = static_cast<const Region&>(token);
    return region.discoveredSummaries != 0 || region.powerLevelOverride != 0;
}

} // namespace

Realm* WorldMapData::FindRealm(uint64_t realmId) const {
    return FindIn(realms, 0, realms.count, realmId);
}

Region* WorldMapData::FindRegion(uint64_t regionId, uint64_t realmId) const {
    if (regionId == 0) return nullptr;
    if (const Realm* realm = FindRealm(realmId))
        return FindIn(regions, uint32_t(realm->firstRegion), uint32_t(realm->regionCount), regionId);
    return FindIn(regions, 0, regions.count, regionId);
}

Marker* WorldMapData::FindMarker(uint64_t markerId, uint64_t regionId, uint64_t realmId) const {
    if (markerId == 0) return nullptr;
    if (const Region* region = FindRegion(regionId, realmId))
        return FindIn(markers, uint32_t(region->firstMarker), uint32_t(region->markerCount), markerId);
    return FindIn(markers, 0, markers.count, markerId);
}

MapToken* WorldMapData::FindToken(int32_t kind, uint64_t id) const {
    switch (kind) {
    case kTokenKindRealm:
        return FindIn(realms, 0, realms.count, id);
    case kTokenKindRegion:
        return FindIn(regions, 0, regions.count, id);
    case kTokenKindMarker:
        return FindIn(markers, 0, markers.count, id);
    default:
        return nullptr;
    }
}

bool WorldMapData::FindRegionIdForWad(uint64_t wadHash, uint64_t* regionId) const {
    // The dictionary is null until a build provides it. On a miss the caller's regionId stays
    // untouched.
    const uint64_t* found = wads != nullptr ? wads->Find(wadHash) : nullptr;
    if (found == nullptr) return false;
    *regionId = *found;
    return true;
}

void WorldMapData::SetTokenState(uint64_t id, int32_t requested, int32_t kind) {
    MapToken* token = FindToken(kind, id);
    // Only the request is stored here. There is one pending slot, so with state 0 a request for 1
    // followed by one for 2 leaves just the 2 for Update.
    if (token != nullptr && requested != token->state) {
        token->pendingFlag = 1;
        token->pendingState = requested;
    }
    // The notification goes out at once, so a receiver that looks up the realm still finds its
    // state from before the request.
    if (kind == kTokenKindRealm && (requested == kDiscovered || requested == kDiscoveredButLocked) &&
        postNotification != nullptr)
        postNotification(id, kRealmNotificationKind);
}

void WorldMapData::Update() {
    for (int32_t kind = 0; kind < kTokenKindCount; ++kind)
        for (uint32_t i = 0; i < CountOf(kind); ++i) {
            MapToken* token = TokenAt(kind, i);
            if (token->pendingFlag != 0 && token->ApplyPendingState()) {
                // The flag is cleared before the handler runs, so a request made from inside
                // OnStateChanged survives for a later Update.
                token->pendingFlag = 0;
                token->OnStateChanged();
            }
        }
    // Comes after the token loop, so a journey that ends in this frame finds the new token states
    // in place.
    FinishFastTravel();
}

// With an empty mask this is true for every token that is not null, while HasAnyFlag is false.
bool WorldMapData::HasFlags(const MapToken* token, uint64_t mask) {
    return token != nullptr && (token->flags & mask) == mask;
}

bool WorldMapData::HasAnyFlag(const MapToken* token, uint64_t mask) {
    return token != nullptr && (token->flags & mask) != 0;
}

uint64_t WorldMapData::FlagMask(const uint64_t* hashes, uint32_t count) const {
    uint64_t mask = 0;
    for (uint32_t i = 0; i < count && registry_ != nullptr; ++i) {
        const int32_t position = registry_->Find(hashes[i]);
        // Position 5 adds the bit 0x20. The remainder keeps the shift below 64, the width of the
        // mask.
        if (position >= 0) mask |= uint64_t(1) << (position % 64);
    }
    return mask;
}

uint32_t WorldMapData::SaveStateSize() const {
    // The three section counts are written even when no token is saved. One region and one marker
    // give 12 + 20 + 12 = 44 bytes.
    uint32_t size = 3 * 4;
    for (int32_t kind = 0; kind < kTokenKindCount; ++kind)
        for (uint32_t i = 0; i < CountOf(kind); ++i)
            if (IsSaved(kind, *TokenAt(kind, i))) size += kRecordHead + ExtraBytes(kind);
    return size;
}

uint32_t WorldMapData::SaveState(uint8_t* out, uint32_t capacity) const {
    const uint32_t size = SaveStateSize();
    // Checked before the first write, so a buffer that is too small is left as it was.
    if (size > capacity) {
        tb::DebugPrintf("WorldMapData: the map state needs %u bytes, the save has room for %u\n", size,
                        capacity);
        return 0;
    }
    uint8_t* at = out;
    for (int32_t kind = 0; kind < kTokenKindCount; ++kind) {
        // The number of saved tokens is known only after the loop, so its place is kept free and
        // filled in at the end of the section.
        uint8_t* countAt = at;
        at += 4;
        uint32_t written = 0;
        for (uint32_t i = 0; i < CountOf(kind); ++i) {
            const MapToken& token = *TokenAt(kind, i);
            if (!IsSaved(kind, token)) continue;
            const uint64_t id = token.data->uID;
            std::memcpy(at, &id, 8);
            std::memcpy(at + 8, &token.state, 4);
            at += kRecordHead;
            at += token.SaveExtra(at, token.data);
            ++written;
        }
        std::memcpy(countAt, &written, 4);
    }
    return uint32_t(at - out);
}

bool WorldMapData::LoadState(const uint8_t* in, uint32_t length) {
    uint32_t at = 0;
    for (int32_t kind = 0; kind < kTokenKindCount; ++kind) {
        bool cut = false;
        // Never wraps below zero, because the count check further down keeps at within length.
        if (length - at < 4) {
            tb::DebugPrintf("WorldMapData: the map state block ends before section %d\n", kind);
            return false;
        }
        uint32_t count;
        std::memcpy(&count, in + at, 4);
        at += 4;
        // Every record of a section has the same size, so an unknown one is skipped whole.
        const uint32_t recordBytes = kRecordHead + ExtraBytes(kind);
        // Dividing the rest avoids a product of count and record size that could overflow. With 50
        // bytes left, two region records of 20 fit.
        const uint32_t fits = (length - at) / recordBytes;
        if (count > fits) {
            tb::DebugPrintf("WorldMapData: section %d of the map state lists %u records, room for %u\n", kind,
                            count, fits);
            // The records that do fit are still loaded, although the call then returns false.
            count = fits;
            cut = true;
        }
        for (uint32_t r = 0; r < count; ++r, at += recordBytes) {
            uint64_t id;
            int32_t saved;
            std::memcpy(&id, in + at, 8);
            std::memcpy(&saved, in + at + 8, 4);
            MapToken* token = id != 0 ? FindToken(kind, id) : nullptr;
            if (token == nullptr) continue;
            // A state that already matches needs no request. Tokens that the block does not list
            // keep their present state and extras.
            if (saved != token->state) {
                token->pendingFlag = 1;
                token->pendingState = saved;
            }
            token->LoadExtra(in + at + kRecordHead);
        }
        // A cut section leaves the rest of the block out of step: stop there.
        if (cut) return false;
    }
    return true;
}
