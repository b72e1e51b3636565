// The material server's records and clients: the parms it builds from package records (material
// definitions and shader records; custom render targets are ren_custom_target.h's), the shader
// variant table a definition builds once from its linked shader records, the definition's
// instances, swap variants and streaming request word, and `renMaterial`, the client drawing
// reads. The material context makes and links them (ren_material_server.h). Definitions are
// built on the loading thread and read-only afterwards; see renMaterial for its threads.
//
//   renMaterialClientParm* definition = ...;            // CreateClientParm, then LinkClientParm
//   const DxShader* vs = definition->GetVariantShader(2, pass, key);   // null: none
//   renMaterial* mine = definition->GetInstance(object, 0);            // per object, or shared
#pragma once

#include "core/text/guid.h"
#include "framework/server/svr_client.h"
#include "gameobjects/go_client.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_shader.h"
#include "render/ren/materials/ren_shader_set.h"

#include <atomic>
#include <cstdint>

class renMaterial;
class goGameObject;
struct renTexture;
struct DxTexture;
struct MemPool;

constexpr uint8_t kMaterialServerId = 10;
/// The identity word of a parm made from a package record, and of a stand-alone parm.
constexpr uint32_t kRenParmFromPackage = 0x10000000u;
constexpr uint32_t kRenParmStandAlone = 0x90000000u;

enum eRenMaterialRecordKind : uint8_t {
    kRenRecordMaterial = 0,
    kRenRecordShader = 1,
    kRenRecordCustomTarget = 3,
};

// The material data record (offsets from its start).
constexpr uint32_t kMatDataFlags = 12;
constexpr uint32_t kMatDataSortValue = 16;
constexpr uint32_t kMatDataNameHash = 32; // upper-case 64-bit hash of the material's name
constexpr uint32_t kMatDataFeatureWord = 40;
constexpr uint32_t kMatDataDecalBlend = 45;
constexpr uint32_t kMatDataTextureFlag = 47;
constexpr uint32_t kMatDataTargetGuids = 48; // 16 bytes per kind-2 binding target index
constexpr uint32_t kMatDataTargetGuid = 176;
constexpr uint32_t kMatDataParameterOffset = 192; // 24-byte parameter descriptors
constexpr uint32_t kMatDataParameterCount = 196;
constexpr uint32_t kMatDataBindingOffset = 200; // 12-byte texture bindings
constexpr uint32_t kMatDataBindingCount = 204;
constexpr uint32_t kMatDataVariantOffset = 216; // 16-byte variant entries
constexpr uint32_t kMatDataVariantCount = 220;
constexpr uint32_t kMatDataDefaultsOffset = 224;
constexpr uint32_t kMatDataConstantSize = 228;
/// The shortest record that holds every field read here.
constexpr uint32_t kMatDataMinBytes = 232;
constexpr uint32_t kMatParameterBytes = 24;
constexpr uint32_t kMatBindingBytes = 12;
constexpr uint32_t kMatVariantBytes = 16;
/// What one definition may hold: beyond these the record is refused.
constexpr uint32_t kRenMaterialMaxParameters = 4096;
constexpr uint32_t kRenMaterialMaxBindings = 1024;
constexpr uint32_t kRenMaterialMaxConstantBytes = 65536;

// A parameter descriptor (offsets from its start).
constexpr uint32_t kMatParamFormat = 16; // low nibble entry type, high nibble output conversion
constexpr uint32_t kMatParamStoredSize = 17;
constexpr uint32_t kMatParamOffset = 18;
constexpr uint32_t kMatParamScale = 20;
constexpr uint8_t kMatEntryLastType = 12;
constexpr uint8_t kMatConversionLast = 7;

enum eRenMaterialEntryType : uint8_t {
    kMatEntryBoolean = 0,
    kMatEntryNumber = 1,
    kMatEntryColour = 2,
    kMatEntryInteger = 3,
    kMatEntryTexTransform = 4,
    kMatEntryTexture1D = 7,
    kMatEntryTexture2D = 8,
};

// Texture binding kinds (bits 0-2 of word 0; bits 3-15 the declaring parameter).
constexpr uint32_t kMatBindingDefinitionTexture = 1;
constexpr uint32_t kMatBindingCustomTarget = 2;
/// A binding filled at run time with a text object's font texture: its material is a text
/// material, drawn by the text objects (ui/text_client.h) rather than as the model's mesh.
constexpr uint32_t kMatBindingTextTexture = 4;
/// Kind-2 bindings name one of eight target identifiers and one of eight texture records.
constexpr uint32_t kMatCustomTargetSlots = 8;

// Material data flags.
constexpr uint32_t kMatFlagPerObject = 0x1; // no shared instance
constexpr uint32_t kMatFlagAnimated = 0x2;
constexpr uint32_t kMatFlagPixelPass2 = 0x4;
constexpr uint32_t kMatFlagPixelPass3 = 0x8;
constexpr uint32_t kMatFlagDecalWriteMask = 0x10; // the write mask is limited by the decals'
constexpr uint32_t kMatFlagWatched = 0x2000;
constexpr uint32_t kMatFlagTarget0 = 0x10000;
constexpr uint32_t kMatFlagTarget1 = 0x20000;
constexpr uint32_t kMatFlagTarget2 = 0x100000;
constexpr uint32_t kMatFlagTarget3 = 0x80000;
constexpr uint32_t kMatFlagMarkTextures = 1u << 26;
/// The parameter a flag-0x2000 material watches.
constexpr char kMatWatchedParameterName[] = "$material.cst_ParticleSpawnReference";
/// Feature-word bit that also admits pixel shaders of passes 2 and 3.
constexpr uint32_t kMatFeaturePixelPasses = 1u << 13;

/// A material names at most 64 textures: the streamed-texture mask has 64 bits.
constexpr uint32_t kRenMaterialMaxTextures = 64;
/// Flags a linked texture record gets.
constexpr uint32_t kTexLinkedByteFlag = 0x40; // the data's byte 47 is set
constexpr uint32_t kTexLinkedMarkFlag = 0x20; // the data's flag bit 26 is set

// The shader record package data.
constexpr uint32_t kShaderDataCodeSize = 12;
constexpr uint32_t kShaderDataFeatures = 16;
constexpr uint32_t kShaderDataStage = 20;
constexpr uint32_t kShaderDataPass = 21;
constexpr uint32_t kShaderDataCode = 24;

constexpr int32_t kRenShaderPasses = 19;
constexpr uint32_t kRenVertexKeyMask = 0x70C027FFu;
constexpr uint32_t kRenPixelKeyMask = 0x7FC03E2Fu;
constexpr uint32_t kRenCombineMask = 0x70C0262Fu;
/// Limits of one definition's table: distinct vertex keys, other keys (key 0 among them),
/// combined records.
constexpr int32_t kRenMaxVertexKeys = 16;
constexpr int32_t kRenMaxPixelKeys = 16;
constexpr int32_t kRenMaxShaderVariants = 32;
/// Feature bit that keeps a pixel shader of pass 2 or 3 whatever the material needs.
constexpr uint32_t kShaderFeatureKeepPixelPasses = 0x400;

enum eRenShaderStage : uint8_t {
    kRenStageCompute = 0,
    kRenStagePixel = 1,
    kRenStageVertex = 2,
    kRenStageGeometry = 3,
    kRenStageOther = 255,
};

/// A shader record (kind 1): the compiled shader, its feature bits, stage and pass.
struct renShaderRecord : svrClientParm {
    DxShader shader; // kind = the stage code
    uint32_t features;
    uint8_t stage;
    uint8_t pass; // 0..18
};

/// The swap keys of one object, oldest first: at most 8, an append past them drops the oldest
/// (the newest keys win the search).
constexpr int32_t kRenSwapKeyListCapacity = 8;
struct renSwapKeyList {
    uint64_t keys[kRenSwapKeyListCapacity];
    int32_t count = 0;

    void Append(uint64_t key);
};

/// A material definition (kind 0), made from the package's material record and linked to the
/// records the package lists after it (the component list).
struct renMaterialClientParm : svrMultiClientParm {
    const uint8_t* data = nullptr; // the copy of the material data record
    uint32_t dataBytes = 0;
    renMaterial* sharedInstance = nullptr;
    const svrClientParm* animationComponent = nullptr;
    uint8_t hasSwapVariants = 0;
    uint8_t linked = 0;
    int32_t swapVariantCapacity = 0; // 1 + the highest variant index of the variant table
    renMaterialClientParm** swapVariants = nullptr;
    Guid identifier{};
    uint32_t customTargetBit = 1; // the view mask: 1, or 256 << registry entry
    uint32_t textureCount = 0;    // 1 + the highest texture index of the kind-1 bindings
    renTexture** textures = nullptr;
    uint64_t textureFlagMask = 0;            // bit j: texture j is streamed
    renShaderSet** shaderVariants = nullptr; // each record's pairs right behind it
    int32_t shaderVariantCount = 0;
    std::atomic<uint64_t> streamingRequest{0};
    // The data's tables as checked at creation.
    uint32_t parameterCount = 0;
    uint32_t bindingCount = 0;
    uint32_t constantSize = 0;
    const uint8_t* parameters = nullptr;      // parameterCount descriptors of 24 bytes
    const uint8_t* bindings = nullptr;        // bindingCount bindings of 12 bytes
    const uint8_t* defaults = nullptr;        // constantSize bytes
    const uint8_t* parameterUsable = nullptr; // 1 per descriptor inside the block with known codes
    uint8_t targetCounted = 0;                // the named custom target's entry counts this definition
    char name[48] = {};                       // the package's name of the record (cut to 47 characters)

    uint32_t Flags() const;
    uint64_t NameHash() const;
    uint32_t FeatureWord() const;
    /// The GUID of the custom render target the material names (zero: none).
    Guid TargetGuid() const;
    /// The first record whose key equals `key` under the stage's mask (2 vertex, else pixel);
    /// its vertex (stage 2) or pixel shader of the pass, or null.
    const DxShader* GetVariantShader(int32_t stage, int32_t pass, uint32_t key) const;
    /// The record with exactly that key, or null.
    const renShaderSet* FindVariantByKey(uint32_t key) const;
    /// The index of the first texture binding of kind 4 (the font texture of a text draw); -1
    /// when the definition has none, which is every material but a text material.
    int32_t TextTextureBinding() const;
    bool IsTextMaterial() const { return TextTextureBinding() >= 0; }
    /// The byte offset in the constant block of the parameter of that (case-insensitive) name
    /// when it lies inside the block, else -1.
    int32_t ConstantOffsetOf(const char* parameterName) const;

    // Instances
    /// The shared instance; for a per-object definition the object's instance of it whose
    /// owner key is 0 or `ownerKey`, made (and activated with an active object) when there is
    /// none. Null without an object. Main thread.
    renMaterial* GetInstance(goGameObject* object, uint64_t ownerKey);
    /// Sets flag bit 4 of every texture of the definition.
    void MarkTextures() const;
    /// The swap variant the key list selects, the newest key first; the definition itself when
    /// no key matches; null for a definition without swap variants (no change).
    const renMaterialClientParm* FindSwapVariant(const renSwapKeyList& keys) const;

    // The streaming request word: bytes 0-4 levels, byte 5 a flag, raised byte by byte by
    // compare-and-swap (any thread); the streamer reads and clears it once a frame.
    void RequestFullResolution();
    /// 16 in every level, flag 0.
    void RequestStreaming();
    void RequestStreaming(const uint8_t levels[5], uint8_t flag);
    /// The five levels; true when the flag is set.
    bool ReadStreamingRequest(uint8_t levels[5]) const;
    void ClearStreamingRequest();
};

/// A material's 64-bit key, what rig material drivers name: its identifier's second word is the
/// high half, its fourth word the low half.
inline uint64_t renMaterialKey(const Guid& identifier) {
    return (uint64_t{identifier.w1} << 32) | identifier.w3;
}

/// The object's material client whose data name hash is the (upper-case) hash of `name`, or
/// `hash`; null when none.
renMaterial* renMaterial_FindByName(const goGameObject* object, const char* name);
renMaterial* renMaterial_FindByHash(const goGameObject* object, uint64_t hash);
/// The vertex feature of a skinned layout (blend indices or weights).
constexpr uint32_t kRenVertexSkinned = 0x10;
/// Vertex feature flags of a primitive's attributes (8-byte entries, usage in byte 0) and its
/// flags: 512 (1536 with flag 0x20), 0x10 for usages 9 and 10, 0x40, 0x80, 0x100 for 12-14.
uint32_t renVertexLayout_FeatureFlags(const uint8_t* attributes, int32_t count, uint32_t primitiveFlags);
/// The feature flags ORed with the data's feature word.
uint32_t renVertexLayout_VariantKey(const uint8_t* attributes, int32_t count, uint32_t primitiveFlags,
                                    const renMaterialClientParm* definition);
/// The first shader variant record whose key is (features | feature word) & mask, or null.
const renShaderSet* renMaterial_FindVariant(uint32_t vertexFeatures, const renMaterialClientParm* definition,
                                            uint32_t mask);

/// A constant block: header, then the constants (64-byte aligned) and the texture handles
/// (one per texture binding) it points to.
struct renMaterialConstantBlock {
    uint32_t constantSize;
    uint32_t textureCount;
    void* constants;
    void** textureHandles;
};
static_assert(sizeof(renMaterialConstantBlock) == 24);

/// The constants of the custom render targets a material reads: eight 64-byte rows, then the
/// buffer record drawing binds (its source is the data; the upload makes its GPU buffer).
constexpr uint32_t kRenCustomTargetBufferBytes = 512;
struct alignas(64) renCustomTargetBuffer {
    uint8_t data[kRenCustomTargetBufferBytes];
    DxBuffer buffer;
};

/// The 512-byte zero buffer every material without custom-target constants points to: set up
/// once by the material server's start-up (any thread may come first; the set-up is guarded).
renCustomTargetBuffer* renMaterial_CreateSharedEmptyBuffer();
/// The same buffer, set up.
renCustomTargetBuffer* renMaterial_SharedEmptyBuffer();

/// Where the next piece of a one-block layout goes: the position and the largest alignment
/// asked for so far. Sizing and placing walk the same steps.
struct renLayoutCursor {
    uintptr_t position = 0;
    uint32_t maxAlignment = 1;

    /// Aligns the position, then moves it past `size` bytes; the aligned position.
    uintptr_t Take(uint64_t size, uint32_t alignment);
};

/// A material's animation state as save data holds it.
struct renMaterialAnimState {
    uint64_t animationId;
    float playTime;
    float blend[2];
    float speed;
    float playbackRate;
    uint32_t mode; // low three bits
    uint8_t active;
};
/// Save data is outside data: a non-finite time becomes 0, non-finite blends, speed and rate
/// their neutral values (0, 0, 1, 1), the mode its low three bits, the flag 0 or 1.
renMaterialAnimState renMaterialAnimState_Sanitize(const renMaterialAnimState& state);

/// A material: the client drawing reads. One allocation holds the object and its variable
/// part (ComputeSize): the texture table, the two custom-target buffers when it reads custom
/// targets, block A and, unless single-buffered, block B. Writers change only this frame's
/// copy (any thread); the server's update flips it in once a frame.
///
///   const int32_t p = material->FindParameterByName("$material.cst_Tint");
///   material->SetParameter(p, rgb, 12);                 // -1 writes nothing
///   const renMaterialConstantBlock* block = material->GetDrawConstants();
class renMaterial final : public goClient {
public:
    /// Cleared fields, frames -1, slots -1, both custom-target buffers the shared empty one,
    /// the id from the definition's identifier; then Init lays out the allocation behind the
    /// object (it holds ComputeSize's bytes).
    renMaterial(const renMaterialClientParm* definition, goGameObject* owner, bool singleBuffered,
                bool isPooled);
    /// Releases custom-target buffers of its own.
    ~renMaterial() override;

    const renMaterialClientParm* Definition() const {
        return static_cast<const renMaterialClientParm*>(parameters);
    }
    /// Context slot mod 8, then the address: (slot mod 8) x 8 + ((address / 128) mod 8).
    int32_t Group() const;

    /// Advances `cursor` over a material of the definition, the object first.
    static void ComputeSize(const renMaterialClientParm* definition, bool singleBuffered,
                            renLayoutCursor* cursor);
    /// Bytes a material needs in a block aligned to `baseAlignment` (the worst placement), and
    /// the alignment that makes it exact.
    static uint32_t AllocationSize(const renMaterialClientParm* definition, bool singleBuffered,
                                   uint32_t baseAlignment, uint32_t* alignment);
    /// The write mask of a material data record: 0xF << 4t for each enabled colour target t,
    /// ANDed with the decal write mask under flag 0x10.
    static uint32_t GetWriteMask(const uint8_t* data);

    // Parameters
    /// Index of the descriptor with the name's (upper-case 64-bit) hash, or -1. Disabled
    /// descriptors (outside the block, unknown codes) are never found.
    int32_t FindParameterByName(const char* parameterName) const;
    int32_t FindParameterByHash(uint64_t hash) const;
    int32_t FindParameterById(const Guid& id) const;
    /// Where parameter `index` is written this frame: the frame copy (made when there is none,
    /// claimed by compare-and-swap) or, without frame memory, the current block. Lists the
    /// material. Null for -1 or a disabled descriptor. Any thread.
    uint8_t* GetParameterData(int32_t index);
    /// Converts `length` bytes of floats into the parameter's stored form (MaterialValue_Convert)
    /// and writes them this frame; false (nothing written) for -1. Any thread.
    bool SetParameter(int32_t index, const float* values, uint32_t length);
    bool SetParameterById(const Guid& id, const float* values, uint32_t length);
    /// Binds `texture` at binding `index`; the handles are refreshed at the next flip.
    void SetTexture(int32_t index, const DxTexture* texture);
    /// Leaves the refresh list, flips, drops the frame copy; the current block takes the
    /// defaults again with no texture handles.
    void ResetToDefaults(int32_t frame);
    /// What drawing reads: the current block, or for a single-buffered material a fresh copy
    /// in frame memory (the current block when there is none).
    const renMaterialConstantBlock* GetDrawConstants();
    int32_t ParameterCount() const;

    // The frame's steps (the server's update job)
    /// Once a frame: double-buffered materials swap blocks; the frame copy, or for a
    /// double-buffered material the previous block, is copied into the current block.
    void FlipConstants(int32_t frame);
    /// The current block's handles from the texture table (shader-resource views).
    void RefreshTextureHandles(int32_t frame);
    /// Re-reads the custom targets of the kind-2 bindings: buffers swapped on the first active
    /// one, its parameter row copied in, textures taken (the shared default for a target not
    /// there). True when anything changed.
    bool RefreshCustomTargets();
    /// Buffer A's record; a single-buffered material with buffers of its own queues it for
    /// upload.
    const DxBuffer* GetCustomTargetBuffer();

    // Animation: a client of the definition's animation resource that drives this material.
    /// Once: the client (no owner), this material on its user-constant animators' targets, the
    /// set's first animation playing; activated when the material is active and animated.
    void CreateAnimClient();
    /// Leaves the targets and queues the client's destruction; nothing without a client.
    void ReleaseAnimClient();
    /// The first player's animation (entry name hash), time, fade, rate and mode bits, the
    /// client's rate and activity. False (the record zeroed) without a playing client.
    bool GetAnimState(renMaterialAnimState* out) const;
    /// Applies a sanitized state; an id the client does not know changes nothing. False when
    /// nothing was applied.
    bool SetAnimState(const renMaterialAnimState& state);

    const char* name = "<unknown>";
    uint16_t clientFlags = 0; // bit 4 (0x10): the material owns its custom-target buffers
    const DxTexture** textureTable = nullptr;
    renCustomTargetBuffer* customTargetBufferA = nullptr;
    renCustomTargetBuffer* customTargetBufferB = nullptr;
    renMaterialConstantBlock* currentBlock = nullptr;
    renMaterialConstantBlock* otherBlock = nullptr;
    renMaterialConstantBlock* frameCopy = nullptr; // written by compare-and-swap
    svrClient* animationClient = nullptr;
    uint64_t ownerKey = 0;
    uint32_t writeMask = 0;
    int32_t lastFlipFrame = -1;
    int32_t textureFrame = -1;
    int32_t usedBytes = 0;
    int32_t spareBytes = 0;
    uint16_t customTargetCount = 0;
    int16_t dirtySlot = -1; // -1 not listed, 0..16,383 its slot, 16,384 listed while full
    int16_t watchedParameter = -1;
    uint8_t shared = 0;
    uint8_t kept = 0;
    uint8_t singleBuffered = 0;
    uint8_t pooled = 0;
    uint8_t watchedPositive = 0;
    MemPool* pool = nullptr; // the package pool a pooled material came from

private:
    void Init();
    void MarkDirty();
    void RecomputeWatched();
};

/// Copies the current block (constants and handles) into frame memory, 64-byte aligned; null
/// when the frame has no memory left.
renMaterialConstantBlock* renMaterial_CopyConstantsToFrame(const renMaterial* material);
/// The client's name, or "<null>".
const char* goClient_GetNameOrNull(const goClient* client);

/// Converts `length` bytes of input floats into a parameter's `storedSize` bytes at `out` by
/// its format (entry type in the low nibble, output conversion in the high one) and scale.
/// Reads at most `length` bytes and writes exactly `storedSize`: what the input does not give
/// is zero. Conversion 4 stores (x, x); the caller keeps the previous value.
void MaterialValue_Convert(uint8_t* out, uint32_t storedSize, uint8_t format, float scale,
                           const float* values, uint32_t length);

constexpr uint16_t kMatClientCustomTargets = 0x10;
constexpr int16_t kRenDirtyNone = -1;
constexpr int16_t kRenDirtyClaiming = -2;
constexpr int16_t kRenDirtyOverflow = 16384;

// Records from package data (ren_material_records.cpp). `bytes` is what the package holds at
// `record`; nothing is read past it.
/// A material definition; null (logged) when the record is short, is not of the material kind,
/// a table lies outside it or it names more than 64 textures.
renMaterialClientParm* renMaterialClientParm_Create(const uint8_t* record, uint32_t bytes,
                                                    const Guid& identifier);
/// A shader record; null (logged) when short, the code lies outside it or the pass is past 18.
renShaderRecord* renShaderRecord_Create(const uint8_t* record, uint32_t bytes);
/// Gives the shader object back (under the shader-object lock) and clears it.
void renShaderRecord_Release(renShaderRecord* record);
/// Builds the definition's shader variant table from the shader records given in list order
/// (once: a definition that has one keeps it). Surplus keys are dropped with a log.
void renMaterialClientParm_BuildShaderVariants(renMaterialClientParm* definition,
                                               const renShaderRecord* const* shaders, int32_t count);
/// Frees a parm this file made (the registry reference, tables and the block itself).
void renMaterialRecord_Destroy(svrClientParm* parm);
