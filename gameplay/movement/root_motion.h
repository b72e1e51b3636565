// Root-motion channels of a clip: the named float channels that give the change of the root over
// the clip (variant 0) or the partner joint of a synchronised move (variant 1), read from the
// animation set's float-channel table. Any thread (the names are made once, thread-safely).
//
//   ms::FloatChannelTable table{entries, count};
//   if (ms::HasRootMotionChannels(clip.channelGroup, &table, 0))
//       ms::ReadRootMotionDelta(&delta, clip.channelGroup, &table, 0);
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

namespace ms {

/// One 20-byte entry: the channel's 32-bit name hash and its four values.
struct FloatChannelEntry {
    uint32_t nameHash;
    float values[4];
};
static_assert(sizeof(FloatChannelEntry) == 20);

/// An animation set's table (entries null when the set has none).
struct FloatChannelTable {
    const FloatChannelEntry* entries = nullptr;
    uint32_t count = 0;
};

/// A clip's channel group word: the first entry in the low 24 bits, the count in the top 8.
constexpr uint32_t ChannelGroup_First(uint32_t group) {
    return group & 0xFFFFFFu;
}
constexpr uint32_t ChannelGroup_Count(uint32_t group) {
    return group >> 24;
}

/// The variant's three name hashes (translation, rotation x/y/z, rotation w); false and zeros for
/// a variant other than 0 and 1.
bool GetRootMotionChannelNames(int32_t variant, uint32_t* translation, uint32_t* rotation,
                               uint32_t* rotationW);
/// All three channels of the variant among the clip's entries. A group reaching past the table
/// counts only the entries inside it.
bool HasRootMotionChannels(uint32_t group, const FloatChannelTable* table, int32_t variant);
/// The delta transform from the translation (w = 1) and the rotation quaternion (x, y, z from
/// the rotation channel, w from the rotation-w channel); the identity when a channel is missing.
Mat44* ReadRootMotionDelta(Mat44* out, uint32_t group, const FloatChannelTable* table, int32_t variant);

} // namespace ms
