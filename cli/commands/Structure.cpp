// structure: the fields an export can write, in reading order.
#include "cli/Listing.h"
#include "cli/Objects.h"
#include "cli/commands/Command.h"

namespace cli::commands {

// Sends rows from either reader through one callback into one listing, so catalogs and other
// objects share the same columns, and commits the output both on success and after an automation
// failure.
int commandStructure(const ConnectedApp& s, const Options& o) {
    Output out;
    using Type = ListingWriter::Type;
    ListingWriter list(out, o.format, o.header,
                       {{"Уровень", "depth", Type::Integer},
                        {"Вид", "kind", Type::Integer},
                        {"Имя", "name"},
                        {"Тип", "type"},
                        {"Отмечено", "ticked", Type::Boolean}});
    catalog::StructureCallbacks cb;
    cb.onRow = [&](const catalog::DetailRow& r, int) {
        // The cells follow the column order above, numbers as text; a ticked row gives "1" in the
        // Boolean column.
        list.row({std::to_string(r.level), std::to_string(r.data.Kind), r.data.Name,
                  r.data.TypeName, r.checked ? "1" : "0"});
    };
    try {
        if (o.object.kind != ObjectKind::Catalog) {
            for (const catalog::DetailRow& r : readObjectStructure(s.app, o.object))
                cb.onRow(r, 0);
        } else {
            catalog::readCatalogStructure(s.app, s.catalogsMeta, o.catalog, cb);
        }
    } catch (const automation::AutomationError&) {
        out.commit();  // the rows read before the failure stay, as in the window
        // Rethrown after the commit, so a partial listing does not end in the 0 of a complete one.
        throw;
    }
    out.commit();
    return 0;
}

}  // namespace cli::commands
