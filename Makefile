# Larkspan: the two commands are `make run` and `make test`; see README.md.

# Debian packages the build, the tests and the tools need. Add a package here
# when code that needs it lands.
DEPS := cmake ninja-build g++ clang libclang-rt-14-dev pkg-config python3 \
        python3-cryptography-vectors libssl-dev icu-devtools \
        libgtest-dev libgmock-dev libbenchmark-dev \
        zlib1g-dev libpng-dev libjpeg62-turbo-dev libfreetype-dev \
        libfontconfig-dev libsdl2-dev fonts-dejavu-core fonts-wqy-microhei \
        w3c-sgml-lib x11-common nettle-dev openssl gnutls-bin \
        duktape-dev libmujs-dev python3-svgelements python3-dnspython publicsuffix \
        lighttpd curl nginx-light socat

JOBS    ?= $(shell nproc)
WERROR  ?= OFF
CMAKE   := cmake -G Ninja -Wno-dev
SUDO    := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps release check run test bench fuzz format clean

all: release

deps:
	@missing=$$(for p in $(DEPS); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
	fi

release: deps
	@$(CMAKE) -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DLARK_WERROR=$(WERROR) -DLARK_BENCH=ON >/dev/null
	cmake --build build/release -j $(JOBS)

check: deps
	@$(CMAKE) -S . -B build/check -DCMAKE_BUILD_TYPE=Debug -DLARK_SANITIZE=ON -DLARK_WERROR=$(WERROR) >/dev/null
	cmake --build build/check -j $(JOBS)
	@python3 tools/check_layers.py build/check

run: release
	@if [ -x build/release/shell/Larkspan33 ]; then \
	  exec build/release/shell/Larkspan33; \
	else \
	  echo "Built everything; the Larkspan33 program itself is not built yet, so there is nothing to start."; \
	fi

test: check
	cd build/check && ctest --output-on-failure -j $(JOBS)

bench: release
	@for b in build/release/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true

# A short bounded run of every fuzz target (FUZZ_SECONDS each).
FUZZ_SECONDS ?= 30
fuzz: deps
	@CC=clang CXX=clang++ $(CMAKE) -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARK_FUZZ=ON >/dev/null
	cmake --build build/fuzz -j $(JOBS)
	@for f in build/fuzz/fuzz/*_fuzz; do \
	  [ -x "$$f" ] || continue; name=$$(basename $$f); \
	  mkdir -p build/fuzz/corpus/$$name; \
	  echo "== $$name"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 build/fuzz/corpus/$$name fuzz/corpus/$$name || exit 1; \
	done

format:
	@git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf build
