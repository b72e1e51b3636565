/*
 * Finds shaders by a name built from file, stage and variant, and keeps the placeholder textures
 * and sampler. A lookup tries the system package's registered objects first, then a data blob of
 * that name, from which it makes a shader and caches it in a fixed table. Failed lookups through
 * renFindShader are counted and remembered by hash, first for a summary and later for the log.
 * Batch lookups also append to a global list. All this state is in plain globals without locks, so
 * calls that change it must not overlap.
 */
#include "render/ren/ren_shader.h"
#include "core/system/byte_order.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/dx_render_state.h"
#include "render/dx11/dx_shader.h"
#include "render/dx11/dx_texture.h"
#include "render/ren/materials/ren_material.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "shim/d3d11/device.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace renshader {
constinit uint64_t g_missing = 0;
// Names already missed, by hash, without allocating. Until the start-up takes their summary
// only the files they come from are kept; after it the log names the first few later misses once
// each, and a data set that lacks many says so in one more line.
constexpr uint32_t kNamedMisses = 16;
// Holds the hashes in order of first miss. Once all 256 entries are used, further names are
// neither recorded nor logged, while g_missing goes on counting.
constinit uint64_t g_reported[256] = {};
constinit uint32_t g_reportedCount = 0;
constinit uint32_t g_summarised = 0; // misses the summary took
constinit bool g_summaryTaken = false;
constinit char g_files[kRenMissingShaderFiles][64] = {};
constinit uint32_t g_fileCount = 0;
void NoteFile(const char* name) {
    // The name less its stage and variant: "ssao_ao" of "ssao_ao_cs_24e15ccf".
    char file[64];
    std::snprintf(file, sizeof file, "%s", name);
    // Cuts at the last underscore twice, first the variant and then the stage tag, so underscores
    // within the file's own name survive.
    for (int cut = 0; cut < 2; ++cut)
        if (char* underscore = std::strrchr(file, '_')) *underscore = '\0';
    for (uint32_t i = 0; i < g_fileCount; ++i)
        if (std::strcmp(g_files[i], file) == 0) return;
    if (g_fileCount < kRenMissingShaderFiles) std::memcpy(g_files[g_fileCount++], file, sizeof file);
}
void ReportMiss(const char* name) {
    const uint64_t h = StringHash64(name);
    // A name seen before ends here, so it is noted or logged at most once. The hash alone decides
    // whether two names are the same.
    for (uint32_t i = 0; i < g_reportedCount; ++i)
        if (g_reported[i] == h) return;
    if (g_reportedCount == sizeof g_reported / sizeof g_reported[0]) return;
    g_reported[g_reportedCount++] = h;
    if (!g_summaryTaken) {
        NoteFile(name);
        return;
    }
    // The position among the misses since the summary. If the summary took 40 names, the 41st has
    // index 0; indices 0 to 15 are logged by name, 16 writes the closing line and later ones write
    // nothing.
    const uint32_t index = g_reportedCount - 1 - g_summarised;
    if (index < kNamedMisses)
        tb::DebugPrintf("renFindShader: no shader \"%s\" in \"WAD_R_System\"\n", name);
    else if (index == kNamedMisses)
        tb::DebugPrintf("renFindShader: more shaders are missing from \"WAD_R_System\"; they are not named\n");
}
} // namespace renshader

const char* renShaderStageTag(int32_t stage) {
    switch (stage) {
    case 0: return "cs";
    case 1: return "ps";
    case 3: return "gs";
    // Stage 2 and any unknown value both count as vertex.
    default: return "vs";
    }
}

// Builds the lookup name: "SSAO_AO.hlsl" with stage 0 and variant 0x24e15ccf gives
// "ssao_ao_cs_24e15ccf". A null file gives an empty base. The result is the length stored in out,
// at most capacity - 1, not the length the full name would need.
size_t renShaderName(char* out, size_t capacity, const char* file, int32_t stage, uint32_t variant) {
    char base[128];
    size_t n = 0;
    if (file != nullptr)
        for (; file[n] != '\0' && n < 127; ++n)
            base[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(file[n])));
    base[n] = '\0';
    // Works on the lowered copy, so ".HLSL" is found too; whatever follows the extension is
    // dropped with it.
    if (char* cut = std::strstr(base, ".hlsl")) *cut = '\0';
    // Room for the longest base with its tag and variant; the name is then cut at 127.
    char name[144];
    std::snprintf(name, sizeof name, "%s_%s_%08x", base, renShaderStageTag(stage), variant);
    // 127 characters and the terminator fit the 128-byte buffers used by the callers below, so the
    // copy to out cuts nothing more for them.
    name[127] = '\0';
    if (capacity == 0) return 0;
    std::snprintf(out, capacity, "%s", name);
    return std::strlen(out);
}

// Checks a sized blob and fills out only on success. The code is not copied: out->bytes points
// into the blob and is valid only as long as the blob is.
bool renReadShaderRecord(const uint8_t* blob, uint64_t available, int32_t stage, renShaderCode* out) {
    // {u32 length, record}; the record: u32 id, byte-code size at 12, the stage letter at 20, the
    // byte code from 24.
    static const char kLetters[] = {'c', 'p', 'v', 'g'};
    if (blob == nullptr || available < 4 || stage < 0 || stage > 3) return false;
    const uint32_t length = LoadLe32(blob);
    // The earlier test for 4 bytes keeps available - 4 from wrapping. The minimum of 24 covers the
    // fields read at 12 and 20 and keeps length - 24 from wrapping below: a length of 124 allows
    // at most 100 bytes of code.
    if (length < 24 || length > available - 4) return false;
    const uint8_t* record = blob + 4;
    const uint32_t size = LoadLe32(record + 12);
    if (size == 0 || size > length - 24 || record[20] != kLetters[stage]) return false;
    out->bytes = record + 24;
    out->size = size;
    return true;
}

namespace renshader {
// Shaders made from the records the package carries as sized blobs ({u32 length, record}), one
// per name; the blob's address tells a reloaded package's record from the one made before.
struct RecordShader {
    uint64_t hash;
    const void* blob;
    DxShader shader;
};
// The sample's system package carries some 200 (the forward-plus lighting alone has 64 variants).
constexpr uint32_t kRecordShaderCapacity = 512;
constinit RecordShader g_recordShaders[kRecordShaderCapacity] = {};
constinit uint32_t g_recordShaderCount = 0;

const DxShader* FromRecord(wadContext* wad, const char* name, int32_t stage) {
    const auto* blob = static_cast<const uint8_t*>(wadContext::LookupDataByName(wad, name));
    if (blob == nullptr) return nullptr;
    const uint64_t h = StringHash64(name);
    RecordShader* slot = nullptr;
    for (uint32_t i = 0; i < g_recordShaderCount; ++i)
        if (g_recordShaders[i].hash == h) slot = &g_recordShaders[i];
    // The same name at the same address reuses the shader. A new address rebuilds it in the same
    // slot, so pointers handed out earlier lead to the new shader.
    if (slot != nullptr && slot->blob == blob) return &slot->shader;
    // A plain blob may carry the same name: its first word is not a length the loader wrote, so
    // the record is read only within the block the blob really occupies.
    renShaderCode code{};
    // Checked before the slot is touched, so a rejected record leaves an older shader of that name
    // as it was.
    if (!renReadShaderRecord(blob, Mem_GetAllocSize(blob), stage, &code)) {
        tb::DebugPrintf("renFindShader: the record of \"%s\" is not a shader of its stage\n", name);
        return nullptr;
    }
    if (slot == nullptr) {
        if (g_recordShaderCount == kRecordShaderCapacity) {
            tb::DebugPrintf("renFindShader: no room for the shader \"%s\"\n", name);
            return nullptr;
        }
        slot = &g_recordShaders[g_recordShaderCount++];
    } else {
        // Has to come before the assignment below, which overwrites the old shader's fields.
        DxShader_Reset(&slot->shader);
    }
    slot->hash = h;
    slot->blob = blob;
    slot->shader = DxShader{};
    // Set after the fresh value, which would wipe it, and before the creation call, which is not
    // given the stage separately.
    slot->shader.kind = static_cast<uint8_t>(stage);
    DxShader_CreateFromBytecode(&slot->shader, code.bytes, code.size);
    return &slot->shader;
}

// The registry's shader object, else one made from the package's record of the name.
const void* Lookup(const char* name, int32_t stage) {
    wadServer* server = wadServer_Get();
    wadContext* wad = server != nullptr ? server->FindContextByName("WAD_R_System") : nullptr;
    if (wad == nullptr) return nullptr;
    if (const void* value = wadContext::LookupByName(wad, name)) {
        // The material server's shader records carry their shader object inside the parm.
        const auto* parm = static_cast<const svrClientParm*>(value);
        // The cast to renShaderRecord holds only for kind 1 of the material server, so all three
        // tests come first. Other registered values are returned unchanged.
        if (!parm->IsContext() && parm->ServerId() == kMaterialServerId && parm->Kind() == kRenRecordShader)
            return &static_cast<const renShaderRecord*>(parm)->shader;
        return value;
    }
    return FromRecord(wad, name, stage);
}
} // namespace renshader

// No shader pointer obtained from the record table may still be in use here: the objects are reset
// and their slots go to other names later.
void renReleaseRecordShaders() {
    for (uint32_t i = 0; i < renshader::g_recordShaderCount; ++i)
        DxShader_Reset(&renshader::g_recordShaders[i].shader);
    // Searches stop at the count, so old hashes are not found again. As each slot was reset above,
    // its next user can overwrite it without another reset.
    renshader::g_recordShaderCount = 0;
}

const void* renFindShader(const char* file, int32_t stage, uint32_t variant) {
    char name[128];
    renShaderName(name, sizeof name, file, stage, variant);
    const void* shader = renshader::Lookup(name, stage);
    if (shader == nullptr) {
        // Counts each failed call, repeats included; ReportMiss is what filters duplicates.
        ++renshader::g_missing;
        renshader::ReportMiss(name);
    }
    return shader;
}

uint64_t renMissingShaderCount() { return renshader::g_missing; }

// Hands over the misses since the previous call and switches ReportMiss from collecting files to
// logging names. If the first call reports 40 names and 3 new ones follow, the second reports 3
// and lists no files.
renMissingShaders renTakeMissingShaders() {
    renMissingShaders out{};
    out.names = renshader::g_reportedCount - renshader::g_summarised;
    if (!renshader::g_summaryTaken) {
        out.fileCount = renshader::g_fileCount;
        for (uint32_t i = 0; i < out.fileCount; ++i) out.files[i] = renshader::g_files[i];
    }
    renshader::g_summaryTaken = true;
    // Must follow the subtraction above, which needs the old value.
    renshader::g_summarised = renshader::g_reportedCount;
    return out;
}

namespace renshader {
constinit const void* g_list[kRenShaderListCapacity] = {};
constinit int32_t g_listTotal = 0;
constinit DxTexture* g_defaults[kRenDefaultTextureCount] = {};
constinit void* g_defaultMemory = nullptr;
constinit d3d11::ID3D11SamplerState* g_defaultSampler = nullptr;
constinit renBoundPlaceholders g_bound = {};
} // namespace renshader

// Reserves count positions in the global list, then fills them in request order: a total of 10 and
// a count of 3 write entries 10 to 12. The total keeps growing past the capacity; shaders beyond
// it are left out of the list but still reach request.result.
void renFindShaderList(const char* baseName, renShaderRequest* requests, int32_t count) {
    const int32_t total = renshader::g_listTotal;
    renshader::g_listTotal += count;
    for (int32_t i = 0; i < count; ++i) {
        renShaderRequest& request = requests[i];
        // Folds unknown stages to vertex, as renShaderStageTag does, so the name's tag and the
        // stage passed to the lookup agree.
        const int32_t stage = request.stage == 0 || request.stage == 1 || request.stage == 3 ? request.stage : 2;
        const void* shader = renFindShader(baseName, stage, static_cast<uint32_t>(request.variant));
        if (request.result != nullptr) *request.result = shader;
        // The sum is made in 64 bits, so a large total cannot overflow it.
        const int64_t at = int64_t{total} + i;
        if (at >= 0 && at < kRenShaderListCapacity) renshader::g_list[at] = shader;
    }
}

int32_t renShaderListTotal() { return renshader::g_listTotal; }
// Null can mean an index outside the list, an entry not filled yet or a shader that was not found.
const void* renShaderListEntry(int32_t index) {
    return index >= 0 && index < kRenShaderListCapacity ? renshader::g_list[index] : nullptr;
}
void renResetShaderList() {
    renshader::g_listTotal = 0;
    std::memset(renshader::g_list, 0, sizeof renshader::g_list);
}

// The same lookup as renFindShader, but a failure leaves the miss count and the reported names
// alone.
const void* renLookupSystemShader(const char* file, int32_t stage, uint32_t variant) {
    char name[128];
    renShaderName(name, sizeof name, file, stage, variant);
    return renshader::Lookup(name, stage);
}

namespace renshader {
// Made on the device directly: the back end's creation treats a refusal as fatal, and a missing
// placeholder is only a missing placeholder.
d3d11::ID3D11Resource* MakeDefaultResource(int32_t which, const void* memory) {
    d3d11::ID3D11Device* device = DxGetDevice();
    if (device == nullptr) return nullptr;
    const dxgi::DXGI_FORMAT format =
        which == kRenDefaultUint ? dxgi::DXGI_FORMAT_R8_UINT : dxgi::DXGI_FORMAT_R8_UNORM;
    d3d11::D3D11_SUBRESOURCE_DATA data[6];
    // One entry per array slice: the six-slice texture reads all six, the others only the first.
    // Pitches of 1 fit a single one-byte texel.
    for (d3d11::D3D11_SUBRESOURCE_DATA& d : data) d = {memory, 1, 1};
    if (which == kRenDefault1D) {
        const d3d11::D3D11_TEXTURE1D_DESC desc{1, 1, 1, format, d3d11::D3D11_USAGE_IMMUTABLE,
                                               d3d11::D3D11_BIND_SHADER_RESOURCE, 0, 0};
        d3d11::ID3D11Texture1D* made = nullptr;
        return device->CreateTexture1D(&desc, data, &made) == dxgi::S_OK ? made : nullptr;
    }
    if (which == kRenDefault3D) {
        const d3d11::D3D11_TEXTURE3D_DESC desc{1, 1, 1, 1, format, d3d11::D3D11_USAGE_IMMUTABLE,
                                               d3d11::D3D11_BIND_SHADER_RESOURCE, 0, 0};
        d3d11::ID3D11Texture3D* made = nullptr;
        return device->CreateTexture3D(&desc, data, &made) == dxgi::S_OK ? made : nullptr;
    }
    d3d11::D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = desc.MipLevels = 1;
    // No cube flag is set, so the default view of the six slices is a 2D array, not a cube.
    desc.ArraySize = which == kRenDefaultSixSlice ? 6 : 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = d3d11::D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = d3d11::D3D11_BIND_SHADER_RESOURCE;
    d3d11::ID3D11Texture2D* made = nullptr;
    return device->CreateTexture2D(&desc, data, &made) == dxgi::S_OK ? made : nullptr;
}
} // namespace renshader

// Can be called again, since it releases the previous set first. A refused placeholder stays null
// and the rest are still made. Without a device there are no textures or sampler, but the zeroed
// block and the bound placeholder record are still set up.
void renCreateDefaultTextures() {
    renReleaseDefaultTextures();
    renshader::g_defaultMemory = std::calloc(1, 64); // every texel reads this one zeroed block
    for (int32_t i = 0; i < kRenDefaultTextureCount && DxIsInitialized(); ++i) {
        d3d11::ID3D11Resource* resource = renshader::MakeDefaultResource(i, renshader::g_defaultMemory);
        d3d11::ID3D11ShaderResourceView* view = nullptr;
        if (resource == nullptr || DxGetDevice()->CreateShaderResourceView(resource, nullptr, &view) != dxgi::S_OK ||
            view == nullptr) {
            tb::DebugPrintf("renCreateDefaultTextures: the device refused placeholder texture %d\n",
                            static_cast<int>(i));
            // The texture exists but its view does not; nothing else holds this reference, so it
            // would leak here.
            if (resource != nullptr) resource->Release();
            continue;
        }
        auto* t = new DxTexture{};
        // The codes are 0 for 1D, 1 for 2D and 2 for 3D; the six-slice texture is 2D with an array
        // size of 6.
        t->dimension = i == kRenDefault1D ? 0 : i == kRenDefault3D ? 2 : 1;
        t->format = i == kRenDefaultUint ? kPixelR8Uint : kPixelR8;
        t->width = t->height = t->depth = t->mipCount = 1;
        t->arraySize = i == kRenDefaultSixSlice ? 6 : 1;
        // The record takes over both creation references, which renReleaseDefaultTextures gives
        // back.
        t->resource = resource;
        t->srv = view;
        // Shared by all placeholders, so it is freed once with the set and not per texture.
        t->memory = renshader::g_defaultMemory;
        t->ready = 1;
        renshader::g_defaults[i] = t;
    }
    if (DxIsInitialized()) {
        DxSamplerDesc sampler{};
        sampler.Init();
        sampler.desc.Filter = d3d11::D3D11_FILTER_MIN_MAG_MIP_LINEAR;
        if (sampler.Create()) renshader::g_defaultSampler = sampler.state;
    }
    renBoundPlaceholders& bound = renshader::g_bound;
    bound = renBoundPlaceholders{};
    bound.count = 6;
    bound.flag = 1;
}

// Also works on an empty or partly made set: null entries are skipped, free accepts null, and each
// pointer is cleared so that a second call releases nothing twice.
void renReleaseDefaultTextures() {
    for (DxTexture*& t : renshader::g_defaults) {
        if (t != nullptr) {
            t->srv->Release();
            t->resource->Release();
            delete t;
        }
        t = nullptr;
    }
    std::free(renshader::g_defaultMemory);
    renshader::g_defaultMemory = nullptr;
    if (renshader::g_defaultSampler != nullptr) renshader::g_defaultSampler->Release();
    renshader::g_defaultSampler = nullptr;
}

// Null for an index out of range, before creation, after release and for a placeholder the device
// refused.
const DxTexture* renDefaultTexture(int32_t which) {
    return which >= 0 && which < kRenDefaultTextureCount ? renshader::g_defaults[which] : nullptr;
}

d3d11::ID3D11SamplerState* renDefaultSampler() {
    return renshader::g_defaultSampler;
}

renBoundPlaceholders& renBoundPlaceholdersRef() { return renshader::g_bound; }

// Measures a texture and, if *memory is null, allocates that much from the current heap. A
// returned size of 0 means that nothing was allocated. Memory the caller already has is kept, and
// its size is not compared with the layout.
renTargetMemory renAllocRenderTargetMemory(const DxTexture& texture, void** memory) {
    const std::pair<uint64_t, uint32_t> layout = DxTexture::GetPlatformSizeAlign(&texture);
    renTargetMemory out{layout.first, layout.second};
    if (*memory != nullptr) return out;
    HeapZone* top = Mem_GetCurrentHeap();
    // Heap allocations take 32-bit sizes; the size-only heap measures.
    if (out.size < 1 || out.size > UINT32_MAX || top == nullptr || top == Mem_SizeOnlyHeap()) {
        // Only the size is cleared: the alignment still comes back and *memory stays null.
        out.size = 0;
        return out;
    }
    *memory = Mem_Alloc(static_cast<uint32_t>(out.size), out.alignment);
    if (*memory == nullptr) out.size = 0;
    return out;
}

// Returns true for a null source and for an empty mip as well, leaving a record without views, so
// true does not prove that a view exists. False can come only from the final creation call.
bool renCreateSliceMipViews(DxTexture* view, const DxTexture* source, uint32_t mip) {
    *view = DxTexture{};
    if (source == nullptr) return true;
    view->dimension = 3; // a view record: releasing it releases only its views
    view->format = source->format;
    view->usage = source->usage;
    // Only the unordered-access flag is inherited; the source's other flags are dropped.
    view->flags = source->flags & kDxTexUnorderedAccess;
    // A shift of 16 or more empties any 16-bit side (and past 31 it would be undefined).
    view->width = mip < 16 ? static_cast<uint16_t>(source->width >> mip) : 0;
    view->height = mip < 16 ? static_cast<uint16_t>(source->height >> mip) : 0;
    view->depth = 1;
    view->arraySize = 1;
    view->mipCount = 1;
    // Sides are not raised to 1: a 1024 x 256 source at mip 9 gives 2 x 0 and ends here.
    if (view->width == 0 || view->height == 0) return true;
    return DxTexture::CreateSliceMipView(view, source, 0, mip);
}
