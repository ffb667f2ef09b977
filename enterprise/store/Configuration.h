#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace enterprise {

// The classes beside catalogs, enumerations and documents that types and owners name. Their
// elements are only ever presented (by code, description, or number and date).
enum class ObjectClass {
    ChartOfCharacteristicTypes,
    ChartOfAccounts,
    ChartOfCalculationTypes,
    ExchangePlan,
    BusinessProcess,
    Task,
    ExternalTable,  // a table of an external data source
};
inline constexpr std::size_t kObjectClassCount = 7;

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
        ObjectRef,     // a reference of `objectClass`; empty target = any of that class
        Other,         // a type not modelled; target: the text naming it
    };
    enum class DateParts { Date, Time, DateTime };

    Kind kind = Kind::String;
    std::string target;
    int length = 0;  // String: 0 = unlimited; Number: digits
    int scale = 0;   // Number: digits after the point
    bool fixedLength = false;
    bool nonNegative = false;
    DateParts dateParts = DateParts::DateTime;
    ObjectClass objectClass = ObjectClass::ChartOfCharacteristicTypes;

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
    bool foldersAndItems = true;  // ВидИерархии: groups and items, else items only
    // Catalog names; an owner of another class by its full name ("ПланСчетов.Основной").
    std::vector<std::string> owners;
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
    std::string comment;
    bool numericNumber = false;  // ТипНомера: Число, else Строка
    int numberLength = 9;
    std::vector<AttributeMeta> attributes;
    std::vector<TabularSectionMeta> tabularSections;
};

// ПериодичностьРегистраСведений; Nonperiodic for a register without "Период".
enum class RegisterPeriodicity { Nonperiodic, Second, Day, Month, Quarter, Year, RecorderPosition };

struct InformationRegisterMeta {
    std::string name;
    std::string synonym;
    std::string comment;
    RegisterPeriodicity periodicity = RegisterPeriodicity::Nonperiodic;
    bool subordinateToRecorder = false;  // РежимЗаписи: ПодчинениеРегистратору
    std::vector<std::string> recorders;  // document names that may record, where known
    std::vector<AttributeMeta> dimensions;
    std::vector<AttributeMeta> resources;
    std::vector<AttributeMeta> attributes;
};

enum class AccumulationRegisterKind { Balance, Turnovers };

struct AccumulationRegisterMeta {
    std::string name;
    std::string synonym;
    std::string comment;
    AccumulationRegisterKind kind = AccumulationRegisterKind::Balance;
    std::vector<std::string> recorders;  // document names that may record, where known
    std::vector<AttributeMeta> dimensions;
    std::vector<AttributeMeta> resources;  // numbers
    std::vector<AttributeMeta> attributes;
};

struct ConstantMeta {
    std::string name;
    std::string synonym;
    std::string comment;
    TypeDescription type;
};

// A metadata object of an ObjectClass.
struct ObjectMeta {
    std::string name;
    std::string synonym;
    std::string comment;
    std::string source;  // ExternalTable: the name of its external data source
    MainPresentation mainPresentation = MainPresentation::AsDescription;
};

// How 1C names a class: its metadata full name's first word, its reference type, and the
// text of that type.
struct ObjectClassWords {
    const char* fullName;  // "ПланСчетов"
    const char* refType;   // "ПланСчетовСсылка"
    const char* typeText;  // "План счетов ссылка"
};
const ObjectClassWords& wordsOf(ObjectClass c);

// "ПланСчетов.Основной"; "ВнешнийИсточникДанных.<source>.Таблица.<name>".
std::string objectFullName(ObjectClass c, const ObjectMeta& m);

// Where an owner name points: a catalog (objectClass unset) or an object of a class.
struct OwnerTarget {
    std::optional<ObjectClass> objectClass;
    int meta = -1;
};

// An infobase user as the infobase stores it: never the password, only its digests.
struct UserRecord {
    std::string name;
    std::string fullName;
    std::string passwordHash;       // base64 of SHA-1 of the password's UTF-8 bytes
    std::string upperPasswordHash;  // the same of the upper-cased password (may be empty)
};

// What a metadata object's full name names: its kind, its class where it is one of the
// other classes, and its place in its list.
struct NamedObject {
    enum class Kind {
        Catalog,
        Document,
        Enum,
        InformationRegister,
        AccumulationRegister,
        Constant,
        Object
    };
    Kind kind = Kind::Catalog;
    ObjectClass cls{};  // Kind::Object
    int index = -1;
};

struct Configuration {
    std::string name;
    std::string synonym;
    std::vector<CatalogMeta> catalogs;
    std::vector<EnumMeta> enums;
    std::vector<DocumentMeta> documents;
    std::vector<InformationRegisterMeta> informationRegisters;
    std::vector<AccumulationRegisterMeta> accumulationRegisters;
    std::vector<ConstantMeta> constants;
    std::vector<UserRecord> users;
    std::array<std::vector<ObjectMeta>, kObjectClassCount> objects;  // by ObjectClass

    std::vector<ObjectMeta>& objectsOf(ObjectClass c) {
        return objects[static_cast<std::size_t>(c)];
    }
    const std::vector<ObjectMeta>& objectsOf(ObjectClass c) const {
        return objects[static_cast<std::size_t>(c)];
    }

    // Index by name, case-insensitively (1C identifiers are); -1 when absent.
    int findCatalog(std::string_view name) const;
    int findEnum(std::string_view name) const;
    int findDocument(std::string_view name) const;
    int findInformationRegister(std::string_view name) const;
    int findAccumulationRegister(std::string_view name) const;
    int findConstant(std::string_view name) const;
    // An external table by "<source>.<table>", any other class by its name.
    int findObject(ObjectClass c, std::string_view name) const;
    // "Документ.Имя" or "Document.Имя", the class word in any letter case; nullopt when
    // it names nothing here.
    std::optional<NamedObject> findFullName(std::string_view fullName) const;
    // An entry of CatalogMeta::owners; meta -1 when it names nothing.
    OwnerTarget findOwner(std::string_view owner) const;
};

}  // namespace enterprise
