// libFuzzer target of the save sections' readers: byte 0 picks the reader, the rest is its input.
//   0: the level section (records with their full blocks, packages, values, globals);
//   1: the compact level list (names, soft span headers, soft blocks);
//   2: a loaded save: a u32 main and a u32 progression length, then the main section (behind
//      the format word), the progression and the world-state sections, parsed with the game's
//      codec (blocks the sections parse themselves go to their parsers over doubles, M3, M4,
//      M5, M12, M22, W2 and W3 to the game's readers, every other block to a reader that
//      touches each byte) and, when it parses, applied.
// What readers 0 and 1 accepted is written again, read back and written once more: both agree.
#include "app/flow/save_services.h"
#include "app/streaming/detail/wad_stream_state.h"
#include "app/streaming/level_section.h"
#include "core/system/debug_output.h"
#include "save/save_sections.h"
#include "save/save_stream.h"
#include "testsupport/small_memory.h"
#include "ui/ui_notification.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Quiet(const char*) {}

volatile uint8_t g_sink;

void Touch(const uint8_t* bytes, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) g_sink = g_sink ^ bytes[i];
}

void InstallBlockReaders() {
    SaveSectionServices services{};
    for (SaveBlockHooks& hooks : services.main) hooks.read = &Touch;
    for (SaveBlockHooks& hooks : services.progression) hooks.read = &Touch;
    for (SaveBlockHooks& hooks : services.world) hooks.read = &Touch;
    // The blocks the sections parse themselves, over doubles: the UI request record (M11), the
    // counter table (M17), the thrown weapon (M18), the progress values and names (M19), the
    // banter facts (M21) and the UI notifications (W6, the list's own reader).
    for (int32_t i : {11, 17, 18, 19, 21}) services.main[i].read = nullptr;
    // The game's own readers of the music event (M5), statistics (M12) and story time (M22).
    SaveServices_FillSoundAndDialogueBlocks(&services);
    // The player's state block (M3), pickups (W4) and ridden boat (M16) through their own
    // readers; no player exists here and no boat's package is streamed.
    SaveServices_FillPlayerBlocks(&services);
    // The wallets (M4, W2) and the pickup stages (W3) through their own readers; no economy or
    // pickup database is started here, so only the readers' checks run.
    SaveServices_FillWalletBlocks(&services);
    static uint8_t uiRecord[kUiRequestRecordSize];
    static SaveCounterEntry counters[] = {{3, 0}, {9, 0}, {40, 0}};
    static uint16_t progress[kProgressValueCount];
    services.uiRequestRecord = [] { return uiRecord; };
    services.counterTable = [](uint32_t* count) {
        *count = 3;
        return counters;
    };
    services.setThrownWeaponTarget = [](const uint8_t* reference, uint32_t length) {
        Touch(reference, length);
        return true;
    };
    services.progressValues = [] { return progress; };
    services.progressNameCount = [](int32_t) { return 0u; };
    services.progressAddName = [](int32_t, const char* name, uint32_t length) {
        Touch(reinterpret_cast<const uint8_t*>(name), length);
    };
    services.world[5].read = [](const uint8_t* bytes, uint32_t length) {
        (void)UINotification_Load(bytes, length);
    };
    services.writeLevelSection = &LevelSection_Write;
    services.readLevelSection = &LevelSection_Read;
    services.writeCompactLevels = &LevelSection_WriteCompact;
    services.readCompactLevels = &LevelSection_ReadCompact;
    SaveSections_SetServices(&services);
    SaveGame_SetSectionCodec(&SaveGame_GameCodec());
}

void ParseSave(const uint8_t* data, size_t size) {
    if (size < 8) return;
    uint32_t lengths[2];
    std::memcpy(lengths, data, sizeof lengths);
    data += 8;
    size -= 8;
    SaveStream& stream = SaveData_Stream();
    const size_t main = std::min<size_t>({lengths[0], size, kSaveMainSize - 4});
    const size_t progression = std::min<size_t>({lengths[1], size - main, kSaveProgressionSize});
    const size_t world = std::min<size_t>(size - main - progression, kSaveWorldStateSize);
    const uint32_t format = kSaveFormatWord;
    std::memcpy(stream.main, &format, 4);
    std::memcpy(stream.main + 4, data, main);
    std::memcpy(stream.progression, data + main, progression);
    std::memcpy(stream.worldState, data + main + progression, world);
    stream.counter[0] = static_cast<uint32_t>(main + 4);
    stream.counter[1] = static_cast<uint32_t>(progression);
    stream.counter[2] = static_cast<uint32_t>(world);
    if (SaveGame_ParseLoaded()) MainSection_Apply();
}

void Setup() {
    testsupport::StartSmallMemory();
    if (std::getenv("WYRM_FUZZ_LOG") == nullptr) tb::SetDebugSink(&Quiet);
    if (SaveData_Init() == nullptr) std::abort();
    LevelRecords_InstallSpanWalker();
    if (!UINotification_Create()) std::abort();
    InstallBlockReaders();
}

void Empty() {
    WadStreamState& s = WadStream_State();
    s.levelCount = 0;
    s.rsrcCount = 0;
    SaveSpan_ResetBuffer();
}

int32_t Read(void (*reader)(), const uint8_t* data, size_t size) {
    SaveData_ClearStreamError();
    SaveData_OpenStream(kSaveSectionMain, const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
    reader();
    SaveData_CloseStream();
    return SaveData_Stream().error;
}

std::vector<uint8_t> Write(void (*writer)()) {
    std::vector<uint8_t> out(kSaveMainSize);
    SaveData_ClearStreamError();
    SaveData_OpenStream(kSaveSectionMain, out.data(), static_cast<uint32_t>(out.size()));
    writer();
    out.resize(SaveData_Stream().counter[0]);
    SaveData_CloseStream();
    if (SaveData_Stream().error != kSaveStreamOk) std::abort();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        Setup();
        return true;
    }();
    (void)ready;
    if (size == 0 || size > kSaveMainSize) return 0;
    if (data[0] % 3 == 2) {
        Empty();
        ParseSave(data + 1, size - 1);
        return 0;
    }
    const bool compact = (data[0] % 3) == 1;
    void (*reader)() = compact ? &LevelSection_ReadCompact : &LevelSection_Read;
    void (*writer)() = compact ? &LevelSection_WriteCompact : &LevelSection_Write;
    Empty();
    if (Read(reader, data + 1, size - 1) != kSaveStreamOk) return 0;
    const std::vector<uint8_t> first = Write(writer);
    Empty();
    if (Read(reader, first.data(), first.size()) != kSaveStreamOk) std::abort();
    const std::vector<uint8_t> second = Write(writer);
    if (first != second) std::abort();
    return 0;
}
