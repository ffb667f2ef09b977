#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "automation/Variant.h"

namespace cli {

// The dump cannot be made (a target that is no regular file, an unknown object name, a
// write that failed, an object that could not be read without --keep-going).
class DumpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DumpRequest {
    std::string path;                         // the SQLite file to write
    std::vector<std::string> protectedFiles;  // the infobase's own files
    // Full names ("Справочник.Номенклатура") or plain names of the objects to dump;
    // unset: every one.
    std::optional<std::vector<std::string>> objects;
    bool noDeleted = false;  // leave out elements and documents marked for deletion
    bool keepGoing = false;  // an object that fails is left out, the others are written
};

enum class DumpEnd {
    Done,
    Incomplete,   // with keepGoing: written, but some objects are missing (reported)
    Interrupted,  // the stop flag: nothing written, an existing file untouched
};

// Whether this build can write SQLite at all.
bool sqliteAvailable();

// Writes the whole infobase behind `app` (a connected V82.Application, built-in or COM)
// into one SQLite file, reading it only through the object model. The file is built
// beside the target and renamed over it only when complete. `report` receives the lines
// for standard error (an object left out); progress goes to standard error on a terminal.
DumpEnd dumpToSqlite(const automation::Variant& app, const DumpRequest& request,
                     const std::atomic<bool>& stop,
                     const std::function<void(const std::string&)>& report);

}  // namespace cli
