#pragma once

#include <QFrame>
#include <QStringList>

class QTimer;

// A panel whose lines of text move up through it, one pixel per 30 ms tick, over and over: each
// line enters at the bottom and leaves at the top, and once the last line has left, the first
// enters again just below the bottom. It runs from its creation, shown or not.
class TSecretPanel : public QFrame {
    Q_OBJECT
public:
    TSecretPanel(const QStringList& lines, QWidget* parent = nullptr);

    // How far the lines have moved up in this pass, in pixels.
    int Position() const { return position_; }
    // The height of one line: the font's height and its external leading.
    int LineHeight() const;
    // The distance of one whole pass: from the first line just below the bottom to the last
    // line just above the top.
    int PassLength() const;
    const QTimer* Timer() const { return timer_; }

    // Moves the lines up by one pixel; the timer calls it.
    void Tick();

    static constexpr int kInset = 4;
    static constexpr int kIntervalMs = 30;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect TextArea() const;

    QStringList lines_;
    int position_ = 0;
    QTimer* timer_;
};
