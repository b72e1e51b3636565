#include "render/ren/ren_shader.h"

#include "core/system/debug_output.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <cctype>
#include <cstdio>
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
