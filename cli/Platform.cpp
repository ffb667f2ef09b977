#include "cli/Platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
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
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace cli::platform {

namespace {

enum class ByteRead { Byte, End, Failed, Again };

// A line read one byte at a time, so that nothing past it is taken from the input (a
// password is read so), at most `limit` bytes, a CR before its LF dropped.
template <typename Stop, typename ReadByte>
LineRead readLineBytes(Stop stop, ReadByte readByte, std::size_t limit, std::string& line) {
    line.clear();
    bool any = false;
    while (true) {
        if (stop())
            return LineRead::Interrupted;
        char c;
        const ByteRead r = readByte(c);
        if (r == ByteRead::Again)
            continue;
        if (r == ByteRead::Failed)
            return LineRead::Failed;
        if (r == ByteRead::End)
            break;
        any = true;
        if (c == '\n')
            break;
        if (line.size() == limit)
            return LineRead::TooLong;
        line += c;
    }
    if (!any)
        return LineRead::Empty;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return LineRead::Line;
}

}  // namespace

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

namespace {

std::atomic<bool>* stopFlag = nullptr;

extern "C" void onStopSignal(int sig) {
    if (stopFlag)
        stopFlag->store(true);
    std::signal(sig, onStopSignal);
}

bool stopped() {
    return stopFlag && stopFlag->load();
}

}  // namespace

void installStopSignals(std::atomic<bool>* flag) {
    stopFlag = flag;
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

LineRead readLine(int fd, std::size_t limit, std::string& line) {
    return readLineBytes(
        stopped,
        [fd](char& c) {
            const int n = _read(fd, &c, 1);
            return n < 0 ? ByteRead::Failed : n == 0 ? ByteRead::End : ByteRead::Byte;
        },
        limit, line);
}

bool readLineWithoutEcho(const std::string& prompt, std::size_t limit, LineRead& result,
                         std::string& line) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(in, &mode))
        return false;
    SetConsoleMode(in, mode & ~DWORD(ENABLE_ECHO_INPUT));
    writeAll(2, prompt.data(), prompt.size());
    std::wstring w;
    wchar_t c;
    DWORD got = 0;
    result = LineRead::Empty;
    while (ReadConsoleW(in, &c, 1, &got, nullptr) && got == 1) {
        if (stopped()) {
            result = LineRead::Interrupted;
            break;
        }
        result = LineRead::Line;
        if (c == L'\n')
            break;
        if (w.size() * 3 >= limit) {
            result = LineRead::TooLong;
            break;
        }
        if (c != L'\r')
            w += c;
    }
    SetConsoleMode(in, mode);
    writeAll(2, "\n", 1);
    line = narrow(w.c_str());
    return true;
}

int openForReading(const std::string& path) {
    const std::wstring w = wide(path);
    const DWORD attributes = GetFileAttributesW(w.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;
        return -1;
    }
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
    info.links = (unsigned long long)st.st_nlink;
    return true;
}

bool followLinks(const std::string& path, std::string& target) {
    target = path;
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    auto identity = [](const std::string& p, BY_HANDLE_FILE_INFORMATION& info) {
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
        return slash == std::string::npos ? std::pair<std::string, std::string>{".", p}
                                          : std::pair<std::string, std::string>{
                                                p.substr(0, slash + 1), p.substr(slash + 1)};
    };
    const auto [dirA, nameA] = split(a);
    const auto [dirB, nameB] = split(b);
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
    return _wopen(wide(path).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY,
                  _S_IREAD | _S_IWRITE);
}

int openExisting(const std::string& path, bool truncate) {
    return _wopen(wide(path).c_str(), _O_WRONLY | _O_BINARY | (truncate ? _O_TRUNC : 0));
}

bool canWrite(const std::string& path) {
    const int fd = _wopen(wide(path).c_str(), _O_WRONLY | _O_BINARY);
    if (fd < 0)
        return false;
    _close(fd);
    return true;
}

bool canKeepOwner(const FileInfo&) {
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
    if (size <= old)
        return true;
    // Setting the end of a file allocates its clusters on NTFS.
    const int e = _chsize_s(fd, static_cast<long long>(size));
    if (e == 0)
        return true;
    _chsize_s(fd, static_cast<long long>(old));
    errno = e;
    return false;
}

bool truncateTo(int fd, unsigned long long size) {
    return _chsize_s(fd, static_cast<long long>(size)) == 0;
}

bool copyContents(int from, int to) {
    if (_lseeki64(from, 0, SEEK_SET) != 0)
        return false;
    std::vector<char> buf(1 << 20);
    while (true) {
        const int n = _read(from, buf.data(), unsigned(buf.size()));
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writeAll(to, buf.data(), std::size_t(n)))
            return false;
    }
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

void matchPermissions(int, const FileInfo&) {}

bool replace(const std::string& from, const std::string& to) {
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    errno = EACCES;
    return false;
}

bool moveToNewName(const std::string& from, const std::string& to) {
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD e = GetLastError();
    errno = e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? EEXIST : EACCES;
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

namespace {

std::atomic<bool>* stopFlag = nullptr;

extern "C" void onStopSignal(int) {
    if (stopFlag)
        stopFlag->store(true);
}

bool stopped() {
    return stopFlag && stopFlag->load();
}

}  // namespace

void installStopSignals(std::atomic<bool>* flag) {
    stopFlag = flag;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    ::signal(SIGXFSZ, SIG_IGN);
}

LineRead readLine(int fd, std::size_t limit, std::string& line) {
    return readLineBytes(
        stopped,
        [fd](char& c) {
            const ssize_t n = ::read(fd, &c, 1);
            if (n < 0)
                return errno == EINTR ? ByteRead::Again : ByteRead::Failed;
            return n == 0 ? ByteRead::End : ByteRead::Byte;
        },
        limit, line);
}

bool readLineWithoutEcho(const std::string& prompt, std::size_t limit, LineRead& result,
                         std::string& line) {
    termios saved{};
    if (!isTerminal(0) || ::tcgetattr(0, &saved) != 0)
        return false;
    termios silent = saved;
    silent.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
    if (::tcsetattr(0, TCSAFLUSH, &silent) != 0)
        return false;
    writeAll(2, prompt.data(), prompt.size());
    result = readLine(0, limit, line);
    ::tcsetattr(0, TCSAFLUSH, &saved);
    writeAll(2, "\n", 1);  // the Enter that was not echoed
    return true;
}

int openForReading(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR && !stopped());
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

bool inspect(const std::string& path, FileInfo& info) {
    info = FileInfo{};
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISREG(st.st_mode))
        info.kind = FileInfo::Kind::Regular;
    else if (S_ISDIR(st.st_mode))
        info.kind = FileInfo::Kind::Directory;
    else if (S_ISLNK(st.st_mode))
        info.kind = FileInfo::Kind::Link;
    else
        info.kind = FileInfo::Kind::Other;
    info.device = st.st_dev;
    info.inode = st.st_ino;
    info.links = st.st_nlink;
    info.mode = st.st_mode & 07777;
    info.owner = st.st_uid;
    info.group = st.st_gid;
    return true;
}

bool followLinks(const std::string& path, std::string& target) {
    target = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;  // not a link (or missing): that is the target
        std::string to(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(target.c_str(), to.data(), to.size());
        if (n < 0)
            return false;
        to.resize(std::size_t(n));
        if (!to.empty() && to[0] != '/') {
            const std::size_t slash = target.find_last_of('/');
            if (slash != std::string::npos)
                to = target.substr(0, slash + 1) + to;
        }
        // A link of /proc (/dev/fd/3 on a pipe) names no path, yet opens: keep the link.
        struct stat probe {};
        if (::lstat(to.c_str(), &probe) != 0 && ::stat(target.c_str(), &probe) == 0)
            return true;
        target = to;
    }
    errno = ELOOP;
    return false;
}

namespace {

std::pair<std::string, std::string> splitPath(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    const bool hasA = ::stat(a.c_str(), &sa) == 0;
    const bool hasB = ::stat(b.c_str(), &sb) == 0;
    if (hasA && hasB)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (hasA || hasB)
        return false;
    const auto [dirA, nameA] = splitPath(a);
    const auto [dirB, nameB] = splitPath(b);
    return nameA == nameB && ::stat(dirA.c_str(), &sa) == 0 && ::stat(dirB.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool isStandardOutput(const std::string& path) {
    struct stat file {
    }, out{};
    return ::stat(path.c_str(), &file) == 0 && ::fstat(1, &out) == 0 && file.st_dev == out.st_dev &&
           file.st_ino == out.st_ino;
}

std::size_t maxNameLength(const std::string& folder) {
    const long n = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return n > 0 ? std::size_t(n) : 255;
}

int createNew(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int openExisting(const std::string& path, bool truncate) {
    int fd;
    // A FIFO's open waits for its reader; a stop signal ends the wait.
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (truncate ? O_TRUNC : 0));
    } while (fd < 0 && errno == EINTR && !stopped());
    return fd;
}

bool canWrite(const std::string& path) {
    // Only ever asked of a regular file: a link put there meanwhile is not followed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool canKeepOwner(const FileInfo& file) {
    if (::geteuid() == 0)
        return true;
    if (uid_t(file.owner) != ::geteuid())
        return false;
    if (gid_t(file.group) == ::getegid())
        return true;
    std::vector<gid_t> groups(std::size_t(std::max(::getgroups(0, nullptr), 0)));
    const int n = ::getgroups(int(groups.size()), groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(n, 0), gid_t(file.group)) !=
           groups.begin() + std::max(n, 0);
}

bool isOwnFile(const FileInfo& file) {
    return uid_t(file.owner) == ::geteuid();
}

bool fileSize(int fd, unsigned long long& size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    size = static_cast<unsigned long long>(st.st_size);
    return true;
}

bool reserve(int fd, unsigned long long size) {
    unsigned long long old = 0;
    if (!fileSize(fd, old))
        return false;
    // The limit is checked first: a write past it would fail halfway through the content.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size > limit.rlim_cur) {
        errno = EFBIG;
        return false;
    }
    if (size == 0)
        return true;
    // Allocates the holes of a sparse file too; where the file system cannot, the C
    // library writes a zero byte into each block that reads as zero, which keeps the content.
    int e;
    do {
        e = ::posix_fallocate(fd, 0, off_t(size));
    } while (e == EINTR);
    if (e == 0)
        return true;
    (void)!::ftruncate(fd, off_t(old));
    errno = e;
    return false;
}

bool truncateTo(int fd, unsigned long long size) {
    return ::ftruncate(fd, off_t(size)) == 0;
}

bool copyContents(int from, int to) {
    if (::lseek(from, 0, SEEK_SET) != 0)
        return false;
    std::vector<char> buf(1 << 20);
    while (true) {
        const ssize_t n = ::read(from, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        if (!writeAll(to, buf.data(), std::size_t(n)))
            return false;
    }
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR && !stopped())
                continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool syncAndClose(int fd) {
    // Pipes and devices take no fsync; what they were given is all they get.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    const int saved = errno;
    const bool closed = ::close(fd) == 0;
    if (!synced)
        errno = saved;
    return synced && closed;
}

void closeQuietly(int fd) {
    ::close(fd);
}

void matchPermissions(int fd, const FileInfo& target) {
    mode_t mode;
    if (target.kind != FileInfo::Kind::Missing) {
        // Root replacing another user's file keeps it theirs; others keep what they may.
        if (::fchown(fd, uid_t(target.owner), gid_t(target.group)) != 0)
            (void)!::fchown(fd, uid_t(-1), gid_t(target.group));
        mode = mode_t(target.mode);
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

bool moveToNewName(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // A file system without the flag: a second name fails where one exists.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

void removeQuietly(const std::string& path) {
    ::unlink(path.c_str());
}

#endif

std::string lastError() {
    // The common failures in the program's own language; the rest as the system puts them.
    switch (errno) {
        case ENOENT:
            return "нет такого файла или папки";
        case EACCES:
        case EPERM:
            return "нет доступа";
        case ENOSPC:
            return "нет места на устройстве";
        case EISDIR:
            return "это папка";
        case ENOTDIR:
            return "часть пути не папка";
        case EROFS:
            return "файловая система только для чтения";
        case ENAMETOOLONG:
            return "слишком длинное имя";
        case ELOOP:
            return "слишком много символических ссылок";
        case EINTR:
            return "прервано";
        case EBADF:
            return "поток закрыт";
        case EIO:
            return "ошибка ввода-вывода";
        case EFBIG:
            return "файл больше, чем разрешено (ограничение размера файла, ulimit -f)";
        case EEXIST:
            return "файл с этим именем уже есть";
        case ENOMEM:
            return "недостаточно памяти";
        default:
            return std::strerror(errno);
    }
}

}  // namespace cli::platform
