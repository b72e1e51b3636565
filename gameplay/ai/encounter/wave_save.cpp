/*
 * Packs one package's wave nodes into a bit stream and unpacks them into nodes the host supplies.
 * Writing first collects the nodes that pass the width check, because their count goes ahead of
 * them, then emits each in a fixed bit order that reading repeats. The stream carries no names or
 * lengths, so a change of width or order on one side must be matched on the other, and a node must
 * have the same element count when read as when written.
 */
#include "gameplay/ai/encounter/wave_save.h"

#include "core/system/debug_output.h"
#include "core/system/save_bit_stream.h"

#include <cmath>
#include <cstring>

namespace {

constinit const WaveSaveHost* g_host = nullptr;

// Twelve bits take 0 to 4095. Negative values are refused, since the cast to unsigned would turn
// them into large ones. The shift needs bits below 31.
bool FitsBits(int32_t value, int32_t bits) {
    return value >= 0 && value < (1 << bits);
}

// A node whose fields do not fit their widths would be written cut and read back wrong.
bool NodeFits(const WaveSaveNode& node) {
    if (!FitsBits(node.counter, 7) || !FitsBits(node.entityNumber, 12)) return false;
    // WriteNode indexes the elements without a test of its own, so a node with a count but no
    // array must stop here.
    if (node.elementCount > 0 && node.elements == nullptr) return false;
    for (int32_t e = 0; e < node.elementCount; ++e)
        for (int32_t f = 0; f < 5; ++f)
            if (!FitsBits(node.elements[e].fields[f], kWaveElementFieldBits[f])) return false;
    return true;
}

uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitsFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Maps [0, 1000] to 0..10000, which fits 14 bits: 250.04 becomes 2500 and reads back as 250.0.
// Values outside the range are clamped, so unlike the integer fields they never cause a node to be
// left out.
uint32_t Quantise(float value) {
    float t = value / 1000.0f;
    if (!(t > 0.0f)) t = 0.0f; // NaN too
    if (t > 1.0f) t = 1.0f;
    return static_cast<uint32_t>(std::lround(t * 10000.0f));
}

// The key goes out low byte first. A node takes 117 bits plus 118 for each element, and after the
// first failed write the ok chain attempts no more.
bool WriteNode(SaveBitWriter& out, const WaveSaveNode& node) {
    bool ok = true;
    for (int32_t byte = 0; byte < 8; ++byte)
        ok = ok && out.WriteBits(static_cast<uint32_t>(node.key >> (8 * byte)) & 0xFFu, 8);
    ok = ok && out.WriteBits(static_cast<uint32_t>(node.counter), 7);
    ok = ok && out.WriteBits(node.flagOne ? 1u : 0u, 1) && out.WriteBits(node.flagTwo ? 1u : 0u, 1);
    ok = ok && out.WriteBits(static_cast<uint32_t>(node.entityNumber), 12);
    ok = ok && out.WriteBits(node.field, 32);
    for (int32_t e = 0; ok && e < node.elementCount; ++e) {
        const WaveSaveElement& element = node.elements[e];
        for (int32_t f = 0; f < 5; ++f)
            ok = ok && out.WriteBits(static_cast<uint32_t>(element.fields[f]), kWaveElementFieldBits[f]);
        ok = ok && out.WriteBits(FloatBits(element.rawFloat), 32) && out.WriteBits(element.rawBits, 32);
        ok = ok && out.WriteBits(Quantise(element.quantised), 14) && out.WriteBits(element.flag ? 1u : 0u, 1);
    }
    return ok;
}

} // namespace

void WaveSave_SetHost(const WaveSaveHost* host) {
    g_host = host;
}

bool WaveSave_Write(SaveBitWriter& out, int32_t packageId) {
    if (packageId == 0) return true;
    WaveSaveNode* chosen[kWaveSaveMaxNodes];
    int32_t count = 0;
    const int32_t total = g_host != nullptr ? g_host->nodeCount(packageId, g_host->user) : 0;
    int32_t skipped = 0;
    for (int32_t i = 0; i < total; ++i) {
        WaveSaveNode* node = g_host->nodeAt(packageId, i, g_host->user);
        // 31 is the largest count that 5 bits hold, so further nodes are counted as skipped, not
        // written.
        if (node == nullptr || !NodeFits(*node) || count == kWaveSaveMaxNodes) {
            ++skipped;
            continue;
        }
        chosen[count++] = node;
    }
    if (skipped > 0)
        tb::DebugPrintf(
            "WaveSave_Write: package %d: %d of %d wave nodes not saved (over 31 or past their field "
            "widths)\n",
            packageId, skipped, total);
    if (!out.WriteBits(static_cast<uint32_t>(count), 5)) return false;
    for (int32_t i = 0; i < count; ++i)
        if (!WriteNode(out, *chosen[i])) return false;
    return true;
}

bool WaveSave_Read(SaveBitReader& in, int32_t packageId) {
    if (packageId == 0) return true;
    uint32_t count = 0;
    if (!in.Read(5, &count)) return false;
    for (uint32_t n = 0; n < count; ++n) {
        uint64_t key = 0;
        for (int32_t byte = 0; byte < 8; ++byte) {
            uint32_t value;
            if (!in.Read(8, &value)) return false;
            key |= static_cast<uint64_t>(value) << (8 * byte);
        }
        uint32_t counter, flagOne, flagTwo, entity, field;
        if (!in.Read(7, &counter) || !in.Read(1, &flagOne) || !in.Read(1, &flagTwo) ||
            !in.Read(12, &entity) || !in.Read(32, &field))
            return false;
        WaveSaveNode* node = g_host != nullptr
                                 ? g_host->getNode(packageId, static_cast<int32_t>(entity), key, g_host->user)
                                 : nullptr;
        // The element count comes from the node, so without one there is no telling how many bits
        // to step over, and the rest of the stream cannot be read.
        if (node == nullptr) {
            tb::DebugPrintf("WaveSave_Read: package %d: no wave node for entity %u\n", packageId, entity);
            return false;
        }
        // Nodes are filled as they are read: if the stream runs out later, this node and those
        // before it keep their new values.
        node->field = field;
        node->counter = static_cast<int32_t>(counter);
        node->flagOne = flagOne != 0;
        node->flagTwo = flagTwo != 0;
        for (int32_t e = 0; e < node->elementCount && node->elements != nullptr; ++e) {
            WaveSaveElement& element = node->elements[e];
            uint32_t values[5];
            for (int32_t f = 0; f < 5; ++f)
                if (!in.Read(kWaveElementFieldBits[f], &values[f])) return false;
            uint32_t rawFloat, rawBits, quantised, flag;
            if (!in.Read(32, &rawFloat) || !in.Read(32, &rawBits) || !in.Read(14, &quantised) ||
                !in.Read(1, &flag))
                return false;
            // Assigned only once all the element's bits have arrived, so a short stream never
            // leaves an element half updated.
            for (int32_t f = 0; f < 5; ++f) element.fields[f] = static_cast<int32_t>(values[f]);
            element.rawFloat = BitsFloat(rawFloat);
            element.rawBits = rawBits;
            // 14 bits reach past 10000: a foreign stream still gives a value inside [0, 1000].
            element.quantised = static_cast<float>(quantised > 10000u ? 10000u : quantised) * 0.1f;
            element.flag = flag != 0;
        }
    }
    return true;
}
