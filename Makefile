# SPDX-License-Identifier: MIT
# A front for CMake: everything builds into build/.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all run test bench install uninstall deb clean configure

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD)

# The main job: the choreography on the built-in simulated drive, at the
# pace of a 7200 rpm disk. Builds the program alone, after installing what
# building it takes (debian/control's Build-Depends).
run:
	tools/install-packages --arch-build-deps
	$(MAKE) configure
	cmake --build $(BUILD) -j $(JOBS) --target seekrig
	$(BUILD)/seekrig 0x80

# Every test, after installing whatever Debian packages they need; then
# every test again under AddressSanitizer and UndefinedBehaviorSanitizer,
# with the fuzz targets, in $(SANITIZE_BUILD).
test:
	tools/install-packages
	cmake -S . -B $(BUILD) -DBUILD_TESTING=ON -DSEEKRIG_REQUIRE_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	tools/run-ctest $(BUILD) $(JOBS)
	tools/test-sanitized $(SANITIZE_BUILD) $(JOBS)

# The benchmarks: what a move costs inside seekrig; seekrig beside a plain
# C floor on images on tmpfs (/dev/shm), in the build folder's file system
# and behind a loop device; the paced drive beside its model (a minute);
# the instructions of SEEKRIG.COM a move; what recording a run costs; a
# whole run of the boot image in QEMU. Figures only.
bench:
	tools/install-packages
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS) --target bench_programs
	$(BUILD)/bench/move_bench
	$(BUILD)/bench/seekrig_bench $(BUILD)/seekrig $(BUILD)/bench/seekrig_floor $(BUILD)
	if [ -x $(BUILD)/bench/dos_move_instructions ]; then $(BUILD)/bench/dos_move_instructions $(BUILD)/SEEKRIG.COM; fi
	$(BUILD)/bench/record_bench $(BUILD)/seekrig /dev/shm $(BUILD)
	cmake --build $(BUILD) -j $(JOBS) --target seekrig_boot seekrig_boot_config
	bench/boot_bench.sh $(BUILD)/seekrig-boot.img $(BUILD)/seekrig-boot-config

# Installs under PREFIX (inside DESTDIR when set), the programs stripped;
# the build is configured for PREFIX, whose paths the man page names.
# $(BUILD)/install_manifest.txt lists every file put in place.
install:
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX="$(PREFIX)"
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --strip

# Removes the files of the last `make install` from $(BUILD), as its
# manifest lists them (give the same DESTDIR), and the folders of seekrig's
# own that it leaves empty. What is already gone is left be, so that a
# second `make uninstall` has nothing to do and succeeds.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "uninstall: no $(BUILD)/install_manifest.txt: nothing was installed from $(BUILD)" >&2; exit 1; }
	sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt | xargs -r -d '\n' rm -fv --
	sed -n 's|^|$(DESTDIR)|; s|/[^/]*$$||p' $(BUILD)/install_manifest.txt | grep '/seekrig\(/[^/]*\)\?$$' | sort -ru | \
	    while IFS= read -r folder; do [ ! -d "$$folder" ] || rmdir --ignore-fail-on-non-empty -- "$$folder" || exit 1; done

# The Debian packages, $(BUILD)/seekrig_VERSION_ARCH.deb and
# $(BUILD)/seekrig-images_VERSION_all.deb, built with dpkg-buildpackage
# from a copy of the tree in $(BUILD)/deb, beside the source package.
deb:
	tools/install-packages --build-deps
	tools/build-deb $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
