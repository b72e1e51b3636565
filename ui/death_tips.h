// Death tips: after the player dies the level scripts ask which tips fit the death. Every tip
// of the loaded texts (a message with a "[[D:...]]" criteria line) is scored against the
// circumstances, the best are taken with a random tie-break from the program-wide RANMAR draws,
// and the tips shown recently are skipped while enough others fit. Main thread.
//
//   DeathTipQuery q{"Bandit", 3};                  // killed by a bandit in area 3
//   int32_t ids[2];
//   int32_t n = DeathTips_Select(ids, 2, q);
//   DeathTips_MarkSeen(scriptArray, n, 20);
#pragma once

#include <cstdint>

constexpr int32_t kDeathTipHistoryCapacity = 128;
constexpr int32_t kDeathTipFieldCount = 8;
constexpr int32_t kDeathTipNumberMax = 99999;

/// What the death was: texts (null or empty: not given), hashes (0: not given).
struct DeathTipQuery {
    const char* text1 = nullptr;
    int32_t number = 0;
    uint64_t hash1 = 0;
    const char* text2 = nullptr;
    uint64_t hash2 = 0;
    const char* text3 = nullptr;
    const char* text4 = nullptr;
};

/// 0 (rejected), else 1, 2 with a matching number range, plus one per matching name field.
int32_t DeathTips_Score(const char* criteriaLine, const DeathTipQuery& query);
/// Up to maxCount message ids of the best tips, best first; how many.
int32_t DeathTips_Select(int32_t* outIds, int32_t maxCount, const DeathTipQuery& query);
/// Records shown tips: `ids` is a script array of 8-byte elements, the id in the first four
/// bytes. A negative count is refused (logged); at most 128 ids are taken, at most
/// min(limit, 128) are kept, the oldest going first.
void DeathTips_MarkSeen(const void* ids, int32_t count, int32_t limit);

int32_t DeathTips_HistoryCount();
int32_t DeathTips_HistoryAt(int32_t index);
void DeathTips_ClearHistory();
