#include "framework/script/lua_class_desc.h"

#include "core/system/assert.h"

#include <algorithm>

LuaClassDesc* g_LuaClassList[kLuaClassListCapacity] = {};
int32_t g_LuaClassCount = 0;

LuaClassDesc::LuaClassDesc(const char* name) : LuaClassDesc(name, LuaClassDescUnregistered{}) {
    LuaClass_Register(this);
}

void LuaClass_Register(LuaClassDesc* desc) {
    // Type ids live in 10 bits of the binding layer's boxed-pointer keys.
    TB_ASSERT(g_LuaClassCount < kLuaClassListCapacity, "the script class list is full (%d) at '%s'",
              kLuaClassListCapacity, desc->m_name);
    if (g_LuaClassCount >= kLuaClassListCapacity) {
        desc->m_typeId = -1;
        return;
    }
    const int32_t id = g_LuaClassCount;
    desc->m_typeId = id;
    desc->m_staticFunctionCount = 0;
    desc->m_methodCount = 0;
    desc->m_getterCount = 0;
    desc->m_setterCount = 0;
    desc->m_moreStaticFunctionCount = 0;
    g_LuaClassList[id] = desc;
    g_LuaClassCount = id + 1;
    desc->m_typeIndex = -1;
    desc->m_kind = kLuaClassPlain;
}

LuaClassDesc* LuaClass_FromTypeId(int32_t typeId) {
    return typeId >= 0 && typeId < g_LuaClassCount ? g_LuaClassList[typeId] : nullptr;
}

LuaClassDesc* LuaClass_FindByHash(uint64_t hash) {
    for (int32_t i = 0; i < g_LuaClassCount; ++i)
        if (g_LuaClassList[i]->m_nameHash == hash) return g_LuaClassList[i];
    return nullptr;
}

void LuaClass_AttachRows(LuaClassDesc* desc, eLuaClassRows which, LuaClassFunctionEntry* rows) {
    uint32_t count = 0;
    if (rows != nullptr) {
        // A row that has a name but no function is counted (its lookups answer nothing); only
        // the function-less row without a hash or a name ends the table.
        while (rows[count].function != nullptr || (rows[count].hash != 0 && rows[count].name != nullptr)) ++count;
        std::stable_sort(
            rows, rows + count,
            [](const LuaClassFunctionEntry& a, const LuaClassFunctionEntry& b) { return a.hash < b.hash; });
        // The halving search finds one row per hash: two names of one hash are a table bug.
        for (uint32_t i = 1; i < count; ++i)
            TB_ASSERT(rows[i - 1].hash != rows[i].hash,
                      "LuaClass_AttachRows: '%s' and '%s' share a hash in %s", rows[i - 1].name, rows[i].name,
                      desc->m_name);
    }
    switch (which) {
    case kLuaRowsFunctions:
        desc->m_staticFunctions = rows;
        desc->m_staticFunctionCount = count;
        break;
    case kLuaRowsMethods:
        desc->m_methods = rows;
        desc->m_methodCount = count;
        break;
    case kLuaRowsGetters:
        desc->m_getters = rows;
        desc->m_getterCount = count;
        break;
    case kLuaRowsSetters:
        desc->m_setters = rows;
        desc->m_setterCount = count;
        break;
    case kLuaRowsMoreFunctions:
        desc->m_moreStaticFunctions = rows;
        desc->m_moreStaticFunctionCount = count;
        break;
    }
}

void LuaClass_SetBase(LuaClassDesc* desc, const LuaClassDesc* base) {
    desc->m_base = base;
    if (base != nullptr) desc->m_kind = base->m_kind;
}
