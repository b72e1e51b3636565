// The crank's sounds on a real emitter over the kit: clicks at the integer steps of the count as
// it returns, the lock sound once when it comes to rest.
#include "script/services/crank_controller.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "sound/tests/emitter_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using sound::wwise::WwiseEmitter;

class CrankSound : public sound::wwise::testing::EmitterTest {};

TEST_F(CrankSound, AReturningCrankClicksAtEachStepAndLocksOnce) {
    CrankController_InstallHooks(nullptr); // the emitter's own calls
    dc::tCrankParameters p{};
    p.CrankSetUnwind = {4.0f, 1.0f};
    p.CrankRangeEnd = 100.0f;
    p.CrankBackwardSound = StringHash64NoCase("Hit");
    p.CrankClickBCount = 4;
    p.CrankLockSound = StringHash64NoCase("Voice");
    WwiseEmitter* emitter = Make();
    CrankAxis axis{};
    axis.flags = 0;
    axis.active = 1;
    axis.parameters = &p;
    axis.soundEmitter = emitter;
    axis.value = axis.committed = 0.9f;
    axis.lastPercent = 90;
    for (int frame = 0; frame < 180; ++frame) CrankController::Step(&axis, 1.0f / 60.0f, 1.0f / 60.0f);
    EXPECT_NEAR(axis.value, 0.0f, 1e-5f);

    std::vector<soundkit::UniqueId> posted;
    for (const soundkit::test::Post& post : soundkit::test::Object(emitter->objectId).posts)
        posted.push_back(post.event);
    const soundkit::UniqueId hit = soundkit::GetIDFromString("Hit"),
                             voice = soundkit::GetIDFromString("Voice");
    // From 0.9 down: trunc(4 x) changes at 0.75, 0.5 and 0.25; the rest at 0 posts the lock.
    EXPECT_EQ(posted, (std::vector<soundkit::UniqueId>{hit, hit, hit, voice}));
}

} // namespace
