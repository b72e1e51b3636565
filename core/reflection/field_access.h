// Reading and writing one field of a schema instance through its field record, without
// knowing the instance's type: the record gives the storage's offset, width and kind. The
// storage is at instance + offset; offsets of flattened members are relative to the outermost
// instance. Unsupported kinds or widths read as 0 (null, false) and write nothing.
//
//   const dc::FieldDesc* time = dc::FindField(dc::FindType("tTween"), "Time");
//   Field_SetFloat(&tween, time, 0.25f);
//
// The value operations touch only the instance given; callers serialise access to it. All
// of them need the tables installed by Reflection_SetTables.
#pragma once

#include "core/reflection/owned_strings.h"
#include "core/reflection/schema_records.h"

#include <cstdint>

// Numbers: widths 1, 2, 4 and 8, little-endian.
/// The storage sign-extended from its width.
int64_t Field_GetInt(const void* instance, const dc::FieldDesc* field);
/// The storage zero-extended.
uint64_t Field_GetUInt(const void* instance, const dc::FieldDesc* field);
/// Both write the low width bytes of value.
void Field_SetInt(void* instance, const dc::FieldDesc* field, int64_t value);
void Field_SetUInt(void* instance, const dc::FieldDesc* field, uint64_t value);
/// Single floats (4 bytes) and half floats (2 bytes).
float Field_GetFloat(const void* instance, const dc::FieldDesc* field);
void Field_SetFloat(void* instance, const dc::FieldDesc* field, float value);

// Flags: the bits of the field's mask (its flag-table entry) in a storage word.
bool Field_TestBit(const void* instance, const dc::FieldDesc* field);
/// Only the low byte of `on` counts; other bits of the word are kept.
void Field_SetBit(void* instance, const dc::FieldDesc* field, uint32_t on);
/// Whether any bit of the value's number is set in a flag-set field.
bool Field_TestFlag(const void* instance, const dc::FieldDesc* field, const dc::EnumValue* value);
void Field_SetFlag(void* instance, const dc::FieldDesc* field, const dc::EnumValue* value, bool on);

// Null flags of templatable fields.
/// False for a field without a null flag.
bool Field_IsNull(const void* instance, const dc::FieldDesc* field);
/// Clears the field's null flag, then those of its enclosing struct members.
void Field_MarkSet(void* instance, const dc::FieldDesc* field);

// Texts.
/// The characters of a char array; the stored text of a string field (empty for null); null
/// for other kinds.
const char* Field_GetString(const void* instance, const dc::FieldDesc* field);
/// Char arrays are cut to size - 1 characters; string fields get an owned copy.
void Field_SetString(void* instance, const dc::FieldDesc* field, const char* text);
/// The text, or the empty text for null.
const char* StringOrEmpty(const char* text);

// Pointers and embedded structs.
void* Field_GetPointer(const void* instance, const dc::FieldDesc* field);
void Field_SetPointer(void* instance, const dc::FieldDesc* field, const void* pointer);
/// The pointee of a pointer or link, or the embedded instance of a struct member, with its
/// type record in *outType (null for an untyped pointer); 0 for other kinds, *outType untouched.
void* Field_GetStructRef(const void* instance, const dc::FieldDesc* field, const dc::TypeDesc** outType);

namespace dc {

/// What an array holds: 16 bytes, like the storage of a dynamic array plus 4 unused bytes.
struct ArrayView {
    void* data;
    uint32_t count;
};
static_assert(sizeof(ArrayView) == 16);

} // namespace dc

// Arrays and maps. A dynamic array or a map stores {data pointer, count u32} in 12 bytes.
/// {storage, fixedCount} for a fixed array, the stored {pointer, count} for a dynamic one.
dc::ArrayView Field_GetArrayView(const void* storage, const dc::ArrayDesc* array);
void Field_CopyArrayView(dc::ArrayView* destination, const dc::ArrayView* source);
/// Writes the element count to *outCount (when given; 0 for other kinds), then returns the
/// element, or null when index is outside [0, count).
void* Field_ArrayElement(const void* instance, const dc::FieldDesc* field, int32_t index, uint32_t* outCount);
/// Elements of an array, non-empty slots of a map, 0 for other kinds.
uint32_t Field_ElementCount(const void* instance, const dc::FieldDesc* field);
/// Non-empty slots of the map stored at `storage`.
uint32_t Field_CountNonEmpty(const void* storage, const dc::MapDesc* map);
/// Bytes from one map slot to the next: the value at 0 and the key behind it, padded to the
/// value's alignment (16 for pointer or hash values, 12 for a 4-byte value with a hash key).
uint32_t Field_MapSlotStride(const dc::MapDesc* map);
/// The slot holding key in the map's breadth-first search tree, or null; its number goes to
/// *outSlot when given. The key's low bytes of the key record's width are compared.
void* Field_FindMapEntry(const void* instance, const dc::FieldDesc* field, uint64_t key, int32_t* outSlot);
/// 1 when the key stored in the slot is smaller than key, -1 when larger, 0 when equal;
/// signed for kFK_Int, unsigned for kFK_UInt and kFK_NameHash, equal for other kinds.
int Field_CompareKey(uint64_t key, const void* slot, const dc::FieldDesc* keyRecord);
/// Whether the field's bytes (at most 8) are all 0xFF, the empty-key marker.
bool Field_IsEmptyMarker(const void* instance, const dc::FieldDesc* field);
