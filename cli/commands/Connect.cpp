// Logging in: the password from standard input or a file, the connection string, the
// managers every command starts from; and finding the catalog a command names.
#include <algorithm>

#include "automation/CreateObject.h"
#include "automation/Names.h"
#include "catalog/ConnectionString.h"
#include "cli/Formats.h"
#include "cli/Platform.h"
#include "cli/commands/Command.h"
#include "enterprise/Application.h"

namespace cli::commands {

// A line is all a password takes; a longer input is not a password file.
constexpr std::size_t kPasswordLimit = 4096;

// Returns an empty password when neither option is set; standard input wins when both are. Only a
// complete line comes back to the caller: any other outcome of the read leaves by Interrupted or a
// CommandError. `source` is kept in the genitive because it follows "из" in the messages below.
std::string readPassword(const Options& o) {
    if (!o.passwordStdin && !o.passwordFile)
        return {};
    std::string line;
    platform::LineRead got;
    std::string source;
    if (o.passwordStdin) {
        source = "стандартного ввода";
        // When this returns false, the line is read from descriptor 0 under the same limit, so
        // `got` holds the outcome of whichever read ran last.
        if (!platform::readLineWithoutEcho("Пароль: ", kPasswordLimit, got, line))
            got = platform::readLine(0, kPasswordLimit, line);
    } else {
        source = "файла " + *o.passwordFile;
        const int fd = platform::openForReading(*o.passwordFile);
        if (fd < 0)
            throw CommandError("не удалось прочитать пароль из " + source + ": " +
                               platform::lastError());
        got = platform::readLine(fd, kPasswordLimit, line);
        // Closing may change errno, and the default branch below still has to report the reason
        // the read failed.
        const int saved = errno;
        platform::closeQuietly(fd);
        errno = saved;
    }
    if (got == platform::LineRead::Line)
        return line;
    // A read that ended badly may have left part of a password in `line`; it is overwritten before
    // an exception leaves the function.
    std::fill(line.begin(), line.end(), '\0');
    switch (got) {
        case platform::LineRead::Interrupted:
            throw Interrupted{};
        case platform::LineRead::Empty:
            throw CommandError("не удалось прочитать пароль из " + source +
                               ": там ничего нет (ввод пуст или закрыт)");
        case platform::LineRead::TooLong:
            throw CommandError("не удалось прочитать пароль из " + source +
                               ": первая строка длиннее " + std::to_string(kPasswordLimit) +
                               " байт");
        default:
            throw CommandError("не удалось прочитать пароль из " + source + ": " +
                               platform::lastError());
    }
}

// The application class is registered before an object is created from o.server, and the managers
// are fetched only after Connect has succeeded. A failure at any step propagates, so a returned
// ConnectedApp has all three members set.
ConnectedApp connect(const Options& o) {
    std::string password = readPassword(o);
    enterprise::registerV82Application();
    ConnectedApp s;
    s.app = automation::createObject(o.server);
    std::string connection = catalog::buildConnectionString(o.infobase, o.user, password);
    std::fill(password.begin(), password.end(), '\0');
    try {
        s.app.callVoid("Connect", Variant(connection));
    } catch (...) {
        // The connection string was built with the password in it, so it is overwritten on the
        // failing path as well as after a successful Connect; the exception goes on unchanged.
        std::fill(connection.begin(), connection.end(), '\0');
        throw;
    }
    std::fill(connection.begin(), connection.end(), '\0');
    s.catalogs = s.app.get("Справочники");
    s.catalogsMeta = s.app.get("Метаданные").get("Справочники");
    return s;
}

std::vector<catalog::CatalogEntry> catalogList(const ConnectedApp& s) {
    std::vector<catalog::CatalogEntry> list;
    catalog::listCatalogs(s.catalogsMeta,
                          [&](const catalog::CatalogEntry& e) { list.push_back(e); });
    return list;
}

// The entry returned has the configuration's own spelling, which may differ from `name` as far as
// namesEqual allows; callers go on with e.name. `names` is filled while searching, so it is
// complete by the time nothing has matched.
catalog::CatalogEntry findCatalog(const ConnectedApp& s, const std::string& name) {
    const auto list = catalogList(s);
    std::vector<std::string> names;
    for (const auto& e : list) {
        if (automation::namesEqual(e.name, name))
            return e;
        names.push_back(e.name);
    }
    std::string message = "справочник " + quoteName(name) + " не найден";
    // Two near names A and B give "; ближайшие: A, B"; with none the message ends at "не найден".
    const auto near = closestNames(name, names);
    for (std::size_t i = 0; i < near.size(); ++i)
        message += (i ? ", " : "; ближайшие: ") + near[i];
    throw CommandError(message);
}

}  // namespace cli::commands
