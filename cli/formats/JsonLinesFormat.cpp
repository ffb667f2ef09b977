// jsonl: one JSON object per record, typed values.
#include "cli/Formats.h"
#include "cli/formats/ExportFormat.h"

namespace cli {

namespace {

class JsonLinesSink final : public RecordSink {
public:
    // Under --values raw a value storage's bytes are asked of the server.
    explicit JsonLinesSink(const SinkContext& c)
        : json_(c.out, c.names, c.options.rawValues ? c.app : nullptr) {}
    void writeRecord(const std::vector<catalog::ExportField>& fields) override {
        json_.writeRecord(fields);
    }

private:
    JsonLinesWriter json_;
};

}  // namespace

std::unique_ptr<RecordSink> makeJsonLinesSink(const SinkContext& context) {
    return std::make_unique<JsonLinesSink>(context);
}

}  // namespace cli
