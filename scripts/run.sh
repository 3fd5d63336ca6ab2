#!/usr/bin/env bash
# Runs Tarmikon under Wine in its own prefix, on the user's display or a private Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
echo "run: the tray program is not built yet; nothing to run."
