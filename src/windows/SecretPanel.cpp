#include "SecretPanel.h"

#include <QPainter>
#include <QTimer>

TSecretPanel::TSecretPanel(const QStringList& lines, QWidget* parent)
    : QFrame(parent), lines_(lines), timer_(new QTimer(this)) {
    while (!lines_.isEmpty() && lines_.first().isEmpty()) {
        lines_.removeFirst();  // leading empty lines are skipped
    }
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, Qt::blue);
    setPalette(colours);
    setForegroundRole(QPalette::WindowText);
    timer_->setInterval(kIntervalMs);
    connect(timer_, &QTimer::timeout, this, &TSecretPanel::Tick);
    timer_->start();
}

int TSecretPanel::LineHeight() const {
    const QFontMetrics metrics(font());
    return metrics.height() + metrics.leading();
}

QRect TSecretPanel::TextArea() const {
    return rect().adjusted(kInset, kInset, -kInset, -kInset);
}

int TSecretPanel::PassLength() const {
    return TextArea().height() + static_cast<int>(lines_.size()) * LineHeight();
}

void TSecretPanel::Tick() {
    position_ = position_ >= PassLength() ? 0 : position_ + 1;
    if (isVisible()) {
        update(TextArea());
    }
}

void TSecretPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    const QRect area = TextArea();
    QPainter painter(this);
    painter.setClipRect(area);
    painter.setPen(palette().color(QPalette::WindowText));
    const int height = LineHeight();
    int top = area.bottom() + 1 - position_;
    for (const QString& line : lines_) {
        if (top + height > area.top() && top <= area.bottom()) {
            // Centred on one line; "&" is drawn as it is.
            painter.drawText(QRect(area.left(), top, area.width(), height),
                             Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, line);
        }
        top += height;
    }
}
