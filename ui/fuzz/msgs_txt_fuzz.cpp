// libFuzzer target of the localised-text asset "MSGS_TXT": the loader runs on a writable copy
// of the input (it writes terminators into it), then every loaded message is looked up and its
// lines read, every subtitle record is found again by search, and the death tips are scored
// and selected over the loaded criteria lines. The input's first bytes, as a voice-over name,
// also compare the loader's speaker hash with the speaker rules.
#include "core/text/string_hash.h"
#include "ui/death_tips.h"
#include "ui/lams_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

/// The loader's speaker hash of a name (its length given) against the rules applied by name.
void CheckSpeakerHash(const uint8_t* data, size_t size) {
    char name[80] = {};
    std::memcpy(name, data, std::min(size, sizeof name - 1));
    const size_t length = std::strlen(name);
    const char* exception = Subtitle_SpeakerException(name);
    const char* ruled = Subtitle_SpeakerFromVOName(name);
    if (Subtitle_RecordSpeakerHash(name, length, nullptr) !=
        StringHash32NoCase(ruled != nullptr ? ruled : ""))
        std::abort();
    if (Subtitle_RecordSpeakerHash(name, length, "Smith") !=
        StringHash32NoCase(exception != nullptr ? exception : "Smith"))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckSpeakerHash(data, size);
    std::vector<char> asset(data, data + size);
    if (!Lams_LoadText(asset.data(), asset.size(), nullptr)) return 0;
    const LamsTables& t = Lams_Tables();
    if (t.messageCount > t.messageCapacity) std::abort();
    for (int32_t i = 0; i < t.messageCount; ++i) {
        const MsgTextEntry& e = t.messages[i];
        if (i > 0 && t.messages[i - 1].id > e.id) std::abort(); // sorted for the search
        const char* text = nullptr;
        const uint16_t lines = Lams_LookupTextExact(e.id, &text);
        if (text == nullptr) std::abort();
        for (int32_t line = 0; line <= lines; ++line) {
            const char* at = nullptr;
            if (Lams_GetTextLine(e.id, line, &at) != lines) std::abort();
            if (line < lines && at == nullptr) std::abort();
        }
    }
    for (int32_t i = 0; i < t.subtitleCount; ++i) {
        if (i > 0 && (t.subtitles[i - 1].voHash > t.subtitles[i].voHash)) std::abort();
        (void)Subtitle_FindRecord("vo_a", i);
    }
    (void)Subtitle_FindRecord("vo_a", -1);
    DeathTipQuery q;
    q.text1 = "Bandit";
    q.number = 3;
    int32_t ids[4];
    const int32_t n = DeathTips_Select(ids, 4, q);
    if (n < 0 || n > 4) std::abort();
    int64_t seen[4] = {};
    for (int32_t i = 0; i < n; ++i) seen[i] = ids[i];
    DeathTips_MarkSeen(seen, n, 16);
    Lams_UnloadTextTable();
    return 0;
}
