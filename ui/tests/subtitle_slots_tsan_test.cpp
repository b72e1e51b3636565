// The voice-over slots from two kit threads at once while the frame copies them; the
// ThreadSanitizer run builds this over the core library alone.
#include "core/text/string_hash.h"
#include "ui/lams_text.h"
#include "ui/subtitles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// Both sides spin until go is set, so their registrations overlap each other and the copying loop.
// How many slots are taken mid-run is unpredictable, so the loop checks only the names of taken
// slots; the count waits for both joins.
TEST(SubtitleSlots, TwoThreadsRegisteringAndForgettingLeaveWholeSlots) {
    static SubtitleRecord records[2] = {
        {0, StringHash32NoCase("vo_left"), 0, -1, 1},
        {0, StringHash32NoCase("vo_right"), 0, -1, 2},
    };
    Subtitle_SortRecords(records, 2);
    Subtitle_PublishRecords(records, 2);
    VOSubtitle_ClearSlots();
    static int instances[2][4];
    std::atomic<bool> go{false};
    auto kit = [&](int side) {
        // One side passes the SND_ form. Slots store the voice-over name without it, so names from
        // both sides begin with v and one check serves both.
        const char* name = side == 0 ? "SND_vo_left" : "vo_right";
        while (!go.load()) std::this_thread::yield();
        for (int round = 0; round < 2000; ++round) {
            for (int& instance : instances[side]) VOSubtitle_Register(name, &instance, 1);
            for (int& instance : instances[side]) VOSubtitle_Register(nullptr, &instance, 0);
        }
        // Each round ends with the side's four instances released. This last pass takes them
        // again, so 2 x 4 = 8 slots stay held for the final count.
        for (int& instance : instances[side]) VOSubtitle_Register(name, &instance, 1);
    };
    std::thread left(kit, 0), right(kit, 1);
    go = true;
    VOSubtitleSlot copy[kVOSubtitleSlotCount];
    for (int i = 0; i < 500; ++i) {
        VOSubtitle_CopySlots(copy);
        for (const VOSubtitleSlot& s : copy)
            if (s.instance != nullptr) EXPECT_EQ(s.name[0], 'v') << "a slot is never seen half written";
    }
    left.join();
    right.join();
    VOSubtitle_CopySlots(copy);
    int held = 0;
    for (const VOSubtitleSlot& s : copy) held += s.instance != nullptr ? 1 : 0;
    EXPECT_EQ(held, kVOSubtitleSlotCount) << "all eight end up taken";
    VOSubtitle_ClearSlots();
    Subtitle_PublishRecords(nullptr, 0);
}

} // namespace
