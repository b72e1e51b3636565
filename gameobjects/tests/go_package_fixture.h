// A package fixture for the game-object tests: the package writer's records of contexts,
// instances and templates, and a test that loads packages with the game-object server.
#pragma once

#include "core/memory/allocator_interface.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/mem_pool.h"
#include "core/memory/pooled_list.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_client_block.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_activation_sets.h"
#include "gameobjects/server/go_package_hooks.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/tests/go_test_support.h"
#include "gameobjects/typed_handle.h"
#include "resources/name_registry.h"
#include "resources/seams.h"
#include "resources/tests/resources_test_support.h"
#include "resources/wad_guid_table.h"

#include <gmock/gmock.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace gotest {

// SetUp hands this id to the loader as the pending package id and TearDown looks the pool up by
// it, so both must use the same constant.
constexpr int32_t kGoTestPool = 7;

inline Guid ToGuid(const tools::WadGuid& g) {
    return Guid{g.w[0], g.w[1], g.w[2], g.w[3]};
}
// Only the last word varies, so equal arguments give equal GUIDs. LevelPackage takes G(0x100) for
// the package's own context, which leaves that number unavailable to the groups.
inline tools::WadGuid G(uint32_t n) {
    return tools::MakeGuid(0x5D3A0000, 0x1111, 0x2222, n);
}

inline void PutGuid(tools::ByteVector* out, const tools::WadGuid& g) {
    for (uint32_t w : g.w) tools::Put32(out, w);
}

inline tools::ByteVector ContextRecord(const std::vector<tools::WadGuid>& parents = {}) {
    tools::ByteVector bytes;
    tools::Put32(&bytes, 0x80000001u);
    for (int i = 0; i < 5; ++i) tools::Put32(&bytes, 0);
    tools::Put32(&bytes, 0); // options
    // The record has a fixed number of parent slots. Missing parents are written as default GUIDs,
    // and entries beyond kGoContextParents are dropped: with one parent given, slot 0 holds it and
    // the others are blank.
    for (int i = 0; i < kGoContextParents; ++i)
        PutGuid(&bytes, i < int(parents.size()) ? parents[size_t(i)] : tools::WadGuid{});
    return bytes;
}

// Builds the record field by field in file order, so moving or resizing one write shifts
// everything after it. The name starts at byte 28 (three words and a 16-byte GUID), the target at
// 84, the flags at 100 and the placement at 104; the whole record is 164 bytes.
inline tools::ByteVector InstanceRecord(const std::string& name, uint32_t flags = 0,
                                        const tools::WadGuid& target = {},
                                        const tools::WadGuid& templateGuid = {}) {
    tools::ByteVector bytes;
    // The upper half is 2 here and 1 in TemplateRecord, which gives 0x00020001 against 0x00010001.
    tools::Put32(&bytes, 1u | (2u << 16));
    tools::Put32(&bytes, 0);
    tools::Put32(&bytes, 0);
    PutGuid(&bytes, templateGuid);
    // The name field is always 56 bytes and zero filled, so a name of up to 55 characters keeps a
    // terminating zero.
    tools::ByteVector text(56, 0);
    std::copy(name.begin(), name.end(), text.begin());
    bytes.insert(bytes.end(), text.begin(), text.end());
    PutGuid(&bytes, target);
    tools::Put32(&bytes, flags);
    // Four rows of three floats: an identity rotation, then the translation (1, 2, 3).
    const float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3};
    for (float f : placement) tools::PutF32(&bytes, f);
    tools::Put32(&bytes, 0);
    for (uint16_t w : {uint16_t(0), uint16_t(0), uint16_t(0), uint16_t(0xFFFF)}) tools::Put16(&bytes, w);
    return bytes;
}

class GoServerTest : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        goGameObject_InstallPackageHooks();
        server = new goServer;
        server->Register();
        goSeamHooks hooks = gotest::Doubles();
        goSeams_Install(&hooks);
        ExternalFileLoader_SetPendingWadId(kGoTestPool);
    }
    void TearDown() override {
        // Clears the pending id so that it does not carry over into a later test.
        ExternalFileLoader_SetPendingWadId(-1);
        {
            // The packages go before the hooks that release their pools are taken away.
            svrImmediateScope immediate;
            wads->DestroyAllContexts();
        }
        EXPECT_EQ(server->activeContexts.count + server->inactiveContexts.count, 0)
            << "every context went with its package";
        EXPECT_EQ(GameObjectPool_Find(kGoTestPool), nullptr) << "the pool went with its package";
        goServer_SetLoadingHooks(nullptr);
        PackageTest::TearDown();
        // The server is deleted only after the base fixture has gone down, and the doubles are
        // removed last, so they stay installed while packages and server go.
        delete server;
        goSeams_Install(nullptr);
    }

    /// A package whose own game-object context comes with its parm, and whose default GUID
    /// holds `groups`.
    template <class Groups>
    tools::WadWriter LevelPackage(Groups&& groups, bool ownContext = true,
                                  void (*prelude)(tools::WadWriter&) = nullptr,
                                  const std::string& base = "GoTest") {
        // In the block table passed to WadParm below, the last two numbers of a row are offset and
        // size. Rows follow one another without gaps and the last ends at 112 + 8 = 120, the total
        // passed before the table; a further row would start at 120 and raise that total.
        tools::WadWriter w;
        const std::string chunk = "WAD_" + base;
        // A children chunk opens the list of the parm that follows it.
        w.BeginScope(chunk, 1u << 20, 64);
        if (ownContext) w.BeginChildren();
        // Room for template records' components of servers 2-5, 10, 13 (sub-kind 3) and 15.
        w.WadParm(chunk, tools::MakeGuid(0x1000, 1, 2, 3), 0, 120,
                  {{1, 2, 0, 32},
                   {1, 1, 32, 32},
                   {2, 0, 64, 8},
                   {3, 0, 72, 8},
                   {4, 0, 80, 8},
                   {5, 0, 88, 8},
                   {10, 0, 96, 8},
                   {15, 0, 104, 8},
                   {13, 3, 112, 8}});
        // Closes the list opened before WadParm. Both calls depend on ownContext, so they stay
        // paired.
        if (ownContext) w.ClientParm("CXT_" + base, G(0x100), ContextRecord()).EndChildren();
        w.BeginContext(chunk);
        tools::WadGuid root;
        // LoadAndConstruct names no GUID when it creates clients, so the groups have to sit under
        // this default one. A failed parse is reported but does not stop the function, since a
        // fatal assertion cannot be used where a value is returned.
        EXPECT_TRUE(tools::ParseGuid("ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEF69", &root));
        // The prelude writes before the root's list opens, so its records stand ahead of the
        // groups and outside the root context.
        if (prelude != nullptr) prelude(w);
        w.BeginChildren().ClientParm("ROOT_GoTest", root, ContextRecord());
        groups(w);
        w.EndChildren();
        w.EndScope();
        return w;
    }

    // Loading and creating the clients are separate steps. A failed load returns null before
    // anything is pushed, so callers check the result.
    wadContext* LoadAndConstruct(const tools::WadWriter& writer, const std::string& base = "GoTest") {
        Write(base, writer);
        wadContext* wad = LoadSync(base);
        if (wad == nullptr) return nullptr;
        // The package is the current context while its clients are created; the pop restores the
        // stack.
        wads->PushContext(wad);
        wadContext::CreateClientsFromGuid(wad, nullptr, nullptr);
        wads->PopContext();
        return wad;
    }

    static std::vector<std::string> Names(goServerContext* context) {
        // Names are copied into strings, so the list stays usable after the objects are destroyed.
        std::vector<std::string> names;
        context->ForEachObject([&](goGameObject* o) { names.emplace_back(o->GetName()); }, true);
        return names;
    }
    static std::vector<svrClient*> Components(svrContextBase* context) {
        // These are borrowed pointers, valid only while the context keeps its components.
        std::vector<svrClient*> out;
        svrForEachComponent(context->componentBlocks,
                            [&](svrClient* o, svrServerBase*, uint32_t) { out.push_back(o); });
        return out;
    }

    goServer* server = nullptr;
};

inline tools::ByteVector TemplateRecord() {
    tools::ByteVector bytes;
    tools::Put32(&bytes, 1u | (1u << 16));
    // Pads the single word written above with zeros to 64 bytes.
    bytes.resize(64, 0);
    return bytes;
}

/// A template record with its component records as children, in this order: behaviour,
/// animation, rigid body, collision (word 56 zero), a second animation, script, material.
inline void WriteTemplate(tools::WadWriter& w, const std::string& name, const tools::WadGuid& guid) {
    w.BeginChildren().ClientParm(name, guid, TemplateRecord());
    // The order here is the order in the package. The value 2 appears twice, for the two
    // animations, and every value has a row in LevelPackage's block table.
    const uint8_t types[] = {3, 2, 15, 4, 2, 5, 10};
    for (uint8_t type : types) {
        // Only the first byte is set, to the type; the other 63 stay zero.
        tools::ByteVector bytes(64, 0);
        bytes[0] = type;
        w.ClientParm("", tools::WadGuid{}, bytes);
    }
    w.EndChildren();
}

} // namespace gotest
