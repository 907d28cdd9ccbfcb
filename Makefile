# Set-up, build, run and test. `make run` and `make test` do everything on a fresh Debian machine.
BUILD      ?= build
ASAN_BUILD ?= build-asan
WEB_BUILD  ?= build-web
JOBS       ?= $(shell nproc)
DEMO_OUT   ?= out/demo

.PHONY: deps configure build run test test-asan asan-build web clean

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The browser version's rule (`web`) comes with scripts/build-web-deps. Where emscripten is
# installed (asked after `deps` has run, so a fresh machine counts), `make test` builds it first,
# so that the browser test finds it built.
WEB_RULE     := $(if $(wildcard scripts/build-web-deps),web)

ifeq ($(WEB),1)
run: run-web
else
run: build
	@scripts/run-game $(BUILD) $(DEMO_OUT)
endif

# The browser version served with the maker's services on one loopback origin; prints the
# address. BIND=0.0.0.0 opens it to the network (a phone), PORT=N chooses the port.
.PHONY: run-web
run-web: build $(WEB_RULE)
	@scripts/run-web $(BUILD) $(WEB_BUILD)

test: build
	@if [ -n "$(WEB_RULE)" ] && command -v emcc >/dev/null 2>&1; then $(MAKE) --no-print-directory web; fi
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSLIDEOUT_SANITIZE=ON -DSLIDEOUT_BENCHMARKS=OFF \
	  -DCMAKE_CXX_COMPILER=clang++

asan-build: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: asan-build
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -LE slow

# The browser version in $(WEB_BUILD)/ (index.html and what it loads); the SDL libraries for it are
# built once per machine by scripts/build-web-deps.
web: deps
	@prefix=$$(scripts/build-web-deps | tail -1) && export NODE_PATH=/usr/share/nodejs && \
	  emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DSLIDEOUT_WEB_PREFIX=$$prefix >/dev/null && \
	  cmake --build $(WEB_BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WEB_BUILD)
