// The RPC run time's UUID generator: random (version 4) UUIDs from the kernel's getrandom.
#pragma once

#include "shim/win32/types.h"

namespace win32 {

using RPC_STATUS = LONG;
constexpr RPC_STATUS RPC_S_OK = 0;
/// The only failure UuidCreate documents for a UUID that could not be made.
constexpr RPC_STATUS RPC_S_UUID_NO_ADDRESS = 1739;

struct UUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(UUID) == 16);

/// A new random UUID with the version-4 and variant bits set. RPC_S_UUID_NO_ADDRESS, and
/// the UUID untouched, when no random bytes could be had. Any thread.
RPC_STATUS UuidCreate(UUID* uuid);

/// Tests: the next UuidCreate takes these 16 bytes instead of random ones (in UUID byte order:
/// Data1, Data2, Data3 as stored little-endian, then Data4), and still sets the version and
/// variant bits. Null makes the next call fail as if the kernel had no random bytes.
void InjectUuidBytes(const uint8_t* bytes);

} // namespace win32
