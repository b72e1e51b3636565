/*
 * Lays out a small package by hand, five group records followed by their name hashes, and checks
 * which groups the build accepts and what positions lookups give. Three builds run in order on the
 * same registries: a good group list with one bad group, a list outside the view, then a null
 * table.
 */
#include "gameplay/flags/flag_registry.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

uint64_t Id(const char* name) {
    return StringHash64NoCase(name);
}

TEST(FlagRegistry, GroupsOfGlobalTableGivePositionsByIndex) {
    testsupport::LogCapture log;
    alignas(16) static uint8_t package[1024];
    auto owned = std::make_unique<dc::tGlobal>();
    dc::tGlobal* global = owned.get();
    auto* groups = reinterpret_cast<dc::tStringFlags*>(package);
    auto* names = reinterpret_cast<uint64_t*>(package + 5 * sizeof(dc::tStringFlags));
    names[0] = Id("MainQuest");
    names[1] = Id("Labor");
    names[2] = Id("Shrine");
    names[3] = Id("Ignored");
    groups[0] = {Id("Other"), {}, {}};
    groups[0].Flags.Set(names, 1);
    // Matches the "Quest" registry despite its capitals, since the hash ignores case.
    groups[1] = {Id("QUEST"), {}, {}};
    groups[1].Flags.Set(names, 2);
    groups[2] = {Id("Map"), {}, {}};
    groups[2].Flags.Set(names + 2, 1);
    groups[3] = {Id("Quest"), {}, {}}; // a second group of the name is not read
    groups[3].Flags.Set(names + 3, 1);
    groups[4] = {Id("Loot"), {}, {}};
    // 4000 names of 8 bytes need 32000 bytes against the package's 1024.
    groups[4].Flags.Set(names, 4000); // runs past the package
    global->FlagGroups.Set(groups, 5);

    FlagRegistries_Build(global, {package, package + sizeof package});
    const FlagRegistry* quest = FlagRegistry_Get(kFlagRegistryQuest);
    EXPECT_EQ(quest->Find(Id("MainQuest")), 0);
    EXPECT_EQ(quest->Find(Id("Labor")), 1);
    EXPECT_EQ(quest->Find(Id("Ignored")), -1);
    EXPECT_EQ(FlagRegistry_Get(kFlagRegistryMap)->Find(Id("Shrine")), 0);
    EXPECT_EQ(FlagRegistry_Get(kFlagRegistryLoot)->count, 0u);
    EXPECT_TRUE(log.Contains("\"Loot\" flags lie outside"));

    // The table's group list itself outside the package: every registry empty.
    global->FlagGroups.Set(groups, 5);
    // The view spans 8 bytes beginning 8 into the package, so the groups at its start fall outside
    // it.
    FlagRegistries_Build(global, {package + 8, package + 16});
    EXPECT_EQ(FlagRegistry_Get(kFlagRegistryQuest)->count, 0u);
    FlagRegistries_Build(nullptr, {package, package + sizeof package});
    EXPECT_EQ(FlagRegistry_Get(kFlagRegistryMap)->Find(Id("Shrine")), -1);
}

} // namespace
