// Constants that many modules share: the animation-tag name-id lists that the animation
// client compares state tags against, and the four-lane float constants of the cloth solver,
// the camera blending and the animation code. One definition each for the whole program.
#pragma once

#include "generated/name_ids.h"

#include <bit>
#include <cstdint>

namespace header_constants {

using namespace name_ids;

inline constexpr uint32_t kAnimTagListFirst[3] = {"fxtag"_id32, "notransitiontag"_id32, "ignoreikfxtag"_id32};
inline constexpr uint32_t kAnimTagListSecond[5] = {"notransitiontag"_id32, "ignoreikfxtag"_id32,
                                                   "grab left"_id32, "grab right"_id32, "allow branch"_id32};
inline constexpr uint32_t kAnimTagListThird[1] = {"allow branch"_id32};

static_assert(kAnimTagListFirst[0] == 0x61973C7Cu && kAnimTagListFirst[1] == 0xB88A96A7u &&
              kAnimTagListFirst[2] == 0x671E6C65u);
static_assert(kAnimTagListSecond[2] == 0x6D49038Au && kAnimTagListSecond[3] == 0x17D711B8u &&
              kAnimTagListSecond[4] == 0x6F6BF1A7u && kAnimTagListThird[0] == 0x6F6BF1A7u);
// Case and spacing count.
static_assert("Grab Left"_id32 != "grab left"_id32 && "grab_left"_id32 != "grab left"_id32);

/// A 16-byte vector of four equal floats.
struct alignas(16) FloatLanes4 {
    float lane[4];
};
constexpr FloatLanes4 Splat(float value) {
    return FloatLanes4{{value, value, value, value}};
}

inline constexpr FloatLanes4 kLanesThousand = Splat(1000.0f);
inline constexpr FloatLanes4 kLanesThousandthA = Splat(0.001f);
inline constexpr FloatLanes4 kLanesTenThousandth = Splat(0.0001f); // guards reciprocal estimates
inline constexpr FloatLanes4 kLanesOne = Splat(1.0f);
inline constexpr FloatLanes4 kLanesThousandthB = Splat(0.001f);

static_assert(std::bit_cast<uint32_t>(kLanesThousand.lane[0]) == 0x447A0000u);
static_assert(std::bit_cast<uint32_t>(kLanesThousandthA.lane[3]) == 0x3A83126Fu);
static_assert(std::bit_cast<uint32_t>(kLanesTenThousandth.lane[1]) == 0x38D1B717u);
static_assert(std::bit_cast<uint32_t>(kLanesOne.lane[2]) == 0x3F800000u);
static_assert(std::bit_cast<uint32_t>(kLanesThousandthB.lane[0]) == 0x3A83126Fu);

} // namespace header_constants
