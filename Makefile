# The two commands of the README: `make run` and `make test`.
.PHONY: run test check bench fuzz stress build pictures package clean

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

# The program closed CLOSES times by its close button on mutter, gnome-shell
# and sway (there by its kill command), with the release and the asan builds,
# STRESS_JOBS desktops at a time; each end that is not status 0 is reported
# with its core's backtrace. Not part of make test: it takes about a second a
# close. STRESS_ARGS goes to tests/stress/close_stress.py, for instance
#   make stress STRESS_ARGS="--slow-frame-callback build/release/tests/stress/slow_frame_callback.so --hold-close 10"
CLOSES ?= 1000
STRESS_JOBS ?= 3
stress:
	tools/install-deps.sh stress
	cmake --preset release
	cmake --build --preset release
	cmake --preset asan
	cmake --build --preset asan
	tests/stress/run.sh $(CLOSES) $(STRESS_JOBS) $(STRESS_ARGS)

pictures:
	tools/install-deps.sh
	cmake --preset app
	cmake --build --preset app --target pictures

clean:
	rm -rf build
