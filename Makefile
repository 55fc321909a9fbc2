# The two commands of the README:
#   make run    builds the register and starts it on the default data folder
#   make check  builds everything its tests need (warnings are errors) and runs every test;
#               `make bench` builds the benchmarks optimised and runs them
.PHONY: run check deps format-check cpp-test ui-test e2e-test kill-test-long load-run fuzz-long bench clean

JOBS ?= $(shell nproc)

# Every stage prints a line with the clock and the time since the run began (tools/stage); the
# sub-makes of a run inherit its start.
ifndef CHECK_START
CHECK_START := $(shell date +%s)
endif
export CHECK_START

deps:
	@tools/stage install
	tools/install-deps

run: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	./build/release/talmeno-pos

check: deps
	$(MAKE) format-check
	@tools/stage configure
	cmake --preset check
	@tools/stage build
	cmake --build --preset check -j $(JOBS)
	$(MAKE) cpp-test ui-test e2e-test
	@tools/stage check passed

# The C++ sources are held to .clang-format; tools/check-format --fix rewrites them.
format-check:
	@tools/stage format
	tools/check-format

# C++ tests, as many at once as the machine has cores; some start the window or use the
# session bus, so all run under a private X server and session bus.
cpp-test:
	@tools/stage C++ tests
	dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset check -j $(JOBS)

# The front end's types and lint rules are part of its tests.
ui-test:
	@tools/stage UI checks
	cd ui && npm run typecheck && npm run lint && npm test

e2e-test:
	@tools/stage window suites
	tools/run-e2e

# Two long runs on the check build, not part of `make check`: the register killed at random
# moments during 1,000 checkouts (POS_KILL_SEED repeats a run), and five writers with the
# card-polling pass for ten minutes (LOAD_MINUTES changes that).
kill-test-long:
	POS_KILL_CHECKOUTS=$${POS_KILL_CHECKOUTS:-1000} dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" node --test e2e/kill.test.mjs

load-run:
	dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" node bench/load_run.mjs --minutes $${LOAD_MINUTES:-10}

# The power cut at every sync of a short day of checkouts, on the check build; `make check`
# cuts only at the syncs of one checkout.
.PHONY: power-cut-long
power-cut-long:
	ASAN_OPTIONS=detect_leaks=0 POS_POWER_CUT_SWEEP=1 build/check/src/sales/test_sales --gtest_filter='PowerCut.*'

# The command fuzzer on the check build for an hour with a fresh seed (it prints the seed;
# POS_FUZZ_SEED repeats a run, POS_FUZZ_SECONDS changes its length).
fuzz-long:
	ASAN_OPTIONS=detect_leaks=0 POS_FUZZ_SEED=$${POS_FUZZ_SEED:-$$(date +%s)} POS_FUZZ_SECONDS=$${POS_FUZZ_SECONDS:-3600} build/check/tests/fuzz/test_fuzz

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	tools/run-benchmarks build/bench

clean:
	rm -rf build
