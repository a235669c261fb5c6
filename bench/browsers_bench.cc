// Larkspan33 beside dillo and links2 -g on the same pages in one run: each
// browser is started as its own process on one page served from a loopback
// server, and watched through /proc until it goes idle (its CPU time grows
// by less than one clock tick over half a second). Reported per browser and
// page: the CPU seconds until idle (the benchmark's time), the resident set
// at idle and its peak. On blank.html that is the cost of a start: start to
// start page painted.
//
// Larkspan33 runs headless on a fresh device root (the install step's glyph
// caches copied in); dillo and links2 -g run on an Xvfb display of the same
// size. A browser that is not installed is left out (apt-get install dillo
// links2 xvfb). The pages come from tools/make_bench_pages.py.
//
// Only the browser's own process is counted: helpers it starts (dillo's
// dpid) and the page server are not.
//
// LARKSPAN_BASELINE names another Larkspan33 (an earlier build): it runs as
// "larkspan-base" on the same pages, so a change is measured before and after
// in one run on one machine load.
//
// unclosed20k.html with a large container's last format going a piece at a
// time (load 29-30, median of 3, CPU s / peak MB; larkspan, larkspan-base =
// main's build, dillo, links2 -g): 0.72/33.2, 0.62/35.3, 0.08/7.1 (dillo
// went idle before the page came in two of three runs; 1.03/17.2 at a low
// load), 0.28/26.7. CPU swings widely at this load (larkspan's mean 0.59 s,
// stddev 0.23; larkspan-base's 0.62, 0.13); the peak fell by 2 MB (stddev
// 0.2-0.3 MB). Still above links2 -g: the render store holds about 370
// bytes an element (element, style mark, start and end boxes, run and
// fragment) and the format's item lists about 200 bytes an item while it
// runs (heaptrack).
// The line format of the unclosed chain without a heap node per element
// (ids and metrics in open-addressed tables) and without the metrics of
// every piece of the long line (its height and tops taken in one look at
// each piece), the id table dropped before the lines are broken: heaptrack
// peak of the C++ heap 13.3 MB -> 10.6 MB, allocation calls 147,263 ->
// 45,892. Two runs at load about 20 (median of 3, CPU s / peak MB;
// larkspan, larkspan-base = main's build, dillo, links2 -g): 0.39/30.1,
// 0.51/32.5, 1.42/16.4, 0.35/26.6 and 0.41/29.8, 0.44/32.2, 1.31/16.7,
// 0.28/26.6; at load 33 0.29/30.2, 0.29/32.4, 1.26/17.4, 0.21/26.6. Still
// above links2 -g: the render store's records (about 7.4 MB for the 20,000
// elements: element, text record, style mark, start, end, run, fragment)
// and the 20,000 span records of the line the ends stand on; much of the
// CPU is the first touch of those pages (memset under Coll_CellNewZeroed
// is 15 % of a load's samples) and of the format's item lists.
// The next round merged (fewer passes while a page loads, font answers kept,
// the memory monitor at rest when idle; load about 7, median of 3, CPU s /
// peak MB; larkspan, larkspan-base = main before it, dillo, links2 -g):
// blank 0.08/13.2, 0.10/13.6, 0.11/9.9, 0.29/21.5; article 0.12/15.1,
// 0.22/15.0, 0.12/12.3, 0.26/22.3; table3000 0.28/29.1, 0.34/29.6,
// 0.33/27.1, 0.50/38.2; unclosed20k 0.34/32.4, 0.25/32.3, 1.33/16.7,
// 0.16/26.7; doc-socat 0.17/19.0, 0.19/18.7, 0.17/17.6, 0.21/24.0;
// doc-python-policy 0.12/16.2, 0.13/16.0, 0.13/13.7, 0.29/22.2; doc-nettle
// 0.32/26.2, 0.33/26.0, 0.37/24.5, 0.38/28.8; doc-manual 0.21/16.7,
// 0.16/16.6, 0.15/14.1, 0.28/22.5.
//
// All of this round's changes merged (load about 3-4, median of 3, CPU s /
// peak MB; larkspan, larkspan-base = the build before, dillo, links2 -g):
// blank 0.04/13.6, 0.06/16.1, 0.04/9.9, 0.13/21.4; article 0.07/14.9,
// 0.05/17.3, 0.05/12.2, 0.11/22.1; table3000 0.35/29.7, 0.54/33.0,
// 0.32/27.0, 0.57/38.1; unclosed20k 0.36/32.3, 0.30/34.9, 1.03/17.2,
// 0.20/26.8; doc-socat 0.15/18.9, 0.17/20.9, 0.16/17.7, 0.17/24.1;
// doc-python-policy 0.11/16.1, 0.11/18.1, 0.11/13.6, 0.10/22.2; doc-nettle
// 0.21/26.0, 0.21/27.9, 0.15/24.6, 0.12/28.9; doc-manual 0.06/16.7,
// 0.06/18.3, 0.05/14.0, 0.08/22.3. The runs of each lane follow.
//
// The start (blank row, load about 24, median of 3, CPU s / peak MB;
// larkspan-base = the main build of 21:43): larkspan 0.16 / 13.3,
// larkspan-base 0.14 / 16.3, dillo 0.14 / 9.9, links2 -g 0.24 / 21.3; CPU
// times at this load are within a few ticks of each other. Instructions
// from start to the idle start page (callgrind): 85.5 M the main build,
// 58.0 M before these changes, 21.9 M after. The font configuration's
// answers (the families, their metrics and the faces matched) are kept in
// the device root with the state of the files they were read from, so a
// start reads no configuration (24.5 M) and opens no face to list the
// families (3.8 M); the install step also asks for the dialog font, so the
// first start finds its answer kept. A start without the file costs 0.4 M
// more than before. Idle at the start page and after a load: no thread
// wakes over 10 s (the memory monitor samples only while the pump asks).
//
// Figures (a loaded machine, load average about 35 on 8 cores; CPU s / peak
// MB, medians of 3; larkspan, larkspan-base, dillo, links2 -g): blank
// 0.14/16.3, 0.15/16.5, 0.12/9.9, 0.25/21.4; article 0.14/17.2, 0.20/17.6,
// 0.17/12.3, 0.26/22.2; doc-socat 0.25/21.0, 0.30/21.0, 0.26/17.3, 0.30/24.0;
// doc-python-policy 0.19/18.0, 0.17/18.1, 0.24/13.6, 0.26/22.2; doc-nettle
// 0.63/28.1, 0.50/28.5, 0.41/24.4, 0.36/29.0; doc-manual 0.19/18.4,
// 0.17/18.6, 0.22/13.9, 0.30/22.4. CPU times swing by a third from run to run at
// this load; instruction counts (callgrind, both builds side by side) are
// the steadier figure: after each pass the page measures again only the link
// records from where the walks began (doc-socat 2.0 M to 0.49 M instructions
// a pass, doc-nettle 2.4 M to 1.7 M, the rest its growing index table), and
// elements without attributes skip the handler lookups (doc-nettle 41 M to
// 23 M). Under callgrind the passes are cut by time, so their number (and
// the total) follows the load.
//
// table3000.html (release, median of 3, CPU s / peak MB; the build before as
// larkspan-base in the same run): at load 23-27 larkspan 0.56 / 32.7,
// larkspan-base 0.71 / 33.1, dillo 0.35 / 27.1, links2 -g 0.62 / 38.2; at
// load 32 larkspan 0.63 / 32.6, larkspan-base 0.69 / 33.1, links2 -g
// 0.54 / 38.3 (dillo went idle before its page came, 0.07 s). Each pass over
// the growing table measured, placed and checked every row: measuring now
// checks a kept row where it stands and takes the columns from the measure
// before, placing starts below the rows kept since, the walk passes settled
// rows in one step, and a cell's bevel sides are filled as rectangles
// between their corners (about 2.9 M instead of 6.2 M instructions of table
// work a pass, a bevel 31 K instead of 136 K). The passes still grow with
// the rows (44-180 a load, more on a loaded machine), and the render store
// holds about 700 bytes a cell.
//
// Document pages while they load (callgrind instructions, both builds on
// one root and the same load, about 30; the build before / this one):
// doc-nettle 1490 M / 1160 M, doc-socat 448 M / 356 M, doc-python-policy
// 167 M / 149 M, doc-manual 203 M / 182 M, article 141 M / 124 M, blank
// 50.8 M / 50.8 M. A page arriving faster than it is parsed was formatted,
// walked for its records and repainted whole after every step of the build
// (doc-nettle 17 after-passes at a native run, doc-socat 8), though the
// steps after the first screenful only added content below the view: now
// that content waits while the build keeps taking in input (until it
// catches up, ends, or half a second has passed), so a load takes two or
// three after-passes. Formatting over the passes is little more than one
// format of the finished document (line containers formatted 5576 times
// against 5564); the cost was in the passes themselves (doc-nettle, under
// callgrind: the search for work 177 M, the records 163 M and the repaints
// 274 M over 119 passes, against 107 M, 90 M and 139 M over 58: callgrind
// is about 50 times slower, so its clock lets many more passes through than
// a native run). Elements look their event-handler attributes up only when
// one of their attribute names begins with "on" (doc-nettle 22 M to 1.6 M).
// Browsers (load about 31, median of 3, CPU s / peak MB; larkspan,
// larkspan-base = main's build, dillo, links2 -g): blank 0.11/13.6,
// 0.12/16.1, 0.17/9.9, 0.32/21.3; article 0.28/15.0, 0.18/17.0, 0.20/12.4,
// 0.29/22.0; doc-socat 0.27/18.9, 0.39/20.7, 0.28/17.4, 0.28/24.1;
// doc-python-policy 0.18/16.0, 0.27/17.9, 0.16/13.5, 0.31/22.1; doc-nettle
// 0.46/26.0, 0.60/28.2, 0.41/24.5, 0.35/28.9; doc-manual 0.24/16.5,
// 0.22/18.2, 0.16/14.1, 0.25/22.2. At this load the CPU times swing by half
// from run to run.
//
// table3000.html, the table grid's slots at 52 bytes instead of 72 (three
// runs, repetitions interleaved, median of 3, CPU s / peak MB; larkspan,
// larkspan-base = main's build, dillo, links2 -g): load 35 0.47/28.66,
// 0.49/28.96, 0.45/27.14, 0.43/38.37; load 29 0.65/28.68, 0.56/29.09,
// 0.50/26.89, 0.65/38.21; load 32-34 0.38/28.76, 0.47/29.00, 0.33/26.66,
// 0.45/38.18. The peak falls by 0.3 MB (stddev 0.03-0.17); CPU is level
// (callgrind: the table's own work per kept cell the same, 168 and 171
// instructions; the CPU times swing by a third at this load). The peak is
// the page at idle: the engine heap holds 3,744 pages (15.3 MB) with about
// 33 free ones committed, 3,062 of them the render store; the table's
// record (outside it) 0.86 MB resident, 1.18 MB before. The store
// holds about 830 bytes and 15 records a cell: element 48, text record 32,
// cell 96, its group 64, content block 96 and its flow 56, line container
// 56 and its line list 24, text run 40, and 2.7 lines (56) and text
// fragments (56) a cell (the note column wraps a word a line). No float
// band is made for a plain cell; what is left to reach dillo (about 2 MB)
// is in these records' shapes.
//
// First pages without the font configuration (load 28-30, median of 3, CPU
// s / peak MB; larkspan, larkspan-base = main's build, dillo, links2 -g):
// blank 0.10/13.3, 0.07/13.3, 0.10/9.9, 0.19/21.4; article 0.12/14.7,
// 0.11/15.1, 0.15/12.3, 0.23/22.1; table3000 0.45/29.2, 0.45/28.9,
// 0.30/26.9, 0.49/38.1; unclosed20k 0.55/32.8, 0.32/32.3, 1.09/16.5,
// 0.19/26.7; doc-socat 0.21/18.4, 0.21/18.9, 0.23/17.4, 0.33/24.0;
// doc-python-policy 0.14/15.8, 0.13/16.3, 0.17/13.4, 0.27/22.2; doc-nettle
// 0.38/25.6, 0.49/26.0, 0.36/24.4, 0.38/28.9; doc-manual 0.17/16.9,
// 0.17/16.7, 0.19/14.0, 0.25/22.2. At this load three runs decide little:
// alternating the two builds six times a page (median CPU ticks, page
// faults): article 17 -> 12.5 ticks, 1449 -> 1244 faults; doc-socat 24 ->
// 21, 2347 -> 2148; doc-manual 19.5 -> 17.5 (eight runs), 1665 -> 1535;
// unclosed20k 69 -> 60, 8429 -> 7867. Instructions (callgrind, both builds
// on the install step's root, passes cut by time): article 126 M -> 95 M,
// doc-manual 182 M -> 160 M, doc-python-policy 163 M -> 143 M, doc-socat
// 421 M -> 405 M, doc-nettle 1300 M -> 1239 M, blank 17.9 M -> 18.1 M.
// Every new font measures a width table of 130 characters: its control
// characters searched the fallback faces (reading the font configuration,
// 24 M, and sorting every face), and its ideograph comes from a fallback
// face the configuration had to find for each font; now control
// characters search no fallback, the face found for a request and
// character is kept with the font answers, and the install step asks the
// generic families' faces, so a first page names no question the answers
// lack (doc-manual's "font-family: x, monospace" still reads the
// configuration once to learn that "x" is no family). The page view's back
// buffer, made anew when the scroll bar comes, took fresh memory; a page
// fault costs some 40 us of system time on this machine, about a third of
// a page's CPU: the deleted bitmap's pixel block now serves the next
// bitmap. A link's URL is resolved once instead of twice (doc-socat 21 M
// -> 10.5 M instructions).
//
// table3000.html, a cell given the edges of the cell above it in its column
// when both have the same computed declarations and position codes (three
// runs at load 27-30, median of 3, CPU s / peak MB; larkspan,
// larkspan-base = main's build, dillo, links2 -g): 0.43/28.69, 0.59/29.44,
// 0.43/27.01, 0.59/38.00; 0.34/28.76, 0.42/29.39, 0.40/27.07, 0.50/38.10;
// 0.50/28.80, 0.48/29.46, 0.30/26.98, 0.42/37.98. Neither difference is
// this change's alone: this build run as larkspan-base beside itself gave
// 0.26/28.75 and 0.36/29.37 (the baseline's runs cost some 0.6 MB and a
// few ticks more whatever it is), and the engine heap at idle holds 14.76
// MB in both builds (smaps). Instructions (callgrind, a load until idle,
// passes cut by time): table measuring 264 M over 43 measures -> 217 M
// over 39, its edges 83.6 M -> 18.9 M (about 5,500 -> 1,250 a cell): a
// column of rows alike reads the cells' declarations once. Left: every
// measure checks each kept row's cells (CellFormatted 258-300 k calls,
// 32-38 M, and FillGrid's own 45 M) and the render store's 830 bytes a
// cell, which is where dillo's peak is to be met.
//
// Ordinary pages, this round (callgrind instructions from start until idle,
// both builds on the install step's root, one run at load about 28, passes
// cut by time; main's build -> this one): blank 17.7 M -> 18.0 M, article
// 78.3 M -> 69.8 M, doc-socat 294 M -> 263 M, doc-python-policy 99.3 M ->
// 93.7 M, doc-nettle 711 M -> 631 M, doc-manual 145 M -> 135 M. What went:
// - computing an element's declarations (about 4,250 instructions an
//   element: inherit, merge, font, lengths) is kept by the pair of parent
//   and cascaded block for the rest of the build step, and an element of a
//   pair met before takes that block (doc-nettle: 15,000 elements, 3,300
//   computed, Lay_ComputeElementStyle 68.7 M -> 19.8 M);
// - each cell carved from the newest page of a cell pool lowered that
//   page's entry of the room index, which is the largest of the whole tree,
//   and so climbed to the root (12 levels at doc-nettle's 2,190 pages): the
//   hinted page's entry is now lowered only when the index is searched or
//   the hint moves (Coll_CellAlloc's own work 42 M -> 22 M, 176,554 cells);
// - an element's tag, asked some 16 times an element, is read from its name
//   word when the vocabulary's words are its records (Doc_HtmlTagOf 26 M ->
//   10.9 M, 237,000 calls);
// - a body of announced length grew from the first 200 KB by an eighth at
//   a time, each step a copy onto fresh pages (doc-nettle's 547 KB: about
//   ten copies, 17 % of the page faults of its load); it now grows towards
//   the announced length by up to what it holds: minor faults 4,280 ->
//   3,935 (four native runs each, alternating), system time 8-15 -> 7-10
//   ticks.
// Native runs alternating the builds four times a page (CPU ticks until
// idle, load 23-28): doc-nettle 29 31 45 45 -> 27 31 32 39, doc-socat 17 18
// 20 29 -> 17 19 23 24, article 12 16 19 8 -> 10 10 13 15.
// Browsers (two rounds at load 23-30, median of 3, CPU s / peak MB; main's
// build, this one, dillo, links2 -g; main's bench program ran with this
// build as LARKSPAN_BASELINE):
//   blank 0.13/13.3, 0.12/13.4, 0.10/9.9, 0.26/21.3 | 0.07/13.4, 0.06/13.2,
//     0.10/9.9, 0.22/21.3
//   article 0.14/14.7, 0.12/14.7, 0.13/12.3, 0.31/22.0 | 0.09/14.7,
//     0.09/14.6, 0.12/12.2, 0.22/22.1
//   doc-socat 0.19/18.6, 0.16/18.5, 0.23/17.6, 0.32/24.0 | 0.14/18.6,
//     0.14/18.7, 0.18/17.4, 0.30/24.0
//   doc-python-policy 0.14/15.8, 0.11/15.7, 0.17/13.6, 0.28/22.2 |
//     0.13/15.9, 0.14/15.7, 0.16/13.6, 0.21/22.3
//   doc-nettle 0.32/25.6, 0.37/25.7, 0.48/24.3, 0.41/28.9 | 0.34/25.6,
//     0.31/25.6, 0.30/24.6, 0.28/29.0
//   doc-manual 0.12/16.8, 0.19/17.0, 0.17/14.0, 0.20/22.3 | 0.15/16.9,
//     0.15/16.8, 0.17/14.1, 0.23/22.1
// At this load three runs decide little; the instruction counts and the
// faults are the steadier figures. Left (doc-nettle unless said): the
// render store's fresh pages, zeroed as they are taken, are 46 % of a
// load's page faults; a new font measures 130 glyphs with hinting for its
// width table (about 1.6 M instructions a font, article's three 6.7 M) and
// a glyph drawn first is loaded twice (measured, then rendered); a link
// resolves its URL in 7,500 instructions and reads the wall clock three
// times for the visited store's expiry (3,700); doc-manual's unknown
// family still reads the font configuration (about 20 M); the table code
// (Html_TableOrFrameStart 50 M, Lay_EnterTable 20 M) and the inline
// format (112 M) are the other lanes'.
// unclosed20k.html with the line format's lists in less memory (load 25-28,
// median of 3, CPU s / peak MB; larkspan, larkspan-base = main's build,
// dillo, links2 -g): 0.27/28.49, 0.36/30.25, 0.99/16.32, 0.26/26.58, and in
// a run of every page 0.41/28.63, 0.35/30.11, 1.47/16.57, 0.23/26.48 (the
// other pages level with main's build, within 0.07 MB). The peak is the
// paragraph's last format (60,001 items: a start, a letter and an end per
// element; the ends stand on a second line, with a span record each) on top
// of the render store: massif's peak of the C++ heap 11.6 MB -> 8.8 MB. The items' lists were sized with the 20,000 span
// records of the format before (which give no item) counted in, an item took
// 48 bytes and a list of its own for a list marker's ascent (now 40 bytes,
// the word a float's minimum, a text's letter spacing or a marker's ascent),
// the long line's scan scratch doubled past its final size as the pieces
// of a sliced format came in (now made at the size the caller knows), the
// line's span list doubled to 20,000, and the id tables were at most half
// full; the inline elements' kept block answers took a map node each
// (about 40 bytes and an allocation) and are now 12 bytes in one table.
// Still above links2 -g by about 2 MB: the render store's seven records an
// element (344 bytes) and the format's lists at its peak (items 2.4 MB,
// pieces 1.2 MB, the line's scratch 1.0 MB, metrics 0.7 MB). CPU swings by
// a third between runs at this load; much of it is the first touch of the
// store's pages.
// unclosed20k.html with 32-byte line items and no fragment list (three
// runs of the page at load 13, 15 and 28; median of 3, CPU s / peak MB;
// larkspan, larkspan-base = main's build, dillo, links2 -g):
//   0.32/27.94, 0.35/28.64, 1.09/16.56, 0.35/26.62
//   0.35/27.86, 0.41/28.61, 1.47/17.02, 0.35/26.57
//   0.24/27.88, 0.36/28.46, 1.04/17.03, 0.34/26.75
// The peak is still the paragraph's last format over the render store;
// massif's peak of the C++ heap 8.70 -> 7.98 MB: an item takes 32 bytes
// instead of 40 (a text's word spacing shares the width's word, an edge's
// element id the height's; 60,001 items), and a text item's first fragment
// is its run's one fragment (or the resumed one) instead of an entry of a
// list of its own (240 KB). CPU at or below links2 -g in these runs; the
// peak 1.1-1.3 MB above it. Where the rest is (idle smaps, peak 28.4 MB):
// the engine heap 9.4 MB (the render store's seven records an element,
// 344 bytes, and a span record for each element ending on the second
// line, 32 bytes), the program's text 4.9 MB, the C++ heap's format lists
// at their peak (items 1.9 MB, pieces 1.2 MB, the line's scratch 1.0 MB,
// metrics 0.7 MB). Whole-program instruction counts (callgrind) differ by
// how many whole formats the load's timing gives (three in one run, four
// in another), so they do not compare the builds here.
// unclosed20k.html with inline elements' rectangles readable from their
// content (the step before showing plain inline elements without start and
// end boxes; nothing is shown differently yet). Three runs at load 28-33
// (median of 3, CPU s / peak MB; larkspan, larkspan-base = main's build,
// dillo, links2 -g):
//   0.40/27.98, 0.36/28.04, 1.02/17.39, 0.36/26.91
//   0.34/27.95, 0.46/27.79, 0.09/7.04 (dillo idle before the page came),
//     0.35/26.81
//   0.43/27.95, 0.31/28.05, 1.29/16.45, 0.32/26.72
// Level with main's build, as expected: the peak stays 1.0-1.2 MB above
// links2 -g. Idle RSS 23.9 MB against a peak of 27.9: about 4 MB of the
// peak is the paragraph's last format (its lists while its lines are broken
// and placed) on top of the render store, whose start and end boxes
// (2 x 56 bytes an element, 2.2 MB) and the span records of the elements
// ending on the second line (32 bytes each, 0.64 MB) are what showing plain
// elements without boxes would take away, with two of the three line
// items an element (about 1.6 MB of the format's lists).
// A trial, not kept: box construction leaving out the start and end boxes
// of an inline element with no margins, borders or paddings, baseline
// alignment and no page record (the readers above answering for it from
// its content), the same run (load about 33; median of 3, CPU s / peak MB /
// idle RSS MB; the trial, main's build): 0.30/22.52/21.52 against
// 0.35/27.80/23.76, and 0.23/22.66/21.76 against 0.30/27.91/23.82: 5.3 MB
// off the peak, below links2 -g's 26.7 MB. With it the engine, style
// layout and paint test programs and their goldens pass but for the
// box-tree dumps (which must show the boxes gone), and so do the html ones
// (two DOM-change tests failed until insertions found their place from
// such an element's content, which is now built in); what it leaves undone
// is in the heavy_pages_bench.cc note of the round.
// unclosed20k.html with plain inline elements built without start and end
// boxes (kept: restyle, removal, selection and the other readers answer
// for them). Three rounds at load 27-30 (median of 3, CPU s / peak MB;
// larkspan, larkspan-base = main's build, dillo, links2 -g):
//   0.39/22.72, 0.40/27.82, 1.50/17.27, 0.35/26.78
//   0.28/22.68, 0.39/27.98, 1.31/16.74, 0.34/26.67
//   0.42/22.96, 0.41/28.02, 1.11/16.62, 0.30/26.62
// The peak 5.1-5.3 MB lower, 3.7-4.0 MB below links2 -g's (idle RSS 21.0-
// 21.9 MB against main's 23.8-25.1). The times swing by a third at this
// load; the steady figure is heavy_pages_bench.cc's (unclosed_b at 1x,
// callgrind: the load 276.0 M -> 212.8 M instructions, its formats
// 127.2 M -> 72.4 M). table3000.html and article.html in the same runs:
// 0.60/28.80, 0.54/28.89, 0.57/27.06, 0.68/38.12 and 0.14/14.84,
// 0.20/14.75, 0.17/12.23, 0.42/22.07; 0.46/28.86, 0.44/28.91, 0.46/26.90,
// 0.60/38.21 and 0.13/14.75, 0.13/14.74, 0.18/12.34, 0.40/22.23;
// 0.45/28.82, 0.43/28.87, 0.43/27.18, 0.54/38.16 and 0.15/14.77,
// 0.13/14.70, 0.17/12.18, 0.24/22.21 (level with main's build). Once
// elements without ink of their own kept their boxes, unclosed20k again
// at load 14-18: 0.26/22.74, 0.29/27.88, 1.04/16.27, 0.28/26.64.
// table3000.html, table parts alike (the cells of a column, the rows of a
// group) taking the computed declarations of an earlier part computed from
// the same two blocks, its parent's computed block and its own cascaded one,
// while no element's computed declarations changed since (three runs at
// load 16-17, median of 3, CPU s / peak MB; larkspan, larkspan-base =
// main's build, dillo, links2 -g): 0.36/28.70, 0.28/28.77, 0.38/26.84,
// 0.39/38.06; 0.27/28.83, 0.31/28.84, 0.35/26.87, 0.41/38.02; 0.39/28.83,
// 0.33/28.81, 0.45/27.03, 0.44/38.28. The times swing by a third between
// runs at this load; instructions (callgrind, a load until idle, both builds
// in two runs): the build's element starts 382.2 M -> 254.9 M and 382.7 M ->
// 254.7 M (a cell's start 14,700 -> 6,900 instructions: its computed
// declarations took 8,300; the page's 18,009 computations of declarations
// are now 6), the loads 1,063 M -> 929 M and 985 M -> 868 M (the
// passes, cut by time, differ from run to run). The peak is unchanged:
// the render store's ~830 bytes a cell stay, and natively about a third of
// a load's samples are the first touch of the engine heap's new pages
// (memset under NewHandleCore and the page faults beneath it), which
// follows that peak. Outside the table code this page also spends: the
// presentational attributes of every table part (RunRules, 90 M
// instructions: the table's border and cellpadding written into each
// cell's declarations), the engine heap's cell allocator (Coll_CellAlloc,
// 82 M over 264 K allocations) and the body buffer's growth by copying
// (memmove under Mem_ResizeBuffer from Load_GetBodyWriteSpace, about 5 % of
// the samples). That keeping of table parts' declarations gave way, when
// merged, to the build step's sharing of computations (above), which keeps
// the pairs of every element built in a step, table parts among them.
// Ordinary pages, the next round (callgrind instructions from start until
// idle, both builds on the install step's root in one run at load about 30,
// passes cut by time; main's build -> this one, and without the busy
// indicator's thread, whose frames follow the wall clock under callgrind):
// blank 18.0 M -> 17.7 M (17.1 M -> 17.1 M), article 63.2 M -> 61.0 M
// (61.0 M -> 58.6 M), doc-socat 278 M -> 253 M (266 M -> 246 M),
// doc-python-policy 96.2 M -> 88.8 M (90.9 M -> 86.9 M), doc-nettle 634 M
// -> 566 M (611 M -> 557 M), doc-manual 139 M -> 128 M (133 M -> 123 M).
// What went:
// - a new font's width table loaded and hinted every glyph of 0-128 (129
//   glyph loads, about 1.6 M instructions a font): the printable bytes
//   that read as themselves, in a font whose face has them all, are now
//   measured on first use through the text-width slot and kept (article's
//   three tables 4.81 M -> 1.16 M, glyph loads 441 -> 221; doc-manual's
//   ten 16.5 M -> 3.6 M, 1,141 -> 601 loads);
// - every attribute put searched the document tree's pages from the first
//   for the one holding the list (doc-nettle, 2,000 pages: 17.5 M -> 3.9 M
//   over 5,758 puts);
// - copying a UTF-8 body's whole characters stepped the reader once a byte
//   (doc-nettle 15.9 M -> 3.8 M);
// - the time now, which the visited store's expiry asks once a link, broke
//   the same second down three times (3,730 -> 1,540 instructions a call).
// Browsers (two runs at load 24-37, median of 3, CPU s / peak MB; larkspan,
// larkspan-base = main's build, dillo, links2 -g):
//   blank 0.09/13.5, 0.11/13.5, 0.14/9.9, 0.23/21.3 | 0.08/13.4, 0.09/13.5,
//     0.10/9.9, 0.18/21.2
//   article 0.12/14.7, 0.09/14.7, 0.14/12.3, 0.32/22.2 | 0.11/14.7,
//     0.08/14.6, 0.09/7.8 (dillo idle before its page came), 0.22/22.1
//   doc-socat 0.23/18.7, 0.23/18.8, 0.21/17.5, 0.29/23.9 | 0.15/18.6,
//     0.14/18.7, 0.21/17.5, 0.24/24.1
//   doc-python-policy 0.15/15.8, 0.15/15.8, 0.16/13.6, 0.29/22.2 |
//     0.14/15.7, 0.15/15.7, 0.12/13.4, 0.28/22.3
//   doc-nettle 0.45/25.6, 0.36/25.6, 0.42/24.3, 0.12/16.4 (links2 -g idle
//     before its page came) | 0.28/25.5, 0.31/25.7, 0.31/24.5, 0.41/28.8
//   doc-manual 0.15/16.9, 0.16/16.9, 0.18/13.8, 0.21/22.2 | 0.16/16.9,
//     0.14/16.9, 0.19/14.1, 0.22/22.2
// At this load the CPU times swing by a third between runs; the
// instruction counts are the steadier figure. Article alternating the two
// builds six times (user + system ticks until idle, minor faults): main's
// build 15 15 11 11 13 13, 1254-1277; this one 15 11 12 12 12 15,
// 1244-1251. The start (blank, three runs each at load about 35): ticks to
// the idle start page 11 12 14 (main's build 11 11 23, dillo 11 11 16),
// resident at the start page 13.5 MB (dillo 9.9 MB), no tick of CPU over
// the 10 s after (dillo none either). Left (doc-nettle unless
// said): the busy indicator reloads and scales its strip for every frame
// (140 K instructions a frame); a glyph measured and then drawn is loaded
// twice; a link still resolves its URL in about 7,400 instructions; the
// table code and the inline format are the other lanes'.
// table3000.html, the table grid's slots at 44 bytes instead of 52 (a
// declared percent width is a slot flag read with the cell's own word, a
// percent height read where the rows are placed) and the table code
// reaching a cell's group through one reader (three runs at load 38-39,
// median of 3, CPU s / peak MB; larkspan, larkspan-base = main's build,
// dillo, links2 -g): 0.40/28.76, 0.36/28.89, 0.48/27.04, 0.52/38.14;
// 0.44/28.72, 0.44/28.83, 0.46/27.06, 0.52/38.17; 0.39/28.75, 0.38/28.96,
// 0.35/27.02, 0.48/38.14; the final build at load 18-21: 0.36/28.73,
// 0.36/28.88, 0.48/27.08, 0.39/38.09; 0.28/28.68, 0.29/28.90, 0.43/26.97,
// 0.60/38.07; 0.22/28.77, 0.18/28.77, 0.28/26.83, 0.27/38.15. The same
// branch without the smaller slots, run the same way at load 14-27, kept
// 0.10-0.12 MB below larkspan-base (the baseline's side costs that
// whatever it is); with them 0.00-0.23 MB, the peak swinging by about
// 0.1 MB a run. The steady figure: the table's record at idle 860 KB ->
// 748 KB resident (smaps), 120 KB for 15,005 slots. Instructions (callgrind, table_layout_bench's 480-wide
// generated table, in process): 165.95 M -> 165.69 M, Lay_MeasureTable
// 26.72 M -> 26.60 M, Lay_LayoutTableRows 4.17 M -> 4.06 M. Still 1.7 MB
// above dillo: the render store's ~830 bytes and ~15 records a cell
// (massif at idle: the C++ heap 3.3 MB, of it the table record 1.1 MB with
// room for a quarter more rows, untouched; the frame buffer 600 KB and the
// page view's back buffer 518 KB). A cell's group (64 bytes, 0.96 MB here)
// is the next record to leave out where no float or positioned box enters
// the cell; the walkers that cross a cell's group (paint, hit tests,
// positions, the format driver's offsets, the flow-root finders of float
// placement) read its offsets and bands, so the group's offsets need a
// home first.
// table3000.html again, the program unchanged (this branch adds only
// render_records_bench; three rounds at load 27-31, median of 3, CPU s /
// peak MB; larkspan, larkspan-base = main's build, dillo, links2 -g):
// 0.46/28.82, 0.39/28.84, 0.37/27.16, 0.54/38.24; 0.44/28.86, 0.41/28.92,
// 0.55/26.91, 0.76/38.08; 0.41/28.69, 0.37/28.89, 0.46/26.94, 0.69/38.05
// (at load 14: 0.26/28.80, 0.24/28.75, 0.26/27.14, 0.35/38.13). The peak is
// the idle page's: VmHWM equals VmRSS once the page is idle, and massif
// finds no transient above it (the C++ heap's peak 2.97 MB: the screen's
// 614 KB, the back buffer 518 KB, the font slots 253 KB and the table's
// record). The engine heap, resident 14.8 MB, holds 14.96 MB in use, of it
// the render store 12,248 KB and the document's 1,632 KB: the 1.7-1.9 MB
// above dillo is records, not buffers. By kind (render_records_bench, 836
// bytes a cell): text fragments and line boxes 306 (the note column at
// 118 px breaks after nearly every word of the large handset font, 9.7
// lines a cell: 4.6 MB, 37 % of the store), the cell 96, its content
// block 96, its group 64, the block's end mark 56, the line container 56
// and line list 24, element and text records 90, the text run 40. The
// table code's own records (cell, group) come to 160 bytes a cell: the
// group made lazily would give 0.96 MB, not enough alone to pass dillo;
// the line-level records are where a cut of 2.5 MB lies.
// Ordinary pages and the start, the round after (callgrind instructions from
// start until idle, main's build and this one side by side at load about
// 30, passes cut by time): blank 17.8 M -> 15.7 M, article 60.5 M -> 58.0 M,
// doc-socat 259 M -> 249 M, doc-python-policy 91.5 M -> 84.5 M, doc-nettle
// 588 M -> 579 M, doc-manual 128 M -> 128 M. What went:
// - the shared C++ runtime bound some 1,500 of its own symbols at every
//   start (2.2 M instructions, an eighth of a start) and kept 1.4 MB of its
//   pages resident: the program links it in (the libraries it loads keep
//   their own); resident at the start page 13.7 -> 12.7 MB, every page's
//   peak about 0.9 MB lower;
// - the engine heap cleared its page table over a region it had just
//   reserved (zero already), touching its 37 pages; the kept ancestor
//   decorations (40 KB, not zero) were a thread's own array copied into
//   each of the program's three threads: page faults of a start 1,075 ->
//   980, article 1,256 -> 1,168 (four native runs each, alternating);
// - the build's walks read the engine's clock after every event (doc-nettle
//   190,000 readings, 6 M instructions; 44 ns each natively): now every
//   eighth event;
// - a glyph whose first use is a draw was loaded twice (article 223 -> 208
//   glyph loads).
// On this machine a page's first touch costs 10-30 us (a fault, or a
// populated page's first write): about a quarter of doc-nettle's native
// samples are memset under the engine heap's new cell pages (NewHandleCore),
// so its CPU follows the render store's size (the other lanes' records);
// the rest is spread thin (no function above 4 % of its instructions).
// Browsers (three runs at load 26-33, median of 3, CPU s / peak MB;
// larkspan, larkspan-base = main's build, dillo, links2 -g; the second run
// shared the machine with a sanitizer test run, and dillo went idle before
// its page came on three pages):
//   blank 0.12/12.4, 0.10/13.4, 0.16/9.8, 0.28/21.2 | 0.12/12.4, 0.17/13.5,
//     0.14/9.8, 0.23/16.4 | 0.07/12.4, 0.10/13.5, 0.12/9.9, 0.24/21.3
//   article 0.14/13.9, 0.19/14.8, 0.16/12.3, 0.33/22.0 | 0.14/13.9,
//     0.15/14.7, 0.07/7.1, 0.21/16.4 | 0.11/13.7, 0.10/14.8, 0.18/12.3,
//     0.24/22.2
//   doc-socat 0.20/17.8, 0.20/18.8, 0.31/17.5, 0.36/23.7 | 0.31/17.8,
//     0.31/18.7, 0.22/17.5, 0.44/24.0 | 0.18/17.6, 0.19/18.8, 0.19/17.5,
//     0.31/24.0
//   doc-python-policy 0.15/14.9, 0.23/15.8, 0.17/13.6, 0.29/22.2 |
//     0.21/14.9, 0.15/15.8, 0.08/7.5, 0.30/22.0 | 0.14/14.7, 0.11/15.7,
//     0.20/13.6, 0.24/22.3
//   doc-nettle 0.44/24.8, 0.43/25.7, 0.45/24.7, 0.41/28.9 | 0.41/25.0,
//     0.39/25.8, 0.06/7.1, 0.22/16.4 | 0.28/24.5, 0.29/25.6, 0.34/24.5,
//     0.34/28.8
//   doc-manual 0.14/16.1, 0.18/16.9, 0.22/14.0, 0.30/22.2 | 0.21/16.0,
//     0.18/16.9, 0.23/14.0, 0.34/22.3 | 0.12/16.1, 0.14/16.9, 0.19/14.1,
//     0.28/22.2
// The start (blank, native, four runs each alternating at load about 30):
// user + system ticks to the idle start page 8 9 11 9 (main's build) and
// 10 7 8 7 (this one); no tick and no thread wake over the 10 s after.
// At this load the CPU times swing by a third between runs; the
// instruction counts, faults and resident sizes are the steady figures.
// The start's resident memory, before any page's own (smaps at the blank
// start page, main's build: 13.5 MB, of it 10.4 MB file pages): the
// program's text was 4.8 of its 5.2 MB resident, though a start runs
// about 1.1 MB of it (callgrind: 2,470 functions) and the common pages
// 1.35 MB. A code page touched maps the 64 KB around it (fault-around;
// madvise does not change that), and the functions a start runs lay
// spread over every 64 KB of the text. The libraries are now compiled
// with a section for each function and the program's link lays out the
// functions listed in shell/text_order.txt (tools/make_text_order.py, from
// callgrind runs of blank, article, table3000, doc-socat, unclosed20k and
// doc-manual) ahead of the rest: text resident at the blank page 4.8 MB ->
// 1.3-1.4 MB. The rest of the blank page (smaps): libc 1.5 MB, the C++
// runtime 1.5 MB (linked in on another branch), FreeType 0.7 MB, the
// program's read-only data and relocated tables 0.8 MB, the C++ heap and
// its mappings 2.1 MB (screen 604 KB, the page view's back buffer 508 KB,
// font slots 248 KB), font files 0.4 MB. Three runs at load 7-22 (median
// of 3, CPU s / peak MB; larkspan, larkspan-base = main's build, dillo,
// links2 -g; in the first, dillo and links2 -g went idle before article's
// and table3000's pages came):
//   blank 0.11/10.11, 0.18/13.54, 0.18/9.87, 0.23/16.36 | 0.15/10.07,
//     0.12/13.45, 0.14/9.77, 0.29/21.22 | 0.12/10.20, 0.13/13.61,
//     0.16/9.84, 0.34/21.36
//   article 0.15/11.59, 0.24/14.71, 0.11/7.09, 0.26/16.28 | 0.12/11.46,
//     0.18/14.69, 0.25/12.34, 0.33/22.07 | 0.20/11.49, 0.14/14.74,
//     0.17/12.36, 0.38/22.18
//   table3000 0.72/25.72, 0.53/28.81, 0.11/7.09, 0.22/16.32 | 0.57/25.49,
//     0.61/28.88, 0.46/27.09, 0.59/38.08 | 0.51/25.59, 0.43/28.80,
//     0.48/27.06, 0.77/38.12
// The peaks fall by 3.1-3.4 MB: article and table3000 below dillo's, the
// blank page 0.2-0.3 MB above it. The CPU times swing with the load;
// instructions (callgrind): the start to the idle blank page 17,532,564 ->
// 17,533,138; a table3000 load until idle 829 M -> 804 M (passes cut by
// time). The code is the same, only where it lies.
// CPU is now each thread's run time in nanoseconds: at a quiet machine the
// start costs less than one clock tick, which the tick count read as a
// browser that never began. On a quiet machine (load below 1, median of 3,
// CPU s / peak MB; larkspan, dillo, links2 -g) main's build stood below
// both peers on every page but table3000: 0.146/24.9, 0.146/27.0,
// 0.149/38.1. What a table cell cost (callgrind, table3000 until idle, 817
// M instructions): its line format 14,000 instructions a container (the
// format's lists, its job, the line scanner and the page fonts allocated
// and freed for each, 364,000 allocations in the load; a band query for
// floats at every line of a flow that has none; every line but the last
// measured twice), its declarations 7,000 (the table's cellpadding and
// bordercolor looked up for every cell, eight to twelve searches of an
// attribute list for attributes most cells lack, and a search of the
// written records before every put), and the engine clock read at every
// step of the format walk (3 % of the native samples). Now the format's
// lists and scanner are kept for the next container (64 KB at most), a
// flow without floats asks no bands, a line is measured once; an element
// without attributes answers absent at once and a build step reads the
// table's words once for its cells; a put of a property not yet written
// skips the search; the walk reads the clock every eighth step.
// A new inline mark takes the style groups an equal computed block gave
// the mark before it in the same build step (unclosed20k's marks 2,600 ->
// 1,660 instructions each), and text pieces wholly beside the repainted
// part are not drawn (unclosed20k's one long line drew all of its pieces
// at every paint: 37.4 M -> 17.3 M instructions).
// Instructions (main's build -> this one): table3000 817 M -> 745 M (the
// build step 308 M -> 262 M, the line formats 245 M -> 198 M, the
// elements' declarations 105 M -> 64 M; passes cut by time), doc-nettle
// 539 M -> 509 M, doc-socat 235 M -> 227 M, unclosed20k 397 M -> 374 M.
// Allocations of the table's load 381,417 -> 44,865. Browsers, three runs
// at load below 2 (median of 3, CPU s / peak MB; larkspan | larkspan-base
// = main's build | dillo | links2 -g):
//   blank 0.014 0.010 0.010 / 9.3 | 0.015 0.013 0.010 / 9.2 |
//     0.038 0.037 0.025 / 9.8 | 0.059 0.052 0.036 / 21.2
//   article 0.025 0.022 0.017 / 10.8 | 0.027 0.024 0.019 / 10.8 |
//     0.042 0.051 0.044 / 12.3 | 0.073 0.066 0.060 / 22.0
//   table3000 0.122 0.125 0.104 / 24.9 | 0.117 0.126 0.117 / 24.8 |
//     0.141 0.184 0.142 / 27.0 | 0.212 0.170 0.139 / 37.9
//   unclosed20k 0.089 0.058 0.083 / 18.9 | 0.084 0.095 0.080 / 18.7 |
//     1.070 1.078 1.090 / 17.3 | 0.050 0.050 0.061 / 26.6
//   doc-socat 0.069 0.042 0.043 / 14.8 | 0.048 0.041 0.049 / 14.6 |
//     0.077 0.078 0.083 / 17.6 | 0.066 0.065 0.076 / 23.8
//   doc-python-policy 0.023 0.033 0.036 / 12.5 | 0.028 0.034 0.023 / 12.4 |
//     0.052 0.057 0.041 / 13.6 | 0.049 0.057 0.062 / 22.0
//   doc-nettle 0.084 0.079 0.086 / 21.4 | 0.083 0.087 0.090 / 21.3 |
//     0.109 0.124 0.126 / 24.5 | 0.086 0.095 0.113 / 28.7
//   doc-manual 0.029 0.029 0.030 / 13.1 | 0.036 0.028 0.033 / 13.0 |
//     0.058 0.047 0.049 / 14.1 | 0.066 0.063 0.053 / 22.1
// Natively the two builds swing by a third from run to run even at this
// load (main's build read table3000 at 0.117-0.210 over this session's
// runs); the instruction counts are the steady figure. Every page is now
// below dillo and links2 -g in CPU and below links2 -g in peak memory but
// unclosed20k, whose CPU stays above links2 -g's (0.058-0.089 against
// 0.050-0.061): its 20,000 elements cost about 5,000 instructions each to
// build (their marks, records and text runs), 2,700 to parse and about
// 3,000 to format and paint.
// unclosed20k.html after a round on every stage of its load (callgrind
// until idle, main's build -> this one): 380.7 M -> 235.7 M. The build
// step 202 M -> 130 M: an inline mark's style groups taken from the last
// equal record stored and its placement from the element before it of the
// same computed block, the block owner found from recent answers, an
// element's declarations taken from the element before it where they follow
// from its tag alone, the tag read once a walk event. The parse 55 M ->
// 42 M: tags read from their word, no attribute collector without
// attributes, text copied a word at a time. Line format and paint 106 M ->
// 51 M: a nested element's line metrics from its parent's, painting of an
// ordered line ended past the repainted part. Cells cut from the hinted
// page without searching, pool pages not cleared twice (Coll_CellAlloc
// 17.5 M -> 8.9 M, memset 12.4 M -> 4.5 M). table3000 709.5 M -> 637.2 M,
// doc-nettle 513.0 M -> 451.4 M.
// Three runs on a quiet machine (median of 3, CPU s; larkspan,
// larkspan-base = main's build, dillo, links2 -g; peak MB of the last run):
//   blank 0.013 0.015 0.014 / 9.6 | 0.014 0.017 0.013 / 9.2 |
//     0.033 0.041 0.038 / 9.9 | 0.058 0.065 0.054 / 21.4
//   article 0.024 0.031 0.017 / 11.1 | 0.026 0.024 0.017 / 10.8 |
//     0.065 0.070 0.051 / 12.3 | 0.075 0.079 0.049 / 22.1
//   table3000 0.164 0.200 0.105 / 25.2 | 0.210 0.204 0.162 / 24.9 |
//     0.241 0.267 0.182 / 27.1 | 0.162 0.236 0.138 / 38.0
//   unclosed20k 0.066 0.066 0.058 / 18.3 | 0.075 0.096 0.058 / 18.9 |
//     1.317 1.464 1.216 / 17.1 | 0.075 0.072 0.058 / 26.7
//   doc-socat 0.062 0.079 0.040 / 15.1 | 0.076 0.071 0.048 / 14.7 |
//     0.113 0.108 0.076 / 17.7 | 0.102 0.095 0.068 / 23.9
//   doc-python-policy 0.039 0.033 0.032 / 12.6 | 0.036 0.036 0.031 / 12.5 |
//     0.069 0.061 0.046 / 13.6 | 0.076 0.067 0.050 / 22.1
//   doc-nettle 0.157 0.125 0.105 / 21.7 | 0.159 0.154 0.095 / 21.5 |
//     0.198 0.123 0.122 / 24.5 | 0.140 0.110 0.115 / 28.9
//   doc-manual 0.045 0.034 0.028 / 13.5 | 0.050 0.043 0.040 / 13.0 |
//     0.070 0.050 0.059 / 14.0 | 0.076 0.067 0.048 / 22.1
// unclosed20k is now at or below links2 -g in each run; every browser read
// higher than in the round before, and doc-nettle (0.105-0.157 against
// links2 -g's 0.110-0.140) and table3000 (0.164 against 0.162 in one run)
// are level with links2 -g rather than clearly below it.
// doc-nettle.html and table3000.html after a round on every stage of their
// loads (callgrind until idle, main's build -> this one): doc-nettle
// 449.6 M -> 338.9 M, table3000 648.9 M -> 441.2 M. The build step (209 M
// -> 133 M, 194 M -> 116 M): an element's declarations taken from the last
// eight kept blocks where its tag, matched rules, parent block and the
// attributes its presentation reads are alike (Html_BuildElementDecls 26 M
// -> 3.3 M); cell, block text and mark styles kept for a few computed
// blocks; a content bottom extended from the child last counted; attribute
// lookups passing over names of another length; a link's reference split
// once and ASCII kept as it is (10,200 -> 3,800 instructions a link). Line
// format: a word's ASCII widths summed while it is scanned, the format job
// in kept storage (Lay_FormatInlineContainer 10,000 -> 8,400 instructions a
// cell). Parse 64 M -> 56 M: text, line ends and kept text scanned sixteen
// bytes at a time, tag and attribute names remembered in slots. Tree nodes
// cut where they are asked for, inserts linked once, the tree walk inline.
// The program's text laid out anew for the new code: blank peak 9.8 ->
// 8.4 MB. Five runs on a quiet machine (median of 3, CPU s; larkspan,
// larkspan-base = main's build, dillo, links2 -g; peak MB of the last run):
//   blank 0.015 0.015 0.013 0.010 0.010 / 8.4 | 0.015 0.012 0.013 0.013 0.010 / 9.8 |
//     0.040 0.040 0.034 0.039 0.030 / 9.8 | 0.056 0.037 0.045 0.058 0.040 / 21.1
//   article 0.024 0.020 0.020 0.022 0.018 / 10.1 | 0.025 0.024 0.019 0.016 0.016 / 11.3 |
//     0.052 0.056 0.055 0.042 0.036 / 12.3 | 0.050 0.074 0.065 0.049 0.048 / 21.9
//   table3000 0.135 0.136 0.111 0.079 0.079 / 24.3 | 0.134 0.109 0.133 0.095 0.093 / 25.4 |
//     0.186 0.171 0.170 0.138 0.149 / 27.0 | 0.161 0.175 0.173 0.154 0.131 / 38.0
//   unclosed20k 0.061 0.061 0.061 0.038 0.040 / 17.3 | 0.067 0.065 0.067 0.041 0.059 / 18.6 |
//     1.536 1.115 1.113 1.308 0.959 / 16.7 | 0.068 0.071 0.054 0.046 0.046 / 26.5
//   doc-socat 0.043 0.052 0.055 0.044 0.035 / 13.9 | 0.064 0.044 0.069 0.059 0.040 / 15.3 |
//     0.080 0.095 0.112 0.063 0.077 / 17.5 | 0.071 0.076 0.095 0.077 0.057 / 23.8
//   doc-python-policy 0.029 0.026 0.035 0.022 0.021 / 10.9 | 0.034 0.030 0.035 0.022 0.022 / 12.7 |
//     0.055 0.057 0.065 0.047 0.041 / 13.6 | 0.050 0.047 0.070 0.046 0.049 / 22.1
//   doc-nettle 0.090 0.087 0.102 0.063 0.078 / 20.3 | 0.083 0.120 0.126 0.074 0.078 / 21.9 |
//     0.120 0.138 0.178 0.100 0.127 / 24.8 | 0.092 0.098 0.147 0.087 0.089 / 28.6
//   doc-manual 0.030 0.043 0.042 0.025 0.030 / 12.3 | 0.030 0.042 0.036 0.026 0.026 / 13.6 |
//     0.051 0.060 0.073 0.055 0.042 / 14.1 | 0.056 0.066 0.071 0.051 0.051 / 22.0
// Six more runs of doc-nettle, table3000 and unclosed20k (larkspan | links2
// -g): doc-nettle 0.098 0.106 0.071 0.076 0.098 0.101 | 0.100 0.100 0.100
// 0.133 0.112 0.140; table3000 0.142 0.091 0.141 0.091 0.118 0.112 | 0.191
// 0.144 0.213 0.147 0.241 0.230; unclosed20k 0.067 0.041 0.040 0.064 0.061
// 0.045 | 0.075 0.071 0.067 0.065 0.067 0.078. Over the eleven runs the
// median is below links2 -g and dillo on every page (doc-nettle 0.090
// against 0.100, unclosed20k 0.061 against 0.067, table3000 0.112 against
// 0.173); two single runs read above links2 -g (unclosed20k 0.061 against
// 0.054, doc-nettle 0.106 against 0.100). Natively about a quarter of a
// load's CPU is the kernel's (backing fresh pages, madvise populating the
// engine heap), which instruction counts do not show.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Sample {
  double cpu = 0;        // seconds, user + system
  double rss_mb = 0;     // resident now
  double peak_mb = 0;    // resident at most
  bool idle = false;     // went idle before the time limit
};

// CPU seconds the process has run, from each thread's run time in
// nanoseconds (/proc/PID/task/TID/schedstat): the clock ticks of
// /proc/PID/stat are too coarse for a start that costs less than one.
// `seen` keeps each thread's last reading, so a thread that has ended since
// still counts with what it had run by then. Negative once the process is
// gone.
double ReadCpu(pid_t pid, std::map<std::string, unsigned long long>* seen) {
  std::error_code error;
  fs::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
  if (error) return -1;
  for (const fs::directory_entry& task : tasks) {
    std::ifstream in(task.path() / "schedstat");
    unsigned long long ns = 0;
    if (in >> ns) {
      unsigned long long& kept = (*seen)[task.path().filename().string()];
      if (ns > kept) kept = ns;
    }
  }
  unsigned long long total = 0;
  for (const auto& [tid, ns] : *seen) total += ns;
  return double(total) * 1e-9;
}

// VmRSS and VmHWM in MB.
void ReadMemory(pid_t pid, Sample* s) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) s->rss_mb = std::atof(line.c_str() + 6) / 1024.0;
    if (line.rfind("VmHWM:", 0) == 0) s->peak_mb = std::atof(line.c_str() + 6) / 1024.0;
  }
}

pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& folder) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
  if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// Runs the browser until it goes idle (or 120 s pass), then ends it.
Sample Measure(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& folder = {}) {
  Sample s;
  pid_t pid = Spawn(argv, env, folder);
  if (pid < 0) return s;
  const double tick = 1.0 / double(sysconf(_SC_CLK_TCK));
  const auto start = std::chrono::steady_clock::now();
  std::vector<double> history;  // CPU every 50 ms
  std::map<std::string, unsigned long long> threads;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return s;  // ended by itself: no figures
    const double cpu = ReadCpu(pid, &threads);
    if (cpu < 0) break;
    s.cpu = cpu;
    ReadMemory(pid, &s);
    history.push_back(cpu);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Idle: less than one tick of CPU over the last half second, once it
    // has used some (a browser that has not begun is not idle).
    if (history.size() > 10 && cpu > 0 && cpu - history[history.size() - 11] < tick) {
      s.idle = true;
      break;
    }
    if (seconds > 120) break;
  }
  kill(pid, SIGTERM);
  for (int i = 0; i < 40; ++i) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return s;
}

bool Installed(const char* program) {
  std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The pages, their server, the display and Larkspan33's prepared root.
struct World {
  std::string folder, pages, root, display;
  pid_t server = -1, xvfb = -1;
  int port = 0;
  bool ok = false;

  World() {
    char pattern[] = "/tmp/larkspan-browsers-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder = pattern;
    pages = folder + "/pages";
    root = folder + "/root";
    const std::string make = "python3 " LARK_SOURCE_DIR "/tools/make_bench_pages.py " + pages;
    if (std::system(make.c_str()) != 0) return;
    // The install step once; every run starts from a copy of this root.
    const std::string install =
        "LARKSPAN_ROOT=" + root + " " LARK_PROGRAM " --build-font-caches >/dev/null";
    if (std::system(install.c_str()) != 0) return;
    port = 20000 + int(getpid() % 20000);
    server = Spawn({"python3", "-m", "http.server", "--bind", "127.0.0.1", std::to_string(port),
                    "--directory", pages},
                   {}, {});
    if (Installed("Xvfb")) {
      display = ":" + std::to_string(90 + getpid() % 100);
      xvfb = Spawn({"Xvfb", display, "-screen", "0", "480x640x16", "-nolisten", "tcp"}, {}, {});
    }
    // The server and the display take a moment: wait until the page answers.
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (std::system(("curl -s -o /dev/null http://127.0.0.1:" + std::to_string(port) +
                       "/blank.html").c_str()) == 0) {
        ok = true;
        break;
      }
    }
  }
  ~World() {
    for (pid_t p : {server, xvfb}) {
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  std::string Url(const std::string& page) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + page;
  }
};

World& TheWorld() {
  static World world;
  return world;
}

const char* Baseline() {
  const char* path = std::getenv("LARKSPAN_BASELINE");
  return path && *path ? path : nullptr;
}

Sample RunBrowser(const std::string& browser, const std::string& page) {
  World& w = TheWorld();
  const std::string url = w.Url(page);
  if (browser == "larkspan" || browser == "larkspan-base") {
    const std::string program = browser == "larkspan" ? LARK_PROGRAM : Baseline();
    const std::string run_root = w.folder + "/run-root";
    std::error_code ignored;
    fs::remove_all(run_root, ignored);
    fs::copy(w.root, run_root, fs::copy_options::recursive, ignored);
    Sample s = Measure({program, url},
                       {{"LARKSPAN_ROOT", run_root}, {"LARKSPAN_PRESENTER", "headless"},
                        {"LARKSPAN_SCREEN", "480x640"}},
                       w.pages);
    fs::remove_all(run_root, ignored);
    return s;
  }
  const std::string home = w.folder + "/home-" + browser;
  std::error_code ignored;
  fs::remove_all(home, ignored);
  fs::create_directories(home, ignored);
  std::map<std::string, std::string> env = {{"DISPLAY", w.display}, {"HOME", home}};
  if (browser == "dillo") return Measure({"dillo", "-g", "480x640", url}, env);
  return Measure({"links2", "-g", "-mode", "480x640", url}, env);
}

void BM_Browser(benchmark::State& state, const std::string& browser, const std::string& page) {
  if (!TheWorld().ok) {
    state.SkipWithError("the pages, their server or the install step failed");
    return;
  }
  Sample s;
  for (auto _ : state) {
    s = RunBrowser(browser, page);
    state.SetIterationTime(s.cpu);
  }
  if (!s.idle) state.SkipWithError("did not go idle (ended early or busy for 120 s)");
  state.counters["cpu_s"] = s.cpu;
  state.counters["rss_MB"] = s.rss_mb;
  state.counters["peak_MB"] = s.peak_mb;
}

int Register() {
  std::vector<std::string> browsers = {"larkspan"};
  if (Baseline()) browsers.push_back("larkspan-base");
  if (Installed("Xvfb")) {
    if (Installed("dillo")) browsers.push_back("dillo");
    if (Installed("links2")) browsers.push_back("links2");
  }
  const char* pages[] = {"blank.html",       "article.html",           "table3000.html",
                         "unclosed20k.html",
                         "doc-socat.html",   "doc-python-policy.html", "doc-nettle.html",
                         "doc-manual.html"};
  for (const char* page : pages) {
    if (!fs::exists(TheWorld().pages + "/" + page)) continue;  // a document not installed
    for (const std::string& browser : browsers) {
      benchmark::RegisterBenchmark((std::string(page) + "/" + browser).c_str(), BM_Browser,
                                   browser, std::string(page))
          ->Iterations(1)
          ->Repetitions(3)
          ->ReportAggregatesOnly(true)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}

const int registered = Register();

}  // namespace
