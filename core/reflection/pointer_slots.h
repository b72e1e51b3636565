// The pointer slots of one schema-typed instance that a package gave: after its pointer fixups
// are relocated, every slot of a pointer kind (text, pointer, link, the data of arrays and maps,
// slots of fixed arrays, the elements of containers a fixup placed in the data) that no fixup
// covers and is not zero came from the file as raw bytes. Code reading the field through its
// type would follow them, so they are set to null (containers become empty). With `endTexts`,
// a text a fixup covers must end inside the data, else it is cleared too.
//
//   PointerSlotScanInput in{typeIndex, data, dataBytes, dataLength, sortedFixups, fixupCount};
//   const PointerSlotReport report = Reflection_ClearUncoveredPointers(in);
//   if (report.cleared != 0) log(report.field, report.offset, report.reason);
//
// Any thread; needs the tables installed by Reflection_SetTables.
#pragma once

#include <cstdint>

struct PointerSlotScanInput {
    int32_t type;           // the instance's schema type; an unknown type clears nothing
    uint8_t* data;          // the instance, relocated
    uint32_t dataBytes;     // the room behind data; nothing past it is read or written
    uint32_t dataLength;    // the bytes the package gave; slots beginning past them are zeros
    const uint32_t* fixups; // the relocated slots' offsets, ascending (null when none)
    uint32_t fixupCount;
    const uint8_t* links;       // linkCount little-endian u32 offsets of link fields whose value
    uint32_t linkCount;         // is the offset of their GUID text, not a pointer
    bool referencesArePointers; // name-hash fields hold the address of the name they refer to
    bool endTexts;              // covered texts must end inside the data
};

struct PointerSlotReport {
    uint32_t cleared;   // slots set to null
    const char* field;  // the first one's field name ("" when it has none)
    uint64_t offset;    // and its offset in the instance
    const char* reason; // "holds a pointer no fixup covers" and the like
};

PointerSlotReport Reflection_ClearUncoveredPointers(const PointerSlotScanInput& input);
