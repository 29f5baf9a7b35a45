#!/usr/bin/env bash
# Mutation testing (tools/mutate.py) with the machine's own Python 3. Not part of tools/test.sh:
# a full run takes hours. With no options every mutant runs; see --help for a sample
# (--seed N --count N), one file (--file PATH), the workers and the report.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
python=/usr/bin/python3
[ -x "$python" ] || python="$(command -v python3)" || { echo "mutate.sh: python3 not found" >&2; exit 1; }
exec "$python" "$top/tools/mutate.py" "$@"
