#pragma once

// The configuration of a 1C:Enterprise 8 infobase as its CONFIG files describe it, wherever
// they are kept: the metadata objects Tarnel answers for, DBNames, and the users' records.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "enterprise/store/Configuration.h"
#include "enterprise/store/v8/Brace.h"
#include "enterprise/store/v8/RecordMetadata.h"

namespace enterprise::v8 {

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

// The text of a configuration that has no root file; with `unapplied`, the configurator
// keeps changes not yet applied to the database (CONFIGSAVE holds a root).
std::string emptyConfigurationText(bool unapplied);

// Unmasks V8USERS DATA: byte 0 = key length, then the key, then the XOR-ed text.
std::optional<std::string> unmaskUserData(const std::string& bytes);
// A user of V8USERS from its name, full name and DATA; nullopt for the service record,
// which has an empty name. Fails through `bad` when DATA does not read.
std::optional<UserRecord> readUser(std::string name, std::string fullName, const std::string& data,
                                   const std::function<void(const std::string&)>& bad);

}  // namespace enterprise::v8
