// Arrays and maps of schema instances.
#include "core/reflection/field_access.h"

#include "core/reflection/reflection_detail.h"
#include "core/system/assert.h"

#include <cstring>

namespace rd = reflection_detail;

namespace {

// {data pointer, count u32}: 12 bytes, unaligned reads.
dc::ArrayView ReadContainer(const unsigned char* storage) {
    dc::ArrayView view{};
    // The members are copied one by one because the stored form has 12 bytes; copying a whole
    // 16-byte ArrayView would read past its end.
    std::memcpy(&view.data, storage, sizeof(view.data));
    std::memcpy(&view.count, storage + sizeof(view.data), sizeof(view.count));
    return view;
}

// The array record that the field's aux indexes, or null without tables or with an index out of
// range; callers then report no elements.
const dc::ArrayDesc* ArrayRecord(const dc::FieldDesc* field) {
    const dc::SchemaTables* tables = rd::InstalledTables();
    if (tables == nullptr) return nullptr;
    TB_ASSERT(field->aux >= 0 && field->aux < tables->arrayCount, "array record %d out of range", field->aux);
    return field->aux >= 0 && field->aux < tables->arrayCount ? &tables->arrays[field->aux] : nullptr;
}

const dc::MapDesc* MapRecord(const dc::FieldDesc* field) {
    const dc::SchemaTables* tables = rd::InstalledTables();
    if (tables == nullptr) return nullptr;
    TB_ASSERT(field->aux >= 0 && field->aux < tables->mapCount, "map record %d out of range", field->aux);
    return field->aux >= 0 && field->aux < tables->mapCount ? &tables->maps[field->aux] : nullptr;
}

// The element index refers to the type table for structs and to the field table for everything
// else, so elementIsStruct must be tested before it is used.
uint64_t ElementStride(const dc::ArrayDesc* array) {
    if (array->elementIsStruct) {
        const dc::TypeDesc* type = rd::TypeRecord(array->element);
        return type != nullptr ? type->size : 0;
    }
    const dc::FieldDesc* element = rd::FieldRecord(array->element);
    return element != nullptr ? element->size : 0;
}

// Bytes are compared one at a time, so the key needs no alignment. A key whose bytes are all 0xFF,
// such as a signed -1, cannot be told from an empty slot.
bool IsEmptyKey(const unsigned char* bytes, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) {
        if (bytes[i] != 0xFF) return false;
    }
    return true;
}

} // namespace

dc::ArrayView Field_GetArrayView(const void* storage, const dc::ArrayDesc* array) {
    const auto* bytes = static_cast<const unsigned char*>(storage);
    // A fixed array lies in the instance itself, so the view points straight into the storage;
    // fixedCount 0 marks a dynamic array.
    if (array->fixedCount != 0) return {const_cast<unsigned char*>(bytes), array->fixedCount};
    return ReadContainer(bytes);
}

void Field_CopyArrayView(dc::ArrayView* destination, const dc::ArrayView* source) {
    std::memcpy(destination, source, sizeof(dc::ArrayView));
}

void* Field_ArrayElement(const void* instance, const dc::FieldDesc* field, int32_t index,
                         uint32_t* outCount) {
    // Cleared first so that the early returns leave a defined count. The real count is stored
    // before the index is checked, so a caller can pass -1 to learn the count alone.
    if (outCount != nullptr) *outCount = 0;
    if (field->Kind() != dc::kFK_Array) return nullptr;
    const dc::ArrayDesc* array = ArrayRecord(field);
    if (array == nullptr) return nullptr;
    const dc::ArrayView view = Field_GetArrayView(rd::FieldStorage(instance, field), array);
    if (outCount != nullptr) *outCount = view.count;
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    if (index < 0 || static_cast<uint32_t>(index) >= view.count || view.data == nullptr) return nullptr;
    return static_cast<unsigned char*>(view.data) + static_cast<uint64_t>(index) * ElementStride(array);
}

uint32_t Field_MapSlotStride(const dc::MapDesc* map) {
    const dc::FieldDesc* key = rd::FieldRecord(map->keyRecord);
    const dc::FieldDesc* value = rd::FieldRecord(map->valueRecord);
    if (key == nullptr || value == nullptr) return 0;
    const uint32_t end = key->offset + key->size;
    const uint32_t alignment = rd::IsWordWidth(value->size) ? value->size : 8;
    // Rounds the key's end up to the value's alignment: an 8-byte value with a 4-byte key at
    // offset 8 ends at 12, and (12 + 7) / 8 * 8 gives 16. Values of other widths, such as structs,
    // align to 8.
    return (end + alignment - 1) / alignment * alignment;
}

// The stored count is the number of slots, empty ones included, so the keys have to be scanned: 7
// slots with 4 keys give 4. The cost grows with the slot count.
uint32_t Field_CountNonEmpty(const void* storage, const dc::MapDesc* map) {
    const dc::FieldDesc* key = rd::FieldRecord(map->keyRecord);
    const uint32_t stride = Field_MapSlotStride(map);
    if (key == nullptr || stride == 0) return 0;
    const dc::ArrayView slots = ReadContainer(static_cast<const unsigned char*>(storage));
    if (slots.data == nullptr) return 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < slots.count; ++i) {
        const unsigned char* slot =
            static_cast<const unsigned char*>(slots.data) + static_cast<uint64_t>(i) * stride;
        if (!IsEmptyKey(slot + key->offset, key->size)) ++count;
    }
    return count;
}

uint32_t Field_ElementCount(const void* instance, const dc::FieldDesc* field) {
    switch (field->Kind()) {
    case dc::kFK_Array: {
        const dc::ArrayDesc* array = ArrayRecord(field);
        return array != nullptr ? Field_GetArrayView(rd::FieldStorage(instance, field), array).count : 0;
    }
    case dc::kFK_Map: {
        const dc::MapDesc* map = MapRecord(field);
        return map != nullptr ? Field_CountNonEmpty(rd::FieldStorage(instance, field), map) : 0;
    }
    default:
        return 0;
    }
}

int Field_CompareKey(uint64_t key, const void* slot, const dc::FieldDesc* keyRecord) {
    const uint32_t width = keyRecord->size;
    if (!rd::IsWordWidth(width)) return 0;
    const uint64_t stored = rd::ReadWord(static_cast<const unsigned char*>(slot) + keyRecord->offset, width);
    const int shift = 64 - 8 * static_cast<int>(width);
    switch (keyRecord->Kind()) {
    case dc::kFK_Int: {
        // Both sides are sign-extended from the key's width, so the high bits of the key passed in
        // do not matter: for a 1-byte key, 0x1FF compares as -1.
        const int64_t a = static_cast<int64_t>(stored << shift) >> shift;
        const int64_t b = static_cast<int64_t>(key << shift) >> shift;
        return a < b ? 1 : (a > b ? -1 : 0);
    }
    case dc::kFK_UInt:
    case dc::kFK_NameHash: {
        // Width 8 is handled apart because shifting a 64-bit 1 by 64 is undefined. For width 2 the
        // mask is 0xFFFF, and 0x12345 compares as 0x2345.
        const uint64_t b = width == 8 ? key : key & ((uint64_t{1} << (8 * width)) - 1);
        return stored < b ? 1 : (stored > b ? -1 : 0);
    }
    default:
        return 0;
    }
}

void* Field_FindMapEntry(const void* instance, const dc::FieldDesc* field, uint64_t key, int32_t* outSlot) {
    if (field->Kind() != dc::kFK_Map) return nullptr;
    const dc::MapDesc* map = MapRecord(field);
    if (map == nullptr) return nullptr;
    const dc::FieldDesc* keyRecord = rd::FieldRecord(map->keyRecord);
    const uint32_t stride = Field_MapSlotStride(map);
    if (keyRecord == nullptr || stride == 0) return nullptr;
    const dc::ArrayView slots = ReadContainer(rd::FieldStorage(instance, field));
    if (slots.data == nullptr) return nullptr;
    // The children of slot d are 2d + 1 and 2d + 2, smaller keys on the left. With the keys 20,
    // 10, 30 in slots 0 to 2, looking for 30 goes from slot 0 to slot 2 and matches; looking for
    // 25 goes on to slot 5, past the end, and gives null. The 64-bit d cannot wrap for a 32-bit
    // count.
    for (uint64_t d = 0; d < slots.count;) {
        unsigned char* slot = static_cast<unsigned char*>(slots.data) + d * stride;
        // An empty slot ends the branch. It must be tested before the comparison, which would
        // treat the marker as an ordinary key.
        if (IsEmptyKey(slot + keyRecord->offset, keyRecord->size)) return nullptr;
        const int order = Field_CompareKey(key, slot, keyRecord);
        if (order == 0) {
            if (outSlot != nullptr) *outSlot = static_cast<int32_t>(d);
            return slot;
        }
        d = order < 0 ? 2 * d + 1 : 2 * d + 2;
    }
    return nullptr;
}

bool Field_IsEmptyMarker(const void* instance, const dc::FieldDesc* field) {
    // Width 0 is refused here because IsEmptyKey would answer true for it.
    if (field->size == 0 || field->size > 8) return false;
    return IsEmptyKey(rd::FieldStorage(instance, field), field->size);
}
