// Searches over the level's entities in the running game (the shared run "level",
// app/tests/sample_run.h): the banter's nearest actor by entity name finds "ENT_HeroStart"'s
// object "GO_HeroStart" (no soldier: it speaks by its object id), and the cinematics' sphere
// search over the entity anchors finds the prop "ENT_PropCreator" made, by its marker element,
// and nothing far away.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "cinematics/banter/banter_triggers.h"
#include "cinematics/script_references.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"

#include <gtest/gtest.h>

namespace entity_lookups_boot {
namespace {

constexpr int kTurn = 82;

struct LookupRun {
    bool done;
    bool actorFound;    // the nearest "HeroStart"
    bool actorIsItsPad; // is GO_HeroStart
    bool actorSoldier;
    bool actorIdIsItsObjects;
    bool unknownFound; // a name no entity has
    bool propFound;    // the creator's element with its object
    bool propActive;
    int nearProp; // anchors in a small sphere about the prop
    bool propAmongThem;
    int farAway; // anchors in a small sphere far from everything
};
LookupRun g_run{};

struct Seen {
    const goGameObject* wanted;
    int count;
    bool wantedSeen;
};

UIMarkerElement* CreatedBy(const EntityClient* creator) {
    EntityContext* context = creator != nullptr ? Entity_GetContext(creator) : nullptr;
    if (context == nullptr || context->markers == nullptr) return nullptr;
    UIMarkerElement* element = context->markers;
    do {
        if (element->creator == creator && element->object != nullptr) return element;
        element = element->next;
    } while (element != nullptr && element != context->markers);
    return nullptr;
}

Seen Search(const float centre[3], const goGameObject* wanted) {
    Seen seen{wanted, 0, false};
    EntityAnchorQuery query{{centre[0], centre[1], centre[2]},
                            0.5f,
                            [](goGameObject* owner, void* user) -> uint8_t {
                                auto* s = static_cast<Seen*>(user);
                                ++s->count;
                                s->wantedSeen = s->wantedSeen || owner == s->wanted;
                                return 0;
                            },
                            &seen};
    EntityAnchor_ForEachInRadius(query);
    return seen;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    bool soldier = true;
    BanterNearestSearch found{};
    goGameObject* actor =
        Banter_FindNearestActorEntity(&soldier, origin, StringHash64NoCase("HeroStart"), &found);
    g_run.actorFound = actor != nullptr;
    g_run.actorIsItsPad = actor != nullptr && actor == apptest::SampleLevelObject("GO_HeroStart");
    g_run.actorSoldier = soldier;
    g_run.actorIdIsItsObjects =
        actor != nullptr && found.packedId == GameObjectId_Of(actor) && found.packedId != 0;
    g_run.unknownFound =
        Banter_FindNearestActorEntity(nullptr, origin, StringHash64NoCase("NoSuchEntityAnywhere")) != nullptr;

    const UIMarkerElement* prop = CreatedBy(Entity_FindByPlainName("PropCreator", "Zez100_Uzazi"));
    g_run.propFound = prop != nullptr;
    if (prop != nullptr) {
        g_run.propActive = prop->object->IsActive();
        float at[4];
        Marker_GetWorldPosition(prop, at);
        const Seen near = Search(at, prop->object);
        g_run.nearProp = near.count;
        g_run.propAmongThem = near.wantedSeen;
        const float far[3] = {at[0] + 1.0e4f, at[1], at[2] + 1.0e4f};
        g_run.farAway = Search(far, nullptr).count;
    }
    g_run.done = true;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "entity searches", kTurn, [] { g_run = LookupRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("entityLookups.run", g_run); }});

TEST(EntityLookupsBoot, BanterActorsAndAnchorSpheresFindTheLevelsEntities) {
    WYRM_SAMPLE_RUN(record, "level");
    const LookupRun run = record.Get<LookupRun>("entityLookups.run");
    ASSERT_TRUE(run.done);
    ASSERT_TRUE(run.actorFound) << "\"ENT_HeroStart\" by its name";
    EXPECT_TRUE(run.actorIsItsPad);
    EXPECT_FALSE(run.actorSoldier);
    EXPECT_TRUE(run.actorIdIsItsObjects);
    EXPECT_FALSE(run.unknownFound);
    ASSERT_TRUE(run.propFound) << "\"ENT_PropCreator\"'s prop";
    if (run.propActive) {
        EXPECT_TRUE(run.propAmongThem) << run.nearProp << " anchors about it";
    } else {
        EXPECT_FALSE(run.propAmongThem) << "an inactive owner is skipped";
    }
    EXPECT_EQ(run.farAway, 0);
}

} // namespace
} // namespace entity_lookups_boot
