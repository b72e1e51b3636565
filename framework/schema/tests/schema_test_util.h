// Helpers shared by the schema tests.
#pragma once

#include "framework/schema/schema.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace schema_test {

/// What start-up does: install the tables for reflection and build the field indexes.
inline void StartSchema() {
    dc::InstallSchema();
    dc::BuildFieldIndex();
}

inline const dc::TypeDesc& Type(const char* name) {
    const dc::TypeDesc* type = dc::FindType(name);
    EXPECT_NE(type, nullptr) << name;
    return type != nullptr ? *type : dc::g_TypeTable[0];
}

inline int32_t Number(const char* name) {
    return static_cast<int32_t>(&Type(name) - dc::g_TypeTable);
}

inline const dc::FieldDesc* Field(const char* type, const char* field) {
    return dc::FindField(&Type(type), field);
}

/// A type's records from its range, by full name, whether or not the index is built.
inline const dc::FieldDesc* RangeField(const dc::TypeDesc& type, const char* name) {
    for (int32_t i = 0; i < type.fieldCount; ++i) {
        const dc::FieldDesc& f = dc::g_FieldTable[type.firstField + i];
        if (std::strcmp(f.name, name) == 0) return &f;
    }
    return nullptr;
}

} // namespace schema_test
