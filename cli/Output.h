#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Platform.h"

namespace cli {

// Writing the output failed (a full disk, a missing folder, a closed pipe …).
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A buffered byte sink: standard output, or a file. A regular file (or a name not taken
// yet) is written through a temporary file in its folder that replaces it only on
// commit(): until then the file is untouched, and abort() (or the destructor, without
// commit) removes the temporary file. A symbolic link is written through to its target;
// a file with several hard links (or another user's, whose owner a new file could not
// keep) gets the new content copied in place on commit(), after the space for it is
// reserved, so that a full disk leaves the old content; anything else (a device, a FIFO)
// is written to directly; a name for standard output's own file goes there.
//
// A program that writes the file by itself (a workbook, a database) writes it at
// temporaryPath() and calls commit(): the same staged replacement.
class Output {
public:
    // How a path is taken: as the user named it (links followed, devices written), or as a
    // name the program chose (--all): a new file, or a regular file of the user replaced;
    // a link, a FIFO, a device or another user's file there is refused, never opened.
    enum class Placement { AsNamed, ChosenName };

    Output();  // standard output
    // Refuses (OutputError) a folder, a file the user could not write to, and the files
    // in `protectedFiles` (the infobase's own).
    explicit Output(const std::string& path, const std::vector<std::string>& protectedFiles = {},
                    Placement placement = Placement::AsNamed);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void write(std::string_view bytes) {
        buffer_.append(bytes);
        if (buffer_.size() >= kFlushAt)
            flush();
    }
    void flush();
    void commit();
    void abort() noexcept;

    // The temporary file's path ("" when there is none), for tests and messages.
    const std::string& temporaryPath() const { return temp_; }

private:
    enum class Mode {
        Stream,   // standard output, a device, a FIFO: written as it comes
        Replace,  // a temporary file renamed over the target
        Stage,    // a temporary file copied into the target (which keeps its hard links)
    };
    void createTemporary();
    void copyIntoTarget(int from);
    [[noreturn]] void fail(const std::string& what);

    static constexpr std::size_t kFlushAt = 1 << 20;
    Mode mode_ = Mode::Stream;
    int fd_ = 1;
    std::string path_;    // as given, for messages
    std::string target_;  // with symbolic links followed
    std::string temp_;
    platform::FileInfo info_;
    std::string buffer_;
    bool done_ = false;
    bool newName_ = false;  // the chosen name was free: it must still be at the commit
};

}  // namespace cli
