// Lists of records kept per owning record, in the order the owners were first named: what the
// test fixtures use to gather children before they point their owners at them.
//
//   testsupport::KeyedLists<dc::tPickup, dc::tPickupStage> stages;
//   stages[pickup].push_back(stage);
#pragma once

#include <utility>
#include <vector>

namespace testsupport {

template <class Key, class Value>
struct KeyedLists : std::vector<std::pair<Key*, std::vector<Value*>>> {
    std::vector<Value*>& operator[](Key* key) {
        for (auto& entry : *this)
            if (entry.first == key) return entry.second;
        this->push_back({key, {}});
        return this->back().second;
    }
};

} // namespace testsupport
