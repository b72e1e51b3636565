/*
 * Scores tips against the circumstances of a death, picks the best and remembers which were shown.
 * A criteria line is cut into eight fields that point into it; these add to the score, stay
 * neutral or reject the tip. DeathTips_Select writes scores into the loaded tip table and sorts it
 * in place, then reads the history to skip repeats. It never adds to the history itself: the
 * caller reports the shown ids to DeathTips_MarkSeen. The history is file-level state without a
 * lock.
 */
#include "ui/death_tips.h"

#include "core/math/ranmar.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "ui/lams_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

int32_t g_tipHistory[kDeathTipHistoryCapacity];
int32_t g_tipHistoryCount = 0;

struct TipField {
    const char* begin;
    const char* end;
    bool Empty() const { return begin == end; }
};

/// The fields between "[[D:" and the closing "]]"; the eighth runs to the brackets.
void TipSplitFields(const char* line, TipField (&fields)[kDeathTipFieldCount]) {
    // Fields default to empty, so a null line or one without the prefix sets no condition and the
    // tip scores 1.
    for (TipField& f : fields) f = TipField{line, line};
    if (line == nullptr || std::strncmp(line, "[[D:", 4) != 0) return;
    const char* p = line + 4;
    const size_t length = std::strlen(line);
    const char* end =
        length >= 6 && line[length - 1] == ']' && line[length - 2] == ']' ? line + length - 2 : line + length;
    if (p > end) return;
    for (int32_t i = 0; i < kDeathTipFieldCount; ++i) {
        // The last field is not searched for a colon, so it may contain some. "[[D:Bandit:2:5]]"
        // gives "Bandit", "2" and "5"; the other five stay empty.
        const char* stop = end;
        if (i + 1 < kDeathTipFieldCount) {
            const auto* colon = static_cast<const char*>(std::memchr(p, ':', size_t(end - p)));
            if (colon != nullptr) stop = colon;
        }
        fields[i] = TipField{p, stop};
        if (stop == end) break;
        p = stop + 1;
    }
}

// A field has no terminator of its own, so up to 15 characters are copied out for strtol. An empty
// field yields the caller's default.
int32_t TipFieldNumber(const TipField& f, int32_t empty) {
    if (f.Empty()) return empty;
    char digits[16];
    const size_t n = std::min<size_t>(size_t(f.end - f.begin), sizeof digits - 1);
    std::memcpy(digits, f.begin, n);
    digits[n] = '\0';
    return static_cast<int32_t>(std::strtol(digits, nullptr, 10));
}

/// Each comma-separated item (spaces around it trimmed) until `match` says yes.
template <class Match> bool TipAnyItem(const TipField& f, Match&& match) {
    for (const char* p = f.begin; p <= f.end;) {
        const auto* comma = static_cast<const char*>(std::memchr(p, ',', size_t(f.end - p)));
        const char* stop = comma != nullptr ? comma : f.end;
        const char* a = p;
        const char* b = stop;
        while (a < b && *a == ' ') ++a;
        while (b > a && b[-1] == ' ') --b;
        if (b > a && match(a, size_t(b - a))) return true;
        if (comma == nullptr) break;
        p = comma + 1;
    }
    return false;
}

bool TipGiven(const char* text) {
    return text != nullptr && text[0] != '\0';
}

/// 1 on a match, 0 when the field or the argument is not given, -1 on a miss (reject).
int32_t TipTextField(const TipField& f, const char* text) {
    if (f.Empty() || !TipGiven(text)) return 0;
    const size_t length = std::strlen(text);
    // The length test makes this a whole-item match: "Ban" does not hit "Bandit".
    const bool hit = TipAnyItem(
        f, [&](const char* item, size_t n) { return n == length && strncasecmp(item, text, n) == 0; });
    return hit ? 1 : -1;
}

int32_t TipHashField(const TipField& f, uint64_t hash) {
    if (f.Empty() || hash == 0) return 0;
    const bool hit = TipAnyItem(f, [&](const char* item, size_t n) {
        return StringHash64NoCaseN(item, static_cast<int32_t>(std::min<size_t>(n, INT32_MAX))) == hash;
    });
    return hit ? 1 : -1;
}

bool TipInHistory(int32_t id) {
    for (int32_t i = 0; i < g_tipHistoryCount; ++i)
        if (g_tipHistory[i] == id) return true;
    return false;
}

void TipDropOldest(int32_t n) {
    n = std::clamp(n, 0, g_tipHistoryCount);
    if (n == 0) return;
    std::memmove(g_tipHistory, g_tipHistory + n, size_t(g_tipHistoryCount - n) * sizeof g_tipHistory[0]);
    g_tipHistoryCount -= n;
}

} // namespace

int32_t DeathTips_Score(const char* criteriaLine, const DeathTipQuery& q) {
    TipField f[kDeathTipFieldCount];
    TipSplitFields(criteriaLine, f);
    int32_t score = 1;
    // An open bound defaults to 0 or kDeathTipNumberMax. With bounds 2 and 5, number 3 raises the
    // score to 2 and number 6 rejects the tip; without a positive number the range is ignored.
    if (q.number > 0 && (!f[1].Empty() || !f[2].Empty())) {
        if (q.number < TipFieldNumber(f[1], 0) || q.number > TipFieldNumber(f[2], kDeathTipNumberMax))
            return 0;
        score = 2;
    }
    const int32_t results[] = {TipTextField(f[0], q.text1), TipHashField(f[3], q.hash1),
                               TipTextField(f[4], q.text2), TipHashField(f[5], q.hash2),
                               TipTextField(f[6], q.text3), TipTextField(f[7], q.text4)};
    // A single miss rejects the tip however many other fields match. A number in range plus six
    // matches gives the top score, 8.
    for (const int32_t r : results) {
        if (r < 0) return 0;
        score += r;
    }
    return score;
}

int32_t DeathTips_Select(int32_t* outIds, int32_t maxCount, const DeathTipQuery& query) {
    const LamsTables& tables = Lams_Tables();
    DeathTipRecord* tips = tables.tips;
    const int32_t count = tables.tipCount;
    int32_t matching = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t score = DeathTips_Score(tips[i].criteria, query);
        const float r = Ranmar_Uniform();
        // The score sits above the low 16 bits and the draw (0 to 1) within them, so chance
        // decides only between equal scores: score 2 gives 131072 to 196607, score 1 gives 65536
        // to 131071, a rejected tip at most 65535.
        tips[i].score = score * 65536 + static_cast<int32_t>(r * 65535.0f);
        if (score > 0) ++matching;
    }
    if (count > 1)
        std::sort(tips, tips + count,
                  [](const DeathTipRecord& a, const DeathTipRecord& b) { return a.score > b.score; });
    if (matching == 0 || outIds == nullptr) return 0;
    // The history only matters while more than two tips fit.
    const bool skipSeen = matching > 2 && g_tipHistoryCount > 0;
    int32_t written = 0;
    // Rejected tips sort behind the others, so the indexes below matching hold exactly the
    // candidates.
    for (int32_t i = 0; i < matching && written < maxCount; ++i) {
        if (skipSeen && TipInHistory(tips[i].messageId)) continue;
        outIds[written++] = tips[i].messageId;
    }
    return written;
}

void DeathTips_MarkSeen(const void* ids, int32_t count, int32_t limit) {
    if (count < 0 || (count > 0 && ids == nullptr)) {
        tb::DebugPrintf("DeathTips: %d seen tips refused\n", count);
        return;
    }
    count = std::min(count, kDeathTipHistoryCapacity);
    const int32_t cap = std::clamp(limit, 0, kDeathTipHistoryCapacity);
    // Makes room before appending: 18 stored ids, 4 new ones and a limit of 20 drop the 2 oldest.
    if (g_tipHistoryCount + count > cap) TipDropOldest(g_tipHistoryCount + count - cap);
    const auto* bytes = static_cast<const uint8_t*>(ids);
    for (int32_t i = 0; i < count; ++i) {
        if (g_tipHistoryCount == kDeathTipHistoryCapacity) TipDropOldest(1);
        int32_t id = 0;
        std::memcpy(&id, bytes + size_t(i) * 8, sizeof id);
        g_tipHistory[g_tipHistoryCount++] = id;
    }
}

int32_t DeathTips_HistoryCount() {
    return g_tipHistoryCount;
}

int32_t DeathTips_HistoryAt(int32_t index) {
    return index >= 0 && index < g_tipHistoryCount ? g_tipHistory[index] : 0;
}

void DeathTips_ClearHistory() {
    // The ids stay in the array but are out of reach, since readers stop at the count.
    g_tipHistoryCount = 0;
}
