// A bounds-checked view of a data-component client record (the payload of a type-1 chunk): the
// 88-byte head, then the data block {type, default length, data size, alignment, fixup and
// link counts, their offsets, the default data}. Parsing checks every count and offset against
// the payload; the view points into the payload and lives as long as it. Any thread.
#pragma once

#include <cstdint>

constexpr uint32_t kWadClientRecordHead = 88;
constexpr uint32_t kWadClientRecordBlockHeader = 20;
constexpr uint32_t kWadClientRecordMaxAlign = 4096;

struct WadClientRecordView {
    uint32_t identity;
    uint16_t auxIndex;
    uint16_t animChannelFirst;
    uint16_t animChannelCount;
    float transform[16];
    uint32_t typeIndex;
    uint32_t defaultLength;
    uint32_t dataSize;
    uint32_t dataAlign; // values below 5 read as 4
    uint16_t fixupCount;
    uint16_t linkCount;
    const uint8_t* fixups;   // fixupCount u32 offsets into the default data (8-byte slots)
    const uint8_t* links;    // linkCount u32 offsets into the default data (4-byte fields)
    const uint8_t* defaults; // defaultLength bytes
    bool defaultsCoverData;  // dataSize <= defaultLength

    uint32_t Fixup(uint32_t i) const;
    uint32_t Link(uint32_t i) const;
    /// The GUID text a link field names (its u32 value is an offset into the defaults), or null
    /// when the offset or the text's terminator lies outside the defaults.
    const char* LinkText(uint32_t i) const;
};

/// Parses and checks a record; false with a reason (static text) when the payload does not
/// hold what the record announces. `typeCount` bounds the type number.
bool WadClientRecord_Parse(const void* payload, uint32_t length, uint32_t typeCount,
                           WadClientRecordView* view, const char** reason);
