# Top-level entry: every target installs what it needs first.
JOBS ?= $(shell nproc)

.PHONY: bootstrap build demo test test-sanitize bench fuzz format tidy check-layers clean

bootstrap:
	@bash scripts/bootstrap.sh

build: bootstrap
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

demo: build
	build/release/tools/corvane demo

test: build
	ctest --preset release -j $(JOBS)

test-sanitize: bootstrap
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

bench: build
	bash bench/run.sh build/release

fuzz: bootstrap
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

format:
	find platform corvane app tools tests bench fuzz -name '*.h' -o -name '*.cpp' | xargs clang-format -i

# Static checks of .clang-tidy over the project's own sources (slow: not part of CI).
tidy: build
	run-clang-tidy -quiet -p build/release -j $(JOBS) '/(platform|corvane|app|tools)/.*\.cpp$$'

check-layers:
	@bash scripts/check_layers.sh

clean:
	rm -rf build
