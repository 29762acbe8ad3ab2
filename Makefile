# The README's commands. Every target installs what is missing first.
.PHONY: run test bench deps build clean

deps:
	@scripts/install-deps

build: deps
	@scripts/build-tree release

run: build
	@scripts/run-app

test: deps
	@scripts/run-tests

bench: deps
	@scripts/run-benchmarks

clean:
	rm -rf build
