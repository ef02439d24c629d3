# The two commands of the README: `make demo` and `make check`. Both install
# what is missing first.
BUILD ?= build
SAN_BUILD ?= build-san
JOBS ?= 2
PREFIX ?= /usr/local

.PHONY: all deps build check demo bench fuzz clean install package

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

# Unit and integration tests, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer. CTest's summary is the last line.
check: build
	scripts/check-sanitized $(SAN_BUILD) $(JOBS) $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# Serves the editor against the simulated iPhone with the demo phone until
# Ctrl-C; the browser opens when there is a display, and the address is
# printed either way.
demo: build
	scripts/demo $(BUILD)

# The program, its manual page, bash completion and documentation, and with
# the window its desktop entry and icon, under PREFIX (bin/, share/).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of what `install` places, in $(BUILD)/: the program, its
# manual page, bash completion, documentation, desktop entry and icon.
package: build
	cmake --build $(BUILD) --target package

# Every benchmark, then one table of every figure; the figures go to
# $(BUILD)/bench/summary.json too, so two runs can be compared
# (node bench/summary.mjs $(BUILD) --compare OLD.json). The drag and flood
# figures are measured first so the table holds them.
bench: build
	node bench/drag_frames.mjs $(BUILD)
	node bench/flood.mjs $(BUILD)
	node bench/summary.mjs $(BUILD)

# Every fuzz target for FUZZ_SECONDS each under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the executions and findings per target
# (FUZZ_TARGETS narrows the run: make fuzz FUZZ_TARGETS="body frames").
FUZZ_SECONDS ?= 120
FUZZ_TARGETS ?=
fuzz: deps
	JOBS=$(JOBS) scripts/run-fuzzers $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(SAN_BUILD)-thread build-fuzz
