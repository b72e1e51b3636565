// The subtitle records of the loaded texts and the speaker names of voice-over names. Kept
// apart from the loader so that the voice-over registry builds with the core library alone.
#include "core/text/string_hash.h"
#include "core/threads/critical_section.h"
#include "ui/lams_text.h"
#include "ui/subtitles.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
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

/// Up to eight bytes of a name, zero from its terminator on.
constexpr uint64_t PackPrefix(const char* name) {
    uint64_t packed = 0;
    for (int i = 0; i < 8 && name[i] != '\0'; ++i) packed |= uint64_t(uint8_t(name[i])) << (8 * i);
    return packed;
}

uint64_t SubtitleRecordKey(const SubtitleRecord& r) {
    return uint64_t(r.voHash) << 32 | r.start;
}

/// Up to four bytes of a name, zero after its terminator: two packed names are equal exactly
/// when a 4-byte strncmp of them is 0, and nothing past a terminator is read.
constexpr uint32_t PackCode(const char* name) {
    uint32_t packed = 0;
    for (int i = 0; i < 4 && name[i] != '\0'; ++i) packed |= uint32_t(uint8_t(name[i])) << (8 * i);
    return packed;
}
struct VOSpeakerCodes {
    uint32_t code[std::size(kVOSpeakers)];
    uint32_t stemCode[std::size(kVOSpeakers)];
};
constexpr VOSpeakerCodes kVOSpeakerCodes = [] {
    VOSpeakerCodes codes{};
    for (size_t i = 0; i < std::size(kVOSpeakers); ++i) {
        codes.code[i] = PackCode(kVOSpeakers[i].code);
        codes.stemCode[i] = PackCode(kVOSpeakers[i].stemCode);
    }
    return codes;
}();

/// The speaker row of a code, -1 for none.
int SpeakerRowOfCode(const uint32_t (&codes)[std::size(kVOSpeakers)], const char* name) {
    const uint32_t packed = PackCode(name);
    for (size_t i = 0; i < std::size(kVOSpeakers); ++i)
        if (codes[i] == packed) return static_cast<int>(i);
    return -1;
}

// The loader hashes the speaker name of every subtitle record: the table names' hashes are
// constants.
constexpr auto kVOSpeakerNameHashes = [] {
    std::array<uint32_t, std::size(kVOSpeakers)> hashes{};
    for (size_t i = 0; i < hashes.size(); ++i) hashes[i] = StringHash32NoCase(kVOSpeakers[i].name);
    return hashes;
}();
constexpr auto kVOExceptionNameHashes = [] {
    std::array<uint32_t, std::size(kVOExceptions)> hashes{};
    for (size_t i = 0; i < hashes.size(); ++i) hashes[i] = StringHash32NoCase(kVOExceptions[i].name);
    return hashes;
}();

/// The exception rule that names the speaker, -1 for none.
int ExceptionRow(const char* voName) {
    // Every pattern is longer than eight characters: their first eight, packed, turn most names
    // away without a string compare.
    static constexpr auto kFirstEight = [] {
        std::array<uint64_t, std::size(kVOExceptions)> packed{};
        for (size_t i = 0; i < packed.size(); ++i) packed[i] = PackPrefix(kVOExceptions[i].pattern);
        return packed;
    }();
    const uint64_t first = PackPrefix(voName);
    for (size_t i = 0; i < std::size(kVOExceptions); ++i) {
        if (kFirstEight[i] != first) continue;
        const VOExceptionRule& rule = kVOExceptions[i];
        switch (rule.kind) {
        case eVOException::kExact:
            if (std::strcmp(voName, rule.pattern) == 0) return static_cast<int>(i);
            break;
        case eVOException::kPrefixWithCode:
            if (std::strncmp(voName, rule.pattern, kVOExceptionPrefixChars) == 0 &&
                strnlen(voName, kVOExceptionCodeAt + 3) == kVOExceptionCodeAt + 3 &&
                std::strncmp(voName + kVOExceptionCodeAt, rule.code, 3) == 0)
                return static_cast<int>(i);
            break;
        case eVOException::kPrefix:
            if (std::strncmp(voName, rule.pattern, kVOExceptionPrefixChars) == 0) return static_cast<int>(i);
            break;
        }
    }
    return -1;
}
constexpr size_t kVOExceptionShortest = [] {
    size_t shortest = SIZE_MAX;
    for (const VOExceptionRule& rule : kVOExceptions) {
        size_t n = 0;
        while (rule.pattern[n] != '\0') ++n;
        shortest = std::min(shortest, rule.kind == eVOException::kExact ? n : kVOExceptionPrefixChars);
    }
    return shortest;
}();

/// The suffix rule's speaker row over a name of `length` characters, -1 for none.
int SuffixRow(const char* voName, size_t length) {
    const char* last = voName + length;
    while (last > voName && last[-1] != '_') --last;
    if (last == voName) return -1; // no underscore
    --last;
    const char* suffix = last + 1;
    const size_t suffixChars = length - size_t(suffix - voName);
    // The compares stop at a terminator: a two-letter suffix never reads past its end.
    if (suffixChars >= 2 && !(suffixChars == 4 && std::memcmp(suffix, "stem", 4) == 0))
        return SpeakerRowOfCode(kVOSpeakerCodes.code, suffix);
    if (last == voName) return -1;
    const char* segment = last;
    while (segment > voName && segment[-1] != '_') --segment;
    return SpeakerRowOfCode(kVOSpeakerCodes.stemCode, segment);
}

} // namespace

void Subtitle_SortRecords(SubtitleRecord* records, int32_t count) {
    if (records == nullptr || count < 2) return;
    const auto before = [](const SubtitleRecord& a, const SubtitleRecord& b) {
        return SubtitleRecordKey(a) < SubtitleRecordKey(b);
    };
    auto* scratch = count >= 256
                        ? static_cast<SubtitleRecord*>(std::malloc(size_t(count) * sizeof(SubtitleRecord)))
                        : nullptr;
    if (scratch == nullptr) {
        std::sort(records, records + count, before);
        return;
    }
    // A stable radix sort on the voice-over hash, a byte a pass (a table's loads sort
    // thousands of records), then the few runs of one hash by start.
    uint32_t histograms[4][256] = {};
    for (int32_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b) ++histograms[b][(records[i].voHash >> (8 * b)) & 0xFF];
    SubtitleRecord* from = records;
    SubtitleRecord* to = scratch;
    for (int b = 0; b < 4; ++b) {
        uint32_t offsets[256];
        uint32_t sum = 0;
        for (int v = 0; v < 256; ++v) {
            offsets[v] = sum;
            sum += histograms[b][v];
        }
        for (int32_t i = 0; i < count; ++i) to[offsets[(from[i].voHash >> (8 * b)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    std::free(scratch); // four passes: the records are back in their own array
    for (int32_t i = 0; i < count;) {
        int32_t j = i + 1;
        while (j < count && records[j].voHash == records[i].voHash) ++j;
        if (j - i > 1) std::sort(records + i, records + j, before);
        i = j;
    }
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
    const int row = ExceptionRow(voName);
    return row >= 0 ? kVOExceptions[row].name : nullptr;
}

const char* Subtitle_SpeakerFromSuffix(const char* voName) {
    if (voName == nullptr) return nullptr;
    const int row = SuffixRow(voName, std::strlen(voName));
    return row >= 0 ? kVOSpeakers[row].name : nullptr;
}

uint32_t Subtitle_RecordSpeakerHash(const char* voName, size_t voLength, const char* speaker) {
    if (voName == nullptr) return 0;
    // Names shorter than every pattern skip the exception rules.
    if (voLength >= kVOExceptionShortest) {
        const int row = ExceptionRow(voName);
        if (row >= 0) return kVOExceptionNameHashes[row];
    }
    if (speaker != nullptr && speaker[0] != '\0') return StringHash32NoCase(speaker);
    const int row = SuffixRow(voName, voLength);
    return row >= 0 ? kVOSpeakerNameHashes[row] : 0;
}

const char* Subtitle_SpeakerFromVOName(const char* voName) {
    const char* name = Subtitle_SpeakerException(voName);
    return name != nullptr ? name : Subtitle_SpeakerFromSuffix(voName);
}
