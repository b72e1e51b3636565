// The registration of the data types' script classes and the tables generated for them from
// lua/binding/data: every face's schema type index and kind, the pointer and struct classes of
// the 136 bound types (lua_dc_pointer.h), New and the accessor methods and enumerations of 46
// types, and the engine-wide enumerations under "tweaks".
//
//   LuaRegisterSchemaClasses();    // when the Lua server is built, before the roots are linked
//   tweaks.tCamera.eCameraType.kPlayerCamera   -- 6
//
// Main thread, while no VM runs.
#pragma once

#include "framework/script/lua_class_desc.h"

#include <cstdint>

constexpr int32_t kLuaDcTypeTableCount = 46;
constexpr int32_t kLuaTweaksEnumCount = 64;

/// A bound type by descriptor name, in the generated order (g_LuaDcClasses' index).
struct LuaDcBoundType {
    const char* name;
    bool acceptsStruct;
    bool hasSelf;
};
extern const LuaDcBoundType g_LuaDcBoundTypes[];

/// The tables one data type adds to its classes: New (struct class), methods (struct and
/// pointer class), enumerations (both); each may be null.
struct LuaDcTypeTables {
    const char* name;
    LuaClassFunctionEntry* functions;
    LuaClassFunctionEntry* methods;
    const LuaClassEnumEntry* enums;
};
extern const LuaDcTypeTables g_LuaDcTypeTables[kLuaDcTypeTableCount];

/// The engine-wide enumerations, in table order, then a row of id 0.
extern const LuaClassEnumEntry g_LuaTweaksEnums[kLuaTweaksEnumCount + 1];

/// Fills the data-type descriptors (schema type index, kind, tables), the bound types' class
/// pointers and the enumerations of "tweaks". Repeating it changes nothing.
void LuaRegisterSchemaClasses();

/// The game library: attaches what the "game" namespace has so far and links it as the last
/// root namespace. Once per Lua server.
void LuaRegisterGameClasses();
