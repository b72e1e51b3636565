// AIPred_EvalConditionList over 1,000 creature pairs, each pair taking one of five lists of four
// to eight instructions (distances, elevation and facing angles, health fractions, in-front,
// behind and side tests), beside the same conditions written by hand in Lua 5.2: one function per
// list reading the creatures' positions, axes and health from tables, one lua_pcall of a loop over
// the pairs per run. Both sides must agree pair by pair before either is timed.
#include "gameobjects/creatures/ai/fight/ai_predicates.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// BuildCreatures fills g_creatures once, and both sides read it: AIPred_EvalConditionList through
// the installed hooks, Lua through tables that LuaSetUp copies out of it. Pair i owns entries 2i
// and 2i + 1 and takes list i % 5. Ready must run before either timed loop, since it builds the
// data, installs the hooks and compares the answers. BM_Lua then makes a Lua state of its own for
// the timing.
constexpr int kPairs = 1000;
constexpr int kLists = 5;

// Sized once in BuildCreatures; a later resize would invalidate the pointers that Creature hands
// out.
std::vector<AICreatureFacts> g_creatures; // self i at 2i, its target at 2i + 1

// The result is not a real goSoldier but the address of an AICreatureFacts in disguise. The facts
// hook casts it back, so nothing may read it as a soldier.
goSoldier* Creature(size_t index) {
    return reinterpret_cast<goSoldier*>(&g_creatures[index]);
}

// The braces zero the fields that are not set here.
AICondition Instr(uint8_t predicate, uint8_t op, float operand) {
    AICondition c{};
    c.predicate = predicate;
    c.op = op;
    c.operand = operand;
    return c;
}

// The lists as a designer would write them; the Lua below is the same, test for test.
const AICondition kInstructions[kLists][8] = {
    {Instr(2, kAIOpLt, 14), Instr(12, kAIOpGt, 0.2f), Instr(9, kAIOpEq, 1), Instr(14, kAIOpGt, 0.1f)},
    {Instr(27, kAIOpLt, 13), Instr(0, kAIOpLt, 35), Instr(10, kAIOpEq, 0), Instr(12, kAIOpGt, 0.15f),
     Instr(28, kAIOpGt, -150)},
    {Instr(2, kAIOpGt, 2), Instr(2, kAIOpLt, 15), Instr(9, kAIOpEq, 1), Instr(14, kAIOpGt, 0.05f),
     Instr(28, kAIOpLt, 170), Instr(45, kAIOpEq, 0)},
    {Instr(12, kAIOpGt, 0.1f), Instr(14, kAIOpGt, 0.1f), Instr(27, kAIOpLt, 14), Instr(0, kAIOpLt, 40),
     Instr(10, kAIOpEq, 0), Instr(28, kAIOpGt, -170), Instr(11, kAIOpNe, 1)},
    {Instr(2, kAIOpLt, 15), Instr(27, kAIOpGt, 1), Instr(0, kAIOpLt, 45), Instr(9, kAIOpEq, 1),
     Instr(10, kAIOpEq, 0), Instr(12, kAIOpGt, 0.1f), Instr(14, kAIOpGt, 0.1f), Instr(28, kAIOpLt, 175)},
};
// Each list refers to a row of this array, and the row to kInstructions, so both stay at namespace
// scope. Shorter lists use just the start of their row.
const AICondition* g_pointers[kLists][8];
AIConditionList g_lists[kLists];

// The chunk takes the selves, the targets, the list numbers and the pair count, and returns two
// functions: run counts the pairs that hold, for timing, and each returns one boolean per pair,
// for the comparison. A creature with maxHealth 0 has a fraction of 0, so it fails the "greater
// than" health tests. Facing angles are signed, hence the limits on both sides of zero.
const char* const kLua = R"lua(
local S, T, K, n = ...
local sqrt, acos = math.sqrt, math.acos
local DEG = 57.295776

local function frac(c)
  if c.maxHealth > 0 then return c.health / c.maxHealth end
  return 0
end
local function elevation(dx, dy, dz)
  local len = sqrt(dx * dx + dy * dy + dz * dz)
  if not (len > 0) then return 0 end
  local c = sqrt(dx * dx + dz * dz) / len
  if c > 1 then c = 1 end
  return acos(c) * DEG
end
-- The angle between the target's facing and the way back to self, signed by the target's side.
local function facingAngle(dx, dy, dz, t)
  local fx, fy, fz = -t.zx, -t.zy, -t.zz
  local la = sqrt(fx * fx + fy * fy + fz * fz)
  local lb = sqrt(dx * dx + dy * dy + dz * dz)
  local a = 0
  if la > 0 and lb > 0 then
    local c = -(fx * dx + fy * dy + fz * dz) / (la * lb)
    if c < -1 then c = -1 elseif c > 1 then c = 1 end
    a = acos(c) * DEG
  end
  if -(dx * t.xx + dy * t.xy + dz * t.xz) > 0 then return a end
  return -a
end

local lists = {
  function(s, t)
    local dx, dy, dz = t.px - s.px, t.py - s.py, t.pz - s.pz
    return sqrt(dx * dx + dy * dy + dz * dz) < 14 and frac(s) > 0.2
      and -(dx * s.zx + dy * s.zy + dz * s.zz) > 0 and frac(t) > 0.1
  end,
  function(s, t)
    local dx, dy, dz = t.px - s.px, t.py - s.py, t.pz - s.pz
    return sqrt(dx * dx + dz * dz) < 13 and elevation(dx, dy, dz) < 35
      and not (dx * s.zx + dy * s.zy + dz * s.zz > 0) and frac(s) > 0.15
      and facingAngle(dx, dy, dz, t) > -150
  end,
  function(s, t)
    local dx, dy, dz = t.px - s.px, t.py - s.py, t.pz - s.pz
    local d = sqrt(dx * dx + dy * dy + dz * dz)
    return d > 2 and d < 15 and -(dx * s.zx + dy * s.zy + dz * s.zz) > 0 and frac(t) > 0.05
      and facingAngle(dx, dy, dz, t) < 170 and not (-(dx * t.zx + dy * t.zy + dz * t.zz) > 0)
  end,
  function(s, t)
    local dx, dy, dz = t.px - s.px, t.py - s.py, t.pz - s.pz
    return frac(s) > 0.1 and frac(t) > 0.1 and sqrt(dx * dx + dz * dz) < 14
      and elevation(dx, dy, dz) < 40 and not (dx * s.zx + dy * s.zy + dz * s.zz > 0)
      and facingAngle(dx, dy, dz, t) > -170 and not (-(dx * s.xx + dy * s.xy + dz * s.xz) > 0)
  end,
  function(s, t)
    local dx, dy, dz = t.px - s.px, t.py - s.py, t.pz - s.pz
    return sqrt(dx * dx + dy * dy + dz * dz) < 15 and sqrt(dx * dx + dz * dz) > 1
      and elevation(dx, dy, dz) < 45 and -(dx * s.zx + dy * s.zy + dz * s.zz) > 0
      and not (dx * s.zx + dy * s.zy + dz * s.zz > 0) and frac(s) > 0.1 and frac(t) > 0.1
      and facingAngle(dx, dy, dz, t) < 175
  end,
}

local function run()
  local count = 0
  for i = 1, n do
    if lists[K[i]](S[i], T[i]) then count = count + 1 end
  end
  return count
end
local function each()
  local out = {}
  for i = 1, n do out[i] = lists[K[i]](S[i], T[i]) and true or false end
  return out
end
return run, each
)lua";

// Yaw 0 faces +z, and forward is (sin yaw, 0, cos yaw). BuildCreatures places targets with the
// same sine and cosine, so passing a bearing as yaw faces the target exactly. The position is left
// alone.
void SetAxes(AICreatureFacts* f, float yaw) {
    // Faces -z: z row = -forward.
    const float s = std::sin(yaw), c = std::cos(yaw);
    const float x[3] = {c, 0.0f, -s}, z[3] = {-s, 0.0f, -c};
    for (int i = 0; i < 3; ++i) f->world[0][i] = x[i], f->world[1][i] = 0.0f, f->world[2][i] = z[i];
    f->world[1][1] = 1.0f;
    f->world[3][3] = 1.0f;
}

// Selves stand anywhere and face their target within ±80°; targets face anywhere.
void BuildCreatures() {
    // Later calls return here, so the data, the lists and the hooks are set up once for both
    // benchmarks.
    if (!g_creatures.empty()) return;
    g_creatures.resize(2 * kPairs);
    // The fixed seed gives the same creatures on each run.
    std::mt19937 rng(242);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    constexpr float kPi = 3.14159265f;
    for (int i = 0; i < kPairs; ++i) {
        AICreatureFacts& s = g_creatures[2 * i];
        AICreatureFacts& t = g_creatures[2 * i + 1];
        s.world[3][0] = -40.0f + 80.0f * unit(rng);
        s.world[3][1] = 2.0f * unit(rng);
        s.world[3][2] = -40.0f + 80.0f * unit(rng);
        // Horizontal ranges of 0.5 to 17.5 lie on both sides of the lists' upper distance limits
        // of 13 to 15.
        const float bearing = 2.0f * kPi * unit(rng), range = 0.5f + 17.0f * unit(rng);
        t.world[3][0] = s.world[3][0] + range * std::sin(bearing);
        // The target stands between 3 below and 5 above its self, which varies the elevation
        // tests.
        t.world[3][1] = s.world[3][1] - 3.0f + 8.0f * unit(rng);
        t.world[3][2] = s.world[3][2] + range * std::cos(bearing);
        // At 80 degrees off, the cosine is still about 0.17, so the in-front test passes and
        // evaluation goes on to the later conditions.
        SetAxes(&s, bearing + (unit(rng) - 0.5f) * (160.0f / 180.0f) * kPi);
        SetAxes(&t, 2.0f * kPi * unit(rng));
        for (AICreatureFacts* f : {&s, &t}) {
            f->maxHealth = unit(rng) < 0.03f ? 0.0f : 100.0f; // a few without their record
            // Health is 2 to 100 percent of the maximum, and zero where the maximum is zero.
            f->health = f->maxHealth * (0.02f + 0.98f * unit(rng));
        }
    }
    for (int l = 0; l < kLists; ++l) {
        const uint32_t count = uint32_t(4 + l); // four to eight
        for (uint32_t k = 0; k < count; ++k) g_pointers[l][k] = &kInstructions[l][k];
        g_lists[l] = {g_pointers[l], count};
    }
    // Static, so the address given to the install call stays valid after this function returns.
    static AIPredHooks hooks{};
    hooks.resolve = [](TypedHandle h) {
        // A handle is the index plus one: 1 to 2000 name creatures and 0 gives null.
        return h >= 1 && h <= 2 * kPairs ? Creature(size_t(h - 1)) : nullptr;
    };
    hooks.facts = [](goSoldier* creature, AICreatureFacts* out) {
        *out = *reinterpret_cast<const AICreatureFacts*>(creature);
        return true;
    };
    AIPredHooks_Install(&hooks);
}

// Deals the lists out in turn, 200 pairs to each.
int ListOf(int pair) {
    return pair % kLists;
}
// The target of pair i is entry 2i + 1, so its handle is 2i + 2; pair 0 gives handle 2, which
// resolves to entry 1.
TypedHandle TargetOf(int pair) {
    return TypedHandle(2 * pair + 2);
}

// Self goes in as a pointer, the target as a handle of the kind the resolve hook turns back into a
// creature.
bool Ours(int pair) {
    const TypedHandle target = TargetOf(pair);
    return AIPred_EvalConditionList(&g_lists[ListOf(pair)], Creature(size_t(2 * pair)), &target);
}

// Leaves the new table on top of the stack. The y axis is left out because no Lua list reads it.
void PushCreature(lua_State* L, const AICreatureFacts& f) {
    lua_createtable(L, 0, 11);
    const struct {
        const char* key;
        float value;
    } fields[] = {{"px", f.world[3][0]}, {"py", f.world[3][1]},     {"pz", f.world[3][2]},
                  {"xx", f.world[0][0]}, {"xy", f.world[0][1]},     {"xz", f.world[0][2]},
                  {"zx", f.world[2][0]}, {"zy", f.world[2][1]},     {"zz", f.world[2][2]},
                  {"health", f.health},  {"maxHealth", f.maxHealth}};
    for (const auto& field : fields) {
        lua_pushnumber(L, lua_Number(field.value));
        lua_setfield(L, -2, field.key);
    }
}

// Leaves run and each on the stack; null and an error on a failure.
lua_State* LuaSetUp(const char** error) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, kLua) != LUA_OK) {
        *error = "the Lua lists do not load";
        // Closing frees Lua's own message too, so the error reported is a string literal, which
        // outlives the state.
        lua_close(L);
        return nullptr;
    }
    // Side 0 builds the table of selves and side 1 that of targets, in the order the chunk takes
    // its arguments.
    for (int side = 0; side < 2; ++side) {
        lua_createtable(L, kPairs, 0);
        for (int i = 0; i < kPairs; ++i) {
            PushCreature(L, g_creatures[size_t(2 * i + side)]);
            lua_rawseti(L, -2, i + 1);
        }
    }
    lua_createtable(L, kPairs, 0);
    for (int i = 0; i < kPairs; ++i) {
        // Lua tables count from 1, so list 0 here is lists[1] there.
        lua_pushinteger(L, ListOf(i) + 1);
        lua_rawseti(L, -2, i + 1);
    }
    lua_pushinteger(L, kPairs);
    // The call consumes the chunk and its four arguments and leaves run with each on top. From
    // here the caller owns the state and must close it.
    if (lua_pcall(L, 4, 2, 0) != LUA_OK) {
        *error = "the Lua lists do not start";
        lua_close(L);
        return nullptr;
    }
    return L;
}

// Pair by pair, ours and Lua's answers; how many hold.
bool Agree(const char** error, int* holding) {
    lua_State* L = LuaSetUp(error);
    if (L == nullptr) return false;
    // Calls the function on top, each, whose table of booleans then sits on top for the loop.
    lua_pushvalue(L, -1);
    bool ok = lua_pcall(L, 0, 1, 0) == LUA_OK;
    *holding = 0;
    // Stops at the first pair that differs. If the call above failed, the loop is skipped and
    // error stays null, which Ready covers with a general message.
    for (int i = 0; ok && i < kPairs; ++i) {
        lua_rawgeti(L, -1, i + 1);
        const bool theirs = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        if (theirs != Ours(i)) {
            ok = false;
            *error = "ours and Lua's answers differ";
        }
        *holding += theirs ? 1 : 0;
    }
    lua_close(L);
    return ok;
}

bool Ready(benchmark::State& state) {
    BuildCreatures();
    static const char* error = nullptr;
    static int holding = 0;
    // The comparison runs once per process and both benchmarks reuse its outcome. It needs the
    // creatures and hooks from BuildCreatures, and the two statics above that it writes to.
    static const bool agreed = Agree(&error, &holding);
    if (!agreed) state.SkipWithError(error != nullptr ? error : "the Lua lists fail");
    state.counters["holding"] = double(holding);
    return agreed;
}

void BM_Ours(benchmark::State& state) {
    if (!Ready(state)) return;
    for (auto _ : state) {
        int count = 0;
        for (int i = 0; i < kPairs; ++i) count += Ours(i) ? 1 : 0;
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
}

void BM_Lua(benchmark::State& state) {
    if (!Ready(state)) return;
    const char* error = nullptr;
    lua_State* L = LuaSetUp(&error);
    if (L == nullptr) {
        state.SkipWithError(error);
        return;
    }
    lua_pop(L, 1); // keep run
    for (auto _ : state) {
        // lua_pcall consumes the function it calls, so a copy goes in and run stays for the next
        // iteration.
        lua_pushvalue(L, -1);
        if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
            state.SkipWithError("lua_pcall");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        // Drops the count, or the stack would grow with each iteration.
        lua_pop(L, 1);
    }
    lua_close(L);
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
}

} // namespace

BENCHMARK(BM_Ours)->Name("ConditionLists1000/ours:AIPred_EvalConditionList");
BENCHMARK(BM_Lua)->Name("ConditionLists1000/peer:Lua5.2");
