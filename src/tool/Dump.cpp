// tvgtool dump: a dictionary file as plain text.

#include <array>

#include "Tool.h"

namespace tvgtool {

namespace {

const char kDumpHelp[] =
    "Usage: tvgtool dump FILE.tvg [-o OUT.txt] [--encoding utf-8|cp1251] [--force]\n"
    "\n"
    "Writes every entry of the dictionary as a line \"WORD,hint\", 13-letter words first, to\n"
    "standard output or to OUT.txt (UTF-8 unless told otherwise). Lines the editor would refuse\n"
    "are left out and reported on standard error as FILE.tvg:LINE: reason; the exit status is\n"
    "then 1. OUT.txt is replaced only with --force, and never when it is FILE.tvg itself.\n";

// The file's records by list: all of them come before the first line is written, since the
// 13-letter words come first whatever the file's order.
class Lists final : public ReportingSink {
public:
    using ReportingSink::ReportingSink;
    void Record(PageIndex page, std::string_view entry, std::int64_t) override {
        lists[static_cast<std::size_t>(page)].Append(entry);
    }
    std::array<WordList, kPageCount> lists;
};

}  // namespace

int Dump(const std::vector<QByteArray>& args) {
    Arguments a;
    if (const std::optional<int> status = ParseCommand(args, "dump", true, false, kDumpHelp, a)) {
        return *status;
    }
    Lists collect(a.input);
    if (!ReadDictionaryInput(a, collect)) {
        return kUsage;
    }
    Output out(a.output, a.force);
    if (!out.Open()) {
        return kUsage;
    }
    for (const WordList& list : collect.lists) {
        for (int row = 0; row < list.Count(); ++row) {
            AppendTextLine(list.Get(row), a.encoding, out.Buffer());
            if (!out.FlushIfFull()) {
                return kUsage;
            }
        }
    }
    if (!out.Finish()) {
        return kUsage;
    }
    return collect.Rejected() > 0 ? kRejectedLines : kOk;
}

}  // namespace tvgtool
