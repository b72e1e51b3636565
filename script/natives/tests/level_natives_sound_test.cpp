// The sound natives over a started kit: the level scripts' emitter posts by name, states need
// both names, and music keeps quiet under the cinematic-skip load screen.
#include "cinematics/game_module.h"
#include "core/text/string_hash.h"
#include "script/natives/level_natives.h"
#include "script/natives/tests/native_stack.h"
#include "shim/soundkit/test_view.h"
#include "sound/builtin_emitters.h"
#include "sound/global_controls.h"
#include "sound/tests/emitter_fixture.h"

#include <algorithm>

namespace level_natives_sound {
namespace {

using namespace sound::wwise;
using namespace sound::wwise::testing;

using nativetest::Stack;

// The argument count goes on last, above the arguments, as an int cell: one string gives top 1, so
// cell 1 holds 1 and top becomes 2. The stack is taken by value, so this never alters the caller's
// copy.
void Call(const char* name, Stack s) {
    s.stack[s.top] = {static_cast<uint32_t>(s.top), kSliInt};
    ++s.top;
    uint64_t value = 0;
    (void)GameModule_Instance().CallFunction(&s, StringHash32NoCase(name), &value);
}

// Event names are compared as sound kit ids, and only posts recorded on this emitter's own object
// count, so a post that reached another emitter shows up as a missing one.
size_t PostsOf(const WwiseEmitter* emitter, const char* event) {
    const auto id = soundkit::GetIDFromString(event);
    const auto posts = soundkit::test::Object(emitter->objectId).posts;
    return static_cast<size_t>(
        std::count_if(posts.begin(), posts.end(), [&](const auto& p) { return p.event == id; }));
}

class LevelNativeSound : public EmitterTest {
protected:
    void SetUp() override {
        EmitterTest::SetUp();
        LevelNatives_Install();
        SetCineSkipLoadScreenActive(false);
    }
    // The default emitter is a global pointer, so it is dropped before the emitters go. The skip
    // flag is global too and would silence music in later tests if left on.
    void TearDown() override {
        SetCineSkipLoadScreenActive(false);
        SetDefaultEmitter(nullptr);
        DestroyGlobalEmitters();
        EmitterTest::TearDown();
    }
};

TEST_F(LevelNativeSound, SoundsStatesAndMusicUnderTheSkipScreen) {
    WwiseEmitter* script = Make();
    SetDefaultEmitter(script);
    Call("Sound", Stack().S("Hit"));
    Call("TriggerWwiseEvent", Stack().S("Hit"));
    Call("Sound", Stack().S(""));
    Call("Sound", Stack().S(nullptr));
    // One post from each of the two natives makes 2; the empty and the null name add none.
    EXPECT_EQ(PostsOf(script, "Hit"), 2u);

    const size_t states = soundkit::test::States().size();
    Call("SetWwiseState", Stack().S("Black_Screen").S(""));
    Call("SetWwiseState", Stack().S("").S("Black_Screen"));
    EXPECT_EQ(soundkit::test::States().size(), states) << "an empty name sets nothing";
    Call("SetWwiseState", Stack().S("Black_Screen").S("Black_Screen_Off_03_Seconds"));
    EXPECT_EQ(soundkit::test::States().size(), states + 1);

    CreateMusicEmitter();
    WwiseEmitter* music = MusicEmitter();
    ASSERT_NE(music, nullptr);
    SetCineSkipLoadScreenActive(true);
    Call("StartMusic", Stack().S("Loop"));
    Call("StartMusicSting", Stack().S("Loop"));
    EXPECT_EQ(PostsOf(music, "Loop"), 0u) << "nothing under the skip screen";
    SetCineSkipLoadScreenActive(false);
    Call("StartMusicFadeIn", Stack().S("Loop"));
    // Exactly 1 also shows that the two calls made under the skip screen were dropped and not held
    // back until the flag cleared.
    EXPECT_EQ(PostsOf(music, "Loop"), 1u);
    EXPECT_EQ(RememberedMusic(), 0u) << "the natives' music is not remembered";
}

} // namespace
} // namespace level_natives_sound
