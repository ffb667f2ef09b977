// xlsx: a workbook of one sheet, built in the output's temporary file and renamed into
// place when the output commits.
#include "cli/XlsxWriter.h"
#include "cli/formats/ExportFormat.h"

namespace cli {

namespace {

class XlsxSink final : public RecordSink {
public:
    explicit XlsxSink(const SinkContext& c)
        : xlsx_(c.out.temporaryPath(), c.sheet, c.names, c.options.header) {}
    void writeRecord(const std::vector<catalog::ExportField>& fields) override {
        xlsx_.writeRecord(fields);
    }
    void finish() override { xlsx_.close(); }

private:
    XlsxWriter xlsx_;
};

}  // namespace

std::unique_ptr<RecordSink> makeXlsxSink(const SinkContext& context) {
    // A device or a pipe has no file beside it to build the workbook in.
    if (context.out.temporaryPath().empty())
        throw XlsxError("книгу xlsx можно записать только в обычный файл");
    return std::make_unique<XlsxSink>(context);
}

}  // namespace cli
