/*
 * Expands the header's class list twice, once to define the descriptors and once to gather their
 * addresses, so both follow one order. Registration walks the addresses a single time, which fixes
 * the type ids, then clears the sibling links of the three root namespaces.
 */
#include "framework/script/code_side_classes.h"

#include "core/system/debug_output.h"

#include <iterator>

#define WYRM_LUA_DEFINE_CLASS(type, id, name) constinit type g_LuaClass##id(name, LuaClassDescUnregistered{});
WYRM_LUA_CODE_SIDE_CLASSES(WYRM_LUA_DEFINE_CLASS)
#undef WYRM_LUA_DEFINE_CLASS

namespace {

#define WYRM_LUA_CLASS_ADDRESS(type, id, name) &g_LuaClass##id,
constinit LuaClassDesc* const kCodeSideOrder[] = {WYRM_LUA_CODE_SIDE_CLASSES(WYRM_LUA_CLASS_ADDRESS)};
#undef WYRM_LUA_CLASS_ADDRESS
static_assert(std::size(kCodeSideOrder) == kLuaCodeSideClassCount);

constinit bool g_codeSideRegistered = false;

} // namespace

void LuaCodeSideClasses_Register() {
    if (g_codeSideRegistered) return;
    g_codeSideRegistered = true;
    // Ids follow the order of entry, so three earlier classes would move "engine" from 0 to 3.
    if (g_LuaClassCount != 0)
        tb::DebugPrintf("LuaCodeSideClasses_Register: %d classes came first; the fixed type ids move\n",
                        g_LuaClassCount);
    for (LuaClassDesc* desc : kCodeSideOrder) LuaClass_Register(desc);
    // The Lua server links the root namespaces; they start unlinked.
    for (LuaNamespaceDesc* root : {&g_LuaClassEngine, &g_LuaClassTweaks, &g_LuaClassGame})
        root->m_next = root->m_previous = nullptr;
}

LuaClassDesc* LuaCodeSideClasses_At(int32_t position) {
    if (position < 0 || position >= kLuaCodeSideClassCount) return nullptr;
    return kCodeSideOrder[position];
}
