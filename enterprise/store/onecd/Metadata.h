#pragma once

// The configuration stored in a 1Cv8.1CD file: the CONFIG and PARAMS file tables, the
// metadata objects Tarnel answers for, DBNames and the users.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "enterprise/store/Configuration.h"
#include "enterprise/store/onecd/Brace.h"
#include "enterprise/store/onecd/File.h"
#include "enterprise/store/v8/RecordMetadata.h"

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

// Picks "ru", else the first text of a localized string {count, lang, text, ...}.
std::string localizedText(const BraceNode* node);

struct AttributeInfo {
    std::string guid;
};
struct TabularSectionInfo {
    std::string guid;
    std::vector<AttributeInfo> attributes;
};
struct CatalogInfo {
    std::string guid;     // the object's own GUID (its CONFIG file name)
    std::string refType;  // CatalogRef TypeId
    std::vector<AttributeInfo> attributes;
    std::vector<TabularSectionInfo> tabularSections;
};
struct EnumInfo {
    std::string guid;
    std::string refType;
    std::vector<std::string> values;  // value GUIDs in metadata order
};
struct DocumentInfo {
    std::string guid;
    std::string refType;
};

// An object of an ObjectClass; external tables have no table in the file.
struct ObjectInfo {
    std::string guid;
    std::string refType;
};

struct Metadata {
    Configuration configuration;
    std::vector<CatalogInfo> catalogs;  // parallel to configuration.catalogs
    std::vector<EnumInfo> enums;
    std::vector<DocumentInfo> documents;
    std::array<std::vector<ObjectInfo>, kObjectClassCount> objects;  // parallel to objectsOf()
    v8::RecordGuids records;  // documents' fields, registers, constants
};

// Reads the configuration from CONFIG; fails with "конфигурация базы данных пуста"
// when CONFIG holds no root file.
Metadata readMetadata(Database& db);

// Builds metadata from already unpacked object files; exposed for tests and fuzzing.
// `fileText` gives a CONFIG file's text by name (nullopt when absent).
Metadata buildMetadata(const std::function<std::optional<std::string>(const std::string&)>& file,
                       const std::string& where);

// DBNames: (object GUID, token) -> number.
struct DbNames {
    std::map<std::pair<std::string, std::string>, long long> numbers;
    std::map<long long, std::pair<std::string, std::string>> byNumber;
    // -1 when absent.
    long long find(const std::string& guid, const std::string& token) const;
};
DbNames parseDbNames(const BraceNode& root, const std::string& where);
DbNames readDbNames(Database& db);

// Users from V8USERS, without the service record that has an empty name.
std::vector<UserRecord> readUsers(Database& db);
// Unmasks V8USERS DATA: byte 0 = key length, then the key, then the XOR-ed text.
std::optional<std::string> unmaskUserData(const std::string& bytes);

}  // namespace enterprise::onecd
