// Spawned props into Object items: what a capture takes and which objects it refuses. The respawn
// itself runs on the sample level (app/tests/level_capture_run_test.cpp).
#include "save/object_respawn.h"

#include "core/text/string_hash.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/tests/go_test_support.h"

#include <cstring>

namespace {

constexpr int32_t kLevelPool = 21;

class ObjectRespawnTest : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        ASSERT_TRUE(SaveItems_Init(Mem_GetRootHeap()));
        ASSERT_TRUE(GameObjectPool_CreateWithId(kLevelPool));
        std::strcpy(templ_.name, "TPL_Crate");
    }
    void TearDown() override {
        ObjectRespawn_InstallHooks(nullptr);
        GameObjectTest::TearDown();
        GameObjectPool_ReleaseId(kLevelPool, false);
    }
    goGameObject* Prop(const char* name, bool withTemplate = true) {
        goGameObject* object = Make(name, nullptr, 0);
        if (withTemplate) const_cast<goInstanceRecord&>(records_.back()->record).templateRecord = &templ_;
        return object;
    }
    goTemplateRecord templ_{};
};

TEST_F(ObjectRespawnTest, APropIsCapturedWithItsTemplatePlacementSlotAndRestingAnimation) {
    goGameObject* prop = Prop("GO_Crate");
    goSpawnRequest request{0, 9};
    ASSERT_TRUE(GameObjectPool_Register(prop, kLevelPool, &request));
    prop->transform.local.r[3] = Vec4_Set(2.0f, -1.0f, 8.0f, 1.0f);
    prop->transform.node.Touch();

    Object_SaveListItem* item = Object_SaveListItem_Capture(prop, 6, 0xBEEFu);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->templateHash, StringHash64NoCase("tpl_crate")) << "the name hash ignores case";
    EXPECT_EQ(item->spawnId, 6);
    EXPECT_EQ(item->ownerKey, 0xBEEFu);
    EXPECT_EQ(item->objectSlot, 9);
    EXPECT_EQ(item->transform.x, 2.0f);
    EXPECT_EQ(item->transform.z, 8.0f);
    EXPECT_EQ(item->animIndex, -1) << "no animation client";
    EXPECT_EQ(item->animTime, 0.0f);
    EXPECT_EQ(item->animRate, 1.0f);
    EXPECT_EQ(item->animMode, 0);
    EXPECT_EQ(item->despawnAtEnd, 0);
    EXPECT_EQ(item->controllerKind, 0);
    SaveItems_Release(item);

    goGameObject* loose = Prop("GO_Loose");
    item = Object_SaveListItem_Capture(loose, -1, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->objectSlot, -1) << "an unregistered prop asks for no slot";
    SaveItems_Release(item);
}

TEST_F(ObjectRespawnTest, PropsThatCannotComeBackAreNotCaptured) {
    EXPECT_EQ(Object_SaveListItem_Capture(nullptr, 0, 0), nullptr);
    EXPECT_EQ(Object_SaveListItem_Capture(Prop("GO_NoTemplate", false), 0, 0), nullptr);
    templ_.name[0] = '\0';
    EXPECT_EQ(Object_SaveListItem_Capture(Prop("GO_Nameless"), 0, 0), nullptr) << "nothing to look it up by";
    std::strcpy(templ_.name, "TPL_Crate");

    Object_SaveListItem* item = Object_SaveListItem_Capture(Prop("GO_Crate"), 0, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Respawn(nullptr, nullptr), nullptr) << "no level";
    SaveItems_Release(item);
}

} // namespace
