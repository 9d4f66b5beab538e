# The two commands of the README: `make run` and `make test`.
.PHONY: run test bench build pictures clean

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	    echo "No display: there is no X server to show the window on."; \
	    echo "Run it on a virtual one instead:"; \
	    echo "    xvfb-run -a build/release/svoya-knopka"; \
	    exit 1; \
	fi
	build/release/svoya-knopka

build:
	tools/install-deps.sh
	cmake --preset release
	cmake --build --preset release --target svoya-knopka

test:
	tools/install-deps.sh test
	cmake --workflow --preset release
	cmake --workflow --preset asan

bench:
	tools/install-deps.sh bench
	cmake --preset bench
	cmake --build --preset bench
	bench/run.sh

pictures:
	cmake --preset release
	cmake --build --preset release --target pictures

clean:
	rm -rf build
