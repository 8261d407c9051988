# Thin wrapper around CMake: `make demo` converts a sample depth map,
# `make test` builds and runs every test. Both first install the Debian
# packages they need when run as root (tools/install-deps.sh).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all demo test test-asan clean

# The programs and the samples; the tests only where GoogleTest is asked for.
all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

demo:
	./tools/install-deps.sh demo
	$(MAKE) all CMAKE_FLAGS="-DBUILD_TESTING=OFF $(CMAKE_FLAGS)"
	./samples/demo.sh $(BUILD)

test:
	./tools/install-deps.sh test
	$(MAKE) all CMAKE_FLAGS="-DBUILD_TESTING=ON $(CMAKE_FLAGS)"
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DDEPTHDOT_SANITIZE=ON $(CMAKE_FLAGS)"

clean:
	rm -rf build build-asan build-fuzz
