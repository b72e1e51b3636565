// A "CTRL_Systems" record built in place for the control-system tests: the follow system with
// two analog rows, two digital rows and two ranges, an empty position, and a vehicle system with
// only an empty digital map.
#pragma once

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_control_systems.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace ctltest {

// Package data built in place: records and maps inside one block that the view covers.
class Package {
public:
    Package() : words_(512) {}

    template <class T> T* New() {
        used_ = (used_ + 15) & ~size_t{15};
        T* record = reinterpret_cast<T*>(Bytes() + used_);
        used_ += sizeof(T);
        EXPECT_LE(used_, words_.size() * 8);
        return record;
    }
    /// A keyed map of `keys` in tree order (255 for empty positions) with the references.
    ctrlMapEntry* NewMap(const std::vector<uint8_t>& keys, const std::vector<const void*>& references) {
        auto* entries = reinterpret_cast<ctrlMapEntry*>(Bytes() + ((used_ + 15) & ~size_t{15}));
        for (size_t i = 0; i < keys.size(); ++i) {
            ctrlMapEntry* entry = New<ctrlMapEntry>();
            entry->reference = i < references.size() ? references[i] : nullptr;
            entry->key = keys[i];
        }
        return entries;
    }
    WadDataView View() { return {Bytes(), Bytes() + words_.size() * 8}; }
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(words_.data()); }

private:
    std::vector<uint64_t> words_;
    size_t used_ = 0;
};

struct Fixture {
    Package package;
    dc::tControlSystems* systems = nullptr;
    dc::tControllerMap* follow = nullptr;
    dc::tControlRangeMap* ranges = nullptr;

    Fixture() {
        auto* analog = package.New<dc::tControlAnalogMap>();
        auto* analogRows = package.New<std::array<dc::tControlAnalog, 2>>();
        (*analogRows)[0] = {20, C_CameraPan, 128, 127, 0.0f, 1.0f};
        (*analogRows)[1] = {6, C_CameraPan, 0, 255, 0.0f, 1.0f};
        analog->Map.Set(analogRows->data(), 2);
        auto* digital = package.New<dc::tControlDigitalMap>();
        auto* digitalRows = package.New<std::array<dc::tControlDigital, 2>>();
        (*digitalRows)[0] = {6, C_Jump, 0};
        (*digitalRows)[1] = {5, C_UseWorld, 1};
        digital->Map.Set(digitalRows->data(), 2);
        auto* pan = package.New<dc::tControlRange>();
        *pan = {-0.5f, 0.5f};
        auto* jump = package.New<dc::tControlRange>();
        *jump = {0.0f, 2.0f};
        ranges = package.New<dc::tControlRangeMap>();
        // C_CameraPan (8) at the root, C_Jump (0) left of it.
        ranges->Map.Set(package.NewMap({C_CameraPan, C_Jump, kCtrlMapEndKey}, {pan, jump}), 3);
        follow = package.New<dc::tControllerMap>();
        *follow = {ranges, analog, digital};
        auto* vehicle = package.New<dc::tControllerMap>();
        *vehicle = {nullptr, nullptr, package.New<dc::tControlDigitalMap>()};
        systems = package.New<dc::tControlSystems>();
        systems->Controller.Set(
            package.NewMap({ws::CS_Follow, kCtrlMapEndKey, ws::CS_Vehicle}, {follow, nullptr, vehicle}), 3);
    }
    ctrlSystemsRecord Record() { return {systems, package.View()}; }
};

} // namespace ctltest
