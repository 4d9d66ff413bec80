# The two entry points of a fresh machine: `make demo` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
PROVER := $(BUILD_DIR)/bin/brovantel-gsk-quor-prover

.PHONY: all deps configure build test demo clean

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

clean:
	rm -rf $(BUILD_DIR)
