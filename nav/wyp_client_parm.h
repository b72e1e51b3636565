// Waypoint client parameter records: what a waypoint client needs of its package record, its
// name, and the record's data, either where the package holds it (the loader's block, taken
// over) or in a copy of its own from the current heap. Graph records (kind 0), curves (1),
// source meshes of a graph (6) and raw blobs of prebuilt merged tiles (7) are built here after
// the record passed its check (wyp_record_check.h); obstacles, traverse paths and links (2-4) are
// data-component parms (resources/dc). Main thread (or the loader's fiber).
//
//   auto* parm = wypGraphClientParm::Create(header, record); // null: no memory
//   const uint8_t* layers = parm->layers;                    // aligned once per loaded image
//   wypReleaseClientParm(parm);
#pragma once

#include "core/text/guid.h"
#include "gameobjects/go_client.h"

#include <cstdint>

struct WadChunkHeader;

constexpr uint8_t kWypServerId = 6;

/// Client kinds: the low byte of the record's second 16-bit word.
enum eWypClientKind : uint8_t {
    kWypKindGraph = 0,
    kWypKindCurve = 1,
    kWypKindObstacle = 2,
    kWypKindTraversePath = 3,
    kWypKindTraverseLink = 4,
    kWypKindPointOfInterest = 5,
    kWypKindSourceMesh = 6,
    kWypKindRawBlob = 7,
};
constexpr int32_t kWypClientKinds = 8;

/// The package entry's flag word: the data may be used where the package holds it (the loader
/// hands its block over), and the record is referenced in place.
constexpr uint16_t kWypEntryUsableInPlace = 0x2000;
constexpr uint16_t kWypEntryReferenced = 0x4000;

// Graph record layout.
constexpr uint32_t kWypGraphHeaderOffset = 96;
constexpr uint32_t kWypGraphHeaderBytes = 124;
constexpr uint32_t kWypHeaderLayerBytes = 4;
constexpr uint32_t kWypHeaderTileBytes = 8;
constexpr uint32_t kWypHeaderDynamic = 52;
constexpr uint32_t kWypHeaderColumns = 120;
/// Layer records: the size word, the 56-byte layer header, the 48-byte block, then the grids,
/// which the load moves up to the first 16-byte boundary at or after record + 108.
constexpr uint32_t kWypLayerPayloadOffset = 108;
constexpr uint32_t kWypLayerMinSize = 119;
constexpr uint32_t kWypMaxLayers = 16;
constexpr uint32_t kWypMaxMergedGraphs = 8;
/// The source-mesh record's key is the graph's GUID with this added to its last word, the raw
/// blob's with twice it.
constexpr uint32_t kWypSourceMeshGuidStep = 0x100;

/// The common part: the framework's parm (the record's id word with the data-component bit,
/// joint word -1) and the client's name, the entry's name after its first underscore.
struct wypClientParm : goAttachmentClientParm {
    char* name = nullptr;

    /// False (nothing to release) when the name finds no memory.
    bool Init(const WadChunkHeader* entry, const void* record);
    void Release();
};

/// A navigation graph: the record (the taken-over package block, or the copy), its navigation
/// header, the compressed layer blob 124 bytes after it and the prebuilt tile blob after that.
struct wypGraphClientParm : wypClientParm {
    uint8_t* record = nullptr; // what the parm frees
    const uint8_t* header = nullptr;
    const uint8_t* layers = nullptr;
    const uint8_t* tiles = nullptr;
    Guid sourceMeshKey{};
    uint32_t layerBytes = 0;
    uint32_t tileBytes = 0;
    uint32_t columns = 0;
    uint8_t inPlace = 0;
    wypGraphClientParm* nextInPlace = nullptr; // the images whose layers were moved in place

    /// Built from a record that passed wypCheck_GraphRecord (`size` bytes). Null (nothing
    /// kept) when memory runs out.
    static wypGraphClientParm* Create(WadChunkHeader* entry, const uint8_t* record, uint32_t size);
    bool Dynamic() const;
};

/// The 40-byte curve header: slot 0 the second profile's points (C2), slot 8 the radius
/// profile's (C1); each point two floats.
struct wypCurveHeader {
    float* secondPoints;
    float* radiusPoints;
    uint64_t nameHash;
    uint16_t radiusCount;
    uint16_t secondCount;
    float radiusScale;
    float secondScale;
    uint32_t unread;
};
static_assert(sizeof(wypCurveHeader) == 40);
constexpr uint32_t kWypCurveHeaderOffset = 88;
constexpr uint32_t kWypCurvePointsOffset = 128;

struct wypCurveClientParm : wypClientParm {
    wypCurveHeader* curve = nullptr;

    /// Always copies the curve (the entry's in-place bit is not consulted).
    static wypCurveClientParm* Create(const WadChunkHeader* entry, const uint8_t* record, uint32_t size);
};

/// A graph's source meshes: presence (0: the record has no source data), size and data.
struct wypSourceMeshClientParm : wypClientParm {
    int32_t present = 0;
    int32_t size = 0;
    const uint8_t* data = nullptr;
    uint8_t* block = nullptr;    // what the parm frees (the taken-over record, or the copy)
    uint32_t checkedColumns = 0; // the graph column count the data was checked against; 0: not yet

    static wypSourceMeshClientParm* Create(WadChunkHeader* entry, const uint8_t* record, uint32_t size);
    /// Drops the data (logged by the caller): a graph cannot rebuild merged tiles from it.
    void DropData();
};
constexpr uint32_t kWypSourceMeshDataOffset = 96;

/// The raw blob of kind 7: the record's first 8 bytes (its id word first), its words at 8 and 12
/// (the data size) in the framework's two cleared words, and the data from record byte 16.
struct wypRawBlobParm : svrClientParm {
    const uint8_t* data = nullptr;
    uint8_t* block = nullptr; // what the parm frees
    uint8_t layersMoved = 0;  // its layers' grids were moved up to their 16-byte boundary

    uint32_t Word8() const { return static_cast<uint32_t>(reserved64); }
    int32_t Size() const { return static_cast<int32_t>(reserved64 >> 32); }
    static wypRawBlobParm* Create(WadChunkHeader* entry, const uint8_t* record, uint32_t size);
};
constexpr uint32_t kWypRawBlobDataOffset = 16;

/// The source-mesh (step 1) or raw-blob (step 2) key of a graph's GUID: the steps added to its
/// last word, no carry into the others.
Guid wypGraphCompanionKey(const Guid& graph, uint32_t steps);

/// Moves every layer's grids of a layer blob up to the first 16-byte address boundary at or
/// after its record + 108 (overlapping move). Not idempotent: the parms run it once per image.
void wypLayerBlob_AlignPayloads(uint8_t* layers, uint32_t columns);
/// Where a stored layer's grids start after the move (`layer` is the record's size word).
const uint8_t* wypLayer_Payload(const uint8_t* layer);

/// Releases a parm of any waypoint kind (what its deleting destructor did) and its memory.
void wypReleaseClientParm(svrClientParm* parm);
/// Live parms of each kind (made minus released), for reports and tests.
int32_t wypClientParm_LiveCount(uint8_t kind);
/// Counts a data-component parm (kinds 2-4) the context made.
void wypClientParm_CountDataComponent(uint8_t kind);
