// Save items: 4,096 GOState items with mixed defaults through the save bit stream, beside
// protobuf and msgpack-cxx carrying the same present fields; CompactTransform pack and unpack of 1M rigid
// matrices beside Eigen's quaternion from a matrix and back; BreakableIndex finds beside
// absl::flat_hash_map.
#include "core/math/quat.h"
#include "gameobjects/go_compact_transform.h"
#include "save/level_save_slot.h"
#include "save/save_list.h"

#include <Eigen/Geometry>
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>
#include <msgpack.hpp>

#include "save_items.pb.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// --- GOState items ------------------------------------------------------------------------------

constexpr uint32_t kItems = 4096;

// Built once from a fixed seed and shared by the three GOState benchmarks, so each encodes the
// same items. Fields that a draw skips keep the item type's own defaults.
std::vector<GOState_SaveListItem>& Items() {
    static std::vector<GOState_SaveListItem> items = [] {
        std::vector<GOState_SaveListItem> v(kItems);
        std::mt19937 rng(7);
        for (uint32_t i = 0; i < kItems; ++i) {
            GOState_SaveListItem& item = v[i];
            item.key = (uint64_t(rng()) << 32) | rng();
            item.objectFlags = rng() & 63;
            // Each low bit of r switches one group of fields on. For example, r = 13 (1 + 4 + 8)
            // sets hiddenKinds, the animation fields and the half rate, and leaves opacity,
            // transform and visibility alone. The rate bit counts only inside the animation group,
            // so about a quarter of the items carry it.
            const uint32_t r = rng();
            // The 1 + keeps a chosen value off zero, which the peers treat as absent.
            if (r & 1) item.hiddenKinds = uint16_t(1 + rng() % 4096);
            // The remainder stops at 254, so a chosen opacity never equals 255, the value the
            // peers leave out.
            if (r & 2) item.opacity = uint8_t(rng() % 255);
            if (r & 4) {
                item.animMode = int32_t(rng() % 8);
                item.animId = rng();
                item.animTime = float(rng() % 4000) * 0.025f;
                if (r & 8) item.animRate = 0.5f;
            }
            if (r & 16) CompactTransform_Pack(&item.transform, Mat44_Identity());
            if (r & 32) item.visibility = 1;
        }
        return v;
    }();
    return items;
}

void GOStateOurs(benchmark::State& state) {
    std::vector<GOState_SaveListItem>& items = Items();
    // Room for 128 bytes per item, 524,288 in all; WriteBits failing aborts the run.
    std::vector<uint8_t> bytes(kItems * 128);
    static GOState_SaveListItem read; // outside the pools: none are made here
    uint32_t length = 0;
    for (auto _ : state) {
        SaveBitWriter out(bytes.data(), uint32_t(bytes.size()));
        for (GOState_SaveListItem& item : items)
            if (!item.WriteBits(out)) std::abort();
        // Finish gives the encoded length, which becomes the reader's limit, so reading stops at
        // what was written and not at the buffer's end. The items are then read back in writing
        // order, each over the last.
        length = out.Finish();
        SaveBitReader in(bytes.data(), length);
        for (uint32_t i = 0; i < kItems; ++i)
            if (!read.ReadBits(in)) std::abort();
        benchmark::DoNotOptimize(read.key);
    }
    state.counters["bytes"] = double(length);
    state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
}

// The same fields msgpack's way: the mask decides which follow, each packed in its smallest form.
void GOStatePeerMsgpack(benchmark::State& state) {
    std::vector<GOState_SaveListItem>& items = Items();
    msgpack::sbuffer buffer(kItems * 128);
    size_t length = 0;
    for (auto _ : state) {
        // Clearing resets the size but keeps the allocation, so later iterations don't pay for
        // growing the buffer.
        buffer.clear();
        msgpack::packer<msgpack::sbuffer> pack(buffer);
        for (const GOState_SaveListItem& item : items) {
            // An animMode of -1 stands for no animation and suppresses all four animation fields,
            // whatever they hold.
            const bool anim = item.animMode != -1;
            uint32_t mask = 0;
            if (item.hiddenKinds != 0) mask |= 4;
            if (item.opacity != 255) mask |= 0x10;
            if (anim && item.animId != 0) mask |= 0x40;
            if (anim && item.animTime != 0.0f) mask |= 0x80;
            if (anim && item.animRate != 1.0f) mask |= 0x100;
            // Only the low three bits of the mode are stored, and 2 is the value left out.
            if (anim && (item.animMode & 7) != 2) mask |= 0x400;
            const bool placed = item.transform.valid != 0;
            if (placed) mask |= 0x800;
            // msgpack writes the element count before the elements, so it has to be known up
            // front: four fixed values, one for each mask bit except the transform's, and nine for
            // a transform. With hiddenKinds and a transform the mask is 0x804 and the count is 4 +
            // 1 + 9 = 14. A field added below must be counted here too.
            pack.pack_array(4 + __builtin_popcount(mask & ~0x800u) + (placed ? 9 : 0));
            pack.pack(item.key);
            pack.pack(mask);
            pack.pack(item.objectFlags);
            pack.pack(uint32_t(0x10 | (item.visibility == 1 ? 4 : 0)));
            // Optional values follow in ascending order of their mask bits, so the mask alone
            // tells a reader what each position holds.
            if (mask & 4) pack.pack(item.hiddenKinds);
            if (mask & 0x10) pack.pack(item.opacity);
            if (mask & 0x40) pack.pack(item.animId);
            if (mask & 0x80) pack.pack(item.animTime);
            if (mask & 0x100) pack.pack(item.animRate);
            if (mask & 0x400) pack.pack(item.animMode & 7);
            if (placed) {
                pack.pack(item.transform.x);
                pack.pack(item.transform.y);
                pack.pack(item.transform.z);
                pack.pack(item.transform.scale);
                pack.pack(item.transform.qx);
                pack.pack(item.transform.qy);
                pack.pack(item.transform.qz);
                pack.pack(item.transform.qw);
                pack.pack(item.transform.valid);
            }
        }
        length = buffer.size();
        size_t offset = 0;
        uint64_t sum = 0;
        for (uint32_t i = 0; i < kItems; ++i) {
            // Each call parses one whole array and moves offset to the next. The handle owns the
            // parsed tree, so the reference taken from it is good only within this pass of the
            // loop.
            msgpack::object_handle handle = msgpack::unpack(buffer.data(), length, offset);
            const msgpack::object& o = handle.get();
            // Elements 0 and 1 are the key and the mask, as packed above. The other elements are
            // parsed but not converted to typed fields.
            sum += o.via.array.ptr[0].as<uint64_t>() + o.via.array.ptr[1].as<uint32_t>();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["bytes"] = double(length);
    state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
}

// Proto3 leaves out the fields at zero; the mask still says which differ from their defaults.
void GOStatePeerProtobuf(benchmark::State& state) {
    std::vector<GOState_SaveListItem>& items = Items();
    // The messages and the string live outside the timed loop, so their memory can be reused from
    // one iteration to the next.
    GOStateList list;
    std::string bytes;
    GOStateList back;
    for (auto _ : state) {
        list.Clear();
        for (const GOState_SaveListItem& item : items) {
            GOStateItem* out = list.add_items();
            const bool anim = item.animMode != -1;
            // This bit is set for every item and is tied to no optional field here; it also keeps
            // the mask from being zero and so left out.
            uint32_t mask = 0x20;
            out->set_key(item.key);
            out->set_object_flags(item.objectFlags);
            out->set_option(0x10 | (item.visibility == 1 ? 4 : 0));
            if (item.hiddenKinds != 0) {
                mask |= 4;
                out->set_hidden_kinds(item.hiddenKinds);
            }
            if (item.opacity != 255) {
                mask |= 0x10;
                out->set_opacity(item.opacity);
            }
            if (anim && item.animId != 0) {
                mask |= 0x40;
                out->set_anim_id(item.animId);
            }
            if (anim && item.animTime != 0.0f) {
                mask |= 0x80;
                out->set_anim_time(item.animTime);
            }
            if (anim && item.animRate != 1.0f) {
                mask |= 0x100;
                out->set_anim_rate(item.animRate);
            }
            if (anim && (item.animMode & 7) != 2) {
                mask |= 0x400;
                // A mode of 0 is left off the wire, but its mask bit still goes out, which tells
                // it apart from the omitted default of 2. An opacity of 0 works the same way.
                out->set_anim_mode(uint32_t(item.animMode & 7));
            }
            if (item.transform.valid != 0) {
                mask |= 0x800;
                // The transform travels as one block of its in-memory bytes, where the msgpack
                // version packs nine separate values.
                out->set_transform(&item.transform, sizeof item.transform);
            }
            out->set_mask(mask);
        }
        if (!list.SerializeToString(&bytes)) std::abort();
        if (!back.ParseFromString(bytes)) std::abort();
        benchmark::DoNotOptimize(back.items(int(kItems) - 1).key());
    }
    state.counters["bytes"] = double(bytes.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
}

// --- Compact transforms ---------------------------------------------------------------------------

constexpr uint32_t kMatrices = 1u << 20;

std::vector<Mat44>& Rigid() {
    static std::vector<Mat44> v = [] {
        std::vector<Mat44> m(kMatrices);
        std::mt19937 rng(11);
        std::normal_distribution<float> n(0.0f, 1.0f);
        for (Mat44& x : m) {
            // Four independent normal draws, scaled to unit length, give rotations spread evenly
            // over all orientations.
            float q[4] = {n(rng), n(rng), n(rng), n(rng)};
            const float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            x = Mat44_FromQuat(Quat_Set(q[0] / l, q[1] / l, q[2] / l, q[3] / l));
            // Row 3 holds the translation. The rotation rows keep unit length, so every input has
            // a scale of about 1.
            x.r[3] = Vec4_Set(n(rng) * 100.0f, n(rng) * 100.0f, n(rng) * 100.0f, 1.0f);
        }
        return m;
    }();
    return v;
}

void CompactOurs(benchmark::State& state) {
    std::vector<Mat44>& in = Rigid();
    std::vector<Mat44> out(kMatrices);
    float worst = 0.0f;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kMatrices; ++i) {
            // The packed form is a local that lasts for one matrix, so the time covers the round
            // trip without a large array of packed transforms.
            CompactTransform t;
            CompactTransform_Pack(&t, in[i]);
            CompactTransform_Unpack(&out[i], t);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Accuracy is sampled after timing, on 1052 of the matrices. Only the 3x3 part is compared, so
    // translation error doesn't show in the counter.
    for (uint32_t i = 0; i < kMatrices; i += 997)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                worst = std::fmax(worst, std::fabs(Mat44_Get(out[i], r, c) - Mat44_Get(in[i], r, c)));
    state.counters["worst_error"] = double(worst);
    state.SetItemsProcessed(int64_t(state.iterations()) * kMatrices);
}

void CompactPeerEigen(benchmark::State& state) {
    std::vector<Mat44>& in = Rigid();
    std::vector<Eigen::Matrix4f> out(kMatrices);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kMatrices; ++i) {
            Eigen::Matrix3f m;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) m(c, r) = Mat44_Get(in[i], r, c);
            // One axis length stands for the whole scale, which holds only for uniform scaling. It
            // is divided out because a quaternion can be taken only from a pure rotation, and
            // multiplied back in after the round trip.
            const float s = m.col(0).norm();
            const Eigen::Quaternionf q(m / s);
            Eigen::Matrix4f& o = out[i];
            o.setIdentity();
            o.topLeftCorner<3, 3>() = q.normalized().toRotationMatrix() * s;
            o(0, 3) = Mat44_Get(in[i], 3, 0);
            o(1, 3) = Mat44_Get(in[i], 3, 1);
            o(2, 3) = Mat44_Get(in[i], 3, 2);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMatrices);
}

// --- Breakable index ------------------------------------------------------------------------------

constexpr uint32_t kBreakables = 1000;

// Holds 2000 keys, of which the benchmarks insert only the first 1000. Searching for all of them
// makes half the lookups hits and half misses.
std::vector<uint64_t>& Keys() {
    static std::vector<uint64_t> keys = [] {
        std::vector<uint64_t> k(2 * kBreakables);
        std::mt19937_64 rng(13);
        // Setting the low bit guarantees that no key is zero.
        for (uint64_t& key : k) key = rng() | 1;
        return k;
    }();
    return keys;
}

void IndexOurs(benchmark::State& state) {
    auto slot = std::make_unique<LevelSaveSlot>();
    std::vector<uint64_t>& keys = Keys();
    // The stored pointers are just the numbers 1 to 1000 and are never dereferenced. Summing them
    // uses each result: with distinct keys, a pass over all the keys adds up to 500500 here and in
    // the peer.
    for (uint32_t i = 0; i < kBreakables; ++i)
        slot->breakableIndex.Insert(keys[i], reinterpret_cast<SaveListItem*>(uintptr_t(i + 1)));
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (uint64_t key : keys)
            if (SaveListItem** found = slot->breakableIndex.Find(key))
                sum += reinterpret_cast<uintptr_t>(*found);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

void IndexPeerAbsl(benchmark::State& state) {
    absl::flat_hash_map<uint64_t, SaveListItem*> map;
    // Reserving up front avoids rehashing during the inserts and sizes the map by the index's slot
    // count rather than by the 1000 entries it receives.
    map.reserve(kBreakableIndexSlots);
    std::vector<uint64_t>& keys = Keys();
    for (uint32_t i = 0; i < kBreakables; ++i)
        map[keys[i]] = reinterpret_cast<SaveListItem*>(uintptr_t(i + 1));
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (uint64_t key : keys) {
            auto it = map.find(key);
            if (it != map.end()) sum += reinterpret_cast<uintptr_t>(it->second);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

} // namespace

// The sizes in these names are typed by hand: 4096 is kItems, 1M is kMatrices and 2000 is twice
// kBreakables. Change them together with the constants.
BENCHMARK(GOStateOurs)->Name("GOState4096/ours:bit_stream")->Unit(benchmark::kMicrosecond);
BENCHMARK(GOStatePeerProtobuf)->Name("GOState4096/peer:protobuf")->Unit(benchmark::kMicrosecond);
BENCHMARK(GOStatePeerMsgpack)->Name("GOState4096/peer:msgpack")->Unit(benchmark::kMicrosecond);
BENCHMARK(CompactOurs)->Name("CompactTransform1M/ours:pack_unpack")->Unit(benchmark::kMillisecond);
BENCHMARK(CompactPeerEigen)->Name("CompactTransform1M/peer:eigen")->Unit(benchmark::kMillisecond);
BENCHMARK(IndexOurs)->Name("BreakableFind2000/ours:breakable_index")->Unit(benchmark::kMicrosecond);
BENCHMARK(IndexPeerAbsl)->Name("BreakableFind2000/peer:absl_flat_hash_map")->Unit(benchmark::kMicrosecond);
