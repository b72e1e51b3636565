// Clients of the schema types of part 3 (wad_chunk_fuzz_clients.h).
#include "resources/fuzz/wad_chunk_fuzz_clients.h"

WAD_CHUNK_FUZZ_CLIENT_PART(3)
