# SPDX-License-Identifier: MIT
# A front for CMake: everything builds into build/.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all run test bench install clean configure

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD)

# The main job: the choreography on the built-in simulated drive, at the
# pace of a 7200 rpm disk.
run:
	tools/install-packages tools/packages-build.txt
	$(MAKE) all
	$(BUILD)/seekrig 0x80

# Every test, after installing whatever Debian packages they need; then
# every test again under AddressSanitizer and UndefinedBehaviorSanitizer,
# with the fuzz targets, in $(SANITIZE_BUILD).
test:
	tools/install-packages
	cmake -S . -B $(BUILD) -DBUILD_TESTING=ON -DSEEKRIG_REQUIRE_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	tools/test-sanitized $(SANITIZE_BUILD) $(JOBS)

# The benchmarks: what a move costs inside seekrig; seekrig beside a plain
# C floor on images on tmpfs (/dev/shm), in the build folder's file system
# and behind a loop device; the paced drive beside its model (a minute);
# the instructions of SEEKRIG.COM a move; what recording a run costs.
# Figures only.
bench: configure
	tools/install-packages
	cmake --build $(BUILD) -j $(JOBS) --target bench_programs
	$(BUILD)/bench/move_bench
	$(BUILD)/bench/seekrig_bench $(BUILD)/seekrig $(BUILD)/bench/seekrig_floor $(BUILD)
	if [ -x $(BUILD)/bench/dos_move_instructions ]; then $(BUILD)/bench/dos_move_instructions $(BUILD)/SEEKRIG.COM; fi
	$(BUILD)/bench/record_bench $(BUILD)/seekrig /dev/shm $(BUILD)

install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
