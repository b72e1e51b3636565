// anim_group_variant_seeds <folder>: streamed group records as package files hold them: one
// entry, two with value sections, and one whose entry names a dependency.
#include "tools/anim_set_builder.h"

#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    using namespace tools::anim;
    SetSection keys;
    keys.tracks = {{.firstFrame = 1, .keyCount = 2, .keys = KeyBytes<float>({0.0f, 1.0f})}};
    SetEntry plain{.name = "s"};
    SetEntry keyed{.name = "k", .descriptors = {{.sections = {keys}}}};
    SetEntry dependent{.name = "d", .dependencyGroup = 1};
    const SetGroup seeds[] = {
        {.name = "Streamed", .entries = {plain}},
        {.name = "Streamed", .entries = {keyed, keyed}},
        {.name = "Streamed", .entries = {dependent}},
    };
    int n = 0;
    for (const SetGroup& g : seeds) {
        const auto bytes = BuildGroupRecord(g, 0, {{.kind = 1, .valueBytes = 4, .channelCount = 2}});
        std::ofstream(std::string(argv[1]) + "/group" + std::to_string(n++), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    return 0;
}
