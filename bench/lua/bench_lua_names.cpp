// "FindGOsByName" with a '*' pattern over a tree of 2,000 named descendants (40 children of 49
// children each), collecting the matches into an array: ours walks the child lists and matches
// with WildcardMatchNoCase, the peer runs the same walk and calls glibc's fnmatch(FNM_CASEFOLD)
// on each name. Both match the name without its "go"; the Lua table push is left out of both.
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "lua/api/object/lua_game_object_names.h"
#include "lua/api/object/lua_game_object_walk.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <fnmatch.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kChildren = 40;
constexpr int kGrandchildren = 49;
constexpr const char* kPattern = "*lamp*7";

struct Tree {
    std::vector<goInstanceRecord> records =
        std::vector<goInstanceRecord>(1 + kChildren * (1 + kGrandchildren));
    goGameObject* root = nullptr;
    size_t used = 0;

    goGameObject* Make(const char* name, goGameObject* parent) {
        goInstanceRecord& record = records[used++];
        record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        std::snprintf(record.name, sizeof record.name, "%s", name);
        record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
        return new goGameObject(reinterpret_cast<const svrClientParm*>(&record), parent, nullptr);
    }
};

Tree& TheTree() {
    static Tree* tree = [] {
        testsupport::StartSmallMemory();
        auto* made = new Tree;
        made->root = made->Make("goShrine", nullptr);
        char name[64];
        for (int c = 0; c < kChildren; ++c) {
            std::snprintf(name, sizeof name, "goStand%02d", c);
            goGameObject* child = made->Make(name, made->root);
            for (int g = 0; g < kGrandchildren; ++g) {
                std::snprintf(name, sizeof name, g % 3 == 0 ? "goStandLamp%02d_%02d" : "goStandRope%02d_%02d",
                              c, g);
                made->Make(name, child);
            }
        }
        return made;
    }();
    return *tree;
}

void FindOurs(benchmark::State& state) {
    Tree& tree = TheTree();
    std::vector<goGameObject*> found;
    found.reserve(2048);
    for (auto _ : state) {
        found.clear();
        LuaGameObject_WalkDescendants(tree.root, [&](goGameObject* o) {
            if (LuaGameObject_NameMatches(o, kPattern)) found.push_back(o);
            return false;
        });
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["matches"] = double(found.size());
}

void FindFnmatch(benchmark::State& state) {
    Tree& tree = TheTree();
    std::vector<goGameObject*> found;
    found.reserve(2048);
    for (auto _ : state) {
        found.clear();
        LuaGameObject_WalkDescendants(tree.root, [&](goGameObject* o) {
            if (fnmatch(kPattern, LuaGameObject_ScriptName(o), FNM_CASEFOLD) == 0) found.push_back(o);
            return false;
        });
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["matches"] = double(found.size());
}

} // namespace

BENCHMARK(FindOurs)->Name("FindGOsByName2000/ours:WildcardMatchNoCase");
BENCHMARK(FindFnmatch)->Name("FindGOsByName2000/peer:fnmatch-casefold");
