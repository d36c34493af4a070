# SPDX-License-Identifier: MIT
"""What the boot tests share: a failed check, a skip, and one case run in a
work folder of its own that goes however the case ends."""
import shutil
import tempfile

SKIP = 77


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def check(condition, text):
    if not condition:
        raise Failure(text)


def run_case(prefix, case):
    """Calls case(work) with a fresh temporary folder, removed afterwards;
    prints how it went and gives the exit status: 0 passed, 1 failed, 77
    skipped."""
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        case(work)
    except Skip as e:
        print("skipped: %s" % e)
        return SKIP
    except Failure as e:
        print("FAILED: %s" % e)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("passed")
    return 0
