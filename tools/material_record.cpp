/*
 * Writes two kinds of record field by field into byte buffers. The material record starts as a
 * zeroed head and grows by one table after another; a table's start and length go into the head
 * just before its entries are appended, so those steps must stay together. The custom target
 * record is a block of fixed size, with an optional file name behind it, that ClientRecordBytes
 * wraps.
 */
#include "tools/material_record.h"

#include <cstring>

namespace tools {

namespace {

constexpr size_t kMaterialHeadBytes = 232;

void PutGuid(ByteVector* out, size_t at, const WadGuid& guid) {
    for (int i = 0; i < 4; ++i) Set32(out, at + 4 * i, guid.w[i]);
}

} // namespace

ByteVector MaterialRecordBytes(const MaterialRecordDesc& desc) {
    ByteVector b(kMaterialHeadBytes, 0);
    Set32(&b, 0, 10); // server 10, kind 0
    Set32(&b, 12, desc.flags);
    if (!desc.name.empty()) Set64(&b, 32, NameHash64(desc.name));
    Set32(&b, 40, desc.feature);
    b[47] = desc.textureByte;
    for (int i = 0; i < 8; ++i) PutGuid(&b, 48 + 16 * i, desc.targets[i]);
    PutGuid(&b, 176, desc.target);

    // The current size is the table's start, so an empty table still gets a start, with a count of
    // 0.
    Set32(&b, 192, static_cast<uint32_t>(b.size()));
    Set32(&b, 196, static_cast<uint32_t>(desc.parameters.size()));
    for (const MaterialParameterDesc& p : desc.parameters) {
        const uint64_t hash = NameHash64(p.name);
        // The hash goes out as two words, high half first: 0x1122334455667788 gives 0x11223344,
        // then 0x55667788.
        Put32(&b, static_cast<uint32_t>(hash >> 32));
        Put32(&b, static_cast<uint32_t>(hash));
        Put64(&b, 0);
        // Entry type in the low four bits, conversion in the high four: type 2 with conversion 3
        // gives 0x32.
        b.push_back(static_cast<uint8_t>((p.entryType & 0xF) | (p.conversion << 4)));
        b.push_back(p.storedSize);
        Put16(&b, p.offset);
        PutF32(&b, p.scale);
    }
    Set32(&b, 200, static_cast<uint32_t>(b.size()));
    Set32(&b, 204, static_cast<uint32_t>(desc.bindings.size()));
    for (const MaterialBindingDesc& t : desc.bindings) {
        // A negative set becomes bit 31 alone; otherwise the number takes bits 24-30, so set 2
        // gives 0x02000000.
        const uint32_t uv = t.uvSet < 0 ? 0x80000000u : (static_cast<uint32_t>(t.uvSet) & 0x7F) << 24;
        // Kind 1, parameter 2, class 3 and UV set 0 give 0x00030011. The parameter is not masked
        // and has to stay below 8192 to keep out of the class bits.
        Put32(&b, (t.kind & 7u) | (t.parameter << 3) | (t.lodClass & 0xFF) << 16 | uv);
        Put32(&b, t.index);
        if (t.scale != 0.0f)
            PutF32(&b, t.scale);
        else
            Put32(&b, t.record);
    }
    Set32(&b, 216, static_cast<uint32_t>(b.size()));
    Set32(&b, 220, static_cast<uint32_t>(desc.variants.size()));
    for (const MaterialVariantDesc& v : desc.variants) {
        Put64(&b, v.key);
        Put16(&b, v.slot);
        // Pads the entry to 16 bytes: 8 of key, 2 of slot, 6 of zeros.
        b.resize(b.size() + 6, 0);
    }
    Set32(&b, 224, static_cast<uint32_t>(b.size()));
    // This length is in bytes, unlike the entry counts of the other tables: four constants give
    // 16.
    Set32(&b, 228, static_cast<uint32_t>(desc.constants.size() * sizeof(float)));
    for (float value : desc.constants) PutF32(&b, value);
    return b;
}

ByteVector CustomTargetRecordBytes(const CustomTargetRecordDesc& desc) {
    ByteVector d(kCustomTargetDataBytes, 0);
    auto f32 = [&](size_t at, float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        Set32(&d, at, bits);
    };
    d[8] = desc.follow;
    f32(12, desc.border);
    d[16] = desc.clearMethod;
    f32(20, desc.clearFade);
    d[24] = desc.depth ? 1 : 0;
    d[25] = static_cast<uint8_t>(desc.sortId);
    d[26] = static_cast<uint8_t>(desc.count);
    // Target i: its format byte, then its colour at the next 16-byte boundary and its alpha.
    constexpr size_t kFormat[8] = {27, 52, 84, 116, 148, 180, 212, 244};
    for (int i = 0; i < 8; ++i) {
        const CustomTargetColourDesc& t = desc.targets[i];
        d[kFormat[i]] = t.format;
        // Target 1 has its format at 52, its colour from 64 and its alpha at 80. Target 7's alpha
        // ends at 276, where the width and height begin.
        const size_t colour = 32 + 32 * static_cast<size_t>(i);
        for (int c = 0; c < 3; ++c) f32(colour + 4 * c, t.colour[c]);
        f32(colour + 16, t.alpha);
    }
    // The casts to uint16_t come before the widening, so a negative width cannot spread its sign
    // bits into the height. 64 by 32 gives 0x00200040.
    Set32(&d, 276, static_cast<uint16_t>(desc.width) | uint32_t{static_cast<uint16_t>(desc.height)} << 16);
    for (int k = 0; k < 3; ++k) f32(280 + 4 * k, desc.size[k]);
    ClientRecordFields record;
    record.identity = 10u | 3u << 16;
    record.typeIndex = kCustomTargetTypeIndex;
    record.dataSize = kCustomTargetDataBytes;
    record.dataAlign = 16;
    if (!desc.file.empty()) {
        // The name's offset is stored at 0 and that position is listed in the fixups; without a
        // file neither happens. dataSize stays 304 although the name lies behind the data.
        Set64(&d, 0, kCustomTargetDataBytes);
        PutText(&d, kCustomTargetDataBytes, desc.file);
        record.fixups = {0};
    }
    record.defaults = std::move(d);
    return ClientRecordBytes(record);
}

} // namespace tools
