#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/Formats.h"
#include "cli/RecordWriter.h"
#include "cli/XlsxWriter.h"
#include "cli/commands/Command.h"
#include "cli/formats/ExportFormat.h"

namespace cli::commands {

// Where one catalog's export goes, in the format asked for.
class ExportTarget {
public:
    // `app` is the server the values are read from, for what a format asks of it.
    ExportTarget(const Variant& app, const Options& o, const std::optional<std::string>& path,
                 const std::string& sheet, std::vector<std::string> names,
                 Output::Placement placement)
        : o_(o), names_(std::move(names)) {
        if (path && *path != "-")
            out_.emplace(
                *path,
                std::vector<std::string>{o.infobase + "/1Cv8.1CD", o.infobase + "/infobase.json"},
                placement);
        else
            out_.emplace();
        try {
            sink_ = exportFormat(o.format).make({*out_, o, sheet, names_, &app});
        } catch (const EncodeError& e) {
            throw CommandError("имя поля " + quoteName(names_[e.field]) + ": " +
                               codePointText(e.codePoint) + " нет в windows-1251");
        } catch (const XlsxError& e) {
            throw CommandError(e.what());
        }
    }

    const std::vector<std::string>& names() const { return names_; }

    void write(std::vector<catalog::ExportField>& fields) {
        if (o_.nullText)
            for (auto& f : fields)
                if (isMissingValue(f)) {
                    f.text = *o_.nullText;
                    f.present = true;
                    f.value = Variant(f.text);
                }
        if (o_.rawValues)
            for (auto& f : fields)
                if (f.present) {
                    scratch_.clear();
                    appendRawText(scratch_, f);
                    f.text.swap(scratch_);
                }
        if (o_.guardFormulas)
            for (auto& f : fields)
                guardFormula(f);
        sink_->writeRecord(fields);
    }
    Output& output() { return *out_; }
    // False when a stop signal came before the file was put in place: the old one stays.
    // A workbook takes a while to close; a signal meanwhile still keeps the old file.
    bool commit() {
        try {
            sink_->finish();
        } catch (const XlsxError& e) {
            throw CommandError(e.what());
        }
        if (interrupted.load()) {
            abort();
            return false;
        }
        out_->commit();
        return true;
    }
    void abort() {
        sink_.reset();
        out_->abort();
    }

private:
    const Options& o_;
    std::vector<std::string> names_;
    std::optional<Output> out_;
    std::unique_ptr<RecordSink> sink_;  // after out_: finished before its file is removed
    std::string scratch_;
};

}  // namespace cli::commands
