/*
 * Evaluates animation curves, packs their values into stored key forms, and turns a text list into
 * sample hierarchy and clip files. BuildSampleSet reads the text line by line, has one of the
 * sample makers fill a description, and passes it to BuildHierarchy or BuildClip. Those call back
 * into Batches for the split into batches, and BuildClip samples and encodes the curves through
 * the functions here. A clip's curve lists cover animated joints only, in hierarchy order, so the
 * sample makers and BuildClip must walk the segments alike. A clip line depends on a hierarchy
 * line before it.
 */
#include "tools/anim_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

namespace tools::anim {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt2 = 1.4142135623730951;

// phase is in cycles, not radians: phase 0.25 at frame 0 gives sin(pi / 2) = 1. frames is the
// number of intervals, so a whole number of cycles ends on the value it began with.
double Wave(const Curve& c, double frame, double frames) {
    const double t = frames > 0 ? frame / frames : 0;
    return std::sin(kTwoPi * (c.cycles * t + c.phase));
}

// Quaternion as x, y, z, w. The axis must have unit length for the result to have it.
std::array<double, 4> AxisAngle(const std::array<double, 3>& axis, double angle) {
    const double s = std::sin(angle / 2);
    return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle / 2)};
}

// Hamilton product with w last. Order matters: b is applied first, then a, so EvaluateRotation
// swings the joint within its rest orientation.
std::array<double, 4> Multiply(const std::array<double, 4>& a, const std::array<double, 4>& b) {
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
            a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
            a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

} // namespace

std::array<double, 4> EvaluateRotation(const Curve& c, double frame, double frames) {
    std::array<double, 4> rest = c.base;
    // An all-zero base means no rotation was given and becomes the identity; EncodeRotation would
    // otherwise divide by a zero length.
    if (rest[0] == 0 && rest[1] == 0 && rest[2] == 0 && rest[3] == 0) rest[3] = 1;
    switch (c.kind) {
    case Curve::kSine:
    case Curve::kWalkLeg:
        return Multiply(rest, AxisAngle(c.axis, c.amplitude * Wave(c, frame, frames)));
    default:
        return rest;
    }
}

std::array<double, 4> EvaluateVector(const Curve& c, double frame, double frames) {
    std::array<double, 4> v = c.base;
    switch (c.kind) {
    case Curve::kSine: {
        const double w = c.amplitude * Wave(c, frame, frames);
        for (int i = 0; i < 3; ++i) v[i] += c.axis[i] * w;
        break;
    }
    case Curve::kWalkLeg: // the foot lifts only in its swing half
        v[1] += c.lift * std::max(0.0, Wave(c, frame, frames));
        break;
    case Curve::kRootMotion:
        // Velocity is per frame, not per clip: -0.05 over 32 intervals travels -1.6, so the last
        // frame does not return to the first.
        for (int i = 0; i < 3; ++i) v[i] += c.velocity[i] * frame;
        break;
    case Curve::kStep:
        // phase is the fraction of the clip where the jump happens; 0.5 of 32 intervals switches
        // at frame 16 and holds from there.
        if (frame >= c.phase * frames)
            for (int i = 0; i < 3; ++i) v[i] += c.axis[i] * c.amplitude;
        break;
    default:
        break;
    }
    return v;
}

uint16_t FloatToHalf(float f) {
    const uint16_t sign = std::signbit(f) ? 0x8000 : 0;
    const double a = std::fabs(static_cast<double>(f));
    // The negated comparison also catches NaN, which is false in any comparison, so NaN is stored
    // as the largest half too.
    if (!(a < 65504.0)) return sign | 0x7BFF; // the largest half: no infinities are stored
    if (a < std::ldexp(1.0, -14)) {           // subnormal: whole steps of 2^-24
        // Rounding up to 1024 is fine here: 0x0400 is the bit pattern of the smallest normal half.
        return sign | static_cast<uint16_t>(std::nearbyint(a * std::ldexp(1.0, 24)));
    }
    // For 1.5 frexp gives 0.75 and exponent 1, so m = 1.5, e = 0 and n = 512, stored as 15 << 10 |
    // 512 = 0x3E00.
    int exponent;
    const double m = std::frexp(a, &exponent) * 2; // a = m · 2^(exponent - 1), m in [1, 2)
    int e = exponent - 1;
    double n = std::nearbyint((m - 1) * 1024);
    // Rounding can carry out of the ten fraction bits: 1.9999 rounds to n = 1024 and becomes 2.0,
    // 0x4000.
    if (n == 1024) {
        n = 0;
        e += 1;
    }
    if (e > 15) return sign | 0x7BFF;
    return sign | static_cast<uint16_t>((e + 15) << 10 | static_cast<uint16_t>(n));
}

// Exponent 31 is read as an ordinary number rather than infinity or NaN, as FloatToHalf never
// produces it. 0x3E00 gives 1536 * 2^-10 = 1.5.
float HalfToFloat(uint16_t h) {
    const double sign = (h & 0x8000) ? -1.0 : 1.0;
    const int e = (h >> 10) & 31;
    const int m = h & 1023;
    if (e == 0) return static_cast<float>(sign * std::ldexp(m, -24));
    return static_cast<float>(sign * std::ldexp(1024 + m, e - 25));
}

// Stores three components and the lane of the largest, which the decoder recomputes from unit
// length. The input need not be normalized but must not be zero. For the identity k is 3 and the
// three fields each hold half of their range.
uint64_t EncodeRotation(const std::array<double, 4>& input) {
    std::array<double, 4> q = input;
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& v : q) v /= n;
    uint32_t k = 0;
    for (uint32_t i = 1; i < 4; ++i) {
        if (std::fabs(q[i]) > std::fabs(q[k])) k = i;
    }
    // q and -q are the same rotation, so flipping the sign costs nothing and lets the decoder take
    // the positive root.
    if (q[k] < 0) {
        for (double& v : q) v = -v;
    }
    std::swap(q[k], q[3]); // the decoder swaps lanes k and 3 back
    // The components left are within 1/sqrt2 either way, so the fields span sqrt2 in all. Exactly
    // +1/sqrt2 rounds to one past the largest field value, which is why the result is clamped
    // below.
    const double step = kSqrt2 / (1u << kRotationFieldBits);
    uint64_t key = 0;
    for (int i = 0; i < 3; ++i) {
        const double r = std::nearbyint((q[i] + 1 / kSqrt2) / step);
        const uint64_t field =
            static_cast<uint64_t>(std::clamp(r, 0.0, double((1u << kRotationFieldBits) - 1)));
        key = key << kRotationFieldBits | field;
    }
    return key << 2 | k;
}

std::array<double, 4> DecodeRotation(uint64_t key) {
    const uint32_t k = key & 3;
    std::array<double, 4> q{};
    const double step = kSqrt2 / (1u << kRotationFieldBits);
    for (int i = 0; i < 3; ++i) {
        const uint64_t field = (key >> (2 + kRotationFieldBits * (2 - i))) & ((1u << kRotationFieldBits) - 1);
        q[i] = field * step - 1 / kSqrt2;
    }
    // Rounding in the fields can push the sum of squares slightly above 1; max keeps the root from
    // becoming NaN.
    q[3] = std::sqrt(std::max(0.0, 1 - (q[0] * q[0] + q[1] * q[1] + q[2] * q[2])));
    std::swap(q[k], q[3]);
    return q;
}

// Cuts each segment into batches of at most 128 joints and 128 floats. Only the leading run of
// animated joints counts; the first fixed joint ends it. firstJoint and firstFloat are relative to
// the segment.
std::vector<BatchLayout> Batches(const HierarchyDesc& h) {
    std::vector<BatchLayout> out;
    for (uint32_t s = 0; s < h.segments.size(); ++s) {
        const SegmentDesc& seg = h.segments[s];
        uint32_t animated = 0;
        while (animated < seg.joints.size() && seg.joints[animated].animated) ++animated;
        const uint32_t floats = seg.floatCount;
        // Joints and floats advance side by side, and the shorter list runs out with zero counts:
        // 200 joints and 300 floats give batches of 128 + 128, 72 + 128 and 0 + 44. A segment with
        // neither gives no batch.
        for (uint32_t j = 0, f = 0; j < animated || f < floats;) {
            const uint32_t jn = std::min<uint32_t>(128, animated - j),
                           fn = std::min<uint32_t>(128, floats - f);
            out.push_back({s, j, jn, f, fn});
            j += jn;
            f += fn;
        }
    }
    return out;
}

HierarchyDesc WalkerHierarchy(uint32_t id) {
    HierarchyDesc h;
    h.id = id;
    SegmentDesc body;
    // pelvis, spine, head, then each leg: thigh, shin, foot. It faces -z, as creatures do, so its
    // left is -x and its toes are at -z.
    body.joints = {{-1, {0, 1.0f, 0}},      {0, {0, 0.25f, 0}},  {1, {0, 0.5f, 0}},
                   {0, {-0.1f, -0.05f, 0}}, {3, {0, -0.45f, 0}}, {4, {0, -0.45f, -0.05f}},
                   {0, {0.1f, -0.05f, 0}},  {6, {0, -0.45f, 0}}, {7, {0, -0.45f, -0.05f}}};
    body.floatCount = 2;
    SegmentDesc prop; // a carried prop: an animated handle and a fixed tip
    // Parent indices are local to the segment, so the handle's -1 does not refer to the body. The
    // fixed tip has to stay behind the handle for Batches.
    prop.joints = {{-1, {0, 0, 0}, true}, {0, {0, 0.3f, 0}, false}};
    prop.floatCount = 1;
    h.segments = {body, prop};
    h.userBufferBytes = 16;
    return h;
}

namespace {

Curve Sine(std::array<double, 3> axis, double amplitude, double cycles, double phase) {
    Curve c;
    c.kind = Curve::kSine;
    c.axis = axis;
    c.amplitude = amplitude;
    c.cycles = cycles;
    c.phase = phase;
    return c;
}

// Puts the joint's own translation in base. Callers add motion by changing kind afterwards, so it
// is laid over that position.
Curve Rest(const std::array<float, 3>& t) {
    Curve c;
    c.base = {t[0], t[1], t[2], 0};
    return c;
}

} // namespace

ClipDesc WalkCycleClip(const HierarchyDesc& h, uint32_t scheme) {
    ClipDesc c;
    c.scheme = scheme;
    c.frames = 33;
    // 32 is a multiple of 4, so the last frame falls on a regular key.
    c.keyStep = 4;
    for (const SegmentDesc& s : h.segments) {
        for (const JointDesc& j : s.joints) {
            if (!j.animated) continue;
            ChannelCurves ch;
            ch.translation = Rest(j.translation);
            c.joints.push_back(ch);
        }
    }
    // The leg loop reaches index 5 + 3 = 8, so it needs nine curves; a smaller hierarchy keeps its
    // rest translations.
    if (c.joints.size() >= 9) {
        // Pelvis: root motion forward (-z) and a sway; spine: a twice-per-cycle bob; the spine and
        // legs swing about -x.
        c.joints[0].translation.kind = Curve::kRootMotion;
        c.joints[0].translation.velocity = {0, 0, -0.05};
        c.joints[0].rotation = Sine({0, 1, 0}, 0.1, 1, 0);
        c.joints[1].rotation = Sine({-1, 0, 0}, 0.05, 2, 0.25);
        for (int leg = 0; leg < 2; ++leg) {
            const double phase = 0.5 * leg; // the legs swing half a cycle apart
            Curve thigh = Sine({-1, 0, 0}, 0.5, 1, phase);
            thigh.kind = Curve::kWalkLeg;
            c.joints[3 + 3 * leg].rotation = thigh;
            c.joints[4 + 3 * leg].rotation = Sine({-1, 0, 0}, 0.3, 1, phase + 0.25);
            Curve foot = c.joints[5 + 3 * leg].translation;
            foot.kind = Curve::kWalkLeg;
            foot.lift = 0.1;
            foot.phase = phase;
            c.joints[5 + 3 * leg].translation = foot;
        }
    }
    // One curve for each float of the walker: two for the body, then one for the prop.
    c.floats = {Sine({1, 0, 0}, 1.0, 1, 0), Sine({1, 0, 0}, 0.5, 2, 0.1), Sine({1, 0, 0}, 2.0, 1, 0.3)};
    return c;
}

HierarchyDesc ChainHierarchy(uint32_t id, uint32_t joints, uint32_t floats) {
    HierarchyDesc h;
    h.id = id;
    SegmentDesc s;
    // Joint 0 gets parent -1, each later joint the one before it.
    for (uint32_t j = 0; j < joints; ++j) s.joints.push_back({static_cast<int32_t>(j) - 1, {0, 0.1f, 0}});
    s.floatCount = floats;
    h.segments = {s};
    return h;
}

ClipDesc SineClip(const HierarchyDesc& h, uint32_t scheme, uint32_t frames) {
    ClipDesc c;
    c.scheme = scheme;
    c.frames = frames;
    uint32_t n = 0;
    for (const SegmentDesc& s : h.segments) {
        for (const JointDesc& j : s.joints) {
            if (!j.animated) continue;
            ChannelCurves ch;
            // n runs on across segments, so neighbouring joints differ and a mixed-up channel
            // shows. For n = 8 the amplitude is 0.2 + 0.01 * 1 = 0.21 and the phase 0.4.
            ch.rotation = Sine({0, 0, 1}, 0.2 + 0.01 * (n % 7), 1, 0.05 * n);
            ch.translation = Rest(j.translation);
            ch.translation.kind = Curve::kSine;
            ch.translation.axis = {1, 0, 0};
            ch.translation.amplitude = 0.25;
            ch.translation.phase = 0.1 * n;
            c.joints.push_back(ch);
            ++n;
        }
        for (uint32_t f = 0; f < s.floatCount; ++f) c.floats.push_back(Sine({1, 0, 0}, 1.0 + f, 1, 0.07 * f));
    }
    return c;
}

// Stops at the first bad line with its number in error; files built before it stay in out.
// Defining a hierarchy name again replaces it for the clips that follow.
bool BuildSampleSet(const std::string& text, SampleSet* out, std::string* error) {
    std::map<std::string, HierarchyDesc> hierarchies;
    std::map<std::string, int32_t> fileOf;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string verb, name, kind;
        if (!(words >> verb)) continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (verb == "hierarchy") {
            uint32_t id = 0, joints = 0, floats = 0;
            // std::hex stays in force on the stream, so std::dec must be restored before the joint
            // and float counts are read.
            if (!(words >> name >> kind >> std::hex >> id >> std::dec)) {
                *error = where + "hierarchy <name> walker|chain <hex id> [joints floats]";
                return false;
            }
            if (kind == "walker") {
                hierarchies[name] = WalkerHierarchy(id);
            } else if (kind == "chain" && (words >> joints >> floats) && joints >= 1 && joints <= 1000 &&
                       floats <= 1000) {
                hierarchies[name] = ChainHierarchy(id, joints, floats);
            } else {
                *error = where + "unknown hierarchy kind or counts out of 1..1000";
                return false;
            }
            // Taken before push_back, so it is the index the new file is about to get. Clips store
            // it to refer to their hierarchy, whose own entry holds -1.
            fileOf[name] = static_cast<int32_t>(out->files.size());
            out->files.push_back({name + ".hierarchy", BuildHierarchy(hierarchies[name]), -1});
        } else if (verb == "clip") {
            std::string of;
            uint32_t scheme = 0, frames = 33;
            if (!(words >> name >> of >> kind >> scheme) || scheme > 2 || hierarchies.count(of) == 0) {
                *error = where + "clip <name> <hierarchy defined above> walk|sine <scheme 0-2> [frames]";
                return false;
            }
            // With nothing left on the line the read fails before touching frames, which stays 33.
            // A word that is not a number sets it to 0, and the range check rejects that.
            words >> frames;
            if (frames < 2 || frames > 4096) {
                *error = where + "frames must be 2..4096";
                return false;
            }
            ClipDesc c;
            if (kind == "walk") {
                // The walk clip brings its own 33 frames; a count on the line is range-checked but
                // not passed on.
                c = WalkCycleClip(hierarchies[of], scheme);
            } else if (kind == "sine") {
                c = SineClip(hierarchies[of], scheme, frames);
            } else {
                *error = where + "unknown clip kind " + kind;
                return false;
            }
            out->files.push_back({name + ".clip", BuildClip(hierarchies[of], c), fileOf[of]});
        } else {
            *error = where + "unknown verb " + verb;
            return false;
        }
    }
    return true;
}

} // namespace tools::anim
