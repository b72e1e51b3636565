/*
 * Gives Lua three classes whose boxes hold one mutable value, and gives C++ the address of that
 * value. They share one box layout, and templates taking the class descriptor make their rows, so
 * each class has its own New and Delete. An access goes through ToBox, which yields null unless
 * argument 1 is a box of the class; Slot passes the null on and the accessor ends without a
 * result. LuaVFSClassesInit connects the rows to the descriptors and must run before scripts use
 * the classes.
 */
#include "lua/api/lua_vfs_boxes.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "lua/api/lua_api_args.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"

#include <cstring>

namespace {

struct VFSBox {
    uintptr_t tag;
    uint64_t slot;     // the value in its first bytes
    uint64_t reserved; // cleared by New, Delete and collection; read by nothing
};
static_assert(sizeof(VFSBox) == kLuaBoxSize);

// The length is checked before the cast, so the slot read later lies within the block.
VFSBox* ToBox(lua_State* L, const LuaClassDesc* desc) {
    if (!LuaCheckTag(L, 1, desc) || lua_rawlen(L, 1) < sizeof(VFSBox)) return nullptr;
    return static_cast<VFSBox*>(lua_touserdata(L, 1));
}

// The tag is computed from the box's own address, so it can be set only after the allocation. Lua
// does not clear new userdata, hence the zeros: a zero slot reads as false, 0.0 or 0.
// lua_setmetatable pops the metatable and leaves the box on top.
VFSBox* PushBox(lua_State* L, LuaClassDesc* desc) {
    auto* box = static_cast<VFSBox*>(lua_newuserdata(L, sizeof(VFSBox)));
    box->tag = LuaBox_Tag(box, desc);
    box->slot = 0;
    box->reserved = 0;
    LuaPushClassMetatable(L, desc);
    lua_setmetatable(L, -2);
    return box;
}

template <class T> T* Slot(VFSBox* box) {
    return box != nullptr ? reinterpret_cast<T*>(&box->slot) : nullptr;
}

// The number of a number or numeric string; 0 for anything else.
double NumberOrZero(lua_State* L, int index) {
    int isNumber = 0;
    const double value = lua_tonumberx(L, index, &isNumber);
    return isNumber != 0 ? value : 0.0;
}

template <LuaClassDesc* kDesc> int New(lua_State* L) {
    PushBox(L, kDesc);
    return 1;
}

// Serves as the script's Delete and as "__gc", so it can run twice on one box. There is nothing to
// free, and the slot is left alone: the value still reads after a script's Delete.
template <LuaClassDesc* kDesc> int Delete(lua_State* L) {
    if (VFSBox* box = ToBox(L, kDesc)) box->reserved = 0;
    return 0;
}

int GetBool(lua_State* L) {
    const uint8_t* value = Slot<uint8_t>(ToBox(L, &g_LuaClassVFSBool));
    if (value == nullptr) return 0;
    lua_pushboolean(L, *value != 0 ? 1 : 0);
    return 1;
}
// Lua's own truth applies: nil, false or a missing argument stores 0, while the number 0 and an
// empty string store 1.
int SetBool(lua_State* L) {
    if (uint8_t* value = Slot<uint8_t>(ToBox(L, &g_LuaClassVFSBool)))
        *value = lua_toboolean(L, 2) != 0 ? 1 : 0;
    return 0;
}

int GetFloat(lua_State* L) {
    const float* value = Slot<float>(ToBox(L, &g_LuaClassVFSFloat));
    if (value == nullptr) return 0;
    lua_pushnumber(L, *value);
    return 1;
}
// A non-numeric argument overwrites the value with 0 instead of keeping it. Doubles are narrowed:
// 0.1 reads back as about 0.10000000149.
int SetFloat(lua_State* L) {
    if (float* value = Slot<float>(ToBox(L, &g_LuaClassVFSFloat)))
        *value = static_cast<float>(NumberOrZero(L, 2));
    return 0;
}

int GetInt(lua_State* L) {
    const int32_t* value = Slot<int32_t>(ToBox(L, &g_LuaClassVFSInt));
    if (value == nullptr) return 0;
    lua_pushnumber(L, *value);
    return 1;
}
// Both -2.7 and the string "-2.7" store -2.
int SetInt(lua_State* L) {
    // Truncated toward zero through the checked conversion: NaN 0, beyond the range its limit.
    if (int32_t* value = Slot<int32_t>(ToBox(L, &g_LuaClassVFSInt)))
        *value = LuaNumberToInt32(NumberOrZero(L, 2));
    return 0;
}

// Each array is one row and an empty row that ends it, since attaching is given no count.
struct ClassRows {
    LuaClassFunctionEntry functions[2];
    LuaClassFunctionEntry methods[2];
    LuaClassFunctionEntry getters[2];
    LuaClassFunctionEntry setters[2];
    LuaClassMetamethodEntry operators[2];
};

template <LuaClassDesc* kDesc> constexpr ClassRows MakeRows(LuaClassFunction get, LuaClassFunction set) {
    return ClassRows{
        {{StringHash64("New"), "New", &New<kDesc>}, {0, nullptr, nullptr}},
        {{StringHash64("Delete"), "Delete", &Delete<kDesc>}, {0, nullptr, nullptr}},
        {{StringHash64("value"), "value", get}, {0, nullptr, nullptr}},
        {{StringHash64("value"), "value", set}, {0, nullptr, nullptr}},
        {{"__gc", &Delete<kDesc>}, {nullptr, nullptr}},
    };
}

constinit ClassRows g_boolRows = MakeRows<&g_LuaClassVFSBool>(&GetBool, &SetBool);
constinit ClassRows g_floatRows = MakeRows<&g_LuaClassVFSFloat>(&GetFloat, &SetFloat);
constinit ClassRows g_intRows = MakeRows<&g_LuaClassVFSInt>(&GetInt, &SetInt);

constinit bool g_vfsClassesReady = false;

void Attach(LuaClassDesc* desc, ClassRows* rows) {
    LuaClass_AttachRows(desc, kLuaRowsFunctions, rows->functions);
    LuaClass_AttachRows(desc, kLuaRowsMethods, rows->methods);
    LuaClass_AttachRows(desc, kLuaRowsGetters, rows->getters);
    LuaClass_AttachRows(desc, kLuaRowsSetters, rows->setters);
    desc->m_metamethods = rows->operators;
}

} // namespace

void LuaVFSClassesInit() {
    if (g_vfsClassesReady) return;
    g_vfsClassesReady = true;
    Attach(&g_LuaClassVFSBool, &g_boolRows);
    Attach(&g_LuaClassVFSFloat, &g_floatRows);
    Attach(&g_LuaClassVFSInt, &g_intRows);
}

const LuaClassDesc* LuaVFSBoolClass() {
    return &g_LuaClassVFSBool;
}
const LuaClassDesc* LuaVFSFloatClass() {
    return &g_LuaClassVFSFloat;
}
const LuaClassDesc* LuaVFSIntClass() {
    return &g_LuaClassVFSInt;
}

uint8_t* LuaToVFSBool(lua_State* L) {
    return Slot<uint8_t>(ToBox(L, &g_LuaClassVFSBool));
}
float* LuaToVFSFloat(lua_State* L) {
    return Slot<float>(ToBox(L, &g_LuaClassVFSFloat));
}
int32_t* LuaToVFSInt(lua_State* L) {
    return Slot<int32_t>(ToBox(L, &g_LuaClassVFSInt));
}

// The pointer leads into the userdata on the stack, so the box must stay reachable from Lua while
// the pointer is used.
uint8_t* LuaPushVFSBool(lua_State* L) {
    return Slot<uint8_t>(PushBox(L, &g_LuaClassVFSBool));
}
float* LuaPushVFSFloat(lua_State* L) {
    return Slot<float>(PushBox(L, &g_LuaClassVFSFloat));
}
int32_t* LuaPushVFSInt(lua_State* L) {
    return Slot<int32_t>(PushBox(L, &g_LuaClassVFSInt));
}
