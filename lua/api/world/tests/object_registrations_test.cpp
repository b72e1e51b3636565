// The "GameObject" methods that register objects as props, chained objects, ziplines and
// throwable or aim-assist targets, over the real tables they fill.
#include "lua/api/world/object_registrations.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/combat/throw_attraction.h"
#include "gameobjects/kinds/go_chained_object.h"
#include "gameobjects/kinds/go_zipline.h"
#include "lua/api/tests/api_test_support.h"
#include "lua/api/world/lua_world_collision.h"
#include "lua/api/world/prop_pool.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/lua_box.h"
#include "lua/tests/lua_test_support.h"
#include "nav/wyp_client_parm.h"
#include "script/effects/effect_monitor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The one definition the lookup in SetUp can find. It stays zeroed, as the initRecord double reads
// nothing from it.
goPropDefinition g_crate{};
// Adds minus removals, counted by the aim-assist doubles.
int32_t g_aimAdds = 0;

class ObjectRegistrationsTest : public apitest::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        LuaWorldClassInit();
        PropPoolWorld world{};
        // Compares hashes that ignore case, so 'Crate' and 'crate' both find the definition, while
        // 'Barrel' finds none.
        world.findDefinition = [](uint64_t hash) -> const goPropDefinition* {
            return hash == StringHash64NoCase("Crate") ? &g_crate : nullptr;
        };
        // Binding makes the record the object's controller with the prop kind. That is what
        // hasPropController looks for, so a second registration of the same object is recognised.
        world.initRecord = [](goProp* prop, goGameObject* object, const PropTemplate&) {
            prop->Bind(object, kGoControllerProp);
        };
        world.hasPropController = [](const goGameObject* object) {
            return object->controller != nullptr && object->controller->kind == kGoControllerProp;
        };
        // The prop pool, chain registry, target table and zipline table are shared by the whole
        // process, so each is put into a known state before a test uses it.
        PropPool_Init(goProp_GetPool(), world);
        ChainRegistry_Reset();
        ThrowableTargets_Reset();
        Zipline_ConstructTable();
        g_aimAdds = 0;
        shrine = Spawn("shrine");
        rock = Spawn("rock");
        // Only the shrine gets a skeleton, with Root as joint 0 and Hand as joint 1. The rock
        // stays without one for the cases that need an object with no joints.
        tools::anim::SkeletonDesc joints;
        joints.joints = {{"Root", -1}, {"Hand", 0, {0, 1, 0}}};
        bones = std::make_unique<apitest::TestSkeleton>(shrine, joints);
    }
    void TearDown() override {
        PropPool* pool = goProp_GetPool();
        // Records are unbound while their objects still exist; the pool outlives the test and the
        // spawned objects do not.
        for (goProp& prop : pool->records) prop.Unbind();
        PropPool_Init(pool, PropPoolWorld_Default());
        ChainRegistry_Reset();
        ThrowableTargets_Reset();
        Zipline_DestroyTable();
        LuaAimAssistServices_Set(nullptr);
        // The skeleton was built on the shrine, so it goes before the base class tears the objects
        // down.
        bones.reset();
        ApiTest::TearDown();
    }

    goGameObject* shrine = nullptr;
    goGameObject* rock = nullptr;
    std::unique_ptr<apitest::TestSkeleton> bones;
};

TEST_F(ObjectRegistrationsTest, PropsTakeOneRecordEachUpToTheLimit) {
    EXPECT_EQ(Run("shrine:RegisterAsProp('Crate') shrine:RegisterAsProp('crate')"), "");
    EXPECT_EQ(goProp_GetPool()->usedCount, 1) << "a second registration does nothing";
    EXPECT_EQ(Run("rock:RegisterAsProp('Barrel')"), "error: Failed to register prop Barrel");
    // The failed registration left the rock without a prop controller, so neither enabling nor
    // disabling has a record to work on.
    EXPECT_EQ(Run("rock:PropEnable()"), "error: Failed to enable gameobject rock as a prop?");
    EXPECT_EQ(Run("rock:PropDisable()"), "error: Failed to disable gameobject rock as a prop?");
    EXPECT_EQ(Run("shrine:PropDisable()"), "");
    // Disabling clears live but keeps the record bound, which is why enabling can set the flag
    // again without a new registration.
    EXPECT_EQ(static_cast<goProp*>(shrine->controller)->live, 0);
    EXPECT_EQ(Run("shrine:PropEnable()"), "");
    EXPECT_EQ(static_cast<goProp*>(shrine->controller)->live, 1);

    // Starts at 1 because the shrine already holds a record: 63 more objects fill all 64, and the
    // rock then finds none left.
    for (int i = 1; i < kPropPoolCapacity; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "prop%d", i);
        EXPECT_EQ(Run(std::string(Spawn(name)->GetName()) + ":RegisterAsProp('Crate')"), "") << i;
    }
    EXPECT_EQ(Run("rock:RegisterAsProp('Crate')"), "error: Failed to register prop Crate") << "the 65th";
}

TEST_F(ObjectRegistrationsTest, ChainedObjectsKeepTheirFirstRegistration) {
    // The shrine's second call has another name, length and radius. Had it replaced the first,
    // length would read 2 and the squared radius 25; instead it is ignored, and the rock's entry
    // makes the count 2.
    EXPECT_EQ(
        RunScoped(
            "shrine:RegisterAsChainedObject('Shrine', 1.0) "
            "shrine:RegisterAsChainedObject('Other', 2.0, 5) rock:RegisterAsChainedObject('Rock', 3, 10)"),
        "");
    const ChainRegistry& r = ChainRegistry_Get();
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(r.object[0], GameObjectId_Of(shrine));
    // The joint name is hashed without regard to case, so 'Shrine' from the script equals "shrine"
    // here.
    EXPECT_EQ(r.joint[0], StringHash64NoCase("shrine"));
    EXPECT_EQ(r.length[0], 1.0f);
    EXPECT_EQ(r.radiusSquared[0], 40000.0f) << "200 by default, squared";
    // The rock's explicit radius of 10 is stored as 10 * 10 = 100.
    EXPECT_EQ(r.radiusSquared[1], 100.0f);
    EXPECT_EQ(RunScoped("shrine:RegisterAsChainedObject(1, 2)"), "") << "a number is a name";
    // A method call counts its arguments after the object.
    EXPECT_EQ(Run("shrine:RegisterAsChainedObject({}, 2)").rfind("error: bad argument #1", 0), 0u);

    // Only the boolean true drops it straight.
    for (const auto& [argument, straight] : {std::pair{"1", 0}, {"true", 1}, {"", 0}, {"'yes'", 0}}) {
        EXPECT_EQ(Run(std::string("shrine:ChainedObjectDrop(") + argument + ")"), "") << argument;
        // Nothing in the loop clears this flag, so only the first pass shows it being set.
        EXPECT_EQ(r.dropPending[0], 1) << argument;
        // The case after true expects 0 again, so each call must write the flag and not merely
        // raise it. The number 1 and the string 'yes', both true in a Lua condition, count as not
        // straight.
        EXPECT_EQ(r.dropStraight[0], straight) << argument;
    }
}

TEST_F(ObjectRegistrationsTest, ZiplinesNeedTheirStartJoint) {
    // The shrine's skeleton has only Root and Hand and the rock has no skeleton, so neither offers
    // a start joint. Both calls still return without an error.
    EXPECT_EQ(RunScoped("shrine:RegisterAsZipline(0.3, 1) rock:RegisterAsZipline(0.3, 1)"), "");
    // An object id of 0 marks a slot that holds no zipline.
    for (int32_t i = 0; i < kZiplineSlotCount; ++i) EXPECT_EQ(Zipline_Slot(i)->objectId, 0u) << i;
    // The first argument is a proper vector, so the refusal concerns the 4; the next line checks
    // that the message names the expected type.
    EXPECT_EQ(Run("shrine:SetZiplineStartAndEnd(Vector.New(0, 0, 0), 4)").rfind("error: ", 0), 0u);
    EXPECT_NE(Run("shrine:SetZiplineStartAndEnd(Vector.New(0, 0, 0), 4)").find("Vector"), std::string::npos);
}

TEST_F(ObjectRegistrationsTest, ThrowableTargetsReadTheirTableAndKeepFirstValues) {
    // Three calls leave two entries. The shrine's second call names no joint, yet it neither adds
    // an entry nor changes the first one, so OutwardRadius stays 2 and does not become 9.
    EXPECT_EQ(
        RunScoped("shrine:AddThrowableTarget{JointName = 'hand', AttachName = 'Axe', OutwardRadius = 2, "
                  "ReturnRadius = 3, ClampRadius = 4, LocalOffset = Vector.New(1, 2, 3), "
                  "OverrideMaxDistance = 10} "
                  "shrine:AddThrowableTarget{OutwardRadius = 9} "
                  "rock:AddThrowableTarget{JointName = 'Hand', AttachName = 7}"),
        "");
    ASSERT_EQ(ThrowableTargets_Count(), 2);
    const ThrowableTarget& first = *ThrowableTargets_At(0);
    EXPECT_EQ(first.objectId, GameObjectId_Of(shrine));
    // 'hand' matches the joint Hand without regard to case, and its index in the skeleton is 1.
    EXPECT_EQ(first.jointIndex, 1);
    EXPECT_EQ(first.attachNameHash, StringHash64NoCase("axe"));
    EXPECT_EQ(first.outwardRadius, 2.0f) << "the first values stay";
    EXPECT_EQ(first.returnRadius, 3.0f);
    EXPECT_EQ(first.clampRadius, 4.0f);
    // The script gives a distance of 10 and the table keeps its square, 100.
    EXPECT_EQ(first.overrideMaxDistanceSq, 100.0f);
    apitest::ExpectRow(first.localOffset, 1, 2, 3, "offset");
    // The script's vector has three components; the stored offset gets w = 1, as a point has.
    EXPECT_EQ(Vec4_GetW(first.localOffset), 1.0f);
    const ThrowableTarget& second = *ThrowableTargets_At(1);
    EXPECT_EQ(second.jointIndex, -1) << "no skeleton: the object itself";
    // Unlike RegisterAsChainedObject, which takes a number as a name, this table field ignores
    // one.
    EXPECT_EQ(second.attachNameHash, 0u) << "a number names nothing";

    // A removal with a joint takes only that joint's entries.
    EXPECT_EQ(RunScoped("shrine:RemoveThrowableTarget{JointName = 'Root'}"), "");
    EXPECT_EQ(ThrowableTargets_Count(), 2);
    // The rock's entry was added without a usable joint, and an empty table is enough to remove
    // it.
    EXPECT_EQ(RunScoped("shrine:RemoveThrowableTarget{JointName = 'Hand'} rock:RemoveThrowableTarget{}"), "");
    EXPECT_EQ(ThrowableTargets_Count(), 0);

    EXPECT_EQ(Run("shrine:AddThrowableTarget(4)"),
              "error: AddThrowableTarget: Expected table as argument, got a number instead");
    // A missing argument is reported by Lua's own type name for it, "no value", and not as nil.
    EXPECT_EQ(Run("shrine:RemoveThrowableTarget()"),
              "error: RemoveThrowableTarget: Expected table as argument, got a no value instead");
}

TEST_F(ObjectRegistrationsTest, AFullTargetTableDropsTheNextUntilAnObjectGoes) {
    // Kept so that one particular target can be destroyed once the table is full.
    std::vector<goGameObject*> targets;
    for (int i = 0; i < kThrowableTargetCapacity; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "t%d", i);
        targets.push_back(Spawn(name));
        // Fills the table directly, without Lua, so only the calls under test go through the
        // script method.
        ASSERT_TRUE(ThrowableTargets_Add(
            ThrowableTarget{GameObjectId_Of(targets.back()), Vec4_Set(0, 0, 0, 1), 0, -1, 0, 0, 0, 0}));
    }
    // A full table is no script error: the call returns normally and the entry is simply not
    // added.
    EXPECT_EQ(RunScoped("shrine:AddThrowableTarget{}"), "");
    EXPECT_EQ(ThrowableTargets_Count(), kThrowableTargetCapacity) << "the 129th is dropped";
    // Destroying the object is all the test does to free a place; no removal is called before the
    // next add.
    Destroy(targets[5]);
    EXPECT_EQ(RunScoped("shrine:AddThrowableTarget{}"), "");
    ASSERT_EQ(ThrowableTargets_Count(), kThrowableTargetCapacity) << "the gone one made room";
    // The count is at capacity before and after, so it cannot show who got in. Searching every
    // entry for the shrine's id does, wherever the new entry was put.
    bool found = false;
    for (int32_t i = 0; i < ThrowableTargets_Count(); ++i)
        found = found || ThrowableTargets_At(i)->objectId == GameObjectId_Of(shrine);
    EXPECT_TRUE(found);
}

TEST_F(ObjectRegistrationsTest, AimAssistIsForTheMainThreadOnly) {
    // Static, so the table still exists when TearDown unsets the services. The counter needs no
    // lock: calls from the worker threads are refused before they reach these hooks, and the hooks
    // run on the main thread alone.
    static const LuaAimAssistServices kCounting{[](lua_State*, goGameObject*, int) {
                                                    ++g_aimAdds;
                                                    return 0;
                                                },
                                                [](lua_State*, goGameObject*, int) { --g_aimAdds; }};
    LuaAimAssistServices_Set(&kCounting);
    // Off the main thread the thread is refused before the (bad) arguments are looked at.
    std::string offMain;
    // Joined at once, so the Lua state is used by one thread at a time and offMain is complete
    // when it is read.
    std::thread worker([&] { offMain = Run("shrine:AddAimAssist(4)"); });
    worker.join();
    EXPECT_EQ(offMain.rfind("error: AddAimAssist must occur on main thread", 0), 0u) << offMain;
    std::thread remover([&] { offMain = Run("shrine:RemoveAimAssist(4)"); });
    remover.join();
    EXPECT_EQ(offMain.rfind("error: RemoveAimAssist must occur on main thread", 0), 0u) << offMain;
    // The same call on the main thread gets past the thread check, and now the number 4 is what
    // stops it.
    EXPECT_EQ(Run("shrine:AddAimAssist(4)"), "error: Expected table as argument, got a number instead");
    // AddAimAssist and AddZoomSnap both end in the one add hook, hence a count of 2;
    // RemoveZoomSnap likewise uses the shared remove hook and brings it back to 1.
    EXPECT_EQ(Run("shrine:AddAimAssist{} shrine:AddZoomSnap{}"), "");
    EXPECT_EQ(g_aimAdds, 2);
    EXPECT_EQ(Run("shrine:RemoveZoomSnap{}"), "");
    EXPECT_EQ(g_aimAdds, 1);
}

TEST_F(ObjectRegistrationsTest, KindQueriesOfAPlainObject) {
    EXPECT_EQ(Run("return shrine:GetDebugPath()"), "shrine");
    EXPECT_EQ(Run("return shrine:IsEffect()"), "false");
    EXPECT_EQ(Run("return shrine:IsAxeEmbedded()"), "false");
    // Both results go through tostring and are joined, so "nilnil" checks two nils in one string.
    EXPECT_EQ(Run("return tostring(shrine:GetCreature()) .. tostring(shrine:GetPassive())"), "nilnil");
    // Asking a plain object for its effect creator is an error, whereas an effect that has no
    // creator answers nil.
    EXPECT_EQ(Run("return shrine:GetEffectObjectCreator()"), "error: Game Object shrine is not an effect");
    // No script client: the script table's slot for none is empty.
    EXPECT_EQ(Run("return tostring(shrine.LuaObjectScript) .. tostring(shrine.LevelObjectScript)"), "nilnil");
    EXPECT_EQ(Run("return shrine:GetTraversePath()"), "nil");
}

TEST_F(ObjectRegistrationsTest, TheTraversePathIsTheFirstPathClientOfItsKind) {
    svrClientParm obstacle{}, path{};
    // The type word combines the server id with a kind shifted into its own bits. The two parms
    // differ in the kind alone, so that is what must tell an obstacle from a traverse path.
    obstacle.typeWord = kWypServerId | uint32_t(kWypKindObstacle) << kSvrKindShift;
    path.typeWord = kWypServerId | uint32_t(kWypKindTraversePath) << kSvrKindShift;
    // Constructing a client with the rock as its object is enough to attach it. The clients are
    // locals, so they are gone before TearDown destroys the rock.
    goClient other(&obstacle, rock);
    EXPECT_EQ(Run("return rock:GetTraversePath()"), "nil") << "an obstacle is no traverse path";
    goClient first(&path, rock);
    goClient second(&path, rock);
    EXPECT_EQ(Run("return rock:GetTraversePath()"), "nil") << "a path without an id has no box";
    // Both paths now have an index, so either could be returned; the comparison below shows that
    // the one attached first wins.
    first.clientIndex = 0;
    second.clientIndex = 1;
    // Empties the stack, then stores the first path's box as a global so that the script can
    // compare it with the method's result.
    lua_settop(L, 0);
    LuaPushScriptObject(L, &first);
    lua_setglobal(L, "expected");
    EXPECT_EQ(Run("return rock:GetTraversePath() == expected"), "true");
}

TEST_F(ObjectRegistrationsTest, AnEffectNamesTheObjectThatMadeItWhileThatLives) {
    goGameObject* maker = Spawn("maker");
    EffectMonitor monitor;
    // The cast selects the base class's Bind, which gives the rock a controller of the effect
    // kind; IsEffect then answers true.
    static_cast<goGameObjectController&>(monitor).Bind(rock, kGoControllerEffect);
    EXPECT_EQ(Run("return rock:IsEffect()"), "true");
    EXPECT_EQ(Run("return tostring(rock:GetEffectObjectCreator())"), "nil") << "no creator";
    EffectMonitor_SetCreator(&monitor, maker);
    EXPECT_EQ(Run("return rock:GetEffectObjectCreator():GetDebugPath()"), "maker");
    // The monitor is still bound and its creator was never cleared, so the nil that follows
    // depends on noticing that the maker no longer exists.
    Destroy(maker);
    EXPECT_EQ(Run("return tostring(rock:GetEffectObjectCreator())"), "nil") << "the maker is gone";
    // The monitor is a local and the rock outlives it, so it must let go before it leaves scope.
    static_cast<goGameObjectController&>(monitor).Unbind();
}

TEST_F(ObjectRegistrationsTest, CharacterConfigsAreTheTemplateRigsVariants) {
    goGameObject* idol = Spawn("idol");
    tools::anim::SkeletonDesc rig;
    rig.joints = {{"Root", -1}, {"Cape", 0}};
    // Joint 1, Cape, is the only joint that variants switch, so each variant below carries a
    // single flag.
    rig.variantJoints = {1};
    // The variant called "7" sits at index 2. SetCharacterConfig(7) must therefore look the number
    // up as a name; taken as an index it would find nothing among three variants.
    rig.variants = {{"Plain", {false}}, {"Caped", {true}}, {"7", {true}}};
    apitest::TestSkeleton skeleton(idol, rig);
    goTemplateRecord prototype{};
    // The template shares the description of the idol's own skeleton, so variant names found in it
    // match the skeleton being switched.
    prototype.skeletonData = skeleton.skeleton->description;
    auto* record = const_cast<goInstanceRecord*>(goRecord_AsInstance(idol->parameters));

    // The idol already has a skeleton with variants here, but its record has no template yet, and
    // that alone makes the call fail.
    EXPECT_EQ(Run("idol:SetCharacterConfig('caped')"),
              "error: Couldn't find prototype for GO 'idol' or prototype not resident");
    record->templateRecord = &prototype;
    EXPECT_EQ(Run("idol:SetCharacterConfig('caped')"), "");
    EXPECT_EQ(skeleton.skeleton->currentVariant, 1) << "the name is matched without case";
    EXPECT_EQ(Run("idol:SetCharacterConfig(7)"), "") << "a number is its text";
    EXPECT_EQ(skeleton.skeleton->currentVariant, 2);
    EXPECT_EQ(Run("idol:SetCharacterConfig('Cloaked')"),
              "error: Couldn't find Character Config 'Cloaked' for GO 'idol'");
    // Still 2 from the call with 7, so a failed lookup does not fall back to the first variant.
    EXPECT_EQ(skeleton.skeleton->currentVariant, 2) << "a miss changes nothing";
    EXPECT_EQ(Run("idol:SetCharacterConfig({})"),
              "error: Expected the name of a Character Config as argument #1 to SetCharacterConfig");
    // The same template on an object without a skeleton: nothing to switch, so no such config.
    const_cast<goInstanceRecord*>(goRecord_AsInstance(rock->parameters))->templateRecord = &prototype;
    EXPECT_EQ(Run("rock:SetCharacterConfig('Plain')"),
              "error: Couldn't find Character Config 'Plain' for GO 'rock'");
    // The prototype is a local, so both records must drop their pointers to it before the test
    // ends and the objects are torn down.
    record->templateRecord = nullptr;
    const_cast<goInstanceRecord*>(goRecord_AsInstance(rock->parameters))->templateRecord = nullptr;
}

TEST_F(ObjectRegistrationsTest, AReferenceNodesScriptIsTheFirstOfItsPartsToHaveOne) {
    // One record serves both child objects; they are told apart by their addresses and clients,
    // not by name.
    goInstanceRecord partRecord{};
    partRecord.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    std::snprintf(partRecord.name, sizeof partRecord.name, "part");
    // Comes first among the shrine's children and has no script client, so the search has to pass
    // over it to reach part.
    goGameObject bare(reinterpret_cast<const svrClientParm*>(&partRecord), shrine, nullptr);
    goGameObject part(reinterpret_cast<const svrClientParm*>(&partRecord), shrine, nullptr);
    luatest::SubObjectRecord script("shrine.part");
    // Declared after the record and the object it is built on, so it is destroyed before either of
    // them.
    LuaSubObjectClient client(script.Parm(), &part);
    // Builds the registry table by hand: the key is the client's address as light userdata and the
    // value is its script. A plain string serves as the script, since the getters hand back
    // whatever is stored there.
    lua_newtable(L);
    lua_pushlightuserdata(L, &client);
    lua_pushstring(L, "the part's script");
    lua_rawset(L, -3);
    lua_setfield(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);

    EXPECT_EQ(Run("return tostring(shrine.LuaObjectScript)"), "nil") << "not a reference: its own only";
    auto* record = const_cast<goInstanceRecord*>(goRecord_AsInstance(shrine->parameters));
    // With this flag set the query goes on to the children, and both getters find the script of
    // part.
    record->flags |= kGoInstanceRefNode;
    EXPECT_EQ(Run("return shrine.LuaObjectScript"), "the part's script");
    EXPECT_EQ(Run("return shrine.LevelObjectScript"), "the part's script");
    record->flags &= ~kGoInstanceRefNode;
    lua_pushinteger(L, 3);
    lua_setfield(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
    EXPECT_EQ(Run("return tostring(shrine.LuaObjectScript)"), "nil") << "a registry slot that is no table";
}

} // namespace
