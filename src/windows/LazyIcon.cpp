/*
 * Puts off making an icon by handing QIcon an engine that holds a function instead of pictures.
 * Painting and the size, pixmap and name questions overridden here go through one accessor, which
 * runs the function once and keeps its icon for later calls. The style uses the same engine for
 * two extension arrows and passes other requests straight to its base.
 */
#include "LazyIcon.h"

#include <QIconEngine>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace {

// Makes the icon at the first question, then answers from it.
class LazyIconEngine : public QIconEngine {
public:
    explicit LazyIconEngine(std::function<QIcon()> make) : make_(std::move(make)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        Made().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Made().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Made().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return Made().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Made().availableSizes(mode, state);
    }
    QString iconName() override { return Made().name(); }
    // A copy takes the icon along if it is already made; otherwise it makes its own when first
    // asked.
    QIconEngine* clone() const override { return new LazyIconEngine(*this); }

private:
    const QIcon& Made() {
        if (!made_) {
            made_ = make_();
        }
        return *made_;
    }

    std::function<QIcon()> make_;
    std::optional<QIcon> made_;
};

}  // namespace

QIcon LazyIcon(std::function<QIcon()> make) {
    return QIcon(new LazyIconEngine(std::move(make)));
}

QIcon LazyIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                  const QWidget* widget) const {
    // `option` is only a pointer lent for this call and could be gone by the time the icon is
    // drawn, so a request that has one is answered at once.
    if ((standardIcon != SP_ToolBarHorizontalExtensionButton &&
         standardIcon != SP_ToolBarVerticalExtensionButton) ||
        option) {
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
    // The style and the widget may be destroyed before the first drawing. The guarded pointers
    // then turn null: without the style the icon is empty, without the widget the style is asked
    // with none.
    return LazyIcon([style = QPointer<QStyle>(baseStyle()), standardIcon,
                     widget = QPointer<QWidget>(const_cast<QWidget*>(widget))] {
        return style ? style->standardIcon(standardIcon, nullptr, widget) : QIcon();
    });
}
