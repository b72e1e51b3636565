// One frame of four angle aim nodes ("SCR_AimLeftRight", "SCR_AimDownUp", "SCR_Aim8Way",
// "SCR_AimWithCamera") and one "SCR_Lean" on each of 100 creatures, executed by the script
// server's update. The floor is a plain loop over the same creature records doing the required
// work: the target resolution, the affine inverse and the angles, the 0.9^(60 dt) smoothing,
// the lean's wrapped angle and damping, and the aim-block and driver writes. A second floor
// adds the reads the plain one takes as constants (each node's definition record, its move
// clock's progress, the frame counter). No allocation in any.
#include "anim/anm_named_driver.h"
#include "bench/heap_count.h"
#include "core/math/scalar.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/mem_startup.h"
#include "core/threads/scheduler.h"
#include "script/aim_nodes/aim_creature.h"
#include "script/aim_nodes/aim_nodes.h"
#include "script/aim_nodes/stick_nodes.h"
#include "script/script_support.h"
#include "script/tests/script_test_world.h"
#include "testsupport/hash_id_nodes.h"

#include "script_node_bench_server.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Array sizes, created ids, both floor loops and the items count all follow this value, so the
// node run and the floors stay comparable when it changes.
constexpr int32_t kCreatures = 100;
// Ids run from 1 to 100, and id minus this value is the index into records and tokens: id 5 is
// index 4.
constexpr uint64_t kFirstId = 1;
// The values must stay consecutive and in this order. The floors look drivers up as kLR + k for k
// from 0 to 3 and then use slot 0 for left-right, 1 for up-down, 2 for camera X and 3 for camera
// Y.
constexpr uint64_t kLR = 11, kUD = 12, kCamX = 13, kCamY = 14;

// State of one creature, shared by the nodes and both floors. Nothing resets it between
// benchmarks, so smoothed aim values carry over from one to the next. A record must stay at its
// address once set up, because its pool and driver table point into it.
struct Record {
    Mat44 frame = Mat44_Identity();
    Vec4 target = Vec4_Zero();
    Vec4 facing = Vec4_Set(0, 0, -1, 0);
    Vec4 move = Vec4_Set(0, 0, -1, 0);
    tAnimAimBlock aim;
    // Inline storage of 192 bytes that the pool divides into driver blocks. It is declared before
    // the table, so destruction in reverse order removes the table first, while its pool and
    // storage still exist.
    uint64_t driverRecords[3 * 8] = {};
    FixedBlockPool pool{};
    std::unique_ptr<anmNamedDriverTable> drivers;
};

// Builds a definition record whose fields after the header are all zero, so callers set just the
// ones they need. T must be trivially copyable and begin with the layout of ActionScript.
template <class T> T Block(const char* type) {
    T r{};
    ActionScript head{};
    head.Type = kTScript;
    head.CreateMode = kCSMImmediate;
    head.ScriptName = StringHash64NoCase(type);
    // The header is copied over the first bytes of the record. StartNodes later reads ScriptName
    // back through an ActionScript pointer to pick the node type.
    std::memcpy(&r, &head, sizeof head);
    return r;
}

// Owns everything the nodes refer to while they run: definitions, the move, the parameters and the
// records. The nodes get pointers into this object, so it lives as a function static and is never
// copied or moved.
struct AimWorld {
    scripttest::TestScriptServer* server = nullptr;
    svrMultiClientParm parm{};
    goScriptContext* context = nullptr;
    goCreatureController controllers[kCreatures];
    std::vector<Record> records = std::vector<Record>(kCreatures);
    std::vector<goSoldier*> tokens;
    // One move is shared by all the nodes, so they all see the same clock.
    ScriptMove move{};
    ActionAimLeftRight lr{}, ud{};
    ActionAim8Way eight{};
    ActionAimWithCamera camera{};
    ActionLean lean{};
    Mat44 cameraReference = Mat44_Identity();

    // The records and tokens by creature, as plain arrays: the engine's answers are field reads,
    // so the stand-ins reach their records without the world's start-up guard.
    static inline Record* recordArray = nullptr;
    static inline goSoldier** tokenArray = nullptr;
    static inline const Mat44* cameraPointer = nullptr;
    // Maps a token to its record by id. The token must belong to a creature made by the
    // constructor, and recordArray must already be set.
    static Record& Of(goSoldier* s) { return recordArray[scripttest::World::Of(s)->id - kFirstId]; }
    static AimWorld& Get() {
        static AimWorld world;
        // The nodes' first starts read the records through Get: made once the world is.
        static bool started = false;
        // Starting the nodes from the constructor would re-enter the initialisation of the static
        // above. The flag is set before StartNodes, so a nested call to Get returns the finished
        // world instead of starting the nodes again.
        if (!started) {
            started = true;
            world.StartNodes();
        }
        return world;
    }

    // Order matters here: creatures and records come first, then the static pointers, then the
    // callbacks that read them, then node registration, and the definitions last. Nodes are
    // started later, by Get.
    AimWorld() {
        context = benchscript::StartNodeServer(&server, &parm);
        scripttest::World::Get().context = context;
        for (int32_t i = 0; i < kCreatures; ++i) {
            scripttest::Creature& c = scripttest::World::Get().creatures.emplace_back(kFirstId + uint64_t(i));
            c.controller = &controllers[i];
            tokens.push_back(c.Token());
            Record& r = records[size_t(i)];
            // The pool must be initialised before the driver table is built on it.
            FixedBlockPool_Init(&r.pool, r.driverRecords, int32_t(sizeof r.driverRecords),
                                sizeof(anmNamedDriver));
            r.drivers = std::make_unique<anmNamedDriverTable>(&r.pool);
            // The angle spreads the creatures over different cases. The target lies 4 units away
            // horizontally at angle a from straight ahead: creature 1 has 0.37 rad, about 21
            // degrees and inside the 60 degree limit, while creature 4 has 1.48 rad, about 85
            // degrees, and is clamped.
            const float a = float(i) * 0.37f;
            r.frame.r[3] = Vec4_Set(float(i), 1.5f, 0.0f, 1.0f);
            r.target = Vec4_Set(float(i) + 4.0f * std::sin(a), 1.0f + std::cos(a), -4.0f * std::cos(a), 1.0f);
            r.facing = Vec4_Set(std::cos(a), 0.0f, std::sin(a), 0.0f);
            // Movement is turned 0.3 rad from the facing, so each creature has a lean to compute.
            // For creature 8 the angles are 2.96 and 3.26, and atan2 returns the second as about
            // -3.02, which exercises the wrap branch.
            r.move = Vec4_Set(std::cos(a + 0.3f), 0.0f, std::sin(a + 0.3f), 0.0f);
        }
        // These pointers stay valid only while the vectors keep their storage, so neither may grow
        // after this point.
        recordArray = records.data();
        tokenArray = tokens.data();
        cameraPointer = &cameraReference;
        // Creatures by id in one step, as the engine's object pool resolves them (the test world's
        // own resolve walks its list).
        ScriptCreatureAccess access = scripttest::Access();
        access.resolve = [](uint64_t id) -> goSoldier* {
            // The subtraction is unsigned, so id 0 wraps to a huge index and the single comparison
            // below rejects it along with ids above 100.
            const uint64_t i = id - kFirstId;
            return i < uint64_t(kCreatures) ? tokenArray[i] : nullptr;
        };
        ScriptCreatures_Install(&access);
        const NodeCreatureFields nodeFields = scripttest::Fields();
        NodeCreature_Install(&nodeFields);
        AimCreatureAccess a{};
        a.aimBlock = [](goSoldier* s) { return &Of(s).aim; };
        a.drivers = [](goSoldier* s) { return Of(s).drivers.get(); };
        // The target has w = 1, which marks it as a point in world space. The floor's Step makes
        // the same distinction.
        a.aimTarget = [](goSoldier* s, bool, Vec4* out) {
            *out = Of(s).target;
            return true;
        };
        a.aimFrame = [](goSoldier* s, uint64_t) { return Of(s).frame; };
        a.worldMatrix = [](goSoldier* s) { return Of(s).frame; };
        // Matches dt in both floors. With 60 * dt equal to 1, each smoothing step moves a tenth of
        // the way to its goal.
        a.timeStep = [](goSoldier*) { return 1.0f / 60.0f; };
        a.listeners = [](goSoldier*) -> msg::ListenerList* { return nullptr; };
        a.cameraReference = [](goSoldier*, Mat44* out) {
            *out = *cameraPointer;
            return true;
        };
        // A constant frame number, equal to the stamp the plain floor writes.
        a.frameNumber = [] { return uint32_t(1); };
        a.stick = [](goSoldier*, int32_t, float*, float*) { return false; };
        a.verticalInvert = [] { return false; };
        a.animTimeRatio = [](goSoldier*) { return 1.0f; };
        a.cameraMatrix = [](Mat44*) { return false; };
        a.facing = [](goSoldier* s) { return Of(s).facing; };
        a.moveVector = [](goSoldier* s, Vec4* out) {
            *out = Of(s).move;
            return true;
        };
        a.size = [](goSoldier*) { return 1.0f; };
        a.setSize = [](goSoldier*, float) {};
        AimCreature_Install(&a);
        // Starts from the same fields as the first install and replaces only the partner lookup,
        // so no creature has a sync partner.
        NodeCreatureFields noPartner = nodeFields;
        noPartner.syncPartner = [](goSoldier*) -> goSoldier* { return nullptr; };
        NodeCreature_Install(&noPartner);
        ScriptNodes_SetMainThread();
        if (ScriptNodeRegistry_RegisterAll(nullptr) <= 0) std::abort();

        lr = Block<ActionAimLeftRight>("SCR_AimLeftRight");
        // Limits are in degrees. The plain floor repeats these numbers as literals, so a change to
        // any limit here must be made there too; the floor with reads takes them from the record.
        lr.MinAngle = -60.0f;
        lr.MaxAngle = 60.0f;
        lr.DriverName = kLR;
        ud = Block<ActionAimDownUp>("SCR_AimDownUp");
        ud.MinAngle = -45.0f;
        ud.MaxAngle = 45.0f;
        ud.DriverName = kUD;
        eight = Block<ActionAim8Way>("SCR_Aim8Way");
        eight.HMinAngle = eight.VMinAngle = -60.0f;
        eight.HMaxAngle = eight.VMaxAngle = 60.0f;
        // The same driver names as the two nodes above, so these drivers are written twice per
        // creature in a frame, as in the floors.
        eight.DriverNameLeftRight = kLR;
        eight.DriverNameUpDown = kUD;
        camera = Block<ActionAimWithCamera>("SCR_AimWithCamera");
        camera.HMinAngle = camera.VMinAngle = -90.0f;
        camera.HMaxAngle = camera.VMaxAngle = 90.0f;
        camera.CameraXDriverOut = kCamX;
        camera.CameraYDriverOut = kCamY;
        lean = Block<ActionLean>("SCR_Lean");
        lean.LeanFactor = 1.0f;
        lean.Damping = 0.2f;
    }

    // Creates 500 nodes, five for each creature, in the order the floors do their work. The
    // definitions are passed by address, which is why the list holds untyped pointers to records
    // of different types.
    void StartNodes() {
        for (int32_t i = 0; i < kCreatures; ++i)
            for (const void* block : {static_cast<const void*>(&lr), static_cast<const void*>(&ud),
                                      static_cast<const void*>(&eight), static_cast<const void*>(&camera),
                                      static_cast<const void*>(&lean)}) {
                ScriptNodeParams params;
                params.objectId = kFirstId + uint64_t(i);
                params.move = &move;
                params.definition = static_cast<const ActionScript*>(block);
                params.typeHash = params.definition->ScriptName;
                if (ms::script::Create(params, nullptr) == nullptr) std::abort();
            }
    }
};

void AimNodes_Ours(benchmark::State& state) {
    AimWorld& world = AimWorld::Get();
    testsupport::ThreadFrameStack stack(1u << 20);
    // Taken after the world and the frame stack exist, so their allocations are left out of the
    // count.
    const uint64_t before = g_benchHeapAllocations.load();
    for (auto _ : state) {
        AtomicPair::Exchange(&FrameRegion_Current()->range);
        world.server->Update(nullptr);
    }
    // The total over the whole loop, not an average per frame.
    state.counters["heap_allocs"] = double(g_benchHeapAllocations.load() - before);
    benchmark::DoNotOptimize(world.records[4].aim.aimValue[1]);
    // An item is one node on one creature, 500 per iteration. The floors report the same count, so
    // the rates compare directly.
    state.SetItemsProcessed(state.iterations() * kCreatures * 5);
}
BENCHMARK(AimNodes_Ours)->Name("AimNodes100/ours:four-aim-one-lean-one-frame")->Unit(benchmark::kMicrosecond);

// The floor: the same work over the same records in one plain loop. Each angle is the Part's
// own step (the frame's affine inverse, the clamped angle, 0.9^(60 dt), the slot and stamp).
float Step(Record& c, Vec4 target, bool horizontal, float minimum, float maximum, float dt, int slot,
           float progress = 1.0f, int32_t stamp = 1) {
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, c.frame);
    // A target with w = 1 is a point and goes into the creature's space. One with w = 0 is a
    // direction the caller has already transformed, so it is used as it is.
    const Vec4 p = Vec4_GetW(target) != 0.0f ? Mat44_Transform(target, inverse) : target;
    const float angle =
        std::clamp(std::atan2(horizontal ? Vec4_GetX(p) : Vec4_GetY(p), -Vec4_GetZ(p)), minimum, maximum);
    // Maps the limits to -1 and 1: with -60 and 60 degrees, an angle of 30 gives 0.75 * 2 - 1 =
    // 0.5. The maximum must be greater than the minimum, or the division fails.
    const float a = (angle - minimum) / (maximum - minimum) * 2.0f - 1.0f;
    float& v = c.aim.aimValue[slot];
    // At dt = 1/60 the weight is 0.1, so a value at 0 heading for 1 goes to 0.1, then 0.19.
    // Raising to 60 * dt keeps the speed the same at other time steps.
    v += (a - v) * (1.0f - std::pow(0.9f, 60.0f * dt));
    c.aim.aimStamp = stamp;
    // Slot 0 holds the progress, so callers pass slot 1 or 2 for the angle.
    c.aim.aimValue[0] = progress;
    return v;
}

void Write(anmNamedDriver* d, float value) {
    // A null driver is skipped, so the results of a lookup can be passed in unchecked.
    if (d != nullptr) d->value[0] = value;
}

// One frame of the plain floor with the reads its formulas name and the plain floor takes as
// constants: each node's definition record through the checked read (limits, factor, damping),
// the progress of its move's clock and the global frame counter for its stamp.
void FloorWithReadsFrame(AimWorld& world, anmNamedDriver* const* drivers) {
    const float r = kAimRadiansPerDegree, dt = 1.0f / 60.0f;
    for (int32_t i = 0; i < kCreatures; ++i) {
        Record& c = world.records[size_t(i)];
        anmNamedDriver* const* d = &drivers[size_t(i) * 4];
        float progress = 1.0f;
        int32_t stamp = 1;
        // Called once before each node's work, five times per creature, so the loop pays for these
        // reads as often as there are nodes.
        const auto reads = [&] {
            // Progress from 0 to 1 becomes -1 to 1, so the middle of the move gives 0.
            progress = ScriptClock_GetProgressAt(world.move.clock, 0.0f) * 2.0f - 1.0f;
            stamp = int32_t(AimCreature().frameNumber());
        };
        const ActionAimLeftRight lr = ActionRecord_As<ActionAimLeftRight>(&world.lr);
        reads();
        Write(d[0], Step(c, c.target, true, lr.MinAngle * r, lr.MaxAngle * r, dt, 1, progress, stamp));
        const ActionAimDownUp ud = ActionRecord_As<ActionAimDownUp>(&world.ud);
        reads();
        // Uses slot 1 like the step before it, so smoothing continues from the left-right value
        // just stored there.
        Write(d[1], Step(c, c.target, false, ud.MinAngle * r, ud.MaxAngle * r, dt, 1, progress, stamp));
        const ActionAim8Way eight = ActionRecord_As<ActionAim8Way>(&world.eight);
        reads();
        const float h =
            Step(c, c.target, true, eight.HMinAngle * r, eight.HMaxAngle * r, dt, 1, progress, stamp);
        Write(d[1],
              Step(c, c.target, false, eight.VMinAngle * r, eight.VMaxAngle * r, dt, 2, progress, stamp));
        Write(d[0], h);
        // The camera's forward in the creature's space.
        const ActionAimWithCamera camera = ActionRecord_As<ActionAimWithCamera>(&world.camera);
        reads();
        // Forward is the negated third row. The vector built from it below has w = 0, so the
        // creature's position does not shift it and Step does not transform it again.
        const Vec4 z = world.cameraReference.r[2];
        Mat44 inverse;
        Mat44_InverseAffine(&inverse, c.frame);
        const Vec4 dir =
            Mat44_Transform(Vec4_Set(-Vec4_GetX(z), -Vec4_GetY(z), -Vec4_GetZ(z), 0.0f), inverse);
        Write(d[2], Step(c, dir, true, camera.HMinAngle * r, camera.HMaxAngle * r, dt, 1, progress, stamp));
        Write(d[3], Step(c, dir, false, camera.VMinAngle * r, camera.VMaxAngle * r, dt, 2, progress, stamp));
        // The lean.
        const ActionLean lean = ActionRecord_As<ActionLean>(&world.lean);
        reads();
        float a = std::atan2(Vec4_GetZ(c.facing), Vec4_GetX(c.facing));
        const float b = std::atan2(Vec4_GetZ(c.move), Vec4_GetX(c.move));
        if (a - b > 3.1415927f)
            a -= 6.2831855f;
        else if (a - b < -3.1415927f)
            a += 6.2831855f;
        // Reaches full lean at half a radian when the factor is 1. The 0.3 rad offset of the
        // sample records gives -0.3 * 2 = -0.6.
        const float t = std::clamp((a - b) * 2.0f * lean.LeanFactor, -1.0f, 1.0f);
        float* v = c.aim.aimValue;
        v[1] += (t - v[1]) * Math_DampFactor(lean.Damping, dt);
        v[0] = progress;
        // Clears the vertical value, so the next frame's first step in slot 2 starts from 0. Slot
        // 1 keeps the lean, and the next frame's first aim step starts from that.
        v[2] = 0.0f;
        c.aim.aimStamp = stamp;
    }
}

void AimNodes_Floor(benchmark::State& state) {
    AimWorld& world = AimWorld::Get();
    const float r = kAimRadiansPerDegree, dt = 1.0f / 60.0f;
    std::vector<anmNamedDriver*> drivers(size_t(kCreatures) * 4);
    for (int32_t i = 0; i < kCreatures; ++i) {
        Record& c = world.records[size_t(i)];
        // Lookups happen before the timed loop, so the floor measures only the writes through the
        // pointers.
        for (int k = 0; k < 4; ++k) drivers[size_t(i) * 4 + size_t(k)] = c.drivers->Peek(kLR + uint64_t(k));
    }
    for (auto _ : state) {
        for (int32_t i = 0; i < kCreatures; ++i) {
            Record& c = world.records[size_t(i)];
            anmNamedDriver* const* d = &drivers[size_t(i) * 4];
            Write(d[0], Step(c, c.target, true, -60 * r, 60 * r, dt, 1));
            Write(d[1], Step(c, c.target, false, -45 * r, 45 * r, dt, 1));
            // Kept in a local because the up-down driver is written first. It is a copy, so the
            // vertical step cannot change it.
            const float h = Step(c, c.target, true, -60 * r, 60 * r, dt, 1);
            Write(d[1], Step(c, c.target, false, -60 * r, 60 * r, dt, 2));
            Write(d[0], h);
            // The camera's forward in the creature's space.
            const Vec4 z = world.cameraReference.r[2];
            // Computed again although each Step inverts the same frame itself, which makes seven
            // inversions per creature in a frame.
            Mat44 inverse;
            Mat44_InverseAffine(&inverse, c.frame);
            const Vec4 dir =
                Mat44_Transform(Vec4_Set(-Vec4_GetX(z), -Vec4_GetY(z), -Vec4_GetZ(z), 0.0f), inverse);
            Write(d[2], Step(c, dir, true, -90 * r, 90 * r, dt, 1));
            Write(d[3], Step(c, dir, false, -90 * r, 90 * r, dt, 2));
            // The lean.
            float a = std::atan2(Vec4_GetZ(c.facing), Vec4_GetX(c.facing));
            const float b = std::atan2(Vec4_GetZ(c.move), Vec4_GetX(c.move));
            if (a - b > 3.1415927f)
                a -= 6.2831855f;
            else if (a - b < -3.1415927f)
                a += 6.2831855f;
            // Lean factor and damping come from the shared definition, unlike the aim limits
            // above, so changing them in the constructor is enough.
            const float t = std::clamp((a - b) * 2.0f * world.lean.LeanFactor, -1.0f, 1.0f);
            float* v = c.aim.aimValue;
            v[1] += (t - v[1]) * Math_DampFactor(world.lean.Damping, dt);
            v[0] = 1.0f;
            v[2] = 0.0f;
            c.aim.aimStamp = 1;
        }
        // Makes the compiler treat the records as read by someone else, so it cannot drop or merge
        // the writes of successive iterations.
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(world.records[4].aim.aimValue[1]);
    state.SetItemsProcessed(state.iterations() * kCreatures * 5);
}
BENCHMARK(AimNodes_Floor)->Name("AimNodes100/floor:plain-loop-same-records")->Unit(benchmark::kMicrosecond);

void AimNodes_FloorWithReads(benchmark::State& state) {
    AimWorld& world = AimWorld::Get();
    std::vector<anmNamedDriver*> drivers(size_t(kCreatures) * 4);
    for (int32_t i = 0; i < kCreatures; ++i) {
        Record& c = world.records[size_t(i)];
        for (int k = 0; k < 4; ++k) drivers[size_t(i) * 4 + size_t(k)] = c.drivers->Peek(kLR + uint64_t(k));
    }
    for (auto _ : state) {
        // One call covers one frame of all the creatures, the same unit of work as an iteration of
        // the other two benchmarks.
        FloorWithReadsFrame(world, drivers.data());
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(world.records[4].aim.aimValue[1]);
    state.SetItemsProcessed(state.iterations() * kCreatures * 5);
}
BENCHMARK(AimNodes_FloorWithReads)
    ->Name("AimNodes100/floor:plain-loop-with-node-reads")
    ->Unit(benchmark::kMicrosecond);

} // namespace
