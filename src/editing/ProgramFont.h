#pragma once

#include <QFont>
#include <QStringList>

// The font of every window: "MS Sans Serif", 11 pixels high, or the closest font there is.
inline QFont ProgramFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial")});
    font.setPixelSize(11);
    return font;
}
