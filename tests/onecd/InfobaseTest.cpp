// The reader on the real infobases in $TARNEL_TEST_INFOBASES (skipped where it is unset):
// metadata against 1C's own XML dumps, elements against an independent list, and the
// behaviours each base exercises.

#include <gtest/gtest.h>

#include <cstdio>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "Builder.h"
#include "automation/AutomationError.h"
#include "automation/CreateObject.h"
#include "automation/Text.h"
#include "enterprise/Application.h"
#include "enterprise/store/onecd/File.h"
#include "enterprise/store/onecd/OneCdStore.h"
#include "enterprise/store/onecd/OneCdStoreImpl.h"
#include "tests/support/TempDir.h"

using namespace enterprise;
namespace fs = std::filesystem;

namespace {

// Gives an empty string both when the variable is unset and when it is set to nothing, so one
// emptiness test covers both cases.
std::string samples() {
    const char* p = std::getenv("TARNEL_TEST_INFOBASES");
    return p ? p : "";
}

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used directly in a
// TEST body; inside a helper it would leave only the helper and the test would run on. It must
// come before the first call to allSamples or folder, which need a real root path.
#define REQUIRE_SAMPLES()                                         \
    if (samples().empty())                                        \
    GTEST_SKIP() << "TARNEL_TEST_INFOBASES is not set: the real " \
                    "infobases are not at hand"

// Collects the folders that hold a database file, at any depth, because one sample lies inside
// another sample's folder. The order of directory iteration is unspecified, so the list is sorted
// to keep runs and their traces comparable.
std::vector<std::string> allSamples() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(samples()))
        if (e.path().filename() == "1Cv8.1CD")
            out.push_back(e.path().parent_path().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string folder(const std::string& name) {
    return (fs::path(samples()) / name).string();
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Turns a catalog name into its position in c.catalogs, which is the number that Store::select,
// element and tabularRows take. An absent name gives -1, which must not reach an index: cast to
// size_t it becomes a huge value.
int catalog(const Configuration& c, const std::string& name) {
    for (std::size_t i = 0; i < c.catalogs.size(); ++i)
        if (c.catalogs[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// Drains a cursor into a vector. The cursor starts before the first element, so next() has to
// succeed before current() is read. With hierarchical set, the tests expect a parent to come
// before its children.
std::vector<ElementData> all(Store& s, int cat, bool hierarchical) {
    std::vector<ElementData> out;
    auto cur = s.select(cat, hierarchical);
    while (cur->next())
        out.push_back(cur->current());
    return out;
}

// Counts code points, not bytes: bytes of the form 10xxxxxx continue a character and are left out.
// "Яб" takes four bytes, two of them continuations, and gives 2. Limits on description length are
// in characters, so size() would double the count for Cyrillic text.
std::size_t utf8Length(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// ---- a minimal XML reader for 1C's dumps: elements, text, entities ----

struct Xml {
    std::string name;  // without the namespace prefix
    std::string text;
    std::vector<Xml> children;
    // Looks at direct children only and returns the first match or null. The pointer leads into
    // the children vector, so the tree it came from must outlive it and stay unchanged.
    const Xml* child(const std::string& n) const {
        for (const auto& c : children)
            if (c.name == n)
                return &c;
        return nullptr;
    }
    // Matches keep document order, which the metadata test relies on when it pairs entries by
    // index. Only direct children are searched, so a catalog's own attributes never mix with those
    // nested in its tabular sections.
    std::vector<const Xml*> all(const std::string& n) const {
        std::vector<const Xml*> out;
        for (const auto& c : children)
            if (c.name == n)
                out.push_back(&c);
        return out;
    }
    // A missing child and an empty one both give "", so callers that pass the result to std::stoi
    // need the element to be present and filled, or must test for the empty case first.
    std::string value(const std::string& n) const {
        const Xml* c = child(n);
        return c ? c->text : "";
    }
};

std::string unescape(std::string s) {
    // The ampersand entity comes last on purpose. "&amp;lt;" stands for the literal text "&lt;";
    // were the ampersand replaced first, a later pass would turn that into "<".
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [from, to] : kEntities)
        for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += std::strlen(to))
            s.replace(p, std::strlen(from), to);
    return s;
}

// Builds the tree with an explicit stack: the bottom node is a nameless document root, and each
// opening tag pushes a node that its closing tag moves into the parent. The result is that root,
// so callers begin with child("MetaDataObject"). It expects well-formed input and does not compare
// the names of closing and opening tags.
Xml parseXml(const std::string& text) {
    std::vector<Xml> stack(1);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t lt = text.find('<', i);
        if (lt == std::string::npos)
            break;
        // Text before a tag belongs to the innermost open element. It is appended, since an
        // element with children gets its text in several pieces, mostly the whitespace between
        // them.
        stack.back().text += unescape(text.substr(i, lt - i));
        std::size_t gt = text.find('>', lt);
        std::string tag = text.substr(lt + 1, gt - lt - 1);
        i = gt + 1;
        // Declarations and comments open no element and must not reach the stack, because no
        // closing tag would ever pop them.
        if (tag.empty() || tag[0] == '?' || tag[0] == '!')
            continue;
        if (tag[0] == '/') {
            // The finished node is moved out before the pop, which destroys its slot. Only after
            // the pop does back() mean the parent that receives it.
            Xml done = std::move(stack.back());
            stack.pop_back();
            stack.back().children.push_back(std::move(done));
            continue;
        }
        bool selfClosing = tag.back() == '/';
        // Cutting at the first space or slash drops the XML attributes and also the slash of a
        // self-closing tag. "v8:Type" and "Comment/" come out of these steps as "Type" and
        // "Comment".
        std::string name = tag.substr(0, tag.find_first_of(" \t\r\n/"));
        if (auto colon = name.find(':'); colon != std::string::npos)
            name = name.substr(colon + 1);
        Xml node;
        node.name = name;
        if (selfClosing)
            stack.back().children.push_back(std::move(node));
        else
            stack.push_back(std::move(node));
    }
    for (auto& n : stack)
        n.text = std::string(automation::trimmed(n.text));
    return std::move(stack.front());
}

// Accepts null so that the result of child() can be passed straight in. Trimming is needed here
// because parseXml trims only the nodes left on its stack, while closed elements keep the
// whitespace around their text.
std::string trimmedAll(const Xml* n) {
    return n ? std::string(automation::trimmed(n->text)) : std::string();
}

// Picks one synonym from the list by language: the Russian text wins wherever it stands, even if
// empty, otherwise the first non-empty content is taken. Items en "Goods" and ru "Товары" give
// "Товары"; en alone gives "Goods"; no Synonym element gives "".
std::string xmlSynonym(const Xml& props) {
    const Xml* syn = props.child("Synonym");
    if (!syn)
        return "";
    std::string first;
    for (const Xml* item : syn->all("item")) {
        std::string lang = trimmedAll(item->child("lang"));
        std::string content = trimmedAll(item->child("content"));
        if (lang == "ru")
            return content;
        if (first.empty())
            first = content;
    }
    return first;
}

// Translates the dump's type description into the reader's own TypeRef list, so the two can be
// compared with ==. The order of the types is kept and counts in that comparison. A null argument,
// meaning no Type element, gives an empty list.
std::vector<TypeRef> xmlTypes(const Xml* type) {
    std::vector<TypeRef> out;
    if (!type)
        return out;
    for (const Xml* t : type->all("Type")) {
        std::string v = trimmedAll(t);
        TypeRef r;
        // Strips the prefix that was just matched: "cfg:CatalogRef.Goods" becomes "Goods".
        auto target = [&](const std::string& prefix) { return v.substr(prefix.size()); };
        if (v == "xs:string") {
            r.kind = TypeRef::Kind::String;
            // Qualifiers are siblings of the Type entries, not children of them, so they are
            // looked up on the enclosing element. In a composite type the string qualifiers apply
            // to its string member wherever that stands in the list.
            if (const Xml* q = type->child("StringQualifiers")) {
                // An absent or empty length is read as 0, because std::stoi throws on an empty
                // string.
                r.length = std::stoi(q->value("Length").empty() ? "0" : q->value("Length"));
                r.fixedLength = q->value("AllowedLength") == "Fixed";
            }
        } else if (v == "xs:decimal") {
            r.kind = TypeRef::Kind::Number;
            if (const Xml* q = type->child("NumberQualifiers")) {
                r.length = std::stoi(q->value("Digits"));
                r.scale = std::stoi(q->value("FractionDigits"));
                r.nonNegative = q->value("AllowedSign") == "Nonnegative";
            }
        } else if (v == "xs:dateTime") {
            r.kind = TypeRef::Kind::Date;
            std::string f = type->child("DateQualifiers")
                                ? type->child("DateQualifiers")->value("DateFractions")
                                : "";
            // Without DateQualifiers the fraction string is empty and falls through to DateTime,
            // the same result as for an explicit full date and time.
            r.dateParts = f == "Date"   ? TypeRef::DateParts::Date
                          : f == "Time" ? TypeRef::DateParts::Time
                                        : TypeRef::DateParts::DateTime;
        } else if (v == "xs:boolean") {
            r.kind = TypeRef::Kind::Boolean;
        } else if (v.starts_with("cfg:CatalogRef.")) {
            r.kind = TypeRef::Kind::CatalogRef;
            r.target = target("cfg:CatalogRef.");
        } else if (v.starts_with("cfg:EnumRef.")) {
            r.kind = TypeRef::Kind::EnumRef;
            r.target = target("cfg:EnumRef.");
        } else if (v.starts_with("cfg:DocumentRef.")) {
            r.kind = TypeRef::Kind::DocumentRef;
            r.target = target("cfg:DocumentRef.");
        } else if (v == "v8:ValueStorage") {
            r.kind = TypeRef::Kind::ValueStorage;
        } else if (v == "v8:UUID") {
            r.kind = TypeRef::Kind::UUID;
        } else {
            // An unknown type fails the test by name and is left out of the result, so a new kind
            // in the dumps shows up here with its text instead of only as an unexplained mismatch
            // later.
            ADD_FAILURE() << "type not known to the test: " << v;
            continue;
        }
        out.push_back(r);
    }
    return out;
}

// Checks one attribute of a catalog or a tabular section against its XML node; `where` only labels
// the failures. ASSERT_NE leaves just this function, so a node without Properties is reported and
// the calling test goes on to the next attribute.
void compareAttribute(const Xml& xml, const AttributeMeta& a, const std::string& where) {
    const Xml* props = xml.child("Properties");
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(a.name, props->value("Name")) << where;
    EXPECT_EQ(a.synonym, xmlSynonym(*props)) << where << "." << a.name;
    EXPECT_EQ(a.comment, props->value("Comment")) << where << "." << a.name;
    auto expected = xmlTypes(props->child("Type"));
    EXPECT_EQ(a.type.types, expected) << where << "." << a.name;
}

}  // namespace

TEST(OneCdInfobases, EverySampleOpensAndReadsWhole) {
    REQUIRE_SAMPLES();
    auto list = allSamples();
    // Pins the size of the sample set, so a wrong root folder cannot let the loop below pass by
    // checking nothing. Adding or removing a sample means changing this number.
    EXPECT_EQ(list.size(), 13u);
    for (const auto& dir : list) {
        SCOPED_TRACE(dir);
        ASSERT_TRUE(isOneCdInfobase(dir));
        onecd::OneCdStore store((fs::path(dir) / "1Cv8.1CD").string());
        // Opening reads the pages it needs, not the file.
        EXPECT_LT(store.bytesRead(), store.fileSize() / 2);
        const auto& c = store.configuration();
        for (int ci = 0; ci < static_cast<int>(c.catalogs.size()); ++ci) {
            // Reads each catalog both ways and demands the same elements: equal counts here,
            // unique ids in the tree order, and every id of the plain order found among them.
            auto plain = all(store, ci, false);
            auto tree = all(store, ci, true);
            ASSERT_EQ(plain.size(), tree.size()) << c.catalogs[static_cast<std::size_t>(ci)].name;
            std::set<ElementId> seen;
            for (const auto& e : tree) {
                // Holds the hierarchical order to its promise: by the time an element arrives, its
                // parent's id must already be in `seen`. The insertion follows this check, so an
                // element that names itself as parent fails too.
                if (e.parent != kEmptyRef) {
                    EXPECT_TRUE(seen.count(e.parent)) << "parent after child";
                }
                EXPECT_TRUE(seen.insert(e.id).second);
                EXPECT_EQ(e.attributes.size(),
                          c.catalogs[static_cast<std::size_t>(ci)].attributes.size());
                // Reads the element again by id, so the direct lookup is checked against what the
                // cursor delivered.
                ElementData again;
                ASSERT_TRUE(store.element(ci, e.id, again));
                EXPECT_EQ(again.description, e.description);
                for (int t = 0;
                     t < static_cast<int>(
                             c.catalogs[static_cast<std::size_t>(ci)].tabularSections.size());
                     ++t)
                    for (const auto& row : store.tabularRows(ci, e.id, t))
                        EXPECT_EQ(row.values.size(),
                                  c.catalogs[static_cast<std::size_t>(ci)]
                                      .tabularSections[static_cast<std::size_t>(t)]
                                      .attributes.size());
            }
            for (const auto& e : plain)
                EXPECT_TRUE(seen.count(e.id));
            ElementData none;
            // Ids that no element has must yield false, not an exception. 1u << 30 is 1073741824,
            // far beyond the rows of these samples.
            EXPECT_FALSE(store.element(ci, 0, none));
            EXPECT_FALSE(store.element(ci, 1u << 30, none));
        }
    }
}

TEST(OneCdInfobases, MetadataMatchesTheXmlDumps) {
    REQUIRE_SAMPLES();
    int dumps = 0;
    for (const auto& dir : allSamples()) {
        // Not every sample comes with a dump; those without are passed over, and the count after
        // the loop makes sure that the expected number was really compared.
        fs::path dump = fs::path(dir) / "config-dump";
        if (!fs::exists(dump))
            continue;
        ++dumps;
        SCOPED_TRACE(dir);
        auto store = openOneCdStore(dir);
        const auto& c = store->configuration();
        // `conf` owns the whole tree and `cfg` and the nodes reached from it are pointers into it,
        // so it has to stay alive for the rest of this iteration.
        Xml conf = parseXml(readFile(dump / "Configuration.xml"));
        const Xml* cfg = conf.child("MetaDataObject")->child("Configuration");
        EXPECT_EQ(c.name, cfg->child("Properties")->value("Name"));
        EXPECT_EQ(c.synonym, xmlSynonym(*cfg->child("Properties")));
        // Names are gathered on both sides and compared as vectors, which checks the set of
        // catalogs and their order in the configuration at once.
        std::vector<std::string> order;
        for (const Xml* x : cfg->child("ChildObjects")->all("Catalog"))
            order.push_back(x->text);
        std::vector<std::string> names;
        for (const auto& k : c.catalogs)
            names.push_back(k.name);
        EXPECT_EQ(names, order);
        std::vector<std::string> enumOrder;
        for (const Xml* x : cfg->child("ChildObjects")->all("Enum"))
            enumOrder.push_back(x->text);
        // Fatal, because the loop below indexes enumOrder and builds file names from it; the later
        // size checks are ASSERTs for the same reason.
        ASSERT_EQ(c.enums.size(), enumOrder.size());
        for (std::size_t i = 0; i < c.enums.size(); ++i) {
            EXPECT_EQ(c.enums[i].name, enumOrder[i]);
            Xml e = parseXml(readFile(dump / "Enums" / (enumOrder[i] + ".xml")));
            const Xml* en = e.child("MetaDataObject")->child("Enum");
            EXPECT_EQ(c.enums[i].synonym, xmlSynonym(*en->child("Properties")));
            auto values = en->child("ChildObjects")->all("EnumValue");
            ASSERT_EQ(c.enums[i].values.size(), values.size());
            for (std::size_t k = 0; k < values.size(); ++k) {
                EXPECT_EQ(c.enums[i].values[k].name, values[k]->child("Properties")->value("Name"));
                EXPECT_EQ(c.enums[i].values[k].synonym,
                          xmlSynonym(*values[k]->child("Properties")));
            }
        }
        for (const auto& k : c.catalogs) {
            Xml x = parseXml(readFile(dump / "Catalogs" / (k.name + ".xml")));
            const Xml* cat = x.child("MetaDataObject")->child("Catalog");
            const Xml* p = cat->child("Properties");
            EXPECT_EQ(k.synonym, xmlSynonym(*p));
            EXPECT_EQ(k.comment, p->value("Comment"));
            EXPECT_EQ(k.hierarchical, p->value("Hierarchical") == "true") << k.name;
            EXPECT_EQ(k.foldersAndItems, p->value("HierarchyType") == "HierarchyFoldersAndItems")
                << k.name;
            std::vector<std::string> owners;
            if (const Xml* o = p->child("Owners"))
                for (const Xml* item : o->all("Item"))
                    owners.push_back(item->text.substr(item->text.find('.') + 1));
            EXPECT_EQ(k.owners, owners) << k.name;
            EXPECT_EQ(k.codeLength, std::stoi(p->value("CodeLength"))) << k.name;
            EXPECT_EQ(k.numericCode, p->value("CodeType") == "Number") << k.name;
            EXPECT_EQ(k.descriptionLength, std::stoi(p->value("DescriptionLength"))) << k.name;
            EXPECT_EQ(k.mainPresentation == MainPresentation::AsCode,
                      p->value("DefaultPresentation") == "AsCode");
            const Xml* children = cat->child("ChildObjects");
            // A catalog without attributes or sections may have no ChildObjects at all; that
            // counts as empty lists, which the reader's lists must then match.
            auto attrs = children ? children->all("Attribute") : std::vector<const Xml*>{};
            ASSERT_EQ(k.attributes.size(), attrs.size()) << k.name;
            for (std::size_t i = 0; i < attrs.size(); ++i)
                compareAttribute(*attrs[i], k.attributes[i], k.name);
            auto sections = children ? children->all("TabularSection") : std::vector<const Xml*>{};
            ASSERT_EQ(k.tabularSections.size(), sections.size()) << k.name;
            for (std::size_t i = 0; i < sections.size(); ++i) {
                const auto& ts = k.tabularSections[i];
                EXPECT_EQ(ts.name, sections[i]->child("Properties")->value("Name"));
                EXPECT_EQ(ts.synonym, xmlSynonym(*sections[i]->child("Properties")));
                auto tsAttrs = sections[i]->child("ChildObjects")->all("Attribute");
                ASSERT_EQ(ts.attributes.size(), tsAttrs.size());
                for (std::size_t q = 0; q < tsAttrs.size(); ++q)
                    compareAttribute(*tsAttrs[q], ts.attributes[q], k.name + "." + ts.name);
            }
        }
    }
    EXPECT_EQ(dumps, 4);
}

TEST(OneCdInfobases, ElementsMatchTheIndependentList) {
    REQUIRE_SAMPLES();
    using Pairs = std::multiset<std::pair<std::string, std::string>>;
    // Replaces each em dash, three bytes in UTF-8, with a plain hyphen. Every pass removes one
    // occurrence, so the loop ends when none is left.
    auto dashes = [](std::string s) {
        for (std::size_t p; (p = s.find("\xE2\x80\x94")) != std::string::npos;)
            s.replace(p, 3, "-");
        return s;
    };
    fs::path dir = folder("Merholg__1CProgrammer");
    // A multiset keeps repeated pairs, so an element that is read twice or lost from a pair of
    // equals is noticed. It is also sorted, which set_difference requires.
    Pairs expected;
    std::istringstream in(readFile(dir / "source-data" / "АВТОМОБИЛЬНЫЕ_КОДЫ.csv"));
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // getline removes only the line feed. A carriage return left by Windows line ends would
        // otherwise become part of the description and spoil every match.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (++n <= 2 || line.empty())
            continue;  // the title and the header
        // The columns are split by a tab in spite of the file's extension. Only the first tab
        // separates; anything after it belongs to the description.
        auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        expected.emplace(line.substr(0, tab), line.substr(tab + 1));
    }
    ASSERT_EQ(expected.size(), 141u);
    auto store = openOneCdStore(dir.string());
    int cat = catalog(store->configuration(), "NumOfRegions");
    ASSERT_GE(cat, 0);
    Pairs actual;
    // std::get throws if a code is not held as a string, so this line also checks the type of the
    // code.
    for (const auto& e : all(*store, cat, false))
        actual.emplace(std::get<std::string>(e.code), e.description);
    auto normalised = [&](const Pairs& p) {
        Pairs out;
        for (const auto& [code, description] : p)
            out.emplace(code, dashes(description));
        return out;
    };
    // The difference is taken in both directions, so each pair that is missing and each that is
    // unexpected is reported by its own text and not just as unequal sets.
    std::vector<std::pair<std::string, std::string>> missing, extra;
    Pairs a = normalised(actual), e = normalised(expected);
    std::set_difference(e.begin(), e.end(), a.begin(), a.end(), std::back_inserter(missing));
    std::set_difference(a.begin(), a.end(), e.begin(), e.end(), std::back_inserter(extra));
    for (const auto& m : missing)
        ADD_FAILURE() << "missing " << m.first << " " << m.second;
    for (const auto& m : extra)
        ADD_FAILURE() << "unexpected " << m.first << " " << m.second;
    // Exactly the list's two dashes differ.
    std::vector<std::pair<std::string, std::string>> raw;
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
                        std::back_inserter(raw));
    EXPECT_EQ(raw.size(), 2u);
}

TEST(OneCdInfobases, WhatEachBaseExercises) {
    REQUIRE_SAMPLES();
    {
        SCOPED_TRACE("1config__bar: a group of 4, generic enumeration reference, tabular section");
        auto s = openOneCdStore(folder("1config__bar"));
        const auto& c = s->configuration();
        int nom = catalog(c, "Номенклатура");
        ASSERT_GE(nom, 0);
        auto tree = all(*s, nom, true);
        // Counts children per parent id. Together with the group count below it shows that the one
        // parent in use has exactly four direct children.
        std::map<ElementId, int> children;
        int groups = 0, quoted = 0, rows = 0;
        for (const auto& e : tree) {
            groups += e.isGroup;
            if (e.parent)
                ++children[e.parent];
            quoted += e.description.find('"') != std::string::npos &&
                      e.description.find(',') != std::string::npos;
            rows += static_cast<int>(s->tabularRows(nom, e.id, 0).size());
            if (!e.isGroup) {
                auto kind =
                    std::get<RefValue>(e.attributes[1]);  // ВидНоменклатуры: any enumeration
                EXPECT_EQ(kind.kind, RefValue::Kind::Enum);
                EXPECT_GE(kind.meta, 0);
                EXPECT_GT(kind.id, 0u);
            } else {
                // For a group the attribute has no value at all, and the reader must report that
                // as NullValue, not as a zero or an empty string.
                EXPECT_TRUE(std::holds_alternative<NullValue>(e.attributes[0]));
            }
        }
        EXPECT_EQ(groups, 1);
        // Fatal, because begin() is dereferenced on the next line.
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(children.begin()->second, 4);
        EXPECT_GT(quoted, 0);
        EXPECT_GT(rows, 0);
        EXPECT_TRUE(
            c.catalogs[static_cast<std::size_t>(nom)].attributes[1].type.types[0].target.empty());
    }
    {
        SCOPED_TRACE("AndryushkaKolesnikov: 7 groups");
        auto s =
            openOneCdStore(folder("AndryushkaKolesnikov__AccountinOfRawMaterialsAtCementPlant"));
        int groups = 0;
        for (const auto& e : all(*s, catalog(s->configuration(), "Сырьё"), true))
            groups += e.isGroup;
        EXPECT_EQ(groups, 7);
    }
    {
        SCOPED_TRACE("CatfishStudio__1C: nested groups, deletion mark, predefined, 2 users");
        auto s = openOneCdStore(folder("CatfishStudio__1C"));
        const auto& c = s->configuration();
        EXPECT_EQ(c.users.size(), 2u);
        int nom = catalog(c, "Номенклатура");
        auto tree = all(*s, nom, true);
        // The map holds pointers into `tree`, so the vector must not be changed while the map is
        // in use.
        std::map<ElementId, const ElementData*> byId;
        for (const auto& e : tree)
            byId[e.id] = &e;
        int nested = 0, marked = 0;
        for (const auto& e : tree) {
            // Parents are looked up with at(), which throws if an element names a parent that was
            // not read.
            if (e.isGroup && e.parent && byId.at(e.parent)->isGroup)
                ++nested;
            marked += e.deletionMark;
        }
        EXPECT_GT(nested, 0);
        EXPECT_EQ(marked, 1);
        int predefined = 0;
        for (int ci = 0; ci < static_cast<int>(c.catalogs.size()); ++ci)
            for (const auto& e : all(*s, ci, false))
                predefined += e.predefined;
        EXPECT_GT(predefined, 0);
    }
    {
        SCOPED_TRACE("IgorGof: 19 catalogs, some empty, an owner, a composite attribute");
        auto s = openOneCdStore(folder("IgorGof__Uchet-Hard-and-Soft-Ware-1C"));
        const auto& c = s->configuration();
        EXPECT_EQ(c.catalogs.size(), 19u);
        int empty = 0, owned = 0, composite = 0, compositeValues = 0;
        for (int ci = 0; ci < static_cast<int>(c.catalogs.size()); ++ci) {
            const auto& m = c.catalogs[static_cast<std::size_t>(ci)];
            auto elements = all(*s, ci, false);
            empty += elements.empty();
            for (std::size_t a = 0; a < m.attributes.size(); ++a) {
                // Only attributes that allow two or more types are of interest here; their stored
                // values carry the choice of type with them.
                if (m.attributes[a].type.types.size() < 2)
                    continue;
                ++composite;
                for (const auto& e : elements) {
                    const auto& v = e.attributes[a];
                    EXPECT_TRUE(std::holds_alternative<Undefined>(v) ||
                                std::holds_alternative<RefValue>(v) ||
                                std::holds_alternative<std::string>(v) ||
                                std::holds_alternative<NullValue>(v));
                    // A reference in a composite attribute must be resolved to a known object. The
                    // counter proves that at least one such value was met, since the alternatives
                    // above also let purely empty columns pass.
                    if (auto r = std::get_if<RefValue>(&v)) {
                        EXPECT_GE(r->meta, 0);
                        ++compositeValues;
                    }
                }
            }
            if (!m.owners.empty()) {
                for (const auto& e : elements) {
                    // owner.meta is an index into the catalogs, the same number that catalog()
                    // gives. The check looks at the first permitted owner only, so it suits
                    // catalogs with a single owner.
                    EXPECT_EQ(e.owner.meta, catalog(c, m.owners[0]));
                    EXPECT_NE(e.owner.id, kEmptyRef);
                    ++owned;
                }
            }
        }
        // These totals guard the conditional checks above: without them a reader that returned no
        // owners or no composite values would pass unnoticed.
        EXPECT_GE(empty, 2);
        EXPECT_GT(owned, 0);
        EXPECT_GT(composite, 0);
        EXPECT_GT(compositeValues, 0);
    }
    {
        SCOPED_TRACE("K-real1995: 4 users, dynamic update, empty descriptions");
        auto s = openOneCdStore(folder("K-real1995__GooseEnglish1C"));
        EXPECT_EQ(s->configuration().users.size(), 4u);
        int emptyDescriptions = 0;
        for (int ci = 0; ci < static_cast<int>(s->configuration().catalogs.size()); ++ci)
            for (const auto& e : all(*s, ci, false))
                emptyDescriptions += e.description.empty();
        EXPECT_GT(emptyDescriptions, 0);
    }
    {
        SCOPED_TRACE("Karenfen: enumerations, dates, numbers, booleans, 3 users");
        auto s = openOneCdStore(folder("Karenfen__1C_PetProject"));
        const auto& c = s->configuration();
        EXPECT_EQ(c.users.size(), 3u);
        EXPECT_EQ(c.enums.size(), 3u);
        int ci = catalog(c, "Сотрудники");
        auto elements = all(*s, ci, false);
        ASSERT_FALSE(elements.empty());
        for (const auto& e : elements) {
            EXPECT_TRUE(std::holds_alternative<automation::DateTime>(e.attributes[0]));
            EXPECT_TRUE(std::holds_alternative<automation::Decimal>(e.attributes[1]));
            auto post = std::get<RefValue>(e.attributes[2]);
            EXPECT_EQ(post.kind, RefValue::Kind::Enum);
            // For an enumeration, meta indexes c.enums, unlike a catalog reference, where it
            // indexes c.catalogs.
            EXPECT_EQ(c.enums[static_cast<std::size_t>(post.meta)].name, "Должность");
            // Value ids start at 1 and run up to the number of values: with three values, 1, 2 and
            // 3 are accepted, and 0 would mean an unfilled attribute.
            EXPECT_GT(post.id, 0u);
            EXPECT_LE(post.id, c.enums[static_cast<std::size_t>(post.meta)].values.size());
            EXPECT_TRUE(std::holds_alternative<bool>(e.attributes[5]));
        }
        EXPECT_EQ(std::get<automation::Decimal>(elements[0].attributes[1]).toString(), "50000");
    }
    {
        SCOPED_TRACE("Corvin74: a document's number and date");
        auto s = openOneCdStore(folder("Corvin74__1C_Learning"));
        ASSERT_EQ(s->configuration().documents.size(), 1u);
        EXPECT_EQ(s->configuration().documents[0].name, "Покупка");
        Store::DocumentHeader h;
        // The arguments are the document's index in the configuration and the id of one document.
        // The number is text and keeps its leading zeros.
        ASSERT_TRUE(s->document(0, 2, h));
        EXPECT_EQ(h.number, "00000000001");
        EXPECT_EQ(h.date.toIso(), "2021-03-09T16:16:36");
        EXPECT_FALSE(s->document(0, 99, h));
    }
    {
        SCOPED_TRACE("tarasii: no catalogs");
        auto s = openOneCdStore(folder("tarasii__1c_rs232"));
        EXPECT_TRUE(s->configuration().catalogs.empty());
    }
    {
        SCOPED_TRACE("Aggregator: owner chain Товары → Прайсы → Контрагенты, groups, 1 user");
        auto s = openOneCdStore(folder("CatfishStudio__1C-Aggregator-Configuration"));
        const auto& c = s->configuration();
        EXPECT_EQ(c.users.size(), 1u);
        // The chain is checked twice: here in the metadata, and below by following the owner
        // references of each real element.
        EXPECT_EQ(c.catalogs[static_cast<std::size_t>(catalog(c, "Товары"))].owners,
                  std::vector<std::string>{"Прайсы"});
        EXPECT_EQ(c.catalogs[static_cast<std::size_t>(catalog(c, "Прайсы"))].owners,
                  std::vector<std::string>{"Контрагенты"});
        int goods = catalog(c, "Товары"), prices = catalog(c, "Прайсы");
        for (const auto& e : all(*s, goods, false)) {
            ElementData price;
            // An owner reference can be handed straight back to element(): meta is the catalog and
            // id the element. Each lookup is fatal on failure because the next step reads the
            // owner of what it found.
            ASSERT_TRUE(s->element(e.owner.meta, e.owner.id, price));
            EXPECT_EQ(e.owner.meta, prices);
            ElementData partner;
            ASSERT_TRUE(s->element(price.owner.meta, price.owner.id, partner));
            EXPECT_EQ(price.owner.meta, catalog(c, "Контрагенты"));
            EXPECT_FALSE(partner.isGroup);
        }
    }
    {
        SCOPED_TRACE("Dwardel: numeric codes, enumeration references, a cut description, 3 users");
        auto s = openOneCdStore(folder("Dwardel__1ccursach"));
        const auto& c = s->configuration();
        EXPECT_EQ(c.users.size(), 3u);
        int patients = catalog(c, "Пациенты");
        EXPECT_TRUE(c.catalogs[static_cast<std::size_t>(patients)].numericCode);
        int cut = 0;
        for (const auto& e : all(*s, patients, false)) {
            EXPECT_TRUE(std::holds_alternative<automation::Decimal>(e.code));
            EXPECT_EQ(std::get<RefValue>(e.attributes[1]).kind, RefValue::Kind::Enum);
            // Counts descriptions of exactly 25 characters. For Cyrillic letters that is 50 bytes,
            // so size() could not be used for this.
            cut += utf8Length(e.description) == 25;
        }
        EXPECT_GT(cut, 0);
        // Numeric codes order as numbers where the code is the main presentation.
        EXPECT_EQ(c.catalogs[static_cast<std::size_t>(patients)].mainPresentation,
                  MainPresentation::AsDescription);
    }
    {
        SCOPED_TRACE("PicLib: upper-case table names, pictures, 449 rows");
        auto s = openOneCdStore(folder("Merholg__1CProgrammer/PicLib"));
        const auto& c = s->configuration();
        int pics = catalog(c, "Картинки");
        ASSERT_GE(pics, 0);
        std::size_t rows = 0;
        int pictures = 0;
        for (const auto& e : all(*s, pics, false)) {
            rows += s->tabularRows(pics, e.id, 0).size();
            // get_if passes over elements whose attribute holds something else, so only stored
            // binary values are counted.
            if (auto b = std::get_if<BinaryValue>(&e.attributes[2])) {
                EXPECT_TRUE(b->valueStorage);
                pictures +=
                    b->bytes.size() > 18 && b->bytes.substr(0, 2) == std::string("\x02\x01", 2);
            }
        }
        EXPECT_EQ(rows, 449u);
        EXPECT_GT(pictures, 100);
    }
}

TEST(OneCdInfobases, UsersAndPasswords) {
    REQUIRE_SAMPLES();
    // Must run before `connect`, which creates the application object by its registered name.
    enterprise::registerV82Application();
    int withUsers = 0;
    for (const auto& dir : allSamples()) {
        SCOPED_TRACE(dir);
        auto store = openOneCdStore(dir);
        const auto& users = store->configuration().users;
        for (const auto& u : users) {
            EXPECT_FALSE(u.name.empty());
            EXPECT_EQ(u.passwordHash, "2jxv1g1nWw0hTu/nzXZLeN/RZqe=");  // the empty password
        }
        if (users.empty())
            continue;
        ++withUsers;
        // Makes a new application object for every attempt, so a refused login leaves nothing
        // behind that could affect the next one. The values are wrapped in quotes so that a path
        // or user name with spaces stays in one piece.
        auto connect = [&](const std::string& user, const std::string& password) {
            auto app = automation::createObject("V82.Application");
            app.callVoid("Connect",
                         "File=\"" + dir + "\";Usr=\"" + user + "\";Pwd=\"" + password + "\"");
        };
        EXPECT_NO_THROW(connect(users.front().name, ""));
        EXPECT_THROW(connect(users.front().name, "wrong"), automation::AutomationError);
        EXPECT_THROW(connect("nobody at all", ""), automation::AutomationError);
    }
    // The same five bases whose user counts are pinned in WhatEachBaseExercises: 2, 4, 3, 1 and 3
    // users.
    EXPECT_EQ(withUsers, 5);
}

TEST(OneCdInfobases, CorruptedCopiesGiveErrors) {
    REQUIRE_SAMPLES();
    for (const char* name : {"1config__bar", "Merholg__1CProgrammer"}) {
        SCOPED_TRACE(name);
        // The sample is read into memory once and is never written to; all damage is done to
        // copies in the temporary folder.
        const std::string original = readFile(fs::path(folder(name)) / "1Cv8.1CD");
        testsupport::TempDir dir("tarnel-onecd-corrupt");
        const fs::path& tmp = dir.dir();
        auto write = [&](const std::string& bytes) {
            // The stream is a temporary that closes at the end of this statement, so the bytes are
            // in the file before the store opens it. Truncation matters when a shorter copy
            // follows a longer one.
            std::ofstream(tmp / "1Cv8.1CD", std::ios::binary | std::ios::trunc) << bytes;
        };
        // Opens the copy and reads every element and tabular row, then returns the error text, or
        // "" if all went through. Only AutomationError is caught: any other exception escapes and
        // fails the test. The store is destroyed when the try block ends, before the next write
        // replaces the file.
        auto error = [&]() -> std::string {
            try {
                auto s = openOneCdStore(tmp.string());
                for (int ci = 0; ci < static_cast<int>(s->configuration().catalogs.size()); ++ci) {
                    auto cur = s->select(ci, true);
                    while (cur->next())
                        for (int t = 0;
                             t < static_cast<int>(s->configuration()
                                                      .catalogs[static_cast<std::size_t>(ci)]
                                                      .tabularSections.size());
                             ++t)
                            s->tabularRows(ci, cur->current().id, t);
                }
            } catch (const automation::AutomationError& e) {
                return e.text();
            }
            return "";
        };
        const std::string file = (tmp / "1Cv8.1CD").string();
        // Three kinds of damage with their own messages: a file cut in half, a file one byte short
        // of whole pages, and a changed byte to which the reader answers with a format version
        // error. Only the first is also checked for the file's path here.
        write(original.substr(0, original.size() / 2));
        std::string e = error();
        EXPECT_NE(e.find(file), std::string::npos) << e;
        EXPECT_NE(e.find("обрезан"), std::string::npos) << e;
        write(original.substr(0, original.size() - 1));
        EXPECT_NE(error().find("не кратен размеру страницы"), std::string::npos);
        std::string flipped = original;
        flipped[9] = 7;
        write(flipped);
        EXPECT_NE(error().find("Версия формата"), std::string::npos);
        // Flips in the structures opening and reading rely on (the root object, the
        // headers of the CONFIG, PARAMS, V8USERS and catalog objects), then anywhere: an
        // error that names the file, or a clean read, never a crash.
        std::vector<std::uint32_t> targets{2};
        std::uint32_t pageSize = 0;
        {
            // Opened on the intact sample, since the page numbers have to be right before damage
            // can be aimed at them. The inner scope closes it once they are collected.
            onecd::Database db((fs::path(folder(name)) / "1Cv8.1CD").string());
            pageSize = db.file().pageSize();
            for (const auto& t : db.tables()) {
                // Table names differ in letter case between infobases, so they are brought to
                // upper case before comparison.
                std::string n = onecd::upperAscii(t.name);
                if (n == "CONFIG" || n == "PARAMS" || n == "V8USERS" || n.starts_with("_REFERENCE"))
                    for (auto p : {t.dataPage, t.blobPage})
                        if (p)
                            targets.push_back(p);
            }
        }
        // The fixed seed repeats the same damage on every run, so a failure can be reproduced.
        // Adding or removing a call to rng changes all the cases after it.
        std::mt19937 rng(12345);
        int errors = 0, runs = 0;
        // Overwrites eight consecutive bytes of a new copy, so damage does not build up between
        // attempts. An empty result is accepted, as the bytes may fall where nothing is read; an
        // error must name the file.
        auto attempt = [&](std::size_t at) {
            std::string bad = original;
            for (int j = 0; j < 8; ++j)
                bad[(at + static_cast<std::size_t>(j)) % bad.size()] = static_cast<char>(rng());
            write(bad);
            std::string text = error();
            ++runs;
            if (!text.empty()) {
                ++errors;
                EXPECT_NE(text.find(file), std::string::npos) << text;
            }
        };
        for (auto page : targets)
            for (int k = 0; k < 3; ++k)
                attempt(std::size_t(page) * pageSize + rng() % 40);
        // More than a third of the aimed attempts must be noticed: with 15 runs, 5 errors fail and
        // 6 pass. This has to be checked before the scattered attempts below, which share the
        // counters and may well hit unused bytes.
        EXPECT_GT(errors * 3, runs) << errors << " errors in " << runs << " runs";
        for (int k = 0; k < 20; ++k)
            attempt(24 + rng() % (original.size() - 32));
    }
}
