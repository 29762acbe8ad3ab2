# The README's commands. Every target but clean installs what is missing first: the build's
# packages and the program's client libraries, no sound server; test and bench also the servers
# their tests start on their own (JACK, PulseAudio, PipeWire), leaving their user services as they
# were.
.PHONY: run test bench fuzz deps build demo-pedal clean

deps:
	@scripts/install-deps

build: deps
	@scripts/build-tree release

# Only the program and its resources; `make test` builds the rest of the same tree.
run: deps
	@scripts/build-tree release --target program
	@scripts/run-app $(ARGS)

# The demo pedal, made by the page's own quick setup in the user's Pedals folder; one of that
# name already there is left alone. The offline player comes too, for hearing it without a
# sound card.
demo-pedal: deps
	@scripts/build-tree release --target program stompforge-request stompforge-demo-pedal stompforge-play-pedal
	@scripts/add-demo-pedal build/release

test:
	@scripts/install-deps --test
	@scripts/run-tests

bench:
	@scripts/install-deps --bench
	@scripts/run-benchmarks

# Every fuzz target for FUZZ_SECONDS each, or FUZZ_RUNS executions if that comes first
# (make fuzz FUZZ_SECONDS=1800 FUZZ_RUNS=10000000).
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?=
fuzz: deps
	@scripts/run-fuzz $(if $(FUZZ_RUNS),--runs $(FUZZ_RUNS)) $(FUZZ_SECONDS)

clean:
	rm -rf build
