#include "script/nodes/id_search.h"

namespace id_search_engine {

bool NoCentre(goSoldier*, Vec4*) {
    return false;
}
void NoEntities(Vec4, float, int32_t (*)(goGameObject*, void*), void*) {}
goSoldier* NoSoldier(goGameObject*) {
    return nullptr;
}
uint64_t NoId(goSoldier*) {
    return 0;
}
Vec4 Origin(goSoldier*) {
    return Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
}

constexpr IdSearchFields kIdSearchEngineFields = {&NoCentre, &NoEntities, &NoSoldier, &NoId, &Origin};
constinit IdSearchFields g_idSearchFields = kIdSearchEngineFields;

int32_t VisitThunk(goGameObject* object, void* user) {
    return IdSearch_Visit(object, static_cast<IdSearch*>(user));
}

} // namespace id_search_engine

void IdSearch_Install(const IdSearchFields* fields) {
    id_search_engine::g_idSearchFields =
        fields != nullptr ? *fields : id_search_engine::kIdSearchEngineFields;
}

const IdSearchFields& IdSearchCreatures() {
    return id_search_engine::g_idSearchFields;
}

void IdSearch_Init(IdSearch* search, Vec4 centre, uint64_t definitionId, goSoldier* creature) {
    search->centre[0] = Vec4_GetX(centre);
    search->centre[1] = Vec4_GetY(centre);
    search->centre[2] = Vec4_GetZ(centre);
    search->wantedId = definitionId;
    search->searcher = creature;
    search->best = nullptr;
    search->bestSquared = 3.4028235e38f;
}

int32_t IdSearch_Visit(goGameObject* object, IdSearch* search) {
    const IdSearchFields& f = IdSearchCreatures();
    goSoldier* creature = object != nullptr ? f.soldierOf(object) : nullptr;
    if (creature == nullptr || creature == search->searcher || f.definitionId(creature) != search->wantedId)
        return 0;
    const Vec4 p = f.worldPosition(creature);
    const float dx = Vec4_GetX(p) - search->centre[0], dy = Vec4_GetY(p) - search->centre[1],
                dz = Vec4_GetZ(p) - search->centre[2];
    const float squared = dx * dx + dy * dy + dz * dz;
    if (search->best == nullptr || squared < search->bestSquared) {
        search->best = creature;
        search->bestSquared = squared;
    }
    return 0;
}

goSoldier* goSoldier_FindNearestObjectWithId(goSoldier* creature, uint64_t definitionId, float radius) {
    const IdSearchFields& f = IdSearchCreatures();
    Vec4 centre;
    if (creature == nullptr || !f.searchCentre(creature, &centre)) return nullptr;
    IdSearch search;
    IdSearch_Init(&search, centre, definitionId, creature);
    search.radius = radius;
    f.forEachEntityInRadius(centre, radius, &id_search_engine::VisitThunk, &search);
    return search.best;
}
