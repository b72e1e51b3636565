// The built flights from fuzzed throw records: the input gives a record of up to 512 bytes (the
// kind byte taken over the whole range, every float of the head and of the kind's own fields
// either raw or NaN, an infinity, 0 or huge, the half floats any bits; the pointers replaced by
// ours or null). A throwable held by a creature of the game-object fixture throws it at a point,
// then runs 600 mode passes, recalled part way with a fuzzed return record. Nothing may crash or
// overread, and a living mode's position stays finite (clang with libFuzzer only).
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_pool.h"
#include "gameplay/weapons/throw_modes/throw_mode_table.h"
#include "gameplay/weapons/throwable.h"
#include "platform/time/frame_clock.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {

using namespace attachment;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
};

class Fixture : public gotest::CreatureWorld {
public:
    void TestBody() override {}
    void Begin() {
        SetUp();
        Pools({"goSoldier"}, 4);
        owner = MakeSoldier("Hero");
        if (owner == nullptr) std::abort();
        system = std::make_unique<AttachmentSystem>(owner);
        data.ParentPickupId = -1;
        data.Type = 1;
        data.CallbackDistance = 1000.0f;
        data.StatusPickup = -1;
        axe = Make("Axe");
        if (!GameObjectPool_CreateWithId(47) || !GameObjectPool_Register(owner->gameObject, 47, nullptr) ||
            !GameObjectPool_Register(axe, 47, nullptr))
            std::abort();
        weapon = std::make_unique<tThrowable>(system.get(), nullptr, &data, axe);
        ThrowModes_InstallAll();
        TimeGroupSteps[owner->gameObject->timeGroup] = 1.0f / 30.0f;
    }

    goSoldier* owner = nullptr;
    std::unique_ptr<AttachmentSystem> system;
    dc::tAttachments_tThrowable data{};
    goGameObject* axe = nullptr;
    std::unique_ptr<tThrowable> weapon;
};

Fixture* g_fixture = nullptr;

// The float fields the flights read: the head's and those of the kinds' own records.
constexpr uint16_t kFloats[] = {16,  40,  44,  48,  52,  56,  60,  72,  76,  80,  84,  88,  92,  96,  100,
                                112, 120, 124, 172, 200, 204, 208, 212, 336, 340, 344, 348, 352, 356, 360,
                                364, 368, 372, 376, 380, 384, 388, 392, 396, 400, 404, 408, 412, 416};
constexpr uint16_t kPointers[] = {8, 24, 128, 176, 184, 192, 240, 288, 304, 312, 320, 328, 408, 416, 424};

void Record(Reader& r, unsigned char* bytes) {
    for (size_t i = 0; i < 512; ++i) bytes[i] = r.Byte();
    bytes[0] = static_cast<unsigned char>(r.Byte() % 16);
    for (const uint16_t at : kFloats) {
        const uint8_t pick = r.Byte() % 8;
        float v;
        std::memcpy(&v, bytes + at, sizeof v);
        switch (pick) {
        case 0:
            v = std::numeric_limits<float>::quiet_NaN();
            break;
        case 1:
            v = std::numeric_limits<float>::infinity();
            break;
        case 2:
            v = -std::numeric_limits<float>::infinity();
            break;
        case 3:
            v = 0.0f;
            break;
        case 4:
            v = 3.0e38f;
            break;
        case 5:
            v = static_cast<float>(r.Byte()) * 0.25f;
            break;
        default:
            break;
        }
        std::memcpy(bytes + at, &v, sizeof v);
    }
    // Pointers come from the package's fix-ups; here they are null, and the speed has no terms.
    for (const uint16_t at : kPointers) std::memset(bytes + at, 0, 8);
    std::memset(bytes + 32, 0, 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (g_fixture == nullptr) {
        g_fixture = new Fixture;
        g_fixture->Begin();
    }
    Fixture& f = *g_fixture;
    Reader r{input, size};
    alignas(16) unsigned char out[512], back[512];
    Record(r, out);
    Record(r, back);
    back[0] = kTTReturn;
    auto* mode = reinterpret_cast<dc::tThrowModeData*>(out);
    auto* recall = reinterpret_cast<dc::tThrowModeData*>(back);

    tThrowable& w = *f.weapon;
    Mat44 at = Mat44_Identity();
    at.r[3] = Vec4_Set(0.0f, 1.0f, 0.0f, 1.0f);
    f.axe->transform.SetWorldMatrix(at);
    static int request = 0;
    w.BeginThrow(mode, &request);
    if (w.mode != nullptr) {
        w.ReleaseByMode();
        w.releasePending = 0;
        w.targetPoint = Vec4_Set(static_cast<float>(r.Byte()) - 128.0f, static_cast<float>(r.Byte()) * 0.1f,
                                 static_cast<float>(r.Byte()) - 128.0f, 1.0f);
        w.ThrownOut(0.0f, false);
    }
    const int recallAt = r.Byte() * 2;
    for (int frame = 0; frame < 600; ++frame) {
        if (frame == recallAt) w.StartReturnWith(true, recall);
        w.UpdateThrowMode();
        if (w.mode != nullptr && !Vec4_IsFinite(w.mode->position)) std::abort();
    }
    w.BackInHand();
    if (w.mode != nullptr || w.retired != nullptr || w.modeCallDepth != 0) std::abort();
    w.ResetState();
    return 0;
}
