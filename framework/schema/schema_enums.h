// Lookups in the schema's enumerations: value names from package data, scripts and tools to
// numbers. Read-only tables; any thread.
#pragma once

#include "core/reflection/schema_records.h"

#include <cstdint>

namespace dc {

/// The value of the field's enumeration whose full name equals name exactly ("kAXS_Axes"),
/// first in value order; null for unknown names and fields without an enumeration.
const EnumValue* FindEnumValue(const FieldDesc* field, const char* name);

/// The flag that package type data names: the first value (in value order) whose short name
/// has this case-insensitive 64-bit hash. Null when none matches or the first match is 0,
/// since a flag of 0 changes nothing.
const EnumValue* FindFlagByShortName(const FieldDesc* field, uint64_t shortNameHash);

/// The enumeration of a field, or null.
const EnumDesc* FieldEnumeration(const FieldDesc* field);

} // namespace dc
