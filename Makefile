# Two commands matter: `make demo` starts qexupdate on a fresh copy of the demo library,
# `make check` builds and runs every test.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps test-deps configure configured programs build demo check install uninstall deb clean bench fuzz lint

all: build

# The packages the build and the tests need (apt-get as root): for the demo, the tests and
# the developer's build, never for an install.
deps:
	@./scripts/install-deps.sh

# What the tests alone add: a browser and its driver, and an HTML5 validator.
test-deps:
	@./scripts/install-deps.sh tests

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON $(CMAKE_FLAGS) >/dev/null

configure: deps
	@$(CONFIGURE)

# Configured with what the machine has.
configured:
	@$(CONFIGURE)

# The two programs alone: what the demo and an install need.
programs: configured
	@cmake --build $(BUILD) -j $(JOBS) --target qexupdate doscmd

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: deps programs
	rm -rf $(BUILD)/demo-run
	cp -r demo $(BUILD)/demo-run
	cd $(BUILD)/demo-run && ../qexupdate

check: test-deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# qexupdate in $(PREFIX)/bin, its helper doscmd in $(PREFIX)/libexec/qexupdate, the manual
# pages and the bash completion; the programs stripped. DESTDIR is honoured.
install: programs
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX) --strip

# Removes what the last install from this build wrote (its install_manifest.txt lists the
# files under the prefix; give the same DESTDIR as the install), and the helper's folder
# when that is left empty.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "make uninstall: $(BUILD)/install_manifest.txt is missing: nothing was installed from $(BUILD)" >&2; exit 1; }
	@while IFS= read -r listed || [ -n "$$listed" ]; do \
	  [ -n "$$listed" ] || continue; \
	  file="$(DESTDIR)$$listed"; \
	  if [ -e "$$file" ] || [ -L "$$file" ]; then rm -f -- "$$file" && echo "removed $$file"; fi; \
	  case $${file%/*} in */libexec/qexupdate) rmdir -- "$${file%/*}" 2>/dev/null || true ;; esac; \
	done < $(BUILD)/install_manifest.txt

# The Debian package qexupdate_VERSION_ARCH.deb, built from a copy of the tree in
# $(BUILD)/deb with the tests run in the build (DEB_BUILD_OPTIONS=nocheck skips them).
deb:
	@./scripts/build-deb.sh $(BUILD)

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
