# Tessara: `make run` builds and opens the editor, `make test` builds with the sanitizers and runs every test (the
# fuzz tests for their time budget), `make fuzz` runs the fuzzers' full sweeps.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/asan
ARGS ?=
# The sanitizer build's debug information: full for a developer's debugger; under CI (CI=true), whose build is thrown
# away, only what the sanitizers' reports need (functions, files and lines), which halves the code generation time of
# many units.
ASAN_DEBUG ?= $(if $(filter true,$(CI)),-g1,-g)
# Under CI the test programs' units are compiled in batches (unity builds, see CMakeLists.txt): fewer compiler runs
# for a clean build; a developer's rebuild of one test file stays one file.
ASAN_UNITY ?= $(if $(filter true,$(CI)),ON,OFF)
# A new build folder is made for Ninja (scripts/setup installs it): it starts the test programs' units while the
# runtime links, and has less overhead than make. A folder made earlier keeps its generator.
GENERATOR = $(if $(wildcard $(1)/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja))
# Paths below the tree are hashed relative to it, so checkouts share the compiler cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all setup release asan run test fuzz bench clean

all: release

setup:
	@bash scripts/setup

release: setup
	@cmake $(call GENERATOR,$(RELEASE_DIR)) -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DTESSARA_TESTS=OFF \
		>/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)

asan: setup
	@cmake $(call GENERATOR,$(TEST_DIR)) -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 $(ASAN_DEBUG)" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 $(ASAN_DEBUG)" \
		-DTESSARA_SANITIZE=ON -DTESSARA_BENCH=OFF \
		-DTESSARA_SHARED_RUNTIME=ON -DTESSARA_UNITY=$(ASAN_UNITY) >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)

run: release
	@bash scripts/setup --desktop
	@if [ -x $(RELEASE_DIR)/tessara ]; then $(RELEASE_DIR)/tessara $(ARGS); \
	else echo "The program is not built yet: see README.md"; fi

test: asan
	@cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
		ctest --output-on-failure -j $(JOBS) --label-exclude sweep --timeout 120

fuzz: asan
	@cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
		ctest --output-on-failure -j $(JOBS) --label-regex sweep

bench: release
	@for b in $(RELEASE_DIR)/bench_*; do [ -x $$b ] && echo "== $$b" && $$b; done; true

clean:
	rm -rf build
