// The lighting environment: states that resolve their map once in their package, the complex
// fold over whole outputs (texture switching at 0.5, kept by the fade from the defaults),
// maps without coefficients, and package removal of the output's texture.
#include "render/fx/kinds/fx_lighting_environment.h"
#include "render/fx/tests/blend_test_support.h"
#include "resources/name_registry.h"
#include "resources/tests/resources_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A texture resource of the tests: its coefficients (every float `fill`) and its package.
struct Map {
    // The attachedData hook hands out this array directly, so a test sees its `fill` value arrive
    // in LightingCoefficients.
    float coefficients[6][9][4];
    // AddMap sets this, and the ownedBy hook compares it by pointer with the package being
    // removed.
    const wadContext* package;
    // When false, the attachedData hook reports zero bytes and a null pointer, which is how a test
    // makes a map without coefficients.
    bool attached = true;
};

// Runs one environment, for index 0, against texture hooks that treat every texture pointer as a
// Map. A test first names a Map in the level's package, then makes the state that resolves it,
// then contributes weighted entries, and Process folds those entries into `output`.
class FxLightingEnvironment : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        fxBlendEntryPool_Construct();
        fxBlendEntryPool_Init();
        // The list is static and outlives a test, so entries from the previous test have to go
        // before the hooks record new ones.
        used().clear();
        fxTextureHooks& hooks = fxTextureHooksRef();
        // The hooks capture nothing. What they need has to come through the texture pointer or the
        // static list.
        hooks.attachedData = [](const void* texture, uint32_t* bytes) -> const void* {
            const Map* map = static_cast<const Map*>(texture);
            *bytes = map->attached ? kFxLightingCoefficientBytes : 0;
            return map->attached ? map->coefficients : nullptr;
        };
        hooks.ownedBy = [](const void* texture, const wadContext* package) {
            return static_cast<const Map*>(texture)->package == package;
        };
        hooks.markUsed = [](const void* texture) { used().push_back(texture); };
        level = MakeContext("WAD_Level");
        environment = std::make_unique<fxLightingEnvironment>(0);
    }
    void TearDown() override {
        // The environment goes first, while the hooks are still installed, and so that entries it
        // still holds are back in the pool before the count below is checked.
        environment.reset();
        fxTextureHooksRef() = {};
        EXPECT_EQ(fxBlendEntryPool_FreeCount(), kFxBlendEntryCount);
        PackageTest::TearDown();
    }
    // A static function with a local static list, so that the markUsed hook can reach it without a
    // fixture instance.
    static std::vector<const void*>& used() {
        static std::vector<const void*> list;
        return list;
    }
    // A map named in the level's package with every coefficient `fill`.
    void AddMap(Map* map, const char* name, float fill) {
        for (auto& set : map->coefficients)
            for (auto& row : set)
                for (float& v : row) v = fill;
        map->package = level;
        // A failed ASSERT leaves this helper but not the test that called it, so later
        // expectations still run.
        ASSERT_TRUE(level->registry->Add(name, map));
    }
    // The record's state in the level's package (as a started blend makes it).
    void StateFor(const fxLightingEnvironmentParm& record) {
        // The target names the level as its package, which is where the state looks up its map.
        // The lookup happens in CreateState, so the map has to be named and set up before this
        // call.
        blender::State* state =
            environment->CreateState(fxtest::TargetOf(&record, "FSE_Env", level), nullptr, 0);
        ASSERT_NE(state, nullptr);
        environment->AppendState(state);
    }
    // Queues one entry for the next Process. Entries do not carry over: a test that wants the same
    // record in two frames contributes it twice.
    void Contribute(const fxLightingEnvironmentParm& record, float weight, int64_t priority = 0) {
        fxBlendEntry* e = environment->CreateBlendEntry(&record, weight, priority, kFxTag_Code, "FSE_Env");
        ASSERT_NE(e, nullptr);
        environment->InsertPending(e);
    }
    static fxLightingEnvironmentParm Record(const char* map, float ev) {
        fxLightingEnvironmentParm r;
        r.EnvironmentMap = map;
        r.EVIntensity = ev;
        return r;
    }
    wadContext* level = nullptr;
    std::unique_ptr<fxLightingEnvironment> environment;
};

TEST_F(FxLightingEnvironment, TheDefaultOutputAndAFullWeightCopy) {
    // Nothing has been contributed yet, so this Process yields the default output.
    environment->Process(0);
    const fxLightingEnvironmentOutput& idle = fxLightingEnvironment_GetParams(0);
    EXPECT_EQ(idle.EnvironmentMapTexture, nullptr);
    EXPECT_FLOAT_EQ(idle.params.NoGiOcclusionIsHemisphere, 0.6f);
    EXPECT_EQ(idle.params.Type, uint32_t(kFxLightingEnvironment));
    for (const auto& set : idle.LightingCoefficients)
        for (const auto& row : set) {
            EXPECT_EQ(row[0], 1.1804544f);
            EXPECT_EQ(row[1] + row[2] + row[3], 0.0f);
        }
    // The fixture made an environment for index 0 alone, so index 2 answers with the shared
    // defaults, compared here by address.
    EXPECT_EQ(&fxLightingEnvironment_GetParams(2), &fxLightingEnvironmentOutput::Defaults());

    Map a;
    AddMap(&a, "env_a", 3.0f);
    const fxLightingEnvironmentParm r = Record("env_a", 2.0f);
    StateFor(r);
    EXPECT_EQ(used(), std::vector<const void*>{&a}) << "listed once, at the state's creation";
    Contribute(r, 1.0f);
    environment->Process(0);
    const auto* state = static_cast<const fxLightingEnvironmentState*>(environment->stateHead);
    // A lone entry of weight 1 has to give a bytewise copy of the state's output, with no
    // arithmetic that could round a value.
    EXPECT_EQ(std::memcmp(&environment->output, &state->output, sizeof environment->output), 0);
    EXPECT_EQ(environment->output.EnvironmentMapTexture, &a);
    EXPECT_EQ(used().size(), 1u) << "no lookup after the state was made";
}

TEST_F(FxLightingEnvironment, PartialWeightsFadeValuesButKeepTheTexture) {
    Map a;
    AddMap(&a, "env_a", 3.0f);
    const fxLightingEnvironmentParm r = Record("env_a", 10.0f);
    StateFor(r);
    Contribute(r, 0.3f);
    environment->Process(0);
    const fxLightingEnvironmentOutput& out = environment->output;
    // 10 x 0.3 = 3 with nothing added, so the default intensity that fills the other 0.7 is 0.
    EXPECT_FLOAT_EQ(out.params.EVIntensity, 3.0f);
    // The default keeps a share of 0.7 and the map's 3.0 gets 0.3: 0.8263 + 0.9 = 1.7263. The last
    // float of a row defaults to 0, so the next check sees 0.9 alone.
    EXPECT_FLOAT_EQ(out.LightingCoefficients[0][0][0], 1.1804544f * 0.7f + 0.9f);
    EXPECT_FLOAT_EQ(out.LightingCoefficients[5][8][3], 0.9f);
    EXPECT_EQ(out.EnvironmentMapTexture, &a) << "the fade from the defaults keeps q's texture";
    EXPECT_EQ(out.params.EnvironmentMap, nullptr) << "the name switches only at 0.5";
}

TEST_F(FxLightingEnvironment, GroupsSwitchTheTextureAtHalfTheirShare) {
    Map a, b;
    AddMap(&a, "env_a", 2.0f);
    AddMap(&b, "env_b", 4.0f);
    const fxLightingEnvironmentParm ra = Record("env_a", 0.0f), rb = Record("env_b", 8.0f);
    StateFor(ra);
    StateFor(rb);
    // Both entries have the same priority and their weights add up to 1, so no default is mixed
    // in. The second entry's share is 0.5 / (0.5 + 0.5) = 0.5, and the coefficients become 2 + (4
    // - 2) x 0.5 = 3.
    Contribute(ra, 0.5f);
    Contribute(rb, 0.5f);
    environment->Process(0);
    EXPECT_FLOAT_EQ(environment->output.LightingCoefficients[2][4][1], 3.0f);
    EXPECT_EQ(environment->output.EnvironmentMapTexture, &b) << "t = 0.5 switches to the later entry";

    // Now the priorities differ, so the group of priority 5 is laid over the group of priority 0
    // by its weight 0.4. The coefficients become 2 + (4 - 2) x 0.4 = 2.8 and the intensity 0 + 8 x
    // 0.4 = 3.2.
    Contribute(ra, 1.0f, 0);
    Contribute(rb, 0.4f, 5);
    environment->Process(0);
    EXPECT_EQ(environment->output.EnvironmentMapTexture, &a) << "0.4 < 0.5: the lower group's texture";
    EXPECT_FLOAT_EQ(environment->output.LightingCoefficients[1][1][1], 2.8f);
    EXPECT_FLOAT_EQ(environment->output.params.EVIntensity, 3.2f);
}

TEST_F(FxLightingEnvironment, AMapWithoutCoefficientsAndOneOfAnotherPackage) {
    Map bare;
    AddMap(&bare, "env_bare", 5.0f);
    // This has to happen before StateFor, because the state reads the map's coefficients when it
    // is created.
    bare.attached = false;
    const fxLightingEnvironmentParm r = Record("env_bare", 0.0f), missing = Record("env_none", 0.0f);
    StateFor(r);
    // This state gets no contribution. It exists to show what a failed lookup adds to the used
    // list.
    StateFor(missing);
    Contribute(r, 1.0f);
    environment->Process(0);
    // The texture itself is kept even though it brought no coefficients; the defaults fill in for
    // those alone.
    EXPECT_EQ(environment->output.EnvironmentMapTexture, &bare);
    EXPECT_EQ(environment->output.LightingCoefficients[0][0][0], 1.1804544f) << "the default coefficients";
    EXPECT_EQ(used().size(), 2u);
    EXPECT_EQ(used()[1], nullptr) << "a map not found lists a null texture";
}

TEST_F(FxLightingEnvironment, RemovingTheTexturesPackageResetsTheOutput) {
    Map a;
    AddMap(&a, "env_a", 3.0f);
    const fxLightingEnvironmentParm r = Record("env_a", 1.0f);
    StateFor(r);
    Contribute(r, 1.0f);
    environment->Process(0);
    wadContext* other = MakeContext("WAD_Other");
    environment->RemoveOwner(other);
    EXPECT_EQ(environment->output.EnvironmentMapTexture, &a) << "another package leaves it";
    // The state and the texture both belong to this package. The output returns to its defaults
    // within this call, with no Process in between.
    environment->RemoveOwner(level);
    EXPECT_EQ(environment->output.EnvironmentMapTexture, nullptr);
    EXPECT_EQ(environment->StateCount(), 0);
    EXPECT_EQ(environment->output.LightingCoefficients[0][0][0], 1.1804544f);
}

} // namespace
