// libFuzzer target of the chain simulation: a chain set up and driven by fuzzed counts, indices,
// lengths, damping bases, frame times and lay-outs, as chain data from packages and owners reach
// it, then up to 300 updates and a draw. Every count and range must stay inside the fixed arrays;
// with sane inputs (bit 0 of the first byte: lengths, bases and times in their working ranges)
// the points must stay finite.
#include "gameobjects/chain/chain_simulation.h"
#include "gameobjects/fuzz/go_fuzz_start.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Decodes the fuzz input into bytes, indices, floats and points for the operations below. Its sane
// flag must be set before the first Value call, because it decides both the range of a value and
// how many bytes it takes. Past the end of the input Byte gives 0, so an operation cut short still
// completes.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool sane = false;

    uint8_t Byte() { return at < size ? data[at++] : 0; }
    int32_t Index() { return static_cast<int32_t>(Byte()) - 20; } // -20 .. 235
    float Raw() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(Byte()) << (8 * i);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    /// A value in [lo, hi] with sane inputs, any float otherwise.
    float Value(float lo, float hi) {
        // Sane values take one byte, raw ones four, so the first byte's bit 0 changes how all the
        // rest is split up. Value(-50, 50) maps byte 0 to -50, 51 to -30 and 255 to 50.
        return sane ? lo + (hi - lo) * static_cast<float>(Byte()) / 255.0f : Raw();
    }
    Vec4 Point() { return Vec4_Set(Value(-50, 50), Value(-50, 50), Value(-50, 50), 1.0f); }
    // Not normalised: sane bytes of 0 give (-1, -1, -1). The w of 0 marks a direction, against 1
    // for a point.
    Vec4 Direction() { return Vec4_Set(Value(-1, 1), Value(-1, 1), Value(-1, 1), 0.0f); }
};

// Accepts the chain's draw calls and renders nothing. It offers a single pass with both flag sets
// and culls no link, so neither cuts the draw path short.
struct Sink : ChainLinkSink {
    ChainPass pass{0, 1, kChainLinkCallFlags | kChainShadowFlags};
    // Hands out the address of its own member, so the sink must outlive the draw.
    int32_t FramePasses(const ChainPass** out) override {
        *out = &pass;
        return 1;
    }
    bool IsCulled(const void*, const Mat44&, uint64_t) override { return false; }
    void DrawLink(const void*, bool, const Mat44&, const Mat44&, float, bool,
                  const ChainAcceptedPasses&) override {}
    void EndLinks(const void*, bool, bool, const ChainAcceptedPasses&) override {}
};

void CheckRanges(const ChainSimulation& c) {
    // Range ends may equal pointCount, as an end lies one past the last point; a start equal to it
    // leaves nothing to cover.
    if (c.pointCount < 0 || c.pointCount > kChainMaxPoints || c.anchorCount < 0 ||
        c.anchorCount > kChainMaxAnchors || c.collider.cylinderCount < 0 ||
        c.collider.cylinderCount > kChainMaxCylinders || c.collider.planeCount < 0 ||
        c.collider.planeCount > kChainMaxPlanes || c.leadEnd < 0 || c.leadEnd > c.pointCount ||
        c.activeStart < 0 || c.activeStart > c.pointCount || c.activeEnd < 0 || c.activeEnd > c.pointCount ||
        c.renderPointCount < 0 || c.renderPointCount > kChainMaxLinks ||
        c.splineControlCount > kChainMaxSplineControls)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (GoFuzz_Start(), true);
    (void)ready;
    Reader in{data, size};
    in.sane = (in.Byte() & 1) != 0;
    auto chain = std::make_unique<ChainSimulation>();
    // Runs from -10 to 245, so Init also meets negative and zero counts; the CheckRanges call
    // after it tests what it made of them.
    const int32_t count = static_cast<int32_t>(in.Byte()) - 10;
    const float minLength = in.Value(0.0f, 0.2f);
    // The second length is the first plus a non-negative amount, so with sane inputs it is never
    // the smaller: 0.1 and 0.15 give 0.25. Braced lists are evaluated left to right, which fixes
    // the byte order.
    const float params[4] = {minLength, minLength + in.Value(0.0f, 0.3f), in.Value(0, 1), in.Value(0, 1)};
    chain->Init(count, params, in.Point(), in.Value(0, 1), in.Value(0, 1));
    chain->collisionEnabled = in.Byte() & 1;
    chain->maySleep = in.Byte() & 1;
    CheckRanges(*chain);

    Sink sink;
    int32_t updates = 0;
    // Every pass takes at least the operation byte, so the loop ends with the input or at 300
    // updates.
    while (in.at < in.size && updates < 300) {
        switch (in.Byte() % 16) {
        case 0: {
            Mat44 offset = Mat44_Identity();
            offset.r[3] = in.Point();
            chain->SetAnchor(in.Index(), 0, in.Index(), offset);
            break;
        }
        case 1:
            chain->RemoveAnchor(in.Index());
            break;
        case 2: {
            // Read once and used twice, so the radius and its square agree. No operation here
            // clears cylinders, so repeats build up towards the limit that CheckRanges tests.
            const float r = in.Value(0, 2);
            chain->AddCylinder(
                ChainCylinder{0, in.Point(), r, r * r, in.Value(0, 3), static_cast<uint8_t>(in.Byte() & 1)});
            break;
        }
        case 3:
            chain->AddPlane(in.Point(), in.Direction());
            break;
        case 4:
            chain->ClearPlanes();
            break;
        case 5: {
            // Taken before the call, so the first byte is the lead and the second the other index.
            const int32_t lead = in.Index();
            chain->SetRanges(lead, in.Index());
            break;
        }
        case 6:
            chain->SetGrab(in.Byte() & 1, in.Point(), in.Index());
            break;
        case 7: {
            // Scaled so that each sane component lies within -0.05 to 0.05.
            const Vec4 v = Vec4_Scale(in.Direction(), 0.05f);
            const int32_t from = in.Index();
            chain->ApplyVelocity(v, from, in.Index(), in.Value(0, 1));
            break;
        }
        case 8: {
            Vec4 tangent;
            const ThrowCurveShape shape{in.Value(0, 1), in.Value(0, 0.5f), in.Value(0, 2), in.Value(0, 2)};
            const int32_t first = in.Index();
            const Vec4 start = in.Point();
            chain->LayThrowCurve(in.Value(0, 0.1f), first, start, in.Point(), in.Direction(), shape,
                                 &tangent);
            break;
        }
        case 9: {
            // Eleven points with ten lengths for the gaps between them. The lengths come from the
            // input and need not match the real distances. A sane lay-out takes 56 bytes, a raw
            // one 221.
            Vec4 polyline[11];
            float lengths[10];
            float weights[11];
            for (Vec4& p : polyline) p = in.Point();
            for (float& l : lengths) l = in.Value(0, 20);
            for (float& w : weights) w = in.Value(0, 1);
            chain->LayAlongSpline(polyline, lengths, weights, in.Value(0.01f, 1), in.Byte() & 1);
            break;
        }
        case 10:
            // Stays on for the rest of the run, as no operation switches it off.
            chain->straightenEnabled = 1;
            chain->Straighten(in.Value(0, 0.1f));
            break;
        case 11: {
            const int32_t from = in.Index();
            const int32_t to = in.Index();
            const Vec4 start = in.Point();
            const Vec4 end = in.Point();
            chain->LayWobble(in.Value(0, 0.1f), from, to, start, end, in.Direction(), in.Value(0, 2));
            break;
        }
        case 12: {
            const int32_t index = in.Index();
            chain->SetPointPosition(index, in.Point(), in.Byte() & 1);
            break;
        }
        case 13:
            chain->SetDamping(in.Value(0, 1), in.Value(0, 1));
            break;
        case 14:
            chain->Draw(&sink, &sink, &sink);
            break;
        default:
            // Reached by remainder 15 alone, for example bytes 15 and 31.
            chain->Update(in.Value(0, 0.1f));
            ++updates;
            break;
        }
        // Tested after every operation, so an abort points at the one that broke a range.
        CheckRanges(*chain);
    }
    // Tops the run up to 300 updates: 40 in the loop leave 260 here. This loop is entered only
    // when the input is used up, so Raw gives 0 and non-sane chains are stepped with a zero frame
    // time.
    for (; updates < 300 && chain->pointCount > 0; ++updates)
        chain->Update(in.sane ? 1.0f / 60.0f : in.Raw());
    CheckRanges(*chain);
    // Draws once more with the middle sink absent, which the draw operation above never does.
    chain->Draw(&sink, nullptr, &sink);
    CheckRanges(*chain);
    // Raw inputs can bring in NaN or infinity themselves, so only sane runs can demand finite
    // points.
    if (in.sane) {
        for (int32_t i = 0; i < chain->pointCount; ++i)
            if (!Vec4_IsFinite(chain->points[i].position) || !Vec4_IsFinite(chain->points[i].previous))
                std::abort();
    }
    return 0;
}
