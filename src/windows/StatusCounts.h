#pragma once

#include <QLabel>
#include <QStatusBar>

#include <array>

#include "Dictionary.h"

class WordListModel;

// The status bar's counts: the words of the current page and of the whole dictionary
// («Слов: 12 · всего: 340»). They follow the lists themselves, whatever the pages show of them.
class StatusCounts : public QLabel {
    Q_OBJECT
public:
    StatusCounts(const Dictionary& dictionary, const std::array<WordListModel*, kPageCount>& models,
                 QWidget* parent = nullptr);

    // The page whose words are counted first.
    void SetPage(PageIndex page);

    // The text for these counts, in Russian digit groups.
    static QString Text(qint64 page, qint64 total);

private:
    void Update();

    const Dictionary& dictionary_;
    PageIndex page_ = 0;
};

// The main window's status bar. A message too long for it is shortened in its middle (its start
// and its end, where a message says what follows, stay in sight) and shows whole in the bar's
// tooltip, which is also what a screen reader reads as the bar's description.
class StatusLine : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);

    // The message as the bar paints it at its width.
    QString ShownMessage() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
