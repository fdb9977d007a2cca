# Two commands do all the set-up on a fresh Debian 12 machine:
#   make run    install what is missing, build, run mcsq on the bundled example
#   make test   the same build, then every test (also under ASan and UBSan)
#
# An installed CUDD is picked up by CMake; set CMAKE_PREFIX_PATH to its prefix
# when it is not in a standard place.

BUILD_DIR    ?= build
SANITIZE_DIR ?= build-sanitize
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS  ?=
ifneq ($(CMAKE_PREFIX_PATH),)
CMAKE_FLAGS += -DCMAKE_PREFIX_PATH=$(CMAKE_PREFIX_PATH)
endif

PACKAGES = g++ make cmake libbdd-dev libsimdjson-dev libtsl-hopscotch-map-dev libtsl-ordered-map-dev googletest libgtest-dev libgmock-dev

EXAMPLE = examples/two_ies.json

.PHONY: all deps build run test test-release test-sanitize bench clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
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

test: test-release test-sanitize

test-release: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMCSQ_SANITIZE=ON -DMCSQ_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

# The construction benchmark (optional, minutes; not part of `make test`).
bench: build
	$(BUILD_DIR)/bench/construction_bench

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
