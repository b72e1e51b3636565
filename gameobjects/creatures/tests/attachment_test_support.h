// Attachment set definitions built in memory, the attachments a recording double of the weapon
// classes makes, and a system's lists filled by hand.
#pragma once

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/weapon_seams.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace gotest {

/// The attachment a double of the weapon classes makes: it says when it is destroyed.
class TestAttachment final : public attachment::tAttachment {
public:
    TestAttachment(attachment::eKind kind, attachment::AttachmentSystem* system, const dc::tAttachments* set,
                   const dc::tAttachments_tHand* entry, goGameObject* object, int32_t variant,
                   std::vector<std::string>* log)
        : tAttachment(kind, system, set, entry, object, variant), log_(log) {}
    ~TestAttachment() override {
        if (log_ != nullptr) log_->push_back("destroy " + Name());
    }
    void Update(int32_t phase, float step) override {
        (void)phase;
        steps.push_back(step);
    }
    std::string Name() const {
        return entry != nullptr && entry->GOName != nullptr && entry->GOName[0] != '\0' ? entry->GOName : "-";
    }

    std::vector<float> steps; // of Update

private:
    std::vector<std::string>* log_;
};

/// Set definitions and their entries, kept alive for the test.
class SetDefs {
public:
    struct Entry {
        const char* name = "";
        uint8_t type = 0;
        uint8_t flags = 0;
        int32_t heap = 1026;
        uint8_t side = 0;
        std::vector<const char*> variants;
        uint64_t attachName = 0;
        uint64_t weaponName = 0;
        uint32_t modeFlags = 0;
        std::vector<dc::tAttachments_tHand_tWeaponTrailJoint> trailJoints;
    };
    dc::tAttachments* Make(const std::vector<Entry>& entries) {
        auto& pointers = lists_.emplace_back();
        for (const Entry& e : entries) {
            dc::tAttachments_tHand& hand = hands_.emplace_back();
            hand = dc::tAttachments_tHand{};
            hand.GOName = e.name;
            hand.Type = e.type;
            hand.Flags = e.flags;
            hand.Heap = e.heap;
            hand.Side = e.side;
            hand.AttachName = e.attachName;
            hand.WeaponName = e.weaponName;
            hand.ModeFlags = e.modeFlags;
            auto& joints = joints_.emplace_back(e.trailJoints);
            hand.WeaponTrailJoints.Set(joints.empty() ? nullptr : joints.data(), uint32_t(joints.size()));
            auto& variants = variants_.emplace_back(e.variants);
            hand.GONameVariations.Set(variants.empty() ? nullptr : variants.data(),
                                      uint32_t(variants.size()));
            pointers.push_back(&hand);
        }
        dc::tAttachments& set = sets_.emplace_back();
        set = dc::tAttachments{};
        set.List.Set(pointers.empty() ? nullptr : pointers.data(), uint32_t(pointers.size()));
        return &set;
    }

private:
    std::deque<dc::tAttachments_tHand> hands_;
    std::deque<std::vector<const char*>> variants_;
    std::deque<std::vector<dc::tAttachments_tHand_tWeaponTrailJoint>> joints_;
    std::deque<std::vector<dc::tAttachments_tHand*>> lists_;
    std::deque<dc::tAttachments> sets_;
};

/// A list of the system holding attachments made by hand for the set's entries (objects in
/// entry order, null where none); the head from the current package's pool.
inline AttachmentList* AddHandMadeList(attachment::AttachmentSystem* system, const dc::tAttachments* set,
                                       const std::vector<goGameObject*>& objects,
                                       std::vector<std::string>* log) {
    auto* list = new AttachmentList;
    if (list == nullptr) return nullptr;
    list->attachments.head.value = const_cast<dc::tAttachments*>(set);
    for (uint32_t i = 0; i < set->List.Count(); ++i) {
        const dc::tAttachments_tHand* entry = set->List.Data()[i];
        const auto kind = entry->Type == 0 ? attachment::eKind::kHand : attachment::eKind::kThrowable;
        auto* made =
            new TestAttachment(kind, system, set, entry, i < objects.size() ? objects[i] : nullptr, -1, log);
        if (!PtrList_PushBack(&list->attachments, made)) delete made;
    }
    if (!system->AddList(list)) {
        delete list;
        return nullptr;
    }
    return list;
}

} // namespace gotest
