// The compass: one program-wide CompassSystem holding the shown markers, the two element pools,
// the pending and committed flag sets, the proximity marker, the history ring, the guidance
// graph (compass_graph.h) and the per-frame display values (compass_update.h). Everything is
// preallocated here; nothing is allocated after start-up. Main thread.
//
//   CompassSystem& compass = CompassSystem::Instance();
//   compass.ShowMarker(StringHash64NoCase("Marker_Shrine"), iconClassId);
//   compass.CommitFlags();                 // once per frame: readers see the change now
//   bool shown = compass.IsMarkerFlagSet(id);
//
// Other names for this state: CompassState_Setup is Construct, StatePair::CommitFrame is
// CommitFlags, and the write copy and read copy of the progression variables "haveCompass",
// "compassEnabled" and "designerForcedVisibility" are the pending and committed flags.
#pragma once

#include "framework/containers/fixed_dictionary.h"

#include <cstddef>
#include <cstdint>

class goGameObject;

constexpr uint32_t kCompassNodeSlots = 2926;
constexpr uint32_t kCompassNeighbourCapacity = 16384;
constexpr uint32_t kCompassRadiusSlots = 732;
constexpr uint32_t kCompassVariantSlots = 12;
constexpr uint32_t kCompassVariantIds = 10;
constexpr uint32_t kCompassClosedSlots = 275;
/// The save block counts closed ids in one byte.
constexpr uint32_t kCompassClosedMax = 255;
constexpr uint32_t kCompassActiveWadSlots = 92;
constexpr uint32_t kCompassMarkerSlots = 15;
constexpr uint32_t kCompassPoolSlots = 6;
/// Markers of one kind shown at once.
constexpr int32_t kCompassMarkersPerKind = 6;
constexpr uint32_t kCompassFlagSlots = 18;
constexpr uint32_t kCompassPathCapacity = 256;
/// Slot 0 stays empty: 2,047 entries.
constexpr uint32_t kCompassHeapSlots = 2048;
constexpr uint32_t kCompassBiasSlots = 12;
/// Old path nodes that bias a new search.
constexpr int32_t kCompassBiasNodes = 8;
constexpr uint32_t kCompassRingRecords = 4;
constexpr uint32_t kCompassRingRecordBytes = 64;
constexpr uint32_t kCompassInsideRadiusSlots = 732;

constexpr uint32_t kCompassBlockHeaderBytes = 32;
constexpr uint32_t kCompassBlockMarkerBytes = 48;
constexpr uint8_t kCompassBlockFormat = 1;
/// 32 + 12 markers × 48 + 255 closed ids × 8 + 4 ring records × 64.
constexpr uint32_t kCompassBlockMaxBytes = 3048;

/// Marker kinds (icon classes): main quest, side quest, neither.
enum eCompassMarkerKind : int32_t { kCompassKindMain = 0, kCompassKindSide = 1, kCompassKindOther = 3 };

/// CompassSystem::flags.
enum eCompassFlags : uint8_t {
    kCompassGraphBuilt = 1 << 0,
    kCompassHudCreated = 1 << 1,
    kCompassInitialised = 1 << 2,
    kCompassShown = 1 << 3,
    kCompassAllHidden = 1 << 4,
    kCompassOpenAreaTest = 1 << 5,
    kCompassWarped = 1 << 6, // the player was warped: the path search starts over
    kCompassRelocate = 1 << 7,
};

/// CompassMarker::flags.
enum eCompassMarkerFlags : uint8_t {
    kCompassMarkerVisible = 1 << 0,
    kCompassMarkerRefresh = 1 << 1,
    kCompassMarkerNew = 1 << 2,
    kCompassMarkerExtraIsUp = 1 << 3,
    kCompassMarkerSkipFirst = 1 << 4,
};

/// A typed value of the flag sets; only booleans are used.
struct CompassFlagValue {
    uint8_t payload[16];
    uint8_t type;
    uint8_t reserved[7];
};
static_assert(sizeof(CompassFlagValue) == 24);
constexpr uint8_t kCompassValueBoolean = 5;

using CompassFlags = FixedDictionary<uint64_t, CompassFlagValue>;

struct CompassPoolSlot {
    goGameObject* object = nullptr;
    uint8_t inUse = 0;
};

struct CompassMarker {
    uint64_t path[kCompassPathCapacity];
    int32_t pathLength; // 0: no path
    float display[4];
    float guide[4];
    uint64_t id;
    goGameObject* icon;
    CompassPoolSlot* slot;
    goGameObject* extra;
    uint64_t iconClass;
    int32_t kind;
    float hud[2];
    uint8_t flags;
};

/// Node kinds of the guidance graph.
enum eCompassNodeKind : uint8_t {
    kCompassNodeMarker = 0,
    kCompassNodeGround = 1,
    kCompassNodeWater = 2,
    kCompassNodeGateway = 3,
    kCompassNodeOther = 5,
};

struct CompassNode {
    float position[4];
    uint64_t wadHash;
    uint64_t realmId;
    float advanceRadiusMultiplier;
    float overrideFuzzRadius; // negative: the settings' FuzzRadius
    float proximityRadiusSq;
    uint16_t firstNeighbour;
    uint16_t neighbourCount;
    uint8_t kind;
    uint8_t alwaysActive;
};

struct CompassVariant {
    uint64_t ids[kCompassVariantIds];
};
static_assert(sizeof(CompassVariant) == 80);

/// A node's search record: its parent (by node slot; kCompassNoSlot for the start) and its
/// cost from the start.
struct CompassCameFrom {
    uint32_t parent;
    float g;
};
constexpr uint32_t kCompassNoSlot = ~0u;
/// The key-0 node's slot index beside the table's.
constexpr uint32_t kCompassZeroSlot = kCompassNodeSlots;

struct CompassHeapEntry {
    uint64_t node;
    float f;
    uint32_t slot;
};

/// The search workspace: came-from records, open list, cost bias. Records are kept per node
/// slot and marked with the search's number, so a search clears nothing.
struct CompassPathSearch {
    /// Writes the path start first; its length, -1 when the goal is not reached, -2 when the
    /// path does not fit `capacity`.
    int32_t Run(uint64_t* out, int32_t capacity, uint64_t start, uint64_t goal);

    CompassCameFrom cameFrom[kCompassNodeSlots + 1];
    uint32_t visited[kCompassNodeSlots + 1] = {}; // the number of the search that recorded the slot
    uint32_t searchNumber = 0;
    CompassHeapEntry heap[kCompassHeapSlots];
    uint32_t heapCount = 0; // entries in heap[1..]
    uint16_t usable[kCompassNeighbourCapacity];
    FixedDictionaryStorage<uint64_t, float, kCompassBiasSlots> bias;
    int32_t lastLength = 0;

    // The open list, exposed for its tie rules.
    bool Push(uint64_t node, float f, uint32_t slot = 0);
    bool Pop(CompassHeapEntry* out);
};

class CompassSystem {
public:
    static CompassSystem& Instance();

    /// Every table empty, flags 0, ring capacity 4, pools free (the start-up table's step).
    void Construct();

    // Markers
    void ShowMarker(uint64_t id, uint64_t iconClass);
    void HideMarker(uint64_t id);
    void HideAllMarkersOfType(int32_t kind);
    void SetMarkerVisible(uint64_t id, bool visible);
    void LeaveMarkerRadius(uint64_t id);
    void AttachExtraElement(CompassMarker& marker, bool up);
    void ReleaseExtraElement(CompassMarker& marker);
    bool IsMarkerShown(uint64_t id) const { return markers.dictionary.Contains(id); }
    int32_t GetMarkerKind(uint64_t id) const;
    int32_t CountMarkersOfKind(int32_t kind) const;
    CompassMarker* FindMarker(uint64_t id) { return markers.dictionary.Find(id); }
    /// The node of a slot index (kCompassZeroSlot: the key-0 node).
    CompassNode& NodeAtSlot(uint32_t slot) {
        return slot == kCompassZeroSlot ? *nodes.dictionary.ZeroValue() : *nodes.dictionary.ValueAt(slot);
    }
    /// The node's slot index, or kCompassNoSlot.
    uint32_t NodeSlot(uint64_t id) const;

    // Flags (writers change the pending set, readers read the committed one)
    void SetHaveCompass();
    void Show();
    void Hide();
    void SetDesignerForcedVisibility(bool value);
    void CommitFlags();
    bool HaveCompass() const;
    bool IsCompassEnabled() const;
    bool IsDesignerForcedVisible() const;
    bool IsMarkerFlagSet(uint64_t id) const;

    // Level and save
    void RestoreState(uint64_t edgeA, uint64_t edgeB, bool haveCompass, bool forced);
    void Reset();
    void ReshowQuestMarkers();
    /// The block's bytes (at most kCompassBlockMaxBytes).
    uint64_t WriteSaveBlock(uint8_t* out) const;
    /// Restores from a block of `length` bytes. A block of another format gives the compass
    /// acquired, no markers and no edge, but keeps its closed nodes (and, past format 1, its
    /// history records); one whose counts do not fit its length restores only the compass.
    void ReadSaveBlock(const uint8_t* in, uint64_t length);

    // State
    CompassFlags pending;
    CompassFlags committed;
    FixedDictionaryStorage<uint64_t, CompassMarker, kCompassMarkerSlots> markers;
    CompassPoolSlot mainPool[kCompassPoolSlots];
    CompassPoolSlot sidePool[kCompassPoolSlots];
    uint64_t proximityMarker = 0;
    uint8_t ring[kCompassRingRecords][kCompassRingRecordBytes] = {};
    uint32_t ringCount = 0;
    uint32_t ringCapacity = kCompassRingRecords;
    uint32_t ringNext = 0;
    uint64_t edge[2] = {}; // smaller id first; (0, 0) not located
    bool edgeChanged = false;
    uint8_t flags = 0;
    float openAreaLengthSq = 0.0f;
    float alpha = 1.0f; // the HUD's opacity, set by scripts

    // The HUD's objects that Reset gives back.
    goGameObject* endArrows[2] = {};
    goGameObject* cardinals[4] = {};
    goGameObject* ticks[2] = {};

    // The guidance graph (compass_graph.cpp)
    FixedDictionaryStorage<uint64_t, CompassNode, kCompassNodeSlots> nodes;
    uint64_t neighbours[kCompassNeighbourCapacity];
    uint32_t neighbourSlots[kCompassNeighbourCapacity]; // each neighbour's node slot
    uint32_t neighbourCount = 0;
    FixedDictionaryStorage<uint64_t, float, kCompassRadiusSlots> radii;
    FixedDictionaryStorage<uint64_t, CompassVariant, kCompassVariantSlots> variants;
    FixedDictionaryStorage<uint64_t, void, kCompassClosedSlots> closed;
    FixedDictionaryStorage<uint64_t, void, kCompassActiveWadSlots> activeWads;
    uint64_t activeWadFingerprint = 0;
    bool activeWadTestOff = false;
    CompassPathSearch search;

    // Per-frame values (compass_update.cpp)
    float player[4] = {};
    bool playerInBoat = false;
    float reachScale = 0.0f;  // W
    float displayStep = 0.0f; // S
    float biasX = 0.0f;
    float biasStep = 0.0f;
    int8_t realmIndex = 0;
    uint64_t currentRealmId = 0;
    uint64_t previousNearest = 0;
    FixedDictionaryStorage<uint64_t, void, kCompassInsideRadiusSlots> insideRadius;
    /// 0 node hopping, 1 segment sliding, 2 sliding with exponential smoothing.
    int32_t guidanceMode = 0;

    CompassSystem();
    CompassSystem(const CompassSystem&) = delete;
    CompassSystem& operator=(const CompassSystem&) = delete;

private:
    typename CompassFlags::Slot flagSlots_[2][kCompassFlagSlots];

    void SetPending(uint64_t key, bool value);
    bool Committed(uint64_t key) const;
    CompassPoolSlot* TakePoolSlot(int32_t kind);
    void HideObjects(CompassMarker& marker);
};

/// The hash of the flag names, "MAIN" and "SIDE".
uint64_t Compass_HaveCompassKey();
uint64_t Compass_CompassEnabledKey();
uint64_t Compass_DesignerForcedKey();
/// "MAIN" 0, "SIDE" 1, any other text 3 (case-insensitive).
int32_t Compass_QuestTypeFromName(const char* name);
/// 0 for a main-quest class, 1 for another class, 3 when no class has the id.
int32_t Compass_GetIconKind(uint64_t iconClass);
/// The cardinal icon resource: 0 north, 1 east, 2 south, 3 west; 0 otherwise.
uint64_t Compass_GetPoolResource(int32_t kind);
/// Calls "HandleWithinCompassMarkerRadius"(id, entered) on the first level's client.
void Compass_NotifyWithinRadius(uint64_t id, bool entered);
