#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace enterprise {

// One type of a type description, as 1C describes attribute types.
struct TypeRef {
    enum class Kind {
        String,
        Number,
        Date,
        Boolean,
        CatalogRef,    // target: catalog name; empty target = any catalog reference
        EnumRef,       // target: enumeration name; empty target = any enumeration
        DocumentRef,   // target: document name; empty target = any document
        ValueStorage,  // ХранилищеЗначения
        Binary,        // ДвоичныеДанные
        UUID,          // УникальныйИдентификатор
    };
    enum class DateParts { Date, Time, DateTime };

    Kind kind = Kind::String;
    std::string target;
    int length = 0;  // String: 0 = unlimited; Number: digits
    int scale = 0;   // Number: digits after the point
    bool fixedLength = false;
    bool nonNegative = false;
    DateParts dateParts = DateParts::DateTime;

    friend bool operator==(const TypeRef&, const TypeRef&) = default;
};

struct TypeDescription {
    std::vector<TypeRef> types;
};

struct AttributeMeta {
    std::string name;
    std::string synonym;
    std::string comment;
    TypeDescription type;
};

struct TabularSectionMeta {
    std::string name;
    std::string synonym;
    std::vector<AttributeMeta> attributes;
};

enum class MainPresentation { AsDescription, AsCode };

struct CatalogMeta {
    std::string name;
    std::string synonym;
    std::string comment;
    bool hierarchical = false;
    bool foldersAndItems = true;      // ВидИерархии: groups and items, else items only
    std::vector<std::string> owners;  // catalog names
    bool numericCode = false;
    int codeLength = 9;
    int descriptionLength = 25;
    MainPresentation mainPresentation = MainPresentation::AsDescription;
    std::vector<AttributeMeta> attributes;
    std::vector<TabularSectionMeta> tabularSections;
};

struct EnumValueMeta {
    std::string name;
    std::string synonym;
};

struct EnumMeta {
    std::string name;
    std::string synonym;
    std::vector<EnumValueMeta> values;
};

struct DocumentMeta {
    std::string name;
    std::string synonym;
};

// An infobase user as the infobase stores it: never the password, only its digests.
struct UserRecord {
    std::string name;
    std::string fullName;
    std::string passwordHash;       // base64 of SHA-1 of the password's UTF-8 bytes
    std::string upperPasswordHash;  // the same of the upper-cased password (may be empty)
};

struct Configuration {
    std::string name;
    std::string synonym;
    std::vector<CatalogMeta> catalogs;
    std::vector<EnumMeta> enums;
    std::vector<DocumentMeta> documents;
    std::vector<UserRecord> users;

    // Index by name, case-insensitively (1C identifiers are); -1 when absent.
    int findCatalog(std::string_view name) const;
    int findEnum(std::string_view name) const;
    int findDocument(std::string_view name) const;
};

}  // namespace enterprise
