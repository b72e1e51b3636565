// The subtitle records of the loaded texts and the speaker names of voice-over names. Kept
// apart from the loader so that the voice-over registry builds with the core library alone.
#include "core/text/string_hash.h"
#include "core/threads/critical_section.h"
#include "ui/lams_text.h"
#include "ui/subtitles.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

const SubtitleRecord* g_subtitleRecords = nullptr;
int32_t g_subtitleRecordCount = 0;

/// {code, the code as it stands before "_stem", display name}. The generic rows are fixed; the
/// others are the sample game's characters.
struct VOSpeakerRow {
    const char* code;
    const char* stemCode;
    const char* name;
};
constexpr VOSpeakerRow kVOSpeakers[] = {
    {"str", "str_", "STRANGER"},   {"bd1", "bd1_", "BANDIT 1"}, {"bd2", "bd2_", "BANDIT 2"},
    {"bd3", "bd3_", "BANDIT 3"},   {"spr", "spr_", "SPIRIT"},   {"wnd", "wnd_", "WANDERER"},
    {"apr", "apr_", "APPRENTICE"}, {"smt", "smt_", "SMITH"},    {"hlr", "hlr_", "HEALER"},
    {"fry", "fry_", "FERRYMAN"},   {"hnt", "hnt_", "HUNTRESS"}, {"eldr", "eldr", "ELDER"},
    {"wrdn", "wrdn", "WARDEN"},    {"mrc", "mrc_", "MERCHANT"}, {"sch", "sch_", "SCHOLAR"},
    {"ser", "ser_", "SEER"},       {"cpt", "cpt_", "CAPTAIN"},  {"shp", "shp_", "SHEPHERD"},
    {"trv", "trv_", "TRAVELLER"},  {"wch", "wch_", "WATCHMAN"},
};
static_assert(std::size(kVOSpeakers) == 20);

/// The exception rules on particular voice-over names: whole names, and 18-character prefixes
/// (the first kind also reading the three-letter code at character 22).
enum class eVOException : uint8_t { kExact, kPrefixWithCode, kPrefix };
struct VOExceptionRule {
    eVOException kind;
    const char* pattern;
    const char* code;
    const char* name;
};
constexpr size_t kVOExceptionPrefixChars = 18;
constexpr size_t kVOExceptionCodeAt = 22;
constexpr VOExceptionRule kVOExceptions[] = {
    {eVOException::kExact, "vo_prologue_whisper", nullptr, "MYSTERIOUS VOICE"},
    {eVOException::kExact, "vo_prologue_whisper_stem", nullptr, "STRANGER"},
    {eVOException::kPrefixWithCode, "vo_crowd_market_a_", "m01", "MALE VOICE 1"},
    {eVOException::kPrefixWithCode, "vo_crowd_market_a_", "m02", "MALE VOICE 2"},
    {eVOException::kPrefixWithCode, "vo_crowd_market_a_", "wch", "WATCHMAN"},
    {eVOException::kPrefix, "vo_cellar_listener", nullptr, "HIDDEN MAN"},
};

bool SubtitleRecordBefore(const SubtitleRecord& a, const SubtitleRecord& b) {
    if (a.voHash != b.voHash) return a.voHash < b.voHash;
    return a.start < b.start;
}

} // namespace

void Subtitle_SortRecords(SubtitleRecord* records, int32_t count) {
    if (records != nullptr && count > 1) std::sort(records, records + count, &SubtitleRecordBefore);
}

void Subtitle_PublishRecords(const SubtitleRecord* records, int32_t count) {
    ScopedCriticalSection hold(Subtitle_Lock());
    g_subtitleRecords = count > 0 ? records : nullptr;
    g_subtitleRecordCount = count > 0 && records != nullptr ? count : 0;
}

int32_t Subtitle_FindRecord(const char* voName, int32_t afterIndex) {
    if (g_subtitleRecordCount == 0 || voName == nullptr) return -1;
    const uint32_t hash = StringHash32NoCase(voName);
    if (afterIndex >= 0) {
        const int32_t next = afterIndex + 1;
        return next < g_subtitleRecordCount && g_subtitleRecords[next].voHash == hash ? next : -1;
    }
    const SubtitleRecord* end = g_subtitleRecords + g_subtitleRecordCount;
    const SubtitleRecord* at = std::lower_bound(
        g_subtitleRecords, end, hash, [](const SubtitleRecord& r, uint32_t h) { return r.voHash < h; });
    return at != end && at->voHash == hash ? static_cast<int32_t>(at - g_subtitleRecords) : -1;
}

bool Subtitle_Record(int32_t index, SubtitleRecord* out) {
    if (index < 0 || index >= g_subtitleRecordCount) return false;
    *out = g_subtitleRecords[index];
    return true;
}

const char* Subtitle_SpeakerException(const char* voName) {
    if (voName == nullptr) return nullptr;
    for (const VOExceptionRule& rule : kVOExceptions) {
        switch (rule.kind) {
        case eVOException::kExact:
            if (std::strcmp(voName, rule.pattern) == 0) return rule.name;
            break;
        case eVOException::kPrefixWithCode:
            if (std::strncmp(voName, rule.pattern, kVOExceptionPrefixChars) == 0 &&
                strnlen(voName, kVOExceptionCodeAt + 3) == kVOExceptionCodeAt + 3 &&
                std::strncmp(voName + kVOExceptionCodeAt, rule.code, 3) == 0)
                return rule.name;
            break;
        case eVOException::kPrefix:
            if (std::strncmp(voName, rule.pattern, kVOExceptionPrefixChars) == 0) return rule.name;
            break;
        }
    }
    return nullptr;
}

const char* Subtitle_SpeakerFromSuffix(const char* voName) {
    if (voName == nullptr) return nullptr;
    const char* last = std::strrchr(voName, '_');
    if (last == nullptr) return nullptr;
    const char* suffix = last + 1;
    // The compares stop at a terminator: a two-letter suffix never reads past its end.
    if (std::strlen(suffix) >= 2 && std::strcmp(suffix, "stem") != 0) {
        for (const VOSpeakerRow& row : kVOSpeakers)
            if (std::strncmp(suffix, row.code, 4) == 0) return row.name;
        return nullptr;
    }
    if (last == voName) return nullptr;
    const char* segment = last;
    while (segment > voName && segment[-1] != '_') --segment;
    for (const VOSpeakerRow& row : kVOSpeakers)
        if (std::strncmp(segment, row.stemCode, 4) == 0) return row.name;
    return nullptr;
}

const char* Subtitle_SpeakerFromVOName(const char* voName) {
    const char* name = Subtitle_SpeakerException(voName);
    return name != nullptr ? name : Subtitle_SpeakerFromSuffix(voName);
}
