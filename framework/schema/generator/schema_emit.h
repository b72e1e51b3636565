// Writers of the generated C++: the struct header, the constant tables and the layout checks.
#pragma once

#include "framework/schema/generator/schema_model.h"

#include <string>

namespace schemagen {

/// Writes schema_counts.h, schema_types.h, schema_tables.cpp and schema_layout_check.cpp into
/// `dir`. Files whose text is unchanged are left alone so that dependents do not rebuild.
bool EmitAll(const Schema& schema, const std::string& dir);

} // namespace schemagen
