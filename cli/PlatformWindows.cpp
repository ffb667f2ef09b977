// The Windows half of cli/Platform.h: the console's wide-character API, the CRT's file
// descriptors and their _-prefixed calls. What both halves share is in Platform.cpp.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "cli/Platform.h"
#include "cli/PlatformHalves.h"

namespace cli::platform {

using detail::stopped;

namespace {

// Meets the same interface through the CRT and Win32, with paths converted from UTF-8 to UTF-16 on
// the way in, and with errno set by hand where a failed move or console write would not set it.
// Output to a console takes its own path: writeAll hands the bytes for descriptor 1 to
// writeConsole, which decodes them by outputCodePage and keeps an unfinished UTF-8 sequence in
// pendingUtf8 for the next call. Both are plain globals, so console output must not come from two
// threads at once. Questions about owners get a fixed answer.
std::wstring wide(const std::string& s) {
    if (s.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

std::string narrow(const wchar_t* w) {
    // A length of -1 means up to the terminating zero, which is then counted: L"ab" gives 3, and
    // the string is made 2 long. A result of 0 is a failure and 1 an empty text.
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string s(std::size_t(n - 1), '\0');
    // The terminator that is written too lands on the string's own.
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace

std::vector<std::string> arguments(int, char**) {
    int n = 0;
    wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> args;
    // Starts at 1 to leave out the program's name.
    for (int i = 1; i < n; ++i)
        args.push_back(narrow(w[i]));
    // CommandLineToArgvW returns the pointers and texts as one block, freed by this single call.
    LocalFree(w);
    return args;
}

namespace {

HANDLE consoleOf(int fd) {
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    // GetConsoleMode succeeds for consoles only, so files, pipes and NUL give nullptr. The handle
    // stays the descriptor's property and is not to be closed.
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) ? h : nullptr;
}

// How writeConsole decodes its bytes; only with UTF-8 are unfinished sequences held back.
unsigned outputCodePage = CP_UTF8;
// The start of a UTF-8 sequence that the last write to the console cut off.
std::string pendingUtf8;

// How many leading bytes of `bytes` end on a whole UTF-8 sequence.
std::size_t wholeUtf8(const std::string& bytes) {
    // Counts the continuation bytes (10xxxxxx) at the end, at most three, since a sequence has one
    // lead byte and up to three of them.
    std::size_t tail = 0;
    while (tail < 3 && tail < bytes.size() &&
           (static_cast<unsigned char>(bytes[bytes.size() - 1 - tail]) & 0xC0) == 0x80)
        ++tail;
    // No lead byte in sight, or no bytes at all: there is nothing worth waiting for, so all of it
    // counts as whole.
    if (tail == bytes.size())
        return bytes.size();
    const auto lead = static_cast<unsigned char>(bytes[bytes.size() - 1 - tail]);
    // The lead byte tells the length. For a text ending in E2 82, tail is 1 and length 3, more
    // than the 2 bytes present, so both are cut off; with E2 82 AC, 3 is not more than 3 and
    // everything stays.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length > tail + 1 ? bytes.size() - 1 - tail : bytes.size();
}

// Text for the console in UTF-16, which it shows whatever its code page.
bool writeConsole(HANDLE console, const char* data, std::size_t size) {
    // Puts the bytes held back last time in front of the new ones. A moved-from string has no
    // definite content, hence the clear() that follows.
    std::string bytes = std::move(pendingUtf8);
    pendingUtf8.clear();
    bytes.append(data, size);
    std::size_t whole = bytes.size();
    if (outputCodePage == CP_UTF8) {
        whole = wholeUtf8(bytes);
        // Up to three bytes wait here for the next call, and the write still reports success.
        pendingUtf8 = bytes.substr(whole);
    }
    for (std::size_t done = 0; done < whole;) {
        // Chunks stay far below int's range; a UTF-8 chunk ends on a whole sequence.
        std::size_t n = std::min<std::size_t>(whole - done, 1 << 16);
        // The last chunk needs no such cut, because `whole` already ends on a sequence.
        if (outputCodePage == CP_UTF8 && done + n < whole)
            n = wholeUtf8(bytes.substr(done, n));
        const int wide =
            MultiByteToWideChar(outputCodePage, 0, bytes.data() + done, int(n), nullptr, 0);
        std::wstring text(std::size_t(wide), L'\0');
        MultiByteToWideChar(outputCodePage, 0, bytes.data() + done, int(n), text.data(), wide);
        // The console may take fewer units than offered, so the rest is offered again.
        for (std::size_t at = 0; at < text.size();) {
            DWORD written = 0;
            if (!WriteConsoleW(console, text.data() + at, DWORD(text.size() - at), &written,
                               nullptr) ||
                written == 0) {
                // Win32 does not set errno, which lastError() reads. Taking zero written units as
                // a failure also keeps the loop from running forever.
                errno = EIO;
                return false;
            }
            at += written;
        }
        done += n;
    }
    return true;
}

}  // namespace

bool isTerminal(int stream) {
    // A console, not merely a character device: NUL is one of those too.
    return consoleOf(stream) != nullptr;
}

void binaryStandardOutput() {
    // In text mode the CRT would write each line feed as CR LF, which damages binary output.
    _setmode(_fileno(stdout), _O_BINARY);
}

void setStandardOutputCodePage(unsigned codePage) {
    outputCodePage = codePage;
}

ConsoleSession::ConsoleSession() {
    // Without a console savedCodePage_ stays 0 and errorModeSaved_ false, so the destructor puts
    // nothing back.
    if (!consoleOf(1) && !consoleOf(2))
        return;
    savedCodePage_ = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    if (HANDLE err = consoleOf(2)) {
        // The bytes as they are, for the console to read in its code page: a C library
        // may otherwise recode a terminal's text from its own locale. Buffered, a
        // message goes out whole, not a UTF-8 sequence cut in two; the progress line
        // flushes its own. A console starts a new line at a line feed alone.
        _setmode(_fileno(stderr), _O_BINARY);
        // setvbuf is only valid before the first output to the stream, so the session has to be
        // created before anything goes to stderr.
        std::setvbuf(stderr, nullptr, _IOFBF, 1 << 16);
        DWORD mode = 0;
        GetConsoleMode(err, &mode);
        savedErrorMode_ = mode;
        errorModeSaved_ = true;
        SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

ConsoleSession::~ConsoleSession() {
    // Flushed before the code page is put back; text still in the buffers would otherwise be shown
    // in the old one.
    std::fflush(stdout);
    std::fflush(stderr);
    if (errorModeSaved_) {
        if (HANDLE err = consoleOf(2))
            SetConsoleMode(err, DWORD(savedErrorMode_));
    }
    if (savedCodePage_ != 0)
        SetConsoleOutputCP(savedCodePage_);
}

namespace {

// Atomic because Windows runs the Ctrl-C handler on a thread of its own.
std::atomic<bool>* stopFlag = nullptr;

extern "C" void onStopSignal(int sig) {
    if (stopFlag)
        stopFlag->store(true);
    // The CRT resets a signal to its default action before calling the handler; without this a
    // second Ctrl-C would end the process at once.
    std::signal(sig, onStopSignal);
}

}  // namespace

bool detail::stopped() {
    return stopFlag && stopFlag->load();
}

void installStopSignals(std::atomic<bool>* flag) {
    stopFlag = flag;
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

bool readLineWithoutEcho(const std::string& prompt, std::size_t limit, LineRead& result,
                         std::string& line) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // Fails when input is a pipe or a file; nothing has been prompted then and `result` is not
    // set.
    if (!GetConsoleMode(in, &mode))
        return false;
    // Only the echo goes: line input stays on, so the console still handles backspace and hands
    // the text over after Enter.
    SetConsoleMode(in, mode & ~DWORD(ENABLE_ECHO_INPUT));
    writeAll(2, prompt.data(), prompt.size());
    std::wstring w;
    wchar_t c;
    DWORD got = 0;
    // Stands if the first read brings nothing.
    result = LineRead::Empty;
    while (ReadConsoleW(in, &c, 1, &got, nullptr) && got == 1) {
        if (stopped()) {
            result = LineRead::Interrupted;
            break;
        }
        result = LineRead::Line;
        if (c == L'\n')
            break;
        // A UTF-16 unit takes at most three bytes in UTF-8, so the limit is kept without
        // converting. With a limit of 10, four units are accepted (3 * 3 is below 10), and a
        // further one before the line feed gives TooLong (4 * 3 is not).
        if (w.size() * 3 >= limit) {
            result = LineRead::TooLong;
            break;
        }
        if (c != L'\r')
            w += c;
    }
    SetConsoleMode(in, mode);
    writeAll(2, "\n", 1);
    // Filled after TooLong and Interrupted as well, with what had come by then, so the caller must
    // go by `result`.
    line = narrow(w.c_str());
    return true;
}

detail::ReadStep detail::readSome(int fd, char* buf, std::size_t size, std::size_t& got) {
    const int n = _read(fd, buf, unsigned(size));
    if (n < 0)
        return ReadStep::Failed;
    got = std::size_t(n);
    // Again is not used in this half; a failed read is final.
    return n == 0 ? ReadStep::End : ReadStep::Data;
}

bool detail::rewind(int fd) {
    return _lseeki64(fd, 0, SEEK_SET) == 0;
}

int openForReading(const std::string& path) {
    const std::wstring w = wide(path);
    const DWORD attributes = GetFileAttributesW(w.c_str());
    // _wopen refuses a folder with EACCES, which would be reported as missing access, so folders
    // are recognised first.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;
        return -1;
    }
    // Text mode would turn CR LF into a line feed and take Ctrl-Z for the end of the file.
    return _wopen(w.c_str(), _O_RDONLY | _O_BINARY);
}

bool inspect(const std::string& path, FileInfo& info) {
    info = FileInfo{};
    struct _stat64 st {};
    if (_wstat64(wide(path).c_str(), &st) != 0)
        return errno == ENOENT;
    if (st.st_mode & _S_IFREG)
        info.kind = FileInfo::Kind::Regular;
    else if (st.st_mode & _S_IFDIR)
        info.kind = FileInfo::Kind::Directory;
    else
        info.kind = FileInfo::Kind::Other;
    // Device, inode, mode, owner and group keep their defaults here, so two results cannot tell
    // whether files are the same; sameFile asks the system for that.
    info.links = (unsigned long long)st.st_nlink;
    return true;
}

bool followLinks(const std::string& path, std::string& target) {
    // Links are not resolved in this half: the name comes back as given.
    target = path;
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    auto identity = [](const std::string& p, BY_HANDLE_FILE_INFORMATION& info) {
        // Access 0 asks for the file's data about itself only, and the full sharing flags let it
        // work beside other open handles. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder,
        // as is done for the parents below.
        HANDLE h =
            CreateFileW(wide(p).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        const bool ok = GetFileInformationByHandle(h, &info) != 0;
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    const bool hasA = identity(a, ia), hasB = identity(b, ib);
    if (hasA && hasB)
        return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
               ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    if (hasA || hasB)
        return false;
    auto split = [](const std::string& p) {
        const std::size_t slash = p.find_last_of("/\\");
        // The folder keeps its separator: "C:\x" gives "C:\", whereas "C:" would mean the current
        // folder of that drive.
        return slash == std::string::npos ? std::pair<std::string, std::string>{".", p}
                                          : std::pair<std::string, std::string>{
                                                p.substr(0, slash + 1), p.substr(slash + 1)};
    };
    const auto [dirA, nameA] = split(a);
    const auto [dirB, nameB] = split(b);
    // For names not taken yet, case is ignored as Windows file systems usually do: Base.txt and
    // base.TXT in one folder match.
    return _stricmp(nameA.c_str(), nameB.c_str()) == 0 && identity(dirA, ia) &&
           identity(dirB, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool isStandardOutput(const std::string&) {
    return false;
}

std::size_t maxNameLength(const std::string&) {
    return 255;
}

int createNew(const std::string& path) {
    // _O_EXCL makes a taken name fail instead of being opened, and reading is allowed so that
    // copyContents can take the content back out.
    return _wopen(wide(path).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY,
                  _S_IREAD | _S_IWRITE);
}

int openExisting(const std::string& path, bool truncate) {
    // Without _O_CREAT a missing file is a failure and is not created.
    return _wopen(wide(path).c_str(), _O_WRONLY | _O_BINARY | (truncate ? _O_TRUNC : 0));
}

bool canWrite(const std::string& path) {
    // Opened without _O_TRUNC, so the attempt leaves the content alone.
    const int fd = _wopen(wide(path).c_str(), _O_WRONLY | _O_BINARY);
    if (fd < 0)
        return false;
    _close(fd);
    return true;
}

bool canKeepOwner(const FileInfo&) {
    // inspect reads no owner here and matchPermissions sets none, so there is nothing to compare.
    return true;
}

bool isOwnFile(const FileInfo&) {
    return true;
}

bool fileSize(int fd, unsigned long long& size) {
    const long long n = _filelengthi64(fd);
    if (n < 0)
        return false;
    size = static_cast<unsigned long long>(n);
    return true;
}

bool reserve(int fd, unsigned long long size) {
    unsigned long long old = 0;
    if (!fileSize(fd, old))
        return false;
    // The range lies within the present length, so the file need not grow.
    if (size <= old)
        return true;
    // Setting the end of a file allocates its clusters on NTFS.
    const int e = _chsize_s(fd, static_cast<long long>(size));
    if (e == 0)
        return true;
    _chsize_s(fd, static_cast<long long>(old));
    // Set after the file is cut back, since that call can change errno too.
    errno = e;
    return false;
}

bool truncateTo(int fd, unsigned long long size) {
    return _chsize_s(fd, static_cast<long long>(size)) == 0;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    // Only descriptor 1 is decoded here; text for standard error goes out as bytes, which a
    // console reads in the code page set by ConsoleSession.
    if (fd == 1) {
        if (HANDLE console = consoleOf(1))
            return writeConsole(console, data, size);
    }
    while (size > 0) {
        // _write returns an int, so a single call is kept to 1 GiB, well within its range.
        const unsigned chunk = size > (1u << 30) ? (1u << 30) : unsigned(size);
        const int n = _write(fd, data, chunk);
        if (n < 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool syncAndClose(int fd) {
    const bool synced = _commit(fd) == 0;
    // _close comes first in the condition so that the descriptor is released even when the flush
    // failed.
    return _close(fd) == 0 && synced;
}

void closeQuietly(int fd) {
    _close(fd);
}

void matchPermissions(int, const FileInfo&) {}

bool replace(const std::string& from, const std::string& to) {
    // Write-through returns only after the move has reached the disk. Copying is not allowed for,
    // so a move to another volume fails instead of taking several steps.
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    // MoveFileExW reports through GetLastError; without this lastError() would describe some
    // earlier failure.
    errno = EACCES;
    return false;
}

bool moveToNewName(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the system itself refuses a taken name, so no separate
    // check could be overtaken by another program.
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD e = GetLastError();
    // Only a taken name is told apart, as EEXIST; other failures are reported as missing access.
    errno = e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? EEXIST : EACCES;
    return false;
}

void removeQuietly(const std::string& path) {
    _wunlink(wide(path).c_str());
}

}  // namespace cli::platform
