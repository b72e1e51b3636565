// Follow point requests evaluated in per-request jobs on the scheduler's workers, each into its
// worker's frame memory with a best-five list of its own: every request comes out as it does when
// evaluated alone, whatever the number of workers. Also run under ThreadSanitizer.
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/threads/tests/job_test_support.h"
#include "gameplay/quests/creature_services/best_five_list.h"
#include "gameplay/quests/creature_services/follow_points.h"
#include "gameplay/quests/tests/record_arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Changing the 96 also changes the number of jobs, since the test adds one job for each request.
constexpr uint32_t kRequests = 96;
// Sizes states and the Outcome arrays, so it must match the total set up in the test: 3 + 24 + 8 =
// 35.
constexpr uint32_t kPoints = 3 + 24 + 8; // three points, rings of 24 and 8

// Compared byte by byte with memcmp, padding included: the 35 bytes of outside leave one byte of
// tail padding, which is why Evaluate clears the whole struct first.
struct Outcome {
    uint32_t count;
    int32_t best[BestFiveList::kCapacity];
    float positions[kPoints][3];
    float costs[kPoints][4];
    uint8_t outside[kPoints];
};

// The cloud is shared and read by all jobs, while states and outcome belong to one request, so no
// two jobs write to the same memory.
struct Request {
    const dc::tAIFollowPointCloud* cloud;
    WadDataView view;
    FollowPointFrame frame;
    int32_t states[kPoints];
    Outcome outcome;
};

void Evaluate(Request* request) {
    // The points returned below live in this scope's memory, so what the test needs is copied into
    // outcome before the function returns.
    tb::ScopedStandardBookmarkAllocator scratch; // the evaluations go back when the job ends
    BestFiveList best;
    Outcome& o = request->outcome;
    // Slots that are not filled later, such as best entries past best.count, stay 0 in both runs
    // and compare equal.
    std::memset(&o, 0, sizeof o);
    const FollowPointEvaluation* points = FollowPointCloud_Evaluate(
        request->frame, *request->cloud, request->view, request->states, sizeof(int32_t), kPoints, &o.count);
    for (uint32_t i = 0; i < o.count; ++i) {
        const FollowPointEvaluation& e = points[i];
        o.positions[i][0] = Vec4_GetX(e.position);
        o.positions[i][1] = Vec4_GetY(e.position);
        o.positions[i][2] = Vec4_GetZ(e.position);
        o.costs[i][0] = e.totalDistanceCost;
        o.costs[i][1] = e.totalPriorityCost;
        o.costs[i][2] = e.facingCost;
        o.costs[i][3] = Vec4_GetZ(e.futurePoint);
        o.outside[i] = e.outsideArcs;
        // Each evaluation must point at the entry of this request's own states with the same
        // index. Zeroing count also ends the loop, as count is its bound, and the alone run then
        // fails its check for 35.
        if (e.stateEntry != &request->states[i]) o.count = 0; // shows as a mismatch
        best.Insert(static_cast<int32_t>(i), e.totalDistanceCost + e.totalPriorityCost + e.facingCost);
    }
    for (int32_t i = 0; i < best.count; ++i) o.best[i] = best.entries[i].id;
}

// The scheduler hands over one element of the strided request array as data; the two integers are
// not used.
void RequestJob(tb::Scheduler::JobParams* params, uint64_t, uint64_t) {
    Evaluate(static_cast<Request*>(params->data));
}

class FollowPointWorkers : public testing::TestWithParam<int> {};

// Evaluates the requests on this thread, keeps the outcomes, overwrites them in the requests,
// evaluates again on the workers and compares. The parameter is the number of workers.
TEST_P(FollowPointWorkers, EveryRequestComesOutAsItDoesAlone) {
    questtest::RecordArena arena;
    auto* cloud = arena.New<dc::tAIFollowPointCloud>();
    cloud->DistanceWeight = 1.0f;
    cloud->PriorityWeight = 2.0f;
    cloud->FacingWeight = 3.0f;
    cloud->FutureTime = 0.5f;
    cloud->PointPlacement = kPointPlacementWorldAligned;
    arena.Fill(cloud->Points, {dc::tAIFollowPointCloud_tPoint{{2, 1, 0, 1, 0}, 0.0f},
                               dc::tAIFollowPointCloud_tPoint{{3, 0, 0, 0, 1}, 120.0f},
                               dc::tAIFollowPointCloud_tPoint{{4, 2, 0, 0, 0}, 240.0f}});
    arena.Fill(cloud->PointRings, {dc::tAIFollowPointCloud_tPointRing{{5, 0.5f, 0, 0, 0}, 24},
                                   dc::tAIFollowPointCloud_tPointRing{{8, 0.25f, 0, 0, 0}, 8}});
    arena.Fill(cloud->Arcs, {dc::tAIFollowPointCloud_tArc{0, 45, 0, 6, 0.5f, 1}, {180, 60, 3, 9, 2, -1}});

    std::vector<Request> requests(kRequests);
    for (uint32_t r = 0; r < kRequests; ++r) {
        // Feeding the index into the frame makes the requests differ, so a job that read another
        // request's frame would show up.
        const float f = static_cast<float>(r);
        requests[r].cloud = cloud;
        requests[r].view = arena.View();
        requests[r].frame = FollowPointFrame_Make(
            *cloud, Vec4_Set(f, 0, -f, 1), Vec4_Set(std::sin(f), 0, 1, 0), Vec4_Set(0.1f * f, 0, 1, 0),
            Vec4_Set(3 - f, 0, 2, 1), Vec4_Set(0, 0, 1, 0), Vec4_Set(1, 0, f, 0));
    }
    // Alone, on this thread, in a frame stack of its own.
    std::vector<Outcome> alone(kRequests);
    {
        // 64 KiB serves all 96 requests in turn because each Evaluate gives its evaluations back.
        alignas(16) static uint8_t memory[64 << 10];
        FrameStackAllocator stack;
        FrameStack_Init(&stack, memory, sizeof memory);
        AllocScope scope;
        // Frame allocations on this thread come from the local stack until the scope is popped,
        // which happens before the stack goes away.
        AllocScope_Push(&scope, AllocScope_Current(), kAllocScopeKindThread);
        scope.frameStack = &stack;
        for (uint32_t r = 0; r < kRequests; ++r) {
            Evaluate(&requests[r]);
            alone[r] = requests[r].outcome;
            ASSERT_EQ(alone[r].count, kPoints);
        }
        Mem_PopAllocScope(&scope);
    }
    // Without this pattern a job that never ran would still hold the outcome of the alone run and
    // pass.
    for (Request& request : requests) std::memset(&request.outcome, 0xA5, sizeof request.outcome);

    {
        jobtest::ScopedScheduler scheduler(GetParam());
        ASSERT_TRUE(scheduler.started());
        jobtest::FrameMemory frame(1 << 20);
        tb::Scheduler::JobGroup group;
        group.Init(frame.range(), 0, 0, 1, false, "FollowPointRequests");
        const uint64_t entry = jobtest::Entry(&RequestJob);
        // The stride of sizeof(Request) gives job i the address of requests[i], all with the same
        // entry function.
        group.AddJobsStrided(&entry, kRequests, requests.data(), sizeof(Request), 0, 0, nullptr, 0);
        group.Kick();
        group.Wait(false); // on the workers only: this thread's frame stack is not theirs
    }
    // Exact bits are required, so even 0.0 against -0.0 in a cost would fail.
    for (uint32_t r = 0; r < kRequests; ++r)
        EXPECT_EQ(std::memcmp(&requests[r].outcome, &alone[r], sizeof(Outcome)), 0) << "request " << r;
}

INSTANTIATE_TEST_SUITE_P(Workers, FollowPointWorkers, testing::ValuesIn(jobtest::kWorkerCounts));

} // namespace
