/*
 * Turns the tree of players and play lists under one animator into local joint matrices and float
 * channel values in an output block. ReserveOutput fixes the block's place and must run before
 * BindOutput or InitOutput, which point into it. Advance steps the tree and, when something
 * changed, evaluates in two halves: Prepare copies what the evaluation needs into frame memory,
 * and Run evaluates the blend tree and copies the result out, either at once or in a job.
 * SkeletonWrite is called back during Run and puts hierarchy joints into skeleton order. The
 * animation data is read in place by offsets, whose ranges anmMatrixArray_ValidateData checks.
 */
#include "anim/tree/anm_matrix_array.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/anm_context.h"
#include "anim/anm_skeleton.h"
#include "anim/rig/anm_rig_graph.h"
#include "anim/runtime/validate.h"
#include "anim/tree/anm_blend_eval.h"
#include "core/math/quat.h"
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/frame_stack.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/text/string_hash.h"
#include "core/threads/job_group.h"
#include "gameobjects/go_game_object.h"
#include "platform/time/frame_clock.h"

#include <atomic>
#include <cmath>
#include <cstring>

using CorvelAnim::Hierarchy;
using CorvelAnim::ValidMask;

namespace {

// Copies the bytes out, so the offset need not be aligned for T. There is no range check here: the
// caller must know that offset + sizeof(T) lies inside the data.
template <class T> T MaLoad(const void* base, uint64_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(T));
    return value;
}

const anmMatrixArrayData* DataHeader(const uint8_t* d) {
    return reinterpret_cast<const anmMatrixArrayData*>(d);
}

uint32_t HierarchyU16(const Hierarchy* h, uint32_t offset) {
    return MaLoad<uint16_t>(h, offset);
}

// Follows two offsets with different origins: the hierarchy gives the name table from its own
// start, and the word at table + which gives the hash array from the table's start. With the table
// at 256 and 40 stored at 256 + 12, the joint hashes begin 296 bytes into the hierarchy.
const uint32_t* NameHashes(const Hierarchy* h, uint32_t which) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(h);
    const uint32_t table = MaLoad<uint32_t>(h, kMatrixArrayNameTable);
    return reinterpret_cast<const uint32_t*>(bytes + table + MaLoad<uint32_t>(h, table + which));
}

// Null means evaluations run on the calling thread. The release store in the setter pairs with the
// acquire load in EvaluateAsJob, so a thread that sees the pointer also sees the group as it was
// set up.
std::atomic<tb::Scheduler::JobGroup*> g_evaluationGroup{nullptr};
// Raised before a job is queued and lowered after its Run has returned, so a count of zero means
// no queued evaluation still has output to write.
std::atomic<int32_t> g_pendingEvaluations{0};

// Maps each hash to its position in the array. The dictionary and its slots share one allocation,
// handed back through block: the caller keeps that pointer and frees it with FreeBlock, after
// which the returned dictionary is gone too. An empty array, an oversized table or a failed
// allocation gives null for both.
FixedDictionary<uint32_t, uint32_t>* BuildDictionary(const uint32_t* hashes, uint32_t n, void** block) {
    *block = nullptr;
    if (n == 0) return nullptr;
    using Dict = FixedDictionary<uint32_t, uint32_t>;
    const uint64_t capacity = GetDictionaryCapacity(n);
    const uint64_t bytes = sizeof(Dict) + (capacity + 1) * sizeof(Dict::Slot);
    // Mem_Alloc is given a 32-bit size, so a larger total would be cut by the cast and the slots
    // would run past the block.
    if (bytes > 0xFFFFFFFFull) return nullptr;
    *block = Mem_Alloc(uint32_t(bytes), 8);
    if (*block == nullptr) return nullptr;
    auto* slots = reinterpret_cast<Dict::Slot*>(static_cast<uint8_t*>(*block) + sizeof(Dict));
    auto* dict = new (*block) Dict(slots, capacity);
    // A later duplicate keeps the slot and overwrites the index; the zero hash lives apart.
    for (uint32_t i = 0; i < n; ++i) dict->Insert(hashes[i], i);
    return dict;
}

void FreeBlock(void* block) {
    if (block != nullptr) Mem_Free(block);
}

// Hamilton product a ⊗ b of (x, y, z, w) quaternions.
void QuatMul(const float a[4], const float b[4], float out[4]) {
    const float x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    const float y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    const float z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    const float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    out[0] = x, out[1] = y, out[2] = z, out[3] = w;
}

void Normalize4(float q[4]) {
    const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // A zero quaternion is left as it is, because dividing by its length would fill it with NaN.
    if (n > 0.0f)
        for (int i = 0; i < 4; ++i) q[i] /= n;
}

// Scaling the rows rather than the columns applies the scale before the rotation for row vectors,
// and the translation goes in the last row. The fourth components of scale and translation are not
// used.
Mat44 ParamsMatrix(const CorvelAnim::JointParams& p) {
    Mat44 m = Mat44_FromQuat(Quat_Set(p.rotation[0], p.rotation[1], p.rotation[2], p.rotation[3]));
    for (int i = 0; i < 3; ++i) m.r[i] = Vec4_Scale(m.r[i], p.scale[i]);
    m.r[3] = Vec4_Set(p.translation[0], p.translation[1], p.translation[2], 1.0f);
    return m;
}

float Dot3(const float a[4], const float b[4]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// v normalised, or v itself when it is too short to have a direction.
void Normalize3Or(float v[4]) {
    const float l2 = Dot3(v, v);
    // The limit is on the squared length, so vectors up to about 1e-15 long come back unchanged.
    // Callers cannot assume a unit vector afterwards.
    if (l2 <= 1e-30f) return;
    const float l = std::sqrt(l2);
    for (int i = 0; i < 3; ++i) v[i] /= l;
}

// The affine inverse of a row-vector matrix; a determinant below 1e-18 uses 1e18 as its
// reciprocal so that a collapsed parent gives large numbers, not infinities.
Mat44 InverseAffine3x3(const Mat44& m) {
    float a[3][3], t[3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a[r][c] = Mat44_Get(m, r, c);
    for (int c = 0; c < 3; ++c) t[c] = Mat44_Get(m, 3, c);
    // These three cofactors of the first row serve twice: they give the determinant, and times its
    // reciprocal they are the first column of the inverse.
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    const float k = std::fabs(det) < 1e-18f ? 1e18f : 1.0f / det;
    float inv[3][3] = {
        {c00 * k, (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * k, (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * k},
        {c01 * k, (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * k, (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * k},
        {c02 * k, (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * k, (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * k}};
    Mat44 out;
    for (int r = 0; r < 3; ++r) out.r[r] = Vec4_Set(inv[r][0], inv[r][1], inv[r][2], 0.0f);
    float it[3];
    // The inverse moves by -t taken through the inverted 3x3 part. For a scale of 2 and a
    // translation of (4, 0, 0), the determinant is 8, the diagonal of the inverse is 4 / 8 = 0.5
    // and its translation is -(4 * 0.5) = -2.
    for (int c = 0; c < 3; ++c) it[c] = -(t[0] * inv[0][c] + t[1] * inv[1][c] + t[2] * inv[2][c]);
    out.r[3] = Vec4_Set(it[0], it[1], it[2], 1.0f);
    return out;
}

} // namespace

// Leaves the table about 70% full for large counts. The product is truncated, so 100 names get 142
// slots, while 1 and 2 names get just 1 and 2. BuildDictionary allocates one slot more than this
// capacity.
uint64_t GetDictionaryCapacity(uint64_t n) {
    return uint64_t(float(n) * 1.4285715f);
}

// 32-bit FNV-1: the multiplication comes before the xor, and the other order would be FNV-1a with
// different values. Bytes are read as unsigned so that characters from 0x80 up are not
// sign-extended. There is no final mixing step, which lets FindSliderChannel carry on from the
// returned value.
uint32_t HashChannelName(const char* text) {
    uint32_t h = 2166136261u;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) h = (h * 16777619u) ^ *p;
    return h;
}

void anmMatrixArray_SetJobGroup(tb::Scheduler::JobGroup* group) {
    g_evaluationGroup.store(group, std::memory_order_release);
}

// The acquire load pairs with the decrement at the end of EvaluationJob: a caller that reads zero
// after queueing also sees the matrices and floats those jobs wrote.
int32_t anmMatrixArray_PendingEvaluations() {
    return g_pendingEvaluations.load(std::memory_order_acquire);
}

// --- player ---------------------------------------------------------------------------------

anmMatrixArrayPlayer::~anmMatrixArrayPlayer() {
    // The array holds bare pointers to its nodes, so a dying player takes itself out of both
    // fields. This reads the animator, which must therefore still exist when its players are
    // destroyed.
    auto* array = static_cast<anmMatrixArray*>(dataAnimator);
    if (array != nullptr && array->lastPlayedNode == this) array->lastPlayedNode = nullptr;
    if (array != nullptr && array->lastFullBodyNode == this) array->lastFullBodyNode = nullptr;
}

// Gives the section of the entry's first descriptor, whatever slot the animator has. The result is
// remembered for the entry it came from, so a player given another entry looks it up again. Null
// results are not remembered.
const void* anmMatrixArrayPlayer::GetUserChannelSection() {
    if (entry != nullptr && entry == cachedEntry) return cachedSection;
    if (entry == nullptr || entry->DescriptorCount() == 0) return nullptr;
    const anmClipDescriptor& d = entry->Descriptors()[0];
    if (d.sectionCount == 0) return nullptr;
    // The section offset counts from the descriptor's owner, not from the descriptor itself.
    cachedSection = reinterpret_cast<const uint8_t*>(entry->DescriptorOwner()) + d.sectionOffset;
    cachedEntry = entry;
    return cachedSection;
}

// --- construction ---------------------------------------------------------------------------

anmMatrixArray::anmMatrixArray(anmAnimSet* animations, anmClient* owner, uint16_t slot,
                               const anmAnimatorDescriptor& descriptor)
    : anmDataAnimator(animations, owner, slot, descriptor) {
    animatorKind = 0;
    if (animations == nullptr) return;
    // From here on the offsets are followed without range checks. Those in the header count from
    // data; a set that fails anmMatrixArray_ValidateData would send these reads out of bounds.
    data = reinterpret_cast<const uint8_t*>(animations) + descriptor.dataOffset;
    const anmMatrixArrayData* d = DataHeader(data);
    hierarchy = CorvelAnim::AsHierarchy(data + d->hierarchyOffset);
    // An offset of zero means the data has no mirror description. Otherwise it starts with three
    // 16-bit counts, then from byte 8 holds five 32-bit offsets that count from the description
    // itself. The tables are used in place, so the animation set must outlive this object.
    if (d->mirrorOffset != 0) {
        const uint8_t* m = data + d->mirrorOffset;
        mirrorStorage_.singleCount = MaLoad<uint16_t>(m, 0);
        mirrorStorage_.jointPairCount = MaLoad<uint16_t>(m, 2);
        mirrorStorage_.floatPairCount = MaLoad<uint16_t>(m, 4);
        mirrorStorage_.singles = reinterpret_cast<const uint16_t*>(m + MaLoad<uint32_t>(m, 8));
        mirrorStorage_.singleCodes = reinterpret_cast<const uint32_t*>(m + MaLoad<uint32_t>(m, 12));
        mirrorStorage_.jointPairs = reinterpret_cast<const uint16_t*>(m + MaLoad<uint32_t>(m, 16));
        mirrorStorage_.pairCodes = reinterpret_cast<const uint32_t*>(m + MaLoad<uint32_t>(m, 20));
        mirrorStorage_.floatPairs = reinterpret_cast<const uint16_t*>(m + MaLoad<uint32_t>(m, 24));
        mirror = &mirrorStorage_;
    }
    jointDictionary = BuildDictionary(NameHashes(hierarchy, 12),
                                      HierarchyU16(hierarchy, kMatrixArrayJointNames), &jointDictionaryBlock);
    floatDictionary =
        BuildDictionary(NameHashes(hierarchy, 16), GetFloatChannelCount(), &floatDictionaryBlock);
}

anmMatrixArray::~anmMatrixArray() {
    // The players go first: their destructors read the last-played fields.
    StopAll(false);
    // What is freed here was allocated by this object. floatValues is absent because it points
    // into the caller's output block, and the mirror tables belong to the animation set.
    FreeBlock(jointWords);
    FreeBlock(poseCache);
    FreeBlock(jointDictionaryBlock);
    FreeBlock(floatDictionaryBlock);
    FreeBlock(rigSlotDictionaryBlock);
}

// Counts the hierarchy's own channels first and the rig graph's outputs after them, which is also
// their numbering: with 6 channels and 3 outputs, the outputs are channels 6 to 8. The zero for a
// missing hierarchy lets InitFloatDefaults leave before it reads one.
uint32_t anmMatrixArray::GetFloatChannelCount() const {
    if (hierarchy == nullptr) return 0;
    return HierarchyU16(hierarchy, kMatrixArrayFloatChannels) +
           (client != nullptr ? client->RigGraphOutputCount() : 0);
}

anmPlayList* anmMatrixArray::CreatePlayList(uint32_t nodeFlags) {
    return NewPlayList<anmMatrixArrayPlayList>(nodeFlags, this);
}

anmPlayer* anmMatrixArray::CreatePlayer(const anmAnimEntry* entry) {
    return NewPlayer<anmMatrixArrayPlayer>(entry, this);
}

// A node without an entry, or one that is neither a play list nor a player, counts as not layered,
// so Play would record it as full-body.
bool anmMatrixArray::HasLayeredRecord(const anmNode* node) const {
    if (node->IsPlayList()) {
        const anmAnimGroup* g = static_cast<const anmPlayList*>(node)->entry;
        return g != nullptr && g->IsLayered();
    }
    if (node->IsPlayer()) {
        const anmAnimEntry* e = static_cast<const anmPlayer*>(node)->entry;
        return e != nullptr && e->IsLayered();
    }
    return false;
}

// Keeps two records of what was started: starting a layered animation moves lastPlayedNode but
// leaves lastFullBodyNode on the animation beneath it. When the base class starts nothing, both
// keep their values.
anmNode* anmMatrixArray::Play(const anmAnimGroup* group, const anmAnimEntry* entry, bool mode, bool option,
                              float blend, uint16_t curve) {
    anmNode* node = anmDataAnimator::Play(group, entry, mode, option, blend, curve);
    if (node != nullptr) {
        lastPlayedNode = node;
        if (!HasLayeredRecord(node)) lastFullBodyNode = node;
    }
    return node;
}

// Picks the descriptor by this animator's slot. Null means the player has nothing to sample here:
// no entry, too few descriptors for the slot, or a descriptor without sections.
const CorvelAnim::Clip* anmMatrixArray::ClipOf(const anmPlayer* player) const {
    const anmAnimEntry* e = player->entry;
    if (e == nullptr || slotIndex >= e->DescriptorCount()) return nullptr;
    const anmClipDescriptor& d = e->Descriptors()[slotIndex];
    if (d.sectionCount == 0) return nullptr;
    return CorvelAnim::AsClip(reinterpret_cast<const uint8_t*>(e->DescriptorOwner()) + d.sectionOffset);
}

// --- skeleton, reset, self-starting groups --------------------------------------------------

void anmMatrixArray::SetSkeleton(anmSkeleton* bound) {
    // The floats lie behind the matrices at a distance that depends on the joint count, so another
    // skeleton makes the old pointer meaningless. ReserveOutput and BindOutput have to run again
    // before floats are written.
    if (bound != skeleton) {
        skeleton = bound;
        FreeBlock(jointWords);
        jointWords = nullptr;
        floatValues = nullptr;
    }
    if (skeleton == nullptr) return;
    const anmMatrixArrayData* d = DataHeader(data);
    skeleton->jointData = d->hasJointData != 0 ? data + d->jointDataOffset : nullptr;
    if (skeleton->owner != nullptr) skeleton->owner->flags |= 0x2;
    const uint32_t names = HierarchyU16(hierarchy, kMatrixArrayJointNames);
    // One zeroed word for each joint name, passed to the evaluation as its joint input. Setting
    // the same skeleton again keeps the words and their contents.
    if (jointWords == nullptr && names != 0) {
        jointWords = static_cast<uint32_t*>(Mem_Alloc(4 * names, 16));
        if (jointWords != nullptr) std::memset(jointWords, 0, 4ull * names);
    }
    // Cleared before Reset, which restarts the groups whose flag is set. The two StartGroups calls
    // below then decide afresh and set the flags again for the groups they accept.
    sliderGroupsActive = ampFreqGroupActive = 0;
    Reset();
    StartGroups(StringHash32NoCase("UIAnimDrivenBlend"), true);
    StartGroups(StringHash32NoCase("UIAmpFreqDrivenBlend"), false);
}

void anmMatrixArray::Reset() {
    anmNode::Reset();
    // The joints are looked up again on each reset because SetSkeleton gets here after changing
    // the skeleton, when the old indices would refer to other joints.
    zeroJoint = anmSkeleton_FindJoint(skeleton, "zeroJoint");
    leftToeJoint = anmSkeleton_FindJoint(skeleton, "JOLeftToe1");
    rightToeJoint = anmSkeleton_FindJoint(skeleton, "JORightToe1");
    if (sliderGroupsActive != 0) StartGroups(StringHash32NoCase("UIAnimDrivenBlend"), true);
    if (ampFreqGroupActive != 0) StartGroups(StringHash32NoCase("UIAmpFreqDrivenBlend"), false);
}

// Starts the groups of one node type that are not already playing. Slider groups must qualify
// first: apart from the photo-mode face group, one child without a slider channel is enough to
// leave the group out. The active flag is set even when the group turns out to be playing, so that
// a later Reset looks at it again.
void anmMatrixArray::StartGroups(uint32_t nodeTypeHash, bool sliders) {
    if (set == nullptr) return;
    // The photo-mode face group drives its channels whether or not each entry has a slider.
    static constexpr uint64_t kPhotoModeFace = StringHash64NoCase("zzzPhotoModeFaceBlend");
    for (uint32_t g = 0; g < set->groupCount; ++g) {
        const anmAnimGroup* group = set->Group(g);
        if (group->nodeType != nodeTypeHash) continue;
        if (sliders) {
            bool qualifies = group->nameHash == kPhotoModeFace;
            if (!qualifies) {
                qualifies = true;
                for (int32_t i = 0; i < group->childCount && qualifies; ++i)
                    qualifies = FindSliderChannel(group->Child(i)) >= 0;
            }
            if (!qualifies) continue;
            sliderGroupsActive = 1;
        } else {
            ampFreqGroupActive = 1;
        }
        // Both SetSkeleton and Reset may ask for the same group, and without this test it would be
        // played twice.
        bool playing = false;
        anmForEachChild(this, [&](anmNode* child) {
            playing = playing || (child->IsPlayList() && static_cast<anmPlayList*>(child)->PlaysGroup(group));
        });
        if (playing) continue;
        PlayByIndex(group->firstFlat, true);
        // The other layers stop at their next advance.
        int32_t index = 0;
        if (client == nullptr) continue;
        anmForEachChild(&client->root, [&](anmNode* animator) {
            // The index moves on before the test, so skipped children still take up a position.
            // Data animators at positions 1 to 11 under the client's root are affected; the one at
            // 0 and those from 12 up are left alone, as is this animator.
            const int32_t i = index++;
            if (animator == this || !animator->IsDataAnimator() || i < 1 || i > 11) return;
            anmForEachChild(animator, [](anmNode* node) {
                node->flags |= kAnmNodeTimed;
                // With the timed flag and no life left, the first subtraction of a time step in
                // AdvancePlayList finds the value not above zero and marks the list finished.
                node->remainingLife = 0.0f;
                if (node->childCount != 0) node->FlagSubtreeForRemoval();
            });
        });
    }
}

// Gives the float channel that drives an entry, or -1 if there is none. An entry named "smile#jaw"
// is looked up as "sliderfloatchannels._jaw"; one without '#' uses its whole name. The match is
// case-sensitive.
int32_t anmMatrixArray::FindSliderChannel(const anmAnimEntry* entry) const {
    if (floatDictionary == nullptr || entry == nullptr) return -1;
    // One stream over the prefix and the name after its first '#': no composition buffer.
    const char* name = entry->name;
    // The search is bounded by kAnmNameLength as well as by the terminator, since a name that
    // fills its array has no terminator. The loop below keeps the same limit.
    const char* hash = static_cast<const char*>(std::memchr(name, '#', strnlen(name, kAnmNameLength)));
    const char* rest = hash != nullptr ? hash + 1 : name;
    uint32_t h = HashChannelName("sliderfloatchannels._");
    for (const char* p = rest; p < name + kAnmNameLength && *p != 0; ++p)
        h = (h * 16777619u) ^ static_cast<unsigned char>(*p);
    // The value for a missing hash, 0xFFFFFFFF, turns into -1 in the cast.
    return int32_t(floatDictionary->FindOr(h, 0xFFFFFFFFu));
}

// --- output ---------------------------------------------------------------------------------

namespace {

uint32_t SkeletonJoints(const anmSkeleton* s) {
    return s != nullptr ? s->jointCount : 0;
}

} // namespace

// Places this animator's block at the next multiple of 16 and returns where it ends. A joint takes
// 128 bytes, of which the local matrices fill the first half of the area, and the floats follow.
// From offset 20 with 2 joints, 5 defaulted channels and 7 in total, the block starts at 32, holds
// 64 + 8 + 7 - 5 = 74 words and ends at 32 + 296 = 328.
uint64_t anmMatrixArray::ReserveOutput(uint64_t offset) {
    outputOffset = (offset + 15) & ~uint64_t(15);
    const uint32_t withDefaults = hierarchy != nullptr ? HierarchyU16(hierarchy, 20) : 0;
    return outputOffset + 4ull * (32ull * SkeletonJoints(skeleton) + RoundUp4(withDefaults) +
                                  GetFloatChannelCount() - withDefaults);
}

// A null buffer keeps the earlier binding, which is what Advance relies on when there are no pose
// requests. A skeleton that owns its matrices keeps them, but the floats still go to the block.
// The rig graph is bound last because it is handed the new float pointer.
void anmMatrixArray::BindOutput(void* buffer) {
    if (buffer == nullptr) return;
    auto* block = static_cast<uint8_t*>(buffer) + outputOffset;
    if (skeleton != nullptr && (skeleton->flags & kAnmSkeletonOwnMatrices) == 0)
        skeleton->matrices = reinterpret_cast<Mat44*>(block);
    if (GetFloatChannelCount() != 0)
        floatValues = reinterpret_cast<float*>(block + 128ull * SkeletonJoints(skeleton));
    BindRigGraph();
}

void anmMatrixArray::BindRigGraph() {
    anmRigGraph* graph = client != nullptr ? client->rigGraph : nullptr;
    if (graph == nullptr || floatValues == nullptr || hierarchy == nullptr) return;
    // The graph writes its outputs as one run that starts at slots. With 2 channels, 5 defaults
    // and 4 outputs, the run would end at slot 2 + 3 = 5, but channel 5 lies at slot 8, so the pad
    // would split it and the graph is not bound.
    const uint32_t channels = HierarchyU16(hierarchy, kMatrixArrayFloatChannels);
    const uint32_t slots = FloatSlot(channels);
    // More defaults than channels put the pad among the rig outputs: no layout the graph has.
    if (graph->outputCount != 0 &&
        FloatSlot(channels + graph->outputCount - 1) != slots + graph->outputCount - 1) {
        anmLogOnce(graph, "the float block pads among the rig outputs: the rig stays unbound");
        return;
    }
    FixedDictionary<uint32_t, uint32_t>* names = floatDictionary;
    // When slots and channels agree, channel numbers are already positions in the block and the
    // ordinary dictionary serves.
    if (slots != channels) {
        // The defaulted channels are padded to four: the graph gets the block as it is, with
        // its names giving slots, so that its reads and its outputs land where the channels
        // are kept (the pad slots have no name).
        if (rigSlotDictionary == nullptr && channels != 0) {
            const uint32_t* hashes = NameHashes(hierarchy, 16);
            // BuildDictionary stores channel numbers, and the loop then overwrites them under the
            // same hashes with slots: with 5 defaults and 6 channels, channel 5 becomes slot 8.
            // The layout depends on the hierarchy alone, so one build serves later bindings.
            rigSlotDictionary = BuildDictionary(hashes, channels, &rigSlotDictionaryBlock);
            if (rigSlotDictionary != nullptr)
                for (uint32_t i = 0; i < channels; ++i) rigSlotDictionary->Insert(hashes[i], FloatSlot(i));
        }
        names = rigSlotDictionary;
        if (names == nullptr && channels != 0) {
            anmLogOnce(graph, "no memory for the rig graph's channel names: the rig stays unbound");
            return;
        }
    }
    graph->BindValues(floatValues, names, slots);
}

// Writes the bind pose straight into the given buffer and not through the skeleton's matrix
// pointer, so the buffer need not be bound yet. It does use the offset chosen by ReserveOutput.
void anmMatrixArray::InitOutput(void* buffer) {
    if (buffer == nullptr) return;
    auto* locals = reinterpret_cast<Mat44*>(static_cast<uint8_t*>(buffer) + outputOffset);
    for (uint32_t j = 0; j < SkeletonJoints(skeleton); ++j)
        locals[j] = anmSkeleton_BindPose(skeleton, int32_t(j));
    InitFloatDefaults(buffer);
}

void anmMatrixArray::InitFloatDefaults(void* buffer) {
    const uint32_t n = GetFloatChannelCount();
    if (n == 0 || buffer == nullptr) return;
    auto* values = reinterpret_cast<float*>(static_cast<uint8_t*>(buffer) + outputOffset +
                                            128ull * SkeletonJoints(skeleton));
    const uint32_t c = HierarchyU16(hierarchy, 20);
    // The block holds the defaulted channels padded to four, then the rest.
    const uint32_t slots = RoundUp4(c) + n - (c <= n ? c : n);
    std::memset(values, 0, 4ull * slots);
    // With more defaults than channels the values stay at zero; copying the defaults is limited to
    // the case where the channels cover them.
    if (c == 0 || c > n) return;
    std::memcpy(values, reinterpret_cast<const uint8_t*>(hierarchy) + MaLoad<uint32_t>(hierarchy, 36),
                4ull * c);
}

// --- advance --------------------------------------------------------------------------------

namespace {

// Reports whether the pose has to be evaluated again. The hash is taken after the time update, so
// a player whose time and other hashed values stood still reports no change.
bool AdvancePlayerChild(anmPlayer* player, float dt) {
    player->UpdateTime(dt);
    const uint32_t h = player->HashScalars();
    const bool changed = h != player->stateHash;
    player->stateHash = h;
    player->flags &= ~kAnmPlayerEntryChanged;
    return changed;
}

// A finished play list below the top stays: its parent's blend decides when it goes.
bool AdvancePlayList(anmPlayList* list, float dt) {
    if (list->HasFlags(kAnmNodeTimed)) {
        list->remainingLife -= dt;
        // Written as a negated comparison so that a NaN lifetime also ends the list instead of
        // keeping it for good.
        if (!(list->remainingLife > 0.0f)) {
            list->flags &= ~kAnmNodeTimed;
            list->flags |= kAnmNodeFinished;
        }
    }
    const uint32_t h = list->HashScalars();
    bool changed = h != list->stateHash;
    list->stateHash = h;
    anmForEachChild(list, [&](anmNode* child) {
        if (child->IsPlayList()) {
            // The recursive call stands left of the || on purpose: on the right, a change found
            // earlier would skip it and the remaining children would not advance.
            changed = AdvancePlayList(static_cast<anmPlayList*>(child), dt) || changed;
        } else if (child->HasFlags(kAnmNodeFinished)) {
            list->RemoveChild(child);
            list->ReleaseChild(child);
        } else if (child->IsPlayer()) {
            changed = AdvancePlayerChild(static_cast<anmPlayer*>(child), dt) || changed;
        }
    });
    return changed;
}

template <class F> void ForEachPlayer(anmNode* node, F f) {
    anmNodeTreeIter it;
    for (anmNodeTreeIter_Init(&it, node); !anmNodeTreeIter_IsDone(&it); anmNodeTreeIter_Next(&it))
        f(static_cast<anmPlayer*>(anmNodeTreeIter_Current(&it)));
}

} // namespace

// Splits one frame into steps. The step number at the head of the list is the number of extra
// steps: a head of step 2 with dt = 0.03 gives three steps of 0.01 and a third of the client's
// rate. The caller must put the returned rate back, or the division would pile up frame after
// frame.
float anmPoseRequests_DivideStep(const anmPoseRequest* requests, anmClient* client, float* dt) {
    const float saved = client != nullptr ? client->rate : 1.0f;
    const int32_t extra = requests->step > 0 ? requests->step : 0;
    if (extra != 0) {
        const float k = 1.0f / float(extra + 1);
        *dt *= k;
        if (client != nullptr) client->rate *= k;
    }
    return saved;
}

// Works through the pose requests in list order. Those with a step of zero or more come first and
// really advance time; from the first negative step on, the requests are samples of the same tree
// at shifted times and leave the players as they were.
bool anmMatrixArray::Advance(float dt, uint32_t advanceFlags) {
    // Stands in when there are no requests: one full step without a buffer, so the binding made
    // earlier is used.
    anmPoseRequest single{nullptr, nullptr, 0, 0.0f};
    anmPoseRequest* requests = poseRequests != nullptr ? poseRequests : &single;
    const float savedClientRate = anmPoseRequests_DivideStep(requests, client, &dt);
    lastFrameStep = dt;
    bool changed = false;
    anmPoseRequest* lastStep = requests;
    anmPoseRequest* r = requests;
    for (; r != nullptr && r->step >= 0; r = r->next) {
        lastStep = r;
        BindOutput(r->output);
        intermediateStep = r->step != 0 ? 1 : 0;
        Update();
        PropagateRate();
        // Starts afresh in each step, so after the loop it tells about the last step alone. A
        // global time scale of zero or the client's force flag evaluates the pose even if no hash
        // changes.
        changed =
            GlobalTimeScale == 0.0f || (client != nullptr && (client->flags & kAnmClientForceEvaluate) != 0);
        anmForEachChild(this, [&](anmNode* child) {
            if (child->HasFlags(kAnmNodeFinished)) {
                RemoveChild(child);
                ReleaseChild(child);
            } else if (child->IsPlayList()) {
                changed = AdvancePlayList(static_cast<anmPlayList*>(child), dt) || changed;
            } else if (child->IsPlayer()) {
                changed = AdvancePlayerChild(static_cast<anmPlayer*>(child), dt) || changed;
            }
        });
        if (changed) {
            Evaluate(advanceFlags);
            if (client != nullptr) client->lastEvaluatedFrame = FrameRegion_FrameNumber();
        }
        // The step's events cover the span just advanced; then the next step starts from here.
        if (client != nullptr) anmClient_CollectStepEvents(client, this);
        // Comes after the events have been collected, because moving the previous time up first
        // would leave them an empty span.
        SyncPreviousTime();
    }
    if (client != nullptr) client->rate = savedClientRate;
    // The shifted samples are evaluated when the last step found a change; otherwise their buffers
    // keep their contents.
    if (changed && r != nullptr) {
        ForEachPlayer(this, [](anmPlayer* p) { p->savedTime = p->time; });
        for (; r != nullptr; r = r->next) {
            BindOutput(r->output);
            intermediateStep = 1;
            const float offset = r->timeOffset;
            ForEachPlayer(this, [offset](anmPlayer* p) { p->SetTimeWithOffset(offset); });
            Evaluate(advanceFlags);
        }
        // Undoes the shifts before the next frame advances these times. Queued jobs are not
        // disturbed, since Prepare has already collected what they sample. The output of the last
        // real step is then bound again, so that the skeleton does not stay pointed at a shifted
        // sample.
        ForEachPlayer(this, [](anmPlayer* p) { p->time = p->savedTime; });
        BindOutput(lastStep->output);
        intermediateStep = 0;
    }
    return true;
}

void anmMatrixArray::Evaluate(uint32_t advanceFlags) {
    // Bit 0 asks for the result before the call returns. Without it the pose may still be in a job
    // afterwards, as anmMatrixArray_PendingEvaluations shows.
    if ((advanceFlags & 1) != 0)
        Evaluate();
    else
        EvaluateAsJob();
}

// --- evaluation -----------------------------------------------------------------------------

struct anmMatrixArray::PreparedEvaluation {
    // The whole record and its buffers live in the frame memory given to Prepare, and that memory
    // must last until Run has returned.
    anmMatrixArray* array;
    anmEvaluationContext context;
    anmEvaluationCallback callback;
    Mat44* staging;   // the evaluated local (or model) matrices, skeleton order
    uint8_t* written; // a byte a skeleton joint: the evaluation wrote it
    float* floats;    // staged float channels
    Mat44* matrices;  // where they go: the output bound when the evaluation was collected
    float* floatValues;
    uint32_t floatBytes;
    uint16_t joints;
    // Set when the matrices are to be turned from model space into the parent's space, which is
    // the case when the array's writeBack is off.
    uint8_t reexpress;
    uint8_t final;
};

// Collects the blend tree and the current output pointers, so that Run no longer depends on player
// times or bindings that change afterwards. Null means there is nothing to evaluate or not enough
// memory, and the output then keeps its previous contents.
anmMatrixArray::PreparedEvaluation* anmMatrixArray::Prepare(anmFrameMemory* memory) {
    if (hierarchy == nullptr) return nullptr;
    anmBlendCommand* root = CollectBlendTree(memory);
    if (root == nullptr) return nullptr;
    auto* p = memory->New<PreparedEvaluation>();
    if (p == nullptr) return nullptr;
    p->array = this;
    p->joints = uint16_t(SkeletonJoints(skeleton));
    p->matrices = skeleton != nullptr ? skeleton->matrices : nullptr;
    p->floatValues = floatValues;
    p->reexpress = writeBack ? 0 : 1;
    p->final = intermediateStep == 0 ? 1 : 0;
    const uint32_t withDefaults = HierarchyU16(hierarchy, 20), n = GetFloatChannelCount();
    // Covers the padded defaults and the channels behind them. The same layout is computed in
    // ReserveOutput, InitFloatDefaults and CopyListsFit, and the four have to change together.
    p->floatBytes = 4 * (RoundUp4(withDefaults) + n - (withDefaults <= n ? withDefaults : n));
    p->floats = static_cast<float*>(memory->Alloc(p->floatBytes + 16, 16));
    // Without bound matrices the joint buffers stay null and the evaluation yields floats alone;
    // SkeletonWrite leaves early in that case.
    p->staging = p->matrices != nullptr ? static_cast<Mat44*>(memory->Alloc(64ull * p->joints, 16)) : nullptr;
    p->written = p->matrices != nullptr ? static_cast<uint8_t*>(memory->Alloc(p->joints + 1u, 8)) : nullptr;
    if (p->floats == nullptr ||
        (p->matrices != nullptr && (p->staging == nullptr || p->written == nullptr))) {
        anmLogOnce(set, "frame memory exhausted while collecting the blend tree");
        return nullptr;
    }
    // Channels no segment writes keep their values: the staging starts as the output.
    if (floatValues != nullptr)
        std::memcpy(p->floats, floatValues, p->floatBytes);
    else
        std::memset(p->floats, 0, p->floatBytes + 16);
    // Starts with no joint marked, so a joint that no segment reaches is not copied over its old
    // matrix.
    if (p->written != nullptr) std::memset(p->written, 0, p->joints + 1u);
    // The context keeps a pointer to the callback inside p, and the callback a pointer to p
    // itself, so the record must not be copied or moved once this is set.
    p->callback = {CorvelAnim::kStageEnd, &anmMatrixArray::SkeletonWrite, p};
    p->context = {root, reinterpret_cast<uint8_t*>(jointWords), reinterpret_cast<uint8_t*>(p->floats), 1,
                  &p->callback};
    // The next step of the players starts from the times collected here.
    return p;
}

void anmMatrixArray::Run(PreparedEvaluation* p) {
    anmMatrixArray* array = p->array;
    uint32_t status = 0;
    anmBlendTree_Evaluate(&status, &p->context, array->hierarchy);
    if (CorvelAnim::IsFatal(status)) {
        // Half a pose is worse than last frame's: nothing is written or marked.
        anmLogOnce(array->hierarchy,
                   "fatal status from the blend-tree evaluation: the previous pose is kept");
        return;
    }
    // Copied after the status is known, so a fatal evaluation leaves both floats and matrices as
    // they were. The destinations are those recorded by Prepare, not whatever is bound by now.
    if (p->floatValues != nullptr) std::memcpy(p->floatValues, p->floats, p->floatBytes);
    if (p->matrices != nullptr) {
        for (uint32_t j = 0; j < p->joints; ++j)
            if (p->written[j] != 0) p->matrices[j] = p->staging[j];
    }
    if (anmSkeleton* s = array->skeleton) {
        // Set after the matrices are written: a thread that sees the bit through an acquiring read
        // also sees the new pose. An atomic OR is used because Run may be on a job thread and
        // other bits must survive.
        s->posePending.fetch_or(kAnmSkeletonPosePending, std::memory_order_acq_rel);
        anmSkeleton_MarkWorldDirtyNoLock(s);
    }
}

// Runs at the end stage of a segment and files that segment's joints under their skeleton indices.
// The segment with the highest index also turns the collected matrices into local ones, since a
// joint's parent may belong to a different segment.
uint32_t* anmMatrixArray::SkeletonWrite(uint32_t* status, CorvelAnim::WorkBuffer*, uint8_t*,
                                        CorvelAnim::SegmentContext* sc, void* user) {
    *status = 0;
    auto* p = static_cast<PreparedEvaluation*>(user);
    const anmMatrixArray* array = p->array;
    const CorvelAnim::HierarchySegment* seg = sc->segment;
    const uint32_t a = seg->firstJoint, b = seg->jointCount;
    if (a + b == 0 || a >= CorvelAnim_HierarchyJointCount(array->hierarchy)) {
        *status = kAnmStatusOutsideSkeleton;
        return status;
    }
    const anmSkeleton* s = array->skeleton;
    if (p->staging == nullptr || s == nullptr) return status;
    // The scratch matrices come from the stack of the thread that runs the evaluation, and the
    // mark lets them be released before returning, so that segments do not add up their scratch
    // memory.
    FrameStackAllocator* stack = FrameStack_Current();
    const int32_t mark = stack != nullptr ? stack->offset : 0;
    anmFrameMemory memory;
    memory.stack = stack;
    auto* model = static_cast<Mat44*>(memory.Alloc(64ull * b, 16));
    if (model == nullptr) {
        *status = kAnmStatusSizeMismatch;
        return status;
    }
    CorvelAnim_GetWorldMatrices4x4(sc, nullptr, reinterpret_cast<uint8_t*>(model), a, b);
    const auto* remap = reinterpret_cast<const uint32_t*>(array->data + DataHeader(array->data)->remapOffset);
    const uint32_t remapped = DataHeader(array->data)->remapCount;
    for (uint32_t j = 0; j < p->joints && j < remapped; ++j) {
        const uint32_t h = remap[j];
        // Skeleton joints mapped outside this segment are passed over, as are joints whose
        // visibility flags forbid pose writes. For a segment that starts at 10 with 4 joints, a
        // remap value of 12 takes model[2], while 14 is skipped.
        if (h < a || h >= a + b ||
            (s->visibility != nullptr && (s->visibility[j] & kAnmJointNoPoseWrite) != 0))
            continue;
        p->staging[j] = model[h - a];
        p->written[j] = 1;
    }
    const bool last = sc->segmentIndex + 1u == CorvelAnim_HierarchySegmentCount(array->hierarchy);
    if (last && p->reexpress != 0 && s->parents != nullptr) {
        // Each parent's inverse once, from the model matrices, before any child is rewritten.
        auto* inverse = static_cast<Mat44*>(memory.Alloc(64ull * p->joints, 16));
        auto* has = static_cast<uint8_t*>(memory.Alloc(p->joints + 1u, 8));
        if (inverse == nullptr || has == nullptr) {
            *status = kAnmStatusSizeMismatch;
        } else {
            std::memset(has, 0, p->joints + 1u);
            for (uint32_t j = 0; j < p->joints; ++j) {
                const int32_t parent = s->parents[j];
                // Inverses are made just for parents that were written and have a written child. A
                // joint whose parent is absent or was not written gets no inverse and so keeps its
                // model matrix.
                if (p->written[j] == 0 || parent < 0 || uint32_t(parent) >= p->joints ||
                    p->written[parent] == 0 || has[parent] != 0)
                    continue;
                inverse[parent] = InverseAffine3x3(p->staging[parent]);
                has[parent] = 1;
            }
            // The middle argument of Mul is the destination: local = model * inverse(parent), in
            // row-vector order. With the parent moved to x = 5 and the child at x = 7 in model
            // space, the local translation becomes 2. Only the saved inverses are used, because
            // the parent's own entry may already be local.
            for (uint32_t j = 0; j < p->joints; ++j) {
                const int32_t parent = s->parents[j];
                if (p->written[j] != 0 && parent >= 0 && uint32_t(parent) < p->joints && has[parent] != 0)
                    Mat44::Mul(p->staging[j], p->staging[j], inverse[parent]);
            }
        }
    }
    if (stack != nullptr) stack->offset = mark;
    return status;
}

// Does both halves on the calling thread. The bookmark releases the prepared record, so it may be
// restored only after Run. The return value is true even when no pose was produced.
bool anmMatrixArray::Evaluate() {
    FrameStackAllocator* stack = FrameStack_Current();
    if (stack == nullptr) {
        anmLogOnce(this, "no frame stack on the evaluating thread: the pose is not evaluated");
        return true;
    }
    const FrameStackBookmark mark = FrameStackBookmark_Take(stack);
    anmFrameMemory memory;
    memory.stack = stack;
    if (PreparedEvaluation* p = Prepare(&memory)) Run(p);
    FrameStackBookmark_Restore(&mark);
    return true;
}

// The first argument carries the address of the prepared record. The count goes down after Run, so
// that a reader who sees zero does not overtake the writes to the output.
void anmMatrixArray::EvaluationJob(tb::Scheduler::JobParams*, uint64_t first, uint64_t) {
    Run(reinterpret_cast<PreparedEvaluation*>(first));
    g_pendingEvaluations.fetch_sub(1, std::memory_order_acq_rel);
}

void anmMatrixArray::EvaluateAsJob() {
    tb::Scheduler::JobGroup* group = g_evaluationGroup.load(std::memory_order_acquire);
    // Without a group, or without frame memory in it, the pose is evaluated before this function
    // returns.
    if (group == nullptr || group->frame == nullptr) {
        Evaluate();
        return;
    }
    // Collected here: a job that ran later would read the times of later sub-steps.
    anmFrameMemory memory;
    // Taken from the group's frame memory and not from this thread's stack: the record has to
    // outlive this call until the job has read it.
    memory.range = group->frame;
    PreparedEvaluation* p = Prepare(&memory);
    if (p == nullptr) return;
    // Counted before the job is added. The other way round, a quick job could lower the count
    // first, and a waiting thread could read zero while this evaluation was being queued.
    g_pendingEvaluations.fetch_add(1, std::memory_order_acq_rel);
    uint64_t entry = 0;
    JobEntry_Make(&entry, &EvaluationJob, 0);
    group->AddJobs(&entry, reinterpret_cast<uint64_t>(p), 0, 1);
}

// --- pose snapshot --------------------------------------------------------------------------

anmPoseBufferSet* anmMatrixArray::EnsurePoseCache() {
    // Built at first use and then kept until the destructor. One block holds the set, then joints,
    // floats and masks of half a, then the same for half b.
    if (poseCache != nullptr || hierarchy == nullptr) return poseCache;
    const uint64_t j = anmPoseBuffer_JointBytes(hierarchy), f = anmPoseBuffer_FloatBytes(hierarchy),
                   m = anmPoseBuffer_MaskBytes(hierarchy) != 0 ? anmPoseBuffer_MaskBytes(hierarchy) : 16;
    const uint64_t bytes = (j + f + m) * 2 + sizeof(anmPoseBufferSet);
    if (bytes > 0xFFFFFFFFull) return nullptr;
    auto* block = static_cast<uint8_t*>(Mem_Alloc(uint32_t(bytes), 16));
    if (block == nullptr) return nullptr;
    auto* cache = reinterpret_cast<anmPoseBufferSet*>(block);
    uint8_t* at = block + sizeof(anmPoseBufferSet);
    for (anmPoseBuffer* half : {&cache->a, &cache->b}) {
        half->joints = at;
        half->floats = at + j;
        half->masks = reinterpret_cast<ValidMask*>(at + j + f);
        // Empty masks mean that a half holds no pose yet; joints and floats are left unset until
        // something is stored.
        std::memset(half->masks, 0, 16);
        at += j + f + m;
    }
    poseCache = cache;
    return cache;
}

// Fills half b from half a. Floats and masks are plain copies; the joints are copied as well if
// the client keeps the previous pose, and are otherwise worked out from the skeleton's current
// matrices as differences from the bind pose.
void anmMatrixArray::StorePoseSnapshot() {
    if (poseCache == nullptr) return;
    anmPoseBufferSet* c = poseCache;
    std::memcpy(c->b.floats, c->a.floats, 4ull * HierarchyU16(hierarchy, 20));
    std::memcpy(c->b.masks, c->a.masks, anmPoseBuffer_MaskBytes(hierarchy));
    if (client != nullptr && (client->flags & kAnmClientPreviousPose) != 0) {
        std::memcpy(c->b.joints, c->a.joints, anmPoseBuffer_JointBytes(hierarchy));
        return;
    }
    if (skeleton == nullptr || skeleton->matrices == nullptr) return;
    const auto* remap = reinterpret_cast<const uint32_t*>(data + DataHeader(data)->remapOffset);
    const uint32_t joints = CorvelAnim_HierarchyJointCount(hierarchy);
    for (uint32_t j = 0; j < skeleton->jointCount && j < DataHeader(data)->remapCount; ++j) {
        if (remap[j] >= joints) continue;
        Mat44 inverseBind;
        Mat44_InverseAffine(&inverseBind, anmSkeleton_BindPose(skeleton, int32_t(j)));
        Mat44 m;
        // The local matrix times the inverse of the bind pose leaves what the animation added, so
        // a joint resting in its bind pose gives the identity.
        Mat44::Mul(skeleton->matrices[j], m, inverseBind);
        float x[4], y[4], z[4], t[4];
        Vec4_Store(m.r[0], x);
        Vec4_Store(m.r[1], y);
        Vec4_Store(m.r[3], t);
        const float l2 = Dot3(x, x);
        // The length of the first row stands for the scale on all axes, so uneven scaling is not
        // kept. A squared length below the smallest normal float counts as zero.
        const float scale = l2 < 1.17549435e-38f ? 0.0f : std::sqrt(l2);
        Normalize3Or(x);
        // Makes the axes perpendicular before a quaternion is taken from them. With x = (2, 0, 0)
        // and y = (1, 2, 0), the scale is 2, x becomes (1, 0, 0), y loses its part along x and
        // becomes (0, 1, 0), and the cross product gives z = (0, 0, 1). Since z is not read from
        // the matrix, a reflection is dropped.
        const float d = Dot3(x, y);
        for (int i = 0; i < 3; ++i) y[i] -= d * x[i];
        Normalize3Or(y);
        z[0] = x[1] * y[2] - x[2] * y[1];
        z[1] = x[2] * y[0] - x[0] * y[2];
        z[2] = x[0] * y[1] - x[1] * y[0];
        const Mat44 basis = Mat44_FromRows(Vec4_Set(x[0], x[1], x[2], 0), Vec4_Set(y[0], y[1], y[2], 0),
                                           Vec4_Set(z[0], z[1], z[2], 0), Vec4_Set(0, 0, 0, 1));
        float q[4];
        Vec4_Store(Quat_FromMatrix(basis).v, q);
        Normalize4(q);
        CorvelAnim::JointParams params{
            {scale, scale, scale, scale}, {q[0], q[1], q[2], q[3]}, {t[0], t[1], t[2], t[3]}};
        // The snapshot is indexed by hierarchy joint, 48 bytes each, while the loop counts
        // skeleton joints. Joints without a valid hierarchy index were skipped above, as they have
        // no place here.
        std::memcpy(c->b.joints + 48ull * remap[j], &params, sizeof(params));
    }
}

void anmMatrixArray::ClearPoseSnapshot() {
    // Clearing the masks is enough to make ComposeCachedPose refuse the snapshot; the joint data
    // stays until the next store overwrites it.
    if (poseCache != nullptr) std::memset(poseCache->b.masks, 0, 16);
}

// Combines the two halves into one matrix for each mapped skeleton joint. out needs room for the
// skeleton's joint count, and entries of unmapped joints are left as the caller had them. A false
// result means nothing was written.
bool anmMatrixArray::ComposeCachedPose(Mat44* out) const {
    if (poseCache == nullptr || skeleton == nullptr) return false;
    uint64_t words[2];
    std::memcpy(words, poseCache->b.masks, 16);
    // An empty mask in half b means that no snapshot was stored or that it was cleared.
    if ((words[0] | words[1]) == 0) return false;
    const auto* remap = reinterpret_cast<const uint32_t*>(data + DataHeader(data)->remapOffset);
    const uint32_t joints = CorvelAnim_HierarchyJointCount(hierarchy);
    for (uint32_t j = 0; j < skeleton->jointCount && j < DataHeader(data)->remapCount; ++j) {
        if (remap[j] >= joints) continue;
        CorvelAnim::JointParams a, b, r;
        std::memcpy(&a, poseCache->a.joints + 48ull * remap[j], sizeof(a));
        std::memcpy(&b, poseCache->b.joints + 48ull * remap[j], sizeof(b));
        // Rotations are multiplied with b on the left, scales are multiplied and translations
        // added component by component. The halves are thus not chained like matrices:
        // translations (1, 0, 0) and (2, 0, 0) give (3, 0, 0) whatever the rotations are.
        QuatMul(b.rotation, a.rotation, r.rotation);
        Normalize4(r.rotation);
        for (int i = 0; i < 4; ++i) {
            r.scale[i] = a.scale[i] * b.scale[i];
            r.translation[i] = a.translation[i] + b.translation[i];
        }
        out[j] = ParamsMatrix(r);
    }
    return true;
}

// --- channel copies ---------------------------------------------------------------------------

uint32_t anmMatrixArray::FloatSlot(uint32_t channel) const {
    // Turns a channel number into its position in the float block. With 5 defaulted channels,
    // channel 4 stays at slot 4, channel 5 goes to 8 + 5 - 5 = 8 and channel 6 to 9, and slots 5
    // to 7 are padding.
    const uint32_t c = HierarchyU16(hierarchy, 20);
    return channel < c ? channel : RoundUp4(c) + channel - c;
}

void anmMatrixArray::CopyFloatChannelsFrom(const anmMatrixArray* other) {
    if (other == nullptr || other->floatValues == nullptr || floatValues == nullptr ||
        floatDictionary == nullptr)
        return;
    // Channels are matched by name hash because the two arrays may number them differently, and
    // each side uses its own FloatSlot as their padding may differ too. Channels found on one side
    // only are left alone, and a hash of zero is passed over.
    const uint32_t* hashes = NameHashes(other->hierarchy, 16);
    // Only the animated channels have names in the hierarchy's table; rig outputs are the
    // graph's, computed again each frame.
    const uint32_t n = HierarchyU16(other->hierarchy, kMatrixArrayFloatChannels);
    for (uint32_t i = 0; i < n; ++i) {
        if (hashes[i] == 0) continue;
        if (const uint32_t* mine = floatDictionary->Find(hashes[i]))
            floatValues[FloatSlot(*mine)] = other->floatValues[other->FloatSlot(i)];
    }
}

// Pairs the children by position, not by name or type, so the two trees should have been built in
// the same order. It stops at the shorter list: against a tree with two children, a third child
// here keeps its weight and rate.
void anmMatrixArray::CopyWeightsFrom(anmNode* thisTree, anmNode* otherTree) {
    stdListNode* a = thisTree->GetFirstChild();
    stdListNode* b = otherTree->GetFirstChild();
    for (; !thisTree->IsChildListEnd(a) && !otherTree->IsChildListEnd(b); a = a->next, b = b->next) {
        anmNode* mine = anmNode::NodeAt(a);
        anmNode* theirs = anmNode::NodeAt(b);
        mine->weight = theirs->weight;
        mine->rate = theirs->rate;
        if (mine->childCount != 0 && theirs->childCount != 0) CopyWeightsFrom(mine, theirs);
    }
}

// --- the data check ---------------------------------------------------------------------------

namespace {

// Every word of a copy list moves four bytes between two locations (2-bit base, byte offset):
// both must lie inside the buffers the evaluation gives that list (0 bytes: not given).
// Each entry is {destination, source}; a destination is held to `written`, a source to `read`.
bool CopyWordsFit(const uint8_t* list, uint32_t words, const uint64_t read[4], const uint64_t written[4]) {
    for (uint32_t i = 0; i < 2 * words; ++i) {
        // The low two bits choose the buffer and the rest is a byte offset that is a multiple of
        // four: 14 means buffer 2 at offset 12, which needs at least 16 bytes there. Even
        // positions are destinations and odd ones sources.
        const uint16_t location = MaLoad<uint16_t>(list, 2ull * i);
        const uint64_t* bytes = (i & 1) == 0 ? written : read;
        if (uint64_t(location & ~3u) + 4 > bytes[location & 3]) return false;
    }
    return true;
}

bool CopyListsFit(const Hierarchy* h, uint64_t hSize, uint32_t names, uint32_t floats,
                  uint32_t withDefaults) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(h);
    const uint32_t constants = MaLoad<uint32_t>(h, CorvelAnim::kHierarchyConstants);
    // The size of the constants is not stored here, so they are taken to reach to the end of the
    // data. An absent or misplaced table counts as zero bytes, which refuses each copy that refers
    // to it.
    const uint64_t constantBytes = constants != 0 && constants < hSize ? hSize - constants : 0;
    const uint64_t userBytes = (uint64_t(CorvelAnim_HierarchyUserBufferBytes(h)) + 15) & ~uint64_t(15);
    const uint64_t outputBytes =
        4ull * (RoundUp4(withDefaults) + floats - (withDefaults <= floats ? withDefaults : floats));
    for (uint32_t s = 0; s < CorvelAnim_HierarchySegmentCount(h); ++s) {
        const CorvelAnim::HierarchySegment* seg = CorvelAnim_HierarchySegment(h, s);
        const uint8_t* lists = CorvelAnim_HierarchySegmentCopyLists(h, s);
        if (lists == nullptr || lists < bytes || uint64_t(lists - bytes) > hSize) return false;
        const uint64_t floatBytes = 16ull * ((seg->floatCount + 3u) / 4u), scalars = 4ull * seg->scalarCount;
        // The four lists of a segment follow one another, each padded to 16 bytes: joint copy-in
        // without input, the same with input, float copy-in, then copy-out. With 3 joint words and
        // 5 floats, the joint lists take 16 bytes each, the float list starts at 32 and the
        // copy-out list at 32 + 32 = 64.
        const uint64_t jointList = (4ull * seg->jointCopyInWords + 15) & ~uint64_t(15);
        const uint64_t floatList = (4ull * seg->floatCount + 15) & ~uint64_t(15);
        // The position in these arrays is the two-bit buffer number. Zero for buffer 1 refuses
        // references to the caller's input in the variant that runs without it.
        const uint64_t withoutInput[4] = {floatBytes, 0, scalars, constantBytes};
        const uint64_t withInput[4] = {floatBytes, 4ull * names, scalars, constantBytes};
        const uint64_t out[4] = {48ull * seg->jointCount, outputBytes, scalars, userBytes};
        // Copy-in reads the caller's input and the hierarchy's constants but writes neither: a
        // write there would change the caller's names or the hierarchy the checks passed.
        const uint64_t copyInWritten[4] = {floatBytes, 0, scalars, 0};
        if (!CopyWordsFit(lists, seg->jointCopyInWords, withoutInput, copyInWritten) ||
            !CopyWordsFit(lists + jointList, seg->jointCopyInWords, withInput, copyInWritten) ||
            !CopyWordsFit(lists + 2 * jointList, seg->floatCount, withoutInput, copyInWritten) ||
            !CopyWordsFit(lists + 2 * jointList + floatList, seg->copyOutWords, out, out))
            return false;
    }
    return true;
}

} // namespace

// Checks the offsets that the constructor and the evaluation later follow without tests of their
// own. The order matters: a range is checked before the words in it are read and used for the next
// check. The first failure ends the check and, if why is given, leaves a reason there.
bool anmMatrixArray_ValidateData(const anmAnimSet* set, uint64_t setSize,
                                 const anmAnimatorDescriptor& descriptor, uint16_t slot, const char** why) {
    const auto fail = [why](const char* reason) {
        if (why != nullptr) *why = reason;
        return false;
    };
    const auto* base = reinterpret_cast<const uint8_t*>(set);
    const uint64_t at = descriptor.dataOffset;
    // The first comparison must come first, or the subtraction after it could wrap around and let
    // a far offset through.
    if (at > setSize || setSize - at < sizeof(anmMatrixArrayData) || (at & 15) != 0)
        return fail("matrix-array data outside the set");
    const uint8_t* d = base + at;
    const uint64_t size = setSize - at;
    const anmMatrixArrayData* header = DataHeader(d);
    const auto inside = [size](uint64_t offset, uint64_t bytes) {
        // Subtracting instead of adding avoids overflow: offset + bytes could wrap to a small
        // number and appear to fit.
        return offset <= size && bytes <= size - offset;
    };
    if ((header->hierarchyOffset & 15) != 0 || !inside(header->hierarchyOffset, 64))
        return fail("hierarchy outside the matrix-array data");
    const uint64_t hSize = size - header->hierarchyOffset;
    const auto* h = CorvelAnim::AsHierarchy(d + header->hierarchyOffset);
    if (!CorvelAnim_ValidateHierarchy(h, hSize).ok) return fail("hierarchy refused");
    const auto hInside = [hSize](uint64_t offset, uint64_t bytes) {
        return offset <= hSize && bytes <= hSize - offset;
    };
    // The hierarchy stores the number of mask blocks apart from the batches that need them, so the
    // two have to agree.
    uint32_t kinds = 0;
    for (uint32_t b = 0; b < CorvelAnim_HierarchyBatchTotal(h); ++b)
        kinds += CorvelAnim_HierarchyBatch(h, b)->kinds;
    if (HierarchyU16(h, kMatrixArrayMaskBlocks) != kinds)
        return fail("mask-block count differs from the channel groups");
    const uint32_t names = HierarchyU16(h, kMatrixArrayJointNames),
                   floats = HierarchyU16(h, kMatrixArrayFloatChannels);
    const uint32_t withDefaults = HierarchyU16(h, 20);
    // Defaults without a single channel are accepted; InitFloatDefaults then copies none of them.
    if (withDefaults > floats && floats != 0) return fail("more defaulted float channels than channels");
    // Arrays are read as words in place: each must be aligned as well as inside.
    const uint32_t table = MaLoad<uint32_t>(h, kMatrixArrayNameTable);
    // Twenty bytes are needed because the words at 12 and 16 are read next. The sums that follow
    // are made in 64 bits, so a large stored offset cannot wrap back into range.
    if ((table & 3) != 0 || !hInside(table, 20)) return fail("name table outside");
    const uint64_t jointHashes = uint64_t(table) + MaLoad<uint32_t>(h, table + 12);
    const uint64_t floatHashes = uint64_t(table) + MaLoad<uint32_t>(h, table + 16);
    if (((jointHashes | floatHashes) & 3) != 0 || !hInside(jointHashes, 4ull * names) ||
        !hInside(floatHashes, 4ull * floats))
        return fail("name hashes outside");
    const uint32_t defaults = MaLoad<uint32_t>(h, 36);
    if (withDefaults != 0 && ((defaults & 3) != 0 || !hInside(defaults, 4ull * withDefaults)))
        return fail("default float values outside");
    if ((header->remapOffset & 3) != 0 || !inside(header->remapOffset, 4ull * header->remapCount))
        return fail("remap table outside");
    const uint32_t joints = CorvelAnim_HierarchyJointCount(h);
    // The marker kAnmNoHierarchyJoint is allowed for a skeleton joint that the hierarchy does not
    // animate. Other values index hierarchy joints and must be below their number.
    for (uint32_t j = 0; j < header->remapCount; ++j)
        if (const uint32_t to = MaLoad<uint32_t>(d, header->remapOffset + 4ull * j);
            to >= joints && to != kAnmNoHierarchyJoint)
            return fail("remap index past the hierarchy");
    if (header->hasJointData != 0 && !inside(header->jointDataOffset, 1))
        return fail("joint-data table outside");
    if (!CopyListsFit(h, hSize, names, floats, withDefaults))
        return fail("a segment's copy list leaves its buffers");
    if (header->mirrorOffset != 0) {
        const uint64_t m = header->mirrorOffset;
        // The 28 bytes are the three counts with their padding up to byte 8, and the five offsets
        // of 4 bytes behind them.
        if ((m & 3) != 0 || !inside(m, 28)) return fail("mirror description outside");
        const uint64_t singles = MaLoad<uint16_t>(d, m), pairs = MaLoad<uint16_t>(d, m + 2),
                       floatPairs = MaLoad<uint16_t>(d, m + 4);
        // Each row holds the position of an offset in the description and the size of the table it
        // leads to. A pair takes two 16-bit indices, hence 4 bytes.
        const uint64_t arrays[5][2] = {
            {8, 2 * singles}, {12, 4 * singles}, {16, 4 * pairs}, {20, 4 * pairs}, {24, 4 * floatPairs}};
        for (const auto& a : arrays) {
            const uint64_t offset = m + MaLoad<uint32_t>(d, m + a[0]);
            // The tables behind words 12 and 20 hold 32-bit codes and need 4-byte alignment; the
            // others hold 16-bit indices and need 2.
            const uint64_t alignment = a[0] == 12 || a[0] == 20 ? 3 : 1;
            if ((offset & alignment) != 0 || !inside(offset, a[1])) return fail("mirror tables outside");
        }
        const uint64_t s0 = m + MaLoad<uint32_t>(d, m + 8), p0 = m + MaLoad<uint32_t>(d, m + 16),
                       f0 = m + MaLoad<uint32_t>(d, m + 24);
        // Joint indices are held to the number of animated joints, which is what the mirrored pose
        // covers, and float indices to the hierarchy's float count. The loops over pairs run to
        // twice the count because both sides are checked.
        const uint32_t animated = CorvelAnim_HierarchyAnimatedJointCount(h),
                       channels = CorvelAnim_HierarchyFloatCount(h);
        for (uint64_t i = 0; i < singles; ++i)
            if (MaLoad<uint16_t>(d, s0 + 2 * i) >= animated) return fail("mirrored joint past the hierarchy");
        for (uint64_t i = 0; i < 2 * pairs; ++i)
            if (MaLoad<uint16_t>(d, p0 + 2 * i) >= animated) return fail("mirrored joint past the hierarchy");
        for (uint64_t i = 0; i < 2 * floatPairs; ++i)
            if (MaLoad<uint16_t>(d, f0 + 2 * i) >= channels) return fail("mirrored float past the hierarchy");
    }
    // Every clip this animator's players would sample.
    for (uint32_t g = 0; g < set->groupCount; ++g) {
        const anmAnimGroup* group = set->Group(g);
        for (int32_t i = 0; i < group->childCount; ++i) {
            const anmAnimEntry* e = group->Child(i);
            // The same two conditions as in ClipOf: entries that have no clip for this slot are
            // not an error, since their players sample nothing here.
            if (slot >= e->DescriptorCount()) continue;
            const anmClipDescriptor& c = e->Descriptors()[slot];
            if (c.sectionCount == 0) continue;
            const uint64_t clipAt =
                uint64_t(reinterpret_cast<const uint8_t*>(e->DescriptorOwner()) - base) + c.sectionOffset;
            if (clipAt >= setSize || (clipAt & 15) != 0) return fail("clip outside the set");
            // The negated form also refuses a NaN, which a test for values of zero or below would
            // let pass.
            if (!(c.secondsPerFrame > 0.0f)) return fail("clip without a frame length");
            if (!CorvelAnim_ValidateClip(base + clipAt, setSize - clipAt, h, hSize).ok)
                return fail("clip refused");
        }
    }
    return true;
}

// The context hands out animators in blocks of a fixed size, so a field that makes the class too
// large stops the build here instead of overrunning a block.
static_assert(sizeof(anmMatrixArray) <= size_t(anmContext::kAnimatorBytes),
              "fits the context's animator blocks");
static_assert(sizeof(anmMatrixArrayPlayList) <= size_t(anmContext::kPlayListBytes));
