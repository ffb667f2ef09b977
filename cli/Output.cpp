#include "cli/Output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace cli {

namespace {

std::string errorText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

Output::Output() {
    buffer_.reserve(kFlushAt + 4096);
}

Output::Output(const std::string& path) : path_(path) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = dir + "." + base + ".tarnel-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0)
        throw OutputError(errorText("cannot create a temporary file for", path));
    temp_ = name.data();
    // mkstemp makes the file private; give it the mode an existing file has, else the
    // mode a new file would get.
    struct stat st {};
    mode_t mode;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd_, mode);
    buffer_.reserve(kFlushAt + 4096);
}

Output::~Output() {
    if (!done_)
        abort();
}

void Output::flush() {
    std::size_t off = 0;
    while (off < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + off, buffer_.size() - off);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const std::string msg =
                errorText("cannot write", temp_.empty() ? "standard output" : path_);
            buffer_.clear();
            throw OutputError(msg);
        }
        off += std::size_t(n);
    }
    buffer_.clear();
}

void Output::commit() {
    flush();
    done_ = true;
    if (temp_.empty())
        return;
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
        const std::string msg = errorText("cannot write", path_);
        fd_ = -1;
        ::unlink(temp_.c_str());
        throw OutputError(msg);
    }
    fd_ = -1;
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        const std::string msg = errorText("cannot replace", path_);
        ::unlink(temp_.c_str());
        throw OutputError(msg);
    }
}

void Output::abort() noexcept {
    done_ = true;
    if (temp_.empty()) {
        // Standard output is a stream: what was written before the failure goes out.
        try {
            flush();
        } catch (const OutputError&) {
        }
        return;
    }
    buffer_.clear();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
}

}  // namespace cli
