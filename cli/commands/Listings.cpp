// The listings: catalogs, objects (with their sizes where the server tells them) and users.
#include "cli/Listing.h"
#include "cli/Objects.h"
#include "cli/commands/Command.h"
#include "enterprise/store/OpenStore.h"

namespace cli::commands {

int commandCatalogs(const ConnectedApp& s, const Options& o) {
    Output out;
    ListingWriter list(out, o.format, o.header, {{"Имя", "name"}, {"Синоним", "synonym"}});
    try {
        catalog::listCatalogs(s.catalogsMeta, [&](const catalog::CatalogEntry& e) {
            list.row({e.name, e.synonym});
        });
    } catch (const automation::AutomationError&) {
        out.commit();
        throw;
    }
    out.commit();
    return 0;
}

int commandObjects(const ConnectedApp& s, const Options& o) {
    Output out;
    using Type = ListingWriter::Type;
    ListingWriter list(out, o.format, o.header,
                       {{"Вид", "class"},
                        {"Имя", "name"},
                        {"Синоним", "synonym"},
                        {"Строк", "rows", Type::Integer},
                        {"Байт", "bytes", Type::Integer}});
    // Where the server cannot tell (a real 1C, a medium without sizes) the figures are "—",
    // null in JSON Lines.
    const std::string unknown = o.format == Format::Jsonl ? "" : "—";
    UsageReader usage(s.app);
    for (const ObjectEntry& e : listObjects(s.app)) {
        const auto figures = usage.read(e.fullName);
        // A medium without tables (infobase.json) counts rows but has no bytes to give.
        list.row({e.className, e.name.name, e.synonym, figures ? figures->rows : unknown,
                  figures && !figures->bytes.empty() ? figures->bytes : unknown});
    }
    out.commit();
    return 0;
}

// The users of the infobase, read from its folder without logging in: the names the
// login asks for. Their password digests are never read out.
int commandUsers(const Options& o) {
    const auto store = enterprise::openStore(o.infobase);
    Output out;
    ListingWriter list(out, o.format, o.header, {{"Имя", "name"}, {"ПолноеИмя", "fullName"}});
    for (const auto& u : store->configuration().users)
        list.row({u.name, u.fullName});
    out.commit();
    return 0;
}

}  // namespace cli::commands
