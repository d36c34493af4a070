// SPDX-License-Identifier: MIT
// The record's file on the host. Rows are written in blocks; every way out
// writes the rows not yet written: the end of the choreography, the exit
// (ESC, a failure), and every signal that ends the process
// (record_write_from_signal()). A write that fails part of the way leaves
// the file at its last whole row.
#ifndef SEEKRIG_LINUX_RECORD_WRITER_H
#define SEEKRIG_LINUX_RECORD_WRITER_H

#include "record_output.h"

// Creates the record at `path` and writes its header. A path that is no
// place for a record (see record_output.h: one of the stores in `guard` or
// a file behind one, the device map, a standard stream, a device), or that
// cannot be created or written, is refused before anything is written to
// it: false after one line naming the path and the reason. At most one
// record is open.
// With `passes` the record has the pass column.
bool record_open(const char* path, const record_guard& guard, bool passes);

// Writes the rows not yet written and closes the record. For the exit:
// false after one line naming the record when it could not be written;
// true when none is open.
bool record_close();

// Writes the whole rows not yet written, from a signal handler: only
// async-signal-safe calls, and never a row twice or in part. Does nothing
// when there is no record.
void record_write_from_signal();

#endif
