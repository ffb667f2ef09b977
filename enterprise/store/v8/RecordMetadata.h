#pragma once

// Documents, registers and constants in the configuration files (CONFIG): what they hold
// and the GUIDs that DBNames names their tables and fields by.

#include <string>
#include <vector>

#include "enterprise/store/Configuration.h"
#include "enterprise/store/v8/Brace.h"

namespace enterprise::v8 {

// GUIDs of one tabular section and its attributes, in metadata order.
struct SectionGuids {
    std::string guid;
    std::vector<std::string> attributes;
};

struct DocumentGuids {
    std::vector<std::string> attributes;
    std::vector<SectionGuids> sections;
    std::vector<std::string> registers;  // object GUIDs of the registers it records in
};

struct RegisterGuids {
    std::string guid;  // the register's own GUID (its CONFIG file name)
    std::vector<std::string> dimensions, resources, attributes;
};

struct ConstantGuids {
    std::string guid;
};

// Parallel to Configuration::documents, informationRegisters, accumulationRegisters and
// constants.
struct RecordGuids {
    std::vector<DocumentGuids> documents;
    std::vector<RegisterGuids> informationRegisters, accumulationRegisters;
    std::vector<ConstantGuids> constants;
};

// What the metadata reader lends these readers: the object files, and its reading of the
// parts every class shares (attributes with their types, tabular sections).
class ObjectFiles {
public:
    virtual ~ObjectFiles() = default;
    [[noreturn]] virtual void bad(const std::string& what) const = 0;
    // An attribute item {{v, {v, {v, NB, {"Pattern"...}}}}}; `guid` receives its own GUID.
    virtual AttributeMeta attribute(const BraceNode* item, std::string& guid) = 0;
    virtual TabularSectionMeta tabularSection(const BraceNode* item, SectionGuids& guids) = 0;
    virtual TypeDescription pattern(const BraceNode* pattern) = 0;
};

// Class lists of the main objects' partition.
inline constexpr const char* kConstantsClass = "0195e80c-b157-11d4-9435-004095e12fc7";
inline constexpr const char* kInformationRegistersClass = "13134201-f60b-11d5-a3c7-0050bae0a776";
inline constexpr const char* kAccumulationRegistersClass = "b64d9a40-1642-11d6-a3c7-0050bae0a776";

// A document file (its name and reference type already read): comment, number, attributes,
// tabular sections and the registers it records in.
void readDocumentDetails(ObjectFiles& files, const BraceNode& file, DocumentMeta& doc,
                         DocumentGuids& guids);

ConstantMeta readConstant(ObjectFiles& files, const BraceNode& file, ConstantGuids& guids);

InformationRegisterMeta readInformationRegister(ObjectFiles& files, const BraceNode& file,
                                                RegisterGuids& guids);
AccumulationRegisterMeta readAccumulationRegister(ObjectFiles& files, const BraceNode& file,
                                                  RegisterGuids& guids);

// Fills the registers' recorders from the documents' lists, in the documents' order.
void assignRecorders(Configuration& config, const RecordGuids& guids);

}  // namespace enterprise::v8
