/*
 * Keeps a label's text in step with the dictionary. Row insertions, removals and resets in the
 * page models, like a change of page, lead to one recount, which reads the dictionary itself and
 * takes nothing from the models.
 */
#include "StatusCounts.h"

#include <QLocale>

#include "WordListModel.h"

StatusCounts::StatusCounts(const Dictionary& dictionary,
                           const std::array<WordListModel*, kPageCount>& models, QWidget* parent)
    : QLabel(parent), dictionary_(dictionary) {
    setObjectName(QStringLiteral("Counts1"));
    for (WordListModel* model : models) {
        // An edit in place (dataChanged) changes no count, so it isn't listened for.
        connect(model, &QAbstractItemModel::rowsInserted, this, &StatusCounts::Update);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &StatusCounts::Update);
        connect(model, &QAbstractItemModel::modelReset, this, &StatusCounts::Update);
    }
    Update();
}

void StatusCounts::SetPage(PageIndex page) {
    page_ = page;
    Update();
}

QString StatusCounts::Text(qint64 page, qint64 total) {
    // The locale is named here, so the digit groups don't depend on the application's default.
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    return QStringLiteral("Слов: ") + russian.toString(page) + QStringLiteral(" · всего: ") +
           russian.toString(total);
}

void StatusCounts::Update() {
    qint64 total = 0;  // six lists of up to INT_MAX rows each
    for (PageIndex page = 0; page < kPageCount; ++page) {
        total += dictionary_.Count(page);
    }
    setText(Text(dictionary_.Count(page_), total));
}
