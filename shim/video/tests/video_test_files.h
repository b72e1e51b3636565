// Video files for tests: the pattern written in our container into a temporary folder that
// goes with the object.
#pragma once

#include "shim/video/container.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace videotest {

// Owns one new directory and deletes it with everything inside. Copying is disabled because two
// owners would both remove the same path.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wyrm_video_XXXXXX").string();
        // mkdtemp replaces the trailing X characters in place, so the string holds the real folder
        // name only after this call.
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TempFolder() {
        // The error_code overload reports failure without throwing, which matters in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline video::ContainerHeader Header(uint32_t width, uint32_t height, uint32_t frames, bool alpha,
                                     uint32_t rateMilli = 30000) {
    return video::ContainerHeader{width, height, frames, rateMilli, alpha ? video::kContainerAlpha : 0u};
}

inline std::vector<uint8_t> PatternVideo(const video::ContainerHeader& header) {
    std::vector<video::ContainerFrame> frames;
    for (uint32_t i = 0; i < header.frames; ++i) frames.push_back(video::PatternFrame(header, i));
    std::vector<uint8_t> bytes;
    // Aborts for a header out of its limits, so tests make broken files by altering valid bytes.
    if (!video::WriteContainer(header, frames, &bytes)) std::abort();
    return bytes;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) std::abort();
    // An empty vector skips the write and leaves a file of zero bytes.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) std::abort();
    std::fclose(out);
}

} // namespace videotest
