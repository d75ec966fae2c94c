#include "StartUp.h"

#include "Unit1.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

namespace {

void Print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

StartUp ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Создание дополнительных словарей для Тивонга"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("файл"),
                                 QStringLiteral("Словарь (.tvg), который открыть."),
                                 QStringLiteral("[файл]"));
    StartUp result;
    if (!parser.parse(arguments)) {
        Print(stderr, parser.errorText() + u'\n');
        result.quit = true;
        result.exitCode = 2;
        return result;
    }
    if (parser.isSet(help)) {
        Print(stdout, parser.helpText());
        result.quit = true;
        return result;
    }
    if (parser.isSet(version)) {
        Print(stdout, QCoreApplication::applicationName() + u' ' +
                          QCoreApplication::applicationVersion() + u'\n');
        result.quit = true;
        return result;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        Print(stderr, QStringLiteral("tvgedit: one file at a time (see tvgedit --help)\n"));
        result.quit = true;
        result.exitCode = 2;
        return result;
    }
    if (!files.isEmpty()) {
        result.file = files.first();
    }
    return result;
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
