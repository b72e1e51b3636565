// Precompiled Lua chunks for packages and test fixtures, made with the same Lua library the game
// links (its lua_dump), so that their format is the one the game loads.
#pragma once

#include "tools/wad_writer.h"

#include <string>

namespace tools {

/// The chunk name a source path gets: "@" and the path with every '/' turned into '\'.
std::string LuaChunkName(const std::string& sourcePath);

/// Compiles Lua source text and dumps the precompiled chunk. False with the compiler's message.
bool CompileLuaChunk(const std::string& source, const std::string& chunkName, ByteVector* chunk,
                     std::string* error);

} // namespace tools
