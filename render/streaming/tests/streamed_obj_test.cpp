// The streaming order and the request words.
#include "render/streaming/streamed_obj.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Lets each table row fix what ComparePriority sees: the pin, request frame and priority come
// straight from the constructor, and GetPriority ignores its arguments. GetAge is an unsigned
// difference, so a request frame later than `frame` would give a huge age.
class Obj final : public renStreamedObj {
public:
    Obj(bool pinned, uint32_t requestFrame, float priority) : frame_(requestFrame), priority_(priority) {
        if (pinned) flags |= kStreamedPinned;
    }
    float GetPriority(uint32_t, int32_t) const override { return priority_; }
    uint32_t GetRequestFrame() const override { return frame_; }
    uint32_t GetAge(uint32_t frame) const override { return frame - frame_; }

private:
    uint32_t frame_;
    float priority_;
};

// 0: a first, 1: b first, 2: tie; mode 0 loads, mode 1 chooses a victim (larger limits).
TEST(StreamedObj, ComparePriorityOrdersPinnedThenNearerRecentThenMoreRecent) {
    constexpr uint32_t kNow = 1000;
    struct Case {
        const char* name;
        Obj a;
        Obj b;
        int32_t mode;
        int32_t expected;
    };
    // The rows sit on both sides of the limits. Age 1 is recent in mode 0 and age 2 is old; in
    // mode 1 age 9 is recent and age 10 is old. Between two recent objects a gap of 0.9 (mode 0)
    // or 8 (mode 1) already decides. In the rows with an old object, `a` is the nearer one yet
    // never wins, which shows that distance has stopped counting.
    const Case cases[] = {
        {"both pinned tie", {true, 1, 5}, {true, 999, 1}, 0, 2},
        {"pinned first", {true, 1, 50}, {false, kNow, 1}, 0, 0},
        {"the other pinned", {false, kNow, 1}, {true, 1, 50}, 1, 1},
        {"recent, a nearer", {false, kNow, 1.0f}, {false, kNow - 1, 2.0f}, 0, 0},
        {"recent, b nearer", {false, kNow, 3.0f}, {false, kNow, 2.0f}, 0, 1},
        {"recent, less than 0.9 apart", {false, kNow, 1.0f}, {false, kNow, 1.8f}, 0, 2},
        {"recent, 0.9 apart", {false, kNow, 1.0f}, {false, kNow, 1.9f}, 0, 0},
        {"mode 1: 7 apart ties", {false, kNow - 9, 1.0f}, {false, kNow, 8.0f}, 1, 2},
        {"mode 1: 8 apart", {false, kNow - 9, 1.0f}, {false, kNow, 9.0f}, 1, 0},
        {"one old: the more recent first", {false, kNow - 2, 1.0f}, {false, kNow, 50.0f}, 0, 1},
        {"both old, equal ages tie", {false, kNow - 40, 1.0f}, {false, kNow - 40, 9.0f}, 1, 2},
        {"mode 1 limit 10: 10 frames is old", {false, kNow - 10, 1.0f}, {false, kNow - 3, 50.0f}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(renStreamedObj::ComparePriority(c.a, c.b, c.mode, kNow), c.expected);
    }
}

// Keys order like -v; a later frame outranks any distance, within a frame the nearer wins.
TEST(StreamedObj, RequestWordsOnlyRise) {
    const float values[] = {-1e30f, -2.0f, -0.0f, 0.0f, 0.5f, 1.0f, 1e30f, kStreamPriorityNone};
    for (size_t i = 1; i < std::size(values); ++i) {
        // `values` rises, so the keys may not. Equal keys are accepted because -0.0 and 0.0 are
        // the same distance, and the float comparison below treats them as equal too.
        EXPECT_GE(renStreamPriorityKey(values[i - 1]), renStreamPriorityKey(values[i]));
        EXPECT_EQ(renStreamPriorityValue(renStreamPriorityKey(values[i])), values[i]);
    }
    std::atomic<uint64_t> word{0x800000};
    renStreamRaiseWord(word, renStreamRequestWord(7, 1.0f));
    renStreamRaiseWord(word, renStreamRequestWord(8, 90.0f)); // later and farther
    EXPECT_EQ(word.load(), renStreamRequestWord(8, 90.0f));
    // With 90 held for frame 8, 95 changes nothing and 30 replaces it. The last raise has distance
    // 0 but comes from frame 7, so it loses on its frame.
    renStreamRaiseWord(word, renStreamRequestWord(8, 95.0f)); // a farther viewpoint of frame 8
    renStreamRaiseWord(word, renStreamRequestWord(8, 30.0f));
    renStreamRaiseWord(word, renStreamRequestWord(7, 0.0f));
    EXPECT_EQ(word.load(), renStreamRequestWord(8, 30.0f)) << "the nearer of frame 8 stays";

    // Raised from several threads at once, the word ends at the largest request.
    std::atomic<uint64_t> shared{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared, t] {
            // 7 and 1000 share no factor, so 1000 successive values of i give each remainder once.
            // Every thread therefore asks for distance 0 twice, among farther requests that must
            // not overwrite it.
            for (int i = 0; i < 2000; ++i)
                renStreamRaiseWord(shared,
                                   renStreamRequestWord(5, static_cast<float>((i * 7 + t * 13) % 1000)));
        });
    // The threads hold a reference to `shared`, so they must all end before it is read or
    // destroyed.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(shared.load(), renStreamRequestWord(5, 0.0f));
}

} // namespace
