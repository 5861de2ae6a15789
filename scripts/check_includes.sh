#!/usr/bin/env bash
# Includes point down the layers (see check_includes.py); no build needed.
set -euo pipefail
exec python3 "$(dirname "$0")/check_includes.py"
