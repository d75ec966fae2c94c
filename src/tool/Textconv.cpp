// tvgtool textconv: a dictionary as text for reading and for Git's diffs, every entry the editor
// opens, page by page, the bytes text can't carry escaped; whatever the file holds, it says so.

#include <algorithm>
#include <optional>
#include <string>

#include <QString>

#include "Entries.h"
#include "Parallel.h"
#include "Tool.h"

namespace tvgtool {

namespace {

const char kTextconvAbout[] =
    "Writes the dictionary to standard output as UTF-8 text for reading and for diffs: each\n"
    "page that holds entries under a heading such as \"== 13 букв ==\", then its entries as\n"
    "\"WORD,hint\" lines in the file's order, every entry the editor opens. What text can't\n"
    "carry is escaped: \\t, \\n, \\xHH for the other control codes, DEL and 0x98, and \\\\ for a\n"
    "backslash. The lines the editor does not open follow under a heading of their own. A file\n"
    "that is no dictionary gets one line saying so. The exit status is 0 whenever the file could\n"
    "be read (Git then shows the rest of a diff), 2 when it could not.\n";

// A page is cut into parts of at most this many entries, so that a long page is spread over
// several threads. A page of 20000 entries gives the parts 0 to 8192, 8192 to 16384 and 16384 to
// 20000, the end of each being left out.
constexpr std::size_t kPartEntries = 8192;

// Why the editor does not open a line, in Russian as the text around it.
QString RefusedRu(const LineReport& report) {
    switch (report.problem) {
        // Gives the empty text at the end. Textconv answers a file that is no dictionary with a
        // line of its own and returns before it comes to the list of problems.
        case LineProblem::BadHeader:
            break;
        case LineProblem::NoComma:
            return QStringLiteral("нет запятой между словом и подсказкой");
        case LineProblem::NotUpperLetter:
            // The position counts from 0 and the text from 1: position 0 is told as "символ 1".
            return QStringLiteral("символ %1 слова, %2, — не заглавная буква")
                .arg(report.position + 1)
                .arg(DescribeCp1251CodeRu(report.byte));
        case LineProblem::NoListForLength:
            return QStringLiteral("длина слова %1: страницы для неё нет").arg(report.length);
    }
    return {};
}

int Textconv(Arguments& a) {
    WorkerPool pool(ThreadsForFiles(a.inputs));
    LoadedDictionary dictionary;
    Input input(a.input);
    // The order matters: Open() stores the device and inode that RefuseOutputOntoInput compares,
    // and the refusal must come before the reading. With standard output appended to the input
    // file, the command would write into the very file it shows.
    if (!input.Open() || RefuseOutputOntoInput(a, input) ||
        !LoadDictionary(input, pool, dictionary)) {
        return kUsage;
    }
    // The command has no options of its own, so ParseCommand leaves a.output empty and this is
    // standard output.
    Output out(a.output, false);
    if (!out.Open()) {
        return kUsage;
    }
    // A missing header is a result here and not an error: the line goes out as the whole text and
    // the status stays kOk, so that Git goes on with its diff.
    if (!dictionary.dictionary) {
        const QByteArray line =
            QStringLiteral("== не словарь: первая строка — не «OK» ==\n").toUtf8();
        return out.Write(line.toStdString()) && out.Finish() ? kOk : kUsage;
    }
    // Each page's entries made text on the threads, a part at a time, written in order.
    struct Part {
        PageIndex page;
        std::size_t begin, end;
    };
    PageIndex page = 0;
    std::size_t next = 0;
    // Hands out the parts in page order and keeps its place in `page` and `next` between calls. A
    // page without entries fails the test 0 < 0 and is passed over, so it gets no heading either;
    // leaving a page sets `next` back to 0 for the following one.
    const auto nextPart = [&]() -> std::optional<Part> {
        for (; page < kPageCount; ++page, next = 0) {
            const std::size_t count = dictionary.pages[static_cast<std::size_t>(page)].size();
            if (next < count) {
                const Part part{page, next, std::min(count, next + kPartEntries)};
                next = part.end;
                return part;
            }
        }
        return std::nullopt;
    };
    TextBuffers buffers;
    const bool written = InOrder<Part, std::string>(
        pool, Window(pool), nextPart,
        [&](Part& part) {
            std::string text = buffers.Take();
            // Only the part that starts a page writes its heading; otherwise a page of three parts
            // would show it three times.
            if (part.begin == 0) {
                text += PageHeading(part.page);
            }
            const auto& entries = dictionary.pages[static_cast<std::size_t>(part.page)];
            for (std::size_t i = part.begin; i < part.end; ++i) {
                AppendEscapedEntry(entries[i], text);
                text.push_back('\n');
            }
            return text;
        },
        [&](std::string& text) {
            const bool ok = out.Write(text);
            // Only after Write() has returned, as the view it was given points into this string.
            buffers.Give(std::move(text));
            return ok;
        });
    if (!written) {
        return kUsage;
    }
    if (!dictionary.problems.empty()) {
        QString text = QStringLiteral("== строки, которых редактор не открывает ==\n");
        for (const LineReport& report : dictionary.problems) {
            text += QStringLiteral("строка %1: %2\n").arg(report.line).arg(RefusedRu(report));
        }
        if (!out.Write(text.toUtf8().toStdString())) {
            return kUsage;
        }
    }
    // Text may still sit in the output's buffer, so the status is known only once Finish() has
    // written it and closed standard output.
    return out.Finish() ? kOk : kUsage;
}

}  // namespace

const Command kTextconvCommand{
    "textconv",
    "FILE.tvg",
    "Write the dictionary as text for reading and diffs, page by page, nothing left out\n"
    "(Git's textconv).",
    kTextconvAbout,
    {},
    Textconv,
};

}  // namespace tvgtool
