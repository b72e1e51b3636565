/*
 * Builds texture packs and their tables of contents in memory, and reads the JSON texts that
 * describe them. TexPack_ParseDescription checks a description and appends its textures to a list;
 * TexPack_Build turns such a list into bytes in one pass, writing each part's record and data side
 * by side. The running data offset and the data buffer have to grow by equal steps, since the
 * records store the offset while the buffer decides where the bytes land. Range checks and error
 * texts belong to the parser; the builder takes its list as given.
 */
#include "tools/tex_pack_writer.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstdlib>
#include <cstring>

namespace tools {

namespace {

constexpr uint32_t kPackHeaderSize = 56;
constexpr uint32_t kPackEntrySize = 24;
// Bytes of a record that the builder does not write keep the zeros the TOC was created with.
constexpr uint32_t kRecordSize = 32;
constexpr uint32_t kChunkHeadSize = 64; // the chunk list's data area starts here

// Type 1 (12 bytes: type, data area, 0), type 3 (16 bytes: type, data offset 0, mips from the
// end, slice 0, mip count, spare), type 2 ends the list.
void PutChunkHead(std::vector<uint8_t>* data, const TexPackPart& part) {
    // Appends at the buffer's end, which the builder keeps on a 16-byte boundary. Zero-filling the
    // head first covers the spare bytes and everything after the end mark.
    const size_t at = data->size();
    data->resize(at + kChunkHeadSize, 0);
    // Five words fill bytes 0-19: the 12-byte type 1 record, then the type and data offset of the
    // type 3 record. Its mip bytes follow at 20 and 22, and the end mark sits at 12 + 16 = 28.
    const uint32_t head[] = {1, kChunkHeadSize, 0, 3, 0};
    std::memcpy(data->data() + at, head, sizeof head);
    (*data)[at + 20] = part.fromEnd;
    (*data)[at + 22] = part.mipCount;
    const uint32_t end = 2;
    std::memcpy(data->data() + at + 28, &end, sizeof end);
}

void Put(std::vector<uint8_t>* out, size_t at, const void* value, size_t size) {
    std::memcpy(out->data() + at, value, size);
}
// The argument's type sets how many bytes are written, so the casts and field types at the calls
// are part of the format: a uint8_t level fills one byte, a uint64_t offset eight.
template <typename T> void Put(std::vector<uint8_t>* out, size_t at, T value) {
    Put(out, at, &value, sizeof value);
}

// Rounds up, leaving exact multiples alone: Align(200, 16) is 208 and Align(208, 16) stays 208.
// `to` must not be 0.
size_t Align(size_t value, size_t to) {
    return (value + to - 1) / to * to;
}

} // namespace

TexPackFiles TexPack_Build(const std::vector<TexPackTexture>& textures, bool embedded, uint32_t version) {
    uint32_t records = 0;
    // Records are counted up front because the TOC's size has to be known before embedded data can
    // be given offsets.
    for (const TexPackTexture& t : textures) records += static_cast<uint32_t>(t.parts.size());
    const auto entries = static_cast<uint32_t>(textures.size());
    // Two textures with three parts in all put the record table at 56 + 48 = 104 and make the TOC
    // 104 + 96 = 200 bytes; embedded data then starts at 208.
    const uint32_t table = static_cast<uint32_t>(Align(kPackHeaderSize + size_t{entries} * kPackEntrySize, 8));
    const uint32_t tocSize = table + records * kRecordSize;
    std::vector<uint8_t> toc(tocSize, 0);
    Put(&toc, 32, tocSize);
    Put(&toc, 36, records);
    Put(&toc, 40, table);
    Put(&toc, 44, entries);
    Put(&toc, 48, version);

    TexPackFiles files;
    // Part data starts 16-aligned behind the TOC when the TOC opens the pack.
    size_t dataAt = embedded ? Align(tocSize, 16) : 0;
    // Runs on across textures, so one texture's records lie next to each other in the shared
    // table.
    uint32_t record = 0;
    std::vector<uint8_t> data;
    for (uint32_t e = 0; e < entries; ++e) {
        const TexPackTexture& texture = textures[e];
        const size_t entryAt = kPackHeaderSize + size_t{e} * kPackEntrySize;
        Put(&toc, entryAt, texture.runtimeWord);
        Put(&toc, entryAt + 8, texture.key);
        Put(&toc, entryAt + 16, uint64_t{table} + uint64_t{record} * kRecordSize);
        for (size_t p = 0; p < texture.parts.size(); ++p, ++record) {
            const TexPackPart& part = texture.parts[p];
            const size_t at = table + size_t{record} * kRecordSize;
            // Offsets are stored in units of 16 bytes (208 becomes 13), so dataAt must stay a
            // multiple of 16.
            Put(&toc, at, static_cast<uint32_t>(dataAt / 16));
            const bool chunk = part.fromEnd != 0;
            const uint32_t bytes = part.size + (chunk ? kChunkHeadSize : 0);
            Put(&toc, at + 4, bytes);
            Put(&toc, at + 8, part.level);
            Put(&toc, at + 10, part.width);
            Put(&toc, at + 12, part.height);
            const bool last = p + 1 == texture.parts.size();
            // Chains the records of one texture by offsets from the TOC's start; all ones ends the
            // chain.
            Put(&toc, at + 24, last ? ~0ull : uint64_t{table} + uint64_t{record + 1} * kRecordSize);
            if (chunk) PutChunkHead(&data, part);
            data.insert(data.end(), part.size, part.fill);
            // Padding the buffer keeps it in step with dataAt: a 100-byte chunk part takes 164
            // bytes, and both move on by 176.
            data.resize(Align(data.size(), 16), 0);
            dataAt = Align(dataAt + bytes, 16);
        }
    }
    if (embedded) {
        // Padded to the same boundary dataAt started from, or the stored offsets would miss the
        // data.
        files.pack = toc;
        files.pack.resize(Align(tocSize, 16), 0);
        files.pack.insert(files.pack.end(), data.begin(), data.end());
    } else {
        files.pack = std::move(data);
        files.toc = std::move(toc);
    }
    return files;
}

bool TexPack_ParseDescription(const std::string& json, std::vector<TexPackTexture>* textures, std::string* error) {
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(json.c_str(), json.size());
    if (document.HasParseError()) {
        *error = std::string("not JSON: ") + rapidjson::GetParseError_En(document.GetParseError());
        return false;
    }
    if (!document.IsObject() || !document.HasMember("textures") || !document["textures"].IsArray()) {
        *error = "no \"textures\" array";
        return false;
    }
    const auto number = [](const rapidjson::Value& object, const char* name, uint32_t limit, uint32_t* out) {
        // IsUint refuses negative numbers, fractions and values over 32 bits, so the comparison
        // and the later narrowing casts lose nothing.
        if (!object.HasMember(name) || !object[name].IsUint() || object[name].GetUint() > limit) return false;
        *out = object[name].GetUint();
        return true;
    };
    for (const rapidjson::Value& t : document["textures"].GetArray()) {
        TexPackTexture texture{};
        if (!t.IsObject() || !t.HasMember("key") || !t["key"].IsString() || !t.HasMember("parts") ||
            !t["parts"].IsArray()) {
            *error = "a texture needs a \"key\" text and a \"parts\" array";
            return false;
        }
        char* end = nullptr;
        // Base 0 takes "0x1234" as hexadecimal and "1234" as decimal. A text without digits gives
        // 0, which the check below refuses too.
        texture.key = std::strtoull(t["key"].GetString(), &end, 0);
        if (end == nullptr || *end != '\0' || texture.key == 0) {
            *error = std::string("a texture key is not a non-zero number: ") + t["key"].GetString();
            return false;
        }
        if (t.HasMember("runtime") && t["runtime"].IsUint64()) texture.runtimeWord = t["runtime"].GetUint64();
        for (const rapidjson::Value& p : t["parts"].GetArray()) {
            uint32_t width = 0, height = 0, level = 0, size = 0, fill = 0;
            if (!p.IsObject() || !number(p, "width", 16384, &width) || !number(p, "height", 16384, &height) ||
                !number(p, "level", 15, &level) || !number(p, "size", 1u << 26, &size) ||
                !number(p, "fill", 255, &fill)) {
                *error = "a part needs width, height, level (0-15), size and fill (0-255)";
                return false;
            }
            TexPackPart part{static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                             static_cast<uint8_t>(level), size, static_cast<uint8_t>(fill)};
            if (p.HasMember("chunk")) {
                const rapidjson::Value& c = p["chunk"];
                uint32_t fromEnd = 0, mips = 0;
                // fromEnd may not be 0, because TexPack_Build takes 0 to mean a plain part without
                // a chunk head.
                if (!c.IsObject() || !number(c, "fromEnd", 16, &fromEnd) || !number(c, "mips", 16, &mips) ||
                    fromEnd == 0 || mips == 0 || mips > fromEnd) {
                    *error = "a chunk needs fromEnd (1-16) and mips (1-fromEnd)";
                    return false;
                }
                part.fromEnd = static_cast<uint8_t>(fromEnd);
                part.mipCount = static_cast<uint8_t>(mips);
            }
            texture.parts.push_back(part);
        }
        if (texture.parts.empty()) {
            *error = "a texture without parts";
            return false;
        }
        // Added only once complete; if a later texture fails, the earlier ones stay in the list.
        textures->push_back(std::move(texture));
    }
    return true;
}

} // namespace tools
