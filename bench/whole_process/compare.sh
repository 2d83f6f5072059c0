#!/usr/bin/env bash
# Whole-process speed comparison of kova-sql with the sqlite3 and sqlcipher shells on the same
# registration data and statements (a developer tool, not part of the test suite).
#
#   bench/whole_process/compare.sh [-n ROWS] [--runs R] [--only a,c2,...] [--kova-sql PATH] [--keep]
#
# Installs the two comparison shells with apt-get when they are missing. kova-sql defaults to
# build/release/tools/kova-sql/kova-sql of this tree (build it first). Exit status 1 when the
# engines disagree on a result.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"

missing=()
command -v sqlite3 >/dev/null || missing+=(sqlite3)
command -v sqlcipher >/dev/null || missing+=(sqlcipher)
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

kova_sql="$root/build/release/tools/kova-sql/kova-sql"
args=()
while (($#)); do
  case "$1" in
    --kova-sql) kova_sql="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
[[ -x "$kova_sql" ]] || { echo "kova-sql not found at $kova_sql (build the kova-sql target, or pass --kova-sql)" >&2; exit 2; }
exec python3 "$here/compare.py" --kova-sql "$kova_sql" "${args[@]}"
