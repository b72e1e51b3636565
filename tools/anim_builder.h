// Builders of animation data for tests and the sample set: a command assembler with labels
// (operand layouts as the runtime's operation table has them), hierarchies with their parenting
// programs, and clips in all three key schemes sampled from analytic curves (sines, a walk cycle
// with foot phases, root motion). Curves are evaluated in double, so tests compare what the
// runtime decodes with the curve itself. Host code, one thread per builder.
//
//   tools::anim::HierarchyDesc skeleton = tools::anim::WalkerHierarchy(0x5A17);
//   tools::anim::ClipDesc walk = tools::anim::WalkCycleClip(skeleton, 2 /*scheme*/);
//   std::vector<uint8_t> h = tools::anim::BuildHierarchy(skeleton);
//   std::vector<uint8_t> c = tools::anim::BuildClip(skeleton, walk);
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools::anim {

/// Growing little-endian bytes with alignment and patching.
class Blob {
public:
    uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
    void Align(uint32_t alignment);
    uint32_t Put8(uint8_t v);
    uint32_t Put16(uint16_t v);
    uint32_t Put32(uint32_t v);
    uint32_t PutF32(float v);
    uint32_t PutBytes(const void* data, uint32_t n);
    uint32_t PutZeros(uint32_t n);
    void Patch16(uint32_t at, uint16_t v);
    void Patch32(uint32_t at, uint32_t v);
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

/// MSB-first bit packing (keys, masks).
class BitWriter {
public:
    void Put(uint64_t value, uint32_t bits);
    /// Pads to a whole byte.
    std::vector<uint8_t> Finish();
    uint64_t BitCount() const { return bitCount_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t bitCount_ = 0;
};

// The command assembler

struct Label {
    uint32_t id;
};

/// One or two operand words: a literal, a 16-bit or 32-bit location, a float.
struct Operand {
    enum Kind : uint8_t { kWord, kL16, kL32, kL16Label, kL32Label, kFloat } kind;
    uint32_t value; // literal, location word, label id or float bits
};
Operand Word(uint16_t w);
/// A location against base 0-3 at a byte offset (a multiple of 4).
Operand L16(uint32_t base, uint32_t offset);
Operand L32(uint32_t base, uint32_t offset);
/// A location of a table placed after the block's commands (base 0).
Operand L16(Label table);
Operand L32(Label table);
Operand Float(float f);

class CommandAssembler {
public:
    Label NewLabel();
    /// Any command, custom opcodes included.
    void Emit(uint8_t op, const std::vector<Operand>& operands);
    /// Opcode 0.
    void End();
    /// A table after the commands, aligned from the block's start.
    void Table(Label label, const void* data, uint32_t bytes, uint32_t alignment = 16);
    void Table16(Label label, const std::vector<uint16_t>& words, uint32_t alignment = 16);
    /// The block (commands, end, tables) with every label resolved; empty with `error` set when
    /// a label is unbound or a location does not fit its word. Start the block 16-byte aligned.
    std::vector<uint8_t> Finish(std::string* error) const;

private:
    struct Command {
        uint8_t op;
        std::vector<Operand> operands;
    };
    struct Table_ {
        uint32_t label;
        std::vector<uint8_t> bytes;
        uint32_t alignment;
    };
    std::vector<Command> commands_;
    std::vector<Table_> tables_;
    uint32_t labels_ = 0;
};

// Curves (evaluated in double at a phase or a time in frames)

struct Curve {
    enum Kind : uint8_t { kConstant, kSine, kWalkLeg, kRootMotion, kStep } kind = kConstant;
    std::array<double, 4> base{};     // the constant, or the value at rest
    std::array<double, 3> axis{};     // sine, step: the offset direction or rotation axis
    double amplitude = 0;             // sine: radians (rotation) or units; walk: swing angle; step: the rise
    double cycles = 1;                // full cycles over the clip
    double phase = 0;                 // in cycles; walk legs differ by 0.5; step: where it rises
    double lift = 0;                  // walk: foot lift (translation y)
    std::array<double, 3> velocity{}; // root motion: units per frame
};
/// Rotation quaternion (x, y, z, w) of a rotation curve at frame f of n frames.
std::array<double, 4> EvaluateRotation(const Curve& c, double frame, double frames);
/// Translation, scale or float (x only) value of a curve at frame f of n frames.
std::array<double, 4> EvaluateVector(const Curve& c, double frame, double frames);

// Hierarchies

struct JointDesc {
    int32_t parent = -1; // an earlier joint of the same segment, or -1
    std::array<float, 3> translation{};
    bool animated = true; // animated joints come first in each segment
};
struct SegmentDesc {
    std::vector<JointDesc> joints;
    uint32_t floatCount = 0;
    uint32_t scalarCount = 0;
};
struct HierarchyDesc {
    uint32_t id = 0;
    std::vector<SegmentDesc> segments;
    uint16_t userBufferBytes = 0;
    bool copyOutFloats = false; // the segments' copy-out lists write their float channels to the output
};
/// Batches of a segment: its animated joints and floats cut into runs of at most 128.
struct BatchLayout {
    uint32_t segment, firstJoint, jointCount, firstFloat, floatCount;
};
std::vector<BatchLayout> Batches(const HierarchyDesc& h);
std::vector<uint8_t> BuildHierarchy(const HierarchyDesc& h);

// Clips

struct ChannelCurves {
    Curve rotation, translation, scale;
};
struct ClipDesc {
    uint32_t scheme = 0; // 0 uniform, 1 shared sparse keys, 2 key blocks
    uint32_t frames = 31;
    bool looping = true;
    uint32_t keyStep = 3;              // schemes 1, 2: key every keyStep frames (and the last frame)
    uint32_t blockFrames = 16;         // scheme 2: frames per key block (at most 33)
    std::vector<ChannelCurves> joints; // per animated joint over all segments in order
    std::vector<Curve> floats;         // per float channel over all segments in order
};

// Key encodings the builder writes (bits, most significant first).
constexpr uint32_t kRotationFieldBits = 15;                       // each of the three stored components
constexpr uint32_t kRotationKeyBits = 3 * kRotationFieldBits + 2; // and the index of the largest
constexpr uint32_t kVectorKeyBits = 48;                           // three half floats, z first
constexpr uint32_t kFloatKeyBits = 32;

/// The frames that carry keys for the scheme (all frames for scheme 0).
std::vector<uint32_t> KeyFrames(const ClipDesc& c);
std::vector<uint8_t> BuildClip(const HierarchyDesc& h, const ClipDesc& c);

// Quantisation, shared with tests that decode keys.
uint16_t FloatToHalf(float f);
float HalfToFloat(uint16_t h);
/// The 47-bit smallest-three key of a quaternion.
uint64_t EncodeRotation(const std::array<double, 4>& q);
std::array<double, 4> DecodeRotation(uint64_t key);

// Sample fixtures
/// A small biped: pelvis, spine, head, two legs with feet; two float channels; two segments.
HierarchyDesc WalkerHierarchy(uint32_t id);
/// A walk cycle over the walker: leg swings half a cycle apart, foot lift, root motion, sines.
ClipDesc WalkCycleClip(const HierarchyDesc& h, uint32_t scheme);
/// A chain of `joints` joints in one segment, each turning by a sine; `floats` sine channels.
HierarchyDesc ChainHierarchy(uint32_t id, uint32_t joints, uint32_t floats);
ClipDesc SineClip(const HierarchyDesc& h, uint32_t scheme, uint32_t frames);

/// The sample description language of data/sample/anim: see tools/README.md. False with
/// `error` set on a bad line.
struct SampleFile {
    std::string name; // "<name>.hierarchy" or "<name>.clip"
    std::vector<uint8_t> bytes;
    int32_t hierarchy = -1; // a clip's hierarchy: its index in the set
};
struct SampleSet {
    std::vector<SampleFile> files;
};
bool BuildSampleSet(const std::string& text, SampleSet* out, std::string* error);

} // namespace tools::anim
