// libFuzzer target of serialized object references (saves, pickles): each input is a record of
// its length, read and, when accepted, written again; nothing may be read past the record, and
// a written record must read back to the same id.
#include "lua/lua_object_ref.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64) return 0;
    auto* record = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size != 0) std::memcpy(record, data, size);
    uint64_t id = 0;
    uint32_t length = 0;
    const bool read = GameObjectId_Deserialize(size == 0 ? nullptr : record, uint32_t(size), &id, &length);
    std::free(record);
    if (!read) return 0;
    if (length > size || length > kObjectRefMaxSize) std::abort();
    // Only spawn-array ids (and none) come back without a package object to find.
    uint8_t again[kObjectRefMaxSize];
    uint32_t againLength = 0;
    if (!GameObjectId_Serialize(id, again, sizeof again, &againLength)) std::abort();
    uint64_t back = ~0ull;
    uint32_t backLength = 0;
    if (!GameObjectId_Deserialize(again, againLength, &back, &backLength) || backLength != againLength) std::abort();
    if ((id >> 17 & 1) != 0 && back != id) std::abort();
    return 0;
}
