// Identifiers come from packages: any 16 bytes, the all-zero one and hash collisions included.
// Byte 0 sizes the map (1..64 buckets); then each 17-byte step inserts, finds or removes one
// identifier, and every answer is checked against a plain map of the same operations.
#include "render/ren/scene/ren_id_map.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

namespace {

using Key = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;

void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    ClientIdMap map(1u + data[0] % 64u);
    std::map<Key, void*> model;
    static uint8_t clients[256];
    for (size_t at = 1; at + 17 <= size; at += 17) {
        const uint8_t op = data[at];
        Guid id;
        std::memcpy(&id, data + at + 1, sizeof id);
        // Few distinct identifiers, so that finds and removals meet entries.
        if ((op & 0x80) != 0) id.w1 = id.w2 = id.w3 = 0;
        const Key key{id.w0, id.w1, id.w2, id.w3};
        void* client = &clients[op];
        switch (op % 3) {
        case 0: {
            const bool registered = ClientIdMap_Register(&map, id, client);
            const bool present = model.count(key) != 0;
            Check(!(registered && present));
            if (registered) model[key] = client;
            // Refused only when present or full.
            Check(registered || present || model.size() == map.Capacity());
            break;
        }
        case 1: {
            auto it = model.find(key);
            Check(map.Find(id) == (it == model.end() ? nullptr : it->second));
            break;
        }
        default:
            Check(map.Remove(id) == (model.erase(key) != 0));
            break;
        }
        Check(map.Count() == model.size());
    }
    for (const auto& [key, client] : model)
        Check(map.Find(Guid{std::get<0>(key), std::get<1>(key), std::get<2>(key), std::get<3>(key)}) ==
              client);
    return 0;
}
