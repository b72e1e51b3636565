// Pose-space deformation: corrective blend shapes whose weights follow the pose. A mesh with a
// deformation block gets one instance; every frame the instance solves its target weights from
// the pose (radial-basis kernels over each group's sample poses), keeps the eight strongest
// enabled targets of each group, and hands the render jobs a draw record per deformed primitive
// whose vertex bindings name an output buffer that compute shaders fill.
//
//   renPSDBlockView block;
//   if (renPSDBlock_Check(data, bytes, &block)) {       // checked once, at creation
//       renPSDInstance* psd = renPsdInstancePool::Create(block, prims, count, model, &Visible);
//   }
//   renPSDUpdateInstances();                              // per frame, before the render jobs
//   if (const renPSDDrawRecord* r = renPSDInstance::SubmitDraw(psd, primitive, distance)) ...
#pragma once

#include "render/dx11/dx_buffer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct DxGfxContext;
struct DxShader;

constexpr uint32_t kRenPSDMaxGroupTargets = 512;
constexpr uint32_t kRenPSDMaxActive = 8;
constexpr uint32_t kRenPSDBlockHeaderBytes = 60;
constexpr uint32_t kRenPSDDeformerBytes = 144;
constexpr uint32_t kRenPSDGroupBytes = 36;
constexpr uint32_t kRenPSDBindings = 16;
constexpr uint32_t kRenPSDListCapacity = 512;
constexpr uint32_t kRenPSDThreadGroup = 64;
constexpr uint32_t kRenPSDComputeBlock = 2;
constexpr uint32_t kRenPSDNotListed = 0xFFFFFFFFu;

/// A deformation block that passed renPSDBlock_Check: every table lies inside the block, the
/// group sums match the header's totals, each group has at most 512 targets and each deformer's
/// group and remap table are in range. Nothing later re-checks these.
struct renPSDBlockView {
    const uint8_t* block;
    uint32_t bytes;
    const uint8_t* groups;    // 36 bytes each
    const float* matrices;    // per group t x t, row-major
    const float* samples;     // per group t rows of n
    const float* radii;       // one per target
    const int32_t* kinds;     // one per target
    const uint8_t* deformers; // 144 bytes each
    const uint32_t* inputIds; // one per input
    const uint8_t* enables;   // one per target
    uint16_t groupCount;
    uint16_t deformerCount;
    uint16_t totalTargets;
    uint16_t totalInputs;
    uint16_t deformerTargets; // the sum of the deformers' target counts
    uint32_t value;           // byte 56, kept
    // Added to a deformer's non-zero target and index references: 0 when the records hold
    // addresses, the block's address once renPSDBlock_UseOffsets found them to be offsets.
    uint64_t referenceBase;
};
/// False, logged with the reason, for a block whose counts or offsets do not fit it.
[[nodiscard]] bool renPSDBlock_Check(const uint8_t* block, uint32_t bytes, renPSDBlockView* out);
/// For a checked block whose deformers name their target data and index list by offset from
/// the block: false (logged, the view unchanged) when one of those tables does not lie inside
/// it; else the references read as addresses from then on. The block's bytes are not written.
[[nodiscard]] bool renPSDBlock_UseOffsets(renPSDBlockView* block);
uint16_t renPSDBlock_GroupTargets(const renPSDBlockView& block, uint32_t group);
uint16_t renPSDBlock_GroupInputs(const renPSDBlockView& block, uint32_t group);

/// The fields one deformer record holds, read once.
struct renPSDDeformerFields {
    uint8_t rows[3][3];
    uint8_t flags;
    float first[3][3];
    float second[3][3];
    uint8_t stride; // bytes
    uint16_t primitive;
    uint16_t vertexCount;
    uint16_t targetCount;
    uint32_t outputSize; // 31 bits
    uint16_t group;
    uint16_t targetWords;
    uint32_t remapOffset; // from the record
    uint64_t targetData;  // address, 0: none
    uint64_t indexList;   // address, 0: none
};
renPSDDeformerFields renPSDBlock_Deformer(const renPSDBlockView& block, uint32_t index);
/// The deformer's slot for a target of its group (a value at or above its target count: not in it).
uint16_t renPSDBlock_Remap(const renPSDBlockView& block, uint32_t deformer, uint32_t target);

/// The eight strongest enabled targets of a group, in target-index order.
struct renPSDSelection {
    uint32_t count;
    uint32_t target[kRenPSDMaxActive];
    float weight[kRenPSDMaxActive];
};
static_assert(sizeof(renPSDSelection) == 68);

/// What one deformer dispatch binds: 208 bytes of shader constants, the targets' and the vertex
/// index list's resource handles, and the output buffer's unordered-access handle twice.
struct renPSDSRT {
    uint32_t activeCount; // k, 0..8
    uint32_t vertexCount;
    uint32_t strideWords;
    uint32_t flags;
    uint8_t reserved16[16];
    int32_t rows[3][4];
    float first[3][4];
    float second[3][4];
    float weights[kRenPSDMaxActive];
    uint64_t targets[kRenPSDMaxActive]; // shader-resource views
    uint64_t indices;
    uint64_t outputs[2]; // unordered-access views
};
static_assert(sizeof(renPSDSRT) == 296);
static_assert(offsetof(renPSDSRT, rows) == 32 && offsetof(renPSDSRT, first) == 80);
static_assert(offsetof(renPSDSRT, second) == 128 && offsetof(renPSDSRT, weights) == 176);
static_assert(offsetof(renPSDSRT, targets) == 208 && offsetof(renPSDSRT, indices) == 272);
static_assert(offsetof(renPSDSRT, outputs) == 280);

struct renPSDDeformerHalf {
    renPSDSRT srt;
    const DxBuffer* targets[kRenPSDMaxActive];
};
static_assert(sizeof(renPSDDeformerHalf) == 360);

struct renPSDDeformerState {
    uint16_t group;
    int16_t primitive;
    uint16_t vertexCount;
    DxBuffer indexBuffer;
    DxBuffer* targetBuffers; // its target count of them
    uint32_t deformer;       // index of its record in the block
    renPSDSelection* selection;
    renPSDDeformerHalf halves[2];
    // What Release frees, kept so that it needs no mesh data.
    uint16_t targetCount;
    uint8_t ownsIndexBuffer;
    uint8_t ownsTargetBuffers;
    uint8_t setUp;
};

/// One vertex input of a primitive's draw, laid out as the back end's vertex-stream entry (its
/// 8-byte layout key, buffer, stride, offset): a record half is bound as the draw's stream table.
struct renPSDBinding {
    uint8_t layout[8];
    const DxBuffer* resource;
    uint32_t stride;
    uint32_t offset;
};

struct renPSDRecordHalf {
    renPSDBinding bindings[kRenPSDBindings];
    int32_t stamp; // the frame it was last filled for (published)
    int32_t claim; // the frame whose fill a submitter has taken
    uint32_t listSlot; // kRenPSDNotListed: not on this frame's list
    DxBuffer outputs[2];
    // Where the upload budget placed this frame's output (null: not served this frame).
    uint8_t* outputData[2];
};

/// What the model side tells of a primitive of the mesh, in resource order.
struct renPSDPrimitive {
    uint16_t index; // in the model's primitive resources
    uint16_t flags; // bit 3 without bit 4: declined
    const DxBuffer* firstStream;
    renPSDBinding bindings[kRenPSDBindings];
    uint8_t kinds[kRenPSDBindings]; // 0: one of the primitive's own streams, replaced by the output
};

struct renPSDDrawRecord {
    renPSDRecordHalf halves[2];
    int16_t primitive;
    uint8_t deformerCount;
    uint8_t stride;
    uint32_t outputSize; // bit 31: the current half
    renPSDDeformerState* firstState;
    const DxBuffer* firstStream; // the base vertices
    uint8_t setUp;

    uint32_t CurrentHalf() const { return outputSize >> 31; }
    uint32_t Size() const { return outputSize & 0x7FFFFFFFu; }
    /// What a draw of the primitive binds as its vertex-stream table this frame: the current
    /// half's bindings, whose own streams name the deformed output.
    const void* StreamTable() const { return halves[CurrentHalf()].bindings; }
};

/// The input channels a pose gives; the animation side binds one once its skeleton is ready.
struct renPSDPoseSource {
    const float* channels;
    uint32_t channelCount;
    /// The channel of an input id, or -1.
    int32_t (*find)(const renPSDPoseSource* source, uint32_t id);
};

struct renPSDInstance {
    uint32_t flags; // bit 0 set at set-up, cleared by each solve; bit 1 active this frame
    renPSDBlockView block;
    void* workBlock;
    const renPSDPoseSource* poseSource;
    uint16_t mappedInputs;
    uint16_t drawRecordCount;
    renPSDDrawRecord* records;
    renPSDDeformerState* states;
    float* inputs;  // totalInputs
    float* weights; // totalTargets
    renPSDSelection* selections;
    uint16_t* inputIndices; // totalInputs, 0xFFFF unmapped
    DxBuffer* targetBuffers;
    // Owner and the visibility rule the pool's MarkVisible asks.
    const void* owner;
    bool (*visible)(const void* owner);

    /// Bytes of the work block for a checked block.
    static uint32_t WorkBytes(const renPSDBlockView& block);
    /// Sets the instance up over a work block (16-aligned, WorkBytes long, filled with 0xFF).
    static void Init(renPSDInstance* instance, const renPSDBlockView& block,
                     const renPSDPrimitive* primitives, uint32_t primitiveCount, void* workBlock);
    static void PlaceDeformers(renPSDInstance* instance, const renPSDPrimitive* primitives,
                               uint32_t primitiveCount);
    /// Buffers released (index, target and output); the work block stays the caller's.
    static void Release(renPSDInstance* instance);
    static void BindPoseSource(renPSDInstance* instance, const renPSDPoseSource* source);
    static void GatherInputs(renPSDInstance* instance);
    static void SolveWeights(renPSDInstance* instance);
    static void SelectTargets(renPSDInstance* instance);
    /// The primitive's draw record for this frame, or null: the draw then uses its own streams.
    /// `listed` tells whether this call put it on the frame's list (a second call does not).
    static renPSDDrawRecord* SubmitDraw(renPSDInstance* instance, uint16_t primitive, float sortValue,
                                        bool* listed = nullptr);
};

/// The weights of one group: radial-basis kernels of the squared distances from x to each
/// sample pose, weighted row sums through the matrix, clamped to 0..1. `phi` has room for t.
void renPSDSolveGroup(uint32_t t, uint32_t n, const float* x, const float* samples, const float* radii,
                      const int32_t* kinds, const float* matrix, float* phi, float* out);
/// The eight strongest enabled targets (equal weights: the earlier stays), in index order.
void renPSDSelectGroup(uint32_t t, const float* weights, const uint8_t* enables, renPSDSelection* out);

/// The frame's submitted records, by frame parity.
struct renPSDDrawList {
    struct Entry {
        float key[4];
        uint32_t size;
        uint64_t offset;
        const char* label;
    };
    Entry entries[kRenPSDListCapacity];
    renPSDRecordHalf* halves[kRenPSDListCapacity];
    std::atomic<uint32_t> count{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> refused{0}; // submissions past the capacity, drawn undeformed
};
renPSDDrawList& renPSDDrawList_Get(uint32_t parity);
uint32_t renPSDFrameParity();
/// Per frame: parity 0, the list in use emptied, the frame stamp advanced.
void renPSDBeginFrame();
uint32_t renPSDFrameCounter();

/// The eight compute shaders, "blendshape0.hlsl" (one target) .. "blendshape7.hlsl" (eight).
void renPSDLoadShaders();
void renPSDSetShader(uint32_t index, const DxShader* shader);
const DxShader* renPSDShader(uint32_t index);
/// Shaders found by the last renPSDLoadShaders.
uint32_t renPSDShadersFound();

/// Records one deformer's compute work with its half's shader and tables into `output`; false
/// (nothing recorded) when the half has no active target. An active count above 8 acts as 0 and
/// is logged.
bool renPSDDispatchDeformer(renPSDDeformerState* state, const DxBuffer* output, DxGfxContext* context,
                            uint32_t half);
uint64_t renPSDBadShaderIndexCount();
