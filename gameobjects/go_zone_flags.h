// The zone-callback bit of a game object's state word: a script set a zone handler for the
// object, so the enters and exits of markers in its zones are reported to it.
#pragma once

#include <cstdint>

constexpr uint32_t kGoStateZoneCallbacks = 1u << 2;
