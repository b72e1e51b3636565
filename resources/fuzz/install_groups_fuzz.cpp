// libFuzzer target of the install-group list file: the input is written as the list under a
// mount root in a temporary folder and read through the file system. Every row must hold a
// terminated name of one line, and every row's status row must be a row of the table.
// A refused file changes nothing.
#include "core/system/debug_output.h"
#include "filesystem/mount.h"
#include "resources/install_groups.h"
#include "testsupport/fuzz_temp_folder.h"
#include "testsupport/small_memory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

void QuietGroups(const char*) {}

std::string StartUnderTemporaryRoot() {
    const std::string& root = testsupport::FuzzTempFolder("groups_fuzz");
    if (mkdir((root + "/exec").c_str(), 0700) != 0) std::abort();
    setenv("PUB_PATH", root.c_str(), 1);
    if (!sysStartFileSystem()) std::abort();
    return root + "/exec/groups.txt";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &QuietGroups);
        testsupport::StartSmallMemory();
        return StartUnderTemporaryRoot();
    }();
    {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) std::abort();
        if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
        std::fclose(out);
    }
    InstallGroups_Build(nullptr, 0);
    // A file that starts "zlib" is read as a compressed file whose header gives its size, so a
    // load can refuse a short input; a refused load must leave the (empty) table as it was.
    if (!InstallGroups_LoadFrom("groups.txt")) {
        if (InstallGroups_Count() != 0) std::abort();
        return 0;
    }
    const int32_t count = InstallGroups_Count();
    if (count < 0 || count > kInstallGroupCapacity) std::abort();
    for (int32_t i = 0; i < count; ++i) {
        const InstallGroup* row = InstallGroups_Row(i);
        const size_t length = strnlen(row->name, sizeof row->name);
        if (length == 0 || length == sizeof row->name || std::strpbrk(row->name, "\r\n") != nullptr) std::abort();
        if (row->statusRow < 0 || row->statusRow >= count) std::abort();
        InstallGroups_IsInstalled(i);
    }
    return 0;
}
