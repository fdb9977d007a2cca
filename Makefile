# Two commands do all the set-up on a fresh Debian 12 machine:
#   make run    install what is missing, build, run mcsq on the bundled example
#   make test   the same build, then every test (also under ASan and UBSan)
#   make fuzz   the libFuzzer targets under ASan and UBSan, FUZZ_SECONDS each
#
#   make install   build, then install under PREFIX (default /usr/local);
#                  DESTDIR is honoured for staged installs
#   make deb       build the Debian package mcsq_<version>_<arch>.deb in DEB_DIR
#
# An installed CUDD is picked up by CMake; set CMAKE_PREFIX_PATH to its prefix
# when it is not in a standard place.

BUILD_DIR    ?= build
SANITIZE_DIR ?= build-sanitize
DEB_DIR      ?= build-deb
PREFIX       ?= /usr/local
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS  ?=
ifneq ($(CMAKE_PREFIX_PATH),)
CMAKE_FLAGS += -DCMAKE_PREFIX_PATH=$(CMAKE_PREFIX_PATH)
endif

FUZZ_DIR     ?= build-fuzz
FUZZ_SECONDS ?= 600

PACKAGES = g++ make cmake libbdd-dev libsimdjson-dev libtsl-hopscotch-map-dev libtsl-ordered-map-dev googletest libgtest-dev libgmock-dev librandom123-dev libboost-math-dev

# Only `make fuzz` needs these.
FUZZ_PACKAGES = clang-14 libclang-rt-14-dev llvm-14

EXAMPLE = examples/two_ies.json

.PHONY: all deps fuzz-deps build run test test-release test-sanitize install deb fuzz bench clean

all: build

deps fuzz-deps:
	@missing=""; \
	for p in $(if $(filter fuzz-deps,$@),$(PACKAGES) $(FUZZ_PACKAGES),$(PACKAGES)); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null; then \
	    echo "Installing:$$missing"; \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	  else \
	    echo "Missing Debian packages. Install them with:"; \
	    echo "  sudo apt-get install$$missing"; \
	    exit 1; \
	  fi; \
	fi

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -f $(EXAMPLE) ]; then \
	  cd $(BUILD_DIR) && ./mcsq --json_file ../$(EXAMPLE) --mcs_limit 4 --output_filename two_ies.out; \
	else \
	  $(BUILD_DIR)/mcsq --help; \
	fi

# The README's pandas recipe is run by a test; pandas is only needed there.
test: PACKAGES += python3 python3-pandas
test: test-release test-sanitize

test-release: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMCSQ_SANITIZE=ON -DMCSQ_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The package is built on its own, without tests and benchmarks; dpkg-shlibdeps
# (dpkg-dev) and file find the shared libraries it depends on.
deb: PACKAGES += dpkg-dev file
deb: deps
	cmake -S . -B $(DEB_DIR) -DCMAKE_BUILD_TYPE=Release -DMCSQ_TESTS=OFF -DMCSQ_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(DEB_DIR) -j $(JOBS)
	cd $(DEB_DIR) && cpack -G DEB
	@ls $(DEB_DIR)/mcsq_*.deb

# Each target runs for FUZZ_SECONDS, all of them at once. New inputs go to
# $(FUZZ_DIR)/corpus, findings to $(FUZZ_DIR)/findings; the seed corpus under
# fuzz/corpus is only read. Any finding makes the target fail.
FUZZ_TARGETS = run command_line uncertainty sensitivity
FUZZ_FLAGS ?= -timeout=20 -max_len=4097 -print_final_stats=1

fuzz: fuzz-deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DMCSQ_FUZZ=ON -DMCSQ_TESTS=OFF -DMCSQ_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	@cd $(FUZZ_DIR) && here=$$(pwd) && targets="$(FUZZ_TARGETS)"; \
	if [ -x fuzz/fuzz_run_fallback ]; then targets="$$targets run_fallback engines"; fi; \
	pids=""; \
	for t in $$targets; do \
	  seed=$${t%_fallback}; [ $$t = engines ] && seed=run; \
	  dict=""; [ -f $(CURDIR)/fuzz/$$seed.dict ] && dict="-dict=$(CURDIR)/fuzz/$$seed.dict"; \
	  mkdir -p corpus/$$t findings; \
	  ./fuzz/fuzz_$$t $$here/corpus/$$t $(CURDIR)/fuzz/corpus/$$seed $(FUZZ_FLAGS) $$dict \
	    -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=$$here/findings/$$t- > fuzz-$$t.log 2>&1 & \
	  pids="$$pids $$!:$$t"; \
	done; \
	failed=""; \
	for p in $$pids; do \
	  wait $${p%%:*} || failed="$$failed $${p#*:}"; \
	done; \
	for t in $$targets; do \
	  echo "fuzz_$$t: $$(grep -E '^#[0-9]+[[:space:]]+DONE' fuzz-$$t.log | tail -1)"; \
	done; \
	if [ -n "$$failed" ]; then \
	  echo "Findings in:$$failed (see $(FUZZ_DIR)/fuzz-<target>.log and $(FUZZ_DIR)/findings)"; \
	  exit 1; \
	fi

# The construction benchmark (optional, minutes; not part of `make test`).
bench: build
	$(BUILD_DIR)/bench/construction_bench

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(DEB_DIR) $(FUZZ_DIR)
