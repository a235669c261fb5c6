// Heavy and hostile pages loaded by the whole program on a headless
// 480 x 640 screen, and the cost of waiting for a server that never answers.
//
// BM_SilentServer: a loopback listener takes the connection and never
// answers; over two seconds of the program's clock the load waits, and the
// run reports the engine's service passes ("passes") and the processor time
// the program spent ("cpu_ms"). A loop that asks the socket again and again
// shows up here as thousands of passes.
//
// BM_Heavy/<kind>/<scale>: generated pages at 1x, 10x and 100x of a base
// size; the time to the completely built page must grow linearly with the
// scale (compare the rows of one kind). Kinds: nested <div> elements,
// unclosed <b> elements, a table of 20 columns, CSS rules, one long word and
// createElement calls of a script.
//
// BM_GzipBomb/<scale>: a gzip-coded page that expands to 10 MB, 100 MB and
// 1 GB (spaces after a paragraph; the body made by the page server with
// zlib, about a thousandth of what it expands to), with BM_Heavy's counters
// and the process's peak RSS. Release, three rounds at load 1-6, 11 and 11 (CPU ms /
// longest pass ms at 10 MB, 100 MB, 1 GB):
//   gzip_bomb  178/34 333/46 355/62 | 800/146 845/155 803/137
//              | 448/86 767/115 912/151
// The work stops growing past 100 MB: the load ends where the engine's heap
// is nearly full (heap_low_kb 20 at 100 MB and 1 GB, 6,700 at 10 MB), with
// the page shown (memory_full 0, its text a paragraph); peak RSS stays at
// 113-123 MB however large the bomb.
// heap_low_kb is the engine heap's free memory at its fullest during the
// load; render_kb and document_kb what the render tree's and the document's
// stores held then.
// The layout's slice in the program is the preferences' 1000 ms
// (EditorMaxStayFG/BG; the engine's own, before the shell applies them, is
// 100 ms); the build's is the engine's 100 ms (PageMakerMaxStay -1 keeps
// it). LARK_LAYOUT_SLICE_MS=n sets the layout's to n ms.
// The table grid's slots at 52 bytes instead of 72 (release, main's build
// and this one alternating, two rounds at load 29-33; CPU ms / longest
// pass ms at 1x, 10x, 100x; * the build stopped where the heap ran out):
//   table_20_columns 126/39 967/125* 661/159 | 84/54 875/147* 797/247
//                -> 83/58 759/177 552/184 | 83/61 653/175 706/223
// The grid's record lies outside the engine heap: the 10x and 100x builds
// meet the heap's end as before (render_kb 19-21 MB in both builds), and
// whether the 10x one runs out follows the load.
// Paced formats: after a format pass that took long (more than 25 ms), new
// content waits four times as long as that pass took, in view and before
// the view settles too (the view of a page of empty nested blocks never
// settles while it loads), unless the pass was a walk cut short with
// nothing new since. Each pass of nested_divs walks the whole chain of open
// blocks; under callgrind (a clock some 50 times slower, as on a slow
// handset) it ran after nearly every step of the build. Instructions
// (callgrind, LoadAndCount inclusive, millions; main's build -> this one,
// 10x and 100x, then the ratio; * the build stopped where the heap ran out):
//   nested_divs   main  339 -> 11,125* (32.8)   walks 37 -> 486
//                 this  198 ->  1,925* (9.7)    walks  9 ->  39
//                 (100x: Lay_FormatContent 9,824 -> 626, WalkFlow 6,984 ->
//                 522, the build's own Html_FormatStep 1,096 in both)
//   css_rules     main   71 ->    377* (5.3)    this  73 -> 376* (5.2)
//   long_word     main   98 ->    811 (8.3)     this 138 -> 810 (5.9)
//                 (long_word 10x: its open line formatted 81 M instead of
//                 41 M: the paced formats meet the line's own wait
//                 differently; not yet understood)
// The 100x build meets the heap's end under callgrind with 486 walks or 39
// alike (render store 19.2 MB at its fullest in both): no record is kept
// per pass. Natively it completes with 2.6 MB of the heap left.
// Timed, release, main's build and this one alternating, two rounds at load
// 20-25 (eight callgrind runs beside; CPU ms / longest pass ms at 1x, 10x,
// 100x, then the CPU's growth 10x/1x and 100x/10x; main's first):
//   nested_divs  27/6 110/49 1033/136 (4.0, 9.4) | 13/6 96/50 544/57 (7.2, 5.6)
//             -> 28/11 81/39 498/51 (2.9, 6.1) | 35/6 91/70 437/46 (2.6, 4.8)
// Natively the 100x load formats in about 13 passes, so the pacing changes
// little there: the times move within the noise of this load.
// This round (main's release build at 7c90fada, whose work on these pages
// the held-text changes leave as it was). Instructions (callgrind,
// LoadAndCount inclusive, millions, 10x -> 100x and the ratio; * the build
// or script stopped where the heap ran out, memory_full 1):
//   css_rules          71 -> 376* (5.3)
//   long_word          99 -> 678 (6.9)    not cut: 4.6 MB of the heap left at 100x
//   create_element  5,316* -> 25,759* (4.8)
//   gzip_bomb (100 MB -> 1 GB) 1,071 -> 650 (0.6)
// Timed, one round at load 30-33 (CPU ms / longest pass ms at 1x, 10x,
// 100x; then the growth 10x/1x and 100x/10x):
//   css_rules         15/7 74/33 634/62* (5.0, 8.6)
//   long_word         16/2 78/12 555/96 (4.9, 7.1)
//   create_element   171/28 1211/52* 3884/65* (7.1, 3.2)
//   gzip_bomb (10 MB, 100 MB, 1 GB) 893/211 655/111 853/240, peak RSS
//                     126 MB in all three: the work does not grow with what
//                     the body expands to (memory_full 0, 6-8 MB of the
//                     heap left, the page's text one paragraph)
// css_rules and create_element end where the heap runs out at 100x
// (create_element already at 10x) with the page kept and the window
// answering; long_word grows linearly. A text node built while its line
// was still coming now gets the rest of the line as another run (before,
// the rest was in the document but not in the view), and plain text is
// built as its lines come and waits for a held body asleep.
// Instructions (callgrind, main's release build, Browser::Load inclusive,
// millions; 10x -> 100x and the ratio; * the build stopped where the heap
// ran out). The clock follows the program's processor time, which runs
// some 50 times slower under callgrind: a load takes that many more passes,
// as on a slow handset, and work done once per pass shows up here:
//   nested_divs     246 -> 5,512* (22.4)  the format's walk down the chain
//                   of open blocks (WalkFlow 21 -> 1,426, WalkBack under
//                   Box_PlaceVertically 10 -> 736, FindWork 7 -> 545) runs
//                   on each of ~110 format passes: work per pass grows with
//                   the depth, passes with the page
//   unclosed_b   29,340* -> 1,615*     both cut at the heap's end
//   css_rules        72 -> 376* (5.2)
//   long_word       124 -> 930 (7.5)
//   create_element 5,354* -> 26,169* (4.9)
// A server that holds the rest of a body (BM_SilentServer's kind of wait):
// the parse step now answers "waiting" once its reader has handed on all
// that came, and the program sleeps until the socket or a timer is due.
// This round (release, main's build and this one back to back, two rounds
// at load 24-30, means; CPU ms / longest pass ms at 1x, 10x, 100x, then the
// CPU's growth 10x/1x and 100x/10x; * the build stopped where the heap ran
// out; main's first). At this load a pass's CPU time varies by half or
// more from run to run: read the trends.
//   nested_divs      20/6 66/38 858/77* (3.2, 12.9) -> 19/6 96/42 587/63 (4.9, 6.1)
//   unclosed_b       228/74 1484/336* 992/210* (6.5, 0.7)
//                -> 166/66 930/266* 863/351* (5.6, 0.9)
//   table_20_columns 202/70 871/103* 1002/155* (4.3, 1.2)
//                -> 109/57 829/98* 827/106* (7.6, 1.0)
//   css_rules        26/3 94/39 490/44* (3.5, 5.2) -> 25/6 166/51 541/60* (6.4, 3.3)
//   long_word        23/3 88/7 374/59 (3.8, 4.2) -> 29/2 93/15 509/102 (3.2, 5.4)
//   create_element   162/55 1119/93* 3879/106* (6.9, 3.5)
//                -> 175/34 1181/73* 4118/104* (6.7, 3.5)
// The final format of a large container (16,384 children and more, once
// its lines are final) now goes 8,192 items at a time, gathered, broken
// (its one line on from a kept scan) and placed, and stops when the
// layout's budget is spent, going on in the next slice; the last line
// broken keeps its pieces' tops for placing and runs of one style ask for
// their font once. unclosed_b, three rounds each at load 29-30 (CPU ms /
// longest pass ms; main, this build, this build with 100 ms layout slices):
//   10x  1249/265 1232/284 1092/333 | 1081/242 1453/421 1191/538
//        | 996/102 1372/134 959/172
//   100x 917/271 988/255 955/264 | 1187/217 1123/456 948/355
//        | 848/128 972/92 804/150
// At the program's 1000 ms slice the last format still runs in one pass
// (within the slice); at 100 ms slices it is cut into passes of about
// 100-170 ms (the longest now the build's last step beside the format's
// first piece). Under callgrind the whole 10x load took 22.3 G instructions
// (main 27.4 G): line metrics 1.3 G instead of 2.8 G.
// The round before (release, main's build and this one back to back, two rounds
// at load 23-32, medians; CPU ms / longest pass ms at 1x, 10x, 100x, then
// the CPU's growth 10x/1x and 100x/10x; * the build stopped where the heap
// ran out; main's first, this build's after the arrow). At this load a
// pass's CPU time varies by half from run to run: read the trends.
//   nested_divs      32/11 107/54 773/124 (3.3, 7.2) -> 97/11 90/40 710/91 (0.9, 7.9)
//   unclosed_b      241/150 1280/352* 1275/316* (5.3, 1.0)
//                -> 247/92 1135/415* 831/323* (4.6, 0.7)
//   table_20_columns 140/78 744/136 784/164 (5.3, 1.1)
//                -> 102/40 1013/160* 1347/232* (9.9, 1.3)  (the 10x build meets
//                   the heap's end or not as the load has it, in both builds)
//   css_rules        44/11 86/45 388/76* (2.0, 4.5) -> 52/5 106/54 449/85* (2.0, 4.2)
//   long_word        57/4 55/8 433/54 (1.0, 7.9) -> 33/3 71/11 449/82 (2.1, 6.3)
//   create_element  243/73 1142/163* 3868/124* (4.7, 3.4)
//                -> 137/61 956/106* 4292/99* (7.0, 4.5)
// The sheet of 100,000 rules stops at its first failed allocation (it ran
// the low-memory callbacks for every statement left, about 224,000 times);
// a script's pass no longer builds boxes for a whole slice after the
// script's own (create_element: the longest pass 163 -> 106 ms at 10x); the
// unclosed page's one line, which has no break opportunity, is no longer
// gathered and broken again while it grows (one long pass at the end
// instead of four to six), and that last format runs in the pass after the
// build's last step (which closes the 84,000 elements still open), not in
// the same one. Left: that last format lays out the line of 168,000 items
// at once (220-400 ms at this load); slicing it needs the gathered items
// and their fonts kept between slices.
// A page that ran out of memory now keeps what arrived and was built (k);
// before, the recovery replaced it with an empty one (e). Release, the build
// before these changes first and this one after it in one run at load 19
// (CPU ms / longest pass ms; * the build stopped where the heap ran out):
//   nested_divs        34/13 -> 51/11     77/52 -> 90/47      668/53 -> 656/59
//   unclosed_b        552/202 -> 474/260 1817/618*-> 1696/312* 1402/330*-> 1468/265*
//   table_20_columns  130/57 -> 137/106  1323/210 -> 1442/176* 1600/152e-> 709/111k
//   css_rules          33/15 -> 67/12    122/57 -> 99/39      655/92e -> 556/68k
//   long_word          24/4  -> 36/5     115/17 -> 59/10     1210/78e -> 877/64k
//   create_element    141/85 -> 146/58  1042/173*-> 930/97*  3596/158e -> 3505/121k
// The 20-column table at 10x: at the heap's fullest its render store held
// 21.2 MB (about 13 records, 700 bytes, a cell: element and text records, a
// group with its float-band list and band, block, cell, line container and
// list, flow, text run and text data, a line); groups now make their bands
// with their first float (19.0 MB, 2.8 MB of the heap left, at load 11). At
// load 19 the store still reaches 21 MB and the build is cut at 10x.
// The unclosed page is one line that nothing ends: its open last line was
// gathered and broken again whole on every slice, and the spans of a line
// that ends thousands of elements searched the line for each end. A long
// open line now waits until as much again has come after it, and the ends
// are found by element (release, main and this build back to back, two
// rounds at load 10-17; CPU ms / longest pass ms, main in brackets; * the
// build stopped where the heap ran out, e the page given up for an empty one):
//   unclosed_b  104/61, 81/54 [210/140, 193/106]   865/249*, 599/229* [2106/526*, 829/208*]
//               856/252*, 569/122* [827/177*, 745/171*]
//   table_20_columns 154/91, 45/39 [86/71, 62/54]  654/103, 748/146 [909/155, 444/64]
//               849/71e, 851/84e [1137/170e, 1459/282e]
// Left: at 10x and 100x the last pass commits the one line of 168,000 items
// (gathered, broken and placed at once, with the build's last step).
// Earlier (release, one run at load 15-18 beside the build before those
// changes, whose figures follow in brackets; CPU ms, longest pass after the
// slash; * the build stopped where the heap ran out; e the page was given up
// for an empty one, text_kb 0):
//   nested_divs       25/8   [60/13]     138/89  [160/64]   844/83* [676/75]
//   unclosed_b       244/122 [348/226]  1692/330*[1758/236*] 1529/253*[1865/293*]
//   table_20_columns 144/51  [139/74]   1087/160*[1387/162*] 804/129*[1074/113*]
//   css_rules         30/9   [56/9]       76/37  [222/52]   723/32e [7258/244]
//   long_word         37/4   [27/11]      81/9   [238/94]  1087/103e[4770/236]
//   create_element   158/65  [192/77]    922/75* [943/93*] 5325/73e [4010/73]
// The long word: its paint converted and drew the whole word (now the part
// the clip shows), line breaking stepped through it a byte at a time, the
// reader held the whole word until it ended and scanned it again for every
// piece (now 64 KB pieces go to the builder); at 40x the last pass fell from
// 240 to 30 ms. At 100x the body and the document's text do not both fit
// the 25 MB heap: the body's growth fails and the page is given up, as
// before. The sheet of 100,000 rules: its sharing tables grow with it.
// Earlier (release, load ~15; CPU ms at 1x / 10x / 100x, longest pass in
// brackets):
//   nested_divs       26 (7)    54 (38)    553 (61)
//   unclosed_b       152 (80) 1125 (251)* 1119 (302)*  (2x 592, 5x 1099*)
//   table_20_columns 141 (127) 866 (192)  1338 (267)
//   css_rules         19 (5)   257 (85)   6748 (211)   alone: 4129 ms
//   long_word         29 (8)   145 (41)   3957 (209)   a body grown by the
//                                                      chunk: never complete
//   create_element   116 (51)  663 (122)* 3724 (101)
// Before (the same kinds):
//   nested_divs       37 (15)   160 (128)   783 (226)
//   unclosed_b       375 (208)  not complete in 60 s
//   table_20_columns 158 (127)  726 (139)  1105 (219)
//   css_rules         20 (8)    311 (282) 10017 (9424)  the sheet's rules
//                                                      are read in one pass
//   long_word         36 (13)   169 (45)   not complete in 60 s
//   create_element   154 (74)  1659 (194)  4813 (63)
// Earlier (release, a loaded machine: compare the CPU column, the
// program's own thread; wall times there were 5-10 times longer):
//   kind              1x CPU    10x CPU   100x CPU
//   nested_divs        35 ms     108 ms    1223 ms  (the build stops where
//                                                    the engine's memory is
//                                                    full, near 70,000 levels)
//   unclosed_b        735 ms    1393 ms             (2x: 1235 ms; the engine's
//                                                    memory is full near 52,000
//                                                    elements and the page is
//                                                    given up for an empty one;
//                                                    5x: over 100 s, see below)
//   table_20_columns  131 ms    1335 ms     851 ms  (2x 238 ms, 5x 824 ms;
//                                                    100x meets the memory limit)
//   css_rules          54 ms     542 ms    6212 ms
//   long_word          21 ms     179 ms
//   create_element    236 ms    1850 ms
// The table's cells are measured once each while it grows (a per-cell
// measure kept between entries); before, its record (one block of the
// engine's heap, made anew on every entry) no longer fitted near 1,100 rows
// and the measure failed on every slice for ever (10x never completed).
// The unclosed elements were worse than linear (5x: a third of the time in
// Box_FindSelfOrAncestorLinkedToBlock, whose kept answers did not last
// between the build's steps, a quarter in gathering and breaking the open
// line again from its first item every slice). The answers are now kept per
// record; the open line is still gathered again every slice (keeping its
// items between slices needs fonts that outlive the slice). With both kept
// it measured 1x 374 ms, 2x 912 ms CPU on a loaded machine. 5x and 10x do not
// complete: near 45,000 elements the build stops at the heap's reserve
// (the page shows what was built), but closing the elements and laying out
// the last lines run out of the heap, and the failed format is tried again
// on every slice.
// Before: nested_divs 58 ms and 1637 ms (28x), at 100x the build stalled
// (the engine waited for the rest of a build that had failed, for ever);
// unclosed_b at 1x 3223 ms, later 1673 ms, at 10x over 60 s (line metrics
// and element ids searched linearly per item).
// unclosed_b with the line format's ids and metrics in open-addressed
// tables and no metrics kept per piece (release, main's build and this one
// alternating, three rounds at load 20-30; CPU ms at 1x, 10x, 100x, main's
// first; * the build stopped where the heap ran out, both at the same text):
//   round 1 (wall ms) 208 1351* 1124* -> 155 993* 716*
//   round 2           204  778*  782* -> 132 678* 735*
//   round 3           141 1091*  826* -> 222 893* 963*
// At this load the rounds disagree by more than the change: the steady
// figures are the program's (heaptrack, browsers_bench.cc: the C++ heap's
// peak 13.3 -> 10.6 MB on 20,000 elements, a third of the allocations).
// table_20_columns with a cell given the edges of the cell above it in its
// column when both have the same computed declarations and position codes
// (release, main's build and this one alternating, two rounds at load
// 27-28; CPU ms / longest pass ms at 1x, 10x, 100x, main's first; no build
// ran out of the heap, heap_low_kb 56-632 at 10x and 100x in both):
//   round 1  70/55 508/155 668/166 -> 72/42 464/150 893/262
//   round 2  69/60 604/157 944/239 -> 96/54 801/297 904/195
// The rounds disagree by more than the change at this load; the steady
// figure is the measure's instruction count (browsers_bench.cc: a cell's
// edges about 5,500 -> 1,250 instructions).
// unclosed_b with the line format's lists in less memory and the kept
// block answers in one table (release, main's build and this one
// alternating, two rounds at load about 28; CPU ms at 1x, 10x, 100x, main's
// first; * the build stopped where the heap ran out):
//   round 1  162  600*  747* -> 265  899*  673*
//   round 2  147  884*  862* -> 119  516*  555*
// The engine heap is as before (render_kb 3,688 at 1x; the 10x and 100x
// builds stop near the same text, 58.6-58.7 KB in either, the store at
// 19.6 MB): the memory saved is the C++ heap's, while the lines are
// formatted. Letting more of the page build needs fewer render records an
// element.
// unclosed_b with 32-byte line items and no fragment list (release, main's
// build and this one alternating, three rounds at load 9-10, 10 and 28;
// CPU ms at 1x, 10x, 100x, main's first; * the build stopped where the
// heap ran out):
//   round 1  184  665*  609* ->  92  978*  889*
//   round 2   83  839*  584* ->  78  847*  590*
//   round 3  115  650*  610* -> 128  579*  441*
// The engine heap is as before in both (render_kb 3,688 at 1x; at 10x and
// 100x the store at 19.6 MB, the text 58.6-58.7 KB when the heap ends the
// build): this change is the C++ heap's (browsers_bench.cc), and the rounds
// disagree by more than it at this load.
// unclosed_b with inline elements' rectangles readable from their content
// (nothing shown differently yet; release, main's build and this one
// alternating, two rounds at load 31-33; CPU ms at 1x, 10x, 100x, main's
// first; * the build stopped where the heap ran out):
//   round 1  236  1936*  707* -> 128  1385*  1009*
//   round 2  376  1250* 1040* -> 302   631*  1505*
// render_kb 3,688 at 1x in both, the 10x and 100x stores at 19.4-19.5 MB
// (text 58.4-58.6 KB): the same records, and the rounds disagree by more
// than any change at this load.
// The trial of browsers_bench.cc's note (plain inline elements without
// start and end boxes; not kept), unclosed_b beside main's build at load
// 36-37, CPU ms at 1x, 10x, 100x, main's first:
//   185  756*  1213* -> 117  669  747
// render_kb at 1x 3,688 -> 2,276 (two of an element's seven records, 112
// of its 344 bytes, and its spans), at 10x and 100x 15.5 MB with the heap
// not full and 66.7 KB of text (main: the heap full at 58.7 KB). Left
// before it can be kept: a restyle that gives such an element an edge, a
// background, a border or a relative offset must make its boxes; removal
// and the text selection's element edges checked without them; the
// box-tree dumps of the style layout tests show the boxes gone. (A DOM
// insertion before or into such an element finds its place from its
// content now: DomChanges.EditedPagesShowTheirFinalForm and
// RandomEditSequences failed with the trial before, and pass with it.)
// Plain inline elements built without start and end boxes, kept (the
// restyle that gives one an edge or a background gives it its boxes;
// removal, selection edges, link text, fragment targets and the format
// queries answer from its content): unclosed_b beside main's build, two
// rounds at load 27-31, complete ms at 1x, 10x, 100x, main's first (* the
// build stopped where the heap ran out):
//   round 1  329  929*  969* ->  89  528  923
//   round 2  146  697* 1201* -> 129  777  654
// render_kb at 1x 3,688 -> 2,276; at 10x and 100x main fills the heap
// (19.4 MB of render store, 58.7 KB of text), this build goes on to
// 66.6-70.7 KB of text with 15.5-16.5 MB of store (at 100x 44 KB of the
// heap left). Instructions at 1x (callgrind, one run each): LoadAndCount
// 276.0 M -> 212.8 M, Lay_FormatContent 127.2 M -> 72.4 M (a third of
// the line items gone), Html_Pass3ElementStart 72.9 M -> 69.4 M.
// Paced formats and long_word, again (release, callgrind, LoadAndCount
// inclusive, at load 24-29): the 10x load that measured 138 M instructions
// on the pacing branch (its open line formatted 81 M) measures 97.9 M on
// main at 21160e91 and 98.1 M on this build, the line format
// (Lay_FormatInlineContainer) 40.6 M in both, as before pacing; with a clock
// 2.4 times slower (cache and branch simulation on) 97.9 M again. The
// repeated format no longer happens on main (which change since the pacing
// branch ended it was not bisected), and nested_divs keeps its gain (197 M
// at 10x, before pacing 339).
// Final round of this build (feeds and decks held by their server sleep;
// the HTML kinds' work is main's), one run each under callgrind, millions,
// 10x -> 100x and the ratio; * the build or script stopped where the
// engine's heap ran out (memory_full 1), the page kept and the window
// answering; - not run (too long under callgrind at this load):
//   nested_divs        197 -> 1,888* (9.6)
//   unclosed_b           -  -> 1,392*       (29,340* at 10x on an earlier main)
//   table_20_columns 1,540* -> 1,385* (0.9)
//   css_rules           73 ->   373* (5.1)
//   long_word           98 ->   812 (8.3)   3.2 MB of the heap left at 100x
//   create_element   4,238* ->     -       (25,759* last session)
//   gzip_bomb (100 MB -> 1 GB) 1,071 -> 650 (0.6)
// table_20_columns with table parts alike taking the computed declarations
// of an earlier part (release, main's build and this one alternating, two
// rounds at load 22-24; CPU ms / longest pass ms at 1x, 10x, 100x, main's
// first; [n] the text in KB built where the engine heap ran out, * the
// load ended with the heap full):
//   round 1  74/43 799/177 [157] 718/150 [172]* -> 88/49 685/187 [140] 542/191 [157]
//   round 2  102/62 814/205 [156] 670/182 [148] -> 127/46 527/111 [173]* 632/78 [240]*
// The 10x and 100x builds stop where the heap runs out, at a text that
// follows the passes' timing, so these rows do not compare the change; the
// render store per cell is as before (render_kb 2,468 at 1x in both). The
// steady figure (callgrind, 1x, both builds): the build's element starts
// 85.5 M -> 56.3 M instructions. (When merged, this gave way to the
// build step's sharing of computations, which covers table parts too.)
// table_20_columns with 44-byte grid slots (release, main's build and this
// one alternating, two rounds at load 45-46; CPU ms at 1x, 10x, 100x,
// main's first; [n] the text in KB built when the load ended):
//   round 1   96 367 [155] 504 [155] -> 115 563 [156] 372 [155]
//   round 2   98 536 [156] 775 [140] -> 93 621 [139] 597 [157]
// The grid's record lies outside the engine heap: both builds stop at the
// same place (render_kb 19-21 MB, heap_low_kb 64-2,728), and at this load
// the rounds disagree by more than the change. The record is 8 bytes a
// slot smaller (160 bytes a row of this page). Instructions of a 1x load
// (callgrind, main's build against this branch with the table code's one
// reader of a cell's group, before the smaller slots): 5,289 M -> 5,292 M,
// the passes, cut by time, differing.
// table_20_columns again, the program unchanged (release, main's build
// and this one alternating, two rounds at load 26-27; CPU ms at 1x, 10x,
// 100x, main's first): round 1  110 454 288 -> 37 471 500; round 2  47 398
// 419 -> 56 335 310. Both stop at the same place from 10x on (render_kb
// 20,968-21,000, heap_low_kb 64-612, text_kb 155): at 1x the render store
// holds 2,468 KB for 4,000 one-line cells (about 630 bytes a cell; the
// table3000 breakdown by kind is in render_records_bench), so the engine
// heap's 25 MB ends the larger pages near 34,000 cells.
// Stop tapped 200 ms after the load starts, at the sizes (this
// round's final build; the never-frozen tests now do this for every kind).
// Instructions (callgrind, LoadAndCount inclusive, millions, 10x -> 100x and
// the ratio; * the build or script stopped where the engine's heap ran out,
// memory_full 1), one run each at load 12-32:
//   nested_divs        159 ->  1,617* (10.2)
//   unclosed_b       7,096* -> 1,378* (0.2)   both cut at the heap's end
//   table_20_columns 1,013* ->   948* (0.9)   both cut at the heap's end
//   css_rules           72 ->   374* (5.2)
//   long_word           99 ->   681 (6.9)    4.5 MB of the heap left at 100x
//   create_element   4,046* -> 24,521* (6.1)
// BM_SelectIndex (release, access_us: the script's time per access of
// selectedIndex or value, at 1x, 10x, 100x; load 12-32): each option's
// place was counted from the list's first for every option the access
// walked (reading an option's state, pushing it to the list shown, and the
// list's change baseline after every set), so one access grew with the
// square of the options and the script with the cube:
//   before  40 / 2,078 / not run (estimated hours)
//   after   5-10 / 64-144 / 1,042   (one access linear in the options;
//           the script, an access per option, 1x -> 10x -> 100x)
// BM_FocusOrder (release, build_us at 1x, 10x, 100x, load about 30):
//   15 / 232 / 6,414: the 100x build (20,000 items) meets the caches
//   (the records of both orders and the whole render tree walked); its
//   instructions grow linearly (callgrind, Page_BuildFocusOrders, per
//   build): 126 K / 1.28 M (10.2) / 13.8 M (10.8).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "base/cell_pool.h"
#include "base/mem.h"
#include "bench/program_browser.h"
#include "engine/focus_order.h"
#include "engine/instance.h"
#include "engine/page_elements.h"
#include "engine/viewport.h"
#include "markup/dom_tree.h"
#include "shell/tests/heavy_pages.h"

namespace {

double ThreadCpuMs() {
  timespec now = {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

double CpuMs() {
  rusage use = {};
  getrusage(RUSAGE_SELF, &use);
  return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000.0 +
         (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1000.0;
}

int64_t g_passes = 0;
PumpPostHook g_previous = nullptr;
int32_t CountPass(EventPump* pump) {
  ++g_passes;
  return g_previous ? g_previous(pump) : ENG_IDLE;
}

void BM_SilentServer(benchmark::State& state) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in in = {};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof in;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 ||
      listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&in), &size)) {
    state.SkipWithError("no loopback listener");
    if (listener >= 0) close(listener);
    return;
  }
  bench_program::Browser browser;
  if (!browser.ok()) {
    state.SkipWithError("the program did not start");
    close(listener);
    return;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(in.sin_port)) + "/";
  Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str()));
  pollfd entry = {listener, POLLIN, 0};
  for (int i = 0; i < 1000 && poll(&entry, 1, 0) == 0; ++i) Drv_Advance(10);
  Drv_Advance(100);  // the request goes out
  g_previous = Eng_PumpSetPostHook(&GetBrowserCore()->m_pump, CountPass);
  double cpu = 0;
  int64_t passes = 0;
  for (auto _ : state) {
    g_passes = 0;
    const double before = CpuMs();
    for (int i = 0; i < 200; ++i) Drv_Advance(10);
    cpu += CpuMs() - before;
    passes += g_passes;
  }
  Eng_PumpSetPostHook(&GetBrowserCore()->m_pump, g_previous);
  close(listener);
  state.counters["passes"] = double(passes) / double(state.iterations());
  state.counters["cpu_ms"] = cpu / double(state.iterations());
}
BENCHMARK(BM_SilentServer)->Unit(benchmark::kMillisecond)->Iterations(3);

// The longest engine pass of a load (processor time, so that it does not
// count the time the thread waited for the machine): the window answers
// only between passes. The program's clock follows its work meanwhile, as
// a device's would, so that a pass sees its time budget run out.
// With LARK_PASS_LOG=ms in the environment, every pass of that many CPU ms
// or more is written to stderr with its CLOCK_MONOTONIC start and end in
// seconds, to be found in a profile (perf record -k CLOCK_MONOTONIC, then
// perf script --time start,end).
double g_pass_start = 0, g_longest_pass = 0, g_pass_wall_start = 0;
double MonotonicMs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}
PumpPreHook g_previous_pre = nullptr;
int32_t PassBegins(EventPump* pump) {
  const int32_t pre = g_previous_pre ? g_previous_pre(pump) : 0;
  if (pre == 0) {
    g_pass_start = ThreadCpuMs();
    g_pass_wall_start = MonotonicMs();
  }
  return pre;
}
// The heap at its fullest during a load: its free kilobytes, and what the
// render tree's store and the document's store held then.
struct HeapPeak {
  int32_t free_kb = INT32_MAX, render_kb = 0, document_kb = 0;
} g_peak;
void NoteHeap() {
  int32_t free_pages = 0;
  Mem_GetFreePageCount(&free_pages);
  int32_t page = 0;
  Mem_GetPageSize(&page);
  const int32_t free_kb = int32_t(int64_t(free_pages) * page / 1024);
  if (free_kb >= g_peak.free_kb) return;
  g_peak.free_kb = free_kb;
  FrameRecord* f = Shell_GetMainFrame()->GetActiveView()->root;
  g_peak.render_kb = f->viewport.tree.store.pool.store.page_count * COLL_PAGE_SIZE / 1024;
  DomTree* dom = Html_FrameDocumentTree(f);
  g_peak.document_kb = dom ? dom->store.pool.store.page_count * COLL_PAGE_SIZE / 1024 : 0;
}
int32_t PassEnds(EventPump* pump) {
  NoteHeap();
  const double pass = ThreadCpuMs() - g_pass_start;
  static const char* const log = getenv("LARK_PASS_LOG");
  if (log && pass >= atof(log)) {
    fprintf(stderr, "pass %.3f-%.3f: %.1f ms\n", g_pass_wall_start / 1000, MonotonicMs() / 1000,
            pass);
  }
  g_longest_pass = std::max(g_longest_pass, pass);
  return g_previous ? g_previous(pump) : ENG_IDLE;
}

// Base sizes (1x); the pages are the 100x ones.
constexpr int64_t kBase[heavy::kKinds] = {1000, 10000, 200, 1000, 100000, 10000};

// Loads `url` once with the passes timed and reports the counters every
// kind shares.
void LoadAndCount(benchmark::State& state, bench_program::Browser& browser,
                  const std::string& url) {
  double first = 0, complete = 0;
  EventPump* pump = &GetBrowserCore()->m_pump;
  g_longest_pass = 0;
  g_peak = {};
  g_previous_pre = Eng_PumpSetPreHook(pump, PassBegins);
  g_previous = Eng_PumpSetPostHook(pump, PassEnds);
  Drv_SetClockFollowsWork(true);
  for (auto _ : state) {
    bool memory_full = false;
    if (!browser.Load(url, &first, &complete, &memory_full)) {
      state.SkipWithError("the page did not complete within 60 s");
      break;
    }
    state.counters["first_paint_ms"] = first;
    state.counters["complete_ms"] = complete;
    state.counters["longest_pass_ms"] = g_longest_pass;
    // 1: the build stopped where the engine's heap ran out (the page shows
    // what was built).
    state.counters["memory_full"] = memory_full ? 1 : 0;
    // The bytes of text the shown document holds: 0 when the page was given
    // up for an empty one (memory ran out outside the build).
    DomTree* dom = Html_FrameDocumentTree(Shell_GetMainFrame()->GetActiveView()->root);
    state.counters["text_kb"] = dom ? dom->textEnd / 1024.0 : 0;
    state.counters["heap_low_kb"] = g_peak.free_kb;
    state.counters["render_kb"] = g_peak.render_kb;
    state.counters["document_kb"] = g_peak.document_kb;
  }
  Drv_SetClockFollowsWork(false);
  Eng_PumpSetPreHook(pump, g_previous_pre);
  Eng_PumpSetPostHook(pump, g_previous);
}

void BM_Heavy(benchmark::State& state) {
  const auto kind = heavy::Kind(state.range(0));
  const int64_t scale = state.range(1);
  const std::string name = std::string(heavy::KindName(kind)) + "_" + std::to_string(scale) + ".html";
  bench_program::Site site([&](const std::string& folder) {
    std::ofstream(folder + "/" + name) << heavy::Page(kind, kBase[kind] * scale);
  });
  if (!site.ok) {
    state.SkipWithError("python3 http.server did not start");
    return;
  }
  bench_program::Browser browser;
  if (!browser.ok()) {
    state.SkipWithError("the program did not start");
    return;
  }
  // LARK_LAYOUT_SLICE_MS=n gives layout slices of n ms instead of the
  // preferences' (1000 ms; the engine's own is 100 ms).
  if (const char* slice = getenv("LARK_LAYOUT_SLICE_MS")) {
    Lay_SetSliceBudgets(Page_LayoutSettings(), atoi(slice), atoi(slice));
  }
  LoadAndCount(state, browser, site.Url("/" + name));
  state.SetLabel(heavy::KindName(kind));
}
BENCHMARK(BM_Heavy)
    ->ArgsProduct({{heavy::kNestedDivs, heavy::kUnclosedBold, heavy::kTable, heavy::kCssRules,
                    heavy::kLongWord, heavy::kCreateElement},
                   {1, 10, 100}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// Unclosed elements fill the render tree's store near 52,000 elements (10x
// stops there): 2x and 5x show the growth below that.
BENCHMARK(BM_Heavy)
    ->Args({heavy::kUnclosedBold, 2})
    ->Args({heavy::kUnclosedBold, 5})
    ->Args({heavy::kTable, 2})
    ->Args({heavy::kTable, 5})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// BM_GzipBomb/<scale>: a body of about 10 KB per 10 MB it expands to, at
// 10 MB, 100 MB and 1 GB; the same counters as BM_Heavy. The program's work
// must grow no worse than linearly with what the body expands to, or stop
// at a bound of its own.
void BM_GzipBomb(benchmark::State& state) {
  const int64_t scale = state.range(0);
  bench_program::Site site([&](const std::string& folder) {
    std::ofstream(folder + "/gzip_server.py") << heavy::kGzipBombServer;
  });
  sslpeer::Server server;
  if (!site.ok || !server.Start({"python3", site.folder + "/gzip_server.py", "{port}",
                                 std::to_string(10 * scale)})) {
    state.SkipWithError("the gzip server did not start");
    return;
  }
  bench_program::Browser browser;
  if (!browser.ok()) {
    state.SkipWithError("the program did not start");
    return;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/bomb.html";
  LoadAndCount(state, browser, url);
  rusage use = {};
  getrusage(RUSAGE_SELF, &use);
  state.counters["peak_rss_mb"] = use.ru_maxrss / 1024.0;
  server.Stop();
  state.SetLabel("gzip_bomb");
}
BENCHMARK(BM_GzipBomb)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

// BM_FocusOrder/<scale>: a page of 200 x scale focus items (links, every
// tenth a check box) in lines of four; once it is loaded, both focus orders
// (position and document order) are built again and again: "build_us" the
// processor time of one build, which must grow linearly with the items.
void BM_FocusOrder(benchmark::State& state) {
  const int64_t items = 200 * state.range(0);
  const std::string name = "focus_" + std::to_string(items) + ".html";
  bench_program::Site site([&](const std::string& folder) {
    std::string page = "<!DOCTYPE html><html><head><title>Focus</title></head><body>";
    for (int64_t i = 0; i < items; ++i) {
      page += i % 10 == 9 ? "<input type=checkbox name=c" + std::to_string(i) + ">"
                          : "<a href=#a" + std::to_string(i) + ">" + std::to_string(i) + "</a>";
      page += i % 4 == 3 ? "<br>\n" : " ";
    }
    std::ofstream(folder + "/" + name) << page << "</body></html>\n";
  });
  bench_program::Browser browser;
  if (!site.ok || !browser.ok()) {
    state.SkipWithError("the server or the program did not start");
    return;
  }
  double first = 0, complete = 0;
  bool memory_full = false;
  if (!browser.Load(site.Url("/" + name), &first, &complete, &memory_full) || memory_full) {
    state.SkipWithError("the page did not load whole");
    return;
  }
  FrameRecord* f = Shell_GetMainFrame()->GetActiveView()->root;
  EngineInstance* engine = f->frame_class->engine;
  const intptr_t setting = engine->applied[ENG_SET_FOCUS_BITS];
  engine->applied[ENG_SET_FOCUS_BITS] = TAB_ORDER_BOTH;
  double cpu = 0;
  int64_t builds = 0;
  for (auto _ : state) {
    const double before = ThreadCpuMs();
    for (int i = 0; i < 10; ++i) Page_BuildFocusOrders(&f->page);
    cpu += ThreadCpuMs() - before;
    builds += 10;
  }
  engine->applied[ENG_SET_FOCUS_BITS] = setting;
  int64_t ordered = 0;
  for (CellRef r = f->page.elements.order_ends[0]; r != 0;
       r = Page_ElementAt(&f->page, r)->order[PEL_PRIMARY_NEXT])
    ++ordered;
  state.counters["items"] = double(ordered);
  state.counters["build_us"] = cpu * 1000 / double(builds);
}
BENCHMARK(BM_FocusOrder)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

// BM_SelectIndex/<scale>: a list of 50 x scale options and a script that,
// for every index, sets the list's selectedIndex and reads it back, then
// sets its value to that option's and reads it back. "access_us" is the
// script's time (the program's clock, which follows its work; written at
// the document's end) per access:
// one access must cost no more than a walk of the options (linear growth
// with the scale); "wrong" counts the answers that were not the index or
// value just set.
void BM_SelectIndex(benchmark::State& state) {
  const int64_t options = 50 * state.range(0);
  const std::string name = "select_" + std::to_string(options) + ".html";
  bench_program::Site site([&](const std::string& folder) {
    std::string page = "<!DOCTYPE html><html><head><title>Select</title></head><body><select id=s>";
    for (int64_t i = 0; i < options; ++i)
      page += "<option value=v" + std::to_string(i) + ">" + std::to_string(i) + "\n";
    page += "</select><script>var s = document.getElementById('s'), n = " +
            std::to_string(options) +
            ", wrong = 0, t0 = new Date().getTime();\n"
            "for (var i = 0; i < n; i++) {\n"
            "  s.selectedIndex = i; if (s.selectedIndex != i) wrong++;\n"
            "  s.value = 'v' + i; if (s.value != 'v' + i) wrong++;\n"
            "}\n"
            "document.body.appendChild(document.createTextNode("\
            "'=' + (new Date().getTime() - t0) + ' ' + wrong));</script></body></html>\n";
    std::ofstream(folder + "/" + name) << page;
  });
  bench_program::Browser browser;
  if (!site.ok || !browser.ok()) {
    state.SkipWithError("the server or the program did not start");
    return;
  }
  LoadAndCount(state, browser, site.Url("/" + name));
  // The script's figures, the document's last text.
  double script_ms = -1, wrong = -1;
  if (DomTree* dom = Html_FrameDocumentTree(Shell_GetMainFrame()->GetActiveView()->root)) {
    const std::string text(Doc_TextBase(dom), size_t(dom->textEnd));
    const size_t at = text.rfind('=');
    if (at != std::string::npos) sscanf(text.c_str() + at + 1, "%lf %lf", &script_ms, &wrong);
  }
  state.counters["script_ms"] = script_ms;
  state.counters["access_us"] = script_ms * 1000 / double(4 * options);
  state.counters["wrong"] = wrong;
}
BENCHMARK(BM_SelectIndex)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
