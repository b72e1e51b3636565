// One frame of four area nodes on one creature over 200 creatures, a quarter of them within
// reach: a cylinder and a box "SCR_ClearRadius", a "SCR_SonicScream" and a "SCR_SonicSphere",
// executed by the script server's update, each node asking for its creatures in batches (the
// bench's table answers the batch from its records in one walk, as it answers the one-creature
// reads). The floor is a plain loop over the same creature records doing the required work: the
// horizontal reject, the world-to-volume transform and the shape test (with its push centre and
// exit point) for those within reach, the cone segment test, the force line and the impulse
// write. No allocation in either.
#include "core/memory/frame_allocator.h"
#include "core/memory/mem_startup.h"
#include "core/reflection/half_float.h"
#include "core/text/hash_id_tree.h"
#include "core/threads/scheduler.h"
#include "script/nodes/body/area_nodes.h"
#include "script/tests/script_test_world.h"
#include "testsupport/hash_id_nodes.h"

#include "script_node_bench_server.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <vector>

namespace {

constexpr int32_t kCreatures = 200;
// Creature ids run from 1 to 200 without gaps, so id minus kFirstId is the index into records,
// tokens and controllers alike. Id 5, for example, is index 4.
constexpr uint64_t kFirstId = 1;

// The creature records both sides read: what the table's answers hand the nodes.
struct Record {
    Mat44 world = Mat44_Identity();
    Vec4 velocity = Vec4_Zero();
    float height = 1.8f;
    float impulseScale = 1.0f;
    BodyMotion motion{};
    Vec4 applied = Vec4_Zero(); // ApplyImpulse's velocity
};

// Both benchmarks share this one world. The constructor places the creatures, installs the
// callback tables and creates the four nodes. The callbacks capture nothing, so they reach the
// records through Get().
struct AreaWorld {
    scripttest::TestScriptServer* server = nullptr;
    svrMultiClientParm parm{};
    goScriptContext* context = nullptr;
    goCreatureController controllers[kCreatures];
    std::vector<Record> records = std::vector<Record>(kCreatures);
    std::vector<goSoldier*> tokens;
    ScriptMove move{};
    ActionClearRadius cylinder{}, box{};
    ActionSonicScream scream{};
    ActionSonicSphere sphere{};
    std::vector<goScript*> nodes;

    static Record& Of(goSoldier* s) { return Get().records[size_t(scripttest::World::Of(s)->id - kFirstId)]; }
    // Built on the first call. The record callbacks call Get() themselves, so none of them may run
    // before the constructor has returned: entering a static's initialisation again from within it
    // is undefined.
    static AreaWorld& Get() {
        static AreaWorld world;
        return world;
    }

    AreaWorld() {
        context = benchscript::StartNodeServer(&server, &parm);
        scripttest::World::Get().context = context;
        for (int32_t i = 0; i < kCreatures; ++i) {
            scripttest::Creature& c = scripttest::World::Get().creatures.emplace_back(kFirstId + uint64_t(i));
            c.controller = &controllers[i];
            tokens.push_back(c.Token());
            // A quarter within 2 m of the origin, all around; the rest 30-60 m off.
            const float angle = float(i) * 2.39996f;
            // Index 4 lands at 0.6 + 4 * 0.2 = 1.4 m and index 5 at 30 + 5 = 35 m. The near ones
            // span 0.6 to 1.8 m, inside every volume's radius test, and the far ones 30 to 59 m,
            // outside all of them.
            const float r = i % 4 == 0 ? 0.6f + float(i % 7) * 0.2f : 30.0f + float(i % 30);
            records[size_t(i)].world.r[3] = Vec4_Set(r * std::cos(angle), 0.0f, r * std::sin(angle), 1.0f);
            records[size_t(i)].velocity = Vec4_Set(0.5f, 0.0f, -0.25f, 0.0f);
        }
        // Creature 0 owns all four nodes, so it moves from its 0.6 m spot to the origin. Its
        // combat radius is the r that ClearFloor works with.
        records[0].world.r[3] = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
        records[0].motion.combatRadius = 0.4f;
        const ScriptCreatureAccess access = scripttest::Access();
        ScriptCreatures_Install(&access);
        const NodeCreatureFields nodeFields = scripttest::Fields();
        NodeCreature_Install(&nodeFields);
        BodyCreatureFields f{};
        f.worldMatrix = [](goSoldier* s, Mat44* out) {
            *out = Of(s).world;
            return true;
        };
        f.position = [](goSoldier* s) { return Of(s).world.r[3]; };
        f.velocity = [](goSoldier* s) { return Of(s).velocity; };
        f.height = [](goSoldier* s) { return Of(s).height; };
        // The same 1/30 s is written out in the floor functions. Change them together or the two
        // sides compute different impulses.
        f.frameTime = [](goSoldier*) { return 1.0f / 30.0f; };
        f.motion = [](goSoldier* s) { return &Of(s).motion; };
        f.impulseScale = [](goSoldier* s) { return Of(s).impulseScale; };
        // Only the latest velocity is kept, so when the scream and the sphere both push a
        // creature, the later one's value remains.
        f.applyImpulse = [](goSoldier* s, Vec4 v, float, bool) { Of(s).applied = v; };
        f.stateFlags = [](goSoldier*) { return uint32_t(0); };
        f.isDeadOrDying = [](goSoldier*) { return false; };
        // No creature has joints here; the floor likewise takes its mouth and centre points from
        // 0.75 of the creature's height.
        f.jointIndex = [](goSoldier*, uint64_t) { return int32_t(-1); };
        f.jointWorld = [](goSoldier*, int32_t, Mat44*) { return false; };
        f.firstCreature = [] { return Get().tokens.front(); };
        f.nextCreature = [](goSoldier* s) -> goSoldier* {
            // The successor is found by id. Id 200 is index 199, the next index 200 is past the
            // end, and the walk finishes with null.
            const size_t i = size_t(scripttest::World::Of(s)->id - kFirstId) + 1;
            return i < size_t(kCreatures) ? Get().tokens[i] : nullptr;
        };
        f.player = []() -> goSoldier* { return nullptr; };
        f.isHostileTo = [](goSoldier*, goSoldier*) { return true; };
        f.factionHostile = [](goSoldier*, goSoldier*) { return false; };
        f.lastAttacker = [](goSoldier*) -> goSoldier* { return nullptr; };
        f.runningMoveFlags = [](goSoldier*, uint32_t* flags) {
            *flags = 0;
            return false;
        };
        // The one walk of an area node reads the records directly, as the engine's would.
        f.areaCreatures = [](goSoldier* from, const AreaQuery& q, AreaCreature* out, int32_t max,
                             goSoldier** next) {
            // Fills one batch starting at from, which is itself tested, and sets next to the first
            // creature not yet examined, or null at the end. A caller continues by passing next
            // back as from.
            AreaWorld& w = Get();
            goSoldier* const* tokens = w.tokens.data();
            Record* records = w.records.data();
            const size_t count = w.tokens.size();
            // Writes through out cannot alter a local copy, so the query's fields need not be read
            // again after each creature stored.
            const AreaQuery query = q;
            int32_t n = 0;
            // A null from starts at count: the loop does not run, the batch is empty and next is
            // null.
            size_t i = from != nullptr ? size_t(scripttest::World::Of(from)->id - kFirstId) : count;
            // When the batch is full the loop stops before testing creature i, so that creature
            // opens the next batch and is neither lost nor given twice.
            for (; i < count && n < max; ++i) {
                goSoldier* c = tokens[i];
                Record& r = records[i];
                const Vec4 at = r.world.r[3];
                const float dx = Vec4_GetX(at) - query.centreX, dz = Vec4_GetZ(at) - query.centreZ;
                // The distance is horizontal only; height is left to the node's own shape test. A
                // creature exactly on the radius is kept.
                if (c == query.self || dx * dx + dz * dz > query.radiusSquared) continue;
                // The motion goes out as a pointer into the record, so what a node writes there
                // lands where the floor writes too.
                out[n++] = AreaCreature{at, r.velocity, c, &r.motion, r.height, r.impulseScale, 0, 0};
            }
            *next = i < count ? tokens[i] : nullptr;
            return n;
        };
        BodyCreature_Install(&f);
        ScriptNodes_SetMainThread();
        // Registration has to precede the Create calls below. With no node types registered there
        // would be nothing to measure, so the run stops.
        if (ScriptNodeRegistry_RegisterAll(nullptr) <= 0) std::abort();

        move.clock = ScriptClock{0.5f, 2.0f, 1.0f, false};
        // Taking the array by reference to exactly three elements makes the compiler reject a
        // field of another length.
        auto halves = [](uint16_t(&h)[3], float x, float y, float z) {
            h[0] = HalfFromFloat(x), h[1] = HalfFromFloat(y), h[2] = HalfFromFloat(z);
        };
        cylinder.head = scripttest::Def("SCR_ClearRadius", 0, 1).head;
        cylinder.ClearShape = kClearCylinder;
        cylinder.Radius = 2.0f;
        cylinder.CylinderLength = 3.0f;
        cylinder.PushOutRadius = 0.25f;
        cylinder.SpeedCenter = 6.0f;
        cylinder.SpeedEdge = 2.0f;
        halves(cylinder.StartScale, 1, 1, 1);
        // The copy brings the head, margin, speeds and scale along, so the two nodes differ only
        // in shape and box dimensions. The box's Radius stays 2 but ClearFloor does not read it
        // for a box.
        box = cylinder;
        box.ClearShape = kClearBox;
        // These are full edge lengths; ClearFloor halves them to 1.5.
        halves(box.BoxDimension, 3.0f, 3.0f, 3.0f);
        scream.head = scripttest::Def("SCR_SonicScream", 0, 1).head;
        scream.Distance = 10.0f;
        scream.ConeTopRadius = 0.5f;
        scream.ConeBaseRadius = 2.5f;
        scream.MouthForce = 20.0f;
        // ScreamFloor's direction, row 2 of the world matrix times -1, has to match this flag.
        scream.SonicScreamFlags = kSonicNegZ;
        scream.Visibility = kVisDefault;
        sphere.head = scripttest::Def("SCR_SonicSphere", 0, 1).head;
        sphere.Radius = 3.0f;
        sphere.CenterForce = 10.0f;
        sphere.EdgeForce = 2.0f;
        sphere.Visibility = kVisDefault;
        // The heads are members of the static world, so their addresses stay valid for as long as
        // the nodes may refer to them. Every node gets creature 0 as its object and shares the one
        // move.
        for (const ActionScript* head : {&cylinder.head, &box.head, &scream.head, &sphere.head}) {
            ScriptNodeParams params;
            params.objectId = kFirstId;
            params.move = &move;
            params.definition = head;
            params.typeHash = head->ScriptName;
            goScript* node = ms::script::Create(params, nullptr);
            if (node == nullptr) std::abort();
            nodes.push_back(node);
        }
    }
};

void AreaNodes_Ours(benchmark::State& state) {
    AreaWorld& world = AreaWorld::Get();
    testsupport::ThreadFrameStack stack(1u << 20);
    for (auto _ : state) {
        AtomicPair::Exchange(&FrameRegion_Current()->range);
        world.server->Update(nullptr);
    }
    // Record 4 stands at 1.4 m, so it is one that the clearing volumes write.
    benchmark::DoNotOptimize(world.records[4].motion.impulse.velocity);
    // An item is one creature considered by one node, 800 per frame, with those out of reach
    // counted. The floor counts the same way.
    state.SetItemsProcessed(state.iterations() * kCreatures * 4);
}
BENCHMARK(AreaNodes_Ours)->Name("AreaNodes200/ours:four-nodes-one-frame")->Unit(benchmark::kMicrosecond);

// The floor: the same volumes over the same records in one plain loop each.
void Impulse(Record& r, F3 v, float duration, uint32_t stamp) {
    r.motion.impulse.velocity = F3_Vec(v);
    r.motion.impulse.duration = r.motion.impulse.durationCopy = duration;
    r.motion.impulse.stamp = stamp;
    r.motion.movedByClearing = 1;
}

// Works in the volume's space to decide who is inside and how far each must travel to leave, then
// returns to world space for the push. The constants give r = 0.4 and m = 0.25.
void ClearFloor(AreaWorld& w, bool isBox) {
    const Record& self = w.records[0];
    const ActionClearRadius& d = isBox ? w.box : w.cylinder;
    const float r = self.motion.combatRadius, m = d.PushOutRadius, dt = 1.0f / 30.0f;
    Mat44 toVolume;
    Mat44_InverseAffine(&toVolume, self.world);
    const F3 o = F3_Row(self.world, 3);
    // The push centre on the axis at height 0, in volume space; a target's is that plus its height.
    const F3 centre0 = F3_Of(Mat44_Transform(Vec4_Set(o.x, 0.0f, o.z, 1.0f), toVolume));
    // Row 1 is where the inverse takes the world's up axis. Adding it times a height to centre0
    // gives the transformed centre at that height without a second matrix product.
    const F3 up = F3_Row(toVolume, 1);
    // One half edge serves all three axes, so the floor holds only while the box is a cube.
    const float e = isBox ? HalfToFloatFast(d.BoxDimension[0]) * 0.5f : 0.0f;
    const float reach = isBox ? e : d.Radius;
    for (int32_t i = 1; i < kCreatures; ++i) {
        Record& t = w.records[size_t(i)];
        F3 P = F3_Row(t.world, 3);
        // The tested point is the centre of a sphere of radius r standing on the creature's
        // position.
        P.y += r;
        const float dx = P.x - o.x, dz = P.z - o.z;
        // A cheap reject before the transform: the limit is 2 + 0.8 = 2.8 m for the cylinder and
        // 1.5 + 0.8 = 2.3 m for the box.
        if (dx * dx + dz * dz > (reach + 2 * r) * (reach + 2 * r)) continue;
        const F3 L = F3_Of(Mat44_Transform(F3_Vec(P, 1.0f), toVolume));
        float depth;
        if (isBox) {
            if (std::fabs(L.y) - e >= r + m || std::fabs(L.x) - e - m >= r || std::fabs(L.z) - e - m >= r)
                continue;
        } else {
            if (std::fabs(L.y) - d.CylinderLength * 0.5f >= r + m) continue;
            const float inner = d.Radius + m + r;
            if (L.x * L.x + L.z * L.z > inner * inner) continue;
        }
        // The centre is taken at the target's own height, so the direction from it to the target
        // is horizontal in the world.
        const F3 C = centre0 + up * P.y;
        float ux = L.x - C.x, uz = L.z - C.z;
        const float lc = std::sqrt(ux * ux + uz * uz);
        // On the axis there is no direction to push in, and the division below would be by almost
        // zero.
        if (lc <= 0.001f) continue;
        ux /= lc, uz /= lc;
        if (isBox) {
            // Distance along the push to the face ahead, plus the margin measured along the ray,
            // plus r. With ux = 1 and L.x = 1.4 it is 0.25 + 0.1 + 0.4 = 0.75. An axis with no
            // movement gets a huge value so that the minimum picks the other.
            const float ex = ux != 0 ? std::fabs(m / ux) + ((ux > 0 ? e : -e) - L.x) / ux + r : 3.4e38f;
            const float ez = uz != 0 ? std::fabs(m / uz) + ((uz > 0 ? e : -e) - L.z) / uz + r : 3.4e38f;
            depth = std::min(ex, ez);
        } else {
            const float outer = d.Radius + 2 * m + r;
            const float cu = C.x * ux + C.z * uz;
            // Solves |C + u * s| = outer for the positive s. With C on the axis s is simply outer,
            // 2 + 0.5 + 0.4 = 2.9, so a creature at 1.4 m has a depth of 1.5. The max keeps
            // rounding from handing the root a negative number.
            const float s =
                -cu + std::sqrt(std::max(cu * cu - (C.x * C.x + C.z * C.z) + outer * outer, 0.0f));
            const float Xx = C.x + ux * s - L.x, Xz = C.z + uz * s - L.z;
            depth = std::sqrt(Xx * Xx + Xz * Xz);
        }
        // The push in world space, away from the centre (the frame is the creature's).
        const float wx = P.x - o.x, wz = P.z - o.z;
        const float l = std::sqrt(wx * wx + wz * wz);
        const F3 u{wx / l, 0.0f, wz / l};
        // Deep creatures get SpeedCenter, shallow ones tend to SpeedEdge. At 1.4 m in the cylinder
        // 1.5 / 1.4 is capped to 1 and S is 6; at 1.8 m the ratio is 1.1 / 1.8, k is about 0.37
        // and S about 3.5.
        float k = std::min(depth / l, 1.0f);
        k *= k;
        const float S = (1 - k) * d.SpeedEdge + k * d.SpeedCenter;
        const float vn = F3_Dot(F3_Of(t.velocity), u);
        // Speed towards the centre is cancelled on top of S, while speed already outward is not
        // deducted. The duration is the time to cover the depth, 1.5 / 6 = 0.25 s, and at least
        // one frame.
        Impulse(t, u * (std::max(S - std::min(vn, 0.0f), 0.0f) * t.impulseScale), std::max(depth / S, dt), 1);
    }
}

void ScreamFloor(AreaWorld& w) {
    const Record& self = w.records[0];
    const ActionSonicScream& s = w.scream;
    const F3 mouth = F3_Row(self.world, 3) + F3{0.0f, 0.75f * self.height, 0.0f};
    const F3 d = F3_Row(self.world, 2) * -1.0f;
    // The cone widens by (2.5 - 0.5) / 10 = 0.2 per metre, so its apex lies 0.5 / 0.2 = 2.5 m
    // behind the mouth. The base must be wider than the top, or the apex division has no finite
    // result.
    const float k = (s.ConeBaseRadius - s.ConeTopRadius) / s.Distance;
    const F3 apex = mouth - d * (s.ConeTopRadius / k);
    const float c = std::cos(std::atan(k));
    for (int32_t i = 1; i < kCreatures; ++i) {
        Record& t = w.records[size_t(i)];
        const F3 T = F3_Row(t.world, 3);
        if (F3_Dot(T - mouth, d) < 0.0f) continue;
        if (!Sonic_SegmentMeetsCone(T, t.height, apex, d, c)) continue;
        const F3 m = T + F3{0.0f, 0.75f * t.height, 0.0f} - mouth;
        const float v = F3_Length(m);
        // Zero distance is dropped because v divides below.
        if (v > s.Distance || v <= 0.0f) continue;
        // Linear from MouthForce at the mouth to DistanceForce at full distance, so halfway gives
        // their mean. Dividing by 30 leaves one frame's share.
        const float F = ((1 - v / s.Distance) * (s.MouthForce - s.DistanceForce) + s.DistanceForce) / 30.0f;
        t.applied = F3_Vec(m * (F / (v * t.impulseScale)));
    }
}

void SphereFloor(AreaWorld& w) {
    const Record& self = w.records[0];
    const ActionSonicSphere& s = w.sphere;
    const F3 centre = F3_Row(self.world, 3) + F3{0.0f, 0.75f * self.height, 0.0f};
    for (int32_t i = 1; i < kCreatures; ++i) {
        Record& t = w.records[size_t(i)];
        const F3 b = F3_Row(t.world, 3) + F3{0.0f, 0.75f * t.height, 0.0f} - centre;
        // Height is ignored, so the reach is a circle seen from above. At 1.8 m the force is 10 +
        // 0.6 * (2 - 10) = 5.2 before the frame's share is taken.
        const float r2 = b.x * b.x + b.z * b.z;
        if (r2 > s.Radius * s.Radius) continue;
        const float r = std::sqrt(r2);
        const float inv = 1.0f / std::max(r, 1e-5f);
        const float f = s.CenterForce + (r / s.Radius) * (s.EdgeForce - s.CenterForce);
        t.applied = F3_Vec(F3{b.x * inv, 0.0f, b.z * inv} * (f / 30.0f / t.impulseScale));
    }
}

void AreaNodes_Floor(benchmark::State& state) {
    AreaWorld& world = AreaWorld::Get();
    for (auto _ : state) {
        // The order follows the nodes' creation order. No pass changes a position or velocity it
        // reads, so every iteration repeats the same work.
        ClearFloor(world, false);
        ClearFloor(world, true);
        ScreamFloor(world);
        SphereFloor(world);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(world.records[4].motion.impulse.velocity);
    state.SetItemsProcessed(state.iterations() * kCreatures * 4);
}
BENCHMARK(AreaNodes_Floor)
    ->Name("AreaNodes200/floor:plain-loops-same-records")
    ->Unit(benchmark::kMicrosecond);

} // namespace
