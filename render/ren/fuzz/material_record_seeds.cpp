// material_record_seeds <folder>: the material record fuzz target's seeds: a material with a
// parameter of every entry type and conversion, bindings of every kind, swap variants and
// defaults beside two shader records; a camera-anchored custom target in the wrapped form and
// a wind-adjust one as a whole client record.
#include "framework/schema/schema_types.h"
#include "tools/material_record.h"
#include "tools/wad_writer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using tools::ByteVector;

// Prefixes the record with its length as a u16, which the fuzz target reads to find the next
// record. A record must stay under 65536 bytes: a longer one would have its length cut by the
// cast, and its tail would be read as further records.
void Append(ByteVector* out, const ByteVector& record) {
    tools::Put16(out, static_cast<uint16_t>(record.size()));
    out->insert(out->end(), record.begin(), record.end());
}

ByteVector Shader(char stage, uint8_t pass, uint32_t features) {
    ByteVector b(28, 0);
    b[0] = 10;
    b[2] = 1;
    tools::Set32(&b, 12, 4);
    tools::Set32(&b, 16, features);
    b[20] = static_cast<uint8_t>(stage);
    b[21] = pass;
    return b;
}

ByteVector Material() {
    tools::MaterialRecordDesc m;
    m.flags = 0x2000 | 0x10000 | 0x20000 | 0x10;
    m.name = "MTL_Seed";
    tools::ParseGuid("01234567-89AB-CDEF-0123-456789ABCDEF", &m.targets[0]);
    m.target = m.targets[0];
    // Types 0 and 7 step by 7 and so get conversions 0 and 7 only; the other eleven types step by
    // 1 and get all eight. That makes 4 + 88 = 92 entries. As conversion stays below 8, type * 8 +
    // conversion gives each a distinct name: type 2 with conversion 3 is cst_P19. The last value
    // wraps at 192, so type 12 shares 0 with type 0.
    for (uint8_t type = 0; type <= 12; ++type)
        for (uint8_t conversion = 0; conversion <= 7; conversion += 7 - (type % 7 == 0 ? 0 : 6))
            m.parameters.push_back({"$material.cst_P" + std::to_string(type * 8 + conversion), type,
                                    conversion, uint8_t(4 + 4 * (type % 5)), uint16_t((type * 16) % 192)});
    m.parameters.push_back({"$material.cst_ParticleSpawnReference", 1, 0, 4, 200});
    m.bindings = {{1, 0}, {2, 0, 5}, {2, 7, 3}, {0, 0, 0, 9}, {3, 0, 0, 1}, {5, 0}, {2, 9, 9}};
    m.variants = {{0, 0x1111}, {1, 0x2222}};
    m.constants.assign(64, 0.25f);
    return tools::MaterialRecordBytes(m);
}

// Members not set here stay zero, so a count of 6 still comes with only two formats filled in.
dc::tCustomRT Target(uint8_t mode, int8_t count) {
    dc::tCustomRT data{};
    data.ClearMethod = mode;
    data.DepthTest = 1;
    data.TargetCount = count;
    data.TargetFormat0 = 7;
    data.TargetFormat1 = 3;
    data.Width = 64;
    data.Height = 32;
    data.SizeXws = 32.0f;
    data.SizeYws = 8.0f;
    data.SizeZws = 16.0f;
    return data;
}

// The wrapped form: the kind byte 3, the fourth byte odd (and bit 1 for a named file), the
// data, then the file's GUID text.
ByteVector WrappedTarget() {
    dc::tCustomRT data = Target(4, 2);
    ByteVector b(sizeof data, 0);
    data.Filename = nullptr;
    std::memcpy(b.data(), &data, sizeof data);
    // These tags overwrite the start of the copied data, so they must follow the memcpy. With bit
    // 1 set in the fourth byte, the fuzz target later replaces the first eight bytes with the
    // text's offset.
    b[0] = 10;
    b[2] = 3;
    b[3] = 3;
    const std::string text = "01234567-89AB-CDEF-0123-456789ABCDEF";
    b.insert(b.end(), text.begin(), text.end());
    // The text and its NUL take 37 bytes, within the 40 the fuzz target keeps behind the data.
    b.push_back(0);
    return b;
}

ByteVector WholeTarget() {
    dc::tCustomRT data = Target(5, 6);
    data.Filename = nullptr;
    tools::ClientRecordFields record;
    // The fourth byte comes out as 0, which is even, so the fuzz target passes this record on
    // without wrapping it.
    record.identity = 10 | (3u << 16);
    record.typeIndex = uint32_t(dc::TypeNumberOf<dc::tCustomRT>::value);
    record.dataSize = sizeof data;
    record.dataAlign = 16;
    record.defaults.resize(sizeof data);
    std::memcpy(record.defaults.data(), &data, sizeof data);
    // Must come after the memcpy, which would otherwise put the null file name back over the
    // offset of the text.
    tools::Set64(&record.defaults, 0, sizeof data);
    tools::PutText(&record.defaults, sizeof data, "11111111-2222-3333-4444-555555555555");
    record.fixups = {0};
    return tools::ClientRecordBytes(record);
}

// The folder must already exist: ofstream creates the file but no directories, and a failed open
// returns false here.
bool Write(const std::string& path, const ByteVector& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: material_record_seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    ByteVector material, targets;
    Append(&material, Shader('v', 0, 0x200));
    Append(&material, Shader('p', 0, 0x200));
    Append(&material, Material());
    Append(&targets, WrappedTarget());
    Append(&targets, WholeTarget());
    Append(&targets, Material());
    // A failed first write skips the second, and either failure gives exit code 1.
    bool ok = Write(folder + "/material", material) && Write(folder + "/targets", targets);
    return ok ? 0 : 1;
}
