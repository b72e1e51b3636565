// libFuzzer target of the save sections' readers: byte 0 picks the reader, the rest is the
// section as the main or progression buffer holds it.
//   0: the level section (records with their full blocks, packages, values, globals);
//   1: the compact level list (names, soft span headers, soft blocks).
// What a reader accepted is written again, read back and written once more: both writes agree.
#include "app/streaming/detail/wad_stream_state.h"
#include "app/streaming/level_section.h"
#include "core/system/debug_output.h"
#include "save/save_stream.h"
#include "testsupport/small_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Quiet(const char*) {}

void Setup() {
    testsupport::StartSmallMemory();
    if (std::getenv("WYRM_FUZZ_LOG") == nullptr) tb::SetDebugSink(&Quiet);
    if (SaveData_Init() == nullptr) std::abort();
    LevelRecords_InstallSpanWalker();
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
    const bool compact = (data[0] & 1) != 0;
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
