#include "cli/Output.h"

#include <cerrno>
#include <random>

#include "cli/Platform.h"

namespace cli {

namespace {

std::string failure(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + platform::lastError();
}

}  // namespace

Output::Output() {
    platform::binaryStandardOutput();
    buffer_.reserve(kFlushAt + 4096);
}

Output::Output(const std::string& path) : path_(path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A hidden name beside the file, so that the final rename stays within one folder.
    fd_ = -1;
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        std::string suffix;
        for (int i = 0; i < 8; ++i)
            suffix += kDigits[random() % 36];
        temp_ = dir + "." + base + ".tarnel-" + suffix;
        fd_ = platform::createNew(temp_);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        const std::string msg = failure("cannot create a temporary file for", path);
        temp_.clear();
        done_ = true;
        throw OutputError(msg);
    }
    platform::matchPermissions(fd_, path);
    buffer_.reserve(kFlushAt + 4096);
}

Output::~Output() {
    if (!done_)
        abort();
}

void Output::flush() {
    const bool ok = platform::writeAll(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
    if (!ok)
        throw OutputError(failure("cannot write", temp_.empty() ? "standard output" : path_));
}

void Output::commit() {
    flush();
    done_ = true;
    if (temp_.empty())
        return;
    const int fd = fd_;
    fd_ = -1;
    if (!platform::syncAndClose(fd)) {
        const std::string msg = failure("cannot write", path_);
        platform::removeQuietly(temp_);
        throw OutputError(msg);
    }
    if (!platform::replace(temp_, path_)) {
        const std::string msg = failure("cannot replace", path_);
        platform::removeQuietly(temp_);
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
        platform::closeQuietly(fd_);
    fd_ = -1;
    platform::removeQuietly(temp_);
}

}  // namespace cli
