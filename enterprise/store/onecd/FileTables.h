#pragma once

// What a 1Cv8.1CD file keeps of the configuration: the CONFIG and PARAMS file tables,
// read into the configuration model, DBNames and the users.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "enterprise/store/onecd/File.h"
#include "enterprise/store/v8/Metadata.h"

namespace enterprise::onecd {

// A table of named files (CONFIG, PARAMS): parts are concatenated by PARTNO; CONFIG's
// dynamic-update variants are resolved to the effective file.
class FileTable {
public:
    FileTable(Database& db, const TableDesc& desc, bool resolveDynamicUpdate);
    bool empty() const { return files_.empty(); }
    bool has(const std::string& name) const;
    // The stored bytes (still packed), or nullopt when there is no such file.
    std::optional<std::string> raw(const std::string& name) const;
    // Inflated when the bytes are raw deflate, else as stored.
    std::optional<std::string> unpacked(const std::string& name) const;
    // The unpacked file parsed as brace text; fails naming the file when it does not parse.
    std::optional<BraceNode> brace(const std::string& name) const;

private:
    struct Part {
        long long partNo = 0;
        std::uint64_t record = 0;
    };
    Database* db_;
    const TableDesc* desc_;
    std::unique_ptr<Table> table_;
    int nameField_ = -1, dataField_ = -1, partField_ = -1;
    std::map<std::string, std::vector<Part>> files_;  // by lower-cased ASCII name
};

// Limit on one unpacked configuration file.
inline constexpr std::size_t kMaxFileSize = 64u << 20;

// Reads the configuration from CONFIG, and the users; fails with "конфигурация базы данных
// пуста" (and the hint about unapplied changes) when CONFIG holds no root file.
Metadata readMetadata(Database& db);
DbNames readDbNames(Database& db);
// Users from V8USERS, without the service record that has an empty name.
std::vector<UserRecord> readUsers(Database& db);

}  // namespace enterprise::onecd
