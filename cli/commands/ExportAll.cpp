// export --all: every object into its own file of a folder, one connection; the files'
// names made safe and unique. And the export command's choice between one and all.
#include <filesystem>
#include <set>

#include "automation/AutomationError.h"
#include "automation/Names.h"
#include "automation/Text.h"
#include "cli/Formats.h"
#include "cli/Messages.h"
#include "cli/Objects.h"
#include "cli/commands/Command.h"
#include "cli/formats/ExportFormat.h"

namespace cli::commands {

namespace {

// Why no 1C object could have this name (a control character, bytes that are not UTF-8),
// or "" for a name that can be written as a file name.
std::string impossibleName(std::string_view name) {
    if (!isUtf8(name))
        return "в имени байты не в UTF-8";
    for (std::size_t i = 0; i < name.size();) {
        std::size_t at = i;
        const char32_t c = automation::decodeUtf8(name, i);
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            return "в имени управляющий символ " + codePointText(c).substr(0, 6) + " (позиция " +
                   std::to_string(at + 1) + ")";
    }
    return {};
}

// The file of each catalog in --all: its safe name and the extension, made unique with a
// suffix ("_2", "_3" …) where two catalogs would share a file, letter case ignored, so
// that the folder means the same on a file system that folds case. Names that need no
// change are given first, so that they keep theirs.
class FileNames {
public:
    explicit FileNames(std::string extension) : extension_(std::move(extension)) {}

    // The names of `catalogs` (an empty one for a name refused by impossibleName).
    std::vector<std::string> assign(const std::vector<catalog::CatalogEntry>& catalogs) {
        std::vector<std::string> files(catalogs.size());
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t i = 0; i < catalogs.size(); ++i) {
                const std::string& name = catalogs[i].name;
                if (!impossibleName(name).empty())
                    continue;
                const std::string base = safeFileName(name);
                if ((base == name) == (pass == 0))
                    files[i] = take(base);
            }
        return files;
    }
    // `base` with the extension, or with the first suffix no file of this run has.
    std::string take(const std::string& base) {
        std::string file = base + extension_;
        for (int n = 2; !used_.insert(automation::foldName(file)).second; ++n)
            file = base + "_" + std::to_string(n) + extension_;
        return file;
    }

private:
    std::string extension_;
    std::set<std::string> used_;
};

}  // namespace

int commandExport(const ConnectedApp& s, const Options& o) {
    if (!o.all) {
        if (o.object.kind != ObjectKind::Catalog)
            return exportObject(s, o, o.object, o.output);
        const catalog::CatalogEntry e = findCatalog(s, o.catalog);
        return exportCatalog(s, o, e.name, e.synonym, o.output);
    }
    const std::string extension = exportFormat(o.format).extension;
    std::error_code ec;
    // Names are UTF-8 (as the output's own paths); a path made of a plain string would
    // read them in the ANSI code page on Windows.
    const std::string& dir = *o.outputDir;
    std::filesystem::create_directories(
        std::filesystem::path(std::u8string(dir.begin(), dir.end())), ec);
    if (ec) {
        // An errno value in the program's words where it has them; on Windows a code may
        // be the system's own, which only its message tells.
#ifdef _WIN32
        const bool posix = ec.category() == std::generic_category();
#else
        const bool posix = true;
#endif
        errno = ec.value();
        throw CommandError("не удалось создать папку " + *o.outputDir + ": " +
                           (posix ? platform::lastError() : ec.message()));
    }
    const bool slash = dir.back() == '/' || dir.back() == '\\';
    const std::string folder = dir + (slash ? "" : "/");
    // Catalogs keep the files they always had, by their bare names; every other object is
    // written under its full name ("Документ.Реализация"): no catalog's name has a dot.
    std::vector<ObjectEntry> list;
    bool constants = false;
    for (ObjectEntry& e : listObjects(s.app)) {
        if (e.name.kind != ObjectKind::Constants)
            list.push_back(std::move(e));
        else
            constants = true;
    }
    if (constants) {
        ObjectEntry all;
        all.name = {ObjectKind::Constants, {}};
        all.fullName = "Константы";
        list.push_back(std::move(all));
    }
    std::vector<catalog::CatalogEntry> titles;  // the names the files are made of
    for (const ObjectEntry& e : list)
        titles.push_back(
            {e.name.kind == ObjectKind::Catalog ? e.name.name : fullObjectName(e.name), e.synonym});
    FileNames names(extension);
    std::vector<std::string> files = names.assign(titles);
    // The files this run wrote: a name the file system finds among them is one it folds
    // onto another (case, Unicode normalisation), not a file to replace.
    std::set<std::pair<unsigned long long, unsigned long long>> written;
    int code = 0;
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ObjectEntry& e = list[i];
        const std::string& title = titles[i].name;
        const bool isCatalog = e.name.kind == ObjectKind::Catalog;
        const bool named = e.name.kind != ObjectKind::Constants;
        const std::string what = kindTitle(e.name.kind) + (named ? " " + e.name.name : "");
        const std::string why = impossibleName(e.name.name);
        if (!why.empty()) {
            // Its tabs and line breaks shown as escapes: the message stays one line.
            std::string shown;
            for (const char c : e.name.name)
                shown += c == '\n'   ? std::string("\\n")
                         : c == '\t' ? std::string("\\t")
                                     : std::string(1, c);
            report("tarnel-cli: " + kindTitle(e.name.kind) + " " + quoteName(shown) + ": " + why +
                   ", у объекта 1С такого имени быть не может; не выгружен");
            failed.push_back(shown);
            code = kExitError;
            continue;
        }
        const std::string stage = kindTitle(e.name.kind) + " " + std::to_string(i + 1) + " из " +
                                  std::to_string(list.size()) + " (" +
                                  std::to_string(i * 100 / list.size()) + " %) " + title + ": ";
        try {
            platform::FileInfo info;
            while (platform::inspect(folder + files[i], info) && info.inode != 0 &&
                   written.count({info.device, info.inode}))
                files[i] = names.take(safeFileName(title));
            const std::string path = folder + files[i];
            Options one = o;
            one.catalog = e.name.name;
            one.object = e.name;
            const int done = isCatalog ? exportCatalog(s, one, e.name.name, e.synonym, path, stage,
                                                       Output::Placement::ChosenName)
                                       : exportObject(s, one, e.name, path, stage,
                                                      Output::Placement::ChosenName);
            if (done == kExitInterrupted)
                return kExitInterrupted;
            if (platform::inspect(path, info) && info.inode != 0)
                written.insert({info.device, info.inode});
            if (files[i] != title + extension)
                report("tarnel-cli: " + kindTitle(e.name.kind) +
                       (named ? " " + quoteName(e.name.name) : "") + " записан в файл " + files[i]);
            continue;
        } catch (const automation::AutomationError& err) {
            report("tarnel-cli: информационная база " + infobaseLabel(o.infobase) + ", " + what +
                   ": " + err.text());
        } catch (const std::runtime_error& err) {
            report("tarnel-cli: " + what + ": " + err.what());
        }
        failed.push_back(title);
        code = kExitError;
    }
    if (!failed.empty()) {
        std::string shown;
        for (const auto& f : failed)
            shown += (shown.empty() ? "" : ", ") + f;
        report("tarnel-cli: не выгружено объектов: " + std::to_string(failed.size()) + " из " +
               std::to_string(list.size()) + " (" + shown + "); остальные записаны");
    }
    return code;
}

}  // namespace cli::commands
