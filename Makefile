# Top-level entry: every target installs what it needs first.
JOBS ?= $(shell nproc)

.PHONY: bootstrap build demo test test-web test-sanitize test-tsan clang bench fuzz fuzz-run format tidy check-layers clean

bootstrap:
	@bash scripts/bootstrap.sh

build: bootstrap
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

demo: build
	build/release/tools/corvane demo

test: build
	ctest --preset release -j $(JOBS)

# The web page in headless Chromium: the libraries built for WebAssembly from Debian's sources
# (cached outside the tree), the web host, then `corvane web` + `corvane serve` + WebDriver.
# WEB_DEPS: the libraries the web host links so far (scripts/web/build_deps.sh with no names
# builds every library of the web build).
WEB_DEPS ?= lua5.4 libzstd fmtlib pugixml sqlite3 simdjson headers openssl box2d bullet kissfft
test-web: build
	@bash scripts/bootstrap.sh --web
	bash scripts/web/build_deps.sh $(WEB_DEPS)
	cmake --preset web
	cmake --build --preset web -j $(JOBS) --target corvane_host
	python3 tests/page/page_test.py build/release/tools/corvane examples/demo build/web/test

test-sanitize: bootstrap
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

# The tests of the modules that run threads (web transfers, worker pools, audio output, servers)
# under the thread sanitizer; the preset builds only their test programs.
test-tsan: bootstrap
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# Everything (tests and benchmarks included) built with clang, warnings as with GCC.
# CLANG_CMAKE_ARGS adds configure settings (CI builds unoptimised: clang's warnings come from its
# front end, so they are the same at -O0, and the build takes a fraction of the time).
CLANG_CMAKE_ARGS ?=
clang: bootstrap
	cmake --preset clang $(CLANG_CMAKE_ARGS)
	cmake --build --preset clang -j $(JOBS)

bench: build
	bash bench/run.sh build/release

# FUZZ_CMAKE_ARGS adds configure settings (CI builds without debug info at -O1 to save time).
FUZZ_CMAKE_ARGS ?=
fuzz: bootstrap
	cmake --preset fuzz $(FUZZ_CMAKE_ARGS)
	cmake --build --preset fuzz -j $(JOBS)

# Every fuzz target for SECONDS seconds on corpora seeded from `corvane pack` output.
SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
fuzz-run: build fuzz
	bash fuzz/run.sh $(SECONDS) $(FUZZ_JOBS)

format:
	find platform corvane app tools tests bench fuzz -name '*.h' -o -name '*.cpp' | xargs clang-format -i

# Static checks of .clang-tidy over the project's own sources (slow: not part of CI).
tidy: build
	run-clang-tidy -quiet -p build/release -j $(JOBS) '/(platform|corvane|app|tools)/.*\.cpp$$'

# The module rules of the build, then the check's own self-test on a copy with planted faults.
check-layers:
	@bash scripts/check_layers.sh
	@bash scripts/check_layers.sh --self-test

clean:
	rm -rf build
