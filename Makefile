# The two commands of the README: `make run` and `make test`.
.PHONY: run test check bench fuzz build pictures package clean

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	    echo "No display: there is no X server to show the window on."; \
	    echo "Run it on a virtual one instead (Debian package xvfb):"; \
	    echo "    xvfb-run -a build/app/svoya-knopka"; \
	    exit 1; \
	fi
	build/app/svoya-knopka

build:
	tools/install-deps.sh
	cmake --preset app
	cmake --build --preset app

# The fast loop: the unit and backend tests alone, built and run in seconds.
check:
	tools/install-deps.sh check
	cmake --workflow --preset check

# TEST_WORKFLOWS=release runs the optimised build's suite alone.
TEST_WORKFLOWS ?= release asan
test:
	tools/install-deps.sh test
	for workflow in $(TEST_WORKFLOWS); do cmake --workflow --preset $$workflow || exit 1; done

# With BENCH_FONTS=DIR also with a second font folder, for instance
#   make bench BENCH_FONTS=$(bench/unpack-fonts.sh)
bench:
	tools/install-deps.sh bench
	cmake --preset bench
	cmake --build --preset bench
	bench/run.sh $(if $(BENCH_FONTS),--fonts $(BENCH_FONTS))

# The Debian package, build/package/svoya-knopka_<version>_<arch>.deb.
package:
	tools/install-deps.sh package
	cmake --workflow --preset package

# Each fuzz target for FUZZ_SECONDS seconds; fails on any finding.
FUZZ_SECONDS ?= 60
fuzz:
	tools/install-deps.sh fuzz
	cmake --preset fuzz -DCMAKE_CXX_COMPILER=$$(ls /usr/bin/clang++-[0-9]* | sort -V | tail -n1)
	cmake --build --preset fuzz
	tests/fuzz/run.sh $(FUZZ_SECONDS)

pictures:
	tools/install-deps.sh
	cmake --preset app
	cmake --build --preset app --target pictures

clean:
	rm -rf build
