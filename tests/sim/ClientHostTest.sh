#!/usr/bin/env bash
# The example client over the simulated library: a rejected host description is an error
# with the file and place and a non-zero exit, never an empty tree; a good one prints the tree.
set -uo pipefail
client=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

printf '{"controllers": [{"id": "a", "slot": 1e400}]}' > "$dir/bad.json"
QUILLON_SIM_HOST="$dir/bad.json" "$client" > "$dir/out" 2> "$dir/err"
code=$?
[ "$code" -ne 0 ] || fail "exit code 0 for a rejected host"
[ ! -s "$dir/out" ] || fail "a tree was printed: $(head -c 200 "$dir/out")"
grep -qF "kilnclient: the host description was rejected: $dir/bad.json: /controllers/0/slot: number 1e400 is out of range" "$dir/err" ||
  fail "no error with the file and place: $(cat "$dir/err")"

QUILLON_SIM_HOST=/dev/zero "$client" > "$dir/out" 2> "$dir/err" && fail "exit code 0 for /dev/zero"
grep -qF "kilnclient: the host description was rejected: /dev/zero: not a regular file" "$dir/err" ||
  fail "no error for /dev/zero: $(cat "$dir/err")"

printf '{"controllers": [{"id": "a", "slot": 3}]}' > "$dir/good.json"
QUILLON_SIM_HOST="$dir/good.json" "$client" > "$dir/out" 2> "$dir/err" || fail "exit code $? for a good host: $(cat "$dir/err")"
grep -q '<' "$dir/out" || fail "no tree printed"
grep -q 'rejected' "$dir/err" && fail "a good host reported as rejected"
echo "client host checks passed"
