# Two commands matter: `make demo` starts qexupdate on a fresh copy of the demo library,
# `make check` builds and runs every test.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps configure programs build demo check install clean bench

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null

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

bench: build
	./bench/run_all.sh $(BUILD)

clean:
	rm -rf $(BUILD)
