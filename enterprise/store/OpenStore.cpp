/*
 * Picks the store that reads an infobase, from what a folder holds or from the values of a
 * connection string. openStore tries a PostgreSQL address or connection file first, then 1C's own
 * file, then infobase.json, and throws if none is there. It hands the PostgreSQL case to
 * openServerStore, so both entry points share one set of rules for naming a database.
 * openServerStore returns nullptr when the values name no server infobase, but throws when they
 * name one that cannot be read here.
 */
#include "enterprise/store/OpenStore.h"

#include <filesystem>

#include "automation/AutomationError.h"
#include "automation/Names.h"
#include "enterprise/store/PgAddress.h"
#include "enterprise/store/json/JsonStore.h"
#include "enterprise/store/onecd/OneCdStore.h"
#ifdef TARNEL_WITH_POSTGRESQL
#include "enterprise/store/pg/PgStore.h"
#endif

namespace enterprise {

namespace {

// An infobase file takes precedence: a folder with both infobase.json and infobase.pg is not a
// server infobase. The path is built from char8_t because the folder name is UTF-8, which a narrow
// string would not mean on Windows.
bool onlyConnectionFile(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir(std::u8string(folder.begin(), folder.end()));
    return !isOneCdInfobase(folder) && !fs::is_regular_file(dir / "infobase.json", ec) &&
           hasPgConnectionFile(folder);
}

}  // namespace

std::unique_ptr<Store> openStore(const std::string& folder) {
    // An infobase on PostgreSQL named the way File= names it; the role's password, if it
    // needs one, comes the way libpq finds it (PGPASSWORD, ~/.pgpass).
    if (isPgUri(folder) || (!folder.empty() && onlyConnectionFile(folder)))
        return openServerStore([&](std::string_view key) -> std::optional<std::string> {
            // With DBMS absent, the choice inside falls to the address or the folder, and the
            // password it asks for comes out empty.
            if (key == "File")
                return folder;
            return std::nullopt;
        });
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir(std::u8string(folder.begin(), folder.end()));
    if (isOneCdInfobase(folder))
        return openOneCdStore(folder);
    // The result is false both for a missing file and for a folder that may not be searched; ec
    // tells them apart below, so no other call may overwrite it in between.
    if (fs::is_regular_file(dir / "infobase.json", ec)) {
        auto file = (dir / "infobase.json").u8string();
        return openJsonStore(std::string(file.begin(), file.end()));
    }
    // A folder the user may not look into is no missing infobase.
    if (ec == std::errc::permission_denied)
        throw automation::AutomationError::server("Нет доступа к каталогу информационной базы " +
                                                  folder);
    throw automation::AutomationError::server("Информационная база не обнаружена");
}

// The three ways exclude one another, and DBMS comes first: when it is present, File is not
// considered even if it holds an address.
std::unique_ptr<Store> openServerStore(const ConnectionValue& value) {
    auto dbms = value("DBMS");
    auto file = value("File");
    const bool byParameters = dbms.has_value();
    const bool byAddress = !byParameters && file && isPgUri(*file);
    const bool byFolder =
        !byParameters && !byAddress && file && !file->empty() && onlyConnectionFile(*file);
    if (!byParameters && !byAddress && !byFolder)
        return nullptr;
    // Checked ahead of the build switch, so an unsupported DBMS gets the same message with or
    // without libpq.
    if (byParameters && !automation::namesEqual(*dbms, "PostgreSQL"))
        throw automation::AutomationError::server("СУБД «" + *dbms +
                                                  "» не поддерживается: Tarnel читает "
                                                  "клиент-серверные базы только из PostgreSQL");
#ifdef TARNEL_WITH_POSTGRESQL
    PgTarget target =
        byParameters ? pgTargetFromParameters(value("DBSrvr").value_or(""),
                                              value("DB").value_or(""), value("DBUID").value_or(""))
        : byAddress  ? pgTargetFromUri(*file)
                     : pgTargetFromFolder(*file);
    // The key depends on how the database was named: DBPwd goes with the separate parameters, Pwd
    // with File.
    target.password = value(byParameters ? "DBPwd" : "Pwd").value_or("");
    return openPgStore(target);
#else
    throw automation::AutomationError::server(
        "Эта сборка Tarnel не читает информационные базы из PostgreSQL");
#endif
}

}  // namespace enterprise
