# The two set-up commands of the README: `make run` and `make test`. Both install what is
# missing first (scripts/install-deps.sh is idempotent).
BUILD ?= build
ASAN_BUILD ?= build-asan
DEV_BUILD ?= build-dev
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all deps ui build program run test test-cpp test-ui test-e2e test-scripts sanitize bench \
	fuzz format clean install uninstall build-as-owner package dev

all: build

deps:
	@bash scripts/install-deps.sh

# The page is built first: the program embeds ui/dist. scripts/build-ui.sh builds it again only
# when a file that tsc or Vite reads changed, since a new page re-embeds the assets and relinks the
# program. The program's build (scripts/build.sh) takes CMAKE_FLAGS as shell words, so
# CMAKE_FLAGS='-DQUILLPOST_MAINTAINER="Name <address>"' reaches CMake as one argument; a configured
# tree configures itself again when a CMake file changes, so only new flags need a CMake run.
# Both wait for another build of the same page or tree to end.
ui: deps
	@bash scripts/build-ui.sh

build: ui
	@bash scripts/build.sh "$(BUILD)" "$(JOBS)" all $(CMAKE_FLAGS)

# Only the program: checking every test target again would cost seconds on each start.
program: ui
	@bash scripts/build.sh "$(BUILD)" "$(JOBS)" quillpost $(CMAKE_FLAGS)

run: program
	$(BUILD)/src/app/quillpost

# The page from its Vite dev server (hot reload) in a development build of the program.
dev: deps
	@DEV_BUILD=$(DEV_BUILD) JOBS=$(JOBS) bash scripts/dev.sh

# Every test step runs with a home and XDG folders of its own (scripts/scratch-home.sh), one for
# the whole of `make test`: nothing a test starts writes into the caller's home.
SCRATCH_HOME = bash "$(CURDIR)/scripts/scratch-home.sh"

test: build
	$(SCRATCH_HOME) $(MAKE) --no-print-directory test-cpp test-ui test-e2e test-scripts

test-cpp:
	cd $(BUILD) && $(SCRATCH_HOME) xvfb-run -a -s "-screen 0 1280x1024x24" \
	  ctest --no-tests=error --output-on-failure -j$(JOBS)

test-ui:
	@if [ -f ui/package.json ]; then $(SCRATCH_HOME) sh -c 'cd ui && npm test'; fi

test-e2e:
	@if [ -d tests/e2e ] && ls tests/e2e/*.test.mjs >/dev/null 2>&1; then \
	  QUILLPOST_BIN=$(CURDIR)/$(BUILD)/src/app/quillpost \
	  QUILLPOST_INVOKE_BIN=$(CURDIR)/$(BUILD)/tools/quillpost-invoke/quillpost-invoke \
	  $(SCRATCH_HOME) xvfb-run -a -s "-screen 0 1280x1024x24" node --test --test-concurrency=1 tests/e2e/; fi

# The helper scripts' own tests (scripts/tests/).
test-scripts:
	$(SCRATCH_HOME) node --test scripts/tests/

# C++ tests again with AddressSanitizer and UndefinedBehaviorSanitizer (the window tests excluded).
sanitize: ui
	@bash scripts/build.sh "$(ASAN_BUILD)" "$(JOBS)" all -DCMAKE_BUILD_TYPE=Debug -DQUILLPOST_SANITIZE=ON $(CMAKE_FLAGS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 $(SCRATCH_HOME) ctest --no-tests=error --output-on-failure -LE display -j$(JOBS)

bench: ui
	@bash scripts/build.sh "$(BUILD)" "$(JOBS)" all -DQUILLPOST_BENCH=ON $(CMAKE_FLAGS)

# The feed parser under libFuzzer (clang, ASan + UBSan) for FUZZ_SECONDS, seeded from the fixtures
# and, when present, the shared corpus documents beside the checkout. New inputs it finds go to
# $(FUZZ_BUILD)/fuzz-work, an input that crashes to $(FUZZ_BUILD)/crash-*.
fuzz: ui
	@CC=clang CXX=clang++ bash scripts/build.sh "$(FUZZ_BUILD)" "$(JOBS)" feed_parser_fuzz \
	  -DQUILLPOST_FUZZ=ON -DQUILLPOST_TESTS=OFF $(CMAKE_FLAGS)
	mkdir -p $(FUZZ_BUILD)/fuzz-work
	$(FUZZ_BUILD)/fuzz/feed_parser_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	  -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/fuzz-work tests/fixtures/feeds $(wildcard ../shared/corpus/feeds)

# The program, its desktop entry, hicolor icons, metainfo, copyright file and changelog under
# $(PREFIX) (DESTDIR honoured). `make uninstall` with the same PREFIX and DESTDIR removes those files
# and the folders the install created that are left empty (scripts/install.sh keeps both lists in
# $(PREFIX)/share/quillpost). The install writes nothing into the build tree.
# The folders reach the script through the environment: pasted into the command line, a quote or
# a $ in them would be read by the shell.
install uninstall: export PREFIX := $(PREFIX)
install uninstall: export DESTDIR := $(DESTDIR)
install: build-as-owner
	@bash scripts/install.sh install "$(BUILD)" "$$PREFIX" "$$DESTDIR"

uninstall:
	@bash scripts/install.sh uninstall "$$PREFIX" "$$DESTDIR"

# `make && sudo make install`: root builds a checkout that is someone else's as its owner.
build-as-owner:
	@bash scripts/as-owner.sh $(MAKE) --no-print-directory build

# A Debian package of the same files under /usr, its dependencies from the program's shared libraries.
package: build
	cd $(BUILD) && cpack -G DEB

format:
	find src tests tools bench config -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(DEV_BUILD) $(FUZZ_BUILD)
