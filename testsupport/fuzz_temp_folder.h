// A temporary folder for a fuzz target's files: made on the first call and removed when the
// process exits, so that the fixed-budget runs of every test pass leave nothing behind.
#pragma once

#include "testsupport/removed_at_exit.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace testsupport {

// "/tmp/wyrm_<tag>_XXXXXX", made once per process.
inline const std::string& FuzzTempFolder(const char* tag) {
    static std::string path;
    if (!path.empty()) return path;
    std::string pattern = std::string("/tmp/wyrm_") + tag + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    RemoveFolderAtExit(path.c_str());
    return path;
}

} // namespace testsupport
