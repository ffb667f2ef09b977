#pragma once

// The few things tarnel-cli needs from the operating system, for POSIX systems and
// Windows. Paths and texts are UTF-8.

#include <atomic>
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
    ~ConsoleSession();  // NOLINT(performance-trivially-destructible): not on Windows
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

private:
#ifdef _WIN32
    unsigned savedCodePage_ = 0;
    unsigned long savedErrorMode_ = 0;
    bool errorModeSaved_ = false;
#endif
};

// Ctrl-C, SIGTERM and SIGHUP set `flag`. Blocking reads and opens are not resumed after
// them, so that a program waiting for input or for a FIFO's reader stops too. A write past
// the file-size limit (ulimit -f) fails with EFBIG instead of killing the program, so that
// it can say so and remove its temporary file.
void installStopSignals(std::atomic<bool>* flag);

enum class LineRead { Line, Empty, TooLong, Interrupted, Failed };
// Reads one line of at most `limit` bytes from `fd`, byte by byte so that nothing after
// it is consumed; the line break (and a CR before it) is dropped and the end of the input
// ends the line too. Empty: the input ended before its first byte. Failed sets lastError().
LineRead readLine(int fd, std::size_t limit, std::string& line);
// The same from the terminal on standard input with echo off, after `prompt` on standard
// error; false (nothing read) when standard input is not a terminal.
bool readLineWithoutEcho(const std::string& prompt, std::size_t limit, LineRead& result,
                         std::string& line);
// Opens a file to read; a folder fails with EISDIR. -1 on failure.
int openForReading(const std::string& path);

// What a path names, without following a symbolic link in its last part.
struct FileInfo {
    enum class Kind { Missing, Regular, Directory, Link, Other } kind = Kind::Missing;
    unsigned long long device = 0, inode = 0, links = 0;
    unsigned mode = 0;  // permission bits
    long long owner = -1, group = -1;
};
// False on a failure other than a missing file (lastError() says which).
bool inspect(const std::string& path, FileInfo& info);
// The target a symbolic link points to, relative names taken from the link's folder;
// false (with ELOOP for a loop) on failure. A path that is no link comes back unchanged,
// and so does a link that opens but names no path (a pipe's in /proc).
bool followLinks(const std::string& path, std::string& target);
// Whether two paths name one file: the same file where both exist, else the same name in
// the same folder.
bool sameFile(const std::string& a, const std::string& b);
// Whether `path` names the file standard output writes to (as /dev/stdout does).
bool isStandardOutput(const std::string& path);
// The longest file name the folder takes.
std::size_t maxNameLength(const std::string& folder);

// A file opened for writing by descriptor. Failures set lastError().
int createNew(const std::string& path);  // fails when it exists; -1 on failure; read-write
// An existing file (a device, a FIFO, a regular file) opened to write into directly;
// `truncate` empties a regular one.
int openExisting(const std::string& path, bool truncate);
// Whether the user may write into the existing file `path` (tried, not guessed from bits).
bool canWrite(const std::string& path);
// Whether a new file of this user can be given the owner and group of `file`.
bool canKeepOwner(const FileInfo& file);
// Whether the file belongs to the user running the program.
bool isOwnFile(const FileInfo& file);
// The size of an open file.
bool fileSize(int fd, unsigned long long& size);
// Makes sure that `size` bytes from the start of the open file `fd` can be written without
// running out of space or past the file-size limit: the blocks are allocated, the file
// grows to `size` when it is shorter (with zero bytes) and its bytes stay as they were. On
// failure the file keeps its length and content, errno says why.
bool reserve(int fd, unsigned long long size);
// Cuts or extends the open file to `size`.
bool truncateTo(int fd, unsigned long long size);
// Copies the bytes of `from` (read from its start) to `to` at its current position.
bool copyContents(int from, int to);
bool writeAll(int fd, const char* data, std::size_t size);
// Flushes to the disk (where the file is one) and closes.
bool syncAndClose(int fd);
void closeQuietly(int fd);
// Gives the new file the permissions (and, where allowed, the owner) `target` has, or a new
// file's default permissions when `target` is Missing.
void matchPermissions(int fd, const FileInfo& target);
// Moves `from` over `to`, replacing it in one step.
bool replace(const std::string& from, const std::string& to);
// Moves `from` to `to` only when nothing has that name (EEXIST otherwise), in one step.
bool moveToNewName(const std::string& from, const std::string& to);
void removeQuietly(const std::string& path);
// The system's text for the last failure above.
std::string lastError();

}  // namespace cli::platform
