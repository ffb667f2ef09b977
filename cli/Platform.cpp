#include "cli/Platform.h"

#include <cerrno>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#endif

namespace cli::platform {

#ifdef _WIN32

namespace {

std::wstring wide(const std::string& s) {
    if (s.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

std::string narrow(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string s(std::size_t(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace

std::vector<std::string> arguments(int, char**) {
    int n = 0;
    wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> args;
    for (int i = 1; i < n; ++i)
        args.push_back(narrow(w[i]));
    LocalFree(w);
    return args;
}

namespace {

HANDLE consoleOf(int fd) {
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) ? h : nullptr;
}

unsigned outputCodePage = CP_UTF8;
// The start of a UTF-8 sequence that the last write to the console cut off.
std::string pendingUtf8;

// How many leading bytes of `bytes` end on a whole UTF-8 sequence.
std::size_t wholeUtf8(const std::string& bytes) {
    std::size_t tail = 0;
    while (tail < 3 && tail < bytes.size() &&
           (static_cast<unsigned char>(bytes[bytes.size() - 1 - tail]) & 0xC0) == 0x80)
        ++tail;
    if (tail == bytes.size())
        return bytes.size();
    const auto lead = static_cast<unsigned char>(bytes[bytes.size() - 1 - tail]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length > tail + 1 ? bytes.size() - 1 - tail : bytes.size();
}

// Text for the console in UTF-16, which it shows whatever its code page.
bool writeConsole(HANDLE console, const char* data, std::size_t size) {
    std::string bytes = std::move(pendingUtf8);
    pendingUtf8.clear();
    bytes.append(data, size);
    std::size_t whole = bytes.size();
    if (outputCodePage == CP_UTF8) {
        whole = wholeUtf8(bytes);
        pendingUtf8 = bytes.substr(whole);
    }
    for (std::size_t done = 0; done < whole;) {
        // Chunks stay far below int's range; a UTF-8 chunk ends on a whole sequence.
        std::size_t n = std::min<std::size_t>(whole - done, 1 << 16);
        if (outputCodePage == CP_UTF8 && done + n < whole)
            n = wholeUtf8(bytes.substr(done, n));
        const int wide =
            MultiByteToWideChar(outputCodePage, 0, bytes.data() + done, int(n), nullptr, 0);
        std::wstring text(std::size_t(wide), L'\0');
        MultiByteToWideChar(outputCodePage, 0, bytes.data() + done, int(n), text.data(), wide);
        for (std::size_t at = 0; at < text.size();) {
            DWORD written = 0;
            if (!WriteConsoleW(console, text.data() + at, DWORD(text.size() - at), &written,
                               nullptr) ||
                written == 0) {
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
    _setmode(_fileno(stdout), _O_BINARY);
}

void setStandardOutputCodePage(unsigned codePage) {
    outputCodePage = codePage;
}

ConsoleSession::ConsoleSession() {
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
        std::setvbuf(stderr, nullptr, _IOFBF, 1 << 16);
        DWORD mode = 0;
        GetConsoleMode(err, &mode);
        savedErrorMode_ = mode;
        errorModeSaved_ = true;
        SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

ConsoleSession::~ConsoleSession() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (errorModeSaved_) {
        if (HANDLE err = consoleOf(2))
            SetConsoleMode(err, DWORD(savedErrorMode_));
    }
    if (savedCodePage_ != 0)
        SetConsoleOutputCP(savedCodePage_);
}

bool readLineWithoutEcho(std::string& line) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(in, &mode))
        return false;
    SetConsoleMode(in, mode & ~DWORD(ENABLE_ECHO_INPUT));
    std::wstring w;
    wchar_t c;
    DWORD got = 0;
    while (ReadConsoleW(in, &c, 1, &got, nullptr) && got == 1 && c != L'\n') {
        if (c != L'\r')
            w += c;
    }
    SetConsoleMode(in, mode);
    line = narrow(w.c_str());
    return true;
}

int createNew(const std::string& path) {
    return _wopen(wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                  _S_IREAD | _S_IWRITE);
}

bool writeAll(int fd, const char* data, std::size_t size) {
    if (fd == 1) {
        if (HANDLE console = consoleOf(1))
            return writeConsole(console, data, size);
    }
    while (size > 0) {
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
    return _close(fd) == 0 && synced;
}

void closeQuietly(int fd) {
    _close(fd);
}

void matchPermissions(int, const std::string&) {}

bool replace(const std::string& from, const std::string& to) {
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    errno = EACCES;
    return false;
}

void removeQuietly(const std::string& path) {
    _wunlink(wide(path).c_str());
}

#else

std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool isTerminal(int stream) {
    return ::isatty(stream) == 1;
}

void binaryStandardOutput() {}

void setStandardOutputCodePage(unsigned) {}

ConsoleSession::ConsoleSession() {}

ConsoleSession::~ConsoleSession() {}

bool readLineWithoutEcho(std::string& line) {
    termios saved{};
    if (::tcgetattr(0, &saved) != 0)
        return false;
    termios silent = saved;
    silent.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(0, TCSAFLUSH, &silent);
    std::getline(std::cin, line);
    ::tcsetattr(0, TCSAFLUSH, &saved);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

int createNew(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool syncAndClose(int fd) {
    const bool synced = ::fsync(fd) == 0;
    const int saved = errno;
    const bool closed = ::close(fd) == 0;
    if (!synced)
        errno = saved;
    return synced && closed;
}

void closeQuietly(int fd) {
    ::close(fd);
}

void matchPermissions(int fd, const std::string& target) {
    struct stat st {};
    mode_t mode;
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
}

bool replace(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void removeQuietly(const std::string& path) {
    ::unlink(path.c_str());
}

#endif

std::string lastError() {
    return std::strerror(errno);
}

}  // namespace cli::platform
