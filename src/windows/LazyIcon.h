#pragma once

#include <QIcon>
#include <QProxyStyle>

#include <functional>

// An icon that `make` builds (its image files decoded) only when it is first drawn or asked
// about: what is made at start but seldom or never shown costs nothing until then.
QIcon LazyIcon(std::function<QIcon()> make);

// The application's style (the one Qt would choose, -style and QT_STYLE_OVERRIDE included),
// the menu bar's extension arrows decoded only when first drawn: every QMenuBar made decodes
// them, and they show only when the menus do not fit.
class LazyIconStyle : public QProxyStyle {
    Q_OBJECT
public:
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};
