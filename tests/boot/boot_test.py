#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""seekrig-boot.img on real BIOSes: QEMU (TCG) with SeaBIOS, and Bochs with
its own BIOS, against the host program on simulated drives of the same size;
the USB image on SeaBIOS, its partition and its layout on OVMF.

  boot_test.py --image IMG --config TOOL --seekrig BIN --traced BIN
               --version V [--qemu QEMU] [--bochs BOCHS]
               [--usb-image IMG --probe-image IMG --qemu64 QEMU
                --ovmf CODE --ovmf-vars VARS --sfdisk SFDISK] CASE

Ends with 0 when the case holds, 1 when it does not, and 77 (skipped) only
when the emulator cannot start at all. SEEKRIG_TEST_MOVES in the
environment is the number of moves in a whole run.
"""
import argparse
import os
import shutil
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from emulated_pc import Skip, run_case  # noqa: E402
import boot_run_cases  # noqa: E402
import boot_table_cases  # noqa: E402
import loader_cases  # noqa: E402
import usb_cases  # noqa: E402


CASES = {name[5:]: f for module in (boot_run_cases, boot_table_cases, loader_cases, usb_cases)
         for name, f in vars(module).items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    for option in ("image", "config", "seekrig", "traced", "version"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--qemu", default=shutil.which("qemu-system-i386") or shutil.which("qemu-system-x86_64"))
    parser.add_argument("--bochs", default=shutil.which("bochs"))
    parser.add_argument("--linux", help="seekrig.lnx")
    parser.add_argument("--pxe", help="seekrig.pxe")
    parser.add_argument("--grub-script", help="the /etc/grub.d script, as configured")
    parser.add_argument("--images-dir", help="where the script looks for the installed files")
    for option in ("usb-image", "probe-image", "qemu64", "ovmf", "ovmf-vars", "sfdisk"):
        parser.add_argument("--" + option)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()

    def case(work):
        if not args.qemu and args.case not in ("bochs_full", "config_tool", "loader_files"):
            raise Skip("QEMU is not installed")
        CASES[args.case](args, work)

    return run_case(case, "seekrig-boot-")


if __name__ == "__main__":
    sys.exit(main())
