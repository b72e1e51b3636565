// Sound, model and rigid-body conveniences over an object's clients, the model anchor, and the
// record form of the id-path look-up.
#include "core/text/string_hash.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/tests/go_test_support.h"

#include <map>
#include <vector>

namespace {

using gotest::Calls;

// Per-client state the doubles read and write: name hash, flags, bytes.
struct HelperClientState {
    uint64_t nameHash = 0;
    uint32_t flags = 0;
    // No test here writes 0xEE through a helper, so a byte that still holds it shows that the
    // model was not touched.
    uint8_t flagByte = 0xEE, secondByte = 0xEE;
};
// Reading a client not seen before creates its default entry, so the doubles need no check. The
// keys are addresses that a later test may get again, which is why SetUp empties the map.
std::map<const goClient*, HelperClientState>& HelperStates() {
    static std::map<const goClient*, HelperClientState> states;
    return states;
}

// Holds the owners of the marked models in call order, so a test can compare the walk itself.
// SetUp does not clear it; a test that uses it does so first.
std::vector<const goGameObject*>& Marked() {
    static std::vector<const goGameObject*> marked;
    return marked;
}

// Takes the shared doubles and replaces the sound, model and body hooks with ones that record the
// call, keep state per client or give a fixed answer. Tests then judge a helper by what reached
// the hooks.
class ClientHelpersTest : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        HelperStates().clear();
        goSeamHooks hooks = gotest::Doubles();
        hooks.emitterNameHash = [](const goClient* e) { return HelperStates()[e].nameHash; };
        // Records the emitter's name hash, the event hash and the flag, so the text shows which
        // emitter was reached as well as what was posted.
        hooks.emitterPost = [](goClient* e, uint64_t hash, int32_t flag) {
            Calls().push_back("post " + std::to_string(HelperStates()[e].nameHash) + " " +
                              std::to_string(hash) + " " + std::to_string(flag));
        };
        hooks.emitterSkipNext = [](goClient* e, uint64_t hash) {
            Calls().push_back("skip " + std::to_string(HelperStates()[e].nameHash) + " " +
                              std::to_string(hash));
        };
        // Only the mode is recorded; the rate itself is dropped, so these tests do not check its
        // value.
        hooks.emitterPlaybackRate = [](goClient*, int32_t mode, float) {
            Calls().push_back("rate " + std::to_string(mode));
        };
        hooks.emitterParameter = [](goClient*, const char* name, float) { Calls().push_back(name); };
        hooks.modelFlagByte = [](goClient* m, uint8_t v) { HelperStates()[m].flagByte = v; };
        hooks.modelSecondByte = [](goClient* m, uint8_t v) { HelperStates()[m].secondByte = v; };
        hooks.modelMarkInstance = [](goClient* m) { Marked().push_back(m->owner); };
        // Answers joint 0 and an offset of one unit along x for any model.
        hooks.modelAnchor = [](const goClient*, int32_t* joint, Float3* offset) {
            *joint = 0;
            *offset = {1, 0, 0};
            return true;
        };
        hooks.bodyStateFlags = [](const goClient* b) { return HelperStates()[b].flags; };
        // Holding adds the held bit to the others, while releasing clears the whole flag word. The
        // call is recorded even if the bit does not change, so a needless call shows up in the
        // count.
        hooks.bodySetHeld = [](goClient* b, bool held) {
            Calls().push_back("held");
            HelperStates()[b].flags = held ? (HelperStates()[b].flags | kGoBodyHeld) : 0;
        };
        goSeams_Install(&hooks);
    }
    void TearDown() override {
        // The clients were built on the test's objects, so they go before the base class tears
        // down.
        clients_.clear();
        GameObjectTest::TearDown();
    }
    // Builds a client on its own parameter record, with the sub-kind packed into the type word
    // above the type. Both are held through unique_ptr, so returned pointers stay valid when the
    // vectors grow.
    goClient* Add(goGameObject* object, uint8_t type, uint8_t subKind = kGoClientSubKindMain) {
        parms_.push_back(std::make_unique<goAttachmentClientParm>());
        parms_.back()->typeWord = type | (uint32_t(subKind) << kSvrKindShift);
        parms_.back()->animChannelFirst = 0xFFFF;
        clients_.push_back(std::make_unique<goAttachmentClient>(parms_.back().get(), object));
        return clients_.back().get();
    }
    // Declared before clients_ so that it is destroyed after them: the clients were built from
    // pointers to these records.
    std::vector<std::unique_ptr<goAttachmentClientParm>> parms_;
    std::vector<std::unique_ptr<goAttachmentClient>> clients_;
};

TEST_F(ClientHelpersTest, SoundEventsGoToTheNamedEmitterOnly) {
    goGameObject* object = Make("GO_Sounds");
    HelperStates()[Add(object, kGoClientTypeSound)].nameHash = StringHash64NoCase("Feet");
    HelperStates()[Add(object, kGoClientTypeSound)].nameHash = StringHash64NoCase("Voice");
    // Sub-kind 1 is not the main one, so the look-up must refuse this client although its name
    // matches.
    HelperStates()[Add(object, kGoClientTypeSound, 1)].nameHash = StringHash64NoCase("Listener");
    const std::string voice = std::to_string(StringHash64NoCase("Voice"));

    EXPECT_EQ(goGameObject_FindSoundClientByName(object, "LISTENER"), nullptr) << "not an emitter";
    EXPECT_EQ(goGameObject_FindSoundClientByName(object, nullptr), nullptr);
    // Names are compared by a hash that ignores case, so "voice" reaches the emitter named
    // "Voice".
    goGameObject_PostSoundEvent(object, {7, "voice"}, true);
    goGameObject_PostSoundEvent(object, {8, "Voice"}, false);
    goGameObject_SkipNextSoundEvent(object, {9, "Voice"});
    goGameObject_PostSoundEvent(object, {7, "Nobody"}, true);
    // Mode 2 makes one rate call for each of the two emitters. Mode 1 also sets two parameters on
    // each, so 2 + 2 * 3 = 8 entries follow the two posts and the skip; the listener adds none.
    goGameObject_SetSoundPlaybackRate(object, 2, 1.5f); // one emitter each, no parameters
    goGameObject_SetSoundPlaybackRate(object, 1, 1.5f);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"post " + voice + " 7 1", "post " + voice + " 8 0",
                                                 "skip " + voice + " 9", "rate 2", "rate 2", "rate 1",
                                                 "Playback_Rate_World", "Playback_Rate", "rate 1",
                                                 "Playback_Rate_World", "Playback_Rate"}));
}

TEST_F(ClientHelpersTest, ModelBytesAndHeldBodies) {
    goGameObject* root = Make("GO_Root");
    goGameObject* child = Make("GO_Child", root);
    goClient* rootModel = Add(root, kGoClientTypeModel);
    goClient* childModel = Add(child, kGoClientTypeModel);
    goGameObject_SetModelFlag(root);
    EXPECT_EQ(HelperStates()[rootModel].flagByte, 1);
    EXPECT_EQ(HelperStates()[childModel].flagByte, 0xEE) << "not recursive";
    goGameObject_SetModelFlagRecursive(root);
    // The recursive call set both models to 1. This one reaches the root alone, so the child must
    // keep its 1.
    goGameObject_ClearModelFlag(root);
    EXPECT_EQ(HelperStates()[rootModel].flagByte, 0);
    EXPECT_EQ(HelperStates()[childModel].flagByte, 1);
    // Unlike the plain flag calls, this one goes down the tree: it is made on the root and checked
    // on the child.
    goGameObject_SetModelByte(root, 5);
    EXPECT_EQ(HelperStates()[childModel].secondByte, 5);

    goClient* a = Add(root, kGoClientTypePhysics);
    Add(root, kGoClientTypePhysics);
    EXPECT_FALSE(goGameObject_IsAnyBodyHeld(root));
    HelperStates()[a].flags = kGoBodyHeld;
    EXPECT_TRUE(goGameObject_IsAnyBodyHeld(root));
    Calls().clear();
    // The first body already has the held bit from the line that set its flags, so only the second
    // needs a call.
    goGameObject_SetBodiesHeld(root, true);
    EXPECT_EQ(Calls().size(), 1u) << "only the body whose bit differs";
}

TEST_F(ClientHelpersTest, TheRenderInstanceMarkReachesEveryModelOfTheTreeDepthFirst) {
    goGameObject* root = Make("GO_Root");
    goGameObject* arm = Make("GO_Arm", root);
    goGameObject* hand = Make("GO_Hand", arm);
    goGameObject* bare = Make("GO_Bare", root); // no model: nothing to mark, its child still is
    goGameObject* leg = Make("GO_Leg", bare);
    Add(root, kGoClientTypeModel);
    Add(arm, kGoClientTypeModel);
    Add(hand, kGoClientTypeModel);
    Add(leg, kGoClientTypeModel);
    // This client would make leg appear twice in the list if sub-kinds were ignored.
    Add(leg, kGoClientTypeModel, 3); // another sub-kind is no render instance
    Marked().clear();
    goGameObject_MarkRenderInstanceTree(root);
    // arm's whole branch comes before bare's, so hand stands ahead of leg although it lies just as
    // deep.
    EXPECT_EQ(Marked(), (std::vector<const goGameObject*>{root, arm, hand, leg}));
    Marked().clear();
    goGameObject_MarkRenderInstanceTree(nullptr);
    EXPECT_TRUE(Marked().empty());
}

TEST_F(ClientHelpersTest, AnchorFollowsTheModelJointElseTheObject) {
    // Object, joint and offset each move along an axis of their own: z 4, y 2 and x 1. The full
    // anchor is (1, 2, 4), and a part left out would show as a zero in its lane.
    goGameObject* object = Make("GO_Anchor", nullptr, 0, gotest::Translation(0, 0, 4));
    Vec4 p = goGameObject_GetModelAnchorPosition(object);
    EXPECT_FLOAT_EQ(Vec4_GetLane(p, 2), 4.0f) << "no model: the object's position";
    Add(object, kGoClientTypeModel);
    GiveSkeleton(object, {gotest::Translation(0, 2, 0)}, {-1});
    p = goGameObject_GetModelAnchorPosition(object);
    EXPECT_FLOAT_EQ(Vec4_GetLane(p, 0), 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetLane(p, 1), 2.0f);
    EXPECT_FLOAT_EQ(Vec4_GetLane(p, 2), 4.0f);
}

} // namespace
