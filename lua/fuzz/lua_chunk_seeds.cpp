// Writes the seed chunks of lua_chunk_fuzz: small programs whose code covers the VM's
// instructions, compiled by the game's Lua library. Run by test.sh: lua_chunk_seeds <folder>.
#include "lua/fuzz/lua_chunk_sources.h"
#include "tools/lua_compile.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lua_chunk_seeds <folder>\n");
        return 2;
    }
    int index = 0;
    for (const char* source : kLuaChunkSources) {
        tools::ByteVector chunk;
        std::string error;
        if (!tools::CompileLuaChunk(source, "@seed.lua", &chunk, &error)) {
            std::fprintf(stderr, "lua_chunk_seeds: %s\n", error.c_str());
            return 1;
        }
        std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(index++), std::ios::binary);
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        if (!out) return 1;
    }
    return 0;
}
