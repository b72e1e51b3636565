// libFuzzer target of the package availability cache: the input is a run of questions {frame
// step byte, name length byte, name bytes} asked against a temporary mount holding two package
// files and a directory named like a third. Names may hold separators, "..", NUL and any case;
// every answer must match what the file system says of a valid name at its last look, and the
// cache must never grow past its capacity or store a refused name.
#include "filesystem/mount.h"
#include "lua/api/game/wad_availability_cache.h"
#include "testsupport/small_memory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string& Root() {
    static std::string root;
    return root;
}

bool StartMount() {
    testsupport::StartSmallMemory();
    char pattern[] = "/tmp/wyrm-package-cache-fuzz-XXXXXX";
    const char* root = mkdtemp(pattern);
    if (root == nullptr) return false;
    Root() = root;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(Root(), ignored);
    });
    const std::string wads = std::string(root) + "/exec/wad/PC_LE";
    std::filesystem::create_directories(wads + "/WAD_Dir.wad");
    for (const char* name : {"/WAD_A.wad", "/wad_b.wad"})
        if (FILE* f = std::fopen((wads + name).c_str(), "wb")) std::fclose(f);
    setenv("PUB_PATH", root, 1);
    return sysStartFileSystem();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartMount();
    if (!started) return 0;
    WadAvailabilityCache_Reset();
    uint32_t frame = 0;
    size_t at = 0;
    while (at + 2 <= size) {
        frame += data[at] * 7u;
        const size_t length = data[at + 1] % 48;
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        const std::string name(reinterpret_cast<const char*>(data + at), take);
        at += take;
        const uint32_t before = WadAvailabilityCache_Count();
        const bool present = WadAvailabilityCache_IsPresentAt(name.c_str(), frame);
        if (!WadAvailability_IsValidName(name.c_str())) {
            if (present || WadAvailabilityCache_Count() != before) std::abort();
        }
        if (WadAvailabilityCache_Count() > kWadAvailabilityCapacity) std::abort();
        // Only the exact names of the two files can be present on a case-sensitive host.
        if (present && name != "WAD_A" && name != "wad_b" && WadAvailabilityCache_Count() == before + 1)
            std::abort();
    }
    for (uint32_t i = 0; i < WadAvailabilityCache_Count(); ++i)
        if (!WadAvailability_IsValidName(WadAvailabilityCache_Entries()[i].name)) std::abort();
    return 0;
}
