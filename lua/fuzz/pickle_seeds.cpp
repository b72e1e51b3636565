// Writes the seed blobs of pickle_fuzz: pickles of a few pickle tables (nested tables, stubs,
// class names, engine values). Run by test.sh: pickle_seeds <folder>.
#include "lua/fuzz/pickle_fuzz_common.h"
#include "lua/pickle/lua_pickle.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Each entry is a Lua expression, run by main with "return " put before it; Token and Level are
// the globals OpenTokens sets. The last entry is a function called in place: key k3 gets tableref
// 3 % 3 + 1 = 1, the table that holds it, while k1 and k2 refer to tables 2 and 3, so that seed
// has a cycle.
const char* const kPickleTables[] = {
    "{stringref_to_string = {}, tableref_to_table = {}, tableref_root = 1}",
    "{stringref_to_string = {'a', 'bc'}, tableref_to_table = {{a = 2.5}}, tableref_to_classname = {'bc'},"
    " tableref_root = 1}",
    "{stringref_to_string = {'', 'Obj', 'name', 'list'}, tableref_to_table = {"
    " {name = 'Obj', list = {tableref = 2}, [3] = true, [7] = {classref = 9}},"
    " {Token(41), Token(7), [0.5] = false}}, tableref_to_classname = {[2] = 'Obj'}, tableref_root = 1}",
    "{stringref_to_string = {'lvl'}, tableref_to_table = {{lvl = Level(0), Level(1)}}, tableref_root = 1}",
    "(function() local t, s = {}, {} for i = 1, 40 do s[i] = 'k' .. i; t[s[i]] = {tableref = i % 3 + 1} end"
    " return {stringref_to_string = s, tableref_to_table = {t, {}, {Token(1)}}, tableref_root = 1} end)()",
};

} // namespace

// Returns 2 for a wrong argument count and 1 at the first table that fails, so later seeds are
// then not written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pickle_seeds <folder>\n");
        return 2;
    }
    picklefuzz::EnsureFrameStack();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    picklefuzz::OpenTokens(L);
    int index = 0;
    for (const char* source : kPickleTables) {
        if (luaL_dostring(L, (std::string("return ") + source).c_str()) != LUA_OK) {
            std::fprintf(stderr, "pickle_seeds: %s\n", lua_tostring(L, -1));
            return 1;
        }
        // The same 65536 bytes the fuzz target accepts at most, so no seed is skipped there for
        // its size.
        std::vector<uint8_t> buffer(65536);
        LuaPickleWriter out;
        LuaPickleWriter_Init(&out, buffer.data(), uint32_t(buffer.size()));
        if (!LuaPickleTables(L, &out)) {
            std::fprintf(stderr, "pickle_seeds: table %d was refused\n", index);
            return 1;
        }
        lua_pop(L, 1);
        std::ofstream file(std::string(argv[1]) + "/seed" + std::to_string(index++), std::ios::binary);
        // Only the pickled bytes go to the file, not the rest of the buffer.
        file.write(reinterpret_cast<const char*>(buffer.data()), LuaPickleWriter_Written(&out));
        if (!file) return 1;
    }
    lua_close(L);
    return 0;
}
