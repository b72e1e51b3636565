// libFuzzer target of the node families' parameter blocks: the input picks a node type, fills
// its definition after the head with any bytes (half floats of any bits, NaN, zero windows and
// durations, equal aim limits, stick indexes of any byte, weighted choice lists of any count and
// weights) and the test creature's traversal and aim records with any floats (probe record,
// rates, time step, joint sample, cast answers, aim target, sticks, size; the targeting records
// and which of them exist), then runs the node through create, up to 31 Execute frames, its
// Update (deactivation) and its Stop (release), and tests a surface requirement of any bits on a
// contact state of any bytes. Nothing may crash, read past the block or leave a node behind.
#include "anim/anm_named_driver.h"
#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "core/text/hash_id_tree.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameplay/pickups/combat_status.h"
#include "script/aim_nodes/aim_creature.h"
#include "script/aim_nodes/driver_nodes.h"
#include "script/aim_nodes/ik_nodes.h"
#include "script/aim_nodes/surface_nodes.h"
#include "script/aim_nodes/targeting_nodes.h"
#include "script/interact_nodes/creature_mode_nodes.h"
#include "script/interact_nodes/environment_event_node.h"
#include "script/interact_nodes/hud_nodes.h"
#include "script/interact_nodes/interact_node_fields.h"
#include "script/interact_nodes/interact_tag_nodes.h"
#include "script/interact_nodes/lerp_to_joint_node.h"
#include "script/interact_nodes/scale_collision_node.h"
#include "script/interact_nodes/suspended_bodies.h"
#include "script/interact_nodes/weapon_mode_nodes.h"
#include "script/interact_tags.h"
#include "script/msg_listener.h"
#include "script/nodes/traversal_force_nodes.h"
#include "script/nodes/traversal_prompt_nodes.h"
#include "script/nodes/traverse_link_nodes.h"
#include "script/nodes/zipline_nodes.h"
#include "script/tests/script_fuzz_world.h"
#include "script/tests/traversal_double.h"
#include "script/weapon_nodes/attachment_nodes.h"
#include "script/weapon_nodes/chain_fx_nodes.h"
#include "script/weapon_nodes/chain_nodes.h"
#include "script/weapon_nodes/placement_creature.h"
#include "script/weapon_nodes/prop_nodes.h"
#include "script/weapon_nodes/throwable_nodes.h"
#include "script/weapon_nodes/weapon_register.h"
#include "testsupport/small_memory.h"

#include <algorithm>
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
// The callbacks capture nothing and read g_promptAnswers when they are called, so the table is
// installed once and an input changes the answers just by setting that word. Several callbacks
// share bits. With 0x00804025, held and objectWorldMatrix say yes, linkClientMatrix says no, the
// link distance is 5, the prompt is suppressed, the on-screen weight is 64/255 and the move intent
// is 128/255.
TraversalPromptFields FuzzPrompts() {
    TraversalPromptFields f{};
    f.linkPromptObject = [] { return uint64_t(1); };
    f.traversalPromptObject = [] { return uint64_t(2); };
    // For indexes from 0 up, the ids start at 3 and so stay distinct from the link prompt (1) and
    // the traversal prompt (2).
    f.pathPromptObject = [](int32_t i) { return uint64_t(3 + i); };
    f.addEntry = [](uint64_t, uint64_t, uint64_t) {};
    f.removeEntry = [](uint64_t, uint64_t) {};
    f.place = [](uint64_t, const Mat44&) {};
    f.held = [](uint64_t) { return (g_promptAnswers & 1) != 0; };
    // The matrix is written before the yes or no is given, so a caller that ignores a "no" still
    // reads an identity and not stack bytes. The other callbacks here with an out parameter keep
    // the same order.
    f.linkClientMatrix = [](void*, Mat44* out) {
        *out = Mat44_Identity();
        return (g_promptAnswers & 2) != 0;
    };
    // Uses the same low four bits as held, linkClientMatrix, objectWorldMatrix and unavailable, so
    // the distance is a whole number from 0 to 15 and is tied to those answers.
    f.linkPromptDistance = [](void*) { return float(g_promptAnswers & 0xF); };
    f.objectWorldMatrix = [](uint64_t, Mat44* out) {
        *out = Mat44_Identity();
        return (g_promptAnswers & 4) != 0;
    };
    f.unavailable = [] { return (g_promptAnswers & 8) != 0; };
    f.companionUnavailable = [](int32_t) { return (g_promptAnswers & 16) != 0; };
    f.promptSuppressed = [](goSoldier*) { return (g_promptAnswers & 32) != 0; };
    f.inInteractZone = [](goSoldier*) { return (g_promptAnswers & 64) != 0; };
    // The shift binds tighter than the mask, so this takes bits 8 to 15. The mask also drops the
    // sign bits that a negative word shifts in, which keeps the weight within 0 to 1.
    f.onScreenWeight = [](Vec4) { return float(g_promptAnswers >> 8 & 0xFF) / 255.0f; };
    f.viewAxis = [](Vec4* out) {
        *out = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
        return (g_promptAnswers & 128) != 0;
    };
    f.moveIntent = [](goSoldier*) { return float(g_promptAnswers >> 16 & 0xFF) / 255.0f; };
    return f;
}

// The aim nodes' creature: one aim block, driver table, IK component and listener list, with
// targets, sticks and steps from the input.
struct AimDouble {
    tAnimAimBlock aim;
    // Backing store of the driver pool: 192 words, or 1536 bytes. It is declared as 64-bit words
    // and not as bytes so that the blocks cut from it start on an 8-byte boundary.
    uint64_t records[3 * 64] = {};
    FixedBlockPool pool{};
    // Built by Harness once the pool is initialised, because the table is given the pool's
    // address. It is declared after the pool and its records, so it is also destroyed before them.
    std::unique_ptr<anmNamedDriverTable> drivers;
    msg::ListenerList listeners;
    bool hasTarget = false;
    Vec4 target = Vec4_Zero();
    // One matrix serves as aim frame, world matrix, camera reference and camera matrix, and its
    // row 2 is the facing. A change to it therefore moves the creature and the camera together.
    Mat44 frame = Mat44_Identity();
    // Returned both as the time step and as the animation time ratio, so the two are equal within
    // a run, whatever float the input gives.
    float dt = 1.0f / 60.0f;
    float stick[2] = {0.0f, 0.0f};
    float size = 1.0f;
    CreatureIkComponent ik;
    uint8_t flag = 0;
};
// Has to be a global: the access tables hold captureless callbacks that can reach nothing else.
// The entry point rewrites the aim block, target, frame, step, sticks, size and IK component for
// each input, while the driver table and the listener list live on and are emptied or checked at
// the end of a run.
AimDouble g_aim;

AimCreatureAccess FuzzAim() {
    AimCreatureAccess a{};
    a.aimBlock = [](goSoldier*) { return &g_aim.aim; };
    a.drivers = [](goSoldier*) { return g_aim.drivers.get(); };
    // The target is copied out even when hasTarget is false, so a node that uses the vector after
    // a "no" works on arbitrary floats from the input, not on uninitialised memory.
    a.aimTarget = [](goSoldier*, bool, Vec4* out) {
        *out = g_aim.target;
        return g_aim.hasTarget;
    };
    a.aimFrame = [](goSoldier*, uint64_t) { return g_aim.frame; };
    a.worldMatrix = [](goSoldier*) { return g_aim.frame; };
    a.timeStep = [](goSoldier*) { return g_aim.dt; };
    a.listeners = [](goSoldier*) { return &g_aim.listeners; };
    a.cameraReference = [](goSoldier*, Mat44* out) {
        *out = g_aim.frame;
        return true;
    };
    // The number stays at 7 through all the frames of a run and from one input to the next, so it
    // tells a node nothing about how many updates have passed.
    a.frameNumber = [] { return uint32_t(7); };
    // The index names a stick and is not a subscript of g_aim.stick, whose two elements are the x
    // and y of stick 0. Any other index, negative ones too, gives a centred stick and still
    // reports success, so no index byte can lead outside the array.
    a.stick = [](goSoldier*, int32_t index, float* x, float* y) {
        *x = index == 0 ? g_aim.stick[0] : 0.0f;
        *y = index == 0 ? g_aim.stick[1] : 0.0f;
        return true;
    };
    a.verticalInvert = [] { return true; };
    a.animTimeRatio = [](goSoldier*) { return g_aim.dt; };
    a.cameraMatrix = [](Mat44* out) {
        *out = g_aim.frame;
        return true;
    };
    a.facing = [](goSoldier*) { return g_aim.frame.r[2]; };
    a.moveVector = [](goSoldier*, Vec4* out) {
        *out = g_aim.target;
        return true;
    };
    a.size = [](goSoldier*) { return g_aim.size; };
    // Writes the value that the size callback returns, so a size set in one frame is the starting
    // size of the next. The entry point sets it again from the input before each run.
    a.setSize = [](goSoldier*, float v) { g_aim.size = v; };
    return a;
}

IkNodeAccess FuzzIk() {
    IkNodeAccess a{};
    a.component = [](goSoldier*) { return &g_aim.ik; };
    a.findThrowable = [](goSoldier*, uint64_t, HeldThrowable* out) {
        *out = HeldThrowable{};
        out->state = 4;
        return true;
    };
    // The creature is its own target. The token that comes back is then one the test world knows,
    // and the nodes also meet the case where source and target are the same.
    a.targetCreature = [](goSoldier* s) { return s; };
    a.controllerHandle = [](goSoldier*) { return uint64_t(1); };
    // Maps the low byte of the hash to -128..127, so about half of the hashes give a negative
    // index. For example 0x1234 gives 0x34 - 128 = -76, and 0x80 gives joint 0.
    a.jointIndex = [](goSoldier*, uint64_t joint) { return int32_t(joint & 0xFF) - 128; };
    a.hitReactFlag = [](goSoldier*) { return &g_aim.flag; };
    return a;
}

// The placement and prop nodes' creature: one world matrix, fade factors, smoothing, an override
// and a prop, with the answers' bits from the input.
struct WeaponSide {
    // Written by teleport and setWorldTransform and read back by worldMatrix, jointWorldPosition,
    // aimPoint and the joint matrices of props and chains, so a node that moves the creature sees
    // the result in its next query.
    Mat44 world = Mat44_Identity();
    float fade[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float step = 0.0f;
    PlacementSmoothing smoothing{};
    PropMotionOverride motion{};
    // The slot itself is what heldProp hands out, by address, so a node can change which prop is
    // held. The attach, release and remove callbacks leave it alone.
    goProp* held = nullptr;
    // Bits 0 to 19 are mostly single answers read through Answer. Chain counts, grip kinds and
    // clip lengths are cut from the same word, so a new callback that picks a bit already in use
    // becomes tied to the older one.
    int32_t answers = 0;
};
WeaponSide g_weapon;
// Only the address matters: it is the identity of the one prop. Behind it is a plain int, so
// nothing may read or write through the pointer as a goProp; whatever a node wants to know about
// the prop has to come from the service table.
int g_propToken = 0;
goProp* FuzzProp() {
    return reinterpret_cast<goProp*>(&g_propToken);
}
// Tests one bit, with bit in 0..31. With answers equal to 0x4100, Answer(8) and Answer(14) are
// true and Answer(9) is false. A negative word works too, since the mask keeps just the lowest bit
// after the shift.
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
    // Bit 0 decides between the four factors and null, so a fading node is run both with and
    // without a place to write. The smoothing and motionOverride callbacks follow the same pattern
    // with bits 2 and 15.
    f.fadeFactors = [](goSoldier*) { return Answer(0) ? g_weapon.fade : nullptr; };
    f.applyFade = [](goSoldier*) {};
    f.timeStep = [](goSoldier*) { return g_weapon.step; };
    f.inSyncMove = [](goSoldier*) { return Answer(1); };
    f.smoothing = [](goSoldier*) { return Answer(2) ? &g_weapon.smoothing : nullptr; };
    f.findNearestWithId = [](goSoldier* c, uint64_t, float) { return Answer(3) ? c : nullptr; };
    f.isAI = [](goSoldier*) { return Answer(4); };
    f.moveTarget = [](goSoldier* c) { return Answer(5) ? c : nullptr; };
    // The point lies radius units along x from p and is filled in whether or not the answer is
    // yes. A NaN or huge radius passes straight into the position, so the node's handling of such
    // a point is tested as well.
    f.randomNavPointAround = [](goSoldier*, Vec4 p, float radius, Vec4* out) {
        *out = Vec4_Add(p, Vec4_Set(radius, 0.0f, 0.0f, 0.0f));
        return Answer(6);
    };
    // Yields -1..6 from the low three bits: a hash ending in 000 is a joint that is not found, and
    // 13 (binary 1101) gives 5 - 1 = 4.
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
// Services for a world with a single possible prop. Whether it can be created, found, jointed or
// is already held comes from separate bits, so the combinations include contradictory ones, such
// as a held prop that no search finds.
PropNodeServicesTable FuzzProps() {
    PropNodeServicesTable s{};
    s.create = [](goSoldier*, uint64_t, Vec4, bool) { return Answer(8) ? FuzzProp() : nullptr; };
    s.launch = [](goProp*, Vec4) { return true; };
    s.findNearestGrab = [](goSoldier*, const Mat44&, const void*, goProp** out) {
        *out = Answer(9) ? FuzzProp() : nullptr;
        // A found prop comes with a grab index of -1..2 from bits 16 and 17, so finding a prop
        // does not promise a valid grab. With 0x30200, bit 9 finds the prop and the index is 3 - 1
        // = 2; with 0x00200 the prop is found with index -1.
        return *out != nullptr ? int32_t(g_weapon.answers >> 16 & 3) - 1 : -1;
    };
    // Hash 0 is never found, whatever bit 10 says, so an unnamed joint takes the node's "no joint"
    // path.
    s.creatureJoint = [](goSoldier*, uint64_t joint) { return joint != 0 && Answer(10) ? 1 : -1; };
    s.defaultJoint = [](goSoldier*) { return 0; };
    s.creatureJointWorld = [](goSoldier*, int32_t, Mat44* out) {
        *out = g_weapon.world;
        return Answer(11);
    };
    s.propJoint = [](goProp*, uint64_t) { return Answer(12) ? 0 : -1; };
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
    // There are three cases to keep apart: no slot at all (bit 14 clear), a slot holding null, and
    // a slot holding the prop. The entry point chooses between the last two with bit 17.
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
    // Starts from the table now in place and replaces entries one by one, so a service not
    // assigned here keeps its previous function. The attachment, chain and chain effect tables are
    // built in the same way.
    ThrowableNodeServicesTable s = ThrowableNodeServices();
    s.attachments = [](goSoldier*, ThrowableRef* out, int32_t capacity) {
        // With room for fewer than two, the whole capacity is used whatever the input says.
        // Otherwise bits 20 and 21 give the count, folded by the modulo so that it cannot pass the
        // two tokens: 0, 1 and 2 stay as they are and 3 becomes 0.
        const int32_t n = capacity < 2 ? capacity : int32_t(g_weapon.answers >> 20 & 3) % 3;
        for (int32_t i = 0; i < n; ++i) out[i] = &g_throwableTokens[i];
        return n;
    };
    s.holds = [](goSoldier*, ThrowableRef) { return Answer(22); };
    s.kind = [](ThrowableRef t) {
        return uint8_t(t == &g_throwableTokens[0] ? 1 : g_weapon.answers >> 23 & 1);
    };
    // Both throwables share one name, 0 or 1, from bit 24, so a lookup by name can match two
    // entries or none but cannot tell them apart.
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
    // Static, so that the callback can name it without a capture and so that the pointer it
    // returns stays valid after the call. It has kModifierListCount entries, the same bound the
    // entry point uses when it fills the lists of a SCR_ModifyAttachment block.
    static AttachmentMaskSet lists[kModifierListCount];
    s.modifierLists = [](goSoldier*) {
        return Answer(18) ? lists : static_cast<AttachmentMaskSet*>(nullptr);
    };
    s.selectHands = [](goSoldier*, const void*, AttachmentHand* out, int32_t capacity) {
        const int32_t n = capacity < 2 ? capacity : int32_t(g_weapon.answers >> 20 & 3) % 3;
        // Hands are the same two addresses as the throwables and use the same count bits. With a
        // capacity of two or more, an input that yields two throwables also yields two hands.
        for (int32_t i = 0; i < n; ++i) out[i] = &g_throwableTokens[i];
        return n;
    };
    s.holdsHand = [](goSoldier*, AttachmentHand) { return Answer(19); };
    s.playerInventory = [](goSoldier*) { return static_cast<Inventory*>(nullptr); };
    return s;
}

// A ChainRef in this harness is the address of one of these two records. That is why the fields
// callback can turn a reference back into its record with a cast, and why slots can tell the
// chains apart by comparing addresses.
ChainWeaponFields g_chainFields[2] = {};
ChainNodeServicesTable FuzzChains() {
    ChainNodeServicesTable s = ChainNodeServices();
    // No capacity is passed, so the caller's array must have room for two references; the modulo
    // keeps the count at 0, 1 or 2.
    s.gather = [](goSoldier*, uint32_t, ChainRef* out) {
        const int32_t n = int32_t(g_weapon.answers >> 20 & 3) % 3;
        for (int32_t i = 0; i < n; ++i) out[i] = &g_chainFields[i];
        return n;
    };
    s.holds = [](goSoldier*, ChainRef) { return Answer(30); };
    s.fields = [](ChainRef c) {
        // Dropping const is allowed because the records in g_chainFields are not const objects. A
        // reference from anywhere else must not be passed here.
        return const_cast<ChainWeaponFields*>(static_cast<const ChainWeaponFields*>(c));
    };
    s.weaponBits = [](ChainRef) { return uint32_t(g_weapon.answers); };
    // Bits 8 and 9 plus one, so the kind is 1..4 and never 0.
    s.currentGripKind = [](ChainRef) { return int32_t(g_weapon.answers >> 8 & 3) + 1; };
    return s;
}

// The visual nodes' effects live in the chains' slots; no weapon trail starts on a test creature.
ChainEffectSlot g_fuzzSlots[2][kChainFxSlots] = {};
ChainFxServicesTable FuzzChainFx() {
    ChainFxServicesTable s = ChainFxServices();
    s.fxFrames = [](ChainRef, float, float, bool, Mat44* out, int32_t capacity) {
        // The count returned may be greater than the number of matrices written. If bits 4 to 7
        // hold 12 and the capacity is 8, eight frames are filled and 12 comes back, so a caller
        // must limit its walk to its own capacity.
        const int32_t n = int32_t(g_weapon.answers >> 4 & 15);
        for (int32_t i = 0; i < n && i < capacity; ++i) out[i] = g_weapon.world;
        return n;
    };
    // Any reference other than the first chain is given the second row, so the callback has no
    // null result.
    s.slots = [](ChainRef c) { return c == &g_chainFields[0] ? g_fuzzSlots[0] : g_fuzzSlots[1]; };
    s.effectLive = [](const ChainEffectSlot& slot) { return slot.handle != 0; };
    // Marks the slot with a non-zero handle, which is exactly what effectLive tests: an effect
    // counts as running from the moment it is played until something sets the handle back to 0.
    s.playEffect = [](ChainEffectSlot* slot, const Mat44&, const void*, goSoldier*, const float*) {
        slot->handle = 1;
    };
    // Gives -1..14 from bits 12 to 15, so a clip may have no frames or a negative number of them.
    s.clipFrames = [](goSoldier*) { return int32_t(g_weapon.answers >> 12 & 15) - 1; };
    s.startTrail = [](WeaponTrail*, goSoldier*, const WeaponTrailSettings&) { return false; };
    return s;
}

// The targeting nodes' creature, companion and player: records with values from the input, and
// which of them exist (a bit each).
struct TargetingDouble {
    ControllerTargeting controller;
    // One parameter record per target kind, or null. The array as a whole can also be absent,
    // through bit 1 of present, so a reader has two levels of null to check.
    const void* overrides[kTargetKinds] = {};
    uint8_t approached = 0;
    uint8_t creatureFlags = 0;
    ms::MoveTarget moveTarget;
    PlayerLockOn lockOn;
    uint8_t requestBlock[64] = {};
    // Bits 0 to 10 decide which records and creatures exist or are found, and bits from 11 up
    // decide which kinds have an override. With 0x1802 the override array exists and kinds 0 and 1
    // have a record, while the controller, companion and player are absent.
    uint32_t present = 0;
    goSoldier* creature = nullptr;
    float range = 0.0f;
};
TargetingDouble g_targeting;
TargetingAccess FuzzTargeting() {
    TargetingAccess a{};
    a.controller = [](goSoldier*) {
        return (g_targeting.present & 1) != 0 ? &g_targeting.controller : nullptr;
    };
    a.kindOverrides = [](goSoldier*) {
        return (g_targeting.present & 2) != 0 ? g_targeting.overrides : static_cast<const void**>(nullptr);
    };
    a.approachedFlag = [](goSoldier*) {
        return (g_targeting.present & 4) != 0 ? &g_targeting.approached : nullptr;
    };
    a.creatureFlags = [](goSoldier*) {
        return (g_targeting.present & 8) != 0 ? &g_targeting.creatureFlags : nullptr;
    };
    a.moveTarget = [](goSoldier*) {
        return (g_targeting.present & 16) != 0 ? &g_targeting.moveTarget : nullptr;
    };
    // Knows one handle, 100, the id the entry point gives its creature. It is also what
    // findFilteredTarget returns, so a filtered target resolves back to the creature while any
    // other handle, including 0, resolves to null.
    a.resolveCreature = [](uint64_t handle) { return handle == 100 ? g_targeting.creature : nullptr; };
    a.companion = [] { return (g_targeting.present & 32) != 0 ? g_targeting.creature : nullptr; };
    a.player = [] { return (g_targeting.present & 64) != 0 ? g_targeting.creature : nullptr; };
    a.playerLockOn = [] { return (g_targeting.present & 128) != 0 ? &g_targeting.lockOn : nullptr; };
    a.lockOnRequestBlock = [] {
        return (g_targeting.present & 256) != 0 ? g_targeting.requestBlock : nullptr;
    };
    a.updateReticle = [](goSoldier*) {};
    a.findFilteredTarget = [](goSoldier*, uint64_t, int32_t, float, bool) {
        return (g_targeting.present & 512) != 0 ? uint64_t(100) : uint64_t(0);
    };
    a.defaultRange = [] { return g_targeting.range; };
    a.targetCreature = [](goSoldier*) {
        return (g_targeting.present & 1024) != 0 ? g_targeting.creature : nullptr;
    };
    a.objectId = [](goSoldier* s) { return s != nullptr ? uint64_t(7) : uint64_t(0); };
    return a;
}

struct Harness : FuzzScriptWorld {
    // Runs once, as the entry point keeps the harness in a static local. The base world is
    // complete before this body starts, and the driver pool must be initialised before the table
    // that draws from it is built. No input value is used here: the callbacks look at the globals
    // later, when a node calls them.
    Harness() {
        FixedBlockPool_Init(&g_aim.pool, g_aim.records, int32_t(sizeof g_aim.records),
                            sizeof(anmNamedDriver));
        g_aim.drivers = std::make_unique<anmNamedDriverTable>(&g_aim.pool);
        const AimCreatureAccess aim = FuzzAim();
        AimCreature_Install(&aim);
        const TargetingAccess targeting = FuzzTargeting();
        TargetingNodes_Install(&targeting);
        const IkNodeAccess ik = FuzzIk();
        IkNodes_Install(&ik);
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
        // The interaction nodes' creature is the test token: nothing of it is read as an object.
        InteractNodeFields interact = InteractNodes();
        // The same id as the one creature in the world, so what the interaction nodes store under
        // it belongs to the creature the run created.
        interact.objectId = [](goSoldier*) { return uint64_t(100); };
        interact.worldPosition = [](goSoldier*, float out[4]) {
            out[0] = out[1] = out[2] = 0.0f;
            out[3] = 1.0f;
            return true;
        };
        // Keys divisible by 3 have no buff, and the others fall in 0..127. Key 129 gives -1, 130
        // gives 2, and 128 gives index 0, which has to be accepted as valid.
        interact.buffIndex = [](uint64_t key) { return key % 3 == 0 ? -1 : int32_t(key % 128); };
        interact.movementFlags = [](goSoldier*) {
            static uint8_t flags = 0;
            return &flags;
        };
        // The address of g_promptAnswers serves as the object's identity. Nothing may follow it as
        // a goGameObject, and a write through it would change the answers in the middle of a run.
        interact.interactObject = [](goSoldier*) {
            return reinterpret_cast<goGameObject*>(&g_promptAnswers);
        };
        // Checks the name that reaches the script side. The block's hook name can be up to 200
        // characters long, so a node that passes it on uncut past kInteractHookNameLength aborts
        // here. strlen also walks to the terminator, which exposes a name that was cut without
        // one.
        interact.callHookPair = [](goSoldier*, goGameObject*, const char* hook) {
            if (std::strlen(hook) > kInteractHookNameLength) std::abort();
        };
        // One joint of a skeleton that keeps what it is given (scales of any value).
        interact.findJoint = [](uint64_t, uint64_t hash) { return hash % 2 == 0 ? int32_t(hash % 5) : -1; };
        interact.jointLocal = [](uint64_t, int32_t, Mat44* out) {
            *out = Mat44_Identity();
            return true;
        };
        // The matrix is dropped, so jointLocal gives an identity again in the next frame. Scales
        // applied by a node do not build up from frame to frame in this harness.
        interact.setJointLocal = [](uint64_t, int32_t, const Mat44&) {};
        // The interacted object is a stand-in: its joints and placement are doubles.
        interact.creatureJoint = [](goSoldier*, uint64_t hash) { return hash % 2 == 0 ? 1 : -1; };
        // The joint sits at x = 0..255 and y = 1 while worldPosition puts the creature at the
        // origin, so the distance between the two varies with the low byte of the answers.
        interact.creatureJointWorld = [](goSoldier*, int32_t, Mat44* out) {
            *out = Mat44_Identity();
            out->r[3] = Vec4_Set(float(g_promptAnswers & 0xFF), 1.0f, 0.0f, 1.0f);
            return true;
        };
        interact.objectJoint = [](goGameObject*, uint64_t hash) { return hash % 3 == 0 ? -1 : 2; };
        interact.objectJointRelative = [](goGameObject*, int32_t, Mat44* out) {
            *out = Mat44_Identity();
            return true;
        };
        interact.objectWorld = [](goGameObject*, Mat44* out) {
            *out = Mat44_Identity();
            return true;
        };
        interact.setObjectWorld = [](goGameObject*, const Mat44&) {};
        interact.isInteracting = [](goSoldier*) { return (g_promptAnswers & 2048) != 0; };
        // Bodies taken out and handed back: handles within the capacity asked for.
        interact.detachBodies = [](goGameObject*, int32_t, uint64_t* bodies, int32_t capacity) {
            // Hands out at most three bodies and never more than asked for. Handles start at 1, so
            // 0 does not appear as a body.
            const int32_t n = std::min(capacity, int32_t(g_promptAnswers & 3));
            for (int32_t i = 0; i < n; ++i) bodies[i] = uint64_t(i + 1);
            return n;
        };
        // The counterpart of detachBodies: what comes back must have a count within one record
        // and, if there are any bodies, an array to read. A count of zero with a null array is
        // accepted.
        interact.reactivateBodies = [](goGameObject*, const uint64_t* bodies, int32_t count) {
            if (count < 0 || count > kSuspendedBodiesPerRecord || (count > 0 && bodies == nullptr))
                std::abort();
        };
        interact.hideObject = [](goGameObject*) {};
        // The flashlight's light, beam and lit objects are the same stand-in, found or not by the
        // input's answers.
        interact.findCarried = [](goSoldier*, uint64_t) {
            return (g_promptAnswers & 128) != 0 ? reinterpret_cast<goGameObject*>(&g_promptAnswers) : nullptr;
        };
        interact.registerObject = [](goGameObject*) {};
        interact.idOfObject = [](const goGameObject* o) { return o != nullptr ? uint64_t(7) : uint64_t(0); };
        // An object has id 7, but the id resolves only while bit 8 is set. This covers a node that
        // saved an id whose object no longer exists.
        interact.resolveObject = [](uint64_t id) {
            return id == 7 && (g_promptAnswers & 256) != 0 ? reinterpret_cast<goGameObject*>(&g_promptAnswers)
                                                           : nullptr;
        };
        // The hit object and the return value come from different bits, so a cast may report a hit
        // with no object, or an object with no hit. A node has to test both before using the
        // result.
        interact.castBeam = [](const float*, const float*, goGameObject** hit) {
            *hit = (g_promptAnswers & 512) != 0 ? reinterpret_cast<goGameObject*>(&g_promptAnswers) : nullptr;
            return (g_promptAnswers & 1024) != 0;
        };
        interact.postObjectEvent = [](uint16_t, goGameObject*, goGameObject*) {};
        InteractNodes_Install(&interact);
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
                              "SCR_AimLeftRight",
                              "SCR_AimDownUp",
                              "SCR_Aim8Way",
                              "SCR_AimMelee",
                              "SCR_ChoiceDriver",
                              "SCR_SetDriver",
                              "SCR_AimWithCamera",
                              "SCR_AimWithStickDirect",
                              "SCR_AimTwinStick",
                              "SCR_Lean",
                              "SCR_CountDownTimer",
                              "SCR_OverrideTargetingWeight",
                              "SCR_Targeting",
                              "SCR_TargetingParameters",
                              "SCR_UpdateReticle",
                              "SCR_ForceTargetToSonsTarget",
                              "SCR_ForcePlayerToFilteredTarget",
                              "SCR_PlayerApproachTarget",
                              "SCR_DisableLockOn",
                              "SCR_ClearLockOnRequest",
                              "SCR_DisableLockOnToMe",
                              "SCR_ModulateDelegate",
                              "SCR_Modulate",
                              "SCR_IKTarget",
                              "SCR_IKClearStick",
                              "SCR_IKDisableHitReact",
                              "SCR_EnableLowerBodyIK",
                              "SCR_ShowTalkIcons",
                              "SCR_EnableAllIndividualInteractTags",
                              "SCR_EnableIndividualInteractTags",
                              "SCR_DisableIndividualInteractTags",
                              "SCR_ExclusiveEnableInteractTags",
                              "SCR_ClearExclusiveEnableInteractTags",
                              "SCR_DisableAllInteracts",
                              "SCR_ReenableAllInteracts",
                              "SCR_QueueEnvironmentEvent",
                              "SCR_SetWeaponMode",
                              "SCR_ForceAirState",
                              "SCR_StatsBuffAdd",
                              "SCR_StatsBuffRemove",
                              "SCR_SetInteract",
                              "SCR_InteractLuaHook",
                              "SCR_InteractRestoreWeaponModeOnExit",
                              "SCR_InteractFinishKeepWeaponMode",
                              "SCR_InteractAbortSetWeaponMode",
                              "SCR_InteractWeaponThrownDuringInteraction",
                              "SCR_ScaleCollision",
                              "SCR_FlashSprite",
                              "SCR_NoPlayerBars",
                              "SCR_ForceHUDState",
                              "SCR_MPIcon",
                              "SCR_MPIconSlotVis",
                              "SCR_InteractLerpToJoint",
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
                              "SCR_WeaponTrail",
                              "SCR_GlimwayFlashlight"};

// Cursor over the rest of the input. Once fewer than four bytes are left, every further read gives
// zero without moving, so an input of any length above the minimum is complete and the tail of the
// scenario is simply zeros.
struct Reader {
    const uint8_t* data;
    size_t size;
    float Float() {
        float f = 0.0f;
        if (size >= 4) {
            // A copy, because the cursor need not be aligned for a float, and because any bit
            // pattern, NaN included, has to arrive unchanged.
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
        // The declarators are evaluated from left to right, so x takes the first four bytes. The w
        // component is 1 for directions as well as for points.
        const float x = Float(), y = Float(), z = Float();
        return Vec4_Set(x, y, z, 1.0f);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Constructed on the first call, even if that input is then refused for its size, so the
    // services are installed before any node can be created.
    static Harness harness;
    // Four selector bytes plus the 40 bytes copied into the definition's fields. This minimum also
    // lets the later data[... % size] reads wrap with a divisor that is not zero.
    if (size < 4 + 40) return 0;
    World& world = World::Get();
    // Cleared at the start as well as at the end, so the creature added below is the single one
    // that tokens and ids can refer to.
    world.creatures.clear();
    Traversal().clear();
    // One byte picks the type, so each entry can be reached as long as the list has no more than
    // 256. Adding or moving an entry changes which node an existing input selects.
    const char* type = kTypes[data[0] % std::size(kTypes)];
    // Zero to 31 updates: a second byte of 0x45 gives 5. With zero, the node is deactivated and
    // released without an Update from this loop.
    const int frames = data[1] & 31;
    const uint8_t flags = data[2];
    const bool deactivateFirst = (data[3] & 1) != 0;
    // Room for the longest block; the bytes past the fuzzed ones are zero.
    struct {
        // Has to stay the first member: the offsets used with bytes below are offsets from the
        // start of the parameter block, and blocks longer than Definition continue into the room
        // behind it.
        Definition def;
        uint8_t more[384]; // the throwable's block is the longest
    } record{};
    Definition& definition = record.def;
    definition = Def(type, 0.0f, 1.0f, (flags & 1) != 0 ? kCSMImmediate : kCSMDefault);
    // Overwrites the fields after the head and leaves the head made by Def, so the type name,
    // times and mode stay valid while the parameters are arbitrary.
    std::memcpy(definition.fields, data + 4, sizeof definition.fields);
    // Lists point into the harness's own arrays (any values) with any counts.
    static float listFloats[kListEntries];
    // Static, as the node reads the lists after this setup code has finished with them. The
    // contents are rewritten for every input.
    static uint64_t listHashes[kListEntries];
    for (uint32_t i = 0; i < kListEntries; ++i) {
        // Sixteenths from 0 to 15.9375, so a byte of 40 becomes 2.5. The modulo repeats a short
        // input until all 256 entries are set.
        listFloats[i] = float(data[(4 + i) % size]) / 16.0f;
        // Just four values, 0 to 3, so duplicates are common and a list entry has a fair chance of
        // matching ids elsewhere in the scenario, such as the linkId of a path choice.
        listHashes[i] = data[(8 + i) % size] & 3;
    }
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    // Puts a real array and a bounded count over two fields that may hold raw input. Without this
    // a node would follow random bytes as a pointer. The count comes from one byte, so it is at
    // most 255 and stays inside the 256 entries. For a count field at offset 40 it is data[41 %
    // size], and all four bytes of the field are replaced.
    const auto point = [&](size_t offset, const void* list, size_t countOffset) {
        std::memcpy(bytes + offset, &list, sizeof list);
        const uint32_t count = data[(countOffset + 1) % size];
        std::memcpy(bytes + countOffset, &count, sizeof count);
    };
    // The aim blocks run past the 40 fuzzed bytes: their tails too.
    // The targeting parameters' block is the longest of them: its kinds byte sits at 124.
    const bool targetingBlock = std::strcmp(type, "SCR_TargetingParameters") == 0;
    // Writes from offset 24 up to 103, or up to 135 for the targeting parameters, which takes in
    // their byte at 124. The first 40 bytes get the values they already had, as the smallest
    // accepted input is 44 bytes. The pointer patches below must come after this loop or it would
    // overwrite them.
    if (std::strncmp(type, "SCR_Aim", 7) == 0 || std::strcmp(type, "SCR_ChoiceDriver") == 0 || targetingBlock)
        for (size_t i = 0; i < (targetingBlock ? 112u : 80u); ++i) bytes[24 + i] = data[(4 + i) % size];
    // The first member of an entry is a signed byte divided by 8, from -16 to 15.875, so negative
    // and zero weights occur: byte 0xF8 is -8 and gives -1. The second is the entry's own index,
    // which makes the chosen entry recognisable.
    static ActionChoice choices[kListEntries];
    for (uint32_t i = 0; i < kListEntries; ++i)
        choices[i] = {float(int8_t(data[(12 + i) % size])) / 8.0f, float(i)};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    if (std::strcmp(type, "SCR_ChoiceDriver") == 0) {
        const ActionChoice* list = choices;
        std::memcpy(bytes + offsetof(ActionChoiceDriver, Choice), &list, sizeof list);
        // This count is copied as 16 bits, which is why point is not used: it writes four bytes
        // and would run over what follows the field.
        const uint16_t count = uint16_t(data[(5 + 1) % size] % (kListEntries + 1));
        std::memcpy(bytes + offsetof(ActionChoiceDriver, ChoiceCount), &count, sizeof count);
    } else if (std::strcmp(type, "SCR_TraversalForceToTargetPosition") == 0) {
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
    } else if (std::strcmp(type, "SCR_EnableIndividualInteractTags") == 0 ||
               std::strcmp(type, "SCR_DisableIndividualInteractTags") == 0 ||
               std::strcmp(type, "SCR_ExclusiveEnableInteractTags") == 0) {
        // Names of the input's choosing, null ones among them, with any count and null flag.
        static const char* tagNames[kListEntries];
        // The list holds an empty name and two spellings that differ only in case. The pick below
        // is taken modulo 6, one more than the list has, and the extra value means null: byte 9
        // gives "shrine" and byte 11 gives a null name.
        static const char* const kTags[] = {"Shrine", "", "Lever", "shrine", "Door"};
        for (uint32_t i = 0; i < kListEntries; ++i) {
            const uint8_t pick = data[(12 + i) % size] % (std::size(kTags) + 1);
            tagNames[i] = pick < std::size(kTags) ? kTags[pick] : nullptr;
        }
        point(offsetof(tActionInteractTagList, Tags), tagNames, offsetof(tActionInteractTagList, TagsCount));
    } else if (std::strcmp(type, "SCR_QueueEnvironmentEvent") == 0) {
        // A name of any length up to 200 characters, or none.
        static char eventName[201];
        // At most 200, which leaves the last byte of the buffer for the terminator. A byte of 250
        // gives 250 - 201 = 49 characters. The buffer is static because the node reads the name
        // after this branch has ended.
        const size_t length = data[(5) % size] % sizeof eventName;
        for (size_t i = 0; i < length; ++i) eventName[i] = char('a' + data[(6 + i) % size] % 26);
        eventName[length] = '\0';
        const char* name = (flags & 2) != 0 ? eventName : nullptr;
        std::memcpy(bytes + offsetof(tActionQueueEnvironmentEvent, Banter), &name, sizeof name);
    } else if (std::strcmp(type, "SCR_MPIconSlotVis") == 0) {
        point(offsetof(tActionMPIconSlotVis, SlotsList), listHashes,
              offsetof(tActionMPIconSlotVis, SlotsCount));
    } else if (std::strcmp(type, "SCR_InteractLuaHook") == 0) {
        static char hookName[201];
        // Built like the event name above. Long names matter here because the callHookPair
        // callback aborts if the node passes on more than kInteractHookNameLength characters.
        const size_t length = data[(5) % size] % sizeof hookName;
        for (size_t i = 0; i < length; ++i) hookName[i] = char('A' + data[(6 + i) % size] % 26);
        hookName[length] = '\0';
        const char* name = (flags & 2) != 0 ? hookName : nullptr;
        std::memcpy(bytes + offsetof(tActionInteractLuaHook, HookName), &name, sizeof name);
    } else if (std::strcmp(type, "SCR_ModifyAttachment") == 0) {
        // The lists are laid out 16 bytes apart, with the pointer first and the count 8 bytes in,
        // so list 2 has them at 32 and 40. All lists share one array but take their counts from
        // different input bytes.
        for (size_t k = 0; k < kModifierListCount; ++k)
            point(offsetof(ActionModifyAttachment, lists) + 16 * k, listHashes,
                  offsetof(ActionModifyAttachment, lists) + 16 * k + 8);
    } else if (std::strcmp(type, "SCR_ChainVirtualDrive") == 0) {
        point(offsetof(ActionChainVirtualDrive, keys), listFloats,
              offsetof(ActionChainVirtualDrive, keyCount));
    } else if (std::strcmp(type, "SCR_GlowChains") == 0 || std::strcmp(type, "SCR_ChainFX") == 0 ||
               std::strcmp(type, "SCR_ChainTrails") == 0 || std::strcmp(type, "SCR_WeaponTrail") == 0) {
        // Curves, effects and trail records: the harness's bytes, or none.
        const void* any = (data[2] & 8) != 0 ? static_cast<const void*>(listFloats) : nullptr;
        // Visits nine pointer-sized places, from 24 to 88. The first is written each time and the
        // others when the low bit of an input byte is set; a place that is skipped keeps the bytes
        // it had.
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
    // Begins after the selector and field bytes. From here on a value's meaning depends on its
    // place in the sequence of reads, so a read inserted in the middle shifts everything after it
    // and gives existing inputs another scenario.
    Reader in{data + 44, size - 44};

    goCreatureController controller;
    Creature& creature = world.creatures.emplace_back(uint64_t(100));
    // Points to a local, so the creature must be removed from the world before this function
    // returns; the clear at the end does that.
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
    // Taken as it comes, so it may be negative or larger than the choices array. The loop below
    // fills the real entries regardless, and bounding the count is up to the node.
    d.info.choiceCount = in.Int();
    for (TraversalPathChoice& choice : d.info.choices) {
        choice.transform = Mat44_Identity();
        choice.transform.r[3] = in.Vector();
        choice.linkId = in.Int() & 3;
    }
    g_promptAnswers = in.Int();
    int linkClient = 0;
    // The address of a local int is enough of an identity for a link client. The prompt callbacks
    // that receive it ignore it, and it outlives the node, which is released further down in this
    // function.
    d.link.linkClient = (flags & 1) != 0 ? &linkClient : nullptr;
    d.link.linkKind = uint8_t(in.Int());
    // Goes through uint32_t first so that a negative value is not sign-extended: -1 becomes
    // 0xFFFFFFFF and not a handle with all 64 bits set.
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
    // Resets flags and lock-on state that nodes of the previous run may have changed. The creature
    // token has to be set after it, as the reset leaves it null.
    g_targeting = TargetingDouble{};
    g_targeting.creature = creature.Token();
    g_targeting.present = uint32_t(in.Int());
    g_targeting.controller.flags = in.Int();
    g_targeting.controller.range = in.Float();
    g_targeting.creatureFlags = uint8_t(in.Int());
    g_targeting.lockOn.lockOnState = in.Int();
    g_targeting.range = in.Float();
    static TargetingParameters kindParameters;
    for (int k = 0; k < kTargetKinds; ++k)
        g_targeting.overrides[k] = (g_targeting.present >> (11 + k) & 1) != 0 ? &kindParameters : nullptr;
    g_aim.aim = tAnimAimBlock{};
    g_aim.hasTarget = (data[3] & 1) != 0;
    g_aim.target = in.Vector();
    // Starts from an identity and then replaces rows 2 and 3, so rows 0 and 1 keep their unit
    // axes. The result need not be orthonormal, and its facing may be zero or NaN.
    g_aim.frame = Mat44_Identity();
    g_aim.frame.r[2] = in.Vector();
    g_aim.frame.r[3] = in.Vector();
    g_aim.dt = in.Float();
    g_aim.stick[0] = in.Float();
    g_aim.stick[1] = in.Float();
    g_aim.size = in.Float();
    g_aim.ik = CreatureIkComponent{};
    // Both switches follow the same flag bit, so in the starting state the component is either
    // fully on or fully off.
    g_aim.ik.enabled = g_aim.ik.lowerBodyAvailable = (flags & 1) != 0;
    g_aim.ik.blendFactor = in.Float();

    // A requirement of any bits on a contact state of any bytes.
    ProceduralContactState contact;
    // One word is split into four flag bytes, lowest first: 0x04030201 gives flags 1, stateFlags
    // 2, stateFlags2 3 and pathFlags 4.
    const uint32_t contactBits = uint32_t(in.Int());
    contact.flags = uint8_t(contactBits);
    contact.stateFlags = uint8_t(contactBits >> 8);
    contact.stateFlags2 = uint8_t(contactBits >> 16);
    contact.pathFlags = uint8_t(contactBits >> 24);
    contact.contactPresent = contact.hasNormal = contact.hasSecondDirection = flags & 1;
    contact.settleMode = flags & 7;
    for (int i = 0; i < 3; ++i) contact.contactNormal[i] = in.Float();
    for (int i = 0; i < 3; ++i) contact.facing[i] = in.Float();
    for (int i = 0; i < 3; ++i) contact.secondDirection[i] = in.Float();
    contact.settleTimer = in.Float();
    contact.settleBlend = in.Float();
    contact.currentLimb = in.Int();
    const uint32_t masks = uint32_t(in.Int());
    // Low half first: 0xABCD1234 gives the masks 0x1234 and 0xABCD. The verdict of the check that
    // follows is thrown away, since any answer is acceptable and just a crash or a bad read
    // counts.
    const SurfaceRequirement requirement{uint16_t(masks), uint16_t(masks >> 16)};
    (void)goSoldier_MoveRequirementsMet(SurfaceCreature{&contact, (flags & 2) != 0, flags, (flags & 4) != 0},
                                        &requirement);

    ScriptMove move{};
    // Only types with a weapon registrar take these extra values. They are read last, so the
    // branch does not shift the fields that all types share.
    if (weapon_nodes::RegistrarOf(type) != nullptr) {
        // Any clock, world matrix, time step and answers.
        move.clock.time = in.Float();
        move.clock.duration = in.Float();
        g_weapon = WeaponSide{};
        for (Vec4& row : g_weapon.world.r) row = Vec4_Set(in.Float(), in.Float(), in.Float(), in.Float());
        g_weapon.step = in.Float();
        g_weapon.answers = in.Int();
        // Must follow the assignment of answers, because Answer reads that word. Done earlier, it
        // would see the zero left by the reset and the slot would always start empty.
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
    // Creation may give null for some parameters. The rest then runs on an empty list, so the
    // server update and the final checks still take place.
    if (node != nullptr) (void)ScriptNodeList_Append(&list, node);
    for (int frame = 0; frame < frames; ++frame) {
        // A fresh 1 MiB frame stack for each update, gone at the end of the iteration, so memory a
        // node takes from it must not be kept for the next frame.
        testsupport::ThreadFrameStack stack(1u << 20);
        harness.server->Update(nullptr);
    }
    // One input bit chooses between deactivating the nodes first and destroying them at once. In
    // both cases the requests are flushed before the list is cleared, so that queued work is
    // carried out while the creature, the move and the definition still exist.
    ScriptNodeList_DeactivateAll(&list, deactivateFirst ? kScriptNodeDeactivateOnly : kScriptNodeDestroyNow);
    harness.server->FlushRequests();
    ScriptNodeList_Clear(&list);
    // Has to run while the creature is still in the world, since the active list is looked up by
    // its token. A node left here would keep pointers to the locals of this call.
    if (!PtrList_IsEmpty(ScriptNode_ActiveList(creature.Token()))) {
        tb::DebugPrintf("script_node_block_fuzz: a node stayed in the creature's list\n");
        std::abort();
    }
    // Timers and delegates the nodes made end with the run.
    ScriptNode_DeactivateAllDetached();
    harness.server->FlushRequests();
    // Checked only after the detached nodes are deactivated and flushed, because until then they
    // may rightly be registered. The list outlives the input, so an entry left in it would be
    // called in a later run.
    if (!g_aim.listeners.Empty()) {
        tb::DebugPrintf("script_node_block_fuzz: a detached node stayed a listener\n");
        std::abort();
    }
    // Gives the drivers the nodes made back to the fixed pool. Its 1536 bytes serve all inputs, so
    // drivers kept from run to run would use it up.
    g_aim.drivers->FreeAll();
    InteractTags_Reset();
    EnvironmentEvent_Clear();
    SuspendedBodies_Clear();
    // The player record is static and outlives the creature, so its token is dropped before the
    // creature goes; the world's player pointer is reset for the same reason.
    player.creature = nullptr;
    world.player = nullptr;
    world.creatures.clear();
    Traversal().clear();
    return 0;
}
