#pragma once

// The store over a 1Cv8.1CD file: the table store over the file's pages. Internal: the
// public entry is OneCdStore.h.

#include <memory>
#include <string>

#include "enterprise/store/onecd/File.h"
#include "enterprise/store/v8/TableStore.h"

namespace enterprise::onecd {

// The file as the table store's medium: its tables' rows, for the tests.
std::unique_ptr<v8::Medium> fileMedium(std::unique_ptr<PagedFile> file);

class OneCdStore final : public v8::TableStore {
public:
    explicit OneCdStore(const std::string& path, std::size_t cacheBytes = kDefaultCache)
        : OneCdStore(std::make_unique<PagedFile>(path, cacheBytes)) {}
    // Over any byte source, such as bytes in memory.
    explicit OneCdStore(std::unique_ptr<PagedFile> file);
    ~OneCdStore() override;

    // Bytes read from the file so far, for the benchmark.
    std::uint64_t bytesRead() const { return file_->bytesRead(); }
    std::uint64_t fileSize() const { return file_->fileSize(); }

private:
    PagedFile* file_ = nullptr;
};

}  // namespace enterprise::onecd
