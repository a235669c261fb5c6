# Larkspan: the two commands are `make run` and `make test`; see README.md.

# Debian packages the build, the tests and the tools need. Add a package here
# when code that needs it lands.
DEPS := cmake ninja-build g++ clang libclang-rt-14-dev pkg-config python3 python3-shapely \
        python3-cryptography-vectors libssl-dev icu-devtools \
        libgtest-dev libgmock-dev libbenchmark-dev \
        zlib1g-dev libpng-dev libjpeg62-turbo-dev libfreetype-dev \
        libfontconfig-dev libsdl2-dev fonts-dejavu-core fonts-wqy-microhei fonts-liberation \
        w3c-sgml-lib x11-common nettle-dev openssl gnutls-bin \
        duktape-dev libmujs-dev python3-svgelements python3-dnspython publicsuffix \
        python3-tinycss2 python3-html5lib lighttpd curl nginx-light socat \
        fonts-dejavu-extra valgrind llvm-14 tinyproxy
# Every peer and reference program a test uses is here: a test fails, never
# skips, when one is missing or does not start (only the outside suites of
# LARK_TESTDATA may be missing). The layout comparison runs chromium, the
# sniffing test file(1), the secured end-to-end tests python3-cryptography.
DEPS += chromium file python3-cryptography
# The SVG loading benchmark's peer.
DEPS += librsvg2-dev

JOBS    ?= $(shell nproc)
WERROR  ?= OFF
CMAKE   := cmake -G Ninja -Wno-dev
SUDO    := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# The SAX and WBXML tests and the expat benchmark.
DEPS += libxml2-utils libwbxml2-utils libexpat1-dev shared-mime-info iso-codes xml-core docbook-xml
# The image tests make and decode their JPEG and GIF files with these.
DEPS += imagemagick gifsicle
# The rasteriser's gallery compares its renders with rsvg-convert's; the
# benchmark draws the same paths with cairo.
DEPS += librsvg2-bin libcairo2-dev
# The robots.txt tests compare their answers with python3-protego's.
DEPS += python3-protego
# The Auto-Cruise bench runs wget --mirror over the same site.
DEPS += wget
# The host-name tests compare their ASCII forms with idn2's.
DEPS += idn2
# The mail unpackers that read the saved pages' MHT files in the tests.
DEPS += mpack ripmime maildrop
# The SMIL transition end-to-end test computes its reference frames with numpy and PIL.
DEPS += python3-numpy python3-pil
# The SVG value test reads the installed icon themes (adwaita's symbolic
# icons, tango's application icons) and the reference fixtures of
# librsvg2-tests, and compares with python3-svgelements.
DEPS += adwaita-icon-theme librsvg2-tests
# The SVG reftests draw the tango icons with gradients against rsvg-convert.
DEPS += tango-icon-theme
# The browser comparison bench runs dillo and links2 -g on an Xvfb display.
DEPS += dillo links2 xvfb
# The window tests run the program in its SDL window on Xvfb and drive it
# with real X key and pointer events through XTest.
DEPS += xdotool
# The feed tests compare titles, links and dates with python3-feedparser's.
DEPS += python3-feedparser

# The outside test suites (test262-es3, pngsuite; see README.md) are looked
# for in LARK_TESTDATA, by default ../shared/testdata beside the checkout.
# Tests whose suite is missing are skipped with a line saying so.
TESTDATA := $(if $(LARK_TESTDATA),-DLARK_TESTDATA=$(abspath $(LARK_TESTDATA)))

.PHONY: all deps release check install run test test-check test-release memcheck bench fuzz fuzz-configure clang-compile format clean

all: release

deps:
	@missing=$$(for p in $(DEPS); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  count=$$(echo $$missing | wc -w); \
	  echo "make deps: $$count Debian packages are missing: $$missing"; \
	  echo "make deps: updating the package lists (apt-get update) ..."; \
	  $(SUDO) apt-get update -qq || exit 1; \
	  echo "make deps: downloading and installing them with their dependencies; on a fresh"; \
	  echo "           machine that is about 1 GB and takes roughly 3 to 10 minutes ..."; \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing >/dev/null || exit 1; \
	  echo "make deps: done."; \
	fi

release: deps
	@$(CMAKE) -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DLARK_WERROR=$(WERROR) -DLARK_BENCH=ON $(TESTDATA) >/dev/null
	cmake --build build/release -j $(JOBS)

check: deps
	@$(CMAKE) -S . -B build/check -DCMAKE_BUILD_TYPE=Debug -DLARK_SANITIZE=ON -DLARK_WERROR=$(WERROR) $(TESTDATA) >/dev/null
	cmake --build build/check -j $(JOBS)
	@python3 tools/check_layers.py build/check

# The package goes into the device root (no root rights needed) through the
# device's installer, device_install, which calls LarkspanSetup's hooks
# around the copy. Larkspan33.exe and qz3Launcher.exe in the program's folder
# are links to the programs of build/release (a rebuild is what the next
# start runs); the applet plug-in is copied there, where the browser looks
# for it. The setup's first hook clears the installed glyph-width caches, so
# the install ends by building them: a first start then asks nothing.
# Scheduled Auto-Cruise runs while no browser runs need the crontab line that
# the install prints last (device_run_due --crontab).
DEVICE_ROOT = $${LARKSPAN_ROOT:-$${XDG_DATA_HOME:-$$HOME/.local/share}/larkspan}
install: release
	@root="$(DEVICE_ROOT)" && \
	build/release/device/device_install --root "$$root" --package 'ORVANE Larkspan33' \
	  --folder '\Program Files\Larkspan33' --install-key 'SOFTWARE\ORVANE\Larkspan33' \
	  --setup build/release/setup/LarkspanSetup.dll \
	  --link Larkspan33.exe=build/release/shell/Larkspan33 \
	  --link qz3Launcher.exe=build/release/launcher/qz3Launcher \
	  build/release/appletplug/appletplug.dll >/dev/null && \
	LARKSPAN_ROOT="$$root" build/release/shell/Larkspan33 --build-font-caches && \
	echo "Installed in $$root. Scheduled Auto-Cruise runs while Larkspan33 is closed need" && \
	echo "this line in your crontab (crontab -e):" && \
	echo && build/release/device/device_run_due --root "$$root" --crontab && echo

run: install
	@exec build/release/shell/Larkspan33

# Every file compiled by clang too (first, so that what only clang refuses
# fails within minutes), every test in the checked tree (sanitizers), again in
# the release tree (optimised, no sanitizers: what the checks may hide), then
# the memcheck run.
test: fuzz-configure clang-compile test-check test-release memcheck

# A test program that hangs is named and ended by the watchdog linked into
# every test program (a test running over 15 minutes); TEST_TIMEOUT bounds
# each whole program as well, fuzz replays included.
TEST_TIMEOUT ?= 2400

test-check: check
	cd build/check && ctest --output-on-failure -j $(JOBS) --timeout $(TEST_TIMEOUT)

test-release: release
	cd build/release && ctest --output-on-failure -j $(JOBS) --timeout $(TEST_TIMEOUT)

# The unit tests under valgrind memcheck, in the release tree (valgrind cannot
# run the sanitizer tree): an uninitialised value used, a read or write
# outside a block or a bad free fails the test (exit 99) and the run. What
# runs: every fuzz target but the engine heap stress (each replays its seed
# corpus and 2000 generated inputs, so every parser and decoder is in), and
# the markup, imaging, URL, MIME, CSS, name-table, script engine, SVG and
# crypto tests. Left out: heap_fuzz (minutes natively), the outside suites, the
# base tests (glibc's iconv modules, loaded with dlopen, draw false reports),
# port_tests (its fault probe reads unmapped pages on purpose), and the
# device, port and UI programs (SDL, fontconfig and timing under valgrind's
# slowness). About 3 to 5 minutes on 8 cores.
MEMCHECK_TESTS   := _fuzz$$|^(markup|imaging|net_url|net_mime|style|tools|script|svg)_tests$$|^crypto_.*_tests$$
MEMCHECK_SKIP    := ^heap_fuzz$$|_suites$$
MEMCHECK_OPTIONS := --error-exitcode=99 --leak-check=no --track-origins=yes --num-callers=30 -q
memcheck: release
	cd build/release && ctest --output-on-failure -j $(JOBS) -R '$(MEMCHECK_TESTS)' \
	  -E '$(MEMCHECK_SKIP)' --timeout 1500 \
	  -T memcheck --overwrite MemoryCheckCommand=/usr/bin/valgrind \
	  --overwrite "MemoryCheckCommandOptions=$(MEMCHECK_OPTIONS)"

# A short bounded run of every fuzz target (FUZZ_SECONDS each).
FUZZ_SECONDS ?= 30
# Undefined behaviour stops a target like a crash: the input is saved and the
# run fails. llvm-14's symbolizer names the functions in the reports.
# The fuzz tree's options, shared by `fuzz` and its configure check.
FUZZ_CONFIGURE := CC=clang CXX=clang++ $(CMAKE) -S . -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARK_FUZZ=ON

# `make test` configures (only) a throw-away fuzz tree, so a change that
# breaks the fuzz build's configuration fails here and not first in
# `make fuzz`. A few seconds.
fuzz-configure: deps
	@rm -rf build/fuzz-configure && mkdir -p build
	@$(FUZZ_CONFIGURE) -B build/fuzz-configure >build/fuzz-configure.log 2>&1 || \
	  { cat build/fuzz-configure.log; echo "make fuzz-configure: the fuzz tree does not configure"; exit 1; }
	@rm -rf build/fuzz-configure build/fuzz-configure.log

# The fuzz tree is clang's, the other trees are g++'s: `make clang-compile`
# (a step of `make test`) compiles every source file (the tests and
# benchmarks with the rest) with clang too, so that what only clang refuses
# fails here and not first in `make fuzz`.
# Only the object files are made, unoptimised and without sanitizers or
# debug information, and nothing is linked or run: the cheapest build that
# reads every file (a fuzz tree build leaves the tests out and costs about
# two and a half times as much per file; clang's -fsyntax-only saves only a
# sixth more and leaves nothing for ccache or ninja to keep). The checked
# build's code is the one compiled, as in the fuzz tree. About 1500 files,
# some 3.7 s of one core's time each with an empty ccache (about 12 minutes
# on 8 cores, 45 on 2), seconds with a warm one.
CLANG_TREE := build/clang
clang-compile: deps
	@CC=clang CXX=clang++ $(CMAKE) -S . -B $(CLANG_TREE) -DLARK_WERROR=$(WERROR) -DLARK_BENCH=ON \
	  -DCMAKE_C_FLAGS=-DLARK_CHECKED=1 -DCMAKE_CXX_FLAGS=-DLARK_CHECKED=1 $(TESTDATA) >/dev/null
	cd $(CLANG_TREE) && ninja -j $(JOBS) $$(ninja -t targets all | sed -n 's/^\([^:]*\.o\): .*/\1/p')

fuzz: deps
	@$(FUZZ_CONFIGURE) -B build/fuzz >/dev/null
	cmake --build build/fuzz -j $(JOBS)
	@export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer; \
	for f in build/fuzz/fuzz/*_fuzz; do \
	  [ -x "$$f" ] || continue; name=$$(basename $$f); \
	  mkdir -p build/fuzz/corpus/$$name; \
	  echo "== $$name"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 build/fuzz/corpus/$$name fuzz/corpus/$$name || exit 1; \
	done

format:
	@git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf build
# Flash sound tests read the device's WAV recording.
DEPS += sox
