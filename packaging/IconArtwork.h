#pragma once
// The program's icon images turned into pictures for the desktop's icon theme.
// The artwork has one source, the XPM text in ui/res; everything the desktop
// shows is rendered from it at build time.
#include <QImage>
#include <QString>

#include <vector>

// One image of the icon: its edge length in pixels and its XPM text.
struct IconImage {
    int size;
    const char* const* xpm;
};

// The two images of the program's icon, 16 and 32 pixels.
const std::vector<IconImage>& ProgramIconImages();

// Decodes one image. Returns a null image and sets *error when the XPM text
// cannot be read, is not size x size, or paints with a colour outside the
// standard 16-colour palette (fully transparent pixels are allowed).
QImage DecodeIconImage(const IconImage& image, QString* error);

// True when every pixel is fully transparent or one of the 16 standard colours.
bool UsesStandardPalette(const QImage& image);

// Writes <themeRoot>/<n>x<n>/apps/<name>.png for every image of the program's
// icon, each file replaced atomically. Returns false and sets *error (naming
// the file or the image) on the first failure.
bool WriteThemeIcons(const QString& themeRoot, const QString& name, QString* error);
