#!/usr/bin/env bash
# tools/run-demo.sh ripplecast|heatlist: starts the program from run/<program>/.
set -euo pipefail
cd "$(dirname "$0")/.."
prog=$1
bin=build/src/$prog/$prog
if [ ! -x "$bin" ]; then
  echo "$prog is not built yet: its windows have not landed." >&2
  exit 1
fi
echo "starting $prog" >&2
