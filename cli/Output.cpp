#include "cli/Output.h"

#include <cerrno>
#include <random>

namespace cli {

namespace {

std::string failure(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + platform::lastError();
}

// The first bytes of `s` that fit `limit`, not cutting a UTF-8 character.
std::string_view cut(std::string_view s, std::size_t limit) {
    if (s.size() <= limit)
        return s;
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return s.substr(0, n);
}

}  // namespace

Output::Output() {
    platform::binaryStandardOutput();
    buffer_.reserve(kFlushAt + 4096);
}

Output::Output(const std::string& path, const std::vector<std::string>& protectedFiles,
               Placement placement)
    : path_(path) {
    if (placement == Placement::ChosenName) {
        target_ = path;
    } else if (!platform::followLinks(path, target_)) {
        fail("не удалось открыть");
    }
    for (const auto& own : protectedFiles)
        if (platform::sameFile(target_, own))
            throw OutputError("файл " + path +
                              " принадлежит самой информационной базе: запись его разрушит");
    buffer_.reserve(kFlushAt + 4096);
    if (platform::isStandardOutput(path)) {
        // Standard output's own file under another name (/dev/stdout, or the file it is
        // redirected to): renaming a new file over it would leave the shell's one empty.
        platform::binaryStandardOutput();
        target_.clear();
        return;
    }
    fd_ = -1;
    if (!platform::inspect(target_, info_))
        fail("не удалось открыть");
    using Kind = platform::FileInfo::Kind;
    if (placement == Placement::ChosenName) {
        // The user never named this file: whatever was planted under the name is refused.
        switch (info_.kind) {
            case Kind::Missing:
                newName_ = true;
                break;
            case Kind::Regular:
                if (!platform::isOwnFile(info_))
                    throw OutputError("не удалось записать " + path_ +
                                      ": файл с этим именем принадлежит другому пользователю");
                if (!platform::canWrite(target_))
                    fail("не удалось открыть");
                break;
            case Kind::Directory:
                errno = EISDIR;
                fail("не удалось записать");
            case Kind::Link:
                throw OutputError("не удалось записать " + path_ +
                                  ": на этом месте символическая ссылка, по ней не пишем");
            case Kind::Other:
                throw OutputError("не удалось записать " + path_ +
                                  ": на этом месте не обычный файл (устройство или канал)");
        }
        mode_ = Mode::Replace;
        createTemporary();
        return;
    }
    switch (info_.kind) {
        case Kind::Directory:
            errno = EISDIR;
            fail("не удалось открыть");
        case Kind::Link:  // a link of /proc that opens but names no path (a pipe, a socket)
        case Kind::Other:
            fd_ = platform::openExisting(target_, false);
            if (fd_ < 0)
                fail("не удалось открыть");
            mode_ = Mode::Stream;
            break;
        case Kind::Regular:
            // The rename below could replace a file the user may not write into: try first.
            if (!platform::canWrite(target_))
                fail("не удалось открыть");
            // Hard links stay one file, and another user's file stays theirs: both get the
            // new content in place.
            mode_ = info_.links > 1 || !platform::canKeepOwner(info_) ? Mode::Stage : Mode::Replace;
            createTemporary();
            break;
        case Kind::Missing:
            mode_ = Mode::Replace;
            createTemporary();
            break;
    }
}

void Output::createTemporary() {
    const std::size_t slash = target_.find_last_of("/\\");
    const std::string dir =
        slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // A hidden name beside the file, so that the final rename stays within one folder,
    // and no longer than the folder takes even when the file's own name is at the limit.
    static const std::string kMark = ".tarnel-";
    const std::size_t room = platform::maxNameLength(dir.empty() ? "." : dir);
    const std::size_t extra = 1 + kMark.size() + 8;
    const std::string_view kept = cut(base, room > extra ? room - extra : 0);
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        std::string suffix;
        for (int i = 0; i < 8; ++i)
            suffix += kDigits[random() % 36];
        temp_ = dir + "." + std::string(kept) + kMark + suffix;
        fd_ = platform::createNew(temp_);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        temp_.clear();
        fail("не удалось создать временный файл для");
    }
    if (mode_ == Mode::Replace)
        platform::matchPermissions(fd_, info_);
}

void Output::fail(const std::string& what) {
    throw OutputError(failure(what, path_));
}

Output::~Output() {
    if (!done_)
        abort();
}

void Output::flush() {
    const bool ok = platform::writeAll(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
    if (!ok)
        throw OutputError(
            failure("не удалось записать", path_.empty() ? "стандартный вывод" : path_));
}

void Output::commit() {
    flush();
    done_ = true;
    const int fd = fd_;
    fd_ = -1;
    if (path_.empty() || (mode_ == Mode::Stream && target_.empty()))
        return;  // standard output stays open
    if (mode_ == Mode::Stream) {
        if (!platform::syncAndClose(fd))
            fail("не удалось записать");
        return;
    }
    if (mode_ == Mode::Stage) {
        try {
            copyIntoTarget(fd);
        } catch (const OutputError&) {
            platform::closeQuietly(fd);
            platform::removeQuietly(temp_);
            throw;
        }
        platform::closeQuietly(fd);
        platform::removeQuietly(temp_);
        return;
    }
    if (!platform::syncAndClose(fd)) {
        const std::string msg = failure("не удалось записать", path_);
        platform::removeQuietly(temp_);
        throw OutputError(msg);
    }
    if (!(newName_ ? platform::moveToNewName(temp_, target_) : platform::replace(temp_, target_))) {
        const std::string msg = failure("не удалось заменить", path_);
        platform::removeQuietly(temp_);
        throw OutputError(msg);
    }
}

// The file keeps its identity (its other names, its owner): the new content goes in place.
// The space is reserved before the first old byte is overwritten, so that a full disk or
// the file-size limit ends the export with the old content whole.
void Output::copyIntoTarget(int from) {
    unsigned long long size = 0;
    if (!platform::fileSize(from, size))
        fail("не удалось записать");
    const int into = platform::openExisting(target_, false);
    if (into < 0)
        fail("не удалось открыть");
    if (!platform::reserve(into, size)) {
        const std::string msg =
            failure("не удалось записать", path_) + "; прежнее содержимое сохранено";
        platform::closeQuietly(into);
        throw OutputError(msg);
    }
    const bool copied = platform::copyContents(from, into) && platform::truncateTo(into, size);
    const int saved = errno;
    const bool closed = platform::syncAndClose(into);
    if (!copied || !closed) {
        if (!copied)
            errno = saved;
        fail("не удалось записать");
    }
}

void Output::abort() noexcept {
    done_ = true;
    if (temp_.empty()) {
        // A stream: what was written before the failure goes out.
        try {
            flush();
        } catch (const OutputError&) {
        }
        if (!path_.empty() && !target_.empty() && fd_ >= 0)
            platform::closeQuietly(fd_);
        fd_ = -1;
        return;
    }
    buffer_.clear();
    if (fd_ >= 0)
        platform::closeQuietly(fd_);
    fd_ = -1;
    platform::removeQuietly(temp_);
}

}  // namespace cli
