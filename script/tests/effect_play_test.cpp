// Effect playing on the effect fixture: the local transform's two orders, attached and placed
// effects, kFRemove against the leave nodes, sounds without an effect, stale handles, the
// resource lookup order and the effect lists' word.
#include "script/effects/effect_nodes.h"
#include "script/effects/effect_play.h"
#include "script/tests/effect_fixture.h"

#include "gameobjects/go_effect_list.h"

#include <string>

namespace fxtest {
namespace {

// The translation sits in row 3. In the first order the offset (1, 0, 0) is left as it is; in the
// second the 90 degrees about y carry it to (0, 0, -1). An unknown order, 7 here, behaves like the
// second, and it is still set when the scale is checked below the loop.
TEST(PlayFXTransform, TheTwoOrdersOfOperations) {
    PlayFX record = PlayFX_Default();
    record.RotateY = 90.0f;
    record.OffsetX = 1.0f;
    struct Case {
        uint8_t order;
        float x, y, z;
    } cases[] = {
        {kFTranslationRotationScale, 1, 0, 0}, {kFRotationScaleTranslation, 0, 0, -1}, {7, 0, 0, -1}};
    for (const Case& c : cases) {
        record.OrderOfOperations = c.order;
        const Mat44 m = PlayFX_LocalTransform(record);
        EXPECT_NEAR(Mat44_Get(m, 3, 0), c.x, 1e-6f) << int(c.order);
        EXPECT_NEAR(Mat44_Get(m, 3, 1), c.y, 1e-6f);
        EXPECT_NEAR(Mat44_Get(m, 3, 2), c.z, 1e-6f);
    }
    // Scale then rotation: a unit x axis scaled by 2 turns onto -z.
    record.ScaleX = 2.0f;
    const Mat44 m = PlayFX_LocalTransform(record);
    EXPECT_NEAR(Mat44_Get(m, 0, 2), -2.0f, 1e-6f);
    EXPECT_NEAR(Mat44_Get(m, 3, 2), -2.0f, 1e-6f) << "the offset is scaled too in this order";
}

// Direction and up are the same vector here, so their cross product is zero and gives no side
// axis. The last argument, (0, 0, 1), then takes the place of up. The direction itself goes into
// the y row, not the z row.
TEST(PlayFXTransform, FromPositionForwardUpFallsBackWhenParallel) {
    Mat44 m;
    Mat_FromPositionForwardUp(&m, Vec4_Set(1, 2, 3, 1), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 1, 0, 0),
                              Vec4_Set(0, 0, 1, 0));
    EXPECT_NEAR(Mat44_Get(m, 0, 0), 1.0f, 1e-6f) << "y x z = x";
    EXPECT_NEAR(Mat44_Get(m, 2, 2), 1.0f, 1e-6f) << "z = x x y";
    EXPECT_NEAR(Mat44_Get(m, 1, 1), 1.0f, 1e-6f) << "y is the direction, unchanged";
    EXPECT_NEAR(Mat44_Get(m, 3, 2), 3.0f, 1e-6f);
}

// Holds the inputs and the call log of the services below. A resource can be entered as resident
// or in a package, and creaturePackages lists the packages that belong to a creature, so a test
// decides by which of these ways a lookup succeeds.
struct PlayWorld {
    std::map<const goGameObject*, scripttest::Creature*> creatures;
    std::map<const scripttest::Creature*, goGameObject*> objects;
    std::map<const scripttest::Creature*, std::unique_ptr<msg::ListenerList>> listeners;
    std::map<uint64_t, const svrClientParm*> resident;
    std::map<const wadContext*, std::map<uint64_t, const svrClientParm*>> packages;
    std::vector<wadContext*> creaturePackages;
    wadContext* byCode = nullptr;
    goSoldier* playerToken = nullptr;
    std::vector<std::string> log;
};
PlayWorld& W() {
    static PlayWorld world;
    return world;
}

EffectPlayServices Services() {
    EffectPlayServices s{};
    s.creatureOf = [](goGameObject* o) -> goSoldier* {
        auto it = W().creatures.find(o);
        return it != W().creatures.end() ? it->second->Token() : nullptr;
    };
    s.objectOf = [](goSoldier* c) { return W().objects[scripttest::World::Of(c)]; };
    s.objectIdOf = [](goSoldier* c) { return scripttest::World::Of(c)->id; };
    s.listeners = [](goSoldier* c) { return W().listeners[scripttest::World::Of(c)].get(); };
    s.findResident = [](uint64_t hash, wadContext** package) -> const svrClientParm* {
        *package = nullptr;
        auto it = W().resident.find(hash);
        return it != W().resident.end() ? it->second : nullptr;
    };
    // Only code 5 leads to a package of its own; for any other code the caller gets back what it
    // passed in. Each call is logged, so a test can see that a lookup got as far as the heap code.
    s.resolveSpawnWad = [](int32_t code, goSoldier*, wadContext* given) {
        W().log.push_back("code " + std::to_string(code));
        return code == 5 ? W().byCode : given;
    };
    // The package pointer is used as a map key and never followed. A null or unknown package gets
    // an empty table and so finds nothing.
    s.findInPackage = [](wadContext* package, uint64_t hash) -> const svrClientParm* {
        auto& table = W().packages[package];
        auto it = table.find(hash);
        return it != table.end() ? it->second : nullptr;
    };
    s.creaturePackages = [](goSoldier*, goGameObject*, wadContext** out, int32_t capacity) {
        int32_t n = 0;
        for (wadContext* p : W().creaturePackages)
            if (n < capacity) out[n++] = p;
        return n;
    };
    // The emitter is joined to a string, so it must not be null. The sound test leaves one
    // record's EmitterName null and expects '' in the log, which pins down that the caller
    // replaces it.
    s.postOnCreature = [](goSoldier*, uint64_t event, const char* emitter, int32_t flag) {
        W().log.push_back("post " + std::to_string(event) + " '" + emitter + "' " + std::to_string(flag));
    };
    return s;
}

class EffectPlayTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        W() = PlayWorld{};
        const EffectPlayServices services = Services();
        EffectPlay_Install(&services);
        // Playing with kFLeave starts a node of this type beside the effect, so it must be
        // registered before a test plays such a record.
        ASSERT_TRUE(LeaveEffectMonitor_Register("SCR_LeaveEffectMonitor"));
    }
    void TearDown() override {
        // Nodes end first, then the effects, and only then the handles, services and maps that
        // both may still use. A test that leaves effects running, as several here do, relies on
        // this order.
        ScriptNode_DeactivateAllDetached();
        Release();
        for (TypedHandle h : handles) TypedHandle_Release(h);
        EffectPlay_Install(nullptr);
        W() = PlayWorld{};
        EffectTest::TearDown();
    }
    /// An object with a typed handle; with a creature id, a creature on it.
    goGameObject* Target(const char* name, uint64_t creatureId = 0) {
        goGameObject* object = MakeObject(name);
        TypedHandle h = 0;
        GameObject_MakeTypedHandle(&h, object);
        handles.push_back(h);
        // An id of 0 means a plain object: creatureOf then returns null for it. Otherwise both
        // maps and the listener list are filled together, because the services look a creature up
        // in all three.
        if (creatureId != 0) {
            scripttest::Creature& c = MakeCreature(creatureId);
            W().creatures[object] = &c;
            W().objects[&c] = object;
            W().listeners[&c] = std::make_unique<msg::ListenerList>();
        }
        return object;
    }
    // Also enters the template as resident, so the lookup succeeds whatever the heap code is. A
    // test about the lookup order must therefore fill its record by hand instead.
    PlayFX Record(const Template& t, uint16_t flags = kFInheritTime) {
        PlayFX r = PlayFX_Default();
        r.GOName = StringHash64NoCase(t.record.name);
        r.Flags = flags;
        W().resident[r.GOName] = t.Parm();
        return r;
    }
    std::vector<TypedHandle> handles;
};

// Both records carry the same offset and differ only in kFAttached. The target moves from x = 5 to
// x = 9 after both were played: the attached effect reads 9 with its offset of 1 on y, while the
// placed one keeps the 5 it took at the start.
TEST_F(EffectPlayTest, AttachedFollowsItsParentAndPlacedStaysWhereItWasPut) {
    Template& t = MakeTemplate("FX_Glow", {Emitter(-1, 1.0f, 1.0f)});
    goGameObject* target = Target("GO_Shrine");
    target->transform.local.r[3] = Vec4_Set(5, 0, 0, 1);
    // The local matrix is written directly, so Touch has to follow for the change to be taken into
    // account. Without it the world matrices read later could still show the old place.
    target->transform.node.Touch();
    PlayFX attached = Record(t, kFInheritTime | kFAttached);
    attached.OffsetY = 1.0f;
    PlayFX placed = attached;
    placed.Flags = kFInheritTime;
    fxPlayHandle a{}, b{};
    fxPlayHandle::PlayOnGameObject(&a, target, &attached, nullptr, nullptr);
    fxPlayHandle::PlayOnGameObject(&b, target, &placed, nullptr, nullptr);
    EffectMonitor* ma = EffectMonitor::Resolve(a.monitor);
    EffectMonitor* mb = EffectMonitor::Resolve(b.monitor);
    ASSERT_NE(ma, nullptr);
    ASSERT_NE(mb, nullptr);
    EXPECT_EQ(ma->Object()->Parent(), target);
    EXPECT_EQ(mb->Object()->Parent(), nullptr);
    EXPECT_EQ(ma->ownerObject, mb->ownerObject);
    target->transform.local.r[3] = Vec4_Set(9, 0, 0, 1);
    target->transform.node.Touch();
    Mat44 wa, wb;
    ma->Object()->transform.GetWorldMatrix(&wa);
    mb->Object()->transform.GetWorldMatrix(&wb);
    EXPECT_NEAR(Mat44_Get(wa, 3, 0), 9.0f, 1e-5f);
    EXPECT_NEAR(Mat44_Get(wa, 3, 1), 1.0f, 1e-5f);
    EXPECT_NEAR(Mat44_Get(wb, 3, 0), 5.0f, 1e-5f) << "placed once, it stays";
    EXPECT_EQ(BlocksInUse(), 2u) << "played effects are forced";
    // Stop clears both halves of the handle at once, without waiting for a Tick. The second effect
    // is left running and ends in TearDown.
    fxPlayHandle::Stop(&a);
    EXPECT_EQ(a.monitor, 0u);
    EXPECT_EQ(a.target, 0u);
}

// Each kFLeave effect counts as two clients, its monitor and its leave node. After the removal two
// are left, the pair that belongs to the smoke effect.
TEST_F(EffectPlayTest, RemoveEndsExactlyTheMatchingLeaveNodes) {
    Template& glow = MakeTemplate("FX_Glow", {Emitter(-1, 1.0f, 1.0f)});
    Template& smoke = MakeTemplate("FX_Smoke", {Emitter(-1, 1.0f, 1.0f)});
    goGameObject* target = Target("GO_Guard", 11);
    PlayFX leaveGlow = Record(glow, kFInheritTime | kFLeave);
    PlayFX leaveSmoke = Record(smoke, kFInheritTime | kFLeave);
    fxPlayHandle a{}, b{};
    fxPlayHandle::PlayOnGameObject(&a, target, &leaveGlow, nullptr, nullptr);
    fxPlayHandle::PlayOnGameObject(&b, target, &leaveSmoke, nullptr, nullptr);
    ASSERT_NE(EffectMonitor::Resolve(a.monitor), nullptr);
    EXPECT_EQ(Clients(), 4u) << "two monitors and their two leave nodes";
    Tick();
    // A copy of the first record, so it names the same effect, with the flags replaced as a whole.
    // The two leave records differ only in GOName, so the name is what decides which of them ends.
    PlayFX remove = leaveGlow;
    remove.Flags = kFRemove;
    fxPlayHandle r{};
    fxPlayHandle::PlayOnGameObject(&r, target, &remove, nullptr, nullptr);
    EXPECT_EQ(r.monitor, 0u) << "a remove record spawns nothing";
    Tick();
    Tick();
    EXPECT_EQ(EffectMonitor::Resolve(a.monitor), nullptr);
    EXPECT_NE(EffectMonitor::Resolve(b.monitor), nullptr);
    EXPECT_EQ(Clients(), 2u);
    // With no creature behind the target, a remove record only clears the handle.
    goGameObject* plain = Target("GO_Rock");
    fxPlayHandle p{};
    fxPlayHandle::PlayOnGameObject(&p, plain, &remove, nullptr, nullptr);
    EXPECT_EQ(p.target, 0u);
}

// Nobody stops the effect or plays a remove record here. The leave node has to notice by itself
// that its creature no longer resolves, end the effect and then go too, which brings the client
// count down to 0.
TEST_F(EffectPlayTest, TheLeaveNodeEndsItsEffectWhenItsCreatureGoes) {
    Template& glow = MakeTemplate("FX_Glow", {Emitter(-1, 1.0f, 1.0f)});
    goGameObject* target = Target("GO_Guard", 12);
    PlayFX record = Record(glow, kFInheritTime | kFLeave | kFAttached);
    fxPlayHandle h{};
    fxPlayHandle::PlayOnGameObject(&h, target, &record, nullptr, nullptr);
    ASSERT_NE(EffectMonitor::Resolve(h.monitor), nullptr);
    scripttest::World::Get().creatures.clear(); // the creature no longer resolves
    Tick();
    Tick();
    EXPECT_EQ(EffectMonitor::Resolve(h.monitor), nullptr);
    EXPECT_EQ(Clients(), 0u);
}

// With 8-byte pointers the record is 64 bytes long, with Name at 8, EmitterName at 24 and
// PlayOnChild at 58. It is handed over through void pointers, so no compiler check ties it to its
// reader: a change of a field or of the padding moves the offsets unnoticed.
struct SoundRecord {
    uint8_t head[8];
    uint64_t Name;
    uint8_t reserved0[8];
    const char* EmitterName;
    uint8_t reserved1[26];
    uint8_t PlayOnChild;
    uint8_t tail[5];
};

TEST_F(EffectPlayTest, AMissingResourcePlaysNothingAndStillPostsItsSounds) {
    goGameObject* target = Target("GO_Guard", 13);
    SoundRecord sound{};
    sound.Name = 77;
    sound.EmitterName = "Voice";
    SoundRecord window{};
    window.Name = 78;
    // The sound lists are arrays of pointers to records, not arrays of records, and the 1 set
    // beside each is the number of entries.
    const void* sounds[] = {&sound};
    const void* windows[] = {&window};
    PlayFX record = PlayFX_Default();
    record.GOName = StringHash64NoCase("FX_Nowhere");
    record.SoundAction = {sounds, 1, 0};
    record.SoundWindowAction = {windows, 1, 0};
    fxPlayHandle h{};
    fxPlayHandle::PlayOnGameObject(&h, target, &record, nullptr, nullptr);
    EXPECT_EQ(h.monitor, 0u);
    EXPECT_EQ(BlocksInUse(), 0u);
    // The log also fixes the order: first the failed lookup with the record's heap code of 0, then
    // the plain sound with flag 0, then the window sound with flag 1.
    EXPECT_EQ(W().log, (std::vector<std::string>{"code 0", "post 77 'Voice' 0", "post 78 '' 1"}));
}

TEST_F(EffectPlayTest, StopOnAStaleHandleOnlyClearsIt) {
    Template& t = MakeTemplate("FX_Once", {Emitter(-1, 1.0f, 1.0f)});
    goGameObject* target = Target("GO_Crate");
    PlayFX record = Record(t);
    fxPlayHandle h{};
    fxPlayHandle::Stop(&h); // empty
    fxPlayHandle::PlayOnGameObject(&h, target, &record, nullptr, nullptr);
    EffectMonitor* m = EffectMonitor::Resolve(h.monitor);
    ASSERT_NE(m, nullptr);
    // Compares against the whole mask, so that every bit in it must be set; a plain non-zero test
    // would accept just some of them.
    EXPECT_EQ(m->Object()->flags & kGoFlagScaledTime, kGoFlagScaledTime) << "kFInheritTime";
    // Ends the effect behind the handle's back, so h keeps a monitor value that no longer
    // resolves. Stop must cope with that and still clear both fields, just as it must accept the
    // empty handle above.
    m->Release(0.0f);
    Tick();
    ASSERT_EQ(EffectMonitor::Resolve(h.monitor), nullptr);
    fxPlayHandle::Stop(&h);
    EXPECT_EQ(h.monitor, 0u);
    EXPECT_EQ(h.target, 0u);
}

TEST_F(EffectPlayTest, TheLookupOrderAndTheHeapCodes) {
    Template& resident = MakeTemplate("FX_A", {Emitter(-1, 1.0f, 1.0f)});
    Template& coded = MakeTemplate("FX_B", {Emitter(-1, 1.0f, 1.0f)});
    Template& creatures = MakeTemplate("FX_C", {Emitter(-1, 1.0f, 1.0f)});
    // Plain numbers used as package keys. There is no package behind them, which works because
    // findInPackage only compares the pointer.
    auto* packageA = reinterpret_cast<wadContext*>(uintptr_t(0x100));
    auto* packageB = reinterpret_cast<wadContext*>(uintptr_t(0x200));
    W().byCode = packageA;
    W().packages[packageA][StringHash64NoCase("FX_B")] = coded.Parm();
    W().packages[packageB][StringHash64NoCase("FX_C")] = creatures.Parm();
    W().creaturePackages = {packageB};
    goGameObject* creature = Target("GO_Guard", 14);
    goGameObject* plain = Target("GO_Rock");
    // FX_B plays with code 5, which leads to packageA, but not with 1028, which leads nowhere for
    // an object without a creature. FX_C lies only in packageB, so it is found through the
    // creature's own packages, and code 5 on a plain object misses it.
    struct Case {
        const char* name;
        goGameObject* target;
        int32_t heap;
        bool plays;
    } cases[] = {
        {"FX_A", plain, 1028, true},  // resident first
        {"FX_B", plain, 5, true},     // the package of the code
        {"FX_B", plain, 1028, false}, // a creature's code without a creature
        {"FX_C", creature, -3, true}, // the creature's packages
        {"FX_C", plain, 5, false},
    };
    (void)resident;
    W().resident[StringHash64NoCase("FX_A")] = resident.Parm();
    for (const Case& c : cases) {
        // Filled by hand and not through Record, which would make every effect resident and hide
        // the package steps.
        PlayFX record = PlayFX_Default();
        record.GOName = StringHash64NoCase(c.name);
        record.Heap = c.heap;
        fxPlayHandle h{};
        // Ends the effect of the case before, so that each case starts with no effect still
        // holding a block and its result depends on the lookup alone.
        ScriptNode_DeactivateAllDetached();
        Release();
        fxPlayHandle::PlayOnGameObject(&h, c.target, &record, nullptr, nullptr);
        EXPECT_EQ(h.monitor != 0, c.plays) << c.name << " " << c.heap;
    }
}

// The list stores the monitor's handle itself, so a slot can be resolved directly. The first play
// fills slot 0 and moves the cursor on to 1.
TEST_F(EffectPlayTest, EffectListsKeepTheMonitorHandle) {
    Template& t = MakeTemplate("FX_List", {Emitter(-1, 1.0f, 1.0f)});
    goGameObject* target = Target("GO_Chest");
    PlayFX record = Record(t);
    fxEffectList list{};
    ASSERT_TRUE(fxEffectList_PlayNext(&list, target, &record, nullptr));
    EXPECT_NE(EffectMonitor::Resolve(list.handles[0]), nullptr);
    EXPECT_EQ(list.cursor, 1);
}

} // namespace
} // namespace fxtest

namespace fxtest {
namespace {

class PlayFXNodeTest : public EffectPlayTest {
protected:
    void SetUp() override {
        EffectPlayTest::SetUp();
        ASSERT_TRUE(SCR_PlayEffect_Register("SCR_PlayFX"));
        // Installs the services a second time, now with a player, in place of the set from the
        // base class. The callback returns null until a test sets playerToken, which is how the
        // test without a player gets its case.
        EffectPlayServices services = Services();
        services.player = [] { return W().playerToken; };
        EffectPlay_Install(&services);
    }
    // Returned by value, so the caller has to keep the definition, and the record it points to,
    // alive for as long as the node runs.
    scripttest::Definition Node(const PlayFX* record, float range, uint8_t flags = 0) {
        scripttest::Definition d = scripttest::Def("SCR_PlayFX", 0.0f, 1.0f, kCSMImmediate, flags);
        ActionPlayFX fields{};
        fields.ArgData = record;
        fields.VisibilityFlags = kVDefault;
        fields.PlayRange = range;
        for (float& t : fields.Tint) t = 1.0f;
        // Skips the first 24 bytes of the action and fills the whole of d.fields. The action must
        // therefore be at least 24 bytes longer than d.fields, or the copy would read past its
        // end.
        std::memcpy(d.fields, reinterpret_cast<const uint8_t*>(&fields) + 24, sizeof d.fields);
        return d;
    }
    static void Place(goGameObject* object, float x) {
        object->transform.local.r[3] = Vec4_Set(x, 0.0f, 0.0f, 1.0f);
        object->transform.node.Touch();
    }
    SCR_PlayEffect* HelperOf(goScript* node) {
        return static_cast<SCR_PlayEffect*>(static_cast<ms::script::Helper*>(ScriptNode_Helper(node)));
    }
};

// The player's body is never moved, so the x given to Place acts as the distance. At 5 the effect
// plays as soon as the node is spawned, at 10 it stops because the limit itself is outside, and at
// 9 it is played again by the same node.
TEST_F(PlayFXNodeTest, TheRangeStartsAndStopsTheEffect) {
    Template& t = MakeTemplate("FX_Aura", {Emitter(-1, 1.0f, 1.0f)});
    goGameObject* body = Target("GO_Guard", 21);
    goGameObject* playerBody = Target("GO_Hero", 22);
    W().playerToken = W().creatures[playerBody]->Token();
    PlayFX record = Record(t);
    Place(body, 5.0f);
    const scripttest::Definition d = Node(&record, 10.0f);
    goScript* node = scripttest::ScriptNodeTest::Spawn(*W().creatures[body], d);
    ASSERT_NE(node, nullptr);
    SCR_PlayEffect* helper = HelperOf(node);
    EXPECT_NE(EffectMonitor::Resolve(helper->handle.monitor), nullptr) << "within 10";
    Place(body, 10.0f);
    Tick();
    EXPECT_EQ(helper->handle.monitor, 0u) << "at exactly 10 it stops";
    Tick();
    EXPECT_EQ(BlocksInUse(), 0u);
    Place(body, 9.0f);
    Tick();
    EXPECT_NE(EffectMonitor::Resolve(helper->handle.monitor), nullptr) << "back in range: played again";
    // Starts at -1 so that a call which writes nothing would be noticed. The flag is then changed
    // in the record while the node runs and the next call already answers 0, so the helper reads
    // the record each time and keeps no copy of its flags.
    int32_t flags = -1;
    helper->GetReplaceFlags(&flags);
    EXPECT_EQ(flags, kReplaceSameType | kReplaceAsk);
    record.Flags |= kFDontSpanMoves;
    helper->GetReplaceFlags(&flags);
    EXPECT_EQ(flags, 0);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    Tick();
    EXPECT_EQ(BlocksInUse(), 0u) << "its stop ends the effect";
}

// playerToken stays null here, so a limited range would have no player to measure from; -1 plays
// regardless. With kFLeave the node's stop leaves the effect alone, and it takes a remove record
// for the same name to end it.
TEST_F(PlayFXNodeTest, NoLimitPlaysWithoutAPlayerAndALeaveEffectOutlivesTheNode) {
    Template& t = MakeTemplate("FX_Trail", {Emitter(-1, 1.0f, 1.0f)});
    goGameObject* body = Target("GO_Guard", 23);
    PlayFX record = Record(t, kFInheritTime | kFLeave);
    const scripttest::Definition d = Node(&record, -1.0f);
    goScript* node = scripttest::ScriptNodeTest::Spawn(*W().creatures[body], d);
    ASSERT_NE(node, nullptr);
    // Copied out before the node is stopped, because the helper that holds the handle belongs to
    // the node and must not be read afterwards.
    const TypedHandle monitor = HelperOf(node)->handle.monitor;
    ASSERT_NE(EffectMonitor::Resolve(monitor), nullptr);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    Tick();
    EXPECT_NE(EffectMonitor::Resolve(monitor), nullptr) << "its leave node ends it, not the node";
    PlayFX remove = record;
    remove.Flags = kFRemove;
    fxPlayHandle r{};
    fxPlayHandle::PlayOnGameObject(&r, body, &remove, nullptr, nullptr);
    Tick();
    Tick();
    EXPECT_EQ(EffectMonitor::Resolve(monitor), nullptr);
}

} // namespace
} // namespace fxtest
