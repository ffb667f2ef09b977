#include "cli/Platform.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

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

bool isTerminal(int stream) {
    return _isatty(stream) != 0;
}

void binaryStandardOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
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
