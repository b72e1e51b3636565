/*
 * Lays out an animation set, a streamed group's bytes or a matrix array's data in one growing
 * buffer, where records refer to each other by offset. A record is first reserved as zeros, then
 * its fields are patched once the place of what they point to is known, so a field nobody patches
 * reads as 0. Offsets count from different bases: the set's start, a group, an entry, a section or
 * a table. BuildSet writes everything in one pass over the groups; the streamed builders call it
 * and cut or wrap its result, relying on group records holding only relative offsets to their
 * entries.
 */
#include "tools/anim_set_builder.h"

#include "core/text/string_hash.h"

#include <cstring>

namespace tools::anim {

namespace {

// Copies through memcpy because the offset need not be aligned for T. The range is not checked, so
// the caller must keep at + sizeof(T) within the bytes.
template <class T> T ReadAt(const std::vector<uint8_t>& bytes, size_t at) {
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof(T));
    return v;
}

// Hands out offsets, not pointers, because growing the vector can move its storage. An offset
// stays valid for the writer's whole life.
class SetWriter {
public:
    uint32_t Size() const { return uint32_t(bytes_.size()); }
    // Pads from the buffer's start, so a record is aligned in memory only as far as the final
    // block itself is.
    void Align(uint32_t a) {
        while (bytes_.size() % a != 0) bytes_.push_back(0);
    }
    uint32_t Zeros(size_t n) {
        const uint32_t at = Size();
        bytes_.resize(bytes_.size() + n, 0);
        return at;
    }
    // Empty input adds nothing and returns the current end; the copy is skipped then since an
    // empty vector's data() may be null. The source must not lie in this buffer, which may move
    // before the copy.
    uint32_t Put(const void* data, size_t n) {
        const uint32_t at = Zeros(n);
        if (n != 0) std::memcpy(bytes_.data() + at, data, n);
        return at;
    }
    // Overwrites bytes that already exist and never grows the buffer, so the space must have been
    // reserved with Zeros or Put first.
    template <class T> void At(uint32_t at, T v) { std::memcpy(bytes_.data() + at, &v, sizeof(T)); }
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Directory records come first (their range per entry/group), blocks after the records.
uint32_t DirectoryRef(uint32_t first, size_t count) {
    // The low 24 bits hold the first record's index and the top 8 the count, so a count must stay
    // within 255. Records 5 and 6 give 0x02000005; no records give 0 whatever the index.
    return count == 0 ? 0 : (first & 0xffffff) | uint32_t(count) << 24;
}

// Reserves all 16-byte section records in a row, then appends each section's data behind them in
// the order track list, mask record, keys. The descriptor gets the array's offset from the entry,
// not from the descriptor.
void WriteSections(SetWriter& w, uint32_t entry, uint32_t descriptor, const SetDescriptor& d) {
    w.Align(8);
    const uint32_t first = w.Zeros(16 * d.sections.size());
    w.At<uint64_t>(descriptor + 16, first - entry);
    for (size_t s = 0; s < d.sections.size(); ++s) {
        const SetSection& sec = d.sections[s];
        const uint32_t at = first + uint32_t(16 * s);
        const bool ownMask = !sec.masks.empty();
        // A single track fits in the section record itself. No tracks, several tracks, or the list
        // flag give a separate list: two bytes with the count in the second, then 8 bytes per
        // track.
        const bool inlineTrack = sec.tracks.size() == 1 && !sec.list;
        w.Align(2);
        const uint32_t data = w.Size();
        uint32_t maskAt = data;
        std::vector<uint32_t> trackRecords;
        if (!inlineTrack) {
            w.Zeros(2);
            w.At<uint8_t>(data + 1, uint8_t(sec.tracks.size()));
            for (size_t t = 0; t < sec.tracks.size(); ++t) trackRecords.push_back(w.Zeros(8));
            maskAt = w.Size();
        }
        uint32_t keyBase = 0;
        if (ownMask) {
            w.Zeros(4 + 2 * sec.masks.size());
            w.At<uint8_t>(maskAt, uint8_t(sec.masks.size()));
            w.At<uint8_t>(maskAt + 1, sec.stride);
            for (size_t g = 0; g < sec.masks.size(); ++g)
                w.At<uint16_t>(maskAt + 4 + uint32_t(2 * g), sec.masks[g]);
            // The padding has to come before keyBase is taken, as keyBase is the distance from the
            // data region to the first byte after the padded mask record.
            w.Align(8);
            keyBase = w.Size() - data; // M: keys follow the mask record
            w.At<uint16_t>(maskAt + 2, uint16_t(keyBase));
        }
        // The distance from section to data is split into halves: 0x12345 stores 1 at +4 and, for
        // a track list, 0x2345 at +14.
        const uint32_t d32 = data - at;
        w.At<uint16_t>(at, sec.outputBase);
        w.At<uint8_t>(at + 2, uint8_t(sec.flags | (ownMask ? 0x2 : 0)));
        w.At<uint32_t>(at + 4, d32 >> 16);
        // Key offsets are relative to S + (u32 at +4) × 65536; the track's low word holds the rest.
        auto trackOffset = [&](uint32_t keysAt) { return keysAt - at - (d32 >> 16) * 65536 - keyBase; };
        if (inlineTrack) {
            const SetTrack& t = sec.tracks[0];
            w.At<uint16_t>(at + 8, t.keyCount);
            w.At<uint16_t>(at + 10, t.firstFrame);
            // The keys must directly follow the mask record or, without one, start the region, so
            // that one offset serves both. With the section at 0x100, data at 0x110 and one mask,
            // keyBase is 8 and the keys land at 0x118: 0x118 - 0x100 - 8 = 0x10, which is also the
            // region's distance.
            const uint32_t keysAt = w.Put(t.keys.data(), t.keys.size());
            const uint32_t off = trackOffset(keysAt);
            w.At<uint16_t>(at + 12, uint16_t((sec.extraFrames & 0x3FFF) | (((off >> 16) & 3) << 14)));
            w.At<uint16_t>(at + 14, uint16_t(off));
            // The inline track shares its offset words with the data region: keys = region + M.
        } else {
            w.At<uint16_t>(at + 8, 0);
            w.At<uint16_t>(at + 10, sec.firstFrame);
            w.At<uint16_t>(at + 12, uint16_t(sec.extraFrames & 0x3FFF));
            w.At<uint16_t>(at + 14, uint16_t(d32 & 0xffff));
            for (size_t t = 0; t < sec.tracks.size(); ++t) {
                const SetTrack& tr = sec.tracks[t];
                w.Align(4);
                const uint32_t keysAt = w.Put(tr.keys.data(), tr.keys.size());
                // Only 18 bits of the offset are kept: bits 16 and 17 go to the top of the word at
                // +4, the rest to +6. An offset of 0x12345 gives 0x4000 and 0x2345, so it has to
                // stay below 0x40000.
                const uint32_t off = trackOffset(keysAt);
                w.At<uint16_t>(trackRecords[t], tr.keyCount);
                w.At<uint16_t>(trackRecords[t] + 2, tr.firstFrame);
                w.At<uint16_t>(trackRecords[t] + 4, uint16_t(((off >> 16) & 3) << 14));
                w.At<uint16_t>(trackRecords[t] + 6, uint16_t(off));
            }
        }
    }
}

} // namespace

// The order is header with group offsets, animators, node-data directory, then each group followed
// by its entries. The directory is written before the groups, which then refer to it by record
// index alone.
BuiltSet BuildSet(const SetDesc& desc) {
    SetWriter w;
    const size_t groupCount = desc.groups.size();
    w.Zeros(72 + 8 * groupCount);
    w.At<uint16_t>(50, uint16_t(groupCount));

    w.Align(8);
    const uint32_t animators = w.Zeros(32 * desc.animators.size());
    w.At<uint32_t>(8, animators);
    w.At<uint32_t>(12, uint32_t(desc.animators.size()));
    for (size_t a = 0; a < desc.animators.size(); ++a) {
        const uint32_t at = animators + uint32_t(32 * a);
        w.At<uint16_t>(at, desc.animators[a].kind);
        w.At<uint16_t>(at + 2, desc.animators[a].valueBytes);
        w.At<uint16_t>(at + 4, desc.animators[a].channelCount);
    }
    // A second pass, so that the 32-byte records stay contiguous. An animator without data keeps
    // offset 0.
    for (size_t a = 0; a < desc.animators.size(); ++a) {
        if (desc.animators[a].data.empty()) continue;
        w.Align(16);
        const uint32_t data = w.Put(desc.animators[a].data.data(), desc.animators[a].data.size());
        w.At<uint64_t>(animators + uint32_t(32 * a) + 8, data);
    }

    // Directory: groups' records, then each entry's, in order.
    std::vector<const SetNodeData*> records;
    // This order must match the way nextRecord advances in the group loop below; otherwise groups
    // and entries would refer to each other's records. The pointers refer into desc, which is not
    // changed here.
    for (const SetGroup& g : desc.groups) {
        for (const SetNodeData& d : g.nodeData) records.push_back(&d);
        for (const SetEntry& e : g.entries)
            for (const SetNodeData& d : e.nodeData) records.push_back(&d);
    }
    w.Align(8);
    const uint32_t directory = w.Zeros(20 * records.size());
    w.At<uint32_t>(32, records.empty() ? 0 : directory);
    w.At<uint32_t>(36, uint32_t(records.size()));
    for (size_t r = 0; r < records.size(); ++r) {
        const uint32_t rec = directory + uint32_t(20 * r);
        w.At<uint32_t>(rec, StringHash32NoCase(records[r]->name.c_str()));
        w.Align(8);
        // The word holds the block's distance from itself, which is 8 here because the block
        // follows directly. The record in turn holds the word's distance from the record.
        const uint32_t word = w.Zeros(8); // the i32 word, then the block at the next 8 bytes
        const uint32_t block = w.Put(records[r]->bytes.data(), records[r]->bytes.size());
        w.At<uint32_t>(rec + 4, word - rec);
        w.At<int32_t>(word, int32_t(block - word));
    }

    BuiltSet out;
    out.entryAt.resize(groupCount);
    uint32_t nextRecord = 0;
    uint32_t flat = 0;
    for (size_t gi = 0; gi < groupCount; ++gi) {
        const SetGroup& g = desc.groups[gi];
        w.Align(8);
        const size_t n = g.entries.size();
        // The fixed 120 bytes are followed by one 8-byte offset per entry and the 4-byte directory
        // reference, whose place therefore depends on n.
        const uint32_t at = w.Zeros(120 + 8 * n + 4);
        out.groupAt.push_back(at);
        w.At<uint64_t>(72 + uint32_t(8 * gi), at);
        const uint32_t stream =
            g.streamFlags | ((g.streamFlags & kAnmGroupStreamable) != 0 ? kAnmGroupChainEnd : 0);
        w.At<uint64_t>(at + 8, g.owner);
        w.At<uint32_t>(at + 16, stream);
        w.At<uint32_t>(at + 28, g.fileSize);
        w.At<uint64_t>(at + 32, StringHash64NoCase(g.name.c_str()));
        // The field is 56 bytes of zeros; copying at most 55 keeps a terminator. The hash above
        // covers the full name even when the stored text is cut.
        std::memcpy(w.Bytes().data() + at + 40, g.name.c_str(), std::min<size_t>(g.name.size(), 55));
        w.At<uint32_t>(at + 96, uint32_t(gi));
        w.At<uint32_t>(at + 100, g.nodeType);
        // An explicit firstFlat changes only this field. The entries below are still numbered by
        // the running count.
        w.At<uint32_t>(at + 104, g.firstFlat != 0xffffffffu ? g.firstFlat : flat);
        w.At<uint32_t>(at + 108, g.flags);
        w.At<int32_t>(at + 112, int32_t(n));
        w.At<uint32_t>(at + 120 + uint32_t(8 * n), DirectoryRef(nextRecord, g.nodeData.size()));
        nextRecord += uint32_t(g.nodeData.size());
        for (size_t ei = 0; ei < n; ++ei) {
            const SetEntry& e = g.entries[ei];
            w.Align(8);
            const size_t d = e.descriptors.size();
            const uint32_t entry = w.Zeros(104 + 24 * d + 4);
            out.entryAt[gi].push_back(entry);
            w.At<uint64_t>(at + 120 + uint32_t(8 * ei), entry - at);
            w.At<uint64_t>(entry, StringHash64NoCase(e.name.c_str()));
            std::memcpy(w.Bytes().data() + entry + 8, e.name.c_str(), std::min<size_t>(e.name.size(), 55));
            const bool streamed = (g.streamFlags & kAnmGroupStreamable) != 0;
            w.At<uint32_t>(entry + 64, e.flags | (streamed ? kAnmEntryStreamed : 0));
            // Negative, as the group's record precedes its entries; adding it to the entry's
            // position leads back to the group.
            w.At<int32_t>(entry + 68, int32_t(at) - int32_t(entry));
            w.At<float>(entry + 80, e.blendTime);
            w.At<float>(entry + 84, e.rate);
            w.At<float>(entry + 88, e.speed);
            w.At<float>(entry + 92, e.duration);
            w.At<uint16_t>(entry + 96, uint16_t(flat++));
            w.At<uint16_t>(entry + 98, uint16_t(d));
            w.At<uint16_t>(entry + 100, e.position);
            w.At<int16_t>(entry + 102, e.dependencyGroup);
            w.At<uint32_t>(entry + 104 + uint32_t(24 * d), DirectoryRef(nextRecord, e.nodeData.size()));
            nextRecord += uint32_t(e.nodeData.size());
            for (size_t k = 0; k < d; ++k) {
                const uint32_t desc0 = entry + 104 + uint32_t(24 * k);
                w.At<uint8_t>(desc0 + 1, e.descriptors[k].options);
                w.At<uint16_t>(desc0 + 4, uint16_t(e.descriptors[k].sections.size()));
                w.At<float>(desc0 + 12, e.descriptors[k].secondsPerFrame);
            }
            for (size_t k = 0; k < d; ++k)
                if (!e.descriptors[k].sections.empty())
                    WriteSections(w, entry, entry + 104 + uint32_t(24 * k), e.descriptors[k]);
            // Runs after the sections and overwrites the same count and offset fields, so a
            // descriptor with a clip refers to the clip alone.
            for (size_t k = 0; k < d; ++k) {
                const std::vector<uint8_t>& clip = e.descriptors[k].clip;
                if (clip.empty()) continue;
                w.Align(16);
                const uint32_t at16 = w.Put(clip.data(), clip.size());
                const uint32_t desc0 = entry + 104 + uint32_t(24 * k);
                w.At<uint16_t>(desc0 + 4, 1);
                w.At<uint64_t>(desc0 + 16, at16 - entry);
            }
        }
    }
    // Padding comes before the size is taken, so the stored size includes it and divides evenly
    // into 8-byte words.
    w.Align(8);
    out.size = w.Size();
    w.At<uint32_t>(0, out.size);
    out.words.resize(out.size / 8);
    std::memcpy(out.words.data(), w.Bytes().data(), out.size);
    return out;
}

// Builds a set with this group alone and cuts from the group's record to the set's end. Clearing
// the stream flags on the by-value copy keeps the streamed flag off the entries too. The group's
// index would be 0 in such a set, hence the patch at +96.
std::vector<uint8_t> BuildGroupRecord(SetGroup group, uint32_t index,
                                      const std::vector<SetAnimator>& animators) {
    group.streamFlags = 0;
    SetDesc desc;
    desc.animators = animators;
    desc.groups = {group};
    BuiltSet built = BuildSet(desc);
    std::vector<uint8_t> out(built.Bytes() + built.groupAt[0], built.Bytes() + built.size);
    std::memcpy(out.data() + 96, &index, sizeof index);
    return out;
}

// Works in two rounds, since a group's fileSize is known only after its own bytes are built. Those
// bytes were made before the size was set, so their own size field is 0, while the set's record
// carries it.
StreamedSetRecord BuildStreamedSetRecord(const std::vector<std::string>& groupNames) {
    SetDesc desc;
    desc.groups.push_back({.name = "Resident", .entries = {{.name = "resident_idle"}}});
    for (const std::string& name : groupNames)
        desc.groups.push_back(
            {.name = name, .streamFlags = kAnmGroupStreamable, .entries = {{.name = name + "_idle"}}});
    StreamedSetRecord out;
    for (size_t g = 1; g < desc.groups.size(); ++g)
        out.groups.push_back(BuildGroupRecord(desc.groups[g], uint32_t(g)));
    for (size_t g = 1; g < desc.groups.size(); ++g)
        desc.groups[g].fileSize = uint32_t(out.groups[g - 1].size());
    BuiltSet built = BuildSet(desc);
    out.record.assign(16, 0);
    const uint32_t head[2] = {0x00000002u, built.size}; // server 2, sub-kind 0
    std::memcpy(out.record.data(), head, sizeof head);
    out.record.insert(out.record.end(), built.Bytes(), built.Bytes() + built.size);
    // The 16-byte head shifts each position. The resident group 0 is skipped, so index i here
    // means group i + 1, as in groups.
    for (size_t g = 1; g < built.groupAt.size(); ++g) out.groupAt.push_back(16 + built.groupAt[g]);
    return out;
}

// Patches the field at +24 of the group's record, which BuildSet leaves 0.
void StreamedSetRecord::SetFileOffset(size_t i, uint32_t fileOffset) {
    std::memcpy(record.data() + groupAt[i] + 24, &fileOffset, sizeof fileOffset);
}

namespace {

// Multiplies before the xor; swapping the two gives a different hash. Reading unsigned characters
// keeps bytes above 127 from sign-extending. Empty text returns the starting value.
uint32_t Fnv1(const std::string& text) {
    uint32_t h = 2166136261u;
    for (unsigned char c : text) h = (h * 16777619u) ^ c;
    return h;
}

} // namespace

// Writes a 32-byte header, the remap table, the optional mirror block, the hierarchy and last the
// name table. The hierarchy must be a complete built one, as its own header fields are read to
// find its batches. Without a mirror the offset at +8 stays 0.
std::vector<uint8_t> BuildMatrixArrayData(const MatrixArrayDesc& desc) {
    SetWriter w;
    w.Zeros(32);
    const uint32_t remap = w.Put(desc.remap.data(), 4 * desc.remap.size());
    w.At<uint32_t>(4, remap);
    w.At<uint32_t>(20, uint32_t(desc.remap.size()));
    if (desc.mirror) {
        w.Align(8);
        const uint32_t m = w.Zeros(28);
        w.At<uint16_t>(m, uint16_t(desc.mirrorSingles.size()));
        w.At<uint16_t>(m + 2, uint16_t(desc.mirrorPairCodes.size()));
        w.At<uint16_t>(m + 4, uint16_t(desc.mirrorFloatPairs.size() / 2));
        // Stores each array's offset from the mirror block, not from the data's start. Put
        // finishes before At looks up the storage, so growth in between does no harm.
        const auto array = [&](uint32_t field, const void* bytes, size_t n) {
            w.Align(4);
            w.At<uint32_t>(m + field, w.Put(bytes, n) - m);
        };
        array(8, desc.mirrorSingles.data(), 2 * desc.mirrorSingles.size());
        array(12, desc.mirrorSingleCodes.data(), 4 * desc.mirrorSingleCodes.size());
        array(16, desc.mirrorPairs.data(), 2 * desc.mirrorPairs.size());
        array(20, desc.mirrorPairCodes.data(), 4 * desc.mirrorPairCodes.size());
        array(24, desc.mirrorFloatPairs.data(), 2 * desc.mirrorFloatPairs.size());
        w.At<uint32_t>(8, m);
    }
    w.Align(16);
    const uint32_t h = w.Put(desc.hierarchy.data(), desc.hierarchy.size());
    w.At<uint32_t>(0, h);
    // The name counts and table the matrix array reads beside the runtime's header.
    uint32_t kinds = 0;
    // Batch counts are added up over the 32-byte records first, since the batch table is walked as
    // one run of 10-byte entries. Counts of 1 and 2 give three batches, and the bytes at +4, +14
    // and +24 of the table are summed.
    const uint32_t batchTable = ReadAt<uint32_t>(desc.hierarchy, 0x30);
    uint32_t batches = 0;
    for (uint32_t s = 0; s < desc.hierarchy[0x16]; ++s)
        batches += desc.hierarchy[ReadAt<uint32_t>(desc.hierarchy, 0x2C) + 32 * s + 0x0E];
    for (uint32_t b = 0; b < batches; ++b) kinds += desc.hierarchy[batchTable + 10 * b + 4];
    w.At<uint16_t>(h + 24, uint16_t(kinds));
    w.At<uint16_t>(h + 28, uint16_t(desc.jointNames.size()));
    w.At<uint16_t>(h + 30, uint16_t(desc.floatNames.size()));
    w.Align(4);
    // Reached from the hierarchy through the offset at +60, while the two hash arrays are offsets
    // from the table itself. With three joints the joint hashes start at 20 and the float hashes
    // at 20 + 3 * 4 = 32.
    const uint32_t table = w.Zeros(20);
    w.At<uint32_t>(h + 60, table - h);
    w.At<uint32_t>(table + 12, w.Size() - table);
    for (const std::string& name : desc.jointNames) {
        const uint32_t hash = StringHash32NoCase(name.c_str());
        w.Put(&hash, 4);
    }
    w.At<uint32_t>(table + 16, w.Size() - table);
    for (const std::string& name : desc.floatNames) {
        const uint32_t hash = Fnv1(name);
        w.Put(&hash, 4);
    }
    w.Align(16);
    return w.Bytes();
}

} // namespace tools::anim
