// Fuzzed decision trees, condition instructions and actions (package data read by offsets) walked
// on two test creatures: the tree check, the walk, the eligibility filter and condition lists must
// end within their depth, count and work limits whatever the records hold (cycles, shared nodes,
// unknown kinds, predicate indices past the table, long counts).
#include "gameobjects/creatures/ai/fight/ai_decision.h"
#include "gameobjects/creatures/ai/fight/ai_predicates.h"
#include "gameobjects/creatures/ai/fight/fight_system.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Records big enough for every list a count may name up to the readers' caps.
constexpr int32_t kRecords = 24;
constexpr size_t kRecordBytes = 8192;
alignas(16) uint8_t g_arena[kRecords][kRecordBytes];

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
        return v;
    }
};

AICreatureFacts g_facts[2];
AIMoveFacts g_moves[2]; // beside g_facts, by the same index
int32_t g_pathCount = 0;
float g_timer = 0.0f;
// The controller's and the motion's answers: each byte's low bit says whether there is one.
uint8_t g_has = 0;
float g_held = 0.0f, g_ground = 0.0f, g_view[3] = {};
// The AI's navigation (its reach radius zero and negative too) and the traversal flag byte.
AINavPath g_nav{};
uint8_t g_traversalFlags = 0;
goSoldier* Creature(int i) {
    return reinterpret_cast<goSoldier*>(&g_facts[i]);
}

void Install() {
    static bool done = false;
    if (done) return;
    done = true;
    AIPredHooks p{};
    p.resolve = [](TypedHandle h) { return h == 1 ? Creature(1) : nullptr; };
    p.facts = [](goSoldier* s, AICreatureFacts* out) {
        *out = *reinterpret_cast<AICreatureFacts*>(s);
        return true;
    };
    p.moveFacts = [](goSoldier* s, AIMoveFacts* out) {
        *out = g_moves[reinterpret_cast<AICreatureFacts*>(s) - g_facts];
        return true;
    };
    p.nearby = [](goSoldier*, float, goSoldier** out, int32_t capacity) {
        if (capacity > 0) out[0] = Creature(1);
        return capacity > 0 ? 1 : 0;
    };
    p.hostile = [](goSoldier*, goSoldier*) { return true; };
    // A mesh under every point and a view showing everything, so that the world predicates run:
    // the path hook answers whatever count the input names (past its capacity, negative).
    p.navNearest = [](const float at[3], const float*, AINavPoint* out) {
        *out = {{at[0], at[1], at[2]}, 1, nullptr};
        return true;
    };
    p.navPath = [](const AINavPoint&, const AINavPoint& to, float(*corners)[3], int32_t capacity) {
        for (int32_t i = 0; i < capacity; ++i)
            for (int k = 0; k < 3; ++k) corners[i][k] = to.position[k] + float(i % 3);
        return g_pathCount;
    };
    p.sphereVisible = [](const float*, float) { return true; };
    p.projectToScreen = [](const float*, bool* culled, float* nx, float* ny) {
        *culled = false, *nx = 0.5f, *ny = -0.5f;
        return true;
    };
    p.onScreenTimer = [](goSoldier*) { return &g_timer; };
    p.frameStep = [] { return 0.1f; };
    // The record hooks read what the instruction points at the way the game's do: a name to its
    // terminator, a status record's first bytes.
    p.hasMarker = [](goSoldier*, uint64_t id) { return (id & 1) != 0; };
    p.markerIdOf = [](goSoldier*, uint64_t* marker) {
        *marker = 1;
        return true;
    };
    p.levelVariable = [](goSoldier*, const char* name) { return int32_t(std::strlen(name)); };
    p.scriptCondition = [](goSoldier*, const char* hook) { return std::strlen(hook) % 2 == 1; };
    p.scriptValue = [](goSoldier*, const char* hook, float* out) {
        *out = float(std::strlen(hook));
        return hook[0] != 0;
    };
    p.playerCounter = [](uint64_t hash) { return int32_t(hash & 0xFF); };
    p.attributeConditions = [](goSoldier*, const void* status) {
        uint64_t head = 0;
        std::memcpy(&head, status, sizeof head);
        return (head & 1) != 0;
    };
    p.meetsRequirement = [](goSoldier*, const AIRequirement& r, bool perform) {
        return ((perform ? r.mode : uint32_t(r.index)) & 1) != 0;
    };
    p.resourceCondition = [](goSoldier*, const void* record) {
        return (*static_cast<const uint8_t*>(record) & 1) != 0;
    };
    p.heldThrowableDistance = [](goSoldier*, float* out) {
        *out = g_held;
        return (g_has & 1) != 0;
    };
    p.groundDistance = [](goSoldier*, float* out) {
        *out = g_ground;
        return (g_has & 2) != 0;
    };
    p.mainViewForward = [](float out[3]) {
        std::memcpy(out, g_view, sizeof g_view);
        return (g_has & 4) != 0;
    };
    p.playerSampleGap = [] { return (g_has & 8) != 0; };
    p.aiNavPath = [](goSoldier*, AINavPath* out) {
        *out = g_nav;
        return (g_has & 16) != 0;
    };
    p.traversalRecord = [](goSoldier*, uint8_t* flags, float direction[3]) {
        *flags = g_traversalFlags;
        std::memcpy(direction, g_view, sizeof g_view);
        return (g_has & 32) != 0;
    };
    p.traverseLinkFlag = [](goSoldier*, const char* name) { return std::strlen(name) % 3 == 1; };
    p.markerHasEntity = [](goSoldier*, uint64_t hash) { return (hash & 1) != 0; };
    // Partners either way, none, or the creature itself.
    p.partner = [](goSoldier* s) {
        const int bits = (g_has >> 4) & 3;
        return bits == 0 ? nullptr : bits == 1 ? s : Creature(s == Creature(0) ? 1 : 0);
    };
    AIPredHooks_Install(&p);
    AIDecisionHooks d{};
    d.dataGroup = [](goSoldier* s) { return reinterpret_cast<AICreatureFacts*>(s)->dataGroup; };
    AIDecisionHooks_Install(&d);
}

// Records by role, as the package's schema types them: pointers only ever name records of the
// role the field holds; values are the fuzzer's.
enum Role {
    kNode = 0,
    kInstr = 6,
    kAction = 12,
    kInstrArray = 16,
    kActionArray = 18,
    kEntries = 20,
    kConnected = 22
};
uint8_t* Rec(int role, uint8_t pick) {
    static const int kCount[] = {6, 6, 4, 2, 2, 2, 2};
    const int base[] = {kNode, kInstr, kAction, kInstrArray, kActionArray, kEntries, kConnected};
    for (int i = 0; i < 7; ++i)
        if (base[i] == role) return pick % (kCount[i] + 1) == 0 ? nullptr : g_arena[role + pick % kCount[i]];
    return nullptr;
}
template <class T> void Put(uint8_t* rec, size_t offset, T v) {
    std::memcpy(rec + offset, &v, sizeof v);
}
void PutPtr(uint8_t* rec, size_t offset, const void* p) {
    std::memcpy(rec + offset, &p, sizeof p);
}
float Float(Reader& r) {
    const uint8_t b = r.Byte();
    return float(int8_t(b)) * 0.25f;
}

void Build(Reader& r) {
    for (int i = kNode; i < kInstr; ++i) {
        uint8_t* n = g_arena[i];
        n[0] = r.Byte() % 4;
        if (n[0] == 0) {
            PutPtr(n, 8, Rec(kInstr, r.Byte())), PutPtr(n, 16, Rec(kNode, r.Byte())),
                PutPtr(n, 24, Rec(kNode, r.Byte()));
        } else if (n[0] == 1) {
            PutPtr(n, 8, Rec(kEntries, r.Byte())), Put<uint32_t>(n, 16, r.Byte());
        } else if (n[0] == 2) {
            PutPtr(n, 8, Rec(kActionArray, r.Byte())), Put<uint32_t>(n, 16, r.Byte());
            PutPtr(n, 24, Rec(kActionArray, r.Byte())), Put<uint32_t>(n, 32, r.Byte());
        }
    }
    for (int i = kInstr; i < kAction; ++i) {
        uint8_t* c = g_arena[i];
        c[0] = r.Byte(), c[1] = r.Byte() % 8;
        Put(c, 4, Float(r));
        for (int k = 8; k < 64; ++k) c[k] = r.Byte();
        switch (c[0]) {
        case 84:
            PutPtr(c, 8, Rec(kConnected, r.Byte()));
            break;
        case 85:
            PutPtr(c, 8, Rec(kInstr, r.Byte()));
            break;
        case 86:
        case 87:
            PutPtr(c, 8, Rec(kInstrArray, r.Byte()));
            break;
        case 83:
            PutPtr(c, 8, Rec(kAction, r.Byte())), PutPtr(c, 16, Rec(kAction, r.Byte()));
            break;
        case 52:
        case 53:
        case 54:
        case 55:
        case 56:
        case 57:
            PutPtr(c, 8, Rec(kAction, r.Byte())), PutPtr(c, 24, Rec(kAction, r.Byte())),
                PutPtr(c, 40, Rec(kAction, r.Byte()));
            break;
        case 61:
        case 62:
        case 63:
        case 64:
            PutPtr(c, 16, Rec(kAction, r.Byte()));
            break;
        case 39: // an attribute status record, or none
        case 40: // a variable name: a record ends in zeros, as a name in the data does
        case 90: // a script hook's name
        case 91:
        case 97: // a link flag's name
            PutPtr(c, 8, Rec(kAction, r.Byte()));
            break;
        default:
            break;
        }
        if (c[0] >= 84 && c[0] <= 87) Put<uint32_t>(c, 16, r.Byte());
    }
    for (int i = kAction; i < kInstrArray; ++i) {
        uint8_t* a = g_arena[i];
        Put<uint32_t>(a, 0, r.Byte() & 1), Put(a, 4, Float(r));
        PutPtr(a, 8, Rec(kInstrArray, r.Byte())), Put<uint32_t>(a, 16, r.Byte());
        Put<uint16_t>(a, 32, uint16_t(r.Byte() << 6)), Put<uint16_t>(a, 34, uint16_t(r.Byte() << 7));
        for (int off : {kAIActionFightWeight, kAIActionProjectileWeight, kAIActionHoldTime,
                        kAIActionOwnCooldown, kAIActionGlobalCooldown})
            Put(a, size_t(off + kAIScaledBase), Float(r));
        a[kAIActionPriority] = r.Byte();
    }
    for (int i = kInstrArray; i < kActionArray; ++i)
        for (int k = 0; k < 64; ++k) PutPtr(g_arena[i], size_t(k) * 8, Rec(kInstr, r.Byte()));
    for (int i = kActionArray; i < kEntries; ++i)
        for (int k = 0; k < 64; ++k) PutPtr(g_arena[i], size_t(k) * 8, Rec(kAction, r.Byte()));
    for (int i = kEntries; i < kConnected; ++i)
        for (int k = 0; k < 32; ++k)
            PutPtr(g_arena[i], size_t(k) * 16, Rec(kNode, r.Byte())), g_arena[i][k * 16 + 8] = r.Byte();
    for (int i = kConnected; i < kRecords; ++i)
        for (int k = 0; k < 32; ++k)
            g_arena[i][k * 16] = r.Byte() & 1, PutPtr(g_arena[i], size_t(k) * 16 + 8, Rec(kInstr, r.Byte()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Install();
    std::memset(g_arena, 0, sizeof g_arena);
    Reader r{data, size};
    for (int i = 0; i < 2; ++i) {
        g_facts[i] = {};
        g_moves[i] = {};
        for (int k = 0; k < 4; ++k) g_facts[i].world[k][k] = 1.0f;
        g_facts[i].world[3][2] = float(int8_t(r.Byte()));
        g_facts[i].health = float(r.Byte());
        g_facts[i].maxHealth = float(r.Byte() % 4);
        g_facts[i].movementState = int32_t(int8_t(r.Byte()));
        g_facts[i].dataGroup = r.Byte() % 3;
        g_facts[i].moveItemCount = int32_t(int8_t(r.Byte())); // negative and past the keys too
        for (uint64_t& key : g_facts[i].moveItemKeys) key = r.Byte() % 4;
        g_moves[i].moveSet = r.Byte() % 3;
        for (auto& v : g_facts[i].moveVector)
            for (float& x : v) x = Float(r);
        g_moves[i].moveFlags = r.Word();
        g_moves[i].moveTags = r.Word();
        g_moves[i].moveTagOverride = r.Word();
        g_facts[i].indexByte = r.Byte(), g_facts[i].fallbackIndexByte = r.Byte();
        g_moves[i].hasMotionRecord = r.Byte() & 1;
        for (int k = 0; k < 3; ++k) { // a zero aim direction too
            g_moves[i].supportVelocity[k] = Float(r);
            g_moves[i].carriedVelocity[k] = Float(r);
            g_moves[i].aimDirection[k] = Float(r);
        }
    }
    AIFightDifficulty_Set({int32_t(r.Byte() % 4), 1, 1, 1, 1, 1});
    g_pathCount = int32_t(r.Word());
    g_has = r.Byte();
    g_held = Float(r), g_ground = Float(r);
    for (float& v : g_view) v = Float(r); // zero and pitched straight down too
    g_nav.hasPosition = r.Byte() & 1, g_nav.hasPoint = r.Byte() & 1;
    for (int k = 0; k < 3; ++k) g_nav.position[k] = Float(r), g_nav.point[k] = Float(r);
    g_nav.reachRadius = Float(r);
    g_traversalFlags = r.Byte();
    g_timer = 0.0f;
    Build(r);
    const TypedHandle target = 1;
    AIPred_ResetLimitHit();
    (void)AIDecision_CheckTree(g_arena[kNode]);
    const uint8_t* leaf = AIDecision_WalkTree(g_arena[kNode], Creature(0), &target);
    goAICooldownList own{};
    AIEligibleList list;
    float total = 0.0f;
    for (const uint8_t* l : {leaf, static_cast<const uint8_t*>(g_arena[kNode + 1])}) {
        AIDecision_CollectEligible(&own, &list, &total, l, Creature(0), &target, 3.0f, 10.0f, 10.0f);
        if (list.count < 0 || list.count > kAIEligibleCapacity) std::abort();
        (void)AIDecision_ChooseReaction(l, Creature(0), &target);
    }
    const AIConditionList conditions{reinterpret_cast<const AICondition* const*>(g_arena[kInstrArray]),
                                     uint32_t(r.Byte())};
    (void)AIPred_EvalConditionList(&conditions, Creature(0), &target);
    return 0;
}
