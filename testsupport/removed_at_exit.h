// Temporary folders a test process makes and removes when it exits, so that test passes leave
// nothing behind in /tmp.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace testsupport {

/// Removes `folder` (and what it holds) at exit. The text must live to the end of the process
/// (a static buffer, as mkdtemp's templates are); up to eight folders a process.
inline void RemoveFolderAtExit(const char* folder) {
    static const char* folders[8];
    static int count = 0;
    if (count == 0)
        std::atexit([] {
            for (int i = 0; i < count; ++i) {
                std::error_code ignored;
                std::filesystem::remove_all(folders[i], ignored);
            }
        });
    if (count < 8) folders[count++] = folder;
}

} // namespace testsupport
