/*
 * Runs camera shots from script nodes through the one blender that Blender_Get returns. The target
 * node only flips bits on the acting creature, while the two submission nodes copy their move's
 * clock, read their record in place and hand a camera to the blender. The combat node builds a
 * state on a rig, pushes it on the blend stack and links with it both ways. The state outlives the
 * node, so the links are cut when the action ends, when the node is destroyed or when the package
 * goes. Creature access and rig creation pass through two replaceable globals, which return to the
 * engine's own on null.
 */
#include "gameplay/camera/nodes/camera_nodes.h"

#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_pool.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "render/fx/blend/fx_blend_entry.h"
#include "resources/wad_package.h"
#include "script/nodes/node_creature.h"
#include "script/script_registry.h"
#include "script/script_support.h"

#include <cstring>

namespace camera {

namespace {

// Each entry tolerates a null creature, giving an empty mask or a null object, so the nodes can
// pass on whatever creature they were started with.
const NodeCreatureAccess kEngineCreatures = {
    [](goSoldier* creature, const char* name) -> uint32_t {
        return creature != nullptr && name != nullptr ? creature->FindCameraTargetByName(name) : 0u;
    },
    [](goSoldier* creature) -> uint32_t { return creature != nullptr ? creature->CountCameraTargets() : 0u; },
    [](goSoldier* creature, uint32_t mask) {
        if (creature != nullptr) (void)creature->SetCameraTargetMask(mask);
    },
    [](goSoldier* creature) -> goGameObject* { return creature != nullptr ? creature->gameObject : nullptr; },
};
NodeCreatureAccess g_creatures = kEngineCreatures;
RigMaker g_rigMaker = &Rig_New;

// Gives null for a missing creature as well as for an installed table that leaves this slot empty.
goGameObject* ObjectOf(goSoldier* creature) {
    return creature != nullptr && g_creatures.gameObject != nullptr ? g_creatures.gameObject(creature)
                                                                    : nullptr;
}

// No field reader, no creature and no partner all end in a null object, which ObjectOf passes
// through.
goGameObject* PartnerObjectOf(goSoldier* creature) {
    const NodeCreatureFields& fields = NodeCreature();
    goSoldier* partner =
        fields.syncPartner != nullptr && creature != nullptr ? fields.syncPartner(creature) : nullptr;
    return ObjectOf(partner);
}

// Records are read in place: the whole record must lie in its package.
template <class Record> const Record* RecordOf(const ms::script::HelperBase* helper, const char* node) {
    const ActionScript* definition = helper->Definition();
    if (definition == nullptr) return nullptr;
    if (!ActionRecord_Readable(definition, sizeof(Record))) {
        tb::DebugPrintf("%s: the node's record does not lie whole in its package\n", node);
        return nullptr;
    }
    return reinterpret_cast<const Record*>(definition);
}

// Compares only priority, object and joint: records that differ in animation name or tweens still
// count as one camera and may share a rig. A null on either side is never the same camera, not
// even two nulls.
bool SameCamera(const dc::tActionCameraObject* a, const dc::tActionCameraObject* b) {
    return a != nullptr && b != nullptr && a->Priority == b->Priority && a->Object == b->Object &&
           a->SynchJoint == b->SynchJoint;
}

// The last 0.01 s counts as played out, so a rig with 0.005 s left may be started again. No rig at
// all counts as not playing.
bool RigPlaying(const Rig* rig) {
    return rig != nullptr && rig->TimeLeft() > 0.01f;
}

} // namespace

void NodeCreatureAccess_Install(const NodeCreatureAccess* access) {
    // The table is copied, so the caller's own need not outlive the call.
    g_creatures = access != nullptr ? *access : kEngineCreatures;
}

const NodeCreatureAccess& NodeCreatures() {
    return g_creatures;
}

void CameraNodes_SetRigMaker(RigMaker maker) {
    g_rigMaker = maker != nullptr ? maker : &Rig_New;
}

// --- SCR_ActionTarget ------------------------------------------------------------------------

void ActionTargetScript::OnFirstStart(goSoldier* creature) {
    // Cleared before the early returns, so that a start without a name or creature leaves OnStop
    // nothing to undo.
    AddedTargets = 0;
    const auto* data = RecordOf<dc::tActionCameraTarget>(this, "SCR_ActionTarget");
    const char* name = data != nullptr ? ActionRecord_Text(data->Name) : nullptr;
    if (name == nullptr || creature == nullptr) return;
    const uint32_t named = g_creatures.targetsNamed(creature, name);
    const uint32_t enabled = g_creatures.enabledTargets(creature);
    g_creatures.setEnabledTargets(creature, named | enabled);
    // Keeps only the bits this node turned on. With target 0 on and target 1 named, the mask
    // becomes 0b11 and AddedTargets 0b10; with both on already it is 0 and the stop changes
    // nothing.
    AddedTargets = named & ~enabled;
}

void ActionTargetScript::OnStop(goSoldier* creature) {
    // Targets that were on before the node stay on.
    if (creature == nullptr || AddedTargets == 0) return;
    // Works from the mask as it is now, not from one saved at the start, so targets that others
    // switched meanwhile keep their setting.
    g_creatures.setEnabledTargets(creature, g_creatures.enabledTargets(creature) & ~AddedTargets);
    AddedTargets = 0;
}

// --- the submission nodes --------------------------------------------------------------------

void SubmissionScript::SyncClock() {
    // Without a node or move the last copied clock stays as it was.
    const ScriptMove* move = node != nullptr ? Params().move : nullptr;
    if (move == nullptr) return;
    clockNode_.duration = ScriptClock_GetClipDuration(move->clock);
    // The clock points into this same object, and the combat node hands its address to a state.
    // That state has to drop it before the node is destroyed.
    clock_.node = &clockNode_;
    clock_.currentTime = ::ScriptClock_GetLocalTime(move->clock);
}

// For a 2 s clip with Off at 1, local time 1.85 leaves 0.15 s. Past the end of the window the
// result is negative, which still satisfies the callers' "no more than" tests.
float SubmissionScript::TimeToOff() const {
    return ScriptClock_GetDuration(clock_) * Off() - ScriptClock_GetCurrentTime(clock_);
}

void ActionSubmissionScript::OnFirstStart(goSoldier* creature) {
    (void)creature;
    Data = RecordOf<dc::tActionCamera>(this, "SCR_ActionCamera");
    Blender = Blender_Get();
    if (Blender == nullptr || Data == nullptr) MarkNodeFinished();
    SyncClock();
}

void ActionSubmissionScript::OnExecute(goSoldier* creature) {
    if (Blender == nullptr || Data == nullptr) return;
    SyncClock();
    // With a tween-out of 0.5 s the limit is 0.66 s: at 1.36 s of a 2 s window 0.64 s are left, so
    // the node finishes and submits nothing in this frame.
    if (Data->TweenOutOverAnimation != 0 && TimeToOff() <= Data->TweenOut.Time + kTweenOutLead) {
        MarkNodeFinished();
        return;
    }
    (void)Blender->SubmitCameraByName(Data->Object, *Data, ObjectOf(creature), PartnerObjectOf(creature),
                                      nullptr);
}

// --- SCR_ActionCameraObject ------------------------------------------------------------------

void CombatSubmissionScript::OnFirstStart(goSoldier* creature) {
    // 1. The blender, the record and the stack entry at the record's priority.
    State = nullptr;
    Data = RecordOf<dc::tActionCameraObject>(this, "SCR_ActionCameraObject");
    Blender = Blender_Get();
    if (Blender == nullptr || Data == nullptr) {
        // Cleared even when only the record is missing, so that later calls find neither a state
        // nor a blender to act on.
        Blender = nullptr;
        MarkNodeFinished();
        return;
    }
    SyncClock();
    const dc::tActionCameraObject& data = *Data;
    // Widened before the multiplication, so the product is formed in 64 bits.
    const int64_t key = int64_t(data.Priority) * kPriorityUnit;
    // The entry found may hold a state of another kind; the cast then gives null and the start
    // goes on as if there were no earlier shot.
    fxBlendEntry* previous = Blender->FindInsertionPoint(key, false);
    CombatState* old = dynamic_cast<CombatState*>(BlendEntry_State(previous));
    Rig* oldRig = old != nullptr ? old->StateRig : nullptr;
    const bool busy = RigPlaying(oldRig);
    const bool oldLive = previous != nullptr && !BlendEntry_FadingOut(previous);
    const float selfTween = data.SelfTweenTime.Get();
    // A negative self tween means none is given and the record's tween-in applies; zero counts as
    // given and restarts without a blend time.
    const float restartTween = selfTween >= 0.0f ? selfTween : data.TweenIn.Time;
    dc::tTween tweenIn = data.TweenIn;
    // 2. The same record again: its state carries on when its rig has played out.
    if (old != nullptr && oldLive && BlendEntry_Record(previous) == Data) {
        // A rig that has not played out is left to finish its shot, and the code falls through to
        // build a second state.
        if (!busy) {
            State = old;
            old->Creature = ObjectOf(creature);
            // The state must follow this node's clock from now on, since the one it was built with
            // belongs to an earlier node.
            old->RelinkNode(&clock_, restartTween, selfTween >= 0.0f);
            // The earlier node's end may have asked for a fade; left in place, it would take the
            // carried-on shot away.
            BlendEntry_ClearFade(previous);
            old->SetSubmissionScript(this);
            return;
        }
        tweenIn.Time = restartTween; // 4. a new state takes over with the restart's tween
    }
    // 3. An idle rig of an equivalent record is played again; else a new one.
    const bool reuseRig = old != nullptr && !busy && SameCamera(old->Record, Data);
    // Whether the old entry is already fading is not asked here: an idle rig of the same camera is
    // taken over either way.
    Rig* rig = reuseRig ? oldRig : g_rigMaker(data);
    if (rig == nullptr) {
        MarkNodeFinished();
        return;
    }
    // 5. The state; held across its construction so that a failure gives the rig back.
    ++rig->RefCount;
    CombatState* state =
        Blender->NewState<CombatState>(Blender, rig, data, data.Name, ObjectOf(creature), &clock_);
    // Covers a state that was not made, a rig that got no players for the animation, and a rig
    // that the new state does not own.
    if (state == nullptr || rig->PlayerCount == 0 || !rig->IsOwnedBy(state)) {
        if (state != nullptr) {
            // The state holds the address of this node's clock, so the links go before it is
            // destroyed. It is also listed first, as the states destroyed further down are.
            state->ClearLinks();
            Blender->AppendState(state);
            Blender->DestroyState(state);
        }
        Rig_Release(rig);
        MarkNodeFinished();
        return;
    }
    // The temporary hold ends only now that the state is known to own the rig.
    Rig_Release(rig);
    // 6. Listed and pushed after the entry found.
    Blender->AppendState(state);
    fxBlendEntry* entry = Blender->PushEntry(previous, state, key, 1.0f, tweenIn, data.TweenOut);
    if (entry == nullptr) {
        // The state is listed but has no stack entry, so nothing else would retire it: it is taken
        // down here.
        state->ClearLinks();
        Blender->DestroyState(state);
        MarkNodeFinished();
        return;
    }
    // Step 2 of a later start recognises a repeat by this address, and CameraScripts_DropPackage
    // clears it when the package goes.
    BlendEntry_SetRecord(entry, Data);
    // 7. The old camera of this shot goes when let go, without a tween of its own.
    if (old != nullptr && oldLive && SameCamera(old->Record, Data)) BlendEntry_CancelFade(previous);
    // 8. The state and the node know each other.
    state->SetSubmissionScript(this);
    State = state;
}

void CombatSubmissionScript::OnExecute(goSoldier* creature) {
    (void)creature;
    SyncClock();
    if (Data != nullptr && Data->TweenOutOverAnimation != 0 &&
        TimeToOff() <= Data->TweenOut.Time + kTweenOutLead) {
        // The fade needs both pointers that Release clears, so the order matters. With them null,
        // the resubmission below is skipped, and so is any further fade in later frames.
        BeginTweenOut();
        Release();
    }
    if (State != nullptr && Blender != nullptr) Blender->ResubmitState(State);
}

void CombatSubmissionScript::OnDeactivate(goSoldier* creature) {
    (void)creature;
    // Does nothing more if OnExecute has already let go, as State is then null.
    BeginTweenOut();
    Release();
}

// The links are cut before the fade because the blender keeps the state through its tween-out,
// possibly longer than this node lives.
void CombatSubmissionScript::BeginTweenOut() {
    if (State == nullptr) return;
    State->ClearLinks();
    if (Blender != nullptr) Blender->BeginFadeOut(State);
}

// Starts no fade. The destructor calls it too, where the call binds to this class's version and
// State is still valid to read.
void CombatSubmissionScript::Release() {
    Blender = nullptr;
    if (State != nullptr) {
        State->ClearLinks();
        State = nullptr;
    }
}

// --- a package that goes ---------------------------------------------------------------------

namespace {

// The first loaded package that holds the address decides. An address outside all of them, such as
// a record on the stack, belongs to none.
bool InPackage(const void* address, const wadContext* package) {
    if (address == nullptr || package == nullptr) return false;
    for (const WadPackage* p = WadPackage_First(); p != nullptr; p = p->next)
        if (p->HoldsAddress(address)) return p->owner == package;
    return false;
}

} // namespace

void CameraScripts_DropPackage(wadContext* package) {
    camera::Blender* blender = Blender_Get();
    if (blender == nullptr || package == nullptr) return;
    // Stack entries compare their record by address: a later package may load at the same one.
    for (fxBlendEntry* e = blender->StackTop(); e != nullptr; e = e->next)
        if (InPackage(BlendEntry_Record(e), package)) BlendEntry_SetRecord(e, nullptr);
    // The body unlinks and fades states but destroys none itself, so stepping on from s afterwards
    // is valid.
    for (camera::State* s = blender->FirstState(); s != nullptr; s = blender->NextState(s)) {
        auto* combat = dynamic_cast<CombatState*>(s);
        if (combat == nullptr) continue;
        // Both answers are taken before any pointer is cleared, as the steps below depend on them.
        const bool record = InPackage(combat->Record, package);
        const bool creature =
            combat->Creature != nullptr && goGameObject_GetPackageContext(combat->Creature) == package;
        if (!record && !creature) continue;
        // The node and its record go with the package; the shot blends out on its rig.
        if (CombatStateScript* script = combat->SubmissionScript) {
            // The state forgets the node first; the node's Release then drops its own pointers to
            // state and blender.
            combat->SubmissionScript = nullptr;
            script->DetachFromState();
        }
        combat->ClearLinks();
        if (record) combat->Record = nullptr;
        // Only a lost creature starts the fade here. After a lost record alone the shot stays, but
        // SameCamera fails on its null record, so a later start will not take over its rig.
        if (creature) {
            combat->Creature = nullptr;
            blender->BeginFadeOut(combat);
        }
    }
}

// --- registration ----------------------------------------------------------------------------

namespace {

// One table serves both the lookup and the registration, so a new node type needs just one row.
const ScriptNodeRegistrar kCameraNodes[] = {
    {"SCR_ActionTarget", [](const char* name) { return ScriptNodeType_Register<ActionTargetScript>(name); }},
    {"SCR_ActionCamera",
     [](const char* name) { return ScriptNodeType_Register<ActionSubmissionScript>(name); }},
    {"SCR_ActionCameraObject",
     [](const char* name) { return ScriptNodeType_Register<CombatSubmissionScript>(name); }},
};

} // namespace

bool (*CameraNodes_RegistrarOf(const char* name))(const char*) {
    return name != nullptr ? ScriptNodeRegistrar_Find(kCameraNodes, name) : nullptr;
}

// The match is exact, including case. A name outside the table registers nothing, and for a known
// one the answer is that of the row's own routine.
bool CameraNodes_Register(const char* name) {
    // The record keeps the name: the table's own text, which lives as long as the program.
    for (const ScriptNodeRegistrar& row : kCameraNodes)
        if (name != nullptr && std::strcmp(row.name, name) == 0) return row.registerType(row.name);
    return false;
}

} // namespace camera
