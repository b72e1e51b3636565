/*
 * Owns the renderer's texture records and builds a GPU texture for each from a resource header and
 * optional surface data. The server's constructor reserves one table for the records and their
 * dictionary, publishes itself through g_server and g_records, and hooks into the package loader.
 * From then on a texture context copies each package header and CreateTexture takes a record,
 * initialises it and files it under the copy's address. A header or data that Init refuses still
 * yields a record, bound to the black fallback. Release runs the other way: out of the dictionary,
 * resources given back, then the record onto the free stack.
 */
#include "render/textures/texture_server.h"

#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "render/dx11/dx_device.h"
#include "render/textures/tex_pack_toc.h"
#include "render/textures/tex_seams.h"
#include "resources/seams.h"
#include "resources/wad_chunk.h"
#include "shim/kdx/tlx.h"
#include "shim/win32/virtual_memory.h"

#include <cstring>
#include <new>

namespace tlx = kdx::Tlx;

namespace {

using ResourceDictionary = FixedDictionary<const void*, uint16_t>;
// Records by the header they were made from, with room to spare (load factor 0.7).
constexpr uint64_t kByResourceLastIndex = kTextureRecordCount * 10 / 7;
// A chain of pack parts is at most one part per mip.
constexpr int32_t kMaxPackParts = 16;

// Both globals are set only once the constructor has its memory, and the destructor clears them,
// so null means that no server is usable.
renTextureServer* g_server = nullptr;
renTexture* g_records = nullptr;
using StreamerRelease = void (*)(renTexture*);
// Constant initialisation lets a function registered during another file's static initialisation
// stay in place. Null means that nobody is told when a streamed record is released.
constinit StreamerRelease g_streamerRelease = nullptr;

// The package loader's calls: a shared block for small texture data, and the release of a
// texture resource's record with its package.
void* SharedTextureMemory(const WadChunkHeader*, uint32_t length, uint64_t key) {
    // Null when there is no server or the pool gives no block; the pool then holds nothing for
    // this key and length.
    return g_server != nullptr ? g_server->AllocPooledBlock(key, length) : nullptr;
}
// The header's address is the dictionary key, so the record is released before the header is
// freed. ReleaseTexture returns false for an address it doesn't know, which keeps a header
// released twice from being freed twice.
void ReleaseTextureParm(svrClientParm* parm) {
    // The parm is the header copy its context made (the only parms of server 21 a package indexes).
    if (g_server != nullptr && g_server->ReleaseTexture(parm)) Mem_GlobalFree(parm);
}

// Copies size bytes from the given address, or zeroes the block when the address is null. The
// caller owns the block; for a record, renTexture::Release frees it with Mem_GlobalFree.
void* AllocExtra(uint32_t size, const uint8_t* from) {
    void* block = Mem_GlobalAlloc(size, 16);
    if (block == nullptr) return nullptr;
    if (from != nullptr)
        std::memcpy(block, from, size);
    else
        std::memset(block, 0, size);
    return block;
}

} // namespace

// Replaces whatever the texture held with one made from the platform descriptor, starting at the
// texture's firstResidentMip. The caller sets that field beforehand; a zeroed texture gives the
// full chain. Null data makes a texture without initial contents. A failure before the create call
// leaves the texture zeroed, with the old resource already gone.
bool renBuildGpuTexture(const uint8_t* platform, DxTexture* texture, const uint8_t** dataOut, const uint8_t* data,
                        uint64_t dataLength) {
    tlx::Texture descriptor;
    // Copied out rather than cast, since the header bytes need not be aligned for the descriptor
    // type.
    std::memcpy(&descriptor, platform + sizeof(TexturePlatformPrefix), sizeof descriptor);
    // Read before the texture is zeroed below, which would lose it.
    const uint32_t first = texture->firstResidentMip;
    const uint32_t type = descriptor.getTextureType();
    const uint32_t last = descriptor.getLastMipLevel();
    // The size of the first resident mip, never below 1: with first 3, a width of 1024 gives 128,
    // while a width of 4 shifts to 0 and becomes 1.
    const uint32_t width = descriptor.getWidth() >> first > 0 ? descriptor.getWidth() >> first : 1;
    const uint32_t height = descriptor.getHeight() >> first > 0 ? descriptor.getHeight() >> first : 1;
    // Mips from first to last inclusive: last 9 and first 2 give 8. A first beyond last still
    // gives one mip and avoids an unsigned wrap.
    const uint32_t mips = last + 1 > first ? last + 1 - first : 1;
    const bool cube = type == tlx::kTextureTypeCubemap;
    const bool volume = type == tlx::kTextureType3d;
    uint32_t slices = 1;
    // A cubemap counts its six faces as slices and a volume its depth layers; types not named here
    // keep a single slice.
    if (cube)
        slices = 6;
    else if (volume)
        slices = descriptor.getDepth();
    else if (type == tlx::kTextureType1dArray || type == tlx::kTextureType2dArray ||
             type == tlx::kTextureType2dArrayMsaa)
        slices = descriptor.getTotalArraySliceCount();
    const uint8_t format = renEnginePixelFormat(descriptor);

    // A texture held before goes first; its data is the caller's.
    const uint16_t keptFlags = texture->flags & (kDxTexQueued | kDxTexCounterClass2);
    if (texture->resource != nullptr) DxTexture::Release(texture);
    std::memset(texture, 0, sizeof *texture);
    // Handed back before any check, so the caller gets its data pointer on failure too.
    if (dataOut != nullptr) *dataOut = data;
    if (format == kPixelNone) {
        tb::DebugPrintf("renBuildGpuTexture: data format 0x%06x has no pixel format\n", descriptor.getDataFormat().m_asInt);
        return false;
    }
    // surfaces below has kDxMaxSubresources entries, so this check keeps the loops inside it. The
    // product is taken in 64 bits so that a large slice count cannot wrap and pass.
    if (uint64_t{slices} * mips > kDxMaxSubresources) {
        tb::DebugPrintf("renBuildGpuTexture: %u slices of %u mips are too many\n", slices, mips);
        return false;
    }
    texture->dimension = volume ? 2 : 1;
    texture->format = format;
    texture->usage = kDxTexUsageGpu;
    texture->width = static_cast<uint16_t>(width);
    texture->height = static_cast<uint16_t>(height);
    texture->depth = static_cast<uint16_t>(volume ? slices : 1);
    texture->arraySize = static_cast<uint16_t>(volume ? 1 : slices);
    texture->mipCount = static_cast<uint8_t>(mips);
    texture->flags = static_cast<uint16_t>((cube ? kDxTexCube : 0) | keptFlags);

    // One array per thread, which keeps it off the stack and lets threads build textures at the
    // same time. Its contents matter only until the create call below returns.
    static thread_local const void* surfaces[kDxMaxSubresources];
    const void* const* subresources = nullptr;
    if (data != nullptr) {
        for (uint32_t s = 0; s < slices; ++s) {
            for (uint32_t j = 0; j < mips; ++j) {
                // A volume asks for the mip's address at slice 0 and adds its layer offset itself.
                const uint8_t* at = TextureHeader::SurfaceAddress(platform, data, dataLength, first + j, volume ? 0 : s);
                if (at != nullptr && volume) {
                    // Slices of a volume follow each other at the base level's slice size.
                    const uint64_t slice = uint64_t{width} * height * descriptor.getDataFormat().getBitsPerElement() / 8;
                    const uint64_t offset = static_cast<uint64_t>(at - data) + slice * s;
                    at = offset + slice <= dataLength ? data + offset : nullptr;
                }
                if (at == nullptr) {
                    tb::DebugPrintf("renBuildGpuTexture: mip %u of slice %u lies outside the texture's %llu bytes\n",
                                    first + j, s, static_cast<unsigned long long>(dataLength));
                    // Nothing has been created yet, so zeroing the texture loses no resource.
                    std::memset(texture, 0, sizeof *texture);
                    return false;
                }
                // Slice by slice, each with its mips in order, as Direct3D numbers subresources:
                // with 3 mips, mip 1 of slice 2 is entry 2 * 3 + 1 = 7.
                surfaces[s * mips + j] = at;
            }
        }
        subresources = surfaces;
    }
    const bool made = volume ? DxTexture::Create3D(texture, subresources, 0, nullptr, 0)
                             : DxTexture::Create2D(texture, subresources, 0, nullptr, 0);
    if (!made) return false;
    // The create call needed the number of mips present; from here the fields describe the whole
    // chain. With last 9 and first 2 the resource holds 8 mips, while mipCount becomes 10 and
    // firstResidentMip 2. Width and height remain those of mip 2.
    texture->mipCount = static_cast<uint8_t>(last + 1);
    texture->lastMip = static_cast<uint8_t>(last);
    texture->firstResidentMip = static_cast<uint8_t>(first);
    return true;
}

// Fills the record from the header and builds its load-time texture. On false the record is still
// usable, bound to the fallback, and still needs Release. Everything in the record is overwritten,
// so one that holds resources must be released first.
bool renTexture::Init(const TextureHeader& r, const uint32_t contextParams[4], const uint8_t* data,
                      uint64_t dataLength, bool dataHandedOver, renTextureServer* server, uint64_t* textureBytes) {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    headerWord = r.Word();
    // 255 marks a texture that isn't streamed, so a header refused before its stream byte is read
    // counts as not streamed.
    streamByte = 255;
    if (contextParams != nullptr) std::memcpy(params, contextParams, sizeof params);
    // Only the pooled flag survives, so a block already marked as pooled still goes back in
    // Release; owned data stays in cpuData for the same reason. A refusal by the header check logs
    // key 0, because the key is read after it.
    const auto refuse = [&](const char* why) {
        tb::DebugPrintf("renTexture::Init: texture 0x%016llx refused (%s); the black fallback stands in\n",
                        static_cast<unsigned long long>(contentKey), why);
        DxTexture::Release(&loadTime);
        loadTime = {};
        // A copy of the server's fallback, which the server goes on owning. loadTime stays empty,
        // so releasing this record doesn't release the shared texture.
        bound = server != nullptr ? server->Fallback(kFallbackBlack) : DxTexture{};
        description = bound;
        flags = (flags & kTexPooled) | kTexFallback;
        width = bound.width;
        height = bound.height;
        gpuMipCount = bound.mipCount;
        return false;
    };
    // Data handed over is the record's to free from here on, whatever becomes of the texture;
    // data in the pool is the pool's.
    const bool inPool = data != nullptr && server != nullptr && server->Pool().Owns(data);
    if (dataHandedOver && data != nullptr && !inPool) {
        cpuData = data;
        ownsCpuData = 1;
    }
    const char* why = nullptr;
    if (!r.Check(&why)) return refuse(why);
    // Step by step as the header is laid out: page table, key, stream byte, flags.
    std::memcpy(pageTable, r.PageTable(), sizeof pageTable);
    contentKey = r.ContentKey();
    streamByte = r.bytes[kTexHdrStreamByte];
    flags = (streamByte != 255 ? kTexStreamed : 0u) | ((r.Flags() & kTexHdrFlagRecordBit) != 0 ? kTexResourceBit : 0u);
    // Only a streamed texture without the resource bit is looked up in the pack index; one with
    // the bit keeps the sizes from its header.
    const bool lookUp = (flags & (kTexStreamed | kTexResourceBit)) == kTexStreamed;
    if (lookUp) packEntry = renTexPackIndex_Find(contentKey);
    dataSize = r.DataSize();
    std::memcpy(platform, r.Platform(), sizeof platform);
    if (r.Poolable() && inPool && dataLength <= kTexturePoolMaxLength) {
        // Only data the pool holds is given back to it; data the heap took is the heap's.
        flags |= kTexPooled;
        // The pool finds a block by key and length together, so Release must pass this same
        // length. dataSize can't serve, because the pack lookup below may replace it.
        pooledLength = static_cast<uint32_t>(dataLength);
    }
    // The GPU texture takes its surfaces from the data only when the header says they are there.
    const uint8_t* surfaces = (r.Flags() & kTexHdrFlagLoaderData) != 0 ? data : nullptr;
    // Kept even when the data isn't the record's; ownsCpuData alone decides whether Release frees
    // it.
    if (surfaces != nullptr) cpuData = surfaces;
    if (!DxTexture::InitFromPlatformTexture(&description, platform, sizeof platform))
        return refuse("its console descriptor");

    uint32_t mips = r.bytes[kTexHdrMipCount];
    description.width = r.U16(kTexHdrWidth);
    description.height = r.U16(kTexHdrHeight);
    // Streamed by its header but absent from the pack index: there is nothing to stream from, so
    // the texture stays at its load-time mips.
    if (lookUp && packEntry == nullptr) {
        flags &= ~kTexStreamed;
        dataSize = 0;
    } else if (packEntry != nullptr) {
        const TexPackRecord* lastPart = nullptr;
        uint64_t sum = 0;
        int32_t parts = 0;
        // The cap also ends the walk if the chain loops back on itself.
        for (const TexPackRecord* p = TexPackEntry_FirstRecord(packEntry); p != nullptr && parts < kMaxPackParts;
             p = TexPackRecord_Next(p), ++parts) {
            sum += p->size;
            lastPart = p;
        }
        if (lastPart != nullptr) {
            // The parts are summed in 64 bits and held at the 32-bit maximum instead of wrapping
            // to a small size.
            dataSize = static_cast<uint32_t>(sum > UINT32_MAX ? UINT32_MAX : sum);
            description.width = lastPart->width;
            description.height = lastPart->height;
            // Levels count from 0, so a last part at level 10 means 11 mips. Its width and height
            // replace the header's as the full size of the texture.
            mips = lastPart->level + 1u;
        }
    }
    // At least 1, or lastMip below would wrap to 255; at most 16, so a header byte of 20 gives 16
    // mips and lastMip 15.
    if (mips < 1) mips = 1;
    if (mips > 16) mips = 16;
    description.mipCount = static_cast<uint8_t>(mips);
    description.lastMip = static_cast<uint8_t>(mips - 1);
    resourceMipCount = static_cast<uint8_t>(mips);

    // Counted before the GPU build, so a texture refused by that build is in the sum, while one
    // refused earlier isn't.
    if (textureBytes != nullptr) *textureBytes += r.DescriptorByteSize();
    if (!renBuildGpuTexture(platform, &bound, nullptr, surfaces, surfaces != nullptr ? dataLength : 0))
        return refuse("its data or format");
    // Two copies of one resource: bound is what is in use, and loadTime is the one Release gives
    // back. Releasing both would drop the same resource twice.
    loadTime = bound;
    width = bound.width;
    height = bound.height;
    gpuMipCount = bound.mipCount;

    // A wins when the header has both. The flag is set before the allocation and cleared again if
    // that fails, so a set flag means that extra points to a block.
    if (r.HasExtraA() || r.HasExtraB()) {
        const bool a = r.HasExtraA();
        flags |= a ? kTexExtraA : kTexExtraB;
        extra = AllocExtra(a ? kTexExtraABytes : kTexExtraBBytes, a ? r.ExtraA() : r.ExtraB());
        if (extra == nullptr) flags &= ~(kTexExtraA | kTexExtraB);
    } else if (const uint8_t* floats = r.KindCFloats()) {
        // The floats are copied only if at least one differs from zero, so a block of zeros costs
        // no allocation and leaves the flag clear.
        bool any = false;
        for (uint32_t i = 0; i < kTexExtraCBytes; i += 4) {
            float f;
            std::memcpy(&f, floats + i, sizeof f);
            any = any || f != 0.0f;
        }
        if (any && (extra = AllocExtra(kTexExtraCBytes, floats)) != nullptr) flags |= kTexExtraC;
    }
    return true;
}

void renTexture::InitBlank(uint16_t blankWidth, uint16_t blankHeight) {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    width = blankWidth;
    height = blankHeight;
    gpuMipCount = 1;
    ownsCpuData = 1; // set with the three beside it; no data is held, so Release frees none
    streamByte = 1;
    resourceMipCount = 1;
}

// Gives back what the record holds but leaves its dictionary entry and its place in the table to
// the server. The remaining flags stay until the record is initialised again.
void renTexture::Release(renTextureServer* server) {
    if (streamed != nullptr) {
        // Called while streamed and bound are still set, so the callback sees the record as it was
        // in use. Afterwards bound returns to the load-time texture.
        if (g_streamerRelease != nullptr) g_streamerRelease(this);
        bound = loadTime;
        streamed = nullptr;
    }
    if (cpuData != nullptr && ownsCpuData != 0) Mem_GlobalFree(const_cast<uint8_t*>(cpuData));
    cpuData = nullptr;
    ownsCpuData = 0;
    // The load-time texture goes whether or not data was held: nothing else releases it.
    DxTexture::Release(&loadTime);
    // Only cleared, not released: it is a copy of loadTime, which has just gone, or of a fallback
    // that the server owns.
    bound = {};
    if ((flags & (kTexExtraA | kTexExtraB | kTexExtraC)) != 0 && extra != nullptr) Mem_GlobalFree(extra);
    extra = nullptr;
    flags &= ~(kTexExtraA | kTexExtraB | kTexExtraC);
    if ((flags & kTexPooled) != 0) {
        // This drops one holder; other records with the same key and length may still be using the
        // block.
        if (server != nullptr) server->FreePooledBlock(contentKey, pooledLength);
        flags &= ~kTexPooled;
    }
}

svrClientParm* renTextureContext::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    // A package's texture resource header is its parm: a copy kept while the package lives, the
    // texture record keyed by it (renTexture_FromParm finds it; the package's release walk gives
    // both back). A header the record refuses still makes the record, on the black fallback.
    renTextureServer* server = renTextureServer_Get();
    const auto* header = static_cast<const WadChunkHeader*>(chunkHeader);
    if (server == nullptr || header == nullptr || record == nullptr) return nullptr;
    // The copy is handed out as a svrClientParm, so it must be at least that large. header->length
    // is also the number of bytes read from the record.
    if (header->length < sizeof(svrClientParm)) {
        tb::DebugPrintf("renTextureContext: a texture record of %u bytes is refused\n", header->length);
        return nullptr;
    }
    auto* copy = static_cast<uint8_t*>(Mem_GlobalAlloc(header->length, 16));
    if (copy == nullptr) {
        tb::DebugPrintf("renTextureContext: no memory for a texture record of %u bytes\n", header->length);
        return nullptr;
    }
    std::memcpy(copy, record, header->length);
    // The copy's address becomes the dictionary key, so the copy must outlive the record. No
    // surface data is passed here. Null means that no record was made, and the copy is freed at
    // once.
    if (server->CreateTexture(copy, header->length, nullptr, nullptr, 0) == nullptr) {
        Mem_GlobalFree(copy);
        return nullptr;
    }
    return reinterpret_cast<svrClientParm*>(copy);
}

svrClientList* renTextureContext::CreateClient(const svrClientParm*, void*) {
    TexSeam(eTexSeam::kTextureContext_Clients);
    return nullptr;
}

void renTextureContext::DestroyClient(svrClientList*) {}

renTextureServer::renTextureServer() : svrMultiContext(kTextureServerId) {
    // The records and the dictionary's slots in one reservation outside the engine's heaps.
    constexpr size_t kRecordBytes = sizeof(renTexture) * kTextureRecordCount;
    constexpr size_t kSlotBytes = sizeof(ResourceDictionary::Slot) * (kByResourceLastIndex + 1);
    void* table = win32::VirtualAlloc(nullptr, kRecordBytes + kSlotBytes, win32::MEM_RESERVE | win32::MEM_COMMIT,
                                      win32::PAGE_READWRITE);
    // On failure the table and pool are given back and records_ stays null, which the other
    // methods test. The globals aren't set, so renTextureServer_Get won't hand out this server.
    if (TexturePool_Init(&pool_) == nullptr || table == nullptr) {
        tb::DebugPrintf("renTextureServer: no memory for the texture records and pool\n");
        if (table != nullptr) win32::VirtualFree(table, 0, win32::MEM_RELEASE);
        TexturePool_Release(&pool_);
        return;
    }
    records_ = static_cast<renTexture*>(table);
    // Built in place over the slots that follow the records in the table, which is why the
    // destructor must destroy it by hand before freeing the table.
    byResource_ = new (byResourceStorage_)
        ResourceDictionary(reinterpret_cast<ResourceDictionary::Slot*>(static_cast<uint8_t*>(table) + kRecordBytes),
                           kByResourceLastIndex);
    for (int32_t i = 0; i < kTextureRecordCount; ++i) {
        std::memset(static_cast<void*>(&records_[i]), 0, sizeof(renTexture));
        records_[i].headerWord = kTextureRecordWord;
        records_[i].flags = kTexFree;
        freeStack_[i] = static_cast<uint16_t>(i);
    }
    freeCount_ = kTextureRecordCount;
    // Set before any record is created, because renTexture_Id measures from g_records.
    g_records = records_;
    g_server = this;
    const WadTextureHooks hooks{&SharedTextureMemory, &ReleaseTextureParm};
    Wad_SetTextureHooks(&hooks);
    CreateDefaultTextures();
}

void renTextureServer::ReleaseAll() {
    if (records_ != nullptr) {
        for (int32_t i = 0; i < kTextureRecordCount; ++i) {
            // A free record holds nothing, and its index is already on the free stack.
            if ((records_[i].flags & kTexFree) != 0) continue;
            records_[i].Release(this);
            FreeRecord(&records_[i]);
        }
        byResource_->Clear();
    }
    // After the records, whose bound may be a copy of one of these.
    for (DxTexture& fallback : fallbacks_) DxTexture::Release(&fallback);
}

renTextureServer::~renTextureServer() {
    // Unhooked first, so the loader's calls can't reach a server being torn down. A server that
    // never became the current one leaves the hooks alone.
    if (g_server == this) {
        g_server = nullptr;
        Wad_SetTextureHooks(nullptr);
    }
    ReleaseAll();
    // Its slots lie in the table, so it goes before the table is freed.
    if (byResource_ != nullptr) byResource_->~ResourceDictionary();
    byResource_ = nullptr;
    if (records_ != nullptr) {
        if (g_records == records_) g_records = nullptr;
        win32::VirtualFree(records_, 0, win32::MEM_RELEASE);
        records_ = nullptr;
    }
}

svrContextBase* renTextureServer::NewContext(const svrMultiClientParm* parm, void*) {
    return new (std::nothrow) renTextureContext(parm);
}

void renTextureServer::DeleteContext(svrContextBase* context) {
    delete context;
}

// Takes the first index on the stack and moves the last into its place. With 0, 1, 2, 3 free it
// returns record 0 and leaves 3, 1, 2, so record 3 is next. Apart from the free flag the record is
// as it was left; Init clears it.
renTexture* renTextureServer::AllocRecord() {
    if (records_ == nullptr || freeCount_ == 0) return nullptr;
    const uint16_t index = freeStack_[0];
    freeStack_[0] = freeStack_[--freeCount_];
    renTexture* record = &records_[index];
    record->flags &= ~kTexFree;
    return record;
}

void renTextureServer::FreeRecord(renTexture* record) {
    // The free flag stops a second push of the same record, so no record is handed out twice and
    // the stack can't outgrow its array. The pointer must come from this server's table.
    if (records_ == nullptr || record == nullptr || (record->flags & kTexFree) != 0) return;
    record->flags |= kTexFree;
    freeStack_[freeCount_++] = static_cast<uint16_t>(record - records_);
}

// Null when there is no table, the resource is null or already filed, or no record is free. In
// those cases data isn't taken over, even with dataHandedOver set. A refused texture isn't null:
// Init's result is ignored and the record is returned on the fallback.
renTexture* renTextureServer::CreateTexture(const void* resource, uint64_t length, const uint32_t contextParams[4],
                                            const uint8_t* data, uint64_t dataLength, bool dataHandedOver) {
    if (records_ == nullptr || resource == nullptr || byResource_->Contains(resource)) return nullptr;
    renTexture* record = AllocRecord();
    if (record == nullptr) {
        tb::DebugPrintf("renTextureServer: all %d texture records are in use; the texture is not loaded\n",
                        kTextureRecordCount);
        return nullptr;
    }
    auto* context = static_cast<renTextureContext*>(GetCurrentContext());
    record->Init(TextureHeader{static_cast<const uint8_t*>(resource), length}, contextParams, data, dataLength,
                 dataHandedOver, this, context != nullptr ? &context->textureBytes : nullptr);
    // Set after Init, which zeroes the whole record.
    record->owner = context;
    byResource_->Insert(resource, renTexture_Id(record));
    return record;
}

renTexture* renTextureServer::FindTexture(const void* resource) const {
    if (byResource_ == nullptr) return nullptr;
    const uint16_t* id = static_cast<const ResourceDictionary*>(byResource_)->Find(resource);
    return id != nullptr ? &records_[*id] : nullptr;
}

bool renTextureServer::ReleaseTexture(const void* resource) {
    renTexture* record = FindTexture(resource);
    if (record == nullptr) return false;
    // The order matters: the entry goes first, so no lookup finds a half-released record, and the
    // free stack comes last, so the record can't be reused while it still holds resources.
    byResource_->Remove(resource);
    record->Release(this);
    FreeRecord(record);
    return true;
}

void renTextureServer::CreateDefaultTextures() {
    if (DxGetDevice() == nullptr) {
        tb::DebugPrintf("renTextureServer: no graphics device; the fallback textures are not made\n");
        return;
    }
    struct Fallback {
        uint32_t texel;
        uint16_t height;
        uint8_t dimension;
    };
    // Texels are RGBA with red in the lowest byte: 0xFF000000 is opaque black, and 0xFFFF8080 is
    // red 128, green 128, blue 255, opaque. Dimension 0 makes a 1D texture. The entries stand in
    // the order of the fallback indices.
    constexpr Fallback kFallbacks[kFallbackCount] = {
        {0xFF000000u, 4, 1}, {0xFF000000u, 1, 0}, {0xFFFFFFFFu, 4, 1}, {0xFFFF8080u, 4, 1}};
    for (int32_t i = 0; i < kFallbackCount; ++i) {
        // Enough for 4 x 4; the 1D texture reads only the first four.
        uint32_t texels[16];
        for (uint32_t& t : texels) t = kFallbacks[i].texel;
        DxTexture& texture = fallbacks_[i];
        texture = {};
        texture.dimension = kFallbacks[i].dimension;
        texture.format = kPixelRGBA8;
        texture.usage = kDxTexUsageGpu;
        texture.width = 4;
        texture.height = kFallbacks[i].height;
        texture.depth = 1;
        texture.arraySize = 1;
        texture.mipCount = 1;
        const void* subresources[1] = {texels};
        const bool made = texture.dimension == 0 ? DxTexture::Create1D(&texture, subresources, 0, nullptr, 0)
                                                 : DxTexture::Create2D(&texture, subresources, 0, nullptr, 0);
        // A failure is logged and the loop goes on, so the other fallbacks are still made.
        if (!made) tb::DebugPrintf("renTextureServer: fallback texture %d could not be made\n", i);
    }
}

renTextureServer* renTextureServer_Get() {
    return g_server;
}

void renTexture_SetStreamerRelease(void (*release)(renTexture* record)) {
    g_streamerRelease = release;
}

// Checks only the range: the id of a free record gives that record too.
renTexture* renTexture_FromId(uint16_t id) {
    return g_records != nullptr && id < kTextureRecordCount ? &g_records[id] : nullptr;
}

// The record must lie in the table; neither null nor a foreign pointer is caught.
uint16_t renTexture_Id(const renTexture* record) {
    return static_cast<uint16_t>(record - g_records);
}

// Accepts either a record's own address or the address of a resource header filed in the
// dictionary.
renTexture* renTexture_FromParm(const svrClientParm* parm) {
    if (parm == nullptr || g_records == nullptr || g_server == nullptr) return nullptr;
    // Compared as integers, since ordering pointers into different allocations has no defined
    // result. An address two record sizes past the start gives record 2; eight bytes further gives
    // null.
    const auto address = reinterpret_cast<uintptr_t>(parm);
    const auto first = reinterpret_cast<uintptr_t>(g_records);
    const uintptr_t end = first + sizeof(renTexture) * kTextureRecordCount;
    if (address >= first && address < end) {
        // Only a record's own start names it: an address inside one names nothing.
        if ((address - first) % sizeof(renTexture) != 0) return nullptr;
        return &g_records[(address - first) / sizeof(renTexture)];
    }
    return g_server->FindTexture(parm);
}
