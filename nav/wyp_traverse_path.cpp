/*
 * Turns a path's node records into a tree of positioned nodes in the owner's space and answers
 * which move an actor should play next along it. Construction copies and checks the records, looks
 * up each node's type and walks the tree from node 0, chaining root-motion matrices so that a
 * child starts where its parent ends. FindEntry then picks the nearest way on, and ChooseNext
 * scores the moves leaving the current node against the input direction. Both bring world
 * positions into path space and hand world matrices back. The turn state, the hooks and the synch
 * object ids are shared by all paths, and the root-motion hook has to be set before a path is
 * constructed.
 */
#include "nav/wyp_traverse_path.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "nav/wyp_traverse_link.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

// One turn state for all paths. Each client keeps a mark per node of the state its matrices were
// last turned for, and ApplyTurnAround compares the two. Code that writes this value therefore
// doesn't have to touch any matrix itself.
uint8_t PathTurnedAround = 0;

namespace {

struct FlagName {
    const char* name;
    uint32_t bit;
};
constexpr FlagName kFlags[] = {{"Axe on Back", kPathFlagAxeOnBack},
                               {"No Entry", kPathFlagNoEntry},
                               {"Limit Random Chooser", kPathFlagLimitRandomChooser}};

// Precompute reads this hook during construction. Setting it later leaves the nodes of existing
// paths where they are.
wypRootMotionFn g_rootMotion = nullptr;
wypPathCallbackFn g_callback = nullptr;
wypSynchObjectFactory g_synchFactory = nullptr;
wypViewRayFn g_viewRay = nullptr;
// Ids rather than pointers, resolved again on each use. Zero marks an empty slot.
uint64_t g_synchIds[kPathSynchReferences] = {};
constexpr uint64_t kDeadEnd = StringHash64NoCase("DeadEnd");

// A null text equals nothing, not even another null, so a search with a null name finds no node
// whose own text is missing.
bool EqualNoCase(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    // The cast keeps characters above 127 from reaching toupper as negative values, for which its
    // behaviour is undefined.
    for (; *a != 0 && *b != 0; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
    // The loop stops at the shorter text's end. The two are equal only if both ended there, so
    // "No" and "No Entry" differ here.
    return *a == *b;
}

/// The piece [begin, end) starts with the name (case-insensitive).
bool StartsWithNoCase(const char* begin, const char* end, const char* name) {
    // The end is tested before the character is read, so a piece shorter than the name fails
    // without reading past its comma.
    for (; *name != 0; ++name, ++begin)
        if (begin == end || std::toupper(static_cast<unsigned char>(*begin)) !=
                                std::toupper(static_cast<unsigned char>(*name)))
            return false;
    return true;
}

bool Empty(const char* s) {
    return s == nullptr || s[0] == 0;
}

// Valid for affine matrices only (rotation, scale and translation), which is what node, move and
// owner matrices are taken to be.
Mat44 Inverse(const Mat44& m) {
    Mat44 out;
    Mat44_InverseAffine(&out, m);
    return out;
}

// Row-vector order: a is applied first, then b. Mul(step, parent) is a step inside the parent's
// frame, and Mul(node, world) takes a node to the world. Swapping the arguments gives a different
// placement.
Mat44 Mul(const Mat44& a, const Mat44& b) {
    Mat44 out;
    Mat44::Mul(a, out, b);
    return out;
}

Mat44 RootMotion(const char* move) {
    Mat44 m = Mat44_Identity();
    // On failure a fresh identity is returned instead of m, because the hook may already have
    // written to m before it gave up.
    if (g_rootMotion == nullptr || Empty(move) || !g_rootMotion(move, &m)) return Mat44_Identity();
    return m;
}

/// A half turn about y: x and z rows negated.
void HalfTurn(Mat44* m) {
    // The position row is left alone, so a turned node stays in place and only faces the other
    // way. Applying the half turn twice restores the matrix, which lets ApplyTurnAround use it as
    // a toggle.
    m->r[0] = Vec4_Scale(m->r[0], -1.0f);
    m->r[2] = Vec4_Scale(m->r[2], -1.0f);
}

/// The direction an angle (degrees) stands for in the path's x-y plane: 0 is +y, 90 is +x.
Vec4 AngleDirection(float degrees) {
    const float r = degrees * (3.14159265358979f / 180.0f);
    return Vec4_Set(std::sin(r), std::cos(r), 0, 0);
}

float Dot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}

bool HashIs(const char* move, uint64_t hash) {
    return !Empty(move) && StringHash64NoCase(move) == hash;
}

} // namespace

void wypTraversePath_SetSynchFactory(wypSynchObjectFactory factory) {
    g_synchFactory = factory;
}

void wypTraversePath_SetViewRay(wypViewRayFn ray) {
    g_viewRay = ray;
}

bool wypTraversePath_ViewClear(Vec4 to) {
    // Without a ray hook the view counts as clear.
    return g_viewRay == nullptr || g_viewRay(to);
}

// Splits the text at commas and gives each piece at most one bit, that of the first table name it
// starts with. Case is ignored, so "no entry,Axe on Back" sets two bits. Pieces that match no name
// add nothing, and null gives 0.
uint32_t wypTraversePath_ParseFlags(const char* text) {
    uint32_t flags = 0;
    if (text == nullptr) return 0;
    const char* piece = text;
    for (;;) {
        const char* end = piece;
        while (*end != 0 && *end != ',') ++end;
        for (const FlagName& f : kFlags)
            if (StartsWithNoCase(piece, end, f.name)) {
                flags |= f.bit;
                break;
            }
        if (*end == 0) break;
        piece = end + 1;
    }
    return flags;
}

// Unlike the parser, this needs the whole name to match. An unknown or null name gives 0, which
// makes SetNodeFlag and ClearNodeFlag do nothing and HasNodeFlag answer false.
uint32_t wypTraversePath_FlagBit(const char* name) {
    for (const FlagName& f : kFlags)
        if (EqualNoCase(name, f.name)) return f.bit;
    return 0;
}

void wypTraversePath_SetRootMotion(wypRootMotionFn rootMotion) {
    g_rootMotion = rootMotion;
}

void wypTraversePath_SetCallbackCaller(wypPathCallbackFn caller) {
    g_callback = caller;
}

wypTraversePathClient::wypTraversePathClient(const dc::ClientBase::ClientParmBase* parm, goGameObject* owner)
    : dc::Client<dc::tTraversePath>(parm, owner) {
    // The size and alignment are checked before any field is read, since the code below reads the
    // data as a full record.
    if (data == nullptr || parm == nullptr || parm->dataSize < sizeof(dc::tTraversePath) ||
        reinterpret_cast<uintptr_t>(data) % alignof(dc::tTraversePath) != 0) {
        tb::DebugPrintf("traverse paths: '%.64s' has no record of its type: no nodes\n",
                        name != nullptr ? name : "");
        return;
    }
    const uint32_t count = data->TraversePathGraph.Count();
    if (count == 0 || data->TraversePathGraph.Data() == nullptr) return;
    // The byte count is computed in 64 bits so that a huge node count from the data can't wrap to
    // a small size and pass the bounds test.
    const void* block =
        wypRecordBlock(parm, data->TraversePathGraph.Data(), uint64_t(count) * sizeof(dc::tTraverseNodeData),
                       sizeof(dc::tTraversePath));
    if (count > 4096 || block == nullptr) {
        tb::DebugPrintf("traverse paths: '%.64s': %u nodes outside its data: refused\n",
                        name != nullptr ? name : "", count);
        return;
    }
    // The nodes are read from a copy whose texts lie inside the record (others are none).
    nodeData_ = new (std::nothrow) dc::tTraverseNodeData[count];
    if (nodeData_ == nullptr) return;
    // The copy belongs to this client, but its texts still point into the parm's data, so that
    // data has to outlive the client.
    std::memcpy(static_cast<void*>(nodeData_), block, count * sizeof(dc::tTraverseNodeData));
    for (uint32_t i = 0; i < count; ++i) {
        dc::tTraverseNodeData& n = nodeData_[i];
        for (const char** text : {&n.MoveName, &n.MoveID, &n.Callback, &n.Flags})
            *text = wypRecordText(parm, *text, sizeof(dc::tTraversePath));
    }
    // Set before the check because CheckGraph sizes its table and tests its indices by count_. On
    // each later failure it goes back to 0, so loops and index checks see a path without nodes and
    // don't touch the missing arrays.
    count_ = int32_t(count);
    if (!CheckGraph()) {
        tb::DebugPrintf("traverse paths: '%.64s' has a node graph that is not a tree from node 0: refused\n",
                        name != nullptr ? name : "");
        count_ = 0;
        return;
    }
    nodes = new (std::nothrow) TraversePathNode[count];
    turnedAround = new (std::nothrow) uint8_t[count]();
    // The trailing parentheses zero the array. A node that gets no type keeps null, and the
    // methods test for that.
    types_ = new (std::nothrow) const dc::tTraversePathType*[count]();
    if (nodes == nullptr || turnedAround == nullptr || types_ == nullptr) {
        count_ = 0;
        return;
    }
    const dc::tGlobal* global = wypTraverse_Global();
    bool logged = false;
    for (int32_t i = 0; i < count_; ++i) {
        const dc::tTraverseNodeData& n = nodeData_[i];
        nodes[i].flags = wypTraversePath_ParseFlags(n.Flags);
        const uint64_t hash = StringHash64NoCase(n.MoveName != nullptr ? n.MoveName : "");
        // Dead ends get no type. After this loop a node has a null type exactly when its kind is
        // dead end, so the kind test in Precompute and ChooseNext also guards their reads through
        // types_.
        if (hash == kDeadEnd) {
            nodes[i].kind = kPathNodeDeadEnd;
            continue;
        }
        // Types are looked up once, here. Replacing the global record afterwards doesn't change a
        // path that already exists, which goes on pointing into the old one.
        if (global != nullptr) types_[i] = wypNameMap_Find(global->TraversePathLookupMap, hash);
        if (types_[i] == nullptr) {
            // An unknown type is a dead end: nothing reads through it.
            nodes[i].kind = kPathNodeDeadEnd;
            if (!logged)
                tb::DebugPrintf("traverse paths: '%.64s': node %d names no path type '%.64s'\n",
                                name != nullptr ? name : "", i, n.MoveName != nullptr ? n.MoveName : "");
            logged = true;
        }
    }
    // Has to come last: it skips dead ends by kind and reads move names through the types found
    // above.
    Precompute();
}

wypTraversePathClient::~wypTraversePathClient() {
    delete[] nodes;
    delete[] turnedAround;
    delete[] types_;
    delete[] nodeData_;
}

// Walks the children from node 0 and marks each node when first met. Meeting a marked one means a
// cycle or a second parent: with 0 having child 1, 1 having sibling 2, and 2 having child 1, node
// 1 comes up twice and the graph is refused. Precompute's walk has no such marks and ends only
// because of this check. Needs at least one node.
bool wypTraversePathClient::CheckGraph() {
    const dc::tTraverseNodeData* d = nodeData_;
    // Every index in [-1, count); from the root each node is reached at most once.
    std::vector<uint8_t> seen(size_t(count_), 0);
    std::vector<int32_t> stack;
    stack.push_back(0);
    // The root is marked up front, so a link leading back to node 0 is refused too.
    seen[0] = 1;
    while (!stack.empty()) {
        const int32_t n = stack.back();
        stack.pop_back();
        for (int32_t c = d[n].FirstChildIDX; c != -1; c = d[c].NextSiblingIDX) {
            if (c < -1 || c >= count_ || seen[size_t(c)] != 0) return false;
            if (d[c].NextSiblingIDX < -1 || d[c].NextSiblingIDX >= count_) return false;
            seen[size_t(c)] = 1;
            stack.push_back(c);
        }
        if (d[n].FirstChildIDX < -1 || d[n].FirstChildIDX >= count_) return false;
    }
    return true;
}

// Gives nodes their kind (root or exit) and their start and end in path space. A parent is
// finished before its children are pushed, so a child's start is known when it is popped. Children
// of a dead end are not visited.
void wypTraversePathClient::Precompute() {
    if (g_rootMotion == nullptr) return; // no player: identity
    const dc::tTraverseNodeData* d = nodeData_;
    std::vector<int32_t> stack;
    stack.push_back(0);
    while (!stack.empty()) {
        const int32_t n = stack.back();
        stack.pop_back();
        TraversePathNode& node = nodes[n];
        if (node.kind == kPathNodeDeadEnd) continue;
        const dc::tTraversePathType* t = types_[n];
        Mat44 step;
        if (count_ > 1 && d[n].FirstChildIDX == -1 && !Empty(t->MoveBackwardName)) {
            node.kind = kPathNodeExit;
            // The backward move runs from the node's end to its start, so its inverse is the step
            // from start to end. If moving back carries the actor by (0, -2, 0) without rotation,
            // the step is (0, 2, 0).
            step = Inverse(RootMotion(t->MoveBackwardName));
        } else {
            step = RootMotion(t->MoveForwardName);
            if (n == 0) {
                if (count_ > 1 || Empty(t->MoveBackwardName)) {
                    // Unless the forward move ends facing almost exactly the opposite way, the
                    // root starts with the inverse of the move's rotation. Multiplying the step
                    // onto it below then cancels the rotation, and the root's end has none. For a
                    // move that turns by 90 degrees, the z term is 0 and the correction applies.
                    // For a full half turn the term is 1 and the start stays as it was.
                    if (!(-Mat44_Get(step, 2, 2) >= 0.9998477f)) {
                        Mat44 rotation = step;
                        // Clearing the translation leaves a pure rotation, so the correction
                        // doesn't shift the root's start.
                        rotation.r[3] = Vec4_Set(0, 0, 0, 1);
                        node.start = node.end = Inverse(rotation);
                    }
                } else {
                    Mat44 back = Inverse(RootMotion(t->MoveBackwardName));
                    Mat44 turn = Mat44_Identity();
                    HalfTurn(&turn);
                    back = Mul(back, turn);
                    node.start = node.end = step = back;
                }
                node.kind = kPathNodeRoot;
            } else if (d[n].FirstChildIDX == -1) {
                node.kind = kPathNodeExit;
            }
        }
        node.end = Mul(step, node.end);
        for (int32_t c = d[n].FirstChildIDX; c != -1; c = d[c].NextSiblingIDX) {
            // A child begins at its parent's end. Its own step is multiplied onto end when it is
            // popped, while start keeps this value.
            nodes[c].start = nodes[c].end = node.end;
            stack.push_back(c);
        }
    }
}

const dc::tTraverseNodeData* wypTraversePathClient::NodeData(int32_t index) const {
    return index >= 0 && index < count_ ? &nodeData_[index] : nullptr;
}

const dc::tTraversePathType* wypTraversePathClient::NodeType(int32_t index) const {
    return index >= 0 && index < count_ ? types_[index] : nullptr;
}

bool wypTraversePathClient::HasNodeFlag(int32_t index, const char* name) const {
    const uint32_t bit = wypTraversePath_FlagBit(name);
    return index >= 0 && index < count_ && bit != 0 && (nodes[index].flags & bit) != 0;
}

// An unknown name or an index out of range changes nothing.
void wypTraversePathClient::SetNodeFlag(int32_t index, const char* name) {
    if (index >= 0 && index < count_) nodes[index].flags |= wypTraversePath_FlagBit(name);
}

void wypTraversePathClient::ClearNodeFlag(int32_t index, const char* name) {
    if (index >= 0 && index < count_) nodes[index].flags &= ~wypTraversePath_FlagBit(name);
}

void wypTraversePathClient::SetNodeEnabled(int32_t index, uint8_t value) {
    if (index >= 0 && index < count_) nodes[index].enabled = value;
}

const LuaClassDesc* wypTraversePathClient::GetType() {
    return &g_LuaClassTraversePath;
}

// Returns the first node in index order when several share an id, and -1 when none has it.
int32_t wypTraversePathClient::FindNodeByMoveID(const char* name) const {
    for (int32_t i = 0; i < count_; ++i)
        if (EqualNoCase(NodeData(i)->MoveID, name)) return i;
    return -1;
}

void wypTraversePathClient::FireNodeCallback(int32_t index) const {
    const dc::tTraverseNodeData* d = NodeData(index);
    if (d == nullptr || Empty(d->Callback) || g_callback == nullptr) return;
    g_callback(owner, d->Callback);
}

// Brings one node in line with the shared turn state. Since the mark is compared first, repeated
// calls with the same state do nothing, and ChooseNext can call this for all nodes each time.
// Nodes whose type doesn't turn are left alone, mark included.
void wypTraversePathClient::ApplyTurnAround(int32_t index) {
    if (index < 0 || index >= count_ || turnedAround[index] == PathTurnedAround) return;
    const dc::tTraversePathType* t = types_[index];
    if (t == nullptr || t->UsingTurnAround == 0) return;
    HalfTurn(&nodes[index].start);
    HalfTurn(&nodes[index].end);
    turnedAround[index] = PathTurnedAround;
}

Mat44 wypTraversePathClient::OwnerWorld() const {
    Mat44 world = Mat44_Identity();
    if (owner != nullptr) owner->transform.GetWorldMatrix(&world);
    return world;
}

// Picks the closest place to get on: the start of a root, entered with the forward move, or the
// end of an exit, entered with the backward move. Inner nodes and dead ends are passed over. The
// result has no path when nothing qualifies.
TraversePathChoice wypTraversePathClient::FindEntry(Vec4 position, bool allowNoEntry) {
    TraversePathChoice choice;
    const Mat44 world = OwnerWorld();
    const Vec4 p = Mat44_Transform(Vec4_WithW(position, 1.0f), Inverse(world));
    float best = 0;
    bool atStart = true;
    for (int32_t i = 0; i < count_; ++i) {
        TraversePathNode& n = nodes[i];
        if ((n.flags & kPathFlagNoEntry) != 0 && !allowNoEntry) continue;
        const dc::tTraversePathType* t = types_[i];
        if (t == nullptr) continue;
        bool start;
        if (n.kind == kPathNodeRoot) {
            // An entry at the root begins unturned, so a root left turned is flipped back before
            // its start is used, and the shared state is cleared with it.
            if (turnedAround[i] != 0) {
                HalfTurn(&n.start);
                HalfTurn(&n.end);
                turnedAround[i] = 0;
            }
            PathTurnedAround = 0;
            start = true;
        } else if (n.kind == kPathNodeExit || (count_ == 1 && Empty(t->MoveBackwardName))) {
            start = false;
        } else {
            continue;
        }
        const Vec4 at = start ? n.start.r[3] : n.end.r[3];
        const Vec4 d = Vec4_Sub(p, at);
        const float d2 = Vec4_GetX(Vec4_Dot3(d, d));
        // The first candidate is taken at any distance. Later ones must be strictly closer, so on
        // a tie the lower index stays.
        if (choice.node < 0 || d2 < best) {
            best = d2;
            choice.node = i;
            atStart = start;
        }
    }
    if (choice.node < 0) return choice;
    const TraversePathNode& n = nodes[choice.node];
    const dc::tTraversePathType* t = types_[choice.node];
    choice.path = this;
    choice.move = atStart ? t->MoveForwardName : t->MoveBackwardName;
    choice.entry = Mul(atStart ? n.start : n.end, world);
    // Entering at an exit plays the node in reverse, so its end is the entry and its start the
    // exit.
    choice.exit = Mul(atStart ? n.end : n.start, world);
    choice.exit.r[2] = Vec4_Scale(choice.exit.r[2], -1.0f);
    choice.goesUp = Vec4_GetY(choice.exit.r[3]) > Vec4_GetY(choice.entry.r[3]) ? 1 : 0;
    choice.rootOrExit = 1;
    choice.limitRandomChooser = (n.flags & kPathFlagLimitRandomChooser) != 0 ? 1 : 0;
    return choice;
}

// A path of one node accepts any hash. Otherwise a turning type answers to its backward move, a
// root to its forward or turned-around move depending on the shared state, and an exit to its
// forward move. Inner nodes of other types match nothing.
bool wypTraversePathClient::IsNodeMove(int32_t index, uint64_t hash) const {
    if (count_ == 1) return true;
    const dc::tTraversePathType* t = NodeType(index);
    if (t == nullptr) return false;
    auto is = [&](const char* move) { return !Empty(move) && StringHash64NoCase(move) == hash; };
    if (t->UsingTurnAround != 0) return is(t->MoveBackwardName);
    if (nodes[index].kind == kPathNodeRoot)
        return is(PathTurnedAround != 0 ? t->MoveTurnedAround : t->MoveForwardName);
    if (nodes[index].kind == kPathNodeExit) return is(t->MoveForwardName);
    return false;
}

// The moves that FindEntry hands out: forward at a root, backward at an exit. While the state is
// turned around nothing matches.
bool wypTraversePathClient::IsNodeEntryMove(int32_t index, uint64_t hash) const {
    const dc::tTraversePathType* t = NodeType(index);
    if (t == nullptr || PathTurnedAround != 0) return false;
    const char* move = nodes[index].kind == kPathNodeRoot   ? t->MoveForwardName
                       : nodes[index].kind == kPathNodeExit ? t->MoveBackwardName
                                                            : nullptr;
    return !Empty(move) && StringHash64NoCase(move) == hash;
}

// Tells whether the choice is the turn-around move itself. The name is compared exactly, the hash
// without regard to case.
bool wypTraversePathClient::IsChoiceMove(const TraversePathChoice& choice, uint64_t hash) const {
    const dc::tTraversePathType* t = NodeType(choice.node);
    if (t == nullptr || t->UsingTurnAround == 0 || choice.move == nullptr || Empty(t->MoveBackwardName))
        return false;
    return std::strcmp(choice.move, t->MoveBackwardName) == 0 && HashIs(choice.move, hash);
}

// Finds the node whose end the creature stands at, fills the creature's candidate list, and picks
// the move whose pad direction fits the input best. The choice comes back empty without a
// creature, without synch object 0, or when no node end is close enough. The creature's fields may
// have been updated even when no move is found.
TraversePathChoice wypTraversePathClient::ChooseNext(wypPathCreature* creature, float inputAngle,
                                                     uint8_t releaseOption) {
    TraversePathChoice choice;
    if (creature == nullptr || GetSynchReference(0) == nullptr) return choice;
    creature->candidateCount = 0;
    const Mat44 world = OwnerWorld();
    const Mat44 toPath = Inverse(world);
    const Vec4 reference = Mat44_Transform(Vec4_WithW(creature->reference.r[3], 1.0f), toPath);
    // A w of 0 makes this a direction, so the owner's position has no effect on it.
    Vec4 h = Mat44_Transform(Vec4_WithW(creature->inputDirection, 0.0f), toPath);
    const float length = std::sqrt(Dot3(h, h));
    // Zero input stays a zero vector instead of dividing by zero. Every score is then 0 and passes
    // only a negative threshold.
    h = length > 0 ? Vec4_Scale(h, 1.0f / length) : Vec4_Set(0, 0, 0, 0);

    int32_t current = -1;
    for (int32_t i = 0; i < count_; ++i) {
        // Comes before the skip so that nodes after the match are turned as well, since their
        // matrices are used below. Turning doesn't move positions, so it can't affect which node
        // is found.
        ApplyTurnAround(i);
        if (current >= 0 || nodes[i].kind == kPathNodeDeadEnd) continue;
        const Vec4 d = Vec4_Sub(reference, nodes[i].end.r[3]);
        // Squared distance: the creature must be within 0.1 of the node's end. The lowest matching
        // index wins, not the closest node.
        if (Dot3(d, d) < 0.01f) current = i;
    }
    if (current < 0) return choice;
    const TraversePathNode& node = nodes[current];
    const dc::tTraversePathType* type = types_[current];
    const dc::tTraverseNodeData* d = nodeData_;
    if (type == nullptr) return choice;
    const int32_t firstChild = d[current].FirstChildIDX;
    // Also set one node early, when the first child is an exit. The other children are not looked
    // at.
    creature->rootOrExit = node.kind == kPathNodeRoot || node.kind == kPathNodeExit ||
                                   (firstChild >= 0 && nodes[firstChild].kind == kPathNodeExit)
                               ? 1
                               : 0;
    creature->goesUp = Vec4_GetY(node.end.r[3]) > Vec4_GetY(node.start.r[3]) ? 1 : 0;
    creature->currentPosition = creature->reference.r[3];
    // Adds a move to the creature's list with world matrices. Empty names and moves beyond the
    // list's capacity are dropped silently.
    auto offer = [&](const char* move, const TraversePathNode& n, int32_t index) {
        if (creature->candidateCount >= kPathMaxCandidates || Empty(move)) return;
        creature->candidates[creature->candidateCount++] = {StringHash64NoCase(move), Mul(n.start, world),
                                                            Mul(n.end, world), index};
    };
    offer(type->MoveBackwardName, node, current);
    for (int32_t c = firstChild; c != -1; c = d[c].NextSiblingIDX)
        if (nodes[c].enabled != 0 && nodes[c].kind != kPathNodeDeadEnd)
            offer(types_[c]->MoveForwardName, nodes[c], c);

    auto threshold = [](int32_t kind) {
        return kind == kPathNodeRoot || kind == kPathNodeExit ? kPathEndThreshold : kPathInnerThreshold;
    };
    // The candidates' directions, for the release test below.
    float angles[kPathMaxCandidates + 1];
    int32_t angleCount = 0;
    float best = 0;
    bool backward = false;
    bool found = false;
    // Scores a move by the dot product of its direction and the input, close to 1 when they agree.
    // It must exceed its own limit and strictly beat the best so far, so on a tie the earlier move
    // stays. The angle is kept for the release test even when the move loses.
    auto consider = [&](float angle, float limit, int32_t index, const char* move, bool back) {
        if (angleCount <= kPathMaxCandidates) angles[angleCount++] = angle;
        const float score = Dot3(AngleDirection(angle), h);
        if (!(score > limit) || (found && !(score > best))) return;
        found = true;
        best = score;
        choice.node = index;
        choice.move = move;
        choice.angle = angle;
        backward = back;
    };
    if (node.enabled != 0 && !Empty(type->MoveBackwardName) && type->UsingTurnAround == 0)
        consider(type->PadDirection + 180.0f, threshold(node.kind), current, type->MoveBackwardName, true);
    // Turned around on a type that turns: every child is reached by the current type's turned
    // move, its pad direction mirrored and half a turn on.
    const bool mirrored = PathTurnedAround != 0 && type->UsingTurnAround != 0;
    for (int32_t c = firstChild; c != -1; c = d[c].NextSiblingIDX) {
        if (nodes[c].enabled == 0 || nodes[c].kind == kPathNodeDeadEnd) continue;
        if (mirrored)
            consider(-type->PadDirection - 180.0f, threshold(nodes[c].kind), c, type->MoveTurnedAround,
                     false);
        else
            consider(types_[c]->PadDirection, threshold(nodes[c].kind), c, types_[c]->MoveForwardName, false);
    }
    // Input close enough to straight down on a turning type replaces whatever was found above.
    // This move isn't passed to consider, so it plays no part in the release test.
    if (Dot3(h, Vec4_Set(0, -1, 0, 0)) > kPathTurnAroundCos && type->UsingTurnAround != 0) {
        found = true;
        choice.node = current;
        choice.move = type->MoveBackwardName;
        choice.angle = 180.0f;
        backward = false;
    }
    if (PathTurnedAround == 0) {
        const Vec4 pad = AngleDirection(inputAngle);
        const float padScore = Dot3(pad, h);
        choice.release = padScore > kPathReleaseCos ? 1 : releaseOption;
        for (int32_t i = 0; i < angleCount; ++i) {
            // A release is cancelled when some move fits the input better than the pad angle does
            // and also lies near that angle. With the input at 20 degrees, the pad at 0 and a move
            // at 30, the move scores cos 10 = 0.985 against cos 20 = 0.940. It cancels if cos 30 =
            // 0.866 exceeds kPathReleaseNear.
            const Vec4 dir = AngleDirection(angles[i]);
            if (Dot3(dir, h) > padScore && Dot3(dir, pad) > kPathReleaseNear) choice.release = 0;
        }
    }
    // A fresh choice is returned so that a release value set above doesn't leak out with an empty
    // result.
    if (!found) return TraversePathChoice{};
    const TraversePathNode& chosen = nodes[choice.node];
    choice.path = this;
    // The backward move plays the node from end to start, so entry and exit swap.
    choice.entry = Mul(backward ? chosen.end : chosen.start, world);
    choice.exit = Mul(backward ? chosen.start : chosen.end, world);
    choice.goesUp = Vec4_GetY(choice.exit.r[3]) > Vec4_GetY(choice.entry.r[3]) ? 1 : 0;
    choice.rootOrExit = creature->rootOrExit;
    choice.limitRandomChooser = (chosen.flags & kPathFlagLimitRandomChooser) != 0 ? 1 : 0;
    // The view is tested at a point 1.5 along the entry's y axis and 0.3 against its z axis. For
    // an unrotated entry at the origin that is (0, 1.5, -0.3).
    const Vec4 look = Vec4_Add(choice.entry.r[3], Vec4_Sub(Vec4_Scale(choice.entry.r[1], 1.5f),
                                                           Vec4_Scale(choice.entry.r[2], 0.3f)));
    creature->viewClear = wypTraversePath_ViewClear(Vec4_WithW(look, 1.0f)) ? 1 : 0;
    return choice;
}

// Also clears the shared turn state. A slot whose object can't be made gets 0, and while slot 0 is
// empty ChooseNext finds no move.
void wypTraversePathClient::CreateSynchReferences() {
    PathTurnedAround = 0;
    const dc::tGlobal* global = wypTraverse_Global();
    for (uint64_t& id : g_synchIds) {
        goGameObject* object = global != nullptr && g_synchFactory != nullptr
                                   ? g_synchFactory(global->TraversePathSynchReferenceGOName)
                                   : nullptr;
        id = object != nullptr ? GameObjectId_Of(object) : 0;
    }
}

goGameObject* wypTraversePathClient::GetSynchReference(int32_t index) {
    if (index < 0 || index >= kPathSynchReferences || g_synchIds[index] == 0) return nullptr;
    return GameObjectId_Resolve(g_synchIds[index]);
}

// Moves synch object 0 onto the node start or end nearest to the position, taking over its
// orientation as well. Dead ends and disabled nodes count too. Does nothing without the object or
// without nodes.
void wypTraversePathClient::PlaceSynchReference(Vec4 position) {
    goGameObject* synch = GetSynchReference(0);
    if (synch == nullptr || count_ == 0) return;
    const Mat44 world = OwnerWorld();
    const Vec4 p = Mat44_Transform(Vec4_WithW(position, 1.0f), Inverse(world));
    const Mat44* nearest = nullptr;
    float best = 0;
    for (int32_t i = 0; i < count_; ++i)
        for (const Mat44* m : {&nodes[i].start, &nodes[i].end}) {
            const Vec4 d = Vec4_Sub(p, m->r[3]);
            const float d2 = Dot3(d, d);
            if (nearest == nullptr || d2 < best) {
                best = d2;
                nearest = m;
            }
        }
    // With at least one node the loop has set nearest, so it isn't null here.
    synch->transform.SetWorldMatrix(Mul(*nearest, world));
    synch->transform.node.MarkChanged();
}
