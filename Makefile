# Two commands matter: `make demo` starts qexupdate on a fresh copy of the demo library,
# `make check` builds and runs every test.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps configure programs build demo check install clean bench fuzz lint

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON $(CMAKE_FLAGS) >/dev/null

# The two programs alone: what the demo and an install need.
programs: configure
	@cmake --build $(BUILD) -j $(JOBS) --target qexupdate doscmd

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: programs
	rm -rf $(BUILD)/demo-run
	cp -r demo $(BUILD)/demo-run
	cd $(BUILD)/demo-run && ../qexupdate

check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: programs
	cmake --install $(BUILD) --prefix $(PREFIX)

# Formatting and the static checks of .clang-tidy, as CI runs them.
lint: configure
	./scripts/lint.sh $(BUILD)

bench: build
	./bench/run_all.sh $(BUILD)

# The fuzz harnesses under libFuzzer, in a build of their own with clang; each runs
# FUZZ_SECONDS on its corpus (make check replays the corpus without libFuzzer).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 20
fuzz:
	@./scripts/install-deps.sh fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DQEX_FUZZ=ON -DQEX_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	./fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
