#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace cli {

// Set by the signal handlers of main(): a running walk stops at its next element and an
// unfinished output file is removed.
extern std::atomic<bool> interrupted;

// Runs tarnel-cli with the arguments after the program name; returns the exit code.
// Output goes to standard output, messages and progress to standard error.
int run(const std::vector<std::string>& args);

}  // namespace cli
