#pragma once

#include <QByteArray>
#include <QImage>

// Decodes JPEG bytes with libjpeg; a null image when they don't decode.
QImage DecodeJpeg(const QByteArray& bytes);
