// The world of the script-node tests and the node-graph fuzz target (no test framework):
// creatures that are records of the test (an object id, a move system with its active list, an
// optional controller and the fields the families read), logging node types whose hooks append
// "<helper>:<hook>" to one call log, a script server whose contexts take pools of its own, and
// definition records.
#pragma once

#include "core/memory/frame_allocator.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/mem_pool.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_script_server.h"
#include "resources/name_registry.h"
#include "script/nodes/node_creature.h"
#include "script/script_node.h"
#include "script/script_registry.h"
#include "testsupport/thread_frame_stack.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace scripttest {

/// A creature of the tests: its token is its own address.
struct Creature {
    // The move system gets this record's token while the later members are still unconstructed.
    // That works because Token() merely casts the address and reads no field.
    explicit Creature(uint64_t objectId) : id(objectId), system(Token()) {}
    // A token is a disguised Creature address, not a real goSoldier object. It must go back
    // through World::Of before any field is touched, and it is good only while this Creature stays
    // at the same address.
    goSoldier* Token() { return reinterpret_cast<goSoldier*>(this); }
    uint64_t id;
    ms::MoveSystem system;
    // Null does double duty: Access() reports no controller, and Fields() then reports no stick
    // damping either.
    goCreatureController* controller = nullptr;
    uint8_t blockBlendFlags = 0;
    uint32_t aimFlags = 0;
    uint8_t puppeteerFlags = 0;
    Creature* partner = nullptr;
    bool autoAimTarget = true;
    uint32_t animFlags = 0;
    bool hasAnimClient = true;
    float stickDamping[2] = {-1.0f, -1.0f};
    uint8_t phase = 0;
    uint8_t heldPhase = 255;
    float minCombatDistance = -1.0f;
    uint16_t healthThreshold = 0;
    uint32_t circleIcon = 0;
    uint8_t circleIconOn = 0;
    uint32_t tagBits = 0;
    uint32_t tagInversionMask = 0;
    int motionStops = 0;
    FacingOverride facing{};
    bool soldier = true; // holds a turning record
    NodeMoveState moveState{};
    float turnTuning = 0.0f;
    int32_t animTurn = -1;
    std::vector<std::string> animCalls; // "play <hash> <blend>", "index <i> <blend>"
    std::vector<uint64_t> animSet;      // flat index = position
};

// One instance serves the whole process, because the accessor lambdas below capture nothing and
// can reach test state solely through Get(). Whatever a test leaves here is seen by the next one
// until it is reset.
struct World {
    // A deque keeps existing elements in place when more are added at its ends. Tokens and
    // pointers to a creature's system depend on that; a vector would invalidate them when it
    // grows.
    std::deque<Creature> creatures;
    svrContextBase* context = nullptr;
    std::vector<std::string> log;
    goPlayer* player = nullptr;
    bool gameplayOption = false;

    static World& Get() {
        static World world;
        return world;
    }
    // Linear search in list order, so with duplicate ids the first creature wins. Null means the
    // id is unknown.
    Creature* Find(uint64_t id) {
        for (Creature& c : creatures)
            if (c.id == id) return &c;
        return nullptr;
    }
    // The inverse of Creature::Token(). Nothing is checked: the caller must pass a token made from
    // a living Creature, since the accessors dereference the result at once.
    static Creature* Of(goSoldier* token) { return reinterpret_cast<Creature*>(token); }
};

inline ScriptCreatureAccess Access() {
    ScriptCreatureAccess a{};
    a.resolve = [](uint64_t id) -> goSoldier* {
        Creature* c = World::Get().Find(id);
        return c != nullptr ? c->Token() : nullptr;
    };
    a.controller = [](goSoldier* s) { return World::Of(s)->controller; };
    a.moveSystem = [](goSoldier* s) { return &World::Of(s)->system; };
    // The creature is ignored, so all creatures share the world's one context, which is null until
    // a test sets it.
    a.scriptContext = [](goSoldier*) { return World::Get().context; };
    // Works backwards from the address of the embedded system to its creature. 0 stands for "not
    // found", so a creature given id 0 could not be told from a miss.
    a.objectIdOfSystem = [](ms::MoveSystem* system) -> uint64_t {
        for (Creature& c : World::Get().creatures)
            if (&c.system == system) return c.id;
        return 0;
    };
    return a;
}

// Many of these accessors hand out addresses inside the Creature, so what a node writes lands in
// the record and a test can read it back there.
inline NodeCreatureFields Fields() {
    NodeCreatureFields f{};
    f.blockBlendFlags = [](goSoldier* s) { return &World::Of(s)->blockBlendFlags; };
    f.puppeteerFlags = [](goSoldier* s) { return &World::Of(s)->puppeteerFlags; };
    f.syncPartner = [](goSoldier* s) -> goSoldier* {
        Creature* p = World::Of(s)->partner;
        return p != nullptr ? p->Token() : nullptr;
    };
    f.dataTeam = [](goSoldier*) -> uint8_t { return 7; };
    f.aimFlags = [](goSoldier* s) { return &World::Of(s)->aimFlags; };
    f.findAutoAimTarget = [](goSoldier* s) { return World::Of(s)->autoAimTarget; };
    f.anyGameplayOption = [] { return World::Get().gameplayOption; };
    f.player = [] { return World::Get().player; };
    // With hasAnimClient off the answer is null rather than a pointer to zero flags, which lets a
    // test exercise the path without a client.
    f.animClientFlags = [](goSoldier* s) {
        return World::Of(s)->hasAnimClient ? &World::Of(s)->animFlags : nullptr;
    };
    f.stickDamping = [](goSoldier* s) -> float* {
        return World::Of(s)->controller != nullptr ? World::Of(s)->stickDamping : nullptr;
    };
    f.state = [](goSoldier* s) {
        Creature* c = World::Of(s);
        // The order must match the members of NodeCreatureState. Seven entries are addresses and
        // write through to the creature; the last passes tagInversionMask itself rather than its
        // address.
        return NodeCreatureState{&c->phase,           &c->heldPhase,      &c->minCombatDistance,
                                 &c->healthThreshold, &c->circleIcon,     &c->circleIconOn,
                                 &c->tagBits,         c->tagInversionMask};
    };
    f.stopMotion = [](goSoldier* s) { ++World::Of(s)->motionStops; };
    f.facingOverride = [](goSoldier* s) { return World::Of(s)->soldier ? &World::Of(s)->facing : nullptr; };
    f.moveState = [](goSoldier* s) -> const NodeMoveState* { return &World::Of(s)->moveState; };
    f.turnTuning = [](goSoldier* s) { return World::Of(s)->turnTuning; };
    f.animTurn = [](goSoldier* s) { return &World::Of(s)->animTurn; };
    // std::to_string prints a float with six decimals, so animation 5 at blend 0.25 is logged as
    // "play 5 0.250000". Expected strings must be spelled that way.
    f.playAnimation = [](goSoldier* s, uint64_t anim, float blend) {
        World::Of(s)->animCalls.push_back("play " + std::to_string(anim) + " " + std::to_string(blend));
    };
    // The index is the position in animSet: with {10, 20, 20}, animation 20 gives 1, the first
    // match, and 30 gives -1.
    f.findAnimation = [](goSoldier* s, uint64_t anim) -> int32_t {
        const std::vector<uint64_t>& set = World::Of(s)->animSet;
        for (size_t i = 0; i < set.size(); ++i)
            if (set[i] == anim) return int32_t(i);
        return -1;
    };
    // Same number format as above, with " forced" appended when force is set, as in "index 1
    // 0.250000 forced".
    f.playAnimationIndex = [](goSoldier* s, int32_t index, float blend, bool force) {
        World::Of(s)->animCalls.push_back("index " + std::to_string(index) + " " + std::to_string(blend) +
                                          (force ? " forced" : ""));
    };
    return f;
}

/// Logging helpers: the hooks append to the world's log under the helper's label (A, B, ...
/// in construction order). Take-over flags, the CanReplace answer and whether OnFirstStart
/// finishes are the type's knobs.
struct LogKnobs {
    int32_t replaceFlags = 0;
    bool canReplace = true;
    bool finishInFirstStart = false;
    // Counts helpers built so far and picks the next label. Nothing here sets it back, so a test
    // that expects labels from A has to zero it first.
    int32_t made = 0;
};
// A single set of knobs for both helper templates below, so LogHelper and LogDetached draw their
// labels from one sequence.
inline LogKnobs& Knobs() {
    static LogKnobs knobs;
    return knobs;
}

// Pad changes just the size of the object; no hook reads the padding.
template <class Base, size_t Pad> class LogHelperT : public Base {
public:
    // The counter is read and then advanced: with made at 2 the helper becomes 'C' and made
    // becomes 3. Past 26 helpers the labels run on into the characters after 'Z'.
    LogHelperT() : label(char('A' + Knobs().made++)) {}
    void OnStart(goSoldier*) override { Note("OnStart"); }
    void OnFirstStart(goSoldier*) override {
        // Noted before Finish() runs, so anything logged as a result of finishing comes after this
        // entry.
        Note("OnFirstStart");
        if (Knobs().finishInFirstStart) this->Finish();
    }
    void OnExecute(goSoldier*) override { Note("OnExecute"); }
    void OnDeactivate(goSoldier*) override { Note("OnDeactivate"); }
    void OnStop(goSoldier*) override { Note("OnStop"); }
    // The knobs are read at the moment of the call, so changing them also affects helpers that
    // already exist.
    void GetReplaceFlags(int32_t* out) override { *out = Knobs().replaceFlags; }
    bool CanReplace(ms::script::HelperBase*) override { return Knobs().canReplace; }
    void Note(const char* hook) { World::Get().log.push_back(std::string(1, label) + ":" + hook); }

    char label;
    unsigned char pad[Pad];
};
using LogHelper = LogHelperT<ms::script::Helper, 1>;
using LogDetached = LogHelperT<ms::script::DetachedHelper, 1>;

// A script server whose contexts take pools of the test's own instead of a package's.
class TestScriptServer : public goScriptServer {
public:
    TestScriptServer() {
        for (int i = 0; i < kGoScriptPoolCount; ++i) {
            // Pool i is built from shape i, and contexts receive the whole array, so the two
            // orders must agree. A current heap must be in place before the server is constructed.
            const goScriptPoolShape& shape = kGoScriptPoolShapes[i];
            pools[i] = Mem_CreatePool(Mem_GetCurrentHeap(), shape.blockSize, shape.blocksPerChunk,
                                      int32_t(shape.blocksPerChunk), shape.alignment, 0, 0);
        }
    }
    // Contexts are built on these pools, so they have to be released before the server is
    // destroyed.
    ~TestScriptServer() override {
        for (MemPool* pool : pools) Mem_DestroyPool(pool);
    }
    svrContextBase* NewContext(const svrMultiClientParm* parm, void*) override {
        // Raw memory aligned to 16 bytes, with the context then constructed in place. The second
        // parameter is ignored because the pools come from this server.
        void* memory = Mem_GlobalAlloc(sizeof(goScriptContext), 16);
        return new (memory) goScriptContext(parm, pools);
    }
    MemPool* pools[kGoScriptPoolCount];
};

/// A definition record of a node: the head and room for fields.
struct Definition {
    ActionScript head{};
    // Begins right behind the head and starts zeroed, so a node type that reads its own fields
    // there sees zeros unless the test fills them in.
    uint8_t fields[40] = {};
};
inline Definition Def(const char* type, float on, float off, uint8_t createMode = kCSMImmediate,
                      uint8_t flags = 0) {
    Definition d;
    d.head.Type = kTScript;
    d.head.Flags = flags;
    // Times are stored at half precision and may be rounded: 0.1 becomes about 0.099976. Values
    // such as 0.25 or 1 survive exactly.
    d.head.On = HalfFromFloat(on);
    d.head.Off = HalfFromFloat(off);
    d.head.CreateMode = createMode;
    d.head.ScriptName = StringHash64NoCase(type);
    return d;
}

} // namespace scripttest
