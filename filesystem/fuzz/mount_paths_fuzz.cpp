// libFuzzer target of the mount configuration and of resource names: the input up to its first
// NUL is the text of "exec/configuration.pcpath", read into a table of its own; the rest is
// resource names, one a line, built into paths of every kind under a mount root in a temporary
// folder. A path that is built must stay below the root, and an overlay that survives the check
// must have a host source and a prefix below "/app0/".
#include "core/system/debug_output.h"
#include "filesystem/host_path.h"
#include "filesystem/ini_reader.h"
#include "filesystem/mount.h"
#include "filesystem/resource_path.h"
#include "testsupport/fuzz_temp_folder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void QuietMount(const char*) {}

std::string g_mountRoot;

void StartUnderTemporaryRoot() {
    setenv("PUB_PATH", testsupport::FuzzTempFolder("mount_fuzz").c_str(), 1);
    if (!sysStartFileSystem()) std::abort();
    g_mountRoot = sysGetMountTable().root;
}

void CheckTable(sysMountTable* table) {
    sysMountCheckOverlays(table);
    for (const MountOverlay& overlay : table->overlays) {
        if (overlay.type == kMOT_None) continue;
        if (overlay.source[0] != '/' || HostPath_HasParentComponent(overlay.source)) std::abort();
        if (overlay.prefix[0] != '\0' &&
            (!HostPath_StartsWithNoCase(overlay.prefix, "/app0/") || HostPath_HasParentComponent(overlay.prefix)))
            std::abort();
    }
}

void CheckName(const char* name) {
    size_t count = 0;
    const WadResourceKindRow* rows = wadResourceKindTable(&count);
    char path[kMountPathSize];
    for (size_t i = 0; i <= count; ++i) {
        const uint32_t kind = i < count ? rows[i].kind : 0u;
        if (!wadBuildResourcePath(name, path, sizeof path, kind)) {
            if (path[0] != '\0') std::abort(); // a refusal leaves nothing behind
            continue;
        }
        if (std::strncmp(path, g_mountRoot.c_str(), g_mountRoot.size()) != 0 || path[g_mountRoot.size()] != '/' ||
            HostPath_HasParentComponent(path))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &QuietMount);
        StartUnderTemporaryRoot();
        return true;
    }();
    (void)ready;
    const char* text = reinterpret_cast<const char*>(data);
    const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t configLength = nul != nullptr ? static_cast<size_t>(nul - data) : size;

    static sysMountTable table; // large: kept off the stack
    table = sysMountTable{};
    const std::vector<char> config(text, text + configLength); // exactly its length
    Ini_ParseText(config.data(), config.size(), &sysMountConfigHandler, &table, &sysMountConfigLineFailed);
    CheckTable(&table);

    if (nul == nullptr) return 0;
    std::string names(text + configLength + 1, size - configLength - 1);
    size_t start = 0;
    while (start <= names.size()) {
        size_t end = names.find('\n', start);
        if (end == std::string::npos) end = names.size();
        CheckName(std::string(names, start, end - start).c_str());
        start = end + 1;
    }
    return 0;
}
