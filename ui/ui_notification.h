// The notification list: the "new" marks the menus show on resources, recipes, runes, quests,
// map entries and pickups until the player has seen them. One list of 512 {subject, kind}
// entries under a 32-bit reader/writer spin word; any thread. Saved with the game as 16-byte
// entries.
//
//   UINotification_Create();                          // start-up
//   UINotification::Post({runeId, kNotificationRune});
//   if (UINotification_HasKind("Rune")) ...           // a menu's query
//   UINotification_Free();                            // shutdown
#pragma once

#include "core/threads/lock_rank.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int32_t kNotificationCapacity = 512;
constexpr uint32_t kNotificationSaveBytes = 16; // u64 subject, i32 kind, 4 bytes of padding
constexpr int32_t kNotificationKindCount = 6;

enum eNotificationKind : int32_t {
    kNotificationNone = -1,
    kNotificationResource = 0,
    kNotificationRecipe = 1,
    kNotificationRune = 2,
    kNotificationQuest = 3,
    kNotificationMap = 4,
    kNotificationPickup = 5,
};

struct UINotification {
    uint64_t subject;
    int32_t kind;

    /// Appends unless the same {subject, kind} is listed; a full list drops its oldest first.
    static void Post(const UINotification& notification);
    /// Removes the first entry equal to it; nothing when none is.
    static void Clear(const UINotification& notification);
};

/// The reader/writer spin word. Readers add 1 while bits 30 and 31 are clear; a writer sets
/// bit 31, waits for the readers to leave (0x80000000 -> 0xC0000000) and leaves with 0.
/// Waiters pause, and yield once the wait outlasts a short section (busy two-core machines).
class UINotificationLock {
public:
    static constexpr uint32_t kWriterWaiting = 0x80000000u;
    static constexpr uint32_t kWriterHolds = 0xC0000000u;

    /// Inline: every menu query takes it.
    void LockShared() {
        LockRank_Acquire(this, LockRank::kUiNotifications, "UINotificationList", false);
        uint32_t word = word_.load(std::memory_order_relaxed);
        if ((word & kWriterHolds) == 0 &&
            word_.compare_exchange_weak(word, word + 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        WaitShared();
    }
    void UnlockShared() {
        LockRank_Release(this, "UINotificationList");
        word_.fetch_sub(1, std::memory_order_release);
    }
    void Lock();
    void Unlock();
    uint32_t Word() const { return word_.load(std::memory_order_relaxed); }

private:
    /// The slow path: pause while a writer holds or waits, yielding once the wait runs long.
    void WaitShared();
    std::atomic<uint32_t> word_{0};
};

/// The 512 entries (subject 0, kind -1), count 0, lock word 0, from the engine heap; false when
/// no memory. Until it exists (and after Free) the operations run on a list without a lock.
bool UINotification_Create();
void UINotification_Free();
bool UINotification_Exists();
int32_t UINotification_Count();
/// Entry i (0 <= i < count) copied under the reader lock; {0, -1} outside.
UINotification UINotification_At(int32_t index);

/// The index of the first kind name equal to `name` ignoring case ("Resource" ... "Pickup").
bool UINotification_KindFromName(const char* name, int32_t* kind);
const char* UINotification_KindName(int32_t kind);
/// Any entry of the named kind (reader lock); false for a name that is no kind.
bool UINotification_HasKind(const char* name);
/// An entry with the same subject and kind (reader lock).
bool UINotification_Has(const UINotification& notification);
/// Removes every entry of the named kind, keeping the others' order (writer lock).
void UINotification_ClearKind(const char* name);
void UINotification_ClearAll();

/// Writes count x 16 bytes (when `capacity` holds them) and answers their number; 0 and
/// nothing written when the buffer is too small.
size_t UINotification_Save(uint8_t* buffer, size_t capacity);
/// Replaces the list by the block's entries, at most 512 (the rest are dropped, logged). A block
/// whose length is no multiple of 16 is ignored (logged): false, the list unchanged.
bool UINotification_Load(const uint8_t* buffer, size_t length);

/// The lock behind the list (tests and benchmarks).
UINotificationLock* UINotification_Lock();
