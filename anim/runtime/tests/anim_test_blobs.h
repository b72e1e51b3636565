// Helpers of the runtime tests: builder blobs and a walk over their command blocks.
#pragma once

#include "anim/runtime/clip_format.h"
#include "anim/runtime/command_block.h"
#include "core/system/byte_order.h"
#include "tools/anim_builder.h"

#include <cstdint>
#include <vector>

namespace anim_test {

/// Byte offset of the `nth` command with opcode `op` in the block at `block`; 0 when none.
inline uint64_t FindCommand(const std::vector<uint8_t>& blob, uint64_t block, uint8_t op, int nth = 0) {
    for (uint64_t at = block; at + 2 <= blob.size();) {
        const uint16_t word = LoadLe16(&blob[at]);
        if (CorvelAnim::CommandOpcode(word) == 0) return 0;
        if (CorvelAnim::CommandOpcode(word) == op && nth-- == 0) return at;
        at += 2 + 2 * uint64_t(CorvelAnim::CommandOperandCount(word));
    }
    return 0;
}
/// Operand word k of the command at `command`.
inline uint16_t OperandAt(const std::vector<uint8_t>& blob, uint64_t command, uint32_t k) {
    return LoadLe16(&blob[command + 2 + 2 * k]);
}
inline void SetOperand(std::vector<uint8_t>& blob, uint64_t command, uint32_t k, uint16_t value) {
    StoreLe16(&blob[command + 2 + 2 * k], value);
}

/// MSB-first bit reader.
struct BitReader {
    const uint8_t* bytes;
    uint64_t bit = 0;
    uint64_t Get(uint32_t bits) {
        uint64_t v = 0;
        for (uint32_t i = 0; i < bits; ++i, ++bit) v = v << 1 | ((bytes[bit >> 3] >> (7 - (bit & 7))) & 1);
        return v;
    }
};

} // namespace anim_test
