// anim_matrix_array_seeds <folder>: the matrix-array fuzz target's seeds: sets with a builder
// hierarchy (one segment, or the two-segment walker), clips of every key scheme and a mirror
// description.
#include "tools/anim_builder.h"
#include "tools/anim_set_builder.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace tools::anim;

// Variant 3 takes the walker hierarchy and its walk cycle, variant 1 adds mirror pairs to the
// chain, and other numbers give the plain chain.
BuiltSet Seed(int variant) {
    const HierarchyDesc h = variant == 3 ? WalkerHierarchy(0x5A17) : ChainHierarchy(0x61, 4, 2);
    MatrixArrayDesc m;
    m.hierarchy = BuildHierarchy(h);
    uint32_t joints = 0, floats = 0;
    // Joints and floats are totalled over all segments, because the names and the remap are listed
    // once for the whole hierarchy.
    for (const SegmentDesc& s : h.segments) {
        joints += uint32_t(s.joints.size());
        floats += s.floatCount;
    }
    for (uint32_t j = 0; j < joints; ++j) {
        m.jointNames.push_back("j" + std::to_string(j));
        m.remap.push_back(j);
    }
    for (uint32_t f = 0; f < floats; ++f) m.floatNames.push_back("sliderfloatchannels._f" + std::to_string(f));
    if (variant == 1) {
        m.mirror = true;
        m.mirrorPairs = {1, 2};
        m.mirrorPairCodes = {0x33221100};
    }
    SetDesc d;
    d.animators.push_back({.kind = 0, .channelCount = 1, .data = BuildMatrixArrayData(m)});
    SetGroup group{.name = "Clips"};
    for (uint32_t scheme = 0; scheme < 3; ++scheme) {
        const ClipDesc c = variant == 3 ? WalkCycleClip(h, scheme) : SineClip(h, scheme, 17);
        // The frame count includes both ends, so 17 frames span 16 intervals and last 16 / 30,
        // about 0.53 s. The scheme number also becomes the entry's flags.
        SetEntry e{.name = "clip#f" + std::to_string(scheme), .flags = scheme, .duration = float(c.frames - 1) / 30};
        e.descriptors.push_back({.clip = BuildClip(h, c)});
        group.entries.push_back(e);
    }
    d.groups.push_back(group);
    return BuildSet(d);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: anim_matrix_array_seeds <folder>\n");
        return 2;
    }
    for (int variant = 0; variant < 4; ++variant) {
        BuiltSet built = Seed(variant);
        std::ofstream out(std::string(argv[1]) + "/set" + std::to_string(variant), std::ios::binary);
        out.write(reinterpret_cast<const char*>(built.Bytes()), built.size);
        // A file that cannot be opened leaves the stream failed and the write without effect, so
        // this one test covers the opening too.
        if (!out) return 1;
    }
    return 0;
}
