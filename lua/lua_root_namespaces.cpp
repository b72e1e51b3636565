#include "lua/lua_root_namespaces.h"

#include "core/system/assert.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/data_type_classes.h"
#include "lua/api/lua_curve.h"
#include "lua/api/lua_large_integer.h"
#include "lua/api/lua_level.h"
#include "lua/api/lua_vector.h"
#include "lua/api/lua_vfs_boxes.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_binding.h"
#include "lua/lua_blend_handle.h"
#include "lua/lua_class.h"
#include "lua/lua_engine_module.h"
#include "lua/lua_monitor.h"

#include <cstring>

namespace {

constinit LuaClassDesc* g_tweaksChildren[kLuaTweaksChildCount + 1] = {};
constinit bool g_attached = false;

// Every data-type face in the fixed order, except the faces of types nested in another
// (their schema name has the outer type in front); those belong to their outer type.
void FillTweaksChildren() {
    int32_t n = 0;
    for (const LuaDataTypeRow& row : g_LuaDataTypeRows) {
        if (row.schemaName != nullptr && std::strstr(row.schemaName, "::") != nullptr) continue;
        for (int32_t face : {kLuaClassDcStruct, kLuaClassDcHandle, kLuaClassDcPointer}) {
            LuaClassDesc* desc = LuaDataTypes_Find(row.name, face);
            if (desc == nullptr) continue;
            TB_ASSERT(n < kLuaTweaksChildCount, "more data types under tweaks than %d", kLuaTweaksChildCount);
            if (n < kLuaTweaksChildCount) g_tweaksChildren[n++] = desc;
        }
    }
    g_tweaksChildren[n] = nullptr;
}

} // namespace

void LuaRootNamespaces_Register() {
    LuaRegisterSchemaClasses();
    LuaEngineModule_Init(); // "engine" is the first root
    if (!g_attached) {
        g_attached = true;
        LuaMonitor_RegisterClass();
        LuaBlendHandle_RegisterClass();
        LuaLevelClassInit();
        LuaLargeIntegerClassInit();
        FxCurve_RegisterClass();
        LuaVectorClassInit();
        LuaVFSClassesInit();
        LuaGameObjectClassInit();
        // Before the game library: the classes registered with this base take its kind.
        g_LuaClassGameObject.m_kind = kLuaClassDcHandle;
        FillTweaksChildren();
        g_LuaClassTweaks.m_nestedClasses = g_tweaksChildren;
    }
    LuaRootNamespaces_Link(&g_LuaClassTweaks);
}

void LuaRootNamespaces_Unregister() {
    LuaRootNamespaces_UnlinkAll();
}
