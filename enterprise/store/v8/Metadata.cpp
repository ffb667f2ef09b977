#include "enterprise/store/v8/Metadata.h"

#include <algorithm>

#include "automation/AutomationError.h"
#include "enterprise/store/ObjectClasses.h"
#include "enterprise/store/v8/Fault.h"
#include "enterprise/store/v8/FileSet.h"

namespace enterprise::v8 {

// ---- Metadata ----

std::string localizedText(const BraceNode* node) {
    if (!node || !node->isList())
        return braceText(node);
    std::string first;
    bool haveFirst = false;
    for (std::size_t k = 1; k + 1 < node->size(); k += 2) {
        std::string lang = braceText(node->at(k));
        std::string text = braceText(node->at(k + 1));
        if (lang == "ru")
            return text;
        if (!haveFirst) {
            first = text;
            haveFirst = true;
        }
    }
    return first;
}

namespace {

constexpr const char* kGeneral = "9cd510cd-abfc-11d4-9434-004095e12fc7";
constexpr const char* kMainObjects = "9fcd25a0-4822-11d4-9414-008048da11f9";
constexpr const char* kCatalogs = "cf4abea6-37b2-11d4-940f-008048da11f9";
constexpr const char* kEnums = "f6a80749-5ad7-400b-8519-39dc5dff2542";
constexpr const char* kDocuments = "061d872a-5787-460e-95ac-ed74ea3a3e84";
constexpr const char* kCatalogAttributes = "cf4abea7-37b2-11d4-940f-008048da11f9";
constexpr const char* kCatalogSections = "932159f9-95b2-4e76-a8dd-8849fe5c5ded";
constexpr const char* kSectionAttributes = "888744e1-b616-11d4-9436-004095e12fc7";
constexpr const char* kEnumValues = "bee0a08c-07eb-40c0-8544-5c364c171465";
constexpr const char* kAnyReference = "280f5f0e-9c8a-49cc-bf6d-4d296cc17a63";
constexpr const char* kAnyCatalog = "e61ef7b8-f3e1-4f4b-8ac7-676e90524997";
constexpr const char* kAnyDocument = "38bfd075-3e63-4aaa-a93e-94521380d579";
constexpr const char* kAnyEnum = "474c3bf6-08b5-4ddc-a2ad-989cedf11583";
constexpr const char* kValueStorage = "e199ca70-93cf-46ce-a54b-6edc88c3a296";
constexpr const char* kUuid = "fc01b5df-97fe-449b-83d4-218a090e681e";

// Finds the first list {class, count, guid...} for a class anywhere below `node`.
const BraceNode* findClassList(const BraceNode& node, const std::string& cls, int depth = 0) {
    if (!node.isList() || depth > kMaxBraceDepth)
        return nullptr;
    if (node.size() >= 2 && node.items[0].kind == BraceNode::Kind::Token &&
        lowerAscii(node.items[0].text) == cls) {
        long long n = braceInt(node.at(1), -1);
        if (n >= 0 && static_cast<std::size_t>(n) == node.size() - 2)
            return &node;
    }
    for (const auto& c : node.items)
        if (const BraceNode* r = findClassList(c, cls, depth + 1))
            return r;
    return nullptr;
}

// The table {guid, count, item...} of an object file with this GUID, or nullptr.
const BraceNode* findTable(const BraceNode* object, const std::string& guid) {
    if (!object)
        return nullptr;
    for (std::size_t k = 3; k < object->size(); ++k) {
        const BraceNode* t = object->at(k);
        if (t && t->isList() && lowerAscii(braceText(t->at(0))) == guid)
            return t;
    }
    return nullptr;
}

struct NameBlock {
    std::string guid, name, synonym, comment;
};

NameBlock nameBlock(const BraceNode* nb) {
    NameBlock b;
    b.guid = lowerAscii(braceText(bracePath(nb, {1, 2})));
    b.name = braceText(bracePath(nb, {2}));
    b.synonym = localizedText(bracePath(nb, {3}));
    b.comment = braceText(bracePath(nb, {4}));
    return b;
}

// The head of a referenced object's file: its names, and the reference type its references
// are stored with.
template <class Meta, class Info>
NameBlock readHead(const BraceNode* names, const BraceNode* refType, Meta& meta, Info& info) {
    NameBlock nb = nameBlock(names);
    meta.name = nb.name;
    meta.synonym = nb.synonym;
    info.guid = nb.guid;
    info.refType = lowerAscii(braceText(refType));
    return nb;
}

constexpr const char* kDefinedTypes = "c045099e-13b9-4fb6-9d50-fca00202971e";
constexpr const char* kExternalSources = "5274d9fc-9c3a-4a71-8f5e-a0db8ab23de5";
constexpr const char* kExternalTables = "e3403acd-1c95-421b-87e4-4dfa29d38b52";
// A characteristic type's "Характеристика.<Name>" TypeId and the value types it stands for.
constexpr std::size_t kCharacteristicAt = 9, kCharacteristicTypesAt = 18;
// An external table's reference TypeId.
constexpr std::size_t kExternalRefAt = 12;

class Builder : public v8::ObjectFiles {
public:
    Builder(const std::function<std::optional<std::string>(const std::string&)>& file,
            std::string where)
        : file_(file), where_(std::move(where)) {}

    [[noreturn]] void bad(const std::string& what) const override { fail(where_, what); }

    BraceNode parse(const std::string& name) {
        auto text = file_(name);
        // Hostile lists may name one large file many times; bound the text parsed in all.
        if (text && text->size() > budget_)
            bad("файлы конфигурации превышают 256 МБ текста в сумме (на файле " + name + ")");
        if (text)
            budget_ -= text->size();
        if (!text)
            bad("нет файла конфигурации " + name);
        if (!looksLikeText(*text))
            bad("файл конфигурации " + name + " не является ни сжатым потоком, ни текстом");
        try {
            return parseBrace(*text);
        } catch (const BraceError& e) {
            bad("файл конфигурации " + name + " не разбирается: " + e.what() + " (смещение " +
                std::to_string(e.offset) + ")");
        }
    }

    Metadata build() {
        BraceNode root = parse("root");
        std::string mainName = lowerAscii(braceText(bracePath(&root, {0, 1})));
        if (mainName.empty())
            bad("файл конфигурации root не называет главный файл");
        BraceNode main = parse(mainName);
        const BraceNode* t = main.at(0);
        if (!t || !t->isList())
            bad("главный файл конфигурации " + mainName + " не является списком");
        const BraceNode* general = nullptr;
        const BraceNode* objects = nullptr;
        for (const auto& part : t->items) {
            std::string g = lowerAscii(braceText(part.at(0)));
            if (g == kGeneral && !general)
                general = &part;
            if (g == kMainObjects && !objects)
                objects = &part;
        }
        Metadata m;
        if (general) {
            const BraceNode* props = bracePath(general, {1, 1, 1, 1});
            m.configuration.name = braceText(bracePath(props, {2}));
            m.configuration.synonym = localizedText(bracePath(props, {3}));
        }
        const BraceNode* scope = objects ? objects : t;
        // Catalogs, enumerations and documents are read from the main objects' partition, as
        // always; the other classes' lists sit in several partitions (general, charts of
        // accounts, processes, external sources), so they are looked for in the whole file.
        auto guids = [&](const char* cls, const BraceNode& in) {
            std::vector<std::string> out;
            if (const BraceNode* l = findClassList(in, cls))
                for (std::size_t k = 2; k < l->size(); ++k)
                    out.push_back(lowerAscii(braceText(l->at(k))));
            return out;
        };
        std::vector<BraceNode> catalogFiles, definedTypeFiles, documentFiles;
        for (const auto& g : guids(kCatalogs, *scope))
            catalogFiles.push_back(parse(g));
        for (const auto& g : guids(kEnums, *scope))
            readEnum(parse(g), m);
        for (const auto& g : guids(kDocuments, *scope)) {
            documentFiles.push_back(parse(g));
            readDocument(documentFiles.back(), m);
        }
        for (const auto& row : objectClasses())
            if (*row.listGuid)
                for (const auto& g : guids(row.listGuid, *t))
                    readObject(row, parse(g), m);
        for (const auto& g : guids(kExternalSources, *t))
            readExternalSource(parse(g), m);
        for (const auto& g : guids(kDefinedTypes, *t))
            definedTypeFiles.push_back(parse(g));

        // First pass: names and reference types, so that patterns can name their targets.
        for (const auto& f : catalogFiles)
            readCatalogName(f, m);
        // Defined types and characteristics stand for their own types; they name no
        // defined type themselves.
        for (const auto& f : definedTypeFiles)
            readDefinedType(f);
        for (const auto& [refType, types] : characteristics_)
            expansions_[refType] = pattern(&types);

        // Second pass: catalog properties, attributes and tabular sections.
        for (std::size_t i = 0; i < catalogFiles.size(); ++i)
            readCatalogDetails(catalogFiles[i], m.configuration.catalogs[i], m.catalogs[i]);
        readRecordObjects(documentFiles, guids, *scope, m);
        return m;
    }

private:
    struct RefTarget {
        TypeRef::Kind kind;
        std::string name;
        ObjectClass cls = ObjectClass::ChartOfCharacteristicTypes;
    };

    void readRecordObjects(const std::vector<BraceNode>& documentFiles, const auto& guids,
                           const BraceNode& scope, Metadata& m) {
        Configuration& c = m.configuration;
        for (std::size_t i = 0; i < documentFiles.size(); ++i)
            v8::readDocumentDetails(*this, documentFiles[i], c.documents[i],
                                    m.records.documents.emplace_back());
        for (const auto& g : guids(v8::kConstantsClass, scope))
            c.constants.push_back(
                v8::readConstant(*this, parse(g), m.records.constants.emplace_back()));
        for (const auto& g : guids(v8::kInformationRegistersClass, scope))
            c.informationRegisters.push_back(v8::readInformationRegister(
                *this, parse(g), m.records.informationRegisters.emplace_back()));
        for (const auto& g : guids(v8::kAccumulationRegistersClass, scope))
            c.accumulationRegisters.push_back(v8::readAccumulationRegister(
                *this, parse(g), m.records.accumulationRegisters.emplace_back()));
        v8::assignRecorders(c, m.records);
    }

    AttributeMeta attribute(const BraceNode* a, std::string& guid) override {
        AttributeInfo info;
        AttributeMeta am = attribute(a, info);
        guid = info.guid;
        return am;
    }

    TabularSectionMeta tabularSection(const BraceNode* s, v8::SectionGuids& guids) override {
        TabularSectionInfo info;
        TabularSectionMeta ts = tabularSection(s, info);
        guids.guid = info.guid;
        for (auto& a : info.attributes)
            guids.attributes.push_back(std::move(a.guid));
        return ts;
    }

    void readCatalogName(const BraceNode& f, Metadata& m) {
        const BraceNode* p = bracePath(&f, {0, 1});
        CatalogMeta c;
        CatalogInfo info;
        const NameBlock nb = readHead(bracePath(p, {9, 1}), bracePath(p, {3}), c, info);
        c.comment = nb.comment;
        if (c.name.empty())
            bad("у справочника " + nb.guid + " нет имени");
        refs_[info.refType] = {TypeRef::Kind::CatalogRef, c.name};
        ownerByGuid_[info.guid] = c.name;
        m.configuration.catalogs.push_back(std::move(c));
        m.catalogs.push_back(std::move(info));
    }

    void readEnum(const BraceNode& f, Metadata& m) {
        const BraceNode* p = bracePath(&f, {0, 1});
        EnumMeta e;
        EnumInfo info;
        const NameBlock nb = readHead(bracePath(p, {5, 1}), bracePath(p, {1}), e, info);
        if (const BraceNode* vt = findTable(bracePath(&f, {0}), kEnumValues))
            for (std::size_t k = 2; k < vt->size(); ++k) {
                NameBlock v = nameBlock(bracePath(vt->at(k), {0, 1}));
                e.values.push_back({v.name, v.synonym});
                info.values.push_back(v.guid);
            }
        if (e.name.empty())
            bad("у перечисления " + nb.guid + " нет имени");
        refs_[info.refType] = {TypeRef::Kind::EnumRef, e.name};
        m.configuration.enums.push_back(std::move(e));
        m.enums.push_back(std::move(info));
    }

    void readDocument(const BraceNode& f, Metadata& m) {
        const BraceNode* p = bracePath(&f, {0, 1});
        DocumentMeta d;
        DocumentInfo info;
        const NameBlock nb = readHead(bracePath(p, {9, 1}), bracePath(p, {3}), d, info);
        if (d.name.empty())
            bad("у документа " + nb.guid + " нет имени");
        refs_[info.refType] = {TypeRef::Kind::DocumentRef, d.name};
        m.configuration.documents.push_back(std::move(d));
        m.documents.push_back(std::move(info));
    }

    void readObject(const ObjectClassRow& layout, const BraceNode& f, Metadata& m) {
        const BraceNode* p = bracePath(&f, {0, 1});
        const BraceNode* at = bracePath(p, {layout.nameAt});
        ObjectMeta o;
        ObjectInfo info;
        const NameBlock nb = readHead(layout.wrapped ? bracePath(at, {1}) : at,
                                      bracePath(p, {layout.refAt}), o, info);
        o.comment = nb.comment;
        // Charts of accounts show their accounts by code unless set otherwise.
        if (layout.cls == ObjectClass::ChartOfAccounts)
            o.mainPresentation = MainPresentation::AsCode;
        if (o.name.empty())
            bad("у объекта " + nb.guid + " класса " + wordsOf(layout.cls).fullName + " нет имени");
        RefTarget target{TypeRef::Kind::ObjectRef, o.name, layout.cls};
        refs_[info.refType] = target;
        ownerByGuid_[info.guid] = std::string(wordsOf(layout.cls).fullName) + "." + o.name;
        if (layout.cls == ObjectClass::ChartOfCharacteristicTypes) {
            std::string characteristic = lowerAscii(braceText(bracePath(p, {kCharacteristicAt})));
            if (const BraceNode* types = bracePath(p, {kCharacteristicTypesAt});
                !characteristic.empty() && types)
                characteristics_.emplace_back(characteristic, *types);
        }
        m.configuration.objectsOf(layout.cls).push_back(std::move(o));
        m.objects[static_cast<std::size_t>(layout.cls)].push_back(std::move(info));
    }

    void readExternalSource(const BraceNode& f, Metadata& m) {
        NameBlock source = nameBlock(bracePath(&f, {0, 1, 1, 1}));
        const BraceNode* tables = findTable(bracePath(&f, {0}), kExternalTables);
        for (std::size_t k = 2; tables && k < tables->size(); ++k) {
            BraceNode tf = parse(lowerAscii(braceText(tables->at(k))));
            const BraceNode* p = bracePath(&tf, {0, 1});
            NameBlock nb = nameBlock(bracePath(p, {1, 1}));
            ObjectMeta o;
            o.name = nb.name;
            o.synonym = nb.synonym;
            o.comment = nb.comment;
            o.source = source.name;
            if (o.name.empty() || o.source.empty())
                bad("у таблицы внешнего источника данных " + nb.guid + " нет имени");
            ObjectInfo info;
            info.guid = nb.guid;
            info.refType = lowerAscii(braceText(bracePath(p, {kExternalRefAt})));
            refs_[info.refType] = {TypeRef::Kind::ObjectRef, o.source + "." + o.name,
                                   ObjectClass::ExternalTable};
            m.configuration.objectsOf(ObjectClass::ExternalTable).push_back(std::move(o));
            m.objects[static_cast<std::size_t>(ObjectClass::ExternalTable)].push_back(
                std::move(info));
        }
    }

    void readDefinedType(const BraceNode& f) {
        const BraceNode* p = bracePath(&f, {0, 1});
        std::string refType = lowerAscii(braceText(bracePath(p, {1})));
        if (!refType.empty())
            expansions_[refType] = pattern(bracePath(p, {4}));
    }

    void readCatalogDetails(const BraceNode& f, CatalogMeta& c, CatalogInfo& info) {
        const BraceNode* obj = bracePath(&f, {0});
        const BraceNode* p = bracePath(obj, {1});
        if (const BraceNode* owners = bracePath(p, {12}))
            for (std::size_t k = 2; k < owners->size(); ++k) {
                std::string og = lowerAscii(braceText(bracePath(owners->at(k), {2, 1})));
                auto it = ownerByGuid_.find(og);
                if (it != ownerByGuid_.end())
                    c.owners.push_back(it->second);
            }
        c.codeLength = static_cast<int>(braceInt(bracePath(p, {17}), 0));
        c.numericCode = braceInt(bracePath(p, {18}), 1) == 0;
        c.descriptionLength = static_cast<int>(braceInt(bracePath(p, {19}), 0));
        c.foldersAndItems = braceInt(bracePath(p, {36}), 0) == 0;
        c.hierarchical = braceInt(bracePath(p, {37}), 0) != 0;
        c.mainPresentation = mainPresentation(c);
        if (const BraceNode* at = findTable(obj, kCatalogAttributes))
            for (std::size_t k = 2; k < at->size(); ++k) {
                AttributeInfo ai;
                c.attributes.push_back(attribute(at->at(k), ai));
                info.attributes.push_back(ai);
            }
        if (const BraceNode* st = findTable(obj, kCatalogSections))
            for (std::size_t k = 2; k < st->size(); ++k) {
                TabularSectionInfo tsi;
                c.tabularSections.push_back(tabularSection(st->at(k), tsi));
                info.tabularSections.push_back(std::move(tsi));
            }
    }

    TabularSectionMeta tabularSection(const BraceNode* s, TabularSectionInfo& info) {
        NameBlock nb = nameBlock(bracePath(s, {0, 1, 5, 1}));
        TabularSectionMeta ts;
        ts.name = nb.name;
        ts.synonym = nb.synonym;
        info.guid = nb.guid;
        for (std::size_t j = 1; s && j < s->size(); ++j) {
            const BraceNode* list = s->at(j);
            if (!list->isList() || lowerAscii(braceText(list->at(0))) != kSectionAttributes)
                continue;
            for (std::size_t q = 2; q < list->size(); ++q) {
                AttributeInfo ai;
                ts.attributes.push_back(attribute(list->at(q), ai));
                info.attributes.push_back(ai);
            }
            break;
        }
        return ts;
    }

    MainPresentation mainPresentation(const CatalogMeta& c) {
        // Where the file keeps the main presentation is not known: P[16], once read as
        // that flag, holds 0, 1 and 2 in real bases presented by description
        // (docs/onecd-reader.md). A catalog without descriptions can only be shown by its
        // code; every other one is shown by description, the platform's default.
        if (c.descriptionLength == 0 && c.codeLength > 0)
            return MainPresentation::AsCode;
        return MainPresentation::AsDescription;
    }

    AttributeMeta attribute(const BraceNode* a, AttributeInfo& info) {
        AttributeMeta am;
        NameBlock nb = nameBlock(bracePath(a, {0, 1, 1, 1}));
        am.name = nb.name;
        am.synonym = nb.synonym;
        am.comment = nb.comment;
        info.guid = nb.guid;
        am.type = pattern(bracePath(a, {0, 1, 1, 2}));
        // 1C never answers an empty type description: keep a type that names the gap.
        if (am.type.types.empty())
            am.type.types.push_back(otherType("Неизвестный тип"));
        return am;
    }

    static TypeRef otherType(std::string text) {
        TypeRef t;
        t.kind = TypeRef::Kind::Other;
        t.target = std::move(text);
        return t;
    }

    // One {"#", guid} item of a pattern: its types, appended to `td`.
    void referenceType(const std::string& g, TypeDescription& td) {
        if (auto it = refs_.find(g); it != refs_.end()) {
            TypeRef t;
            t.kind = it->second.kind;
            t.target = it->second.name;
            t.objectClass = it->second.cls;
            td.types.push_back(std::move(t));
            return;
        }
        if (auto it = expansions_.find(g); it != expansions_.end()) {
            for (const auto& t : it->second.types)
                if (std::find(td.types.begin(), td.types.end(), t) == td.types.end())
                    td.types.push_back(t);
            return;
        }
        TypeRef t;
        if (g == kAnyReference) {
            // Any reference: of the classes Tarnel models, each generic one.
            for (auto kind :
                 {TypeRef::Kind::CatalogRef, TypeRef::Kind::DocumentRef, TypeRef::Kind::EnumRef}) {
                TypeRef any;
                any.kind = kind;
                td.types.push_back(any);
            }
            return;
        } else if (g == kAnyCatalog) {
            t.kind = TypeRef::Kind::CatalogRef;
        } else if (g == kAnyEnum) {
            t.kind = TypeRef::Kind::EnumRef;
        } else if (g == kAnyDocument) {
            t.kind = TypeRef::Kind::DocumentRef;
        } else if (g == kValueStorage) {
            t.kind = TypeRef::Kind::ValueStorage;
        } else if (g == kUuid) {
            t.kind = TypeRef::Kind::UUID;
        } else {
            for (const auto& layout : objectClasses())
                if (*layout.anyRef && g == layout.anyRef) {
                    t.kind = TypeRef::Kind::ObjectRef;
                    t.objectClass = layout.cls;
                    td.types.push_back(std::move(t));
                    return;
                }
            // A type of a class Tarnel does not model keeps a type of its own.
            t = otherType("Неизвестный тип " + g);
        }
        td.types.push_back(std::move(t));
    }

    TypeDescription pattern(const BraceNode* p) override {
        TypeDescription td;
        if (!p || !p->isList() || braceText(p->at(0)) != "Pattern")
            return td;
        for (std::size_t k = 1; k < p->size(); ++k) {
            const BraceNode* item = p->at(k);
            std::string code = braceText(bracePath(item, {0}));
            TypeRef t;
            if (code == "B") {
                t.kind = TypeRef::Kind::Boolean;
            } else if (code == "S") {
                t.kind = TypeRef::Kind::String;
                if (item->size() >= 2) {
                    t.length = static_cast<int>(braceInt(item->at(1), 0));
                    t.fixedLength =
                        item->size() >= 3 && braceInt(item->at(2), 1) == 0 && t.length > 0;
                }
            } else if (code == "N") {
                t.kind = TypeRef::Kind::Number;
                t.length = static_cast<int>(braceInt(item->at(1), 10));
                t.scale = static_cast<int>(braceInt(item->at(2), 0));
                t.nonNegative = braceInt(item->at(3), 0) == 1;
            } else if (code == "D") {
                t.kind = TypeRef::Kind::Date;
                std::string part = braceText(item->at(1));
                t.dateParts = part == "D"   ? TypeRef::DateParts::Date
                              : part == "T" ? TypeRef::DateParts::Time
                                            : TypeRef::DateParts::DateTime;
            } else if (code == "#") {
                referenceType(lowerAscii(braceText(item->at(1))), td);
                continue;
            } else {
                continue;
            }
            td.types.push_back(std::move(t));
        }
        return td;
    }

    const std::function<std::optional<std::string>(const std::string&)>& file_;
    std::string where_;
    std::size_t budget_ = 256u << 20;
    std::map<std::string, RefTarget> refs_;
    std::map<std::string, TypeDescription> expansions_;  // defined types, characteristics
    std::vector<std::pair<std::string, BraceNode>> characteristics_;
    std::map<std::string, std::string> ownerByGuid_;  // object GUID -> owner name
};

}  // namespace

Metadata buildMetadata(const std::function<std::optional<std::string>(const std::string&)>& file,
                       const std::string& where) {
    return Builder(file, where).build();
}

// ---- DBNames ----

long long DbNames::find(const std::string& guid, const std::string& token) const {
    auto it = numbers.find({guid, token});
    return it == numbers.end() ? -1 : it->second;
}

DbNames parseDbNames(const BraceNode& root, const std::string& where) {
    DbNames d;
    const BraceNode* list = bracePath(&root, {0, 1});
    if (!list || !list->isList())
        fail(where, "DBNames не является списком имен");
    for (std::size_t k = 1; k < list->size(); ++k) {
        const BraceNode* e = list->at(k);
        if (!e->isList() || e->size() < 3)
            fail(where, "запись " + std::to_string(k) + " DBNames повреждена");
        std::string guid = lowerAscii(braceText(e->at(0)));
        std::string token = braceText(e->at(1));
        long long n = braceInt(e->at(2), -1);
        if (n < 0)
            fail(where, "у записи " + std::to_string(k) + " DBNames нет номера");
        d.numbers[{guid, token}] = n;
        d.byNumber[n] = {guid, token};
    }
    return d;
}

// ---- Users ----

std::optional<std::string> unmaskUserData(const std::string& bytes) {
    if (bytes.empty())
        return std::nullopt;
    auto k = static_cast<unsigned char>(bytes[0]);
    if (k == 0 || bytes.size() < 1u + k)
        return std::nullopt;
    std::string out;
    out.reserve(bytes.size() - 1 - k);
    for (std::size_t i = 1 + k, j = 0; i < bytes.size(); ++i, ++j)
        out.push_back(static_cast<char>(bytes[i] ^ bytes[1 + j % k]));
    return out;
}

std::optional<UserRecord> readUser(std::string name, std::string fullName, const std::string& data,
                                   const std::function<void(const std::string&)>& bad) {
    if (name.empty())
        return std::nullopt;  // the service record
    UserRecord u;
    u.name = std::move(name);
    u.fullName = std::move(fullName);
    auto text = unmaskUserData(data);
    if (!text) {
        bad("данные пользователя не расшифровываются");
        return std::nullopt;
    }
    BraceNode tree;
    try {
        tree = parseBrace(*text);
    } catch (const BraceError& e) {
        bad(std::string("данные пользователя не разбираются: ") + e.what());
        return std::nullopt;
    }
    u.passwordHash = braceText(bracePath(&tree, {0, 12}));
    u.upperPasswordHash = braceText(bracePath(&tree, {0, 13}));
    return u;
}

// ---- Texts both media give ----

std::string emptyConfigurationText(bool unapplied) {
    if (unapplied)
        return "конфигурация базы данных пуста: изменения основной конфигурации не применены "
               "(обновите конфигурацию базы данных в конфигураторе)";
    return "конфигурация базы данных пуста";
}

}  // namespace enterprise::v8
