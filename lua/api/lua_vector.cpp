/*
 * Implements the script Vector as a tagged userdata whose three floats are used in place. Script
 * calls reach them through Components, which answers null for other values, or CheckComponents,
 * which raises a Lua error; arithmetic widens them to Vec4 and pushes its result as a new box.
 * Among the script functions, only Set and the x, y, z setters change an existing box. The
 * exported readers share the same access and differ in the w they fill in and in what a wrong type
 * gives. LuaVectorClassInit ties the tables and hooks to the class descriptor.
 */
#include "lua/api/lua_vector.h"

#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// One tag word and three floats: 20 bytes where a pointer takes 8.
constexpr size_t kVectorBoxBytes = sizeof(uintptr_t) + 3 * sizeof(float);

// The components of a Vector box in place, or null for any other value.
float* Components(lua_State* L, int index) {
    // Tag and size are both tested before the pointer is formed, so a value of another type or a
    // block too short for three floats gives null.
    if (!LuaCheckTag(L, index, &g_LuaClassVector) || lua_rawlen(L, index) < kVectorBoxBytes) return nullptr;
    return reinterpret_cast<float*>(static_cast<uint8_t*>(lua_touserdata(L, index)) + sizeof(uintptr_t));
}

float* CheckComponents(lua_State* L, int index) {
    float* v = Components(L, index);
    if (v == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassVector);
    return v;
}

Vec4 Load(const float* v, float w) {
    // The lanes are read one by one because a box may end right after z; a four-float load could
    // read past it.
    return Vec4_Set(v[0], v[1], v[2], w);
}

Vec4 CheckVec(lua_State* L, int index) {
    return Load(CheckComponents(L, index), 0.0f);
}

int Push(lua_State* L, Vec4 v) {
    LuaPushVec4(L, v);
    return 1;
}

float CheckFloat(lua_State* L, int arg) {
    // Script numbers are narrowed to float here, so a stored 0.1 reads back in Lua as about
    // 0.1000000015.
    return static_cast<float>(luaL_checknumber(L, arg));
}

// Static function

int New(lua_State* L) {
    // Absent and nil arguments keep their 0, so New(1, nil, 3) is (1, 0, 3); any other value must
    // convert to a number.
    float v[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
        if (!lua_isnoneornil(L, i + 1)) v[i] = CheckFloat(L, i + 1);
    LuaPushVector(L, v);
    return 1;
}

// Methods

int Cross(lua_State* L) {
    const Vec4 a = CheckVec(L, 1);
    const Vec4 b = CheckVec(L, 2);
    return Push(L, Vec4_Cross3(a, b));
}

int Dot(lua_State* L) {
    const Vec4 a = CheckVec(L, 1);
    const Vec4 b = CheckVec(L, 2);
    lua_pushnumber(L, Vec4_GetX(Vec4_Dot3(a, b)));
    return 1;
}

int Length(lua_State* L) {
    lua_pushnumber(L, Vec4_GetX(Vec4_Length3(CheckVec(L, 1))));
    return 1;
}

int Normalized(lua_State* L) {
    return Push(L, Vec4_Normalize3(CheckVec(L, 1), Vec4_Zero()));
}

int Distance(lua_State* L) {
    const Vec4 a = CheckVec(L, 1);
    const Vec4 b = CheckVec(L, 2);
    lua_pushnumber(L, Vec4_GetX(Vec4_Length3(Vec4_Sub(a, b))));
    return 1;
}

int Get(lua_State* L) {
    const float* v = CheckComponents(L, 1);
    // Indexes count from 0, unlike Lua lists: Get(0) is x and Get(2) is z.
    const int64_t index = LuaCheckInt64(L, 2);
    // Compared unsigned: negative indexes are out of range too.
    if (static_cast<uint64_t>(index) > 2) return luaL_argerror(L, 2, "index out of range");
    lua_pushnumber(L, v[index]);
    return 1;
}

int Set(lua_State* L) {
    float* v = CheckComponents(L, 1);
    // All three numbers are read before the first write. A bad argument leaves through a Lua
    // error, and the box then still holds its old components.
    const float x = CheckFloat(L, 2);
    const float y = CheckFloat(L, 3);
    const float z = CheckFloat(L, 4);
    v[0] = x;
    v[1] = y;
    v[2] = z;
    return 0;
}

// Turns the vector's heading in the x-z plane and rebuilds it from that heading and its full
// length. The result's y is 0, yet the old y counts in the length: (3, 4, 0) turned by 0 gives
// about (5, 0, 0).
int RotateXZ(lua_State* L) {
    const Vec4 v = CheckVec(L, 1);
    const float angle = CheckFloat(L, 2);
    const Vec4 d = Vec4_Normalize3(v);
    const float length = Vec4_GetX(Vec4_Length3(v));
    // Two single-precision products, in this order.
    const float turn = angle * 0.0027777778f * 6.2831855f;
    // An angle of 90 gives a turn of 0.25 * 6.2831855, about 1.5708. Since atan2 takes z first,
    // positive turns go from +x towards +z, and (1, 0, 0) becomes about (0, 0, 1).
    const float heading = std::atan2(Vec4_GetZ(d), Vec4_GetX(d)) + turn;
    return Push(L, Vec4_Set(std::cos(heading) * length, 0.0f, std::sin(heading) * length, 0.0f));
}

// Attributes

template <int kLane> int GetLane(lua_State* L) {
    lua_pushnumber(L, CheckComponents(L, 1)[kLane]);
    return 1;
}

// Each component gets its own instantiation, so the row needs no extra data; the box is argument 1
// and the new value argument 2.
template <int kLane> int SetLane(lua_State* L) {
    float* v = CheckComponents(L, 1);
    v[kLane] = CheckFloat(L, 2);
    return 0;
}

// Operators

int Add(lua_State* L) {
    const Vec4 a = CheckVec(L, 1);
    const Vec4 b = CheckVec(L, 2);
    return Push(L, Vec4_Add(a, b));
}

int Sub(lua_State* L) {
    const Vec4 a = CheckVec(L, 1);
    const Vec4 b = CheckVec(L, 2);
    return Push(L, Vec4_Sub(a, b));
}

int Unm(lua_State* L) {
    return Push(L, Vec4_Neg(CheckVec(L, 1))); // 0 - a: never -0
}

int Mul(lua_State* L) {
    const float* p = Components(L, 1);
    const float* q = Components(L, 2);
    // Two Vectors multiply component by component: (1, 2, 3) * (4, 5, 6) is (4, 10, 18).
    if (p != nullptr && q != nullptr) return Push(L, Vec4_Mul(Load(p, 0.0f), Load(q, 0.0f)));
    // This also takes numeric strings, so v * "2" doubles v. Argument 1 must then be a Vector, or
    // CheckVec raises the error.
    if (lua_isnumber(L, 2)) {
        const Vec4 a = CheckVec(L, 1);
        return Push(L, Vec4_Scale(a, static_cast<float>(lua_tonumber(L, 2))));
    }
    // What remains is a Vector on the right, as in 2 * v, because Lua calls __mul for either
    // operand.
    const Vec4 b = CheckVec(L, 2);
    // A left operand that is neither a number nor a numeric string scales by 0.
    return Push(L, Vec4_Scale(b, static_cast<float>(lua_tonumber(L, 1))));
}

int Div(lua_State* L) {
    // The Vector has to be on the left: Lua calls __div for 2 / v as well, and that ends in the
    // unbox error here.
    const Vec4 a = CheckVec(L, 1);
    if (!lua_isnumber(L, 2)) return luaL_argerror(L, 2, "Second argument of division should be a number.");
    // The reciprocal in single precision: division by 0 gives infinities, as the float rules say.
    const float reciprocal = 1.0f / static_cast<float>(lua_tonumber(L, 2));
    // For example, (2, 4, 6) / 4 is scaled by 0.25 to (0.5, 1, 1.5).
    return Push(L, Vec4_Scale(a, reciprocal));
}

// Hooks

bool CopyToState(lua_State* source, int index, lua_State* target) {
    // A value that is not a Vector arrives as a zero Vector and still reports success, so the
    // target state receives a box either way.
    const float* v = Components(source, index);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    LuaPushVector(target, v != nullptr ? v : zero);
    return true;
}

bool PackValue(lua_State* L, int index, void* buffer, uint32_t capacity, uint32_t* written) {
    const float* v = Components(L, index);
    if (v == nullptr || capacity < 3 * sizeof(float)) return false;
    // Only the 12 component bytes are stored, without the tag; UnpackValue builds a new box, which
    // gets its own. On failure neither buffer nor written is touched.
    std::memcpy(buffer, v, 3 * sizeof(float));
    *written = 3 * sizeof(float);
    return true;
}

bool UnpackValue(lua_State* L, const void* data, uint32_t length) {
    // The length must match PackValue's 12 bytes exactly. The bytes are then copied into a local
    // array, so data needs no float alignment.
    if (length != 3 * sizeof(float) || data == nullptr) return false;
    float v[3];
    std::memcpy(v, data, sizeof v);
    LuaPushVector(L, v);
    return true;
}

bool ToString(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length) {
    const float* v = Components(L, index);
    if (v == nullptr || buffer == nullptr || capacity == 0) return false;
    *length = LuaVectorText(v, buffer, capacity);
    return true;
}

constinit LuaClassFunctionEntry g_vectorFunctions[] = {
    {StringHash64("New"), "New", &New},
    {0, nullptr, nullptr},
};
constinit LuaClassFunctionEntry g_vectorMethods[] = {
    {StringHash64("Cross"), "Cross", &Cross},
    {StringHash64("Dot"), "Dot", &Dot},
    {StringHash64("Length"), "Length", &Length},
    {StringHash64("Normalized"), "Normalized", &Normalized},
    {StringHash64("Distance"), "Distance", &Distance},
    {StringHash64("Get"), "Get", &Get},
    {StringHash64("Set"), "Set", &Set},
    {StringHash64("RotateXZ"), "RotateXZ", &RotateXZ},
    {0, nullptr, nullptr},
};
// The length and unit rows reuse the method functions, since a getter also finds its box at
// argument 1. Both are worked out anew on each read and have no setter row.
constinit LuaClassFunctionEntry g_vectorGetters[] = {
    {StringHash64("x"), "x", &GetLane<0>},       {StringHash64("y"), "y", &GetLane<1>},
    {StringHash64("z"), "z", &GetLane<2>},       {StringHash64("length"), "length", &Length},
    {StringHash64("unit"), "unit", &Normalized}, {0, nullptr, nullptr},
};
constinit LuaClassFunctionEntry g_vectorSetters[] = {
    {StringHash64("x"), "x", &SetLane<0>},
    {StringHash64("y"), "y", &SetLane<1>},
    {StringHash64("z"), "z", &SetLane<2>},
    {0, nullptr, nullptr},
};
constexpr LuaClassMetamethodEntry kVectorOperators[] = {
    {"__add", &Add}, {"__sub", &Sub}, {"__mul", &Mul}, {"__div", &Div}, {"__unm", &Unm}, {nullptr, nullptr},
};

constinit bool g_vectorClassReady = false;

} // namespace

void LuaVectorClassInit() {
    // The flag keeps a second call from attaching the rows again.
    if (g_vectorClassReady) return;
    g_vectorClassReady = true;
    LuaClass_AttachRows(&g_LuaClassVector, kLuaRowsFunctions, g_vectorFunctions);
    LuaClass_AttachRows(&g_LuaClassVector, kLuaRowsMethods, g_vectorMethods);
    LuaClass_AttachRows(&g_LuaClassVector, kLuaRowsGetters, g_vectorGetters);
    LuaClass_AttachRows(&g_LuaClassVector, kLuaRowsSetters, g_vectorSetters);
    g_LuaClassVector.m_metamethods = kVectorOperators;
    g_LuaClassVector.m_transfer = &CopyToState;
    g_LuaClassVector.m_pickle = &PackValue;
    g_LuaClassVector.m_unpickle = &UnpackValue;
    // Both text hooks share one function, so scripts and the debugger see the same format.
    g_LuaClassVector.m_toString = &ToString;
    g_LuaClassVector.m_toStringDebugger = &ToString;
}

const LuaClassDesc* LuaVectorClass() {
    return &g_LuaClassVector;
}

bool LuaIsVector(lua_State* L, int index) {
    return Components(L, index) != nullptr;
}

void LuaCheckVector(lua_State* L, int index, float out[3]) {
    std::memcpy(out, CheckComponents(L, index), 3 * sizeof(float));
}

Vec4 LuaToVectorDirection(lua_State* L, int index) {
    const float* v = Components(L, index);
    return v != nullptr ? Load(v, 0.0f) : Vec4_Zero();
}

Vec4 LuaToVectorPoint(lua_State* L, int index) {
    // A failed read leaves w at 0 as well, while a real Vector gives 1, so w tells the two apart.
    const float* v = Components(L, index);
    return v != nullptr ? Load(v, 1.0f) : Vec4_Zero();
}

bool LuaToVectorOr(lua_State* L, int index, Vec4 fallback, Vec4* out) {
    // The output is written in both cases. A Vector still takes its w from the fallback, so the
    // caller chooses between point and direction through that lane.
    const float* v = Components(L, index);
    *out = v != nullptr ? Load(v, Vec4_GetW(fallback)) : fallback;
    return v != nullptr;
}

Vec4 LuaCheckVectorDirection(lua_State* L, int index) {
    return Load(CheckComponents(L, index), 0.0f);
}

Vec4 LuaCheckVectorPoint(lua_State* L, int index) {
    return Load(CheckComponents(L, index), 1.0f);
}

bool LuaToPosition(lua_State* L, int index, Vec4* out) {
    // The Vector test comes first, and the game-object lookup runs only when it fails.
    if (const float* v = Components(L, index)) {
        *out = Load(v, 1.0f);
        return true;
    }
    if (goGameObject* object = LuaToGameObject(L, index)) {
        // Row 3 of the world matrix holds the translation, so the object's rotation and scale play
        // no part in the result.
        Mat44 world;
        object->transform.GetWorldMatrix(&world);
        *out = world.r[3];
        return true;
    }
    *out = Vec4_UnitW();
    return false;
}

Vec4 LuaCheckPosition(lua_State* L, int index) {
    Vec4 at;
    if (!LuaToPosition(L, index, &at)) {
        static const LuaClassDesc* const kAccepted[] = {&g_LuaClassVector, &g_LuaClassGameObject};
        LuaRaiseExpectedOneOfError(L, index, kAccepted);
    }
    return at;
}

float* LuaNewVector(lua_State* L) {
    return LuaNewVectorZero(L);
}

float* LuaNewVectorZero(lua_State* L) {
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    LuaPushVector(L, zero);
    // The push left the new box on top of the stack, so index -1 finds it; the pointer leads into
    // memory that Lua owns.
    return Components(L, -1);
}

void LuaPushVec4(lua_State* L, Vec4 v) {
    // The array is 16-byte aligned for the four-lane store; the w lane is stored too but does not
    // become part of the Vector.
    alignas(16) float lanes[4];
    Vec4_Store(v, lanes);
    LuaPushVector(L, lanes);
}

uint32_t LuaVectorText(const float xyz[3], char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    const int n = std::snprintf(buffer, size, "(%+5.3f %+5.3f %+5.3f)", static_cast<double>(xyz[0]),
                                static_cast<double>(xyz[1]), static_cast<double>(xyz[2]));
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // snprintf returns the length the whole text would need, even when it was cut. The text for
    // (1, 2, 3) takes 22 characters, so a size of 8 holds 7 of them and the terminator, and the
    // answer is 7.
    return static_cast<uint32_t>(n) < size ? static_cast<uint32_t>(n) : size - 1;
}
