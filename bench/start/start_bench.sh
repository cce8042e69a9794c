#!/usr/bin/env bash
# Runs the start benchmark in a virtual display and a private D-Bus session, as scripts/e2e runs
# the end-to-end tests (run it inside a private PID namespace on a shared machine):
#   bench/start/start_bench.sh [--rounds 9] [--games 12] [--binary PATH[,PATH]] [--bare PATH|none]
# IVRA_BUILD_DIR names another build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/../.."
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" node bench/start/start_bench.mjs "$@"
