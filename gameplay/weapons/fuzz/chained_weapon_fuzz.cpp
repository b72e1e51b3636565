// Chained-weapon records from packages: the input gives the chain's part of a
// tAttachments_tChainedWeapon (link counts and distances, the held link, slack lengths, damping,
// radii; any bytes, so NaN and infinities too), its chain properties and shape settings and a few
// attach modes, then a script of operations (slack targets, tautness, links, whips, impulses,
// tosses, modes, drops) with their values. A record the weapon refuses makes none; one it takes
// is held by a creature of the game-object fixture and stepped through the script, a frame each,
// with the chain simulation running. Nothing may crash, overread or leave the link bounds
// (clang with libFuzzer only).
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_pool.h"
#include "gameplay/weapons/chained_weapon.h"
#include "gameplay/weapons/tests/test_throw_mode.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace attachment;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    float Float() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
        float f;
        std::memcpy(&f, &v, sizeof f);
        return f;
    }
    void Bytes(void* out, size_t n) {
        auto* p = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < n; ++i) p[i] = Byte();
    }
};

class Fixture : public gotest::CreatureWorld {
public:
    void TestBody() override {}
    void Begin() {
        SetUp();
        Pools({"goSoldier"}, 2);
        owner = MakeSoldier("Hero");
        if (owner == nullptr) std::abort();
        system = std::make_unique<AttachmentSystem>(owner);
        blade = Make("Blade");
        if (!GameObjectPool_CreateWithId(47) || !GameObjectPool_Register(owner->gameObject, 47, nullptr) ||
            !GameObjectPool_Register(blade, 47, nullptr))
            std::abort();
    }
    goSoldier* owner = nullptr;
    std::unique_ptr<AttachmentSystem> system;
    goGameObject* blade = nullptr;
};
Fixture* g_fixture = nullptr;

void CheckBounds(const tChainedWeapon& w) {
    if (w.boundary < w.firstFree || w.boundary > w.totalLinks - 1 || w.LinksInUse() < 1) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (g_fixture == nullptr) {
        g_fixture = new Fixture;
        g_fixture->Begin();
    }
    Fixture& f = *g_fixture;
    Reader r{bytes, size};
    dc::tThrowModeData back = weapontest::StraightThrow();
    back.Type = kTTReturn;
    dc::tAttachments_tChainedWeapon data{};
    static_cast<dc::tAttachments_tThrowable&>(data) = weapontest::ThrowableRecord(&back);
    data.Flags = 0x10;
    // The chain's own fields, as a package would give them; the pointers are ours or null.
    auto span = [](const void* from, const void* to) {
        return static_cast<size_t>(static_cast<const uint8_t*>(to) - static_cast<const uint8_t*>(from));
    };
    r.Bytes(&data.ChainLinkMinDistance, span(&data.ChainLinkMinDistance, &data.ChainJointName));
    r.Bytes(&data.ChainCollisionId, span(&data.ChainCollisionId, &data.ChainProperties));
    data.ChainJointName = (r.Byte() & 1) != 0 ? "Chain" : nullptr;
    data.CollisionRootName = nullptr;
    dc::tChainShapeSettings shape{};
    r.Bytes(&shape, sizeof shape);
    r.Bytes(&data.ChainProperties, span(&data.ChainProperties, &data.ChainProperties.ShapeSettings));
    data.ChainProperties.ShapeSettings = (r.Byte() & 1) != 0 ? &shape : nullptr;
    r.Bytes(&data.ChainHitProperties.HitType, 2);
    data.ChainHitProperties.DeflectData = nullptr;
    dc::tAttachments_tChainModeAttachData modes[3]{};
    const uint8_t modeCount = r.Byte() % 4;
    for (uint8_t i = 0; i < modeCount; ++i) {
        modes[i].ModeName = r.Byte();
        modes[i].ChainDefaultLength = r.Float();
        modes[i].IsSheathed = r.Byte();
    }
    data.ChainAttachModes.Set(modes, modeCount);

    if (!tChainedWeapon::CheckRecord(&data)) return 0;
    ThrowModes_Install(kTTReturn, &weapontest::BuildReturn);
    {
        tChainedWeapon w(f.system.get(), nullptr, &data, f.blade);
        CheckBounds(w);
        for (int step = 0; step < 24 && r.at < r.size; ++step) {
            const uint8_t op = r.Byte();
            const float a = r.Float(), b = r.Float();
            switch (op % 12) {
            case 0:
                w.SetSlackTarget(a, b, r.Float(), r.Float(), r.Float());
                break;
            case 1:
                w.SetTautness(a);
                break;
            case 2:
                w.AddLinks(static_cast<int8_t>(r.Byte()));
                break;
            case 3:
                w.RemoveLinks(static_cast<int8_t>(r.Byte()));
                break;
            case 4:
                w.StartWhip({a, b, r.Float(), r.Float(), r.Float()});
                break;
            case 5:
                w.ApplyLinkImpulse(Vec4_Set(a, b, a, 0));
                break;
            case 6:
                w.ChainTossStep(a, std::fabs(b) < 1.0f ? std::fabs(b) : 0.03f, Vec4_Set(b, a, b, 0));
                break;
            case 7:
                w.OnAttachModeChanged(r.Byte(), (r.Byte() & 1) != 0);
                break;
            case 8:
                w.StartDrop();
                break;
            case 9:
                w.SetSlackToDistance(a);
                break;
            case 10:
                w.ApplyChainProperties((r.Byte() & 1) != 0 ? &data.ChainProperties : nullptr);
                break;
            default:
                w.SetDamping(a, b);
                break;
            }
            Mat44 m = Mat44_Identity();
            m.r[3] = Vec4_Set(std::isfinite(a) ? std::fmod(a, 50.0f) : 0.0f, 1.0f, 2.0f, 1.0f);
            f.blade->transform.SetWorldMatrix(m);
            w.Update(step, 1.0f / 30.0f);
            CheckBounds(w);
        }
    }
    ThrowModes_Install(kTTReturn, nullptr);
    return 0;
}
