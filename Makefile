# The two commands that matter: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
GEN := -G Ninja
JOBS ?= $(shell nproc)

.PHONY: deps build run test test-sanitize test-tsan check-format bench fuzz windows test-windows installer clean

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/src/gloamwick $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300

# The C++ suites again under AddressSanitizer and UndefinedBehaviorSanitizer (the web interface's
# tests run no C++ of their own beyond the program that the C++ suites already drive).
test-sanitize: deps
	cmake -S . -B build-asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DGW_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS) --timeout 600 -E '^ui_'

# The store, astro, server and shell tests under ThreadSanitizer (gcc); only those four
# executables and the program (which the shell tests start) are built. Suppressions
# (third-party false positives only) in scripts/tsan.supp.
TSAN_TESTS := store_tests astro_tests server_tests shell_tests
# GCC warns that ThreadSanitizer does not model atomic_thread_fence, which Asio's handler
# invocation uses; the warning is about the tool, not our code.
TSAN_FLAGS := -fsanitize=thread -fno-omit-frame-pointer -Wno-tsan
test-tsan: deps
	cmake -S . -B build-tsan $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_FLAGS="$(TSAN_FLAGS)" -DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" $(CMAKE_ARGS)
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_TESTS) gloamwick
	@for t in $(TSAN_TESTS); do echo "== $$t"; \
	  GW_TEST_BINARY_DIR=$(CURDIR)/build-tsan \
	  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan.supp" \
	  setarch $$(uname -m) -R build-tsan/tests/$$t || exit 1; done

# Tracked .cpp/.h files against the project's .clang-format.
check-format:
	@bash scripts/check-format.sh

bench: deps
	cmake -S . -B build-bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DGW_BENCH=ON -DGW_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/*_bench; do echo "== $$b"; $$b $(BENCH_ARGS) || exit 1; done

# libFuzzer targets (clang); FUZZ_SECONDS per target. Only the targets and what they link are
# built. CI's smoke run builds them unoptimised (FUZZ_BUILD_TYPE=Debug): quicker to build, and
# a short run needs no speed.
FUZZ_SECONDS ?= 60
FUZZ_BUILD_TYPE ?= RelWithDebInfo
FUZZ_TARGETS := $(notdir $(basename $(wildcard fuzz/*_fuzz.cpp)))
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(GEN) -DCMAKE_BUILD_TYPE=$(FUZZ_BUILD_TYPE) \
	  -DGW_FUZZ=ON $(FUZZ_CMAKE_ARGS)
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	@for f in build-fuzz/fuzz/*_fuzz; do echo "== $$f"; mkdir -p fuzz-corpus/$$(basename $$f); \
	  $$f -max_total_time=$(FUZZ_SECONDS) fuzz-corpus/$$(basename $$f) fuzz/seeds/$$(basename $$f) || exit 1; done

# The Windows cross-build (MinGW-w64) in its own folder, and its test suites run under Wine.
# The program is laid out in dist/gloamwick-windows/ as an install has it: gloamwick.exe with
# static/ and app/data/ beside it.
WIN_BUILD ?= build-windows
WIN_DIST := dist/gloamwick-windows
$(WIN_BUILD)/build.ninja:
	cmake -S . -B $(WIN_BUILD) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGW_PACKAGED=ON \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(CMAKE_ARGS)

windows:
	@bash scripts/install-deps.sh --windows
	@$(MAKE) --no-print-directory $(WIN_BUILD)/build.ninja
	cmake --build $(WIN_BUILD) -j $(JOBS)
	rm -rf $(WIN_DIST) && mkdir -p $(WIN_DIST)/app
	cp $(WIN_BUILD)/src/gloamwick.exe $(WIN_DIST)/
	cp -r static $(WIN_DIST)/static
	cp -r app/data $(WIN_DIST)/app/data

# The cross-built suites under Wine, then the program itself driven over loopback from a
# non-ASCII folder, then the installer: silent install, the installed program, silent uninstall.
test-windows: installer
	WINEDEBUG=-all /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
	ctest --test-dir $(WIN_BUILD) --output-on-failure -j $(JOBS)
	python3 tests/windows/blackbox.py $(WIN_DIST)
	bash tests/windows/installer.sh $(INSTALLER)

# The per-user Windows installer (NSIS), built from dist/gloamwick-windows/.
VERSION := $(shell grep -m1 -oE 'gloamwick VERSION [0-9.]+' CMakeLists.txt | cut -d' ' -f3)
INSTALLER := dist/Gloamwick-Setup-$(VERSION).exe
installer: windows
	makensis -V2 -DVERSION=$(VERSION) -DDIST=$(CURDIR)/$(WIN_DIST) -DOUTFILE=$(CURDIR)/$(INSTALLER) \
	  packaging/windows/gloamwick.nsi
	@echo "Installer: $(INSTALLER)"

clean:
	rm -rf $(BUILD) build-asan build-tsan build-bench build-fuzz $(WIN_BUILD) $(WIN_DIST)
