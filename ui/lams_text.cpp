#include "ui/lams_text.h"

#include "core/math/detail/cpu_variants.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "platform/input/hw_pad.h"
#include "platform/input/pad_list.h"
#include "resources/wad_context.h"
#include "ui/subtitles.h"
#include "ui/text_font.h"
#include "ui/text_layout.h"
#include "ui/ui_messages.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if WYRM_MATH_CPU_HAS_AVX2
#include <immintrin.h>
#endif
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>

const char kLamsEmptyText[] = "";

namespace lams_scan {

constexpr ptrdiff_t kChunkBytes = 256;

/// The line feeds of 256 bytes, 64 to a mask; false when a terminator lies among them (the
/// masks then say nothing).
WYRM_MATH_CPU_BASELINE bool FeedsOfChunk(const char* p, uint64_t (&feeds)[4]) {
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    __m128i least = _mm_set1_epi8(-1);
    for (int b = 0; b < 4; ++b) {
        uint64_t mask = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64 * b + 16 * i));
            mask |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)))) << (16 * i);
            least = _mm_min_epu8(least, bytes);
        }
        feeds[b] = mask;
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(least, _mm_setzero_si128())) == 0;
#else
    (void)p;
    (void)feeds;
    return false;
#endif
}

#if WYRM_MATH_CPU_HAS_AVX2
WYRM_MATH_CPU_AVX2 bool FeedsOfChunk(const char* p, uint64_t (&feeds)[4]) {
    const __m256i feed = _mm256_set1_epi8('\n');
    __m256i least = _mm256_set1_epi8(-1);
    for (int b = 0; b < 4; ++b) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64 * b));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64 * b + 32));
        feeds[b] = uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, feed)))) |
                   uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, feed)))) << 32;
        least = _mm256_min_epu8(least, _mm256_min_epu8(low, high));
    }
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(least, _mm256_setzero_si256())) == 0;
}
#endif

} // namespace lams_scan

namespace {

LamsTables g_lams;
uint32_t g_lamsGeneration = 0;
char g_lamsLine[kLamsLineBytes];

// Applied in this order, each pair to the id as the pairs before it left it (18034 is there
// twice; only its first pair can apply).
constexpr int32_t kLamsKeyboardPairs[kLamsSubstitutionCount][2] = {
    {11985, 45029}, {11987, 45030}, {13954, 45031}, {17278, 45033}, {17280, 45032}, {37369, 45034},
    {18043, 45038}, {18025, 45039}, {18034, 45040}, {18034, 45041}, {18057, 45042}, {18173, 45043},
    {20396, 45044}, {40931, 45044}, {18122, 45009}, {44734, 45045}, {21407, 45047}, {39539, 45048},
    {40930, 45049}, {45119, 45120}, {40929, 45050}, {24790, 45051}, {44566, 45089}, {44567, 45090},
    {44181, 45121}, {40079, 45122}, {40852, 45127}, {40853, 45129}, {40858, 45133}, {40860, 45128},
    {44309, 45137}, {44310, 45136}, {44289, 45138}, {44290, 45139}, {44291, 45140}, {44509, 45141},
    {44294, 45142}, {44296, 45143}, {44306, 45144}, {44315, 45145}, {44322, 45146},
};

constexpr int32_t LamsChainFrom(int32_t id) {
    for (const auto& pair : kLamsKeyboardPairs)
        if (id == pair[0]) id = pair[1];
    return id;
}

// The chain's result for every id it changes, sorted by id: one search instead of 41 tests.
struct LamsResolved {
    int32_t from;
    int32_t to;
};
constexpr auto kLamsResolved = [] {
    std::array<LamsResolved, kLamsSubstitutionCount> table{};
    for (int32_t i = 0; i < kLamsSubstitutionCount; ++i)
        table[i] = LamsResolved{kLamsKeyboardPairs[i][0], LamsChainFrom(kLamsKeyboardPairs[i][0])};
    for (int32_t i = 1; i < kLamsSubstitutionCount; ++i)
        for (int32_t j = i; j > 0 && table[j - 1].from > table[j].from; --j) {
            const LamsResolved t = table[j];
            table[j] = table[j - 1];
            table[j - 1] = t;
        }
    return table;
}();
constexpr int32_t kLamsResolvedLow = kLamsResolved.front().from;
constexpr int32_t kLamsResolvedHigh = kLamsResolved.back().from;
static_assert(LamsChainFrom(18034) == 45040);

void* LamsAllocate(HeapZone* heap, size_t bytes) {
    if (bytes > UINT32_MAX) return nullptr;
    if (heap == nullptr) return std::malloc(bytes);
    return Mem_HeapAlloc(heap, static_cast<uint32_t>(bytes), 8);
}

void LamsRelease(HeapZone* heap, void* block) {
    if (block == nullptr) return;
    if (heap == nullptr)
        std::free(block);
    else
        Mem_HeapFree(heap, block);
}

void LamsFreeTables() {
    Subtitle_PublishRecords(nullptr, 0);
    LamsRelease(g_lams.tableHeap, g_lams.messages);
    LamsRelease(g_lams.tableHeap, g_lams.subtitles);
    LamsRelease(g_lams.tableHeap, g_lams.tips);
    g_lams = LamsTables{};
    Text_SetReservedAreas(nullptr, 0);
}

/// The digits at the front of eight bytes (the first in the lowest byte), as a number; `*count`
/// their count, 8 when every byte is one.
inline uint32_t LamsLeadingDigits(uint64_t bytes, uint32_t* count) {
    // A byte is a digit when its high half is 3 and adding 6 leaves it 3. A carry out of a byte
    // changes only bytes after the first that is no digit.
    const uint64_t high = 0xF0F0F0F0F0F0F0F0u;
    const uint64_t threes = 0x3030303030303030u;
    const uint64_t other = ((bytes & high) ^ threes) | (((bytes + 0x0606060606060606u) & high) ^ threes);
    const uint32_t digits = other == 0 ? 8 : static_cast<uint32_t>(__builtin_ctzll(other)) / 8;
    *count = digits;
    if (digits == 0 || digits == 8) return 0;
    // The digits to the top bytes, zeros before them; then pairs, fours and eights joined.
    uint64_t v = ((bytes - threes) & 0x0F0F0F0F0F0F0F0Fu) << (8 * (8 - digits));
    v = (v * 2561) >> 8 & 0x00FF00FF00FF00FFu;
    v = (v * 6553601) >> 16 & 0x0000FFFF0000FFFFu;
    return static_cast<uint32_t>((v * 42949672960001u) >> 32);
}

/// An unsigned decimal number before `end` (saturated at UINT32_MAX); false without a digit.
/// Bytes up to `limit` may be read.
bool LamsUnsigned(const char*& p, const char* end, const char* limit, uint32_t* out) {
    const char* q = p;
    // Up to seven digits (the header's numbers and times) in one step.
    if (limit - q >= 8) {
        uint64_t bytes = 0;
        std::memcpy(&bytes, q, 8);
        uint32_t digits = 0;
        const uint32_t value = LamsLeadingDigits(bytes, &digits);
        if (digits < 8 && q + digits <= end) {
            if (digits == 0) return false;
            *out = value;
            p = q + digits;
            return true;
        }
    }
    uint64_t value = 0;
    while (q < end && *q >= '0' && *q <= '9') {
        value = std::min<uint64_t>(value * 10 + uint64_t(*q - '0'), UINT32_MAX);
        ++q;
    }
    if (q == p) return false;
    *out = static_cast<uint32_t>(value);
    p = q;
    return true;
}

/// Digits then a space or line feed; false (nothing consumed) otherwise.
bool LamsHeaderNumber(const char*& p, const char* end, uint64_t* out) {
    const char* q = p;
    uint32_t value = 0;
    if (!LamsUnsigned(q, end, end, &value) || q == end || (*q != ' ' && *q != '\n')) return false;
    *out = value;
    p = q + 1;
    return true;
}

/// "*" + a positive id + "*" with the asterisk right after the digits; the line ends at `end`,
/// the text may be read up to `limit`.
bool LamsStartLineId(const char* line, const char* end, const char* limit, int32_t* id) {
    if (line >= end || *line != '*') return false;
    const char* q = line + 1;
    // Ids of up to seven digits (nearly all) in one step, without a loop over the digits.
    if (limit - q >= 8) {
        uint64_t bytes = 0;
        std::memcpy(&bytes, q, 8);
        uint32_t digits = 0;
        const uint32_t value = LamsLeadingDigits(bytes, &digits);
        if (digits < 8 && q + digits < end) {
            if (digits == 0 || q[digits] != '*' || value == 0) return false;
            *id = static_cast<int32_t>(value);
            return true;
        }
    }
    // Ten digits cannot overflow the 64-bit sum; the range is checked once at the end.
    const char* last = q + std::min<ptrdiff_t>(end - q, 11);
    int64_t value = 0;
    while (q < last && *q >= '0' && *q <= '9') value = value * 10 + (*q++ - '0');
    if (q == line + 1 || q - (line + 1) > 10 || q >= end || *q != '*' || value <= 0 || value > INT32_MAX)
        return false;
    *id = static_cast<int32_t>(value);
    return true;
}

bool LamsHeaderLine(const char* line, const char* end) {
    return end - line >= 5 && line[0] == '[' && line[1] == '[' && end[-1] == ']' && end[-2] == ']';
}

/// Up to the next colon, terminated there in place (the header line is cut out of the text)
/// and at 63 characters; false without a colon. `*length` is the field's length as cut (a
/// line holds no terminator before its end).
bool LamsField(char*& p, char* end, char** out, size_t* length) {
    auto* colon = static_cast<char*>(std::memchr(p, ':', size_t(end - p)));
    if (colon == nullptr) return false;
    *colon = '\0';
    *length = size_t(colon - p);
    if (*length > kLamsNameChars) {
        p[kLamsNameChars] = '\0';
        *length = kLamsNameChars;
    }
    *out = p;
    p = colon + 1;
    return true;
}

/// "[[S:speaker:vo:start[-end]]]" between `line` and `end` (the closing brackets included);
/// bytes up to `limit` may be read.
bool LamsSubtitleHeader(char* line, char* end, const char* limit, int32_t id, SubtitleRecord* out) {
    char* p = line + 4;
    char* inner = end - 2;
    char* speaker = nullptr;
    char* vo = nullptr;
    size_t speakerChars = 0;
    size_t voChars = 0;
    if (p > inner || !LamsField(p, inner, &speaker, &speakerChars) || !LamsField(p, inner, &vo, &voChars))
        return false;
    uint32_t start = 0;
    uint32_t finish = UINT32_MAX;
    const char* q = p;
    if (!LamsUnsigned(q, inner, limit, &start)) return false;
    if (q < inner && *q == '-') {
        ++q;
        if (!LamsUnsigned(q, inner, limit, &finish)) return false;
    }
    if (q != inner) return false;
    *out = SubtitleRecord{Subtitle_RecordSpeakerHash(vo, voChars, speaker), StringHash32NoCase(vo), start,
                          static_cast<int32_t>(finish), id};
    return true;
}

struct LamsCounts {
    uint64_t messages, subtitles, tips, unused;
};

bool LamsAllocateTables(const LamsCounts& counts, size_t body, HeapZone* heap) {
    // A message needs at least four bytes ("*1*" and its line feed); so does each record.
    const uint64_t room = body / 4 + 1;
    const uint64_t messages = std::min<uint64_t>(counts.messages, room) + 1;
    const uint64_t subtitles = std::min<uint64_t>(counts.subtitles, room);
    const uint64_t tips = std::min<uint64_t>(counts.tips, room);
    g_lams.tableHeap = heap;
    g_lams.messages = static_cast<MsgTextEntry*>(LamsAllocate(heap, messages * sizeof(MsgTextEntry)));
    if (subtitles > 0)
        g_lams.subtitles =
            static_cast<SubtitleRecord*>(LamsAllocate(heap, subtitles * sizeof(SubtitleRecord)));
    if (tips > 0)
        g_lams.tips = static_cast<DeathTipRecord*>(LamsAllocate(heap, tips * sizeof(DeathTipRecord)));
    if (g_lams.messages == nullptr || (subtitles > 0 && g_lams.subtitles == nullptr) ||
        (tips > 0 && g_lams.tips == nullptr)) {
        tb::DebugPrintf(
            "MSGS_TXT: no room for the tables (%llu messages, %llu subtitles, %llu tips); no texts\n",
            static_cast<unsigned long long>(messages), static_cast<unsigned long long>(subtitles),
            static_cast<unsigned long long>(tips));
        LamsFreeTables();
        return false;
    }
    g_lams.messageCapacity = static_cast<int32_t>(messages);
    return true;
}

/// The line feeds and the terminator of the body, found 64 bytes at a time into a bit mask and
/// handed out a bit at a time, in order: one pass, cheaper than a search per line, lines being
/// short. The walk takes every line feed in turn and writes terminators only where it has
/// already passed. Far from the terminator the masks come four at a time (256-bit compares
/// where the processor has them); the block that holds it is read alone.
struct LamsLineFeeds {
    char* block = nullptr;
    char* next;
    char* bound;
    char* stop; // the terminator once its block is read, else the bound
    uint64_t mask = 0;
    uint64_t ahead[4] = {};
    int32_t aheadCount = 0;
    int32_t aheadTaken = 0;
    bool nearEnd = false;

    LamsLineFeeds(char* begin, char* end) : next(begin), bound(end), stop(end) {}

    void Load() {
        if (aheadTaken == aheadCount && !nearEnd && bound - next >= lams_scan::kChunkBytes) {
            aheadTaken = 0;
            aheadCount = lams_scan::FeedsOfChunk(next, ahead) ? 4 : 0;
            nearEnd = aheadCount == 0;
        }
        if (aheadTaken < aheadCount) {
            block = next;
            next = block + 64;
            mask = ahead[aheadTaken++];
            return;
        }
        LoadOne();
    }

    void LoadOne() {
        block = next;
        const ptrdiff_t n = std::min<ptrdiff_t>(bound - block, 64);
        next = block + n;
        uint64_t feeds = 0;
        uint64_t zeros = 0;
#if defined(__SSE2__)
        if (n == 64) {
            const __m128i feed = _mm_set1_epi8('\n');
            const __m128i zero = _mm_setzero_si128();
            __m128i bytes[4];
            for (int i = 0; i < 4; ++i) {
                bytes[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
                feeds |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes[i], feed)))) << (16 * i);
            }
            // The terminator comes once: one test for the whole block, the exact mask only there.
            const __m128i least =
                _mm_min_epu8(_mm_min_epu8(bytes[0], bytes[1]), _mm_min_epu8(bytes[2], bytes[3]));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(least, zero)) != 0)
                for (int i = 0; i < 4; ++i)
                    zeros |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes[i], zero))))
                             << (16 * i);
        } else
#endif
        {
            for (ptrdiff_t i = 0; i < n; ++i) {
                feeds |= uint64_t(block[i] == '\n') << i;
                zeros |= uint64_t(block[i] == '\0') << i;
            }
        }
        if (zeros != 0) {
            const uint64_t first = zeros & (~zeros + 1);
            stop = block + __builtin_ctzll(zeros);
            feeds &= first - 1; // nothing after the terminator
            next = bound;
        }
        mask = feeds;
    }

    /// The next line feed; the terminator once every feed before it is handed out.
    char* Take() {
        while (mask == 0) {
            if (next >= bound) return stop;
            Load();
        }
        char* at = block + __builtin_ctzll(mask);
        mask &= mask - 1;
        return at;
    }
};

/// A message without lines has the empty text (its pointer would name the next start line).
void LamsCloseEntry(MsgTextEntry* entry) {
    if (entry != nullptr && entry->lineCount == 0) entry->text = kLamsEmptyText;
}

/// Walks the body up to its terminator (there is one before `bound`), which goes to
/// `textEnd`; false when the message ids did not come in ascending order.
bool LamsWalk(char* body, char* bound, int32_t subtitleCap, int32_t tipCap, char** textEnd) {
    MsgTextEntry* entry = nullptr;
    uint32_t lines = 0; // of the open message, written when it closes
    bool messagesFull = false;
    bool ascending = true;
    int32_t lastId = 0;
    LamsLineFeeds feeds(body, bound);
    char* end = bound;
    const auto close = [&entry, &lines] {
        if (entry == nullptr) return;
        entry->lineCount = static_cast<uint16_t>(std::min<uint32_t>(lines, UINT16_MAX));
        LamsCloseEntry(entry);
    };
    // Each pass starts at the beginning of a line. Feeds handed out are still line feeds (the
    // walk writes only where it has passed), so a zero byte there is the terminator.
    for (char* line = body;;) {
        if (*line == '\0') {
            end = line;
            break;
        }
        if (*line != '*') {
            // Text: this line and the ones after it up to one that starts with an asterisk.
            char* feed = feeds.Take();
            for (;;) {
                ++lines;
                if (*feed == '\0' || feed[1] == '\0') break;
                if (feed[1] == '*') break;
                feed = feeds.Take();
            }
            if (*feed == '\0') {
                end = feed;
                break;
            }
            line = feed + 1;
            continue;
        }
        char* lineEnd = feeds.Take();
        int32_t id = 0;
        if (!LamsStartLineId(line, lineEnd, bound, &id)) {
            ++lines;
            if (*lineEnd == '\0') {
                end = lineEnd;
                break;
            }
            line = lineEnd + 1;
            continue;
        }
        char* next = *lineEnd == '\0' ? lineEnd : lineEnd + 1;
        if (line > body && line[-1] == '\n') line[-1] = '\0';
        close();
        entry = nullptr;
        lines = 0;
        if (g_lams.messageCount < g_lams.messageCapacity) {
            if (g_lams.messageCount > 0 && id <= lastId) ascending = false;
            lastId = id;
            entry = &g_lams.messages[g_lams.messageCount++];
            *entry = MsgTextEntry{next, id, 0};
        } else if (!messagesFull) {
            messagesFull = true;
            tb::DebugPrintf("MSGS_TXT: more messages than the header's %d; message %d and later dropped\n",
                            g_lams.messageCapacity - 1, id);
        }
        line = next;
        // A header line can only follow the start line.
        if (*line != '[') continue;
        lineEnd = feeds.Take();
        next = *lineEnd == '\0' ? lineEnd : lineEnd + 1;
        if (!LamsHeaderLine(line, lineEnd)) {
            ++lines;
            line = next;
            continue;
        }
        *lineEnd = '\0';
        if (entry != nullptr) {
            entry->text = next;
            if (std::memcmp(line, "[[D:", 4) == 0 && g_lams.tipCount < tipCap) {
                g_lams.tips[g_lams.tipCount++] = DeathTipRecord{line, entry->id, 0};
            } else if (std::memcmp(line, "[[S:", 4) == 0 && g_lams.subtitleCount < subtitleCap) {
                SubtitleRecord record;
                if (LamsSubtitleHeader(line, lineEnd, bound, entry->id, &record))
                    g_lams.subtitles[g_lams.subtitleCount++] = record;
                else
                    tb::DebugPrintf("MSGS_TXT: message %d has a subtitle line that does not read\n",
                                    entry->id);
            }
        }
        line = next;
    }
    // The last line is terminated like the others.
    if (end > body && end[-1] == '\n') end[-1] = '\0';
    close();
    *textEnd = end;
    return ascending;
}

void LamsSortWhenOutOfOrder() {
    MsgTextEntry* m = g_lams.messages;
    const int32_t n = g_lams.messageCount;
    for (int32_t i = 1; i < n; ++i) {
        if (m[i - 1].id < m[i].id) continue;
        tb::DebugPrintf("MSGS_TXT: message %d follows %d; the table is sorted by id\n", m[i].id, m[i - 1].id);
        break;
    }
    std::stable_sort(m, m + n, [](const MsgTextEntry& a, const MsgTextEntry& b) { return a.id < b.id; });
}

const MsgTextEntry* LamsFind(int32_t id) {
    const MsgTextEntry* base = g_lams.messages;
    size_t n = static_cast<size_t>(g_lams.messageCount);
    if (n == 0) return nullptr;
    // Bisection without a branch on the comparison: the loop's length depends on n alone.
    while (n > 1) {
        const size_t half = n / 2;
        base = base[half].id <= id ? base + half : base;
        n -= half;
    }
    return base->id == id ? base : nullptr;
}

} // namespace

const LamsTables& Lams_Tables() {
    return g_lams;
}

uint32_t Lams_TextGeneration() {
    return g_lamsGeneration;
}

bool Lams_IsTableText(const void* text) {
    const auto* p = static_cast<const char*>(text);
    return p != nullptr && g_lams.textBegin != nullptr && p >= g_lams.textBegin && p <= g_lams.textEnd;
}

bool Lams_LoadText(char* text, size_t bytes, HeapZone* heap) {
    if (g_lams.messages != nullptr) Lams_UnloadTextTable();
    if (text == nullptr || bytes == 0) return false;
    // The text ends at its first terminator, found by the walk; the bound's last byte is one, so
    // that a text without one within the bound ends there.
    char* const bound = text + bytes;
    bound[-1] = '\0';
    char* p = text;
    if (bytes >= 3 && static_cast<uint8_t>(p[0]) == 0xEF && static_cast<uint8_t>(p[1]) == 0xBB &&
        static_cast<uint8_t>(p[2]) == 0xBF)
        p += 3;
    LamsCounts counts{};
    const char* cursor = p;
    // A terminator ends a number as no delimiter does: the header stops at the text's end.
    if (!LamsHeaderNumber(cursor, bound, &counts.messages) ||
        !LamsHeaderNumber(cursor, bound, &counts.subtitles) ||
        !LamsHeaderNumber(cursor, bound, &counts.tips) || !LamsHeaderNumber(cursor, bound, &counts.unused)) {
        tb::DebugPrintf("MSGS_TXT: the header's four numbers do not read; no texts\n");
        return false;
    }
    char* body = text + (cursor - text);
    if (!LamsAllocateTables(counts, size_t(bound - body), heap)) return false;
    const uint64_t room = size_t(bound - body) / 4 + 1;
    char* end = bound;
    if (!LamsWalk(body, bound, static_cast<int32_t>(std::min<uint64_t>(counts.subtitles, room)),
                  static_cast<int32_t>(std::min<uint64_t>(counts.tips, room)), &end))
        LamsSortWhenOutOfOrder();
    Subtitle_SortRecords(g_lams.subtitles, g_lams.subtitleCount);
    Subtitle_PublishRecords(g_lams.subtitles, g_lams.subtitleCount);
    g_lams.textBegin = text;
    g_lams.textEnd = end;
    if (const HeapZone* owner = Mem_FindHeap(text)) {
        g_lams.heapLow = static_cast<uintptr_t>(owner->ownerLow);
        g_lams.heapHigh = static_cast<uintptr_t>(owner->ownerHigh);
    }
    // The layout never takes the tables' own blocks for texts.
    const TextReservedArea areas[3] = {
        {g_lams.messages, g_lams.messages + g_lams.messageCapacity},
        {g_lams.subtitles, g_lams.subtitles + g_lams.subtitleCount},
        {g_lams.tips, g_lams.tips + g_lams.tipCount},
    };
    Text_SetReservedAreas(areas, 3);
    ++g_lamsGeneration;
    return true;
}

bool Lams_LoadTextTable(wadContext* package) {
    size_t bytes = 0;
    void* asset = TextAsset_Find(package, "MSGS_TXT", &bytes);
    if (asset == nullptr) return false;
    if (bytes == 0) {
        tb::DebugPrintf("MSGS_TXT lies outside the language package's data; no texts\n");
        return false;
    }
    // The loader writes terminators into the asset: package data is writable memory.
    return Lams_LoadText(static_cast<char*>(asset), bytes,
                         package != nullptr ? package->scope.heap : nullptr);
}

void Lams_UnloadTextTable() {
    LamsFreeTables();
    // Text objects lay out again with the fonts, which come and go in the same language step.
    ++g_lamsGeneration;
    // What shows texts of the table lets them go.
    UI_ForgetShownTexts();
    Subtitle_RefreshSpeakerNames();
}

int32_t Lams_SubstituteForKeyboard(int32_t id) {
    if (id < kLamsResolvedLow || id > kLamsResolvedHigh) return id;
    const LamsResolved* at = std::lower_bound(kLamsResolved.begin(), kLamsResolved.end(), id,
                                              [](const LamsResolved& r, int32_t v) { return r.from < v; });
    return at != kLamsResolved.end() && at->from == id ? at->to : id;
}

bool Lams_KeyboardAndMouseActive() {
    HwPad* pad = Pads_CurrentPad();
    return pad != nullptr && pad->IsKeyboardAndMouse();
}

uint16_t Lams_LookupTextExact(int32_t id, const char** text) {
    const MsgTextEntry* entry = LamsFind(id);
    if (entry == nullptr) return 0;
    *text = entry->text;
    return entry->lineCount;
}

uint16_t Lams_LookupText(int32_t id, const char** text) {
    if (g_lams.messageCount == 0) return 0;
    if (Lams_KeyboardAndMouseActive()) id = Lams_SubstituteForKeyboard(id);
    return Lams_LookupTextExact(id, text);
}

bool Lams_CopyText(int32_t id, char* out, size_t size) {
    const char* text = id == -1 ? kLamsEmptyText : nullptr;
    if (text == nullptr) (void)Lams_LookupText(id, &text);
    if (text == nullptr || out == nullptr || size == 0) return false;
    const size_t n = strnlen(text, size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
    return true;
}

int32_t Lams_GetTextLine(int32_t id, int32_t lineIndex, const char** line) {
    const char* text = nullptr;
    int32_t count = 0;
    if (id == -1) {
        text = kLamsEmptyText;
        count = 1;
    } else {
        count = Lams_LookupText(id, &text);
        if (count <= 0) return count;
    }
    if (lineIndex < 0 || lineIndex >= count) return count;
    const char* p = text;
    for (int32_t i = 0; i < lineIndex && *p != '\0'; ++i) {
        const char* feed = std::strchr(p, '\n');
        if (feed == nullptr) return count;
        p = feed + 1;
    }
    const char* feed = std::strchr(p, '\n');
    if (feed == nullptr) {
        *line = p; // the last line is terminated in the asset
        return count;
    }
    const size_t n = std::min<size_t>(size_t(feed - p), kLamsLineBytes - 1);
    std::memcpy(g_lamsLine, p, n);
    g_lamsLine[n] = '\0';
    *line = g_lamsLine;
    return count;
}
