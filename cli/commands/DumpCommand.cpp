// dump: the whole infobase into one SQLite file (cli/Dump.cpp does the work).
#include "cli/Dump.h"
#include "cli/Messages.h"
#include "cli/commands/Command.h"

namespace cli::commands {

// The whole infobase into one SQLite file (cli/Dump.cpp).
int commandDump(const ConnectedApp& s, const Options& o) {
    DumpRequest r;
    r.path = *o.sqlite;
    r.protectedFiles = {o.infobase + "/1Cv8.1CD", o.infobase + "/infobase.json"};
    r.objects = o.objects;
    r.noDeleted = o.noDeleted;
    r.keepGoing = o.keepGoing;
    try {
        switch (
            dumpToSqlite(s.app, r, interrupted, [](const std::string& line) { report(line); })) {
            case DumpEnd::Done:
                return 0;
            case DumpEnd::Incomplete:
                return kExitError;
            case DumpEnd::Interrupted:
                return kExitInterrupted;
        }
    } catch (const DumpError& e) {
        throw CommandError(e.what());
    }
    return kExitError;
}

}  // namespace cli::commands
