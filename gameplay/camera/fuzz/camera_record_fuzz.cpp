// libFuzzer target of the camera records: the input's first three bytes choose the client kind,
// the schema type and the announced data size of a client record whose default data is the rest
// of the input. Whatever the record holds, the context's parm, the client it makes (with its
// registry entry), a dynamic camera's limits and a view driven by the client must stay inside
// the record and come back whole.
#include "core/system/debug_output.h"
#include "framework/schema/schema.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_view.h"
#include "resources/wad_chunk.h"
#include "testsupport/small_memory.h"
#include "tools/wad_writer.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Quiet(const char*) {}

constexpr uint32_t kTypes[] = {72, 74, 78, 81, 1, 0};
constexpr uint32_t kSizes[] = {504, 840, 720, 736, 64, 0, 503, 4096};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        testsupport::StartSmallMemory();
        dc::InstallSchema();
        tb::SetDebugSink(&Quiet);
        CameraRegistry_Reset();
        CameraRegistry_Allocate(8);
        CameraRegistry_Open();
        return true;
    }();
    (void)ready;
    if (size < 3 || size > 8192) return 0;

    tools::ClientRecordFields fields;
    fields.identity = camera::kServerId | (uint32_t(data[0] & 1) << 16);
    fields.typeIndex = kTypes[data[1] % std::size(kTypes)];
    fields.dataSize = kSizes[data[2] % std::size(kSizes)];
    fields.dataAlign = 8;
    fields.defaults.assign(data + 3, data + size);
    const tools::ByteVector bytes = tools::ClientRecordBytes(fields);
    // The record at the alignment a package gives it.
    std::vector<uint64_t> record((bytes.size() + 7) / 8);
    std::memcpy(record.data(), bytes.data(), bytes.size());

    WadChunkHeader header{};
    header.type = kWadChunkClientParm;
    header.length = static_cast<uint32_t>(bytes.size());
    std::strcpy(header.name, "DC_CAM_Fuzz");
    svrMultiClientParm contextParm{};
    camera::Context context(&contextParm);
    svrClientParm* parm =
        context.CreateClientParm(&header, reinterpret_cast<const svrClientType*>(record.data()));
    if (parm == nullptr) return 0;
    if (svrClientList* client = context.AddClientToContext(parm, nullptr)) {
        auto* cam = static_cast<camera::Client*>(client);
        camera::View view;
        view.PushClient(cam, 0);
        view.Update();
        Frustum planes;
        Frustum_InitFromCamera(&planes, view);
        (void)view.IsSphereCulledWorld(Vec4_Set(0, 0, -5, 1), 1.0f);
        view.RemoveClient(cam);
        (void)CameraRegistry_FindByName("CAM_Fuzz");
        context.RemoveClient(client);
    }
    context.ReleaseClientParm(&header, parm);
    return 0;
}
