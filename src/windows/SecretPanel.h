#pragma once

#include <functional>

#include <QElapsedTimer>
#include <QFrame>
#include <QStringList>

class QTimer;

// A panel whose lines of text move up through it, one pixel per 30 ms, over and over: each line
// enters at the bottom and leaves at the top, and once the last line has left, the first enters
// again just below the bottom. The lines move from the panel's creation, shown or not; where
// they are follows from the time that has passed, so the panel needs its timer (and wakes the
// program) only while it is visible.
class TSecretPanel : public QFrame {
    Q_OBJECT
public:
    // Milliseconds on a steady clock.
    using Clock = std::function<qint64()>;

    TSecretPanel(const QStringList& lines, QWidget* parent = nullptr);

    // How far the lines have moved up in this pass, in pixels.
    int Position() const;
    // Replaces the clock (for tests); the lines start again from the bottom at its present time.
    void SetClock(Clock clock);
    // The height of one line: the font's height and its external leading.
    int LineHeight() const;
    // The distance of one whole pass: from the first line just below the bottom to the last
    // line just above the top.
    int PassLength() const;
    // Runs while the panel is visible, to repaint it as the lines move.
    const QTimer* Timer() const { return timer_; }

    static constexpr int kInset = 4;
    static constexpr int kIntervalMs = 30;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QRect TextArea() const;
    void Tick();

    QStringList lines_;
    Clock clock_;
    qint64 start_ = 0;
    int ticked_ = -1;  // the position at the last tick
    QTimer* timer_;
};
