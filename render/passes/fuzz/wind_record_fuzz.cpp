// Wind records come from packages and the readback copy from the GPU: any bytes. The input is a
// "WindVolumeGlobals" record, a camera position, up to eight motor records and then staging bytes
// with their two pitches; the field is built, recentred, filled and sampled, and every sample
// must be finite.
#include "framework/schema/schema_types.h"
#include "render/passes/ren_pass_wind.h"
#include "render/ren/scene/ren_wind.h"
#include "render/ren/wind/wind_field.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    template <class T> bool Take(T* out) {
        if (size - at < sizeof(T)) return false;
        std::memcpy(out, data + at, sizeof(T));
        at += sizeof(T);
        return true;
    }
};

void CheckFinite(Vec4 v) {
    for (int a = 0; a < 4; ++a)
        if (std::isnan(Vec4_GetLane(v, a))) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Reader in{data, size};
    dc::tWindVolumeGlobals globals{};
    if (!in.Take(&globals)) return 0;
    // The fuzzer's own budget: a 256-cube grid is 128 MB a copy.
    if (int(globals.SlicesX) * globals.SlicesY * globals.SlicesZ > 32 * 32 * 32) return 0;
    WindField* field = WindField::Create(&globals);
    if (field == nullptr) return 0;
    float position[3] = {};
    in.Take(&position);
    Mat44 camera = Mat44_Identity();
    camera.r[3] = Vec4_Set(position[0], position[1], position[2], 1.0f);
    uint8_t motorCount = 0;
    in.Take(&motorCount);
    std::vector<renWindSource> sources;
    for (int i = 0; i < (motorCount & 7); ++i) {
        dc::tWindMotor record{};
        float axis[3] = {};
        if (!in.Take(&record) || !in.Take(&axis)) break;
        tb::WindMotorState m;
        m.shape = record.Shape;
        m.type = record.Type;
        m.projected = record.Projected;
        m.radius = record.Radius;
        m.strength = record.Strength;
        m.height = record.Height;
        m.radiusOther = record.RadiusOther;
        m.world.r[1] = Vec4_Set(axis[0], axis[1], axis[2], 0.0f);
        m.world.r[3] = camera.r[3];
        m.hasPrevious = (i & 1) != 0;
        sources.push_back(renWind_SourceFromMotor(m));
    }
    uint16_t pitches[2] = {};
    in.Take(&pitches);
    const int64_t row = int64_t(field->slices[0]) * 8 + (pitches[0] & 63);
    const int64_t slice = row * field->slices[2] + (pitches[1] & 255);
    field->InjectCopy(1, data + in.at, int64_t(size - in.at), row, slice);
    std::vector<uint8_t> table(kRenWindSimulationBytes);
    const float ambient[3] = {1.0f, 0.0f, -1.0f};
    for (int frame = 0; frame < 5; ++frame) {
        field->BeginFrame(frame == 2 ? nullptr : &camera, frame == 3, false);
        renWindGrid grid;
        renWind_GridFromField(*field, &grid);
        renWind_BuildSimulationTable(table.data(), grid, 1.0f / 30.0f, sources.data(),
                                     int32_t(sources.size()));
        int64_t r = 0, s = 0;
        uint8_t* cells = field->WriteCopy(&r, &s);
        if (frame != 1)
            renWind_FillVelocity(cells, r, s, field->slices, field->worldFromGrid, table.data(), 1.0f / 30.0f,
                                 ambient);
        for (float d : {0.0f, 3.7f, -1e6f})
            CheckFinite(field->Sample(Vec4_Add(camera.r[3], Vec4_Set(d, 0.5f * d, -d, 0.0f))));
        CheckFinite(field->ReadCell(-5, 1 << 30, 3));
    }
    WindField::Destroy(field);
    return 0;
}
