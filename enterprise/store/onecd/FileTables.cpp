#include "enterprise/store/onecd/FileTables.h"

#include <algorithm>

#include "automation/AutomationError.h"
#include "enterprise/store/v8/FileSet.h"

namespace enterprise::onecd {

// ---- FileTable ----

FileTable::FileTable(Database& db, const TableDesc& desc, bool resolveDynamicUpdate)
    : db_(&db), desc_(&desc), table_(std::make_unique<Table>(db.file(), desc)) {
    nameField_ = desc.find("FILENAME");
    dataField_ = desc.find("BINARYDATA");
    partField_ = desc.find("PARTNO");
    if (nameField_ < 0 || dataField_ < 0 ||
        desc.fields[static_cast<std::size_t>(nameField_)].type != FieldType::NVC ||
        desc.fields[static_cast<std::size_t>(dataField_)].type != FieldType::I)
        db.file().failPage(desc.dataPage, 0,
                           "в таблице " + desc.name + " нет полей FILENAME и BINARYDATA");
    if (partField_ >= 0 && desc.fields[static_cast<std::size_t>(partField_)].type != FieldType::N)
        partField_ = -1;
    std::vector<std::uint8_t> buf;
    std::map<std::string, std::vector<Part>> all;
    for (std::uint64_t i = 1; i < table_->slots(); ++i) {
        if (!table_->read(i, buf))
            continue;
        Record r = table_->record(buf, i);
        Part part;
        part.record = i;
        if (partField_ >= 0 && !r.isNull(partField_))
            part.partNo = r.number(partField_).toInt64().value_or(0);
        all[lowerAscii(r.string(nameField_))].push_back(part);
    }
    for (auto& [name, parts] : all)
        std::stable_sort(parts.begin(), parts.end(),
                         [](const Part& a, const Part& b) { return a.partNo < b.partNo; });
    if (!resolveDynamicUpdate) {
        files_ = std::move(all);
        return;
    }
    files_ = all;  // so that unpacked() can read DynamicallyUpdated
    std::vector<std::string> updates;
    if (auto t = brace("dynamicallyupdated"))
        updates = dynamicUpdates(*t);
    std::vector<std::string> stored;
    for (const auto& [name, parts] : all)
        stored.push_back(name);
    files_.clear();
    for (const auto& [name, from] : effectiveFiles(stored, updates))
        files_[name] = all[from];
}

bool FileTable::has(const std::string& name) const {
    return files_.count(lowerAscii(name)) != 0;
}

std::optional<std::string> FileTable::raw(const std::string& name) const {
    auto it = files_.find(lowerAscii(name));
    if (it == files_.end())
        return std::nullopt;
    std::string out;
    std::vector<std::uint8_t> buf;
    for (const auto& part : it->second) {
        if (!table_->read(part.record, buf))
            continue;
        Record r = table_->record(buf, part.record);
        std::string bytes = table_->blobBytes(r, dataField_);
        if (out.size() + bytes.size() > kMaxFileSize)
            fail(db_->path(), "файл " + name + " таблицы " + desc_->name + " больше 64 МБ");
        out += bytes;
    }
    return out;
}

std::optional<std::string> FileTable::unpacked(const std::string& name) const {
    auto bytes = raw(name);
    if (!bytes)
        return bytes;
    return unpackFile(std::move(*bytes));
}

std::optional<BraceNode> FileTable::brace(const std::string& name) const {
    auto text = unpacked(name);
    if (!text)
        return std::nullopt;
    try {
        return parseBrace(*text);
    } catch (const BraceError& e) {
        fail(db_->path(), "файл " + name + " таблицы " + desc_->name +
                              " не разбирается: " + e.what() + " (смещение " +
                              std::to_string(e.offset) + " в распакованном файле)");
    }
}

Metadata readMetadata(Database& db) {
    const TableDesc* config = db.find("CONFIG");
    if (!config)
        fail(db.path(), "нет таблицы CONFIG");
    FileTable files(db, *config, true);
    if (!files.has("root")) {
        // The configurator keeps edits not yet applied to the database in CONFIGSAVE.
        bool unapplied = false;
        if (const TableDesc* saved = db.find("CONFIGSAVE")) {
            try {
                unapplied = FileTable(db, *saved, false).has("root");
            } catch (const automation::AutomationError&) {
                // a damaged CONFIGSAVE only loses the hint
            }
        }
        fail(db.path(), emptyConfigurationText(unapplied));
    }
    std::function<std::optional<std::string>(const std::string&)> get =
        [&](const std::string& name) { return files.unpacked(name); };
    Metadata m = buildMetadata(get, db.path() + ": CONFIG");
    m.configuration.users = readUsers(db);
    return m;
}

DbNames readDbNames(Database& db) {
    const TableDesc* params = db.find("PARAMS");
    if (!params)
        fail(db.path(), "нет таблицы PARAMS");
    FileTable files(db, *params, false);
    auto t = files.brace("DBNames");
    if (!t)
        fail(db.path(), "в таблице PARAMS нет файла DBNames");
    return parseDbNames(*t, db.path() + ": PARAMS file DBNames");
}

std::vector<UserRecord> readUsers(Database& db) {
    std::vector<UserRecord> users;
    const TableDesc* desc = db.find("V8USERS");
    if (!desc)
        return users;
    Table t(db.file(), *desc);
    int name = desc->find("NAME"), descr = desc->find("DESCR"), data = desc->find("DATA");
    if (name < 0 || data < 0)
        return users;
    std::vector<std::uint8_t> buf;
    for (std::uint64_t i = 1; i < t.slots(); ++i) {
        if (!t.read(i, buf))
            continue;
        Record r = t.record(buf, i);
        std::string userName = r.string(name);
        if (userName.empty())
            continue;  // the service record
        auto u =
            readUser(std::move(userName), descr >= 0 ? r.string(descr) : std::string(),
                     t.blobBytes(r, data), [&](const std::string& what) { r.fail(data, what); });
        if (u)
            users.push_back(std::move(*u));
    }
    return users;
}

}  // namespace enterprise::onecd
