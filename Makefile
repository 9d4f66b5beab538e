# The two commands of the README: `make run` and `make test`.
.PHONY: run test bench build pictures package clean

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

test:
	tools/install-deps.sh test
	cmake --workflow --preset release
	cmake --workflow --preset asan

bench:
	tools/install-deps.sh bench
	cmake --preset bench
	cmake --build --preset bench
	bench/run.sh

# The Debian package, build/package/svoya-knopka_<version>_<arch>.deb.
package:
	tools/install-deps.sh package
	cmake --workflow --preset package

pictures:
	tools/install-deps.sh
	cmake --preset app
	cmake --build --preset app --target pictures

clean:
	rm -rf build
