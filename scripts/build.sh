#!/usr/bin/env bash
# Installs what Tarvex needs, builds the release preset (build/release) and
# runs a short session with the built `tarvex` on a sample database
# (scripts/run.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
exec </dev/null

bash scripts/install-deps.sh
cmake --preset release
cmake --build build/release -j "$(nproc)"
echo "build.sh: built build/release"
exec bash scripts/run.sh
