// anim_set_seeds <folder>: the set fuzz target's seeds: sets of groups, toggles, dependencies,
// streamed groups and value channels of every kind the target plays, and groups of every blend
// node kind with their data blocks (address fields as offsets into the set).
#include "anim/tree/anm_node_data.h"
#include "core/text/string_hash.h"
#include "tools/anim_set_builder.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tools::anim;

// Builds a section with one track whose keys are the floats 0, 1, 2 and so on, handed over as raw
// bytes. Keys(3, 1) gives outputBase 1 and 12 key bytes holding 0.0, 1.0 and 2.0.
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

// Makes the sets for variants 0 to 3, which differ only in the clips' flags (the variant's low
// three bits) and in the Toggle group's flags.
SetDesc Seed(int variant) {
    SetDesc desc;
    desc.animators = {{.kind = 1, .valueBytes = 4, .channelCount = 2},
                      {.kind = 10, .valueBytes = 4, .channelCount = 1},
                      {.kind = 11, .valueBytes = 4, .channelCount = 1},
                      {.kind = 8, .valueBytes = 1, .channelCount = 1}};
    SetEntry clip{.name = "clip", .flags = uint32_t(variant & 7), .duration = 1.5f};
    // Five descriptors, as many as the animators' channel counts add up to (2 + 1 + 1 + 1). The
    // last two get no sections, so the set holds empty descriptors as well.
    clip.descriptors = {
        {.sections = {Keys(4, 0)}}, {.sections = {Keys(2, 3)}}, {.sections = {Keys(3, 1)}}, {}, {}};
    // Takes the place of descriptor 2's sections. Its numbers have to agree: two bits in the mask,
    // a stride of 2 and two keys make 2 x 2 = 4 ints.
    SetSection masked;
    masked.stride = 2;
    masked.masks = {0b11};
    masked.tracks = {{.keyCount = 2, .keys = KeyBytes<int>({1, 2, 3, 4})}};
    clip.descriptors[2].sections = {masked};
    // The groups hold copies of clip, so its descriptors must be complete by now; a later change
    // to clip would not reach them.
    desc.groups.push_back({.name = "Base", .entries = {clip, {.name = "idle", .flags = 0x100}}});
    desc.groups.push_back(
        {.name = "Toggle", .flags = variant == 1 ? 0x108u : 0x600u, .entries = {clip, clip}});
    desc.groups.push_back({.name = "Streamed", .streamFlags = 1, .fileSize = 64, .entries = {clip}});
    // Set once the groups are pushed, since these lines index into them. The values 1 and 2 are
    // the positions of Toggle and Streamed in the list.
    desc.groups[0].entries[1].dependencyGroup = 1;
    desc.groups[1].entries[1].dependencyGroup = 2;
    desc.groups[0].nodeData = {{"Version", {1, 0, 0, 0}}};
    // A sound tag's data block (two name hashes), read whole by the sound update.
    desc.groups[0].entries[1].nodeData = {{"SoundTagData0", std::vector<uint8_t>(16, 0x5A)}};
    return desc;
}

// A block's bytes: `head` fixed bytes, then arrays; each address field holds its array's offset
// from the block until Rebase makes it one from the set.
struct NodeBlock {
    std::vector<uint8_t> bytes;
    // Writes v at a byte offset and grows the block just far enough to hold it, filling any gap
    // with zeros. The template argument fixes the field's width, so callers spell it out.
    template <class T> NodeBlock& Put(uint32_t at, T v) {
        if (bytes.size() < at + sizeof v) bytes.resize(at + sizeof v);
        std::memcpy(bytes.data() + at, &v, sizeof v);
        return *this;
    }
    // Appends the values at the next multiple of 8 and stores that offset in the 8-byte field. The
    // whole head has to be put before the first array, because the array starts wherever the bytes
    // end so far.
    template <class T> NodeBlock& Array(uint32_t field, std::vector<T> values) {
        const uint32_t at = uint32_t((bytes.size() + 7) & ~size_t(7));
        bytes.resize(at + values.size() * sizeof(T));
        std::memcpy(bytes.data() + at, values.data(), values.size() * sizeof(T));
        return Put<uint64_t>(field, at);
    }
};

// Makes a group whose node type is the hash of its name and attaches the data under the given
// block name. Child i has duration 1 + i, so no two children are equally long.
SetGroup NodeGroup(const char* type, const char* block, NodeBlock data, int children) {
    SetGroup g{.name = type, .nodeType = StringHash32NoCase(type)};
    for (int i = 0; i < children; ++i) {
        SetEntry e{.name = std::string(type) + std::to_string(i),
                   .flags = 1,
                   .duration = 1.0f + float(i),
                   .position = uint16_t(i)};
        // Only the first child gets phase markers, so a group with several children mixes entries
        // with and without them. The head takes 24 bytes, the two floats follow at 24, and field 0
        // receives 24.
        if (i == 0) {
            NodeBlock markers;
            markers.Put<int32_t>(8, 2).Put<uint64_t>(16, 0).Array(0, std::vector<float>{0.25f, 0.5f});
            e.nodeData = {{kAnmPhaseMarkerBlock, markers.bytes}};
        }
        g.entries.push_back(e);
    }
    g.nodeData = {{block, data.bytes}};
    return g;
}

// Lays out each node's data block by hand at its field offsets. sync selects between two versions
// of the set: it changes driver names and flag bits, and for some nodes the type or the child
// count.
SetDesc BlendNodes(bool sync) {
    SetDesc desc;
    desc.animators = {{.kind = 1, .valueBytes = 4, .channelCount = 1}};
    const uint64_t driver = StringHash64NoCase(sync ? "CharacterSpeed" : "MyDriver");
    const uint8_t flags = sync ? 0x3 : 0x0;
    NodeBlock driven;
    driven.Put<uint64_t>(0, driver).Put<int32_t>(8, 3).Put<int32_t>(24, 2).Put<float>(32, 1.0f);
    // The zero at offset 40 carries the head to 48 bytes, so the array starts at 48 and field 16
    // receives 48.
    driven.Put<uint8_t>(36, flags).Put<uint64_t>(40, 0).Array(16, std::vector<float>{0, 0, 1, 2});
    desc.groups.push_back(NodeGroup("UIDrivenBlend", "DrivenBlendNodeData", driven, 3));
    NodeBlock twoD;
    // The head ends at 96, so the arrays start at 96, 128 and 152. The eight floats make four
    // points, one per child, and the six ints two triangles over them, (0, 1, 2) and (1, 3, 2),
    // matching the 2 at offset 48.
    twoD.Put<uint64_t>(0, driver).Put<uint64_t>(8, StringHash64NoCase("MyOther")).Put<int32_t>(48, 2);
    twoD.Put<int32_t>(64, 1).Put<uint8_t>(84, flags).Put<uint64_t>(88, 0);
    twoD.Array(24, std::vector<float>{0, 0, 1, 0, 0, 1, 1, 1})
        .Array(40, std::vector<int32_t>{0, 1, 2, 1, 3, 2});
    twoD.Array(56, std::vector<float>{30.0f, -30.0f});
    desc.groups.push_back(NodeGroup("UI2DBlend", "TwoDimensionalDrivenBlendNodeData", twoD, 4));
    NodeBlock selection;
    selection.Put<uint64_t>(0, driver).Put<int32_t>(8, 3).Put<float>(12, 0.2f).Put<uint32_t>(16, flags);
    // The zero reserves the address field itself. Without it the head would end at 20, and the
    // array, rounded up to 24, would lie on top of its own address.
    selection.Put<uint64_t>(24, 0).Array(24, std::vector<float>{0, 1, 2});
    desc.groups.push_back(NodeGroup("UISelectionBlendFloat", "SelectionBlendNodeDataFloat", selection, 3));
    NodeBlock ints;
    ints.Put<uint64_t>(0, driver).Put<int32_t>(8, 2).Put<uint32_t>(28, 0x10).Array(
        16, std::vector<int32_t>{1, 5});
    desc.groups.push_back(NodeGroup("UISelectionBlendInt", "SelectionBlendNodeDataInt", ints, 2));
    NodeBlock enums;
    enums.Put<uint64_t>(8, driver).Put<int32_t>(16, 2).Put<uint64_t>(24, 0).Array(24,
                                                                                  std::vector<int32_t>{1, 5});
    desc.groups.push_back(NodeGroup("UISelectionBlendEnum", "SelectionBlendNodeDataEnum", enums, 2));
    NodeBlock choice;
    choice.Put<uint64_t>(0, driver).Put<int32_t>(24, 2).Put<uint32_t>(28, flags & 1);
    choice.Array(16, std::vector<float>{0, 0, 0, 0, 0, 0, 1, 0});
    desc.groups.push_back(NodeGroup("UIDrivenChoice", "DrivenChoiceNodeData", choice, 2));
    NodeBlock random;
    random.Put<uint32_t>(4, 1).Put<uint32_t>(16, 3).Put<uint32_t>(20, 0).Array(8,
                                                                               std::vector<float>{1, 2, 3});
    desc.groups.push_back(NodeGroup("UIRandomBlend", "RandomSelectNodeData", random, 3));
    NodeBlock mood;
    mood.Put<uint32_t>(4, sync ? 1 : 0).Put<uint32_t>(24, 1).Put<uint32_t>(28, 0);
    mood.Array(16, std::vector<uint64_t>{StringHash64NoCase("Default"), 0});
    desc.groups.push_back(NodeGroup("UIMoodBlend", "MoodSelectNodeData", mood, 2));
    NodeBlock feather;
    feather.Put<uint64_t>(16, sync ? StringHash64NoCase("Driver") : driver).Put<int32_t>(24, 1);
    feather.Put<uint32_t>(28, 1)
        .Put<uint8_t>(32, flags & 1)
        .Put<uint64_t>(40, 0)
        .Array(0, std::vector<uint32_t>{0, 0, 1, 0});
    desc.groups.push_back(
        NodeGroup(sync ? "UISingleStateFeatherBlend" : "UIFeatherBlend", "FeatherBlendNodeData", feather, 2));
    NodeBlock additive;
    // This block and the ones after it have no arrays, so they store no offsets.
    additive.Put<uint64_t>(0, sync ? StringHash64NoCase("None") : driver);
    desc.groups.push_back(NodeGroup("UIAdditiveBlend", "AdditiveBlendNodeData", additive, 2));
    NodeBlock ampFreq;
    ampFreq.Put<uint64_t>(0, driver)
        .Put<uint64_t>(8, StringHash64NoCase("MyOther"))
        .Put<uint64_t>(16, driver);
    ampFreq.Put<int32_t>(24, sync ? 0 : 4).Put<uint32_t>(28, 0);
    desc.groups.push_back(NodeGroup("UIAmpFreqDrivenBlend", "AmpFreqDrivenBlendNodeData", ampFreq, 4));
    NodeBlock steering;
    steering.Put<uint64_t>(0, driver).Put<float>(8, 0.5f).Put<uint32_t>(12, 0);
    desc.groups.push_back(NodeGroup("UISteeringController", "SteeringControllerNodeData", steering, 1));
    NodeBlock camera;
    camera.Put<uint64_t>(0, driver).Put<float>(8, 0.25f).Put<float>(12, 0.2f).Put<float>(16, 0.8f);
    camera.Put<uint32_t>(20, flags & 1);
    desc.groups.push_back(NodeGroup("UICameraDeltaController", "CameraDeltaControllerNodeData", camera, 1));
    NodeBlock scaling;
    scaling.Put<uint64_t>(0, driver).Put<float>(8, 4.0f).Put<float>(12, 0.5f).Put<float>(16, 0.0f);
    scaling.Put<uint32_t>(20, flags & 1);
    desc.groups.push_back(NodeGroup("UISpeedScalingBlend", "SpeedScalingDrivenBlendNodeData", scaling, 1));
    // The locomotion nodes read no block; their child counts choose their roles and grids.
    for (const char* type : {"UIWalkBlend", "UIBalanceBlend", "UIClimbBlend", "UIStrafeBlend",
                             "UIDefaultBlend", "UICombatBlend", "UIAnimDrivenBlend"})
        desc.groups.push_back(NodeGroup(type, "Unused", NodeBlock{}.Put<uint32_t>(0, 0), sync ? 5 : 4));
    return desc;
}

// Address fields from offsets within their block to offsets within the set.
void Rebase(BuiltSet& built) {
    const anmAnimSet* set = built.Set();
    for (uint32_t r = 0; r < set->directoryCount; ++r) {
        const anmNodeDataRecord& record = set->Directory()[r];
        uint32_t fields[3];
        // The block's name hash tells which of its fields hold addresses. There is room for three,
        // which the two-dimensional node needs; a count of zero skips the block.
        const int32_t n = anmBlendNodeData_AddressFields(record.nameHash, fields);
        auto* block = static_cast<uint8_t*>(const_cast<void*>(record.Block()));
        const uint64_t at = uint64_t(block - built.Bytes());
        for (int32_t f = 0; f < n; ++f) {
            uint64_t offset;
            std::memcpy(&offset, block + fields[f], 8);
            // A block that starts 1024 bytes into the set and holds 96 in a field ends up with
            // 1120 there. A second pass would add the start again, so a set may be rebased only
            // once.
            offset += at;
            std::memcpy(block + fields[f], &offset, 8);
        }
    }
}

} // namespace

// Writes set0 to set5: four sets from Seed, then BlendNodes without and with sync. Returns 2 for
// wrong arguments and 1 when a file fails.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: anim_set_seeds <folder>\n");
        return 2;
    }
    for (int variant = 0; variant < 6; ++variant) {
        BuiltSet built = BuildSet(variant < 4 ? Seed(variant) : BlendNodes(variant == 5));
        // Seed's sets carry no NodeBlock offsets, so only the last two need this.
        if (variant >= 4) Rebase(built);
        std::ofstream out(std::string(argv[1]) + "/set" + std::to_string(variant), std::ios::binary);
        out.write(reinterpret_cast<const char*>(built.Bytes()), built.size);
        // The folder must exist already, as ofstream does not create it; a failed open shows up
        // here. Files written earlier stay.
        if (!out) return 1;
    }
    return 0;
}
