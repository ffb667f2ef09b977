// export of one catalog (its elements, or the rows of a tabular section) or of one other
// object (a document, a register, the constants, an enumeration).
#include <algorithm>

#include "catalog/ElementWalk.h"
#include "cli/Objects.h"
#include "cli/commands/Command.h"
#include "cli/commands/ExportTarget.h"
#include "cli/commands/Progress.h"

namespace cli::commands {

namespace {

// Whether the filters let the element through.
bool wanted(const Variant& selection, const Options& o) {
    // Each flag is read from the element only when a filter needs it, which spares a call per
    // element otherwise.
    if (o.noDeleted && selection.get("ПометкаУдаления").toBool())
        return false;
    if (o.itemsOnly || o.groupsOnly) {
        const bool group = selection.get("ЭтоГруппа").toBool();
        // With itemsOnly a group is dropped and an item passes; with groupsOnly it is the reverse.
        // If both were set, nothing would pass.
        if (group ? o.itemsOnly : o.groupsOnly)
            return false;
    }
    return true;
}

}  // namespace

// Chooses the fields, opens the target with their names as columns, then lets ElementWalk hand
// over the elements one at a time. Each element goes out by one of three ways: a ready line, one
// record, or one record per row of a section. An exception from the callback ends the export
// before commit().
int exportCatalog(const ConnectedApp& s, const Options& o, const std::string& catalogName,
                  const std::string& synonym, const std::optional<std::string>& path,
                  const std::string& stage, Output::Placement placement) {
    const auto rows = catalog::readCatalogStructure(s.app, s.catalogsMeta, catalogName);
    std::vector<catalog::ExportRow> chosen;
    std::vector<catalog::ExportRow> sectionChosen;
    std::vector<std::string> names;
    if (o.section) {
        sectionChosen = chooseSectionFields(rows, catalogName, o);
        // The names must stay in the order in which the records are put together below: code,
        // description, row number, then the section's fields. Error messages look a column up in
        // `names` by its index in the record.
        chosen = {{"Код", ""}, {"Наименование", ""}};
        names = {"Код", "Наименование", "НомерСтроки"};
        for (const auto& n : fieldNames(sectionChosen))
            names.push_back(n);
    } else {
        chosen = chooseFields(rows, o);
        names = fieldNames(chosen);
    }
    // `chosen` is moved from here on, so later code asks builder.rows() for the list. Without
    // --section the second builder has no rows and is not used.
    const catalog::ExportLineBuilder builder(s.app, std::move(chosen));
    const catalog::ExportLineBuilder sectionBuilder(s.app, std::move(sectionChosen));

    ExportTarget target(s.app, o, path, synonym.empty() ? catalogName : synonym, names, placement);

    // The window's own line, built straight into the output, when nothing needs the
    // fields apart.
    const bool guids =
        std::any_of(builder.rows().begin(), builder.rows().end(),
                    [](const catalog::ExportRow& r) { return r.typeName == "Ссылка"; });
    // Every condition here is something that has to see or change separate fields: another format
    // or encoding, raw values, guarded formulas, section rows, GUIDs, a text for nulls. A new
    // option that alters single values has to be added to this test, or plain UTF-8 text exports
    // will ignore it.
    const bool direct = exportFormat(o.format).plainLines && o.encoding == Encoding::Utf8 &&
                        !o.rawValues && !o.guardFormulas && !o.section && !guids && !o.nullText;
    std::string line;
    std::vector<catalog::ExportField> fields, head, tail;
    catalog::ElementWalk walk;
    Progress progress("выгружено", path && *path != "-", stage);
    catalog::WalkOptions options;
    options.externalStop = &interrupted;
    options.afterElement = [&] { progress.tick(walk.elementsDone()); };
    // The size of the selection is asked for only when progress is shown, since otherwise nobody
    // uses it.
    if (progress.enabled())
        options.selectionOpened = [&](const Variant& selection) {
            progress.setTotal(selectionSize(s.app, selection));
        };
    // Turns the target's errors into messages that name the element and, where known, the column.
    // The current element is not yet in elementsDone(), hence the + 1: after 16 finished elements
    // the message says "элемент 17". With --section the number is still the element's, not the
    // row's.
    auto write = [&](const Variant& selection) {
        try {
            target.write(fields);
        } catch (const EncodeError& e) {
            throw CommandError(describeElement(selection, walk.elementsDone() + 1) + ", поле " +
                               quoteName(names[e.field]) + ": " + codePointText(e.codePoint) +
                               " нет в windows-1251");
        } catch (const XlsxError& e) {
            throw CommandError(describeElement(selection, walk.elementsDone() + 1) + ": " +
                               e.what());
        } catch (const ValueError& e) {
            throw CommandError("Справочник." + catalogName + ", " +
                               describeElement(selection, walk.elementsDone() + 1) + ", поле " +
                               quoteName(names[e.field]) + ": " + e.text);
        }
    };
    const auto end = walk.exportElements(
        s.catalogs, catalogName,
        [&](const Variant& selection) {
            if (!wanted(selection, o))
                return;
            if (direct) {
                line.clear();
                builder.appendLine(line, selection, *o.separator);
                line += '\n';
                target.output().write(line);
                return;
            }
            if (!o.section) {
                builder.readFields(selection, fields);
                // Must come before write(): it replaces both the text and the value of the
                // reference.
                if (guids)
                    referencesAsGuids(fields, builder.rows());
                write(selection);
                return;
            }
            // One record per row of the section, headed by its element.
            const Variant section = selection.get(*o.section);
            const std::int32_t count = section.call("Количество").toInt32();
            // An element whose section is empty gives no record at all, not one with blank
            // columns.
            if (count <= 0)
                return;
            // Read once per element and copied into each of its records, so the code and
            // description are not fetched again for every row.
            builder.readFields(selection, head);
            for (std::int32_t i = 0; i < count; ++i) {
                const Variant row = section.call("Получить", i);
                sectionBuilder.readFields(row, tail);
                // With 2 head fields and 3 section fields the record has 6: the head at 0 and 1,
                // the row number at 2, the tail at 3 to 5. `fields` is reused from row to row, and
                // the copies below overwrite the previous row's contents.
                fields.resize(head.size() + 1 + tail.size());
                std::copy(head.begin(), head.end(), fields.begin());
                catalog::ExportField& number = fields[head.size()];
                number.value = row.get("НомерСтроки");
                number.text = number.value.toText();
                number.present = true;
                std::copy(tail.begin(), tail.end(),
                          fields.begin() + std::ptrdiff_t(head.size()) + 1);
                write(selection);
            }
        },
        options);
    // A stopped walk must not commit: the target is aborted and the caller gets the interrupted
    // code, which makes --all stop as well.
    if (end == catalog::WalkEnd::Stopped) {
        target.abort();
        return kExitInterrupted;
    }
    return target.commit() ? 0 : kExitInterrupted;
}

// A document, a register (its records or a virtual table), the constants or an enumeration,
// through the same lines, records and workbooks as a catalog's export.
int exportObject(const ConnectedApp& s, const Options& o, const ObjectName& name,
                 const std::optional<std::string>& path, const std::string& stage,
                 Output::Placement placement) {
    // The rows are opened first because their fields() are what the choice of columns is made
    // from. The column names are then taken from the builder's own list, so that both keep one
    // order.
    const auto rows = openObjectRows(s.app, name, o);
    const catalog::ExportLineBuilder builder(s.app, chooseObjectFields(rows->fields(), name, o));
    const std::vector<std::string> names = fieldNames(builder.rows());
    ExportTarget target(s.app, o, path, fullObjectName(name), names, placement);
    const bool guids =
        std::any_of(builder.rows().begin(), builder.rows().end(),
                    [](const catalog::ExportRow& r) { return r.typeName == "Ссылка"; });
    Progress progress("выгружено", path && *path != "-", stage);
    std::vector<catalog::ExportField> fields;
    std::uint64_t done = 0;
    while (rows->next()) {
        // Checked after next() has found a row but before that row is written. A stop that comes
        // during the last row is therefore not seen here, as the loop ends first.
        if (interrupted.load()) {
            target.abort();
            return kExitInterrupted;
        }
        // A selection's total counts every document; --no-deleted writes fewer.
        if (done == 0 && progress.enabled() && !o.noDeleted)
            progress.setTotal(selectionSize(s.app, rows->row()));
        builder.readFields(rows->row(), fields);
        if (guids)
            referencesAsGuids(fields, builder.rows());
        // A movement's kind is a system value, no reference: its word, "Приход" or "Расход".
        for (auto& f : fields)
            if (f.present && f.value.isObject() && builder.rows()[f.row].name == "ВидДвижения")
                f.value = Variant(f.text);
        try {
            target.write(fields);
        } catch (const EncodeError& e) {
            // Rows here are identified by number alone. `done` grows only after a successful
            // write, so a failure on the first row, with done at 0, is reported as "строка 1".
            throw CommandError("строка " + std::to_string(done + 1) + ", поле " +
                               quoteName(names[e.field]) + ": " + codePointText(e.codePoint) +
                               " нет в windows-1251");
        } catch (const XlsxError& e) {
            throw CommandError("строка " + std::to_string(done + 1) + ": " + e.what());
        } catch (const ValueError& e) {
            throw CommandError(fullObjectName(name) + ", строка " + std::to_string(done + 1) +
                               ", поле " + quoteName(names[e.field]) + ": " + e.text);
        }
        progress.tick(++done);
    }
    target.commit();
    return 0;
}

}  // namespace cli::commands
