#include "generated/data_kinds.h"
#include "generated/header_constants.h"
#include "generated/key_codes.h"
#include "generated/name_ids.h"
#include "generated/startup.h"

#include "app/boot/boot_packages.h"
#include "app/boot/exit_list.h"
#include "app/seams.h"
#include "core/math/ranmar.h"
#include "core/system/timer.h"
#include "core/text/string_hash.h"
#include "framework/pools/named_pool_registry.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/interaction/creature_attach.h"
#include "gameobjects/go_transform_slots.h"
#include "gameobjects/kinds/go_chained_object.h"
#include "gameobjects/kinds/go_clone_pose.h"
#include "gameobjects/kinds/go_kind_statics.h"
#include "render/fx/blend/fx_blend.h"
#include "render/fx/curve_lookup_table.h"
#include "render/fx/fx_client_factory.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(StartupTable, TheMainThreadFirstTheBootBeforeTheModulesAndTheSchemaLast) {
    size_t count = 0;
    const StartupStep* steps = Startup_Steps(&count);
    ASSERT_GE(count, 4u);
    auto index = [&](const char* name) {
        for (size_t i = 0; i < count; ++i)
            if (std::strcmp(steps[i].name, name) == 0) return static_cast<int>(i);
        return -1;
    };
    EXPECT_EQ(index("Thread_RegisterMain"), 0);
    EXPECT_LT(index("DxAdapterSettings_Init"), index("EarlyBoot"));
    // The store object's callbacks are registered before the early boot starts the client.
    EXPECT_LT(index("Store_Construct"), index("EarlyBoot"));
    EXPECT_LT(index("EarlyBoot"), index("DataKinds_Register"));
    EXPECT_LT(index("DataKinds_Register"), index("dc::InstallSchema"));
    // The schema and its data types' classes come after every module's rows, so classes that
    // modules register hold the lower ids of the shared class list.
    EXPECT_LT(index("dc::InstallSchema"), index("LuaDataTypes_Register"));
    EXPECT_EQ(index("LuaDataTypes_Register"), static_cast<int>(count) - 1);
    for (size_t i = 0; i < count; ++i) EXPECT_NE(steps[i].run, nullptr) << steps[i].name;
}

// The modules' rows, in the order the program's statics are set up: each either built or the
// seam of its owner.
const char* const kModuleRows[] = {
    "EarlyBoot",
    "AsyncFileQueue_Construct (3 queues)",
    "RenderViewRecords_Setup",
    "CameraRecord_Construct",
    "NameBuffer::Format \"None\"",
    "Ranmar_Init (renderer)",
    "LevelDataModule",
    "GlobalDataModule",
    "Ranmar_Init (telemetry sampling)",
    "CameraQueryBuffer_Construct (2 buffers)",
    "LuaCodeSideClasses_Register (engine .. AIUtil)",
    "Monitor_ResetAll (255 monitor slots and 512 triggers set free)",
    "WadAvailabilityRecord_Construct (64 records)",
    "NavMeshLibrary_Reset",
    "EarlyBoot (second boot object)",
    "operator new (creature array)",
    "ThrowableDesc_InitDefaults (8 records)",
    "CompassState_Setup",
    "UiCallbackContainers (2 of 40)",
    "LevelLibraryContainers",
    "AnimationDriverRecords",
    "AttachmentSystemRecord_Construct",
    "SystemRequestContainers (4 of 32)",
    "SoldierCallbackContainer (91)",
    "DxRenderThread_Construct",
    "DxDlss_SetupStatics",
    "DxShaderQueue_SetupStatics",
    "DxGpuMemoryPool_SetupStatics",
    "fxClientFactory slots (0 NURBS curve, 1 poly-line)",
    "CurveLookupTable_Construct (4096 and 1024 entries)",
    "fxBlendEntryPool_Construct (2048 entries)",
    "ParticleServerRecords (2 pass texture records, 3 records, zero vector)",
    "WindServer zero vector",
    "fxBlender_InstallPackageHooks",
    "fxRumble_Create (view 0, channel 11)",
};
// Rows with work of their own on this host (the rest are seams).
const char* const kBuiltRows[] = {"Thread_RegisterMain",
                                  "DxAdapterSettings_Init",
                                  "Store_Construct",
                                  "EarlyBoot",
                                  "AsyncFileQueue_Construct (3 queues)",
                                  "RenderViewRecords_Setup",
                                  "CameraRecord_Construct",
                                  "NameBuffer::Format \"None\"",
                                  "Ranmar_Init (renderer)",
                                  "Ranmar_Init (telemetry sampling)",
                                  "CameraQueryBuffer_Construct (2 buffers)",
                                  "LuaCodeSideClasses_Register (engine .. AIUtil)",
                                  "Monitor_ResetAll (255 monitor slots and 512 triggers set free)",
                                  "WadAvailabilityRecord_Construct (64 records)",
                                  "NavMeshLibrary_Reset",
                                  "EarlyBoot (second boot object)",
                                  "ThrowableDesc_InitDefaults (8 records)",
                                  "LevelDataModule",
                                  "GlobalDataModule",
                                  "CompassState_Setup",
                                  "DxRenderThread_Construct",
                                  "DxDlss_SetupStatics",
                                  "DxShaderQueue_SetupStatics",
                                  "DxGpuMemoryPool_SetupStatics",
                                  "fxClientFactory slots (0 NURBS curve, 1 poly-line)",
                                  "CurveLookupTable_Construct (4096 and 1024 entries)",
                                  "fxBlendEntryPool_Construct (2048 entries)",
                                  "ParticleServerRecords (2 pass texture records, 3 records, zero vector)",
                                  "WindServer zero vector",
                                  "fxBlender_InstallPackageHooks",
                                  "fxRumble_Create (view 0, channel 11)",
                                  "DataKinds_Register",
                                  "Ranmar_SeedGlobalFromTime",
                                  "GameFlow last timing point",
                                  "goGameObject_InstallPackageHooks",
                                  "goChainedObject pool (8) and the chained-object registry (64)",
                                  "goClonePose pool (200)",
                                  "RopeRecord pool (16) and WorldRecord pool (8)",
                                  "Registry dictionary (128)",
                                  "LoadKeyboardLayoutA en-US",
                                  "dc::InstallSchema",
                                  "LuaDataTypes_Register"};

TEST(StartupTable, EveryModuleRowInItsOrderEachBuiltOrItsOwnersSeam) {
    size_t count = 0;
    const StartupStep* steps = Startup_Steps(&count);
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) names.emplace_back(steps[i].name);
    auto first = std::find(names.begin(), names.end(), "EarlyBoot");
    ASSERT_NE(first, names.end());
    const std::vector<std::string> rows(
        first, first + std::min<ptrdiff_t>(std::size(kModuleRows), names.end() - first));
    EXPECT_EQ(rows, std::vector<std::string>(std::begin(kModuleRows), std::end(kModuleRows)));
    EXPECT_EQ(names.back(), "LuaDataTypes_Register");
    const auto programRandom = std::find(names.begin(), names.end(), "Ranmar_SeedGlobalFromTime");
    EXPECT_LT(programRandom, std::find(names.begin(), names.end(), "dc::InstallSchema"))
        << "the modules' rows come before the schema";

    // Each seam row stands for exactly one start-up seam of the table, and every such seam has
    // its row.
    size_t seamCount = 0;
    const SeamRow* seams = Seam_Table(&seamCount);
    std::vector<uint64_t> before;
    for (size_t i = 0; i < seamCount; ++i) before.push_back(Seam_CallCount(seams[i].seam));
    size_t seamRows = 0;
    for (size_t i = 0; i < count; ++i) {
        if (std::find_if(std::begin(kBuiltRows), std::end(kBuiltRows),
                         [&](const char* built) { return names[i] == built; }) != std::end(kBuiltRows))
            continue;
        ++seamRows;
        steps[i].run();
    }
    size_t startupSeams = 0;
    for (size_t i = 0; i < seamCount; ++i) {
        const bool startup = std::string(seams[i].operations).rfind("start-up: ", 0) == 0;
        startupSeams += startup ? 1 : 0;
        EXPECT_EQ(Seam_CallCount(seams[i].seam) - before[i], startup ? 1u : 0u) << seams[i].operations;
    }
    EXPECT_EQ(seamRows, startupSeams);
    EXPECT_EQ(seamRows + std::size(kBuiltRows), count);
}

TEST(StartupTable, TheEffectRowsEnterTheFactoriesAndLeaveTheTablesAndThePoolEmpty) {
    size_t count = 0;
    const StartupStep* steps = Startup_Steps(&count);
    int ran = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::string name = steps[i].name;
        for (const char* prefix :
             {"fxClientFactory", "CurveLookupTable", "fxBlendEntryPool", "ParticleServer"})
            if (name.rfind(prefix, 0) == 0) {
                steps[i].run();
                ++ran;
            }
    }
    EXPECT_EQ(ran, 4);
    EXPECT_NE(fxClientFactory_ForKind(0), nullptr);
    EXPECT_NE(fxClientFactory_ForKind(1), nullptr);
    EXPECT_NE(fxClientFactory_ForKind(0), fxClientFactory_ForKind(1));
    EXPECT_EQ(CurveLookupTable_Find(&g_curveLookupLarge, CurveLookupKey{}), kCurveLookupNone);
    EXPECT_EQ(g_curveLookupSmall.entries[g_curveLookupSmall.capacity - 1].value, kCurveLookupNone);
    // Game initialisation fills the free stack; until then no entry can be taken.
    EXPECT_EQ(fxBlendEntryPool_FreeCount(), 0);
    EXPECT_EQ(fxBlendEntry_Take(), nullptr);
}

TEST(StartupTable, TheObjectKindPoolsAreBuiltInPlaceAndGoAtExitInReverse) {
    size_t count = 0;
    const StartupStep* steps = Startup_Steps(&count);
    const int32_t exitsBefore = ExitList_Count();
    std::vector<std::string> rows;
    for (size_t i = 0; i < count; ++i) {
        const std::string name = steps[i].name;
        for (const char* prefix :
             {"goChainedObject pool", "goClonePose pool", "RopeRecord pool", "Registry dictionary"})
            if (name.rfind(prefix, 0) == 0) {
                rows.push_back(name);
                steps[i].run();
            }
    }
    ASSERT_EQ(rows.size(), 4u);
    for (int32_t i = 0; i < kChainSlotCount; ++i) {
        ASSERT_NE(goChainedObject_Slot(i), nullptr);
        EXPECT_EQ(goChainedObject_Slot(i)->gameObject, nullptr) << "free";
        EXPECT_EQ(goChainedObject_Slot(i)->radiusSquared, 40000.0f);
    }
    EXPECT_EQ(goChainedObject_Slot(kChainSlotCount), nullptr);
    EXPECT_EQ(ChainRegistry_Get().count, 0);
    EXPECT_EQ(ChainRegistry_Get().capacity, kChainRegistryCapacity);
    ASSERT_NE(goClonePose_Slot(kClonePoseSlotCount - 1), nullptr);
    EXPECT_EQ(goClonePose_Slot(kClonePoseSlotCount - 1)->slot, -1);
    EXPECT_EQ(goClonePose_InUse(), 0);
    for (int32_t i = 0; i < kZiplineSlotCount; ++i) {
        const ZiplineSlot* rope = Zipline_Slot(i);
        ASSERT_NE(rope, nullptr);
        EXPECT_EQ(rope->objectId, 0u);
        EXPECT_EQ(rope->blendTime, 0.3f);
        EXPECT_EQ(rope->sag, 1.0f);
        EXPECT_EQ(rope->progress, 1.0f);
    }
    ASSERT_NE(WorldRecords_Get(), nullptr);
    EXPECT_EQ(WorldRecords_Get()->count, 0);
    ASSERT_NE(RegistryDictionary_Get(), nullptr);
    EXPECT_EQ(RegistryDictionary_Get()->SlotCount(), kRegistryDictionaryCapacity + 1);
    EXPECT_EQ(RegistryDictionary_Get()->Count(), 0u);
    EXPECT_EQ(ExitList_Count() - exitsBefore, 4);

    ExitList_Run();
    EXPECT_EQ(goChainedObject_Slot(0), nullptr);
    EXPECT_EQ(goClonePose_Slot(0), nullptr);
    EXPECT_EQ(Zipline_Slot(0), nullptr);
    EXPECT_EQ(WorldRecords_Get(), nullptr);
}

TEST(StartupTable, TheRendererAndTelemetryGeneratorsAreSeededFromTheClock) {
    size_t count = 0;
    const StartupStep* steps = Startup_Steps(&count);
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    for (size_t i = 0; i < count; ++i)
        if (std::string(steps[i].name).rfind("Ranmar_Init", 0) == 0) steps[i].run();
    auto seededAt = [](const RanmarState* state, uint32_t t) {
        RanmarState expected;
        Ranmar_Init(&expected, static_cast<int32_t>(t % 31329), static_cast<int32_t>((t / 31329) % 30082));
        return std::memcmp(state, &expected, sizeof expected) == 0;
    };
    for (const RanmarState* state : {Ranmar_Renderer(), Ranmar_Telemetry()})
        EXPECT_TRUE(seededAt(state, now) || seededAt(state, now + 1)) << "seeded from this second's time";
}

TEST(StartupTable, TheThrowableRowLeavesThePendingListEmptyWithEightDefaultedRecords) {
    size_t count = 0;
    const StartupStep* steps = Startup_Steps(&count);
    const StartupStep* row = nullptr;
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(steps[i].name, "ThrowableDesc_InitDefaults (8 records)") == 0) row = &steps[i];
    ASSERT_NE(row, nullptr);
    row->run();
    EXPECT_EQ(goCreature_DeferredAttachmentCount(), 0);
    attachment::ThrowableDesc defaults;
    attachment::ThrowableDesc_InitDefaults(&defaults);
    for (int32_t i = 0; i < 8; ++i) {
        const attachment::ThrowableDesc* d = goCreature_DeferredAttachmentThrowable(i);
        ASSERT_NE(d, nullptr) << i;
        EXPECT_EQ(d->object, 0u) << i;
        EXPECT_EQ(d->attachName, defaults.attachName) << i;
        EXPECT_EQ(d->standardName, defaults.standardName) << i;
        EXPECT_EQ(d->locatorName, defaults.locatorName) << i;
        EXPECT_EQ(d->range, 15.0f) << i;
        EXPECT_EQ(d->maxThrowRange, 30.0f) << i;
        EXPECT_EQ(d->reticleOffset, 0.3f) << i;
        EXPECT_EQ(d->rotationSpeed, 0.0f) << i;
        EXPECT_EQ(d->bounciness, 0.01f) << i;
    }
    EXPECT_EQ(goCreature_DeferredAttachmentThrowable(8), nullptr) << "the list holds 8";
    EXPECT_EQ(goCreature_DeferredAttachmentThrowable(-1), nullptr);
}

TEST(DataKinds, FortyFiveDistinctKindsInTheirOrder) {
    size_t count = 0;
    const DataKindRow* rows = DataKinds_Rows(&count);
    ASSERT_EQ(count, kDataKindRowCount);
    EXPECT_STREQ(rows[0].name, "goGameObject::HandleList");
    EXPECT_EQ(rows[0].alignment, 8u);
    EXPECT_STREQ(rows[44].name, "tFire");
    EXPECT_EQ(rows[44].alignment, 16u);
    // Kinds are found by their upper-cased name id: no two may share one.
    std::set<uint64_t> ids;
    for (size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(rows[i].alignment == 8 || rows[i].alignment == 16) << rows[i].name;
        EXPECT_TRUE(ids.insert(StringHash64NoCase(rows[i].name)).second) << rows[i].name;
        EXPECT_EQ(rows[i].size == 0, rows[i].slot == nullptr) << rows[i].name;
        EXPECT_NE(rows[i].owner, nullptr);
    }
    EXPECT_EQ(StringHash64NoCase("HFSMplayer"), StringHash64NoCase("hfsmPlayer"));
    int32_t built = static_cast<int32_t>(count) - DataKinds_Missing();
    EXPECT_GE(built, 0);
}

// The transform-slot records and the reactive controller table are the program file's: they
// hold their start values before any start-up step has run.
TEST(StartupData, TheTransformSlotRecordsAndTheReactiveTableStartAsTheProgramFileHoldsThem) {
    const TransformSlotRecordArray& records = TransformSlotRecords();
    EXPECT_EQ(records.count, 0);
    for (const int32_t r : {0, kTransformSlotRecordCount - 1}) {
        for (const TransformSlot& slot : records.records[r].slots) {
            EXPECT_EQ(slot.rotation[0], 0.0f);
            EXPECT_EQ(slot.rotation[1], 0.0f);
            EXPECT_EQ(slot.rotation[2], 0.0f);
            EXPECT_EQ(slot.rotation[3], 1.0f) << "record " << r;
            for (const float p : slot.position) EXPECT_EQ(p, 0.0f) << "record " << r;
        }
        for (const uint32_t t : records.records[r].trailing) EXPECT_EQ(t, 0u);
    }
    const ReactiveControllerTable& table = ReactiveControllerTable_Get();
    EXPECT_EQ(table.first, -1);
    for (const int32_t slot : table.slots[kReactiveTableSlotRecords - 1]) EXPECT_EQ(slot, -1);
    const ReactiveControllerEntry& last = table.entries[kReactiveTableEntries - 1];
    EXPECT_EQ(last.words[0], 0);
    EXPECT_EQ(last.words[1], 0);
    EXPECT_EQ(last.index, -1);
    EXPECT_EQ(last.flags, 0u);
    for (const int32_t field : table.trailing) EXPECT_EQ(field, 0);
}

class DataKindRegistry : public svrtest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        NamedPoolRegistry_Release();
    }
    void TearDown() override {
        NamedPoolRegistry_Release();
        FrameworkTest::TearDown();
    }
};

// After start-up every built row is registered; "CustomDriverData" is the one row left without a
// class on purpose, the others without one wait for their owners; "goChainedObject" stores its
// size rounded to its alignment. The run report says so in one line.
TEST_F(DataKindRegistry, TheBuiltRowsAreRegisteredAndTheOneLeftOnPurposeIsNamed) {
    size_t count = 0;
    const DataKindRow* rows = DataKinds_Rows(&count);
    std::vector<std::string> onPurpose;
    for (size_t i = 0; i < count; ++i)
        if (rows[i].unbuilt != nullptr) onPurpose.emplace_back(rows[i].name);
    EXPECT_EQ(onPurpose, std::vector<std::string>{"CustomDriverData"});
    const int32_t registered = DataKinds_Register();
    EXPECT_EQ(registered, static_cast<int32_t>(count) - DataKinds_Missing());
    EXPECT_EQ(NamedPoolRegistry_RegistrationCount(), registered);
    NamedPoolRegistry_Build();
    ASSERT_NE(goChainedObject::s_kind, nullptr);
    EXPECT_EQ(goChainedObject::s_kind->registration->blockSize, (sizeof(goChainedObject) + 15) / 16 * 16);
    EXPECT_EQ(goChainedObject::s_kind->registration->alignment, 16u);
    EXPECT_EQ(NamedPoolRegistry_Find(StringHash64NoCase("GOCHAINEDOBJECT")), goChainedObject::s_kind);

    char words[200];
    DataKinds_Describe(registered, words, sizeof words);
    const int32_t waiting = DataKinds_Missing() - 1;
    const std::string expected =
        std::to_string(registered) + " of 45 registered ('CustomDriverData': no record to pool" +
        (waiting != 0 ? "; " + std::to_string(waiting) + " wait for their classes)" : ")");
    EXPECT_EQ(words, expected);
    DataKinds_Describe(44, words, sizeof words);
    EXPECT_EQ(std::string(words).rfind("44 of 45 registered ('CustomDriverData': no record to pool", 0), 0u);
    char small[8];
    DataKinds_Describe(registered, small, sizeof small);
    EXPECT_EQ(std::strlen(small), sizeof small - 1) << "cut, terminated";
}

// Registration refuses a row past the registry's 64 entries and a row whose upper-cased name is
// registered already, each with one line.
TEST_F(DataKindRegistry, ARowPastTheSixtyFourOrOfATakenNameIsRefused) {
    NamedPoolType* early = nullptr;
    ASSERT_TRUE(NamedPool_Register(&early, "GOCHAINEDOBJECT", 16, 64));
    {
        testsupport::LogCapture log;
        const int32_t registered = DataKinds_Register();
        EXPECT_EQ(registered, static_cast<int32_t>(kDataKindRowCount) - DataKinds_Missing() - 1);
        EXPECT_TRUE(
            log.Contains("\"goChainedObject\" is refused: a kind of that upper-cased name is registered"))
            << log.All();
        EXPECT_EQ(testsupport::LogCapture::Lines().size(), 1u);
    }
    NamedPoolRegistry_Release();
    std::vector<NamedPoolType*> fillers(kNamedPoolRegistrations - 2);
    std::vector<std::string> names;
    for (size_t i = 0; i < fillers.size(); ++i) names.push_back("filler" + std::to_string(i));
    for (size_t i = 0; i < fillers.size(); ++i)
        ASSERT_TRUE(NamedPool_Register(&fillers[i], names[i].c_str(), 8, 8));
    testsupport::LogCapture log;
    EXPECT_EQ(DataKinds_Register(), 2);
    EXPECT_EQ(NamedPoolRegistry_RegistrationCount(), kNamedPoolRegistrations);
    const int32_t refused = static_cast<int32_t>(kDataKindRowCount) - DataKinds_Missing() - 2;
    EXPECT_EQ(static_cast<int32_t>(testsupport::LogCapture::Lines().size()), refused);
    EXPECT_TRUE(log.Contains("the registry's 64 entries are used")) << log.All();
}

// The start-up row sets the last timing point from the counter; each package step reports the
// time since it and moves it to now.
TEST(PackageSteps, TheTimingPointMovesAcrossTwoPackageSteps) {
    size_t count = 0;
    const StartupStep* steps = Startup_Steps(&count);
    const int64_t before = Timer_GetTicks();
    int ran = 0;
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(steps[i].name, "GameFlow last timing point") == 0) {
            steps[i].run();
            ++ran;
        }
    ASSERT_EQ(ran, 1);
    EXPECT_GE(PackageSteps_TimingPoint(), before);
    EXPECT_LE(PackageSteps_TimingPoint(), Timer_GetTicks());

    // A point 250 ms back: the first step reports at least that, the second only its own time.
    const int64_t quarter = static_cast<int64_t>(Timer_GetFrequency() / 4);
    PackageSteps_SetTimingPoint(Timer_GetTicks() - quarter);
    testing::internal::CaptureStdout();
    const uint32_t first = PackageSteps_Report("Load_R_System");
    const int64_t afterFirst = PackageSteps_TimingPoint();
    const uint32_t second = PackageSteps_Report("ActivateBootContext");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GE(first, 250u);
    EXPECT_LT(second, first);
    EXPECT_GE(PackageSteps_TimingPoint(), afterFirst);
    EXPECT_NE(out.find("package step Load_R_System: " + std::to_string(first) + " ms"), std::string::npos)
        << out;
    EXPECT_NE(out.find("package step ActivateBootContext: " + std::to_string(second) + " ms"),
              std::string::npos)
        << out;
}

TEST(NameIds, BuildTimeIdsEqualRunTimeHashes) {
    using namespace name_ids;
    const char* tags[] = {"fxtag",     "notransitiontag", "ignoreikfxtag",
                          "grab left", "grab right",      "allow branch"};
    const uint32_t expected[] = {
        header_constants::kAnimTagListFirst[0],  header_constants::kAnimTagListFirst[1],
        header_constants::kAnimTagListFirst[2],  header_constants::kAnimTagListSecond[2],
        header_constants::kAnimTagListSecond[3], header_constants::kAnimTagListThird[0]};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(StringHash32(tags[i]), expected[i]) << tags[i];
    std::string text = "WAD_R_Perm";
    EXPECT_EQ(StringHash64NoCase(text.c_str()), "WAD_R_Perm"_id64nc);
    EXPECT_EQ(StringHash32NoCase("wad_r_perm"), "WAD_R_PERM"_id32);
}

TEST(KeyCodes, EveryCodeRoundTripsUnlessASecondPairNamesItsKey) {
    using namespace key_codes;
    for (uint32_t code = 0; code < 98; ++code) {
        const int32_t vk = VirtualKeyFromKeyCode(code);
        if (code == 81 || code == 86) {
            EXPECT_EQ(vk, 0) << code;
            continue;
        }
        ASSERT_GE(vk, 0);
        EXPECT_EQ(KeyCodeFromVirtualKey(static_cast<uint8_t>(vk)), code) << code;
    }
    int named = 0;
    for (int vk = 0; vk < 256; ++vk) named += KeyCodeFromVirtualKey(static_cast<uint8_t>(vk)) != kNoKey;
    EXPECT_EQ(named, 96);
}

} // namespace
