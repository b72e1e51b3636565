// Data-component clients: parms built from package client records, copy on first write,
// fields and flags set by name hash, links handed to the package, and refused records.
#include "core/memory/global_operators.h"
#include "core/reflection/field_access.h"
#include "core/reflection/half_float.h"
#include "core/reflection/owned_strings.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/tagged_mat44.h"
#include "resources/dc/dc_client.h"
#include "resources/tests/resources_test_support.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <string>

namespace {

using restest::PackageTest;
using tools::ByteVector;
using tools::ClientRecordFields;
using tools::MakeGuid;
using tools::WadWriter;

// Tests data-component clients from the package record to the finished object. A test fills a
// ClientRecordFields, LoadDc writes and loads a package holding it, DcServer turns the record into
// a parm or notes its refusal, and the test then builds clients from the parm. Two hand-written
// schemas describe TestData and SlotData; the reflection tables in force are global, so the
// fixture installs one before loading and puts the previous one back at the end. Clients are
// deleted before their package is destroyed, because they read defaults that belong to the parm.
constexpr uint8_t kDcServer = 9;

// A small schema of the tests' own: one type with a field of every kind a name can set.
struct alignas(8) TestData {
    uint32_t flags;     // 0: a set of eTestFlags
    uint16_t mode;      // 4: an eTestMode
    int16_t count;      // 6
    uint16_t scale;     // 8: half float
    uint16_t pad0;      // 10
    float speed;        // 12
    char label[8];      // 16: fixed text
    uint64_t target;    // 24: name hash
    const char* title;  // 32: string object
    uint8_t bits;       // 40: "Visible" is mask 4
    uint8_t pad1[3];    // 41
    int32_t innerDepth; // 44: "Inner::Depth"
    uint64_t wide;      // 48
    uint8_t tail[8];    // 56
};
// The rows of kFields give offsets as plain numbers, so a member that moves would make name writes
// land in its neighbour; this stops the build first.
static_assert(sizeof(TestData) == 64 && offsetof(TestData, wide) == 48);

// The kind is kept above two low flag bits, which stay zero here.
constexpr uint8_t Kind(dc::FieldKind kind) {
    return static_cast<uint8_t>(kind << 2);
}

// Other code counts on the row order: type 0 takes rows 0 to 11, type 1 takes row 10 alone, and
// one test picks Title as row 7. Inner and Inner::Depth share offset 44, but only the second has a
// width and can be set.
const dc::FieldDesc kFields[] = {
    {"Flags", "Flags", 0, 4, Kind(dc::kFK_UInt), dc::kEK_Flags, 0, -1, 0, 0, -1},
    {"Mode", "Mode", 4, 2, Kind(dc::kFK_UInt), dc::kEK_Enum, 0, -1, 0, 1, -1},
    {"Count", "Count", 6, 2, Kind(dc::kFK_Int), dc::kEK_None, 0, -1, 0, -1, -1},
    {"Scale", "Scale", 8, 2, Kind(dc::kFK_Float), dc::kEK_None, 0, -1, 0, -1, -1},
    {"Speed", "Speed", 12, 4, Kind(dc::kFK_Float), dc::kEK_None, 0, -1, 0, -1, -1},
    {"Label", "Label", 16, 8, Kind(dc::kFK_CharArray), dc::kEK_None, 0, -1, 0, -1, -1},
    {"Target", "Target", 24, 8, Kind(dc::kFK_NameHash), dc::kEK_None, 0, -1, 0, -1, -1},
    {"Title", "Title", 32, 8, Kind(dc::kFK_String), dc::kEK_None, 0, -1, 0, -1, -1},
    {"Visible", "Visible", 40, 1, Kind(dc::kFK_Bool), dc::kEK_None, 0, -1, 0, -1, -1},
    {"Inner", "Inner", 44, 0, Kind(dc::kFK_Struct), dc::kEK_None, 0, -1, 1, -1, -1},
    {"Inner::Depth", "InnerDepth", 44, 4, Kind(dc::kFK_Int), dc::kEK_None, 1, 9, 0, -1, -1},
    {"Wide", "Wide", 48, 8, Kind(dc::kFK_UInt), dc::kEK_None, 0, -1, 0, -1, -1},
};
// The closing null is not part of the count: eTestFlags announces three values for four entries.
const char* const kFlagNames[] = {"kTF_Alpha", "kTF_Beta", "kTF_None", nullptr};
const int64_t kFlagValues[] = {1, 6, 0};
const char* const kModeNames[] = {"kMode_Fast", nullptr};
const int64_t kModeValues[] = {2};
// Entries 0 to 2 belong to eTestFlags and entry 3 to eTestMode. Beta covers two bits (2 and 4) and
// None covers none, which gives the flag tests a mask of several bits and a mask of zero.
const dc::EnumValue kEnumValues[] = {
    {"kTF_Alpha", "Alpha", 1}, {"kTF_Beta", "Beta", 6}, {"kTF_None", "None", 0}, {"kMode_Fast", "Fast", 2}};
const dc::EnumDesc kEnums[] = {{"eTestFlags", 0, 3, kFlagNames, kFlagValues},
                               {"eTestMode", 3, 1, kModeNames, kModeValues}};
const dc::BoolDesc kBools[] = {{4, 0}};
dc::TypeDesc g_types[] = {
    {"tDcTest", "DcTest", sizeof(TestData), 8, 0, 12, -1, -1, nullptr, nullptr, nullptr, nullptr},
    {"tDcInner", "DcInner", 4, 4, 10, 1, -1, -1, nullptr, nullptr, nullptr, nullptr},
};
// The counts are written by hand and must follow the arrays: 2 types, 12 fields, 1 flag bit, 2
// enumerations with 4 values.
const dc::SchemaTables kTables = {g_types, 2, kFields, 12, kBools,      1, nullptr, 0,
                                  nullptr, 0, kEnums,  2,  kEnumValues, 4, nullptr, 0};

using TestClient = dc::Client<TestData, 0>;
using Parm = dc::ClientBase::ClientParmBase;

/// A server whose parms are data-component parms made in the current (package) heap.
class DcServer : public restest::RecordServer {
public:
    DcServer() : RecordServer(kDcServer) {}
    // Builds the parm in place in the heap that is current during the load. A null result tells
    // the loader that the record was refused; the tests see which way it went through the two
    // lists.
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override {
        const auto* header = static_cast<const WadChunkHeader*>(chunkHeader);
        auto* parm = new (Mem_GlobalAlloc(sizeof(Parm), 16)) Parm;
        const bool made = dc::InitClientParm(parm, header, record);
        if (!made) {
            // The parm is released while its block still exists, and only then is the block itself
            // freed.
            dc::ReleaseClientParm(parm);
            Mem_GlobalFree(parm);
        }
        // The two lists outlive the package, so what they allocate must not come from its heap.
        ScopedHeap outside(nullptr);
        made ? (void)dcParms.push_back(parm) : (void)refused.push_back(header->name);
        return made ? parm : nullptr;
    }
    // Entries are not removed when a package is destroyed and then point to parms that are gone. A
    // test that loads more than once therefore takes back() instead of the first entry.
    std::vector<Parm*> dcParms;
    std::vector<std::string> refused;
};

constexpr char kGuidText[] = "01234567-89AB-CDEF-0123-456789ABCDEF";
// No package in these tests has a client with this GUID, so a link naming it stays pending and can
// be counted.
constexpr char kLinkText[] = "11111111-2222-3333-4444-555555555555";

// Type 0 with defaults: count 3, speed 1.5, label "dflt", a pointer fixup at 56 naming the
// label, link fields at 44 (no link) and 52 (a GUID text).
ClientRecordFields CameraRecord() {
    ClientRecordFields fields;
    fields.identity = kDcServer | (3u << 16);
    fields.auxIndex = 7;
    fields.animChannelFirst = 11;
    fields.animChannelCount = 2;
    fields.typeIndex = 0;
    fields.dataSize = sizeof(TestData);
    fields.dataAlign = 8;
    TestData defaults{};
    defaults.count = 3;
    defaults.speed = 1.5f;
    std::memcpy(defaults.label, "dflt", 5);
    // A bit that none of the eTestFlags values uses.
    defaults.flags = 0x100;
    // The defaults are longer than the instance: 64 bytes of TestData, then the link texts at 64
    // and 80. The second needs 37 bytes with its terminator and ends at 117.
    fields.defaults.resize(120, 0);
    std::memcpy(fields.defaults.data(), &defaults, sizeof defaults);
    // The slot in tail holds 16, the offset of label from the start of the data; applying the
    // fixup turns it into an address.
    tools::Set64(&fields.defaults, 56, 16);
    // Link slots hold 32-bit text offsets. They lie over innerDepth and the upper half of wide, so
    // those two members do not start at zero in a client of this record.
    tools::Set32(&fields.defaults, 44, 64);
    tools::Set32(&fields.defaults, 52, 80);
    tools::PutText(&fields.defaults, 64, dc::kNoLinkText);
    tools::PutText(&fields.defaults, 80, kLinkText);
    fields.fixups = {56};
    fields.links = {44, 52};
    return fields;
}

class DcClientTest : public PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        previousTables = Reflection_Tables();
        // The tables must be in place before a package is loaded, since a record's type number is
        // checked against them.
        Reflection_SetTables(&kTables);
        server = new DcServer;
        server->Register();
    }
    void TearDown() override {
        // The base class tears down first, while the server and the test's tables still exist.
        PackageTest::TearDown();
        delete server;
        // This also undoes the tables of the tests that switch to kSlotTables in their body.
        Reflection_SetTables(previousTables);
    }

    /// Loads "R_Dc" with the chunks `body` writes inside its scope.
    template <class Body> wadContext* LoadDc(Body&& body) {
        // The file is written and loaded in one go, so the body runs, and its captured records are
        // read, before this function returns. The caller owns the package and ends it with
        // Destroy.
        Write("R_Dc", Wad("R_Dc", 2u << 20, 4, body, 4, {{kDcServer, 3, 0, 4}}));
        return LoadSync("R_Dc");
    }

    // Kept because the tables are shared by the whole program and tests outside this fixture may
    // rely on them.
    const dc::SchemaTables* previousTables = nullptr;
    DcServer* server = nullptr;
};

TEST_F(DcClientTest, ParmsComeFromTheRecordWithTheirGuidDataFixupsAndLinks) {
    ClientRecordFields plain = CameraRecord();
    // Zero is less than the 8 bytes TestData needs, so the parm has to take the type's alignment
    // instead.
    plain.dataAlign = 0;
    plain.transform[12] = 5.0f; // a translation
    wadContext* wad = LoadDc([&](WadWriter& w) {
        // The GUID value stands before the client it is meant for. Only the part after the last
        // dot is a GUID; the rest is a path that has to be skipped.
        w.ClientGuidValue(std::string("Scene.Object.") + kGuidText);
        w.ClientParm("DC_Camera_Main", MakeGuid(1, 1, 1, 1), tools::ClientRecordBytes(CameraRecord()));
        w.ClientParm("Plain", MakeGuid(2, 2, 2, 2), tools::ClientRecordBytes(plain));
    });
    ASSERT_NE(wad, nullptr);
    ASSERT_EQ(server->dcParms.size(), 2u);
    const Parm* parm = server->dcParms[0];
    // The record's identity does not carry the data-component bit; making the parm adds it.
    EXPECT_EQ(parm->typeWord, kDcServer | (3u << 16) | kSvrDataComponentBit);
    EXPECT_EQ(parm->auxIndex, 7);
    EXPECT_EQ(parm->animChannelFirst, 11);
    EXPECT_EQ(parm->animChannelCount, 2);
    EXPECT_EQ(parm->children, nullptr);
    EXPECT_STREQ(parm->name, "Camera_Main") << "the name after its first '_'";
    Guid expected{};
    ASSERT_TRUE(Guid_FromString(&expected, kGuidText));
    EXPECT_EQ(parm->guid, expected) << "the part after the last '.'";
    EXPECT_EQ(parm->typeIndex, 0u);
    // The default length counts the texts behind the instance as well, while the data size covers
    // the instance alone: 120 against 64.
    EXPECT_EQ(parm->defaultLength, 120u);
    EXPECT_EQ(parm->dataSize, sizeof(TestData));
    EXPECT_EQ(parm->dataAlign, 8u);
    EXPECT_EQ(parm->linkCount, 2);
    uint32_t linkOffsets[2];
    // The parm's data table begins with the link offsets, in the order the record lists them.
    std::memcpy(linkOffsets, parm->dataTable, sizeof linkOffsets);
    EXPECT_EQ(linkOffsets[0], 44u);
    EXPECT_EQ(linkOffsets[1], 52u);
    ASSERT_NE(parm->defaultData, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(parm->defaultData) % 8, 0u)
        << "the default data keeps its alignment";
    const auto* defaults = static_cast<const TestData*>(parm->defaultData);
    EXPECT_EQ(defaults->count, 3);
    EXPECT_STREQ(defaults->label, "dflt");
    uint64_t fixed;
    // The slot is a plain byte array in TestData, so its eight bytes are copied out rather than
    // read through a pointer cast.
    std::memcpy(&fixed, defaults->tail, sizeof fixed);
    EXPECT_EQ(fixed, reinterpret_cast<uintptr_t>(defaults->label))
        << "a data-relative offset became an address";

    const Parm* second = server->dcParms[1];
    // Without an underscore there is no prefix to cut and the name stays whole.
    EXPECT_STREQ(second->name, "Plain");
    EXPECT_EQ(second->guid, Guid{}) << "the GUID value applies to one client only";
    EXPECT_EQ(second->dataAlign, 8u) << "a record announcing less alignment than its type gets the type's";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second->defaultData) % 8, 0u);
    // Taking the GUID also removes the value from the package's names, which is why the second
    // client did not get it.
    EXPECT_EQ(wadContext::LookupDataByName(wad, dc::kClientGuidValueName), nullptr);
    EXPECT_EQ(parm->localTransform, nullptr) << "the identity packs to nothing";
    // Only a translation was set in the record, so the packed form carries the translation tag.
    EXPECT_EQ(TaggedMat44_Tag(second->localTransform), uint32_t(kTaggedMat44Translation));
    Destroy(wad);
}

TEST_F(DcClientTest, AClientIsPlacedUnderItsOwnerAndItsIdNamesItInThePackage) {
    ClientRecordFields placed = CameraRecord();
    placed.transform[12] = 5.0f;
    placed.animChannelFirst = 0xFFFD; // the owner's model root
    wadContext* wad = LoadDc([&](WadWriter& w) {
        w.ClientGuidValue(std::string("Scene.Object.") + kGuidText);
        w.ClientParm("DC_Placed", MakeGuid(1, 1, 1, 1), tools::ClientRecordBytes(placed));
    });
    ASSERT_NE(wad, nullptr);
    const Parm* parm = server->dcParms.at(0);
    goInstanceRecord record{};
    // The low part is the number of the owner's server, the shifted part marks the record as an
    // instance.
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    // Entries 0, 4 and 8 are the diagonal of the rotation; the translation takes 9 to 11.
    record.placement[0] = record.placement[4] = record.placement[8] = 1.0f; // the axes
    record.placement[11] = 9.0f;                                            // z of the translation
    // The constructor takes the general parm type, so the hand-made record is passed under that
    // type.
    auto* owner = new goGameObject(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    // The client joins the package that is current while it is constructed; the GUID lookup
    // further down searches that same package.
    wads->PushContext(wad);
    auto* client = new TestClient(parm, owner);
    wads->PopContext();

    EXPECT_TRUE(client->IsAttachmentClient());
    EXPECT_EQ(owner->FirstClient(kDcServer), client);
    Mat44 world;
    client->transform.GetWorldMatrix(&world);
    // The two translations lie on different axes, x 5 from the client and z 9 from the owner, so
    // either one missing from the product would show.
    EXPECT_FLOAT_EQ(Vec4_GetX(world.r[3]), 5.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(world.r[3]), 9.0f) << "the owner's placement below it";
    // The lookup returns the base class, so the client is converted first and both sides of the
    // comparison have the same type.
    svrClient* asServerClient = client;
    EXPECT_EQ(wadContext::FindByGuidPath(wad, nullptr, GuidList_FromGuid(parm->guid), kDcServer),
              asServerClient)
        << "an owner without a GUID path adds nothing to the client's";
    // The client goes before its owner, and its destructor has to take it out of both the owner's
    // list and the package's GUID lookup.
    delete client;
    EXPECT_EQ(owner->FirstClient(kDcServer), nullptr);
    EXPECT_EQ(wadContext::FindByGuidPath(wad, nullptr, GuidList_FromGuid(parm->guid), kDcServer), nullptr);
    delete owner;
    Destroy(wad);
}

TEST_F(DcClientTest, AClientReadsTheDefaultsUntilItsFirstWrite) {
    wadContext* wad = LoadDc([&](WadWriter& w) {
        w.ClientParm("DC_Camera", MakeGuid(1, 1, 1, 1), tools::ClientRecordBytes(CameraRecord()));
    });
    ASSERT_NE(wad, nullptr);
    const Parm* parm = server->dcParms.at(0);
    // The package may hold pending references of its own, so the test compares with this count and
    // not with zero.
    const uint32_t pendingBefore = wad->DeferredRefCount();
    wads->PushContext(wad);
    auto* client = new TestClient(parm, nullptr);
    // A second client of the same parm shows that a write to one does not reach the other through
    // the shared defaults.
    auto* sibling = new TestClient(parm, nullptr);
    wads->PopContext();
    EXPECT_EQ(wad->DeferredRefCount(), pendingBefore + 2) << "one link each; \"0-0-0-0-0\" names none";
    ASSERT_NE(client->links, nullptr);
    EXPECT_EQ(client->links[0], nullptr);
    EXPECT_EQ(client->links[1], nullptr);
    EXPECT_STREQ(client->name, "Camera");
    // The slot is filled by hand to play a resolved link, without a second package that would
    // resolve it.
    client->links[1] = sibling;
    EXPECT_EQ(client->ResolvedLink(0), nullptr) << "unresolved";
    EXPECT_EQ(client->ResolvedLink(1), sibling);
    EXPECT_EQ(client->ResolvedLink(2), nullptr) << "past the parm's two links";
    // Back to null, so that the deletions below find the slot as the package left it.
    client->links[1] = nullptr;

    // Comparing addresses, not contents, proves that no copy has been made yet.
    EXPECT_EQ(client->GetData(), parm->defaultData);
    EXPECT_EQ(client->GetDefaultData(), parm->defaultData);
    EXPECT_FALSE(client->HasData());
    const auto* start = reinterpret_cast<const uint8_t*>(client->data);
    // The client's data pointer still leads to the shared defaults, and those are not the client's
    // own.
    EXPECT_FALSE(client->OwnsAddress(start + 1)) << "no data of its own yet";

    // The first write makes the private copy and then sets the field in it. 70000 is 0x11170, so
    // the 16-bit count keeps 0x1170, which is 4464.
    ASSERT_TRUE(client->CreateData(dc::ValueRecordOf("count", 70000)));
    EXPECT_NE(client->GetData(), parm->defaultData);
    EXPECT_TRUE(client->HasData());
    EXPECT_EQ(client->data->count, static_cast<int16_t>(70000 & 0xFFFF)) << "cut to the field's 16 bits";
    EXPECT_EQ(client->data->speed, 1.5f) << "the copy starts from the defaults";
    EXPECT_EQ(static_cast<const TestData*>(parm->defaultData)->count, 3) << "the defaults stay untouched";
    EXPECT_EQ(sibling->data->count, 3);
    // The first write moved the data, so the earlier address is of no use for the range checks.
    start = reinterpret_cast<const uint8_t*>(client->data);
    EXPECT_FALSE(client->OwnsAddress(start)) << "the first byte does not count";
    EXPECT_TRUE(client->OwnsAddress(start + 1));
    // The range runs from byte 1 to byte 63: the start itself and the first byte behind the copy
    // are both outside.
    EXPECT_TRUE(client->OwnsAddress(start + sizeof(TestData) - 1));
    EXPECT_FALSE(client->OwnsAddress(start + sizeof(TestData)));
    // The client already has its copy, so this second call only sets the field.
    ASSERT_TRUE(client->CreateData(dc::TextValueRecordOf("Title", "Gate").record));
    EXPECT_STREQ(client->data->title, "Gate");

    TestData reset{};
    // The reset reads the parm's defaults and not the client's copy, whose count is 4464 by now.
    client->CopyDefaultData(&reset);
    EXPECT_EQ(reset.count, 3);
    delete sibling;
    delete client;
    // The pending references point at slots inside the clients, so a deleted client has to
    // withdraw them or the package would later write into freed memory.
    EXPECT_EQ(wad->DeferredRefCount(), pendingBefore) << "the link slots left the pending references";
    Destroy(wad);
}

TEST_F(DcClientTest, APackageUnloadingAsAWholeKeepsItsPendingLinks) {
    wadContext* wad = LoadDc([&](WadWriter& w) {
        w.ClientParm("DC_Camera", MakeGuid(1, 1, 1, 1), tools::ClientRecordBytes(CameraRecord()));
    });
    ASSERT_NE(wad, nullptr);
    wads->PushContext(wad);
    auto* inPlace = new TestClient(server->dcParms.at(0), nullptr);
    auto* whole = new TestClient(server->dcParms.at(0), nullptr);
    wads->PopContext();
    // Two clients with one real link each account for two of these references.
    const uint32_t pending = wad->DeferredRefCount();
    // With both flags set the package's memory stays in use, so the client still has to withdraw
    // its slot.
    wad->wadFlags |= kWadFlagUnloadRequested | kWadFlagUnloadingInPlace;
    delete inPlace;
    EXPECT_EQ(wad->DeferredRefCount(), pending - 1) << "an unload in place withdraws the slots";
    // With only the unload request left, the second client leaves its slot registered, because the
    // whole list ends together with the package.
    wad->wadFlags &= ~kWadFlagUnloadingInPlace;
    delete whole;
    EXPECT_EQ(wad->DeferredRefCount(), pending - 1) << "they go with the package";
    // Both flags are cleared again, so that Destroy meets the package in its ordinary state.
    wad->wadFlags &= ~kWadFlagUnloadRequested;
    Destroy(wad);
}

TEST_F(DcClientTest, FieldsAndFlagsAreSetByTheHashOfTheirName) {
    TestData data{};
    // Alpha is already on, and 0x100 belongs to no flag. Beta then gives 0x101 | 6 = 0x107, and
    // clearing Alpha gives 0x106, with 0x100 kept throughout.
    data.flags = 0x101;
    // Bits 0x80 and 0x01 surround the mask 4 of Visible and must survive both writes to it.
    data.bits = 0x81;
    restest::LogCapture log;
    const auto apply = [&](const dc::ValueRecord& record) {
        return dc::ClientBase::ApplyTypeData(0, &data, record);
    };

    // The schema says "Beta" and the record says "beta": the hash ignores case, as the mixed
    // spellings below check again for other kinds.
    EXPECT_TRUE(apply(dc::ValueRecordOfByte("beta", 1)));
    EXPECT_EQ(data.flags, 0x107u) << "only the flag's bits";
    EXPECT_TRUE(apply(dc::ValueRecordOfByte("ALPHA", 0)));
    EXPECT_EQ(data.flags, 0x106u);
    EXPECT_FALSE(apply(dc::ValueRecordOfByte("None", 1))) << "a zero mask";
    EXPECT_FALSE(apply(dc::ValueRecordOfByte("Flags", 1))) << "a flag set is named by its values";
    EXPECT_EQ(data.flags, 0x106u);

    // 0x12345 does not fit into 16 bits; the upper part is dropped and the neighbour at offset 6
    // is not touched.
    EXPECT_TRUE(apply(dc::ValueRecordOf("Mode", 0x12345)));
    EXPECT_EQ(data.mode, 0x2345) << "an enumeration in its field's width";
    // -70000 plus 65536 is -4464, the value left in 16 bits.
    EXPECT_TRUE(apply(dc::ValueRecordOf("COUNT", -70000)));
    EXPECT_EQ(data.count, static_cast<int16_t>(-70000));
    EXPECT_TRUE(apply(dc::ValueRecordOf("Scale", 1.5f)));
    EXPECT_EQ(data.scale, HalfFromFloat(1.5f));
    // The literal checks the conversion itself: 0x3C00 is 1.0 as a half float, and 0x200 adds the
    // half.
    EXPECT_EQ(data.scale, 0x3E00);
    EXPECT_TRUE(apply(dc::ValueRecordOf("speed", 2.25f)));
    EXPECT_EQ(data.speed, 2.25f);
    // Ten characters go into eight bytes: seven are kept and the eighth becomes the terminator.
    EXPECT_TRUE(apply(dc::TextValueRecordOf("Label", "abcdefghij").record));
    EXPECT_STREQ(data.label, "abcdefg") << "cut and terminated in its last character";
    EXPECT_TRUE(apply(dc::TextValueRecordOf("Target", "Hero").record));
    EXPECT_EQ(data.target, StringHash64NoCase("HERO"));
    EXPECT_TRUE(apply(dc::ValueRecordOfByte("Visible", 0)));
    EXPECT_EQ(data.bits, 0x81 & ~4);
    // The byte is a truth value and not a mask: 2 sets bit 4, giving 0x81 | 4 = 0x85.
    EXPECT_TRUE(apply(dc::ValueRecordOfByte("visible", 2)));
    EXPECT_EQ(data.bits, 0x85);
    EXPECT_TRUE(apply(dc::ValueRecordOf("innerdepth", 5)));
    EXPECT_EQ(data.innerDepth, 5);
    EXPECT_TRUE(apply(dc::TextValueRecordOf("Title", "Gate").record));
    EXPECT_STREQ(data.title, "Gate");
    // This instance belongs to no client that would free the text, so the test does. Exactly one
    // is expected: Label is stored inside the instance and Target keeps only a hash.
    EXPECT_EQ(Field_ReleaseOwnedStrings(&data, sizeof data), 1u);

    // Taken after the release, so that the comparison at the end covers only the refused writes.
    const TestData before = data;
    EXPECT_FALSE(apply(dc::ValueRecordOf("Inner", 1))) << "an embedded record";
    EXPECT_FALSE(apply(dc::ValueRecordOf("Missing", 1)));
    EXPECT_TRUE(log.Contains("no field or flag"));
    EXPECT_FALSE(dc::ClientBase::ApplyTypeData(7, &data, dc::ValueRecordOf("Count", 1)));
    EXPECT_TRUE(log.Contains("no type 7"));
    // TestData names its padding as members, so comparing raw bytes is dependable here.
    EXPECT_EQ(std::memcmp(&before, &data, sizeof data), 0) << "nothing changed";
}

TEST_F(DcClientTest, WritesStayInsideTheClientsData) {
    ClientRecordFields small = CameraRecord();
    // The record announces 16 bytes for a type of 64, which leaves everything from label on
    // outside its data.
    small.dataSize = 16;
    // The usual link slots and the fixup lie behind byte 16 and would get the record refused for
    // another reason.
    small.links = {};
    small.fixups = {};
    small.defaults.resize(16);
    wadContext* wad = LoadDc([&](WadWriter& w) {
        w.ClientParm("DC_Small", MakeGuid(3, 3, 3, 3), tools::ClientRecordBytes(small));
    });
    ASSERT_NE(wad, nullptr);
    const Parm* smallParm = server->dcParms.at(0);
    auto* client = new TestClient(smallParm, nullptr);
    // Code of the type reads a whole instance: the defaults and the copy reach the type's size.
    EXPECT_GE(Mem_GetAllocSize(smallParm->dataTable), sizeof(TestData));
    EXPECT_EQ(client->data->wide, 0u) << "zero past the announced data";
    restest::LogCapture log;
    // Count ends at byte 8 and so fits into the 16 announced bytes.
    EXPECT_TRUE(client->CreateData(dc::ValueRecordOf("Count", 9)));
    EXPECT_GE(Mem_GetAllocSize(client->data), sizeof(TestData));
    EXPECT_EQ(client->data->wide, 0u);
    EXPECT_EQ(client->data->count, 9);
    // The allocation would have room for Wide, but the limit is the announced size: 48 + 8 is 56,
    // more than 16.
    EXPECT_FALSE(client->CreateData(dc::ValueRecordOf("Wide", 9))) << "the type's field lies past 16 bytes";
    EXPECT_TRUE(log.Contains("outside the data"));
    EXPECT_EQ(client->data->wide, 0u);
    delete client;

    // A data size above the default length reads zeros past the defaults.
    small.dataSize = sizeof(TestData);
    Destroy(wad);
    wad = LoadDc([&](WadWriter& w) {
        w.ClientParm("DC_Short", MakeGuid(4, 4, 4, 4), tools::ClientRecordBytes(small));
    });
    ASSERT_NE(wad, nullptr);
    client = new TestClient(server->dcParms.back(), nullptr);
    // Now 56 is within the announced 64, so the same write is accepted.
    ASSERT_TRUE(client->CreateData(dc::ValueRecordOf("Wide", 9)));
    EXPECT_EQ(client->data->wide, 9u);
    EXPECT_EQ(client->data->innerDepth, 0);
    delete client;
    Destroy(wad);
}

TEST_F(DcClientTest, TextsWrittenAtOrPastTheDataSizeGoWithTheClient) {
    // A script's handle writes any field of the type's instance, also past the record's data.
    // Title lies at 32: inside a data size of 40, just at 32, past 16.
    for (uint32_t dataSize : {40u, 32u, 16u}) {
        SCOPED_TRACE(dataSize);
        ClientRecordFields fields = CameraRecord();
        fields.dataSize = dataSize;
        fields.links = {};
        fields.fixups = {};
        // The defaults are cut to the announced size, so Title has no bytes in the file when that
        // size is 32 or 16.
        fields.defaults.resize(dataSize);
        wadContext* wad = LoadDc([&](WadWriter& w) {
            w.ClientParm("DC_Sized", MakeGuid(7, 7, 7, 7), tools::ClientRecordBytes(fields));
        });
        ASSERT_NE(wad, nullptr);
        auto* client = new TestClient(server->dcParms.back(), nullptr);
        // Count lies inside even the smallest size. The write is needed to get a private copy;
        // without it the text below would go into the shared defaults.
        ASSERT_TRUE(client->CreateData(dc::ValueRecordOf("Count", 1)));
        // The count covers the whole process, so only the difference means anything.
        const size_t texts = Field_OwnedStringCount();
        // Row 7 is Title. The direct call goes around the size check that CreateData would make,
        // as a script's handle does.
        Field_SetString(client->data, &kFields[7], "Gate");
        EXPECT_STREQ(client->data->title, "Gate");
        EXPECT_EQ(Field_OwnedStringCount(), texts + 1);
        // The destructor has to look for texts over the type's full 64 bytes; stopping at the
        // announced size would leave this one behind for 32 and 16.
        delete client;
        EXPECT_EQ(Field_OwnedStringCount(), texts) << "the text went with the client's copy";
        Destroy(wad);
    }
}

TEST_F(DcClientTest, ADataSizeAboveTheTypesIsTheTypes) {
    // A reset into an instance of the type must not write past it; a huge size asks for nothing.
    ClientRecordFields larger = CameraRecord();
    // 128 bytes are announced, twice the type's size and also more than the 120 bytes of defaults.
    larger.dataSize = sizeof(TestData) + 64;
    ClientRecordFields huge = CameraRecord();
    // If this number were taken at its word, the parm would ask for nearly 2 GB.
    huge.dataSize = 0x7FFFFFFF;
    restest::LogCapture log;
    wadContext* wad = LoadDc([&](WadWriter& w) {
        w.ClientParm("DC_Larger", MakeGuid(5, 5, 5, 5), tools::ClientRecordBytes(larger));
        w.ClientParm("DC_Huge", MakeGuid(6, 6, 6, 6), tools::ClientRecordBytes(huge));
    });
    ASSERT_NE(wad, nullptr);
    ASSERT_EQ(server->dcParms.size(), 2u);
    EXPECT_TRUE(log.Contains("above the type's"));
    for (const Parm* parm : server->dcParms) {
        EXPECT_EQ(parm->dataSize, sizeof(TestData)) << parm->name;
        auto* client = new TestClient(parm, nullptr);
        // An instance of exactly 64 bytes, so a copy of the announced length would run over the
        // stack behind it.
        TestData reset{};
        client->CopyDefaultData(&reset);
        EXPECT_EQ(reset.count, 3);
        ASSERT_TRUE(client->CreateData(dc::ValueRecordOf("Wide", 5)));
        EXPECT_EQ(client->data->wide, 5u);
        delete client;
    }
    Destroy(wad);
}

TEST_F(DcClientTest, AFixupNamedTwiceIsOnePointerAndOverlappingOnesAreRefused) {
    ClientRecordFields twice = CameraRecord();
    // Applied twice, the second pass would take the finished address for an offset and either
    // refuse the record or spoil the pointer.
    twice.fixups = {56, 56};
    ClientRecordFields overlapping = CameraRecord();
    // Slots are 8 bytes wide, so those at 0 and 4 share bytes 4 to 7. They read as 8 and 0, both
    // inside the data, which leaves the overlap as the only ground for refusal.
    tools::Set64(&overlapping.defaults, 0, 8); // the slots at 0 and 4 both hold offsets inside
    overlapping.fixups = {0, 4};
    restest::LogCapture log;
    wadContext* wad = LoadDc([&](WadWriter& w) {
        w.ClientParm("DC_Twice", MakeGuid(1, 1, 1, 1), tools::ClientRecordBytes(twice));
        w.ClientParm("DC_Overlapping", MakeGuid(2, 2, 2, 2), tools::ClientRecordBytes(overlapping));
    });
    ASSERT_NE(wad, nullptr);
    // The list holds the record's full name, since the prefix is cut only for a parm.
    EXPECT_EQ(server->refused, std::vector<std::string>{"DC_Overlapping"});
    EXPECT_TRUE(log.Contains("pointer fixups overlap"));
    ASSERT_EQ(server->dcParms.size(), 1u);
    const auto* defaults = static_cast<const TestData*>(server->dcParms[0]->defaultData);
    uint64_t fixed;
    std::memcpy(&fixed, defaults->tail, sizeof fixed);
    EXPECT_EQ(fixed, reinterpret_cast<uintptr_t>(defaults->label));
    Destroy(wad);
}

TEST_F(DcClientTest, RecordsThatDoNotHoldWhatTheyAnnounceAreRefused) {
    ClientRecordFields outside = CameraRecord();
    // The defaults are 120 bytes long, so 121 lies past their end.
    tools::Set64(&outside.defaults, 56, 121);
    ClientRecordFields badType = CameraRecord();
    // The schema has types 0 and 1, which makes 2 the first number outside it.
    badType.typeIndex = 2;
    ClientRecordFields badLink = CameraRecord();
    // A link slot takes 4 bytes: from 118 it would end at 122, two bytes too far.
    badLink.links = {118};
    ClientRecordFields openText = CameraRecord();
    tools::Set32(&openText.defaults, 52, 116); // the text at 116 runs to the end
    // The last four bytes are all letters, so a reader without a limit would run out of the data
    // looking for the terminator.
    std::memset(openText.defaults.data() + 116, 'A', 4);
    // The buffer is too small for the fixed part of a record, but it names the server, so it still
    // reaches DcServer.
    ByteVector shortRecord(100, 0);
    tools::Set32(&shortRecord, 0, kDcServer);
    restest::LogCapture log;
    wadContext* wad = LoadDc([&](WadWriter& w) {
        // The part after the last dot is no GUID, so the value has to be reported and dropped.
        w.ClientGuidValue("Path.1234");
        w.ClientParm("DC_Fixup", {}, tools::ClientRecordBytes(outside));
        w.ClientParm("DC_Type", {}, tools::ClientRecordBytes(badType));
        w.ClientParm("DC_Link", {}, tools::ClientRecordBytes(badLink));
        w.ClientParm("DC_Short", {}, shortRecord);
        w.ClientParm("DC_Open", {}, tools::ClientRecordBytes(openText));
    });
    ASSERT_NE(wad, nullptr) << "a refused record does not end the load";
    // DC_Open is not in the list: its link slot lies inside the data, and the text behind it is
    // only read when a client is made.
    EXPECT_EQ(server->refused, (std::vector<std::string>{"DC_Fixup", "DC_Type", "DC_Link", "DC_Short"}));
    EXPECT_TRUE(log.Contains("points outside the default data"));
    EXPECT_TRUE(log.Contains("type outside the schema"));
    EXPECT_TRUE(log.Contains("link outside its data"));
    EXPECT_TRUE(log.Contains("shorter than its head"));
    EXPECT_TRUE(log.Contains("does not end in a GUID"));
    ASSERT_EQ(server->dcParms.size(), 1u);
    EXPECT_EQ(server->dcParms[0]->guid, Guid{}) << "the malformed GUID value was used up, not applied";

    // A link whose text has no terminator inside the defaults stays unresolved.
    wads->PushContext(wad);
    const uint32_t pendingBefore = wad->DeferredRefCount();
    auto* client = new TestClient(server->dcParms[0], nullptr);
    wads->PopContext();
    // Neither link adds a reference: the first names no object and the second has no complete
    // text.
    EXPECT_EQ(wad->DeferredRefCount(), pendingBefore);
    EXPECT_TRUE(log.Contains("names no text"));
    delete client;
    Destroy(wad);
}

TEST_F(DcClientTest, AGuidValueIsReadInsideItsBlock) {
    // A plain blob under the GUID value's name: its first word announces more than it holds.
    ByteVector plain;
    // The length word claims 200 bytes, but only four follow.
    tools::Put32(&plain, 200);
    tools::PutBytes(&plain, "abcd", 4);
    restest::LogCapture log;
    wadContext* wad = LoadDc([&](WadWriter& w) {
        w.NamedBlob(dc::kClientGuidValueName, plain);
        w.ClientParm("DC_Camera", MakeGuid(1, 1, 1, 1), tools::ClientRecordBytes(CameraRecord()));
    });
    ASSERT_NE(wad, nullptr);
    ASSERT_EQ(server->dcParms.size(), 1u);
    EXPECT_EQ(server->dcParms[0]->guid, Guid{});
    EXPECT_TRUE(log.Contains("past its block")) << log.All();
    // A bad value must go as well, or the next client would meet it again.
    EXPECT_EQ(wadContext::LookupDataByName(wad, dc::kClientGuidValueName), nullptr) << "used up all the same";
    Destroy(wad);
}

TEST_F(DcClientTest, TypeParmsDescribeTheTypeItself) {
    TestData storage{};
    storage.count = 12;
    Parm parm;
    // The last argument is the type number, and the storage serves as the default data; no package
    // is involved.
    ASSERT_TRUE(dc::InitTypeParm(&parm, kDcServer, "Made", &storage, 0));
    // Only the server number and the data-component bit are set, since no record supplied anything
    // for the upper bits.
    EXPECT_EQ(parm.typeWord, kDcServer | kSvrDataComponentBit);
    EXPECT_EQ(parm.animChannelCount, 0);
    EXPECT_EQ(parm.auxIndex, 0xFFFF);
    EXPECT_EQ(parm.animChannelFirst, 0xFFFF);
    EXPECT_EQ(parm.localTransform, nullptr);
    EXPECT_EQ(parm.guid, Guid{});
    EXPECT_EQ(parm.dataSize, sizeof(TestData));
    EXPECT_EQ(parm.defaultLength, sizeof(TestData));
    EXPECT_EQ(parm.dataAlign, 8u);
    TestClient client(&parm, nullptr);
    EXPECT_EQ(client.data->count, 12);
    EXPECT_EQ(client.links, nullptr);
    EXPECT_EQ(client.ResolvedLink(0), nullptr) << "no array";
    Parm unknown;
    // The schema has no type 5, so the parm is refused as a record with that type number would be.
    EXPECT_FALSE(dc::InitTypeParm(&unknown, kDcServer, "Nothing", &storage, 5));
}

// A type of pointer-bearing fields: a string, a pointer, a dynamic array, a map, a link, a
// fixed array of texts and a fixed array of records holding a text; texts sit from 88 on.
struct alignas(8) SlotData {
    const char* name;     // 0
    const void* ref;      // 8
    // Three words instead of a pointer and a count keep the array at 12 bytes; a real pointer
    // member would have the compiler pad it to 16.
    uint32_t items[3];    // 16: {data, count}
    uint32_t pad0;        // 28
    uint32_t lookup[3];   // 32: {slots, count}
    uint32_t pad1;        // 44
    const void* other;    // 48: a link
    const char* names[2]; // 56
    struct {
        const char* text;
        int32_t value;
    } pairs[1];     // 72
    char texts[16]; // 88
};
// The tests write texts at 88 and compute slots from plain numbers, so the layout has to stay
// fixed.
static_assert(sizeof(SlotData) == 104 && offsetof(SlotData, texts) == 88);

// Rows 0 to 6 belong to type 0, rows 7 and 8 to type 1 and row 12 to type 2. Rows 9 to 11 belong
// to no type: they describe container elements, and the array and map tables refer to them by row
// number.
const dc::FieldDesc kSlotFields[] = {
    {"Name", "Name", 0, 8, Kind(dc::kFK_String), dc::kEK_None, 0, -1, 0, -1, -1},
    {"Ref", "Ref", 8, 8, Kind(dc::kFK_Pointer), dc::kEK_None, 0, -1, 1, -1, -1},
    {"Items", "Items", 16, 12, Kind(dc::kFK_Array), dc::kEK_None, 0, -1, 0, -1, -1},
    {"Lookup", "Lookup", 32, 0, Kind(dc::kFK_Map), dc::kEK_None, 0, -1, 0, -1, -1},
    {"Other", "Other", 48, 8, Kind(dc::kFK_Link), dc::kEK_None, 0, -1, 0, -1, -1},
    {"Names", "Names", 56, 16, Kind(dc::kFK_Array), dc::kEK_None, 0, -1, 1, -1, -1},
    {"Pairs", "Pairs", 72, 16, Kind(dc::kFK_Array), dc::kEK_None, 0, -1, 2, -1, -1},
    {"Text", "Text", 0, 8, Kind(dc::kFK_String), dc::kEK_None, 1, -1, 0, -1, -1},
    {"Value", "Value", 8, 4, Kind(dc::kFK_Int), dc::kEK_None, 1, -1, 0, -1, -1},
    {"", "", 0, 4, Kind(dc::kFK_Int), dc::kEK_None, dc::kElementRecordType, -1, 0, -1, -1},
    {"", "", 0, 8, Kind(dc::kFK_String), dc::kEK_None, dc::kElementRecordType, -1, 0, -1, -1},
    {"", "", 8, 4, Kind(dc::kFK_UInt), dc::kEK_None, dc::kElementRecordType, -1, 0, -1, -1},
    {"Children", "Children", 0, 12, Kind(dc::kFK_Array), dc::kEK_None, 2, -1, 3, -1, -1},
};
// Items and Names hold texts; Lookup maps a u32 key to a text (16-byte slots); a node holds
// an array of nodes.
const dc::ArrayDesc kSlotArrays[] = {{0, 0, 10, 8}, {2, 0, 10, 8}, {1, 1, 1, 8}, {0, 1, 2, 8}};
// Row 11 describes the key and row 10 the value. In the 16-byte slot the value comes first and the
// key sits at offset 8.
const dc::MapDesc kSlotMaps[] = {{11, 10, 16, 8}};
// The second and third numbers of each range matter: 7 fields from row 0, 2 from row 7 and 1 from
// row 12.
dc::TypeDesc g_slotTypes[] = {
    {"tDcSlots", "DcSlots", sizeof(SlotData), 8, 0, 7, -1, -1, nullptr, nullptr, nullptr, nullptr},
    {"tDcPair", "DcPair", 16, 8, 7, 2, -1, -1, nullptr, nullptr, nullptr, nullptr},
    {"tDcNode", "DcNode", 16, 8, 12, 1, -1, -1, nullptr, nullptr, nullptr, nullptr},
};
const dc::SchemaTables kSlotTables = {g_slotTypes, 3, kSlotFields, 13, nullptr, 0, kSlotArrays, 4,
                                      kSlotMaps,   1, nullptr,     0,  nullptr, 0, nullptr,     0};

// Gives a zeroed instance without fixups or links, so a test adds just the slots it is about.
// Types 1 and 2 both take 16 bytes.
ClientRecordFields SlotRecord(uint32_t type = 0) {
    ClientRecordFields fields;
    fields.identity = kDcServer | (3u << 16);
    fields.typeIndex = type;
    fields.dataSize = type == 0 ? sizeof(SlotData) : 16;
    fields.dataAlign = 8;
    fields.defaults.resize(fields.dataSize, 0);
    return fields;
}

TEST_F(DcClientTest, PointerSlotsNoFixupCoversAreSetToNull) {
    Reflection_SetTables(&kSlotTables); // the fixture puts the previous tables back
    struct Case {
        const char* what;
        uint32_t slot;      // where the raw value goes
        uint64_t raw;       // 0: the slot stays zero
        bool fixed;         // a fixup names the slot
        uint32_t length;    // of the default data; 0 for the whole instance
        const char* logged; // null: nothing is logged
        uint32_t cleared;   // bytes expected zero from the slot on
    };
    // A slot whose bytes are not zero and which no fixup names cannot hold a usable address, so it
    // must end up null and be logged. The fixed and zero rows are the counterparts that must pass
    // without a log line.
    const Case cases[] = {
        {"raw string", 0, 0x123456789A, false, 0, "field 'Name' at offset 0", 8},
        {"fixed string", 0, 88, true, 0, nullptr, 0},
        {"zero string", 0, 0, false, 0, nullptr, 8},
        {"raw pointer", 8, 0xFFFF000000001000, false, 0, "field 'Ref' at offset 8", 8},
        {"raw array", 16, 0x0000000500001000, false, 0, "field 'Items' at offset 16", 12},
        {"raw map", 32, 0x0000000300002000, false, 0, "field 'Lookup' at offset 32", 12},
        {"raw link of no link entry", 48, 88, false, 0, "field 'Other' at offset 48", 8},
        {"raw text in a fixed array", 64, 0x4000, false, 0, "field 'Names' at offset 64", 8},
        {"fixed text in a fixed array", 56, 88, true, 0, nullptr, 0},
        {"raw text in a record of a fixed array", 72, 0x4000, false, 0, "field 'Text' at offset 72", 8},
        {"a slot the data only begins", 0, 0x5A5A5A5A, false, 4, "field 'Name' at offset 0", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClientRecordFields fields = SlotRecord();
        tools::PutText(&fields.defaults, 88, "text");
        tools::Set64(&fields.defaults, c.slot, c.raw);
        // A container needs a count as well as a pointer to be more than empty. The count is at
        // offset 8 of its slot, which is why 12 bytes are expected to be cleared.
        if (c.slot == 16 || c.slot == 32) tools::Set32(&fields.defaults, c.slot + 8, 5); // the count
        // The number shares its record with a text slot and must not be cleared along with it.
        tools::Set32(&fields.defaults, 80, 7); // Pairs[0].Value, never a pointer
        if (c.fixed) fields.fixups = {c.slot};
        // With a length of 4 the file ends in the middle of the Name slot; the whole slot has to
        // be cleared all the same.
        if (c.length != 0) fields.defaults.resize(c.length);
        // The server's list grows with each pass of the loop, so the size before the load is the
        // point of reference.
        const size_t made = server->dcParms.size();
        restest::LogCapture log;
        wadContext* wad = LoadDc([&](WadWriter& w) {
            w.ClientParm("DC_Slots", MakeGuid(1, 1, 1, 1), tools::ClientRecordBytes(fields));
        });
        ASSERT_NE(wad, nullptr);
        ASSERT_EQ(server->dcParms.size(), made + 1);
        const auto* data = static_cast<const uint8_t*>(server->dcParms.back()->defaultData);
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.All();
            EXPECT_TRUE(log.Contains("'DC_Slots': type 'tDcSlots'")) << log.All();
        } else {
            EXPECT_FALSE(log.Contains("no fixup covers")) << log.All();
        }
        for (uint32_t i = 0; i < c.cleared; ++i) EXPECT_EQ(data[c.slot + i], 0) << "byte " << c.slot + i;
        if (c.fixed) {
            uint64_t address;
            std::memcpy(&address, data + c.slot, sizeof address);
            // A fixed slot leads to the text at 88 within the parm's own copy of the data.
            EXPECT_EQ(address, reinterpret_cast<uintptr_t>(data + 88));
        }
        const uint32_t length = static_cast<uint32_t>(fields.defaults.size());
        for (uint32_t i = 0; i < length; ++i) {
            // For a fixed slot the eight bytes of the address are left out, otherwise the cleared
            // bytes. Whatever remains must equal the file, so a clearing that reaches too far is
            // caught.
            if (i >= c.slot && i < c.slot + (c.fixed ? 8 : c.cleared)) continue;
            EXPECT_EQ(data[i], fields.defaults[i]) << "byte " << i << " is the file's";
        }
        Destroy(wad);
    }
}

TEST_F(DcClientTest, ElementsOfContainersInTheDataAreCheckedToo) {
    Reflection_SetTables(&kSlotTables);
    // Valid: Items holds one text at 104 naming "x" at 120; the map is empty.
    ClientRecordFields valid = SlotRecord();
    // 24 bytes follow the instance: room for two 8-byte elements at 104 and 112 and for a text at
    // 120.
    valid.defaults.resize(128, 0);
    tools::Set64(&valid.defaults, 16, 104);
    tools::Set32(&valid.defaults, 24, 1);
    tools::Set64(&valid.defaults, 104, 120);
    tools::PutText(&valid.defaults, 120, "x");
    // The array's pointer and the text pointer in its element each need a fixup of their own.
    valid.fixups = {16, 104};
    // A second element at 112 holds raw bytes.
    ClientRecordFields rawElement = valid;
    // The count now takes in the slot at 112, which no fixup names.
    tools::Set32(&rawElement.defaults, 24, 2);
    tools::Set64(&rawElement.defaults, 112, 0x7777);
    // One map slot at 104: a raw text value and the key 5 behind it.
    ClientRecordFields rawValue = SlotRecord();
    rawValue.defaults.resize(128, 0);
    tools::Set64(&rawValue.defaults, 32, 104);
    tools::Set32(&rawValue.defaults, 40, 1);
    tools::Set64(&rawValue.defaults, 104, 0x8888);
    tools::Set32(&rawValue.defaults, 112, 5);
    // Only the map's pointer is fixed, so the map can be entered while the value in its slot stays
    // raw.
    rawValue.fixups = {32};
    // More elements than the data holds.
    ClientRecordFields tooMany = valid;
    // A hundred texts need 800 bytes, but only 24 lie between 104 and the end.
    tools::Set32(&tooMany.defaults, 24, 100);
    // A node whose children are itself.
    ClientRecordFields loop = SlotRecord(2);
    tools::Set32(&loop.defaults, 8, 1);
    // The slot holds 0, the offset of the node itself, so the fixup makes the node its own child.
    // With a count of 1 a walk without a depth limit would not end.
    loop.fixups = {0};
    restest::LogCapture log;
    wadContext* wad = LoadDc([&](WadWriter& w) {
        w.ClientParm("DC_Valid", MakeGuid(1, 1, 1, 1), tools::ClientRecordBytes(valid));
        w.ClientParm("DC_RawElement", MakeGuid(2, 2, 2, 2), tools::ClientRecordBytes(rawElement));
        w.ClientParm("DC_RawValue", MakeGuid(3, 3, 3, 3), tools::ClientRecordBytes(rawValue));
        w.ClientParm("DC_TooMany", MakeGuid(4, 4, 4, 4), tools::ClientRecordBytes(tooMany));
    });
    ASSERT_NE(wad, nullptr);
    ASSERT_EQ(server->dcParms.size(), 4u);
    const auto bytesOf = [&](size_t i) {
        return static_cast<const uint8_t*>(server->dcParms[i]->defaultData);
    };
    const auto word = [](const uint8_t* data, uint32_t at) {
        // The copy lets the helper read at any offset without regard to alignment.
        uint64_t value;
        std::memcpy(&value, data + at, sizeof value);
        return value;
    };

    const uint8_t* data = bytesOf(0);
    EXPECT_FALSE(log.Contains("'DC_Valid'")) << log.All();
    EXPECT_EQ(word(data, 16), reinterpret_cast<uintptr_t>(data + 104));
    EXPECT_EQ(word(data, 104), reinterpret_cast<uintptr_t>(data + 120));

    data = bytesOf(1);
    EXPECT_TRUE(log.Contains("'DC_RawElement': type 'tDcSlots' field 'Items' at offset 112 holds a pointer"))
        << log.All();
    EXPECT_EQ(word(data, 104), reinterpret_cast<uintptr_t>(data + 120)) << "the fixed element stays";
    EXPECT_EQ(word(data, 112), 0u);
    // The count takes the lower 32 bits of this word; the upper half is padding.
    EXPECT_EQ(word(data, 24) & 0xFFFFFFFF, 2u) << "the array keeps its elements";

    data = bytesOf(2);
    EXPECT_TRUE(log.Contains("'DC_RawValue': type 'tDcSlots' field 'Lookup' at offset 104")) << log.All();
    EXPECT_EQ(word(data, 104), 0u);
    EXPECT_EQ(word(data, 112), 5u) << "the key stays";

    data = bytesOf(3);
    EXPECT_TRUE(log.Contains("'DC_TooMany': type 'tDcSlots' field 'Items' at offset 16 has elements past"))
        << log.All();
    EXPECT_EQ(word(data, 16), 0u);
    // Pointer and count are cleared together, since a count without elements would send a reader
    // through a null pointer.
    EXPECT_EQ(word(data, 24), 0u) << "an empty array";

    Destroy(wad);
    wad = LoadDc(
        [&](WadWriter& w) { w.ClientParm("DC_Loop", MakeGuid(5, 5, 5, 5), tools::ClientRecordBytes(loop)); });
    ASSERT_NE(wad, nullptr);
    ASSERT_EQ(server->dcParms.size(), 5u);
    data = bytesOf(4);
    EXPECT_TRUE(log.Contains("'DC_Loop': type 'tDcNode' field 'Children' at offset 0 nests deeper"))
        << log.All();
    // Each level of the nesting is this same slot, so emptying the one found too deep empties the
    // node itself.
    EXPECT_EQ(word(data, 0), 0u);
    EXPECT_EQ(word(data, 8), 0u);
    Destroy(wad);
}

TEST_F(DcClientTest, ContainersNestEightDeepAndTheNinthIsEmptied) {
    Reflection_SetTables(&kSlotTables);
    // A chain of nodes 16 bytes apart, each holding the next as its one child; the last has none.
    struct Case {
        uint32_t containers; // holding a child
        bool emptied;
    };
    // The two cases stand on either side of the limit: eight containers are kept, and with nine
    // the innermost is emptied.
    const Case cases[] = {{8, false}, {9, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.containers);
        ClientRecordFields chain = SlotRecord(2);
        // One node more than there are containers, since the last is a child with no children:
        // nine containers take 160 bytes.
        chain.defaults.assign(16 * (c.containers + 1), 0);
        chain.fixups.clear();
        for (uint32_t node = 0; node < c.containers; ++node) {
            // Node 2, for example, lies at 32, holds 48 as the offset of its child and has its
            // count at 40.
            tools::Set64(&chain.defaults, 16 * node, 16 * (node + 1));
            tools::Set32(&chain.defaults, 16 * node + 8, 1);
            chain.fixups.push_back(16 * node);
        }
        restest::LogCapture log;
        wadContext* wad = LoadDc([&](WadWriter& w) {
            w.ClientParm("DC_Chain", MakeGuid(6, 6, 6, 6), tools::ClientRecordBytes(chain));
        });
        ASSERT_NE(wad, nullptr);
        const auto* data = static_cast<const uint8_t*>(server->dcParms.back()->defaultData);
        // The innermost container belongs to the last node that has a child: with nine containers
        // it lies at 16 * 8 = 128.
        const uint32_t deepest = 16 * (c.containers - 1);
        uint64_t pointer;
        std::memcpy(&pointer, data + deepest, sizeof pointer);
        if (c.emptied) {
            EXPECT_TRUE(
                log.Contains("field 'Children' at offset " + std::to_string(deepest) + " nests deeper"))
                << log.All();
            EXPECT_EQ(pointer, 0u);
        } else {
            EXPECT_FALSE(log.Contains("'DC_Chain'")) << log.All();
            EXPECT_EQ(pointer, reinterpret_cast<uintptr_t>(data + deepest + 16));
        }
        // The container one level up, at 112 in the case of nine, must still lead to 128: the
        // limit cuts off only what lies beyond it.
        std::memcpy(&pointer, data + deepest - 16, sizeof pointer);
        EXPECT_EQ(pointer, reinterpret_cast<uintptr_t>(data + deepest)) << "the containers above keep theirs";
        Destroy(wad);
    }
}

TEST_F(DcClientTest, LinkFieldsTheLinkTableNamesKeepTheirTextAndResolveAsBefore) {
    Reflection_SetTables(&kSlotTables);
    ClientRecordFields fields = SlotRecord();
    tools::PutText(&fields.defaults, 88, "0-0-0-0-0");
    // The link text starts at 100 and takes 37 bytes with its terminator, so the data has to reach
    // at least 137.
    fields.defaults.resize(140, 0);
    tools::PutText(&fields.defaults, 100, kLinkText);
    // The slot holds a text offset and has no fixup, which would be cleared in any other pointer
    // field. The entry in the link table is what exempts it.
    tools::Set32(&fields.defaults, 48, 100);
    fields.links = {48};
    restest::LogCapture log;
    wadContext* wad = LoadDc([&](WadWriter& w) {
        w.ClientParm("DC_Linked", MakeGuid(1, 1, 1, 1), tools::ClientRecordBytes(fields));
    });
    ASSERT_NE(wad, nullptr);
    ASSERT_EQ(server->dcParms.size(), 1u);
    // Clearing the slot would have logged this and lost the offset that the client needs later.
    EXPECT_FALSE(log.Contains("no fixup covers")) << log.All();
    const Parm* parm = server->dcParms[0];
    uint32_t textOffset;
    std::memcpy(&textOffset, static_cast<const uint8_t*>(parm->defaultData) + 48, sizeof textOffset);
    EXPECT_EQ(textOffset, 100u) << "the link's text offset is the file's";
    const uint32_t pendingBefore = wad->DeferredRefCount();
    wads->PushContext(wad);
    auto* client = new dc::Client<SlotData, 0>(parm, nullptr);
    wads->PopContext();
    EXPECT_EQ(wad->DeferredRefCount(), pendingBefore + 1) << "the link went to the package";
    ASSERT_NE(client->links, nullptr);
    // The reference is pending, so the slot stays null until an object with that GUID turns up.
    EXPECT_EQ(client->links[0], nullptr);
    delete client;
    EXPECT_EQ(wad->DeferredRefCount(), pendingBefore);
    Destroy(wad);
}

TEST(DcTypeDataTest, TheSchemasOwnTypesTakeValuesByName) {
    // This test does not use the fixture, so it has to save and restore the shared tables itself.
    const dc::SchemaTables* previous = Reflection_Tables();
    dc::InstallSchema();
    dc::tTween tween{};
    // The type number comes from the type at compile time and is valid only with the tables that
    // InstallSchema has just put in place.
    EXPECT_TRUE(dc::ClientBase::ApplyTypeData(dc::TypeNumberOf<dc::tTween>::value, &tween,
                                              dc::ValueRecordOf("easeout", 0.5f)));
    EXPECT_EQ(tween.EaseOut, 0.5f);
    Reflection_SetTables(previous);
}

} // namespace
