/*
 * Resolves names within a field's enumeration by scanning its run of g_EnumValues in order. Both
 * finders go through FieldEnumeration, so a null field or an enumIndex outside the table gives
 * null. Full names are compared as text, short names by hash.
 */
#include "framework/schema/schema_enums.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema.h"

#include <cstring>

namespace dc {

const EnumDesc* FieldEnumeration(const FieldDesc* field) {
    if (field == nullptr || field->enumIndex < 0 || field->enumIndex >= kEnumCount) return nullptr;
    return &g_EnumTable[field->enumIndex];
}

const EnumValue* FindEnumValue(const FieldDesc* field, const char* name) {
    const EnumDesc* e = FieldEnumeration(field);
    if (e == nullptr || name == nullptr) return nullptr;
    for (int32_t i = 0; i < e->valueCount; ++i) {
        const EnumValue& value = g_EnumValues[e->firstValue + i];
        if (std::strcmp(value.name, name) == 0) return &value;
    }
    return nullptr;
}

const EnumValue* FindFlagByShortName(const FieldDesc* field, uint64_t shortNameHash) {
    const EnumDesc* e = FieldEnumeration(field);
    if (e == nullptr) return nullptr;
    for (int32_t i = 0; i < e->valueCount; ++i) {
        const EnumValue& value = g_EnumValues[e->firstValue + i];
        // The first match ends the scan even when its value is 0; a later value with the same
        // short name is not tried.
        if (StringHash64NoCase(value.shortName) == shortNameHash) return value.value != 0 ? &value : nullptr;
    }
    return nullptr;
}

} // namespace dc
