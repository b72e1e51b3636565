// The schema-driven blend of two effect records of one type: the kind's own value fields are
// interpolated by t, the header, TemplateSymbol and the `_IsNull` flags never. Each type's
// field walk is flattened once into a plan of offsets and operations, so a blend is one loop.
// Game thread only (the plans are built on first use).
//
//   fxSchema_Lerp(dc::TypeNumberOf<dc::tFog>::value, &out, &a, &b, 0.5f);
#pragma once

#include "core/reflection/schema_records.h"

#include <cstdint>

/// Whether `Lerp` over `type` writes the field: its owner is the type itself and neither of
/// the two low bits of its code is set (so never a `_IsNull` flag, `TemplateSymbol`, a fixed
/// field or the header's fields, which belong to tEffectParm).
bool fxSchema_LerpSelects(int32_t type, const dc::FieldDesc& field);

/// Selected fields of out = a + (b - a) t: floats and halves linearly, integers truncated
/// toward zero, enumerations, flag sets, booleans, symbols and texts b from t >= 0.5, else a;
/// embedded structures and fixed arrays field by field. Fields not selected keep out's bytes.
/// out may be a or b. An unknown type changes nothing.
void fxSchema_Lerp(int32_t type, void* out, const void* a, const void* b, float t);

/// The number of steps of the type's plan (adjacent floats make one step; tests, diagnostics);
/// -1 for an unknown type.
int32_t fxSchema_LerpOperationCount(int32_t type);
