/*
 * Samples one joint's transform or one float channel at each frame of a clip by walking the
 * command block of the batch that holds it. Fill commands are only remembered during the walk, and
 * an interpolation command that writes the wanted target searches back through them for the fill
 * that feeds it. That fill and the decodes chosen for its entries are then run frame by frame into
 * a key cache private to the call, and the two keys are blended into the output. Constant, curve
 * and Euler commands write the output directly. Begin has to succeed before a walk starts, since
 * it sets the batch, block and key-frame set that the rest reads. Joint sampling tracks finished
 * parts in marks, while float sampling returns at the first source it finds.
 */
#include "anim/runtime/track_sample.h"

#include "anim/runtime/clip_eval.h"
#include "anim/runtime/command_block.h"
#include "anim/runtime/curve.h"
#include "anim/runtime/decompress.h"
#include "anim/runtime/key_cache.h"
#include "core/math/quat.h"
#include "core/system/byte_order.h"

#include <cstring>

using namespace CorvelAnim;

namespace {

// A pair is the first key's 16 bytes followed by the second key's 16. Column A therefore starts at
// the cache base, column B 16 bytes later, and both advance by this stride.
constexpr uint32_t kPair = kKeyEntryPairBytes;
constexpr uint32_t kCacheBytes = kTrackCacheEntries * kPair;
// Fill commands remembered during the walk: a batch may fill rotations and translations by
// separate commands before it interpolates either.
constexpr uint32_t kRememberedFills = 8;

uint16_t WordAt(const uint16_t* command) {
    uint16_t w;
    std::memcpy(&w, command, sizeof(w));
    return w;
}
uint8_t OpAt(const uint16_t* command) {
    return CommandOpcode(WordAt(command));
}
// Operand indices start at 0, so n is the highest index read plus one: BaseBlockTable reads index
// 2 and needs 3, EntryOffset reads index 3 and needs 4.
bool HasOperands(const uint16_t* command, uint32_t n) {
    return CommandOperandCount(WordAt(command)) >= n;
}
// A table of the block (base 0); null for any other base.
const uint8_t* BaseBlockTable(const uint16_t* block, const uint16_t* command) {
    // The low two bits select the base and the rest is a byte offset from the start of the block:
    // 0x0124 gives byte 0x124, while 0x0126 has base 2 and yields null.
    const uint16_t location = Operand(command + 1, 2);
    if ((location & 3) != 0) return nullptr;
    return reinterpret_cast<const uint8_t*>(block) + (location & ~3u);
}
bool IsFloatFill(uint8_t op) {
    return op == kOpCopyUniformDataToKeyCacheFloats || op == kOpFindKeyAndFillKeyCacheFloats;
}
bool IsJointInterpolation(uint8_t op) {
    return op == kOpKeyCacheUniformLerp || op == kOpKeyCacheUniformSlerp || op == kOpKeyCacheNonUniformLerp ||
           op == kOpKeyCacheNonUniformSlerp;
}
bool IsInterpolation(uint8_t op) {
    // A range test on opcode values, so it depends on their numbering. Unlike IsJointInterpolation
    // it also takes in the non-uniform float interpolation.
    return op >= kOpKeyCacheUniformLerp && op <= kOpKeyCacheNonUniformLerpFloats;
}
// The count shares operand 0 with flag bits, hence the mask: 13 bits for float fills, 11 for other
// commands. With 0x8005 the count is 5, and the top bit is the one FillWidth tests.
uint32_t Count(const uint16_t* command) {
    return Operand(command + 1, 0) & (IsFloatFill(OpAt(command)) ? 0x1FFFu : 0x7FFu);
}
// A byte offset into the key cache as the block lays it out. The private cache starts at a fill's
// first entry instead, so users subtract the fill's offset.
uint32_t EntryOffset(const uint16_t* command) {
    return Operand(command + 1, 3);
}
// 32-byte entry pairs a decode command rewrites.
uint32_t DecodeExtent(const uint16_t* command) {
    const uint32_t n = Count(command);
    // The log pass works on rotations two at a time, so an odd count is rounded up: 3 gives (3 +
    // 1) / 2 * 2 = 4 pairs, while 4 stays 4. Bounds checks have to use this extent rather than the
    // plain count.
    return OpAt(command) == kOpPostDecompressQuatLog ? (n + 1) / 2 * 2 : n;
}
bool Covers(const uint16_t* command, uint32_t position) {
    const uint32_t e = EntryOffset(command);
    // The first test keeps the unsigned subtraction from wrapping. With e = 64 and an extent of 2,
    // position 96 gives 32 / 32 = 1 and is covered, while 128 gives 2 and is not.
    return position >= e && (position - e) / kPair < DecodeExtent(command);
}
// The width of fill channel i (the table holds one per channel or one for all).
uint32_t FillWidth(const uint16_t* block, const uint16_t* fill, uint32_t i) {
    const uint8_t* widths = BaseBlockTable(block, fill);
    // A missing table reads as width 0, which callers treat as a channel this fill does not
    // supply.
    if (widths == nullptr) return 0;
    return widths[(Operand(fill + 1, 0) & 0x8000) != 0 ? i : 0];
}
bool FitsCache(const uint16_t* fill) {
    const uint32_t n = Count(fill);
    // Float fills pack four channels into a pair, so 9 floats take (9 + 3) / 4 = 3 rows. The entry
    // offset plays no part, because a fill is written from the start of the private cache.
    const uint64_t rows = IsFloatFill(OpAt(fill)) ? (n + 3) / 4 : n;
    return rows * kPair <= kCacheBytes;
}

float DegreesToRadians() {
    // The reciprocal of 180 refined by one Newton step, as the Euler decoders have it.
    float r = 1.0f / 180.0f;
    // In float arithmetic this step may move the last bit of r, so folding the function into a
    // single constant could change the sampled rotations.
    r = r * (2.0f - 180.0f * r);
    return 3.14159265f * r;
}

// Calls visit(output location, curve) for every curve of an op 31 table until it returns true.
template <class F> void ForEachCurve(const uint8_t* table, uint32_t n, F visit) {
    // The keys of all n curves follow the records, packed in record order without an offset of
    // their own. A curve's keys are found only by adding up the counts before it: with counts 3
    // and 2, the second curve starts at key 3. The pointer therefore has to advance for curves the
    // visitor ignores too.
    const uint8_t* keys = table + kCurveRecordBytes * n;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* r = table + kCurveRecordBytes * i;
        const uint16_t keyCount = LoadLe16(r + 8);
        Curve curve;
        CorvelAnim_CurveInit(&curve, reinterpret_cast<const CurveKey*>(keys), keyCount,
                             static_cast<int8_t>(r[6]), static_cast<int8_t>(r[7]));
        keys += sizeof(CurveKey) * keyCount;
        if (visit(LoadLe16(r + 4), curve)) return;
    }
}

// Rotation orders of the stored Euler items as Quat_FromEuler's codes.
constexpr EulerOrder kEulerOrders[6] = {2, 5, 4, 1, 0, 3};

// One call's sampling state: the batch, the key search and the private key cache.
struct Walk {
    const Hierarchy* h;
    const Clip* clip;
    const uint16_t* block;
    const ClipBatch* batch;
    const uint8_t* set; // key-frame set of the scheme, or null
    uint32_t scheme;
    uint32_t frames;
    // Length of the clip in frames, used as the divisor that turns a frame number into a curve
    // phase. Zero is possible and handled where it is used.
    float duration;
    // Rebuilt by PrepareFrame for each frame and read by the fill that follows it.
    alignas(16) uint8_t header[kHeaderFactorArray + 16];
    alignas(16) uint8_t cache[kCacheBytes];
    // One factor per fill channel. Float fills hold four channels per cache entry, which is why
    // there are four times as many factors as entries.
    float factors[4 * kTrackCacheEntries];

    // The keys of frame f for a fill: the header's key data and factor; the uniform factor.
    float PrepareFrame(uint32_t f) {
        uint32_t k = 0, next = 0;
        float factor = 0.0f;
        const bool blocks = scheme == 2;
        // Under scheme 2 the search gets no batch. The uniform kinds pass it, and they share the
        // single factor returned here for all channels of the frame.
        const uint8_t* keys =
            CorvelAnim_FindKeyAt(float(f), clip, blocks ? nullptr : batch, set, &k, &next, &factor);
        // Cleared for each frame so that no field of the previous frame survives. What is stored
        // next is the key pointer itself, not a copy of the keys.
        std::memset(header, 0, sizeof(header));
        std::memcpy(header + kHeaderKeyData, &keys, sizeof(keys));
        StoreFloat(header + kHeaderFactor, factor);
        StoreFloat(header + kHeaderTime, float(f));
        return factor;
    }
    void Fill(const uint16_t* fill) {
        // PrepareFrame must have run for the same frame first, because the header carries the key
        // data and factor. Interpolation of the non-uniform kinds reads its per-channel factors
        // from the array passed last.
        CorvelAnim_FillKeyColumns(fill + 1, OpAt(fill), header, BaseBlockTable(block, fill), cache, cache + 16,
                                  kPair, factors);
    }
    // Whether the interpolation kind fits the clip's scheme and a fill was seen.
    bool Keyed(bool blocks) const {
        // Scheme 2 feeds only the non-uniform commands and schemes 0 and 1 only the uniform ones.
        // Scheme 0 is the one that needs no key-frame set, and Begin leaves it null there. A batch
        // with no key bytes is refused under all of them, so its interpolation commands are passed
        // over.
        if (blocks) return scheme == 2 && set != nullptr && batch->bytesPerKey != 0;
        return scheme != 2 && batch->bytesPerKey != 0 && (scheme == 0 || set != nullptr);
    }
};

// A joint being sampled: its batch-local index, its three target offsets and the marks.
struct JointWalk : Walk {
    // One element per frame, owned by the caller.
    JointParams* out;
    uint32_t g;
    // Parts of the target already written. Curves sets one bit per float, the other writers set a
    // whole component's mask, and commands test the marks before writing so that a finished part
    // is not overwritten. The walk ends once they equal kMarksComplete.
    uint32_t marks = 0;
    // Kept oldest first, an order the backward search in Interpolate relies on.
    const uint16_t* fills[kRememberedFills] = {};
    uint32_t fillCount = 0;

    // Byte offset of a component in the batch's output, at 48 bytes per joint: joint 2's rotation
    // lies at 48 * 2 + 16 = 112. Offsets stored in the block are compared against it.
    uint32_t Target(uint32_t component) const { return 48 * g + 16 * component; } // 0 s, 1 r, 2 t
    // True only when each bit of the mask is set, so a component with just some of its floats
    // marked still counts as open.
    bool Marked(uint32_t mask) const { return (marks & mask) == mask; }

    void Remember(const uint16_t* fill) {
        if (fillCount == kRememberedFills) {
            // A ninth fill pushes out the oldest: 1 to 8 become 2 to 8 and the new one goes last.
            // An entry fed only by the dropped fill can no longer be resolved.
            std::memmove(fills, fills + 1, sizeof(fills) - sizeof(fills[0]));
            --fillCount;
        }
        fills[fillCount++] = fill;
    }

    // Interpolation commands (one, or an op 15 with the op 16 after it): the entries writing
    // this joint's unmarked components, then the fills that feed them, frame by frame.
    void Interpolate(const uint16_t* const* commands, uint32_t n, bool blocks) {
        // Cache offsets of the entries that feed scale, rotation and translation. kNone means
        // there is nothing to do for that component, because these commands do not write it or it
        // is already marked.
        uint32_t position[3] = {kNone, kNone, kNone};
        for (uint32_t c = 0; c < n; ++c) {
            const uint16_t* command = commands[c];
            const uint8_t op = OpAt(command);
            const bool slerp = op == kOpKeyCacheUniformSlerp || op == kOpKeyCacheNonUniformSlerp;
            const uint8_t* offsets = BaseBlockTable(block, command);
            if (offsets == nullptr || !HasOperands(command, 4)) continue;
            for (uint32_t k = 0; k < Count(command); ++k) {
                const uint32_t at = LoadLe16(offsets + 2 * k);
                // Item k of the offset table says where the result goes, and pair k counted from
                // the command's entry offset is its source: with offset 64, item 3 reads from 3 *
                // 32 + 64 = 160.
                const uint32_t entry = k * kPair + EntryOffset(command);
                // Rotations are accepted from slerps alone, scale and translation from lerps
                // alone. If several items name the same target, the last one stands.
                if (slerp && at == Target(1) && !Marked(kMarkRotation)) position[1] = entry;
                if (!slerp && at == Target(0) && !Marked(kMarkScale)) position[0] = entry;
                if (!slerp && at == Target(2) && !Marked(kMarkTranslation)) position[2] = entry;
            }
        }
        static constexpr uint32_t kMarks[3] = {kMarkScale, kMarkRotation, kMarkTranslation};
        // Newest first, so that when two remembered fills supply the same entry the later one is
        // used.
        for (uint32_t i = fillCount; i-- > 0;) {
            if (position[0] == kNone && position[1] == kNone && position[2] == kNone) return;
            const uint16_t* fill = fills[i];
            // Only the fills of the clip's scheme feed it.
            if (OpAt(fill) != (blocks ? kOpFindKeyAndFillKeyCache : kOpCopyUniformDataToKeyCache) ||
                !FitsCache(fill))
                continue;
            uint32_t channels[3];
            TrackDecodes decodes{};
            // False means this fill supplies none of the entries still wanted, so an older one is
            // tried.
            if (!CorvelAnim_FindDecodeCommands(block, fill, position[0], position[1], position[2], channels,
                                               &decodes))
                continue;
            Run(fill, channels, decodes, blocks);
            for (uint32_t c = 0; c < 3; ++c) {
                if (channels[c] == kNone) continue;
                // Clearing the position along with setting the mark lets an older fill supply what
                // remains, as when rotations and translations come from separate fills.
                marks |= kMarks[c];
                position[c] = kNone;
            }
        }
    }

    // The order inside a frame is fixed: the header feeds the fill, the fill puts stored keys into
    // the cache, the decodes rewrite them in place, and only then can they be blended. The cache
    // is reused, so each frame has to start again from the fill.
    void Run(const uint16_t* fill, const uint32_t channels[3], const TrackDecodes& decodes, bool blocks) {
        for (uint32_t f = 0; f < frames; ++f) {
            const float uniform = PrepareFrame(f);
            Fill(fill);
            CorvelAnim_RunSelectedDecodes(block, NextCommand(fill), decodes, EntryOffset(fill), cache,
                                          cache + 16);
            for (uint32_t c = 0; c < 3; ++c) {
                if (channels[c] == kNone) continue;
                // Channel i sits at 32 * i because the private cache begins at the fill's first
                // entry. FitsCache and the channel's check against the fill count keep both this
                // address and the factor index within their arrays.
                const uint8_t* a = cache + kPair * channels[c];
                // Non-uniform tracks have a factor per channel, while uniform ones share the
                // frame's single factor.
                const float t = blocks ? factors[channels[c]] : uniform;
                const Vec4 va = Vec4_Load(reinterpret_cast<const float*>(a));
                const Vec4 vb = Vec4_Load(reinterpret_cast<const float*>(a + 16));
                float* dst = c == 0 ? out[f].scale : c == 1 ? out[f].rotation : out[f].translation;
                const Vec4 r =
                    c == 1 ? Quat_Slerp({va}, {vb}, Vec4_Splat(t)).v : Vec4_Lerp(va, vb, Vec4_Splat(t));
                _mm_storeu_ps(dst, r.m);
            }
        }
    }

    void Constants(const uint16_t* command) {
        const uint8_t op = OpAt(command);
        const uint8_t* table = BaseBlockTable(block, command);
        if (table == nullptr) return;
        const uint32_t n = Operand(command + 1, 0);
        // The 16-bit offsets are padded to a multiple of eight before the values begin: for n = 5
        // the table takes 8 slots, so the values start 16 bytes in.
        const uint8_t* values = table + 2 * ((n + 7) / 8 * 8);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t at = LoadLe16(table + 2 * i);
            float v[4] = {0, 0, 0, 0};
            if (op == kOpConstDecompress3VecUncompressed || op == kOpConstDecompress3VecFloat16) {
                // Both vector components may come from one table, so the loop goes on after a
                // match and leaves early only once both are marked.
                if (Marked(kMarkScale) && Marked(kMarkTranslation)) return;
                const bool scale = at == Target(0) && !Marked(kMarkScale);
                const bool translation = at == Target(2) && !Marked(kMarkTranslation);
                if (!scale && !translation) continue;
                if (op == kOpConstDecompress3VecUncompressed)
                    std::memcpy(v, values + 12 * i, 12); // w stays 0
                else
                    CorvelAnim_HalfTripleToVector(values + 6 * i, v);
                for (uint32_t f = 0; f < frames; ++f)
                    std::memcpy(scale ? out[f].scale : out[f].translation, v, 16);
                marks |= scale ? kMarkScale : kMarkTranslation;
            } else {
                if (at != Target(1) || Marked(kMarkRotation)) continue;
                if (op == kOpConstDecompressQuatUncompressed)
                    std::memcpy(v, values + 16 * i, 16);
                else
                    CorvelAnim_DecodeSmallestThree48(values + 6 * i, v);
                for (uint32_t f = 0; f < frames; ++f) std::memcpy(out[f].rotation, v, 16);
                marks |= kMarkRotation;
                // A joint has a single rotation, so the first match ends the scan.
                return;
            }
        }
    }

    void Curves(const uint16_t* command) {
        const uint8_t* table = BaseBlockTable(block, command);
        if (table == nullptr) return;
        // The visitor returns false on each path, so the whole table is scanned: every float of
        // the joint can have a curve of its own.
        ForEachCurve(table, Operand(command + 1, 0), [&](uint16_t output, const Curve& curve) {
            const uint32_t at = output & ~3u;
            // Joint outputs have their low two bits clear, whereas float channels carry 2 there
            // and are matched in CorvelAnim_EvaluateClipFloat. The range test keeps the curves
            // that fall in this joint's 48 bytes.
            if ((output & 3) != 0 || at < 48 * g || at >= 48 * g + 48) return false;
            // One bit per float of the joint: for joint 2, an output at 116 gives (116 - 96) / 4 =
            // 5, the second float of the rotation.
            const uint32_t bit = 1u << ((at - 48 * g) / 4);
            if ((marks & bit) != 0) return false;
            for (uint32_t f = 0; f < frames; ++f) {
                // Curves take a fraction of the clip as input: frame 5 of a duration of 20 gives
                // 0.25. A zero duration maps each frame to phase 0 instead of dividing by it.
                const float phase = duration > 0.0f ? float(f) / duration : 0.0f;
                // The block's offset within a joint is used directly as a byte offset into
                // JointParams, so scale, rotation and translation have to stay at bytes 0, 16 and
                // 32 of that struct.
                StoreFloat(reinterpret_cast<uint8_t*>(&out[f]) + (at - 48 * g),
                           CorvelAnim_EvaluateCurve(curve, phase));
            }
            marks |= bit;
            return false;
        });
    }

    void Euler(const uint16_t* command) {
        const uint8_t* items = BaseBlockTable(block, command);
        // The conversion replaces the angles in place, so the mark keeps a second command from
        // reading a finished quaternion as angles.
        if (items == nullptr || Marked(kMarkEuler)) return;
        const uint32_t n = Operand(command + 1, 0);
        // Items are padded to a multiple of four: for n = 5 they take 8 * 16 = 128 bytes, and the
        // constants follow. The offsets at bytes 4 and 6 of an item count from there.
        const uint8_t* constants = items + 16 * ((n + 3) / 4 * 4);
        const float toRadians = DegreesToRadians();
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* item = items + 16 * i;
            const uint16_t output = LoadLe16(item + 8);
            if ((output & 3) != 0 || (output & ~3u) != Target(1)) continue;
            const uint32_t o = LoadLe16(item);
            // Stored orders outside the table fall back to code 0.
            const EulerOrder order = o < 6 ? kEulerOrders[o] : 0;
            float p[4], q[4];
            std::memcpy(p, constants + LoadLe16(item + 4), 16);
            std::memcpy(q, constants + LoadLe16(item + 6), 16);
            for (uint32_t f = 0; f < frames; ++f) {
                // Holds three angles in degrees that earlier commands in the block have written,
                // so this command depends on coming after them.
                float* rot = out[f].rotation;
                const Quat e =
                    Quat_FromEuler(rot[0] * toRadians, rot[1] * toRadians, rot[2] * toRadians, order);
                float ev[4], t[4];
                _mm_storeu_ps(ev, e.v.m);
                // The result is p, then the converted rotation, then q, multiplied in that order.
                // The intermediate product goes to t, and rot is overwritten only after its angles
                // have been read.
                CorvelAnim_QuatMul(p, ev, t);
                CorvelAnim_QuatMul(t, q, rot);
            }
            marks |= kMarkEuler;
            return;
        }
    }
};

// The batch holding `index` in the hierarchy's batches (joints or floats); kNone when none.
uint32_t FindBatch(const Hierarchy* h, uint32_t index, bool floats, uint32_t* local) {
    for (uint32_t s = 0; s < CorvelAnim_HierarchySegmentCount(h); ++s) {
        const uint32_t base =
            floats ? CorvelAnim_HierarchyFirstFloat(h, s) : CorvelAnim_HierarchyFirstAnimatedJoint(h, s);
        const uint32_t first = CorvelAnim_HierarchySegmentFirstBatch(h, s);
        for (uint32_t b = first; b < first + CorvelAnim_HierarchySegmentBatchCount(h, s); ++b) {
            const HierarchyBatch* hb = CorvelAnim_HierarchyBatch(h, b);
            if (hb == nullptr) return kNone;
            // A batch counts its first joint or float from the start of its segment, while index
            // runs over the whole hierarchy. With base 10, first 4 and count 4 the batch covers 14
            // to 17, so index 16 is local 2.
            const uint32_t start = base + (floats ? hb->firstFloat : hb->firstJoint);
            const uint32_t count = floats ? hb->floatCount : hb->jointCount;
            // Testing the lower bound first keeps index - start from wrapping.
            if (index >= start && index - start < count) {
                *local = index - start;
                return b;
            }
        }
    }
    return kNone;
}

uint32_t Finish(uint32_t* status, uint32_t value) {
    // The status pointer is optional; the same value is returned either way.
    if (status != nullptr) *status = value;
    return value;
}

// Common checks and the walk's batch; a status other than 0 when the call must stop.
uint32_t Begin(Walk* w, const Hierarchy* h, const Clip* clip, uint32_t index, bool floats, uint32_t* local) {
    // On a status other than kStatusOk the batch, block, scheme and frame fields may still be
    // uninitialised, so the caller must not walk.
    w->h = h;
    w->clip = clip;
    const uint16_t flags = CorvelAnim_ClipFlags(clip);
    // A clip with all scheme bits set is reported as not present before any batch lookup.
    if ((flags & kClipSchemeMask) == kClipSchemeMask) return kStatusNotPresent;
    if (CorvelAnim_HierarchySegmentCount(h) == 0) return kStatusNotPresent;
    const uint32_t b = FindBatch(h, index, floats, local);
    // The batch number comes from the hierarchy but indexes the clip, so it is checked against the
    // clip's own count as well.
    if (b == kNone || b >= CorvelAnim_ClipBatchCount(clip)) return kStatusNotPresent;
    w->batch = CorvelAnim_ClipBatch(clip, b);
    w->block = CorvelAnim_ClipBatchBlock(clip, b);
    w->scheme = CorvelAnim_ClipScheme(clip);
    // Scheme 2 keeps a key-frame set per batch, scheme 1 shares one across the clip, and scheme 0
    // has none. Keyed tests for exactly this.
    w->set = w->scheme == 2   ? CorvelAnim_ClipBatchKeyFrameSet(clip, b)
             : w->scheme == 1 ? CorvelAnim_ClipSharedKeyFrameSet(clip)
                              : nullptr;
    w->frames = CorvelAnim_ClipFrameCount(clip);
    w->duration = CorvelAnim_ClipDurationFrames(clip);
    return kStatusOk;
}

bool Mismatched(const Hierarchy* h, const Clip* clip) {
    // Joint and batch numbers found in the hierarchy are used to index the clip, which makes sense
    // only if the clip was built for that hierarchy.
    return CorvelAnim_HierarchyId(h) != CorvelAnim_ClipHierarchyId(clip);
}

} // namespace

// Maps each wanted cache entry to a channel of the fill, then picks the decode commands that
// rewrite those entries. Entries the fill does not supply get channel kNone, and false means it
// supplies none. The scan starts right after the fill and stops at the first interpolation or the
// end of the block.
bool CorvelAnim_FindDecodeCommands(const uint16_t* block, const uint16_t* fill, uint32_t scaleEntry,
                                   uint32_t rotationEntry, uint32_t translationEntry, uint32_t channels[3],
                                   TrackDecodes* decodes) {
    *decodes = {};
    const uint32_t entries[3] = {scaleEntry, rotationEntry, translationEntry};
    const uint32_t base = EntryOffset(fill), n = Count(fill);
    bool any = false;
    for (uint32_t c = 0; c < 3; ++c) {
        channels[c] = kNone;
        const uint32_t e = entries[c];
        if (e == kNone || e < base || (e - base) % kPair != 0) continue;
        // Entry offsets are turned into channel numbers relative to the fill: with base 64, entry
        // 128 gives channel 2.
        const uint32_t i = (e - base) / kPair;
        if (i >= n || FillWidth(block, fill, i) == 0) continue;
        channels[c] = i;
        any = true;
    }
    if (!any) return false;
    for (const uint16_t* command = NextCommand(fill);; command = NextCommand(command)) {
        const uint8_t op = OpAt(command);
        if (op == kOpEnd || IsInterpolation(op)) break;
        if (op < kOpDecompress3VecFloat16 || op > kOpPostDecompressQuatLogPca || !HasOperands(command, 4))
            continue;
        if (op == kOpDecompress3VecFloat16 || op == kOpDecompress3VecRange) {
            // The first covering command is kept in each role, and a single command may serve both
            // scale and translation when its extent spans the two entries.
            if (channels[0] != kNone && decodes->scale == nullptr && Covers(command, scaleEntry))
                decodes->scale = command;
            if (channels[2] != kNone && decodes->translation == nullptr && Covers(command, translationEntry))
                decodes->translation = command;
        } else if (channels[1] != kNone && Covers(command, rotationEntry)) {
            // A rotation can need two steps, the smallest-three decode and a post pass, so they
            // are held separately.
            if (op == kOpDecompressQuatSmallestThree && decodes->rotation == nullptr)
                decodes->rotation = command;
            if (op != kOpDecompressQuatSmallestThree && decodes->rotationPost == nullptr)
                decodes->rotationPost = command;
        }
    }
    return true;
}

// Runs the chosen commands in block order by scanning the block again rather than by role. That
// keeps a rotation's two steps in the block's sequence, and a command chosen for both scale and
// translation runs once. The decodes work in place, so a second run would take decoded values as
// input.
void CorvelAnim_RunSelectedDecodes(const uint16_t* block, const uint16_t* first, const TrackDecodes& selected,
                                   uint32_t entryBase, uint8_t* columnA, uint8_t* columnB) {
    for (const uint16_t* command = first;; command = NextCommand(command)) {
        const uint8_t op = OpAt(command);
        if (op == kOpEnd || IsJointInterpolation(op)) return;
        const bool chosen = (command == selected.scale || command == selected.translation) ||
                            (op == kOpDecompressQuatSmallestThree && command == selected.rotation) ||
                            ((op == kOpPostDecompressQuatLog || op == kOpPostDecompressQuatLogPca) &&
                             command == selected.rotationPost);
        if (!chosen) continue;
        const uint32_t e = EntryOffset(command);
        // Offsets are rebased to the fill's first entry, and the command's whole extent must fit,
        // not just the wanted entry: with base 64, offset 128 and extent 4, it needs 64 + 4 * 32 =
        // 192 bytes. The 64-bit sum cannot wrap.
        if (e < entryBase || uint64_t(e - entryBase) + uint64_t(DecodeExtent(command)) * kPair > kCacheBytes)
            continue;
        // The half-float decode is the one kind that needs no table, so null is an error only for
        // the others.
        const uint8_t* table = op == kOpDecompress3VecFloat16 ? nullptr : BaseBlockTable(block, command);
        if (op != kOpDecompress3VecFloat16 && table == nullptr) continue;
        CorvelAnim_DecodeKeyColumns(command + 1, op, table, columnA + (e - entryBase),
                                    columnB + (e - entryBase), kPair);
    }
}

// Writes one JointParams per frame, so output needs room for the clip's frame count. If parts stay
// unfilled and the clip has no defaults flag, the status is kStatusNotPresent, yet the parts that
// were found are already in output.
uint32_t CorvelAnim_EvaluateClip(uint32_t* status, const Hierarchy* h, const Clip* clip, uint32_t joint,
                                 JointParams* output) {
    if (h == nullptr || clip == nullptr || output == nullptr || Mismatched(h, clip) ||
        joint >= CorvelAnim_HierarchyAnimatedJointCount(h))
        return Finish(status, kStatusBadArgument);
    const uint32_t frames = CorvelAnim_ClipFrameCount(clip);
    // Done before Begin, so when Begin stops the call the caller gets zeros rather than stale
    // data.
    std::memset(static_cast<void*>(output), 0, sizeof(JointParams) * size_t(frames));
    JointWalk w;
    w.out = output;
    const uint32_t begun = Begin(&w, h, clip, joint, false, &w.g);
    if (begun != kStatusOk) return Finish(status, begun);
    const bool defaults = (CorvelAnim_ClipFlags(clip) & kClipFlagFromDefaults) != 0;
    if (defaults) {
        const JointParams* d = CorvelAnim_HierarchyDefaultJointParams(h);
        if (d != nullptr) {
            // Defaults go in first and commands overwrite them, so an unfilled part keeps its
            // default. The table is indexed by the hierarchy-wide joint, not by the batch-local
            // index.
            for (uint32_t f = 0; f < frames; ++f) output[f] = d[joint];
        }
    }
    for (const uint16_t* command = w.block; w.marks != kMarksComplete; command = NextCommand(command)) {
        const uint8_t op = OpAt(command);
        if (op == kOpEnd) break;
        switch (op) {
        case kOpCopyUniformDataToKeyCache:
        case kOpFindKeyAndFillKeyCache:
            // Nothing is evaluated here; a fill costs work only if an interpolation of this joint
            // later needs it.
            if (HasOperands(command, 5)) w.Remember(command);
            break;
        case kOpKeyCacheUniformLerp:
        case kOpKeyCacheUniformSlerp:
        case kOpKeyCacheNonUniformLerp:
        case kOpKeyCacheNonUniformSlerp: {
            const bool blocks = op >= kOpKeyCacheNonUniformLerp;
            const uint16_t* pair[2] = {command, nullptr};
            uint32_t n = 1;
            const uint16_t* next = NextCommand(command);
            // The slerp's opcode is one above that of the lerp of the same kind. Handling the two
            // together lets one run of a shared fill serve scale, rotation and translation,
            // instead of repeating the key search and fill for the slerp.
            if ((op == kOpKeyCacheUniformLerp || op == kOpKeyCacheNonUniformLerp) && OpAt(next) == op + 1) {
                pair[n++] = next;
                command = next; // taken together: the slerp is not walked again
            }
            if (w.Keyed(blocks)) w.Interpolate(pair, n, blocks);
            break;
        }
        case kOpConstDecompress3VecUncompressed:
        case kOpConstDecompress3VecFloat16:
        case kOpConstDecompressQuatUncompressed:
        case kOpConstDecompressQuat48SmallestThree:
            if (HasOperands(command, 3)) w.Constants(command);
            break;
        case kOpDecompressSpline:
            if (HasOperands(command, 3)) w.Curves(command);
            break;
        case kOpDecompressEulerToQuat:
            if (HasOperands(command, 3)) w.Euler(command);
            break;
        default:
            break;
        }
    }
    if (w.marks == kMarksComplete || defaults) return Finish(status, kStatusOk);
    return Finish(status, kStatusNotPresent);
}

// Writes one float per frame under the same argument and zeroing rules as CorvelAnim_EvaluateClip.
// A channel is a single value, so the first command that supplies it ends the call and no marks
// are needed.
uint32_t CorvelAnim_EvaluateClipFloat(uint32_t* status, const Hierarchy* h, const Clip* clip,
                                      uint32_t channel, float* output) {
    if (h == nullptr || clip == nullptr || output == nullptr || Mismatched(h, clip) ||
        channel >= CorvelAnim_HierarchyFloatCount(h))
        return Finish(status, kStatusBadArgument);
    const uint32_t frames = CorvelAnim_ClipFrameCount(clip);
    std::memset(output, 0, sizeof(float) * size_t(frames));
    Walk w;
    uint32_t b = 0;
    const uint32_t begun = Begin(&w, h, clip, channel, true, &b);
    if (begun != kStatusOk) return Finish(status, begun);
    // Here b is the channel's index within its batch, and outputs are 4 bytes apart: index 3 is
    // looked for at offset 12.
    const uint32_t target = 4 * b;
    const uint16_t* fills[kRememberedFills] = {};
    uint32_t fillCount = 0;
    for (const uint16_t* command = w.block;; command = NextCommand(command)) {
        const uint8_t op = OpAt(command);
        if (op == kOpEnd) break;
        if (op == kOpCopyUniformDataToKeyCacheFloats || op == kOpFindKeyAndFillKeyCacheFloats) {
            if (!HasOperands(command, 5)) continue;
            if (fillCount == kRememberedFills) {
                std::memmove(fills, fills + 1, sizeof(fills) - sizeof(fills[0]));
                --fillCount;
            }
            fills[fillCount++] = command;
            continue;
        }
        if ((op == kOpKeyCacheUniformLerpFloats || op == kOpKeyCacheNonUniformLerpFloats) &&
            HasOperands(command, 4)) {
            const bool blocks = op == kOpKeyCacheNonUniformLerpFloats;
            const uint8_t* offsets = BaseBlockTable(w.block, command);
            if (offsets == nullptr || !w.Keyed(blocks)) continue;
            uint32_t k = 0;
            while (k < Count(command) && LoadLe16(offsets + 2 * k) != target) ++k;
            if (k == Count(command)) continue;
            // The float's row and lane in the key cache, matched to a fill channel.
            const uint32_t row = EntryOffset(command) + kPair * (k / 4), lane = k % 4;
            const uint8_t fillOp =
                blocks ? kOpFindKeyAndFillKeyCacheFloats : kOpCopyUniformDataToKeyCacheFloats;
            // Searched newest first, as for joints, and limited to fills of the matching kind.
            for (uint32_t i = fillCount; i-- > 0;) {
                const uint16_t* fill = fills[i];
                const uint32_t base = EntryOffset(fill);
                if (OpAt(fill) != fillOp || !FitsCache(fill) || row < base || (row - base) % kPair != 0)
                    continue;
                // Back from cache position to fill channel: a row 64 bytes past the fill's base,
                // at lane 2, is channel 4 * 2 + 2 = 10.
                const uint32_t c = 4 * ((row - base) / kPair) + lane;
                if (c >= Count(fill) || FillWidth(w.block, fill, c) == 0) continue;
                for (uint32_t f = 0; f < frames; ++f) {
                    const float uniform = w.PrepareFrame(f);
                    w.Fill(fill);
                    // Floats are read straight after the fill, with no decode step in between. The
                    // second key is in the same lane 16 bytes on.
                    const float a = LoadFloat(w.cache + kPair * (c / 4) + 4 * lane);
                    const float bv = LoadFloat(w.cache + kPair * (c / 4) + 16 + 4 * lane);
                    const float t = blocks ? w.factors[c] : uniform;
                    output[f] = (1.0f - t) * a + t * bv;
                }
                return Finish(status, kStatusOk);
            }
            continue;
        }
        if (op == kOpConstDecompressFloatUncompressed && HasOperands(command, 3)) {
            const uint8_t* table = BaseBlockTable(w.block, command);
            if (table == nullptr) continue;
            const uint32_t n = Operand(command + 1, 0);
            for (uint32_t i = 0; i < n; ++i) {
                if (LoadLe16(table + 2 * i) != target) continue;
                // The offsets are padded to eight slots as in Constants, but the values are 4
                // bytes each: for n = 5, value 2 lies at 16 + 8 = 24.
                const float v = LoadFloat(table + 2 * ((n + 7) / 8 * 8) + 4 * i);
                for (uint32_t f = 0; f < frames; ++f) output[f] = v;
                return Finish(status, kStatusOk);
            }
            continue;
        }
        if (op == kOpDecompressSpline && HasOperands(command, 3)) {
            const uint8_t* table = BaseBlockTable(w.block, command);
            if (table == nullptr) continue;
            bool found = false;
            ForEachCurve(table, Operand(command + 1, 0), [&](uint16_t out, const Curve& curve) {
                // Float outputs are told apart from joint outputs by a 2 in the low bits, since
                // both kinds can stand in one curve table.
                if ((out & 3) != 2 || (out & ~3u) != target) return false;
                for (uint32_t f = 0; f < frames; ++f)
                    output[f] =
                        CorvelAnim_EvaluateCurve(curve, w.duration > 0.0f ? float(f) / w.duration : 0.0f);
                found = true;
                // Returning true ends the table scan, as a channel needs just one curve.
                return true;
            });
            if (found) return Finish(status, kStatusOk);
        }
    }
    // Defaults are consulted only after the whole block gave no source. If the hierarchy has no
    // default table, the zeros written at the start remain and the status is still kStatusOk.
    if ((CorvelAnim_ClipFlags(clip) & kClipFlagFromDefaults) == 0) return Finish(status, kStatusNotPresent);
    const float* d = CorvelAnim_HierarchyDefaultFloats(h);
    if (d != nullptr) {
        for (uint32_t f = 0; f < frames; ++f) output[f] = d[channel];
    }
    return Finish(status, kStatusOk);
}
