#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace cli {

// Writing the output failed (a full disk, a missing folder, a closed pipe …).
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A buffered byte sink: standard output, or a file written through a temporary file in the
// same folder that replaces the file only on commit(). Until then the file, if it exists,
// is untouched; abort() (and the destructor, without commit) removes the temporary file.
class Output {
public:
    Output();  // standard output
    explicit Output(const std::string& path);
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

    // The temporary file's path ("" for standard output), for tests and messages.
    const std::string& temporaryPath() const { return temp_; }

private:
    static constexpr std::size_t kFlushAt = 1 << 20;
    int fd_ = 1;
    std::string path_;
    std::string temp_;
    std::string buffer_;
    bool done_ = false;
};

}  // namespace cli
