/*
 * Chooses which UI entry a traversal's prompt object carries (icon, hint or unavailable) and
 * places that object in the world. The three nodes read link or path state from the creature
 * tables and reach prompt objects, camera and combat through a replaceable function table. Each
 * node copies its block's settings at its first start, decides again on every execute, and removes
 * its entries when it stops. The traversal prompt node also keeps one unit in a global count,
 * which must be taken and returned in pairs. Conditions are largely written as negated
 * comparisons, so a NaN hides a prompt instead of showing it.
 */
#include "script/nodes/traversal_prompt_nodes.h"

#include "core/reflection/half_float.h"
#include "script/nodes/traversal_creature.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace traversal_prompt {

// Object 0 means no prompt object, and the code below skips placing or marking it. The default
// functions from here on therefore leave the nodes running without any visible effect.
uint64_t NoObject() {
    return 0;
}
uint64_t NoIndexedObject(int32_t) {
    return 0;
}
void NoAdd(uint64_t, uint64_t, uint64_t) {}
void NoRemove(uint64_t, uint64_t) {}
void NoPlace(uint64_t, const Mat44&) {}
bool NotHeld(uint64_t) {
    return false;
}
bool NoLinkMatrix(void*, Mat44*) {
    return false;
}
float NoDistance(void*) {
    return 0.0f;
}
bool NoObjectMatrix(uint64_t, Mat44*) {
    return false;
}
// False answers the question "unavailable?", so by default nothing blocks a prompt.
bool Available() {
    return false;
}
bool CompanionAvailable(int32_t) {
    return false;
}
bool NotSuppressed(goSoldier*) {
    return false;
}
float OffScreen(Vec4) {
    return 0.0f;
}
bool NoAxis(Vec4*) {
    return false;
}
float NoIntent(goSoldier*) {
    return 0.0f;
}

// The entries are positional and must follow the order of the struct's members. Several share a
// signature, so the compiler would accept two of them swapped.
constexpr TraversalPromptFields kPromptEngineFields = {
    &NoObject,      &NoObject,      &NoIndexedObject, &NoAdd,          &NoRemove,  &NoPlace,
    &NotHeld,       &NoLinkMatrix,  &NoDistance,      &NoObjectMatrix, &Available, &CompanionAvailable,
    &NotSuppressed, &NotSuppressed, &OffScreen,       &NoAxis,         &NoIntent};
constinit TraversalPromptFields g_promptFields = kPromptEngineFields;

// Turns the block's tolerances in degrees into radians, the unit AngleBetween returns; a tolerance
// of 60 becomes about 1.047.
constexpr float kDegrees = 0.017453292f;
constexpr uint32_t kMaxListEntries = 32;

// Expects unit vectors. Rounding can push the dot product of two equal directions just past 1,
// where acos gives NaN, hence the clamp.
float AngleBetween(Vec4 a, Vec4 b) {
    return std::acos(std::clamp(Traversal_Dot3(a, b), -1.0f, 1.0f));
}
Vec4 HalfOffset(const uint16_t half[3], float w) {
    return Vec4_Set(HalfToFloat(half[0]), HalfToFloat(half[1]), HalfToFloat(half[2]), w);
}
// Position plus the offset along the three axes.
Vec4 Along(Vec4 position, Vec4 offset, Vec4 x, Vec4 y, Vec4 z) {
    Vec4 p = Vec4_Add(position, Vec4_Scale(x, Vec4_GetX(offset)));
    p = Vec4_Add(p, Vec4_Scale(y, Vec4_GetY(offset)));
    return Vec4_Add(p, Vec4_Scale(z, Vec4_GetZ(offset)));
}
Mat44 Placement(Vec4 x, Vec4 y, Vec4 z, Vec4 position) {
    return Mat44_FromRows(Vec4_WithW(x, 0.0f), Vec4_WithW(y, 0.0f), Vec4_WithW(z, 0.0f),
                          Vec4_WithW(position, 1.0f));
}
// Adds one key and removes the other two. Callers pass the same three keys in a different order
// for each state, so a change of state leaves no old entry behind.
void Show(uint64_t object, uint64_t add, uint64_t removeA, uint64_t removeB) {
    if (object == 0) return;
    g_promptFields.addEntry(object, add, kPromptJoint);
    g_promptFields.removeEntry(object, removeA);
    g_promptFields.removeEntry(object, removeB);
}
void RemoveThree(uint64_t object, uint64_t icon) {
    if (object == 0) return;
    g_promptFields.removeEntry(object, icon);
    g_promptFields.removeEntry(object, kPromptHintKey);
    g_promptFields.removeEntry(object, kPromptUnavailableKey);
}
Vec4 CreatureFacing(goSoldier* creature) {
    Mat44 world;
    // The fallback is the facing an identity matrix would give, as facing is the negated third
    // row.
    if (!TraversalCreature().worldMatrix(creature, &world)) return Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    return Vec4_Neg(Vec4_WithW(world.r[2], 0.0f));
}

// A package list of move hashes read within its count.
struct HashList {
    uint64_t entries[kMaxListEntries];
    uint32_t count;
    bool Contains(uint64_t hash) const {
        for (uint32_t i = 0; i < count; ++i)
            if (entries[i] == hash) return true;
        return false;
    }
};
// Entries past the fixed size are ignored. If the list can't be read the count stays 0, so
// Contains answers false for every hash.
HashList ReadList(const uint64_t* list, uint32_t count) {
    HashList out{};
    count = std::min(count, kMaxListEntries);
    if (count != 0 && ActionRecord_Read(list, out.entries, count * sizeof(uint64_t))) out.count = count;
    return out;
}

} // namespace traversal_prompt

using namespace traversal_prompt;

// Number of traversal prompt nodes currently showing their icon, shared by all of them.
int32_t g_traversalPromptCount = 0;
// Set by the node that raises the count from 0, if its move name contains "Jump", and cleared when
// the count returns to 0.
uint8_t g_traversalJumpPrompt = 0;

// Copies the table, so the caller's struct may go away afterwards. Null restores the defaults. The
// nodes call the members without a null check, so a table must fill every one.
void TraversalPrompts_Install(const TraversalPromptFields* fields) {
    g_promptFields = fields != nullptr ? *fields : kPromptEngineFields;
}

const TraversalPromptFields& TraversalPrompts() {
    return g_promptFields;
}

// --- link prompts -------------------------------------------------------------------------

void SCR_ShowTraverseLinkPrompts::OnFirstStart(goSoldier*) {
    const auto block = ActionRecord_As<tActionShowTraverseLinkPrompts>(Definition());
    hintDistance = block.HintDistance;
    promptOffset = HalfOffset(block.PromptOffset, 1.0f);
    traversalMove = block.TraversalMove;
    iconKey = block.MPIconName;
    // Fetched once per start, so this node keeps the same object for its whole run.
    promptObject = g_promptFields.linkPromptObject();
}

void SCR_ShowTraverseLinkPrompts::Hide() {
    RemoveThree(promptObject, iconKey);
}

void SCR_ShowTraverseLinkPrompts::OnStop(goSoldier* creature) {
    const TraverseLinkState* link = TraversalCreature().linkState(creature);
    // Removes the entries provided the link still has a client and a move.
    if (link != nullptr && link->linkClient != nullptr && link->traversalMove != 0) Hide();
}

void SCR_ShowTraverseLinkPrompts::OnExecute(goSoldier* creature) {
    const TraverseLinkState* link = TraversalCreature().linkState(creature);
    // The prompt belongs to one move, so another move on the link hides it just as a missing link
    // does.
    if (link == nullptr || link->linkClient == nullptr || link->traversalMove == 0 ||
        link->traversalMove != traversalMove)
        return Hide();
    // Here a companion that isn't available removes the prompt altogether, while the traversal
    // prompt node shows the unavailable entry.
    if (g_promptFields.companionUnavailable(4)) return Hide();
    Mat44 linkWorld;
    if (!g_promptFields.linkClientMatrix(link->linkClient, &linkWorld)) return Hide();
    const float own = g_promptFields.linkPromptDistance(link->linkClient);
    // The link's own distance wins when positive: own 3 with HintDistance 5 gives 3, own 0 gives
    // 5.
    const float range = own > 0.0f ? own : hintDistance;
    const Vec4 p = linkWorld.r[3];
    // An object held by something else keeps its place, but its entries are still updated below.
    if (promptObject != 0 && !g_promptFields.held(promptObject)) {
        Vec4 z = Traversal_Normalised(Vec4_WithW(link->WarpEdgeDirection, 0.0f));
        // Dropping the vertical part keeps the prompt upright, with world Y as its up axis even on
        // a sloping edge.
        z = Vec4_Set(Vec4_GetX(z), 0.0f, Vec4_GetZ(z), 0.0f);
        const Vec4 y = Vec4_UnitY();
        const Vec4 x = Traversal_Normalised(Vec4_Cross3(z, y));
        g_promptFields.place(promptObject, Placement(x, y, z, Along(p, promptOffset, x, y, z)));
    }
    const float distance = Traversal_Length3(Vec4_Sub(TraversalCreature_Position(creature), p));
    // The range matters just for the unavailable entry. Beyond it the normal icon shows, even
    // while the player can't use the link.
    if (g_promptFields.unavailable() && distance < range)
        Show(promptObject, kPromptUnavailableKey, iconKey, kPromptHintKey);
    else
        Show(promptObject, iconKey, kPromptHintKey, kPromptUnavailableKey);
}

// --- traversal prompts --------------------------------------------------------------------

void SCR_ShowTraversalPrompts::OnFirstStart(goSoldier*) {
    const auto block = ActionRecord_As<tActionShowTraversalPrompts>(Definition());
    showDistance = block.ShowDistance;
    hintDistance = block.HintDistance;
    facingToObject = block.MaxFacingToObjectTolerance;
    facingToDirection = block.MaxFacingToDirectionTolerance;
    inFrontOfObject = block.MaxInFrontOfObjectAngleTolerance;
    promptOffset = HalfOffset(block.PromptOffset, 0.0f);
    traversalMove = block.TraversalMove;
    iconKey = block.MPIconName;
    promptAtEnd = block.PromptAtEndPosition;
    // A fresh start holds no unit of the shared count, so the first Uncount does nothing.
    counted = 0;
}

// Returns this node's unit once; repeated calls do nothing because counted is cleared. The flag is
// tested before the decrement, so it falls with the last unit: from a count of 2 the first return
// leaves the flag alone and the second clears it.
void SCR_ShowTraversalPrompts::Uncount() {
    if (counted == 0) return;
    if (g_traversalPromptCount == 1) g_traversalJumpPrompt = 0;
    if (g_traversalPromptCount > 0) --g_traversalPromptCount;
    counted = 0;
}

// Removing the entries and returning the unit go together, so each early exit of OnExecute through
// here keeps the shared count right.
void SCR_ShowTraversalPrompts::Hide() {
    RemoveThree(promptObject, iconKey);
    Uncount();
}

void SCR_ShowTraversalPrompts::OnStop(goSoldier* creature) {
    const TraversalPathController* path = TraversalCreature().pathController(creature);
    if (path != nullptr && path->nearbyMove.valid != 0 && path->nearbyMove.moveName != nullptr) Hide();
    // A node that goes while it counts gives its unit back whatever the record says now.
    Uncount();
}

void SCR_ShowTraversalPrompts::OnExecute(goSoldier* creature) {
    const TraversalPathController* path = TraversalCreature().pathController(creature);
    // The live name is hashed without regard to case to compare it with the block's stored hash.
    if (path == nullptr || path->nearbyMove.valid == 0 || path->nearbyMove.moveName == nullptr ||
        StringHash64NoCase(path->nearbyMove.moveName) != traversalMove)
        return Hide();
    const TraversalNearbyMove& move = path->nearbyMove;
    const Vec4 a = Vec4_WithW(move.start.r[2], 0.0f);
    // The reference point lies half a unit back from the move's start, against its third axis.
    // With the start at z 10 and the axis along +z, it is at z 9.5.
    const Vec4 b = Vec4_Sub(move.start.r[3], Vec4_Scale(a, 0.5f));
    const Vec4 position = TraversalCreature_Position(creature);
    const float distance = Traversal_Length3(Vec4_Sub(b, position));
    promptObject = g_promptFields.traversalPromptObject();
    // Outside the hint distance nothing shows, not even the unavailable entry.
    if (!(distance <= hintDistance) || g_promptFields.promptSuppressed(creature) ||
        g_promptFields.inInteractZone(creature))
        return Hide();

    const Vec4 facing = CreatureFacing(creature);
    const Vec4 towards = Traversal_Normalised(Vec4_WithW(Vec4_Sub(b, position), 0.0f));
    // Three separate tests: the creature faces against the start's third axis, it faces the
    // reference point, and it stands where that point lies in the move's direction. A creature
    // beside the start can pass the first and still fail the other two.
    const float a1 = AngleBetween(facing, Vec4_Neg(a));
    const float a2 = AngleBetween(towards, facing);
    const float a3 = AngleBetween(towards, Vec4_Neg(a));

    // The end transform changes just where the prompt stands; distance and angles are measured at
    // the start in both cases.
    const Mat44& t = promptAtEnd != 0 ? move.end : move.start;
    const Vec4 at = Along(Vec4_Sub(t.r[3], Vec4_Scale(t.r[2], 0.5f)), promptOffset, t.r[0], t.r[1], t.r[2]);
    if (promptObject != 0) g_promptFields.place(promptObject, Placement(t.r[0], t.r[1], t.r[2], at));

    Vec4 axis;
    // The axis is filled in when viewAxis succeeds, so the short circuit keeps an unset vector
    // from being read.
    const bool facingCamera = g_promptFields.viewAxis(&axis) && Traversal_Dot3(a, axis) > 0.0f;
    if (!(a1 < facingToDirection * kDegrees) || !(a2 < facingToObject * kDegrees) ||
        !(a3 < inFrontOfObject * kDegrees) || !(g_promptFields.onScreenWeight(at) > 0.075f) || !facingCamera)
        return Hide();

    // Tested before the distance, so in combat the unavailable entry shows anywhere within the
    // hint distance. It doesn't count as a usable prompt, hence the Uncount.
    if (g_promptFields.unavailable() || g_promptFields.companionUnavailable(4)) {
        Show(promptObject, kPromptUnavailableKey, kPromptHintKey, iconKey);
        Uncount();
    } else if (distance < showDistance) {
        Show(promptObject, iconKey, kPromptHintKey, kPromptUnavailableKey);
        // Takes one unit however many evaluations the icon stays up. The jump flag has to be
        // decided before the increment, since it depends on this being the first prompt counted.
        if (counted == 0) {
            // The name as stored: "Jump" with that case.
            if (g_traversalPromptCount == 0 && std::strstr(move.moveName, "Jump") != nullptr)
                g_traversalJumpPrompt = 1;
            ++g_traversalPromptCount;
            counted = 1;
        }
    } else {
        // The band between the two distances: with ShowDistance 2 and HintDistance 6, a creature
        // at 4 gets the hint, at 1.5 the icon and at 7 nothing. Exactly 2 is still a hint.
        Show(promptObject, kPromptHintKey, iconKey, kPromptUnavailableKey);
        Uncount();
    }
}

// --- path prompts -------------------------------------------------------------------------

void SCR_ShowInTraversePathPrompts::OnFirstStart(goSoldier*) {
    const auto block = ActionRecord_As<tActionShowInTraversePathPrompts>(Definition());
    iconKey = block.MPIconName;
    promptOffset = HalfOffset(block.PromptOffset, 0.0f);
    exitPromptOffset = HalfOffset(block.ExitPromptOffset, 0.0f);
    minimumIntent = block.MinimumIntent;
    minOnScreen = block.MinOnScreenPercent;
}

// Goes through every choice slot, as the one shown last time isn't remembered. Without a resolving
// path object it does nothing.
void SCR_ShowInTraversePathPrompts::HideAll(goSoldier* creature) {
    const TraversalPathController* path = TraversalCreature().pathController(creature);
    if (path == nullptr || !TraversalCreature().objectResolves(path->pathObject)) return;
    for (int32_t i = 0; i < kTraversalPathChoices; ++i) {
        const uint64_t object = g_promptFields.pathPromptObject(i);
        if (object == 0) continue;
        g_promptFields.removeEntry(object, iconKey);
        g_promptFields.removeEntry(object, kPromptUnavailableKey);
    }
}

void SCR_ShowInTraversePathPrompts::OnStop(goSoldier* creature) {
    HideAll(creature);
}

void SCR_ShowInTraversePathPrompts::OnExecute(goSoldier* creature) {
    const TraversalPathController* path = TraversalCreature().pathController(creature);
    if (path == nullptr || !TraversalCreature().objectResolves(path->pathObject)) return;
    // Clears all slots before choosing again, so the returns below leave no icon from an earlier
    // choice.
    HideAll(creature);
    const auto block = ActionRecord_As<tActionShowInTraversePathPrompts>(Definition());
    const HashList moves = ReadList(block.TraversalMove, block.TraversalMoveCount);
    const HashList exits = ReadList(block.TraversalExitMove, block.TraversalExitMoveCount);
    const TraversalNearbyMove& move = path->nearbyMove;
    const bool named = move.valid != 0 && move.moveName != nullptr;
    const uint64_t h = named ? StringHash64NoCase(move.moveName) : 0;

    // Starting values in case no choice lies near the move's end: slot 0, the ordinary offset and
    // the end position itself.
    int32_t current = 0;
    Vec4 currentOffset = promptOffset;
    Vec4 currentPosition = move.end.r[3];
    const TraversalInfo* info = TraversalCreature().traversalInfo(creature);
    Mat44 pathWorld;
    // Stays 0 unless the path's matrix was filled in, so the loop can't read an unset one. The
    // clamp keeps the index inside the choices and the prompt slots.
    const int32_t choices =
        info != nullptr && TraversalPrompts().objectWorldMatrix(path->pathObject, &pathWorld)
            ? std::clamp(info->choiceCount, 0, kTraversalPathChoices)
            : 0;
    for (int32_t i = 0; i < choices; ++i) {
        const TraversalPathChoice& choice = info->choices[i];
        // A link found in both lists is treated as an exit.
        const bool isExit = exits.Contains(choice.linkId);
        if (!isExit && !moves.Contains(choice.linkId)) continue;
        Mat44 world;
        // The choice's transform is relative to the path; the product in the middle argument is
        // its world placement.
        Mat44::Mul(choice.transform, world, pathWorld);
        Vec4 w = world.r[3];
        Vec4 offset = promptOffset;
        if (isExit) {
            Vec4 hit;
            // Casts from 6 units along the choice's second axis back to the choice, to put an exit
            // prompt on the surface it meets. Without a hit the choice keeps its own position and
            // the ordinary offset.
            if (TraversalCreature().castRay(
                    creature, Vec4_Add(w, Vec4_Scale(Traversal_Normalised(world.r[1]), 6.0f)), w, &hit)) {
                w = hit;
                offset = exitPromptOffset;
            }
        }
        if (const uint64_t object = g_promptFields.pathPromptObject(i)) {
            g_promptFields.place(object, Placement(world.r[0], world.r[1], world.r[2],
                                                   Along(w, offset, world.r[0], world.r[1], world.r[2])));
            g_promptFields.removeEntry(object, iconKey);
            g_promptFields.removeEntry(object, kPromptUnavailableKey);
        }
        // A choice within 0.5 of the reference, at first the move's end, takes the prompt and
        // becomes the reference for the choices after it.
        if (Traversal_Length3(Vec4_Sub(w, currentPosition)) < 0.5f) {
            current = i;
            currentOffset = offset;
            currentPosition = w;
        }
    }

    const float intent = g_promptFields.moveIntent(creature);
    const Vec4 position = TraversalCreature_Position(creature);
    // The icon needs a listed move, enough intent and a creature within 0.25 of the move's start.
    // Testing named first keeps the placeholder hash 0 from matching a list entry.
    if (!named || !(moves.Contains(h) || exits.Contains(h)) || !(intent >= minimumIntent) ||
        !(Traversal_Length3(Vec4_Sub(position, move.start.r[3])) <= 0.25f))
        return;
    const Mat44& end = move.end;
    // The offset now runs along the axes of the move's end, not those of the choice, and the
    // object is placed again to match.
    const Vec4 at = Along(currentPosition, currentOffset, end.r[0], end.r[1], end.r[2]);
    if (!(g_promptFields.onScreenWeight(at) >= minOnScreen)) return;
    const uint64_t object = g_promptFields.pathPromptObject(current);
    if (object == 0) return;
    g_promptFields.place(object, Placement(end.r[0], end.r[1], end.r[2], at));
    g_promptFields.removeEntry(object, iconKey);
    g_promptFields.removeEntry(object, kPromptUnavailableKey);
    Show(object, iconKey, kPromptHintKey, kPromptUnavailableKey);
}
