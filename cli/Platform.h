#pragma once

// The few things tarnel-cli needs from the operating system, for POSIX systems and
// Windows. Paths and texts are UTF-8.

#include <cstddef>
#include <string>
#include <vector>

namespace cli::platform {

// The program's arguments after its name, as UTF-8 (on Windows from the wide command
// line, since argv there is in the ANSI code page).
std::vector<std::string> arguments(int argc, char** argv);

// Standard streams: 0 input, 1 output, 2 error.
bool isTerminal(int stream);
// Standard output takes bytes as they are (no line-break translation).
void binaryStandardOutput();
// The code page of the bytes written to standard output (65001 UTF-8, 1251 windows-1251):
// a Windows console is given them as text, which it shows in any code page of its own;
// pipes and files get the bytes as they are. No effect elsewhere.
void setStandardOutputCodePage(unsigned codePage);

// For its lifetime, Windows consoles on standard output and error show UTF-8 text: the
// console's output code page is UTF-8 and the progress line's escape sequences are on,
// both put back as they were at the end. Nothing elsewhere.
class ConsoleSession {
public:
    ConsoleSession();
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

private:
    unsigned savedCodePage_ = 0;
    unsigned long savedErrorMode_ = 0;
    bool errorModeSaved_ = false;
};
// One line from a terminal on standard input with echo off; false when echo cannot be
// switched off (the caller then reads normally).
bool readLineWithoutEcho(std::string& line);

// A file opened for writing by descriptor. Failures set lastError().
int createNew(const std::string& path);  // fails when it exists; -1 on failure
bool writeAll(int fd, const char* data, std::size_t size);
bool syncAndClose(int fd);
void closeQuietly(int fd);
// Gives the new file the permissions `target` has, or a new file's default ones.
void matchPermissions(int fd, const std::string& target);
// Moves `from` over `to`, replacing it in one step.
bool replace(const std::string& from, const std::string& to);
void removeQuietly(const std::string& path);
// The system's text for the last failure above.
std::string lastError();

}  // namespace cli::platform
