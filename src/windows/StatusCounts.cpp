#include "StatusCounts.h"

#include <QLocale>
#include <QPainter>
#include <QStyleOption>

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

namespace {

// Where QStatusBar writes its message: 6 pixels in from either side (the bar has no size grip
// and no permanent widget).
QRect MessageRect(const QWidget& bar) {
    return bar.rect().adjusted(6, 0, -6, 0);
}

}  // namespace

StatusLine::StatusLine(QWidget* parent) : QStatusBar(parent) {
    connect(this, &QStatusBar::messageChanged, this, [this](const QString& message) {
        // As rich text, so that the tooltip wraps a long message instead of running off the
        // screen.
        setToolTip(message.isEmpty()
                       ? QString()
                       : QStringLiteral("<p>") + message.toHtmlEscaped() + QStringLiteral("</p>"));
        setAccessibleDescription(message);
    });
}

QString StatusLine::ShownMessage() const {
    return fontMetrics().elidedText(currentMessage(), Qt::ElideMiddle, MessageRect(*this).width());
}

void StatusLine::paintEvent(QPaintEvent* event) {
    if (currentMessage().isEmpty()) {
        QStatusBar::paintEvent(event);  // the counts
        return;
    }
    // As QStatusBar paints its message, shortened to fit.
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
    painter.setPen(palette().windowText().color());
    painter.drawText(MessageRect(*this), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
                     ShownMessage());
}
