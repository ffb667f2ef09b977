#include "enterprise/store/v8/FileSet.h"
#include "enterprise/store/v8/Metadata.h"
#include "enterprise/store/v8/RecordMetadata.h"

namespace enterprise::v8 {

namespace {

constexpr const char* kDocumentAttributes = "45e46cbc-3e24-4165-8b7b-cc98a6f80211";
constexpr const char* kDocumentSections = "21c53e09-8950-4b5e-a6a0-1054f1bbc274";
// Positions in a document's property list P = T[0][1].
constexpr std::size_t kDocNameAt = 9, kNumberTypeAt = 11, kNumberLengthAt = 12,
                      kRegisterRecordsAt = 24;

// The table {guid, count, item...} of an object with this GUID, or nullptr.
const BraceNode* table(const BraceNode* object, const std::string& guid) {
    for (std::size_t k = 3; object && k < object->size(); ++k) {
        const BraceNode* t = object->at(k);
        if (t->isList() && lowerAscii(braceText(t->at(0))) == guid)
            return t;
    }
    return nullptr;
}

}  // namespace

void readDocumentDetails(ObjectFiles& files, const BraceNode& file, DocumentMeta& doc,
                         DocumentGuids& guids) {
    const BraceNode* obj = bracePath(&file, {0});
    const BraceNode* p = bracePath(obj, {1});
    doc.comment = braceText(bracePath(p, {kDocNameAt, 1, 4}));
    // ТипНомера as a catalog's code type: 0 a number, 1 a string.
    doc.numericNumber = braceInt(bracePath(p, {kNumberTypeAt}), 1) == 0;
    doc.numberLength = static_cast<int>(braceInt(bracePath(p, {kNumberLengthAt}), 0));
    if (const BraceNode* at = table(obj, kDocumentAttributes))
        for (std::size_t k = 2; k < at->size(); ++k) {
            std::string guid;
            doc.attributes.push_back(files.attribute(at->at(k), guid));
            guids.attributes.push_back(std::move(guid));
        }
    if (const BraceNode* st = table(obj, kDocumentSections))
        for (std::size_t k = 2; k < st->size(); ++k) {
            SectionGuids sg;
            doc.tabularSections.push_back(files.tabularSection(st->at(k), sg));
            guids.sections.push_back(std::move(sg));
        }
    // ДвиженияРегистров: {0, count, {"#", <metadata object type>, {1, <register GUID>}}...}
    if (const BraceNode* rr = bracePath(p, {kRegisterRecordsAt}))
        for (std::size_t k = 2; k < rr->size(); ++k) {
            std::string g = lowerAscii(braceText(bracePath(rr->at(k), {2, 1})));
            if (!g.empty())
                guids.registers.push_back(std::move(g));
        }
}

ConstantMeta readConstant(ObjectFiles& files, const BraceNode& file, ConstantGuids& guids) {
    // T[0] = {1, {v, {v, {v, NB, {"Pattern"...}}}}}: the name block and type sit one level
    // deeper than an attribute's.
    const BraceNode* a = bracePath(&file, {0, 1, 1, 1});
    const BraceNode* nb = bracePath(a, {1});
    ConstantMeta c;
    c.name = braceText(bracePath(nb, {2}));
    c.synonym = localizedText(bracePath(nb, {3}));
    c.comment = braceText(bracePath(nb, {4}));
    guids.guid = lowerAscii(braceText(bracePath(nb, {1, 2})));
    if (c.name.empty())
        files.bad("у константы " + guids.guid + " нет имени");
    c.type = files.pattern(bracePath(a, {2}));
    if (c.type.types.empty()) {
        TypeRef t;
        t.kind = TypeRef::Kind::Other;
        t.target = "Неизвестный тип";
        c.type.types.push_back(std::move(t));
    }
    return c;
}

}  // namespace enterprise::v8
