#!/bin/bash
# Times script programs (bench/script_programs/*.js unless files are named)
# under this engine's jsrun and under duktape (script_peer duk): ROUNDS
# rounds (3 unless said), each round running every program once under each
# engine, so that a change in the machine's load falls on both. Prints per
# program the median user CPU seconds of each engine, their ratio (ours over
# duktape's: at or below 1 we are as fast), and the largest peak RSS (MB) of
# each with its ratio. A run that did not end well is named.
#   bench/script_race.sh BUILD_DIR [ROUNDS] [FILE.js ...]
# BUILD_DIR is a release tree made with -DLARK_BENCH=ON, with the targets
# jsrun and script_peer built. A second build's jsrun can be raced in the same
# run as a third column: OTHER_JSRUN=/path/to/jsrun.
#
# One run (release, machine loaded to about 10-15, where user times still move
# by a third between rounds, so the instruction counts of callgrind are given
# beside them; millions, this round's start -> its end, duktape; user s and
# peak MB are medians of five rounds, ours / duk):
#   program                    Ir before -> after   duk   | user s ours/duk | MB ours/duk
#   bignum_multiply_40          3946 ->  3268       2591  |  0.35 / 0.32    |  5.2 /  3.4
#   closures_made_and_dropped   1889 ->  1875       2985  |  0.23 / 1.03    |  7.0 / 56.5
#   fluid_grid_128              1630 ->  1570       2689  |  0.16 / 0.28    |  6.4 /  4.2
#   live_objects_tree          11007 -> 10498       8809  |  1.71 / 1.13    | 24.8 / 18.6
#   methods_points              5773 ->  5633       5473  |  0.47 / 0.44    |  4.0 /  3.4
#   properties_calls            7625 ->  7491      11146  |  0.54 / 0.85    |  3.7 /  3.4
#   recursion_fib27             1155 ->  1088       1008  |  0.10 / 0.09    |  3.7 /  3.4
#   sort_200k_comparator        6685 ->  6552       8244  |  1.09 / 0.93    | 29.3 /  9.4
#   string_index_scan           4357 ->  4324          -  |  0.50 / 5.54    |  4.3 /  4.2
# The next round (an element store by an integer key keeps its index; a call
# reads its callee from the record its reference found), Ir in millions:
#   bignum_multiply_40 3268 -> 3260, closures_made_and_dropped 1875 -> 1865,
#   fluid_grid_128 1570 -> 1562, live_objects_tree 10498 -> 10332,
#   methods_points 5633 -> 5610, properties_calls 7491 -> 7426,
#   recursion_fib27 1088 -> 1052, sort_200k_comparator 6552 -> 6551,
#   string_index_scan 4324 -> 4309.
# The round after (calls: frames pushed and popped in line, a return hands
# its value straight to the caller's slot, calls in slots share their
# function's scope chain; jumps and "===" skip the loop's checks; an object's
# member reference made in one step), Ir in millions, before -> after, duk:
#   bignum_multiply_40 3260 -> 3206 (2591), closures_made_and_dropped 1865 ->
#   1792 (2984), fluid_grid_128 1562 -> 1571 (2688), live_objects_tree 10332
#   -> 8798 (8809), methods_points 5609 -> 4908 (5472), properties_calls 7425
#   -> 6703 (11145), recursion_fib27 1052 -> 930 (1007), sort_200k_comparator
#   6550 -> 6323 (8349), string_index_scan 4308 -> 4208. Five rounds at load
#   15, user s ours / duk / before: live_objects_tree 1.50 / 1.38 / 2.17,
#   methods_points 0.41 / 0.57 / 0.68, recursion_fib27 0.13 / 0.12 / 0.10
#   (10 ms ticks); peak MB unchanged (live_objects 24.8 / 18.7).
# The round after (arrays keep plain elements densely; element stores read
# "length" as the array's first record; a member read of "length" answers
# from it), Ir in millions, duktape's from the round above; peak MB ours /
# duk from one race of five rounds (load 16-18):
#   bignum_multiply_40 3260 -> 2992 (1.15x duk), 5.2 -> 4.6 MB / 3.4
#   closures_made_and_dropped 1865 -> 1884, fluid_grid_128 1562 -> 1451,
#   live_objects_tree 10332 -> 10369, methods_points 5610 -> 5652,
#   properties_calls 7426 -> 7457, recursion_fib27 1052 -> 1052,
#   sort_200k_comparator 6551 -> 6474, 29.3 -> 17.8 MB / 9.4 (1.90x),
#   string_index_scan 4309 -> 4331.
# The round after (member reads walk each object's few records along the
# prototype chain in line, many-record objects through the hash; member
# assignments store into or add the record in line), Ir in millions,
# before -> after (duk), one callgrind run each at load 12-20:
#   bignum_multiply_40 2908 -> 2918 (2591), closures_made_and_dropped 1807 ->
#   1709 (2985), fluid_grid_128 1459 -> 1416 (2689), live_objects_tree 8866
#   -> 8116 (8809), methods_points 4966 -> 4527 (5473), properties_calls 6744
#   -> 6352 (11146), recursion_fib27 929 -> 942 (1008), sort_200k_comparator
#   6242 -> 6261 (8024), string_index_scan 4237 -> 4264 (8910). User s at
#   load 20 (three rounds, ours / duk / before): live_objects_tree 1.49 /
#   1.15 / 1.95, methods_points 0.40 / 0.50 / 0.40, properties_calls 0.46 /
#   1.42 / 0.62; peak MB unchanged (live_objects 24.7 / 18.7).
# The round after (an element reference by a small index and a store into
# a dense element in line, operators on two numbers without the general
# path, doubles answered in line, the sort's room made at once), Ir in
# millions from one run, main -> branch (duk):
#   bignum_multiply_40 2908 -> 2576 (2591), closures_made_and_dropped 1807
#   -> 1796 (2984), fluid_grid_128 1459 -> 1198 (2688), live_objects_tree
#   8866 -> 8624 (8809), methods_points 4966 -> 4862 (5472), properties_calls
#   6743 -> 6716 (11145), recursion_fib27 928 -> 896 (1007),
#   sort_200k_comparator 6242 -> 6225 (8514), string_index_scan 4237 -> 4189
#   (8910). User s, medians of eleven rounds at load 12, ours / duk / main:
#   bignum 0.22 / 0.32 / 0.24, fluid 0.14 / 0.33 / 0.15; peak MB unchanged
#   (sort 17.8 / 9.3, bignum 4.6 / 3.4).
set -u
build=${1:?usage: script_race.sh BUILD_DIR [ROUNDS] [FILE.js ...]}
shift
rounds=3
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  rounds=$1
  shift
fi
here=$(cd "$(dirname "$0")" && pwd)
engines=("$build/tools/jsrun --heap 100 --slices 100000" "$build/bench/script_peer duk")
names=(ours duk)
if [ -n "${OTHER_JSRUN:-}" ]; then
  engines+=("$OTHER_JSRUN --heap 100 --slices 100000")
  names+=(other)
fi
files=("$@")
[ ${#files[@]} -eq 0 ] && files=("$here"/script_programs/*.js)
command -v /usr/bin/time >/dev/null || { echo "script_race.sh: /usr/bin/time is missing" >&2; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((r = 0; r < rounds; r++)); do
  for f in "${files[@]}"; do
    n=$(basename "$f" .js)
    for e in "${!engines[@]}"; do
      /usr/bin/time -a -o "$out/$n.${names[$e]}" -f "%U %M %x" ${engines[$e]} "$f" >/dev/null 2>&1
    done
  done
done
printf "%-28s" program
for e in "${names[@]}"; do printf " %7s" "$e"; done
printf " %6s |" "x duk"
for e in "${names[@]}"; do printf " %6s" "$e"; done
printf " %6s\n" "x duk"
for f in "${files[@]}"; do
  n=$(basename "$f" .js)
  args=()
  for e in "${names[@]}"; do args+=("$out/$n.$e"); done
  awk -v n="$n" -v k=${#names[@]} '
    function median(a, m,   i, j, t) {
      for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2 }
    FNR == 1 { e++; m = 0; peak[e] = 0 }
    /^[0-9]/ { m++; t[e, m] = $1; if ($2 > peak[e]) peak[e] = $2; if ($3 != 0) bad[e] = $3; count[e] = m }
    END {
      printf "%-28s", n
      for (i = 1; i <= k; i++) { delete a; for (j = 1; j <= count[i]; j++) a[j] = t[i, j];
        med[i] = median(a, count[i]); printf " %7.2f", med[i] }
      printf " %6.2f |", (med[2] > 0 ? med[1] / med[2] : 0)
      for (i = 1; i <= k; i++) printf " %6.1f", peak[i] / 1024
      printf " %6.2f\n", (peak[2] > 0 ? peak[1] / peak[2] : 0)
      for (i = 1; i <= k; i++) if (i in bad) printf "  (engine %d exit status %s)\n", i, bad[i] }' "${args[@]}"
done
