// The world limits reader on arbitrary bytes: the first 56 bytes are the asset's seven
// references, read as offsets into the input (or left as they are: foreign addresses); the
// limits it accepts must be within the worlds' capacities and sizes.
#include "engine/physics/physics_setup.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;

bool HeldByInput(const void* address, uint32_t bytes) {
    const auto* p = static_cast<const uint8_t*>(address);
    return p >= g_data && bytes <= g_size && static_cast<size_t>(p - g_data) <= g_size - bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < physics::kKnmSettingsBytes) return 0;
    std::vector<uint8_t> input(data, data + size);
    g_data = input.data();
    g_size = input.size();
    uint8_t settings[physics::kKnmSettingsBytes];
    for (uint32_t i = 0; i < 7; ++i) {
        uint64_t word;
        std::memcpy(&word, data + 8 * i, sizeof word);
        // Even words are offsets into the input; odd ones stay foreign addresses or null.
        const uint64_t ref = (word & 1) == 0 && (word >> 1) < size
                                 ? reinterpret_cast<uint64_t>(input.data() + (word >> 1))
                             : ((word >> 1) & 0xFF) == 0 ? 0
                                                         : word;
        std::memcpy(settings + 8 * i, &ref, sizeof ref);
    }
    physics::PoolLimits limits[physics::kNumWorlds];
    physics::ReadWorldLimits(settings, &HeldByInput, limits);
    for (uint32_t i = 0; i < physics::kNumWorlds; ++i) {
        const physics::PhysicsWorldParams params = physics::WorldParams(i, limits[i], 1);
        if (params.maxRigidBodies > physics::kMaxWorldCapacity ||
            params.maxJoints > physics::kMaxWorldCapacity ||
            params.maxContacts > physics::kMaxWorldCapacity ||
            params.maxNonContactPairs > physics::kMaxWorldCapacity ||
            physics::getRigidBodyWorldBytes(params) > 0x7FFFFFFF)
            std::abort();
    }
    return 0;
}
