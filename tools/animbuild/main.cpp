// animbuild <description.txt> <out folder>: writes the sample hierarchies and clips the
// description names, each checked by the runtime's load-time validator first.
#include "anim/runtime/validate.h"
#include "tools/anim_builder.h"

#include <cstdio>
#include <fstream>
#include <sstream>

// Reads the whole description into memory, lets BuildSampleSet turn it into a list of files, then
// validates and writes these one at a time. A refusal or write error stops the run, but files
// written before it stay in the output folder. The exit status is 2 for a wrong argument count, 1
// for any reported failure and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: animbuild <description.txt> <out folder>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "animbuild: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    tools::anim::SampleSet set;
    std::string error;
    if (!tools::anim::BuildSampleSet(text.str(), &set, &error)) {
        std::fprintf(stderr, "animbuild: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    for (const tools::anim::SampleFile& file : set.files) {
        const std::string& name = file.name;
        const std::vector<uint8_t>& bytes = file.bytes;
        // A negative hierarchy index marks a file that is a hierarchy itself. Otherwise it is the
        // position in set.files of the hierarchy the clip is checked against.
        const CorvelAnim::ValidateResult result =
            file.hierarchy < 0
                ? CorvelAnim_ValidateHierarchy(bytes.data(), bytes.size())
                : CorvelAnim_ValidateClip(bytes.data(), bytes.size(), set.files[file.hierarchy].bytes.data(),
                                          set.files[file.hierarchy].bytes.size());
        if (!result.ok) {
            std::fprintf(stderr, "animbuild: %s is refused: %s\n", name.c_str(), result.reason);
            return 1;
        }
        const std::string path = std::string(argv[2]) + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Also catches a file that could not be opened, since writing to it leaves the stream
        // failed.
        if (!out) {
            std::fprintf(stderr, "animbuild: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
