// One script argument built from a fuzzer's bytes, for the targets that drive Lua functions:
// nil, one of the target's names, a number (times `bigScale` when the op's top bit is set), a
// boolean, a string (300 bytes longer when the top bit is set) or an array of such values, two
// levels deep at most. Reads only below `end`.
#pragma once

#include "lua/lua_api.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace luafuzz {

template <size_t N>
void PushValue(lua_State* L, const uint8_t*& p, const uint8_t* end, const char* const (&names)[N], double bigScale,
               int depth = 0) {
    if (p >= end) {
        lua_pushnil(L);
        return;
    }
    const uint8_t op = *p++;
    switch (op % 6) {
    case 0:
        lua_pushnil(L);
        break;
    case 1:
        lua_pushstring(L, names[op / 6 % N]);
        break;
    case 2:
        lua_pushnumber(L, double(int8_t(p < end ? *p++ : 0)) * (op & 0x80 ? bigScale : 1));
        break;
    case 3:
        lua_pushboolean(L, op & 0x40);
        break;
    case 4: {
        const size_t n = p < end ? *p++ % 40 : 0;
        std::string text;
        for (size_t i = 0; i < n && p < end; ++i) text += char(*p++);
        if (op & 0x80) text.append(300, 'x');
        lua_pushlstring(L, text.data(), text.size());
        break;
    }
    default: {
        lua_newtable(L);
        const int count = p < end ? *p++ % 80 : 0;
        for (int i = 1; i <= count && p < end; ++i) {
            if (depth < 2)
                PushValue(L, p, end, names, bigScale, depth + 1);
            else
                lua_pushstring(L, names[size_t(i) % N]);
            lua_rawseti(L, -2, i);
        }
        break;
    }
    }
}

} // namespace luafuzz
