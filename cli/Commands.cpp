#include "cli/Commands.h"

#include <new>

#include "automation/AutomationError.h"
#include "cli/Messages.h"
#include "cli/Objects.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/Platform.h"
#include "cli/commands/Command.h"
#include "enterprise/store/Cancel.h"

namespace cli {

// The tree and export walks get its address as their external stop, and run hands it to the
// loading code too. It is atomic because it can change while those loops are reading it.
std::atomic<bool> interrupted{false};

int run(const std::vector<std::string>& args) {
    enterprise::loadCancelFlag.store(&interrupted);
    Options o;
    try {
        o = parseOptions(args);
    } catch (const UsageError& e) {
        report(std::string("tarnel-cli: ") + e.what() + "\n" + kUsage);
        return commands::kExitUsage;
    }
    int code = commands::kExitError;
    std::string message;  // not shown when the command was interrupted
    try {
        if (o.help || o.version) {
            Output out;
            out.write(o.help ? helpText() : std::string(kVersion));
            out.commit();
            return 0;
        }
        platform::setStandardOutputCodePage(o.encoding == Encoding::Windows1251 ? 1251 : 65001);
        if (o.command == "users")
            return commands::commandUsers(o);
        const commands::ConnectedApp s = commands::connect(o);
        if ((o.command == "structure" || o.command == "tree" || o.command == "export") && !o.all &&
            o.object.kind != ObjectKind::Catalog)
            o.object = findObject(s.app, o.object);
        else if ((o.command == "structure" || o.command == "tree") && !o.catalog.empty())
            commands::findCatalog(s, o.catalog);
        if (o.command == "catalogs")
            code = commands::commandCatalogs(s, o);
        else if (o.command == "objects")
            code = commands::commandObjects(s, o);
        else if (o.command == "structure")
            code = commands::commandStructure(s, o);
        else if (o.command == "tree")
            code = commands::commandTree(s, o);
        else if (o.command == "dump")
            code = commands::commandDump(s, o);
        else
            code = commands::commandExport(s, o);
    } catch (const commands::Interrupted&) {
        code = commands::kExitInterrupted;
    } catch (const enterprise::LoadCancelled&) {
        code = commands::kExitInterrupted;
    } catch (const automation::AutomationError& e) {
        // The server's text, as the window's error report shows it, under the program's
        // name and the infobase's.
        message = "tarnel-cli: информационная база " + infobaseLabel(o.infobase) + ": " + e.text();
    } catch (const UsageError& e) {
        message = std::string("tarnel-cli: ") + e.what() + "\n" + kUsage;
        code = commands::kExitUsage;
    } catch (const OutputError& e) {
        message = std::string("tarnel-cli: ") + e.what();
    } catch (const commands::CommandError& e) {
        message = std::string("tarnel-cli: ") + e.what();
    } catch (const std::bad_alloc&) {
        message = "tarnel-cli: недостаточно памяти";
    } catch (const std::exception& e) {
        message = std::string("tarnel-cli: ") + e.what();
    }
    // A command that finished before it saw the signal (its file already in place) says so
    // with 0; one that failed or stopped meanwhile was interrupted.
    if (code == commands::kExitInterrupted || (interrupted.load() && code != 0)) {
        report("tarnel-cli: прервано");
        return commands::kExitInterrupted;
    }
    if (!message.empty())
        report(message);
    return code;
}

}  // namespace cli
