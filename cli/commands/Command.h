#pragma once
// What tarnel-cli's commands share: one file per job in this folder (connecting, the
// listings, structure, tree, export, --all, dump); run() in cli/Commands.cpp picks one.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "automation/AutomationError.h"
#include "automation/Variant.h"
#include "catalog/CatalogList.h"
#include "catalog/ExportLine.h"
#include "catalog/StructureReader.h"
#include "cli/Commands.h"
#include "cli/ObjectNames.h"
#include "cli/Options.h"
#include "cli/Output.h"

namespace cli::commands {

using automation::Variant;

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// An error of the command itself (not the server's), reported with the program's name.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The connected V82.Application and the managers every command starts from.
struct ConnectedApp {
    Variant app;
    Variant catalogs;      // "Справочники": the catalogs manager
    Variant catalogsMeta;  // "Метаданные"."Справочники"
};

// A stop signal arrived while the command waited (for a password, say).
struct Interrupted {};

// Connect.cpp: logs in with the password --password-stdin or --password-file gives.
ConnectedApp connect(const Options& o);
// The catalogs of the configuration, in its order.
std::vector<catalog::CatalogEntry> catalogList(const ConnectedApp& s);
// The catalog named on the command line, or an error naming it and the closest names.
catalog::CatalogEntry findCatalog(const ConnectedApp& s, const std::string& name);

// The commands, each returning its exit code.
int commandCatalogs(const ConnectedApp& s, const Options& o);  // Listings.cpp
int commandObjects(const ConnectedApp& s, const Options& o);   // Listings.cpp
int commandUsers(const Options& o);                            // Listings.cpp
int commandStructure(const ConnectedApp& s, const Options& o);
int commandTree(const ConnectedApp& s, const Options& o);
int commandExport(const ConnectedApp& s, const Options& o);  // ExportAll.cpp
int commandDump(const ConnectedApp& s, const Options& o);

// ExportFields.cpp: the names in messages and the fields an export writes.
std::string quoteName(std::string_view s);
std::string codePointText(char32_t cp);
// "элемент 17 (код "00012", наименование "Болты")", as far as it can be read.
std::string describeElement(const Variant& selection, std::uint64_t number);
std::vector<catalog::ExportRow> chooseFields(const std::vector<catalog::DetailRow>& rows,
                                             const Options& o);
// The fields of a tabular section, chosen by --fields among them (default: all).
std::vector<catalog::ExportRow> chooseSectionFields(const std::vector<catalog::DetailRow>& rows,
                                                    const std::string& catalogName,
                                                    const Options& o);
std::vector<std::string> fieldNames(const std::vector<catalog::ExportRow>& rows);
// The fields of a non-catalog object's export: the default ones or those --fields names.
std::vector<catalog::ExportRow> chooseObjectFields(const std::vector<catalog::DetailRow>& fields,
                                                   const ObjectName& name, const Options& o);
// The standard "Ссылка" field is written as the reference's GUID.
void referencesAsGuids(std::vector<catalog::ExportField>& fields,
                       const std::vector<catalog::ExportRow>& rows);

// Export.cpp: one catalog, or one other object, into `path` (standard output when none);
// `stage` heads the progress line under --all.
int exportCatalog(const ConnectedApp& s, const Options& o, const std::string& catalogName,
                  const std::string& synonym, const std::optional<std::string>& path,
                  const std::string& stage = {},
                  Output::Placement placement = Output::Placement::AsNamed);
int exportObject(const ConnectedApp& s, const Options& o, const ObjectName& name,
                 const std::optional<std::string>& path, const std::string& stage = {},
                 Output::Placement placement = Output::Placement::AsNamed);

}  // namespace cli::commands
