#pragma once

#include <QImage>
#include <QScreen>
#include <QWidget>

// What reached the screen inside a widget, and what it paints when asked anew: the two differ
// when the widget changed without scheduling a repaint.
inline QImage OnScreen(QWidget* widget) {
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, QPoint());
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

inline QImage PaintedNow(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}
