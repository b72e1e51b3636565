// Writes the override fuzz target's seed tables: every entry type, nested paths, LOD entries.
#include "gameobjects/go_instance_overrides.h"
#include "gameobjects/go_lod_group.h"
#include "gameobjects/tests/override_table_builder.h"

#include <cstdio>
#include <string>

namespace {

// Replaces an existing file; when the file cannot be opened it returns without a message and main
// goes on.
void Write(const std::string& folder, const char* name, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "override_seeds <folder>\n");
        return 2;
    }
    using namespace gotest;
    // The same ids that Record gives GO_Child and GO_Leaf in override_fuzz.cpp, so the paths and
    // the LOD entry below name objects of that tree.
    const Guid child{0x51, 0x52, 0x53, 2}, leaf{0x51, 0x52, 0x53, 3};
    const uint16_t kind[2] = {12, 2};
    const int16_t variant = 3;
    goLodEntry lod{{0, 0, 0}, 1.0f, 0.0f, 40.0f, {}, 0};
    char text[kGuidTextSize];
    leaf.ToString(text);
    std::memcpy(lod.id, text, sizeof lod.id);
    // Twelve bytes in all: Left with its zero is 5, Right with its zero 6, and the literal's own
    // end adds 1.
    const char names[] = "Left\0Right\0";
    // Seven entries under the child's path, then a group with an empty path whose entries of types
    // 2 and 3 carry no data.
    Write(
        argv[1], "every_type",
        OverrideTableBytes(PathText({child}),
                           {{PathText({child}),
                             {{kGoOverridePose, PathText({leaf}), PoseData(1, 2, 3, 0)},
                              {kGoOverridePose, "", PoseData(0, 1, 0, 3)},
                              {kGoOverrideParameters, "", Bytes(kind)},
                              {kGoOverrideEntityNames, "", std::vector<uint8_t>(names, names + sizeof names)},
                              {kGoOverrideModelVariant, PathText({leaf}), Bytes(variant), 9},
                              {kGoOverrideRenderNames, "", Bytes("Moss")},
                              {kGoOverrideLodEntry, "", Bytes(lod)}}},
                            {"", {{2, "", {}}, {3, "", {}}}}}));
    // Parentheses pick the count constructor: 34 copies of one entry, all with the leaf's id.
    std::vector<OverrideEntrySpec> many(34, OverrideEntrySpec{kGoOverrideLodEntry, "", Bytes(lod)});
    Write(argv[1], "many_lod", OverrideTableBytes("", {{"", many}}));
    return 0;
}
