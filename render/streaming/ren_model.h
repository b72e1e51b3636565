// Render models: the per-object client that makes a mesh visible (`renModel`), the shared
// parameters of its package (`renModelClientParm`, whose geometry is a renPrimResources), the
// model data they walk, the static mesh set client and the pre-stream point client of the model
// server. Construction and destruction run on the main thread; draw jobs read the models and
// write only their frame-data references.
//
//   renModelClientParm* parm = renModelClientParm_Create(record, length, header);
//   parm->ResolveDependencies();                 // materials and model data linked, geometry made
//   renModel* model = renModel_Create(parm, owner);
//   renModel_Destroy(model);                     // waits for the frame's draw jobs first
#pragma once

#include "framework/server/svr_client.h"
#include "gameobjects/go_client.h"
#include "render/ren/scene/ren_psd.h"
#include "render/streaming/prim_resources.h"
#include "render/streaming/ren_static_mesh_instances.h"

#include <atomic>
#include <cstdint>

class goGameObject;
class renMaterial;
struct renPartDrawSlot;
struct renMaterialClientParm;
struct renSwapKeyList;
struct renPartRecord;
struct renDrawMaterial;
struct HeapZone;
struct WadChunkHeader;
struct GuidList;
class renStaticMesh;
class wadContext;
class svrContextBase;

constexpr uint8_t kRenModelServerId = 12;
constexpr uint8_t kRenModelKindData = 1;
constexpr uint8_t kRenModelKindModel = 2;
constexpr uint8_t kRenModelKindRecord = 4;
constexpr uint8_t kRenModelKindStaticMesh = 5;
constexpr uint8_t kRenModelKindPreStream = 7;

// Model flags (renModel::flags).
constexpr uint32_t kRenModelWhole = 0x2;   // culled as a whole through the secondary slot
constexpr uint32_t kRenModelNoSlots = 0x8; // no GPU slots; second-view streaming requests
constexpr uint32_t kRenModelShadowFocus = 0x100;
constexpr uint32_t kRenModelMainViewStreaming = 0x800;
constexpr uint32_t kRenModelAlternateCamera = 0x2000;
constexpr uint32_t kRenModelShadowMode2 = 0x10000;
constexpr uint32_t kRenModelFacingBillboard = 0x20000;
constexpr uint32_t kRenModelUprightBillboard = 0x40000;
/// Material flag bits 7 and 26: the model takes no GPU slots.
constexpr uint32_t kRenMaterialNoSlotBits = 0x4000080;
/// Material flag bit 28: the model carries an effect-parameter block.
constexpr uint32_t kRenMaterialEffectParamBit = 0x10000000;
constexpr uint32_t kRenEffectParamBytes = 2072;
constexpr uint16_t kRenNoSlot = 0xFFFE;
constexpr int32_t kRenModelNameChars = 55;

/// A list of 16-bit values: four inline, more in an array from the heap that was current when
/// the list was made. Not copyable.
class renSlotList {
public:
    static constexpr uint32_t kInline = 4;
    renSlotList();
    ~renSlotList();
    renSlotList(const renSlotList&) = delete;
    renSlotList& operator=(const renSlotList&) = delete;

    /// Capacity becomes max(4, n, count); back inline when that is 4. False (unchanged) when
    /// the array cannot be had.
    bool Reserve(uint32_t n);
    /// Grows by one when full; false when it cannot grow.
    bool Push(uint16_t value);
    uint16_t& operator[](uint32_t i) { return Data()[i]; }
    uint16_t operator[](uint32_t i) const { return Data()[i]; }
    /// Empties the list and frees the array.
    void Clear();
    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    bool IsInline() const { return capacity_ <= kInline; }

private:
    uint16_t* Data() { return IsInline() ? inline_ : array_; }
    const uint16_t* Data() const { return IsInline() ? inline_ : array_; }

    union {
        uint16_t inline_[kInline];
        uint16_t* array_;
    };
    HeapZone* allocator_;
    uint32_t count_ = 0;
    uint32_t capacity_ = kInline;
};

// Model data (the kind-1 record of a model; offsets from its start).
constexpr uint32_t kModelDataGeometry = 16;    // the package's geometry data block
constexpr uint32_t kModelDataContext = 24;     // the four context words of the creation record
constexpr uint32_t kModelDataSphere = 40;      // radius, then centre x, y, z
constexpr uint32_t kModelDataNodeCount = 56;   // u16
constexpr uint32_t kModelDataRootJoint = 62;   // u16, the sphere's joint
constexpr uint32_t kModelDataNodes = 76;       // i32 offsets from the record, one per node
constexpr uint32_t kModelDataBoundJoints = 58; // u16; their records follow the node offsets
constexpr uint32_t kModelBoundJointBytes = 20; // u32 joint, f32 radius, f32 centre x, y, z
constexpr uint32_t kModelDataDeformation = 64; // u32 offset of the deformation block, 0: none
constexpr uint32_t kModelNodeLodCount = 2;     // byte
constexpr uint32_t kModelNodeLods = 60;        // u32 offsets from the node, one per LOD
constexpr uint32_t kModelNodeBytes = 60;
constexpr uint32_t kModelLodSwitch = 4;     // f32
constexpr uint32_t kModelLodPrimitives = 8; // i32 from this field to the primitive offsets

/// Model data as a checked view: the bytes it may read.
struct renModelData {
    uint8_t* bytes;
    uint32_t size;

    /// 0 when the data is too short to hold its header.
    uint32_t NodeCount() const;
    /// The node's joint index (its first 16 bits); -1 outside the data.
    int32_t NodeJoint(uint32_t node) const;
    int32_t RootJoint() const;
    /// Radius, then the centre; zeros for short data.
    void Sphere(float out[4]) const;
    /// The node record's offset from the record; -1 when it lies outside the data.
    int64_t NodeOffset(uint32_t node) const;
    /// The bound joints that lie inside the data (the count at 58, clipped).
    uint32_t BoundJointCount() const;
    /// Bound joint `i`: its joint index, radius and joint-space centre; false outside the data.
    bool BoundJoint(uint32_t i, uint32_t* joint, float* radius, float centre[3]) const;
};

constexpr uint32_t kModelNodeFlags = 3;      // byte
constexpr uint8_t kModelNodeLodBiased = 0x2; // the LOD bias was applied
constexpr uint32_t kRenModelLodBiased = 0x80000;
/// Switch distances at or above this are never biased.
constexpr float kRenLodBiasCeiling = 2147483648.0f;

/// The LOD bias of a model by the name hash of its parameters; 0 when it has none.
float renModelLodBias_Find(uint64_t nameHash);
/// Takes `bias` off every switch distance (not below 0) of each node with more than one LOD
/// that is not yet marked, and marks it. Returns the nodes changed; bad offsets stop it (the
/// walk's checks). Main thread: it writes the model data.
uint32_t renModelData_ApplyLodBias(const renModelData& data, float bias);

/// One primitive of a walk.
struct renModelPrimitiveRef {
    uint32_t node;
    uint32_t lod;
    uint32_t index; // within its LOD
    renPrimitive* primitive;
    uint64_t recordBytes; // from the record to the end of the data
};
/// Calls fn(ref, user) for every primitive, node by node and LOD by LOD, in order. Every offset
/// is checked against the data; false (logged once per call) at the first that points outside
/// it, after the primitives before it were visited.
bool renModelData_Walk(const renModelData& data, void (*fn)(const renModelPrimitiveRef& ref, void* user),
                       void* user);
template <class Fn> bool renModelData_ForEach(const renModelData& data, Fn&& fn) {
    return renModelData_Walk(
        data, [](const renModelPrimitiveRef& ref, void* user) { (*static_cast<Fn*>(user))(ref); }, &fn);
}

/// A record copied into a parm (kinds 1 and 4): the copy's length is kept beside it.
svrClientParm* renModelRecord_Copy(const void* record, uint32_t length);
uint32_t renModelRecord_Length(const svrClientParm* copy);
/// The size of the resource block a kind-1 copy's geometry pointer names (0: unknown, nothing
/// is read through it).
void renModelRecord_SetBlockBytes(svrClientParm* copy, uint64_t bytes);
uint64_t renModelRecord_BlockBytes(const svrClientParm* copy);
void renModelRecord_Free(svrClientParm* copy);
/// The data view of a kind-1 copy; empty for anything else.
renModelData renModelRecord_Data(const svrClientParm* copy);

/// What a primitive walk creates or releases with.
struct renModelWalkContext {
    renPrimResources* resources;
    const void* package;
    LodBindingTable* streamingList;
};

/// The parameters of one model component of a package: its geometry (the renPrimResources
/// part), the model data and the words its models copy.
class renModelClientParm final : public svrMultiClientParm, public renPrimResources {
public:
    /// From the component record's header (at least kRenModelRecordBytes bytes): primitive
    /// count, material capacity and rows; flags, the two parameter words and the value.
    renModelClientParm(const uint8_t* record, uint32_t length);
    ~renModelClientParm() override;

    /// Materials (server 10, kind 0) and the model data (server 12, kind 1) from the parm's
    /// component list, then Create; sets kPrimResolved.
    bool ResolveDependencies() override;
    /// The primitive walk that creates the buffers (CreatePrimitiveBuffers with the package's
    /// streaming list).
    bool Create() override;
    void Release(LodBindingTable* streamingList) override;
    void* GetModelParm() override { return this; }

    /// Per primitive: stream views reserved; a streamed one registered with the streaming list,
    /// any other given its buffers from the geometry block; then its draw data. The context is
    /// copied to `out`. False when the walk met bad data.
    bool CreatePrimitiveBuffers(renModelWalkContext* out, const renModelWalkContext& context);
    /// Streamed primitives leave the streaming list, others release their buffers; each
    /// primitive's view pointer cleared, then the row-value buffer unless it is the shared one.
    void ReleaseGpuBuffers(LodBindingTable* streamingList);
    /// Every primitive's draw data again with the model's materials (the primitive's draw
    /// records refreshed).
    void RefreshDrawData();
    /// The primitive's draw slot: its material's shader variant for the primitive's vertex
    /// features (null without one), its index buffer and count. `recordBytes` bound the record.
    void BuildDrawSlot(const renPrimitive* primitive, uint64_t recordBytes);
    /// The slot of the primitive drawn with `material` (the variant for its vertex features);
    /// empty for a record that fails its check.
    renPartDrawSlot MakeDrawSlot(const renPrimitive* primitive, uint64_t recordBytes,
                                 const renMaterialClientParm* material) const;
    /// Null for a primitive out of range or before Create.
    const renPartDrawSlot* DrawSlot(uint32_t primitive) const;
    /// Adds each primitive's vertex-stream count to `total`.
    uint32_t CountStreamViews(uint32_t total) const;
    /// Adds `delta` to the last two 64-bit words of each 144-byte record of a deformation
    /// block (count at 42, table offset at 20); false, unchanged, when they lie outside it.
    bool RebaseRecords(uint8_t* block, uint32_t blockBytes, uint64_t delta);
    /// The model data's deformation block checked once: its tables, then each deformer's target
    /// data and vertex index list (offsets from the block) inside it. An empty view (logged)
    /// when the data has none or it does not fit.
    const renPSDBlockView& DeformationBlock();
    /// The primitives a deformation instance is placed against, in resource order (`out` has
    /// room for primitiveCount); the count written.
    uint32_t DeformationPrimitives(renPSDPrimitive* out);
    /// With model flag 2 and a name in the bias table: flag 0x80000 and the biased distances.
    void ApplyLodBias();

    renModelData Data() const;
    const renMaterialClientParm* Material(uint32_t slot) const;

    uint32_t contextWords[4] = {};
    svrClientParm* modelData = nullptr;   // the kind-1 copy
    renPartDrawSlot* drawSlots = nullptr; // one per primitive, from Create
    uint32_t modelFlags = 0;
    uint64_t parameterWords[2] = {};
    uint32_t value = 0;
    uint8_t refresh = 0; // RefreshPackageParms refreshes the parm once
    uint8_t deformationChecked = 0;
    renPSDBlockView deformation{};
    LodBindingTable* streamingList = nullptr; // the package's
};
constexpr uint32_t kRenModelRecordBytes = 80;
/// Null (logged) for a record shorter than its header or a primitive count past 65,535.
/// After a primitive of a model got its GPU buffers: the stream references of the model's live
/// instances (their deformation records) taken again from its primitives. Nothing for
/// resources that are not a model's. Main thread.
void renModelInstances_RefreshStreams(renPrimResources* resources);
renModelClientParm* renModelClientParm_Create(const uint8_t* record, uint32_t length,
                                              const WadChunkHeader* header);
void renModelClientParm_Destroy(renModelClientParm* parm);

/// The material-effect parameter block of a model (linked into the global list of users).
struct renEffectParamBlock {
    renEffectParamBlock* next;
    renEffectParamBlock* prev;
    class renModel* model;
    alignas(16) uint8_t data[kRenEffectParamBytes];
};
/// The block's toggle byte, then two areas of eight groups of 32 floats: the toggle picks the one
/// the model's owner writes and its draws read.
constexpr uint32_t kRenEffectParamToggle = 0;
constexpr uint32_t kRenEffectParamAreas[2] = {20, 1044};
constexpr uint32_t kRenEffectParamAreaBytes = 1024;
/// The current area of the model's block; null without one.
float* renModel_EffectParams(renModel* model);
/// The blocks in use, newest first.
renEffectParamBlock* renEffectParamBlocks_First();
int32_t renEffectParamBlocks_Count();

/// A pose the bounds are taken from: per joint its matrix in the model's space and its flags
/// (a joint counts when its flags have all of 0x43).
struct renModelPose {
    const Mat44* joints;
    const uint8_t* jointFlags;
    uint32_t jointCount;
};
constexpr uint8_t kRenPoseJointValid = 0x43;

/// A render model: one per object that shows a model component.
class renModel final : public goAttachmentClient {
public:
    /// The fields from the parameters, the materials instantiated for the owner, the scale of
    /// the owner chain, the GPU slots (the slot rule), the effect-parameter block; the root node
    /// hangs from the owner at 0xFFFE with an identity matrix.
    renModel(const renModelClientParm* parm, goGameObject* owner);
    /// Waits for the frame's draw jobs when it has frame data; slots back, arrays freed.
    ~renModel() override;

    const renModelClientParm* Parm() const { return static_cast<const renModelClientParm*>(parameters); }
    bool HasFrameData() const;
    /// The frame's links: slot 0 takes `drawData`, slot 1 the frame block of the object the
    /// owner hangs from, slot 2 that of renModel_FrameLinkObject(owner); null where there is
    /// none. Prepare jobs (the blocks are made once per object and frame).
    void BindFrameLinks(void* drawData);
    /// All three slots cleared.
    void ClearFrameLinks();

    /// The definition the slot draws with: its instance's (a swap may have changed it), else the
    /// one the parameters name.
    const renMaterialClientParm* SlotMaterial(uint32_t slot) const;
    /// Whether the slot draws: a definition there whose record kind is not a custom render
    /// target (3). An empty slot or a slot out of range does not.
    bool SlotDraws(uint32_t slot) const;
    /// Whether a slot holding `definition` draws (SlotDraws of a definition already looked up).
    static bool Draws(const renMaterialClientParm* definition);
    /// Some slot draws; a model with none is hidden for the frame (nothing prepared, drawn or
    /// streamed).
    bool HasDrawnMaterial() const;
    /// A requested layer mask of 1, 2, 4 or 8 becomes the model's override when it has one.
    uint32_t ResolveLodOverride(uint32_t mask) const;
    /// The layers a part with material `customTargetBit` is offered to: a custom target's own
    /// bit, else the model's `layerMask` (1, the main view's, when it has none); then the override.
    uint32_t DrawLayers(uint32_t customTargetBit) const;
    /// The model's own slot once a swap made them, else the parameters'.
    const renPartDrawSlot* DrawSlot(uint32_t primitive) const;
    /// Puts the owner's instance of `material` into the slot when the slot's instance is of
    /// another definition, and rebuilds the model's own draw slots. False when nothing changed
    /// (same definition, a slot out of range, no instance to be had). Main thread.
    bool SwapMaterial(uint32_t slot, const renMaterialClientParm* material);
    /// Each primitive's own draw slot from the definition its material slot draws with (made on
    /// the first call). Waits for the frame's draw jobs when the model has frame data. Main thread.
    void RebuildDrawSlots();
    /// Model flag 8, or a material whose definition has a bit of 0x4000080 (the rule that
    /// also leaves the model without GPU slots).
    bool NeedsOwnDrawSlots() const;
    /// Each LOD of the node (at most 256) is ready when every primitive of it is either not
    /// streamed or has its buffers; the ready LOD nearest to `wanted` (the lower first), -1
    /// when none is.
    int32_t AreLodsReady(uint32_t node, int32_t wanted) const;

    /// The row of draw records the parts draw with; -1 (the defaults) for a row the parameters
    /// do not have.
    void SetRow(int32_t selected);
    /// The parameters' draw record of the primitive in the model's row; null outside them.
    renDrawRecord* GetDrawRecord(uint32_t primitive) const;
    /// Replaces the model data; the node spheres are made again for its nodes. Main thread.
    void SetModelData(const renModelData& data);
    /// Per mesh node: centre of its box and the length of the sum of its absolute half axes
    /// (0 below the smallest normal square). Null outside the nodes.
    const float* GetNodeSphere(uint32_t node) const;
    /// The scale the owner's LODs are chosen at: 1 unless the owner has flag 0x100000; then
    /// the model's inverse scale when it is not 1, else one over the longest axis of the
    /// attach ancestor's joint matrix (1 when that is 0 or not finite).
    float GetScaleFactor(const Mat44& attachJoint) const;
    /// The bounding sphere (`shadowSphere`) from a new pose, relative to the root joint: one bound
    /// joint gives its sphere, several the sphere around the box of those valid in the pose,
    /// none (or none valid) keep the last. The same pose twice does nothing. Main thread.
    void UpdateBounds(const renModelPose* pose);
    /// The effect-parameter block's first and second areas; null without a block.
    float* GetDynamicBlockA();
    float* GetDynamicBlockB();
    /// The toggle becomes the inverse of `flag`; whether it was clear (false without a block).
    bool SetDynamicToggle(bool flag);
    /// Waits for the frame's draw jobs when the model has frame data, then clears the toggle,
    /// the second area and the main-view hide byte. Main thread.
    void ResetDynamicBlock();

    renModelData modelData{};
    renSlotList gpuSlots;
    int16_t instanceSlot = -1;
    uint32_t flags = 0;
    uint64_t parameterWords[2] = {}; // the first is the draw items' layerMask
    void* preparedFrameData = nullptr;
    uint32_t preparedFrame = 0;
    void* partBounds = nullptr;
    void* shaderSetOverride = nullptr;
    float scale = 1.0f;
    int16_t paletteSelector = -1;
    int16_t row = -1; // the draw records' row; -1 the defaults
    uint8_t visible = 1;
    uint8_t visibleInOverride = 1;
    uint8_t hideInMainView = 0;
    uint8_t preStreamTextures = 0; // streams while hidden (renModel_SetPrestream)
    int16_t rootJoint = 0;
    // The bounding sphere: the model data's until a pose moves it (UpdateBounds).
    float shadowSphere[4] = {}; // centre x, y, z, radius
    const renModelPose* boundsPose = nullptr;
    float* nodeSpheres = nullptr; // per mesh node: centre x, y, z, radius
    uint32_t nodeSphereCount = 0;
    renMaterial** materials = nullptr;
    uint32_t materialCount = 0;
    int32_t drawOrderOverride = -1;
    uint32_t lodOverride = 0; // 0: none (see ResolveLodOverride)
    renEffectParamBlock* effectParams = nullptr;
    renPSDInstance* deformation = nullptr;   // its model data has a deformation block
    renPartDrawSlot* ownDrawSlots = nullptr; // one per primitive once a swap needed them
    // The skinning palette the draw body built last (frame memory) and its frame.
    const Mat44* skinPalette = nullptr;
    uint32_t skinPaletteCount = 0;
    uint32_t skinPaletteFrame = 0;
    // This frame's links (BindFrameLinks): the model's renModelFrameData, then the renFrameBlock
    // of the owner's parent and of the chain's flagged object. Cleared by the draw job.
    void* frameData[3] = {};
    // What the game objects set and read of their model.
    uint8_t objectFlag = 0;
    uint8_t objectByte = 0;
    int32_t anchorJoint = -1; // none
    float anchorOffset[3] = {};
};
/// Objects whose flag word has this bit (and whose record is not a template) stand for the
/// objects hanging below them in the frame's links.
constexpr uint32_t kRenFrameLinkObjectFlag = 0x80000;
/// The first object from `owner` up its parent chain (the owner included) whose record is not
/// a template and whose flags have kRenFrameLinkObjectFlag; null when none (or the chain is
/// over 64 deep). Any thread (reads only).
goGameObject* renModel_FrameLinkObject(goGameObject* owner);
/// The swap variants the key list selects put into the material slots of the object's models
/// (a variant that is the slot's current definition changes nothing). Main thread.
void renModel_ApplyMaterialSwapKeysToModels(goGameObject* object, const renSwapKeyList& keys, int32_t level);
/// Draw flags with a primitive's flag word of 0x1000 or more: 0x20 follows its bit 0x1000, 0x10
/// bit 0x2000, 0x200 bit 0x4000 and 0x4000 bit 0x8000; smaller words leave them unchanged.
uint32_t renMapPrimitiveFlags(uint32_t drawFlags, uint32_t primitiveFlags);
/// The model from the heap current on the calling thread; null when none can be had.
renModel* renModel_Create(const renModelClientParm* parm, goGameObject* owner);
void renModel_Destroy(renModel* model);
/// Full resolution for the textures of every material of the model (16 in request bytes 0-4,
/// the rest unchanged). `force` also pins the textures' high mips once texture streaming keeps
/// stream records. Any thread.
void renModel_RequestHighMips(renModel* model, bool force);
/// Full resolution asked for the streamed textures of every drawn material of the model and of
/// the swap variant `variants` selects for it (when one differs); true when each of them
/// already holds all its mips. A texture without a streamed slot stays on its base mips and has
/// nothing to wait for. Main thread.
bool renModel_RequestFullResidency(renModel* model, const renSwapKeyList* variants);
/// Texture pre-streaming on or off for every model of the object: a pre-streaming model that
/// is hidden still asks for its textures' mips from the main view and the pre-stream points.
/// Main thread.
void renModel_SetPrestream(goGameObject* object, bool on);
/// Whether every streamed texture of the drawn materials of the object's models holds mips down
/// to its wanted level (one without any resident mip does not). True for an object without
/// models, and for textures without a streamed slot (their base mips are all there is). Main
/// thread.
bool renModel_IsPrestreamDone(const goGameObject* object);
/// The mip levels the model's materials need seen from `distance` (renRequestMipsForDistance
/// over each material's definition, at one texel per unit). Any thread.
void renModel_RequestTextureMips(renModel* model, float distance);
/// 1.0, or 1 / the product of the scales up the owner chain; a zero among them gives the
/// smallest normal float.
float renModel_ChainScale(const goGameObject* owner);

/// A static part's draw information: the material instance it draws with, and the state hash
/// and flag words of its draw item (the batch template its instanced draws sort by).
struct renStaticMeshPartDrawInfo {
    const renMaterial* instance;
    uint64_t stateHash;
    uint32_t listFlags;
    uint32_t stateFlags;
};

/// A static set's geometry: per primitive its own copy of the data's record (so the package
/// bytes stay as checked), its buffers from the package's geometry block or, for a streamed
/// one, from its level-of-detail block once resident, its draw records and the row cells of
/// its parts.
class renStaticGeometry final : public renPrimResources {
public:
    renStaticGeometry(int32_t primitives, uint32_t rows);
    ~renStaticGeometry() override;
    /// The set's Resolve makes the geometry; these only complete the owner's interface.
    bool ResolveDependencies() override { return Create(); }
    bool Create() override { return Ready(); }
    /// Every primitive's buffers and stream views back; streamed primitives leave the list they
    /// were registered in (the argument is not read: the geometry keeps its own). Twice is fine.
    void Release(LodBindingTable* streamingList) override;

    /// The primitive's record copy; null when the data's record was refused.
    renPrimitive** records = nullptr;
    /// The package's binding table the streamed primitives are registered in, until Release.
    LodBindingTable* streamingList = nullptr;
    uint32_t streamedCount = 0; // records registered in it
};

/// The parameters of a static mesh set: its record copied, the checked static mesh data, the
/// instances and the visibility of their positions by group.
/// A part's own material instances: `entries[current]` draws (-1: none).
struct renStaticPartMaterials {
    renMaterial** entries;
    int32_t count;
    int32_t current;
};

struct renStaticMeshClientParm : svrMultiClientParm {
    svrClientParm* record = nullptr; // the copy
    uint8_t prepared = 0;            // the first client built the parts' draw information
    uint32_t passMask = 0;           // the OR of the parts' list flags
    // The material definitions by slot, as the set's dependencies name them.
    const renMaterialClientParm** materials = nullptr;
    uint32_t materialCount = 0;
    // Per part once built: its draw information and the part fields its items read; per
    // material slot the material fields. Items are hashed by these records' addresses, so they
    // stay put for the set's life.
    renStaticMeshPartDrawInfo* drawInfo = nullptr;
    renPartRecord* partRecords = nullptr; // per primitive: parts of one primitive batch together
    renDrawMaterial* drawMaterials = nullptr;
    renPartDrawSlot* drawSlots = nullptr;  // per part: its variant, index buffer and count
    renStaticGeometry* geometry = nullptr; // null until Resolve makes it
    std::atomic<uint32_t> drawnFrame{0};   // the frame whose draw body ran for the set
    renStaticMeshData data;                // empty until Resolve finds and checks it
    renStaticMeshInstances instances;
    uint64_t visibleBits[kRenStaticMeshMaxInstances / 64] = {};
    uint32_t visibleInstanceCount = 0;
    uint32_t visiblePartCount = 0;
    wadContext* package = nullptr;          // the group registry's owner while registered
    std::atomic<uint32_t> preparedFrame{0}; // the frame whose prepare body ran for the set
    // The frame (high word) and the largest fade of the set's clients' objects that frame (the
    // float's bits, low word): the set is drawn once for all of them.
    std::atomic<uint64_t> ownerFade{0};
    // Per-object materials: bit p when part p's material asks for its own draw slots, and
    // whether any does; the smallest byte 44 of the parts' node records.
    uint64_t ownSlotBits[kRenStaticMeshMaxParts / 64] = {};
    uint8_t ownSlotAny = 0;
    uint8_t smallestPartNode = 255;
    // Per part, only when some part's material is per-object: its instances (the material's,
    // then one per swap variant) made in the package's material set, and the animation client
    // of its current instance when the part names an animation.
    renStaticPartMaterials* partMaterials = nullptr;
    const svrClient** partAnimations = nullptr;
    // Per part with the draw information: the wind leaves registry index of the object its node
    // names (-1 none), resolved once.
    int32_t* leavesIndices = nullptr;
    uint8_t leavesResolved = 0;
};
renStaticMeshClientParm* renStaticMeshClientParm_Create(const void* record, uint32_t length);
void renStaticMeshClientParm_Destroy(renStaticMeshClientParm* parm);
/// Reads the kind-4 data (`dataCopy`, a record copy of the model server), sets up the
/// instances and registers the groups in the package's dictionary. Main thread. False when the
/// data is refused (the set then draws nothing).
bool renStaticMeshClientParm_Resolve(renStaticMeshClientParm* parm, svrClientParm* dataCopy,
                                     wadContext* package);
/// The groups out of the package's dictionary (an emptied list removed and freed) and the slots
/// back to the table. Main thread; a second call does nothing.
void renStaticMeshClientParm_Release(renStaticMeshClientParm* parm);
/// Each part's draw information from its part record, row flags and material (its definition's
/// shared instance; none when the slot names no material), and the set's pass mask as the OR
/// of their list flags. Once: later calls only give per-object parts new instances when theirs
/// went with the package's materials. Main thread (the first client's set-up).
void renStaticMeshClientParm_BuildDrawInfo(renStaticMeshClientParm* parm);

/// Steps of the draw information for per-object materials: the own-slot mask and byte, the
/// smallest part node byte and, when some part's material is per-object, each such part's
/// list of instances made in the package's material set (the current heap's one block holds
/// the lists and the animation records). Main thread. False when memory or the material
/// server was missing (those parts then draw without material data).
bool renStaticMeshClientParm_BuildPartMaterials(renStaticMeshClientParm* parm);
/// The instance part `part` draws with now: its list's current entry, else its material's
/// shared instance; null for none.
const renMaterial* renStaticMeshClientParm_PartInstance(const renStaticMeshClientParm* parm, uint32_t part);
/// Entry `index` of the part's list; null outside it or without a list.
renMaterial* renStaticMeshClientParm_GetPartMaterial(const renStaticMeshClientParm* parm, uint32_t part,
                                                     int32_t index);
/// The index of the part's list entry made from `material`; -1 when absent.
int32_t renStaticMeshClientParm_FindPartMaterialIndex(const renStaticMeshClientParm* parm, uint32_t part,
                                                      const renMaterialClientParm* material);
/// A swap among a per-object part's own instances: its draw slot takes `material`'s variant, its
/// list's current index becomes the material's entry (-1 when absent: the part then draws
/// without material data), its draw information's instance and animation record follow. False
/// (nothing changed) for a part without a list. Main thread.
bool renStaticMeshClientParm_SetPartMaterial(renStaticMeshClientParm* parm, uint32_t part,
                                             const renMaterialClientParm* material);
/// The parts' own instances destroyed and the lists freed (draw information loses them).
/// Main thread; a second call does nothing.
void renStaticMeshClientParm_ReleasePartMaterials(renStaticMeshClientParm* parm);
/// The material server's package release: every static set of the package gives back its
/// parts' instances before the package's material set goes.
void renStaticMesh_ReleasePackageMaterials(wadContext* package);

/// One run of instance positions of a set under a group key.
struct renStaticMeshGroupEntry {
    renStaticMeshClientParm* parm;
    uint16_t firstPosition;
    uint16_t endPosition;
    uint16_t firstPart;
    uint16_t endPart;
};
/// Shows or hides the entry's positions; the counts change only by the bits that change.
/// Hiding frees the node slots the draw code made on demand for instances with their own slot.
void renStaticMeshGroupEntry_Apply(const renStaticMeshGroupEntry& entry, bool show);
/// The group key of a game-object context: the hash of its id path's bytes.
uint64_t renStaticMeshGroupKey(const GuidList& path);
/// Applies every entry registered under the key in the package's dictionary; the entries found.
uint32_t renStaticMesh_ShowGroup(wadContext* package, uint64_t key, bool show);
/// The swap variants the key list selects put into the parts of every entry registered under
/// the key (each part's variant of the definition the set names for its slot; parts without
/// their own instances stay), each changed set's pass mask again the OR of its parts' list
/// flags. The parts changed. Main thread.
uint32_t renStaticMesh_ApplySwapToGroup(wadContext* package, uint64_t key, const renSwapKeyList& keys);
/// Whether a swap of `level` reaches other models' parts: level 2 always, level 1 for an
/// object placed by an instance record whose flag word has 0x80000.
bool renModel_SwapReachesPathParts(const svrClientParm* record, int32_t level);
/// A level 1 or 2 swap's key list into the static parts of the object's package whose stored
/// path is the object's path followed by one more id: a part's path is its group's path (the
/// group key hashes it) followed by its instance's object id. Main thread.
void renModel_ApplySwapToPathParts(goGameObject* object, const renSwapKeyList& keys, int32_t level);
/// The static-mesh prepare body of the frame's jobs: each set's attached instances refreshed
/// for the frame (their caches cleared, their joints read once), and each client's object fade
/// folded into its set's (the largest). Draw jobs, one per 4 sets.
void renStaticMesh_PrepareFrame(renStaticMesh* const* meshes, uint32_t count);
/// The set's fade this frame (1 when no client's was read for it): its parts' opacity.
float renStaticMeshClientParm_OwnerFade(const renStaticMeshClientParm* parm, uint32_t frame);
/// Once per set: each part's leaves index from the first wind leaves client (kind 3 or 5) of
/// the game object its node record names in the package's object tree; parts of consecutive
/// equal ids share one look-up. Main thread: the tree and the objects' client lists are not
/// safe to read from draw jobs, so the model server's update resolves sets before the jobs.
void renStaticMeshClientParm_ResolveLeavesIndices(renStaticMeshClientParm* parm);
/// The part's leaves index; -1 before the set is resolved or without one.
int32_t renStaticMeshClientParm_GetPartLeavesIndex(const renStaticMeshClientParm* parm, uint32_t part);
/// The game-object contexts' activation: their groups shown or hidden.
void renStaticMesh_ShowContext(svrContextBase* context, bool show);

class renStaticMesh final : public goAttachmentClient {
public:
    /// The first client of a set prepares it once.
    renStaticMesh(const renStaticMeshClientParm* parm, goGameObject* owner);
    ~renStaticMesh() override;
    const renStaticMeshClientParm* Parm() const {
        return static_cast<const renStaticMeshClientParm*>(parameters);
    }
};
