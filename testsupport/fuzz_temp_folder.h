// A temporary folder for a fuzz target's files: made on the first call and removed when the
// process exits, so that the fixed-budget runs of every test pass leave nothing behind.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace testsupport {

inline std::string& FuzzTempFolderPath() {
    static std::string path;
    return path;
}

// "/tmp/wyrm_<tag>_XXXXXX", made once per process.
inline const std::string& FuzzTempFolder(const char* tag) {
    std::string& path = FuzzTempFolderPath();
    if (!path.empty()) return path;
    std::string pattern = std::string("/tmp/wyrm_") + tag + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    // Registered after the path's own construction, so it runs before the path is destroyed.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(FuzzTempFolderPath(), ignored);
    });
    return path;
}

} // namespace testsupport
