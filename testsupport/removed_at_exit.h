// Temporary folders a test or fuzz process makes and removes when it exits, so that test passes
// leave nothing behind in /tmp.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace testsupport {

/// Removes `folder` (and what it holds) at exit; the path is copied, so the caller's text may
/// go first. Up to eight folders a process, each under 256 characters.
inline void RemoveFolderAtExit(const char* folder) {
    static char folders[8][256];
    static int count = 0;
    if (count == 0)
        std::atexit([] {
            for (int i = 0; i < count; ++i) {
                std::error_code ignored;
                std::filesystem::remove_all(folders[i], ignored);
            }
        });
    if (count < 8 && std::strlen(folder) < sizeof folders[0]) std::strcpy(folders[count++], folder);
}

} // namespace testsupport
