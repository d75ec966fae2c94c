// The crash-state explorer's workloads and readers, run as the user runs the editor: through the
// editing library's commands and a window that answers as scripted.
//   crash_driver save PATH N VARIANT     the editor's Save of a dictionary of N entries
//                                        (HelperDictionary.h) over PATH; marks "saved"
//   crash_driver work FOLDER PATH TEXT   opens PATH, journal in FOLDER, and runs a script of
//                                        commands (Add, Change, Delete, Undo, Redo, an Import
//                                        of TEXT, Save, Add), marking after each; prints the
//                                        dictionary after the Open and after each command
//   crash_driver recover FOLDER PATH [journal]
//                                        a new editor's start: the lost work of FOLDER's
//                                        journals recovered (every question answered Yes), then
//                                        prints what the editor holds and what PATH opens as;
//                                        with "journal", the editor keeps a journal of its own
//                                        there, as the editor does, marks "recovered" and ends
//                                        as a crash would
//   crash_driver restore PATH            puts back the old content of an interrupted save:
//                                        exit 0 done, 1 none found, 2 failed
//   crash_driver overwrite PATH NEW      writes NEW's bytes over PATH in place, one pwrite and
//                                        an fsync: the unsafe save the explorer must catch
// A dictionary is printed as "dictionary", a line "PAGE HEX" per entry, "end". A mark is a
// write to the file $TVGCRASH_MARK, where set, which the recorder logs.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <QFileInfo>

#include "DictionaryCommands.h"
#include "HelperDictionary.h"
#include "RecoveryEditor.h"
#include "SafeFile.h"
#include "WorkJournal.h"

namespace {

// Every question answered Yes.
struct YesWindow : ScriptedWindow {
    YesWindow() { unscripted = Answer::Yes; }
};

void Mark(const char* label) {
    const char* path = std::getenv("TVGCRASH_MARK");
    if (!path) {
        return;
    }
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, label, std::strlen(label)) < 0) {
        std::_Exit(3);
    }
    ::close(fd);
}

void Print(const Dictionary& dictionary) {
    static const char digits[] = "0123456789abcdef";
    std::string text = "dictionary\n";
    for (PageIndex page = 0; page < kPageCount; ++page) {
        for (int row = 0; row < dictionary.Count(page); ++row) {
            text += std::to_string(page) + ' ';
            for (const unsigned char c : dictionary.Get(page, row)) {
                text += digits[c >> 4];
                text += digits[c & 15];
            }
            text += '\n';
        }
    }
    text += "end\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

int Save(const char* path, long entries, int variant) {
    Dictionary dictionary;
    FillHelperDictionary(dictionary, entries, variant);
    YesWindow window;
    window.savePaths.push_back(QString::fromLocal8Bit(path));
    CommandState state;
    state.history.resetClean();  // unsaved work
    DictionaryCommands commands(dictionary, state, window);
    const bool saved = commands.Save1Click();
    Mark("saved");
    return saved && window.infos.empty() ? 0 : 4;
}

// Windows-1251 bytes of a three-letter word and its hint.
std::string Entry(const char* word, const char* hint) {
    return std::string(word) + ';' + hint;
}

int Work(const char* folder, const char* path, const char* text) {
    Dictionary dictionary;
    YesWindow window;
    CommandState state;
    DictionaryCommands commands(dictionary, state, window);
    WorkJournal journal(folder, [](const QString& problem) {
        std::fprintf(stderr, "journal: %s\n", problem.toUtf8().constData());
    });
    commands.SetJournal(&journal);
    commands.FormCreate();
    commands.OpenFile(QString::fromLocal8Bit(path));
    if (!window.infos.empty()) {
        return 2;
    }
    Print(dictionary);
    window.savePaths.push_back(QString::fromLocal8Bit(path));
    window.importPath = QString::fromLocal8Bit(text);
    const auto done = [&](const char* label) {
        Mark(label);
        Print(dictionary);
    };
    // КОТ, ДОМ, СОК, МИР in Windows-1251.
    window.words = {Entry("\xCA\xCE\xD2", "cat"), Entry("\xC4\xCE\xCC", "house"),
                    Entry("\xD1\xCE\xCA", "juice"), Entry("\xCC\xC8\xD0", "peace")};
    commands.Add1Click();
    done("add");
    commands.Add1Click();
    done("add");
    window.selected = 0;
    commands.Change1Click();
    done("change");
    window.selected = 1;
    commands.Del1Click();
    done("delete");
    commands.Undo1Click();
    done("undo");
    commands.Redo1Click();
    done("redo");
    commands.Import1Click();
    done("import");
    const bool saved = commands.Save1Click();
    done("save");
    commands.Add1Click();
    done("add");
    if (!saved) {
        return 2;
    }
    // Ended by a crash: the journal stays, as a killed editor leaves it.
    std::fflush(stdout);
    std::_Exit(0);
}

int Recover(const char* folder, const char* path, bool journaled) {
    Dictionary dictionary;
    YesWindow window;
    CommandState state;
    DictionaryCommands commands(dictionary, state, window);
    WorkJournal journal(folder, nullptr);
    if (journaled) {
        commands.SetJournal(&journal);
    }
    commands.FormCreate();
    commands.RecoverLostWork(folder);
    if (journaled) {
        Mark("recovered");
        std::fflush(stdout);
        std::_Exit(0);
    }
    std::printf("questions %zu\nonto-file %d\nmessages %zu\n", window.questions.size(),
                state.Path().isEmpty() ? 0 : 1, window.infos.size());
    Print(dictionary);
    // The file as a second editor opens it.
    Dictionary opened;
    YesWindow other;
    CommandState otherState;
    DictionaryCommands opener(opened, otherState, other);
    opener.FormCreate();
    opener.OpenFile(QString::fromLocal8Bit(path));
    std::printf("file-messages %zu\n", other.infos.size());
    Print(opened);
    return 0;
}

int Restore(const char* path) {
    const std::optional<InterruptedSave> save = FindInterruptedSave(path);
    if (!save) {
        return 1;
    }
    return RestoreInterruptedSave(*save).ok ? 0 : 2;
}

int Overwrite(const char* path, const char* with) {
    std::ifstream in(with, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0 ||
        ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
        ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd) != 0) {
        return 2;
    }
    ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "save" && argc == 5) {
        return Save(argv[2], std::strtol(argv[3], nullptr, 10), std::atoi(argv[4]));
    }
    if (mode == "work" && argc == 5) {
        return Work(argv[2], argv[3], argv[4]);
    }
    if (mode == "recover" && (argc == 4 || (argc == 5 && std::strcmp(argv[4], "journal") == 0))) {
        return Recover(argv[2], argv[3], argc == 5);
    }
    if (mode == "restore" && argc == 3) {
        return Restore(argv[2]);
    }
    if (mode == "overwrite" && argc == 4) {
        return Overwrite(argv[2], argv[3]);
    }
    std::fprintf(stderr, "crash_driver: bad arguments\n");
    return 2;
}
