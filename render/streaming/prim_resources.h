// The GPU-side geometry of one render model or static mesh: per primitive an index buffer, up to
// 15 vertex streams and the draw records that bind its vertex inputs, and the streaming state
// of primitives whose data lives in level-of-detail packs (their keys, wanted bits and LOD
// objects). The draw code marks streamed primitives it could not draw as wanted through one
// bounded lock-free queue; the model server drains it once a frame, after the draw jobs.
//
//   renPrimResources* r = new Owner(primitives, materials, rows);   // one block for the arrays
//   r->LayoutDrawRecords(streams);                                   // a second block
//   for (p ...) { r->ReserveStreamViews(prim[p]); r->CreatePrimitiveBuffers(prim[p], data, bytes); }
//   r->MarkPrimitiveWanted(prim[p]);            // draw jobs, any thread
//   renPrimResources::DrainWantedQueue();       // main thread, the draw jobs waited for
#pragma once

#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_render_state.h"
#include "render/streaming/lod_pack_toc.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class renStreamedLod;
class renStreamedLodManager;

constexpr int32_t kPrimMaxStreams = 15;
constexpr int32_t kDrawRecordSlots = 16;
constexpr uint32_t kPrimSemanticAbsent = 0xF;
/// The semantic field of the map that each draw-record slot holds.
constexpr uint8_t kDrawSlotSemantic[kDrawRecordSlots] = {0, 3,  4, 5,  6,  2,  1,  7,
                                                         8, 10, 9, 11, 12, 13, 14, 15};
constexpr uint32_t kRowValueSemantic = 11;

// Primitive flags (renPrimitive::flags) kept at run time.
constexpr uint16_t kPrimInstalled = 0x4; ///< data assigned, buffers in progress
constexpr uint16_t kPrimStreamed = 0x8;  ///< from the data: the geometry comes from a LOD pack
constexpr uint16_t kPrimCreated = 0x10;  ///< streamed primitives: buffers made, drawable

// renPrimResources::flags.
constexpr uint32_t kPrimResolved = 0x2;   ///< the owner resolved its dependencies and made its geometry
constexpr uint32_t kPrimNoneWanted = 0x4; ///< cached: no primitive wanted
constexpr uint32_t kPrimSomeWanted = 0x8; ///< cached: some primitive wanted

constexpr int32_t kWantedQueueCapacity = 4096;
constexpr int32_t kPendingLodResourcesCapacity = 64;

/// An attribute table entry of a primitive.
struct renVertexAttribute {
    uint8_t usage;  // read by the material variant choice
    uint8_t format; // component format code
    uint8_t count;  // components
    uint8_t reserved3;
    uint8_t stream; // 0..14
    uint8_t reserved5[3];
};
static_assert(sizeof(renVertexAttribute) == 8);

/// Bytes of one component of a format code: 0, 2, 3 take 4; 8-11 take 1; 1, 4-7 take 2; others 0.
uint32_t renVertexComponentBytes(uint8_t format);

/// A primitive as model package data stores it (little-endian, offsets from the record).
#pragma pack(push, 1)
struct renPrimitive {
    uint8_t reserved0[16];
    float halfExtents[3];
    float centre[3];
    uint32_t materialSlot;
    uint32_t drawOrder;   // the sort layer of its items unless the owner overrides it
    uint32_t indexOffset; // within the geometry data block
    uint32_t reserved52;
    int32_t joint;
    uint32_t reserved60;
    uint32_t vertexCount;
    uint32_t indexCount;
    uint64_t semanticMap; // sixteen 4-bit fields naming attribute entries, 0xF absent
    uint32_t reserved80;
    uint32_t attributeTableOffset; // 8 bytes per attribute
    uint32_t streamTableOffset;    // one u32 per used stream: its data's offset in the block
    uint64_t streamingId;          // the mesh key looked up in the pack tables
    uint16_t index;                // within its renPrimResources (and its wanted bit)
    uint16_t flags;
    uint8_t streamCount;
    uint8_t indexSize; // 0 (no index data), 2 or 4
    uint8_t reserved106;
    uint8_t attributeCount;

    /// Starts the index buffer and the used vertex streams (shared and made on the resource
    /// queue when streamed) from `data`, once the data is checked to hold them (Describe).
    /// False, logged, when it does not; nothing more is made then.
    bool CreateBuffers(const uint8_t* data, uint64_t dataBytes, struct renPrimGpuSet* set,
                       bool streamed) const;
};
#pragma pack(pop)
static_assert(sizeof(renPrimitive) == 108);
static_assert(offsetof(renPrimitive, materialSlot) == 40 && offsetof(renPrimitive, drawOrder) == 44 &&
              offsetof(renPrimitive, indexOffset) == 48);
static_assert(offsetof(renPrimitive, vertexCount) == 64 && offsetof(renPrimitive, semanticMap) == 72);
static_assert(offsetof(renPrimitive, attributeTableOffset) == 84 &&
              offsetof(renPrimitive, streamingId) == 92);
static_assert(offsetof(renPrimitive, index) == 100 && offsetof(renPrimitive, flags) == 102);
static_assert(offsetof(renPrimitive, streamCount) == 104 && offsetof(renPrimitive, attributeCount) == 107);

/// The buffers a primitive's data makes: what CreateBuffers hands to the back end.
struct renPrimitiveLayout {
    uint32_t indexBytes; // 0 with no index data
    uint32_t indexOffset;
    int32_t usedStreams;
    uint8_t streamOf[kPrimMaxStreams];     // used-stream number of each stream, 0xFF unused
    uint32_t stride[kPrimMaxStreams];      // by stream
    uint32_t streamBytes[kPrimMaxStreams]; // by used-stream number
    uint32_t streamOffset[kPrimMaxStreams];
};

/// The record's own tables: `recordBytes` bytes lie from the record on; its attribute table and
/// stream offset table inside them, semantic fields naming attributes, streams below 15 and no
/// more used than the record has, index size 0, 2 or 4. False, with the reason.
[[nodiscard]] bool renPrimitive_CheckRecord(const renPrimitive* primitive, uint64_t recordBytes,
                                            const char** why);
/// For a record that passed CheckRecord: the index data and every used stream's data
/// (offset + stride x count, in 64 bits) inside a data block of `dataBytes`. The buffer sizes
/// and offsets go to `layout`.
[[nodiscard]] bool renPrimitive_Describe(const renPrimitive* primitive, uint64_t dataBytes,
                                         renPrimitiveLayout* layout, const char** why);

/// A primitive's buffers: its index buffer and a pointer to its first stream descriptor.
struct renPrimGpuSet {
    DxBuffer index;
    DxBuffer* streams;
};
static_assert(sizeof(renPrimGpuSet) == 80);

/// Cell (row, primitive) of the row table.
struct renRowCell {
    int32_t value;  // -1: none
    int32_t record; // draw record, -1 until laid out
};

/// One vertex input of a draw record.
struct renDrawSlot {
    renVertexAttribute attribute;
    const DxBuffer* buffer;
    uint32_t stride;
    uint32_t offset;
};
static_assert(sizeof(renDrawSlot) == 24);

struct renDrawRecord {
    renDrawSlot slots[kDrawRecordSlots];
};
static_assert(sizeof(renDrawRecord) == 384);
// The draw code binds a record as the draw's vertex-stream table: each slot is a DxVertexStream
// (the attribute's 8 bytes its layout key: input semantic, format, count, offset, input slot).
static_assert(sizeof(renDrawSlot) == sizeof(DxVertexStream) &&
              static_cast<uint32_t>(kDrawRecordSlots) == kDxMaxVertexBuffers);
static_assert(offsetof(renDrawSlot, buffer) == offsetof(DxVertexStream, buffer) &&
              offsetof(renDrawSlot, stride) == offsetof(DxVertexStream, stride) &&
              offsetof(renDrawSlot, offset) == offsetof(DxVertexStream, byteOffset));

/// A level of detail's primitives: a range of the owner's primitive table.
struct renLodRecord {
    uint32_t firstPrimitive;
    uint32_t primitiveCount;

    /// Raises the priority of each streamed primitive's LOD object to `distance` in this frame
    /// and marks the missing ones wanted. True when all of them are usable. Any thread.
    static bool RequestResidency(const renLodRecord& record, renPrimitive* const* primitives,
                                 renPrimResources* resources, float distance);
    /// The same test without side effects.
    static bool IsResident(const renLodRecord& record, renPrimitive* const* primitives);
};

class renPrimResources {
public:
    /// The arrays in one block from the current heap; a failed allocation leaves the
    /// capacities and no arrays (Ready() false).
    renPrimResources(int32_t primitiveCount, uint32_t materialCapacity, uint32_t rows);
    virtual ~renPrimResources();
    renPrimResources(const renPrimResources&) = delete;
    renPrimResources& operator=(const renPrimResources&) = delete;

    // The owner's operations (render models, static meshes).
    virtual bool ResolveDependencies() = 0;
    virtual bool Create() = 0;
    virtual void Release(LodBindingTable* streamingList) = 0;
    /// The model parameters when this is a render model's, else null.
    virtual void* GetModelParm() { return nullptr; }

    bool Ready() const { return gpuSets != nullptr || primitiveCount == 0; }
    uint32_t Rows() const { return rows_; }

    // Layout.
    /// Appends the primitive's stream count of zeroed stream descriptors; false when the
    /// descriptors laid out are used up.
    bool ReserveStreamViews(renPrimitive* primitive);
    /// Gives every row cell its draw record (equal values of a primitive share one, -1 the
    /// default), then one 64-aligned block for the records and `streamDescriptors` stream
    /// descriptors. False when the block cannot be had.
    bool LayoutDrawRecords(uint32_t streamDescriptors);
    void UpdateDrawRecords(const renPrimitive* primitive);
    /// Row -1: the default record; null for a row or primitive out of range.
    renDrawRecord* GetDrawRecord(int32_t row, uint32_t primitive);
    renRowCell* Cell(uint32_t row, uint32_t primitive);
    void FillDrawRecord(renDrawRecord* record, const renPrimitive* primitive, int32_t rowValue,
                        const renPrimGpuSet* set, const DxBuffer* rowValueBuffer) const;
    /// Checks the record once (`recordBytes` from it on), then makes its buffers from the data.
    bool CreatePrimitiveBuffers(renPrimitive* primitive, const uint8_t* data, uint64_t dataBytes,
                                uint64_t recordBytes);

    // Streamed primitives.
    /// Checks the record, finds its key in the package's tables and inserts its binding
    /// (before any of the same block); installs it at once from a block already resident.
    /// The key (zero when not found, refused or the list is full) is stored and returned.
    renLodKey RegisterStreamedPrimitive(renStreamedLodManager* manager, LodBindingTable* streamingList,
                                        renPrimitive* primitive, uint64_t recordBytes);
    /// Installs the primitive from `data`: its LOD object stored, its buffers started, its draw
    /// records filled, 0x4 set; a streamed one waits in the manager's pending list (or, with no
    /// node free, is finished at once). False when the data does not hold it.
    bool InstallPrimitive(renStreamedLod* lod, renPrimitive* primitive, const uint8_t* data,
                          uint64_t dataBytes);
    bool AreBuffersReady(const renPrimitive* primitive) const;
    void CreateGpuBuffers(renPrimitive* primitive);
    void ReleasePrimitive(renPrimitive* primitive);
    void RemovePrimitive(LodBindingTable* streamingList, renPrimitive* primitive);
    void ReleaseGpuBuffers(renPrimitive* primitive);
    void ReleaseIfResolved(LodBindingTable* streamingList);
    void ClearStreamViews();
    /// Clears the wanted bit, the cached state and the LOD object, without callbacks.
    void ForgetPrimitive(uint32_t primitive);
    bool IsPrimitiveWanted(uint32_t primitive) const;
    /// 0xFFFFFFFF without a LOD object.
    uint32_t GetLodLastRequestFrame(uint32_t primitive) const;

    // Wanted geometry.
    /// Queues the primitive (dropped past 4,096 in a frame) and sets its wanted bit. Any thread.
    void MarkPrimitiveWanted(const renPrimitive* primitive);
    bool HasWantedPrimitives();
    void RequestWantedLods(renStreamedLodManager* manager);
    void RequestPrimitiveLod(renStreamedLodManager* manager, uint32_t primitive);
    /// Raises the LOD object's request key to (streaming frame, distance). Any thread.
    void ReportLodDistance(const renPrimitive* primitive, float distance);
    /// Handles the queued requests (at most 4,096) and empties the queue. Main thread, after
    /// the frame's draw jobs.
    static void DrainWantedQueue(renStreamedLodManager* manager);
    static void ResetWantedQueue();
    static uint32_t WantedQueueCount();

    uint32_t flags = 0;
    renPrimGpuSet* gpuSets = nullptr;
    int32_t primitiveCount = 0;
    uint32_t primitiveCapacity = 0;
    DxBuffer* streamViews = nullptr;
    uint32_t streamViewCount = 0;
    uint32_t streamViewCapacity = 0;
    renDrawRecord* drawRecords = nullptr;
    uint32_t drawRecordsAllocated = 0;
    uint32_t drawRecordsNeeded = 0;
    void** materials = nullptr;
    uint32_t materialCount = 0;
    uint32_t materialCapacity = 0;
    void** dependencies = nullptr;
    uint32_t dependencyCount = 0;
    uint32_t dependencyCapacity = 0;
    renRowCell* rowCells = nullptr;
    uint32_t rowCellCount = 0;
    uint32_t rowCellCapacity = 0;
    DxBuffer rowValues = {};
    char name[56] = {};
    renLodKey* lodKeys = nullptr;
    uint32_t lodKeyCount = 0;
    uint32_t lodKeyCapacity = 0;
    uint32_t* wantedBits = nullptr;
    renStreamedLod** lodObjects = nullptr;
    uint32_t lodObjectCount = 0;
    uint32_t lodObjectCapacity = 0;

private:
    bool CreateBuffersFor(renPrimitive* primitive, const uint8_t* data, uint64_t dataBytes);
    bool InRange(const renPrimitive* primitive) const {
        return primitive != nullptr && primitive->index < static_cast<uint32_t>(primitiveCount);
    }
    void ClearWanted(uint32_t primitive);

    void* arrays_ = nullptr;
    void* recordBlock_ = nullptr;
    uint32_t rows_ = 0;
};

/// The engine's stand-in for "no data": the row-value descriptor's source until its owner fills it.
extern const uint8_t kRenEmptyData[16];

/// The queue of wanted primitives: a counter and 4,096 entries.
struct renWantedEntry {
    renPrimResources* resources;
    uint32_t primitive;
};

/// The render-model code lists resources whose wanted primitives the model server asks for
/// each frame; at most 64 a frame (false, logged, past that).
bool renPendingLodResources_Add(renPrimResources* resources);
int32_t renPendingLodResources_Count();
/// The model server's per-frame drain of that list: every wanted primitive with a key and no
/// LOD object is requested, then the list is emptied. Main thread.
void renDrainPendingLodResources(renStreamedLodManager* manager);
