#include "TextLines.h"

#include <algorithm>
#include <cstring>

#include "Cp1251.h"
#include "Cpus.h"
#include "WorkPieces.h"

namespace {

QString Hex(unsigned value, int width) {
    return QString::number(value, 16).rightJustified(width, u'0');
}

QString DescribeCharacter(const TextLineProblem& problem, bool russian = false) {
    if (problem.code) {
        return russian ? DescribeCp1251CodeRu(*problem.code) : DescribeCp1251Code(*problem.code);
    }
    return QStringLiteral("U+") + Hex(problem.character, 4);
}

// The length of the valid UTF-8 sequence at the start of `bytes` (not empty), or 0: no overlong
// forms, no surrogates, nothing past U+10FFFF.
std::size_t Utf8Sequence(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (bytes.size() < length || at(1) < low || at(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Checks the sequences that start in [from, to) of `bytes` (the last may run past `to`); where
// the next one would start, or npos at the first byte that is no valid sequence.
std::size_t Utf8SequencesEnd(std::string_view bytes, std::size_t from, std::size_t to) {
    std::size_t i = from;
    while (i < to) {
        // Runs of ASCII eight bytes at a time: most of a word list is.
        std::uint64_t word;
        if (i + 8 <= to &&
            (std::memcpy(&word, bytes.data() + i, 8), (word & 0x8080808080808080ULL) == 0)) {
            i += 8;
            continue;
        }
        const std::size_t length = Utf8Sequence(bytes.substr(i));
        if (length == 0) {
            return std::string_view::npos;
        }
        i += length;
    }
    return i;
}

// A text this big is checked in pieces on the CPUs.
constexpr std::size_t kUtf8Piece = std::size_t{1} << 20;

bool IsUtf8(std::string_view bytes) {
    if (bytes.size() < 4 * kUtf8Piece || UsableCpus() == 1) {
        return Utf8SequencesEnd(bytes, 0, bytes.size()) != std::string_view::npos;
    }
    // Each piece checks the sequences starting in it, from its first byte that is no
    // continuation byte; the text is UTF-8 when every piece is and each ends where the next
    // begins (a valid text has one place where each sequence starts).
    const std::size_t pieces = PieceCount(bytes.size(), kUtf8Piece);
    std::vector<std::size_t> starts(pieces), ends(pieces);
    RunRanges(bytes.size(), kUtf8Piece, UsableCpus(),
              [&](std::size_t begin, std::size_t end, std::size_t piece, int) {
                  std::size_t start = begin;
                  while (piece > 0 && start < begin + 3 && start < end &&
                         (static_cast<unsigned char>(bytes[start]) & 0xC0) == 0x80) {
                      ++start;
                  }
                  starts[piece] = start;
                  ends[piece] = Utf8SequencesEnd(bytes, start, end);
              });
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        if (ends[piece] == std::string_view::npos ||
            (piece + 1 < pieces ? ends[piece] != starts[piece + 1] : ends[piece] != bytes.size())) {
            return false;
        }
    }
    return true;
}

// The quick way for a line that is all Windows-1251 bytes and acceptable: true with the entry
// made; false for any line that JudgeText() would refuse (and some it would skip).
bool JudgeBytes(std::string_view line, bool yo, WordEntry& entry, PageIndex& page) {
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos || !PageIndexForWordLength(comma) ||
        comma + 1 == line.size()) {
        return false;
    }
    entry.assign(line);
    for (std::size_t i = 0; i < comma; ++i) {
        auto code = static_cast<unsigned char>(entry[i]);
        if (yo && (code == 0xA8 || code == 0xB8)) {  // Ё, ё
            code = 0xC5;                             // Е
        }
        if (code >= 0xE0) {
            code = static_cast<unsigned char>(code - 0x20);
        }
        if (!IsUpperLetter(code)) {
            return false;
        }
        entry[i] = static_cast<char>(code);
    }
    entry[comma] = ';';
    for (std::size_t i = comma + 1; i < entry.size(); ++i) {
        if (!IsHintCode(static_cast<unsigned char>(entry[i]))) {
            return false;
        }
    }
    page = *PageIndexForWordLength(comma);
    return true;
}

// One line that is not blank, judged as text: the entry and its page, or why it is refused
// (all but the line number). `raw` holds the line's bytes when it was read as Windows-1251, one
// a character: a refused character is then named by its byte.
std::optional<TextLineProblem> JudgeText(const QString& line, std::string_view raw, bool yo,
                                         WordEntry& entry, PageIndex& page) {
    const auto refuse = [&](TextLineReason reason, qsizetype at, std::size_t position) {
        TextLineProblem problem;
        problem.reason = reason;
        problem.position = position;
        problem.character = line[at].unicode();
        problem.code = raw.empty() ? UnicodeToCp1251(problem.character)
                                   : static_cast<unsigned char>(raw[static_cast<std::size_t>(at)]);
        return problem;
    };
    const qsizetype comma = line.indexOf(u',');
    if (comma < 0) {
        TextLineProblem problem;
        problem.reason = TextLineReason::NoComma;
        return problem;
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
            return refuse(
                (ch == u'Ё' || ch == u'ё') ? TextLineReason::WordYo : TextLineReason::WordNotLetter,
                i, static_cast<std::size_t>(i));
        }
        word.push_back(static_cast<char>(*UnicodeToCp1251(ch)));
    }
    const std::optional<PageIndex> list = PageIndexForWordLength(word.size());
    if (!list) {
        TextLineProblem problem;
        problem.reason = TextLineReason::WordLengthWithoutList;
        problem.length = word.size();
        return problem;
    }
    const QStringView hintText = QStringView(line).mid(comma + 1);
    if (hintText.isEmpty()) {
        TextLineProblem problem;
        problem.reason = TextLineReason::EmptyHint;
        return problem;
    }
    std::string hint;
    hint.reserve(static_cast<std::size_t>(hintText.size()));
    for (qsizetype i = 0; i < hintText.size(); ++i) {
        const std::optional<unsigned char> code = UnicodeToCp1251(hintText[i].unicode());
        if (!code || !IsHintCode(*code)) {
            return refuse(code ? TextLineReason::HintControlCharacter
                               : TextLineReason::HintCharacterWithoutCode,
                          comma + 1 + i, static_cast<std::size_t>(i));
        }
        hint.push_back(static_cast<char>(*code));
    }
    entry = JoinEntry(word, hint);
    page = *list;
    return std::nullopt;
}

}  // namespace

QString DescribeCp1251Code(unsigned char code) {
    const QString hex = QStringLiteral("0x") + Hex(code, 2);
    const std::optional<char16_t> ch = Cp1251ToUnicode(code);
    if (!ch || code < 0x20 || code == 0x7F) {
        return QStringLiteral("byte ") + hex;
    }
    return u'\'' + QString(QChar(*ch)) + QStringLiteral("' (") + hex + u')';
}

QString DescribeCp1251CodeRu(unsigned char code) {
    const QString hex = QStringLiteral("0x") + Hex(code, 2);
    const std::optional<char16_t> ch = Cp1251ToUnicode(code);
    if (!ch || code < 0x20 || code == 0x7F) {
        return QStringLiteral("байт ") + hex;
    }
    return u'«' + QString(QChar(*ch)) + QStringLiteral("» (") + hex + u')';
}

QString TextLineProblemText(const TextLineProblem& problem) {
    const QString place = QString::number(problem.position + 1);
    switch (problem.reason) {
        case TextLineReason::NotUtf8:
            return QStringLiteral("the line is not valid UTF-8");
        case TextLineReason::NoComma:
            return QStringLiteral("no comma between word and hint");
        case TextLineReason::WordNotLetter:
            return QStringLiteral("character %1 of the word, %2, is not a Cyrillic letter")
                .arg(place, DescribeCharacter(problem));
        case TextLineReason::WordYo:
            return QStringLiteral(
                       "character %1 of the word, %2, is not a Cyrillic letter (--yo turns it "
                       "into 'Е')")
                .arg(place, DescribeCharacter(problem));
        case TextLineReason::WordLengthWithoutList:
            return QStringLiteral("a word of %1 letters; no list holds that length")
                .arg(problem.length);
        case TextLineReason::EmptyHint:
            return QStringLiteral("the hint is empty");
        case TextLineReason::HintControlCharacter:
            return QStringLiteral(
                       "character %1 of the hint, %2, is a control character, which a hint may "
                       "not hold")
                .arg(place, DescribeCharacter(problem));
        case TextLineReason::HintCharacterWithoutCode:
            return QStringLiteral("character %1 of the hint, %2, has no Windows-1251 code")
                .arg(place, DescribeCharacter(problem));
    }
    return {};
}

bool IsCp1251Text(std::string_view bytes) {
    for (const char c : bytes) {
        const auto code = static_cast<unsigned char>(c);
        if (code == 0x98 ||
            ((code < 0x20 || code == 0x7F) && code != '\t' && code != '\r' && code != '\n')) {
            return false;
        }
    }
    return true;
}

std::optional<TextEncoding> DetectTextEncoding(std::string_view bytes) {
    if (IsUtf8(bytes)) {
        return TextEncoding::Utf8;
    }
    if (IsCp1251Text(bytes)) {
        return TextEncoding::Cp1251;
    }
    return std::nullopt;
}

QString TextLineProblemTextRu(const TextLineProblem& problem) {
    const QString place = QString::number(problem.position + 1);
    switch (problem.reason) {
        case TextLineReason::NotUtf8:
            return QStringLiteral("строка — не текст в UTF-8");
        case TextLineReason::NoComma:
            return QStringLiteral("нет запятой между словом и подсказкой");
        case TextLineReason::WordNotLetter:
            return QStringLiteral("символ %1 слова, %2, — не буква кириллицы")
                .arg(place, DescribeCharacter(problem, true));
        case TextLineReason::WordYo:
            // The editor's import has no --yo: what the user can do is change the file.
            return QStringLiteral(
                       "символ %1 слова, %2, — буква «Ё», которой в словах словаря нет: замените "
                       "её в файле на «Е» и импортируйте файл снова")
                .arg(place, DescribeCharacter(problem, true));
        case TextLineReason::WordLengthWithoutList: {
            // "из 1 буквы", "из 21 буквы", "из 4 букв", "из 11 букв"
            const bool one = problem.length % 10 == 1 && problem.length % 100 != 11;
            return QStringLiteral("слово из %1 %2; нет списка слов такой длины")
                .arg(QString::number(problem.length),
                     one ? QStringLiteral("буквы") : QStringLiteral("букв"));
        }
        case TextLineReason::EmptyHint:
            return QStringLiteral("подсказка пуста");
        case TextLineReason::HintControlCharacter:
            return QStringLiteral(
                       "символ %1 подсказки, %2, — управляющий символ, которого в подсказке быть "
                       "не может")
                .arg(place, DescribeCharacter(problem, true));
        case TextLineReason::HintCharacterWithoutCode:
            return QStringLiteral("у символа %1 подсказки, %2, нет кода в Windows-1251")
                .arg(place, DescribeCharacter(problem, true));
    }
    return {};
}

QString TextLineMessageRu(const QString& fileName, const TextLineProblem& problem) {
    return fileName + u':' + QString::number(problem.line) + QStringLiteral(": ") +
           TextLineProblemTextRu(problem);
}

TextLineReader::Outcome TextLineReader::Read(std::string_view raw) {
    ++lines_;
    if (!raw.empty() && raw.back() == '\r') {
        raw.remove_suffix(1);
    }
    const bool utf8 = options_.encoding == TextEncoding::Utf8;
    // The text's own byte-order mark; QString::fromUtf8() below drops one that starts any line.
    if (lines_ == 1 && utf8 && raw.substr(0, 3) == "\xEF\xBB\xBF") {
        raw.remove_prefix(3);
    }
    // Most lines take the quick path: their Windows-1251 bytes, judged as bytes. A line it
    // refuses goes the way through QString, which tells why; both accept exactly the same lines.
    std::string_view bytes = raw;
    bool encoded = true;
    if (utf8) {
        bytes_.clear();
        encoded = Utf8ToCp1251(raw, bytes_);
        bytes = bytes_;
    }
    if (encoded && JudgeBytes(bytes, options_.yoAsYe, entry_, page_)) {
        return Outcome::Entry;
    }
    QString line;
    if (utf8) {
        line = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
        // A replacement character that the text did not hold marks bytes that are not UTF-8.
        if (line.contains(QChar::ReplacementCharacter) &&
            raw.find("\xEF\xBF\xBD") == std::string_view::npos) {
            problem_ = TextLineProblem{};
            problem_.line = lines_;
            problem_.reason = TextLineReason::NotUtf8;
            return Outcome::Refused;
        }
    } else {
        line = DecodeCp1251(raw);
    }
    if (line.trimmed().isEmpty()) {
        return Outcome::Blank;
    }
    if (std::optional<TextLineProblem> problem =
            JudgeText(line, utf8 ? std::string_view() : raw, options_.yoAsYe, entry_, page_)) {
        problem_ = *problem;
        problem_.line = lines_;
        return Outcome::Refused;
    }
    return Outcome::Entry;
}

namespace {

// Judges the lines of `text` into `result` with `reader`, as ReadTextLines() does.
template <class OnLine>
bool JudgeLines(std::string_view text, TextLineReader& reader, TextImport& result,
                OnLine&& onLine) {
    return ReadTextLines(
        text, reader, onLine,
        [&result](PageIndex page, std::string_view entry) {
            result.pages[static_cast<std::size_t>(page)].Append(entry);
        },
        [&result](const TextLineProblem& problem) { result.refused.push_back(problem); });
}

// One piece of a text shared out: its lines, judged on whichever thread takes it.
struct TextPiece {
    std::string_view text;
    bool first = false;
    TextImport judged;  // refused lines numbered from the piece's first line, 1
    std::int64_t lines = 0;
};

// Judges a piece as a reading of the whole text would: a reader of its own, which a blank line
// first brings to the count a reader has after a line (the text's first line alone may carry
// its byte-order mark).
void JudgePiece(TextPiece& piece, TextLineOptions options) {
    TextLineReader reader(options);
    if (!piece.first) {
        reader.Read({});
    }
    JudgeLines(piece.text, reader, piece.judged, [](std::size_t) { return true; });
    const std::int64_t skipped = piece.first ? 0 : 1;
    for (TextLineProblem& problem : piece.judged.refused) {
        problem.line -= skipped;
    }
    piece.lines = reader.Lines() - skipped;
}

// The text's pieces: each of `pieceBytes` at least, ending after an LF (the last at the end).
std::vector<TextPiece> CutPieces(std::string_view text, std::size_t pieceBytes) {
    std::vector<TextPiece> pieces;
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.size();
        if (text.size() - begin > pieceBytes) {
            const std::size_t lf = text.find('\n', begin + pieceBytes - 1);
            end = lf == std::string_view::npos ? text.size() : lf + 1;
        }
        TextPiece piece;
        piece.text = text.substr(begin, end - begin);
        piece.first = begin == 0;
        pieces.push_back(std::move(piece));
        begin = end;
    }
    return pieces;
}

}  // namespace

TextImport ImportText(std::string_view text, TextLineOptions options) {
    return *ImportText(text, options, {});
}

std::optional<TextImport> ImportText(std::string_view text, TextLineOptions options,
                                     const ImportStepFn& keepGoing) {
    return ImportText(text, options, keepGoing, TextSharing{});
}

std::optional<TextImport> ImportText(std::string_view text, TextLineOptions options,
                                     const ImportStepFn& keepGoing, const TextSharing& sharing) {
    const std::size_t step = std::max<std::size_t>(sharing.stepBytes, 1);
    const int threads = sharing.threads > 0 ? sharing.threads : UsableCpus();
    // A few pieces a thread, so that a slow one holds up little, and none so small that the
    // joining costs more than the judging.
    const std::size_t pieceBytes =
        sharing.pieceBytes > 0
            ? sharing.pieceBytes
            : std::clamp<std::size_t>(text.size() / (static_cast<std::size_t>(threads) * 4),
                                      std::size_t{256} << 10, std::size_t{8} << 20);
    TextImport result;
    if (threads > 1 && text.size() > pieceBytes) {
        std::vector<TextPiece> pieces = CutPieces(text, pieceBytes);
        // Judged on the threads while the calling thread joins them in order, judging too
        // whenever it waits.
        WorkPieces judges(pieces.size(), threads, [&pieces, options](std::size_t i, int) {
            JudgePiece(pieces[i], options);
        });
        // `keepGoing` is asked at the line starts one thread reading the text would ask it
        // at: the first at or after each next step, once each piece before it is judged.
        std::size_t nextStep = step;
        std::size_t asked = 0;  // where it was last asked
        std::size_t nextAsk = 0;
        const auto findAsk = [&] {
            const std::size_t from = std::max(nextStep, asked + 1) - 1;
            const std::size_t lf = text.find('\n', from);
            nextAsk = lf == std::string_view::npos || lf + 1 >= text.size() ? std::string_view::npos
                                                                            : lf + 1;
        };
        if (keepGoing) {
            findAsk();
        }
        std::int64_t lines = 0;
        std::size_t end = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            judges.Wait(i);
            TextPiece& piece = pieces[i];
            for (TextLineProblem& problem : piece.judged.refused) {
                problem.line += lines;
                result.refused.push_back(problem);
            }
            lines += piece.lines;
            for (std::size_t page = 0; page < kPageCount; ++page) {
                result.pages[page].AppendAll(std::move(piece.judged.pages[page]));
            }
            piece.judged = TextImport();
            end += piece.text.size();
            while (keepGoing && nextAsk != std::string_view::npos && nextAsk <= end) {
                if (!keepGoing(nextAsk)) {
                    return std::nullopt;
                }
                asked = nextAsk;
                nextStep += step;
                findAsk();
            }
        }
        return result;
    }
    TextLineReader reader(options);
    std::size_t nextStep = step;
    if (!JudgeLines(text, reader, result, [&](std::size_t at) {
            if (keepGoing && at >= nextStep) {
                if (!keepGoing(at)) {
                    return false;
                }
                nextStep += step;
            }
            return true;
        })) {
        return std::nullopt;
    }
    return result;
}

void AppendTextLine(std::string_view entry, TextEncoding encoding, std::string& text) {
    // The entry in one piece, then its first ";" turned into ",": a dump's cost is mostly this.
    // The ";" is found in what was written, where no byte of a longer UTF-8 character can look
    // like it.
    const std::size_t start = text.size();
    if (encoding == TextEncoding::Cp1251) {
        text.append(entry);
    } else {
        AppendCp1251AsUtf8(entry, text);
    }
    const std::size_t semicolon = text.find(';', start);
    if (semicolon == std::string::npos) {
        text.insert(start, 1, ',');
    } else {
        text[semicolon] = ',';
    }
    text.push_back('\n');
}

std::string ExportText(const Dictionary& dictionary, TextEncoding encoding) {
    std::string text;
    for (PageIndex page = 0; page < kPageCount; ++page) {
        dictionary.List(page).ForEach(
            [&](int, std::string_view entry) { AppendTextLine(entry, encoding, text); });
    }
    return text;
}
