// The text natives over the text elements of a loaded package's objects, UIWads' package names,
// the player's meter bar, and the UI camera and camera-target natives as far as their owners' hooks.
#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "cinematics/script_references.h"
#include "cinematics/sli_module.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/tests/go_package_fixture.h"
#include "script/entity/tests/entity_world.h"
#include "script/entity_server.h"
#include "script/natives/level_native_bodies.h"
#include "script/natives/level_natives.h"
#include "script/natives/tests/native_stack.h"
#include "ui/text_object.h"

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace gotest;

using nativetest::Stack;

// The type is CallFunction's own return code and the value is the raw 64-bit result slot. Text()
// only makes sense when the type is kSliString; a zero slot reads as a null pointer.
struct Result {
    int32_t type;
    uint64_t value;
    const char* Text() const { return reinterpret_cast<const char*>(static_cast<uintptr_t>(value)); }
};

// The count pushed is the top before the push, so it equals the number of arguments; the default
// stack makes a call with count 0. Expecting top 0 afterwards checks on each call that the native
// popped its count and all its arguments.
Result Call(const char* name, Stack s = Stack()) {
    s.Push(static_cast<uint32_t>(s.top), kSliInt);
    uint64_t value = 0;
    const int32_t type = GameModule_Instance().CallFunction(&s, StringHash32NoCase(name), &value);
    EXPECT_EQ(s.top, 0) << name;
    return {type, value};
}

// --- text elements ---------------------------------------------------------------------------

wadContext* g_registry = nullptr;

// Builds a package with two named objects and hangs text elements on them, so that a native's
// script name has to travel through the object lookup to the elements. The post is the control: it
// shows when a call meant for the sign reaches too far.
class LevelNativeText : public GoServerTest {
protected:
    void SetUp() override {
        GoServerTest::SetUp();
        // The records are named GOsign and GOpost while the tests ask for Sign and Post, so the
        // lookup has to supply the prefix and ignore case.
        g_registry = LoadAndConstruct(LevelPackage([](tools::WadWriter& w) {
            w.BeginChildren().ClientParm("CXT_A", G(0x200), ContextRecord());
            w.ClientParm("GOsign", G(0x211), InstanceRecord("GOsign"));
            w.ClientParm("GOpost", G(0x221), InstanceRecord("GOpost"));
            w.EndChildren();
        }));
        ASSERT_NE(g_registry, nullptr);
        // The level entity has no object of its own here, which leaves its registry as the source
        // for names. The hooks capture nothing, so they reach the package through g_registry.
        CineNeighbourHooks hooks{};
        hooks.levelEntityRunning = [] { return true; };
        hooks.levelEntityObject = []() -> goGameObject* { return nullptr; };
        hooks.levelEntityRegistry = [] { return g_registry; };
        CineNeighbours_Install(&hooks);
        LevelNatives_Install();
        ASSERT_TRUE(TextSystem_Init());
        sign_ = LevelScript_FindGameObject("Sign");
        post_ = LevelScript_FindGameObject("Post");
        ASSERT_NE(sign_, nullptr);
        ASSERT_NE(post_, nullptr);
        // The sign carries two elements: every native reaches both.
        for (TextObject*& element : signText_)
            element = TextObject_CreateFor(sign_, -1, nullptr, nullptr, nullptr, 2);
        postText_ = TextObject_CreateFor(post_, -1, nullptr, nullptr, nullptr, 2);
        ASSERT_NE(postText_, nullptr);
    }
    // The elements belong to the objects and to the text system, so they are destroyed first,
    // while both still exist.
    void TearDown() override {
        TextObjects_DestroyForObject(sign_);
        TextObjects_DestroyForObject(post_);
        TextSystem_Shutdown();
        CineNeighbours_Install(nullptr);
        GoServerTest::TearDown();
    }
    // Only the dirty bit is cleared, so a dirty bit seen later must come from the call under test,
    // while the bit for owned text stays as it was.
    void ClearFlags() {
        for (TextObject* element : {signText_[0], signText_[1], postText_})
            element->flags = static_cast<uint16_t>(element->flags & ~kTextDirty);
    }
    goGameObject* sign_ = nullptr;
    goGameObject* post_ = nullptr;
    TextObject* signText_[2] = {};
    TextObject* postText_ = nullptr;
};

TEST_F(LevelNativeText, SetTextCopiesByDefaultAndTheSameTextTwiceChangesNothing) {
    Call("SetText", Stack().S("Sign").S("Welcome"));
    for (TextObject* element : signText_) {
        ASSERT_STREQ(element->text, "Welcome");
        EXPECT_EQ(element->flags & (kTextDirty | kTextOwnedText), kTextDirty | kTextOwnedText)
            << "keep copy defaults to true";
    }
    EXPECT_EQ(postText_->text, nullptr) << "only the named object's elements";
    // The address is kept as well as the text: a fresh copy of the same words would pass a string
    // comparison but fail the pointer one.
    const char* kept = signText_[0]->text;
    ClearFlags();
    // The lower-case name must find the same object as before; otherwise the unchanged pointer
    // below would prove nothing.
    Call("SetText", Stack().S("sign").S("Welcome"));
    EXPECT_EQ(signText_[0]->text, kept) << "the same text and mode: untouched";
    EXPECT_EQ(signText_[0]->flags & kTextDirty, 0);

    // Neither a run-time string (released when the call ends) nor a constant (gone with its
    // package) is pointed at: the element copies whatever keep copy asks.
    static const char kConstant[] = "Closed";
    char* runtime = sliString_New("Open");
    ASSERT_NE(runtime, nullptr);
    // The casts give both pointers one type, which the braced list needs. The run-time string is
    // freed only after the loop, so each comparison still reads live memory.
    for (const char* text : {static_cast<const char*>(kConstant), static_cast<const char*>(runtime)}) {
        Call("SetText", Stack().S("Sign").S(text).B(false));
        EXPECT_NE(signText_[0]->text, text);
        EXPECT_STREQ(signText_[0]->text, text);
        EXPECT_EQ(signText_[0]->flags & kTextOwnedText, kTextOwnedText);
    }
    sliString_Free(runtime);

    Call("SetText", Stack().S("Sign").S(nullptr));
    EXPECT_EQ(signText_[1]->text, nullptr) << "a null text: none";
    Call("SetText", Stack().S("Winch").S("Lost"));
    // An integer where the name belongs must be passed over like the unknown name before it.
    Call("SetText", Stack().I(7).S("Lost"));
    EXPECT_EQ(postText_->text, nullptr) << "unresolved names are skipped";
}

TEST_F(LevelNativeText, ScrollClickableAndRelayoutFlagsReachEveryElement) {
    Call("SetTextScroll", Stack().S("Sign").I(3).I(5).F(0.5f));
    for (TextObject* element : signText_) {
        EXPECT_EQ(element->firstVisibleLine, 3);
        EXPECT_EQ(element->maxLines, 5);
        EXPECT_EQ(element->scrollOffset, 0.5f);
    }
    // 100000 does not fit the 16-bit line field, whose largest value is 32767; plain truncation
    // would have given -31072.
    Call("SetTextScroll", Stack().S("Post").I(100000));
    EXPECT_EQ(postText_->firstVisibleLine, INT16_MAX) << "a start beyond 16 bits saturates";
    EXPECT_EQ(postText_->maxLines, 0) << "second and speed default to 0";
    EXPECT_EQ(postText_->scrollOffset, 0.0f);

    // The flag argument is left out, so this also checks that it defaults to true.
    Call("SetTextIsClickable", Stack().S("Post"));
    EXPECT_EQ(postText_->flags & kTextClickable, kTextClickable);
    EXPECT_EQ(signText_[0]->flags & kTextClickable, 0);

    ClearFlags();
    // The unknown name stands in the middle on purpose: it must be skipped without stopping the
    // walk before Post.
    Call("UpdateText", Stack().S("Sign").S("Winch").S("Post"));
    for (TextObject* element : {signText_[0], signText_[1], postText_})
        EXPECT_EQ(element->flags & kTextDirty, kTextDirty);
    ClearFlags();
    Call("SetTextStyle", Stack().S("Sign").S("STY_Title").F(2.0f));
    EXPECT_EQ(signText_[1]->flags & kTextDirty, kTextDirty) << "a new style lays out again";

    // Both expectations are built from the flags as they were, so a call that disturbed another
    // bit of the object would fail too.
    const uint32_t before = sign_->flags;
    Call("SetIsClickable", Stack().S("Sign").B(true));
    EXPECT_EQ(sign_->flags, before | kLevelNativeObjectClickable);
    Call("SetIsClickable", Stack().S("Sign").B(false));
    EXPECT_EQ(sign_->flags, before & ~kLevelNativeObjectClickable);
}

// --- the player's meter bar ------------------------------------------------------------------

goPlayer* g_hudPlayer = nullptr;

// The natives find the player through the currentPlayer seam. The first call runs before that seam
// is installed, the later ones with a local player behind it.
TEST_F(LevelNativeText, HideMeterBarClearsAndShowSetsOnlyThePlayersMeterBarBit) {
    Call("HideMeterBar", Stack().B(true)); // no player: nothing to change, nothing to crash on
    goCreatureSeamHooks seams{};
    seams.currentPlayer = [] { return g_hudPlayer; };
    goCreatureSeams_Install(&seams);
    goPlayer player;
    EXPECT_EQ(player.hudFlags, kPlayerHudMeterBarShown) << "shown from the start";
    // Starting from all eight low bits shows that hiding removes just one of them; starting from 0
    // further down shows that showing adds just one.
    player.hudFlags = 0xFF;
    g_hudPlayer = &player;
    Call("HideMeterBar", Stack().B(true));
    EXPECT_EQ(player.hudFlags, 0xFF & ~kPlayerHudMeterBarShown);
    // A second hide must leave the bit clear, which a native that toggled it would not.
    Call("HideMeterBar", Stack().B(true));
    EXPECT_EQ(player.hudFlags, 0xFF & ~kPlayerHudMeterBarShown);
    player.hudFlags = 0;
    Call("HideMeterBar", Stack().B(false));
    EXPECT_EQ(player.hudFlags, kPlayerHudMeterBarShown);
    // The player is a local, so the global pointer and the seam are cleared before it goes out of
    // scope.
    g_hudPlayer = nullptr;
    goCreatureSeams_Install(nullptr);
}

// --- the UI package list ---------------------------------------------------------------------

std::vector<std::vector<std::string>>& PackageCalls() {
    // The hook captures nothing and so records through this static; being local to the function,
    // it is built on first use.
    static std::vector<std::vector<std::string>> calls;
    return calls;
}

// The list is package streaming's: the native hands it the string arguments as they come.
TEST(LevelNativeUiPackages, UIWadsHandsStreamingEveryStringArgumentInOrder) {
    LevelNatives_Install();
    LevelNatives_SetUiHooks({});
    // With empty hooks the call still has to pop its arguments and return, which Call checks.
    Call("UIWads", Stack().S("HUD")); // no owner installed: nothing to tell
    LevelNativeUiHooks hooks{};
    hooks.setUiPackages = [](int32_t count, const char* const* names) {
        // The names are copied into strings at once, so the later comparison does not depend on
        // the call's own pointers staying valid.
        PackageCalls().emplace_back(names, names + count);
    };
    LevelNatives_SetUiHooks(hooks);
    PackageCalls().clear();
    // Of six arguments the integer, the null string and the float are left out, so the hook gets a
    // count of 3: HUD, Map and ../Boot, in that order.
    Call("UIWads", Stack().S("HUD").I(3).S("Map").S(nullptr).F(1.0f).S("../Boot"));
    // Without arguments the hook is still called, with count 0, and that adds the empty second
    // list.
    Call("UIWads");
    using Names = std::vector<std::string>;
    EXPECT_EQ(PackageCalls(), (std::vector<Names>{{"HUD", "Map", "../Boot"}, {}}))
        << "names are streaming's to check; none at all lets every package go";
    LevelNatives_SetUiHooks({});
    PackageCalls().clear();
}

// --- UI cameras and camera targets through their owners' hooks -------------------------------

std::vector<std::string>& HookCalls() {
    // One log shared by the camera, target and photo hooks, so a test can check the order of calls
    // as well as their arguments.
    static std::vector<std::string> calls;
    return calls;
}
// A single array, so a test can tell by address whether a native returned this very name or a copy
// of it.
constexpr char kCameraName[] = "CAM_Map"; // the camera's own name
const goGameObject* g_targetObject = nullptr;
wadContext*& LastOwner() {
    static wadContext* owner = nullptr;
    return owner;
}

// Sets up one entity with an object and one without, and replaces the owners' hooks with
// recorders, so the tests see exactly what the natives pass on.
class LevelNativeUiCameras : public entity_test::EntityWorld {
protected:
    void SetUp() override {
        EntityWorld::SetUp();
        LevelNatives_Install();
        // The object is built over this record, which is declared before object_ and therefore
        // outlives it.
        record_.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        object_ = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&record_), nullptr,
                                                 nullptr);
        entity_ = Make(MakeContext(), entity_test::EntitySpec{});
        bare_ = Make(MakeContext("WAD_Bare"), entity_test::EntitySpec{});
        // Only entity_ gets an object; bare_ stays without one for the case where a caller has
        // nothing to aim at.
        entity_->owner = object_.get();
        HookCalls().reserve(32); // before the test's heap is the current one: none allocated in it
        LevelNativeUiCameraHooks cameras;
        cameras.push = [](wadContext* owner, const char* name) {
            LastOwner() = owner;
            HookCalls().push_back(std::string("push ") + name);
            return true;
        };
        cameras.pop = [](const char* name) -> const char* {
            HookCalls().push_back(std::string("pop ") + (name != nullptr ? name : "(top)"));
            // The answer depends on how many calls are logged, this one included. In the pop test
            // one push comes first, so the first pop makes 2 and returns null, and the second
            // makes 3 and returns the camera's name.
            return HookCalls().size() > 2 ? kCameraName : nullptr;
        };
        cameras.set = [](wadContext*, const char* name) -> const char* {
            HookCalls().push_back(std::string("set ") + name);
            return kCameraName;
        };
        cameras.setWorldCamera = [](wadContext*, const char* name) {
            HookCalls().push_back(std::string("world ") + (name != nullptr ? name : "(none)"));
        };
        LevelNatives_SetUiCameraHooks(cameras);
        LevelNativeCameraTargetHooks targets;
        targets.start = [](goGameObject* object, float weight) {
            EXPECT_EQ(object, g_targetObject) << "the calling entity's object";
            // The weight is logged as whole tenths, so 0.5 reads as 5 and 2.0 as 20, and no float
            // formatting enters the comparison.
            HookCalls().push_back("start " + std::to_string(static_cast<int>(weight * 10)));
        };
        targets.stop = [](goGameObject*) { HookCalls().push_back("stop"); };
        targets.setWeight = [](goGameObject*, float weight) {
            HookCalls().push_back("weight " + std::to_string(static_cast<int>(weight * 10)));
        };
        LevelNatives_SetCameraTargetHooks(targets);
        LevelNativePhotoHooks photo;
        photo.activate = [] { HookCalls().push_back("photo on"); };
        photo.deactivate = [] { HookCalls().push_back("photo off"); };
        LevelNatives_SetPhotoHooks(photo);
        g_targetObject = object_.get();
    }
    // The hooks are emptied first so that nothing later logs through them. The entity lets go of
    // its object before the object is freed, and clear alone would keep the log's buffer, hence
    // the shrink.
    void TearDown() override {
        LevelNatives_SetUiCameraHooks(LevelNativeUiCameraHooks{});
        LevelNatives_SetCameraTargetHooks(LevelNativeCameraTargetHooks{});
        LevelNatives_SetPhotoHooks(LevelNativePhotoHooks{});
        server->currentEntity = nullptr;
        entity_->owner = nullptr;
        HookCalls().clear();
        HookCalls().shrink_to_fit();
        // Made in the test's heap: freed before the heap goes.
        object_.reset();
        g_targetObject = nullptr;
        EntityWorld::TearDown();
    }
    goInstanceRecord record_{};
    std::unique_ptr<goGameObject> object_;
    EntityClient* entity_ = nullptr;
    EntityClient* bare_ = nullptr; // without an object
};

TEST_F(LevelNativeUiCameras, PopAndSetAnswerTheRemovedNameAsTheScriptsOwnString) {
    server->currentEntity = entity_;
    Call("PushUICamera", Stack().S("CAM_Map"));
    EXPECT_EQ(LastOwner(), Entity_GetWadContext(entity_)) << "the caller's package is searched first";
    // An empty name must not reach the hook: the log at the end holds a single push.
    Call("PushUICamera", Stack().S(""));
    const Result empty = Call("PopUICamera");
    EXPECT_EQ(empty.type, kSliString);
    EXPECT_EQ(empty.value, 0u) << "nothing removed: null";
    const Result popped = Call("PopUICamera", Stack().S("CAM_Map"));
    ASSERT_NE(popped.Text(), nullptr);
    EXPECT_STREQ(popped.Text(), "CAM_Map");
    EXPECT_NE(popped.Text(), kCameraName) << "a copy the script owns, not the camera's name";
    // The script owns the returned copy, so the test has to release it in the script's place; the
    // cast only undoes the const that Text() adds.
    sliString_Drop(const_cast<char*>(popped.Text()));
    // The set hook always returns a name, so a null here shows that the native stopped before
    // calling it.
    EXPECT_EQ(Call("UICamera").value, 0u) << "no name: null, nothing moved";
    const Result moved = Call("UICamera", Stack().S("*"));
    EXPECT_STREQ(moved.Text(), "CAM_Map");
    EXPECT_NE(moved.Text(), kCameraName);
    sliString_Drop(const_cast<char*>(moved.Text()));
    Call("WorldUIRender", Stack().S("CAM_World"));
    // Unlike UICamera, this native does pass a missing name on, as a null that the hook logs as
    // (none).
    Call("WorldUIRender");
    EXPECT_EQ(HookCalls(), (std::vector<std::string>{"push CAM_Map", "pop (top)", "pop CAM_Map", "set *",
                                                     "world CAM_World", "world (none)"}));
}

TEST_F(LevelNativeUiCameras, PhotoModeNativesEnterAndLeave) {
    Call("PhotoModeActivate");
    Call("PhotoModeDeactivate");
    EXPECT_EQ(HookCalls(), (std::vector<std::string>{"photo on", "photo off"}));
}

// Runs the natives with no calling entity, then with one lacking an object, then with a complete
// one; only the last may reach the hooks.
TEST_F(LevelNativeUiCameras, CameraTargetsNeedTheCallingEntity) {
    Call("StartCameraTarget", Stack().F(0.0f).F(0.5f)); // a behaviour host: no calling entity
    server->currentEntity = bare_;
    Call("StopCameraTarget", Stack().F(0.0f));
    EXPECT_TRUE(HookCalls().empty()) << "no entity, or one without an object: nothing";
    server->currentEntity = entity_;
    // The hook receives the second argument as the weight: 0.5 is logged as start 5, and the
    // leading 0.0 does not appear.
    Call("StartCameraTarget", Stack().F(0.0f).F(0.5f));
    // A weight above 1 arrives unclamped, as 20 tenths.
    Call("SetCameraTargetWeight", Stack().F(2.0f));
    Call("StopCameraTarget", Stack().F(0.0f));
    EXPECT_EQ(HookCalls(), (std::vector<std::string>{"start 5", "weight 20", "stop"}));
}

} // namespace
