# The entry points of a fresh machine: `make demo` and `make test`; `make sanitize` and `make fuzz`
# for the instrumented builds, each in a build folder of its own.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
FUZZ_DIR ?= build-fuzz
JOBS ?= $(shell nproc)
PROVER := $(BUILD_DIR)/bin/brovantel-gsk-quor-prover
# Test labels the sanitizer run leaves out: the whole-size proofs (`slow`) and the suites that
# prove and recurse a whole ticket (`whole`); the small recursions and the codecs stay in.
SANITIZE_SKIP_LABELS ?= slow|whole
# The sanitizer build's GQ_HEAVY_TESTS: OFF (the files that hold only heavy tests are not compiled)
# when SANITIZE_SKIP_LABELS names both `slow` and `whole`, ON when it lets either run.
SANITIZE_HEAVY_TESTS = $(if $(and $(findstring slow,$(SANITIZE_SKIP_LABELS)),$(findstring whole,$(SANITIZE_SKIP_LABELS))),OFF,ON)
# Seconds per fuzz target, and how many targets fuzz at once (one process each).
FUZZ_TIME ?= 60
FUZZ_JOBS ?= 3

.PHONY: all deps configure build test demo sanitize-build sanitize fuzz clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release --log-level=NOTICE

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --parallel $(JOBS) --output-on-failure

demo: build
	@scripts/demo $(PROVER)

# AddressSanitizer and UndefinedBehaviorSanitizer over the whole suite, with the costly internal
# checks (GQ_VERIFY) on as well; no benchmarks.
sanitize-build: deps
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DGQ_SANITIZE=ON -DGQ_VERIFY=ON -DGQ_BUILD_BENCH=OFF \
	  -DGQ_HEAVY_TESTS=$(SANITIZE_HEAVY_TESTS) --log-level=NOTICE
	@cmake --build $(SANITIZE_DIR) --parallel $(JOBS)

sanitize: sanitize-build
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANITIZE_DIR) --parallel $(JOBS) --output-on-failure \
	  $(if $(SANITIZE_SKIP_LABELS),--label-exclude '$(SANITIZE_SKIP_LABELS)')

# libFuzzer programs built with clang-19 (installed on first use), each run for FUZZ_TIME seconds.
fuzz:
	@FUZZ_JOBS=$(FUZZ_JOBS) FUZZ_BUILD_DIR=$(FUZZ_DIR) fuzz/run $(FUZZ_TIME)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR)
