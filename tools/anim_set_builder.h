// Builder of animation sets for tests and the sample data: groups with entries, clip
// descriptors with user-channel key tracks, node-data blocks and animator descriptors, laid
// out as anim/anm_anim_set.h reads them (8-byte aligned, flat indices counted). Host code.
//
//   tools::anim::SetDesc desc;
//   desc.groups.push_back({.name = "Idle", .entries = {{.name = "idle_a", .duration = 2}}});
//   tools::anim::BuiltSet set = tools::anim::BuildSet(desc);
//   set.Set()->FindAnimIndex(StringHash64NoCase("idle_a"));   // 0
#pragma once

#include "anim/anm_anim_set.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools::anim {

struct SetTrack {
    uint16_t firstFrame = 0;
    uint16_t keyCount = 0;
    std::vector<uint8_t> keys; // keyCount × stride values, little-endian
};

struct SetSection {
    uint16_t outputBase = 0;
    uint8_t flags = 0;       // 0x2 own mask record (set by the builder when masks is not empty), 0x8 always
    uint16_t firstFrame = 0; // window start of a track list
    uint16_t extraFrames = 0;
    uint8_t stride = 1;
    std::vector<uint16_t> masks; // empty: the default mask {1 group, stride 1, bit 0}
    std::vector<SetTrack> tracks;
    bool list = false; // a track list even for one track
};

struct SetDescriptor {
    uint8_t options = 0;
    float secondsPerFrame = 1.0f / 30.0f;
    std::vector<SetSection> sections;
    std::vector<uint8_t> clip; // a runtime clip (matrix arrays): the descriptor's one section, 16-aligned
};

struct SetNodeData {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct SetEntry {
    std::string name;
    uint32_t flags = 0;
    float blendTime = 0.2f;
    float rate = 1.0f;
    float speed = 1.0f;
    float duration = 1.0f;
    uint16_t position = 0;
    int16_t dependencyGroup = -1;
    std::vector<SetDescriptor> descriptors;
    std::vector<SetNodeData> nodeData;
};

struct SetGroup {
    std::string name;
    uint32_t flags = 0;
    uint32_t streamFlags = 0; // streamable groups get the chain-end flag
    uint32_t nodeType = 0;
    uint64_t owner = 0;
    uint32_t fileSize = 0;
    uint32_t firstFlat = 0xffffffffu; // default: the running flat index
    std::vector<SetEntry> entries;
    std::vector<SetNodeData> nodeData;
};

struct SetAnimator {
    uint16_t kind = 0;
    uint16_t valueBytes = 0;
    uint16_t channelCount = 1;
    std::vector<uint8_t> data; // the animator's data (a matrix array's), placed 16-aligned
};

/// A matrix array's data: the header, the remap table, an optional mirror description and the
/// hierarchy with the name counts and name table the matrix array reads after the runtime's
/// header. Joint names hash as 32-bit upper-case names, float channels by FNV-1 of their full
/// names ("sliderfloatchannels._smile").
struct MatrixArrayDesc {
    std::vector<uint8_t> hierarchy; // tools::anim::BuildHierarchy
    std::vector<std::string> jointNames;
    std::vector<std::string> floatNames; // at least the hierarchy's float channels
    std::vector<uint32_t> remap;         // per skeleton joint: its hierarchy joint
    std::vector<uint16_t> mirrorSingles;
    std::vector<uint32_t> mirrorSingleCodes;
    std::vector<uint16_t> mirrorPairs; // two a pair
    std::vector<uint32_t> mirrorPairCodes;
    std::vector<uint16_t> mirrorFloatPairs;
    bool mirror = false;
};
std::vector<uint8_t> BuildMatrixArrayData(const MatrixArrayDesc& desc);

struct SetDesc {
    std::vector<SetAnimator> animators;
    std::vector<SetGroup> groups;
};

/// A built set in 8-byte aligned memory, with where its records went (for corruption tests).
struct BuiltSet {
    std::vector<uint64_t> words;
    uint32_t size = 0;
    std::vector<uint32_t> groupAt;
    std::vector<std::vector<uint32_t>> entryAt;

    anmAnimSet* Set() { return reinterpret_cast<anmAnimSet*>(words.data()); }
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
    anmAnimEntry* Entry(size_t g, size_t i) {
        return reinterpret_cast<anmAnimEntry*>(Bytes() + entryAt[g][i]);
    }
};

BuiltSet BuildSet(const SetDesc& desc);

/// The bytes a package file holds for streamed group `index`: the group's record, its entries
/// and their sections laid out as a set lays them (offsets from the record; no node data).
std::vector<uint8_t> BuildGroupRecord(SetGroup group, uint32_t index,
                                      const std::vector<SetAnimator>& animators = {});

/// A set record as a package holds it (the 16-byte head, then the set) with a plain group and
/// one streamable group per name, and the bytes the package file holds for each of those.
struct StreamedSetRecord {
    std::vector<uint8_t> record;
    std::vector<std::vector<uint8_t>> groups; // group i + 1 of the set
    /// Stores where group i + 1's bytes start in the package file.
    void SetFileOffset(size_t i, uint32_t fileOffset);
    std::vector<uint32_t> groupAt; // from the record's start
};
StreamedSetRecord BuildStreamedSetRecord(const std::vector<std::string>& groupNames);

/// Little-endian bytes of values (key tracks).
template <class T> std::vector<uint8_t> KeyBytes(std::initializer_list<T> values) {
    std::vector<uint8_t> out(values.size() * sizeof(T));
    size_t at = 0;
    for (T v : values) {
        __builtin_memcpy(out.data() + at, &v, sizeof(T));
        at += sizeof(T);
    }
    return out;
}

} // namespace tools::anim
