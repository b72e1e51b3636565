// videobuild <description.txt> <out.bk2>: writes a video of the codec layer's container with
// the tools' moving test pattern, sized by the description's "width", "height", "frames",
// "rate" (frames per second) and "alpha" (0 or 1) lines; "#" starts a comment.
#include "shim/video/container.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Starts from a complete default header, so each key is optional, and a repeated key takes its
// last value.
bool Parse(std::istream& in, video::ContainerHeader* header, std::string* error) {
    *header = video::ContainerHeader{64, 64, 1, 30000, 0};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string key;
        uint64_t value = 0;
        if (!(words >> key)) continue;
        // Read as 64 bits and then compared, so 4294967295 passes, 4294967296 is refused and the
        // cast below loses nothing. A "-1" wraps to a huge value and is refused as well.
        if (!(words >> value) || value > 0xFFFFFFFFull) {
            *error = "line " + std::to_string(number) + ": \"" + key + "\" needs a number";
            return false;
        }
        const auto v = static_cast<uint32_t>(value);
        if (key == "width") {
            header->width = v;
        } else if (key == "height") {
            header->height = v;
        } else if (key == "frames") {
            header->frames = v;
        } else if (key == "rate") {
            // The header counts thousandths of a frame per second: a rate of 25 is stored as
            // 25000.
            header->rateMilli = v * 1000;
        } else if (key == "alpha") {
            header->flags = v != 0 ? video::kContainerAlpha : 0;
        } else {
            *error = "line " + std::to_string(number) + ": unknown key \"" + key + "\"";
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: videobuild <description.txt> <out.bk2>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "videobuild: cannot read %s\n", argv[1]);
        return 1;
    }
    video::ContainerHeader header{};
    std::string error;
    if (!Parse(in, &header, &error)) {
        std::fprintf(stderr, "videobuild: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::vector<video::ContainerFrame> frames;
    // Each frame depends on the header and its index alone. All of them are held in memory until
    // the container is written.
    for (uint32_t i = 0; i < header.frames; ++i) frames.push_back(video::PatternFrame(header, i));
    std::vector<uint8_t> bytes;
    // Parse checks just that values fit 32 bits; the container's own limits are applied here.
    if (!video::WriteContainer(header, frames, &bytes)) {
        std::fprintf(stderr, "videobuild: %s: the sizes are out of the container's limits\n", argv[1]);
        return 1;
    }
    // Opened after the container is built, so a bad description leaves an existing output file
    // untouched. Binary mode keeps newline bytes from being translated.
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Also catches a file that could not be opened, since writing to a failed stream leaves it
    // failed.
    if (!out) {
        std::fprintf(stderr, "videobuild: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
