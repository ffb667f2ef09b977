// The POSIX half of cli/Platform.h: file descriptors, signals without SA_RESTART, the
// terminal's echo. What both halves share is in Platform.cpp.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/Platform.h"
#include "cli/PlatformHalves.h"

namespace cli::platform {

using detail::stopped;

// Thin wrappers over system calls: most report failure by their return value and leave the reason
// in errno for lastError(). The shared state is one pointer to the caller's flag: the signal
// handler sets the flag, and the loops that wait in open, read or write look at it through
// stopped() after EINTR, so that a stop signal ends the wait and another signal does not.
// installStopSignals has to run before a wait that should be stoppable. Existing files are
// compared by device and inode rather than by the spelling of their paths.
std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool isTerminal(int stream) {
    return ::isatty(stream) == 1;
}

void binaryStandardOutput() {}

void setStandardOutputCodePage(unsigned) {}

ConsoleSession::ConsoleSession() = default;

ConsoleSession::~ConsoleSession() = default;

namespace {

// The flag belongs to the caller of installStopSignals and must outlive the handlers. While this
// is null, stopped() answers false.
std::atomic<bool>* stopFlag = nullptr;

// Does no more than store into an atomic, because very little is permitted inside a signal
// handler; the interrupted code finds out through stopped().
extern "C" void onStopSignal(int) {
    if (stopFlag)
        stopFlag->store(true);
}

}  // namespace

bool detail::stopped() {
    return stopFlag && stopFlag->load();
}

void installStopSignals(std::atomic<bool>* flag) {
    // Set before the handlers are installed, so that the first signal already finds the flag.
    stopFlag = flag;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    ::signal(SIGXFSZ, SIG_IGN);
}

bool readLineWithoutEcho(const std::string& prompt, std::size_t limit, LineRead& result,
                         std::string& line) {
    termios saved{};
    // On false nothing has been prompted and `result` is untouched, so the caller must not look at
    // it.
    if (!isTerminal(0) || ::tcgetattr(0, &saved) != 0)
        return false;
    termios silent = saved;
    // ECHONL would show the line break even with ECHO off, so it goes too. ICANON stays, and the
    // terminal still handles backspace itself.
    silent.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
    // TCSAFLUSH drops what was typed before the prompt, while the echo was still on.
    if (::tcsetattr(0, TCSAFLUSH, &silent) != 0)
        return false;
    writeAll(2, prompt.data(), prompt.size());
    // With the stop handlers installed, Ctrl-C makes this return Interrupted instead of ending the
    // process, so the echo is still put back below.
    result = readLine(0, limit, line);
    ::tcsetattr(0, TCSAFLUSH, &saved);
    writeAll(2, "\n", 1);  // the Enter that was not echoed
    return true;
}

detail::ReadStep detail::readSome(int fd, char* buf, std::size_t size, std::size_t& got) {
    const ssize_t n = ::read(fd, buf, size);
    // The retry is left to the caller, since readLine asks stopped() before each attempt.
    if (n < 0)
        return errno == EINTR ? ReadStep::Again : ReadStep::Failed;
    got = std::size_t(n);
    return n == 0 ? ReadStep::End : ReadStep::Data;
}

// A pipe cannot seek, so this fails there and copyContents gives up before copying anything.
bool detail::rewind(int fd) {
    return ::lseek(fd, 0, SEEK_SET) == 0;
}

int openForReading(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR && !stopped());
    if (fd < 0)
        return -1;
    struct stat st {};
    // Opening a folder read-only succeeds on POSIX and only a later read would fail, so it is
    // turned down here.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        // Set after close(), which may change errno itself.
        errno = EISDIR;
        return -1;
    }
    return fd;
}

bool inspect(const std::string& path, FileInfo& info) {
    info = FileInfo{};
    struct stat st {};
    // A missing file is an answer, not a failure: true, with the kind left at Missing by the reset
    // above. A path that runs through a regular file gives ENOTDIR and so false.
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
    // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes 0644.
    info.mode = st.st_mode & 07777;
    info.owner = st.st_uid;
    info.group = st.st_gid;
    return true;
}

bool followLinks(const std::string& path, std::string& target) {
    target = path;
    // The bound ends a cycle such as a to b to a, which would otherwise be followed forever.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;  // not a link (or missing): that is the target
        // Links in /proc may report size 0; 256 bytes are offered for them.
        std::string to(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(target.c_str(), to.data(), to.size());
        if (n < 0)
            return false;
        to.resize(std::size_t(n));
        // A relative target counts from the link's folder: /a/b/link pointing to ../c becomes
        // /a/b/../c. For a link named without a slash that folder is the current one, so nothing
        // is prepended.
        if (!to.empty() && to[0] != '/') {
            const std::size_t slash = target.find_last_of('/');
            if (slash != std::string::npos)
                to = target.substr(0, slash + 1) + to;
        }
        // A link of /proc (/dev/fd/3 on a pipe) names no path, yet opens: keep the link.
        struct stat probe {};
        // Both calls fail for a dangling link, which is therefore followed to the missing name it
        // points to.
        if (::lstat(to.c_str(), &probe) != 0 && ::stat(target.c_str(), &probe) == 0)
            return true;
        target = to;
    }
    errno = ELOOP;
    return false;
}

namespace {

// Splits into folder and name: "d/x" gives "d" and "x", "/x" gives "/" and "x", and a bare "x"
// gives "." and "x".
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
    // stat follows links, so a link and its target count as one file.
    const bool hasA = ::stat(a.c_str(), &sa) == 0;
    const bool hasB = ::stat(b.c_str(), &sb) == 0;
    if (hasA && hasB)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (hasA || hasB)
        return false;
    const auto [dirA, nameA] = splitPath(a);
    const auto [dirB, nameB] = splitPath(b);
    // Neither file exists yet, so the folders are compared by inode and the names byte for byte:
    // "d/x" and "./d/x" match.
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
    // pathconf returns -1 both on failure and for no limit; 255 serves in either case.
    const long n = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return n > 0 ? std::size_t(n) : 255;
}

int createNew(const std::string& path) {
    int fd;
    do {
        // O_EXCL refuses a name already taken, even by a dangling link. Mode 0600 keeps the
        // content private until matchPermissions, and O_RDWR lets copyContents read the file back.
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

// Nothing is truncated or written by the attempt. O_NONBLOCK keeps it from waiting should the name
// have become a FIFO.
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
    // An owner other than root can give a file only to a group they are in: the effective one
    // above or a supplementary one here. The first call asks for the count, and a failure is
    // treated as no groups.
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
    // Kept so that a partly successful allocation can be cut back to the former length.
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
    // posix_fallocate rejects a length of zero with EINVAL.
    if (size == 0)
        return true;
    // Allocates the holes of a sparse file too; where the file system cannot, the C
    // library writes a zero byte into each block that reads as zero, which keeps the content.
    int e;
    do {
        // The error comes back as the result and not in errno, hence `e`.
        e = ::posix_fallocate(fd, 0, off_t(size));
    } while (e == EINTR);
    if (e == 0)
        return true;
    (void)!::ftruncate(fd, off_t(old));
    // Set last, because ftruncate may have overwritten errno.
    errno = e;
    return false;
}

bool truncateTo(int fd, unsigned long long size) {
    return ::ftruncate(fd, off_t(size)) == 0;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // After a stop signal this fails with EINTR, and the bytes already written stay
            // written.
            if (errno == EINTR && !stopped())
                continue;
            return false;
        }
        // write may take fewer bytes than offered, as a pipe often does; the loop goes on with the
        // rest.
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool syncAndClose(int fd) {
    // Pipes and devices take no fsync; what they were given is all they get.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    // Keeps the reason of a failed fsync from being replaced by that of close().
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
        // The mode is applied after fchown, since a change of owner can clear the set-id bits.
        mode = mode_t(target.mode);
    } else {
        // The mask can only be read by setting it, so it is put back at once. With a mask of 022
        // the new file gets 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
}

bool replace(const std::string& from, const std::string& to) {
    // Works within one file system only (EXDEV otherwise), so the temporary file has to be on the
    // target's.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool moveToNewName(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EEXIST ends here with false; only a missing flag or system call leads to the link below.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // A file system without the flag: a second name fails where one exists.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    // The content has its new name once link() succeeds, so the result of unlink does not change
    // the answer.
    return true;
}

void removeQuietly(const std::string& path) {
    ::unlink(path.c_str());
}

}  // namespace cli::platform
