// Mixes two records of one schema type by a factor x in [0, 1], field by field by kind:
// integers and floats interpolate (truncating), nested records recurse, fixed arrays keep what
// out holds, and every other field, or one that holds an enumeration or flag set, is taken
// from a below 0.5 and from b otherwise. out may be a or b. The schema tables must be installed.
#pragma once

#include "core/reflection/schema_records.h"

#include <cstddef>
#include <cstdint>

/// Blends the fields the type declares itself (skip flags clear), in schema order.
void dcBlend_Record(void* out, const void* a, const void* b, float x, int32_t type);
/// One field of whole records (the field's offset is applied here).
void dcBlend_Field(void* out, const void* a, const void* b, float x, const dc::FieldDesc* field);

// The per-kind steps on the field's bytes themselves.
/// A fixed array blends each element with itself, which keeps every element: out is left
/// as it is, a and b are not read.
void dcBlend_ArrayInPlace(void* out, float x, const dc::FieldDesc* field);
void dcBlend_PickBytes(void* out, const void* a, const void* b, float x, size_t size);
/// a + truncate((b - a) × x) in single precision; sizes other than 1, 2, 4, 8 leave out alone.
void dcBlend_Signed(void* out, const void* a, const void* b, float x, size_t size);
/// The same on unsigned storage, the difference taken as signed so a blend can go down.
void dcBlend_Unsigned(void* out, const void* a, const void* b, float x, size_t size);
/// Size 4: a + (b - a) × x. Size 2 (half): each step truncated back to half precision.
void dcBlend_Float(void* out, const void* a, const void* b, float x, size_t size);
