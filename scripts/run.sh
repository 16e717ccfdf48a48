#!/usr/bin/env bash
# Installs what is missing, builds the utility and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVANE_TESTS=OFF
cmake --build build-release --parallel "$(nproc)" --target kestrovane
exec ./build-release/src/app/kestrovane "$@"
