#!/usr/bin/env bash
# Placeholder demo until the sample generator lands: converts a small
# depth map made with netpbm.
set -euo pipefail
BUILD=${1:-build}
mkdir -p samples/out
cd samples/out
pgmramp -ellipse 64 40 | pnmquant 16 2>/dev/null | ppmtopcx -packed > RAMP.PCX 2>/dev/null
"../../$BUILD/src/cli/depthdot" -o RAMP.PCX
echo
