/*
 * Builds a small font asset byte by byte and brings up threads, memory and the text system around
 * it. The start-up runs once per process and loads the bytes the builder returns. The builder
 * keeps no state, so a target can call it again to reload the same font.
 */
#include "ui/fuzz/text_fuzz_font.h"

#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/threads/thread.h"
#include "core/threads/thread_init.h"
#include "ui/text_font.h"
#include "ui/text_object.h"

#include <cstring>

namespace {

// Stores the low byte first, whatever the host's byte order; the caller must keep at + 1 inside
// the vector.
void Put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

int g_texture = 0;

} // namespace

std::vector<uint8_t> TextFuzz_FontBytes() {
    const uint16_t first = 0x20, last = 0x7E;
    const uint16_t count = last - first + 1;
    // Header, 95 glyph records and three 4-byte pairs: 90 + 2280 + 12 = 2382 bytes, zeroed so that
    // unwritten fields read as 0.
    std::vector<uint8_t> bytes(90 + 24u * count + 4 * 3, 0);
    std::memcpy(bytes.data() + 4, "FuzzSans", 8);
    Put16(bytes, 72, 256);
    Put16(bytes, 74, 256);
    Put16(bytes, 76, 96);
    Put16(bytes, 78, 32);
    Put16(bytes, 80, count);
    Put16(bytes, 86, 16);
    for (uint16_t i = 0; i < count; ++i) {
        const size_t g = 90 + 24u * i;
        // Sixteen glyphs to a row: 'A' has i = 33, so it gets 128 and 256.
        Put16(bytes, g + 0, static_cast<uint16_t>((i % 16) * 128));
        Put16(bytes, g + 2, static_cast<uint16_t>((i / 16) * 128));
        Put16(bytes, g + 4, 80);
        Put16(bytes, g + 6, 16);
        Put16(bytes, g + 8, 4);
        Put16(bytes, g + 10, 56);
        Put16(bytes, g + 12, first + i == 0x20 ? 32 : 64);
        Put16(bytes, g + 16, static_cast<uint16_t>(first + i));
        if (first + i == 'A') { // A kerns against T, V and W
            Put16(bytes, g + 20, 3);
            Put16(bytes, g + 22, 0);
        }
    }
    const size_t pairs = 90 + 24u * count;
    const uint16_t seconds[3] = {'T', 'V', 'W'};
    for (int k = 0; k < 3; ++k) {
        Put16(bytes, pairs + 4 * k, seconds[k]);
        // The cast keeps the two's complement bits: -8 is stored as F8 FF.
        Put16(bytes, pairs + 4 * k + 2, static_cast<uint16_t>(-8));
    }
    return bytes;
}

void TextFuzz_Start() {
    // The static's initialiser runs on the first call only, so targets can call this for every
    // input.
    static bool started = [] {
        Thread_RegisterMain();
        ThreadInit_Run();
        MemConfig* config = Mem_GetConfig();
        config->root = 96;
        config->surfaces = 4;
        config->streaming = 8;
        config->texture = 16;
        config->frame = 8;
        Mem_Startup();
        TextSystem_Init();
        const std::vector<uint8_t> font = TextFuzz_FontBytes();
        TextFonts_LoadSlot(0, font.data(), font.size(), &g_texture);
        TextFonts_FinishLoad();
        return true;
    }();
    (void)started;
}
