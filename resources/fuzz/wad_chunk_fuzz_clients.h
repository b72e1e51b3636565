// The chunk reader's fuzz target makes a client of every schema type; the client class takes its
// type as a template argument. The thousand-odd instantiations are spread over a few files
// (wad_chunk_fuzz_clients_<part>.cpp) so that they compile side by side.
#pragma once

#include "framework/schema/schema_counts.h"
#include "resources/dc/dc_client.h"

#include <cstdint>
#include <utility>

namespace wad_chunk_fuzz {

using ClientMaker = dc::ClientBase* (*)(const dc::ClientBase::ClientParmBase*);

constexpr int32_t kClientParts = 4;
constexpr int32_t kClientsPerPart = (dc::kTypeCount + kClientParts - 1) / kClientParts;

constexpr int32_t PartFirst(int32_t part) {
    return part * kClientsPerPart;
}
constexpr int32_t PartCount(int32_t part) {
    return PartFirst(part) + kClientsPerPart <= dc::kTypeCount ? kClientsPerPart : dc::kTypeCount - PartFirst(part);
}

/// The makers of types PartFirst(part) to PartFirst(part) + PartCount(part) - 1, in order.
const ClientMaker* ClientMakersPart0();
const ClientMaker* ClientMakersPart1();
const ClientMaker* ClientMakersPart2();
const ClientMaker* ClientMakersPart3();
static_assert(kClientParts == 4 && PartCount(3) > 0, "one ClientMakersPart<n> per part");

template <int32_t kType> dc::ClientBase* MakeClient(const dc::ClientBase::ClientParmBase* parm) {
    return new dc::Client<uint8_t, kType>(parm, nullptr);
}

template <int32_t kFirst, int32_t... kOffsets>
const ClientMaker* MakersFrom(std::integer_sequence<int32_t, kOffsets...>) {
    static constexpr ClientMaker kMakers[] = {&MakeClient<kFirst + kOffsets>...};
    return kMakers;
}

} // namespace wad_chunk_fuzz

// The body of wad_chunk_fuzz_clients_<part>.cpp.
#define WAD_CHUNK_FUZZ_CLIENT_PART(part)                                                                   \
    const wad_chunk_fuzz::ClientMaker* wad_chunk_fuzz::ClientMakersPart##part() {                         \
        return MakersFrom<PartFirst(part)>(std::make_integer_sequence<int32_t, PartCount(part)>{});       \
    }
