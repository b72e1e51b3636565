// The texture server (server 21): a fixed table of 20,480 texture records handed out from a
// free stack, the pool in which small texture data is shared between packages, four fallback
// textures, and the package contexts that hold textures. Records are made from texture
// resource headers (texture_header.h); a header the renderer cannot use (no such format,
// blocks outside the record, data too short) gets the black fallback instead of a device
// failure. The loading thread (package loads and unloads) and the game side only: nothing here
// locks.
//
//   auto* server = new renTextureServer;               // registers nothing yet
//   server->Register();                                // svrServerTable[21]
//   renTexture* t = server->CreateTexture(header, length, params, data, dataLength, &bytes);
//   server->ReleaseTexture(header);                    // Release, then back on the stack
#pragma once

#include "framework/containers/fixed_dictionary.h"
#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"
#include "render/dx11/dx_texture.h"
#include "render/textures/texture_header.h"
#include "render/textures/texture_pool.h"

#include <cstdint>

struct TexPackEntry;
struct renStreamedTex;
class renTextureContext;
class renTextureServer;

constexpr int32_t kTextureServerId = 21;
constexpr int32_t kTextureRecordCount = 20480;
constexpr uint32_t kTextureRecordWord = 0x00010015;

enum eTextureFlag : uint32_t {
    kTexStreamed = 0x1,
    kTexResourceBit = 0x2,
    kTexForced = 0x4,
    kTexPooled = 0x8,
    kTexPreferred = 0x10, // preferred for streaming; also the character-texture bit
    kTexExtraA = 0x200,
    kTexExtraB = 0x400,
    kTexExtraC = 0x800,
    kTexFallback = 0x1000, // the resource was refused: the black fallback is bound
    kTexFree = 0x4000,
};

enum eFallbackTexture : int32_t {
    kFallbackBlack = 0,
    kFallbackBlack1D = 1,
    kFallbackWhite = 2,
    kFallbackNormal = 3,
    kFallbackCount = 4,
};

struct renTexture {
    uint32_t headerWord;
    uint64_t word64;
    uint32_t flags; // eTextureFlag
    uint16_t width; // of the created GPU texture
    uint16_t height;
    uint8_t gpuMipCount;
    uint8_t ownsCpuData; // the CPU data was handed over: Release frees it
    uint8_t streamByte;  // 255: not streamed; entry 0 of the page table
    uint8_t resourceMipCount;
    uint32_t packDataOffset;
    uint32_t pooledLength;
    uint64_t contentKey;
    uint32_t lastUseFrame;
    uint8_t pageTable[16]; // entry k: 256 KiB pages the k smallest mips need
    uint32_t params[4];
    uint32_t dataSize;
    DxTexture bound;       // what drawing uses
    DxTexture loadTime;    // made at load; put back into `bound` on release
    DxTexture description; // as read from the resource's console descriptor
    renStreamedTex* streamed;
    const TexPackEntry* packEntry; // where the streamed mips lie, or null
    const uint8_t* cpuData;
    renTextureContext* owner;
    void* extra; // kind A 4,116 bytes, B 864 bytes, C 32 bytes
    uint8_t platform[kTexPlatformAreaBytes];

    /// Fills the record from a resource header. Data: the loader's current data block, used
    /// when the header says its data lies there; handed over, the record frees it on release
    /// (unless the pool holds it). False (the record then holds the black fallback, logged)
    /// when the header or its data cannot make a texture.
    bool Init(const TextureHeader& header, const uint32_t contextParams[4], const uint8_t* data, uint64_t dataLength,
              bool dataHandedOver, renTextureServer* server, uint64_t* textureBytes);
    /// A texture the program makes itself: all clear, the size, four bytes after it 1.
    void InitBlank(uint16_t blankWidth, uint16_t blankHeight);
    /// Undoes Init: the streamed link, the GPU textures, the data, the extra block, the
    /// pooled block.
    void Release(renTextureServer* server);

    bool HasExtraA() const { return (flags & kTexExtraA) != 0; }
    void* ExtraA() const { return HasExtraA() ? extra : nullptr; }
    void SetExtra(void* block) { extra = block; }
};

/// Makes the GPU texture of a console descriptor (the platform area: prefix, descriptor) in
/// `texture`, from mip `texture->firstResidentMip` on, with its surfaces in `data` (behind the
/// data's 8-byte prefix) or without data. A texture `texture` held before is released first.
/// False (texture cleared, logged) for a format the renderer has no code for, surfaces outside
/// the data, or a failed creation.
bool renBuildGpuTexture(const uint8_t* platform, DxTexture* texture, const uint8_t** dataOut, const uint8_t* data,
                        uint64_t dataLength);

/// A package's texture context: what its textures cost (the texture statistics).
class renTextureContext final : public svrContext<svrListContainer> {
public:
    explicit renTextureContext(const svrMultiClientParm* parm) : svrContext<svrListContainer>(parm) {}
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    void DestroyClient(svrClientList* client) override;

    uint64_t textureBytes = 0;
};

class renTextureServer final : public svrMultiContext {
public:
    /// The pool, the free stack (0..20,479), the records (all free), the dictionary, the
    /// published record table and the fallback textures. Ready() tells whether the memory was had.
    renTextureServer();
    ~renTextureServer() override;

    /// No per-frame work.
    void Update(void*) override {}
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;

    bool Ready() const { return records_ != nullptr; }
    /// A free record (flag 0x4000 cleared), null when all are in use. The first are 0, 20,479,
    /// 20,478 ...
    renTexture* AllocRecord();
    void FreeRecord(renTexture* record);
    int32_t FreeRecordCount() const { return freeCount_; }

    void* AllocPooledBlock(uint64_t contentKey, uint32_t length) { return pool_.Alloc(contentKey, length); }
    void FreePooledBlock(uint64_t contentKey, uint32_t length) { pool_.Free(contentKey, length); }
    renTexturePool& Pool() { return pool_; }

    /// A record for a resource header (AllocRecord, Init, owner = the current context), found
    /// again by the header's address. Null when no record is free or the header is already
    /// held; a refused header still makes a record (with the fallback bound).
    renTexture* CreateTexture(const void* resource, uint64_t length, const uint32_t contextParams[4],
                              const uint8_t* data, uint64_t dataLength, bool dataHandedOver = false);
    renTexture* FindTexture(const void* resource) const;
    /// Release and FreeRecord of the header's record; false when it holds none.
    bool ReleaseTexture(const void* resource);

    /// Releases every live record and the fallbacks: the GPU textures go before the device
    /// does, which shuts down before the servers.
    void ReleaseAll();

    const DxTexture& Fallback(int32_t which) const { return fallbacks_[which]; }
    /// Makes the four fallbacks: RGBA8, one mip: black 4 x 4, black 4 x 1 (one-dimensional),
    /// white 4 x 4, flat normal 4 x 4.
    void CreateDefaultTextures();

private:
    renTexturePool pool_;
    uint16_t freeStack_[kTextureRecordCount];
    int32_t freeCount_ = 0;
    renTexture* records_ = nullptr;
    FixedDictionary<const void*, uint16_t>* byResource_ = nullptr; // in byResourceStorage_
    alignas(FixedDictionary<const void*, uint16_t>) unsigned char
        byResourceStorage_[sizeof(FixedDictionary<const void*, uint16_t>)];
    DxTexture fallbacks_[kFallbackCount] = {};
};

/// The texture streamer's side of a record that leaves its streamed texture (null clears it).
void renTexture_SetStreamerRelease(void (*release)(renTexture* record));
/// The server while it exists, else null.
renTextureServer* renTextureServer_Get();
/// The record of a texture id (its index in the table), or null.
renTexture* renTexture_FromId(uint16_t id);
uint16_t renTexture_Id(const renTexture* record);
/// The record a texture parm (server 21) stands for: the record itself when the parm is one of
/// the table's, else the record made from the resource header at that address; null when none.
renTexture* renTexture_FromParm(const svrClientParm* parm);
