// anim_record_seeds <skeleton|set> <folder>: seeds of the skeleton and set-record fuzz targets:
// the sample walker's skeleton and set record, and skeletons with variants and inverse binds.
#include "anim/anm_anim_set.h"
#include "tools/anim_set_builder.h"
#include "tools/anim_skeleton_builder.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Replaces an existing file, but the folder must already exist because ofstream does not create
// it.
void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: anim_record_seeds <skeleton|set> <folder>\n");
        return 2;
    }
    using namespace tools::anim;
    const std::string folder = argv[2];
    // Any first argument other than "set" takes the skeleton path below.
    if (std::strcmp(argv[1], "set") == 0) {
        Write(folder + "/walker_set", WalkerSetRecord());
        // A block with a relocation list: +0 the list (16), +8 a slot holding 8, +16 {1, 8}.
        std::vector<uint8_t> block(32, 0);
        const uint32_t words[] = {16, 0, 8, 0, 1, 8};
        // Each pair of words fills eight bytes, and the last eight of the block stay zero.
        std::memcpy(block.data(), words, 8);
        std::memcpy(block.data() + 8, words + 2, 8);
        std::memcpy(block.data() + 16, words + 4, 8);
        SetDesc d;
        d.groups.push_back({.name = "G", .entries = {{.name = "e", .nodeData = {{"relocated", block}}}}});
        BuiltSet built = BuildSet(d);
        // Patched in the built set itself, so it must happen before the bytes are copied into the
        // record.
        const_cast<anmNodeDataRecord*>(built.Set()->Directory())->relocation = 7;
        // A 16-byte header goes ahead of the set: 2 in its first byte, the set's size at +4, zeros
        // elsewhere.
        std::vector<uint8_t> record(16, 0);
        record[0] = 2;
        std::memcpy(record.data() + 4, &built.size, 4);
        record.insert(record.end(), built.Bytes(), built.Bytes() + built.size);
        Write(folder + "/relocated_set", record);
        return 0;
    }
    SkeletonDesc walker = WalkerSkeleton();
    Write(folder + "/walker", BuildSkeletonDescription(walker));
    // The same description is extended in place, so the plain walker has to be written first.
    walker.inverseBinds = true;
    walker.variantJoints = {3, 6, 9, 10, 11};
    // Flags follow the order of variantJoints: Plain turns on 3, 9 and 11 and leaves 6 and 10 off,
    // while Prop turns on all five.
    walker.variants = {{"Plain", {true, false, true, false, true}}, {"Prop", {true, true, true, true, true}}};
    walker.joints[3].flags = 0x4;
    walker.joints[6].flags = 0x8;
    Write(folder + "/walker_variants", BuildSkeletonDescription(walker));
    // The smallest hierarchy: a single joint without a parent, and no rig.
    SkeletonDesc one;
    one.joints = {{"Only", -1}};
    one.rig = false;
    Write(folder + "/one", BuildSkeletonDescription(one));
    return 0;
}
