// libFuzzer target of the pickled blackboards scripts and saves hand back: the first byte picks
// the blackboard's slot count (1 to 16), the rest is unpickled into it. An accepted string keeps
// its entry count and pickles back to a string that unpickles to the same blackboard (the same
// entries: their order follows the slots, which depend on the order of insertion); a refused one
// leaves the blackboard as it was.
#include "lua/api/lua_blackboard.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Board {
    explicit Board(uint64_t capacity) : block(LuaBlackboard_BlockSize(capacity) / 8 + 1) {
        board = LuaBlackboard_Build(block.data(), capacity);
    }
    std::vector<uint64_t> block;
    LuaBlackboard* board;
};

std::vector<uint8_t> Pickle(const BlackboardTable& table) {
    std::vector<uint8_t> out(LuaBlackboard_PickledSize(table));
    if (!LuaBlackboard_Pickle(table, out.data(), out.size())) std::abort();
    return out;
}

// A pickle's entries in a fixed order, to compare two blackboards.
std::vector<std::vector<uint8_t>> Entries(const std::vector<uint8_t>& pickled) {
    std::vector<std::vector<uint8_t>> entries;
    for (size_t at = kLuaBlackboardCountBytes; at + kLuaBlackboardEntryBytes <= pickled.size();
         at += kLuaBlackboardEntryBytes)
        entries.emplace_back(pickled.begin() + at, pickled.begin() + at + kLuaBlackboardEntryBytes);
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint64_t capacity = 1 + data[0] % 16;
    Board first(capacity);
    // A known entry beforehand, so a refusal has something to keep.
    first.board->own.dictionary.Insert(7, BlackboardValue{{1}, 2});
    const std::vector<uint8_t> before = Pickle(first.board->own);
    const char* why = nullptr;
    if (!LuaBlackboard_Unpickle(&first.board->own, data + 1, size - 1, &why)) {
        if (why == nullptr || Pickle(first.board->own) != before) std::abort();
        return 0;
    }
    const std::vector<uint8_t> once = Pickle(first.board->own);
    if (once.size() != size - 1) std::abort();
    Board second(capacity);
    if (!LuaBlackboard_Unpickle(&second.board->own, once.data(), once.size(), &why)) std::abort();
    if (Entries(Pickle(second.board->own)) != Entries(once)) std::abort();
    return 0;
}
