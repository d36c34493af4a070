// SPDX-License-Identifier: MIT
// Why getopt_long refused an argument, in the one form that seekrig,
// seekrig-report and seekrig-boot-config give it before their usage (a
// usage error, status 1 for all three):
//
//   unknown option '--no-such-option'
//   option '--map' needs a value
//   option '--version' takes no value
#ifndef SEEKRIG_COMMON_OPTION_REFUSAL_H
#define SEEKRIG_COMMON_OPTION_REFUSAL_H

#include <string>

// `found` is what getopt_long returned ('?', or ':' for a missing value
// when the option string begins with ':'), `word` the argument that held
// the long option (argv[optind - 1] once getopt_long has returned);
// getopt_long's optopt says the rest, so that the long options' values
// must lie below ' '. The option is shown as shown() shows it.
std::string option_refusal(int found, const char* word);

#endif
