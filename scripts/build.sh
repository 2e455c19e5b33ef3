#!/usr/bin/env bash
# Installs what Tarvex needs and builds the release preset (build/release).
# The command-line tool does not exist yet; once it does, this script also
# runs the main job with it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
exec </dev/null

bash scripts/install-deps.sh
cmake --preset release
cmake --build build/release -j "$(nproc)"
echo "build.sh: built build/release"
