// Builder of skeleton descriptions in their package form (joint records with their child and
// sibling links from the parents, name hashes, a rig record with bind pose, inverse binds and
// variants) and of the sample's animation records: the walker's skeleton and its animation-set
// record with a walk cycle. Host code.
//
//   tools::anim::SkeletonDesc d;
//   d.joints = {{"Root", -1}, {"Hip", 0, {0, 1, 0}}};
//   std::vector<uint8_t> bytes = tools::anim::BuildSkeletonDescription(d);
#pragma once

#include "tools/anim_builder.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools::anim {

struct SkeletonJoint {
    std::string name;
    int16_t parent = -1;
    std::array<float, 3> translation{};
    int16_t flags = 0;
};

struct SkeletonVariant {
    std::string name;
    std::vector<bool> visible; // one a variant joint
};

struct SkeletonDesc {
    std::vector<SkeletonJoint> joints;
    int16_t rootJoint = 0;
    uint32_t flags = 0;
    bool rig = true;
    bool inverseBinds =
        false; // each joint's: the inverse of its bind place in the model (the root offset aside)
    std::array<float, 3> rootOffset{}; // a translation
    std::vector<uint16_t> variantJoints;
    std::vector<SkeletonVariant> variants;
};

/// The description bytes (16-byte aligned parts, as anmSkeletonData_Check reads them).
std::vector<uint8_t> BuildSkeletonDescription(const SkeletonDesc& d);

/// The walker's skeleton: a top joint, then pelvis, spine, head, both legs (thigh, shin, foot)
/// and a carried prop, with its inverse binds (the bind pose is where a skinned body is made).
SkeletonDesc WalkerSkeleton();
/// The walker's animation-set record (a 16-byte head, then the set): one matrix array over the
/// walker hierarchy and a looping walk cycle ("walk"), its three float channels named "sway",
/// "bob" and "swing", or by the names given (and following the curves given in place of the
/// walk's).
std::vector<uint8_t> WalkerSetRecord();
std::vector<uint8_t> WalkerSetRecord(std::vector<std::string> floatNames,
                                     const std::vector<Curve>& floats = {});
/// A top joint and a chain of `joints` below it, and the set record of one matrix array over
/// the builder's chain hierarchy with a looping sine clip (the server benchmark's clients).
SkeletonDesc ChainSkeleton(uint32_t joints);
std::vector<uint8_t> ChainSetRecord(uint32_t joints);
/// A template record's skeleton part: u32 bytes, u32 0, the description.
std::vector<uint8_t> TemplateSkeletonPart(const SkeletonDesc& d);

/// The sample records by name ("walkerSkeleton": a template's skeleton part, "axeSkeleton": a
/// held weapon's (a top joint and its body's "PhysicsObject"), "walkerSet": the
/// set record, "walkerDefaultSet" and "walkerMarkerSet": the same with its clip named "Default", or
/// twice as "target_ON" and "target_OFF"); false for an unknown name.
bool SampleAnimationRecord(const std::string& name, std::vector<uint8_t>* out);

} // namespace tools::anim
