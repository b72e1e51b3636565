// Shaders by readable name: "<file lower-cased, cut at .hlsl>_<cs|ps|vs|gs>_<variant, 8 hex>",
// looked up in the system package "WAD_R_System". Main thread.
//
//   const void* fade = renFindShader("fade.hlsl", 1, 0);   // fade_ps_00000000, or null
#pragma once

#include <cstddef>
#include <cstdint>

/// Stage codes: 0 compute, 1 pixel, 2 vertex, 3 geometry; any other code is vertex.
const char* renShaderStageTag(int32_t stage);
/// The generated name (at most 127 characters, always terminated); its length.
size_t renShaderName(char* out, size_t capacity, const char* file, int32_t stage, uint32_t variant);
/// The shader object the package's registry holds for the generated name; null (logged once per
/// name) when the package or the name is missing, so that nothing binds a missing shader.
const void* renFindShader(const char* file, int32_t stage, uint32_t variant);
/// Drops the shaders made from the package's shader records (sized blobs under the generated
/// name, when the registry holds no shader object of it); lookups make them again.
void renReleaseRecordShaders();
/// The byte code a shader record holds: a sized blob {u32 length, record} whose record says the
/// code's size at 12 and the stage letter (c, p, v, g) at 20, the code from 24. False when the
/// record does not fit the `available` bytes at `blob` or is not of the stage.
struct renShaderCode {
    const uint8_t* bytes;
    uint32_t size;
};
bool renReadShaderRecord(const uint8_t* blob, uint64_t available, int32_t stage, renShaderCode* out);
/// Lookups that found nothing (tests).
uint64_t renMissingShaderCount();
/// The shader names lookups missed (each once) since the last take, and, on the first take, the
/// files they come from (the name less stage and variant, in the order first missed). Until the
/// first take misses are only counted, for the start-up's one line; after it each is logged.
constexpr uint32_t kRenMissingShaderFiles = 48;
struct renMissingShaders {
    uint32_t names;
    uint32_t fileCount;
    const char* files[kRenMissingShaderFiles];
};
renMissingShaders renTakeMissingShaders();

/// One request of a shader list: stage (0 compute, 1 pixel, 3 geometry, else vertex), variant,
/// and where the found shader goes (null when missing).
struct renShaderRequest {
    uint8_t stage;
    int32_t variant;
    const void** result;
};
constexpr int32_t kRenShaderListCapacity = 1024;
/// Resolves `count` requests of one base name into their results and the global list at (running
/// total + request index); the total then grows by count. A count <= 0 only moves the total.
/// Entries past the list's capacity are found but not listed.
void renFindShaderList(const char* baseName, renShaderRequest* requests, int32_t count);
int32_t renShaderListTotal();
/// The listed shader at `index` (null outside the list).
const void* renShaderListEntry(int32_t index);
void renResetShaderList();
/// A pixel shader looked up directly in "WAD_R_System" without the missing-name report.
const void* renLookupSystemShader(const char* file, int32_t stage, uint32_t variant);

/// The placeholder textures: one texel each (the six-slice one an array of six), kPixelR8 except
/// the kPixelR8Uint one, all over one zeroed block.
enum eRenDefaultTexture : int32_t {
    kRenDefault1D = 0,
    kRenDefault2D = 1, // eleven 2D textures, 1..11
    kRenDefaultUint = 10,
    kRenDefaultSixSlice = 11,
    kRenDefault3D = 12,
    kRenDefaultTextureCount = 13,
};
struct DxTexture;
namespace d3d11 {
class ID3D11SamplerState;
}
/// Once, after the passes' OnShadersLoaded; a texture the device refuses is logged and stays null.
void renCreateDefaultTextures();
void renReleaseDefaultTextures();
/// Null before creation or when the device refused it.
const DxTexture* renDefaultTexture(int32_t which);
/// The trilinear wrapping sampler made with the placeholder textures: what material draws
/// sample through until materials name their own samplers (null before creation).
d3d11::ID3D11SamplerState* renDefaultSampler();
/// The renderer's tables of currently bound placeholder inputs; reset by the creation.
struct renBoundPlaceholders {
    uint32_t counters[2];
    uint32_t count; // 6 after a reset
    uint8_t flag;   // 1 after a reset
    const void* entries[15];
};
renBoundPlaceholders& renBoundPlaceholdersRef();

/// The byte size and alignment of a texture in the platform layout. Memory already held is kept
/// and only measured; otherwise it comes from the calling thread's top heap. With the size-only
/// heap on top, an empty stack or a failed allocation, nothing is allocated and the size is 0
/// (the alignment is still given). The caller owns the memory (Mem_Free).
struct renTargetMemory {
    uint64_t size;
    uint32_t alignment;
};
renTargetMemory renAllocRenderTargetMemory(const DxTexture& texture, void** memory);

/// A view record of one mip of a 2D source: its format and usage, the mip's size, one mip; then
/// a shader-resource view and, for a writable source, an unordered-access view of that mip
/// (failures logged as "Could not create SRV/UAV for Texture2DSliceMip"). A mip past the size
/// makes no views. True.
bool renCreateSliceMipViews(DxTexture* view, const DxTexture* source, uint32_t mip);
