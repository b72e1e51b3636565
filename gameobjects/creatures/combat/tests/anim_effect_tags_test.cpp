/*
 * Drives animation event tags through AnimEffectTags_Apply and checks what reaches the render
 * parameters, decay states, IK ignore marks, attachments and material swaps. The fixture replaces
 * the engine side with hooks that write into static maps, so a test tags an object, advances time
 * with the update calls and then reads the maps. The fades, decay records, ignore marks and
 * installed hooks are shared by the whole process, which is why the fixture resets them around
 * each test. Objects that a fade or decay must find again are registered in a pool of their own.
 * The last test needs no world and checks the ray, filter and event lookup of an effect tag as
 * plain functions.
 */
#include "anim/anm_client.h"
#include "anim/anm_events.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/combat/anim_effect_tags.h"
#include "gameobjects/creatures/combat/contact_effects.h"
#include "gameobjects/creatures/tests/attachment_test_support.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "script/effects/effect_nodes.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace gotest {
namespace {

// The pool id under which Body registers its objects; SetUp creates the pool and TearDown releases
// it.
constexpr int32_t kTagPool = 45;
// A global because the hook that returns it is a lambda without captures.
goGameObject* g_owner = nullptr; // the skeleton owner the swap hooks name

// The render instances' effect parameters and decay states the tags write.
std::map<std::tuple<goGameObject*, int32_t, int32_t>, float>& Params() {
    // Keyed by object, group offset and parameter index. The map is static so that the hooks can
    // reach it without captures, and it therefore outlives a test until SetUp clears it.
    static std::map<std::tuple<goGameObject*, int32_t, int32_t>, float> params;
    return params;
}
// Decay state by object. Operator [] adds a 0 entry for an object that was merely read, so count()
// tells whether an object was touched and not just whether it was written.
std::map<goGameObject*, uint8_t>& Decays() {
    static std::map<goGameObject*, uint8_t> decays;
    return decays;
}

class AnimEffectTags : public CreatureWorld {
protected:
    // The base world comes up first, then the shared state is emptied before the hooks go in, so
    // leftovers of an earlier test cannot reach this one.
    void SetUp() override {
        CreatureWorld::SetUp();
        Pools({"goSoldier", "tFlyingSystem", "attachment::tSet"}, 2);
        Params().clear();
        Decays().clear();
        CharacterFx_ResetAll();
        IgnoreIkEffects_Clear();
        EffectNodeServices fx{};
        // Looks the key up with find and answers 0 when it is absent. Reading through [] would add
        // the key and spoil the tests that use count() to show that nothing was written.
        fx.getFxParam = [](goGameObject* o, int32_t group, int32_t i) {
            const auto at = Params().find({o, group, i});
            return at != Params().end() ? at->second : 0.0f;
        };
        fx.setFxParam = [](goGameObject* o, int32_t group, int32_t i, float v) {
            Params()[{o, group, i}] = v;
        };
        EffectNodes_Install(&fx);
        CharacterFxDecayHooks decay{};
        // Reports success for any object, so a decay tag on an object without a state reads 0.
        decay.get = [](goGameObject* o, uint8_t* state) {
            *state = Decays()[o];
            return true;
        };
        decay.set = [](goGameObject* o, uint8_t state) { Decays()[o] = state; };
        CharacterFxDecay_InstallHooks(&decay);
        ASSERT_TRUE(GameObjectPool_CreateWithId(kTagPool));
    }
    /// An object with an id (the fades and decays find theirs again by it).
    goGameObject* Body(const char* name) {
        goGameObject* o = Make(name);
        EXPECT_TRUE(GameObjectPool_Register(o, kTagPool, nullptr));
        return o;
    }
    // Undoes SetUp while the world still exists: the hooks are removed, running fades and ignore
    // marks dropped and the pool id released before the base class takes the world down.
    void TearDown() override {
        EffectNodes_Install(nullptr);
        CharacterFxDecay_InstallHooks(nullptr);
        CharacterFx_ResetAll();
        IgnoreIkEffects_Clear();
        GameObjectPool_ReleaseId(kTagPool, false);
        CreatureWorld::TearDown();
    }
    // Sends one tag through the event pass as a single event. The flags select the phase (started,
    // active, finished or none) and the duration travels in the tag, so a start and its finish are
    // two calls with the same data. The tag and event exist only during the call.
    void Tag(goGameObject* object, const char* kind, float duration, const void* data, uint32_t flags) {
        const anmTag tag{StringHash32(kind), 0.0f, duration, 0, data};
        const anmEvent event{flags, 1.0f, nullptr, 0, &tag};
        AnimEffectTags_Apply(object, &event, 1);
    }
    // Turns the tag's group number into the offset the parameters are stored under. Reading
    // through [] adds a missing key with 0, so check count() for a key before calling this on it.
    float Param(goGameObject* o, uint8_t group, int32_t i) {
        return Params()[{o, MaterialFxGroupOffset(group), i}];
    }
};

TEST_F(AnimEffectTags, CharacterEffectsAreSetAtOnceOrFadedOverTheTagsDuration) {
    goGameObject* o = Body("Body");
    // Mask 0b101 selects parameters 0 and 2 of group 2, and 1.5 is above the range, so both become
    // 1. Parameter 1 must stay without an entry. With a duration of 0 the write happens inside the
    // tag call and no fade is queued.
    const CharacterFxTagData now{1, 0, 2, 0, 0b101, 1.5f, 0, 0};
    Tag(o, "characterfxtag", 0.0f, &now, kAnmEventStarted);
    EXPECT_FLOAT_EQ(Param(o, 2, 0), 1.0f) << "clamped to 0..1";
    EXPECT_FLOAT_EQ(Param(o, 2, 2), 1.0f);
    EXPECT_EQ(Params().count({o, MaterialFxGroupOffset(2), 1}), 0u) << "not in the mask";
    EXPECT_EQ(CharacterFx_FadeCount(), 0);

    // A fade from the current 0 to 0.8 over 2 seconds: after 1 second it stands at 0.8 * 1 / 2 =
    // 0.4, after 2 seconds at 0.8, and it then leaves the list.
    const CharacterFxTagData fade{1, 0, 3, 0, 0b1, 0.8f, 0, 0};
    Tag(o, "characterfxtag", 2.0f, &fade, kAnmEventStarted);
    Tag(o, "characterfxtag", 2.0f, &fade, 0); // no start phase: nothing
    ASSERT_EQ(CharacterFx_FadeCount(), 1);
    CharacterFx_UpdateFades(1.0f);
    EXPECT_FLOAT_EQ(Param(o, 3, 0), 0.4f);
    CharacterFx_UpdateFades(1.0f);
    EXPECT_FLOAT_EQ(Param(o, 3, 0), 0.8f);
    EXPECT_EQ(CharacterFx_FadeCount(), 0) << "done";

    // Bad groups write nothing; a full list refuses the 33rd.
    const CharacterFxTagData bad{1, 0, 0, 0, 0b1, 1.0f, 0, 0};
    // Group 0 is refused. The check uses the raw key 0 and not an offset, as a bad group has no
    // offset to look under.
    Tag(o, "characterfxtag", 0.0f, &bad, kAnmEventStarted);
    EXPECT_EQ(Params().count({o, 0, 0}), 0u);
    // The list is empty again here, so exactly kCharacterFxFades starts fit. Equal fades on the
    // same object are not merged; each one takes a slot, and a start on the full list returns
    // false.
    for (int i = 0; i < kCharacterFxFades; ++i) ASSERT_TRUE(CharacterFx_StartFade(o, fade, 1.0f));
    EXPECT_FALSE(CharacterFx_StartFade(o, fade, 1.0f));
}

TEST_F(AnimEffectTags, AFadeWhoseObjectWentIsDropped) {
    goGameObject* gone = Body("Gone");
    goGameObject* other = Body("Other");
    const CharacterFxTagData fade{1, 0, 1, 0, 0b1, 1.0f, 0, 0};
    ASSERT_TRUE(CharacterFx_StartFade(gone, fade, 2.0f));
    ASSERT_TRUE(CharacterFx_StartFade(other, fade, 2.0f));
    // Takes away the id the fade finds its object by, while the pointer itself stays usable as a
    // map key for the checks below. The fade of the other object must still advance in the same
    // update: 1.0 * 1 / 2 = 0.5.
    GameObjectPool_Unregister(gone);
    CharacterFx_UpdateFades(1.0f);
    EXPECT_EQ(CharacterFx_FadeCount(), 1) << "the other one still runs";
    EXPECT_FLOAT_EQ(Param(other, 1, 0), 0.5f);
    EXPECT_EQ(Params().count({gone, MaterialFxGroupOffset(1), 0}), 0u) << "nothing written after it went";
}

TEST_F(AnimEffectTags, ADecayIsUndoneAtItsTagsEndOnlyWhenItHasADuration) {
    goGameObject* o = Body("Body");
    Decays()[o] = 3;
    // The tag's own state is 1, so its inverse 0 is written, whatever the object held. The 3 the
    // object had before is remembered and comes back when the tag finishes.
    const CharacterFxDecayTagData timed{1, 0, 1, {}, 0};
    Tag(o, "characterfxdecaytag", 1.0f, &timed, kAnmEventStarted);
    EXPECT_EQ(Decays()[o], 0) << "the inverse of the state";
    EXPECT_EQ(CharacterFxDecay_Count(), 1);
    Tag(o, "characterfxdecaytag", 1.0f, &timed, kAnmEventFinished);
    EXPECT_EQ(Decays()[o], 3) << "put back";
    EXPECT_EQ(CharacterFxDecay_Count(), 0);

    // State 0 writes its inverse 1. With no duration nothing is put back at the finish, so the 3
    // from before is lost.
    const CharacterFxDecayTagData open{1, 0, 0, {}, 0};
    Tag(o, "characterfxdecaytag", 0.0f, &open, kAnmEventStarted);
    EXPECT_EQ(Decays()[o], 1);
    Tag(o, "characterfxdecaytag", 0.0f, &open, kAnmEventFinished);
    EXPECT_EQ(Decays()[o], 1) << "no duration: never restored";
    // Repeated starts on one object each take a record, so one start more than the capacity shows
    // that the count stops at the limit.
    for (int i = 0; i < kCharacterFxDecays + 1; ++i)
        Tag(o, "characterfxdecaytag", 1.0f, &timed, kAnmEventStarted);
    EXPECT_EQ(CharacterFxDecay_Count(), kCharacterFxDecays);
}

TEST_F(AnimEffectTags, AnIgnoreTagMarksTheCreatureOfTheAnimatedObject) {
    goSoldier* s = MakeSoldier("Walker");
    goGameObject* item = Make("Item");
    // Makes the item a child of the soldier's object by hand, with no joint. The tag is then
    // applied to the item, and the creature has to be found by climbing from the item to its
    // parent.
    item->transform.node.kind = kTransformParentObject;
    item->transform.node.parent = s->gameObject;
    item->transform.node.joint = -1;
    Tag(item, "ignoreikfxtag", 0.0f, nullptr, kAnmEventActive);
    EXPECT_TRUE(IgnoreIkEffects_Contains(s)) << "found up the attachment parents";
    AnimEffectTags_Update(1.0f / 60.0f); // a new frame: no animation marks it again
    EXPECT_FALSE(IgnoreIkEffects_Contains(s));
    // Undoes the hand-made link, so the item holds no pointer to the soldier's object when the
    // soldier is released.
    item->transform.node.kind = 0;
    item->transform.node.parent = nullptr;
    TypedHandle_Release(s->handle);
}

TEST_F(AnimEffectTags, TheAttachmentModeSelectsTheCreaturesItems) {
    goSoldier* s = MakeSoldier("Walker");
    // The system lives on this stack frame while the soldier keeps a plain pointer to it, so the
    // test must unlink it before returning.
    attachment::AttachmentSystem system(s);
    s->attachmentSystem = &system;
    goGameObject* sword = Body("Sword");
    goGameObject* shield = Body("Shield");
    // Gives the shield a name hash in its instance record, for the cases that select an item by
    // the object's name. The sword is matched by the weapon name in its definition instead.
    const_cast<goInstanceRecord*>(goRecord_AsInstance(shield->parameters))->nameHash = StringHash64("Shield");
    // Keep this alive as long as the set made from it is used.
    SetDefs defs;
    const dc::tAttachments* set =
        defs.Make({{.name = "Sword", .weaponName = StringHash64("WPN_Sword"), .modeFlags = 0x2000},
                   {.name = "Shield"},
                   {.name = "Empty"}});
    {
        // Makes the test package the current one just while the list is added; the scope ends that
        // again.
        Current current(wad);
        // The third definition gets no object, so the tags below also have to pass over an empty
        // slot.
        ASSERT_NE(AddHandMadeList(&system, set, {sword, shield, nullptr}, nullptr), nullptr);
    }
    // Mode 1 takes both items. Mode 2 takes only the sword, the one item defined with mode flags.
    // Mode 3 compares the id with both the weapon id and the object's name hash, and an id that
    // fits neither selects nothing. Mode 4 selects nothing.
    const struct {
        uint8_t mode;
        uint64_t item;
        bool sword, shield;
    } cases[] = {
        {1, 0, true, true},
        {2, 0, true, false},
        {3, StringHash64("WPN_Sword"), true, false}, // the weapon id
        {3, StringHash64("Shield"), false, true},    // the object's name hash
        {3, StringHash64("Missing"), false, false},
        {4, 0, false, false},
    };
    for (const auto& c : cases) {
        Params().clear();
        // The first field is 0 here and 1 in the tests that write to the tagged object itself.
        // With 0 the effect goes to the selected items and the creature's own object stays
        // untouched.
        const CharacterFxTagData now{0, c.mode, 1, 0, 0b1, 0.5f, 0, c.item};
        Tag(s->gameObject, "characterfxtag", 0.0f, &now, kAnmEventStarted);
        EXPECT_EQ(Params().count({sword, MaterialFxGroupOffset(1), 0}), c.sword ? 1u : 0u) << int(c.mode);
        EXPECT_EQ(Params().count({shield, MaterialFxGroupOffset(1), 0}), c.shield ? 1u : 0u) << int(c.mode);
        EXPECT_EQ(Params().count({s->gameObject, MaterialFxGroupOffset(1), 0}), 0u) << "not on the object";
        Decays().clear();
        const CharacterFxDecayTagData decay{0, c.mode, 1, {}, c.item};
        Tag(s->gameObject, "characterfxdecaytag", 0.0f, &decay, kAnmEventStarted);
        // The decay hook adds an entry on a read too, so a count of 0 means that the item was not
        // even asked for its state.
        EXPECT_EQ(Decays().count(sword), c.sword ? 1u : 0u) << int(c.mode);
        EXPECT_EQ(Decays().count(shield), c.shield ? 1u : 0u) << int(c.mode);
    }
    // The attachments go while the system is still linked to the soldier; the pointer is cleared
    // next, before the local system ends with this scope.
    system.DestroyAttachments(false);
    s->attachmentSystem = nullptr;
    TypedHandle_Release(s->handle);
}

// What the swap tags did, in order.
std::vector<std::string>& Swaps() {
    // Static so that hooks without captures can append to it. The test clears it before each tag
    // and compares the whole list, which checks the order of the calls as well as their content.
    static std::vector<std::string> swaps;
    return swaps;
}

TEST_F(AnimEffectTags, ASwapTagRecordsOnTheAnimatedTargetByKind) {
    // In order: record a swap on an object, refresh a creature, name the owner of a skeleton and
    // mark a skeleton. The owner hook returns null here, so a creature's swap is recorded on its
    // own object.
    const MaterialSwapTagHooks hooks{
        [](goGameObject* o, uint64_t key, int32_t level) {
            // A wrong key is logged as a question mark, so it fails the comparison instead of
            // passing unseen.
            Swaps().push_back(std::string("record ") + o->GetName() + " " +
                              (key == StringHash64NoCase("Burnt") ? "Burnt" : "?") + " " +
                              std::to_string(level));
        },
        [](goSoldier* s) { Swaps().push_back(std::string("refresh ") + s->gameObject->GetName()); },
        [](anmSkeleton*) -> goGameObject* { return nullptr; },
        [](anmSkeleton*) { Swaps().push_back("mark"); },
    };
    MaterialSwapTag_InstallHooks(&hooks);
    goSoldier* s = MakeSoldier("Walker");
    goGameObject* prop = Body("Prop");
    goGameObject* still = Body("Still"); // no animation client
    // Local clients that stand in for running animations. The objects hold plain pointers to them,
    // so the lists must be cleared before the test returns.
    anmClient propAnimation(nullptr, nullptr), walkerAnimation(nullptr, nullptr);
    prop->clientLists[1] = &propAnimation;
    const MaterialSwapTagData burnt{0, StringHash64NoCase("Burnt")};
    // A prop needs an animation client and records at level 1. A creature is refreshed first; only
    // with a skeleton does it also record, at level 0, and mark the skeleton afterwards.
    const struct {
        goGameObject* object;
        bool skeleton;
        std::vector<std::string> swaps;
    } cases[] = {
        {prop, false, {"record Prop Burnt 1"}},
        {prop, true, {"record Prop Burnt 1"}}, // not a creature: a skeleton changes nothing
        {still, false, {}},
        {s->gameObject, false, {"refresh Walker"}},
        {s->gameObject, true, {"refresh Walker", "record Walker Burnt 0", "mark"}},
    };
    alignas(16) unsigned char skeleton[64] = {}; // only passed to the hooks
    for (const auto& c : cases) {
        Swaps().clear();
        c.object->skeleton = c.skeleton ? reinterpret_cast<anmSkeleton*>(skeleton) : nullptr;
        if (c.object == s->gameObject) c.object->clientLists[1] = &walkerAnimation;
        Tag(c.object, "materialswaptag", 0.0f, &burnt, kAnmEventStarted);
        EXPECT_EQ(Swaps(), c.swaps) << c.object->GetName() << (c.skeleton ? " with a skeleton" : "");
        Swaps().clear();
        Tag(c.object, "materialswaptag", 0.0f, &burnt, kAnmEventFinished);
        EXPECT_TRUE(Swaps().empty()) << "only a start swaps";
        c.object->skeleton = nullptr;
    }
    // The skeleton's owner takes a creature's swap; an item id names no item of a prop.
    MaterialSwapTagHooks owned = hooks;
    // Now the owner hook names the prop. The creature is still the one refreshed, but the record
    // lands on the prop and keeps level 0, which tells it from a prop's own swap at level 1.
    owned.skeletonOwner = [](anmSkeleton*) -> goGameObject* { return g_owner; };
    g_owner = prop;
    MaterialSwapTag_InstallHooks(&owned);
    s->gameObject->skeleton = reinterpret_cast<anmSkeleton*>(skeleton);
    Swaps().clear();
    Tag(s->gameObject, "materialswaptag", 0.0f, &burnt, kAnmEventStarted);
    EXPECT_EQ(Swaps(), (std::vector<std::string>{"refresh Walker", "record Prop Burnt 0", "mark"}));
    Swaps().clear();
    // A nonzero first field asks for an item by id. The prop carries none, so the tag must not
    // fall back to the prop itself.
    const MaterialSwapTagData ofItem{StringHash64("Sword"), StringHash64NoCase("Burnt")};
    Tag(prop, "materialswaptag", 0.0f, &ofItem, kAnmEventStarted);
    EXPECT_TRUE(Swaps().empty());
    // The skeleton buffer and both clients are locals, so every pointer to them is cleared before
    // the soldier is released.
    s->gameObject->skeleton = nullptr;
    s->gameObject->clientLists[1] = nullptr;
    prop->clientLists[1] = nullptr;
    MaterialSwapTag_InstallHooks(nullptr);
    TypedHandle_Release(s->handle);
}

TEST_F(AnimEffectTags, AnEffectTemplateIsFoundInThePackagesAndAnEffectTagOnAMissingJointDoesNothing) {
    const uint64_t root = StringHash64NoCase("ROOT_GoTest");
    goGameObject* o = Make("Animated"); // of no package
    wadContext* package = nullptr;
    {
        Current current(wad);
        EXPECT_NE(FindEffectTemplate(o, root, &package), nullptr) << "the current lookup";
        EXPECT_EQ(package, wad);
    }
    // The scope above has closed, so this finds the same template without a current package.
    EXPECT_NE(FindEffectTemplate(o, root, &package), nullptr) << "else every loaded package";
    EXPECT_EQ(package, wad);
    // The package still holds the previous hit, so the null check below shows that a failed search
    // resets it.
    EXPECT_EQ(FindEffectTemplate(o, StringHash64NoCase("FX_Missing"), &package), nullptr);
    EXPECT_EQ(package, nullptr);

    // No skeleton, so no such joint; no effect named; an item the creature does not carry.
    FxTagData tag{};
    // Each of the three calls fails for a single reason, and the fields are put back between them
    // so that an earlier failure cannot hide a later one.
    tag.effect = root;
    tag.joint = StringHash64NoCase("Hand");
    EXPECT_EQ(FxTag_Execute(o, tag), nullptr);
    tag.joint = 0;
    tag.effect = 0;
    EXPECT_EQ(FxTag_Execute(o, tag), nullptr);
    tag.effect = root;
    tag.itemId = StringHash64("Sword");
    EXPECT_EQ(FxTag_Execute(o, tag), nullptr);
    Tag(o, "fxtag", 0.0f, &tag, kAnmEventStarted); // through the pass: nothing either
}

TEST(FxTagEvents, TheRayRunsAlongTheAxisOfTheMaskFromTheOriginsOffset) {
    // A joint turned a quarter about y and scaled by 2: its x axis is world -z, its z axis world x.
    Mat44 joint = Mat44_Identity();
    // Rows 0 to 2 are the joint's axes at length 2. The expected directions have length 1, so the
    // ray must normalise the axis or the joint's scale would stretch offset and length.
    joint.r[0] = Vec4_Set(0, 0, -2, 0);
    joint.r[1] = Vec4_Set(0, 2, 0, 0);
    joint.r[2] = Vec4_Set(2, 0, 0, 0);
    // A position unlike the origin passed to the call, which shows that the ray starts from the
    // argument and not from the joint.
    joint.r[3] = Vec4_Set(9, 9, 9, 1);
    struct Case {
        uint8_t mask;
        float direction[3];
    };
    // Bits 1, 2 and 4 give the joint's x, y and z axes, bits 8, 16 and 32 their opposites, and 64
    // gives up. Everything else listed, namely no bit, two bits at once and 128, gives down.
    const Case cases[] = {{1, {0, 0, -1}},  {2, {0, 1, 0}},   {4, {1, 0, 0}},  {8, {0, 0, 1}},
                          {16, {0, -1, 0}}, {32, {-1, 0, 0}}, {64, {0, 1, 0}}, {0, {0, -1, 0}},
                          {3, {0, -1, 0}},  {128, {0, -1, 0}}};
    FxTagData tag{};
    tag.offset = 0.5f;
    tag.length = 2.0f;
    for (const Case& c : cases) {
        tag.axisMask = c.mask;
        Vec4 start, end;
        ASSERT_TRUE(FxTag_EventRay(tag, joint, Vec4_Set(1, 2, 3, 1), &start, &end)) << int(c.mask);
        const float origin[3] = {1, 2, 3};
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(Vec4_GetLane(start, k), origin[k] + 0.5f * c.direction[k]) << int(c.mask);
            // The length is counted from the offset start, so the end lies 0.5 + 2.0 = 2.5 along
            // the axis. Mask 4 from (1, 2, 3) runs from (1.5, 2, 3) to (3.5, 2, 3).
            EXPECT_FLOAT_EQ(Vec4_GetLane(end, k), origin[k] + 2.5f * c.direction[k]) << int(c.mask);
        }
    }
    tag.axisMask = 1;
    // A length that is not a number makes the call return false instead of giving a ray with
    // unusable ends.
    tag.length = std::numeric_limits<float>::quiet_NaN();
    Vec4 start, end;
    EXPECT_FALSE(FxTag_EventRay(tag, joint, Vec4_Set(1, 2, 3, 1), &start, &end));
    tag.length = 1.0f;
    joint.r[0] = Vec4_Zero(); // a degenerate axis
    EXPECT_FALSE(FxTag_EventRay(tag, joint, Vec4_Set(1, 2, 3, 1), &start, &end));

    // Bit 0 adds 0x10002 and bit 1 adds 0x200, so both together give 0x10202. Bit 2 alone adds
    // nothing.
    EXPECT_EQ(FxTag_EventFilter(0x1), 0x10002u);
    EXPECT_EQ(FxTag_EventFilter(0x3), 0x10202u);
    EXPECT_EQ(FxTag_EventFilter(0x2), 0x200u);
    EXPECT_EQ(FxTag_EventFilter(0x4), 0u);
    // Without flags bit 0 or 1 the references are not even read.
    tag.materialEffects[0] = 1;
    FxTag_InstallEventLookup([](uint64_t) { return int32_t(700); });
    int16_t events[3];
    EXPECT_EQ(FxTag_Events(tag, events), 0);
    tag.flags = 0x2;
    EXPECT_EQ(FxTag_Events(tag, events), 1);
    EXPECT_EQ(events[0], 700);
    // 0x12345 is 74565, above the 32767 an int16_t can hold. The event is left out rather than cut
    // down to a different number.
    FxTag_InstallEventLookup([](uint64_t) { return int32_t(0x12345); }); // no 16-bit event
    EXPECT_EQ(FxTag_Events(tag, events), 0);
    // The lookup is global and this test has no fixture to reset it.
    FxTag_InstallEventLookup(nullptr);
}

} // namespace
} // namespace gotest
