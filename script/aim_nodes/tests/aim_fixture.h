// The aim-node tests' world: per-creature aim blocks, driver tables, targets, frames, pads and
// listeners behind a test AimCreatureAccess, block records of any node type, and the fixture
// that registers the aim run's node types over the script-node fixture.
#pragma once

#include "anim/anm_named_driver.h"
#include "core/math/ranmar.h"
#include "script/aim_nodes/aim_creature.h"
#include "script/aim_nodes/aim_nodes.h"
#include "script/aim_nodes/aim_register.h"
#include "script/aim_nodes/driver_nodes.h"
#include "script/aim_nodes/modulate_nodes.h"
#include "script/aim_nodes/stick_nodes.h"
#include "script/tests/script_node_fixture.h"

#include <array>
#include <cmath>
#include <deque>
#include <cstring>
#include <map>
#include <memory>

namespace scripttest {

// Gives the aim nodes a creature world made of plain fields a test can set. An AimBody is kept per
// creature token in g_bodies, and TestAccess builds a table of functions that read it through
// Body, so a change to a field is what the nodes see on their next ask. AimNodesTest registers the
// node types and installs that table before a test, Start turns a record from Block into a running
// node, and Frames advances the frame number together with the framework. TearDown lets the base
// fixture finish before the table and the bodies go away.
struct AimBody {
    // The body runs after the member initialisers, so the table is given the pool's address before
    // the pool is set up. The size is passed in bytes: 192 words of 8 make 1536.
    AimBody() { FixedBlockPool_Init(&pool, records.data(), int32_t(records.size() * 8), sizeof(anmNamedDriver)); }
    tAnimAimBlock aim;
    bool hasAim = true;
    bool hasClient = true;
    // Declared before the pool and the table so that it is destroyed after both; 64-bit words keep
    // the storage aligned to 8 bytes.
    std::vector<uint64_t> records = std::vector<uint64_t>(3 * 64);
    FixedBlockPool pool{};
    std::unique_ptr<anmNamedDriverTable> drivers = std::make_unique<anmNamedDriverTable>(&pool);
    bool hasTarget = false;
    Vec4 target = Vec4_Zero();
    bool hasTether = false;
    Vec4 tether = Vec4_Zero();
    Mat44 frame = Mat44_Identity();
    Mat44 world = Mat44_Identity();
    float dt = 1.0f / 60.0f;
    msg::ListenerList listeners;
    bool hasCamera = false;
    Mat44 camera = Mat44_Identity();
    bool hasPad = true;
    float stick[2][2] = {};
    float animRatio = 1.0f;
    Vec4 facing = Vec4_Set(0, 0, -1, 0);
    bool hasMove = true;
    Vec4 move = Vec4_Set(0, 0, -1, 0);
    float size = 1.0f;
};

// Held by pointer because a body must not move: its table was given the address of its own pool.
inline std::map<goSoldier*, std::unique_ptr<AimBody>> g_bodies;
// SetUp does not reset this one, so tests compare stamps with g_frame and not with a fixed number.
inline uint32_t g_frame = 100;
inline bool g_invert = false;
inline bool g_hasCamera = true;
inline Mat44 g_camera = Mat44_Identity();

// The first ask for a token creates its body with the defaults; the reference holds until TearDown
// clears the map.
inline AimBody& Body(goSoldier* s) {
    std::unique_ptr<AimBody>& body = g_bodies[s];
    if (!body) body = std::make_unique<AimBody>();
    return *body;
}

inline AimCreatureAccess TestAccess() {
    AimCreatureAccess a{};
    a.aimBlock = [](goSoldier* s) { return Body(s).hasAim ? &Body(s).aim : nullptr; };
    a.drivers = [](goSoldier* s) { return Body(s).hasClient ? Body(s).drivers.get() : nullptr; };
    a.aimTarget = [](goSoldier* s, bool tether, Vec4* out) {
        AimBody& b = Body(s);
        // Leaves out untouched on failure, unlike the camera and move entries below, which write
        // it and then report whether it counts.
        if (tether ? !b.hasTether : !b.hasTarget) return false;
        *out = tether ? b.tether : b.target;
        return true;
    };
    a.aimFrame = [](goSoldier* s, uint64_t) { return Body(s).frame; };
    a.worldMatrix = [](goSoldier* s) { return Body(s).world; };
    a.timeStep = [](goSoldier* s) { return Body(s).dt; };
    a.listeners = [](goSoldier* s) { return &Body(s).listeners; };
    a.cameraReference = [](goSoldier* s, Mat44* out) {
        *out = Body(s).camera;
        return Body(s).hasCamera;
    };
    a.frameNumber = [] { return g_frame; };
    a.stick = [](goSoldier* s, int32_t index, float* x, float* y) {
        AimBody& b = Body(s);
        // An unknown stick reads as centred, but the result still reports only whether there is a
        // pad.
        const bool known = index >= 0 && index < 2;
        *x = known ? b.stick[index][0] : 0.0f;
        *y = known ? b.stick[index][1] : 0.0f;
        return b.hasPad;
    };
    a.verticalInvert = [] { return g_invert; };
    a.animTimeRatio = [](goSoldier* s) { return Body(s).animRatio; };
    a.cameraMatrix = [](Mat44* out) {
        *out = g_camera;
        return g_hasCamera;
    };
    a.facing = [](goSoldier* s) { return Body(s).facing; };
    a.moveVector = [](goSoldier* s, Vec4* out) {
        *out = Body(s).move;
        return Body(s).hasMove;
    };
    a.size = [](goSoldier* s) { return Body(s).size; };
    a.setSize = [](goSoldier* s, float v) { Body(s).size = v; };
    return a;
}

// Any record type works as long as it is trivially copyable and starts with the ActionScript
// header; the fields after the header stay zero until the test sets them.
template <class Record> Record Block(const char* type, uint8_t flags = 0) {
    Record r{};
    ActionScript head{};
    head.Type = kTScript;
    head.Flags = flags;
    head.CreateMode = kCSMImmediate;
    head.ScriptName = StringHash64NoCase(type);
    std::memcpy(&r, &head, sizeof head);
    return r;
}

constexpr uint64_t kLR = 0x1111, kUD = 0x2222, kNF = 0x3333;

// With w = 1 the aim code takes the value as a position relative to the frame; a vector with w = 0
// is taken as a direction.
inline Vec4 Point(float x, float y, float z) {
    return Vec4_Set(x, y, z, 1.0f);
}

class AimNodesTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        for (const char* name : {"SCR_AimLeftRight", "SCR_AimDownUp", "SCR_Aim8Way", "SCR_AimMelee",
                                 "SCR_CountDownTimer", "SCR_ChoiceDriver", "SCR_SetDriver", "SCR_AimWithCamera", "SCR_AimWithStickDirect",
                                 "SCR_AimTwinStick", "SCR_Lean", "SCR_ModulateDelegate", "SCR_Modulate", "SCR_ShowTalkIcons",
                                 "SCR_IKTarget", "SCR_IKClearStick", "SCR_IKDisableHitReact",
                                 "SCR_EnableLowerBodyIK"}) {
            auto registerType = aim_nodes::RegistrarOf(name);
            ASSERT_NE(registerType, nullptr) << name;
            ASSERT_TRUE(registerType(name)) << name;
        }
        const AimCreatureAccess access = TestAccess();
        AimCreature_Install(&access);
        // A fixed seed makes the random draws of the choice driver the same in each run.
        Ranmar_Init(Ranmar_Global(), 1802, 9373);
        g_invert = false;
        g_hasCamera = true;
        g_camera = Mat44_Identity();
    }
    void TearDown() override {
        // The base teardown comes first, so nodes that end in it still find the installed access
        // and their bodies.
        ScriptNodeTest::TearDown();
        AimCreature_Install(nullptr);
        g_bodies.clear();
    }
    // The node is given the address of r itself, so the record must outlive the node; use
    // StartKept for a temporary.
    template <class Record> goScript* Start(Creature& c, const Record& r) {
        ScriptNodeParams params;
        params.objectId = c.id;
        params.move = &move;
        params.definition = reinterpret_cast<const ActionScript*>(&r);
        params.typeHash = params.definition->ScriptName;
        return ms::script::Create(params, nullptr);
    }
    /// Start of a block the fixture keeps for the node's life.
    template <class Record> goScript* StartKept(Creature& c, const Record& r) {
        static_assert(sizeof(Record) <= 256);
        // A deque does not move its elements when it grows at the end, so earlier nodes keep valid
        // definitions. 32 words of 8 bytes give the 256 allowed above.
        std::array<uint64_t, 32>& copy = kept.emplace_back();
        std::memcpy(copy.data(), &r, sizeof r);
        return Start(c, *reinterpret_cast<const Record*>(copy.data()));
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            // Counted up before the frame runs, so after Frames(1) g_frame is still the number the
            // nodes saw.
            ++g_frame;
            Frame();
        }
    }
    std::deque<std::array<uint64_t, 32>> kept;
    anmNamedDriver* Driver(Creature& c, uint64_t hash) { return Body(c.Token()).drivers->Peek(hash); }
    static ActionAimLeftRight LeftRight(const char* type = "SCR_AimLeftRight") {
        ActionAimLeftRight d = Block<ActionAimLeftRight>(type);
        d.MinAngle = -60.0f;
        d.MaxAngle = 60.0f;
        d.DriverName = kLR;
        return d;
    }
};

} // namespace scripttest
