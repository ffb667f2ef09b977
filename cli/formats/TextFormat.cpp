// text and csv: the window's lines or RFC 4180 records, in UTF-8 or Windows-1251.
#include "cli/RecordWriter.h"
#include "cli/formats/ExportFormat.h"

namespace cli {

namespace {

class TextSink final : public RecordSink {
public:
    explicit TextSink(const SinkContext& c)
        : records_(c.out, c.options.csv, *c.options.separator, c.options.encoding) {
        if (c.options.bom)
            records_.writeBom();
        if (c.options.header)
            records_.writeHeader(c.names);
    }
    void writeRecord(const std::vector<catalog::ExportField>& fields) override {
        records_.writeRecord(fields);
    }

private:
    RecordWriter records_;
};

}  // namespace

std::unique_ptr<RecordSink> makeTextSink(const SinkContext& context) {
    return std::make_unique<TextSink>(context);
}

}  // namespace cli
