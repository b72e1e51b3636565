// The sound controller's action on an object's emitters: "SoundIndex" 0 posts the pending event
// and switches the emitter off, 1 to 4 switch it on, anything above 4 (or negative) leaves the
// switch alone; a change marks a savable object.
#include "script/entity/entity_actions.h"

#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/go_save_marks.h"
#include "sound/tests/emitter_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using sound::wwise::WwiseEmitter;

// Builds one object from an in-memory instance record and hangs emitters on it through Owned().
// Marked() reads the save mark from the object itself, so a test sees exactly what the sound
// action left there.
class EntitySound : public sound::wwise::testing::EmitterTest {
protected:
    void SetUp() override {
        EmitterTest::SetUp();
        record_.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        // Elements 0, 4 and 8 are the diagonal of the 3x3 part. With the rest zeroed by the
        // initializer, the object stands unrotated.
        record_.placement[0] = record_.placement[4] = record_.placement[8] = 1.0f;
        object_ = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&record_), nullptr, nullptr);
        // The lowest pool whose objects take a save mark; the last test goes one below it.
        object_->poolId = kGoSaveFirstLevelPool;
    }
    void TearDown() override {
        owned_.clear(); // out of the object's list before it goes
        object_.reset();
        EmitterTest::TearDown();
    }
    WwiseEmitter* Owned() {
        // Each emitter record sits in its own heap block, so growth of the vector cannot move the
        // parameters an emitter was built on.
        records_.push_back(std::make_unique<sound::wwise::testing::EmitterRecord>());
        auto& r = *records_.back();
        EXPECT_TRUE(dc::InitTypeParm(&r.parm, 11u | (2u << 16), "Emitter", &r.record,
                                     dc::TypeNumberOf<dc::tSoundEmitter>::value));
        owned_.push_back(std::make_unique<WwiseEmitter>(&r.parm, object_.get(), &pool_));
        return owned_.back().get();
    }
    bool Marked() const { return (object_->saveWordB & kGoSaveChanged) != 0; }

    goInstanceRecord record_{};
    std::unique_ptr<goGameObject> object_;
    std::vector<std::unique_ptr<WwiseEmitter>> owned_;
};

TEST_F(EntitySound, TheIndexSwitchesEveryEmitterOfTheObject) {
    WwiseEmitter* a = Owned();
    WwiseEmitter* b = Owned();
    // The emitter made first is still found first under type number 11, the number Owned() puts in
    // the low half of the type word.
    ASSERT_EQ(object_->FirstClient(11), a);

    for (int32_t index : {7, -1}) {
        EntityClient_ApplySound(nullptr, object_.get(), index, true);
        EXPECT_FALSE(a->playRequested) << index;
        EXPECT_FALSE(Marked()) << "index " << index << " only activates";
    }

    EntityClient_ApplySound(nullptr, object_.get(), 3, true);
    EXPECT_TRUE(a->playRequested);
    EXPECT_TRUE(b->playRequested);
    EXPECT_TRUE(Marked());

    // Cleared so that the mark checked below can come only from switching off.
    object_->saveWordB = 0;
    a->SetPendingEvent("Hit", false);
    EntityClient_ApplySound(nullptr, object_.get(), 0, true);
    EXPECT_FALSE(a->playRequested);
    EXPECT_FALSE(b->playRequested);
    EXPECT_FALSE(a->pendingPost) << "the pending event went out first";
    EXPECT_TRUE(a->IsEventPlaying(hit_));
    EXPECT_TRUE(Marked());

    EntityClient_ApplySound(nullptr, nullptr, 1, true); // nothing to switch
}

TEST_F(EntitySound, AnObjectBelowTheLevelPoolsIsNeverMarked) {
    // One pool too low: the switch still turns on and only the mark is left out.
    object_->poolId = kGoSaveFirstLevelPool - 1;
    WwiseEmitter* a = Owned();
    EntityClient_ApplySound(nullptr, object_.get(), 1, true);
    EXPECT_TRUE(a->playRequested);
    EXPECT_FALSE(Marked());
}

} // namespace
