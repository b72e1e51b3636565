// The built-in animation drivers: 145 names whose index is the driver id the game-object
// controller answers for. A hash in the table is a built-in driver; any other names a client's
// named driver. The table is constant (the start-up table will own it later); any thread.
#pragma once

#include <cstdint>

constexpr int32_t kAnmBuiltInDriverCount = 145;

/// The names in id order.
extern const char* const* const kAnmBuiltInDriverNames;
/// Their 64-bit upper-case name hashes, in the same order.
extern const uint64_t* const kAnmBuiltInDriverHashes;

/// The id of a built-in driver's hash (searched in id order), -1 for any other hash.
int32_t anmDriver_BuiltInId(uint64_t nameHash);
