/*
 * Turns the brace-tree description of an information or accumulation register into metadata, then
 * tells the registers which documents write to them. Both readers take the property list from
 * T[0][1] and look for the field tables in T[0] by their marker GUID. Names and types go into the
 * returned metadata, while GUIDs go into a RegisterGuids whose lists run parallel to it.
 * assignRecorders pairs GUIDs with metadata by position alone, so it has to run once registers and
 * documents stand in the configuration in that same order.
 */
#include <algorithm>

#include "enterprise/store/v8/FileSet.h"
#include "enterprise/store/v8/Metadata.h"
#include "enterprise/store/v8/RecordMetadata.h"

namespace enterprise::v8 {

namespace {

constexpr const char* kInfoDimensions = "13134203-f60b-11d5-a3c7-0050bae0a776";
constexpr const char* kInfoResources = "13134202-f60b-11d5-a3c7-0050bae0a776";
constexpr const char* kInfoAttributes = "a2207540-1400-11d6-a3c7-0050bae0a776";
constexpr const char* kAccumDimensions = "b64d9a43-1642-11d6-a3c7-0050bae0a776";
constexpr const char* kAccumResources = "b64d9a41-1642-11d6-a3c7-0050bae0a776";
constexpr const char* kAccumAttributes = "b64d9a42-1642-11d6-a3c7-0050bae0a776";
// Positions in the property list P = T[0][1].
constexpr std::size_t kInfoNameAt = 15, kPeriodicityAt = 18, kWriteModeAt = 19;
constexpr std::size_t kAccumNameAt = 13, kKindAt = 15;

// The stored marker is lowercased before the comparison, so the guid passed in must itself be
// lower case. The search starts at item 3 and gives the first match; a null object or no match
// gives null.
const BraceNode* table(const BraceNode* object, const std::string& guid) {
    for (std::size_t k = 3; object && k < object->size(); ++k) {
        const BraceNode* t = object->at(k);
        if (t->isList() && lowerAscii(braceText(t->at(0))) == guid)
            return t;
    }
    return nullptr;
}

void fields(ObjectFiles& files, const BraceNode* obj, const char* guid,
            std::vector<AttributeMeta>& out, std::vector<std::string>& guids) {
    const BraceNode* t = table(obj, guid);
    // The fields begin at item 2 of the table. A missing table adds nothing and is not reported.
    for (std::size_t k = 2; t && k < t->size(); ++k) {
        std::string g;
        // attribute() hands the field's GUID back through g; pushing both results in the same step
        // keeps out[i] and guids[i] on the same field.
        out.push_back(files.attribute(t->at(k), g));
        guids.push_back(std::move(g));
    }
}

template <class Meta>
void nameOf(ObjectFiles& files, const BraceNode* nb, const char* what, Meta& m,
            RegisterGuids& guids) {
    m.name = braceText(bracePath(nb, {2}));
    m.synonym = localizedText(bracePath(nb, {3}));
    m.comment = braceText(bracePath(nb, {4}));
    // The GUID is read before the name is checked so that the message can say which register has
    // no name.
    guids.guid = lowerAscii(braceText(bracePath(nb, {1, 2})));
    if (m.name.empty())
        files.bad(std::string("у ") + what + " " + guids.guid + " нет имени");
}

// The stored periodicity runs from the coarsest: 1 year … 5 second, 6 by the recorder's
// position (4, 5 and 6 are seen with their periods in the samples).
RegisterPeriodicity periodicity(long long stored) {
    switch (stored) {
        case 1:
            return RegisterPeriodicity::Year;
        case 2:
            return RegisterPeriodicity::Quarter;
        case 3:
            return RegisterPeriodicity::Month;
        case 4:
            return RegisterPeriodicity::Day;
        case 5:
            return RegisterPeriodicity::Second;
        case 6:
            return RegisterPeriodicity::RecorderPosition;
        default:
            return RegisterPeriodicity::Nonperiodic;
    }
}

}  // namespace

InformationRegisterMeta readInformationRegister(ObjectFiles& files, const BraceNode& file,
                                                RegisterGuids& guids) {
    const BraceNode* obj = bracePath(&file, {0});
    const BraceNode* p = bracePath(obj, {1});
    InformationRegisterMeta r;
    nameOf(files, bracePath(p, {kInfoNameAt, 1}), "регистра сведений", r, guids);
    // An absent value reads as 0, which passes the range check and becomes Nonperiodic through the
    // default branch.
    long long stored = braceInt(bracePath(p, {kPeriodicityAt}), 0);
    if (stored < 0 || stored > 6)
        files.bad("у регистра сведений " + r.name + " неизвестная периодичность " +
                  std::to_string(stored));
    r.periodicity = periodicity(stored);
    // Only a stored 1 makes the register subordinate; an absent or different value leaves it
    // independent.
    r.subordinateToRecorder = braceInt(bracePath(p, {kWriteModeAt}), 0) == 1;
    fields(files, obj, kInfoDimensions, r.dimensions, guids.dimensions);
    fields(files, obj, kInfoResources, r.resources, guids.resources);
    fields(files, obj, kInfoAttributes, r.attributes, guids.attributes);
    return r;
}

AccumulationRegisterMeta readAccumulationRegister(ObjectFiles& files, const BraceNode& file,
                                                  RegisterGuids& guids) {
    const BraceNode* obj = bracePath(&file, {0});
    const BraceNode* p = bracePath(obj, {1});
    AccumulationRegisterMeta r;
    nameOf(files, bracePath(p, {kAccumNameAt, 1}), "регистра накопления", r, guids);
    // An absent kind reads as 0 and so means Balance.
    long long kind = braceInt(bracePath(p, {kKindAt}), 0);
    if (kind != 0 && kind != 1)
        files.bad("у регистра накопления " + r.name + " неизвестный вид " + std::to_string(kind));
    r.kind = kind == 0 ? AccumulationRegisterKind::Balance : AccumulationRegisterKind::Turnovers;
    fields(files, obj, kAccumDimensions, r.dimensions, guids.dimensions);
    fields(files, obj, kAccumResources, r.resources, guids.resources);
    fields(files, obj, kAccumAttributes, r.attributes, guids.attributes);
    return r;
}

void assignRecorders(Configuration& config, const RecordGuids& guids) {
    // Registers are matched by GUID, but the document's name is what gets stored. The find keeps a
    // document that lists one register twice from being added twice. Stopping at the shorter list
    // keeps both indexes in range.
    auto add = [&](const std::vector<RegisterGuids>& regs, auto& metas, const std::string& g,
                   const std::string& doc) {
        for (std::size_t i = 0; i < regs.size() && i < metas.size(); ++i)
            if (regs[i].guid == g && std::find(metas[i].recorders.begin(), metas[i].recorders.end(),
                                               doc) == metas[i].recorders.end())
                metas[i].recorders.push_back(doc);
    };
    // Documents form the outer loop, so recorders are appended in the order of the configuration's
    // documents.
    for (std::size_t d = 0; d < guids.documents.size() && d < config.documents.size(); ++d)
        for (const auto& g : guids.documents[d].registers) {
            add(guids.informationRegisters, config.informationRegisters, g,
                config.documents[d].name);
            add(guids.accumulationRegisters, config.accumulationRegisters, g,
                config.documents[d].name);
        }
}

}  // namespace enterprise::v8
