#include "enterprise/store/json/JsonStore.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "automation/AutomationError.h"
#include "automation/Names.h"
#include "automation/Text.h"
#include "enterprise/store/Cancel.h"
#include "enterprise/store/SelectionOrder.h"
#include "enterprise/store/Sha1.h"
#include "enterprise/store/TypeText.h"

namespace enterprise {

using nlohmann::json;

namespace {

[[noreturn]] void refuse(const std::string& file, const std::string& what) {
    throw automation::AutomationError::server("Ошибка в файле информационной базы " + file + ": " +
                                              what);
}

// The keys each kind of object may hold; any other key is refused, so that a misspelt one
// is not silently ignored.
using Keys = std::span<const std::string_view>;
constexpr std::string_view kRootKeys[] = {"configuration",
                                          "users",
                                          "enums",
                                          "documents",
                                          "catalogs",
                                          "chartsOfCharacteristicTypes",
                                          "chartsOfAccounts",
                                          "chartsOfCalculationTypes",
                                          "exchangePlans",
                                          "businessProcesses",
                                          "tasks",
                                          "externalDataSources",
                                          "definedTypes"};
constexpr std::string_view kConfigurationKeys[] = {"name", "synonym"};
constexpr std::string_view kUserKeys[] = {"name", "fullName", "passwordHash", "upperPasswordHash"};
constexpr std::string_view kEnumKeys[] = {"name", "synonym", "values"};
constexpr std::string_view kEnumValueKeys[] = {"name", "synonym"};
constexpr std::string_view kDocumentKeys[] = {"name", "synonym", "items"};
constexpr std::string_view kDocumentItemKeys[] = {"ref", "number", "date"};
constexpr std::string_view kCatalogKeys[] = {
    "name",       "synonym",         "comment",    "hierarchical",      "hierarchyType",
    "owners",     "codeType",        "codeLength", "descriptionLength", "mainPresentation",
    "attributes", "tabularSections", "elements"};
constexpr std::string_view kAttributeKeys[] = {"name", "synonym", "comment", "type"};
constexpr std::string_view kTabularSectionKeys[] = {"name", "synonym", "attributes"};
constexpr std::string_view kElementKeys[] = {
    "ref",     "code",         "description", "parent",     "owner",
    "isGroup", "deletionMark", "predefined",  "attributes", "tabularSections"};
constexpr std::string_view kOwnerKeys[] = {"catalog", "ref"};
constexpr std::string_view kObjectClassKeys[] = {"name", "synonym", "comment", "mainPresentation",
                                                 "items"};
constexpr std::string_view kObjectItemKeys[] = {"ref", "code", "description", "number", "date"};
constexpr std::string_view kSourceKeys[] = {"name", "tables"};
constexpr std::string_view kSourceTableKeys[] = {"name", "synonym"};
constexpr std::string_view kDefinedTypeKeys[] = {"name", "type"};
constexpr std::string_view kTypedValueKeys[] = {"type", "value"};

// The standard attributes, by their Russian and English names: 1C's Designer gives no
// attribute of the object (or of its tabular section's rows) the name of one of them.
constexpr std::string_view kCatalogStandardNames[] = {"Ссылка",
                                                      "Ref",
                                                      "ПометкаУдаления",
                                                      "DeletionMark",
                                                      "Предопределенный",
                                                      "Predefined",
                                                      "ИмяПредопределенныхДанных",
                                                      "PredefinedDataName",
                                                      "Код",
                                                      "Code",
                                                      "Наименование",
                                                      "Description",
                                                      "Родитель",
                                                      "Parent",
                                                      "Владелец",
                                                      "Owner",
                                                      "ЭтоГруппа",
                                                      "IsFolder",
                                                      "ВерсияДанных",
                                                      "DataVersion"};
constexpr std::string_view kRowStandardNames[] = {"НомерСтроки", "LineNumber", "Ссылка", "Ref"};

// Characters of UTF-8 text, which is how 1C counts the length of a string.
std::size_t characters(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

struct CatalogData {
    std::vector<ElementData> elements;                       // id = position + 1
    std::vector<std::string> refs;                           // the "ref" texts, same positions
    std::vector<std::vector<std::vector<TabularRow>>> rows;  // [element][section]
    std::unordered_map<std::string, ElementId> byRef;
    std::vector<ElementId> plainOrder, hierarchicalOrder;
};

struct DocumentData {
    std::vector<Store::DocumentHeader> items;
    std::unordered_map<std::string, ElementId> byRef;
};

struct ObjectData {
    std::vector<Store::ObjectHeader> items;
    std::unordered_map<std::string, ElementId> byRef;
};

// The key of each class's list at the top level; external tables hang from their sources.
constexpr const char* kObjectKeys[kObjectClassCount] = {"chartsOfCharacteristicTypes",
                                                        "chartsOfAccounts",
                                                        "chartsOfCalculationTypes",
                                                        "exchangePlans",
                                                        "businessProcesses",
                                                        "tasks",
                                                        nullptr};

class Reader;

class JsonStore final : public Store {
public:
    const Configuration& configuration() const override { return config_; }

    std::unique_ptr<ElementCursor> select(int catalog, bool hierarchical) override {
        const auto& c = catalogs_.at(static_cast<std::size_t>(catalog));
        return std::make_unique<Cursor>(c, hierarchical ? c.hierarchicalOrder : c.plainOrder);
    }

    bool element(int catalog, ElementId id, ElementData& out) override {
        const auto& c = catalogs_.at(static_cast<std::size_t>(catalog));
        if (id == kEmptyRef || id > c.elements.size())
            return false;
        out = c.elements[id - 1];
        return true;
    }

    std::vector<TabularRow> tabularRows(int catalog, ElementId id, int section) override {
        const auto& c = catalogs_.at(static_cast<std::size_t>(catalog));
        if (id == kEmptyRef || id > c.elements.size())
            return {};
        return c.rows[id - 1][static_cast<std::size_t>(section)];
    }

    std::string referenceGuid(int catalog, ElementId id) override {
        const auto& c = catalogs_.at(static_cast<std::size_t>(catalog));
        if (id == kEmptyRef || id > c.refs.size())
            return {};
        return c.refs[id - 1];
    }

    bool document(int meta, ElementId id, DocumentHeader& out) override {
        const auto& d = documents_.at(static_cast<std::size_t>(meta));
        if (id == kEmptyRef || id > d.items.size())
            return false;
        out = d.items[id - 1];
        return true;
    }

    bool object(ObjectClass cls, int meta, ElementId id, ObjectHeader& out) override {
        const auto& all = objects_[static_cast<std::size_t>(cls)];
        if (meta < 0 || static_cast<std::size_t>(meta) >= all.size())
            return false;
        const auto& o = all[static_cast<std::size_t>(meta)];
        if (id == kEmptyRef || id > o.items.size())
            return false;
        out = o.items[id - 1];
        return true;
    }

private:
    friend class Reader;
    // Walks a precomputed order over elements held in memory: nothing is copied.
    class Cursor final : public ElementCursor {
    public:
        Cursor(const CatalogData& c, const std::vector<ElementId>& order)
            : catalog_(c), order_(order) {}
        bool next() override {
            if (pos_ >= order_.size())
                return false;
            ++pos_;
            return true;
        }
        const ElementData& current() const override {
            return catalog_.elements[order_[pos_ - 1] - 1];
        }

    private:
        const CatalogData& catalog_;
        const std::vector<ElementId>& order_;
        std::size_t pos_ = 0;  // elements consumed
    };

    Configuration config_;
    std::vector<CatalogData> catalogs_;
    std::vector<DocumentData> documents_;
    std::array<std::vector<ObjectData>, kObjectClassCount> objects_;
};

// Turns the parsed document into a checked store. Every fault names the file and where.
class Reader {
public:
    Reader(std::string file, JsonStore& store) : file_(std::move(file)), store_(store) {}

    // The configuration, from a document whose element objects were left out; `refs` holds
    // each catalog's element "ref" values as the first pass met them.
    void readMetadata(const json& root, const std::vector<std::vector<json>>& refs) {
        if (!root.is_object())
            refuse(file_, "ожидается объект JSON");
        knownKeys(root, kRootKeys, "корневой объект");
        Configuration& c = store_.config_;
        if (auto it = root.find("configuration"); it != root.end() && !it->is_null()) {
            if (!it->is_object())
                refuse(file_, "поле \"configuration\" должно быть объектом");
            knownKeys(*it, kConfigurationKeys, "конфигурация");
            c.name = text(*it, "name", "конфигурация");
            c.synonym = text(*it, "synonym", "конфигурация");
        }
        if (c.name.empty())
            c.name = "Конфигурация";
        readUsers(root);
        readEnums(root);
        readDocuments(root);
        readObjects(root);
        readExternalSources(root);
        readDefinedTypes(root);
        const json& catalogs = list(root, "catalogs", "");
        // Metadata first, so that types and owners may name catalogs further down.
        for (const auto& cj : catalogs)
            c.catalogs.push_back(readCatalogMeta(cj));
        unique(c.catalogs, "справочник");
        for (std::size_t i = 0; i < c.catalogs.size(); ++i)
            checkCatalogMeta(c.catalogs[i]);
        store_.catalogs_.resize(c.catalogs.size());
        // Element refs before contents: references may point forward.
        for (std::size_t i = 0; i < c.catalogs.size(); ++i) {
            // Whatever is left in "elements" was not an object.
            list(catalogs[i], "elements", "справочник " + c.catalogs[i].name);
            readRefs(i < refs.size() ? refs[i] : std::vector<json>{}, i);
        }
    }

    // After every element was read: the checks that need them all, and the orders.
    // False when the elements read are not those the first pass met.
    bool finish() {
        for (const auto& data : store_.catalogs_)
            if (data.elements.size() != data.refs.size())
                return false;
        for (std::size_t i = 0; i < store_.catalogs_.size(); ++i) {
            checkHierarchy(i);
            order(i);
        }
        return true;
    }

private:
    // --- small typed accessors --------------------------------------------------------
    std::string where(const std::string& place) const { return place.empty() ? "" : place + ": "; }

    std::string text(const json& o, const char* key, const std::string& place,
                     bool required = false) const {
        auto it = o.find(key);
        if (it == o.end() || it->is_null()) {
            if (required)
                refuse(file_, where(place) + "нет обязательного поля \"" + key + "\"");
            return {};
        }
        if (!it->is_string())
            refuse(file_, where(place) + "поле \"" + key + "\" должно быть строкой");
        return it->get<std::string>();
    }
    bool flag(const json& o, const char* key, const std::string& place, bool def = false) const {
        auto it = o.find(key);
        if (it == o.end() || it->is_null())
            return def;
        if (!it->is_boolean())
            refuse(file_, where(place) + "поле \"" + key + "\" должно быть true или false");
        return it->get<bool>();
    }
    int integer(const json& o, const char* key, const std::string& place, int def) const {
        auto it = o.find(key);
        if (it == o.end() || it->is_null())
            return def;
        if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > 1000000)
            refuse(file_, where(place) + "поле \"" + key + "\" должно быть целым числом");
        return it->get<int>();
    }
    const json& list(const json& o, const char* key, const std::string& place) const {
        static const json empty = json::array();
        auto it = o.find(key);
        if (it == o.end() || it->is_null())
            return empty;
        if (!it->is_array())
            refuse(file_, where(place) + "поле \"" + key + "\" должно быть списком");
        for (const auto& item : *it)
            if (!item.is_object())
                refuse(file_,
                       where(place) + "элементы списка \"" + key + "\" должны быть объектами");
        return *it;
    }
    void knownKeys(const json& o, Keys keys, const std::string& place) const {
        for (auto it = o.begin(); it != o.end(); ++it) {
            const std::string& key = it.key();
            if (std::find(keys.begin(), keys.end(), key) != keys.end())
                continue;
            std::string what = where(place) + "неизвестное поле \"" + key + "\"";
            for (auto known : keys)
                if (automation::namesEqual(known, key)) {
                    what += " (возможно, \"" + std::string(known) + "\")";
                    break;
                }
            refuse(file_, what);
        }
    }
    void notStandard(const std::string& name, Keys standard, const std::string& place) const {
        for (auto s : standard)
            if (automation::namesEqual(s, name))
                refuse(file_, place + ": имя совпадает с именем стандартного реквизита \"" +
                                  std::string(s) + "\"");
    }
    template <typename T>
    void unique(const std::vector<T>& items, const std::string& what,
                const std::string& place = {}) const {
        std::set<std::string> seen;
        for (const auto& item : items) {
            if (item.name.empty())
                refuse(file_, where(place) + what + " без имени");
            if (!seen.insert(automation::foldName(item.name)).second)
                refuse(file_, where(place) + "повторяется имя: " + what + " \"" + item.name + "\"");
        }
    }

    // --- metadata ---------------------------------------------------------------------
    void readUsers(const json& root) {
        for (const auto& u : list(root, "users", "")) {
            UserRecord r;
            r.name = text(u, "name", "пользователи", true);
            r.fullName = text(u, "fullName", "пользователь " + r.name);
            r.passwordHash = text(u, "passwordHash", "пользователь " + r.name);
            if (r.passwordHash.empty())
                r.passwordHash = passwordHash("");
            r.upperPasswordHash = text(u, "upperPasswordHash", "пользователь " + r.name);
            if (u.contains("password"))
                refuse(file_, "пользователь " + r.name +
                                  ": пароль не хранится открытым текстом, укажите passwordHash");
            knownKeys(u, kUserKeys, "пользователь " + r.name);
            store_.config_.users.push_back(std::move(r));
        }
        unique(store_.config_.users, "пользователь");
    }
    void readEnums(const json& root) {
        for (const auto& e : list(root, "enums", "")) {
            EnumMeta m;
            m.name = text(e, "name", "перечисления", true);
            m.synonym = text(e, "synonym", "перечисление " + m.name);
            knownKeys(e, kEnumKeys, "перечисление " + m.name);
            for (const auto& v : list(e, "values", "перечисление " + m.name)) {
                m.values.push_back({text(v, "name", "перечисление " + m.name, true),
                                    text(v, "synonym", "перечисление " + m.name)});
                knownKeys(v, kEnumValueKeys,
                          "перечисление " + m.name + ", значение " + m.values.back().name);
            }
            unique(m.values, "значение", "перечисление " + m.name);
            store_.config_.enums.push_back(std::move(m));
        }
        unique(store_.config_.enums, "перечисление");
    }
    void readDocuments(const json& root) {
        for (const auto& d : list(root, "documents", "")) {
            DocumentMeta m;
            m.name = text(d, "name", "документы", true);
            m.synonym = text(d, "synonym", "документ " + m.name);
            const std::string place = "документ " + m.name;
            knownKeys(d, kDocumentKeys, place);
            DocumentData data;
            for (const auto& item : list(d, "items", place)) {
                std::string ref = text(item, "ref", place, true);
                knownKeys(item, kDocumentItemKeys, place + ", " + ref);
                Store::DocumentHeader h;
                h.number = text(item, "number", place + ", " + ref);
                auto date = automation::DateTime::parseIso(text(item, "date", place + ", " + ref));
                if (!date && item.contains("date"))
                    refuse(file_, place + ", " + ref + ": неверная дата");
                if (date)
                    h.date = *date;
                data.items.push_back(std::move(h));
                if (!data.byRef.emplace(ref, data.items.size()).second)
                    refuse(file_, place + ": повторяется ссылка \"" + ref + "\"");
            }
            store_.config_.documents.push_back(std::move(m));
            store_.documents_.push_back(std::move(data));
        }
        unique(store_.config_.documents, "документ");
    }

    // Objects of the other classes: name, synonym and the items references point to.
    void readObjects(const json& root) {
        for (std::size_t k = 0; k < kObjectClassCount; ++k) {
            if (!kObjectKeys[k])
                continue;
            auto cls = static_cast<ObjectClass>(k);
            auto& metas = store_.config_.objectsOf(cls);
            for (const auto& o : list(root, kObjectKeys[k], "")) {
                ObjectMeta m;
                m.name = text(o, "name", kObjectKeys[k], true);
                const std::string place = std::string(wordsOf(cls).fullName) + "." + m.name;
                knownKeys(o, kObjectClassKeys, place);
                m.synonym = text(o, "synonym", place);
                m.comment = text(o, "comment", place);
                const std::string presentation = text(o, "mainPresentation", place);
                if (!presentation.empty() && presentation != "description" &&
                    presentation != "code")
                    refuse(file_, place + ": mainPresentation должно быть description или code");
                m.mainPresentation = presentation == "code" || (presentation.empty() &&
                                                                cls == ObjectClass::ChartOfAccounts)
                                         ? MainPresentation::AsCode
                                         : MainPresentation::AsDescription;
                ObjectData data;
                for (const auto& item : list(o, "items", place)) {
                    std::string ref = text(item, "ref", place, true);
                    const std::string at = place + ", " + ref;
                    knownKeys(item, kObjectItemKeys, at);
                    Store::ObjectHeader h;
                    if (auto c = item.find("code"); c != item.end() && !c->is_null()) {
                        if (c->is_string())
                            h.code = c->get<std::string>();
                        else
                            h.code =
                                value(TypeRef{TypeRef::Kind::Number, {}, 38, 0}, *c, at + ", код");
                    }
                    h.description = text(item, "description", at);
                    h.number = text(item, "number", at);
                    auto date = automation::DateTime::parseIso(text(item, "date", at));
                    if (!date && item.contains("date"))
                        refuse(file_, at + ": неверная дата");
                    if (date)
                        h.date = *date;
                    data.items.push_back(std::move(h));
                    if (ref.empty() || !data.byRef.emplace(ref, data.items.size()).second)
                        refuse(file_, place + ": пустая или повторяющаяся ссылка \"" + ref + "\"");
                }
                metas.push_back(std::move(m));
                store_.objects_[k].push_back(std::move(data));
            }
            unique(metas, wordsOf(cls).fullName);
        }
    }
    void readExternalSources(const json& root) {
        auto& tables = store_.config_.objectsOf(ObjectClass::ExternalTable);
        std::set<std::string> sources;
        for (const auto& src : list(root, "externalDataSources", "")) {
            const std::string name = text(src, "name", "externalDataSources", true);
            const std::string place = "ВнешнийИсточникДанных." + name;
            knownKeys(src, kSourceKeys, place);
            if (!sources.insert(automation::foldName(name)).second)
                refuse(file_, "повторяется имя: внешний источник данных \"" + name + "\"");
            std::vector<ObjectMeta> own;
            for (const auto& t : list(src, "tables", place)) {
                ObjectMeta m;
                m.name = text(t, "name", place, true);
                knownKeys(t, kSourceTableKeys, place + ".Таблица." + m.name);
                m.synonym = text(t, "synonym", place + ".Таблица." + m.name);
                m.source = name;
                own.push_back(std::move(m));
            }
            unique(own, "таблица", place);
            for (auto& m : own) {
                tables.push_back(std::move(m));
                store_.objects_[static_cast<std::size_t>(ObjectClass::ExternalTable)]
                    .emplace_back();
            }
        }
    }
    // Defined types, which attribute types name as "ОпределяемыйТип.<name>".
    void readDefinedTypes(const json& root) {
        for (const auto& d : list(root, "definedTypes", "")) {
            const std::string name = text(d, "name", "definedTypes", true);
            const std::string place = "ОпределяемыйТип." + name;
            knownKeys(d, kDefinedTypeKeys, place);
            if (definedTypes_.count(automation::foldName(name)))
                refuse(file_, "повторяется имя: определяемый тип \"" + name + "\"");
            definedTypes_[automation::foldName(name)] = readType(d, place);
        }
    }

    TypeDescription readType(const json& a, const std::string& place) const {
        TypeDescription d;
        auto it = a.find("type");
        if (it == a.end())
            refuse(file_, place + ": не указан тип");
        auto one = [&](const json& t) {
            if (!t.is_string())
                refuse(file_, place + ": тип должен быть строкой");
            constexpr std::string_view kDefined = "ОпределяемыйТип.";
            if (std::string_view name = t.get_ref<const std::string&>();
                name.substr(0, kDefined.size()) == kDefined) {
                auto found = definedTypes_.find(automation::foldName(name.substr(kDefined.size())));
                if (found == definedTypes_.end())
                    refuse(file_,
                           place + ": неизвестный определяемый тип \"" + std::string(name) + "\"");
                // Expanded into its own types, as 1C does at run time.
                for (const auto& x : found->second.types)
                    if (std::find(d.types.begin(), d.types.end(), x) == d.types.end())
                        d.types.push_back(x);
                return;
            }
            auto parsed = parseTypeText(t.get<std::string>());
            if (!parsed)
                refuse(file_, place + ": неизвестный тип \"" + t.get<std::string>() + "\"");
            d.types.push_back(*parsed);
        };
        if (it->is_array()) {
            for (const auto& t : *it)
                one(t);
            if (d.types.empty())
                refuse(file_, place + ": пустой составной тип");
        } else {
            one(*it);
        }
        return d;
    }
    std::vector<AttributeMeta> readAttributes(const json& o, const std::string& place,
                                              Keys standard) const {
        std::vector<AttributeMeta> out;
        for (const auto& a : list(o, "attributes", place)) {
            AttributeMeta m;
            m.name = text(a, "name", place, true);
            knownKeys(a, kAttributeKeys, place + ", реквизит " + m.name);
            notStandard(m.name, standard, place + ", реквизит " + m.name);
            m.synonym = text(a, "synonym", place + ", реквизит " + m.name);
            m.comment = text(a, "comment", place + ", реквизит " + m.name);
            m.type = readType(a, place + ", реквизит " + m.name);
            out.push_back(std::move(m));
        }
        unique(out, "реквизит", place);
        return out;
    }
    CatalogMeta readCatalogMeta(const json& cj) const {
        CatalogMeta m;
        m.name = text(cj, "name", "справочники", true);
        const std::string place = "справочник " + m.name;
        knownKeys(cj, kCatalogKeys, place);
        m.synonym = text(cj, "synonym", place);
        m.comment = text(cj, "comment", place);
        m.hierarchical = flag(cj, "hierarchical", place);
        const std::string hierarchy = text(cj, "hierarchyType", place);
        if (!hierarchy.empty() && hierarchy != "foldersAndItems" && hierarchy != "items")
            refuse(file_, place + ": hierarchyType должно быть foldersAndItems или items");
        m.foldersAndItems = hierarchy != "items";
        if (auto it = cj.find("owners"); it != cj.end() && !it->is_null()) {
            if (!it->is_array())
                refuse(file_, place + ": owners должно быть списком имен");
            for (const auto& o : *it) {
                if (!o.is_string())
                    refuse(file_, place + ": owners должно быть списком имен");
                m.owners.push_back(o.get<std::string>());
            }
        }
        const std::string codeType = text(cj, "codeType", place);
        if (!codeType.empty() && codeType != "string" && codeType != "number")
            refuse(file_, place + ": codeType должно быть string или number");
        m.numericCode = codeType == "number";
        m.codeLength = integer(cj, "codeLength", place, 9);
        m.descriptionLength = integer(cj, "descriptionLength", place, 25);
        const std::string presentation = text(cj, "mainPresentation", place);
        if (!presentation.empty() && presentation != "description" && presentation != "code")
            refuse(file_, place + ": mainPresentation должно быть description или code");
        m.mainPresentation =
            presentation == "code" ? MainPresentation::AsCode : MainPresentation::AsDescription;
        m.attributes = readAttributes(cj, place, kCatalogStandardNames);
        for (const auto& t : list(cj, "tabularSections", place)) {
            TabularSectionMeta s;
            s.name = text(t, "name", place, true);
            const std::string sectionPlace = place + ", табличная часть " + s.name;
            knownKeys(t, kTabularSectionKeys, sectionPlace);
            notStandard(s.name, kCatalogStandardNames, sectionPlace);
            s.synonym = text(t, "synonym", sectionPlace);
            s.attributes = readAttributes(t, sectionPlace, kRowStandardNames);
            m.tabularSections.push_back(std::move(s));
        }
        unique(m.tabularSections, "табличная часть", place);
        for (const auto& s : m.tabularSections)
            for (const auto& a : m.attributes)
                if (automation::namesEqual(a.name, s.name))
                    refuse(file_, place + ": повторяется имя \"" + s.name + "\"");
        return m;
    }
    void checkCatalogMeta(const CatalogMeta& m) const {
        const auto& c = store_.config_;
        const std::string place = "справочник " + m.name;
        for (const auto& o : m.owners) {
            OwnerTarget t = c.findOwner(o);
            if (t.meta < 0 || t.objectClass == ObjectClass::ExternalTable)
                refuse(file_, place + ": неизвестный владелец \"" + o + "\"");
        }
        auto check = [&](const std::vector<AttributeMeta>& attrs, const std::string& at) {
            for (const auto& a : attrs)
                for (const auto& t : a.type.types) {
                    bool missing =
                        !t.target.empty() &&
                        ((t.kind == TypeRef::Kind::CatalogRef && c.findCatalog(t.target) < 0) ||
                         (t.kind == TypeRef::Kind::EnumRef && c.findEnum(t.target) < 0) ||
                         (t.kind == TypeRef::Kind::DocumentRef && c.findDocument(t.target) < 0) ||
                         (t.kind == TypeRef::Kind::ObjectRef &&
                          c.findObject(t.objectClass, t.target) < 0));
                    if (missing)
                        refuse(file_, at + ", реквизит " + a.name +
                                          ": тип ссылается на неизвестный объект \"" + t.target +
                                          "\"");
                }
        };
        check(m.attributes, place);
        for (const auto& s : m.tabularSections)
            check(s.attributes, place + ", табличная часть " + s.name);
    }

    // --- elements ---------------------------------------------------------------------
    void readRefs(const std::vector<json>& refs, std::size_t ci) {
        auto& data = store_.catalogs_[ci];
        const std::string place = "справочник " + store_.config_.catalogs[ci].name;
        data.elements.reserve(refs.size());
        data.refs.reserve(refs.size());
        for (const auto& r : refs) {
            if (!r.is_string())
                refuse(file_, place + ": у элемента " + std::to_string(data.refs.size() + 1) +
                                  " нет ссылки (ref) или она не строка");
            std::string ref = r.get<std::string>();
            if (ref.empty())
                refuse(file_, place + ": пустая ссылка элемента");
            if (!data.byRef.emplace(ref, data.refs.size() + 1).second)
                refuse(file_, place + ": повторяется ссылка \"" + ref + "\"");
            data.refs.push_back(std::move(ref));
        }
    }

    // What 1C could not hold in a field of that declaration.
    void checkLength(const std::string& s, int length, const std::string& place) const {
        if (s.size() > static_cast<std::size_t>(length) &&
            characters(s) > static_cast<std::size_t>(length))
            refuse(file_, place + ": длина строки " + std::to_string(characters(s)) +
                              " больше допустимой " + std::to_string(length));
    }
    void checkNumber(const automation::Decimal& d, const TypeRef& t,
                     const std::string& place) const {
        const int whole = std::max(0, static_cast<int>(d.digits().size()) - d.scale());
        if (whole > t.length - t.scale || d.scale() > t.scale || (t.nonNegative && d.isNegative()))
            refuse(file_, place + ": число " + d.toString() + " не помещается в Число(" +
                              std::to_string(t.length) + "," + std::to_string(t.scale) +
                              (t.nonNegative ? ",Неотрицательное)" : ")"));
    }

    ElementId catalogElement(int catalog, const json& v, const std::string& place) const {
        if (v.is_null())
            return kEmptyRef;
        if (!v.is_string())
            refuse(file_, place + ": ссылка должна быть строкой");
        const std::string ref = v.get<std::string>();
        if (ref.empty())
            return kEmptyRef;
        const auto& data = store_.catalogs_[static_cast<std::size_t>(catalog)];
        auto it = data.byRef.find(ref);
        if (it == data.byRef.end())
            refuse(file_, place + ": ссылка на отсутствующий элемент \"" + ref + "\" справочника " +
                              store_.config_.catalogs[static_cast<std::size_t>(catalog)].name);
        return it->second;
    }

    ElementId objectItem(ObjectClass cls, int meta, const json& v, const std::string& place) const {
        if (v.is_null() || (v.is_string() && v.get<std::string>().empty()))
            return kEmptyRef;
        if (!v.is_string())
            refuse(file_, place + ": ссылка должна быть строкой");
        const auto& o =
            store_.objects_[static_cast<std::size_t>(cls)][static_cast<std::size_t>(meta)];
        auto it = o.byRef.find(v.get<std::string>());
        if (it == o.byRef.end())
            refuse(file_, place + ": ссылка на отсутствующий элемент \"" + v.get<std::string>() +
                              "\" объекта " +
                              objectFullName(cls, store_.config_.objectsOf(
                                                      cls)[static_cast<std::size_t>(meta)]));
        return it->second;
    }

    Value value(const TypeRef& t, const json& v, const std::string& place) const {
        const auto& c = store_.config_;
        auto bad = [&](const char* what) -> Value { refuse(file_, place + ": " + what); };
        switch (t.kind) {
            case TypeRef::Kind::String:
                if (!v.is_string())
                    return bad("ожидается строка");
                if (t.length > 0)
                    checkLength(v.get_ref<const std::string&>(), t.length, place);
                return v.get<std::string>();
            case TypeRef::Kind::Number: {
                std::optional<automation::Decimal> d;
                if (v.is_number_integer()) {
                    d = v.is_number_unsigned()
                            ? automation::Decimal::parse(std::to_string(v.get<std::uint64_t>()))
                            : automation::Decimal::fromInt(v.get<std::int64_t>());
                } else if (v.is_number_float()) {
                    double x = v.get<double>();
                    if (!std::isfinite(x))
                        return bad("неверное число");
                    char buf[64];
                    auto r = std::to_chars(buf, buf + sizeof buf, x);  // shortest round trip
                    std::string s(buf, r.ptr);
                    if (s.find('e') != std::string::npos)
                        return bad("число запишите строкой цифр");
                    d = automation::Decimal::parse(s);
                } else if (v.is_string()) {
                    d = automation::Decimal::parse(v.get<std::string>());
                }
                if (!d)
                    return bad("ожидается число");
                checkNumber(*d, t, place);
                return *d;
            }
            case TypeRef::Kind::Date: {
                if (!v.is_string())
                    return bad("ожидается дата");
                auto d = automation::DateTime::parseIso(v.get<std::string>());
                if (!d)
                    return bad("неверная дата");
                return *d;
            }
            case TypeRef::Kind::Boolean:
                if (!v.is_boolean())
                    return bad("ожидается true или false");
                return v.get<bool>();
            case TypeRef::Kind::CatalogRef: {
                if (t.target.empty())
                    return bad(
                        "укажите справочник ссылки: {\"type\": \"СправочникСсылка.Имя\", ...}");
                int i = c.findCatalog(t.target);
                return RefValue{RefValue::Kind::Catalog, i, catalogElement(i, v, place)};
            }
            case TypeRef::Kind::EnumRef: {
                if (t.target.empty())
                    return bad("укажите перечисление ссылки");
                int i = c.findEnum(t.target);
                if (v.is_null() || (v.is_string() && v.get<std::string>().empty()))
                    return RefValue{RefValue::Kind::Enum, i, kEmptyRef};
                if (!v.is_string())
                    return bad("значение перечисления должно быть строкой");
                const auto& values = c.enums[static_cast<std::size_t>(i)].values;
                for (std::size_t k = 0; k < values.size(); ++k)
                    if (automation::namesEqual(values[k].name, v.get<std::string>()))
                        return RefValue{RefValue::Kind::Enum, i, k + 1};
                return bad("неизвестное значение перечисления");
            }
            case TypeRef::Kind::DocumentRef: {
                if (t.target.empty())
                    return bad("укажите документ ссылки");
                int i = c.findDocument(t.target);
                if (v.is_null() || (v.is_string() && v.get<std::string>().empty()))
                    return RefValue{RefValue::Kind::Document, i, kEmptyRef};
                if (!v.is_string())
                    return bad("ссылка должна быть строкой");
                const auto& d = store_.documents_[static_cast<std::size_t>(i)];
                auto it = d.byRef.find(v.get<std::string>());
                if (it == d.byRef.end())
                    return bad("ссылка на отсутствующий документ");
                return RefValue{RefValue::Kind::Document, i, it->second};
            }
            case TypeRef::Kind::ValueStorage:
            case TypeRef::Kind::Binary: {
                if (!v.is_string())
                    return bad("ожидается base64");
                BinaryValue b;
                b.valueStorage = t.kind == TypeRef::Kind::ValueStorage;
                if (!base64Decode(v.get<std::string>(), b.bytes))
                    return bad("неверный base64");
                return b;
            }
            case TypeRef::Kind::UUID:
                if (!v.is_string())
                    return bad("ожидается строка");
                return v.get<std::string>();
            case TypeRef::Kind::ObjectRef: {
                if (t.objectClass == ObjectClass::ExternalTable) {
                    // Such a reference is held as the key value of the external table.
                    if (v.is_null())
                        return Undefined{};
                    if (v.is_string())
                        return v.get<std::string>();
                    return value(TypeRef{TypeRef::Kind::Number, {}, 38, 10}, v, place);
                }
                if (t.target.empty())
                    return bad("укажите объект ссылки");
                int i = c.findObject(t.objectClass, t.target);
                if (i < 0)
                    return bad("тип ссылается на неизвестный объект");
                return RefValue{RefValue::Kind::Object, i, objectItem(t.objectClass, i, v, place),
                                t.objectClass};
            }
            case TypeRef::Kind::Other:
                return Undefined{};
        }
        return Undefined{};
    }

    Value attributeValue(const AttributeMeta& a, const json* v, const std::string& place) const {
        if (!v || v->is_null()) {
            const auto& only = a.type.types.front();
            bool generic =
                only.target.empty() &&
                (only.kind == TypeRef::Kind::CatalogRef || only.kind == TypeRef::Kind::EnumRef ||
                 only.kind == TypeRef::Kind::DocumentRef || only.kind == TypeRef::Kind::ObjectRef);
            if (a.type.types.size() != 1 || generic)
                return Undefined{};
            return value(a.type.types.front(), defaultJson(a.type.types.front()), place);
        }
        if (a.type.types.size() == 1 && !(v->is_object() && v->contains("type")))
            return value(a.type.types.front(), *v, place);
        if (!v->is_object() || !v->contains("type"))
            refuse(file_, place + ": значение составного типа: {\"type\": ..., \"value\": ...}");
        knownKeys(*v, kTypedValueKeys, place);
        auto t = parseTypeText(text(*v, "type", place, true));
        if (!t)
            refuse(file_, place + ": неизвестный тип значения");
        bool allowed = std::any_of(a.type.types.begin(), a.type.types.end(), [&](const TypeRef& x) {
            return x.kind == t->kind &&
                   (x.kind != TypeRef::Kind::ObjectRef || x.objectClass == t->objectClass) &&
                   (x.target.empty() || automation::namesEqual(x.target, t->target));
        });
        if (!allowed)
            refuse(file_, place + ": тип значения не входит в тип реквизита");
        // A generic attribute type lets the value name its target: it must exist.
        const auto& c = store_.config_;
        if (!t->target.empty() &&
            ((t->kind == TypeRef::Kind::CatalogRef && c.findCatalog(t->target) < 0) ||
             (t->kind == TypeRef::Kind::EnumRef && c.findEnum(t->target) < 0) ||
             (t->kind == TypeRef::Kind::DocumentRef && c.findDocument(t->target) < 0) ||
             (t->kind == TypeRef::Kind::ObjectRef && c.findObject(t->objectClass, t->target) < 0)))
            refuse(file_,
                   place + ": тип значения ссылается на неизвестный объект \"" + t->target + "\"");
        auto it = v->find("value");
        return value(*t, it == v->end() ? defaultJson(*t) : *it, place);
    }
    static json defaultJson(const TypeRef& t) {
        switch (t.kind) {
            case TypeRef::Kind::Number:
                return 0;
            case TypeRef::Kind::Date:
                return "0001-01-01";
            case TypeRef::Kind::Boolean:
                return false;
            case TypeRef::Kind::CatalogRef:
            case TypeRef::Kind::EnumRef:
            case TypeRef::Kind::DocumentRef:
            case TypeRef::Kind::ObjectRef:
            case TypeRef::Kind::Other:
                return nullptr;
            default:
                return "";
        }
    }

    std::vector<Value> attributeValues(const std::vector<AttributeMeta>& attrs, const json& o,
                                       const std::string& place) const {
        if (!o.is_null() && !o.is_object())
            refuse(file_, place + ": значения реквизитов должны быть объектом");
        // Each key to its attribute: the name as written first, any case after that.
        std::vector<const json*> given(attrs.size(), nullptr);
        if (o.is_object())
            for (auto it = o.begin(); it != o.end(); ++it) {
                auto match = [&](auto equal) {
                    for (std::size_t i = 0; i < attrs.size(); ++i)
                        if (equal(attrs[i].name, it.key()))
                            return static_cast<std::ptrdiff_t>(i);
                    return std::ptrdiff_t(-1);
                };
                auto i = match([](const std::string& a, const std::string& b) { return a == b; });
                if (i < 0)
                    i = match(automation::namesEqual);
                if (i < 0)
                    refuse(file_, place + ": неизвестный реквизит \"" + it.key() + "\"");
                given[static_cast<std::size_t>(i)] = &it.value();
            }
        std::vector<Value> out;
        out.reserve(attrs.size());
        for (std::size_t i = 0; i < attrs.size(); ++i)
            out.push_back(
                attributeValue(attrs[i], given[i], place + ", реквизит " + attrs[i].name));
        return out;
    }

public:
    // One element object of catalog `ci`, the `k`-th in the file (from 0). False when the
    // first pass met no such element there.
    bool readElement(std::size_t ci, std::size_t k, const json& e) {
        if (ci >= store_.catalogs_.size() || k >= store_.catalogs_[ci].refs.size() ||
            k != store_.catalogs_[ci].elements.size())
            return false;
        const auto& meta = store_.config_.catalogs[ci];
        auto& data = store_.catalogs_[ci];
        if (auto ref = e.find("ref"); ref == e.end() || !ref->is_string() ||
                                      ref->get_ref<const std::string&>() != data.refs[k])
            return false;
        const std::string catPlace = "справочник " + meta.name;
        {
            const std::string place = catPlace + ", элемент " + data.refs[k];
            knownKeys(e, kElementKeys, place);
            ElementData d;
            d.id = k + 1;
            if (auto it = e.find("code"); it != e.end() && !it->is_null()) {
                if (meta.numericCode) {
                    TypeRef code{TypeRef::Kind::Number, {}, std::min(meta.codeLength, 38), 0};
                    d.code = value(code, *it, place + ", код");
                } else {
                    if (!it->is_string())
                        refuse(file_, place + ": код должен быть строкой");
                    d.code = it->get<std::string>();
                    checkLength(std::get<std::string>(d.code), meta.codeLength, place + ", код");
                }
            } else {
                d.code = meta.numericCode ? Value(automation::Decimal()) : Value(std::string());
            }
            d.description = text(e, "description", place);
            checkLength(d.description, meta.descriptionLength, place + ", наименование");
            d.isGroup = flag(e, "isGroup", place);
            d.deletionMark = flag(e, "deletionMark", place);
            d.predefined = flag(e, "predefined", place);
            if (d.isGroup && !(meta.hierarchical && meta.foldersAndItems))
                refuse(file_, place + ": группа в справочнике без иерархии групп");
            if (auto it = e.find("parent"); it != e.end() && !it->is_null()) {
                if (!meta.hierarchical)
                    refuse(file_, place + ": родитель в неиерархическом справочнике");
                d.parent = catalogElement(static_cast<int>(ci), *it, place + ", родитель");
                if (d.parent == d.id)
                    refuse(file_, place + ": элемент является своим родителем");
            }
            readOwner(meta, e, d, place);
            static const json none;
            auto attrs = e.find("attributes");
            d.attributes =
                attributeValues(meta.attributes, attrs == e.end() ? none : *attrs, place);
            std::vector<std::vector<TabularRow>> sections(meta.tabularSections.size());
            if (auto ts = e.find("tabularSections"); ts != e.end() && !ts->is_null()) {
                if (!ts->is_object())
                    refuse(file_, place + ": tabularSections должно быть объектом");
                for (auto it = ts->begin(); it != ts->end(); ++it) {
                    int s = -1;
                    for (std::size_t i = 0; i < meta.tabularSections.size(); ++i)
                        if (automation::namesEqual(meta.tabularSections[i].name, it.key()))
                            s = int(i);
                    if (s < 0)
                        refuse(file_, place + ": неизвестная табличная часть \"" + it.key() + "\"");
                    if (!it->is_array())
                        refuse(file_, place + ": строки табличной части должны быть списком");
                    const auto& sm = meta.tabularSections[static_cast<std::size_t>(s)];
                    for (const auto& row : *it)
                        sections[static_cast<std::size_t>(s)].push_back({attributeValues(
                            sm.attributes, row, place + ", табличная часть " + sm.name)});
                }
            }
            data.rows.push_back(std::move(sections));
            data.elements.push_back(std::move(d));
        }
        return true;
    }

private:
    void checkHierarchy(std::size_t ci) {
        const auto& meta = store_.config_.catalogs[ci];
        auto& data = store_.catalogs_[ci];
        const std::string catPlace = "справочник " + meta.name;
        // Parents must be groups where the catalog has groups, and must not form a cycle.
        for (const auto& d : data.elements) {
            if (d.parent != kEmptyRef && meta.foldersAndItems &&
                !data.elements[d.parent - 1].isGroup)
                refuse(file_, catPlace + ", элемент " + data.refs[d.id - 1] + ": родитель \"" +
                                  data.refs[d.parent - 1] + "\" не является группой");
        }
        std::vector<char> state(data.elements.size(), 0);  // 0 new, 1 on the path, 2 done
        for (std::size_t start = 0; start < data.elements.size(); ++start) {
            std::vector<std::size_t> path;
            std::size_t k = start;
            while (state[k] == 0) {
                state[k] = 1;
                path.push_back(k);
                ElementId p = data.elements[k].parent;
                if (p == kEmptyRef)
                    break;
                k = p - 1;
                if (state[k] == 1)
                    refuse(file_,
                           catPlace + ": цикл в иерархии у элемента \"" + data.refs[k] + "\"");
            }
            for (auto i : path)
                state[i] = 2;
        }
    }

    void readOwner(const CatalogMeta& meta, const json& e, ElementData& d,
                   const std::string& place) {
        auto it = e.find("owner");
        if (it == e.end() || it->is_null()) {
            if (!meta.owners.empty())
                d.owner = ownerValue(meta.owners.front(), nullptr, place);
            return;
        }
        if (meta.owners.empty())
            refuse(file_, place + ": владелец у справочника без владельцев");
        std::string ownerCatalog = meta.owners.front();
        const json* ref = &*it;
        if (it->is_object()) {
            knownKeys(*it, kOwnerKeys, place + ", владелец");
            ownerCatalog = text(*it, "catalog", place + ", владелец", true);
            bool listed = std::any_of(
                meta.owners.begin(), meta.owners.end(),
                [&](const std::string& o) { return automation::namesEqual(o, ownerCatalog); });
            if (!listed)
                refuse(file_,
                       place + ": справочник \"" + ownerCatalog + "\" не является владельцем");
            auto r = it->find("ref");
            if (r == it->end())
                refuse(file_, place + ": у владельца нет ref");
            ref = &*r;
        } else if (meta.owners.size() > 1) {
            refuse(file_,
                   place + ": при нескольких владельцах укажите {\"catalog\": ..., \"ref\": ...}");
        }
        d.owner = ownerValue(ownerCatalog, ref, place + ", владелец");
    }

    // The owner `name` (as CatalogMeta::owners lists it) and its element `ref`; the empty
    // reference when `ref` is null.
    RefValue ownerValue(const std::string& name, const json* ref, const std::string& place) const {
        OwnerTarget t = store_.config_.findOwner(name);
        static const json none;
        const json& r = ref ? *ref : none;
        if (t.objectClass)
            return RefValue{RefValue::Kind::Object, t.meta,
                            objectItem(*t.objectClass, t.meta, r, place), *t.objectClass};
        return RefValue{RefValue::Kind::Catalog, t.meta, catalogElement(t.meta, r, place)};
    }

    // Selection orders: by the main presentation, case-insensitively, ties by ref; the
    // hierarchical one depth-first, siblings in the same order.
    void order(std::size_t ci) {
        const auto& meta = store_.config_.catalogs[ci];
        auto& data = store_.catalogs_[ci];
        const auto n = data.elements.size();
        const bool byCode = meta.mainPresentation == MainPresentation::AsCode;
        SelectionOrder order;
        order.reserve(n, 0);
        std::vector<std::uint32_t> parents(n, SelectionOrder::kNone);
        for (std::size_t k = 0; k < n; ++k) {
            checkLoadCancelled();
            const auto& e = data.elements[k];
            std::string key;
            if (byCode && meta.numericCode)
                key = numericSortKey(std::get<automation::Decimal>(e.code));
            else if (!byCode)
                key = textSortKey(e.description);
            else if (auto s = std::get_if<std::string>(&e.code))
                key = textSortKey(*s);
            order.add(key, data.refs[k]);
            if (e.parent != kEmptyRef)
                parents[k] = static_cast<std::uint32_t>(e.parent - 1);
        }
        auto orders = order.build(parents);
        auto toIds = [](const std::vector<std::uint32_t>& positions) {
            std::vector<ElementId> ids(positions.begin(), positions.end());
            for (auto& id : ids)
                ++id;
            return ids;
        };
        data.plainOrder = toIds(orders.plain);
        data.hierarchicalOrder = toIds(orders.depthFirst);
    }

    std::string file_;
    JsonStore& store_;
    std::map<std::string, TypeDescription> definedTypes_;  // by folded name
};

}  // namespace

namespace {

// Feeds the parser from the stream in blocks. It keeps what the second pass and the error
// messages need: the size read, a digest of every byte, and where in the file each byte
// handed on stood. Runs of whitespace between tokens reach the parser as their first byte
// only, since the parser keeps all the whitespace before a token in memory until the
// token ends.
class Source : public std::streambuf {
public:
    Source(std::istream& in, const std::string& name) : in_(in), name_(name), buf_(1 << 16) {}

    // Bytes of the file read so far.
    std::uint64_t size() const { return rawBase_ + rawLen_; }
    bool atEnd() const { return eof_; }
    std::uint64_t digest() const { return digest_; }
    // Offset in the file of the last byte handed on.
    std::uint64_t last() const {
        const auto pos = static_cast<std::size_t>(gptr() - eback());
        if (pos == 0)
            return lastOfPrevious_;
        // Whitespace skipped in this block before the byte: from the last gap before it.
        const auto p = static_cast<std::uint32_t>(pos - 1);
        auto it = std::upper_bound(gaps_.begin(), gaps_.end(), p,
                                   [](std::uint32_t v, const Gap& g) { return v < g.at; });
        return rawBase_ + p + (it == gaps_.begin() ? 0 : std::prev(it)->skipped);
    }
    // Offset of the byte the parser stopped at; the end of the file once it met the end.
    std::uint64_t stop() const { return eof_ ? size() : last(); }
    // The same for a fault the parser placed at its byte count `parsed`: it counts the end
    // of the file as a byte, and may have stepped back over the byte after a number.
    std::uint64_t stop(std::uint64_t parsed) const {
        const std::uint64_t lag =
            handedBase_ + static_cast<std::uint64_t>(gptr() - eback()) + (eof_ ? 1 : 0) - parsed;
        return lag == 1 && stop() > 0 ? stop() - 1 : stop();
    }

private:
    struct Gap {
        std::uint32_t at;       // the first byte kept after skipped whitespace
        std::uint32_t skipped;  // whitespace skipped in the block before it
    };
    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

    int_type underflow() override {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        if (!fill())
            return traits_type::eof();
        setg(buf_.data(), buf_.data(), buf_.data() + len_);
        return traits_type::to_int_type(buf_[0]);
    }
    // A digest to tell two readings apart, cheap enough to take of every byte; no defence
    // against a file made to collide, which could only fool its own reading.
    void mix(const char* p, std::size_t n) {
        std::uint64_t h = digest_ ^ n;
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            h = (h ^ w) * 0x9E3779B97F4A7C15ull;
            h ^= h >> 29;
        }
        for (; n > 0; ++p, --n)
            h = (h ^ static_cast<unsigned char>(*p)) * 0x100000001B3ull;
        digest_ = h;
    }
    bool fill() {
        while (!eof_) {
            if (len_ > 0)
                lastOfPrevious_ = last_;
            handedBase_ += len_;
            rawBase_ += rawLen_;
            len_ = rawLen_ = 0;
            setg(buf_.data(), buf_.data(), buf_.data());
            gaps_.clear();
            in_.read(buf_.data(), static_cast<std::streamsize>(buf_.size()));
            rawLen_ = static_cast<std::size_t>(in_.gcount());
            if (in_.bad())
                refuse(name_, "ошибка чтения файла");
            if (rawLen_ == 0) {
                eof_ = true;
                break;
            }
            mix(buf_.data(), rawLen_);
            keep();
            if (len_ > 0)
                return true;
        }
        return false;
    }
    // Drops from the block read the whitespace after the first byte of a run outside
    // strings, remembering where it was. The state is kept in locals, since the stores into
    // the block could otherwise alias it; the inside of a string is searched, not walked.
    void keep() {
        char* const data = buf_.data();
        const std::size_t n = rawLen_;
        std::size_t r = 0, w = 0;
        std::uint32_t skipped = 0;
        bool inString = inString_, escaped = escaped_, spaceBefore = spaceBefore_;
        bool gap = false;  // whitespace skipped since the last byte kept
        auto put = [&](std::size_t from, std::size_t to) __attribute__((always_inline)) {
            if (gap) {
                gaps_.push_back({static_cast<std::uint32_t>(w), skipped});
                gap = false;
            }
            if (w != from)
                std::memmove(data + w, data + from, to - from);
            w += to - from;
        };
        while (r < n) {
            if (escaped) {
                escaped = false;
                put(r, r + 1);
                ++r;
            } else if (inString) {
                const void* quote = std::memchr(data + r, '"', n - r);
                const std::size_t q = quote ? static_cast<const char*>(quote) - data : n;
                const void* backslash = std::memchr(data + r, '\\', q - r);
                const std::size_t end = backslash ? static_cast<const char*>(backslash) - data : q;
                if (end == n) {
                    put(r, n);
                    break;
                }
                put(r, end + 1);
                if (backslash)
                    escaped = true;
                else
                    inString = false;
                r = end + 1;
            } else {
                const char c = data[r];
                if (isSpace(c)) {
                    if (spaceBefore) {
                        ++skipped;
                        gap = true;
                        ++r;
                        continue;
                    }
                    spaceBefore = true;
                } else {
                    spaceBefore = false;
                    inString = c == '"';
                }
                put(r, r + 1);
                ++r;
            }
        }
        inString_ = inString;
        escaped_ = escaped;
        spaceBefore_ = spaceBefore;
        len_ = w;
        if (w > 0)
            last_ = rawBase_ + (w - 1) + (gaps_.empty() ? 0 : gaps_.back().skipped);
    }

    std::istream& in_;
    const std::string& name_;
    std::vector<char> buf_;
    std::size_t len_ = 0, rawLen_ = 0;  // bytes kept, bytes read
    std::vector<Gap> gaps_;
    std::uint64_t rawBase_ = 0, handedBase_ = 0;  // bytes before the block: read, kept
    std::uint64_t last_ = 0, lastOfPrevious_ = 0, digest_ = 0;
    bool eof_ = false, inString_ = false, escaped_ = false, spaceBefore_ = false;
};

// What a place in the file points at: the byte itself, or the string or number ending there.
enum class Token { Byte, String, Number };

// A fault found while parsing, to be reported with its line and column.
struct FaultAt {
    std::uint64_t offset;
    Token token;
    std::string what;
};

// Line and column of a place, counted as the parser counts them: lines from 1, columns in
// bytes from 1. Read again from the start, so that parsing never had to count.
std::string placeText(std::istream& in, std::uint64_t offset, Token token, int* byte = nullptr) {
    in.clear();
    in.seekg(0);
    std::uint64_t line = 1, column = 0, startLine = 1, startColumn = 0;
    bool inString = false, escaped = false, inNumber = false;
    std::vector<char> buf(1 << 16);
    std::uint64_t at = 0;
    int found = -1;
    while (at <= offset && in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < n && at <= offset; ++i, ++at) {
            const char c = buf[i];
            ++column;
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
                startLine = line;
                startColumn = column;
            }
            const bool numeric =
                !inString && c != '"' && c != 0 && std::strchr("0123456789+-.eE", c);
            if (numeric && !inNumber) {
                startLine = line;
                startColumn = column;
            }
            inNumber = numeric;
            if (at == offset)
                found = static_cast<unsigned char>(c);
            if (c == '\n') {
                ++line;
                column = 0;
            }
        }
        if (n == 0)
            break;
    }
    if (found < 0)
        ++column;  // the end of the file, a place of its own
    if (token != Token::Byte) {
        line = startLine;
        column = startColumn;
    }
    if (byte)
        *byte = found;
    return "строка " + std::to_string(line) + ", колонка " + std::to_string(column);
}

std::string byteText(int byte) {
    if (byte < 0)
        return "неожиданный конец файла";
    if (byte == '\n')
        return "неожиданный перевод строки";
    if (byte >= 0x20 && byte < 0x7F)
        return std::string("неожиданный символ '") + char(byte) + "'";
    char hex[16];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    return std::string("неожиданный байт 0x") + hex;
}

[[noreturn]] void refuseAt(std::istream& in, const std::string& name, const FaultAt& f) {
    int byte = -1;
    std::string place = placeText(in, f.offset, f.token, &byte);
    refuse(name, place + ": " + (f.what.empty() ? "неверный JSON: " + byteText(byte) : f.what));
}

[[noreturn]] void refuseChanged(const std::string& name) {
    refuse(name, "файл изменился во время чтения, откройте базу заново");
}

// Names met in one object, to refuse a name written twice.
class KeySet {
public:
    bool insert(const std::string& key) {
        if (many_.empty()) {
            if (std::find(few_.begin(), few_.end(), key) != few_.end())
                return false;
            if (few_.size() < 16) {
                few_.push_back(key);
                return true;
            }
            many_.insert(few_.begin(), few_.end());
        }
        return many_.insert(key).second;
    }
    void clear() {
        few_.clear();
        if (!many_.empty())
            many_ = {};
    }

private:
    std::vector<std::string> few_;
    std::unordered_set<std::string> many_;
};

// Refuses a key written twice in the same object, wherever it is: a later one would
// silently take the place of the first.
class DuplicateKeys {
public:
    void step(int depth, json::parse_event_t event, const json& parsed, const Source& source) {
        using E = json::parse_event_t;
        const auto d = static_cast<std::size_t>(depth);
        if (event == E::object_start) {
            if (open_.size() <= d)
                open_.resize(d + 1);
            open_[d].clear();
        } else if (event == E::key && d >= 1 && d - 1 < open_.size()) {
            const auto& key = parsed.get_ref<const std::string&>();
            // The key was just read up to its closing quote.
            if (!open_[d - 1].insert(key))
                throw FaultAt{source.last(), Token::String,
                              "ключ \"" + key + "\" повторяется в объекте"};
        }
    }

private:
    std::vector<KeySet> open_;  // by the depth of the object
};

// Follows the parser through the document to tell when an element object of a catalog
// ends: catalogs[i].elements[k] sits at depth 4.
struct ElementTracker {
    std::string topKey, catalogKey;
    std::size_t catalog = 0, element = 0;
    bool inCatalogs() const { return topKey == "catalogs"; }

    // True for a key of an element object other than its ref: the value is not needed yet.
    bool otherElementKey(int depth, json::parse_event_t event, const json& parsed) const {
        return event == json::parse_event_t::key && depth == 5 && inCatalogs() &&
               catalogKey == "elements" && parsed.get_ref<const std::string&>() != "ref";
    }

    // True when this event closes an element object.
    bool step(int depth, json::parse_event_t event, const json& parsed) {
        using E = json::parse_event_t;
        if (event == E::key && depth == 1) {
            topKey = parsed.get<std::string>();
        } else if (inCatalogs() && event == E::object_start && depth == 2) {
            catalogKey.clear();
            element = 0;
        } else if (inCatalogs() && event == E::object_end && depth == 2) {
            ++catalog;
        } else if (inCatalogs() && event == E::key && depth == 3) {
            catalogKey = parsed.get<std::string>();
        } else if (inCatalogs() && event == E::object_end && depth == 4 &&
                   catalogKey == "elements") {
            return true;
        }
        return false;
    }
};

}  // namespace

// Two passes over the text, so that a large infobase never stands in memory as a whole
// document: the first keeps everything but the element objects (only their refs), the
// second reads each element object as it ends and drops it. The second pass must meet the
// very bytes of the first, or the file is refused.
std::unique_ptr<Store> readJsonStore(std::istream& in, const std::string& name) {
    auto store = std::make_unique<JsonStore>();
    Reader reader(name, *store);
    Source source(in, name);
    std::uint64_t size = 0, digest = 0;
    try {
        std::vector<std::vector<json>> refs;
        ElementTracker first;
        DuplicateKeys keys;
        std::istream text(&source);
        json root = json::parse(text, [&](int depth, json::parse_event_t event, json& parsed) {
            checkLoadCancelled();
            keys.step(depth, event, parsed, source);
            if (first.otherElementKey(depth, event, parsed))
                return false;  // left unbuilt
            if (!first.step(depth, event, parsed))
                return true;
            if (refs.size() <= first.catalog)
                refs.resize(first.catalog + 1);
            auto ref = parsed.find("ref");
            refs[first.catalog].push_back(ref == parsed.end() ? json() : std::move(*ref));
            return false;
        });
        size = source.size();
        digest = source.digest();
        reader.readMetadata(root, refs);
    } catch (const FaultAt& f) {
        refuseAt(in, name, f);
    } catch (const json::out_of_range& e) {
        // The only range fault of parsing: a number beyond double, the parser stopped
        // one byte past its end.
        if (e.id == 406)
            refuseAt(in, name,
                     {source.atEnd() ? source.size() - 1 : source.last() - 1, Token::Number,
                      "число вне допустимого диапазона"});
        refuseAt(in, name, {source.stop(), Token::Byte, {}});
    } catch (const json::parse_error& e) {
        refuseAt(in, name, {source.stop(e.byte), Token::Byte, {}});
    } catch (const json::exception&) {
        refuseAt(in, name, {source.stop(), Token::Byte, {}});
    }

    in.clear();
    if (!in.seekg(0))
        refuse(name, "файл нельзя прочитать повторно");
    Source again(in, name);
    try {
        std::istream text(&again);
        ElementTracker second;
        // What is left of the document is of no use: every element was taken on the way.
        json rest = json::parse(text, [&](int depth, json::parse_event_t event, json& parsed) {
            checkLoadCancelled();
            if (!second.step(depth, event, parsed))
                return true;
            if (!reader.readElement(second.catalog, second.element++, parsed))
                refuseChanged(name);
            return false;
        });
    } catch (const json::exception&) {
        refuseChanged(name);  // it parsed the first time
    }
    if (again.size() != size || again.digest() != digest || !reader.finish())
        refuseChanged(name);
    return store;
}

std::unique_ptr<Store> openJsonStore(const std::string& path) {
    errno = 0;
    std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                     std::ios::binary);
    if (!in)
        refuse(path, errno == EACCES   ? "нет доступа к файлу"
                     : errno == ENOENT ? "файл не найден"
                                       : "файл не открывается");
    return readJsonStore(in, path);
}

}  // namespace enterprise
