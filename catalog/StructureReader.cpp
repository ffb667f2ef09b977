#include "catalog/StructureReader.h"

#include <string>

namespace catalog {

using automation::Variant;

std::int32_t classifyCatalogAttribute(std::string_view fullName) {
    if (fullName.find("Справочник.") != std::string_view::npos)
        return dkCatalogRef;
    if (fullName.find("Перечисление.") != std::string_view::npos)
        return dkEnumRef;
    return dkPlain;
}

// An enumeration is not told apart here: "Перечисление.Цвета" gives dkEnumRef for a catalog
// attribute but dkPlain for a tabular one.
std::int32_t classifyTabularAttribute(std::string_view fullName) {
    if (fullName.find("Справочник.") != std::string_view::npos)
        return dkCatalogRef;
    return dkPlain;
}

namespace {

class Reader {
public:
    Reader(const Variant& app, const StructureCallbacks& cb) : app_(app), cb_(cb) {}

    int add(const DetailRow& row) {
        const int index = count_++;
        if (cb_.onRow)
            cb_.onRow(row, index);
        return index;
    }

    int addFixed(const char* name, std::int32_t kind, bool checked) {
        DetailRow row;
        row.data.Name = name;
        row.data.Kind = kind;
        row.checked = checked;
        return add(row);
    }

    // Reads the attributes of a collection holder ("Реквизиты"), adding one row each.
    void readAttributes(const Variant& holder, int parent) {
        const Variant attributes = holder.get("Реквизиты");
        const std::int32_t n = attributes.call("Количество").toInt32();
        for (std::int32_t i = 0; i < n; ++i) {
            const Variant attribute = attributes.call("Получить", i);
            DetailRow row;
            row.data.Name = attribute.get("Имя").toText();
            const Variant typeDescription = attribute.get("Тип");
            const Variant firstType = typeDescription.call("Типы").call("Получить", 0);
            std::string fullName;
            const Variant found = app_.get("Метаданные").call("НайтиПоТипу", firstType);
            if (!found.isEmpty())
                fullName = found.call("ПолноеИмя").toText();
            row.data.TypeName =
                !fullName.empty() ? fullName : app_.call("String", typeDescription).toText();
            if (parent < 0) {
                row.data.Kind = classifyCatalogAttribute(fullName);
            } else {
                row.data.Kind = classifyTabularAttribute(fullName);
                row.level = 1;
                row.parent = parent;
            }
            add(row);
        }
    }

private:
    // Held by reference, so a Reader must not outlive the arguments it was built from.
    const Variant& app_;
    const StructureCallbacks& cb_;
    int count_ = 0;
};

}  // namespace

bool readCatalogStructure(const Variant& app, const Variant& catalogsMeta,
                          std::string_view catalogName, const StructureCallbacks& callbacks) {
    if (app.isEmpty())
        return false;
    Reader reader(app, callbacks);
    const Variant meta = catalogsMeta.get(catalogName);
    reader.addFixed("Код", dkPlain, true);
    reader.addFixed("Наименование", dkPlain, true);
    if (meta.get("Иерархический").toBool())
        reader.addFixed("Родитель", dkPlain, true);
    if (meta.get("Владельцы").call("Количество").toInt32() > 0)
        reader.addFixed("Владелец", dkOwner, false);
    if (callbacks.onCatalogNameStep)
        callbacks.onCatalogNameStep();

    reader.readAttributes(meta, -1);

    const Variant sections = meta.get("ТабличныеЧасти");
    const std::int32_t m = sections.call("Количество").toInt32();
    for (std::int32_t j = 0; j < m; ++j) {
        const Variant section = sections.call("Получить", j);
        DetailRow row;
        row.data.Name = section.get("Имя").toText();
        row.data.TypeName = "Табличная Часть";
        row.data.Kind = dkTabularSection;
        const int index = reader.add(row);
        reader.readAttributes(section, index);
    }
    return true;
}

std::vector<DetailRow> readCatalogStructure(const Variant& app, const Variant& catalogsMeta,
                                            std::string_view catalogName) {
    std::vector<DetailRow> rows;
    StructureCallbacks cb;
    // The index can be dropped because it equals the row's position in the vector.
    cb.onRow = [&rows](const DetailRow& row, int) { rows.push_back(row); };
    readCatalogStructure(app, catalogsMeta, catalogName, cb);
    return rows;
}

}  // namespace catalog
