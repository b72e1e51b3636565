// Traverse paths (waypoint client kind 3, `tTraversePath`): a small authored graph of traversal
// moves on an object (a climbing wall, a beam). Each node names a path type; at construction the
// graph is checked (indices in range, every node reached once from the root), each node's flags
// are parsed and the transforms at which its move starts and ends are chained from the player's
// root motion (identity without a player). Creature traversal asks which node to enter, whether
// a move belongs to a node, and sets flags and fires callbacks. Game thread.
//
//   wypTraversePathClient path(parm, owner);
//   const int32_t node = path.FindNodeByMoveID("Top");
//   path.FireNodeCallback(node);   // "ExecuteLuaCallbacks"(level, object id or nil, text)
#pragma once

#include "core/math/mat44.h"
#include "framework/schema/schema_types.h"
#include "resources/dc/dc_client.h"

#include <cstdint>

constexpr uint32_t kPathFlagNoEntry = 1, kPathFlagAxeOnBack = 2, kPathFlagLimitRandomChooser = 4;
enum : int32_t { kPathNodeRoot = 0, kPathNodeExit = 1, kPathNodeOrdinary = 2, kPathNodeDeadEnd = 3 };

struct TraversePathNode {
    Mat44 start = Mat44_Identity();
    Mat44 end = Mat44_Identity();
    int32_t kind = kPathNodeOrdinary;
    uint8_t enabled = 1;
    uint32_t flags = 0;
};

struct TraversePathChoice {
    const class wypTraversePathClient* path = nullptr;
    const char* move = nullptr;
    Mat44 entry = Mat44_Identity();
    Mat44 exit = Mat44_Identity();
    float angle = 0;
    int32_t node = -1;
    uint8_t rootOrExit = 0;
    uint8_t goesUp = 0;
    uint8_t limitRandomChooser = 0;
    uint8_t release = 0;
};

/// A move the traversal may take next, with its node's transforms (world space).
struct wypPathCandidate {
    uint64_t moveHash;
    Mat44 start, end;
    int32_t node;
};
constexpr int32_t kPathMaxCandidates = 16;
/// Going back is offered above cos 100 degrees at roots and exits, above cos 75 elsewhere; turning
/// around when the input points down the path within 55 degrees.
constexpr float kPathEndThreshold = -0.1736482f, kPathInnerThreshold = 0.25881907f;
constexpr float kPathTurnAroundCos = 0.5735764f;
constexpr float kPathReleaseCos = 0.5735764f, kPathReleaseNear = 0.95f;

/// What `ChooseNext` reads of a creature on a path and writes back: the creature code fills the
/// reference transform (its animation driver's, at the time it asks about) and the input
/// direction (world space).
struct wypPathCreature {
    Mat44 reference = Mat44_Identity();
    Vec4 inputDirection = Vec4_Set(0, 1, 0, 0);
    // Written by ChooseNext.
    uint8_t rootOrExit = 0;
    uint8_t goesUp = 0;
    uint8_t viewClear = 0;
    Vec4 currentPosition = Vec4_Set(0, 0, 0, 1);
    wypPathCandidate candidates[kPathMaxCandidates];
    int32_t candidateCount = 0;
};

/// The flag bits of a `Flags` text: cut at commas, each piece matched by case-insensitive prefix
/// against "Axe on Back", "No Entry", "Limit Random Chooser" (no trimming).
uint32_t wypTraversePath_ParseFlags(const char* text);
/// The bit of a flag name (whole and case-insensitive), 0 for none.
uint32_t wypTraversePath_FlagBit(const char* name);

/// The player's root motion of a named move (null: no player, every node keeps identity).
using wypRootMotionFn = bool (*)(const char* move, Mat44* out);
void wypTraversePath_SetRootMotion(wypRootMotionFn rootMotion);
/// The caller of the script hook "ExecuteLuaCallbacks" with (owner, text) (null: none).
using wypPathCallbackFn = void (*)(goGameObject* owner, const char* text);
void wypTraversePath_SetCallbackCaller(wypPathCallbackFn caller);

/// The global turned-around state (toggled by script).
extern uint8_t PathTurnedAround;

/// Makes and activates one object of the game-object kind the name hash names (null: none made).
using wypSynchObjectFactory = goGameObject* (*)(uint64_t name);
void wypTraversePath_SetSynchFactory(wypSynchObjectFactory factory);
/// Whether the ray from the camera to the point meets nothing (the primary physics world's).
using wypViewRayFn = bool (*)(Vec4 to);
void wypTraversePath_SetViewRay(wypViewRayFn ray);
/// The installed ray's answer for the point; clear without one.
bool wypTraversePath_ViewClear(Vec4 to);
constexpr int32_t kPathSynchReferences = 9;

class wypTraversePathClient final : public dc::Client<dc::tTraversePath> {
public:
    wypTraversePathClient(const dc::ClientBase::ClientParmBase* parm, goGameObject* owner);
    ~wypTraversePathClient() override;
    /// Scripts see a path as a "TraversePath" value.
    const LuaClassDesc* GetType() override;

    /// Nodes of an accepted graph (0 when it was refused).
    int32_t NodeCount() const { return count_; }
    const dc::tTraverseNodeData* NodeData(int32_t index) const;
    /// The node's path type, or null (a dead end or an unknown name).
    const dc::tTraversePathType* NodeType(int32_t index) const;

    bool HasNodeFlag(int32_t index, const char* name) const;
    void SetNodeFlag(int32_t index, const char* name);
    void ClearNodeFlag(int32_t index, const char* name);
    void SetNodeEnabled(int32_t index, uint8_t value);
    int32_t FindNodeByMoveID(const char* name) const;
    void FireNodeCallback(int32_t index) const;

    /// Mirrors the node when its byte differs from `PathTurnedAround` and its type turns around.
    void ApplyTurnAround(int32_t index);
    static void ToggleTurnAround() { PathTurnedAround ^= 1; }

    /// The nearest root (at its start) or exit (at its end) to the position, in world space.
    TraversePathChoice FindEntry(Vec4 position, bool allowNoEntry);
    bool IsNodeMove(int32_t index, uint64_t moveHash) const;
    bool IsNodeEntryMove(int32_t index, uint64_t moveHash) const;
    /// The choice turns around on its node (the type's backward move) and the move is that one.
    bool IsChoiceMove(const TraversePathChoice& choice, uint64_t moveHash) const;
    /// The next move from the node whose end the creature's reference point is at: the best
    /// scored candidate against its input direction (a later one only when strictly higher),
    /// turning around when the input points down the path. Empty without the main synch
    /// reference or when the creature is at no node's end.
    TraversePathChoice ChooseNext(wypPathCreature* creature, float inputAngle, uint8_t releaseOption);

    /// The nine synch-reference objects of `TraversePathSynchReferenceGOName` (game start and
    /// restart); the turned-around state goes back to 0.
    static void CreateSynchReferences();
    /// The main (0) or one of the eight other synch references, null when gone.
    static goGameObject* GetSynchReference(int32_t index);
    /// The main synch reference at the node end (start or end) nearest to the position.
    void PlaceSynchReference(Vec4 position);

    TraversePathNode* nodes = nullptr;
    uint8_t* turnedAround = nullptr;

private:
    bool CheckGraph();
    void Precompute();
    Mat44 OwnerWorld() const;

    int32_t count_ = 0;
    const dc::tTraversePathType** types_ = nullptr;
    dc::tTraverseNodeData* nodeData_ = nullptr;
};
