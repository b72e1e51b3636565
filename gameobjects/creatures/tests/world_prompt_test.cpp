/*
 * Runs world prompts against a fake pad and recording services, so that what a prompt would do to
 * the screen can be read back as hashes and log lines. A test picks a device, lets
 * WorldPrompt_UpdateIconFor choose a glyph and compares the recorded material key with the hash of
 * the expected name. Later tests follow a prompt's life through the shared list and pool:
 * allocated, appended, released and freed. The fixture installs the services and default key
 * bindings before each test and takes them away afterwards, since both are global.
 */
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_world_prompt.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameobjects/tests/go_test_support.h"
#include "platform/input/hw_pad.h"
#include "platform/input/key_bindings.h"

#include <string>
#include <vector>

namespace {

using gotest::GameObjectTest;

enum Device { kConsole, kGeneric, kKeyboard };

// Always connected and without input; the device just decides which of the two questions is
// answered with yes. A console pad is the one that answers no to both.
class FakePad final : public HwPad {
public:
    explicit FakePad(Device device) : HwPad(16), device_(device) {}
    bool Init() override { return true; }
    PadConnectionState GetConnectionState(int32_t) override { return kPadConnected; }
    bool Update() override { return true; }
    PadConnectionState ReadState(PadSample*, int32_t) override { return kPadConnected; }
    void SetVibration(int32_t, float, float) override {}
    bool IsConnected(int32_t) override { return true; }
    bool IsGeneric() override { return device_ == kGeneric; }
    bool IsKeyboardAndMouse() override { return device_ == kKeyboard; }

private:
    Device device_;
};

struct Calls {
    std::vector<uint64_t> swaps;
    std::vector<std::string> log;
    // The answer of playerSwapsUsePrompt, read at each call, so a test can change it between two
    // updates.
    bool swapUse = false;
    goGameObject* icon = nullptr;
};
// The services are lambdas without captures and reach the running test's records through this
// pointer. SetUp points it at the fixture's member.
Calls* g_calls = nullptr;

class WorldPromptTest : public GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        g_calls = &calls;
        WorldPromptServices services{};
        services.playerSwapsUsePrompt = [] { return g_calls->swapUse; };
        services.hideUiElements = [](goGameObject* o) { g_calls->log.push_back("hide " + Name(o)); };
        services.leaveGameModuleSet = [](goGameObject* o) { g_calls->log.push_back("leave " + Name(o)); };
        services.recordMaterialSwap = [](goGameObject*, uint64_t key) { g_calls->swaps.push_back(key); };
        WorldPrompt_InstallServices(&services);
        SetDefaultKeyBindings();
    }
    void TearDown() override {
        WorldPrompt_InstallServices(nullptr);
        ClearKeyBindings();
        GameObjectTest::TearDown();
    }
    // Tells objects apart by address alone: whatever is not the last object made by Icon() is
    // logged as "second".
    static std::string Name(goGameObject* o) { return o == g_calls->icon ? "icon" : "second"; }
    // The one-joint skeleton matters: an icon object without one gets no material swap. Each call
    // also makes its object the one that Name calls "icon".
    goGameObject* Icon() {
        goGameObject* icon = Make("icon");
        GiveSkeleton(icon, {Mat44_Identity()}, {-1});
        calls.icon = icon;
        return icon;
    }

    Calls calls;
};

TEST_F(WorldPromptTest, StartsWithNoButtonUnitScaleAndLowestBounds) {
    const WorldPrompt prompt;
    EXPECT_EQ(prompt.buttonIndex, kWorldPromptNoButton);
    EXPECT_EQ(prompt.secondButton, kWorldPromptNoButton);
    EXPECT_FLOAT_EQ(prompt.scale, 1.0f);
    // The lowest finite float, not the smallest positive one, so any real maximum replaces it.
    EXPECT_EQ(prompt.bounds[7], -3.4028235e38f);
    EXPECT_TRUE(prompt.flags[0] && prompt.flags[1]);
    EXPECT_EQ(prompt.uiWords[1], -1);
    EXPECT_EQ(prompt.uiWords[2], 256);
}

// The same button index leads to another glyph on another device: 6 is "cross" on a console pad
// and "genA" on a generic one. Indices without a glyph, such as 8 or 32, must leave the material
// alone instead of recording a wrong key.
TEST_F(WorldPromptTest, TheIconFollowsTheDevice) {
    struct Case {
        Device device;
        uint8_t index;
        const char* icon; // null: no swap
    } cases[] = {
        {kConsole, 6, "cross"},  {kGeneric, 6, "genA"},   {kConsole, 9, "L3"},     {kGeneric, 9, "LS"},
        {kGeneric, 12, "Up"},    {kConsole, 8, nullptr},  {kGeneric, 11, nullptr}, {kKeyboard, 8, nullptr},
        {kConsole, 16, nullptr}, {kConsole, 32, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.device << " " << int(c.index));
        WorldPrompt prompt;
        prompt.iconObject = Icon();
        prompt.buttonIndex = c.index;
        calls.swaps.clear();
        FakePad pad(c.device);
        WorldPrompt_UpdateIconFor(&prompt, &pad);
        if (c.icon == nullptr) {
            EXPECT_TRUE(calls.swaps.empty());
        } else {
            ASSERT_EQ(calls.swaps.size(), 1u);
            EXPECT_EQ(calls.swaps[0], StringHash64NoCase(c.icon));
            EXPECT_EQ(prompt.usingGenericPad, c.device == kGeneric);
        }
    }

    // No skeleton, no icon object: nothing.
    WorldPrompt bare;
    bare.buttonIndex = 6;
    // Made without GiveSkeleton, unlike the objects from Icon(). The button and pad would give
    // "cross", so the missing skeleton is what stops the swap.
    bare.iconObject = Make("bare");
    calls.swaps.clear();
    FakePad console(kConsole);
    WorldPrompt_UpdateIconFor(&bare, &console);
    bare.iconObject = nullptr;
    WorldPrompt_UpdateIconFor(&bare, &console);
    EXPECT_TRUE(calls.swaps.empty());
}

// Button 5 shows the interact key and 6 the evade key. The swap is written into buttonIndex
// itself, so 5 becomes 6 and stays there after the player's setting is turned off.
TEST_F(WorldPromptTest, TheKeyboardShowsTheBoundKeyAndTheUsePromptSwapsForGood) {
    FakePad keyboard(kKeyboard);
    WorldPrompt prompt;
    prompt.iconObject = Icon();
    prompt.buttonIndex = 5;
    WorldPrompt_UpdateIconFor(&prompt, &keyboard);
    EXPECT_TRUE(prompt.usingKeyboard);
    EXPECT_EQ(prompt.buttonIndex, 5);
    const std::string interact = GetActionKeyGlyphName(kButtonSlotInteract, true);
    ASSERT_FALSE(interact.empty());
    ASSERT_EQ(calls.swaps.size(), 1u);
    EXPECT_EQ(calls.swaps[0], StringHash64NoCase(interact.c_str()));

    calls.swapUse = true;
    WorldPrompt_UpdateIconFor(&prompt, &keyboard);
    EXPECT_EQ(prompt.buttonIndex, 6);
    calls.swapUse = false;
    WorldPrompt_UpdateIconFor(&prompt, &keyboard);
    EXPECT_EQ(prompt.buttonIndex, 6) << "stays swapped";
    EXPECT_EQ(calls.swaps.back(), StringHash64NoCase(GetActionKeyGlyphName(kButtonSlotEvade, true)));

    // Console pads never swap.
    WorldPrompt console;
    console.iconObject = prompt.iconObject;
    console.buttonIndex = 5;
    calls.swapUse = true;
    // The setting is on here, yet index 5 stays: the swap belongs to the keyboard path.
    FakePad pad(kConsole);
    WorldPrompt_UpdateIconFor(&console, &pad);
    EXPECT_EQ(console.buttonIndex, 5);
}

// The key e goes to the secondary binding. Asked with false, the name stays empty; asked with
// true, it falls back to e. Once f takes the primary binding, f is returned, so the fallback
// serves only while the primary is empty.
TEST_F(WorldPromptTest, GlyphNamesFallBackToTheSecondaryBinding) {
    ClearKeyBindings();
    EXPECT_STREQ(GetActionKeyGlyphName(kButtonSlotInteract, true), "");
    ASSERT_TRUE(BindButtonKey(KeyLetter('e'), kButtonSlotInteract, false));
    EXPECT_STREQ(GetActionKeyGlyphName(kButtonSlotInteract, false), "");
    EXPECT_STREQ(GetActionKeyGlyphName(kButtonSlotInteract, true), KeyCode_Name(KeyLetter('e')));
    ASSERT_TRUE(BindButtonKey(KeyLetter('f'), kButtonSlotInteract, true));
    EXPECT_STREQ(GetActionKeyGlyphName(kButtonSlotInteract, true), KeyCode_Name(KeyLetter('f')));
}

// Lets the release listener, which cannot capture, reach the vector of the test.
std::vector<goGameObject*>* g_released = nullptr;

// Per object, the interface is hidden and the module set left before the next object's turn, with
// the icon first. The prompt also leaves the list, so its neighbour becomes the first.
TEST_F(WorldPromptTest, ReleaseHidesUnregistersAndReleasesEachObjectAndUnlinks) {
    std::vector<goGameObject*> released;
    g_released = &released;
    goGameObject* icon = Icon();
    goGameObject* second = Make("second");
    for (goGameObject* o : {icon, second})
        goGameObject_SetReleaseListener(
            o->parameters, [](goGameObject* o, void*) { g_released->push_back(o); }, nullptr);
    WorldPromptList_Init();
    WorldPrompt* prompt = WorldPrompt_Allocate();
    WorldPrompt* other = WorldPrompt_Allocate();
    prompt->iconObject = icon;
    prompt->secondObject = second;
    WorldPromptList_Append(prompt);
    WorldPromptList_Append(other);
    EXPECT_EQ(WorldPromptList_First(), prompt);
    EXPECT_EQ(WorldPromptList_Next(prompt), other);
    EXPECT_TRUE(WorldPromptList_Contains(other));
    WorldPrompt_Release(prompt);
    EXPECT_EQ(calls.log,
              (std::vector<std::string>{"hide icon", "leave icon", "hide second", "leave second"}));
    EXPECT_EQ(released, (std::vector<goGameObject*>{icon, second}));
    EXPECT_EQ(WorldPromptList_First(), other);
    EXPECT_EQ(WorldPromptList_Next(other), nullptr);

    calls.log.clear();
    WorldPrompt_Release(other); // no objects: only the record
    EXPECT_TRUE(calls.log.empty());
    EXPECT_EQ(WorldPromptList_First(), nullptr);
    // The listeners write to a vector local to this test, so they are removed before it goes.
    for (goGameObject* o : {icon, second}) goGameObject_SetReleaseListener(o->parameters, nullptr, nullptr);
}

// Depends on earlier tests having returned their prompts: the pool is shared, and it can be
// destroyed only when none is out.
TEST_F(WorldPromptTest, PromptsComeFromAPoolThatGrowsAndGoesOnlyWhenAllAreBack) {
    std::vector<WorldPrompt*> prompts;
    for (int i = 0; i < 40; ++i) { // past the pool's first chunk
        WorldPrompt* prompt = WorldPrompt_Allocate();
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->buttonIndex, kWorldPromptNoButton) << "constructed in its block";
        prompts.push_back(prompt);
    }
    EXPECT_FALSE(WorldPrompt_DestroyPool()) << "kept while prompts are out";
    WorldPrompt* last = prompts.back();
    WorldPrompt_Free(last);
    WorldPrompt* again = WorldPrompt_Allocate();
    EXPECT_EQ(again, last) << "a freed block is taken again";
    // Keeps the vector true to what is out, so the loop below frees each of the 40 prompts once.
    prompts.back() = again;
    for (WorldPrompt* prompt : prompts) WorldPrompt_Free(prompt);
    EXPECT_TRUE(WorldPrompt_DestroyPool());
    EXPECT_TRUE(WorldPrompt_DestroyPool()) << "no pool: nothing to give back";
}

} // namespace
