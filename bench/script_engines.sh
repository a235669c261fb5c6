#!/bin/bash
# Runs script programs (bench/script_programs/*.js unless files are named)
# under this engine's jsrun and under duktape and mujs (script_peer), once
# each, and prints per program: instructions under callgrind (millions),
# user and system CPU seconds and peak RSS (MB), with our share of duktape's
# instructions and peak. Instruction counts hold on a loaded machine; the
# times of one run do not. A run that ends with a non-zero status (under
# callgrind too, where it is timed by the same slices) is named below its
# line: its figures cover part of the program only.
#   bench/script_engines.sh BUILD_DIR [FILE.js ...]
# BUILD_DIR is a release tree made with -DLARK_BENCH=ON, with the targets
# jsrun and script_peer built.
#
# One run (release, machine loaded to 25-33; instructions in millions, user
# plus system seconds as medians of alternating runs, peak RSS in MB;
# ours / duktape / mujs):
#   bignum_multiply_40          2656 / 2591 /   4668   0.36 / 0.39   4.6 / 3.4
#   closures_made_and_dropped   1669 / 2984 /   2075   0.31 / 1.56   6.6 / 56.4
#   fluid_grid_128              1171 / 2688 /   1913   0.17 / 0.30   5.7 / 4.1
#   live_objects_tree           7586 / 8809 /   6400   1.72 / 1.90  21.9 / 18.6
#   methods_points              4351 / 5472 /   4919   0.60 / 0.81   4.0 / 3.4
#   properties_calls            6373 / 11145 /  6831   0.74 / 0.96   3.7 / 3.3
#   recursion_fib27              881 / 1007 /    728   0.13 / 0.14   3.7 / 3.3
#   sort_200k_comparator        5844 / 8283 /   2889   0.96 / 1.60  13.9 / 9.4
#   string_index_scan           4228 / 8910 / >281000  0.38 / 14.2   4.3 / 3.9
# (times from three alternating runs, five for live_objects_tree and nine
# for bignum_multiply_40, recursion_fib27 and methods_points; the duktape and
# mujs instruction counts are those of the run before, with the same peers;
# duk's sort count varies from run to run, 8283 to 8852.)
# An empty program: 2.3 / 2.8 / 1.5 million instructions.
#
# The ten programs of the classic kinds added next (release, machine loaded
# to 20-32; instructions in millions from one run of this script, ours /
# duktape / mujs; user plus system seconds as medians of three alternating
# runs, ours / duktape; peak RSS in MB, ours / duktape; "-" where the run
# under callgrind did not end in time):
#   cons_symbolic               3471 / 3583 /      -   0.38 / 0.53   4.4 / 3.7
#   constraint_planner          2722 / 2924 /   2640   0.36 / 0.63   4.9 / 8.6
#   date_math_builtins          5682 / 7247 /   4199   0.63 / 0.77   4.2 / 3.6
#   dynamic_calls_forin         5771 / 6907 /   6894   0.57 / 1.14   3.9 / 4.7
#   grid_life_matrix            4252 / 6959 /   5504   0.52 / 0.69   5.1 / 3.8
#   ray_tracer_spheres          6344 / 6563 /   6467   0.93 / 1.02   4.3 / 3.4
#   regexp_text_work               - /    - /      -   0.67 / 1.10   4.9 / 4.2
#   task_queue_scheduler        4468 / 3462 /   3913   0.54 / 0.42   4.0 / 3.5
#   text_serialize_parse        3836 / 2633 /   4467   0.67 / 0.32   4.3 / 3.5
#   words_counted                  - /    - /      -   1.43 / 1.45   9.6 / 7.1
# (mujs overflows its stack on cons_symbolic's recursion and stops there.)
#
# After String methods took a string primitive as their this without a
# wrapper object, one-character results came shared and ASCII texts were
# indexed, searched and compared by their bytes (release, machine loaded to
# 22-30; user plus system seconds as medians of alternating runs, main's
# build / ours / duktape, five runs each for the first four programs and
# three for the rest; peak RSS in MB the same; instructions in millions from
# callgrind, main / ours / duktape, for the programs the change aimed at and
# two it passes through):
#   text_serialize_parse   3812 / 2905 / 2632   0.47 / 0.34 / 0.42    4.3 /  4.5 / 3.5
#   words_counted          5434 / 4291 / 5683   1.08 / 0.96 / 1.04    9.7 / 13.8 / 7.2
#   properties_calls       6373 / 6413 /    -   0.48 / 0.54 / 1.37    3.7 /  3.8 / 3.3
#   recursion_fib27         881 /  886 /    -   0.14 / 0.14 / 0.17    3.7 /  3.8 / 3.3
#   bignum_multiply_40                          0.31 / 0.31 / 0.37    4.6 /  4.7 / 3.5
#   closures_made_and_dropped                   0.29 / 0.39 / 1.87    6.6 /  6.7 / 56.3
#   cons_symbolic                               0.59 / 0.47 / 0.67    4.5 /  4.5 / 3.8
#   constraint_planner                          0.39 / 0.46 / 0.50    4.7 /  4.9 / 8.7
#   date_math_builtins                          0.71 / 0.60 / 1.16    4.2 /  4.2 / 3.5
#   dynamic_calls_forin                         0.92 / 0.92 / 1.18    4.0 /  4.0 / 4.7
#   fluid_grid_128                              0.16 / 0.18 / 0.42    5.7 /  5.8 / 4.1
#   grid_life_matrix                            0.54 / 0.36 / 0.96    5.2 /  5.3 / 3.8
#   live_objects_tree                           1.96 / 1.82 / 1.49   21.9 / 22.0 / 18.6
#   methods_points                              0.53 / 0.46 / 0.54    4.0 /  4.1 / 3.4
#   ray_tracer_spheres                          0.62 / 0.82 / 1.10    4.4 /  4.4 / 3.6
#   regexp_text_work                            0.62 / 0.66 / 0.70    5.0 /  5.1 / 4.3
#   sort_200k_comparator                        0.87 / 0.68 / 1.17   14.0 / 14.0 / 9.4
#   string_index_scan                           0.38 / 0.41 / 12.15   4.3 /  4.2 / 4.2
#   task_queue_scheduler                        0.59 / 0.62 / 0.33    4.3 /  4.3 / 3.6
# (main's words_counted and the main column's instruction counts are those of
# the branch point too; properties_calls and recursion_fib27 compare with it.
# words_counted peaks higher as fewer objects are made between collections,
# so the dead arrays of split live longer: with one String object made per
# word again it peaks at 10.0 MB, as before.)
set -u
build=${1:?usage: script_engines.sh BUILD_DIR [FILE.js ...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
jsrun="$build/tools/jsrun --heap 100 --slices 100000"
peer="$build/bench/script_peer"
files=("$@")
[ ${#files[@]} -eq 0 ] && files=("$here"/script_programs/*.js)
for tool in valgrind /usr/bin/time; do
  command -v $tool >/dev/null || { echo "script_engines.sh: $tool is missing" >&2; exit 77; }
done
out=$(mktemp)
trap 'rm -f "$out" "$out".t "$out".v' EXIT
measure() {  # name command...
  local name=$1
  shift
  local ir status
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null 2>"$out.v"
  status=$?
  ir=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out.v")
  /usr/bin/time -o "$out.t" -f "%U %S %M %x" "$@" >/dev/null 2>&1
  set -- $(tail -1 "$out.t")
  [ "$4" = 0 ] && set -- $1 $2 $3 $status
  echo "$name ${ir:-0} $*"
}
printf "%-28s %10s %10s %10s | %5s %5s %5s %5s | %6s %6s %6s | %5s %5s\n" program ours duk mujs \
  user sys duk mujs MB duk mujs "Ir/d" "MB/d"
for f in "${files[@]}"; do
  a=($(measure ours $jsrun "$f"))
  b=($(measure duk $peer duk "$f"))
  c=($(measure mujs $peer mujs "$f"))
  awk -v n="$(basename "$f" .js)" -v a="${a[*]}" -v b="${b[*]}" -v c="${c[*]}" 'BEGIN {
    split(a, x, " "); split(b, y, " "); split(c, z, " ");
    printf "%-28s %10.1f %10.1f %10.1f | %5.2f %5.2f %5.2f %5.2f | %6.1f %6.1f %6.1f | %5.2f %5.2f\n",
      n, x[2] / 1e6, y[2] / 1e6, z[2] / 1e6, x[3], x[4], y[3], z[3], x[5] / 1024, y[5] / 1024,
      z[5] / 1024, (y[2] > 0 ? x[2] / y[2] : 0), (y[5] > 0 ? x[5] / y[5] : 0);
    # A run that did not end well measured only part of the program.
    if (x[6] != 0 || y[6] != 0 || z[6] != 0)
      printf "  (exit status: ours %s, duk %s, mujs %s)\n", x[6], y[6], z[6] }'
done
