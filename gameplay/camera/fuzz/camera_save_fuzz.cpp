// libFuzzer target of the camera's checkpoint record: LoadState over the fuzzed bytes (copied
// into a block of exactly their size, so any read past the record is caught) into a blender that
// knows two cameras, "CAM_A" and "CAM_B". An input whose first byte is odd is laid (xor) over
// a sound record of both cameras held and a request, cut to a length the second byte picks, so
// that the fuzzer starts from records that reach the entries. Truncated headers, counts past the end, names without
// their NUL, huge reference counts, NaN and zero quaternions and unknown cameras must be refused
// or skipped; afterwards the stack must still be a well-linked list within the entry pool, and
// the record the blender saves again must load again.
#include "core/system/debug_output.h"
#include "framework/schema/schema.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_view.h"
#include "render/fx/blend/fx_blend_entry.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Quiet(const char*) {}

struct Known {
    dc::tDynamicCamera records[2]{};
    dc::ClientBase::ClientParmBase parms[2]{};
    camera::Client* clients[2] = {};
};

std::vector<uint8_t>& Sound() {
    static std::vector<uint8_t> bytes;
    return bytes;
}

void CheckStack(const camera::Blender& blender) {
    int32_t count = 0;
    const fxBlendEntry* below = nullptr;
    for (const fxBlendEntry* e = blender.StackBottom(); e != nullptr; below = e, e = e->prev) {
        if (fxBlendEntryPool_IndexOf(e) < 0 || e->next != below || ++count > kFxBlendEntryCount) std::abort();
    }
    if (count != blender.StackCount()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static camera::Blender* blender = nullptr;
    static Known known;
    static bool ready = [] {
        svrtest::StartMemory();
        svrtest::InitNodePool();
        dc::InstallSchema();
        tb::SetDebugSink(&Quiet);
        CameraRegistry_Reset();
        CameraRegistry_Allocate(8);
        CameraRegistry_Open();
        fxBlendEntryPool_Construct();
        fxBlendEntryPool_Init();
        if (!camera::View::CreateDefaultViews()) return false;
        const char* names[2] = {"CAM_A", "CAM_B"};
        for (int32_t i = 0; i < 2; ++i) {
            dc::tDynamicCamera& r = known.records[i];
            r.CameraType = camera::kDynamicCamera;
            r.RegisterName = 1;
            r.AngleOfView = 60.0f;
            r.StateFilter = 4094;
            r.LensDistortion = 1.0f;
            r.TweenOut = dc::tTween{-1.0f, 0, 0, 1, 1};
            if (!dc::InitTypeParm(&known.parms[i], camera::kServerId, names[i], &r, camera::kDynamicCameraRecordType))
                return false;
            known.parms[i].dataSize = sizeof(dc::tDynamicCamera);
            known.clients[i] = new camera::Client(&known.parms[i], nullptr);
        }
        blender = new camera::Blender();
        // A sound record: both cameras submitted and held, one request of two references.
        blender->StartCameraRequest("CAM_A", nullptr, nullptr);
        blender->StartCameraRequest("CAM_A", nullptr, nullptr);
        for (int32_t frame = 0; frame < 2; ++frame) {
            for (int32_t i = 0; i < 2; ++i)
                blender->SubmitCamera(known.clients[i], (5 + 2 * i) * 1000000LL, 1.0f,
                                      dc::tTween{0.0f, 0, 0, 1, 1}, dc::tTween{0.5f, 0, 0, 1, 1}, nullptr);
            blender->RequestStep();
            blender->UpdateStates(1.0f / 60.0f);
            blender->Weight(1.0f / 60.0f);
            blender->Compose();
        }
        Sound().resize(4096);
        Sound().resize(blender->SaveState(Sound().data(), 4096));
        blender->Reset();
        return true;
    }();
    if (!ready || size > (1u << 16)) return 0;
    std::vector<uint8_t> record(data, data + size);
    if (size >= 2 && (data[0] & 1) != 0 && !Sound().empty()) {
        record = Sound();
        for (size_t i = 2; i < size; ++i) record[(i - 2) % record.size()] ^= data[i];
        record.resize(record.size() - std::min<size_t>(data[1] % 4 == 0 ? data[1] : 0, record.size()));
    }
    (void)blender->LoadState(record.empty() ? nullptr : record.data(), uint32_t(record.size()));
    CheckStack(*blender);
    std::vector<uint8_t> again(1u << 17);
    const uint32_t written = blender->SaveState(again.data(), uint32_t(again.size()));
    if (written != 0) {
        again.resize(written);
        if (!blender->LoadState(again.data(), written)) std::abort();
        CheckStack(*blender);
    }
    blender->Reset();
    return 0;
}
