// Throw-mode records and on-hit tables from packages: the input gives a tThrowModeData record
// (any kind byte, half-float offsets, any throw-state pickup; its pointers replaced by fixture
// ones or null), the kinds that have a flight class (the test mode), and ThrowableOnHitMap and
// ThrowableResponseMap tables (keys of known names, their continuations over the on-hit class or
// raw values, in layout order or not; any action byte and bounce count). A throwable held by a
// creature of the game-object fixture begins the throw, flies a few frames and takes contacts
// resolved against those tables, and each frame a branch's two throw-out records (any bytes) ask
// the weapon-state filter about the creature; then it comes back to the hand. Nothing may crash,
// overread or leave a mode behind (clang with libFuzzer only).
#include "core/text/string_hash.h"
#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_pool.h"
#include "gameplay/weapons/tests/test_throw_mode.h"
#include "gameplay/weapons/throwable.h"
#include "gameplay/weapons/weapon_state_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace attachment;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint64_t Word() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | Byte();
        return v;
    }
    void Bytes(void* out, size_t n) {
        auto* p = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < n; ++i) p[i] = Byte();
    }
};

const char* const kNames[] = {"Stick", "Bounce", "Default", "ALL", "Ignore", "Return", "RS_DEFAULT", "Stone"};
constexpr const char* kOnHitClass = "Axe";

uint64_t Key(Reader& r) {
    const uint8_t pick = r.Byte();
    if (pick < 128) return StringHash64NoCase(kNames[pick % 8]);
    if (pick < 192) return StringHash64NoCase(kOnHitClass, StringHash64NoCase(kNames[pick % 8]));
    return r.Word();
}

class Fixture : public gotest::CreatureWorld {
public:
    void TestBody() override {}
    void Begin() {
        SetUp();
        Pools({"goSoldier"}, 4);
        owner = MakeSoldier("Hero");
        if (owner == nullptr) std::abort();
        system = std::make_unique<AttachmentSystem>(owner);
        owner->attachmentSystem = system.get(); // the weapon-state filter looks sets up through it
        data.ParentPickupId = -1;
        data.Type = 1;
        data.CallbackDistance = 5.0f;
        data.StatusPickup = -1;
        data.OnHitClass = kOnHitClass;
        axe = Make("Axe");
        if (!GameObjectPool_CreateWithId(47) || !GameObjectPool_Register(owner->gameObject, 47, nullptr) ||
            !GameObjectPool_Register(axe, 47, nullptr))
            std::abort();
        weapon = std::make_unique<tThrowable>(system.get(), nullptr, &data, axe);
    }

    goSoldier* owner = nullptr;
    std::unique_ptr<AttachmentSystem> system;
    dc::tAttachments_tThrowable data{};
    goGameObject* axe = nullptr;
    std::unique_ptr<tThrowable> weapon;
};

Fixture* g_fixture = nullptr;

void Sanitize(dc::tThrowModeData* mode, Reader& r, const dc::tThrowModeData* other) {
    // Pointers in the record come from the package's own fixups; here they are ours or null.
    mode->ThrowName = (r.Byte() & 1) != 0 ? "FuzzThrow" : nullptr;
    std::memset(static_cast<void*>(&mode->Speed), 0, sizeof mode->Speed);
    mode->Collision = nullptr;
    mode->EmbedJointName = nullptr;
    mode->HitSurfaceJointName = nullptr;
    mode->ModelRootJointName = (r.Byte() & 1) != 0 ? "Root" : nullptr;
    mode->SeekTargetMode = nullptr;
    mode->OverrideDefaultReturnMode = (r.Byte() & 1) != 0 ? const_cast<dc::tThrowModeData*>(other) : nullptr;
    mode->Sound = mode->Emitter = mode->SyncSound = mode->SyncEmitter = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (g_fixture == nullptr) {
        g_fixture = new Fixture;
        g_fixture->Begin();
    }
    Fixture& f = *g_fixture;
    Reader r{bytes, size};

    dc::tThrowModeData mode{}, back{};
    r.Bytes(&mode, sizeof mode);
    r.Bytes(&back, sizeof back);
    Sanitize(&mode, r, &back);
    Sanitize(&back, r, nullptr);
    f.data.StandardReturnMode = (r.Byte() & 1) != 0 ? &back : nullptr;

    // The kinds that have a class this time.
    const uint16_t built = static_cast<uint16_t>(r.Byte() | (r.Byte() << 8));
    for (int kind = 1; kind < kThrowTypeCount; ++kind)
        ThrowModes_Install(kind, (built & (1u << kind)) == 0 ? nullptr
                                                             : (kind == kTTReturn ? &weapontest::BuildReturn
                                                                                  : &weapontest::BuildOut));

    // The on-hit map.
    std::vector<dc::tThrowableOnHitAction> actions(r.Byte() % 9);
    std::vector<BankTableEntry<uint64_t>> hitSlots(actions.size());
    for (size_t i = 0; i < actions.size(); ++i) {
        actions[i] = dc::tThrowableOnHitAction{};
        actions[i].OnHitAction = r.Byte();
        actions[i].MaxNumberBounces = static_cast<int8_t>(r.Byte());
        const uint8_t next = r.Byte() % 3;
        actions[i].StartNewMode = next == 0 ? nullptr : (next == 1 ? &mode : &back);
        hitSlots[i] = {&actions[i], Key(r)};
    }
    const bool ordered = (r.Byte() & 1) != 0;
    auto layout = [&](auto& slots) {
        if (!ordered || slots.empty()) return;
        std::sort(slots.begin(), slots.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
        std::vector<int32_t> order(slots.size());
        BreadthFirst_Layout(static_cast<int32_t>(slots.size()), order.data());
        auto sorted = slots;
        for (size_t i = 0; i < slots.size(); ++i) slots[i] = sorted[static_cast<size_t>(order[i])];
    };
    layout(hitSlots);

    // The response map: surfaces with their overrides.
    std::vector<dc::tThrowableResponseSurface> surfaces(r.Byte() % 4);
    std::vector<std::vector<dc::tThrowableResponseOverride>> overrides(surfaces.size());
    std::vector<std::vector<dc::tThrowableResponseOverride*>> overridePointers(surfaces.size());
    std::vector<BankTableEntry<uint64_t>> responseSlots(surfaces.size());
    for (size_t i = 0; i < surfaces.size(); ++i) {
        overrides[i].resize(r.Byte() % 4);
        for (auto& o : overrides[i]) o = dc::tThrowableResponseOverride{Key(r), Key(r)};
        for (auto& o : overrides[i]) overridePointers[i].push_back((r.Byte() & 7) != 0 ? &o : nullptr);
        surfaces[i] = dc::tThrowableResponseSurface{};
        surfaces[i].ResponseOverrides.Set(overridePointers[i].empty() ? nullptr : overridePointers[i].data(),
                                          static_cast<uint32_t>(overridePointers[i].size()));
        responseSlots[i] = {&surfaces[i], Key(r)};
    }
    layout(responseSlots);

    auto global = std::make_unique<dc::tGlobal>();
    global->ThrowableOnHitMap.Set(hitSlots.empty() ? nullptr : hitSlots.data(),
                                  static_cast<uint32_t>(hitSlots.size()));
    global->ThrowableResponseMap.Set(responseSlots.empty() ? nullptr : responseSlots.data(),
                                     static_cast<uint32_t>(responseSlots.size()));
    Throwables_UseGameData(global.get());

    tThrowable& w = *f.weapon;
    static int request = 0;
    w.BeginThrow(&mode, &request);
    if (w.mode != nullptr && w.GetStatus() == kTOSInHandThrowStart) w.ReleaseByMode();
    for (int frame = 0; frame < 6 && r.at < r.size; ++frame) {
        w.UpdateThrowMode();
        for (int contact = r.Byte() % 3; contact > 0; --contact) {
            const Vec4 at = Vec4_Set(0.0f, 1.0f, static_cast<float>(r.Byte()) * 0.1f, 1.0f);
            const uint8_t who = r.Byte() % 3;
            goGameObject* struck = who == 0 ? nullptr : (who == 1 ? f.owner->gameObject : f.axe);
            (void)w.HandleContact(Key(r), (r.Byte() & 1) != 0 ? Key(r) : 0, struck, who == 1, at,
                                  Vec4_UnitY());
        }
        if ((r.Byte() & 3) == 0) w.StartReturn((r.Byte() & 1) != 0);
        dc::tThrowOutStatus own{}, enemys{};
        r.Bytes(&own, sizeof own);
        r.Bytes(&enemys, sizeof enemys);
        const uint8_t pick = r.Byte();
        goSoldier* enemy = (pick & 1) != 0 ? f.owner : nullptr;
        (void)WeaponStateFilter_BranchPasses(f.owner, enemy, (pick & 2) != 0 ? &own : nullptr,
                                             (pick & 4) != 0 ? &enemys : nullptr);
        w.UpdateFrame(1.0f / 30.0f);
    }
    w.BackInHand();
    if (w.mode != nullptr || w.retired != nullptr || w.modeCallDepth != 0) std::abort();
    if (w.GetStatus() != kTOSInHand) std::abort();
    w.ResetState();
    Throwables_UseGameData(nullptr);
    return 0;
}
