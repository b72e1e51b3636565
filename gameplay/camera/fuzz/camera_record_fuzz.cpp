// libFuzzer target of the camera records. The first byte chooses what the rest is:
// - 0: a client record (the next three bytes choose the client kind, the schema type and the
//   announced data size): the context's parm, the client it makes with its directory row, a
//   dynamic camera's limits and a view driven by the client must stay inside the record;
// - 1: one package block read as a "CAM_Globals" record, a camera set and a transition list
//   (every 8-byte word below the block's size is taken as a pointer into it, as loading
//   relocates them): lists past the block, names without a NUL and counts past the record come
//   back empty or cut;
// - 2: a "DC_WAD_R_Perm" table (a count, 24-byte rows, then the data they point into): set rows
//   and camera parms only of records that lie whole in the data, a dynamic record shorter than
//   840 bytes refused, and everything given back.
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/camera_view.h"
#include "resources/wad_chunk.h"
#include "resources/wad_data_view.h"
#include "resources/wad_package.h"
#include "testsupport/small_memory.h"
#include "tools/wad_writer.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Quiet(const char*) {}

constexpr uint32_t kTypes[] = {72, 74, 78, 81, 1, 0};
constexpr uint32_t kSizes[] = {504, 840, 720, 736, 64, 0, 503, 4096};
constexpr int32_t kTableTypes[] = {72, 74, 78, 81, 712, 714, 702, -1, 100000};

void ClientRecord(const uint8_t* data, size_t size) {
    if (size < 3) return;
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
    static MemPool* clients = Mem_CreatePool(Mem_GetCurrentHeap(), camera::kClientBlockSize, 4, 4, 16, 0, 0);
    static MemPool* targets = Mem_CreatePool(Mem_GetCurrentHeap(), camera::kTargetBlockSize, 4, 4, 16, 0, 0);
    camera::Context context(&contextParm, clients, targets);
    svrClientParm* parm =
        context.CreateClientParm(&header, reinterpret_cast<const svrClientType*>(record.data()));
    if (parm == nullptr) return;
    if (svrClientList* client = context.AddClientToContext(parm, nullptr)) {
        auto* cam = static_cast<camera::Client*>(static_cast<goClient*>(client));
        camera::View view;
        view.PushClient(cam, 0);
        view.Update();
        Frustum planes;
        Frustum_InitFromCamera(&planes, view);
        (void)view.IsSphereCulledWorld(Vec4_Set(0, 0, -5, 1), 1.0f);
        (void)cam->GetEffectiveType();
        (void)cam->HasDynamicBlend();
        (void)cam->GetFocalLength();
        cam->PlaceFromData();
        view.RemoveClient(cam);
        (void)CameraRegistry_FindByName("CAM_Fuzz");
        context.RemoveClient(client);
    }
    context.ReleaseClientParm(&header, parm);
}

// The block as a package would hold it: 8-aligned, its small words relocated to addresses.
std::vector<uint64_t> Block(const uint8_t* data, size_t size, size_t atLeast) {
    std::vector<uint64_t> words((std::max(size, atLeast) + 7) / 8, 0);
    std::memcpy(words.data(), data, size);
    const uint64_t bytes = words.size() * 8;
    const auto base = reinterpret_cast<uint64_t>(words.data());
    for (uint64_t& w : words)
        if (w != 0 && w < bytes) w += base;
    return words;
}

void Globals(const uint8_t* data, size_t size) {
    std::vector<uint64_t> block = Block(data, size, sizeof(dc::tCameraGlobals));
    const auto* begin = reinterpret_cast<const uint8_t*>(block.data());
    // The block the loader gave: only the fuzzed bytes (a record longer than them stays outside).
    const WadDataView view{begin, begin + size};
    const auto* globals = reinterpret_cast<const dc::tCameraGlobals*>(block.data());
    (void)camera::CameraGlobals_RigName(globals, view);
    const uint32_t names = camera::CameraGlobals_DefaultCameraCount(globals, view);
    for (uint32_t i = 0; i <= names; ++i) {
        char copy[camera::kCameraNameBytes];
        const char* name = camera::CameraGlobals_DefaultCamera(globals, view, i);
        camera::Camera_CopyName(copy, name, view);
        if (std::strlen(copy) >= camera::kCameraNameBytes) __builtin_trap();
    }
    const auto* set = reinterpret_cast<const dc::tCameraSet*>(block.data());
    const uint32_t members = camera::CameraSet_CameraCount(set, view);
    for (uint32_t i = 0; i <= members; ++i) (void)camera::CameraSet_CameraName(set, i, view);
    const auto* list = reinterpret_cast<const dc::tCameraTransitionList*>(block.data());
    const uint32_t transitions = camera::TransitionList_Count(list, view);
    for (uint32_t i = 0; i <= transitions; ++i)
        if (const dc::tCameraTransition* t = camera::TransitionList_At(list, view, i)) (void)t->Tween.Time;
}

void PermanentTable(const uint8_t* data, size_t size) {
    if (size < 4) return;
    uint32_t rows;
    std::memcpy(&rows, data, 4);
    rows = std::min<uint32_t>(rows, uint32_t((size - 4) / sizeof(WadAssetEntry)));
    std::vector<WadAssetEntry> entries(rows + 1);
    std::memcpy(entries.data() + 1, data + 4, rows * sizeof(WadAssetEntry)); // entry 0 stands for the header
    for (uint32_t i = 1; i <= rows; ++i)
        entries[i].typeIndex = kTableTypes[uint32_t(entries[i].typeIndex) % std::size(kTableTypes)];
    const size_t used = 4 + rows * sizeof(WadAssetEntry);
    std::vector<uint64_t> block = Block(data + used, size - used, 8);
    WadPackage package{};
    package.assetTable =
        reinterpret_cast<uint8_t*>(entries.data()) + sizeof(WadAssetEntry) - kWadAssetTableHeader;
    package.assetCount = rows;
    package.data = reinterpret_cast<uint8_t*>(block.data());
    package.dataSize = size - used;
    CameraRegistry_Reset();
    CameraRegistry_Allocate(16);
    CameraRegistry_Open();
    (void)camera::Camera_ScanPermanentTable(&package, nullptr);
    (void)CameraRegistry_FindByName("CAM_Fuzz");
    camera::Camera_ReleasePermanentParms();
    CameraRegistry_Reset();
}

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
    if (size < 1 || size > 8192) return 0;
    switch (data[0] % 3) {
    case 0:
        ClientRecord(data + 1, size - 1);
        CameraRegistry_Reset();
        CameraRegistry_Allocate(8);
        CameraRegistry_Open();
        break;
    case 1:
        Globals(data + 1, size - 1);
        break;
    default:
        PermanentTable(data + 1, size - 1);
        break;
    }
    return 0;
}
