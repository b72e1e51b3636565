// The loader's wind set-up over a package of its own: a wind context among the package's
// contexts, one leaves record on a template and three placed objects of it, one of them with the
// static range's flag. Set up before the objects are made, the context holds one type and two
// dynamic and one static entries, and each object's leaves client registers in its own range;
// a second set-up leaves the entries to the clients that hold them.
#include "app/streaming/wad_stream_wind.h"

#include "gameobjects/tests/go_package_fixture.h"
#include "render/ren/scene/ren_wind.h"
#include "resources/wad_context.h"
#include "tools/wad_writer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace gotest;

constexpr uint32_t kWindContextRecord = 0x80000000u | uint32_t(tb::WindServer::kServerId);

tools::ByteVector LeavesRecord() {
    tools::ClientRecordFields fields;
    fields.identity = uint32_t(tb::WindServer::kServerId) | (3u << 16);
    fields.animChannelFirst = 0xFFFD; // the owner's model root
    fields.typeIndex = dc::TypeNumberOf<dc::tWindLeaves>::value;
    fields.dataSize = sizeof(dc::tWindLeaves);
    const float leaves[4] = {1, 2, 7, 0.5f}; // LowSpeedDensity, HighSpeedDensity, HighSpeed, WeightScale
    fields.defaults.resize(sizeof leaves);
    std::memcpy(fields.defaults.data(), leaves, sizeof leaves);
    return tools::ClientRecordBytes(fields);
}

class WadStreamWindTest : public GoServerTest {
protected:
    void SetUp() override {
        GoServerTest::SetUp();
        dc::InstallSchema();
        wind_ = new tb::WindServer;
        wind_->Register();
    }
    void TearDown() override {
        GoServerTest::TearDown();
        delete wind_;
    }

    tools::WadWriter Package() const {
        tools::WadWriter w;
        const std::string chunk = "WAD_WindTest";
        w.BeginScope(chunk, 1u << 20, 64);
        w.BeginChildren();
        w.WadParm(chunk, tools::MakeGuid(0x1000, 1, 2, 3), 0, 64,
                  {{1, 2, 0, 16}, {1, 1, 16, 16}, {16, 3, 32, 8}, {16, 5, 40, 8}});
        tools::ByteVector windContext;
        tools::Put32(&windContext, kWindContextRecord);
        w.ClientParm("CXT_WindTest", G(0x100), ContextRecord()).ClientParm("", tools::WadGuid{}, windContext);
        w.EndChildren();
        w.BeginContext(chunk);
        w.BeginChildren().ClientParm("TPL_Fern", G(0x900), TemplateRecord());
        w.ClientParm("LVS_Fern", G(0x950), LeavesRecord());
        w.EndChildren();
        tools::WadGuid root;
        EXPECT_TRUE(tools::ParseGuid("ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEF69", &root));
        w.BeginChildren().ClientParm("ROOT_WindTest", root, ContextRecord());
        w.BeginChildren().ClientParm("CXT_A", G(0x200), ContextRecord());
        w.ClientParm("GO_A", G(0x211), InstanceRecord("GO_A", 0, {}, G(0x900)));
        w.ClientParm("GO_B", G(0x221), InstanceRecord("GO_B", kWindSecondRangeFlag, {}, G(0x900)));
        w.ClientParm("GO_C", G(0x231), InstanceRecord("GO_C", 0, {}, G(0x900)));
        w.EndChildren();
        w.EndChildren();
        w.EndScope();
        return w;
    }

    static int32_t EntryOf(wadContext* wad, const char* name) {
        goGameObject* object = nullptr;
        for (uint32_t slot = 0; wad->wadId >= 0 && slot < 64 && object == nullptr; ++slot) {
            goGameObject* o = GameObjectPool_Lookup(static_cast<uint16_t>(wad->wadId), slot, false);
            if (o != nullptr && std::strcmp(o->GetName(), name) == 0) object = o;
        }
        goClient* client = object != nullptr ? object->FirstClient(tb::WindServer::kServerId) : nullptr;
        return client != nullptr ? static_cast<windLeaves::Client*>(client)->registryIndex : -2;
    }

    tb::WindServer* wind_ = nullptr;
};

TEST_F(WadStreamWindTest, APackagesWindContextIsSizedForItsPlacedLeavesBeforeTheyRegister) {
    Write("WindTest", Package());
    wadContext* wad = LoadSync("WindTest");
    ASSERT_NE(wad, nullptr);
    int64_t counts[2] = {};
    WadStream_CountWindLeaves(wad, counts);
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[1], 1);

    ASSERT_EQ(WadStream_SetUpWind(wad, nullptr), 1);
    tb::WindContext* context = nullptr;
    wadServer::ForEachClientOf(
        wad, tb::WindServer::kServerId,
        [](svrClient* c, void* user) {
            if (c->IsContext())
                *static_cast<tb::WindContext**>(user) =
                    static_cast<tb::WindContext*>(static_cast<svrContextBase*>(c));
        },
        &context);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->leaves.First(), 2);
    EXPECT_EQ(context->leaves.Second(), 1);
    ASSERT_EQ(context->typeCount, 1);
    EXPECT_EQ(context->types[0].v[0], 7.0f) << "HighSpeed";
    EXPECT_EQ(context->types[0].v[3], 0.5f) << "WeightScale";
    EXPECT_STREQ(context->packageName, "WAD_WindTest");

    wads->PushContext(wad);
    wadContext::CreateClientsFromGuid(wad, nullptr, nullptr);
    wads->PopContext();
    // Dynamic objects in creation order from 0, the static one from the static range's start.
    EXPECT_EQ(EntryOf(wad, "GO_A"), 0);
    EXPECT_EQ(EntryOf(wad, "GO_C"), 1);
    EXPECT_EQ(EntryOf(wad, "GO_B"), 2);
    int32_t type = -1;
    std::memcpy(&type, context->leaves.Record(0)->bytes + 12, 4);
    EXPECT_EQ(type, 0) << "the entry names the record's type";

    // Once its clients hold entries the context is not sized again: their slots stay theirs.
    EXPECT_EQ(WadStream_SetUpWind(wad, ""), 0);
    EXPECT_EQ(context->leaves.FillCount(false), 2);
    EXPECT_NE(context->leaves.Owner(2), nullptr);
    EXPECT_EQ(WadStream_SetUpWind(nullptr, nullptr), 0);
}

} // namespace
