// libFuzzer target of the options readers: the input's first 208 bytes are an options record as
// game.sav holds it, the rest the text of settings.ini. The record is decoded and encoded, the
// text read over it, written back, and the written text read again.
#include "core/system/debug_output.h"
#include "platform/options/options_record.h"
#include "platform/options/settings_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void QuietSettings(const char*) {}

volatile uint32_t g_settingsSink;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &QuietSettings), true);
    (void)ready;
    Settings_Reset();
    uint8_t record[kSaveOptionsSize] = {};
    const size_t recordBytes = size < kSaveOptionsSize ? size : kSaveOptionsSize;
    std::memcpy(record, data, recordBytes);
    OptionsLive live;
    Options_Decode(record, &live);
    Options_Encode(live, 1, record);

    std::vector<char> text(data + recordBytes, data + size); // exactly its length
    Settings_ReadText(text.data(), text.size(), record);
    ProfileFile file;
    Profile_Parse(text.data(), text.size(), &file);
    const std::string written = Settings_WriteText(file, record);
    uint8_t again[kSaveOptionsSize];
    std::memcpy(again, record, sizeof again);
    Settings_ReadText(written.data(), written.size(), again);
    Options_Decode(again, &live);
    g_settingsSink = static_cast<uint32_t>(written.size()) + again[optrec::kBrightness];
    return 0;
}
