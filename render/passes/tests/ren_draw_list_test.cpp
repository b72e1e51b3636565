/*
 * Exercises the draw list from entry to device: keys are sorted stably, the sorted entries are cut
 * into chunks, each chunk is walked into its own graphics context, and the recorded contexts are
 * executed in order. Most tests build entries by hand and use an entry's user word as a tag, so
 * the log or array a callback fills shows which entry ran, where and in what order. Some tests
 * work on the shared list, pass table, target table and callback registry, and they set these up
 * and empty them again themselves. The last fixture runs recorded commands on a device and reads
 * the depth pixels back.
 */
#include "render/ren/draw/ren_draw_list.h"

#include "core/memory/frame_allocator.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/tests/dx_test_support.h"
#include "render/passes/ren_pass_classes.h"
#include "render/passes/tests/ren_pass_frame_fixture.h"
#include "render/ren/draw/ren_command_builder.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_targets.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Entry = tb::DrawList::Entry;

// The chunk size is the count divided by 16 and rounded up, and the chunk count is the count
// divided by that size, again rounded up. For 17 entries the size is 2, which gives 9 chunks with
// a single entry in the last; for 1000 the size is 63, so 15 full chunks hold 945 and the last
// holds 55.
TEST(RenDrawList, ChunkSizes) {
    struct Case {
        uint32_t count, size, chunks, last;
    };
    const Case cases[] = {{0, 0, 0, 0},  {1, 1, 1, 1},       {16, 1, 16, 1},
                          {17, 2, 9, 1}, {1000, 63, 16, 55}, {65536, 4096, 16, 4096}};
    for (const Case& c : cases) {
        // Starts at a value no case expects, so the empty case proves that the size is written
        // even when there are no chunks.
        uint32_t size = 99;
        const uint32_t chunks = renDrawListChunks(c.count, &size);
        EXPECT_EQ(size, c.size) << c.count;
        EXPECT_EQ(chunks, c.chunks) << c.count;
        // Zero chunks are left out because chunks - 1 would wrap around in unsigned arithmetic.
        if (chunks > 0) EXPECT_EQ(c.count - (chunks - 1) * size, c.last) << c.count;
    }
}

// The user word records the allocation index, so stability is visible.
std::vector<Entry> MakeEntries(uint32_t count, uint32_t distinctKeys, uint32_t seed) {
    // The seed is fixed by the caller, so a failing case repeats exactly.
    std::mt19937_64 random(seed);
    std::vector<Entry> entries(count);
    // The multiplier is odd, so multiplying modulo 2^64 maps different small numbers to different
    // keys. The keys spread over the 64 bits while their number stays at or below distinctKeys.
    for (uint32_t i = 0; i < count; ++i)
        entries[i] = Entry{(random() % distinctKeys) * 0x9E3779B97F4A7C15ull, 2, nullptr, i, nullptr};
    return entries;
}

TEST(RenDrawList, SortIsStableWhateverTheScratch) {
    struct Case {
        uint32_t count, distinct, buffer;
    };
    // Insertion only; the built-in buffer (no scratch, and scratch below it); a half buffer;
    // many equal keys against a small buffer, which forces the rotating merge.
    const Case cases[] = {{31, 4, 0}, {5000, 50, 0}, {5000, 7, 60}, {4097, 3000, 2049}, {20000, 5, 200}};
    for (const Case& c : cases) {
        std::vector<Entry> entries = MakeEntries(c.count, c.distinct, c.count);
        std::vector<Entry> expected = entries;
        // std::stable_sort on the key alone is the reference: entries with equal keys must keep
        // their allocation order.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Entry& a, const Entry& b) { return a.key < b.key; });
        std::vector<Entry> buffer(c.buffer);
        // An empty vector is passed as a null buffer with capacity 0, which the sort has to
        // accept.
        renSortDrawEntries(entries.data(), c.count, buffer.empty() ? nullptr : buffer.data(), c.buffer);
        for (uint32_t i = 0; i < c.count; ++i) {
            // Equal keys show that the order is right; equal user words show that ties were not
            // reordered, which the keys alone cannot reveal.
            ASSERT_EQ(entries[i].key, expected[i].key) << c.count << " at " << i;
            ASSERT_EQ(entries[i].user, expected[i].user) << c.count << " at " << i;
        }
    }
}

// A view's sequence sits above bit 54, so it has ten bits and 1023 is the largest. Within one
// sequence the begin key must sort before the callbacks and the end key after the highest packet
// key, or the sort would move work outside its view.
TEST(RenDrawList, ViewKeysBracketTheirPackets) {
    for (uint32_t sequence : {0u, 1u, 511u, 1022u, 1023u}) {
        const uint64_t begin = renViewBeginKey(sequence);
        const uint64_t end = renViewEndKey(sequence);
        const uint64_t firstCallback = begin + 1;
        const uint64_t deepestPacket = (uint64_t{sequence} << 54) + kRenKeyInView + ((uint64_t{1} << 52) - 2);
        EXPECT_LT(begin, firstCallback);
        EXPECT_LT(deepestPacket, end);
        // The low 53 bits of the end key are all ones, so no key that differs from it only in
        // those bits sorts after it.
        EXPECT_EQ(end & ((uint64_t{1} << 53) - 1), (uint64_t{1} << 53) - 1);
        // Sequence 1023 has no successor in ten bits, so the comparison with the next view stops
        // at 1022.
        if (sequence < 1023) EXPECT_LT(end, renViewBeginKey(sequence + 1)) << sequence;
    }
    EXPECT_EQ(renViewBeginKey(1023) >> 54, 1023u); // the last sequence does not wrap
}

// Reports success without making a texture, so that the target table can be filled with no device
// present.
bool NoGpuCreateTargets(DxRenderTarget*) {
    return true;
}
void NoGpuReleaseTargets(DxRenderTarget*) {}

TEST(RenDrawList, AllocationStopsAtCapacity) {
    auto list = std::make_unique<tb::DrawList>();
    EXPECT_EQ(list->AllocEntry(), nullptr); // nothing records before Init
    list->Init();
    for (uint32_t i = 0; i < tb::DrawList::kCapacity; ++i) ASSERT_NE(list->AllocEntry(), nullptr);
    EXPECT_EQ(list->AllocEntry(), nullptr);
    EXPECT_EQ(list->AllocEntry(), nullptr);
    EXPECT_EQ(list->Count(), tb::DrawList::kCapacity);
    // Three calls returned null but only two count as refused: the call made before Init does not
    // show up here.
    EXPECT_EQ(list->RefusedCount(), 2u);
    list->Clear();
    EXPECT_NE(list->AllocEntry(), nullptr);
}

// A view's begin and end entries come as a pair: one free place takes neither.
TEST(RenDrawList, AViewGetsBothEntriesOrNone) {
    // The target and pass tables are shared by the whole process, so whatever is there is released
    // first. The factory has to be in place before the targets are created, because creating them
    // goes through it.
    renReleaseTargets();
    renSetTargetFactory(&NoGpuCreateTargets, &NoGpuReleaseTargets);
    renCreateTargets(1920, 1080, 1920, 1080);
    renDestroyPasses();
    renCreatePasses();
    tb::DrawList& list = renDrawList();
    list.Init();
    renBeginFrameViews();
    // Leaves exactly three places. The first view takes two of them, and the one left over is too
    // few for the second view's pair.
    ASSERT_NE(list.AllocEntries(tb::DrawList::kCapacity - 3), nullptr);
    renAddView(1, 0, nullptr); // clear passes: both have pass objects
    EXPECT_EQ(list.Count(), tb::DrawList::kCapacity - 1);
    const uint64_t refused = list.RefusedCount();
    renAddView(2, 0, nullptr);
    EXPECT_EQ(list.Count(), tb::DrawList::kCapacity - 1);
    // A refused pair adds one to the count, not one for each of its two entries.
    EXPECT_EQ(list.RefusedCount(), refused + 1);
    EXPECT_EQ(list.Entries()[tb::DrawList::kCapacity - 3].kind, tb::DrawList::kBeginView);
    EXPECT_EQ(list.Entries()[tb::DrawList::kCapacity - 2].kind, tb::DrawList::kEndView);
    // Puts the shared list, passes, targets and factory back, since later tests in this process
    // use the same ones.
    list.Clear();
    renDestroyPasses();
    renReleaseTargets();
    renSetTargetFactory(nullptr, nullptr);
}

int g_kicks = 0;
void CountKick(void*) {
    ++g_kicks;
}

// Each producer holds the list open while it adds entries. With three producers the count goes 3,
// 2, 1, 0, and only the release that reaches 0 returns true and lets the process group's
// completion run.
TEST(RenDrawList, LastProducerReleaseKicksOnce) {
    auto list = std::make_unique<tb::DrawList>();
    alignas(64) static uint8_t groupMemory[sizeof(tb::Scheduler::JobGroup)];
    std::vector<uint8_t> frameBytes(1 << 16);
    dmaVectorContext frame(reinterpret_cast<uint64_t>(frameBytes.data()), frameBytes.size());
    tb::Scheduler::JobGroup* group = JobGroup_Construct(groupMemory, &frame.range, 0, 1, 18, false, nullptr);
    JobGroup_SetCompletion(group, &CountKick, nullptr);
    list->SetProcessGroup(group);
    g_kicks = 0;
    list->AddProducer();
    list->AddProducer();
    list->AddProducer();
    EXPECT_FALSE(list->ReleaseProducer());
    EXPECT_FALSE(list->ReleaseProducer());
    // Checked before the last release, so a kick that came too early is told apart from one that
    // came in time.
    EXPECT_EQ(g_kicks, 0);
    EXPECT_TRUE(list->ReleaseProducer());
    EXPECT_EQ(g_kicks, 1);
    EXPECT_EQ(list->ProducerCount(), 0);
}

// Records every call the walk makes, in order.
std::vector<std::string> g_calls;

// Logs each call with a one-letter name, so a test can compare the whole sequence of prepare,
// execute and end calls as strings. It ignores the context it is given and therefore also works
// with a null one.
class RecordingPass final : public tb::Pass {
public:
    explicit RecordingPass(char name) : mName(name) {}
    void Execute(renPassContext&, renFrameView&, renPassSlot&) override {
        g_calls.push_back(std::string("exec ") + mName);
    }
    void EndView(renPassContext&, renFrameView&, renPassSlot&) override {
        g_calls.push_back(std::string("end ") + mName);
    }
    void Prepare(const renFrameView&) override { g_calls.push_back(std::string("prep ") + mName); }
    void LoadShaders() override {}
    const char* ClassName() const override { return "RecordingPass"; }

private:
    char mName;
};

// Logs the run length and the user word of the run's first entry: "A5@1" is one call for five
// entries, the first of which has user word 1.
void CallbackA(renPassContext&, const Entry* first, uint32_t count) {
    g_calls.push_back("A" + std::to_string(count) + "@" + std::to_string(first->user));
}
void CallbackB(renPassContext&, const Entry* first, uint32_t count) {
    g_calls.push_back("B" + std::to_string(count) + "@" + std::to_string(first->user));
}

// Walks hand-made entries as a single chunk, without sorting or splitting, so the order in the
// test is the order of the walk.
class RenDrawListWalk : public ::testing::Test {
protected:
    void TearDown() override {
        pass_->Destroy();
        g_calls.clear();
    }
    // Begin and end entries carry the pass slot's address in the user word and the pass itself as
    // the target.
    Entry Begin(renFrameView* view) { return Entry{0, 0, view, reinterpret_cast<uintptr_t>(&slot_), pass_}; }
    Entry End(renFrameView* view) { return Entry{0, 1, view, reinterpret_cast<uintptr_t>(&slot_), pass_}; }
    // For a callback entry the target is the routine's own address. The walk compares these
    // addresses to find runs, and the user word is left free for the caller.
    static Entry Call(renFrameView* view, tb::DrawList::Callback callback, uintptr_t user) {
        return Entry{0, 3, view, user, reinterpret_cast<const void*>(callback)};
    }
    // The chunk has no context, so only passes and callbacks that record no commands can be used
    // here.
    void Walk(const std::vector<Entry>& entries) {
        tb::DrawList::ProcessChunk(
            tb::DrawList::Chunk{entries.data(), static_cast<int32_t>(entries.size()), nullptr});
    }

    RecordingPass* pass_ = new RecordingPass('p');
    renPassSlot slot_{};
    renView shown_{};
    // A nonzero first member is what makes the walk pass over a view.
    renView hidden_{1};
    renFrameView view_{.view = &shown_};
    renFrameView hiddenView_{.view = &hidden_};
};

// A run ends as soon as the routine changes, even if the earlier routine returns later: user words
// 1 to 5 give one call, 6 a second and 7 a third. The entry of kind 9 matches no known kind and
// yields no call.
TEST_F(RenDrawListWalk, RunsOfEqualCallbacksCallOnce) {
    Walk({Begin(&view_), Call(&view_, CallbackA, 1), Call(&view_, CallbackA, 2), Call(&view_, CallbackA, 3),
          Call(&view_, CallbackA, 4), Call(&view_, CallbackA, 5), Call(&view_, CallbackB, 6),
          Call(&view_, CallbackA, 7), Entry{0, 9, &view_, 0, nullptr}, End(&view_)});
    const std::vector<std::string> expected = {"exec p", "A5@1", "B1@6", "A1@7", "end p"};
    EXPECT_EQ(g_calls, expected);
}

TEST_F(RenDrawListWalk, SkippedViewsAreTestedOnARunsFirstEntryOnly) {
    // A hidden view's begin, end and callbacks are passed over; a run started by a shown entry
    // takes the hidden entries that follow it with the same routine.
    Walk({Begin(&hiddenView_), Call(&hiddenView_, CallbackA, 1), Call(&view_, CallbackB, 2),
          Call(&hiddenView_, CallbackB, 3), End(&hiddenView_), Begin(&view_), End(&view_)});
    const std::vector<std::string> expected = {"B2@2", "exec p", "end p"};
    EXPECT_EQ(g_calls, expected);
}

TEST_F(RenDrawListWalk, EmptyAndOutOfRangeChunksDoNothing) {
    Walk({});
    // The count is signed, and a negative one must be treated as empty before the null entry
    // pointer is read.
    tb::DrawList::ProcessChunk(tb::DrawList::Chunk{nullptr, -3, nullptr});
    EXPECT_TRUE(g_calls.empty());
}

// Seventeen entries give a chunk size of 2, so eight chunks hold two entries and the ninth holds
// one. The parity picks one of two contexts for each chunk index, so two successive frames do not
// record into the same one.
TEST(RenDrawListSplit, ChunksGetTheirOwnContextsAndOnlyTheFirstTheReset) {
    auto list = std::make_unique<tb::DrawList>();
    list->Init();
    std::vector<uint8_t> frameBytes((4u << 20) + 128);
    // Rounds the base up to a multiple of 128. That moves it by at most 127 bytes, which the 128
    // extra bytes of the vector cover, so the full 4 MiB still fits.
    dmaVectorContext frame((reinterpret_cast<uint64_t>(frameBytes.data()) + 127) & ~uint64_t{127}, 4u << 20);
    tb::DrawList::Chunk chunks[tb::DrawList::kMaxChunks];
    EXPECT_EQ(list->Split(0, &frame, chunks), 0u); // empty: no chunk, no packet
    for (uint32_t i = 0; i < 17; ++i) *list->AllocEntry() = Entry{i, 9, nullptr, i, nullptr};
    for (uint32_t parity : {0u, 1u}) {
        ASSERT_EQ(list->Split(parity, &frame, chunks), 9u);
        for (uint32_t i = 0; i < 9; ++i) {
            EXPECT_EQ(chunks[i].context, list->Context(i, parity));
            EXPECT_EQ(chunks[i].first, list->Entries() + i * 2);
            EXPECT_EQ(chunks[i].count, i < 8 ? 2 : 1);
            // The first context already holds one command, the state reset. The others must start
            // empty: a reset in a later chunk would wipe the state that the chunks before it leave
            // on the device.
            EXPECT_EQ(chunks[i].context->list.count, i == 0 ? 1 : 0) << i;
        }
        ASSERT_NE(chunks[0].context->list.head, nullptr);
        EXPECT_EQ(chunks[0].context->list.head->kind, kDxCmd_ClearState);
    }
    EXPECT_NE(list->Context(0, 0), list->Context(0, 1));
}

bool NoGpuCreate(DxRenderTarget*) {
    return true;
}
void NoGpuRelease(DxRenderTarget*) {}

// A frame's views reach their passes through the list: prepared in view order unless hidden,
// executed and ended at their keys, whatever order the entries were allocated in.
TEST(RenDrawListFrame, ViewsRunInSequenceThroughTheChunks) {
    renReleaseTargets();
    renSetTargetFactory(&NoGpuCreate, &NoGpuRelease);
    renCreateTargets(1920, 1080, 1920, 1080);
    renDestroyPasses();
    renCreatePasses();
    const int32_t ids[] = {21, 22, 23};
    const char names[] = {'a', 'h', 'c'};
    for (int i = 0; i < 3; ++i) {
        // The pass that renCreatePasses put in the slot is destroyed before the slot's pointer is
        // overwritten.
        if (tb::Pass* old = renGetPassSlot(ids[i])->pass) old->Destroy();
        renSetSlotPass(ids[i], new RecordingPass(names[i]));
    }
    renView shown{};
    renView hidden{1};
    tb::DrawList& list = renDrawList();
    list.Init();
    renBeginFrameViews();
    renAddView(21, 0, &shown);
    renAddView(22, 0, &hidden);
    renAddView(23, 0, &shown);
    // Allocated last, keyed to run first inside view 0; none while no routine is set.
    EXPECT_FALSE(renAddViewCallback(0, reinterpret_cast<void*>(7)));
    renSetViewCallbackRoutine(&CallbackA);
    EXPECT_TRUE(renAddViewCallback(0, reinterpret_cast<void*>(7)));
    // Only views 0 to 2 exist, so index 99 is refused even though a routine is set.
    EXPECT_FALSE(renAddViewCallback(99, nullptr));
    renSetViewCallbackRoutine(nullptr);
    std::vector<uint8_t> frameBytes((8u << 20) + 128);
    dmaVectorContext frame((reinterpret_cast<uint64_t>(frameBytes.data()) + 127) & ~uint64_t{127}, 8u << 20);
    // Three views with two entries each and one callback make 7, and the hidden view's pair is
    // counted too. Fewer than 16 entries give a chunk size of 1, hence 7 chunks. The null group
    // means that they are recorded on this thread.
    EXPECT_EQ(list.Process(&frame, nullptr), 7u); // 7 entries, one per chunk
    // Both prepare calls come before the first execute, and nothing appears for the hidden view
    // 'h'. The callback was allocated last, yet its key places it between the begin and end of
    // view 0.
    const std::vector<std::string> expected = {"prep a", "prep c", "exec a", "A1@7",
                                               "end a",  "exec c", "end c"};
    EXPECT_EQ(g_calls, expected);
    DxGfxContext* contexts[tb::DrawList::kMaxChunks] = {};
    // Read before the contexts are taken, because taking them flips the parity; the contexts just
    // recorded belong to the old value.
    const uint32_t parity = list.Parity();
    EXPECT_EQ(list.TakeRecordedContexts(contexts), 7u);
    EXPECT_EQ(contexts[6], list.Context(6, parity));
    EXPECT_NE(list.Parity(), parity);
    list.Finish(nullptr);
    EXPECT_EQ(list.Count(), 0u);
    list.Release();
    g_calls.clear();
    renDestroyPasses();
    renReleaseTargets();
    renSetTargetFactory(nullptr, nullptr);
}

} // namespace

namespace {

// Which chunk context recorded each entry, by the entry's user word.
DxGfxContext* g_recordedBy[1000];
// The user word is used as an index, so it must stay below 1000. Workers run this at the same time
// without a lock, which works because each entry has a user word of its own and so writes its own
// element.
void MarkRun(renPassContext& context, const Entry* first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) g_recordedBy[first[i].user] = context.context;
}
// Does the same as MarkRun but has another address, so entries that use it break up the runs of
// MarkRun.
void MarkRunOther(renPassContext& context, const Entry* first, uint32_t count) {
    MarkRun(context, first, count);
}

// The same frame recorded here and on four workers: every entry recorded once, by the same
// chunk context, in the same sorted place.
TEST(RenDrawListSplit, WorkersRecordTheSameFrameAsOneThread) {
    // The same list serves both rounds, first with no workers and then with four. Its contexts
    // therefore have the same addresses in both, and the recorded pointers can be compared
    // directly.
    auto list = std::make_unique<tb::DrawList>();
    list->Init();
    std::vector<uint8_t> frameBytes((8u << 20) + 128);
    dmaVectorContext frame((reinterpret_cast<uint64_t>(frameBytes.data()) + 127) & ~uint64_t{127}, 8u << 20);
    std::mt19937 random(7);
    std::vector<Entry> original(1000);
    // With 1000 entries and at most 50 keys, ties are plentiful, so the final order depends on the
    // sort being stable. Every third entry uses the other routine, which gives runs of many
    // lengths.
    for (uint32_t i = 0; i < 1000; ++i)
        original[i] = Entry{random() % 50, 3, nullptr, i,
                            reinterpret_cast<const void*>(i % 3 == 0 ? &MarkRunOther : &MarkRun)};
    std::vector<DxGfxContext*> byThread[2];
    std::vector<uint64_t> order[2];
    for (int workers : {0, 4}) {
        void* block = nullptr;
        if (workers > 0) {
            // The calling thread takes its slot before the scheduler starts.
            Scheduler_SetThreadSlot(0); // the main thread's
            block = std::aligned_alloc(16384, Scheduler_MemorySize(workers));
            ASSERT_TRUE(Scheduler_Start(workers, block));
        }
        list->Clear();
        for (const Entry& e : original) *list->AllocEntry() = e;
        std::fill(std::begin(g_recordedBy), std::end(g_recordedBy), nullptr);
        alignas(64) uint8_t groupMemory[sizeof(tb::Scheduler::JobGroup)];
        tb::Scheduler::JobGroup* group =
            workers > 0 ? JobGroup_Construct(groupMemory, &frame.range, 0, 16, 1, false, nullptr) : nullptr;
        // Sorting has to come before splitting, because the chunks point straight into the list's
        // entries.
        list->Sort(&frame);
        tb::DrawList::Chunk chunks[tb::DrawList::kMaxChunks];
        const uint32_t count = list->Split(0, &frame, chunks);
        EXPECT_EQ(count, 16u);
        list->LaunchChunks(group, chunks, count);
        // The results are read only after this call, which has to wait until the workers have
        // recorded all their chunks.
        list->Finish(group);
        const int k = workers > 0 ? 1 : 0;
        byThread[k].assign(std::begin(g_recordedBy), std::end(g_recordedBy));
        for (uint32_t i = 0; i < 1000; ++i) order[k].push_back(list->Entries()[i].user);
        if (workers > 0) {
            // The scheduler lives in this block, so it is shut down before the memory is freed.
            Scheduler_Shutdown();
            std::free(block);
        }
    }
    // A null left in the array would mean that an entry was never handed to its routine.
    EXPECT_EQ(std::count(byThread[0].begin(), byThread[0].end(), nullptr), 0);
    EXPECT_EQ(byThread[0], byThread[1]);
    EXPECT_EQ(order[0], order[1]);
}

} // namespace

namespace {

// An entry holds a 64-bit key and three pointer-sized words, at least 32 bytes. Scratch for even
// half of the 3000 entries would need 48000 bytes, far beyond the frame's 8192, so the sort has to
// manage without it.
TEST(RenDrawListSort, AShortFrameFallsBackToTheBuiltInBuffer) {
    auto list = std::make_unique<tb::DrawList>();
    list->Init();
    const std::vector<Entry> entries = MakeEntries(3000, 40, 3);
    for (const Entry& e : entries) *list->AllocEntry() = e;
    std::vector<uint8_t> bytes(8192);
    dmaVectorContext frame(reinterpret_cast<uint64_t>(bytes.data()), bytes.size());
    list->Sort(&frame);
    for (uint32_t i = 1; i < 3000; ++i) {
        const Entry& a = list->Entries()[i - 1];
        const Entry& b = list->Entries()[i];
        // The user word is the allocation index, so within one key it must rise; this checks order
        // and stability in one pass.
        ASSERT_TRUE(a.key < b.key || (a.key == b.key && a.user < b.user)) << i;
    }
    EXPECT_EQ(frame.range.cursor.load(), frame.range.base); // the scratch was given back
}

int g_frameCalls[3];
void CountFrameCall(void* data) {
    ++*static_cast<int*>(data);
}

// Add returns the new number of callbacks, or 0 when it refuses a null routine or the registry is
// full. Entries are removed by their data pointer, so each registration here uses a cell of its
// own.
TEST(RenFrameCallbacks, FullRegistryRefusesAndRemovalMovesTheLast) {
    // The registry is shared by the process, and the counts below hold only if it starts out
    // empty.
    ASSERT_EQ(renFrameCallbacks_Count(), 0);
    EXPECT_EQ(renFrameCallbacks_Add(nullptr, nullptr), 0);
    EXPECT_EQ(renFrameCallbacks_Add(&CountFrameCall, &g_frameCalls[0]), 1);
    EXPECT_EQ(renFrameCallbacks_Add(&CountFrameCall, &g_frameCalls[1]), 2);
    EXPECT_EQ(renFrameCallbacks_Add(&CountFrameCall, &g_frameCalls[2]), 3);
    EXPECT_TRUE(renFrameCallbacks_Remove(&g_frameCalls[0]));
    EXPECT_FALSE(renFrameCallbacks_Remove(&g_frameCalls[0]));
    renFrameCallbacks_Run();
    EXPECT_EQ(g_frameCalls[0], 0);
    EXPECT_EQ(g_frameCalls[1], 1);
    EXPECT_EQ(g_frameCalls[2], 1);
    std::vector<int> more(kRenFrameCallbackCapacity);
    int32_t last = 0;
    // Two callbacks are still registered, so the last two of these adds are refused with 0. Taking
    // the maximum keeps the highest count reached instead of that final 0.
    for (int& cell : more) last = std::max(last, renFrameCallbacks_Add(&CountFrameCall, &cell));
    EXPECT_EQ(last, kRenFrameCallbackCapacity);
    EXPECT_EQ(renFrameCallbacks_Count(), kRenFrameCallbackCapacity);
    EXPECT_EQ(renFrameCallbacks_Add(&CountFrameCall, &g_frameCalls[0]), 0); // full: refused
    // The registry must be emptied before the test ends, since it holds pointers into the local
    // vector. The first round removes cell 1 and everything from the vector; the || stops before
    // cell 2, which goes in the second round.
    while (renFrameCallbacks_Count() > 0) {
        bool removed =
            renFrameCallbacks_Remove(&g_frameCalls[1]) || renFrameCallbacks_Remove(&g_frameCalls[2]);
        // The removal stands to the left of the || so that it runs for every cell; the other way
        // round, one success would skip the rest.
        for (int& cell : more) removed = renFrameCallbacks_Remove(&cell) || removed;
        // Ends the test if a round removes nothing, which would otherwise loop forever.
        ASSERT_TRUE(removed);
    }
}

TEST(RenFrameAlloc, ZeroedAndAligned) {
    // Filled with a nonzero pattern, so the check for zeros can only pass if the allocator clears
    // the memory.
    std::vector<uint8_t> bytes(4096, 0xAB);
    dmaVectorContext frame(reinterpret_cast<uint64_t>(bytes.data()), bytes.size());
    for (uint32_t alignment : {1u, 64u, 256u}) {
        auto* p = static_cast<uint8_t*>(renFrameAllocZeroed(&frame, 100, alignment));
        ASSERT_NE(p, nullptr);
        // Alignments below 64 are raised to 64, so a request for 1 is held to 64 and a request for
        // 256 to 256.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % std::max(64u, alignment), 0u);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
    }
    // A request larger than what is left gives null, and so does a missing frame.
    EXPECT_EQ(renFrameAllocZeroed(&frame, 1u << 20, 64), nullptr);
    EXPECT_EQ(renFrameAllocZeroed(nullptr, 16, 64), nullptr);
}

} // namespace

namespace {

// A chunk may begin inside a view, after a chunk whose last draw bound a pixel shader. Here that
// shader discards every pixel, and the next chunk's first packet is a depth-only instanced draw
// (no pixel shader) covering the whole target: its depth must land.
constexpr uint32_t kCoverProgram = 237;   // a triangle over the whole target at depth 0.5
constexpr uint32_t kDiscardProgram = 238; // discards every pixel

// The corners (-1,-1), (-1,3) and (3,-1) form a triangle whose long edge is x + y = 2. That edge
// just touches the corner (1,1), so one triangle covers the whole clip square. With w at 1 the
// depth stays 0.5 at every pixel.
void CoverVertex(const d3d11::VertexStageInput& in, d3d11::VertexStageOutput& out) {
    const float corners[3][2] = {{-1.0f, -1.0f}, {-1.0f, 3.0f}, {3.0f, -1.0f}};
    const uint32_t corner = in.vertexId % 3;
    out.position[0] = corners[corner][0];
    out.position[1] = corners[corner][1];
    out.position[2] = 0.5f;
    out.position[3] = 1.0f;
}
bool DiscardPixel(const d3d11::PixelStageInput&, d3d11::PixelStageOutput&) {
    return false;
}

// Binds a depth target and no colour target when its view begins. It only borrows the target, so
// the pass must not be used after the target is released.
class DepthPass final : public tb::Pass {
public:
    explicit DepthPass(const DxRenderTarget* depth) { mTargets.depth = depth; }
    void Execute(renPassContext& context, renFrameView&, renPassSlot&) override { mTargets.Begin(context); }
    void LoadShaders() override {}
    const char* ClassName() const override { return "DepthPass"; }

private:
    renPassTargets mTargets;
};

class RenDrawListChunkState : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        ASSERT_TRUE(DxInitialize(kSide, kSide));
        // The draws run on the CPU, and these functions are looked up by program id. They are
        // registered before the shaders that carry those ids are made.
        d3d11::CpuStages cover;
        cover.vertex = &CoverVertex;
        d3d11::RegisterCpuStages(kCoverProgram, cover);
        d3d11::CpuStages discard;
        discard.pixel = &DiscardPixel;
        d3d11::RegisterCpuStages(kDiscardProgram, discard);
        vertex_ = std::make_unique<rentest::TestShader>(d3d11::D3D11_SHVER_VERTEX_SHADER, kCoverProgram);
        discard_ = std::make_unique<rentest::TestShader>(d3d11::D3D11_SHVER_PIXEL_SHADER, kDiscardProgram);
        depth_.width = kSide;
        depth_.height = kSide;
        depth_.format = kPixelDepth32;
        depth_.sampleCount = depth_.sampleQuality = 1;
        DxRenderTargetRequest request;
        DxRenderTargetRequest::Init(&request);
        ASSERT_TRUE(DxRenderTarget::Create(&depth_, &request));
        // Four 16-bit indices take 8 bytes; the draw slot below uses only the first three.
        indices_.size = sizeof kIndices;
        indices_.stride = 2;
        indices_.kind = kDxBufKindIndex;
        indices_.format = kPixelNone;
        indices_.source = kIndices;
        ASSERT_TRUE(DxBuffer::CreateAsync(&indices_, nullptr, 0));
        // The buffer is created asynchronously, so the setup waits until the packets can draw from
        // it.
        DxBuffer::WaitReady(&indices_);
        slot_ = renPartDrawSlot{nullptr, &indices_, 3, 0};
        pass_ = new DepthPass(&depth_);
        for (int i = 0; i < 2; ++i) {
            items_[i].partShaders = &slot_;
            packets_[i].item = &items_[i];
            packets_[i].shader = &vertex_->shader;
            packets_[i].instanceCount = 1;
            // With the low end left at 0 the packet uses the depth range from 0 to 1, so the
            // vertex depth of 0.5 reaches the target as 0.5.
            packets_[i].rangeHigh = 1.0f;
            packets_[i].mask = 0xFFFF;
            packets_[i].stateKey = kDepthWrite;
        }
        // Only the first packet gets a pixel shader. The second keeps a null one, which makes it a
        // depth-only draw.
        packets_[0].secondaryShader = &discard_->shader;
        memory_.resize((8u << 20) + 128);
        frame_ = std::make_unique<dmaVectorContext>(
            (reinterpret_cast<uint64_t>(memory_.data()) + 127) & ~uint64_t{127}, 8u << 20);
    }
    // The pass, buffer, target and shaders go before the base fixture is torn down. Registering
    // empty stages clears the two program ids, which outlive this fixture.
    void TearDown() override {
        pass_->Destroy();
        DxBuffer::Release(&indices_);
        DxRenderTarget::Release(&depth_);
        vertex_.reset();
        discard_.reset();
        for (uint32_t id : {kCoverProgram, kDiscardProgram}) d3d11::RegisterCpuStages(id, d3d11::CpuStages{});
        DxTest::TearDown();
    }

    // Records [begin, discarding packet, depth-only packet, end] of one view in `chunks` chunks
    // (1: one context; 4: one entry each, the depth packet first in the third) and executes
    // them in order on the device; the pixels whose depth is 0.5.
    uint32_t Run(uint32_t chunks) {
        auto list = std::make_unique<tb::DrawList>();
        list->Init();
        renView shown{};
        renFrameView view{.view = &shown};
        renPassSlot slot{};
        const Entry entries[4] = {
            {0, tb::DrawList::kBeginView, &view, reinterpret_cast<uintptr_t>(&slot), pass_},
            {1, tb::DrawList::kDrawPacket, &view, 0, &packets_[0]},
            {2, tb::DrawList::kDrawPacket, &view, 0, &packets_[1]},
            {3, tb::DrawList::kEndView, &view, reinterpret_cast<uintptr_t>(&slot), pass_}};
        for (const Entry& e : entries) *list->AllocEntry() = e;
        tb::DrawList::Chunk split[tb::DrawList::kMaxChunks];
        EXPECT_EQ(list->Split(0, frame_.get(), split), 4u);
        // Four entries split into four chunks of one. The entries are contiguous, so raising the
        // first chunk's count to 4 makes it cover the whole view, and the other three are then not
        // launched.
        if (chunks == 1) split[0].count = 4;
        list->LaunchChunks(nullptr, split, chunks);
        d3d11::ID3D11DeviceContext* device = DxGetImmediateContext();
        // Cleared to 0 after recording but before execution, so a depth of 0.5 can only come from
        // the draws.
        device->ClearDepthStencilView(depth_.dsv, d3d11::D3D11_CLEAR_DEPTH, 0.0f, 0);
        // The lists run in chunk order on one device context, so state bound by one chunk is still
        // bound when the next begins.
        for (uint32_t i = 0; i < chunks; ++i) DxCommandList_Execute(&split[i].context->list, device);
        const uint32_t covered = PixelsAtHalf();
        list->Release();
        return covered;
    }
    uint32_t PixelsAtHalf() const {
        const d3d11::ID3D11Resource* texture = depth_.texture;
        const d3d11::SubresourceLayout* layout = texture->Layout(0);
        if (layout == nullptr || texture->Bytes() == nullptr || layout->width == 0) return 0;
        // The element size is the row pitch divided by the width, which holds for rows without
        // padding. The test for a zero width above keeps this from dividing by zero.
        const uint32_t element = layout->rowPitch / layout->width;
        uint32_t n = 0;
        for (uint32_t y = 0; y < layout->height; ++y)
            for (uint32_t x = 0; x < layout->width; ++x) {
                float depth = 0.0f;
                uint8_t stencil = 0;
                d3d11::DecodeDepthStencil(depth_.dsv->Format(),
                                          texture->Bytes() + layout->offset + size_t{y} * layout->rowPitch +
                                              x * element,
                                          &depth, &stencil);
                // An exact comparison works here because 0.5 has an exact floating-point form.
                n += depth == 0.5f;
            }
        return n;
    }

    static constexpr uint32_t kSide = 8;
    static constexpr uint64_t kDepthWrite = uint64_t{1} << 11; // depth written, always passing
    static constexpr uint16_t kIndices[4] = {0, 1, 2, 0};
    std::unique_ptr<rentest::TestShader> vertex_, discard_;
    DxRenderTarget depth_{};
    DxBuffer indices_{};
    renPartDrawSlot slot_{};
    renDrawItem items_[2]{};
    renDrawPacket packets_[2]{};
    DepthPass* pass_ = nullptr;
    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
};

TEST_F(RenDrawListChunkState, ADepthOnlyPacketStartingAChunkInsideItsViewDrawsWithoutAPixelShader) {
    // In one chunk the context itself bound the discarding shader and so knows that it has to
    // unbind it. In four chunks the depth-only packet meets a context that has bound nothing. If
    // that context took a null pixel shader as no change, the device would keep discarding and the
    // count would be 0 instead of 64.
    EXPECT_EQ(Run(1), kSide * kSide);
    EXPECT_EQ(Run(4), kSide * kSide);
}

} // namespace
