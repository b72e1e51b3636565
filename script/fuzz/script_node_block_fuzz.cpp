// libFuzzer target of the node families' parameter blocks: the input picks a node type, fills
// its definition after the head with any bytes (half floats of any bits, NaN, zero windows and
// durations) and the test creature's traversal records with any floats (probe record, rates,
// time step, joint sample, cast answers), then runs the node through create, up to 31
// Execute frames, its Update (deactivation) and its Stop (release). Nothing may crash, read
// past the block or leave a node behind.
#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "core/text/hash_id_tree.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "script/nodes/traversal_force_nodes.h"
#include "script/nodes/traversal_prompt_nodes.h"
#include "script/nodes/traverse_link_nodes.h"
#include "script/nodes/zipline_nodes.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "script/weapon_nodes/attachment_nodes.h"
#include "script/weapon_nodes/chain_fx_nodes.h"
#include "script/weapon_nodes/chain_nodes.h"
#include "script/weapon_nodes/placement_creature.h"
#include "script/weapon_nodes/prop_nodes.h"
#include "script/weapon_nodes/throwable_nodes.h"
#include "script/weapon_nodes/weapon_register.h"
#include "script/tests/script_fuzz_world.h"
#include "script/tests/traversal_double.h"
#include "testsupport/small_memory.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace scripttest;

namespace {

// Lists longer than the nodes read are cut to their readers' bound.
constexpr uint32_t kListEntries = 256;

// Prompt objects that exist, with the answers' bits from the input.
int32_t g_promptAnswers = 0;
TraversalPromptFields FuzzPrompts() {
    TraversalPromptFields f{};
    f.linkPromptObject = [] { return uint64_t(1); };
    f.traversalPromptObject = [] { return uint64_t(2); };
    f.pathPromptObject = [](int32_t i) { return uint64_t(3 + i); };
    f.addEntry = [](uint64_t, uint64_t, uint64_t) {};
    f.removeEntry = [](uint64_t, uint64_t) {};
    f.place = [](uint64_t, const Mat44&) {};
    f.held = [](uint64_t) { return (g_promptAnswers & 1) != 0; };
    f.linkClientMatrix = [](void*, Mat44* out) {
        *out = Mat44_Identity();
        return (g_promptAnswers & 2) != 0;
    };
    f.linkPromptDistance = [](void*) { return float(g_promptAnswers & 0xF); };
    f.objectWorldMatrix = [](uint64_t, Mat44* out) {
        *out = Mat44_Identity();
        return (g_promptAnswers & 4) != 0;
    };
    f.unavailable = [] { return (g_promptAnswers & 8) != 0; };
    f.companionUnavailable = [](int32_t) { return (g_promptAnswers & 16) != 0; };
    f.promptSuppressed = [](goSoldier*) { return (g_promptAnswers & 32) != 0; };
    f.inInteractZone = [](goSoldier*) { return (g_promptAnswers & 64) != 0; };
    f.onScreenWeight = [](Vec4) { return float(g_promptAnswers >> 8 & 0xFF) / 255.0f; };
    f.viewAxis = [](Vec4* out) {
        *out = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
        return (g_promptAnswers & 128) != 0;
    };
    f.moveIntent = [](goSoldier*) { return float(g_promptAnswers >> 16 & 0xFF) / 255.0f; };
    return f;
}

// The placement and prop nodes' creature: one world matrix, fade factors, smoothing, an override
// and a prop, with the answers' bits from the input.
struct WeaponSide {
    Mat44 world = Mat44_Identity();
    float fade[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float step = 0.0f;
    PlacementSmoothing smoothing{};
    PropMotionOverride motion{};
    goProp* held = nullptr;
    int32_t answers = 0;
};
WeaponSide g_weapon;
int g_propToken = 0;
goProp* FuzzProp() {
    return reinterpret_cast<goProp*>(&g_propToken);
}
bool Answer(int bit) {
    return (g_weapon.answers >> bit & 1) != 0;
}
PlacementCreatureFields FuzzPlacement() {
    PlacementCreatureFields f{};
    f.teleport = [](goSoldier*, const Mat44& m, uint32_t) { g_weapon.world = m; };
    f.setWorldTransform = [](goSoldier*, const Mat44& m) { g_weapon.world = m; };
    f.worldMatrix = [](goSoldier*, Mat44* out) {
        *out = g_weapon.world;
        return true;
    };
    f.fadeFactors = [](goSoldier*) { return Answer(0) ? g_weapon.fade : nullptr; };
    f.applyFade = [](goSoldier*) {};
    f.timeStep = [](goSoldier*) { return g_weapon.step; };
    f.inSyncMove = [](goSoldier*) { return Answer(1); };
    f.smoothing = [](goSoldier*) { return Answer(2) ? &g_weapon.smoothing : nullptr; };
    f.findNearestWithId = [](goSoldier* c, uint64_t, float) { return Answer(3) ? c : nullptr; };
    f.isAI = [](goSoldier*) { return Answer(4); };
    f.moveTarget = [](goSoldier* c) { return Answer(5) ? c : nullptr; };
    f.randomNavPointAround = [](goSoldier*, Vec4 p, float radius, Vec4* out) {
        *out = Vec4_Add(p, Vec4_Set(radius, 0.0f, 0.0f, 0.0f));
        return Answer(6);
    };
    f.jointIndex = [](goSoldier*, uint64_t hash) { return int32_t(hash & 7) - 1; };
    f.jointWorldPosition = [](goSoldier*, uint64_t, Vec4* out) {
        *out = g_weapon.world.r[3];
        return Answer(7);
    };
    f.aimPoint = [](goSoldier*, goSoldier*) { return g_weapon.world.r[3]; };
    f.absorbHandle = [](goSoldier*) { return uint64_t{1}; };
    f.spawnOrb = [](const void*, Vec4, Vec4, uint64_t, int32_t, float, float) {};
    return f;
}
PropNodeServicesTable FuzzProps() {
    PropNodeServicesTable s{};
    s.create = [](goSoldier*, uint64_t, Vec4, bool) { return Answer(8) ? FuzzProp() : nullptr; };
    s.launch = [](goProp*, Vec4) { return true; };
    s.findNearestGrab = [](goSoldier*, const Mat44&, const void*, goProp** out) {
        *out = Answer(9) ? FuzzProp() : nullptr;
        return *out != nullptr ? int32_t(g_weapon.answers >> 16 & 3) - 1 : -1;
    };
    s.creatureJoint = [](goSoldier*, const void* joint) { return joint != nullptr && Answer(10) ? 1 : -1; };
    s.defaultJoint = [](goSoldier*) { return 0; };
    s.creatureJointWorld = [](goSoldier*, int32_t, Mat44* out) {
        *out = g_weapon.world;
        return Answer(11);
    };
    s.propJoint = [](goProp*, const void*) { return Answer(12) ? 0 : -1; };
    s.propJointWorld = [](goProp*, int32_t, Mat44* out) {
        *out = g_weapon.world;
        return true;
    };
    s.propGrabWorld = [](goProp*, int32_t, Mat44* out) {
        *out = Mat44_Identity();
        return true;
    };
    s.propWorld = [](goProp*, Mat44* out) {
        *out = Mat44_Identity();
        return true;
    };
    s.propDirectional = [](goProp*) { return Answer(13); };
    s.heldProp = [](goSoldier*) { return Answer(14) ? &g_weapon.held : nullptr; };
    s.heldGrabIndex = [](goProp*) { return 0; };
    s.attach = [](goProp*, goSoldier*, int32_t, int32_t, int32_t, const Mat44&, const void*) {};
    s.release = [](goProp*) {};
    s.remove = [](goProp*) {};
    s.holdForSync = [](goProp*) {};
    s.motionOverride = [](goSoldier*) { return Answer(15) ? &g_weapon.motion : nullptr; };
    s.frameStep = [] { return g_weapon.step; };
    s.frameNumber = [] { return uint32_t{1}; };
    return s;
}

// Two throwables of any kind, name, state and in-flight chain, and the attachment nodes' hands.
int g_throwableTokens[2] = {};
ThrowableNodeServicesTable FuzzThrowables() {
    ThrowableNodeServicesTable s = ThrowableNodeServices();
    s.attachments = [](goSoldier*, ThrowableRef* out, int32_t capacity) {
        const int32_t n = capacity < 2 ? capacity : int32_t(g_weapon.answers >> 20 & 3) % 3;
        for (int32_t i = 0; i < n; ++i) out[i] = &g_throwableTokens[i];
        return n;
    };
    s.holds = [](goSoldier*, ThrowableRef) { return Answer(22); };
    s.kind = [](ThrowableRef t) { return uint8_t(t == &g_throwableTokens[0] ? 1 : g_weapon.answers >> 23 & 1); };
    s.name = [](ThrowableRef) { return uint64_t(g_weapon.answers >> 24 & 1); };
    s.hasObject = [](ThrowableRef) { return Answer(25); };
    s.flightState = [](ThrowableRef t) { return uint32_t(t == &g_throwableTokens[0] ? 4 : 8); };
    s.caughtFrom = [](goSoldier* c) { return Answer(26) ? c : nullptr; };
    s.parentedTo = [](ThrowableRef, goSoldier*) { return Answer(27); };
    s.player = [] { return static_cast<goSoldier*>(nullptr); };
    s.inFlightHead = [](goSoldier*) -> ThrowableRef { return Answer(28) ? &g_throwableTokens[0] : nullptr; };
    // A chain that loops: the walk's bound ends it.
    s.nextInFlight = [](ThrowableRef t) -> ThrowableRef { return t; };
    s.isReturning = [](ThrowableRef) { return Answer(29); };
    return s;
}
AttachmentNodeServicesTable FuzzAttachments() {
    AttachmentNodeServicesTable s = AttachmentNodeServices();
    static AttachmentMaskSet lists[kModifierListCount];
    s.modifierLists = [](goSoldier*) { return Answer(18) ? lists : static_cast<AttachmentMaskSet*>(nullptr); };
    s.selectHands = [](goSoldier*, const void*, AttachmentHand* out, int32_t capacity) {
        const int32_t n = capacity < 2 ? capacity : int32_t(g_weapon.answers >> 20 & 3) % 3;
        for (int32_t i = 0; i < n; ++i) out[i] = &g_throwableTokens[i];
        return n;
    };
    s.holdsHand = [](goSoldier*, AttachmentHand) { return Answer(19); };
    s.playerInventory = [](goSoldier*) { return static_cast<Inventory*>(nullptr); };
    return s;
}

ChainWeaponFields g_chainFields[2] = {};
ChainNodeServicesTable FuzzChains() {
    ChainNodeServicesTable s = ChainNodeServices();
    s.gather = [](goSoldier*, uint32_t, ChainRef* out) {
        const int32_t n = int32_t(g_weapon.answers >> 20 & 3) % 3;
        for (int32_t i = 0; i < n; ++i) out[i] = &g_chainFields[i];
        return n;
    };
    s.holds = [](goSoldier*, ChainRef) { return Answer(30); };
    s.fields = [](ChainRef c) { return const_cast<ChainWeaponFields*>(static_cast<const ChainWeaponFields*>(c)); };
    s.weaponBits = [](ChainRef) { return uint32_t(g_weapon.answers); };
    s.currentGripKind = [](ChainRef) { return int32_t(g_weapon.answers >> 8 & 3) + 1; };
    return s;
}

// The visual nodes' effects live in the chains' slots; no weapon trail starts on a test creature.
ChainEffectSlot g_fuzzSlots[2][kChainFxSlots] = {};
ChainFxServicesTable FuzzChainFx() {
    ChainFxServicesTable s = ChainFxServices();
    s.fxFrames = [](ChainRef, float, float, bool, Mat44* out, int32_t capacity) {
        const int32_t n = int32_t(g_weapon.answers >> 4 & 15);
        for (int32_t i = 0; i < n && i < capacity; ++i) out[i] = g_weapon.world;
        return n;
    };
    s.slots = [](ChainRef c) { return c == &g_chainFields[0] ? g_fuzzSlots[0] : g_fuzzSlots[1]; };
    s.effectLive = [](const ChainEffectSlot& slot) { return slot.handle != 0; };
    s.playEffect = [](ChainEffectSlot* slot, const Mat44&, const void*, goSoldier*, const float*) { slot->handle = 1; };
    s.clipFrames = [](goSoldier*) { return int32_t(g_weapon.answers >> 12 & 15) - 1; };
    s.startTrail = [](WeaponTrail*, goSoldier*, const WeaponTrailSettings&) { return false; };
    return s;
}

struct Harness : FuzzScriptWorld {
    Harness() {
        const ChainFxServicesTable chainFx = FuzzChainFx();
        ChainFxServices_Install(&chainFx);
        const ChainNodeServicesTable chains = FuzzChains();
        ChainNodeServices_Install(&chains);
        const ThrowableNodeServicesTable throwables = FuzzThrowables();
        ThrowableNodeServices_Install(&throwables);
        const AttachmentNodeServicesTable attachments = FuzzAttachments();
        AttachmentNodeServices_Install(&attachments);
        const PlacementCreatureFields placement = FuzzPlacement();
        PlacementCreature_Install(&placement);
        const PropNodeServicesTable props = FuzzProps();
        PropNodeServices_Install(&props);
        const TraversalCreatureFields traversal = TraversalFields();
        TraversalCreature_Install(&traversal);
        const TraversalPromptFields prompts = FuzzPrompts();
        TraversalPrompts_Install(&prompts);
        (void)ScriptNodeRegistry_RegisterAll(nullptr);
    }
};

// The nodes of this family set that are built.
const char* const kTypes[] = {"SCR_OntoTraversalPositionAdjustment",
                              "SCR_UpTraversalPositionAdjustment",
                              "SCR_DownTraversalPositionAdjustment",
                              "SCR_OverTraversalPositionAdjustment",
                              "SCR_JumpTraversalPositionAdjustment",
                              "SCR_WallSyncProbe",
                              "SCR_TraverseLinkEnter",
                              "SCR_TraverseLinkExit",
                              "SCR_TraversePathSynch",
                              "SCR_TraversePathIdle",
                              "SCR_TraversePathAdditive",
                              "SCR_TraversalApproach",
                              "SCR_TraversalSetWeapon",
                              "SCR_TraversalRestoreWeapon",
                              "SCR_Teleport",
                              "SCR_TeleportToId",
                              "SCR_TargetRadiusTeleport",
                              "SCR_Align",
                              "SCR_JumpToPosition",
                              "SCR_AbsorbOrbs",
                              "SCR_Fade",
                              "SCR_PropAttach",
                              "SCR_PropDrop",
                              "SCR_PropSync",
                              "SCR_PropSpawn",
                              "SCR_ForceAttachment",
                              "SCR_ModifyAttachment",
                              "SCR_EnableWeapon",
                              "SCR_AllowWpnSwitching",
                              "SCR_SetAttachmentMode",
                              "SCR_WeaponSnap",
                              "SCR_Throwable",
                              "SCR_ThrowableCaught",
                              "SCR_ThrowableReticle",
                              "SCR_ThrowablePin",
                              "SCR_ThrowableDrop",
                              "SCR_ThrowableForceEquip",
                              "SCR_WeaponDrop",
                              "SCR_PaintTarget",
                              "SCR_ChainedWeapon",
                              "SCR_ChainedWeaponCollide",
                              "SCR_ChainedWeaponDamp",
                              "SCR_ChainedWeaponSlack",
                              "SCR_ChainedWeaponAllowEmbed",
                              "SCR_ChainBlendSlackToTaut",
                              "SCR_ChainWhip",
                              "SCR_ChainVirtualDrive",
                              "SCR_GlowChains",
                              "SCR_ChainTrails",
                              "SCR_ChainFX",
                              "SCR_WeaponTrail"};

struct Reader {
    const uint8_t* data;
    size_t size;
    float Float() {
        float f = 0.0f;
        if (size >= 4) {
            std::memcpy(&f, data, 4);
            data += 4, size -= 4;
        }
        return f;
    }
    int32_t Int() {
        int32_t v = 0;
        if (size >= 4) {
            std::memcpy(&v, data, 4);
            data += 4, size -= 4;
        }
        return v;
    }
    Vec4 Vector() {
        const float x = Float(), y = Float(), z = Float();
        return Vec4_Set(x, y, z, 1.0f);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    if (size < 4 + 40) return 0;
    World& world = World::Get();
    world.creatures.clear();
    Traversal().clear();
    const char* type = kTypes[data[0] % std::size(kTypes)];
    const int frames = data[1] & 31;
    const uint8_t flags = data[2];
    const bool deactivateFirst = (data[3] & 1) != 0;
    // Room for the longest block; the bytes past the fuzzed ones are zero.
    struct {
        Definition def;
        uint8_t more[384]; // the throwable's block is the longest
    } record{};
    Definition& definition = record.def;
    definition = Def(type, 0.0f, 1.0f, (flags & 1) != 0 ? kCSMImmediate : kCSMDefault);
    std::memcpy(definition.fields, data + 4, sizeof definition.fields);
    // Lists point into the harness's own arrays (any values) with any counts.
    static float listFloats[kListEntries];
    static uint64_t listHashes[kListEntries];
    for (uint32_t i = 0; i < kListEntries; ++i) {
        listFloats[i] = float(data[(4 + i) % size]) / 16.0f;
        listHashes[i] = data[(8 + i) % size] & 3;
    }
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    const auto point = [&](size_t offset, const void* list, size_t countOffset) {
        std::memcpy(bytes + offset, &list, sizeof list);
        const uint32_t count = data[(countOffset + 1) % size];
        std::memcpy(bytes + countOffset, &count, sizeof count);
    };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    if (std::strcmp(type, "SCR_TraversalForceToTargetPosition") == 0) {
        point(offsetof(tActionTraversalForceToTargetPosition, SpeedList), listFloats,
              offsetof(tActionTraversalForceToTargetPosition, SpeedCount));
        point(offsetof(tActionTraversalForceToTargetPosition, SpeedPercentList), listFloats,
              offsetof(tActionTraversalForceToTargetPosition, SpeedPercentCount));
    } else if (std::strcmp(type, "SCR_ShowInTraversePathPrompts") == 0) {
        point(offsetof(tActionShowInTraversePathPrompts, TraversalMove), listHashes,
              offsetof(tActionShowInTraversePathPrompts, TraversalMoveCount));
        point(offsetof(tActionShowInTraversePathPrompts, TraversalExitMove), listHashes,
              offsetof(tActionShowInTraversePathPrompts, TraversalExitMoveCount));
    } else if (std::strcmp(type, "SCR_EngageZiplineRopeSim") == 0) {
        static const char* const kNames[] = {"RopeSim", "", "rope"};
        const char* name = (data[2] & 3) < 3 ? kNames[data[2] & 3] : nullptr;
        std::memcpy(bytes + offsetof(tActionEngageZiplineRopeSim, ZiplineObjectName), &name, sizeof name);
    } else if (std::strcmp(type, "SCR_ModifyAttachment") == 0) {
        for (size_t k = 0; k < kModifierListCount; ++k)
            point(offsetof(ActionModifyAttachment, lists) + 16 * k, listHashes,
                  offsetof(ActionModifyAttachment, lists) + 16 * k + 8);
    } else if (std::strcmp(type, "SCR_ChainVirtualDrive") == 0) {
        point(offsetof(ActionChainVirtualDrive, keys), listFloats, offsetof(ActionChainVirtualDrive, keyCount));
    } else if (std::strcmp(type, "SCR_GlowChains") == 0 || std::strcmp(type, "SCR_ChainFX") == 0 ||
               std::strcmp(type, "SCR_ChainTrails") == 0 || std::strcmp(type, "SCR_WeaponTrail") == 0) {
        // Curves, effects and trail records: the harness's bytes, or none.
        const void* any = (data[2] & 8) != 0 ? static_cast<const void*>(listFloats) : nullptr;
        for (size_t at = 24; at + sizeof any <= 96; at += 8)
            if ((data[(at + 5) % size] & 1) != 0 || at == 24) std::memcpy(bytes + at, &any, sizeof any);
    } else if (std::strcmp(type, "SCR_ChainedWeapon") == 0) {
        const void* any = (data[2] & 8) != 0 ? static_cast<const void*>(listFloats) : nullptr;
        std::memcpy(bytes + offsetof(ActionChainedWeapon, HitProperties), &any, sizeof any);
    } else if (std::strcmp(type, "SCR_Throwable") == 0 || std::strcmp(type, "SCR_ThrowableCaught") == 0) {
        // The throw description and the toss record: any bytes of the harness's, or none.
        const void* any = (data[2] & 8) != 0 ? static_cast<const void*>(listFloats) : nullptr;
        std::memcpy(bytes + 32, &any, sizeof any);
    } else if (std::strcmp(type, "SCR_TraversalApproach") == 0) {
        point(offsetof(tActionTraversalApproach, WeaponModeList), listHashes,
              offsetof(tActionTraversalApproach, WeaponModeCount));
    }
#pragma GCC diagnostic pop
    Reader in{data + 44, size - 44};

    goCreatureController controller;
    Creature& creature = world.creatures.emplace_back(uint64_t(100));
    creature.controller = &controller;
    TraversalDouble& d = TraversalOf(creature.Token());
    d.hasController = (flags & 2) != 0;
    d.sampleOk = (flags & 4) != 0;
    d.boxHit = (flags & 8) != 0;
    d.rayHit = (flags & 16) != 0;
    d.world.r[3] = in.Vector();
    d.info.LedgePosition = in.Vector();
    d.info.LedgeNormal = in.Vector();
    d.info.JumpDirection = in.Vector();
    d.info.JumpDistance = in.Float();
    d.info.JumpHeight = in.Float();
    d.activeRate = in.Float();
    d.currentRate = in.Float();
    d.timeStep = in.Float();
    d.jointWorld = in.Vector();
    d.rootWorld = in.Vector();
    d.boxAt = in.Vector();
    d.rayAt = in.Vector();
    d.hasLocomotion = (data[3] & 16) != 0;
    d.locomotion.forceTargetPosition = in.Vector();
    d.link.WarpEdgeDirection = in.Vector();
    d.path.nearbyMove.valid = data[3] & 64;
    d.path.nearbyMove.moveName = (data[3] & 128) != 0 ? "TraverseJump" : nullptr;
    d.path.nearbyMove.start.r[3] = in.Vector();
    d.path.nearbyMove.start.r[2] = in.Vector();
    d.path.nearbyMove.end.r[3] = in.Vector();
    d.info.choiceCount = in.Int();
    for (TraversalPathChoice& choice : d.info.choices) {
        choice.transform = Mat44_Identity();
        choice.transform.r[3] = in.Vector();
        choice.linkId = in.Int() & 3;
    }
    g_promptAnswers = in.Int();
    int linkClient = 0;
    d.link.linkClient = (flags & 1) != 0 ? &linkClient : nullptr;
    d.link.linkKind = uint8_t(in.Int());
    d.link.linkObject = uint64_t(uint32_t(in.Int()));
    // The creature is the player too (its own force target).
    static goPlayer player;
    player.creature = (data[3] & 32) != 0 ? creature.Token() : nullptr;
    world.player = &player;
    d.hasLink = (flags & 32) != 0;
    d.hasPath = (flags & 64) != 0;
    d.pathResolves = (flags & 128) != 0;
    d.progress = in.Float();
    d.timeRatio = in.Float();
    d.busy = (data[3] & 2) != 0;
    d.link.inLink = (data[3] >> 2) & 1;
    d.link.enterCallback = (data[3] & 8) != 0 ? "OnEnter" : nullptr;
    DefaultFrameTime() = in.Float();

    ScriptMove move{};
    if (weapon_nodes::RegistrarOf(type) != nullptr) {
        // Any clock, world matrix, time step and answers.
        move.clock.time = in.Float();
        move.clock.duration = in.Float();
        g_weapon = WeaponSide{};
        for (Vec4& row : g_weapon.world.r) row = Vec4_Set(in.Float(), in.Float(), in.Float(), in.Float());
        g_weapon.step = in.Float();
        g_weapon.answers = in.Int();
        g_weapon.held = Answer(17) ? FuzzProp() : nullptr;
    }
    ScriptNodeParams params;
    params.objectId = creature.id;
    params.move = &move;
    params.definition = &definition.head;
    params.typeHash = definition.head.ScriptName;
    ScriptNodeList list;
    PtrList_Init(&list);
    goScript* node = ms::script::Create(params, nullptr);
    if (node != nullptr) (void)ScriptNodeList_Append(&list, node);
    for (int frame = 0; frame < frames; ++frame) {
        testsupport::ThreadFrameStack stack(1u << 20);
        harness.server->Update(nullptr);
    }
    ScriptNodeList_DeactivateAll(&list, deactivateFirst ? kScriptNodeDeactivateOnly : kScriptNodeDestroyNow);
    harness.server->FlushRequests();
    ScriptNodeList_Clear(&list);
    if (!PtrList_IsEmpty(ScriptNode_ActiveList(creature.Token()))) {
        tb::DebugPrintf("script_node_block_fuzz: a node stayed in the creature's list\n");
        std::abort();
    }
    player.creature = nullptr;
    world.player = nullptr;
    world.creatures.clear();
    Traversal().clear();
    return 0;
}
