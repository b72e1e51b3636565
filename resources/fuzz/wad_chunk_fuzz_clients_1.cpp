// Clients of the schema types of part 1 (wad_chunk_fuzz_clients.h).
#include "resources/fuzz/wad_chunk_fuzz_clients.h"

WAD_CHUNK_FUZZ_CLIENT_PART(1)
