# The two commands a newcomer needs: `make run` and `make test`. Everything else is a step of them.
BUILD     ?= build
BUILD_ASAN ?= build-asan
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build test test-asan test-smoke install run bench fuzz memcheck soak format format-check clean

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD)

# Unit, UI and end-to-end tests, the unit tests and the voice end-to-end test again under
# ASan+UBSan, then a short run of every benchmark and fuzz target to prove they still work.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j2
	$(MAKE) test-asan
	$(MAKE) test-smoke

test-smoke: build
	scripts/run-benchmarks $(BUILD) --smoke
	scripts/run-fuzzers 10

test-asan: deps
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DWATCH_SANITIZE=ON -DWATCH_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_ASAN)
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  ctest --test-dir $(BUILD_ASAN) --output-on-failure -j2 -L '^(unit|voice)$$'

# Every C and C++ file in .clang-format's style; format-check lists the ones that differ.
format: deps
	scripts/format

format-check: deps
	scripts/format --check

install: build
	scripts/install-package $(BUILD)

# The SDK for app developers (libtovik/README.md): headers, libraries, pkg-config files, tools.
PREFIX ?= /usr/local
.PHONY: install-sdk
install-sdk: build
	scripts/install-sdk $(BUILD) $(PREFIX)

# Checks for a display first, so a headless machine hears it before a long build.
run:
	@scripts/run --check-display
	$(MAKE) install
	scripts/run $(BUILD)

bench: build
	scripts/run-benchmarks $(BUILD)

# Each fuzz target for FUZZ_SECONDS, from the seed corpora in fuzz/: `make fuzz FUZZ_SECONDS=600`.
fuzz: deps
	scripts/run-fuzzers $(FUZZ_SECONDS)

# The IPC and common-library tests under valgrind memcheck: no error, no definite leak.
memcheck: build
	scripts/run-memcheck $(BUILD)

# Long runs kept out of `make test`: the UI model test over many more seeds and steps, and
# 10,000 voice requests through the real libtovik stub, two of them left to the real 30 s check
# (`make soak SOAK_SEED=5` for another mix).
SOAK_SEED ?= 1
soak: build
	WATCH_DLOG_QUIET=1 STOPWATCH_MODEL_SEEDS=200 STOPWATCH_MODEL_STEPS=5000 \
	    $(BUILD)/main-app/stopwatch_ui_model_test
	$(BUILD)/libtovik/tests/soak/tovik_soak --requests 10000 --seed $(SOAK_SEED) --real-checks 2

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) build-fuzz
