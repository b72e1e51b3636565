#include "render/ren/ren_shader.h"

#include "core/system/debug_output.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/dx_texture.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace renshader {
constinit uint64_t g_missing = 0;
// Names already reported, by hash: the log says each missing name once without allocating.
constinit uint64_t g_reported[256] = {};
constinit uint32_t g_reportedCount = 0;
bool FirstReport(const char* name) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const char* c = name; *c != '\0'; ++c) h = (h ^ static_cast<unsigned char>(*c)) * 0x100000001b3ull;
    for (uint32_t i = 0; i < g_reportedCount; ++i)
        if (g_reported[i] == h) return false;
    if (g_reportedCount < 256) g_reported[g_reportedCount++] = h;
    return true;
}
} // namespace renshader

const char* renShaderStageTag(int32_t stage) {
    switch (stage) {
    case 0: return "cs";
    case 1: return "ps";
    case 3: return "gs";
    default: return "vs";
    }
}

size_t renShaderName(char* out, size_t capacity, const char* file, int32_t stage, uint32_t variant) {
    char base[128];
    size_t n = 0;
    if (file != nullptr)
        for (; file[n] != '\0' && n < 127; ++n)
            base[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(file[n])));
    base[n] = '\0';
    if (char* cut = std::strstr(base, ".hlsl")) *cut = '\0';
    // Room for the longest base with its tag and variant; the name is then cut at 127.
    char name[144];
    std::snprintf(name, sizeof name, "%s_%s_%08x", base, renShaderStageTag(stage), variant);
    name[127] = '\0';
    if (capacity == 0) return 0;
    std::snprintf(out, capacity, "%s", name);
    return std::strlen(out);
}

const void* renFindShader(const char* file, int32_t stage, uint32_t variant) {
    char name[128];
    renShaderName(name, sizeof name, file, stage, variant);
    wadServer* server = wadServer_Get();
    wadContext* wad = server != nullptr ? server->FindContextByName("WAD_R_System") : nullptr;
    const void* shader = wad != nullptr ? wadContext::LookupByName(wad, name) : nullptr;
    if (shader == nullptr) {
        ++renshader::g_missing;
        if (renshader::FirstReport(name))
            tb::DebugPrintf("renFindShader: no shader \"%s\" in \"WAD_R_System\"\n", name);
    }
    return shader;
}

uint64_t renMissingShaderCount() { return renshader::g_missing; }

namespace renshader {
constinit const void* g_list[kRenShaderListCapacity] = {};
constinit int32_t g_listTotal = 0;
constinit DxTexture* g_defaults[kRenDefaultTextureCount] = {};
constinit void* g_defaultMemory = nullptr;
constinit renBoundPlaceholders g_bound = {};
} // namespace renshader

void renFindShaderList(const char* baseName, renShaderRequest* requests, int32_t count) {
    const int32_t total = renshader::g_listTotal;
    renshader::g_listTotal += count;
    for (int32_t i = 0; i < count; ++i) {
        renShaderRequest& request = requests[i];
        const int32_t stage = request.stage == 0 || request.stage == 1 || request.stage == 3 ? request.stage : 2;
        const void* shader = renFindShader(baseName, stage, static_cast<uint32_t>(request.variant));
        if (request.result != nullptr) *request.result = shader;
        const int64_t at = int64_t{total} + i;
        if (at >= 0 && at < kRenShaderListCapacity) renshader::g_list[at] = shader;
    }
}

int32_t renShaderListTotal() { return renshader::g_listTotal; }
const void* renShaderListEntry(int32_t index) {
    return index >= 0 && index < kRenShaderListCapacity ? renshader::g_list[index] : nullptr;
}
void renResetShaderList() {
    renshader::g_listTotal = 0;
    std::memset(renshader::g_list, 0, sizeof renshader::g_list);
}

const void* renLookupSystemShader(const char* file, int32_t stage, uint32_t variant) {
    char name[128];
    renShaderName(name, sizeof name, file, stage, variant);
    wadServer* server = wadServer_Get();
    wadContext* wad = server != nullptr ? server->FindContextByName("WAD_R_System") : nullptr;
    return wad != nullptr ? wadContext::LookupByName(wad, name) : nullptr;
}

void renCreateDefaultTextures() {
    renReleaseDefaultTextures();
    // One texel each, six for the array: one zeroed block holds every texture's data.
    constexpr uint32_t kBlockBytes = 256;
    renshader::g_defaultMemory = std::calloc(1, kBlockBytes);
    static const uint8_t kZero[16] = {};
    const void* subresources[6] = {kZero, kZero, kZero, kZero, kZero, kZero};
    for (int32_t i = 0; i < kRenDefaultTextureCount && DxIsInitialized(); ++i) {
        auto* t = new DxTexture{};
        t->width = t->height = t->depth = t->arraySize = 1;
        t->mipCount = 1;
        t->format = i == kRenDefaultUint ? kPixelR8Uint : kPixelR8;
        if (i == kRenDefaultSixSlice) t->arraySize = 6;
        bool made = false;
        if (i == kRenDefault1D) {
            t->dimension = 0;
            made = DxTexture::Create1D(t, subresources, 0, renshader::g_defaultMemory, kBlockBytes);
        } else if (i == kRenDefault3D) {
            t->dimension = 2;
            made = DxTexture::Create3D(t, subresources, 0, renshader::g_defaultMemory, kBlockBytes);
        } else {
            t->dimension = 1;
            made = DxTexture::Create2D(t, subresources, 0, renshader::g_defaultMemory, kBlockBytes);
        }
        if (!made || t->srv == nullptr) {
            tb::DebugPrintf("renCreateDefaultTextures: the device refused placeholder %d\n", static_cast<int>(i));
            DxTexture::Release(t);
            delete t;
            continue;
        }
        renshader::g_defaults[i] = t;
    }
    renBoundPlaceholders& bound = renshader::g_bound;
    bound = renBoundPlaceholders{};
    bound.count = 6;
    bound.flag = 1;
}

void renReleaseDefaultTextures() {
    for (DxTexture*& t : renshader::g_defaults) {
        if (t != nullptr) {
            DxTexture::Release(t);
            delete t;
        }
        t = nullptr;
    }
    std::free(renshader::g_defaultMemory);
    renshader::g_defaultMemory = nullptr;
}

const DxTexture* renDefaultTexture(int32_t which) {
    return which >= 0 && which < kRenDefaultTextureCount ? renshader::g_defaults[which] : nullptr;
}

renBoundPlaceholders& renBoundPlaceholdersRef() { return renshader::g_bound; }
