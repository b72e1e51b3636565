// 100,000 wind leaves registrations into the registry's two ranges (each with its limit, the
// identifier looked up in the package's table, the record and the owner written, the dirty byte
// set), beside std::vector::push_back of the same 32-byte records and owners. The branch spring:
// the Runge-Kutta step for 8 joints and 2 sub-steps beside Boost.Odeint's runge_kutta4 on the
// same system (x' = w, w' = -k x - d w, three axes a joint), and the whole bend of an 8-joint
// chain in one frame of 0.1 s for scale.
#include "anim/anm_skeleton.h"
#include "core/math/mat44.h"
#include "core/text/guid.h"
#include "render/ren/scene/ren_wind.h"
#include "render/ren/scene/ren_wind_branch.h"
#include "render/ren/scene/ren_wind_clients.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>
#include <boost/numeric/odeint.hpp>

#include <array>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Times leaves registration and the branch spring on small fixed inputs. Both registration loops
// refill storage set up beforehand, so neither grows memory while timed. The two spring timings
// start from equal joint states, use the same constants and let the state run on from one
// iteration to the next. The whole bend drives a client over a skeleton whose arrays live on the
// stack of the benchmark.
constexpr int32_t kLeaves = 100000;
const Guid kIds[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};

void Register_Ours(benchmark::State& state) {
    windLeavesRegistry registry;
    // The limits match the loop's counts: one index in eight passes true, 12,500 calls, and the
    // other 87,500 pass false.
    registry.Init(kLeaves - kLeaves / 8, kLeaves / 8, kIds, 4);
    int owners[8] = {};
    for (auto _ : state) {
        // The ranges have room for one round only, so the counters must go back before each
        // refill.
        registry.ResetCounters();
        for (int32_t i = 0; i < kLeaves; ++i)
            benchmark::DoNotOptimize(registry.RegisterInRange((i & 7) == 0, &owners[i & 7], kIds[i & 3]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLeaves);
}
BENCHMARK(Register_Ours)->Name("LeavesRegister100000/ours:two_range_registry");

void Register_Vector(benchmark::State& state) {
    std::vector<windLeavesRecord> records;
    std::vector<const void*> owners;
    records.reserve(kLeaves);
    owners.reserve(kLeaves);
    int objects[8] = {};
    for (auto _ : state) {
        // clear keeps the capacity, so after the reserve above no push_back reallocates.
        records.clear();
        owners.clear();
        for (int32_t i = 0; i < kLeaves; ++i) {
            windLeavesRecord r{};
            const uint32_t id = static_cast<uint32_t>(i & 3);
            // The index is written directly, without the table lookup that our registry does, so
            // the peer has less work per record. memcpy writes into the byte array without an
            // aliasing or alignment problem.
            std::memcpy(r.bytes + 12, &id, 4);
            records.push_back(r);
            owners.push_back(&objects[i & 7]);
        }
        benchmark::DoNotOptimize(records.data());
        benchmark::DoNotOptimize(owners.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLeaves);
}
BENCHMARK(Register_Vector)->Name("LeavesRegister100000/peer:std_vector_push_back");

constexpr int kJoints = 8;
constexpr int kSubSteps = 2;
// Two sub-steps of 0.05 s make up the 0.1 s frame of the whole bend. The springs are underdamped,
// as kD squared (148.5) is below 4 * kK (264), so they swing past rest while they settle.
constexpr float kK = 66.0f, kD = 12.186058f, kH = 0.05f;

void Spring_Ours(benchmark::State& state) {
    windBranch::Float3 x[kJoints], w[kJoints];
    for (int j = 0; j < kJoints; ++j) {
        x[j] = {0.1f * float(j), 0.05f, -0.02f * float(j)};
        w[j] = {0.0f, 0.01f * float(j), 0.0f};
    }
    for (auto _ : state) {
        for (int s = 0; s < kSubSteps; ++s)
            for (int j = 0; j < kJoints; ++j) {
                windBranch::Float3 dx, dw;
                // Returns increments, not new values. Both are worked out from the old x and w
                // before either is changed; updating x first would feed the new position into the
                // velocity step.
                windBranch::SpringStep(x[j], w[j], kK, kD, kH, &dx, &dw);
                x[j] = {x[j].x + dx.x, x[j].y + dx.y, x[j].z + dx.z};
                w[j] = {w[j].x + dw.x, w[j].y + dw.y, w[j].z + dw.z};
            }
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(w);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kJoints * kSubSteps);
}
BENCHMARK(Spring_Ours)->Name("BranchSpring8x2/ours:rk4_step");

void Spring_Odeint(benchmark::State& state) {
    using State6 = std::array<float, 6>; // x, then w
    // The first half of ds is the velocity and the second the acceleration. Time does not enter
    // the system, which is why its parameter is unnamed and do_step can be given 0 each time.
    const auto system = [](const State6& s, State6& ds, float) {
        for (int a = 0; a < 3; ++a) {
            ds[a] = s[3 + a];
            ds[3 + a] = -kK * s[a] - kD * s[3 + a];
        }
    };
    // Runge-Kutta 4 keeps no history between steps, so one stepper with its work buffers can serve
    // all the joints in turn.
    boost::numeric::odeint::runge_kutta4<State6, float> stepper;
    State6 joints[kJoints];
    // The same start as in Spring_Ours, with x and w packed into one array.
    for (int j = 0; j < kJoints; ++j)
        joints[j] = {0.1f * float(j), 0.05f, -0.02f * float(j), 0, 0.01f * float(j), 0};
    for (auto _ : state) {
        for (int s = 0; s < kSubSteps; ++s)
            for (State6& joint : joints) stepper.do_step(system, joint, 0.0f, kH);
        benchmark::DoNotOptimize(joints);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kJoints * kSubSteps);
}
BENCHMARK(Spring_Odeint)->Name("BranchSpring8x2/peer:odeint_runge_kutta4");

void Bend_Ours(benchmark::State& state) {
    // A static initialiser runs once, however often the library calls this function, and here it
    // runs before the client is created.
    static const bool memory = [] {
        testsupport::StartSmallMemory();
        return true;
    }();
    (void)memory;
    int16_t parents[kJoints];
    Mat44 rest[kJoints], matrices[2 * kJoints];
    for (int j = 0; j < kJoints; ++j) {
        // A simple chain: the root gets -1 and each other joint the one before it, so parents come
        // ahead of their children.
        parents[j] = int16_t(j - 1);
        rest[j] = Mat44_Identity();
        if (j > 0) rest[j].r[3] = Vec4_Set(0, 1, 0, 1);
        // The first half of the array holds local matrices, the second the accumulated ones. Each
        // joint is one unit above its parent, so joint 3 has the local offset (0, 1, 0) and the
        // accumulated position (0, 3, 0).
        matrices[j] = rest[j];
        matrices[kJoints + j] = Mat44_Identity();
        matrices[kJoints + j].r[3] = Vec4_Set(0, float(j), 0, 1);
    }
    // Only points at the arrays above, so it is good no longer than this call.
    anmSkeleton skeleton;
    skeleton.jointCount = kJoints;
    skeleton.parents = parents;
    skeleton.bindPose = rest;
    skeleton.matrices = matrices;
    svrClientParm parm{};
    parm.typeWord = 16u | (4u << kSvrKindShift);
    windBranch::Client* client = windBranch::Client::Create(&parm, nullptr, kJoints);
    if (client == nullptr) {
        state.SkipWithError("no memory for the branch");
        return;
    }
    float stiffness[kJoints] = {};
    // The client is given a pointer to a local array, which must stay alive until the last Update.
    client->stiffness = stiffness;
    for (auto _ : state) {
        // Each call moves on by 0.1 s from where the last one stopped; nothing here puts the
        // skeleton or the client back between iterations.
        windBranch::Update(client, &skeleton, Vec4_Set(6, 0, 2, 0), 0.1f, nullptr);
        benchmark::ClobberMemory();
    }
    windBranch::Client::Destroy(client);
    // Counts 8 * 2 = 16 items per iteration, as the spring timings do, so the item rates can be
    // set side by side.
    state.SetItemsProcessed(state.iterations() * kJoints * kSubSteps);
}
BENCHMARK(Bend_Ours)->Name("BranchBend8x2/ours:whole_update");

} // namespace
