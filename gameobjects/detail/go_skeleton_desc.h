// The skeleton part of an object description, built from a skeleton record: the flag word,
// an optional point, the ids, the joints' name hashes and records, and the pose block with its
// index table. Main thread.
//
//   goSkeletonDesc desc;
//   goSkeletonDesc_Build(&desc, record, nullptr);
//   ...
//   goSkeletonDesc_Destroy(&desc);
#pragma once

#include <cstdint>
#include <vector>

/// Set in every built description's flag word beside the record's flag byte.
constexpr uint32_t kGoSkeletonDescBuilt = 0x1;
constexpr uint32_t kGoSkeletonDescOwnsArrays = 0x10000000;
/// The longest joint name that is kept whole.
constexpr uint32_t kGoSkeletonJointNameMax = 56;
/// Floats of one joint's transform in the pose block (three axes and a translation).
constexpr uint32_t kGoSkeletonPoseFloats = 12;

struct goSkeletonJointRecord {
    const char* name = nullptr; // may be null: hashes as empty
    int16_t parent = -1;
    int16_t flags = 0;
};

struct goSkeletonRecord {
    uint8_t flags = 0;
    const uint64_t* ids = nullptr;
    uint32_t idCount = 0;
    const goSkeletonJointRecord* joints = nullptr;
    uint32_t jointCount = 0;
    uint32_t poseJointCount = 0; // joints with a transform in the pose block
    const float* pose = nullptr; // poseJointCount x 12 floats; null: identity
    const uint16_t* indices = nullptr;
    uint32_t indexCount = 0;
};

struct goSkeletonDescJoint {
    char name[kGoSkeletonJointNameMax + 1] = {};
    int16_t parent = -1;
    int16_t flags = 0;
};

struct goSkeletonDesc {
    uint32_t flags = 0;
    bool hasPoint = false;
    float point[3] = {};
    std::vector<uint64_t> ids;
    std::vector<uint64_t> nameHashes; // case-insensitive, of the kept names
    std::vector<goSkeletonDescJoint> joints;
    std::vector<float> pose;
    std::vector<uint16_t> indices;
};

/// Builds `out` from `record` (replacing what it held); `point` may be null. A joint name
/// longer than 56 characters is cut there (logged). False for a null out or record, or a record
/// that counts ids, joints or indices without holding them (out is left as it was).
bool goSkeletonDesc_Build(goSkeletonDesc* out, const goSkeletonRecord* record, const float* point);
/// Frees the arrays and the id list; the description is empty afterwards.
void goSkeletonDesc_Destroy(goSkeletonDesc* desc);
