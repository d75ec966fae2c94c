// tvgtool: builds, inspects and checks dictionary files from the command line.

#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include "Cp1251.h"
#include "Dictionary.h"
#include "DictionaryFile.h"

namespace {

constexpr int kOk = 0;
constexpr int kRejectedLines = 1;
constexpr int kUsage = 2;

enum class Encoding { Utf8, Cp1251 };

void Write(std::FILE* stream, std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

void Say(const QString& text) {
    Write(stderr, (text + u'\n').toLocal8Bit().toStdString());
}

// One line on standard error, then the usage exit status.
int Fail(const QString& text) {
    Say(QStringLiteral("tvgtool: ") + text);
    return kUsage;
}

const char kUsageText[] =
    "Usage: tvgtool COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  dump FILE.tvg [-o OUT.txt] [--encoding utf-8|cp1251]\n"
    "        Write the dictionary as plain text, one \"word,hint\" a line.\n"
    "  pack IN.txt -o OUT.tvg [--encoding utf-8|cp1251] [--yo] [--force]\n"
    "        Build a dictionary file from a plain-text list of \"word,hint\" lines.\n"
    "  check FILE.tvg\n"
    "        Report malformed lines, the number of words of each length and repeated words.\n"
    "\n"
    "  tvgtool --help, tvgtool COMMAND --help, tvgtool --version\n"
    "\n"
    "Exit status: 0 when all is well, 1 when lines were rejected, 2 for usage and file errors.\n";

const char kDumpHelp[] =
    "Usage: tvgtool dump FILE.tvg [-o OUT.txt] [--encoding utf-8|cp1251]\n"
    "\n"
    "Writes every entry of the dictionary as a line \"WORD,hint\", 13-letter words first, to\n"
    "standard output or to OUT.txt (UTF-8 unless told otherwise). Lines the editor would refuse\n"
    "are left out and reported on standard error as FILE.tvg:LINE: reason; the exit status is\n"
    "then 1.\n";

const char kPackHelp[] =
    "Usage: tvgtool pack IN.txt -o OUT.tvg [--encoding utf-8|cp1251] [--yo] [--force]\n"
    "\n"
    "Builds a dictionary file from lines \"word,hint\" (UTF-8, with or without a byte-order mark,\n"
    "unless told otherwise). Blank lines are skipped and lower-case letters become upper case;\n"
    "--yo turns Ё and ё into Е. Words must have 13, 11, 9, 7, 5 or 3 Cyrillic letters and hints\n"
    "may not be empty. Every rejected line is reported as IN.txt:LINE: reason, and then nothing\n"
    "is written (exit status 1). OUT.tvg is replaced only with --force.\n";

const char kCheckHelp[] =
    "Usage: tvgtool check FILE.tvg\n"
    "\n"
    "Reports every malformed line as FILE.tvg:LINE: reason on standard error, then prints the\n"
    "number of words of each length and every word that stands more than once in its list.\n"
    "The exit status is 1 when the file has malformed lines.\n";

// The command line of one command: its file, and the options it allows.
struct Arguments {
    QString input;
    QString output;
    Encoding encoding = Encoding::Utf8;
    bool yo = false;
    bool force = false;
    bool help = false;
};

// Parses the arguments after the command's name; nothing (after saying why) when they're wrong.
std::optional<Arguments> Parse(const QStringList& args, const QString& command, bool outputs,
                               bool packOptions) {
    Arguments result;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--help" || arg == u"-h") {
            result.help = true;
        } else if (outputs && (arg == u"-o" || arg == u"--output")) {
            if (++i == args.size()) {
                Fail(QStringLiteral("%1: option '%2' needs a file name").arg(command, arg));
                return std::nullopt;
            }
            result.output = args[i];
        } else if (outputs && arg == u"--encoding") {
            if (++i == args.size()) {
                Fail(QStringLiteral("%1: option '--encoding' needs utf-8 or cp1251").arg(command));
                return std::nullopt;
            }
            const QString name = args[i].toLower();
            if (name == u"utf-8" || name == u"utf8") {
                result.encoding = Encoding::Utf8;
            } else if (name == u"cp1251" || name == u"windows-1251") {
                result.encoding = Encoding::Cp1251;
            } else {
                Fail(QStringLiteral("%1: unknown encoding '%2' (utf-8 or cp1251)")
                         .arg(command, args[i]));
                return std::nullopt;
            }
        } else if (packOptions && arg == u"--yo") {
            result.yo = true;
        } else if (packOptions && arg == u"--force") {
            result.force = true;
        } else if (arg.startsWith(u'-') && arg != u"-") {
            Fail(QStringLiteral("%1: unknown option '%2'").arg(command, arg));
            return std::nullopt;
        } else if (result.input.isEmpty()) {
            result.input = arg;
        } else {
            Fail(QStringLiteral("%1: unexpected argument '%2'").arg(command, arg));
            return std::nullopt;
        }
    }
    if (!result.help && result.input.isEmpty()) {
        Fail(QStringLiteral("%1: no input file (see 'tvgtool %1 --help')").arg(command));
        return std::nullopt;
    }
    return result;
}

// Writes all of a file or nothing; false after saying why.
bool WriteAtomically(const QString& path, const std::string& bytes) {
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
        Fail(QStringLiteral("cannot write '%1': %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

// The text of a Windows-1251 character for a message.
QString Describe(unsigned char code) {
    const QString hex = QStringLiteral("0x%1").arg(code, 2, 16, QLatin1Char('0'));
    const std::optional<char16_t> ch = Cp1251ToUnicode(code);
    if (!ch || code < 0x20 || code == 0x7F) {
        return QStringLiteral("byte ") + hex;
    }
    return QStringLiteral("'%1' (%2)").arg(QChar(*ch), hex);
}

QString Reason(const LineReport& report) {
    switch (report.problem) {
        case LineProblem::BadHeader:
            return QStringLiteral("the first line is not the header \"OK\"; nothing is read");
        case LineProblem::NoComma:
            return QStringLiteral("no comma between word and hint");
        case LineProblem::NotUpperLetter:
            return QStringLiteral("character %1 of the word, %2, is not an upper-case letter")
                .arg(report.position + 1)
                .arg(Describe(report.byte));
        case LineProblem::NoListForLength:
            return QStringLiteral("a word of %1 letters; no list holds that length")
                .arg(report.length);
    }
    return {};
}

// A dictionary file's records by list, and its rejected lines reported as they come.
class Collect final : public DictionarySink {
public:
    // The file's name, for the reports.
    void SetName(const QString& name) { name_ = name; }

    void Record(PageIndex page, std::string_view entry, std::int64_t line) override {
        lists[static_cast<std::size_t>(page)].Append(entry);
        lines[static_cast<std::size_t>(page)].push_back(line);
    }
    void Problem(const LineReport& report) override {
        ++rejected;
        Say(QStringLiteral("%1:%2: %3").arg(name_).arg(report.line).arg(Reason(report)));
    }

    std::array<WordList, kPageCount> lists;
    std::array<std::vector<std::int64_t>, kPageCount> lines;  // of each entry, in the file
    int rejected = 0;

private:
    QString name_;
};

// Reads a dictionary file; false after saying why it could not be read at all.
bool ReadFile(const QString& path, Collect& collect) {
    QFile file(path);
    if (QFileInfo(path).isDir()) {
        Fail(QStringLiteral("cannot open '%1': it is a folder").arg(path));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        Fail(QStringLiteral("cannot open '%1': %2").arg(path, file.errorString()));
        return false;
    }
    DictionaryParser parser(collect);
    std::vector<char> buffer(std::size_t{1} << 20);
    while (!parser.Ended()) {
        const qint64 got = file.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (got < 0) {
            Fail(QStringLiteral("cannot read '%1': %2").arg(path, file.errorString()));
            return false;
        }
        if (got == 0) {
            break;
        }
        parser.Feed(buffer.data(), static_cast<std::size_t>(got));
    }
    parser.Finish();
    return true;
}

std::string Encode(std::string_view cp1251, Encoding encoding) {
    if (encoding == Encoding::Cp1251) {
        return std::string(cp1251);
    }
    return DecodeCp1251(cp1251).toUtf8().toStdString();
}

// The start of a command that reads a dictionary file: its arguments parsed and the file read,
// or the exit status when the command ends here (after its help, or a usage or file error).
std::optional<int> ReadCommand(const QStringList& args, const QString& command, bool outputs,
                               const char* help, std::optional<Arguments>& a, Collect& collect) {
    a = Parse(args, command, outputs, false);
    if (!a) {
        return kUsage;
    }
    if (a->help) {
        Write(stdout, help);
        return kOk;
    }
    collect.SetName(a->input);
    if (!ReadFile(a->input, collect)) {
        return kUsage;
    }
    return std::nullopt;
}

int Dump(const QStringList& args) {
    std::optional<Arguments> a;
    Collect collect;
    if (const std::optional<int> status =
            ReadCommand(args, QStringLiteral("dump"), true, kDumpHelp, a, collect)) {
        return *status;
    }
    std::string text;
    for (const WordList& list : collect.lists) {
        for (int row = 0; row < list.Count(); ++row) {
            std::string line(list.Get(row));
            line[line.find(';')] = ',';  // the record form of the file
            text += Encode(line, a->encoding);
            text += '\n';
        }
    }
    if (a->output.isEmpty()) {
        Write(stdout, text);
    } else if (!WriteAtomically(a->output, text)) {
        return kUsage;
    }
    return collect.rejected > 0 ? kRejectedLines : kOk;
}

int Check(const QStringList& args) {
    std::optional<Arguments> a;
    Collect collect;
    if (const std::optional<int> status =
            ReadCommand(args, QStringLiteral("check"), false, kCheckHelp, a, collect)) {
        return *status;
    }
    std::string report;
    for (PageIndex page = 0; page < kPageCount; ++page) {
        report += std::to_string(WordLength(page)) + " letters: " +
                  std::to_string(collect.lists[static_cast<std::size_t>(page)].Count()) + "\n";
    }
    for (PageIndex page = 0; page < kPageCount; ++page) {
        const auto& list = collect.lists[static_cast<std::size_t>(page)];
        const auto& lines = collect.lines[static_cast<std::size_t>(page)];
        std::map<std::string_view, std::vector<std::int64_t>> seen;
        std::vector<std::string_view> order;
        for (int i = 0; i < list.Count(); ++i) {
            const std::string_view word = SplitEntry(list.Get(i)).word;
            auto& where = seen[word];
            if (where.empty()) {
                order.push_back(word);
            }
            where.push_back(lines[static_cast<std::size_t>(i)]);
        }
        for (const std::string_view word : order) {
            const auto& where = seen[word];
            if (where.size() < 2) {
                continue;
            }
            report += Encode(word, Encoding::Utf8) + ": lines ";
            for (std::size_t i = 0; i < where.size(); ++i) {
                report += (i ? ", " : "") + std::to_string(where[i]);
            }
            report += '\n';
        }
    }
    Write(stdout, report);
    return collect.rejected > 0 ? kRejectedLines : kOk;
}

// One line of a word list, judged; the reason when it is refused.
std::optional<QString> PackLine(const QString& line, bool yo, WordEntry& entry, PageIndex& page) {
    const qsizetype comma = line.indexOf(u',');
    if (comma < 0) {
        return QStringLiteral("no comma between word and hint");
    }
    std::string word;
    for (qsizetype i = 0; i < comma; ++i) {
        char16_t ch = line[i].unicode();
        if (yo && (ch == u'Ё' || ch == u'ё')) {
            ch = u'Е';
        }
        if (ch >= u'а' && ch <= u'я') {
            ch = static_cast<char16_t>(ch - (u'а' - u'А'));
        }
        if (ch < u'А' || ch > u'Я') {
            QString why = QStringLiteral("character %1 of the word, '%2', is not a Cyrillic letter")
                              .arg(i + 1)
                              .arg(line[i]);
            if (ch == u'Ё' || ch == u'ё') {
                why += QStringLiteral(" (--yo turns it into 'Е')");
            }
            return why;
        }
        word.push_back(static_cast<char>(*UnicodeToCp1251(ch)));
    }
    const std::optional<PageIndex> list = PageIndexForWordLength(word.size());
    if (!list) {
        return QStringLiteral("a word of %1 letters; no list holds that length").arg(word.size());
    }
    const QStringView hintText = QStringView(line).mid(comma + 1);
    if (hintText.isEmpty()) {
        return QStringLiteral("the hint is empty");
    }
    std::string hint;
    for (qsizetype i = 0; i < hintText.size(); ++i) {
        const char16_t ch = hintText[i].unicode();
        const std::optional<unsigned char> code =
            ch == 0x98 ? std::optional<unsigned char>(0x98) : UnicodeToCp1251(ch);
        // CR and the end-of-data mark would end the line in the file.
        if (!code || *code == '\r' || *code == 0x1A) {
            return QStringLiteral("character %1 of the hint, U+%2, cannot be stored in the file")
                .arg(i + 1)
                .arg(static_cast<int>(ch), 4, 16, QLatin1Char('0'));
        }
        hint.push_back(static_cast<char>(*code));
    }
    entry = JoinEntry(word, hint);
    page = *list;
    return std::nullopt;
}

int Pack(const QStringList& args) {
    const std::optional<Arguments> a = Parse(args, QStringLiteral("pack"), true, true);
    if (!a) {
        return kUsage;
    }
    if (a->help) {
        Write(stdout, kPackHelp);
        return kOk;
    }
    if (a->output.isEmpty()) {
        return Fail(QStringLiteral("pack: no output file; give one with -o OUT.tvg"));
    }
    QFile in(a->input);
    if (QFileInfo(a->input).isDir()) {
        return Fail(QStringLiteral("cannot open '%1': it is a folder").arg(a->input));
    }
    if (!in.open(QIODevice::ReadOnly)) {
        return Fail(QStringLiteral("cannot open '%1': %2").arg(a->input, in.errorString()));
    }
    QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        return Fail(QStringLiteral("cannot read '%1': %2").arg(a->input, in.errorString()));
    }
    if (QFileInfo::exists(a->output) && !a->force) {
        return Fail(QStringLiteral("'%1' exists; give --force to replace it").arg(a->output));
    }
    if (a->encoding == Encoding::Utf8 && bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
    }
    Dictionary dictionary;
    int rejected = 0;
    qsizetype start = 0;
    for (std::int64_t number = 1; start < bytes.size(); ++number) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) {
            end = bytes.size();
        }
        QByteArrayView raw(bytes.constData() + start, end - start);
        start = end + 1;
        if (raw.endsWith('\r')) {
            raw.chop(1);
        }
        QString line;
        if (a->encoding == Encoding::Utf8) {
            line = QString::fromUtf8(raw);
            if (line.contains(QChar::ReplacementCharacter) &&
                !raw.contains(QByteArrayView("\xEF\xBF\xBD"))) {
                Say(QStringLiteral("%1:%2: the line is not valid UTF-8").arg(a->input).arg(number));
                ++rejected;
                continue;
            }
        } else {
            line = DecodeCp1251(std::string_view(raw.data(), static_cast<std::size_t>(raw.size())));
        }
        if (line.trimmed().isEmpty()) {
            continue;
        }
        WordEntry entry;
        PageIndex page = 0;
        if (const std::optional<QString> why = PackLine(line, a->yo, entry, page)) {
            Say(QStringLiteral("%1:%2: %3").arg(a->input).arg(number).arg(*why));
            ++rejected;
            continue;
        }
        dictionary.Append(page, entry);
    }
    if (rejected > 0) {
        Say(QStringLiteral("tvgtool: %1 line(s) rejected; '%2' was not written")
                .arg(rejected)
                .arg(a->output));
        return kRejectedLines;
    }
    QString failure;
    if (!WriteDictionaryFile(a->output, dictionary,
                             [&failure](const QString& text) { failure = text; })) {
        return Fail(QStringLiteral("cannot write '%1'").arg(a->output));
    }
    return kOk;
}

}  // namespace

int main(int argc, char* argv[]) {
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        args << QString::fromLocal8Bit(argv[i]);
    }
    if (args.isEmpty()) {
        Write(stderr, kUsageText);
        return kUsage;
    }
    const QString command = args.takeFirst();
    if (command == u"--help" || command == u"-h") {
        Write(stdout, kUsageText);
        return kOk;
    }
    if (command == u"--version") {
        Write(stdout, "tvgtool " TVG_VERSION "\n");
        return kOk;
    }
    if (command == u"dump") {
        return Dump(args);
    }
    if (command == u"pack") {
        return Pack(args);
    }
    if (command == u"check") {
        return Check(args);
    }
    return Fail(command.startsWith(u'-')
                    ? QStringLiteral("unknown option '%1' (see 'tvgtool --help')").arg(command)
                    : QStringLiteral("unknown command '%1' (see 'tvgtool --help')").arg(command));
}
