// The material server's records: the parms it builds from package records (material
// definitions, shader records; custom render targets are the custom targets' own), the shader
// variant table a definition builds once from its linked shader records, and the fixed part
// of `renMaterial`, the client drawing reads. The material context makes and links them
// (ren_material_server.h). Loading thread; tables are read-only once built.
//
//   renMaterialClientParm* definition = ...;            // CreateClientParm, then LinkClientParm
//   const DxShader* vs = definition->GetVariantShader(2, pass, key);   // null: none
#pragma once

#include "core/text/guid.h"
#include "framework/server/svr_client.h"
#include "gameobjects/go_client.h"
#include "render/dx11/dx_shader.h"
#include "render/ren/ren_shader_set.h"

#include <atomic>
#include <cstdint>

class renMaterial;
struct renTexture;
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

// The material data record: what the records read of it (offsets from its start).
constexpr uint32_t kMatDataFlags = 12;
constexpr uint32_t kMatDataFeatureWord = 40;
constexpr uint32_t kMatDataTextureFlag = 47;
constexpr uint32_t kMatDataTargetGuid = 176;
constexpr uint32_t kMatDataBindingOffset = 200; // 12-byte texture bindings
constexpr uint32_t kMatDataBindingCount = 204;
constexpr uint32_t kMatDataVariantOffset = 216; // 16-byte variant entries
constexpr uint32_t kMatDataVariantCount = 220;
/// The shortest record that holds every field read here.
constexpr uint32_t kMatDataMinBytes = 224;
constexpr uint32_t kMatBindingBytes = 12;
constexpr uint32_t kMatVariantBytes = 16;

// Material data flags.
constexpr uint32_t kMatFlagPerObject = 0x1; // no shared instance
constexpr uint32_t kMatFlagAnimated = 0x2;
constexpr uint32_t kMatFlagPixelPass2 = 0x4;
constexpr uint32_t kMatFlagPixelPass3 = 0x8;
constexpr uint32_t kMatFlagMarkTextures = 1u << 26;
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

    uint32_t Flags() const;
    uint32_t FeatureWord() const;
    /// The GUID of the custom render target the material names (zero: none).
    Guid TargetGuid() const;
    /// The first record whose key equals `key` under the stage's mask (2 vertex, else pixel);
    /// its vertex (stage 2) or pixel shader of the pass, or null.
    const DxShader* GetVariantShader(int32_t stage, int32_t pass, uint32_t key) const;
    /// The record with exactly that key, or null.
    const renShaderSet* FindVariantByKey(uint32_t key) const;
};

/// A constant block: header, then the constants and the texture handles it points to.
struct renMaterialConstantBlock {
    uint32_t constantSize;
    uint32_t textureCount;
    void* constants;
    void** textureHandles;
};

/// The 512-byte zero block every material without custom-target constants points to.
void* renMaterial_SharedEmptyBlock();

/// A material: the client drawing reads. One allocation holds the object and its variable
/// part; shared instances live in their package's shared material set.
class renMaterial final : public goClient {
public:
    /// Cleared fields, frames -1, slots -1, both custom-target buffers the shared empty block,
    /// the id from the definition's identifier.
    renMaterial(const renMaterialClientParm* definition, goGameObject* owner, bool singleBuffered,
                bool isPooled);
    ~renMaterial() override;

    const renMaterialClientParm* Definition() const {
        return static_cast<const renMaterialClientParm*>(parameters);
    }
    /// Context slot mod 8, then the address: (slot mod 8) x 8 + ((address / 128) mod 8).
    int32_t Group() const;

    const char* name = "<unknown>";
    uint16_t clientFlags = 0; // bit 4 (0x10): the material has custom-target constants
    void** textureTable = nullptr;
    void* customTargetBufferA = nullptr;
    void* customTargetBufferB = nullptr;
    renMaterialConstantBlock* currentBlock = nullptr;
    renMaterialConstantBlock* otherBlock = nullptr;
    renMaterialConstantBlock* frameCopy = nullptr;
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
};

constexpr uint16_t kMatClientCustomTargets = 0x10;
constexpr int16_t kRenDirtyNone = -1;
constexpr int16_t kRenDirtyClaiming = -2;
constexpr int16_t kRenDirtyOverflow = 16384;

// Records from package data (ren_material_records.cpp). `bytes` is what the package holds at
// `record`; nothing is read past it.
/// A material definition; null (logged) when the record is short, a table lies outside it or
/// it names more than 64 textures.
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
