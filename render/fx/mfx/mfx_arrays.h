// The material-effect module's frame input: fixed global arrays that game code fills during the
// frame and the "mfxAudioFiltering" and "mfxCollision" jobs consume, the collision arrays'
// snapshots that the collision job reads while the live arrays take new events, the
// audio-filtering parameters by switch id, and the request records. Main thread, except what a
// job reads of its snapshot.
//
//   if (!mfx_OneObjectCollisions().Push(event)) ... dropped (the array is full)
//   mfx_SnapshotCollisions();   // before the collision job is kicked
#pragma once

#include "core/math/vec4.h"

#include <cstddef>
#include <cstdint>

namespace dc {
struct tMFXGlobal;
}
struct WadDataView;

/// A fixed array of trivially copied entries, held from index 0.
template <class Entry, int32_t Capacity> class MfxArray {
public:
    static constexpr int32_t kCapacity = Capacity;
    /// Stores the entry at index Count() and counts it; false, storing nothing, when full (the
    /// caller drops the event: a full array is no fault).
    [[nodiscard]] bool Push(const Entry& entry) {
        if (IsFull()) return false;
        entries_[count_++] = entry;
        return true;
    }
    int32_t Count() const { return count_; }
    bool IsFull() const { return count_ >= Capacity; }
    bool IsEmpty() const { return count_ <= 0; }
    /// Count 0; the entries stay as they are.
    void Clear() { count_ = 0; }
    Entry& At(int32_t index) { return entries_[index]; }
    const Entry& At(int32_t index) const { return entries_[index]; }
    Entry* Begin() { return entries_; }
    const Entry* Begin() const { return entries_; }

protected:
    Entry entries_[Capacity];
    int32_t count_ = 0;
};

/// A collision-event array with its snapshot twin.
template <class Entry, int32_t Capacity> class MfxSnapshotArray : public MfxArray<Entry, Capacity> {
public:
    /// Copies the live entries into the snapshot and sets its count.
    void Snapshot() {
        for (int32_t i = 0; i < this->count_; ++i) snapshot_[i] = this->entries_[i];
        snapshotCount_ = this->count_;
    }
    int32_t SnapshotCount() const { return snapshotCount_; }
    const Entry* SnapshotBegin() const { return snapshot_; }
    const Entry& SnapshotAt(int32_t index) const { return snapshot_[index]; }

private:
    Entry snapshot_[Capacity];
    int32_t snapshotCount_ = 0;
};

struct MfxFilterEntry {
    uint64_t source;
    uint16_t idA;
    uint16_t idB;
    float cooldown; // remaining
};
static_assert(sizeof(MfxFilterEntry) == 16);

struct MfxFilterRequest {
    uint64_t source;
    uint16_t switches[10];
    uint16_t idB;
    uint16_t idA;
};
static_assert(sizeof(MfxFilterRequest) == 32);

struct alignas(16) MfxCollisionEvent {
    Vec4 point;
    uint64_t object;
    uint16_t ids[2];
};
static_assert(sizeof(MfxCollisionEvent) == 32);

struct alignas(16) MfxPairCollisionEvent {
    Vec4 point;
    uint64_t objects[2];
    uint16_t ids[2];
};
static_assert(sizeof(MfxPairCollisionEvent) == 48);

/// The active filter entries, with the audio-filtering job's two extra operations.
class MfxActiveFilters : public MfxArray<MfxFilterEntry, 64> {
public:
    /// Lowers the count and moves the last entry into the freed index (order not kept).
    void RemoveAt(int32_t index);
    /// The first entry with the same source, id B and id A, or -1 (an empty array reads none).
    int32_t Find(const MfxFilterEntry& entry) const;
};

using MfxFilterRequests = MfxArray<MfxFilterRequest, 32>;
using MfxCollisions = MfxSnapshotArray<MfxCollisionEvent, 64>;
using MfxPairCollisions = MfxSnapshotArray<MfxPairCollisionEvent, 64>;

MfxActiveFilters& mfx_ActiveFilters();
MfxFilterRequests& mfx_FilterRequests();
MfxCollisions& mfx_OneObjectCollisions();
MfxPairCollisions& mfx_TwoObjectCollisions();
/// Both collision arrays into their snapshots: taken before the collision job is kicked, and
/// not again until that job has finished.
void mfx_SnapshotCollisions();

// The audio-filtering parameters by switch id: built from "MFX_Global"'s
// "MFXAudioFilteringParameters" (at most kMfxAudioFilterIds; the rest logged and left out, and
// of a repeated id only the first row) with its "DefaultAudioFilteringParameters".

constexpr int32_t kMfxAudioFilterIds = 128;
struct MfxAudioFilter {
    float cooldown;  // per joint
    float threshold; // impulse
};
/// Rebuilds the table from the global data (empty, with a zero default, for null).
void mfx_BuildAudioFilterTable(const dc::tMFXGlobal* global, const WadDataView& view);
/// Sorts the table's first `end` ids ascending, each with its parameters.
void mfx_SortMaterialIds(int32_t end);
/// The parameters of a switch id, or the default pair when the table has no such id.
MfxAudioFilter mfx_FindAudioFilter(int16_t switchId);
int32_t mfx_AudioFilterCount();
/// The sorted position of an id, -1 when absent; the parameters at a position (the default pair
/// for -1).
int32_t mfx_AudioFilterIndex(int16_t switchId);
MfxAudioFilter mfx_AudioFilterAt(int32_t index);

/// A material-effect request (144 bytes). The collision job fills every field; other callers
/// what their effect needs.
struct alignas(16) mfxRequest {
    Vec4 vectors[4];     // position, normal or second point, direction of motion, reference point
    uint64_t source;     // GameObjectId
    uint64_t target;     // GameObjectId
    uint64_t material;   // surface material reference ("MFXMaterialToIndicesMap")
    uint64_t weaponMask; // matched against "MFXWeaponToWeaponTypes"; 0 none
    uint32_t value;      // the collision job: the impulse's float bits
    int16_t joint;       // joint or part index
    uint16_t key;        // compared when an active effect is refreshed
    uint16_t values[4];
    int16_t switches[10]; // 0 empty
    uint8_t unused[12];
};
static_assert(sizeof(mfxRequest) == 144 && offsetof(mfxRequest, source) == 64 &&
              offsetof(mfxRequest, key) == 102 && offsetof(mfxRequest, switches) == 112);
struct alignas(16) mfxTimedRequest {
    mfxRequest request;
    uint8_t kind;
    uint64_t word;
    uint32_t times[4];
};
void mfxRequest_Copy(mfxRequest* destination, const mfxRequest& source);
void mfxTimedRequest_Copy(mfxTimedRequest* destination, const mfxTimedRequest& source);
