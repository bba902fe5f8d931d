/*
 * Turns the two built-in XPM icon images into ARGB PNG files in an icon theme tree, refusing any
 * image that does not decode, whose edge differs from its stated size, or that paints outside a
 * fixed 16-colour palette. WriteThemeIcons takes the images in list order, passes each through
 * DecodeIconImage, which uses UsesStandardPalette for the colour test, and then WritePng. It stops
 * at the first failure with *error set, and files already written for earlier sizes stay in place.
 */
#include "packaging/IconArtwork.h"

#include <QDir>
#include <QSaveFile>

#include <algorithm>
#include <array>

#include "ui/res/nivora_16.xpm"
#include "ui/res/nivora_32.xpm"

namespace {

// Entries are opaque ARGB, and a pixel matches only when all four channels are equal, so a
// half-transparent pixel fails even when its colour is in the list.
constexpr std::array<QRgb, 16> kStandardPalette = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000,
    0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
    0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
    0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
};

bool IsStandardColour(QRgb pixel)
{
    // A fully transparent pixel passes whatever its colour bits hold.
    if (qAlpha(pixel) == 0)
        return true;
    return std::find(kStandardPalette.begin(), kStandardPalette.end(), pixel) != kStandardPalette.end();
}

QString ThemePath(const QString& themeRoot, int size, const QString& name)
{
    // The size fills both %2 places, so size 16 gives root/16x16/apps/name.png.
    return QStringLiteral("%1/%2x%2/apps/%3.png").arg(themeRoot).arg(size).arg(name);
}

bool WritePng(const QImage& image, const QString& path, QString* error)
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of %1").arg(path);
        return false;
    }
    QSaveFile file(path);
    // QSaveFile replaces the destination only on commit, and the short-circuit order means a
    // failed open or save never reaches commit, so the old file stays.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

const std::vector<IconImage>& ProgramIconImages()
{
    static const std::vector<IconImage> images = {{16, nivora_16_xpm}, {32, nivora_32_xpm}};
    return images;
}

bool UsesStandardPalette(const QImage& image)
{
    // The conversion makes every scan line an array of QRgb, whatever format the XPM decoded to.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        if (!std::all_of(line, line + argb.width(), IsStandardColour))
            return false;
    }
    return true;
}

QImage DecodeIconImage(const IconImage& image, QString* error)
{
    const QImage decoded(image.xpm);
    if (decoded.isNull()) {
        *error = QStringLiteral("the %1-pixel image is not valid XPM").arg(image.size);
        return {};
    }
    if (decoded.width() != image.size || decoded.height() != image.size) {
        *error = QStringLiteral("the %1-pixel image is %2 x %3 pixels")
                     .arg(image.size).arg(decoded.width()).arg(decoded.height());
        return {};
    }
    if (!UsesStandardPalette(decoded)) {
        *error = QStringLiteral("the %1-pixel image uses a colour outside the 16-colour palette")
                     .arg(image.size);
        return {};
    }
    return decoded.convertToFormat(QImage::Format_ARGB32);
}

bool WriteThemeIcons(const QString& themeRoot, const QString& name, QString* error)
{
    for (const IconImage& image : ProgramIconImages()) {
        const QImage decoded = DecodeIconImage(image, error);
        // When decoded is null, DecodeIconImage has already set *error, and the short-circuit
        // skips the write.
        if (decoded.isNull() || !WritePng(decoded, ThemePath(themeRoot, image.size, name), error))
            return false;
    }
    return true;
}
