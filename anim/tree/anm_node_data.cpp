/*
 * Checks the data blocks of blend and controller nodes in a loaded set, picking each block's
 * layout from its 32-bit name hash. A case first proves that the fixed struct lies inside the set
 * and only then reads the counts and addresses in it. The second entry point lists where the
 * address fields sit in the same layouts, so that stored offsets can be turned into addresses
 * before the check compares them with the set's start. A new layout with an array needs a case in
 * both switches: one to relocate its address, one to bound it.
 */
#include "anim/tree/anm_node_data.h"

#include "core/text/string_hash.h"

#include <cstring>

namespace {

// The bounds of one set for the length of a single check. It owns nothing and only points at the
// caller's memory.
struct BlockCheck {
    const uint8_t* base;
    uint64_t size;
    const char** why;

    // Returns false in every case, so a test can be written as `test || c.Fail(...)` and the
    // reason is stored only when the test failed. The pointer itself is stored, so the text must
    // outlive the call, as a literal does.
    bool Fail(const char* reason) const {
        if (why != nullptr) *why = reason;
        return false;
    }
    // Comparing with `size - offset` avoids the sum `offset + bytes`, which could wrap. With size
    // 100, offset 96 and 8 bytes, 96 <= 100 holds but 8 <= 4 does not. The first test must stay
    // first, or the subtraction itself could wrap.
    bool Inside(uint64_t offset, uint64_t bytes) const { return offset <= size && bytes <= size - offset; }
    // `count` elements of `bytes` at an address inside the set; an empty array is never read.
    bool Array(uint64_t address, int64_t count, uint64_t bytes, uint64_t alignment) const {
        // Refused before the cast below, which would turn a negative count into a huge length.
        if (count < 0) return false;
        if (count == 0) return true;
        const uint64_t start = reinterpret_cast<uintptr_t>(base);
        // The lower bound comes before the subtraction, which would wrap for an address below the
        // set. The mask needs a power of two: alignment 8 gives 7, so an address such as 0x1004 is
        // refused.
        return address >= start && (address & (alignment - 1)) == 0 &&
               Inside(address - start, uint64_t(count) * bytes);
    }
    // Takes an offset from the set's start, unlike Array, which takes an address. Null stands for
    // both a block that is not on an 8-byte boundary and one that does not fit.
    template <class T> const T* Block(uint64_t block) const {
        if ((block & 7) != 0 || !Inside(block, sizeof(T))) return nullptr;
        return reinterpret_cast<const T*>(base + block);
    }
};

// These are case labels, so they must be compile-time constants, and two names with the same hash
// in one switch would not compile.
constexpr uint32_t kSelectionFloat = StringHash32NoCase("SelectionBlendNodeDataFloat");
constexpr uint32_t kSelectionInt = StringHash32NoCase("SelectionBlendNodeDataInt");
constexpr uint32_t kSelectionEnum = StringHash32NoCase("SelectionBlendNodeDataEnum");
constexpr uint32_t kDriven = StringHash32NoCase("DrivenBlendNodeData");
constexpr uint32_t kTwoDimensional = StringHash32NoCase("TwoDimensionalDrivenBlendNodeData");
constexpr uint32_t kDrivenChoice = StringHash32NoCase("DrivenChoiceNodeData");
constexpr uint32_t kRandom = StringHash32NoCase("RandomSelectNodeData");
constexpr uint32_t kMood = StringHash32NoCase("MoodSelectNodeData");
constexpr uint32_t kFeather = StringHash32NoCase("FeatherBlendNodeData");
constexpr uint32_t kAdditive = StringHash32NoCase("AdditiveBlendNodeData");
constexpr uint32_t kAmpFreq = StringHash32NoCase("AmpFreqDrivenBlendNodeData");
constexpr uint32_t kSteering = StringHash32NoCase("SteeringControllerNodeData");
constexpr uint32_t kCameraDelta = StringHash32NoCase("CameraDeltaControllerNodeData");
constexpr uint32_t kWarpOffset = StringHash32NoCase("MotionWarpingOffsetControllerNodeData");
constexpr uint32_t kWarpController = StringHash32NoCase("MotionWarpingControllerNodeData");
constexpr uint32_t kSpeedScaling = StringHash32NoCase("SpeedScalingDrivenBlendNodeData");
constexpr uint32_t kVersion = StringHash32NoCase("Version");

// The triangles name child positions: the positions array must hold the largest index named.
bool CheckTwoDimensional(const BlockCheck& c, const anmTwoDimensionalData& d) {
    // Must pass before the loop below reads the corners; 12 bytes are three 32-bit indices.
    if (!c.Array(d.triangles, d.triangleCount, 12, 4)) return c.Fail("2-D node triangles outside");
    if (!c.Array(d.limits, d.limitCount, 8, 4)) return c.Fail("2-D node limits outside");
    const int32_t* corners = anmNodeDataArray<int32_t>(d.triangles);
    // Ends as the largest index plus one. Corners 0, 2 and 5 ask for 6 positions, or 48 bytes.
    int64_t positions = 0;
    for (int64_t i = 0; i < int64_t(d.triangleCount) * 3; ++i) {
        if (corners[i] < 0) return c.Fail("2-D node triangle names a negative position");
        positions = corners[i] + 1 > positions ? corners[i] + 1 : positions;
    }
    if (!c.Array(d.positions, positions, 8, 4)) return c.Fail("2-D node positions outside");
    return true;
}

} // namespace

bool anmBlendNodeData_Check(const uint8_t* base, uint64_t size, uint32_t nameHash, uint64_t block,
                            const char** why) {
    const BlockCheck c{base, size, why};
    // The struct to test is deduced from the pointer a case declares. On failure that pointer is
    // null and must not be read.
    const auto check = [&]<class T>(const T*& out) {
        out = c.Block<T>(block);
        return out != nullptr;
    };
    switch (nameHash) {
    case kSelectionFloat: {
        const anmSelectionFloatData* d;
        if (!check(d)) return c.Fail("selection node data outside");
        return c.Array(d->thresholds, d->thresholdCount, 4, 4) || c.Fail("selection thresholds outside");
    }
    case kSelectionInt: {
        const anmSelectionIntData* d;
        if (!check(d)) return c.Fail("selection node data outside");
        return c.Array(d->values, d->valueCount, 4, 4) || c.Fail("selection values outside");
    }
    case kSelectionEnum: {
        const anmSelectionEnumData* d;
        if (!check(d)) return c.Fail("selection node data outside");
        return c.Array(d->values, d->valueCount, 4, 4) || c.Fail("selection values outside");
    }
    case kDriven: {
        const anmDrivenData* d;
        if (!check(d)) return c.Fail("driven node data outside");
        return c.Array(d->points, d->pointCount, 8, 4) || c.Fail("driven node curve outside");
    }
    case kTwoDimensional: {
        const anmTwoDimensionalData* d;
        if (!check(d)) return c.Fail("2-D node data outside");
        return CheckTwoDimensional(c, *d);
    }
    case kDrivenChoice: {
        const anmDrivenChoiceData* d;
        if (!check(d)) return c.Fail("driven choice data outside");
        return c.Array(d->records, d->recordCount, 16, 8) || c.Fail("driven choice records outside");
    }
    case kRandom: {
        const anmRandomSelectData* d;
        if (!check(d)) return c.Fail("random list data outside");
        return c.Array(d->weights, d->weightCount, 4, 4) || c.Fail("random list weights outside");
    }
    case kMood: {
        const anmMoodSelectData* d;
        if (!check(d)) return c.Fail("mood list data outside");
        return c.Array(d->items, d->itemCount, 16, 8) || c.Fail("mood list items outside");
    }
    case kFeather: {
        const anmFeatherData* d;
        if (!check(d)) return c.Fail("feather node data outside");
        // Joint and float items share one array, so their counts are added. Without this test -2
        // joints and 5 floats would pass as an array of 3.
        if (d->jointItemCount < 0) return c.Fail("feather node joint count negative");
        return c.Array(d->items, int64_t(d->jointItemCount) + d->floatItemCount, 8, 4) ||
               c.Fail("feather node channels outside");
    }
    case kAdditive: {
        const anmAdditiveData* d;
        return check(d) || c.Fail("additive node data outside");
    }
    case kAmpFreq: {
        const anmAmpFreqData* d;
        return check(d) || c.Fail("amplitude/frequency node data outside");
    }
    case kSteering: {
        const anmSteeringData* d;
        return check(d) || c.Fail("steering node data outside");
    }
    case kCameraDelta: {
        const anmCameraDeltaData* d;
        return check(d) || c.Fail("camera delta node data outside");
    }
    case kWarpOffset: {
        // Tested as a plain byte range, so this block needs no 8-byte alignment, unlike those read
        // through Block.
        return c.Inside(block, kAnmWarpOffsetDataBytes) || c.Fail("motion-warping offset node data outside");
    }
    case kWarpController: {
        // The two drivers' hashes.
        return c.Inside(block, 16) || c.Fail("motion-warping node data outside");
    }
    case kSpeedScaling: {
        const anmSpeedScalingData* d;
        return check(d) || c.Fail("speed scaling node data outside");
    }
    case kVersion:
        return c.Inside(block, 4) || c.Fail("version block outside");
    default:
        // A name without a case is accepted unread, so a set may carry other kinds of block.
        return true;
    }
}

// Needs only the name, not the block. Entries of `fields` past the returned count are left as they
// were.
int32_t anmBlendNodeData_AddressFields(uint32_t nameHash, uint32_t fields[3]) {
    static constexpr uint32_t kPhaseMarkers = StringHash32NoCase(kAnmPhaseMarkerBlock);
    const auto one = [&](uint32_t at) {
        fields[0] = at;
        return 1;
    };
    switch (nameHash) {
    case kSelectionFloat:
        return one(offsetof(anmSelectionFloatData, thresholds));
    case kSelectionInt:
        return one(offsetof(anmSelectionIntData, values));
    case kSelectionEnum:
        return one(offsetof(anmSelectionEnumData, values));
    case kDriven:
        return one(offsetof(anmDrivenData, points));
    case kTwoDimensional:
        // The one layout with several addresses; it fills `fields` completely, so a fourth would
        // need a larger array at the callers too.
        fields[0] = offsetof(anmTwoDimensionalData, positions);
        fields[1] = offsetof(anmTwoDimensionalData, triangles);
        fields[2] = offsetof(anmTwoDimensionalData, limits);
        return 3;
    case kDrivenChoice:
        return one(offsetof(anmDrivenChoiceData, records));
    case kRandom:
        return one(offsetof(anmRandomSelectData, weights));
    case kMood:
        return one(offsetof(anmMoodSelectData, items));
    case kFeather:
        return one(offsetof(anmFeatherData, items));
    case kPhaseMarkers:
        // This block has no struct here; its address is the first thing in it.
        return one(0);
    default:
        // Also the answer for checked layouts that hold no address, such as the additive and
        // steering blocks.
        return 0;
    }
}
