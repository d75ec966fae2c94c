/*
 * Draws lines of text scrolling upwards in a loop, with the offset worked out from elapsed time
 * rather than counted up. The timer only asks for repaints: each tick compares the present offset
 * with the last one and updates the text area if it moved, and painting works out the offset
 * afresh. Missed or late ticks therefore cost smoothness but never shift the text.
 */
#include "SecretPanel.h"

#include <QPainter>
#include <QTimer>

namespace {

qint64 SteadyMilliseconds() {
    // Started by the first call and shared by all panels, so only differences between its readings
    // mean anything.
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

}  // namespace

TSecretPanel::TSecretPanel(const QStringList& lines, QWidget* parent)
    : QFrame(parent),
      lines_(lines),
      clock_(&SteadyMilliseconds),
      start_(clock_()),
      timer_(new QTimer(this)) {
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
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &TSecretPanel::Tick);
}

void TSecretPanel::SetClock(Clock clock) {
    clock_ = std::move(clock);
    // The old start was read from another clock and can't be compared with the new one's times.
    start_ = clock_();
    update(TextArea());
}

int TSecretPanel::Position() const {
    // Each pass shows the positions 0 to PassLength(), one step per interval.
    const qint64 steps = (clock_() - start_) / kIntervalMs;
    // With a text area 100 high and 5 lines of 16, a pass is 180 long and has 181 positions: step
    // 180 is its last, step 181 gives 0 again.
    return static_cast<int>(steps % (static_cast<qint64>(PassLength()) + 1));
}

void TSecretPanel::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    timer_->start();
}

void TSecretPanel::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    timer_->stop();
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
    const int position = Position();
    // A tick can come before the next whole step has passed; repainting then would draw the same
    // picture.
    if (position != ticked_) {
        ticked_ = position;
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
    // QRect's bottom() is its last row inside, so at position 0 the first line starts one row
    // below the area, out of sight.
    int top = area.bottom() + 1 - Position();
    for (const QString& line : lines_) {
        // A line partly inside is still drawn, and the clip cuts it at the edge; lines wholly
        // outside are skipped.
        if (top + height > area.top() && top <= area.bottom()) {
            // Centred on one line; "&" is drawn as it is.
            painter.drawText(QRect(area.left(), top, area.width(), height),
                             Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, line);
        }
        top += height;
    }
}
