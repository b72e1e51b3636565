// The buffering shared by the 64-byte-block digests: a running bit count (low word first), a
// partial block, and whole blocks handed straight to the compression function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace digest_detail {

/// Appends `length` bytes. `blocks(state, data, count)` compresses `count` whole blocks.
template <class Context, class Blocks>
void AppendBytes(Context* context, const void* data, size_t length, Blocks blocks) {
    // An empty update may come with a null pointer; memcpy must never see one.
    if (length == 0) return;
    const auto* in = static_cast<const uint8_t*>(data);
    size_t used = (context->count[0] >> 3) & 63;
    uint32_t bits = static_cast<uint32_t>(length << 3);
    context->count[0] += bits;
    if (context->count[0] < bits) ++context->count[1];
    context->count[1] += static_cast<uint32_t>(length >> 29);

    if (used != 0) {
        size_t room = 64 - used;
        if (length < room) {
            std::memcpy(context->buffer + used, in, length);
            return;
        }
        std::memcpy(context->buffer + used, in, room);
        blocks(context->state, context->buffer, 1);
        in += room;
        length -= room;
    }
    if (length >= 64) {
        blocks(context->state, in, length / 64);
        in += length & ~size_t{63};
        length &= 63;
    }
    if (length > 0) std::memcpy(context->buffer, in, length);
}

} // namespace digest_detail
