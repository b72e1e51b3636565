// An arrow's visual object and trail as effects of the effect layer: the arrow lets them go with
// its fade through their monitors (the trail with a second once the flight ends, both with the
// record's fade time when the arrow goes); a let-go object stays where it was while it fades and
// is freed in the frame its fade ends; objects of arrows still flying when their level goes are
// freed once, and the arrows going after them touch nothing.
#include "app/services/creatures/arrow_objects.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_pool.h"
#include "gameplay/weapons/arrows/arrow.h"
#include "script/tests/effect_fixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace arrow_objects {
namespace {

using namespace fxtest;

constexpr int32_t kPool = 0x7A2;

goGameObject* CreatePooled(const svrClientParm* record) {
    goGameObject* object = Create(record);
    if (object != nullptr) (void)GameObjectPool_Register(object, kPool, nullptr);
    return object;
}

std::map<uint64_t, const Template*>& Named() {
    static std::map<uint64_t, const Template*> named;
    return named;
}

Mat44 At(const arrows::ArrowFrame& f) {
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(f.p.x, f.p.y, f.p.z, 1);
    return m;
}

EffectMonitor* MonitorOf(uint64_t id) {
    goGameObject* object = GameObjectId_Resolve(id);
    return object != nullptr ? EffectMonitor::OfController(object->controller) : nullptr;
}

class ArrowObjectsTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        static constexpr EffectObjectFactory kFactory{&CreatePooled, &Free};
        EffectObjects_Install(&kFactory);
        Named().clear();
        Named()[StringHash64NoCase("TPL_Bolt")] = &MakeTemplate("TPL_Bolt", {Model(), Light()});
        Named()[StringHash64NoCase("TPL_Trail")] =
            &MakeTemplate("TPL_Trail", {Emitter(-1, 1.0f, 1.0f), Group(12)});
        previous_ = arrows::ArrowWorld_Current();
        arrows::ArrowWorld world;
        // The templates the packages would hold; the rest is the game's.
        world.spawn = [](uint64_t name, const arrows::ArrowFrame& frame) -> uint64_t {
            auto it = Named().find(name);
            return it != Named().end() ? ArrowObjects_Spawn(it->second->Parm(), At(frame)) : 0;
        };
        world.release = &ArrowObjects_Release;
        world.resolve = &GameObjectId_Resolve;
        arrows::ArrowWorld_Install(&world);

        record.StuckTime = 5;
        record.FadeTime = 0.5f;
        record.ArrowGOName = "TPL_Bolt";
        record.TrailGOName = "TPL_Trail";
        movement.Type = arrows::kProjectile;
        movement.LifeSpan = 10;
        movement.Velocity = 20;
        movement.MaxVelocity = 1000;
        record.MovementList.Set(list, 1);
    }
    void TearDown() override {
        arrows::ArrowWorld_Install(&previous_);
        EffectTest::TearDown();
        GameObjectPool_ReleaseId(kPool, false);
    }
    std::unique_ptr<arrows::Impl> Shoot() {
        arrows::ArrowEmitDesc desc;
        desc.useStartTransform = true;
        desc.startTransform.p = {1, 2, 3};
        desc.hasTargetPoint = true;
        desc.targetPoint = {1, 2, 30};
        desc.arrow = &record;
        return std::make_unique<arrows::Impl>(desc);
    }
    static float X(uint64_t id) {
        Mat44 m;
        GameObjectId_Resolve(id)->transform.GetWorldMatrix(&m);
        return Vec4_GetX(m.r[3]);
    }

    arrows::ArrowWorld previous_;
    dc::tArrow record{};
    dc::tProjectileMovement movement{};
    dc::tArrowMovement* list[1] = {&movement};
};

TEST_F(ArrowObjectsTest, TheArrowsObjectsFadeThroughTheirMonitorsAndGoWhenTheFadeEnds) {
    auto arrow = Shoot();
    const uint64_t visual = arrow->Object(), trail = arrow->Trail();
    ASSERT_NE(visual, 0u);
    ASSERT_NE(trail, 0u);
    ASSERT_NE(MonitorOf(visual), nullptr) << "an effect owned by its monitor";
    EXPECT_EQ(BlocksInUse(), 2u) << "both in the effects' heap";

    // The flight ends: the trail fades over a second, its particles left where the flight ended.
    arrow->Stop();
    arrow->Update(nullptr, 0.1f);
    ASSERT_EQ(arrow->Trail(), 0u);
    EffectMonitor* trailMonitor = MonitorOf(trail);
    ASSERT_NE(trailMonitor, nullptr);
    EXPECT_NE(trailMonitor->TestFlags(kEMF_Ending), 0u);
    EXPECT_FLOAT_EQ(trailMonitor->fadeDuration, 1.0f);
    goGameObject* trailObject = GameObjectId_Resolve(trail);
    for (int i = 0; i < 5; ++i) Tick();
    ASSERT_EQ(GameObjectId_Resolve(trail), trailObject) << "its particles still live";
    EXPECT_FLOAT_EQ(X(trail), 1.0f) << "placed where it was let go";
    ClientOf(trailObject, kFxClientTypeParticle, kFxKindParticleGroup)->group.liveCount = 0;
    Tick();
    Tick();
    EXPECT_EQ(GameObjectId_Resolve(trail), nullptr) << "gone once its last particle is";
    EXPECT_EQ(BlocksInUse(), 1u);

    // The arrow goes: its object fades with the record's fade time, its light dimming on the
    // effects' clock (0.1 s a frame here), and is freed in the frame the light is out.
    arrow.reset();
    EffectMonitor* visualMonitor = MonitorOf(visual);
    ASSERT_NE(visualMonitor, nullptr) << "not freed at once";
    EXPECT_FLOAT_EQ(visualMonitor->fadeDuration, 0.5f);
    FxClient* light = ClientOf(GameObjectId_Resolve(visual), kFxClientTypeLight, kFxKindLight);
    std::vector<float> levels;
    while (GameObjectId_Resolve(visual) != nullptr && levels.size() < 20) {
        EXPECT_FLOAT_EQ(X(visual), 1.0f) << "where it was";
        Tick();
        if (GameObjectId_Resolve(visual) != nullptr) levels.push_back(light->light);
    }
    const std::vector<float> dimmed = {1.0f, 0.8f, 0.6f, 0.4f, 0.2f};
    ASSERT_EQ(levels.size(), dimmed.size()) << "freed in the frame its light is out";
    for (size_t i = 0; i < dimmed.size(); ++i) EXPECT_NEAR(levels[i], dimmed[i], 1e-5f) << i;
    EXPECT_EQ(BlocksInUse(), 0u);
    EXPECT_EQ(Clients(), 0u) << "both monitors' nodes ended";
}

TEST_F(ArrowObjectsTest, AReleaseOfNoFadeOrNaNEndsAtTheNextFrame) {
    for (float fade : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        const uint64_t id = ArrowObjects_Spawn(Named().begin()->second->Parm(), Mat44_Identity());
        ASSERT_NE(id, 0u);
        ArrowObjects_Release(id, fade);
        Tick();
        Tick();
        EXPECT_EQ(GameObjectId_Resolve(id), nullptr) << fade;
    }
    EXPECT_EQ(BlocksInUse(), 0u);
}

TEST_F(ArrowObjectsTest, ObjectsOfArrowsAliveWhenTheirLevelGoesAreFreedOnce) {
    auto fading = Shoot(); // let go before the level goes: still fading
    auto flying = Shoot(); // still flying when it goes
    const uint64_t ids[4] = {fading->Object(), fading->Trail(), flying->Object(), flying->Trail()};
    record.FadeTime = 10;
    fading.reset();
    ASSERT_NE(GameObjectId_Resolve(ids[0]), nullptr);
    // The level's objects go with their package.
    for (uint64_t id : ids) Free(GameObjectId_Resolve(id));
    EXPECT_EQ(BlocksInUse(), 0u);
    flying.reset(); // its script object goes after them: nothing to let go
    Tick();
    EXPECT_EQ(Clients(), 0u) << "every monitor's node ended";
    EXPECT_EQ(Released(), 4) << "each object freed once";
}

TEST_F(ArrowObjectsTest, AnObjectWithoutAnIdIsNotKept) {
    static constexpr EffectObjectFactory kUnpooled{&Create, &Free};
    EffectObjects_Install(&kUnpooled);
    EXPECT_EQ(ArrowObjects_Spawn(Named().begin()->second->Parm(), Mat44_Identity()), 0u);
    Tick();
    Tick();
    EXPECT_EQ(BlocksInUse(), 0u) << "let go at once";
    EXPECT_EQ(ArrowObjects_Spawn(nullptr, Mat44_Identity()), 0u);
}

} // namespace
} // namespace arrow_objects
