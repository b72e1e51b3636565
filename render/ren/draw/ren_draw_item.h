// Draw items: one record per mesh part a frame draws, taken from a fixed pool, offered to every
// draw bucket of the frame, and turned into a draw packet plus a draw-list entry for each bucket
// that admits it. Also the per-draw constant block, the 64-bit pipeline state word and its
// decoders, the sort keys and the state hash static parts are batched by.
//
//   uint32_t first = renAllocDrawItems(1);           // any job thread; kRenDrawItemNone when full
//   renDrawItem& item = *renGetDrawItem(first);
//   renDrawItem::Init(&item, ownerFlags, part, material);
//   if (renDrawItem::AcceptedBy(bucket, item)) renDrawItem::BuildDrawPacket(&item, nullptr, view, ...);
//
// Items are written by the job that took them and only read afterwards; counters are atomic.
#pragma once

#include "core/math/mat44.h"
#include "render/ren/materials/ren_shader_set.h"

#include <cstddef>
#include <cstdint>

struct DxBuffer;
struct DxShader;
struct renDrawBucket;
struct renCustomTargetSet;

constexpr uint32_t kRenDrawItemCapacity = 30720;
constexpr uint32_t kRenDrawItemNone = 0xFFFFFFFFu;
/// Bucket bits an item may be admitted through (M & F must share one of these).
constexpr uint32_t kRenAdmissionMask = 0x0BF2B833u;
/// The depth and stencil setting of items whose material asks for a fixed one.
constexpr uint64_t kRenFixedDepthState = 0x70700000B40ull;

/// The owner's draw slot of a part: its first word is the shader set; the index buffer, count
/// and start are what the command builder draws with.
struct renPartDrawSlot {
    const renShaderSet* shaders;
    const DxBuffer* indexBuffer; // null: the slot records no draw
    uint32_t indexCount;
    uint32_t startIndex;
};

/// The mesh-part (primitive) record fields read here.
struct renPartRecord {
    float halfExtents[3];
    float centre[3];
    uint16_t
        flags; // 0x2 list bit 3, 0x40 fade-out, 0x400 box in the constants, 0x1000-0x8000 owner overrides
    int8_t drawOrder; // 0..15 in sort keys
};

/// What a draw item reads of its material and the material's data record.
struct renDrawMaterial {
    uint32_t flags;       // flag word: bit 2 translucent, 4 custom target, 5 depth test, 6 fixed depth, ...
    uint32_t secondFlags; // the definition's feature word; bit 13: depth passes keep the pixel shader
    uint32_t blendParams[4];
    uint8_t modeByte;
    uint8_t blendByte;
    uint8_t secondaryShaderByte;
    uint8_t kindByte;
    uint32_t sortId;
    const DxBuffer* customTargetBuffer; // null: the shared empty buffer
    bool singleBuffered;
    int32_t decalParam;   // the mesh-decal passes' view value
    uint64_t animKey;     // matched against the owner's animated parameter entries
    uint64_t materialKey; // renMaterialKey of the identifier: what the owner's rig drivers match
};

/// One link of an owner's object chain (its game object, then the objects above it).
struct renOwnerObject {
    uint32_t kind;
    uint32_t flags;
    const renOwnerObject* parent;
};

/// An owner's animated material parameters: a table of frames of eight float4, and entries
/// that each name a material key, a group (0..2) of the per-draw block and a current frame.
struct renAnimMaterialEntry {
    uint64_t materialKey;
    uint32_t group;
    uint32_t frame;
};
struct renAnimMaterialParams {
    const float (*frames)[32];
    uint32_t frameCount;
    const renAnimMaterialEntry* entries;
    uint32_t entryCount;
};
/// An owner's rig material drivers (the rig is the animation module's): `apply` copies, in the
/// rig's list order, the outputs of every driver whose material id is `key` into `block`.
struct renMaterialDrivers {
    const void* rig;
    void (*apply)(const void* rig, uint64_t key, float* block, uint32_t blockFloats);
};
/// Three groups of eight float4.
constexpr uint32_t kRenAnimBlockBytes = 3 * 8 * 16;
/// What the opaque passes' third target-state word points at: the block to upload.
struct renConstantUpload {
    const void* data;
    uint32_t size;
    void (*release)(void* data); // null: frame memory, nothing to release
};

/// The fields of an owner (a render model or another client) read here.
struct renDrawOwner {
    uint32_t flags;
    uint64_t objectKey;
    int32_t drawOrderOverride; // -1: none
    bool focus;                // the owner or its parent is the hero's object
    uint32_t skeletonOwnerFlags;
    const renOwnerObject* object;              // null: no chain
    const renAnimMaterialParams* animParams;   // null: none
    const renMaterialDrivers* materialDrivers; // null: none
};

/// 144 bytes, 64-byte aligned: per-draw constants (96 bytes) and six resource handles.
struct alignas(64) renRenderStateBlock {
    uint32_t one;
    uint32_t flags;
    float fade;
    float fadeParam;
    uint32_t bindingId;
    float instanceValue;
    uint32_t extraParam;
    uint32_t zero28;
    uint32_t fxValueB;
    uint32_t fxValueA;
    uint32_t fxSlot;
    float opacity;
    float paramA;
    float paramB;
    uint32_t fxValueD;
    uint32_t pad60;
    float boxScale[3];
    uint32_t pad76;
    float boxOffset[3];
    uint32_t pad92;
    const void* handles[6]; // morph 0, morph 1, instance buffer, buffer 0, buffer 1, material target
};
static_assert(offsetof(renRenderStateBlock, opacity) == 44 && offsetof(renRenderStateBlock, fxValueD) == 56);
static_assert(offsetof(renRenderStateBlock, boxScale) == 64 &&
              offsetof(renRenderStateBlock, boxOffset) == 80);
static_assert(offsetof(renRenderStateBlock, handles) == 96);
constexpr size_t kRenRenderStateBytes = 144;

struct renDrawPacket;
struct renPacketView;

struct renDrawItem {
    uint32_t stateFlags;
    uint32_t listFlags;
    Mat44 world;
    Mat44 prevWorld;
    renRenderStateBlock* renderState;
    const renPartDrawSlot* partShaders;
    const renPartRecord* part;
    const void* drawRecord;
    const renDrawMaterial* material;
    const void* materialData;
    const void* deformer;
    int32_t variantValue;
    uint16_t fade;
    uint16_t fadeParam;
    uint16_t opacity;
    uint16_t paramA;
    uint16_t paramB;
    float sortDepth;
    const renDrawOwner* owner;
    const DxBuffer* buffer0;
    const DxBuffer* buffer1;
    int32_t bindingId;
    uint32_t extraParam;
    const DxBuffer* morphBuffer0;
    const DxBuffer* morphBuffer1;
    uint32_t ownerParam;
    float boundingSphere[4];
    const DxBuffer* indirectArgs0;
    const DxBuffer* indirectArgs1;
    uint32_t indirectOffset;
    uint32_t callerValue;
    const renCustomTargetSet* customTargets;
    uint64_t batchKey;

    /// Clears both flag words and derives them from the part, owner flags and material.
    static void Init(renDrawItem* item, uint32_t ownerFlags, const renPartRecord* part,
                     const renDrawMaterial* material);
    /// The translucent class bits of `listFlags`.
    static void ClassifyTranslucency(renDrawItem* item, const renDrawMaterial* material);
    /// The flag words of a static-mesh instance from its row's flag word.
    static void InitFromInstanceRow(renDrawItem* item, const renPartRecord* part,
                                    const renDrawMaterial* material, uint32_t rowFlags);
    /// The per-draw constants: into `block`, else 144 bytes of the thread's frame block.
    static renRenderStateBlock* BuildRenderState(renDrawItem* item, const DxBuffer* buffer,
                                                 renRenderStateBlock* block);
    static bool AcceptedBy(const renDrawBucket& bucket, const renDrawItem& item);
    /// One packet and its draw-list entry; null (nothing appended) when the list or the
    /// instance buffer is full.
    static renDrawPacket* BuildDrawPacket(renDrawItem* item, renRenderStateBlock* constants,
                                          const renPacketView& view, uint32_t passBit, renDrawPacket* packet,
                                          const DxBuffer* instanceBuffer, uint32_t instanceCount);
    static uint64_t StateHash(const renDrawItem& item);
    /// A static entry drawn faded: a LOD fade on a primitive without flag 6 (0x40), or an
    /// opacity below 1.
    static bool IsFading(uint16_t primitiveFlags, float lodFade, float opacity) {
        return (lodFade > 0.0f && (primitiveFlags & 0x40) == 0) || opacity < 1.0f;
    }
    /// Screen-facing: the camera's rotation rows; turning: about the matrix's own up axis toward
    /// the camera. Both keep the x axis's length as the scale and the translation.
    static void OrientToCamera(Mat44* matrix, bool screenFacing, bool turnToCamera, const Mat44& camera);
};
static_assert(sizeof(renDrawItem) <= 384);
static_assert(offsetof(renDrawItem, world) == 16);

/// What a model part is drawn with this frame.
struct renModelPartDraw {
    const renDrawOwner* owner;
    const renPartRecord* part;
    const renDrawMaterial* material;
    const void* materialData;
    const renPartDrawSlot* slot;
    const void* drawRecord;
    const void* deformer;
    Mat44 world;
    Mat44 prevWorld;
    float sphere[4];
    float sortDepth;
    uint32_t cullMode;  // 0..7
    bool mirrorFlip;    // the caller's flip, XOR the determinant's sign
    bool ownerDataFlag; // flag 0x2 of the owner's draw data
    float fade;
    float fadeParam;
    float opacity;
    float paramA;
    float paramB;
    int32_t variantValue;
    int32_t bindingId;
    const DxBuffer* buffer0;
    const DxBuffer* buffer1;
    uint32_t extraParam;
    const DxBuffer* morphBuffer0;
    const DxBuffer* morphBuffer1;
    uint32_t ownerParam;
};
/// Fills an item for one model part: fields, flag words (Init and the owner's bits) and its
/// constants, in `block` or (null) the thread's frame block.
void renInitModelPartItem(renDrawItem* item, const renModelPartDraw& draw, renRenderStateBlock* block);
/// A flag word with any bit of 0x300805, for an owner whose data lacks 0x8000, loses bit
/// 0x200000 when the first object up the chain that is not of kind 1 and has 0x80000 lacks its
/// own 0x40 (that object has it: the word is unchanged). A chain over 64 deep decides nothing.
uint32_t renInheritShadowFlags(const renOwnerObject* chain, uint32_t ownerDataFlags, uint32_t flags);
/// renInheritShadowFlags over the item's owner chain (the skeleton owner's data flags).
void renApplyOwnerChain(renDrawItem* item);
/// The opaque passes' per-draw block (zeroed, then the frames of the owner's entries that match
/// this item's animation key, then the owner's rig material drivers for its material key); null
/// when the owner has neither or frame memory ran out.
const renConstantUpload* renBuildAnimMaterialBlock(const renDrawItem& item);

/// A static-mesh row's batch template.
struct renBatchTemplate {
    const renDrawMaterial* material;
    uint64_t batchKey;
    uint32_t listFlags;
    uint32_t stateFlags;
};
void renBuildBatchTemplate(renBatchTemplate* out, const renPartRecord* part, const renDrawMaterial* material,
                           uint32_t rowFlags);

// The pool.

/// The 11,796,480-byte block (64-byte aligned) and "depthModelAlpha"; once, at renderer start.
void renCreateDrawItemPool();
void renDestroyDrawItemPool();
/// First of `count` zeroed items; kRenDrawItemNone (counted, logged once a frame) past the pool.
uint32_t renAllocDrawItems(uint32_t count);
renDrawItem* renGetDrawItem(uint32_t index);
uint32_t renDrawItemCount();
uint32_t renDrawItemCapacity();
/// Items refused since start.
uint64_t renRefusedDrawItems();
/// After the frame's draw jobs: the pool and the draw list start again.
void renResetDrawItems();
const DxShader* renDepthModelAlphaShader();

// Half floats: rounded toward zero; clamped to +-65,504 with NaN stored as 0.
uint16_t renFloatToHalf(float value);
float renHalfToFloat(uint16_t half);

// The pipeline state word.

/// 17 bytes, fixed order (see the back end's depth-stencil record).
struct renDepthStencilDesc {
    uint8_t bytes[17];
};
void renDecodeDepthStencil(uint64_t word, renDepthStencilDesc* out);
/// Byte 0 bias flag, byte 1 winding, byte 2 cull code, byte 3 fill code.
uint32_t renDecodeRaster(uint64_t word);
/// The 8-byte blend record selected by bits 16-19 (1..9 fixed, else the default).
const uint8_t* renBlendDescFor(uint64_t word);

/// Material blend byte to blend nibble bits.
uint64_t renBlendModeBits(uint8_t blendByte);
/// Cull mode 0 clears state bits 41-42, 1 bit 41, 2 bit 42.
uint64_t renApplyCullMode(uint32_t mode, uint64_t stateKey);

// Sort keys.

/// Distance form: `distanceSquared` clamped to [1.1920929e-7, 22,500], 90,000 for secondary views.
uint64_t renDistanceSortKey(uint64_t high, bool secondaryShader, float distanceSquared, bool secondaryView,
                            bool depthModeClear, uint32_t sortId);
/// Depth form: `depth` clamped to +-4,194,303.
uint64_t renDepthSortKey(uint64_t high, float depth, uint32_t sortId);
/// The common high part: frame-view index, material bit 6, draw order, mirrored.
uint64_t renSortKeyHigh(uint32_t frameViewIndex, bool fixedDepth, int32_t drawOrder, bool mirrored);

// The 104-byte instance record.
constexpr uint32_t kRenInstanceBytes = 104;
void renWriteInstanceRecord(uint8_t* out, const renDrawItem& item, const Mat44& world,
                            const Mat44& prevWorld);
/// A matrix as the record's 48 world bytes: three rows, row r dotted with (x, y, z, 1) giving
/// component r.
void renStoreInstanceRows(uint8_t* out, const Mat44& matrix);

// Draw packets and the frame's draw list.

/// What a packet is built for: the frame view's record and the camera.
struct renPacketView {
    uint32_t frameViewIndex;
    uint32_t passId;
    uint32_t sortFlags; // bit 0 distance, bit 1 depth
    uint64_t state;     // the frame view's state word
    uint64_t targetState[3];
    uint64_t targetRecordWord; // bits 20-24 come from here
    uint64_t cameraWord;
    uint64_t altCameraWord;
    const Mat44* camera;     // rotation rows for billboarded items (null: none)
    const Mat44* prevCamera; // the previous frame's
    float cameraPosition[4];
    bool secondary;
    const void* frameView;
    const void* passKind; // the pass kind's record: its first u32 is the mask source
    uint32_t mask;
};

/// The packet view of a draw bucket: the first frame view that uses the bucket (its sequence,
/// pass, state and record) and the bucket's camera. False when no frame view uses it.
bool renBucketPacketView(const renDrawBucket& bucket, renPacketView* out);
/// Offers a filled item to the frame's draw buckets whose view has one of `viewIds` (null: every
/// bucket) and whose view's mask shares a bit with `layers` (all ones: any bucket, even one
/// without a view): one packet for each that admits it and whose pass shader slot the item's
/// shader set has. Returns the packets built. Any draw job, between the frame's bucket set-up
/// and the draw list's processing.
uint32_t renOfferToDrawBuckets(renDrawItem* item, const int32_t* viewIds = nullptr, uint32_t viewIdCount = 0,
                               uint64_t layers = ~uint64_t{0});

struct alignas(64) renDrawPacket {
    renDrawItem* item;
    uint64_t cameraWord;
    renRenderStateBlock* constants;
    uint32_t instanceCount;
    uint32_t pad28;
    uint64_t targetState[3];
    uint64_t stateKey;
    int32_t viewParam;
    float rangeLow;
    float rangeHigh;
    uint32_t pad76;
    const DxShader* shader;
    const DxShader* secondaryShader;
    uint32_t mask;
    uint32_t pad100;
    const void* passKind;
    uint64_t unused[2];
};
static_assert(sizeof(renDrawPacket) == 128 && offsetof(renDrawPacket, shader) == 80);

// The effect-object registry (thrown and chained weapons) that constant blocks search.
struct renFxObjectEntry {
    uint64_t keys[2];
    uint32_t valueA, valueB, valueD, pad;
};
static_assert(sizeof(renFxObjectEntry) == 32);
/// At most 64 entries; count 0 until that subsystem exists.
void renSetFxObjectRegistry(const renFxObjectEntry* entries, uint32_t count);

// The mirror plane of the frame (mirror geometry buckets) and the opaque-refraction region test.
void renSetActiveMirror(bool active, const float plane[4]);
using renRegionTest = bool (*)(const float sphere[4]);
/// Null (the default): the opaque-refraction bucket admits nothing.
void renSetOpaqueRefractionTest(renRegionTest test);
