#!/usr/bin/env bash
# Builds and runs every benchmark. Each prints our time, the peer's time and the ratio.
# Installs the peer libraries the benchmarks compare against; the product does not use them.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"

WYRM_BENCH_PACKAGES=(libbenchmark-dev libglm-dev libeigen3-dev libimath-dev)
WYRM_BENCH_PACKAGES+=(libssl-dev libxxhash-dev) # bench_text: OpenSSL digests, xxHash
WYRM_BENCH_PACKAGES+=(libmimalloc-dev libjemalloc-dev) # bench_memory: allocator peers
WYRM_BENCH_PACKAGES+=(libtbb-dev) # bench_jobs: oneTBB (OpenMP comes with g++)
WYRM_BENCH_PACKAGES+=(libabsl-dev) # bench_dx11_state: absl::flat_hash_map
wyrm_install "${WYRM_BUILD_PACKAGES[@]}" "${WYRM_BENCH_PACKAGES[@]}"
wyrm_configure build/bench -DCMAKE_BUILD_TYPE=Release -DWYRM_TESTS=OFF -DWYRM_BENCH=ON
cmake --build "$WYRM_ROOT/build/bench"
for bench in "$WYRM_ROOT"/build/bench/bench/bench_*; do
    [ -x "$bench" ] || continue
    echo "== $(basename "$bench")"
    "$bench" "$@"
done
