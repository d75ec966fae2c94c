#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Journal.h"

// The i-th of a run of steps that the journal tests and their helper agree on: every kind in
// turn (an import's entries on two pages, a group of the two steps before it), every page, empty
// hints, the bytes 0x80..0xFF, and at every `bigEvery`-th step (when not 0) an entry of 4 MiB, so
// that a kill can land inside one record's write.
inline JournalStep NumberedStep(std::int64_t i, std::int64_t bigEvery = 0) {
    JournalStep step;
    step.kind = static_cast<JournalStep::Kind>(i % 10);
    step.page = static_cast<PageIndex>(i % kPageCount);
    step.row = i * 7 % 1000;
    std::string word(3, static_cast<char>(0xC0 + i % 32));
    std::string hint = i % 3 == 0 ? std::string() : "hint " + std::to_string(i) + ' ';
    for (int code = 0x80 + static_cast<int>(i % 8); code <= 0xFF; code += 8) {
        hint.push_back(static_cast<char>(code));
    }
    if (bigEvery > 0 && i % bigEvery == bigEvery - 1) {
        hint.append(std::size_t{4} << 20, static_cast<char>('a' + i % 26));
    }
    const std::string entry = word + ';' + hint;
    switch (step.kind) {
        case JournalStep::Kind::Add:
            step.after = entry;
            break;
        case JournalStep::Kind::Change:
            step.before = word + ';';
            step.after = entry;
            break;
        case JournalStep::Kind::Delete:
            step.before = entry;
            break;
        case JournalStep::Kind::Undo:
        case JournalStep::Kind::Redo:
            step.before = entry;
            break;
        case JournalStep::Kind::UndoLast:
        case JournalStep::Kind::RedoNext:
            step.page = 0;
            step.row = 0;
            break;
        case JournalStep::Kind::Import:
        case JournalStep::Kind::ImportUndone: {
            step.page = 0;
            step.row = 0;
            auto entries = std::make_shared<ImportedEntries>();
            for (std::int64_t n = 0; n <= i % 4; ++n) {
                const PageIndex page = static_cast<PageIndex>((i + n) % kPageCount);
                (*entries)[static_cast<std::size_t>(page)].Append(
                    std::string(static_cast<std::size_t>(WordLength(page)),
                                static_cast<char>(0xC0 + n)) +
                    ';' + hint);
            }
            step.entries = std::move(entries);
            break;
        }
        case JournalStep::Kind::Group:
            step.page = 0;
            step.row = 0;
            step.group = {NumberedStep(i - 2), NumberedStep(i - 1)};
            step.recoveredFrom = QByteArray("journal-") + QByteArray::number(i % 100);
            break;
    }
    return step;
}

// The base the helper's journals start from.
inline JournalBase HelperBase() {
    JournalBase base;
    base.newDictionary = false;
    base.path = "/home/user/\xD1\xEB\xEE\xE2\xE0.tvg";
    base.size = 123456;
    base.mtimeNs = 1700000000123456789;
    base.hash = 0xFEDCBA9876543210ULL;
    return base;
}
