// Game objects for the drivers' tests: objects over instance records in the server's test
// memory, and a pool for a client's named-driver records.
#pragma once

#include "anim/anm_named_driver.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/go_game_object.h"

#include <cstring>
#include <memory>
#include <vector>

namespace anim_test {

struct DriverWorld {
    DriverWorld() {
        svrtest::StartMemory();
        svrtest::InitNodePool();
        FixedBlockPool_Init(&pool, records.data(), int32_t(records.size() * 8), sizeof(anmNamedDriver));
    }
    goGameObject* Make(const char* name, goGameObject* parent) {
        auto& r = recordsOf.emplace_back(std::make_unique<goInstanceRecord>());
        r->typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
        std::strncpy(r->name, name, sizeof r->name - 1);
        objects.emplace_back(
            new goGameObject(reinterpret_cast<const svrClientParm*>(r.get()), parent, nullptr));
        return objects.back().get();
    }
    ~DriverWorld() {
        while (!objects.empty()) objects.pop_back();
    }
    std::vector<uint64_t> records = std::vector<uint64_t>(3 * 64);
    FixedBlockPool pool{};
    std::vector<std::unique_ptr<goInstanceRecord>> recordsOf;
    std::vector<std::unique_ptr<goGameObject>> objects;
};

} // namespace anim_test
