/*
 * Packs a SkeletonDesc into one flat byte record and builds the sample skeletons and animation-set
 * records. Bytes are appended with Put, and At goes back to fill a head's words once the offset or
 * size they hold is known. Set records run through SetRecord, which takes a hierarchy and a
 * skeleton with one extra joint on top, so skeleton joint j stands for hierarchy joint j - 1. Both
 * must therefore come from the same hierarchy. SampleAnimationRecord picks one of these results by
 * name.
 */
#include "tools/anim_skeleton_builder.h"

#include "core/text/string_hash.h"
#include "tools/anim_builder.h"
#include "tools/anim_set_builder.h"

#include <algorithm>
#include <cstring>

namespace tools::anim {

namespace {

// Pads with zeros to a multiple of a, counted from the vector's start and not from the part being
// written: a size of 57 with a = 8 becomes 64. a must not be 0.
void Align(std::vector<uint8_t>& b, size_t a) {
    while (b.size() % a != 0) b.push_back(0);
}

// The type of the argument decides how many bytes are written, so the field types of SkeletonJoint
// are part of the layout. The copy allows any offset, aligned or not, and keeps the host's byte
// order.
template <class T> void Put(std::vector<uint8_t>& b, T v) {
    const size_t at = b.size();
    b.resize(at + sizeof v);
    std::memcpy(b.data() + at, &v, sizeof v);
}

// Overwrites bytes that are already there and never grows the vector, so at + sizeof v must lie
// within it.
template <class T> void At(std::vector<uint8_t>& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

// Writes 64 bytes: an identity matrix with the translation in its last four floats.
void PutMatrix(std::vector<uint8_t>& b, const std::array<float, 3>& t) {
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t[0], t[1], t[2], 1};
    for (float f : m) Put(b, f);
}

} // namespace

// The head's 32 bytes come first as zeros. Words 8, 12 and 16 receive offsets from the start of
// the description and word 20 the rig's size, while offsets inside the rig count from the rig's
// own start. Without a rig, words 16 and 20 stay 0.
std::vector<uint8_t> BuildSkeletonDescription(const SkeletonDesc& d) {
    const size_t n = d.joints.size();
    std::vector<uint8_t> b(32, 0);
    At<uint16_t>(b, 0, uint16_t(n));
    At<int16_t>(b, 2, d.rootJoint);
    At<uint32_t>(b, 4, d.flags);
    // Links from the parents: the smallest child first, siblings rising.
    std::vector<int16_t> first(n, -1), next(n, -1), last(n, -1);
    // For parents {-1, 0, 0, 1} this gives first = {1, 3, -1, -1} and next = {-1, 2, -1, -1}:
    // joint 0 leads to 1, 1 to its sibling 2, and 1 also to its child 3.
    for (size_t i = 1; i < n; ++i) {
        const int16_t p = d.joints[i].parent;
        // A joint whose parent is out of range joins no child list, though its record still
        // carries the parent as given.
        if (p < 0 || size_t(p) >= n) continue;
        if (last[size_t(p)] < 0)
            first[size_t(p)] = int16_t(i);
        else
            next[size_t(last[size_t(p)])] = int16_t(i);
        last[size_t(p)] = int16_t(i);
    }
    At<uint32_t>(b, 8, uint32_t(b.size()));
    // Four 16-bit values a joint, 8 bytes in all, starting right after the head at byte 32.
    for (size_t i = 0; i < n; ++i) {
        Put(b, d.joints[i].flags);
        Put(b, first[i]);
        Put(b, next[i]);
        Put(b, d.joints[i].parent);
    }
    Align(b, 8);
    At<uint32_t>(b, 12, uint32_t(b.size()));
    for (const SkeletonJoint& j : d.joints) Put(b, StringHash64NoCase(j.name.c_str()));
    if (!d.rig) return b;
    Align(b, 16);
    const size_t rig = b.size();
    At<uint32_t>(b, 16, uint32_t(rig));
    b.resize(rig + 16, 0);
    PutMatrix(b, d.rootOffset);
    for (const SkeletonJoint& j : d.joints) PutMatrix(b, j.translation);
    // The rig's 16-byte head, the root offset and one matrix a joint come before this point, so
    // with two joints the value is 16 + 3 * 64 = 208.
    const uint32_t inverseAt = uint32_t(b.size() - rig);
    // The count tells whether inverse binds exist. The offset in the next word is written either
    // way, so it proves nothing by itself.
    At<uint32_t>(b, rig + 4, d.inverseBinds ? uint32_t(n) : 0);
    At<uint32_t>(b, rig + 8, inverseAt);
    At<uint32_t>(b, rig + 12, uint32_t(d.variants.size()));
    if (d.inverseBinds) {
        // Each joint's bind place in the model: its translation and its parents' (the parents
        // come first, so one pass adds them up).
        std::vector<std::array<float, 3>> bind(n);
        for (size_t i = 0; i < n; ++i) {
            const int16_t p = d.joints[i].parent;
            bind[i] = d.joints[i].translation;
            // A parent at or after i has no finished sum yet and is not added, so such a joint is
            // placed as if it had no parent. With translations of 1 and 0.5 up, a child ends at
            // 1.5.
            if (p >= 0 && size_t(p) < i)
                for (int a = 0; a < 3; ++a) bind[i][size_t(a)] += bind[size_t(p)][size_t(a)];
        }
        // Negating the translation is the whole inverse here, as the bind places hold no rotation
        // or scale.
        for (const std::array<float, 3>& t : bind) PutMatrix(b, {-t[0], -t[1], -t[2]});
    }
    if (!d.variants.empty()) {
        // One bit a variant joint, rounded up to whole 16-bit words: 17 joints take 2 words, and
        // joint 17 of a longer list is bit 1 of word 1.
        const size_t jv = d.variantJoints.size(), words = (jv + 15) / 16;
        Put(b, uint16_t(jv));
        Put(b, uint16_t(d.variants.size()));
        for (uint16_t j : d.variantJoints) Put(b, j);
        for (const SkeletonVariant& v : d.variants) {
            std::vector<uint16_t> bits(words, 0);
            // A visible list shorter than variantJoints leaves the remaining bits clear, and
            // entries past jv are ignored.
            for (size_t i = 0; i < jv && i < v.visible.size(); ++i)
                if (v.visible[i]) bits[i / 16] |= uint16_t(1u << (i % 16));
            for (uint16_t w : bits) Put(b, w);
        }
        // The names follow after the masks of all variants, in the same order. Each fills 56
        // bytes, cut to 55 characters so that a terminating zero remains.
        for (const SkeletonVariant& v : d.variants) {
            char name[56] = {};
            std::strncpy(name, v.name.c_str(), sizeof name - 1);
            const size_t at = b.size();
            b.resize(at + sizeof name);
            std::memcpy(b.data() + at, name, sizeof name);
        }
    }
    Align(b, 16);
    // Taken after the padding, so the stored rig size includes it and is a multiple of 16.
    At<uint32_t>(b, 20, uint32_t(b.size() - rig));
    return b;
}

SkeletonDesc WalkerSkeleton() {
    // The hierarchy's joints below a top joint of its own: the world update takes joint 0's
    // place from the model, so the pelvis (and its root motion) is joint 1.
    const HierarchyDesc h = WalkerHierarchy(0x5A17);
    // In the order in which the loop below meets the hierarchy's joints, segment by segment. A
    // joint added to the hierarchy needs its name here at the same position, as the lookup has no
    // bounds check.
    static const char* const kNames[] = {"Pelvis",    "Spine",      "Head",       "LeftThigh",
                                         "LeftShin",  "LeftFoot",   "RightThigh", "RightShin",
                                         "RightFoot", "PropHandle", "PropTip"};
    SkeletonDesc d;
    d.inverseBinds = true; // skinned meshes on it are modelled in its bind pose
    d.joints.push_back({"Root", -1});
    // Joints in the segments already passed. A joint's parent index counts within its own segment,
    // so this turns it into a hierarchy index.
    uint32_t first = 0;
    for (const SegmentDesc& s : h.segments) {
        for (const JointDesc& j : s.joints) {
            const size_t index = d.joints.size() - 1;
            // With first = 9, parent 0 becomes 9 + 0 + 1 = 10, the 1 being for the top joint. A
            // segment's parentless joint hangs from the top joint.
            const int16_t parent = j.parent >= 0 ? int16_t(first + uint32_t(j.parent) + 1) : 0;
            d.joints.push_back({kNames[index], parent, j.translation});
        }
        first += uint32_t(s.joints.size());
    }
    return d;
}

namespace {

// One matrix array over the hierarchy (the skeleton's top joint follows none of its joints)
// and one looping entry playing the clip.
// One group per name, each playing the clip.
std::vector<uint8_t> SetRecord(const HierarchyDesc& h, const SkeletonDesc& skeleton, const ClipDesc& clip,
                               const std::vector<const char*>& names, std::vector<std::string> floatNames) {
    MatrixArrayDesc m;
    m.hierarchy = BuildHierarchy(h);
    for (size_t j = 1; j < skeleton.joints.size(); ++j) m.jointNames.push_back(skeleton.joints[j].name);
    m.floatNames = std::move(floatNames);
    // One entry a skeleton joint, holding the hierarchy joint it follows: three skeleton joints
    // give {0xFFFFFFFF, 0, 1}.
    m.remap.push_back(0xFFFFFFFFu);
    for (uint32_t j = 0; j + 1 < skeleton.joints.size(); ++j) m.remap.push_back(j);
    SetDesc set;
    set.animators.push_back({.kind = 0, .channelCount = 1, .data = BuildMatrixArrayData(m)});
    for (const char* name : names) {
        // The time runs between frames, so 61 frames at 30 a second last 60 / 30 = 2 seconds.
        SetEntry entry{.name = name, .flags = 0x1, .duration = float(clip.frames - 1) / 30.0f};
        entry.descriptors.push_back({.clip = BuildClip(h, clip)});
        set.groups.push_back({.name = name, .entries = {entry}});
    }
    const BuiltSet built = BuildSet(set);
    // Sized once and filled: gcc 12 misreads an insert past a freshly sized vector as an overflow.
    std::vector<uint8_t> record(16 + size_t(built.size), 0);
    At<uint32_t>(record, 0, 0x00000002u); // server 2, sub-kind 0
    // Counts the set alone, without the 16 bytes before it.
    At<uint32_t>(record, 4, built.size);
    if (built.size != 0) std::memcpy(record.data() + 16, built.words.data(), built.size);
    return record;
}

} // namespace

std::vector<uint8_t> WalkerSetRecord() {
    return WalkerSetRecord({"sway", "bob", "swing"});
}

std::vector<uint8_t> WalkerSetRecord(std::vector<std::string> floatNames, const std::vector<Curve>& floats) {
    HierarchyDesc h = WalkerHierarchy(0x5A17);
    ClipDesc walk = WalkCycleClip(h, 2);
    // Curves passed in replace the walk's own. The flag has to be set before SetRecord, which
    // builds both the hierarchy and the clip from h.
    if (!floats.empty()) {
        walk.floats = floats;
        h.copyOutFloats = true;
    }
    return SetRecord(h, WalkerSkeleton(), walk, {"walk"}, std::move(floatNames));
}

SkeletonDesc ChainSkeleton(uint32_t joints) {
    SkeletonDesc d;
    d.joints.push_back({"Root", -1});
    // Chain joint j sits at skeleton index j + 1, so its parent's index is j itself, with the top
    // joint as the parent of "j0". The cast limits the chain to what int16_t holds.
    for (uint32_t j = 0; j < joints; ++j)
        d.joints.push_back({"j" + std::to_string(j), int16_t(j), {0, 0.1f, 0}});
    return d;
}

std::vector<uint8_t> ChainSetRecord(uint32_t joints) {
    const HierarchyDesc h = ChainHierarchy(0xC4A1, joints, 0);
    return SetRecord(h, ChainSkeleton(joints), SineClip(h, 2, 61), {"sway"}, {});
}

// The offsets inside the description count from its own first byte, so the 8 bytes in front do not
// change them.
std::vector<uint8_t> TemplateSkeletonPart(const SkeletonDesc& d) {
    const std::vector<uint8_t> description = BuildSkeletonDescription(d);
    std::vector<uint8_t> out(8 + description.size(), 0);
    At<uint32_t>(out, 0, uint32_t(description.size()));
    std::copy(description.begin(), description.end(), out.begin() + 8);
    return out;
}

// For an unknown name *out is left as it was.
bool SampleAnimationRecord(const std::string& name, std::vector<uint8_t>* out) {
    if (name == "walkerSkeleton") {
        *out = TemplateSkeletonPart(WalkerSkeleton());
        return true;
    }
    if (name == "crateSkeleton") { // a breakable's two stages: the whole crate and its pieces
        SkeletonDesc d;
        d.joints = {{"Root", -1}, {"pristine", 0, {0, 0.5f, 0}}, {"broken", 0, {0, 0.5f, 0}}};
        *out = TemplateSkeletonPart(d);
        return true;
    }
    if (name == "axeSkeleton") { // a held weapon: its body's joint for the fall into physics
        SkeletonDesc d;
        d.joints = {{"Root", -1}, {"PhysicsObject", 0}};
        *out = TemplateSkeletonPart(d);
        return true;
    }
    if (name == "walkerSet") {
        *out = WalkerSetRecord();
        return true;
    }
    if (name == "walkerDefaultSet") { // the walk cycle as an object's "Default" clip
        HierarchyDesc h = WalkerHierarchy(0x5A17);
        *out = SetRecord(h, WalkerSkeleton(), WalkCycleClip(h, 2), {"Default"}, {"sway", "bob", "swing"});
        return true;
    }
    if (name == "walkerMarkerSet") { // the walk cycle as a marker icon's "target_ON" and "target_OFF"
        HierarchyDesc h = WalkerHierarchy(0x5A17);
        *out = SetRecord(h, WalkerSkeleton(), WalkCycleClip(h, 2), {"target_ON", "target_OFF"},
                         {"sway", "bob", "swing"});
        return true;
    }
    return false;
}

} // namespace tools::anim
