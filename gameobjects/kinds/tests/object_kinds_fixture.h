// A world for the props, clone poses, chains and ziplines: a loaded package (current for the
// whole test) with the "goDropChainLink" template and an instance object, a soldier pool, a
// player whose body stands where a test puts it, skeletons with named joints, and recording
// doubles of the neighbours those kinds call.
#pragma once

#include "core/text/string_hash.h"
#include "framework/pools/named_pool_registry.h"
#include "gameobjects/creatures/ai/go_passive_ai.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/kinds/go_chained_object.h"
#include "gameobjects/kinds/go_clone_pose.h"
#include "gameobjects/kinds/go_zipline.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "platform/time/frame_clock.h"

#include <map>
#include <optional>

namespace gotest {

/// What the kinds' doubles saw and answer.
struct KindDoubles {
    // Joint name hashes by skeleton, in joint order. GiveSkeleton pushes one hash for each local
    // matrix, so a position in this list is the joint index that findJoint returns.
    std::map<const anmSkeleton*, std::vector<uint64_t>> jointNames;
    // A body without an entry is reported on joint -1, so a test must enter each body it wants
    // found on a joint.
    std::map<const goClient*, int32_t> bodyJoints;
    // One flag word per body, shared by the set-flags, set-held and state-flags hooks. Lookup with
    // [] creates a missing word as 0, so a new body starts with no bits set.
    std::map<const goClient*, uint32_t> bodyFlags;
    std::optional<float> groundHeight; // the ray query hits a ground plane here
    // Kept in call order. Tests compare the whole list, so an extra Note in a double also changes
    // what those comparisons see.
    std::vector<std::string> calls;
    std::vector<std::pair<goCustomDrawCallback, void*>> drawCallbacks;
    goHandTarget handTargets[2] = {};
    bool hasHandTargets = true;
    const void* activeMove = nullptr;
    bool traversing = false;
    std::vector<Vec4> cullingPlanes;
    goMotionCallbackList motion[2] = {};
    Mat44 bodyWorld = Mat44_Identity();

    // The hooks are lambdas without captures and can carry no state of their own, so they reach it
    // through this one static instance. It outlives a test; SetUp assigns a fresh value to it.
    static KindDoubles& Current() {
        static KindDoubles doubles;
        return doubles;
    }
    static void Note(std::string text) { Current().calls.push_back(std::move(text)); }

    static goKindSeamHooks Hooks() {
        goKindSeamHooks h{};
        // Answers -1 for an unknown body instead of inserting it, so asking about a body does not
        // alter the map.
        h.bodyJoint = [](const goClient* b) {
            auto found = Current().bodyJoints.find(b);
            return found != Current().bodyJoints.end() ? found->second : -1;
        };
        h.bodyResetSimulation = [](goClient*) { Note("body reset"); };
        h.bodyRigidStateFlags = [](const goClient*) { return kGoRigidStateWakePending; };
        // One matrix serves whichever body is asked about. The shared bodyTransform hook writes
        // the same matrix, so a transform set through one hook is read back through the other.
        h.bodyGetWorld = [](const goClient*, Mat44* out) {
            *out = Current().bodyWorld;
            return true;
        };
        // The hit keeps x and z of the start, so this models vertical downward rays. With the
        // ground at 0, a ray from y 2 to y -1 hits at 0, while one from 2 to 1 misses and leaves
        // the output untouched. A plane exactly at either end counts as hit.
        h.rayCast = [](Vec4 from, Vec4 to, Vec4* hit) {
            const std::optional<float> ground = Current().groundHeight;
            if (!ground || *ground > Vec4_GetY(from) || *ground < Vec4_GetY(to)) return false;
            *hit = Vec4_Set(Vec4_GetX(from), *ground, Vec4_GetZ(from), 1.0f);
            return true;
        };
        h.copyPose = [](goGameObject* target, goGameObject* source) {
            Note(std::string("pose ") + target->GetName() + " <- " + source->GetName());
        };
        h.clearHeldProp = [](goCreature*, goGameObject* prop) {
            Note(std::string("let go ") + prop->GetName());
        };
        // The index is not checked: the list number must be 0 or 1.
        h.motionCallbacks = [](goCreature*, int32_t list) { return &Current().motion[list]; };
        h.traversing = [](goSoldier*) { return Current().traversing; };
        h.handTargets = [](goGameObject*) {
            return Current().hasHandTargets ? Current().handTargets : nullptr;
        };
        h.customDrawAdd = [](goCustomDrawCallback cb, void* context) {
            Current().drawCallbacks.emplace_back(cb, context);
            return true;
        };
        // Removes the first entry whose callback and context both match, by moving the last entry
        // into its place. The order of the rest may change, and the return is needed because the
        // list was altered during the walk.
        h.customDrawRemove = [](goCustomDrawCallback cb, void* context) {
            auto& list = Current().drawCallbacks;
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i] == std::pair{cb, context}) {
                    list[i] = list.back();
                    list.pop_back();
                    return;
                }
        };
        // Hands out the vector's own storage, so the pointer holds until a test next changes
        // cullingPlanes. An empty vector gives a count of 0.
        h.cullingPlanes = [](const Vec4** planes) {
            *planes = Current().cullingPlanes.data();
            return int32_t(Current().cullingPlanes.size());
        };
        // The unary plus turns each lambda into a plain function pointer, which gives both arms of
        // the conditional the same type.
        h.pendulumCallback = [](int32_t which) -> goMotionCallback {
            return which == 0 ? +[](const goMotionHit*, void*) {} : +[](const goMotionHit*, void*) {};
        };
        // std::to_string prints six decimals, so a point with x 2 and w 1 is logged as "push
        // 2.000000 1.000000".
        h.pendulumPush = [](PendulumRecord*, Vec4 point) {
            Note("push " + std::to_string(Vec4_GetX(point)) + " " + std::to_string(Vec4_GetW(point)));
        };
        h.setVisible = [](goGameObject* object, bool visible) {
            Note(std::string(visible ? "show " : "hide ") + object->GetName());
        };
        return h;
    }
    /// The neighbours the kinds share with the breakables.
    static goObjectSeamHooks SharedHooks() {
        goObjectSeamHooks h{};
        // The search starts after the given joint, so -1 begins at joint 0 and passing the last
        // hit finds the next joint of the same name. A skeleton without names gets an empty list
        // and the answer -1.
        h.findJoint = [](const anmSkeleton* s, uint64_t hash, int32_t after) {
            const auto& names = Current().jointNames[s];
            for (size_t i = size_t(after + 1); i < names.size(); ++i)
                if (names[i] == hash) return int32_t(i);
            return -1;
        };
        // Grows the cache to one matrix per joint before the first write. The checked at() throws
        // for a joint outside that range, and a negative index becomes a huge one and throws too.
        h.setJointWorld = [](anmSkeleton* s, int32_t joint, const Mat44& m) {
            if (s->worldCache.size() < s->locals.size()) s->worldCache.resize(s->locals.size());
            s->worldCache.at(size_t(joint)) = m;
        };
        h.markWorldDirty = [](anmSkeleton*) { Note("world dirty"); };
        // Sets or clears just the given bits through a reference into the map, leaving the body's
        // other flags as they were.
        h.bodySetFlags = [](goClient* b, uint32_t bits, bool on) {
            uint32_t& flags = Current().bodyFlags[b];
            flags = on ? flags | bits : flags & ~bits;
        };
        h.bodyClearSleep = [](goClient*) { Note("body wake"); };
        h.bodyTransform = [](goClient*, const Mat44& m) { Current().bodyWorld = m; };
        h.activeMove = [](goSoldier*) -> const void* { return Current().activeMove; };
        return h;
    }
};

class KindWorld : public GoServerTest {
protected:
    // The order counts: doubles are reset before their hooks go in, pool kinds are registered
    // before the registry is built, and the package is loaded before its heap can carry the pools.
    // A failed ASSERT leaves SetUp early, yet TearDown still runs, hence the guards there.
    void SetUp() override {
        GoServerTest::SetUp();
        CreatureDoubles::Current() = CreatureDoubles{};
        const goCreatureSeamHooks creatureHooks = CreatureDoubles::Hooks();
        goCreatureSeams_Install(&creatureHooks);
        KindDoubles::Current() = KindDoubles{};
        const goKindSeamHooks kindHooks = KindDoubles::Hooks();
        goKindSeams_Install(&kindHooks);
        const goObjectSeamHooks sharedHooks = KindDoubles::SharedHooks();
        goObjectSeams_Install(&sharedHooks);
        // Starts from the base fixture's doubles and replaces the two body hooks, so held and
        // state flags land in the same words that the shared bodySetFlags hook edits.
        goSeamHooks hooks = Doubles();
        hooks.bodyStateFlags = [](const goClient* b) { return KindDoubles::Current().bodyFlags[b]; };
        hooks.bodySetHeld = [](goClient* b, bool held) {
            uint32_t& flags = KindDoubles::Current().bodyFlags[b];
            flags = held ? flags | kGoBodyHeld : flags & ~kGoBodyHeld;
        };
        goSeams_Install(&hooks);
        ASSERT_TRUE(NamedPool_Register(&goSoldier::s_kind, "goSoldier", 16, sizeof(goSoldier)));
        ASSERT_TRUE(NamedPool_Register(&tFlyingSystem::s_kind, "tFlyingSystem", 16, sizeof(tFlyingSystem)));
        NamedPoolRegistry_Build();
        // The first lambda adds the "GO_Beam" instance that PackageObject looks for. The second
        // adds the template that the spawn pool test looks up by name, and a move whose data is
        // zero bytes of the right size.
        wad = LoadAndConstruct(LevelPackage(
            [](tools::WadWriter& w) { w.ClientParm("GO_Beam", G(0x300), InstanceRecord("GO_Beam")); }, true,
            [](tools::WadWriter& w) {
                w.ClientParm("goDropChainLink", G(0x900), TemplateRecord());
                w.DataPackage("PKG_Moves", {{"MOV_Rope_Vertical_Enter_Up",
                                             ms::kAssetKindMove,
                                             tools::ByteVector(sizeof(dc::tMove), 0),
                                             {},
                                             {}}});
            }));
        ASSERT_NE(wad, nullptr);
        heap = wad->scope.heap;
        // The count is raised before CreatePools runs on the same heap.
        NamedPoolRegistry_Find(StringHash64NoCase("goSoldier"))->AddCount(heap, 4);
        ASSERT_TRUE(NamedPoolRegistry_CreatePools(heap));
        wads->PushContext(wad);
        // Tells TearDown that there is a context to pop; a SetUp that stopped earlier leaves it
        // false.
        pushed = true;
        goChainedObjects_Construct();
        goClonePose_ConstructTable();
        Zipline_ConstructTable();
        // Tests count updates from this step: a blend of 0.3 s takes 0.3 * 60 = 18 of them.
        FrameStep = 1.0f / 60.0f;
        FrameClock_Init();
    }
    // Takes things down from the dependents inward. Clients go before the objects they were built
    // on, and objects go while the chain, pose and zipline tables still exist, since a destroyed
    // pose target gives its slot back.
    void TearDown() override {
        clients_.clear();
        objects_.clear();
        goChainedObjects_Destroy();
        goClonePose_DestroyTable();
        Zipline_DestroyTable();
        player_.reset();
        if (pushed) wads->PopContext();
        // The heap is null when the package did not load, and then no pools were created either.
        if (heap != nullptr) NamedPoolRegistry_DestroyPools(heap);
        NamedPoolRegistry_Release();
        goCreatureSeams_Install(nullptr);
        goKindSeams_Install(nullptr);
        goObjectSeams_Install(nullptr);
        FrameClock_Reset();
        GoServerTest::TearDown();
    }

    /// An object outside the package, registered in the package's pool.
    goGameObject* Make(const char* name, const Mat44& placement = Mat44_Identity()) {
        // The object is built on this record's parm. Holding records by unique_ptr keeps their
        // addresses fixed while the vector grows.
        records_.push_back(std::make_unique<Record>(name, 0, placement));
        objects_.emplace_back(new goGameObject(records_.back()->Parm(), nullptr, nullptr));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns a pointer.
        EXPECT_TRUE(GameObjectPool_Register(objects_.back().get(), kGoTestPool, nullptr));
        return objects_.back().get();
    }
    // Empties the entry but leaves it in the list. The object's record and skeleton stay alive, so
    // a test can go on to check what the kinds do about the loss.
    void Destroy(goGameObject* object) {
        for (auto& o : objects_)
            if (o.get() == object) o.reset();
    }
    /// Joints with local matrices (translations) under one root, named in order.
    anmSkeleton* GiveSkeleton(goGameObject* object, const std::vector<std::pair<std::string, Vec4>>& joints) {
        skeletons_.push_back(std::make_unique<anmSkeleton>());
        anmSkeleton* s = skeletons_.back().get();
        s->object = object;
        std::vector<uint64_t> names;
        for (const auto& [name, at] : joints) {
            Mat44 m = Mat44_Identity();
            // Forces w to 1, so joints given as Vec4_Zero() still get a proper translation row.
            m.r[3] = Vec4_SetW(at, Vec4_Splat(1.0f));
            s->locals.push_back(m);
            // No joint has a parent, the first included, so each position stands by itself and
            // moving one joint carries no other along.
            s->parents.push_back(-1);
            names.push_back(StringHash64NoCase(name.c_str()));
        }
        // Without this entry findJoint would see a skeleton with no names.
        KindDoubles::Current().jointNames[s] = names;
        object->skeleton = s;
        return s;
    }
    /// The player: a soldier standing at the position, its hands and pelvis at the heights given.
    goSoldier* MakePlayer(Vec4 at, float leftHand = 1.5f, float rightHand = 1.6f, float pelvis = 1.0f) {
        goGameObject* object = Make("Hero");
        auto* body = new goSoldier(object, nullptr);
        player_ = std::make_unique<goPlayer>();
        player_->Possess(body);
        CreatureDoubles::Current().player = player_.get();
        // The order fixes the indices: the right wrist is joint 3 and the left is joint 4. Their
        // heights 2.0 and 2.2 average 2.1 and their x values cancel out, which the zipline rider
        // test relies on.
        GiveSkeleton(object, {{"LeftBladeThumbPivot1", Vec4_Set(-0.2f, leftHand, 0, 1)},
                              {"RightBladeThumbPivot1", Vec4_Set(0.2f, rightHand, 0, 1)},
                              {"JOPelvis1", Vec4_Set(0, pelvis, 0, 1)},
                              {"JORightWrist1", Vec4_Set(0.3f, 2.0f, 0, 1)},
                              {"JOLeftWrist1", Vec4_Set(-0.3f, 2.2f, 0, 1)}});
        body->stance.radius = 0.4f;
        body->stance.height = 1.8f;
        MovePlayer(at);
        return body;
    }
    /// The body and its object stand at the position (the skeleton follows the object).
    void MovePlayer(Vec4 at) {
        // Reads the soldier through the player, so Possess must have run first.
        goSoldier* body = player_->creature;
        body->localTransform = Translation(Vec4_GetX(at), Vec4_GetY(at), Vec4_GetZ(at));
        body->gameObject->transform.local = body->localTransform;
        // Writing the matrices alone announces nothing. Advancing the generation and marking the
        // node tell readers of cached transforms that the object has moved.
        TransformGeneration_Advance();
        body->gameObject->transform.node.MarkChanged();
    }
    /// A package object of this test's level ("GO_Beam").
    goGameObject* PackageObject() {
        auto* context = static_cast<goServerContext*>(static_cast<svrContextBase*>(wad->GetGoContext()));
        goGameObject* found = nullptr;
        context->ForEachObject(
            [&](goGameObject* o) {
                if (std::string(o->GetName()) == "GO_Beam") found = o;
            },
            true);
        // An id of 0 means not yet registered, so a second call in the same test does not register
        // the object again.
        if (found != nullptr && GameObjectId_Of(found) == 0)
            EXPECT_TRUE(GameObjectPool_Register(found, kGoTestPool, nullptr));
        return found;
    }

    /// A component client of the type and sub-kind on the object.
    goClient* AddClient(goGameObject* object, uint8_t type, uint8_t subKind = kGoClientSubKindMain) {
        // The parm and the client are both held by the fixture. The type sits in the low byte of
        // the word, with the sub-kind shifted above it.
        parms_.push_back(std::make_unique<goAttachmentClientParm>());
        parms_.back()->typeWord = type | (uint32_t(subKind) << kSvrKindShift);
        parms_.back()->animChannelFirst = 0xFFFF;
        clients_.push_back(std::make_unique<goAttachmentClient>(parms_.back().get(), object));
        return clients_.back().get();
    }
    static void Hang(goGameObject* child, goGameObject* parent) { HangFromModelRoot(child, parent); }

    KindDoubles& kinds() { return KindDoubles::Current(); }

    wadContext* wad = nullptr;
    HeapZone* heap = nullptr;
    bool pushed = false;
    std::unique_ptr<goPlayer> player_;
    // TearDown does not clear the records, skeletons or parms, so they outlast the objects and
    // clients that were built on them.
    std::vector<std::unique_ptr<Record>> records_;
    std::vector<std::unique_ptr<anmSkeleton>> skeletons_;
    std::vector<std::unique_ptr<goAttachmentClientParm>> parms_;
    std::vector<std::unique_ptr<goAttachmentClient>> clients_;
    ObjectList objects_;
};

} // namespace gotest
