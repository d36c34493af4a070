// SPDX-License-Identifier: MIT
// The host's free store (free_store.cc): arrays on a page, and a run that
// finds no room ends with one line.
#ifndef SEEKRIG_LINUX_FREE_STORE_H
#define SEEKRIG_LINUX_FREE_STORE_H

// Called first at start-up: from then on an allocation that finds no room
// ends the run with "seekrig: out of memory" and status 1.
void begin_free_store();

#endif
