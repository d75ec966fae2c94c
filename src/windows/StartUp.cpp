#include "StartUp.h"

#include "LazyIcon.h"
#include "Unit1.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <vector>

namespace {

void Print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// The options Qt's window classes take from the command line themselves (those with a value
// first). The first reading, before any window exists, must know them so as not to refuse
// "tvgedit -platform offscreen"; the window classes then take them out of the arguments.
const char16_t* const kQtOptionsWithValue[] = {
    u"platform",
    u"platformpluginpath",
    u"platformtheme",
    u"plugin",
    u"qwindowgeometry",
    u"geometry",
    u"qwindowtitle",
    u"title",
    u"qwindowicon",
    u"icon",
    u"session",
    u"display",
    u"name",
    u"style",
    u"stylesheet",
};
const char16_t* const kQtFlags[] = {u"reverse", u"widgetcount", u"testability", u"sync"};

void Prepare(QCommandLineParser& parser, bool withQtOptions) {
    parser.setApplicationDescription(
        QStringLiteral("Создание дополнительных словарей для Тивонга"));
    // Qt's own options are single-dash words ("-platform xcb"), as is the rule for Qt programs.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();  // -h, --help and --help-all
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("файл"),
                                 QStringLiteral("Словарь (.tvg), который открыть."),
                                 QStringLiteral("[файл]"));
    if (withQtOptions) {
        for (const char16_t* name : kQtOptionsWithValue) {
            QCommandLineOption option(QString::fromUtf16(name), QString(), QStringLiteral("x"));
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
        for (const char16_t* name : kQtFlags) {
            QCommandLineOption option(QString::fromUtf16(name));
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
    }
}

// What the parser found wrong, with an unknown option named whole as it was typed: Qt's own
// text names it without its dashes, so that a file named "-x.tvg" came out as «x.tvg». Of a
// word that names a file, it says how to open it.
QString CommandLineError(const QCommandLineParser& parser, const QStringList& arguments) {
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty()) {
        return parser.errorText();
    }
    for (const QString& argument : arguments.mid(1)) {
        if (argument == u"--") {
            break;
        }
        if (!argument.startsWith(u'-') || argument == u"-") {
            continue;
        }
        const QString name = argument.mid(argument.startsWith(u"--") ? 2 : 1).section(u'=', 0, 0);
        if (name != unknown.first()) {
            continue;
        }
        QString text = QStringLiteral("Неизвестный параметр «%1».").arg(argument);
        if (QFileInfo::exists(argument)) {
            text += QStringLiteral("\nФайл «%1» открывается так: tvgedit -- %1").arg(argument);
        }
        return text;
    }
    return parser.errorText();
}

StartUp Parse(const QStringList& arguments, bool withQtOptions) {
    QCommandLineParser parser;
    Prepare(parser, withQtOptions);
    StartUp result;
    if (!parser.parse(arguments)) {
        Print(stderr, QStringLiteral("tvgedit: %1\nСправка: tvgedit --help\n")
                          .arg(CommandLineError(parser, arguments)));
        result.quit = true;
        result.exitCode = 2;
        return result;
    }
    if (parser.isSet(QStringLiteral("help-all"))) {
        result.quit = true;
        result.helpAll = true;
        return result;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        Print(stdout, parser.helpText());
        result.quit = true;
        return result;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        Print(stdout, QCoreApplication::applicationName() + u' ' +
                          QCoreApplication::applicationVersion() + u'\n');
        result.quit = true;
        return result;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        Print(stderr, QStringLiteral(
                          "tvgedit: открыть можно только один файл.\nСправка: tvgedit --help\n"));
        result.quit = true;
        result.exitCode = 2;
        return result;
    }
    if (!files.isEmpty()) {
        result.file = files.first();
    }
    return result;
}

void Name(QCoreApplication& application) {
    application.setApplicationName(QStringLiteral("tvgedit"));
    application.setApplicationVersion(QStringLiteral(TVG_VERSION));
    application.setOrganizationDomain(QStringLiteral("tivonga.net"));
}

// Qt's help with its own options, which only its window classes know: they are made on the
// platform that needs no display, and Qt prints the help and ends the program.
[[noreturn]] void PrintHelpWithQtOptions(char* program) {
    int argc = 3;
    char platform[] = "-platform";
    char minimal[] = "minimal";
    char* argv[] = {program, platform, minimal, nullptr};
    QApplication application(argc, argv);
    Name(application);
    InstallRussian();
    QCommandLineParser parser;
    Prepare(parser, false);
    parser.process(QStringList{QString::fromLocal8Bit(program), QStringLiteral("--help-all")});
    std::exit(0);  // not reached: process() ends the program after the help
}

}  // namespace

StartUp ParseCommandLine(const QStringList& arguments) {
    return Parse(arguments, false);
}

std::optional<int> AnswerCommandLine(int argc, char* argv[]) {
    // Most starts ask nothing of the terminal: those cost no application object here.
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i) {
            arguments << QString::fromLocal8Bit(argv[i]);
        }
        QCommandLineParser parser;
        Prepare(parser, true);
        if (parser.parse(arguments) && parser.positionalArguments().size() <= 1 &&
            !parser.isSet(QStringLiteral("help")) && !parser.isSet(QStringLiteral("help-all")) &&
            !parser.isSet(QStringLiteral("version"))) {
            return std::nullopt;
        }
    }
    bool helpAll = false;
    std::optional<int> answer;
    {
        // No window class yet: help, version and mistakes need no display.
        int coreArgc = argc;
        QCoreApplication core(coreArgc, argv);
        Name(core);
        InstallRussian();
        const StartUp startUp = Parse(QCoreApplication::arguments(), true);
        helpAll = startUp.helpAll;
        if (startUp.quit) {
            answer = startUp.exitCode;
        }
    }
    if (helpAll) {
        PrintHelpWithQtOptions(argv[0]);
    }
    return answer;
}

void OpenAtStart(TForm1& window, const StartUp& startUp) {
    if (!startUp.file.isEmpty()) {
        QTimer::singleShot(0, &window, [&window, file = startUp.file] { window.OpenFile(file); });
    }
}

std::unique_ptr<QTranslator> QtTranslation() {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_ru"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return nullptr;
    }
    return translator;
}

void InstallRussian() {
    // Russian throughout, whatever the system's locale: what Qt writes itself (file sizes and
    // dates in the file dialogs, the type names of files, its help on the command line) and
    // what it translates. The translator lives as long as the application object it serves.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    std::unique_ptr<QTranslator> translation = QtTranslation();
    if (translation && QCoreApplication::installTranslator(translation.get())) {
        translation.release()->setParent(QCoreApplication::instance());
    }
}

QIcon ProgramIcon() {
    // The built-in icon at the sizes a window's icon is drawn at, decoded when first asked for:
    // on X as the window is made, never on a platform that draws no window icon.
    return QIcon::fromTheme(QStringLiteral("tvgedit"), LazyIcon([] {
                                QIcon builtIn;
                                for (const int size : {16, 24, 32, 48, 64}) {
                                    builtIn.addFile(
                                        QStringLiteral(":/icons/tvgedit-%1.png").arg(size),
                                        QSize(size, size));
                                }
                                return builtIn;
                            }));
}
