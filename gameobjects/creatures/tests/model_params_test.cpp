// Model parameter sets on an object's model and its creature's held weapons: blocks, clamps and
// masks, the blend and toggle tables with their limits, the weapon modes.
#include "gameobjects/creatures/go_model_params.h"

#include "gameobjects/creatures/support_seams.h"
#include "gameobjects/creatures/tests/attachment_test_support.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_client_types.h"

#include <algorithm>
#include <map>

namespace {

using namespace gotest;

// The model instances of the doubles: a parameter table and a switch flag per model client.
struct Instance {
    // One flat table for all blocks: parameter p of block b is at b * 32 + p. It starts at zero,
    // so anything else was written by the code under test.
    float params[kModelParamBlocks * kModelParamsPerBlock] = {};
    // Starts at 1, so that a clearing toggle makes a visible change.
    uint8_t switchFlag = 1;
};
// Keeps one instance for each model client, found by the client's address. The hooks look entries
// up with find, because reading with the index operator would create an instance for a client that
// has none.
struct Models {
    std::map<const goClient*, Instance> instances;
    static Models& Current() {
        static Models models;
        return models;
    }
    static goSupportSeamHooks Hooks() {
        goSupportSeamHooks h{};
        h.paramTable = [](goClient* model) -> float* {
            auto found = Current().instances.find(model);
            // A null table tells the caller that the model has no instance.
            return found != Current().instances.end() ? found->second.params : nullptr;
        };
        h.getSwitchFlag = [](const goClient* model, uint8_t* flag) {
            auto found = Current().instances.find(model);
            if (found == Current().instances.end()) return false;
            *flag = found->second.switchFlag;
            return true;
        };
        h.setSwitchFlag = [](goClient* model, uint8_t flag) { Current().instances[model].switchFlag = flag; };
        return h;
    }
};

class ModelParamsTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        // The instances and both waiting tables are global. They are emptied here, since entries
        // left by an earlier test would change the counts and point to objects that are gone.
        Models::Current() = Models{};
        const goSupportSeamHooks hooks = Models::Hooks();
        goSupportSeams_Install(&hooks);
        ModelParamBlendTable_Get().count = 0;
        ModelToggleTable_Get().count = 0;
    }
    void TearDown() override {
        // The clients are destroyed first, while the objects they were made for and the hooks are
        // still there.
        clients_.clear();
        goSupportSeams_Install(nullptr);
        CreatureWorld::TearDown();
    }
    /// An object with a model client that has an instance.
    goGameObject* Modelled(const char* name) {
        // Makes the object, a model client on it and an instance for that client. The parameter
        // block stays in parms_, because the client is given just its address.
        goGameObject* object = Make(name);
        parms_.push_back(std::make_unique<goAttachmentClientParm>());
        parms_.back()->typeWord = kGoClientTypeModel | (uint32_t(kGoClientSubKindMain) << kSvrKindShift);
        parms_.back()->animChannelFirst = 0xFFFF;
        clients_.push_back(std::make_unique<goAttachmentClient>(parms_.back().get(), object));
        // The index operator is used for its side effect: it creates the default instance.
        Models::Current().instances[clients_.back().get()];
        return object;
    }
    Instance& InstanceOf(goGameObject* object) {
        // Uses at, so asking for an object without an instance throws instead of adding one.
        return Models::Current().instances.at(object->FirstClient(kGoClientTypeModel));
    }
    std::vector<std::unique_ptr<goAttachmentClientParm>> parms_;
    std::vector<std::unique_ptr<goAttachmentClient>> clients_;
};

TEST_F(ModelParamsTest, SetsWriteTheirBlockClampedUnderTheMask) {
    struct Case {
        float value;
        uint32_t mask;
        uint8_t block;
        int32_t firstWritten; // index in the table
        float written;
    };
    // The index follows from block and mask bit: bit 2 of block 7 is 7 * 32 + 2 = 226, and bit 31
    // of block 1 is 63. The last row also clamps, 7.0 to 1.0, as the one before it clamps -2.0 to
    // 0.0.
    const Case cases[] = {
        {0.5f, 0x1, 3, 3 * 32, 0.5f}, {0.5f, 0x4, 7, 7 * 32 + 2, 0.5f},
        {0.5f, 0x1, 0, 0, 0.5f},      {0.5f, 0x1, 8, 0, 0.5f}, // block 8 and more: block 0
        {-2.0f, 0x1, 1, 32, 0.0f},    {7.0f, 0x80000000u, 1, 63, 1.0f},
    };
    // A new object for each case gives an empty table, so the inner loop can demand zero
    // everywhere but at the one index.
    for (const Case& c : cases) {
        goGameObject* object = Modelled("Lamp");
        ModelParamSet{c.value, c.mask, c.block}.Apply(object);
        const Instance& instance = InstanceOf(object);
        for (int32_t i = 0; i < kModelParamBlocks * kModelParamsPerBlock; ++i)
            EXPECT_EQ(instance.params[i], i == c.firstWritten ? c.written : 0.0f)
                << i << " block " << int(c.block);
    }
    goGameObject* object = Modelled("Lamp");
    ModelParamSet{1.0f, 0x00F0000Fu, 2}.Apply(object);
    int written = 0;
    for (float p : InstanceOf(object).params) written += p == 1.0f ? 1 : 0;
    // The mask has bits 0 to 3 and 20 to 23, eight parameters in all.
    EXPECT_EQ(written, 8);
    ModelParamSet{0.25f, 0, 2}.Apply(object);
    EXPECT_EQ(InstanceOf(object).params[64], 1.0f) << "mask 0 changes nothing";

    goGameObject* bare = Make("Bare"); // no model client: nothing is touched, no entry is made
    ModelParamSet{1.0f, 1, 1}.Apply(bare);
    const ModelParamSet set{1.0f, 1, 1};
    ModelParamBlend{&set, 1.0f}.Start(bare);
    const ModelToggleRecord clear{1};
    ModelToggle{&clear, 1.0f}.Apply(bare);
    EXPECT_EQ(ModelParamBlendTable_Get().count, 0);
    EXPECT_EQ(ModelToggleTable_Get().count, 0);
}

TEST_F(ModelParamsTest, BlendsAndTogglesWaitInTablesOfTheirCapacity) {
    goGameObject* object = Modelled("Lamp");
    // Static, so the address handed to the tracked handle outlives the test body.
    static uint32_t type = 0;
    int owner = 0;
    TypedHandle handle = 0;
    // Gives the object a handle before the blend starts, so the entry can be compared with a known
    // value.
    TypedHandle_CreateTracked(&handle, object, &owner, &type);
    Instance& instance = InstanceOf(object);
    // Parameter i of block 5 holds 0.01 * (i + 1), so a recorded start value shows which parameter
    // it was read from.
    for (int i = 0; i < 32; ++i) instance.params[5 * 32 + i] = 0.01f * float(i + 1);

    const ModelParamSet set{0.9f, 0x80000005u, 5}; // bit 31 has no start value
    ModelParamBlend{&set, 2.0f}.Start(object);
    ModelParamBlendTable& blends = ModelParamBlendTable_Get();
    ASSERT_EQ(blends.count, 1);
    const ModelParamBlendEntry& entry = blends.entries[0];
    EXPECT_EQ(entry.object, handle) << "the object's first handle";
    EXPECT_EQ(entry.set, &set);
    EXPECT_EQ(entry.elapsed, 0.0f);
    EXPECT_EQ(entry.duration, 2.0f);
    // Mask bits 0 and 2 have their present values saved, 0.01 and 0.03; the places of bits not in
    // the mask stay at 0.
    for (int i = 0; i < kModelParamStartValues; ++i)
        EXPECT_EQ(entry.start[i], i == 0 || i == 2 ? 0.01f * float(i + 1) : 0.0f) << i;
    EXPECT_EQ(instance.params[5 * 32], 0.01f) << "a start changes nothing yet";
    const ModelParamSet none{0.9f, 0, 5};
    ModelParamBlend{&none, 1.0f}.Start(object);
    EXPECT_EQ(blends.count, 2) << "mask 0 still takes an entry";
    // Two entries are taken already, so 30 of these 40 starts fit and the last ten are dropped
    // without harm to the others.
    for (int i = 0; i < 40; ++i) ModelParamBlend{&set, 1.0f}.Start(object);
    EXPECT_EQ(blends.count, kModelParamBlendCapacity) << "the 33rd is ignored";

    // The record's value reads the other way round from the flag: 1 clears the flag and 0 sets it.
    const ModelToggleRecord clear{1}, set1{0};
    ModelToggle{&clear, 0.0f}.Apply(object);
    EXPECT_EQ(instance.switchFlag, 0);
    EXPECT_EQ(ModelToggleTable_Get().count, 0) << "no duration: nothing to restore";
    ModelToggle{&set1, 1.5f}.Apply(object);
    EXPECT_EQ(instance.switchFlag, 1);
    ModelToggleTable& toggles = ModelToggleTable_Get();
    ASSERT_EQ(toggles.count, 1);
    EXPECT_EQ(toggles.entries[0].object, handle);
    EXPECT_EQ(toggles.entries[0].record, &set1);
    // The flag as it was just before this toggle, 0 from the clearing call above. It is what has
    // to be put back when the time is up.
    EXPECT_EQ(toggles.entries[0].previous, 0);
    // With one entry waiting, seven more fit and the last three find the table full.
    for (int i = 0; i < 10; ++i) ModelToggle{&clear, 1.0f}.Apply(object);
    EXPECT_EQ(toggles.count, kModelToggleCapacity) << "the 9th is ignored";
    EXPECT_EQ(instance.switchFlag, 0) << "the flag still changes with a full table";
    TypedHandle_Release(handle);
}

TEST_F(ModelParamsTest, TargetsReachTheHeldWeaponsTheirModeLetsThrough) {
    Pools({"goSoldier", "attachment::tSet"}, 2);
    goSoldier* soldier = MakeSoldier("Warrior");
    ASSERT_NE(soldier, nullptr);
    goGameObject* body = soldier->gameObject;
    // MakeSoldier gives no model client, so the body gets one by hand, the same way as in
    // Modelled.
    parms_.push_back(std::make_unique<goAttachmentClientParm>());
    parms_.back()->typeWord = kGoClientTypeModel | (uint32_t(kGoClientSubKindMain) << kSvrKindShift);
    parms_.back()->animChannelFirst = 0xFFFF;
    clients_.push_back(std::make_unique<goAttachmentClient>(parms_.back().get(), body));
    Models::Current().instances[clients_.back().get()];
    // The system lives on the stack and the soldier only points to it, so the pointer is taken out
    // again before the soldier is destroyed.
    attachment::AttachmentSystem system(soldier);
    soldier->attachmentSystem = &system;
    goGameObject* axe = Modelled("Axe");
    goGameObject* bow = Modelled("Bow");
    goGameObject* knife = Modelled("Knife");
    goGameObject* hand = Modelled("Hand");
    // The held weapons are the throwables of the system's lists: a hand is not one.
    SetDefs defs;
    // Only the axe has the model parameter flag, which is what separates the flagged mode from the
    // held mode.
    const dc::tAttachments* axes =
        defs.Make({{.name = "Axe", .type = 1, .weaponName = 11, .modeFlags = kWeaponStateModelParams},
                   {.name = "Bow", .type = 1, .weaponName = 22}});
    // The first entry is a flagged weapon without an object and must be skipped. Hand and Knife
    // share the id 44, so only the type keeps the hand out of the keyed mode.
    const dc::tAttachments* more =
        defs.Make({{.name = "", .type = 1, .weaponName = 33, .modeFlags = kWeaponStateModelParams},
                   {.name = "Hand", .type = 0, .weaponName = 44},
                   {.name = "Knife", .type = 1, .weaponName = 44}});
    {
        Current current(wad);
        ASSERT_NE(AddHandMadeList(&system, axes, {axe, bow}, nullptr), nullptr);
        ASSERT_NE(AddHandMadeList(&system, more, {nullptr, hand, knife}, nullptr), nullptr);
    }
    // The bow's controller answers a data id, which weapon mode 3 also compares.
    struct Keyed : goGameObjectController {
        // 55 differs from the bow's own id of 22, so a match on 55 can only come through the
        // controller.
        void GetDataId(uintptr_t* out) override { *out = 55; }
    } keyed;
    keyed.Bind(bow, kGoControllerWeapon);

    struct Case {
        // The two switches are independent: the object itself and its weapons can each be reached
        // without the other.
        uint8_t applyToObject, weaponMode;
        uint64_t key;
        std::vector<goGameObject*> changed;
    };
    // The last row uses a mode that matches none of the named ones and reaches no weapon.
    const std::vector<Case> cases = {
        {1, kModelParamWeaponsNone, 0, {body}},
        {0, kModelParamWeaponsHeld, 0, {axe, bow, knife}},
        {1, kModelParamWeaponsFlagged, 0, {body, axe}},
        {0, kModelParamWeaponsKeyed, 44, {knife}}, // by descriptor id
        {0, kModelParamWeaponsKeyed, 55, {bow}},   // by the object's data id
        {0, 9, 0, {}},
    };
    for (const Case& c : cases) {
        // Clears the values but keeps the map's entries, since the clients must still find their
        // instances.
        for (auto& [client, instance] : Models::Current().instances) instance = Instance{};
        ModelParamTarget{body, c.applyToObject, c.weaponMode, c.key}.ApplySet(ModelParamSet{1.0f, 1, 1});
        for (goGameObject* object : {body, axe, bow, knife, hand}) {
            const bool expected = std::find(c.changed.begin(), c.changed.end(), object) != c.changed.end();
            // Index 32 is parameter 0 of block 1, the one the set above writes.
            EXPECT_EQ(InstanceOf(object).params[32], expected ? 1.0f : 0.0f)
                << object->GetName() << " mode " << int(c.weaponMode);
        }
    }
    const ModelParamSet set{1.0f, 1, 1};
    ModelParamTarget{body, 1, kModelParamWeaponsFlagged, 0}.StartBlend(ModelParamBlend{&set, 1.0f});
    // One entry for the body and one for the axe: each object reached takes its own place in the
    // table.
    EXPECT_EQ(ModelParamBlendTable_Get().count, 2);
    const ModelToggleRecord clear{1};
    ModelParamTarget{body, 0, kModelParamWeaponsHeld, 0}.ApplyToggle(ModelToggle{&clear, 1.0f});
    // Axe, bow and knife; the body is left out because the target does not apply to the object
    // itself.
    EXPECT_EQ(ModelToggleTable_Get().count, 3);
    EXPECT_EQ(InstanceOf(bow).switchFlag, 0);

    // A target whose object is no creature reaches no weapons.
    ModelParamTarget{axe, 1, kModelParamWeaponsHeld, 0}.ApplySet(ModelParamSet{0.5f, 1, 1});
    // The axe is the target's object here and is written directly, not as somebody's weapon.
    EXPECT_EQ(InstanceOf(axe).params[32], 0.5f);
    EXPECT_EQ(InstanceOf(bow).params[32], 0.0f);
    soldier->attachmentSystem = nullptr;
    goBody_Destroy(soldier, kGoDestroyFree);
}

} // namespace
