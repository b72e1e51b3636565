// An animation server with one context, walker objects (a game object with the sample's
// skeleton from a template record, its animation client from the walker set) and the frame
// memory the server's update and events take. The scheduler runs with the asked workers.
#pragma once

#include "anim/anm_client.h"
#include "anim/anm_context.h"
#include "anim/anm_object_hooks.h"
#include "anim/anm_server.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/tests/matrix_array_fixture.h"
#include "core/memory/frame_allocator.h"
#include "core/threads/scheduler.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "platform/time/frame_clock.h"
#include "tools/anim_skeleton_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace anim_test {

/// 64-byte aligned bytes.
struct AlignedBytes {
    explicit AlignedBytes(const std::vector<uint8_t>& from)
        : size(from.size()),
          memory(static_cast<uint8_t*>(std::aligned_alloc(64, (from.size() + 63) & ~size_t(63)))) {
        std::memcpy(memory.get(), from.data(), from.size());
    }
    uint8_t* data() { return memory.get(); }
    size_t size;
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> memory;
};

struct AnimWorld {
    explicit AnimWorld(int32_t workers = 0, const anmContextPoolSizes& sizes = {},
                       const std::vector<uint8_t>& setRecord = tools::anim::WalkerSetRecord())
        : set(setRecord), description(tools::anim::BuildSkeletonDescription(tools::anim::WalkerSkeleton())) {
        Scheduler_SetThreadSlot(0);
        schedulerBlock = std::aligned_alloc(16384, Scheduler_MemorySize(workers));
        EXPECT_TRUE(Scheduler_Start(workers, schedulerBlock));
        // A region another fixture made stays that fixture's: releasing it here would make the
        // next one take a fresh region from whatever heap is current then.
        ownsFrameRegion = FrameRegion_Current() == nullptr;
        EXPECT_TRUE(FrameRegion_Init(16u << 20));
        FrameClock_Init();
        const char* why = "";
        EXPECT_TRUE(anmAnimSet_BindRecord(set.data(), set.size, &why)) << why;
        EXPECT_TRUE(anmSkeletonData_Check(description.data(), uint32_t(description.size), &why)) << why;
        skeletonMemory.assign(
            anmSkeletonData_BoundBytes(description.data(), uint32_t(description.size)) / 8 + 2, 0);
        skeletonData =
            anmSkeletonData_BindInto(skeletonMemory.data(), description.data(), uint32_t(description.size));
        std::memset(&walkerTemplate, 0, sizeof walkerTemplate);
        walkerTemplate.typeWord = 0x10010001u;
        walkerTemplate.flags = kGoTemplateHasSkeleton;
        walkerTemplate.skeletonData = skeletonData;
        server = new anmServer;
        server->Register();
        anmObjectHooks_Install(true);
        svrMultiClientParm contextParm{};
        contextParm.typeWord = 0x80000002u;
        server->SetContextPoolSizes(sizes);
        svrImmediateScope immediate;
        context = static_cast<anmContext*>(server->Create(&contextParm, nullptr));
        server->Activate(context);
    }
    ~AnimWorld() {
        {
            svrImmediateScope immediate;
            for (size_t i = 0; i < objects.size(); ++i) RemoveClient(clients[i]);
            for (anmClient* c : looseClients) RemoveClient(c);
        }
        // The contexts go before the objects: a client no list names any more (one a test
        // let go of, or one a failed check left behind) still reads its object's skeleton
        // when the context's shutdown destroys it.
        server->DestroyAllContexts();
        for (goGameObject* o : objects) delete o;
        delete server;
        if (ownsFrameRegion) FrameRegion_Release();
        Scheduler_Shutdown();
        std::free(schedulerBlock);
    }
    void RemoveClient(anmClient* c) {
        if (c == nullptr) return;
        if (c->IsActive()) context->DeactivateClient(c);
        context->RemoveClient(c);
    }

    const svrClientParm* SetParm() const { return reinterpret_cast<const svrClientParm*>(set.memory.get()); }
    anmAnimSet* Set() { return reinterpret_cast<anmAnimSet*>(set.data() + 16); }

    /// A walker object at a position with its client, active; with a name, an instance of the
    /// walker template.
    anmClient* AddWalker(float x = 0.0f, float z = 0.0f, const char* name = nullptr) {
        const auto* parm = reinterpret_cast<const svrClientParm*>(&walkerTemplate);
        if (name != nullptr) {
            auto record = std::make_unique<goInstanceRecord>();
            std::memset(record.get(), 0, sizeof *record);
            record->typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            std::strncpy(record->name, name, sizeof record->name - 1);
            record->templateRecord = &walkerTemplate;
            parm = reinterpret_cast<const svrClientParm*>(record.get());
            instances.push_back(std::move(record));
        }
        auto* object = new goGameObject(parm, nullptr, nullptr);
        object->transform.local = Mat44_Identity();
        object->transform.local.r[3] = Vec4_Set(x, 0.0f, z, 1.0f);
        object->transform.node.Touch();
        svrImmediateScope immediate;
        auto* client = static_cast<anmClient*>(context->AddClientToContext(SetParm(), object));
        EXPECT_NE(client, nullptr);
        if (client == nullptr) return nullptr;
        context->ActivateClient(client);
        objects.push_back(object);
        clients.push_back(client);
        return client;
    }
    /// A client without object or skeleton (the server's list tests).
    anmClient* AddLooseClient() {
        svrImmediateScope immediate;
        auto* client = static_cast<anmClient*>(context->AddClientToContext(SetParm(), nullptr));
        if (client != nullptr) context->ActivateClient(client);
        looseClients.push_back(client);
        return client;
    }
    /// One frame: a new frame's memory, the server's update.
    void Frame() {
        FrameRegion_Swap();
        server->Update(nullptr);
    }
    /// A hash of every walker's skeleton locals.
    uint64_t LocalsHash() const {
        uint64_t h = 1469598103934665603ull;
        for (goGameObject* o : objects) {
            const auto* b = reinterpret_cast<const uint8_t*>(o->skeleton->matrices);
            for (size_t i = 0; i < 64ull * o->skeleton->jointCount; ++i) h = (h ^ b[i]) * 1099511628211ull;
        }
        return h;
    }

    ScopedHeap heap{MatrixArrayTestHeap()};
    testsupport::ThreadFrameStack frames{8u << 20};
    bool ownsFrameRegion = false;
    void* schedulerBlock = nullptr;
    AlignedBytes set;
    AlignedBytes description;
    std::vector<uint64_t> skeletonMemory;
    const anmSkeletonData* skeletonData = nullptr;
    goTemplateRecord walkerTemplate;
    anmServer* server = nullptr;
    anmContext* context = nullptr;
    std::vector<std::unique_ptr<goInstanceRecord>> instances;
    std::vector<goGameObject*> objects;
    std::vector<anmClient*> clients;
    std::vector<anmClient*> looseClients;
};

} // namespace anim_test
