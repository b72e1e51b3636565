/*
 * Builds a chunk stream in memory by appending to one byte vector, then saves it plain or
 * zlib-compressed. The table-building calls assemble a payload with the little-endian helpers and
 * hand it to Chunk, while RawChunk serves headers whose length field is not the payload size.
 * Emitted chunks are not revisited, so call order is stream order and pairing begin with end calls
 * is up to the caller. DataPackage works one level higher: it lays assets out, collects the
 * positions of links and fixups, and emits the package's chunks from them.
 */
#include "tools/wad_writer.h"

#include "core/system/byte_order.h"
#include "core/text/string_hash.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace tools {

namespace {

// Includes the terminating NUL, so a name keeps at most 71 characters. With 2 + 2 + 4 bytes of
// type, flags and length and 16 of GUID it makes up the 96-byte header.
constexpr size_t kNameSize = 72;

// Returns -1 for a non-hex character, which ParseGuid uses to validate before it converts.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Aligns to the start of the vector, so it suits blocks that begin at offset 0. Chunk pads
// relative to its payload instead.
void Pad16(ByteVector* out) {
    while (out->size() % 16 != 0) out->push_back(0);
}

} // namespace

// Validates the whole text before writing, so `guid` is untouched when the result is false. Hex
// digits of either case are accepted.
bool ParseGuid(const std::string& text, WadGuid* guid) {
    if (text.size() != 36) return false;
    static constexpr int kDashes[] = {8, 13, 18, 23};
    std::string digits;
    for (size_t i = 0; i < text.size(); ++i) {
        if (std::find(std::begin(kDashes), std::end(kDashes), static_cast<int>(i)) != std::end(kDashes)) {
            if (text[i] != '-') return false;
            continue;
        }
        if (HexValue(text[i]) < 0) return false;
        digits.push_back(text[i]);
    }
    // The 32 digits are cut into words of 8 regardless of the dashes, so w[1] spans the second and
    // third groups: "-0002-0003-" gives 0x00020003. The last group is split between the low half
    // of w[2] and w[3]. GuidText cuts the words the same way, so the two round-trip.
    for (int word = 0; word < 4; ++word) {
        uint32_t value = 0;
        for (int k = 0; k < 8; ++k)
            value = value * 16 + static_cast<uint32_t>(HexValue(digits[word * 8 + k]));
        guid->w[word] = value;
    }
    return true;
}

std::string GuidText(const WadGuid& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%04X%08X", guid.w[0], guid.w[1] >> 16,
                  guid.w[1] & 0xFFFF, guid.w[2] >> 16, guid.w[2] & 0xFFFF, guid.w[3]);
    return text;
}

WadGuid MakeGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    WadGuid guid;
    guid.w[0] = w0;
    guid.w[1] = w1;
    guid.w[2] = w2;
    guid.w[3] = w3;
    return guid;
}

ByteVector Bytes32(std::initializer_list<uint32_t> words) {
    ByteVector out;
    for (uint32_t word : words) Put32(&out, word);
    return out;
}

void Put16(ByteVector* out, uint16_t value) {
    // Growing comes first because resize may move the buffer; the pointer for the store has to be
    // taken from data() afterwards.
    out->resize(out->size() + 2);
    StoreLe16(out->data() + out->size() - 2, value);
}

void Put32(ByteVector* out, uint32_t value) {
    out->resize(out->size() + 4);
    StoreLe32(out->data() + out->size() - 4, value);
}

void Put64(ByteVector* out, uint64_t value) {
    out->resize(out->size() + 8);
    StoreLe64(out->data() + out->size() - 8, value);
}

void PutF32(ByteVector* out, float value) {
    uint32_t bits;
    // Copying the bits avoids a type-punning cast, and Put32 then fixes the byte order.
    std::memcpy(&bits, &value, sizeof bits);
    Put32(out, bits);
}

// `data` must not point into `*out`: inserting a vector's own range into itself is undefined.
void PutBytes(ByteVector* out, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// Overwrites bytes that already exist. The caller must make sure offset + 4 lies within the
// vector, since the index is not checked and nothing grows.
void Set32(ByteVector* out, size_t offset, uint32_t value) {
    StoreLe32(&(*out)[offset], value);
}

void Set64(ByteVector* out, size_t offset, uint64_t value) {
    StoreLe64(&(*out)[offset], value);
}

uint64_t NameHash64(const std::string& name) {
    return StringHash64NoCase(name.c_str());
}

// Chunks

WadWriter& WadWriter::RawChunk(uint16_t type, uint16_t flags, uint32_t length, const std::string& name,
                               const ByteVector& payload, bool pad, const WadGuid& guid) {
    // Recorded before the header is appended, so the entry is the offset of the header's first
    // byte.
    starts_.push_back(bytes_.size());
    Put16(&bytes_, type);
    Put16(&bytes_, flags);
    // Written without comparing it to the payload; this lets NamedValue carry a plain value here
    // and fixtures claim a wrong length.
    Put32(&bytes_, length);
    for (uint32_t word : guid.w) Put32(&bytes_, word);
    char field[kNameSize] = {};
    // The field starts zeroed and at most 71 bytes are copied, so a long name is cut but still
    // terminated.
    std::memcpy(field, name.data(), std::min(name.size(), kNameSize - 1));
    PutBytes(&bytes_, field, kNameSize);
    PutBytes(&bytes_, payload.data(), payload.size());
    // Pads the whole stream to a multiple of 16, not just this payload.
    if (pad) Pad16(&bytes_);
    return *this;
}

WadWriter& WadWriter::Chunk(uint16_t type, const std::string& name, const ByteVector& payload, uint16_t flags,
                            const WadGuid& guid, const std::string* debug) {
    starts_.push_back(bytes_.size());
    if (debug != nullptr) flags |= 0x0800;
    Put16(&bytes_, type);
    Put16(&bytes_, flags);
    // Counts the payload alone, without the debug block or the padding: a 20-byte payload stores
    // 20 here but takes up 32 bytes in the stream.
    Put32(&bytes_, static_cast<uint32_t>(payload.size()));
    for (uint32_t word : guid.w) Put32(&bytes_, word);
    char field[kNameSize] = {};
    std::memcpy(field, name.data(), std::min(name.size(), kNameSize - 1));
    PutBytes(&bytes_, field, kNameSize);
    // The debug block is a 32-bit size and the text, with no terminator or padding, so the payload
    // after it may start at an unaligned stream offset.
    if (debug != nullptr) {
        Put32(&bytes_, static_cast<uint32_t>(debug->size()));
        PutBytes(&bytes_, debug->data(), debug->size());
    }
    // For type 0 no payload bytes follow the header, because there the length field holds a value,
    // as NamedValue writes it.
    if (type != 0 && !payload.empty()) {
        // Padding is measured from the payload's own start, so its size in the stream depends on
        // the length alone and not on a debug block before it.
        const size_t start = bytes_.size();
        PutBytes(&bytes_, payload.data(), payload.size());
        while ((bytes_.size() - start) % 16 != 0) bytes_.push_back(0);
    }
    return *this;
}

// Adds no entry to the chunk starts, so headers appended this way are not counted by ChunkCount.
WadWriter& WadWriter::Raw(const ByteVector& bytes) {
    PutBytes(&bytes_, bytes.data(), bytes.size());
    return *this;
}

WadWriter& WadWriter::NamedValue(const std::string& name, uint32_t value) {
    return RawChunk(0, 0, value, name, {}, false);
}

WadWriter& WadWriter::BeginScope(const std::string& name, uint32_t heapSize, uint32_t guidCount) {
    return Chunk(21, name, Bytes32({heapSize, guidCount}));
}

WadWriter& WadWriter::EndScope() {
    return Chunk(22, "", {});
}

WadWriter& WadWriter::WadParm(const std::string& name, const WadGuid& guid, uint32_t value,
                              uint32_t entryCount, const std::vector<ResourceRecord>& index,
                              const ByteVector& lodIndex) {
    ByteVector payload;
    // Byte 0 is 0x16, the server id 22, and the top bit is bit 31.
    Put32(&payload, 0x80000016u);
    // Zero-fills up to byte 24, which puts the four words that follow at 24, 28, 32 and 36 and the
    // index at 40.
    payload.resize(24, 0);
    Put32(&payload, value);
    Put32(&payload, entryCount);
    Put32(&payload, static_cast<uint32_t>(index.size()));
    // The position is kept because the LOD block's offset is known only after the index is
    // written. The word stays 0 when there is no LOD data.
    const size_t lodOffsetAt = payload.size();
    Put32(&payload, 0);
    for (const ResourceRecord& record : index) {
        // A record takes 16 bytes: the two ids in bytes 0 and 2, then three words, the last one
        // zero.
        payload.push_back(record.serverId);
        payload.push_back(0);
        payload.push_back(record.subKind);
        payload.push_back(0);
        Put32(&payload, record.first);
        Put32(&payload, record.reserved);
        Put32(&payload, 0);
    }
    if (!lodIndex.empty()) {
        // Counted from the payload's start: with two index records it is 40 + 2 * 16 = 72.
        Set32(&payload, lodOffsetAt, static_cast<uint32_t>(payload.size()));
        PutBytes(&payload, lodIndex.data(), lodIndex.size());
    }
    return Chunk(1, name, payload, 0, guid);
}

WadWriter& WadWriter::BeginContext(const std::string& name) {
    return Chunk(19, name, {});
}

WadWriter& WadWriter::ClientParm(const std::string& name, const WadGuid& guid, const ByteVector& record,
                                 uint16_t flags) {
    return Chunk(1, name, record, flags, guid);
}

WadWriter& WadWriter::ClientRef(const std::string& name, const WadGuid& guid, uint16_t flags) {
    return Chunk(1, name, {}, flags, guid);
}

WadWriter& WadWriter::BeginChildren() {
    return Chunk(2, "", {});
}

WadWriter& WadWriter::EndChildren() {
    return Chunk(3, "", {});
}

WadWriter& WadWriter::ClientGuidValue(const std::string& text) {
    return SizedBlob(kClientGuidValueName, ByteVector(text.begin(), text.end()));
}

ByteVector ClientRecordBytes(const ClientRecordFields& fields) {
    ByteVector bytes(88, 0);
    Set32(&bytes, 0, fields.identity);
    StoreLe16(&bytes[16], fields.auxIndex);
    StoreLe16(&bytes[18], fields.animChannelFirst);
    StoreLe16(&bytes[20], fields.animChannelCount);
    // The 64 bytes of the matrix fill 24 to 87 and so end the 88-byte head exactly; the fields
    // below are appended from there.
    std::memcpy(bytes.data() + 24, fields.transform, sizeof fields.transform);
    Put32(&bytes, fields.typeIndex);
    // A given length replaces the number stored here but not the bytes appended at the end, so the
    // two can be made to differ.
    Put32(&bytes, fields.defaultLength >= 0 ? static_cast<uint32_t>(fields.defaultLength)
                                            : static_cast<uint32_t>(fields.defaults.size()));
    Put32(&bytes, fields.dataSize);
    Put32(&bytes, fields.dataAlign);
    // Both counts are 16 bits wide, so neither list may exceed 65535 entries. The lists begin at
    // byte 108; with two fixups and one link the defaults start at 108 + 3 * 4 = 120.
    Put16(&bytes, static_cast<uint16_t>(fields.fixups.size()));
    Put16(&bytes, static_cast<uint16_t>(fields.links.size()));
    for (uint32_t f : fields.fixups) Put32(&bytes, f);
    for (uint32_t l : fields.links) Put32(&bytes, l);
    bytes.insert(bytes.end(), fields.defaults.begin(), fields.defaults.end());
    return bytes;
}

void PutText(ByteVector* defaults, size_t offset, const std::string& text) {
    // Grows only when the text and its NUL do not fit, filling any gap with zeros. Bytes past the
    // terminator keep their old content.
    if (defaults->size() < offset + text.size() + 1) defaults->resize(offset + text.size() + 1, 0);
    std::memcpy(defaults->data() + offset, text.c_str(), text.size() + 1);
}

WadWriter& WadWriter::NamedBlob(const std::string& name, const ByteVector& bytes) {
    return Chunk(7, name, bytes);
}

WadWriter& WadWriter::SizedBlob(const std::string& name, const ByteVector& bytes) {
    return Chunk(8, name, bytes);
}

WadWriter& WadWriter::HeapBlob(const std::string& name, const ByteVector& bytes) {
    return Chunk(9, name, bytes);
}

WadWriter& WadWriter::EmbeddedFile(const std::string& name, const ByteVector& bytes) {
    // The prefix uses 5 of the 71 name characters, so 66 are left for `name`.
    return SizedBlob("FILE_" + name, bytes);
}

WadWriter& WadWriter::Package(const std::string& name) {
    return Chunk(11, name, {});
}

WadWriter& WadWriter::PackageData(const std::string& name, const ByteVector& data) {
    return Chunk(12, name, data);
}

WadWriter& WadWriter::AssetTable(const std::string& name,
                                 const std::vector<std::tuple<std::string, uint32_t, int32_t>>& assets) {
    std::vector<std::tuple<uint64_t, uint32_t, int32_t>> sorted;
    for (const auto& [assetName, offset, type] : assets)
        sorted.emplace_back(NameHash64(assetName), offset, type);
    // Orders entries by hash; a stable sort keeps equal hashes in the order the caller gave, so
    // the output is deterministic.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    ByteVector payload;
    Put32(&payload, static_cast<uint32_t>(sorted.size()));
    Put32(&payload, 0);
    for (const auto& [hash, offset, type] : sorted) {
        // An entry is 24 bytes: offset, type, a zero 64-bit slot and the hash. A type of -1 is
        // stored as 0xFFFFFFFF.
        Put32(&payload, offset);
        Put32(&payload, static_cast<uint32_t>(type));
        Put64(&payload, 0);
        Put64(&payload, hash);
    }
    return Chunk(13, name, payload);
}

WadWriter& WadWriter::TypeTable(const std::string& name,
                                const std::vector<std::vector<uint32_t>>& offsetsByType) {
    ByteVector payload;
    Put32(&payload, static_cast<uint32_t>(offsetsByType.size()));
    uint32_t first = 0;
    for (const auto& offsets : offsetsByType) {
        Put32(&payload, static_cast<uint32_t>(offsets.size()));
        // Index of the type's first entry in the flat offset list that follows, not a byte
        // position. For {{0, 32}, {}, {16}} the pairs are (2, 0), (0, 2), (1, 2) and the list is
        // 0, 32, 16.
        Put32(&payload, first);
        first += static_cast<uint32_t>(offsets.size());
    }
    for (const auto& offsets : offsetsByType)
        for (uint32_t offset : offsets) Put32(&payload, offset);
    return Chunk(35, name, payload);
}

WadWriter& WadWriter::AssetLinks(const std::string& name,
                                 const std::vector<std::pair<uint32_t, std::string>>& links) {
    ByteVector payload;
    Put32(&payload, static_cast<uint32_t>(links.size()));
    const size_t pairsAt = payload.size();
    // Reserves all pairs up front so that the names can be appended behind them while the pairs
    // are filled in.
    payload.resize(pairsAt + 8 * links.size(), 0);
    for (size_t i = 0; i < links.size(); ++i) {
        Set32(&payload, pairsAt + 8 * i, links[i].first);
        // Must run before the name is appended, as the current size is where the name will start.
        // With two links the first name is at 4 + 2 * 8 = 20; if it is "AB", the second is at 23.
        Set32(&payload, pairsAt + 8 * i + 4, static_cast<uint32_t>(payload.size()));
        PutBytes(&payload, links[i].second.c_str(), links[i].second.size() + 1);
    }
    return Chunk(14, name, payload);
}

WadWriter& WadWriter::PointerFixups(const std::string& name, const std::vector<uint32_t>& offsets) {
    ByteVector payload;
    Put32(&payload, static_cast<uint32_t>(offsets.size()));
    for (uint32_t offset : offsets) Put32(&payload, offset);
    return Chunk(15, name, payload);
}

WadWriter& WadWriter::DataPackage(const std::string& name, const std::vector<Asset>& assets, bool typeTable,
                                  DataLayout* layout) {
    DataLayout local;
    DataLayout& out = layout != nullptr ? *layout : local;
    // Clears what a caller's layout held before, since offsets and data are appended below.
    out = DataLayout{};
    std::vector<uint32_t> fixups;
    std::vector<std::pair<uint32_t, std::string>> links;
    std::vector<std::tuple<std::string, uint32_t, int32_t>> table;
    int32_t maxType = -1;
    for (const Asset& asset : assets) {
        // Padding before the offset is taken puts every asset on a multiple of 16: after a 20-byte
        // asset at 0 the next one starts at 32.
        Pad16(&out.data);
        const auto offset = static_cast<uint32_t>(out.data.size());
        out.offsets.push_back(offset);
        PutBytes(&out.data, asset.bytes.data(), asset.bytes.size());
        for (const auto& [field, target] : asset.pointers) {
            // A self-relative displacement, turned into a pointer by the fixup.
            const int64_t displacement = int64_t(target) - int64_t(field);
            // Overwrites 8 bytes of the copied asset, so `field` + 8 must not exceed the asset's
            // size. A backward target gives a negative value in two's complement: field 40 and
            // target 16 store -24. The asset's own offset cancels out, but the fixup entry needs
            // it added.
            Set64(&out.data, offset + field, static_cast<uint64_t>(displacement));
            fixups.push_back(offset + field);
        }
        for (const auto& [field, target] : asset.links) links.emplace_back(offset + field, target);
        table.emplace_back(asset.name, offset, asset.type);
        maxType = std::max(maxType, asset.type);
    }
    // A package without asset bytes still gets a 16-byte zero block, so its data chunk is never
    // empty.
    if (out.data.empty()) out.data.push_back(0);
    Pad16(&out.data);
    Package(name);
    PackageData(name, out.data);
    AssetTable(name, table);
    if (!links.empty()) AssetLinks(name, links);
    if (!fixups.empty()) PointerFixups(name, fixups);
    // Skipped when no asset has a type of 0 or more. Otherwise the table runs up to the highest
    // type, with empty entries for unused ones: a single asset of type 209 yields 210 entries.
    // Assets with a negative type appear in the asset table alone.
    if (typeTable && maxType >= 0) {
        std::vector<std::vector<uint32_t>> byType(static_cast<size_t>(maxType) + 1);
        for (size_t i = 0; i < assets.size(); ++i)
            if (assets[i].type >= 0) byType[static_cast<size_t>(assets[i].type)].push_back(out.offsets[i]);
        TypeTable(name, byType);
    }
    return *this;
}

WadWriter& WadWriter::ClientAliases(const std::string& name,
                                    const std::vector<std::pair<std::string, WadGuid>>& aliases) {
    ByteVector payload;
    Put32(&payload, static_cast<uint32_t>(aliases.size()));
    for (const auto& [alias, guid] : aliases) {
        // An entry is 72 bytes: a 56-byte field holding up to 55 characters and a NUL, then the
        // four GUID words.
        char field[56] = {};
        std::memcpy(field, alias.data(), std::min<size_t>(alias.size(), 55));
        PutBytes(&payload, field, sizeof field);
        for (uint32_t word : guid.w) Put32(&payload, word);
    }
    return Chunk(46, name, payload);
}

WadWriter& WadWriter::OpenExternal(uint16_t type, const std::string& name) {
    return Chunk(type, name, {});
}

WadWriter& WadWriter::CloseExternal() {
    return Chunk(33, "", {});
}

ByteVector LuaScriptRecordBytes(const LuaScriptRecord& record) {
    // The zero fill terminates both text fields, whose copies stop at 255 bytes; the flag at 512
    // completes the 516-byte header.
    ByteVector bytes(kLuaScriptHeaderSize, 0);
    std::memcpy(bytes.data(), record.path.data(), std::min<size_t>(record.path.size(), 255));
    std::memcpy(bytes.data() + 256, record.module.data(), std::min<size_t>(record.module.size(), 255));
    Set32(&bytes, 512, record.isModule ? 1 : 0);
    bytes.insert(bytes.end(), record.chunk.begin(), record.chunk.end());
    return bytes;
}

WadWriter& WadWriter::LuaScript(const std::string& name, const LuaScriptRecord& record) {
    return Chunk(36, name, LuaScriptRecordBytes(record));
}

WadWriter& WadWriter::CacheRecord(const std::string& name, const ByteVector& bytes, uint16_t flags) {
    return Chunk(29, name, bytes, flags);
}

ByteVector CompressFile(const ByteVector& plain) {
    // Goes in as the buffer's capacity and comes back from compress2 as the actual stream size,
    // which the resize below relies on.
    uLongf bound = compressBound(static_cast<uLong>(plain.size()));
    ByteVector stream(bound);
    if (compress2(stream.data(), &bound, plain.data(), static_cast<uLong>(plain.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    stream.resize(bound);
    ByteVector out = {'z', 'l', 'i', 'b'};
    Put64(&out, plain.size());
    PutBytes(&out, stream.data(), stream.size());
    return out;
}

bool WadWriter::Save(const std::string& path, bool compressed) const {
    const ByteVector packed = compressed ? CompressFile(bytes_) : ByteVector{};
    const ByteVector& out = compressed ? packed : bytes_;
    // A successful result has at least its 12-byte prefix, so an empty one can only mean that
    // compression failed. Checking first avoids creating the file.
    if (compressed && out.empty()) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // fclose comes first so that it runs even after a short write; its result counts because
    // buffered data may fail to reach the disk only then. On failure the partial file stays in
    // place.
    return std::fclose(file) == 0 && ok;
}

} // namespace tools
