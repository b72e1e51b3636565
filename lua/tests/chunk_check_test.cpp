// The check of precompiled chunks: what the compiler makes passes and runs; damage of every kind
// is refused before Lua's loader sees it.
#include "lua/tests/lua_test_support.h"

#include "lua/clients/lua_chunk_check.h"
#include "lua/fuzz/lua_chunk_sources.h"

#include <cstring>

namespace {

using luatest::TestClient;
using luatest::TestHeap;

tools::ByteVector Compile(const std::string& source) {
    tools::ByteVector chunk;
    std::string error;
    EXPECT_TRUE(tools::CompileLuaChunk(source, "@check.lua", &chunk, &error)) << error;
    return chunk;
}

std::string Refusal(const tools::ByteVector& chunk) {
    const char* reason = nullptr;
    return LuaChunk_Check(chunk.data(), chunk.size(), &reason) ? "" : reason;
}

TEST(LuaChunkCheck, WhatTheCompilerMakesPassesAndRuns) {
    luatest::StartMemory();
    TestHeap heap(16 << 20);
    TestClient client(&heap.heap);
    client.Attach(luatest::AnyContext());
    std::string big = "return {";
    for (int i = 0; i < 270000; ++i) big += std::to_string(i) + ",";
    big += "}"; // more constants than an instruction can name, and more fields than a flush takes
    std::vector<std::string> sources(std::begin(kLuaChunkSources), std::end(kLuaChunkSources));
    sources.push_back(big);
    for (const std::string& source : sources) {
        tools::ByteVector record(kLuaChunkHeaderSize, 0);
        const tools::ByteVector chunk = Compile(source);
        EXPECT_EQ(Refusal(chunk), "") << source.substr(0, 80);
        record.insert(record.end(), chunk.begin(), chunk.end());
        LuaScriptChunk script("check", record.data(), static_cast<int32_t>(record.size()));
        ASSERT_TRUE(LuaLoadChunk(&script, client.state)) << source.substr(0, 80);
        EXPECT_EQ(lua_pcall(client.state, 0, 0, 0), LUA_OK) << lua_tostring(client.state, -1);
        lua_settop(client.state, 0);
    }
}

uint32_t Instruction(uint32_t op, uint32_t a, uint32_t bx) {
    return op | (a << 6) | (bx << 14);
}

uint32_t InstructionABC(uint32_t op, uint32_t a, uint32_t b, uint32_t c) {
    return op | (a << 6) | (c << 14) | (b << 23);
}

TEST(LuaChunkCheck, DamageIsRefusedWithWhatIsWrong) {
    // "local a = 1 return a": LOADK 0 0, RETURN 0 2, RETURN 0 1; one constant; one upvalue (_ENV).
    const tools::ByteVector good = Compile("local a = 1 return a");
    ASSERT_EQ(Refusal(good), "");
    constexpr size_t kCode = 18 + 4 + 4 + 3 + 4;
    auto withInstruction = [&](size_t index, uint32_t instruction) {
        tools::ByteVector bytes = good;
        std::memcpy(bytes.data() + kCode + 4 * index, &instruction, 4);
        return bytes;
    };
    tools::ByteVector varargs = Compile("return ...");
    varargs[18 + 4 + 4 + 1] = 0; // the function's vararg flag
    tools::ByteVector header = good;
    header[8] = 4; // size_t of another build
    tools::ByteVector negative = good;
    negative[kCode - 1] = 0x80; // the code count
    tools::ByteVector names = good;
    std::memcpy(names.data() + names.size() - 13 - 4, "\x02\0\0\0", 4); // two upvalue names, one upvalue
    const uint8_t extraName[] = {2, 0, 0, 0, 0, 0, 0, 0, 'x', 0};
    names.insert(names.end(), std::begin(extraName), std::end(extraName));
    const struct {
        const char* name;
        tools::ByteVector bytes;
        const char* reason;
    } cases[] = {
        {"another build", header, "not a chunk of this Lua library"},
        {"a negative count", negative, "a negative count"},
        {"a constant past the table", withInstruction(0, Instruction(1, 0, 1)), "operand out of range"},
        {"a register past the stack", withInstruction(0, Instruction(1, 2, 0)), "operand out of range"},
        {"a jump past the code", withInstruction(0, Instruction(23, 0, 131071 + 5)), "operand out of range"},
        {"a jump before the code", withInstruction(1, Instruction(23, 0, 131071 - 3)),
         "operand out of range"},
        {"an unknown instruction", withInstruction(0, Instruction(45, 0, 0)), "an unknown instruction"},
        {"code that runs off its end", withInstruction(2, Instruction(0, 0, 0)), "runs past its end"},
        {"a comparison without its jump", withInstruction(0, Instruction(24, 0, 0)), "operand out of range"},
        {"more upvalue names than upvalues", names, "more upvalue names than upvalues"},
        {"a VARARG without varargs", varargs, "takes no varargs"},
        {"a table size past an int", withInstruction(0, InstructionABC(11, 0, 29 << 3, 0)),
         "operand out of range"},
        {"a return of values up to a top nothing set", withInstruction(1, InstructionABC(31, 0, 0, 0)),
         "a stack top that nothing set"},
        {"a vararg's top that nothing takes", withInstruction(0, InstructionABC(38, 0, 0, 0)),
         "the next instruction does not take"},
    };
    for (const auto& c : cases) EXPECT_NE(Refusal(c.bytes).find(c.reason), std::string::npos) << c.name;
    // The table a SETLIST fills must be the one its NEWTABLE made: "local t = {1, 2} return t" is
    // NEWTABLE 0, LOADK 1, LOADK 2, SETLIST 0; the NEWTABLE turned into LOADNIL leaves a nil there.
    tools::ByteVector list = Compile("local t = {1, 2} return t");
    ASSERT_EQ(Refusal(list), "");
    const uint32_t loadNil = InstructionABC(4, 0, 0, 0);
    std::memcpy(list.data() + kCode, &loadNil, 4);
    EXPECT_NE(Refusal(list).find("a SETLIST whose table is not its NEWTABLE's"), std::string::npos);
    // Every truncation of a chunk with a nested function is refused, none read past the bytes.
    const tools::ByteVector nested = Compile("local x = 'v' return function(y) return x .. y end");
    ASSERT_EQ(Refusal(nested), "");
    for (size_t n = 0; n < nested.size(); ++n) {
        const tools::ByteVector cut(nested.begin(), nested.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_NE(Refusal(cut), "") << n;
    }
}

} // namespace
