// Small programs whose code covers every instruction of Lua's VM: the seeds of lua_chunk_fuzz
// and what the chunk check's tests compile.
#pragma once

// Each element is one complete program, compiled on its own into one chunk, and its position gives
// the number of the seed file written from it, so inserting one in the middle renumbers those
// after it. Neighbouring literals with no comma between them join into one program, which is why
// the pieces end in a space; a lost comma would merge two programs. Values are small enough to
// trace: the while loop breaks at n = 3 and the repeat loop returns it to 0. The last program
// returns 0 early where engine is nil.
inline constexpr const char* kLuaChunkSources[] = {
    "local a, b = 1, 'x' local c = a .. b local t = {a, b, c, n = #c} return t.n, not a, -a",
    "local t = setmetatable({}, {__index = function(_, k) return function() return k end end}) "
    "return t:upper(), t.x",
    "local s = 0 for i = 1, 10, 2 do s = s + i * 2 - 1 / 2 % 3 ^ 2 end "
    "for k, v in pairs({1, 2, x = 3}) do s = s + v end return s",
    "local n = 0 while n < 5 do n = n + 1 if n == 3 then break end end repeat n = n - 1 until n <= 0 "
    "goto done ::done:: return n",
    "local function f(...) local a, b = ... return select('#', ...), a and b or a end return f(1, nil, 3), "
    "{...}",
    "local up = 1 local function outer() local inner = 2 return function() up = up + inner return up end end "
    "return outer()(), outer()()",
    "local function tail(n) if n > 0 then return tail(n - 1) end return 'done' end return tail(50)",
    "local x, y = 1, 2 return x < y, x <= y, x == y, x ~= y, (x > y) and 1 or 2, nil, true, false",
    "local t = {} for i = 1, 60 do t[i] = i end return #table.concat(t, ','), {table.unpack(t)}",
    "local co = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end) return co(1), "
    "co(5)",
    "local m = cmsgpack.unpack(cmsgpack.pack({1, {a = 'b'}, 2.5})) return m[2].a, string.rep('z', 3):byte(2)",
    "_G.global = {} global.value = 7 return global.value",
    "local f, why = load(string.dump(function() return 1 end)) local g = loadstring('return ...') "
    "return f == nil and why, g(3), load(function() return nil end)",
    "if engine == nil then return 0 end local v = engine.InterfaceVersion() "
    "local ok = pcall(function() engine.x = 1 end) "
    "return v, ok, tweaks.tColor, engine.Vector, tweaks[1], tostring(engine)",
};
