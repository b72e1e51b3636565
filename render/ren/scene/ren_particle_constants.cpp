// A particle system's constant block: the transform, the record's tuning values, the fields
// linked to it, the baked ramps and the first emitter's frame state, at the offsets the particle
// shaders read.
#include "render/ren/scene/ren_particle_clients.h"

#include "render/fx/particles/particle_frame_table.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/materials/ren_shader_set.h"

#include "core/memory/global_operators.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "render/textures/texture_server.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace particle {

namespace {

namespace so = system_offsets;

// Field record offsets (96 bytes).
constexpr uint32_t kFieldType = 0, kFieldMagnitude = 4, kFieldAttenuation = 8, kFieldDirection = 12,
                   kFieldMinDistance = 24, kFieldMaxDistance = 28, kFieldAxis = 52, kFieldRecordBytes = 96;
// These values match the record's kind byte. FillConstants gives drag, Newton, uniform and vortex
// a slot of their own and lets gravity replace the record's gravity vector; another value, such as
// 4, is ignored.
enum : uint8_t { kDrag = 1, kGravity = 2, kNewton = 3, kUniform = 5, kVortex = 6 };

// Stores 32-bit values at byte offsets through memcpy, so neither alignment nor aliasing matters.
// Nothing checks the offset: a caller must keep `at + 4` within kConstantBlockBytes.
struct Writer {
    uint8_t* block;
    void F(uint32_t at, float v) { std::memcpy(block + at, &v, 4); }
    void I(uint32_t at, int32_t v) { std::memcpy(block + at, &v, 4); }
    void U(uint32_t at, uint32_t v) { std::memcpy(block + at, &v, 4); }
};

// Reads without a bounds check, so FillConstants first rejects records shorter than
// kFieldRecordBytes.
float FieldF(const uint8_t* field, uint32_t at) {
    float v;
    std::memcpy(&v, field + at, 4);
    return v;
}

// Rotated by the matrix and normalised when any squared component passes 1e-8; a zero direction
// stays zero. True when it was normalised.
bool Direction(float x, float y, float z, const Mat44& m, float* out) {
    // With w = 0 the matrix rotates the vector but its translation does not move it.
    const Vec4 d = Mat44_Transform(Vec4_Set(x, y, z, 0.0f), m);
    const float c[3] = {Vec4_GetX(d), Vec4_GetY(d), Vec4_GetZ(d)};
    // The threshold is tested per component, not on the length: a component has to exceed about
    // 0.0001 in size. (3, 0, 4) has s = 25 and k = 0.2, which gives (0.6, 0, 0.8).
    const bool any = c[0] * c[0] > 1e-8f || c[1] * c[1] > 1e-8f || c[2] * c[2] > 1e-8f;
    const float s = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    const float k = any && s > 0.0f ? 1.0f / std::sqrt(s) : 1.0f;
    for (int i = 0; i < 3; ++i) out[i] = any ? c[i] * k : 0.0f;
    return any;
}

float Wind(float v) {
    const float p = v * v * v * v;
    return std::isnan(p) ? 0.0f : std::fmin(std::fmax(p, 0.0f), 1.0f);
}

// The first ten texture bindings of kind 1 whose texture has a frame table (texture flag 0x200,
// its extra block) give their slot vector and the frame count; the first binding's table is the
// parm's, a private widened copy when the material asks for one.
void BindFrameTables(SystemClientParm* parm, const renMaterialClientParm* material) {
    // The caller has already set the flags, put frameCount at 1 and filled the slots with ones;
    // this function adds to that state and resets just this mask.
    parm->untexturedSlots = 0;
    // Ten is the row count of textureSlots, and it also keeps the bit shifts below inside the
    // 16-bit mask. A null binding array counts as empty.
    const uint32_t entries = material->bindings != nullptr ? std::min(material->bindingCount, 10u) : 0u;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* binding = material->bindings + i * kMatBindingBytes;
        // A skipped binding still uses up its index, so slot i belongs to binding i and keeps (1,
        // 1, 1, 1) here.
        if ((LoadLe32(binding) & 7u) != kMatBindingDefinitionTexture) continue;
        // An index past the material's textures yields a null texture, and the binding is then
        // skipped like one without a frame table.
        const uint32_t index = LoadLe32(binding + 4);
        const renTexture* texture = index < material->textureCount && material->textures != nullptr
                                        ? material->textures[index]
                                        : nullptr;
        const auto* table = texture != nullptr ? static_cast<const uint8_t*>(texture->ExtraA()) : nullptr;
        if (table == nullptr) continue;
        // Just binding 0 can supply the parm's table. If it is no texture or has no table,
        // frameTable stays null even when later bindings have one.
        if (i == 0) {
            void* copy =
                (parm->flags & kParmFlagPrivateTable) != 0 ? Mem_GlobalAlloc(kFrameTableBytes, 16) : nullptr;
            if (copy != nullptr) {
                // The pointer and kParmFlagOwnTable must change together, since
                // SystemClientParm_ReleaseFrameTable decides by the flag whether to free the
                // memory.
                CopyFrameTable(table, static_cast<uint8_t*>(copy));
                parm->frameTable = static_cast<const uint8_t*>(copy);
                parm->flags |= kParmFlagOwnTable;
            } else {
                if ((parm->flags & kParmFlagPrivateTable) != 0)
                    tb::DebugPrintf("particle: system '%s' has no memory for its frame table copy; it reads "
                                    "the texture's\n",
                                    parm->name != nullptr ? parm->name : "?");
                // This pointer is borrowed from the texture, so the own-table flag stays clear and
                // the release does not free it.
                parm->frameTable = table;
            }
        }
        const uint8_t frames = uint8_t(LoadLe32(table) & 0xFFu);
        // A frameCount of 1 means that no animated texture has been met yet, and single-frame
        // textures do not conflict with animated ones. Counts of 1, 4, 1, 8 leave frameCount at 4,
        // and the 8 raises the mixed flag.
        if (parm->frameCount == 1)
            parm->frameCount = frames;
        else if (frames != 1 && frames != parm->frameCount)
            parm->flags |= kParmFlagMixedFrames;
        const uint32_t n = LoadLe32(table + 4);
        if (n == 0) {
            // No frames to step through: drawn as untextured rather than divided by 0.
            parm->untexturedSlots |= uint16_t(1u << i);
            // The slot keeps the ones written by SystemClientParm_BindMaterial.
            continue;
        }
        float values[2];
        std::memcpy(values, table + 8, sizeof values);
        // The reciprocal is stored next to the count: n = 4 gives 4 and 0.25. The two floats from
        // byte 8 of the table follow unchanged.
        parm->textureSlots[i][0] = float(n);
        parm->textureSlots[i][1] = 1.0f / float(n);
        parm->textureSlots[i][2] = values[0];
        parm->textureSlots[i][3] = values[1];
    }
}

} // namespace

// A null argument, or a material without data, returns before anything is touched, so whatever the
// parm was bound to before stays in place. Otherwise the order matters: release the old table,
// rebuild the flags, reset the slots, then bind the new tables.
void SystemClientParm_BindMaterial(SystemClientParm* parm, const renMaterialClientParm* material) {
    if (parm == nullptr || material == nullptr || material->data == nullptr) return;
    // This must come before the flags are overwritten below: the own-table bit is the sole mark
    // that the old table has to be freed, and losing it would leak the copy.
    SystemClientParm_ReleaseFrameTable(parm);
    parm->material = const_cast<renMaterialClientParm*>(material);
    const auto* record = static_cast<const uint8_t*>(parm->defaultData);
    // The size test guards the read of the type byte; a missing or shorter record is treated as
    // not being a mini model.
    const bool miniModel = record != nullptr && parm->dataSize > system_offsets::RenderType &&
                           record[system_offsets::RenderType] == uint8_t(eRenderType::kMiniModel);
    const uint32_t key = material->FeatureWord();
    // Mini models skip the shader lookup, and shaderSets keeps the contents it had.
    if (!miniModel) {
        const uint32_t masks[2] = {kRenVertexKeyMask, kRenPixelKeyMask};
        for (int set = 0; set < 2; ++set) {
            const renShaderSet* found = nullptr;
            for (int32_t i = 0; i < material->shaderVariantCount && found == nullptr; ++i) {
                const renShaderSet* s =
                    material->shaderVariants != nullptr ? material->shaderVariants[i] : nullptr;
                // The first variant that agrees with the material's feature word under the mask
                // wins. The vertex and pixel searches are separate, so the two rows may come from
                // different shader sets.
                if (s != nullptr && (s->key & masks[set]) == (key & masks[set])) found = s;
            }
            // Variants 0 to 4 map to passes 11 to 15. Row 0 takes the pair's first shader and row
            // 1 its secondary one; a pass without a pair stores null, which also clears an earlier
            // binding's entry.
            for (int v = 0; v < 5; ++v) {
                const renShaderPair* pair = renShaderSet_PairOf(found, 11 + v); // bounds-checked by the mask
                parm->shaderSets[set][v] = pair == nullptr ? nullptr
                                           : set == 0      ? pair->shader
                                                           : pair->secondary;
            }
        }
    }
    // Selected material bits are packed into the parm's byte: 12, 14, 15 and 25 become 0, 1, 2 and
    // 4. Material flags of 0x4000, for instance, give 0x02, which is kParmFlagBit14.
    const uint32_t flags = material->Flags();
    uint8_t bits = 0;
    if ((flags & (1u << 12)) != 0) bits |= 1u << 0;
    if ((flags & (1u << 14)) != 0) bits |= 1u << 1;
    if ((flags & (1u << 15)) != 0) bits |= 1u << 2;
    if ((flags & (1u << 25)) != 0) bits |= 1u << 4;
    const Guid target = material->TargetGuid();
    parm->customTarget = target;
    if (target.w0 != 0 || target.w1 != 0 || target.w2 != 0 || target.w3 != 0) bits |= kParmCustomTarget;
    if ((flags & (1u << 31)) != 0 && !miniModel) bits |= kParmUnsorted;
    // Assigning the whole byte also drops the mixed-frames bit of an earlier binding. It has to
    // happen before BindFrameTables, which reads the private-table bit and then adds the own-table
    // and mixed-frames bits.
    parm->flags = bits;
    // Bit 0 is replaced by material bit 11, and the other bits of flags2 are kept.
    parm->flags2 = uint8_t((parm->flags2 & ~1u) | ((flags >> 11) & 1u));
    parm->frameCount = 1;
    // Without this reset, a slot that the new material leaves untextured would keep the values of
    // the previous one.
    for (auto& slot : parm->textureSlots) slot[0] = slot[1] = slot[2] = slot[3] = 1.0f;
    BindFrameTables(parm, material);
}

// Clearing both the pointer and the flag makes a second call harmless. A borrowed table is
// forgotten without being freed.
void SystemClientParm_ReleaseFrameTable(SystemClientParm* parm) {
    if (parm == nullptr) return;
    if ((parm->flags & kParmFlagOwnTable) != 0) Mem_GlobalFree(const_cast<uint8_t*>(parm->frameTable));
    parm->frameTable = nullptr;
    parm->flags &= uint8_t(~kParmFlagOwnTable);
}

// Gathers the block from the record, the parm's bound material and ramps, and the system's current
// state, so linking and the frame's time values must be settled before the call. Gravity and the
// flags word are collected in locals and written late, because the field loop can change both.
void System::FillConstants(uint8_t* block, bool writerResult, bool drawn, int32_t targetValue,
                           float alphaModulate, int32_t groupBase) {
    // Values written under a condition below, such as the fog density, the plane height or an
    // unused field slot, read as 0 because of this. The caller's block must hold the full
    // kConstantBlockBytes.
    std::memset(block, 0, kConstantBlockBytes);
    Writer w{block};
    const SystemRecord r = Record();
    const auto* p = static_cast<const SystemClientParm*>(parm);
    const eRenderType type = r.RenderType();
    const bool miniModel = type == eRenderType::kMiniModel;
    const bool unsorted = (p->flags & kParmUnsorted) != 0;
    const bool follow = r.flag(so::ParticlesFollowSystem);

    const auto u8 = [&](uint32_t at) { return r.Read<uint8_t>(at); };
    // World matrices here keep their translation in row 3, so after the transpose it lies in the
    // fourth component of the first three vectors. The matrix fills bytes 0 to 63.
    const Mat44 t = Mat44_Transpose(worldMatrix);
    for (int i = 0; i < 4; ++i) Vec4_Store(t.r[i], reinterpret_cast<float*>(block) + 4 * i);
    w.I(64, targetValue);
    // Written under the same condition that sets flag bit 30 below; keep the two in step.
    if (r.IsRibbon() && r.flag(so::RibbonOpacityRemap)) w.I(68, groupBase);
    // All ten slots of four floats, 10 * 4 * 4 = 160 bytes, ending where the sprite values start
    // at 232.
    std::memcpy(block + 72, p->textureSlots, 160);
    for (uint32_t i = 0; i < 9; ++i) w.F(232 + 4 * i, r.f32(so::SpriteCenterX + 4 * i));
    for (uint32_t i = 0; i < 6; ++i) {
        const float v = r.f32(so::UVScaleU + 4 * i);
        w.F(268 + 4 * i, (i & 1) != 0 ? -v : v); // V values flip
    }
    w.I(292, r.RibbonUVMode());
    w.F(296, timeStep);
    w.F(304, r.lifespan() * lifetimeScale);
    // The cap keeps the random share of the lifespan below 1.
    w.F(308, std::fmin(r.f32(so::LifespanRandom), 0.999f));
    if (type == eRenderType::kVolumetricFog) w.F(312, r.f32(so::FogDensityStrength));
    w.F(316, time);
    // The seed comes from the first linked emitter, whether or not it is active, and is 0 when
    // none is linked.
    w.U(320, emitterCount > 0 ? emitters[0]->state.seed : 0);
    w.I(324, r.AlignMode());
    w.I(328, r.SecondaryAlignMode());
    // Indexed by the record's blend mode: 0 writes 2, 1 writes 1, 2 writes 0 and 3 writes 3. A
    // value past 3 is treated as 0 and so writes 2.
    static constexpr int32_t kBlend[4] = {2, 1, 0, 3}; // kNormal, kAdditive, kNone, kPremultiplied
    const uint8_t blend = static_cast<uint8_t>(r.BlendMode());
    w.I(332, kBlend[blend < 4 ? blend : 0]);
    w.F(336, r.f32(so::AngleFadeRate));
    w.F(340, r.f32(so::SoftDistance));
    w.F(344, r.f32(so::SoftDistance + 4));
    w.F(348, r.f32(so::VelocityScale));
    w.F(352, r.f32(so::VelocityScaleClamp));
    w.F(356, scale);
    // The factor is pi / 180, turning degrees into radians: 90 becomes about 1.571.
    w.F(360, r.f32(so::SpriteRotation) * 0.017453292f);
    w.F(364, r.f32(so::SpriteCameraOffset));
    w.F(368, r.f32(so::StaticTwist) * 0.017453292f);
    // Scaled by pi rather than pi / 180, so the record's unit is half turns: 2 becomes about 6.283
    // radians.
    w.F(372, r.f32(so::TwistSpeed) * 3.1415927f);
    w.I(376, u8(so::TwistDirection));
    w.F(380, GetBoundingRadius());
    w.F(384, r.f32(so::Colour1Modulate));
    w.F(388, r.f32(so::Colour1Random));
    // Over-life groups: start, end, type, alpha, jitter.
    const auto group = [&](uint32_t at, float start, float end, uint8_t kind, float alpha, float jitter) {
        // A group takes 20 bytes, with the kind byte widened to a 32-bit integer. The one at 392
        // therefore ends at 412, where the tint begins.
        w.F(at, start), w.F(at + 4, end), w.I(at + 8, kind), w.F(at + 12, alpha), w.F(at + 16, jitter);
    };
    group(392, r.f32(so::ParticleColorBlendStart), r.f32(so::ParticleColorBlendStart + 4),
          u8(so::ParticleColorBlendType), r.f32(so::ParticleColorBlendType + 4),
          r.f32(so::ParticleColorBlendType + 8));
    for (int i = 0; i < 4; ++i) w.F(412 + 4 * i, tint[i]);
    group(428, r.f32(so::NormalMapIntensityStart), r.f32(so::NormalMapIntensityStart + 4),
          u8(so::NormalMapIntensityType), r.f32(so::NormalMapIntensityStart + 8),
          r.f32(so::NormalMapIntensityStart + 12));
    // alphaModulate scales both ends of the opacity range, so the whole curve fades by the same
    // factor; the group's last two values are left alone.
    group(448, r.f32(so::OpacityStart) * alphaModulate, r.f32(so::OpacityEnd) * alphaModulate,
          u8(so::OpacityType), r.f32(so::OpacityAlpha), r.f32(so::Opacity1Random));
    group(468, -r.f32(so::OpacityTexturesExponent), -r.f32(so::OpacityTexturesExponentEnd),
          u8(so::OpacityTexturesExponentType), r.f32(so::OpacityTexturesExponentEnd + 4),
          r.f32(so::OpacityTexturesExponentEnd + 8));
    group(488, r.f32(system_offsets::Size), r.f32(so::ScaleEnd), u8(so::ScaleType), r.f32(so::ScaleAlpha),
          r.f32(so::ScaleRandom));

    // Camera scale: off when the start is not before the end (or negative, or not a number).
    const float startD = r.f32(so::CameraScaleStartDistance), endD = r.f32(so::CameraScaleEndDistance);
    // Comparisons with not-a-number are false, so such a distance switches the scaling off.
    const bool cameraScale = startD < endD && startD >= 0.0f;
    // Written as a greater-than test so that not-a-number also ends up at 0.0001, as zero and
    // negative values do.
    const auto floor = [](float v) { return v > 0.0001f ? v : 0.0001f; };
    if (cameraScale) {
        // The inverse range is precomputed: a start of 10 and an end of 30 give 1 / 20 = 0.05. The
        // condition above rules out a division by zero.
        w.F(508, startD), w.F(516, endD), w.F(524, 1.0f / (endD - startD));
    } else {
        w.F(524, 1.0f);
    }
    w.F(512, floor(r.f32(so::CameraScaleStartValue)));
    w.F(520, floor(r.f32(so::CameraScaleEndValue)));
    w.I(528, p->frameCount);
    w.F(532, r.f32(so::FlipbookCycle));
    w.F(536, r.f32(so::NearCull));
    w.F(540, r.f32(so::FarCull));
    w.F(544, r.f32(so::NearCullFalloff));
    w.F(548, r.f32(so::FarCullFalloff));
    // The sign of the drag is dropped, so -2 acts like 2.
    group(552, std::fabs(r.f32(so::Drag)), std::fabs(r.f32(so::DragEnd)), u8(so::DragType),
          r.f32(so::DragAlpha), r.f32(so::DragAlpha + 4));
    // Held back until after the field loop, where a gravity field may replace it; bytes 572 to 583
    // are filled then.
    float gravity[3] = {r.f32(so::GravityX), r.f32(so::GravityX + 4), r.f32(so::GravityX + 8)};
    group(584, r.f32(so::GravityIntensityStart), r.f32(so::GravityIntensityStart + 4),
          u8(so::GravityIntensityType), r.f32(so::GravityIntensityType + 4),
          r.f32(so::GravityIntensityType + 8));
    w.F(604, Wind(r.f32(so::WindInfluenceStart)));
    w.F(608, Wind(r.f32(so::WindInfluenceEnd)));
    w.I(612, u8(so::WindInfluenceType));
    w.F(616, r.f32(so::WindInfluenceType + 4));
    w.F(620, r.f32(so::WindInfluenceType + 8));
    const float minD = r.f32(so::ConstrainMinDistance), maxD = r.f32(so::ConstrainMaxDistance);
    // A maximum of zero or less means no upper limit. Flag bit 1 below compares against this
    // substituted value, so an unlimited maximum does not switch the constraint on.
    const float maxWritten = maxD > 0.0f ? maxD : FLT_MAX;
    w.F(624, minD), w.F(628, maxWritten);
    for (uint32_t i = 0; i < 12; ++i) w.F(632 + 4 * i, r.f32(so::TurbulenceFrequencyX + 4 * i));
    group(680, r.f32(so::TurbulenceIntensityStart), r.f32(so::TurbulenceIntensityStart + 4),
          u8(so::TurbulenceIntensityType), r.f32(so::TurbulenceIntensityType + 4),
          r.f32(so::TurbulenceIntensityType + 8));

    // Fields: the last gravity field wins, the first of each other kind fills its slot.
    uint32_t mask = 0, flags = 0;
    Mat44 inverse = Mat44_Identity();
    // When particles follow the system, the fields are brought into the system's space by this
    // inverse; otherwise they stay in world space.
    if (follow) Mat44_InverseAffine(&inverse, worldMatrix);
    for (uint32_t i = 0; i < fieldCount; ++i) {
        Field* field = fields[i];
        const auto* f = reinterpret_cast<const uint8_t*>(field != nullptr ? field->data : nullptr);
        if (f == nullptr || field->parm->dataSize < kFieldRecordBytes) continue;
        const float magnitude = FieldF(f, kFieldMagnitude);
        // A field of zero magnitude is passed over before it claims a slot, so a later field of
        // the same kind can still take it.
        if (magnitude == 0.0f) continue;
        const uint8_t kind = f[kFieldType];
        if (kind == kGravity) {
            // The direction is neither normalised nor transformed here: magnitude 9.8 with (0, -1,
            // 0) gives (0, -9.8, 0). The intensity group at 584 still comes from the record.
            for (int k = 0; k < 3; ++k) gravity[k] = magnitude * FieldF(f, kFieldDirection + 4 * k);
            continue;
        }
        const int fieldSlot = kind == kDrag      ? 0
                              : kind == kNewton  ? 1
                              : kind == kUniform ? 2
                              : kind == kVortex  ? 3
                                                 : -1;
        // The mask doubles as the record of taken slots, which is what makes the first field of a
        // kind win. It is written at 700 after the loop.
        if (fieldSlot < 0 || (mask & (1u << fieldSlot)) != 0) continue;
        mask |= 1u << fieldSlot;
        Mat44 m;
        field->transform.GetWorldMatrix(&m);
        if (follow) Mat44::Mul(m, m, inverse);
        // Slots are 48 bytes apart: drag at 704, Newton at 752, uniform at 800 and vortex at 848,
        // ending at 896.
        const uint32_t at = 704 + 48 * uint32_t(fieldSlot);
        w.F(at, Vec4_GetX(m.r[3])), w.F(at + 4, Vec4_GetY(m.r[3])), w.F(at + 8, Vec4_GetZ(m.r[3]));
        w.F(at + 12, FieldF(f, kFieldAttenuation));
        const uint32_t from = kind == kVortex ? kFieldAxis : kFieldDirection;
        float d[3];
        const bool normalised = Direction(FieldF(f, from), FieldF(f, from + 4), FieldF(f, from + 8), m, d);
        w.F(at + 16, d[0]), w.F(at + 20, d[1]), w.F(at + 24, d[2]);
        w.F(at + 28, FieldF(f, kFieldMaxDistance));
        w.F(at + 32, magnitude);
        // Flag bit 0 tells a drag field with a direction from one whose direction is zero.
        if (fieldSlot == 0 && normalised) flags |= 1u << 0;
        if (fieldSlot == 1) w.F(896, FieldF(f, kFieldMinDistance));
    }
    w.F(572, gravity[0]), w.F(576, gravity[1]), w.F(580, gravity[2]);
    w.U(700, mask);
    w.F(900, r.f32(so::CollisionBounciness));
    w.F(904, r.f32(so::CollisionBounciness + 4));
    w.F(908, r.f32(so::CollisionBounciness + 8));
    const float depthAge = r.f32(so::DepthCollisionAgeThreshold);
    // Mini models and unsorted systems get an age threshold of 1 whatever the record says. The
    // distance threshold on the next line makes no exception for unsorted systems.
    w.F(912, miniModel || unsorted ? 1.0f : depthAge);
    w.F(916, depthAge < 1.0f && !miniModel ? r.f32(so::DepthCollisionThreshold) : 1.0f);
    if (r.flag(so::PlaneCollision)) w.F(920, r.f32(so::PlaneCollisionHeight));
    if (hasExtra) {
        // `extra` holds vectors of four floats, and these copies take the first three of each. The
        // last vector's fourth float, extra[23], is written separately at 996.
        std::memcpy(block + 924, extra + 12, 12);
        std::memcpy(block + 936, extra + 16, 12);
        std::memcpy(block + 948, extra + 20, 12);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                w.F(960 + 4 * (3 * row + column), extra[4 * column + row]);
        w.F(996, extra[23]);
    }
    w.F(1000, r.f32(system_offsets::MFXCollisionProbability));
    for (int i = 0; i < kScalarRampSlots; ++i) {
        w.U(1004 + 4 * uint32_t(i), p->ramps.rowOrMode[i]);
        w.U(1052 + 4 * uint32_t(i), p->ramps.packed[i]);
    }
    w.U(1036, p->ramps.colourRowOrMode);
    for (int i = 0; i < 3; ++i) w.F(1084 + 4 * uint32_t(i), p->ramps.colour[i]);

    // The flags word.
    const uint8_t secondary = r.SecondaryAlignMode();
    if (minD > 0.0f || maxWritten < FLT_MAX) flags |= 1u << 1;
    if (r.flag(so::AngleFade)) flags |= 1u << 2;
    if (r.flag(so::RandomInitialTwist)) flags |= 1u << 3;
    if (r.flag(so::RandomUVFlipU)) flags |= 1u << 4;
    if (r.flag(so::RandomUVFlipV)) flags |= 1u << 5;
    if (r.flag(so::FlipbookRandomStart)) flags |= 1u << 6;
    if ((p->flags & kParmFlagPrivateTable) != 0) flags |= 1u << 7;
    if ((p->flags & kParmFlagBit14) != 0) flags |= 1u << 8;
    if (r.flag(so::UseColorization)) flags |= 1u << 9;
    if (r.f32(system_offsets::MFXCollisionProbability) > 0.0f) flags |= 1u << 10;
    if (follow) flags |= 1u << 11;
    if (r.IsRibbon()) {
        flags |= 1u << 12;
        if (r.flag(so::TessellateRibbonWidth)) flags |= 1u << 13;
    }
    if (type == eRenderType::kDecal) flags |= 1u << 14;
    if (secondary >= 5 && secondary <= 8) flags |= 1u << 15;
    if (r.flag(so::PerParticleLifeSpan)) flags |= 1u << 16;
    if (!miniModel)
        for (uint32_t i = 0; i < activeCount; ++i)
            if (active[i]->state.mode == kModeDecay &&
                active[i]->Record().flag(emitter_offsets::UseDecayColor))
                flags |= 1u << 17;
    if (r.RibbonByEmitterDistance()) flags |= 1u << 18;
    if (r.flag(so::UseLifeTimeRamp)) flags |= 1u << 19;
    if (drawn) flags |= 1u << 20;
    if (r.flag(so::PlaneCollision)) flags |= 1u << 21;
    if ((p->flags & kParmCustomTarget) != 0) flags |= 1u << 22;
    for (uint32_t i = 0; i < 3; ++i)
        if (r.flag(so::CancelVelocityX + i)) flags |= 1u << (23 + i);
    if (!writerResult) flags |= 1u << 26;
    if (type == eRenderType::kSprite && r.SortMode() == eSortMode::kDepth && blockCount >= 2 && !unsorted)
        flags |= 1u << 27;
    if (cameraScale) flags |= 1u << 28;
    if (emitterCount > 0 && emitters[0]->Record().emitterType() == eEmitterType::kVolume &&
        r.flag(so::ParticlesWrapAround))
        flags |= 1u << 29;
    if (r.IsRibbon() && r.flag(so::RibbonOpacityRemap)) flags |= 1u << 30;
    if (unsorted) flags |= 1u << 31;
    w.U(300, flags);
}

} // namespace particle
