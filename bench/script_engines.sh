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
# The three changes below together (calls kept locked and stored by slot,
# Math and Date answered without frames, the byte trigger and quick String
# methods; release, load 5-9; instructions in millions under callgrind:
# before them / together / duktape's from the blocks below, and our share):
#   bignum_multiply_40          2563 /  2551 /  2591   0.98
#   closures_made_and_dropped   1597 /  1568 /  2984   0.53
#   cons_symbolic               3319 /  3129 /  3583   0.87
#   constraint_planner          2638 /  2465 /  2924   0.84
#   date_math_builtins          5548 /  3421 /  7247   0.47
#   dynamic_calls_forin         5225 /  5021 /  6907   0.73
#   fluid_grid_128              1087 /  1070 /  2688   0.40
#   grid_life_matrix            4104 /  4044 /  6959   0.58
#   live_objects_tree           7455 /  7341 /  8809   0.83
#   methods_points              4137 /  3944 /  5472   0.72
#   properties_calls            5794 /  5546 / 11145   0.50
#   ray_tracer_spheres          6104 /  5553 /  6563   0.85
#   recursion_fib27              868 /   849 /  1007   0.84
#   regexp_text_work            5475 /  5450 /  6341   0.86
#   sort_200k_comparator        5708 /  5464 /  8283   0.66
#   string_index_scan           3187 /  2615 /  8910   0.29
#   task_queue_scheduler        4000 /  3336 /  3462   0.96
#   text_serialize_parse        2805 /  2165 /  2632   0.82
#   words_counted               4170 /  3884 /  5699   0.68
# (text_serialize_parse 2125 before the String methods' frameless forms
# joined the other natives' one: each such call now sets up the call's
# window before it is answered.)
#
# After a run kept the codes it enters locked until it ends, a local took a
# call's value by its slot, a function making only a function expression
# that reaches nothing of it (a comparator) kept its variables in slots, and
# a chain of one object found a name through the positive cache (release,
# machine loaded to 20-29; instructions in millions under callgrind: this
# tree / main's build / duktape; user plus system seconds of one run each,
# main and this tree and duktape run at the same time, duktape's user time
# alone for the first five; for task_queue_scheduler medians of ten
# alternating runs and for live_objects_tree of sixteen, which swing by
# half either way at this load (eight more of live_objects_tree, this tree
# and main's alone: 1.34 / 1.64); peak RSS in MB, this tree / duktape):
#   bignum_multiply_40          2562 /  2563 /  2592   0.32 / 0.23 /  0.21    4.6 /  3.4
#   closures_made_and_dropped   1561 /  1597 /  2985   0.28 / 0.28 /  1.46    6.5 / 56.2
#   cons_symbolic               3191 /  3319 /  3583   0.33 / 0.68 /  0.61    4.3 /  3.8
#   constraint_planner          2456 /  2638 /  2930   0.33 / 0.35 /  0.30    4.8 /  8.8
#   date_math_builtins          5345 /  5548 /  7247   0.74 / 0.86 /  0.76    4.1 /  3.4
#   dynamic_calls_forin         5135 /  5225 /  6907   0.78 / 0.52 /  0.93    4.0 /  4.7
#   fluid_grid_128              1080 /  1087 /  2689   0.19 / 0.13 /  0.30    5.7 /  4.2
#   grid_life_matrix            4074 /  4104 /  6959   0.28 / 0.47 /  0.81    5.2 /  3.8
#   live_objects_tree           7336 /  7455 /  8809   1.52 / 1.29 /  1.32   21.6 / 18.6
#   methods_points              3949 /  4137 /  5473   0.63 / 0.62 /  0.51    3.9 /  3.3
#   properties_calls            5549 /  5794 / 11146   0.47 / 0.56 /  0.86    3.7 /  3.4
#   ray_tracer_spheres          5709 /  6104 /  6563   0.78 / 0.92 /  0.82    4.3 /  3.5
#   recursion_fib27              849 /   868 /  1008   0.21 / 0.13 /  0.16    3.7 /  3.4
#   regexp_text_work            5440 /  5475 /  6341   0.57 / 0.62 /  0.59    5.1 /  4.3
#   sort_200k_comparator        5460 /  5708 /  8248   0.59 / 0.84 /  0.81   13.9 /  9.4
#   string_index_scan           3100 /  3187 /  8910   0.27 / 0.44 / 11.61    4.1 /  4.1
#   task_queue_scheduler        3335 /  4000 /  3462   0.44 / 0.51 /  0.43    4.2 /  3.5
#   text_serialize_parse        2679 /  2805 /  2633   0.30 / 0.30 /  0.38    4.4 /  3.5
#   words_counted               4077 /  4170 /  5699   0.91 / 0.61 /  1.05   13.7 /  7.2
# (every program runs fewer instructions or as many; the times of one run
# at this load say little either way.)
#
# One run of all nineteen (release, machine loaded to 25-29; instructions
# in millions under callgrind: this round / the round before (in-place
# member steps and compound stores, comparators that keep a call's slots)
# / duktape (duktape's from the run before, same peer; "-" where its run
# under callgrind did not end in time); user
# plus system seconds as medians of three alternating runs, five for
# task_queue_scheduler and live_objects_tree: this tree / before / duktape;
# peak RSS in MB, this tree / duktape):
#   bignum_multiply_40          2560 /  2656 /  2591   0.36 / 0.26 / 0.25   4.6 /  3.4
#   closures_made_and_dropped   1594 /  1669 /  2984   0.33 / 0.20 / 1.53   6.6 / 56.3
#   cons_symbolic               3307 /  3382 /  3583   0.54 / 0.51 / 0.37   4.4 /  3.8
#   constraint_planner          2623 /  2695 /  2924   0.44 / 0.42 / 0.41   4.7 /  8.6
#   date_math_builtins          5517 /  5665 /  7247   0.90 / 0.93 / 0.75   4.1 /  3.5
#   dynamic_calls_forin         5212 /  5647 /  6907   0.68 / 0.83 / 1.12   4.0 /  4.7
#   fluid_grid_128              1086 /  1171 /  2688   0.14 / 0.21 / 0.34   5.7 /  4.2
#   grid_life_matrix            4099 /  4227 /  6959   0.50 / 0.49 / 0.91   5.2 /  3.8
#   live_objects_tree           7407 /  7586 /  8809   1.85 / 1.75 / 1.90  21.8 / 18.6
#   methods_points              4124 /  4351 /  5472   0.41 / 0.59 / 0.78   4.1 /  3.4
#   properties_calls            5758 /  6373 / 11145   0.59 / 0.48 / 1.53   3.6 /  3.4
#   ray_tracer_spheres          6078 /  6194 /  6563   0.87 / 0.93 / 0.80   4.2 /  3.6
#   recursion_fib27              862 /   881 /  1007   0.15 / 0.11 / 0.16   3.6 /  3.3
#   regexp_text_work            5531 /  5545 /     -   0.64 / 0.43 / 1.16   4.9 /  4.2
#   sort_200k_comparator        5705 /  5844 /  8283   0.76 / 0.75 / 1.39  14.0 /  9.3
#   string_index_scan           3985 /  4228 /  8910   0.59 / 0.43 / 13.14   4.3 /  4.2
#   task_queue_scheduler        3974 /  4411 /  3462   0.45 / 0.66 / 0.56   4.2 /  3.5
#   text_serialize_parse        3711 /  3812 /  2633   0.66 / 0.65 / 0.52   4.3 /  3.5
#   words_counted               5314 /  5434 /     -   1.03 / 1.05 / 1.21   9.7 /  7.2
# (the times of one run at this load swing by a third either way; the
# instruction counts hold to about 1 %, the property hash keying on
# addresses. mujs overflows its stack on cons_symbolic's recursion.)
# An empty program: 2.3 / 2.8 / 1.5 million instructions (ours / duktape /
# mujs).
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
#
# After Math functions and Date's field getters and setters (and Date.UTC)
# were answered without a frame of their own where their arguments are
# numbers already, === on two strings compared them in line, and each
# operator's number path became its own (release, machine loaded to 20-29;
# instructions in millions from callgrind, main's build / ours / duktape's
# from the first block, same peer; user plus system seconds as medians of
# alternating runs main / ours / duktape, five runs for the first four
# programs and three for the rest; peak RSS in MB the same):
#   bignum_multiply_40          2563 /  2551 /  2591   0.36 / 0.25 /  0.27    4.6 /  4.7 /  3.4
#   cons_symbolic               3319 /  3255 /  3583   0.34 / 0.45 /  0.62    4.5 /  4.5 /  3.8
#   date_math_builtins          5548 /  3445 /  7247   0.72 / 0.45 /  0.86    4.1 /  4.3 /  3.6
#   ray_tracer_spheres          6104 /  5934 /  6563   0.77 / 0.89 /  0.73    4.3 /  4.6 /  3.6
#   closures_made_and_dropped   1597 /  1598 /  2984   0.41 / 0.24 /  1.12    6.6 /  6.7 / 56.4
#   constraint_planner          2638 /  2642 /  2924   0.43 / 0.36 /  0.37    5.0 /  5.0 /  8.9
#   dynamic_calls_forin         5225 /  5225 /  6907   0.54 / 0.51 /  0.93    3.9 /  4.1 /  4.7
#   fluid_grid_128              1087 /  1076 /  2688   0.13 / 0.12 /  0.32    5.7 /  5.9 /  4.2
#   grid_life_matrix            4104 /  4073 /  6959   0.33 / 0.31 /  0.77    5.3 /  5.4 /  3.8
#   live_objects_tree           7455 /  7466 /  8809   2.02 / 1.44 /  1.29   21.9 / 22.0 / 18.6
#   methods_points              4138 /  4127 /  5472   0.42 / 0.53 /  0.51    4.1 /  4.2 /  3.4
#   properties_calls            5794 /  5793 / 11145   0.44 / 0.47 /  0.83    3.7 /  3.9 /  3.4
#   recursion_fib27              868 /   869 /  1007   0.13 / 0.09 /  0.15    3.7 /  3.9 /  3.4
#   regexp_text_work            5475 /  5478 /     -   0.47 / 0.53 /  0.67    5.1 /  5.2 /  4.2
#   sort_200k_comparator        5708 /  5710 /  8283   0.62 / 0.70 /  1.14   14.0 / 14.1 /  9.4
#   string_index_scan           3187 /  3203 /  8910   0.29 / 0.30 / 12.46    4.1 /  4.3 /  4.4
#   task_queue_scheduler        4000 /  4000 /  3462   0.56 / 0.55 /  0.33    4.3 /  4.4 /  3.5
#   text_serialize_parse        2805 /  2761 /  2633   0.34 / 0.37 /  0.45    4.4 /  4.4 /  3.5
#   words_counted               4170 /  4173 /     -   0.86 / 1.03 /  1.15   13.8 / 13.9 /  7.2
# (seven more alternating runs of two of them, main / ours: ray_tracer_spheres
# 0.82 / 0.73, cons_symbolic 0.44 / 0.47: at this load their times fall
# either side. The peaks move by a few hundred kB between runs of one build:
# an empty program peaks at 3.4 to 3.8 MB under either.)
# After object creation began to collect also once half a megabyte of
# strings and dense element blocks was made since the last collection,
# charAt, charCodeAt, indexOf, slice, substring and substr on a string
# primitive answered without a call frame where their arguments need no
# conversion, and typeof answered with strings the runtime keeps (release,
# machine loaded to 20-29; instructions in millions under callgrind, main's
# build / ours / duktape (duktape's from the run before where its run under
# callgrind did not end in time: "*"); user plus system seconds, main /
# ours / duktape: the first thirteen from one run of this script per build,
# the two runs side by side (duktape's time and peak from the run beside
# ours), the last six medians of alternating runs, five
# for text_serialize_parse and words_counted and three for the rest; peak
# RSS in MB, main / ours / duktape):
#   bignum_multiply_40          2563 /  2563 /  2592   0.35 / 0.38 / 0.42    4.6 /  4.3 /  3.2
#   closures_made_and_dropped   1597 /  1603 /  2985   0.28 / 0.27 / 1.18    6.6 /  6.4 / 56.4
#   cons_symbolic               3319 /  3321 /  3583   0.39 / 0.53 / 0.41    4.5 /  4.4 /  3.8
#   constraint_planner          2638 /  2641 /  2926   0.50 / 0.36 / 0.53    4.7 /  4.9 /  8.5
#   date_math_builtins          5548 /  5554 /  7247   0.56 / 0.55 / 1.11    4.0 /  4.2 /  3.6
#   dynamic_calls_forin         5225 /  5112 /  6907   0.48 / 0.62 / 0.87    4.0 /  3.9 /  4.6
#   fluid_grid_128              1087 /  1087 /  2689   0.17 / 0.16 / 0.27    5.7 /  5.7 /  4.1
#   grid_life_matrix            4104 /  4105 /  6959   0.30 / 0.35 / 0.59    5.1 /  4.9 /  3.8
#   live_objects_tree           7455 /  7450 /  8809   1.14 / 1.55 / 1.74   21.6 / 21.9 / 18.6
#   methods_points              4137 /  4144 /  5473   0.52 / 0.59 / 0.96    4.1 /  4.0 /  3.4
#   properties_calls            5794 /  5792 / 11146   0.42 / 0.72 / 1.14    3.7 /  3.7 /  3.3
#   ray_tracer_spheres          6104 /  6111 /  6563   0.94 / 0.95 / 0.60    4.2 /  4.4 /  3.6
#   recursion_fib27              868 /   866 /  1008   0.14 / 0.12 / 0.09    3.7 /  3.7 /  3.4
#   regexp_text_work            5476 /  5484 /     -   0.44 / 0.43 / 0.75    5.1 /  5.1 /  4.3
#   sort_200k_comparator        5708 /  5710 /  8283*  0.79 / 0.75 / 1.54   14.0 / 13.9 /  9.4
#   string_index_scan           3187 /  2660 /  8910*  0.32 / 0.23 / 12.25   4.2 /  4.1 /  4.2
#   task_queue_scheduler        4000 /  4002 /  3462*  0.45 / 0.45 / 0.52    4.3 /  4.3 /  3.5
#   text_serialize_parse        2805 /  2276 /  2632*  0.36 / 0.28 / 0.32    4.5 /  4.4 /  3.5
#   words_counted               4170 /  3966 /     -   0.82 / 0.63 / 1.23   13.8 /  9.7 /  7.2
# (ours in the first thirteen rows is the build before typeof kept its
# strings, which changes dynamic_calls_forin and text_serialize_parse only:
# dynamic_calls_forin's count is the final build's. The times of one run
# at this load swing by half either way; the counts hold. words_counted
# peaked at 10.5 MB with a whole megabyte allowed, 14.1 MB with none.)
#
# After a read of a local or an integer literal ran the operator after it
# (and a store into a local after that) in one step where both operands are
# numbers, an element read by two locals the same, and a store into a local
# whose value nothing reads took it off the stack (release, machine loaded
# to 23-27; instructions in millions under callgrind: main's build / ours /
# duktape's from the first block, same peer, and our share; user plus
# system seconds as medians of alternating runs main / ours / duktape, five
# for bignum_multiply_40 and three for the rest):
#   bignum_multiply_40           2551 /  2117 /  2591  0.82   0.25 / 0.23 /  0.25
#   closures_made_and_dropped    1568 /  1568 /  2984  0.53   0.19 / 0.25 /  1.22
#   cons_symbolic                3132 /  3184 /  3583  0.89   0.32 / 0.35 /  0.50
#   constraint_planner           2463 /  2446 /  2924  0.84   0.33 / 0.48 /  0.37
#   date_math_builtins           3444 /  3429 /  7247  0.47   0.29 / 0.46 /  1.02
#   dynamic_calls_forin          5024 /  5030 /  6907  0.73   0.58 / 0.74 /  0.89
#   fluid_grid_128               1070 /  1073 /  2688  0.40   0.15 / 0.14 /  0.37
#   grid_life_matrix             4045 /  4014 /  6959  0.58   0.43 / 0.31 /  0.81
#   live_objects_tree            7348 /  7597 /  8809  0.86   1.51 / 1.24 /  1.64
#   methods_points               3947 /  3991 /  5472  0.73   0.42 / 0.36 /  0.77
#   properties_calls             5548 /  5512 / 11145  0.49   0.55 / 0.41 /  1.36
#   ray_tracer_spheres           5557 /  5561 /  6563  0.85   0.64 / 0.70 /  0.64
#   recursion_fib27               850 /   813 /  1007  0.81   0.10 / 0.10 /  0.10
#   regexp_text_work             5450 /  5448 /  6341  0.86   0.39 / 0.38 /  0.77
#   sort_200k_comparator         5466 /  5365 /  8283  0.65   0.79 / 0.81 /  1.29
#   string_index_scan            2660 /  2656 /  8910  0.30   0.24 / 0.30 / 12.94
#   task_queue_scheduler         3337 /  3336 /  3462  0.96   0.51 / 0.51 /  0.48
#   text_serialize_parse         2166 /  2186 /  2632  0.83   0.39 / 0.38 /  0.52
#   words_counted                3899 /  4028 /  5699  0.71   0.63 / 0.65 /  0.75
# (live_objects_tree and words_counted move by 2-3 % between runs of one
# build, their property hashes keying on addresses; cons_symbolic's 1.7 %
# and text_serialize_parse's 0.9 %
# are the interpreter loop's own code growing. A further step that gave each
# fused read a tag of its own reached bignum_multiply_40 at 1925 but cost
# fluid_grid_128, all top-level code, 8 %: left out.)
# After the sort merged its runs in place through a buffer of the shorter
# run (half the values at most) instead of a second copy of them all, fitted
# a grown element block to its elements first, and the engine heap backed
# the pages it commits with a one-page block in one call instead of a page
# fault each (release, machine loaded to 25-29; instructions in millions
# under callgrind, main's build / ours / duktape's from the first block,
# same peer; user plus system seconds as medians of alternating runs main /
# ours / duktape, seven for live_objects_tree and three for the rest, with
# callgrind and builds running beside them; peak RSS in MB, medians of the
# same runs, main / ours / duktape):
#   bignum_multiply_40          2551 /  2551 /  2591   0.26 / 0.35 /  0.24     4.4 /   4.5 /  3.4
#   closures_made_and_dropped   1567 /  1567 /  2984   0.31 / 0.26 /  1.40     6.7 /   6.9 / 56.3
#   cons_symbolic               3131 /  3131 /  3583   0.48 / 0.45 /  0.62     4.4 /   4.6 /  3.7
#   constraint_planner          2463 /  2460 /  2924   0.32 / 0.40 /  0.51     4.9 /   5.1 /  8.6
#   date_math_builtins          3444 /  3444 /  7247   0.37 / 0.45 /  0.70     4.3 /   4.2 /  3.6
#   dynamic_calls_forin         5024 /  5024 /  6907   0.51 / 0.47 /  0.90     4.0 /   4.1 /  4.7
#   fluid_grid_128              1070 /  1070 /  2688   0.14 / 0.16 /  0.39     5.7 /   5.8 /  4.2
#   grid_life_matrix            4045 /  4045 /  6959   0.32 / 0.35 /  0.62     5.0 /   5.0 /  3.8
#   live_objects_tree           7348 /  7348 /  8809   1.83 / 1.71 /  1.66    21.9 /  22.0 / 18.6
#   methods_points              3946 /  3946 /  5472   0.58 / 0.37 /  0.56     4.1 /   4.4 /  3.4
#   properties_calls            5548 /  5548 / 11145   0.60 / 0.57 /  0.93     3.8 /   3.9 /  3.4
#   ray_tracer_spheres          5556 /  5556 /  6563   0.69 / 0.67 /  0.64     4.4 /   4.4 /  3.6
#   recursion_fib27              850 /   850 /  1007   0.11 / 0.14 /  0.15     3.7 /   4.0 /  3.4
#   regexp_text_work            5449 /  5450 /  6341   0.65 / 0.51 /  1.17     4.9 /   5.0 /  4.2
#   sort_200k_comparator        5466 /  5610 /  8283   0.85 / 0.78 /  1.46    13.8 /  11.6 /  9.4
#   string_index_scan           2660 /  2660 /  8910   0.24 / 0.23 / 14.13     4.2 /   4.2 /  4.3
#   task_queue_scheduler        3337 /  3337 /  3462   0.41 / 0.48 /  0.49     4.3 /   4.4 /  3.5
#   text_serialize_parse        2166 /  2166 /  2632   0.25 / 0.25 /  0.33     4.4 /   4.5 /  3.5
#   words_counted               3898 /  3931 /  5699   0.60 / 0.69 /  0.83     9.8 /   9.6 /  7.2
# (live_objects_tree page-faults 4866 -> 405 and its system time about
# halved; its user time at this load is no clearer than before. The sort
# moves each buffered run twice: 2.6 % more instructions for 2.2 MB less.
# The backed pages cost small programs about 0.2 MB of peak.)
# After a call's method found up the prototype chain of a receiver of many
# records (or its own, Math's functions) was remembered with the stamps of
# the objects passed and answered again while they keep them, and a script
# call and its return entered the next code themselves (release, machine
# loaded to 10-25; instructions in millions under callgrind: ours / main's
# build / duktape's from the blocks above, same peer, and our share of
# duktape's; user plus system seconds as medians of alternating runs, ours /
# main / duktape, two runs each, five for task_queue_scheduler; peak RSS in
# MB, ours / duktape):
#   bignum_multiply_40          2553 /  2551 /  2591  0.99   0.30 / 0.27 / 0.34    4.4 /  3.4
#   closures_made_and_dropped   1568 /  1568 /  2984  0.53   0.23 / 0.32 / 1.49    6.6 / 56.4
#   cons_symbolic               3126 /  3132 /  3583  0.87   0.48 / 0.36 / 0.43    4.5 /  3.8
#   constraint_planner          2440 /  2463 /  2924  0.83   0.40 / 0.39 / 0.46    4.9 /  8.7
#   date_math_builtins          3316 /  3444 /  7247  0.46   0.42 / 0.27 / 0.67    4.3 /  3.6
#   dynamic_calls_forin         5053 /  5024 /  6907  0.73   0.48 / 0.49 / 0.98    4.0 /  4.7
#   fluid_grid_128              1070 /  1070 /  2688  0.40   0.12 / 0.21 / 0.34    5.8 /  4.2
#   grid_life_matrix            4046 /  4045 /  6959  0.58   0.46 / 0.29 / 0.75    5.0 /  3.8
#   live_objects_tree           7369 /  7348 /  8809  0.84   1.65 / 1.32 / 1.29   21.9 / 18.6
#   methods_points              3927 /  3946 /  5472  0.72   0.40 / 0.39 / 0.62    4.2 /  3.4
#   properties_calls            5488 /  5548 / 11145  0.49   0.54 / 0.46 / 1.38    3.9 /  3.4
#   ray_tracer_spheres          5490 /  5556 /  6563  0.84   0.71 / 0.68 / 0.99    4.4 /  3.6
#   recursion_fib27              857 /   850 /  1007  0.85   0.13 / 0.12 / 0.12    3.7 /  3.4
#   regexp_text_work            5447 /  5449 /  6341  0.86   0.45 / 0.56 / 0.90    5.1 /  4.3
#   sort_200k_comparator        5424 /  5466 /  8283  0.65   0.83 / 0.57 / 1.45   14.0 /  9.4
#   string_index_scan           2659 /  2660 /  8910  0.30   0.32 / 0.28 / 11.92    4.3 /  4.1
#   task_queue_scheduler        3179 /  3337 /  3462  0.92   0.47 / 0.33 / 0.37    4.4 /  3.5
#   text_serialize_parse        2156 /  2165 /  2632  0.82   0.39 / 0.35 / 0.51    4.4 /  3.5
#   words_counted               3888 /  3898 /  5699  0.68   1.06 / 0.73 / 0.91    9.7 /  7.1
# (dynamic_calls_forin, recursion_fib27 and live_objects_tree run up to
# 0.8 % more instructions than main's build, not traced yet; the times of
# two runs at this load swing by a third either way.)
# After a return from a call that kept its locals in slots dropped the
# caller's slots of the call with them in one pass, such a call saved its
# caller's frame in line and wrote its own frame's fields once, and a
# method read from a receiver of few records went through the chain cache
# from the receiver's prototype on (release, machine loaded to 28-44;
# instructions in millions under callgrind: ours / main's build / duktape's
# from the blocks above, same peer, and our share of duktape's; user plus
# system seconds as medians of alternating runs, ours / main / duktape,
# three runs each, five for task_queue_scheduler; peak RSS in MB, ours /
# duktape):
#   bignum_multiply_40          2119 /  2119 /  2591  0.82   0.35 / 0.31 /  0.40     4.5 /  3.4
#   closures_made_and_dropped   1561 /  1565 /  2984  0.52   0.25 / 0.24 /  1.82     6.8 / 56.2
#   cons_symbolic               3123 /  3171 /  3583  0.87   0.33 / 0.40 /  0.43     4.6 /  3.8
#   constraint_planner          2384 /  2417 /  2924  0.82   0.34 / 0.34 /  0.38     5.0 /  8.8
#   date_math_builtins          3293 /  3311 /  7247  0.45   0.32 / 0.31 /  0.72     4.3 /  3.6
#   dynamic_calls_forin         5054 /  5054 /  6907  0.73   0.56 / 0.49 /  0.83     4.2 /  4.6
#   fluid_grid_128              1073 /  1073 /  2688  0.40   0.14 / 0.15 /  0.30     6.0 /  4.1
#   grid_life_matrix            4013 /  4013 /  6959  0.58   0.36 / 0.48 /  0.66     5.0 /  3.8
#   live_objects_tree           7450 /  7628 /  8809  0.85   1.39 / 1.50 /  1.31    22.1 / 18.6
#   methods_points              3884 /  3961 /  5472  0.71   0.53 / 0.54 /  0.55     4.3 /  3.4
#   properties_calls            5384 /  5437 / 11145  0.48   0.46 / 0.43 /  0.92     3.9 /  3.4
#   ray_tracer_spheres          5353 /  5478 /  6563  0.82   0.62 / 0.62 /  0.61     4.5 /  3.6
#   recursion_fib27              786 /   820 /  1007  0.78   0.13 / 0.10 /  0.10     3.9 /  3.3
#   regexp_text_work            5439 /  5444 /  6341  0.86   0.62 / 0.67 /  0.80     5.1 /  4.3
#   sort_200k_comparator        5380 /  5468 /  8283  0.65   0.68 / 0.88 /  1.50    11.4 /  9.4
#   string_index_scan           2654 /  2654 /  8910  0.30   0.34 / 0.30 / 14.21     4.2 /  4.0
#   task_queue_scheduler        3120 /  3170 /  3462  0.90   0.47 / 0.47 /  0.50     4.5 /  3.5
#   text_serialize_parse        2165 /  2176 /  2632  0.82   0.31 / 0.33 /  0.50     4.5 /  3.5
#   words_counted               4031 /  4050 /  5699  0.71   0.81 / 0.83 /  1.35     9.6 /  7.2
# (no program runs more instructions than main's build; live_objects_tree's
# count moves by 2-3 % between runs of one build. At this load the times of
# a few runs say little: task_queue_scheduler's five runs each spread over
# 0.45-0.51 (ours), 0.42-0.55 (main) and 0.34-0.60 (duktape).)
#
# After an object's first three property records were made in its own slot
# (184 bytes: the object record and the three records; later records go to
# the property pool as before) and a walk of its own chain found them from
# its address (release, machine loaded to 38-45; instructions in millions
# under callgrind: main's build / ours / duktape's from the first block,
# same peer, and ours over main's; user plus system seconds as medians of
# alternating runs main / ours / duktape, seven for live_objects_tree and
# three for the rest; peak RSS in MB, main / ours / duktape):
#   bignum_multiply_40           2119 /  2149 /  2591  1.01   0.21 / 0.23 / 0.24    4.4 /  4.5 /  3.4
#   closures_made_and_dropped    1565 /  1546 /  2984  0.99   0.22 / 0.17 / 1.55    6.7 /  7.4 / 56.4
#   cons_symbolic                3171 /  3187 /  3583  1.00   0.34 / 0.32 / 0.39    4.6 /  4.8 /  3.7
#   constraint_planner           2417 /  2517 /  2924  1.04   0.46 / 0.40 / 0.40    4.8 /  4.9 /  8.8
#   date_math_builtins           3311 /  3412 /  7247  1.03   0.33 / 0.33 / 0.72    4.2 /  4.4 /  3.5
#   dynamic_calls_forin          5054 /  5128 /  6907  1.01   0.61 / 0.63 / 0.91    4.1 /  4.0 /  4.7
#   fluid_grid_128               1073 /  1129 /  2688  1.05   0.19 / 0.18 / 0.40    5.8 /  5.9 /  4.2
#   grid_life_matrix             4013 /  4177 /  6959  1.04   0.51 / 0.49 / 0.99    4.9 /  5.0 /  3.8
#   live_objects_tree            7628 /  7776 /  8809  1.02   1.97 / 1.34 / 1.27   21.7 / 21.9 / 18.5
#   methods_points               3960 /  3969 /  5472  1.00   0.38 / 0.40 / 0.54    4.1 /  4.3 /  3.3
#   properties_calls             5437 /  5683 / 11145  1.05   0.50 / 0.47 / 0.95    3.8 /  3.9 /  3.3
#   ray_tracer_spheres           5479 /  5561 /  6563  1.02   0.77 / 0.70 / 0.98    4.3 /  4.6 /  3.5
#   recursion_fib27               820 /   825 /  1007  1.01   0.10 / 0.09 / 0.14    3.9 /  3.9 /  3.3
#   regexp_text_work             5444 /  5491 /  6341  1.01   0.42 / 0.39 / 0.73    5.0 /  5.1 /  4.2
#   sort_200k_comparator         5469 /  5476 /  8283  1.00   0.60 / 0.86 / 1.08   11.3 / 11.4 /  9.3
#   string_index_scan            2654 /  2723 /  8910  1.03   0.27 / 0.25 / 12.87    4.1 /  4.2 /  4.2
#   task_queue_scheduler         3170 /  3258 /  3462  1.03   0.38 / 0.43 / 0.36    4.2 /  4.4 /  3.4
#   text_serialize_parse         2176 /  2207 /  2632  1.01   0.26 / 0.27 / 0.30    4.5 /  4.6 /  3.5
#   words_counted                4050 /  4121 /  5699  1.02   0.63 / 0.81 / 0.70    9.6 /  9.6 /  7.1
# (live_objects_tree's seven runs, main / ours / duktape: 1.13-2.21 /
# 1.10-1.76 / 1.14-1.90; seven more at load 21, medians 1.14 / 0.92 / 1.08.
# Its reads touch one place instead of two; the cost is the records'
# position test, a few instructions on every record read through the pool
# positions (1-5 % more instructions). Peaks barely move: a node is 184
# bytes in one slot as it was 64 + 3 x 40 in two pools; objects of fewer
# records take more. The times of three runs at this load swing by a third
# either way.)
# After the fused reads of locals took a tag of their own and ran out of
# the loop through one table by form, the loop's stride stepped down by one
# again, === on integers, objects, null and undefined was answered in line,
# a fused read that missed many times read plainly from then on, and a
# fused sum, difference or product past the integers (or an integer
# product of +0) stayed on the fused path (release, machine loaded to
# 12-45; instructions in millions under callgrind: ours / main's build /
# duktape's from the first block, same peer, and our share of duktape's;
# before the fused operators live_objects_tree ran 7348, words_counted
# 3898 and bignum_multiply_40 2551):
#   bignum_multiply_40          1991 /  2119 /  2591  0.77
#   closures_made_and_dropped   1558 /  1565 /  2984  0.52
#   cons_symbolic               3109 /  3171 /  3583  0.87
#   constraint_planner          2354 /  2417 /  2924  0.81
#   date_math_builtins          3284 /  3311 /  7247  0.45
#   dynamic_calls_forin         5028 /  5054 /  6907  0.73
#   fluid_grid_128              1059 /  1073 /  2688  0.39
#   grid_life_matrix            3905 /  4013 /  6959  0.56
#   live_objects_tree           7288 /  7627 /  8809  0.83
#   methods_points              3917 /  3960 /  5472  0.72
#   properties_calls            5398 /  5436 / 11145  0.48
#   ray_tracer_spheres          5363 /  5478 /  6563  0.82
#   recursion_fib27              807 /   820 /  1007  0.80
#   regexp_text_work            5425 /  5444 /  6341  0.86
#   sort_200k_comparator        5471 /  5468 /  8283  0.66
#   string_index_scan           2636 /  2654 /  8910  0.30
#   task_queue_scheduler        3065 /  3170 /  3462  0.89
#   text_serialize_parse        2142 /  2176 /  2632  0.81
#   words_counted               3891 /  4050 /  5699  0.68
# (user plus system seconds, medians of five alternating runs main / ours /
# duktape: live_objects_tree 1.92 / 1.67 / 1.97, words_counted 0.76 / 0.78
# / 0.88, bignum_multiply_40 0.27 / 0.20 / 0.26; peak RSS in MB the same:
# 21.8 / 22.0 / 18.5, 9.6 / 9.7 / 7.2, 4.4 / 4.6 / 3.4. sort_200k_comparator's
# 0.06 % more is its comparator's one fused read, now a call of its own.)
# After a call instruction's call of a function that keeps its locals in
# slots on its own chain marked its frame, whose return then drops the
# call's slots and restores the caller without the general checks; a call
# saved and a return restored the frame by 16-byte pieces in line (the
# compiler had made string moves of both, and of the clearing of a new
# frame); and the saved frames' page number came by a multiply and a shift
# (the call's path had a division) (release, machine loaded to 25-31;
# instructions in millions under callgrind: ours / main's build / duktape's
# from the first block, same peer, and our share of duktape's; user plus
# system seconds as medians of alternating runs main / ours / duktape, five
# for task_queue_scheduler, recursion_fib27, cons_symbolic and
# live_objects_tree, three for the rest; peak RSS in MB, main / ours /
# duktape):
#   bignum_multiply_40          2028 /  2052 /  2591  0.78   0.23 / 0.23 /  0.25    4.5 /  4.6 /  3.4
#   closures_made_and_dropped   1529 /  1546 /  2984  0.51   0.15 / 0.17 /  1.11    7.4 /  7.5 / 56.3
#   cons_symbolic               2977 /  3109 /  3583  0.83   0.34 / 0.28 /  0.39    4.7 /  4.7 /  3.7
#   constraint_planner          2362 /  2440 /  2924  0.81   0.27 / 0.28 /  0.32    5.0 /  5.2 /  8.7
#   date_math_builtins          3402 /  3398 /  7247  0.47   0.40 / 0.29 /  0.96    4.3 /  4.4 /  3.5
#   dynamic_calls_forin         5112 /  5136 /  6907  0.74   0.44 / 0.45 /  0.70    4.0 /  4.2 /  4.7
#   fluid_grid_128              1128 /  1129 /  2688  0.42   0.16 / 0.16 /  0.29    5.8 /  5.9 /  4.2
#   grid_life_matrix            4101 /  4118 /  6959  0.59   0.30 / 0.44 /  0.57    5.1 /  5.0 /  3.8
#   live_objects_tree           6876 /  7361 /  8809  0.78   1.29 / 1.24 /  1.22   22.1 / 22.2 / 18.5
#   methods_points              3779 /  3885 /  5472  0.69   0.33 / 0.33 /  0.51    4.2 /  4.2 /  3.4
#   properties_calls            5501 /  5657 / 11145  0.49   0.60 / 0.36 /  0.95    3.8 /  3.9 /  3.4
#   ray_tracer_spheres          5172 /  5366 /  6563  0.79   0.61 / 0.51 /  0.57    4.5 /  4.5 /  3.4
#   recursion_fib27              702 /   790 /  1007  0.70   0.11 / 0.11 /  0.11    3.9 /  3.9 /  3.3
#   regexp_text_work            5453 /  5468 /  6341  0.86   0.41 / 0.39 /  0.69    5.0 /  5.1 /  4.2
#   sort_200k_comparator        5367 /  5388 /  8283  0.65   0.86 / 0.59 /  1.44   11.4 / 11.6 /  9.4
#   string_index_scan           2720 /  2730 /  8910  0.31   0.22 / 0.34 / 12.65    4.2 /  4.3 /  4.1
#   task_queue_scheduler        2994 /  3147 /  3462  0.86   0.42 / 0.40 /  0.52    4.4 /  4.4 /  3.5
#   text_serialize_parse        2150 /  2184 /  2632  0.82   0.38 / 0.29 /  0.53    4.6 /  4.7 /  3.5
#   words_counted               3937 /  3965 /  5699  0.69   1.01 / 0.73 /  1.29    9.7 /  9.6 /  7.0
# (date_math_builtins calls only natives and runs 0.1 % more: the call
# instruction's code around its frameless native calls moved. Seven more
# alternating runs of task_queue_scheduler at load 30: 0.35 / 0.44 / 0.33,
# ours spread over 0.32-0.46; at this load the times of a few runs say
# little either way. Without hardware counters on this machine perf gives
# no cycle counts.)
#
# After the property pool's table listed the object pool's pages too, so
# that a record in an object's slot is read through one table like any
# other (its position: that table's page index and its offset, bit 0 set)
# instead of testing bit 30 and reading the object pool's table (release,
# machine loaded to 14-23; instructions in millions under callgrind: main's
# build / ours / ours with no records in the object's slot (the same code,
# JS_INLINE_RECORDS 0: the layout before the records moved into the slot)
# / duktape's from the first block, same peer, and ours over main's; user
# plus system seconds as medians of alternating runs main / ours /
# duktape, eight for live_objects_tree, fluid_grid_128 and
# properties_calls and three for the rest; peak RSS in MB the same):
#   bignum_multiply_40          2052 /  1992 /  1994 /  2591  0.971   0.18 / 0.18 /  0.23    4.6 /  4.5 /  3.4
#   closures_made_and_dropped   1546 /  1520 /  1609 /  2984  0.983   0.21 / 0.21 /  1.58    7.4 /  7.5 / 56.3
#   cons_symbolic               3109 /  3033 /  3109 /  3583  0.976   0.31 / 0.31 /  0.42    4.7 /  4.7 /  3.7
#   constraint_planner          2440 /  2355 /  2379 /  2924  0.965   0.37 / 0.31 /  0.53    5.1 /  5.1 /  8.7
#   date_math_builtins          3398 /  3305 /  3304 /  7247  0.973   0.31 / 0.34 /  0.70    4.2 /  4.4 /  3.6
#   dynamic_calls_forin         5136 /  4988 /  5201 /  6907  0.971   0.66 / 0.51 /  0.84    4.0 /  4.2 /  4.7
#   fluid_grid_128              1129 /  1084 /  1084 /  2688  0.960   0.15 / 0.15 /  0.34    5.8 /  5.9 /  4.2
#   grid_life_matrix            4118 /  3965 /  3970 /  6959  0.963   0.39 / 0.39 /  0.69    5.0 /  5.1 /  3.8
#   live_objects_tree           7360 /  7120 /  7201 /  8809  0.967   1.12 / 1.15 /  1.37   22.1 / 22.3 / 18.6
#   methods_points              3884 /  3780 /  3907 /  5472  0.973   0.40 / 0.39 /  0.57    4.4 /  4.2 /  3.4
#   properties_calls            5657 /  5427 /  5442 / 11145  0.959   0.60 / 0.43 /  0.97    3.8 /  4.0 /  3.3
#   ray_tracer_spheres          5366 /  5203 /  5362 /  6563  0.969   0.65 / 0.71 /  0.65    4.5 /  4.6 /  3.5
#   recursion_fib27              790 /   774 /   774 /  1007  0.980   0.10 / 0.09 /  0.14    3.8 /  4.0 /  3.4
#   regexp_text_work            5468 /  5417 /  5422 /  6341  0.991   0.51 / 0.42 /  1.05    5.1 /  5.2 /  4.2
#   sort_200k_comparator        5388 /  5338 /  5339 /  8283  0.991   0.70 / 0.80 /  1.24   11.4 / 11.5 /  9.4
#   string_index_scan           2730 /  2659 /  2659 /  8910  0.974   0.26 / 0.21 / 13.89    4.2 /  4.2 /  4.2
#   task_queue_scheduler        3147 /  3038 /  3046 /  3462  0.965   0.34 / 0.35 /  0.35    4.4 /  4.5 /  3.5
#   text_serialize_parse        2184 /  2139 /  2144 /  2632  0.979   0.29 / 0.25 /  0.39    4.6 /  4.6 /  3.5
#   words_counted               3965 /  3880 /  3884 /  5699  0.979   0.68 / 0.58 /  0.88    9.6 /  9.7 /  7.2
# (every program runs 1-4 % fewer instructions than main's build and no more
# than with no records in the slot. Peaks do not fall: a tree node is still
# 184 bytes (an object record of 64 and three records of 40), and the
# property pool's table now holds an entry per object page too (about
# 0.1-0.2 MB more at the top); live_objects_tree at duktape's peak wants a
# slot of at most 144 bytes, 28 to a page. The times of three to eight runs
# at this load swing by a third either way.)
# After a member read or store on an object found the name among the
# records made in the object's own slot by reading their names side by side
# there, instead of following the chain's links one load after another
# (constraint_planner: a member read ran about 100 instructions and missed
# the first-level cache on the walk's links and pool pages; release, machine
# loaded to 26-31; instructions in millions under callgrind: main's build /
# ours / duktape's from the first block, same peer; ours over main's and
# over duktape's; user plus system seconds as medians of five alternating
# runs main / ours / duktape; peak RSS in MB the same):
#   bignum_multiply_40          2052 /  2009 /  2591  0.98  0.78   0.19 / 0.25 / 0.33    4.6 /  4.7 /  3.4
#   closures_made_and_dropped   1546 /  1533 /  2984  0.99  0.51   0.21 / 0.18 / 1.02    7.4 /  7.5 / 56.2
#   cons_symbolic               3109 /  2996 /  3583  0.96  0.84   0.30 / 0.28 / 0.34    4.7 /  4.7 /  3.7
#   constraint_planner          2440 /  2259 /  2924  0.93  0.77   0.31 / 0.26 / 0.35    5.1 /  5.2 /  8.8
#   date_math_builtins          3398 /  3398 /  7247  1.00  0.47   0.30 / 0.29 / 0.68    4.3 /  4.5 /  3.5
#   dynamic_calls_forin         5137 /  5135 /  6907  1.00  0.74   0.47 / 0.51 / 0.75    4.1 /  4.2 /  4.6
#   fluid_grid_128              1129 /  1129 /  2688  1.00  0.42   0.14 / 0.12 / 0.29    5.8 /  6.0 /  4.2
#   grid_life_matrix            4118 /  4119 /  6959  1.00  0.59   0.31 / 0.32 / 0.61    5.1 /  5.2 /  3.8
#   live_objects_tree           7361 /  6896 /  8809  0.94  0.78   1.05 / 0.99 / 1.24   22.1 / 22.2 / 18.6
#   methods_points              3885 /  3743 /  5472  0.96  0.68   0.45 / 0.47 / 0.70    4.2 /  4.3 /  3.3
#   properties_calls            5658 /  5390 / 11145  0.95  0.48   0.52 / 0.46 / 1.22    3.8 /  3.9 /  3.4
#   ray_tracer_spheres          5367 /  5006 /  6563  0.93  0.76   0.71 / 0.69 / 0.64    4.5 /  4.5 /  3.6
#   recursion_fib27              790 /   790 /  1007  1.00  0.78   0.13 / 0.12 / 0.18    3.8 /  4.0 /  3.3
#   regexp_text_work            5467 /  5465 /  6341  1.00  0.86   0.46 / 0.39 / 0.88    5.1 /  5.2 /  4.2
#   sort_200k_comparator        5388 /  5388 /  8283  1.00  0.65   0.76 / 0.75 / 1.58   11.4 / 11.6 /  9.3
#   string_index_scan           2730 /  2730 /  8910  1.00  0.31   0.29 / 0.29 / 12.57   4.2 /  4.3 /  4.2
#   task_queue_scheduler        3147 /  3080 /  3462  0.98  0.89   0.34 / 0.42 / 0.33    4.5 /  4.5 /  3.5
#   text_serialize_parse        2184 /  2139 /  2632  0.98  0.81   0.36 / 0.34 / 0.34    4.6 /  4.6 /  3.5
#   words_counted               3965 /  3996 /  5699  1.01  0.70   0.77 / 0.59 / 0.80    9.7 /  9.8 /  7.2
# (constraint_planner under cachegrind, main / ours / duktape: first-level
# instruction misses 7.10 / 5.63 / 1.28 M, data misses 6.17 / 5.98 / 5.01 M,
# conditional branches missed 10.8 / 10.1 / 14.0 M; task-clock medians of
# fifteen alternating runs at load 28-30: 338 / 318 / 443 ms, ours over
# main's 0.92 by the median of the pairs. Five runs at this load swing by a
# third: nine more alternating runs each of the programs whose five moved
# the wrong way, ours over main's by the median of the pairs,
# bignum_multiply_40 0.98, task_queue_scheduler 0.94, dynamic_calls_forin
# 1.02, methods_points 0.99, ray_tracer_spheres 0.95. words_counted's
# 0.8 % more is within its 2-3 % between runs of one build.)#
# After long texts that are not ASCII kept an index of character offsets,
# a UTF-8 text built by appends kept its character count, charCodeAt
# decoded a UTF-8 character in place and a new handle found a handle page
# with room through a bit per page (release, machine loaded to 17-20; user
# plus system seconds as medians of three alternating runs, ours / duktape,
# and ours over duktape's; four programs new this round: fluid_solver_64, a
# stable-fluids step in functions, string_index_reverse and
# string_index_random, over ASCII and CJK texts of 100,000 and 1,000,000
# characters, and strings_one_character_fill, a million CJK strings kept):
#   bignum_multiply_40           0.11 / 0.20  0.55
#   closures_made_and_dropped    0.11 / 0.51  0.22
#   cons_symbolic                0.21 / 0.31  0.68
#   constraint_planner           0.17 / 0.24  0.71
#   date_math_builtins           0.22 / 0.59  0.37
#   dynamic_calls_forin          0.39 / 0.64  0.61
#   fluid_grid_128               0.06 / 0.18  0.33
#   fluid_solver_64              1.20 / 1.47  0.82
#   grid_life_matrix             0.23 / 0.47  0.49
#   live_objects_tree            0.60 / 0.86  0.70
#   methods_points               0.31 / 0.52  0.60
#   properties_calls             0.33 / 0.84  0.39
#   ray_tracer_spheres           0.38 / 0.56  0.68
#   recursion_fib27              0.04 / 0.08  0.50
#   regexp_text_work             0.31 / 0.59  0.53
#   sort_200k_comparator         0.37 / 0.73  0.51
#   string_index_random          0.04 / 2.60  0.02
#   string_index_reverse         0.32 / 0.28  1.14
#   string_index_scan            0.16 / 0.64  0.25
#   strings_one_character_fill   0.87 / 0.46  1.89
#   task_queue_scheduler         0.25 / 0.30  0.83
#   text_serialize_parse         0.20 / 0.29  0.69
#   words_counted                0.34 / 0.55  0.62
# (before this round string_index_reverse ran 6 s and more per 40,000 CJK
# characters and strings_one_character_fill 21 s: the handle search walked
# every full handle page. string_index_reverse is the interpreter's loop
# now, within a tenth of duktape either way between runs; what is left of
# strings_one_character_fill is the element store making an index name per
# element past the kept ones, and the handle page's slot scan. A frame takes
# at most a million backward jumps, so each program loops in functions.)
# After toUpperCase and toLowerCase took Unicode's mappings, an array
# element's reference past the kept index names held its index alone, one
# integer's fromCharCode answered without a frame, a new handle took the
# slot freed last, and the heap counted pages in 32 bits (release, machine
# loaded to 12-28; instructions in millions under callgrind: main's build
# where its run ended / ours / duktape, and our share of duktape's; user
# plus system seconds as medians of three alternating runs, ours /
# duktape, and the ratio; peak RSS in MB, ours / duktape; one new program,
# splay_tree_payloads, which valgrind cannot follow: the heap's commits and
# decommits pass its count of address-space segments):
#   bignum_multiply_40           1981 /  1980 /  2592  0.76   0.11 / 0.20  0.55     4.4 /   3.4
#   closures_made_and_dropped    1502 /  1507 /  2985  0.50   0.11 / 0.43  0.26     7.3 /  56.2
#   cons_symbolic                2843 /  2846 /  3583  0.79   0.21 / 0.32  0.66     4.6 /   3.8
#   constraint_planner           2166 /  2152 /  2930  0.73   0.17 / 0.24  0.71     5.1 /   8.6
#   date_math_builtins           3341 /  3349 /  7247  0.46   0.22 / 0.59  0.37     4.3 /   3.6
#   dynamic_calls_forin          5001 /  4936 /  6907  0.71   0.38 / 0.64  0.59     3.8 /   4.7
#   fluid_grid_128               1089 /  1064 /  2689  0.40   0.06 / 0.18  0.33     4.6 /   4.1
#   fluid_solver_64             18560 / 18615 / 21692  0.86   1.18 / 1.46  0.81     4.8 /   4.0
#   grid_life_matrix             3989 /  3981 /  6959  0.57   0.23 / 0.46  0.50     4.5 /   3.9
#   live_objects_tree            6390 /  6400 /  8809  0.73   0.49 / 0.78  0.63    22.2 /  18.6
#   methods_points               3611 /  3620 /  5472  0.66   0.26 / 0.47  0.55     4.0 /   3.4
#   properties_calls             5117 /  5139 / 11146  0.46   0.30 / 0.79  0.38     4.0 /   3.4
#   ray_tracer_spheres           4796 /  4804 /  6563  0.73   0.39 / 0.55  0.71     4.4 /   3.6
#   recursion_fib27               697 /   699 /  1008  0.69   0.04 / 0.08  0.50     4.0 /   3.2
#   regexp_text_work             5420 /  5303 /  6341  0.84   0.30 / 0.60  0.50     5.0 /   4.3
#   sort_200k_comparator         5320 /  5286 /  8269  0.64   0.37 / 0.74  0.50    11.4 /   9.3
#   splay_tree_payloads             - /     - /  9737     -   2.35 / 1.74  1.35   533.0 / 129.1
#   string_index_random             - /   604 / 35555  0.02   0.04 / 2.59  0.02    10.3 /  11.9
#   string_index_reverse            - /  5256 /  3538  1.49   0.31 / 0.28  1.11    10.1 /  13.2
#   string_index_scan               - /  2667 /  8910  0.30   0.15 / 0.63  0.24     4.3 /   4.1
#   strings_one_character_fill   6896 /  2811 /  4695  0.60   0.27 / 0.44  0.61    65.5 /  36.3
#   task_queue_scheduler            - /  2916 /  3462  0.84   0.24 / 0.29  0.83     4.3 /   3.5
#   text_serialize_parse            - /  2084 /  2633  0.79   0.17 / 0.27  0.63     4.4 /   3.5
#   words_counted                   - /  3869 /  5821  0.66   0.34 / 0.54  0.63     9.6 /   7.1
# (geometric mean of the time ratios 0.48 over the 24 programs, 0.46
# without splay_tree_payloads; of the instruction shares 0.56 over 23.
# string_index_reverse is the one ordinary program above duktape's time.
# splay_tree_payloads runs in a 600 MB heap: it ran out of 400 and ends in
# 500, peaking at four times duktape's memory, as the collector lets the
# population double between collections; it took 19.9 s before the free
# runs and class pages were found by bits.)
# After a dense element block took every slot its heap size class holds
# (a ten-element literal in 256 bytes instead of 512; release, machine
# loaded to 7-9 by builds; user+system seconds of one run, ours / duktape;
# peak RSS in MB):
#   splay_tree_payloads    2.00 / 1.77  1.13   434.0 / 132.0  (was 2.36, 545.9)
#   sort_200k_comparator   0.38 / 0.72  0.53    11.6 /   9.6
#   live_objects_tree      0.49 / 0.79  0.62    22.7 /  19.1
#   grid_life_matrix       0.22 / 0.55  0.40     4.9 /   3.9
# (splay_tree_payloads' user time is duktape's now; what is left is the
# system's time to fault in the pages of a heap that holds twice the live
# population between collections.)
# After a compound assignment to a local took the local's value where its
# reference stood and stored into its slot, a String method on a string
# primitive was answered before the general call's checks, and a text
# known as well-formed UTF-8 stepped to the characters near its mark by its
# lead bytes (release, machine loaded to 2-3; instructions in millions
# under callgrind: main's build / ours / duktape, and our share; user
# seconds as medians of five alternating runs, ours / duktape, and the
# ratio; peak RSS in MB, ours / duktape):
#   string_index_random           603 /   287 / 35555  0.01   0.02 / 2.55  0.01    10.2 /  11.8
#   string_index_reverse         5260 /  2800 /  3538  0.79   0.15 / 0.26  0.58    10.2 /  13.0
#   string_index_scan            2668 /  2183 /  8910  0.25   0.12 / 0.45  0.27     4.2 /   4.2
#   strings_one_character_fill   2813 /  2659 /  4695  0.57   0.21 / 0.36  0.58    67.1 /  36.2
# (the other programs' instructions stay within 0.2 % of main's build but
# text_serialize_parse, 2085 / 1835, and words_counted, 3871 / 3786.)
# After the collector fetched the records of the objects it meets several
# at a time in a pool of a megabyte or more (and an array's element block
# as the array is grayed), its sweep listed a page's dead objects, fetching
# their element blocks and slots, before freeing them, a slot pool found its pages with a free slot by bits, the
# engine heap committed ahead in steps that double while it grows (to 511
# pages, while it uses 32 times the step), found kept pages, free runs and
# handle pages by bits instead of walks, and held what a runtime frees as
# it ends until it lay in long runs, and jsrun gave its heap back whole at
# its end (release, machine loaded to 2-3; user+system seconds as medians
# of nine alternating runs, main's build / ours / duktape, user alone the
# same; peak RSS in MB (KiB / 1024), main / ours / duktape):
#   splay_tree_payloads   1.97 / 1.60 / 1.76   1.67 / 1.42 / 1.70   423.9 / 425.5 / 129.0
# (madvise and mprotect calls 43,779 -> 611; nine runs of the build before
# the sweep fetched the slots: 1.89 / 1.55 / 1.65. The other programs,
# main's build / ours (before the slots' fetch, which moves
# ray_tracer_spheres' instructions by 0.02 %), user+system medians of five
# alternating runs (nine for fluid_solver_64, methods_points and
# string_index_reverse) and peak:)
#   bignum_multiply_40          0.11 / 0.11     4.4 /   4.4
#   closures_made_and_dropped   0.10 / 0.10     7.4 /   7.5
#   cons_symbolic               0.24 / 0.24     4.6 /   4.7
#   constraint_planner          0.17 / 0.17     5.1 /   5.2
#   date_math_builtins          0.22 / 0.22     4.3 /   4.4
#   dynamic_calls_forin         0.36 / 0.36     4.0 /   4.1
#   fluid_grid_128              0.06 / 0.06     4.6 /   4.7
#   fluid_solver_64             1.25 / 1.21     4.8 /   4.8
#   grid_life_matrix            0.23 / 0.23     5.0 /   5.0
#   live_objects_tree           0.45 / 0.45    22.1 /  22.3
#   methods_points              0.31 / 0.31     4.2 /   4.3
#   properties_calls            0.30 / 0.29     4.0 /   4.0
#   ray_tracer_spheres          0.37 / 0.37     4.4 /   4.4
#   recursion_fib27             0.04 / 0.04     4.0 /   4.0
#   regexp_text_work            0.29 / 0.28     5.0 /   5.0
#   sort_200k_comparator        0.36 / 0.36    11.4 /  11.4
#   string_index_random         0.04 / 0.04    10.2 /  10.3
#   string_index_reverse        0.32 / 0.31    10.2 /  10.2
#   string_index_scan           0.16 / 0.16     4.2 /   4.2
#   strings_one_character_fill  0.26 / 0.20    67.1 /  68.7
#   task_queue_scheduler        0.26 / 0.23     4.3 /   4.4
#   text_serialize_parse        0.17 / 0.17     4.4 /   4.5
#   words_counted               0.32 / 0.33     9.6 /   9.6
# (the larger commit steps back up to a thirty-second more pages than are
# used: strings_one_character_fill peaks 1.6 MB higher. methods_points
# runs 0.5 % more instructions under callgrind, in taking slots and in
# the sweep.)
# With both changes above on one build (release, machine loaded to 1-2;
# user+system seconds as medians of five alternating runs, ours / duktape,
# and the ratio), the eight programs written in the manner of the usual
# engine benchmark suite (task scheduler, constraint planner, big-number
# arithmetic, ray tracer, symbolic lists, regular expressions, splay tree,
# fluid solver):
#   task_queue_scheduler   0.24 / 0.28  0.86
#   constraint_planner     0.17 / 0.23  0.74
#   bignum_multiply_40     0.11 / 0.20  0.55
#   ray_tracer_spheres     0.38 / 0.55  0.69
#   cons_symbolic          0.21 / 0.31  0.68
#   regexp_text_work       0.29 / 0.59  0.49
#   splay_tree_payloads    1.52 / 1.67  0.91
#   fluid_solver_64        1.17 / 1.45  0.81
# (geometric mean 0.70. splay_tree_payloads with jsrun closing its shell
# before it ends, freeing every object as duktape's peer does: 1.70 / 1.88,
# 0.90, five alternating runs at load 4-6.)
set -u
build=${1:?usage: script_engines.sh BUILD_DIR [FILE.js ...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
jsrun="$build/tools/jsrun --slices 100000"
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
# The engine heap of a program: 100 MB, or what a "// jsrun --heap N" line
# of the program asks for (a program that keeps more alive).
heap_of() {
  local n
  n=$(sed -n 's|^// jsrun --heap \([0-9]*\).*|\1|p' "$1" | head -1)
  echo "${n:-100}"
}
for f in "${files[@]}"; do
  a=($(measure ours $jsrun --heap "$(heap_of "$f")" "$f"))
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
