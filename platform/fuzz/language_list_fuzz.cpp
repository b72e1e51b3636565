// libFuzzer target of the language list's reader: each input is the text of a list file, in a
// buffer of exactly its length, parsed and chosen from as a start-up does.
#include "core/system/debug_output.h"
#include "platform/language/language_list.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Quiet(const char*) {}

volatile int32_t g_sink;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet), true);
    (void)ready;
    std::vector<char> text(data, data + size);
    LanguageList_Reset();
    LanguageList_LoadText(text.data(), text.size());
    int32_t sum = Language_GetText() + Language_GetSpeech();
    for (int32_t i = 0; i < LanguageList_TextCount(); ++i) {
        const int32_t id = LanguageList_TextAt(i);
        sum += static_cast<int32_t>(std::strlen(Language_GetTextName(id)) + LanguageList_SpeechOfText(id));
    }
    sum += static_cast<int32_t>(std::strlen(Language_GetTextCode()) + std::strlen(Language_GetSpeechName()));
    g_sink = sum;
    return 0;
}
