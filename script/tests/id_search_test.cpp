// The nearest-creature search by definition id: strictly the nearest match, the searcher and
// other definitions never match, objects without a soldier skipped, and creatures without a
// definition (id 0) never found.
#include "script/nodes/id_search.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One body stands for both the game object and its soldier: the same address is cast to either
// type and back.
struct Body {
    uint64_t definition;
    float x;
    bool soldier = true;
};
// The addresses of the elements are the identities, so fill the list before taking a pointer and
// do not let it grow afterwards.
std::vector<Body>& Bodies() {
    static std::vector<Body> bodies;
    return bodies;
}
goSoldier* SoldierOf(Body* body) {
    return reinterpret_cast<goSoldier*>(body);
}
Body* BodyOf(goSoldier* s) {
    return reinterpret_cast<Body*>(s);
}

// Installs the search's callbacks for one test. The destructor removes them and empties the list,
// so nothing carries over even when a check fails.
struct SearchScope {
    SearchScope() {
        IdSearchFields f{};
        f.searchCentre = [](goSoldier* s, Vec4* out) {
            *out = Vec4_Set(BodyOf(s)->x, 0.0f, 0.0f, 1.0f);
            return true;
        };
        // Centre and radius are ignored and every body is offered in list order, so the choice
        // rests on the visitor. It must return 0 each time, or a match later in the list could be
        // missed.
        f.forEachEntityInRadius = [](Vec4, float, int32_t (*visit)(goGameObject*, void*), void* user) {
            for (Body& b : Bodies()) EXPECT_EQ(visit(reinterpret_cast<goGameObject*>(&b), user), 0);
        };
        f.soldierOf = [](goGameObject* o) {
            Body* b = reinterpret_cast<Body*>(o);
            return b->soldier ? SoldierOf(b) : nullptr;
        };
        f.definitionId = [](goSoldier* s) { return BodyOf(s)->definition; };
        f.worldPosition = [](goSoldier* s) { return Vec4_Set(BodyOf(s)->x, 0.0f, 0.0f, 1.0f); };
        IdSearch_Install(&f);
    }
    ~SearchScope() {
        IdSearch_Install(nullptr);
        Bodies().clear();
    }
};

TEST(IdSearch, TheStrictlyNearestMatchOtherThanTheSearcherIsFound) {
    SearchScope scope;
    // The best goes from 10 m to 5 m, stays there at 7 m and also at the last body, which ties at
    // 5 m. The bodies at 1 m and 2 m are nearer but have another id or no soldier.
    Bodies() = {{7, 0.0f}, {7, 10.0f}, {7, 5.0f}, {7, 7.0f}, {8, 1.0f}, {7, 2.0f, false}, {7, -5.0f}};
    goSoldier* searcher = SoldierOf(&Bodies()[0]);
    goSoldier* found = goSoldier_FindNearestObjectWithId(searcher, 7, 20.0f);
    EXPECT_EQ(found, SoldierOf(&Bodies()[2])) << "5 m, the first of the two at 5 m: strictly nearer replaces";
    EXPECT_EQ(goSoldier_FindNearestObjectWithId(searcher, 9, 20.0f), nullptr);

    // Only the searcher holds the id: nothing.
    Bodies().resize(1);
    EXPECT_EQ(goSoldier_FindNearestObjectWithId(SoldierOf(&Bodies()[0]), 7, 20.0f), nullptr);
    EXPECT_EQ(goSoldier_FindNearestObjectWithId(nullptr, 7, 20.0f), nullptr);

    IdSearch search;
    IdSearch_Init(&search, Vec4_Zero(), 7, nullptr);
    // Starts at the largest float, so the first match at any ordinary distance replaces it.
    EXPECT_EQ(search.bestSquared, 3.4028235e38f);
    EXPECT_EQ(search.best, nullptr);
}

TEST(IdSearch, AWantedIdOfZeroMatchesNoCreatureWithoutADefinition) {
    SearchScope scope;
    Bodies() = {{7, 0.0f}, {0, 3.0f}, {0, 4.0f}};
    // Two bodies hold 0 and would match by plain comparison, but 0 stands for no definition.
    EXPECT_EQ(goSoldier_FindNearestObjectWithId(SoldierOf(&Bodies()[0]), 0, 20.0f), nullptr);
    // The searcher itself may lack a definition: only the wanted id has to be non-zero.
    EXPECT_EQ(goSoldier_FindNearestObjectWithId(SoldierOf(&Bodies()[1]), 7, 20.0f), SoldierOf(&Bodies()[0]));
}

} // namespace
