// anim_set_seeds <folder>: the set fuzz target's seeds: sets of groups, toggles, dependencies,
// streamed groups and value channels of every kind the target plays.
#include "tools/anim_set_builder.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace tools::anim;

SetSection Keys(uint16_t keyCount, uint16_t base) {
    SetSection s;
    s.outputBase = base;
    std::vector<float> values;
    for (uint16_t k = 0; k < keyCount; ++k) values.push_back(float(k));
    s.tracks = {{.firstFrame = 1,
                 .keyCount = keyCount,
                 .keys = std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(values.data()),
                                              reinterpret_cast<const uint8_t*>(values.data() + keyCount))}};
    return s;
}

SetDesc Seed(int variant) {
    SetDesc desc;
    desc.animators = {{.kind = 1, .valueBytes = 4, .channelCount = 2},
                      {.kind = 10, .valueBytes = 4, .channelCount = 1},
                      {.kind = 11, .valueBytes = 4, .channelCount = 1},
                      {.kind = 8, .valueBytes = 1, .channelCount = 1}};
    SetEntry clip{.name = "clip", .flags = uint32_t(variant & 7), .duration = 1.5f};
    clip.descriptors = {
        {.sections = {Keys(4, 0)}}, {.sections = {Keys(2, 3)}}, {.sections = {Keys(3, 1)}}, {}, {}};
    SetSection masked;
    masked.stride = 2;
    masked.masks = {0b11};
    masked.tracks = {{.keyCount = 2, .keys = KeyBytes<int>({1, 2, 3, 4})}};
    clip.descriptors[2].sections = {masked};
    desc.groups.push_back({.name = "Base", .entries = {clip, {.name = "idle", .flags = 0x100}}});
    desc.groups.push_back(
        {.name = "Toggle", .flags = variant == 1 ? 0x108u : 0x600u, .entries = {clip, clip}});
    desc.groups.push_back({.name = "Streamed", .streamFlags = 1, .fileSize = 64, .entries = {clip}});
    desc.groups[0].entries[1].dependencyGroup = 1;
    desc.groups[1].entries[1].dependencyGroup = 2;
    desc.groups[0].nodeData = {{"Version", {1, 0, 0, 0}}};
    return desc;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: anim_set_seeds <folder>\n");
        return 2;
    }
    for (int variant = 0; variant < 4; ++variant) {
        BuiltSet built = BuildSet(Seed(variant));
        std::ofstream out(std::string(argv[1]) + "/set" + std::to_string(variant), std::ios::binary);
        out.write(reinterpret_cast<const char*>(built.Bytes()), built.size);
        if (!out) return 1;
    }
    return 0;
}
