// Copies between two records of one schema type under their override bits: tuning records
// assembled from a base and layers that carry values for some fields. A field's override bit
// is its null flag (FieldDesc::nullField); fields with flag bits set or without an override
// bit are never copied. Callers own both records; the schema tables must be installed.
#pragma once

#include "core/reflection/schema_records.h"

#include <cstdint>

/// The schema type whose records ReflectCopyOverriddenFields fills.
constexpr int32_t kLayeredOverriddenType = 149;

/// One field's value, source to destination: flag fields (kind 5) by their mask bits only,
/// arrays (kind 9) never, everything else by its bytes.
void ReflectCopyField(void* destination, const void* source, const dc::FieldDesc* field);
/// Every overridable field whose override bit is clear in the source is copied, and the
/// destination's bit is cleared with it; fields the source overrides are left alone.
void ReflectCopyFieldsWithoutOverride(void* destination, const void* source, int32_t type);
/// Type 149: every overridable field whose override bit is set in the destination takes the
/// source's value and the source's bit.
void ReflectCopyOverriddenFields(void* destination, const void* source);
