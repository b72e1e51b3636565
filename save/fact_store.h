// The story fact store banter runs on: the facts in force, new facts and increments queued by
// scripts and game code, the per-frame upkeep that expires, merges and adds them, and the gate
// that wipes a fixed set of story facts when a loaded save lies before the point they claim.
// Queueing may come from any thread (an atomic count); everything else is main thread.
//
//   FactStore_QueueFact({StringHash64NoCase("MetTheSmith"), FactValue_Symbol("true"), kFactPermanent});
//   FactStore_Tick(frameSeconds); // once a frame, from the banter server's update
//   if (FactStore_IsTrue(StringHash64NoCase("MetTheSmith"))) ...
#pragma once

#include "save/fact_list.h"

#include <cstdint>

constexpr uint32_t kFactStoreCapacity = 400;
/// The facts lines ask to remember in one update, and the numeric additions.
constexpr uint32_t kPendingFactCapacity = 20;
constexpr uint32_t kPendingIncrementCapacity = 10;
/// The number that marks two queued values of one fact that disagree.
constexpr int32_t kFactConflictNumber = -666;

/// The remembered facts (the banter memory).
criteria_resolution::BanterFactList& FactStore_GetList();
/// The facts waiting for the next tick.
criteria_resolution::BanterFactList& FactStore_PendingList();
/// Appends to the pending facts from any thread; past the capacity the fact is dropped.
void FactStore_QueueFact(const criteria_resolution::Fact& fact);
/// Queues an increment; `lifetimeGiven` false keeps the fact's lifetime (a new fact: permanent).
/// Past the capacity it is dropped.
void FactStore_QueueIncrement(uint64_t name, float amount, double lifetime, bool lifetimeGiven);
uint32_t FactStore_PendingCount();
/// One pending entry per name survives, the latest; disagreeing values become the conflict
/// word of the latest value's kind. Answers the pending count.
uint32_t FactStore_MergePending();
/// The first remembered fact of the name is overwritten by the last one.
void BanterMemory_RemoveByName(uint64_t name);

/// The per-frame upkeep (the banter update's memory step, BanterMemory_Update): lifetimes
/// count down (removing what ran out and, after a clear request, what lived until it),
/// increments merge, duplicates among the new facts merge, then the new facts are added.
void FactStore_Tick(float seconds);
void FactStore_RequestClear();
void FactStore_MergeIncrements();
bool FactStore_IsTrue(uint64_t name);
bool FactStore_IsNonZero(uint64_t name);

/// The first story check whose fact holds and whose limit takes the cinematic number.
bool StoryProgress_IsBehind(int32_t cineNumber);
/// Removes the facts of the story reset table.
void StoryFacts_Reset();

/// Tests: an empty store.
void FactStore_Reset();

// The story content: the checks and the reset names (story_facts.cpp).
enum class eStoryTest : uint8_t { kTrue, kNonZero };
struct StoryProgressCheck {
    const char* fact;
    eStoryTest test;
    int32_t below; // the check takes numbers below this (the last: at most this)
};
constexpr int32_t kStoryProgressCheckCount = 30;
constexpr int32_t kStoryFactResetRows = 22;
constexpr int32_t kStoryFactResetColumns = 5;
extern const StoryProgressCheck kStoryProgressChecks[kStoryProgressCheckCount];
extern const char* const kStoryFactResetTable[kStoryFactResetRows][kStoryFactResetColumns];
