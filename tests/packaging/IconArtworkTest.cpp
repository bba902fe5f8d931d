/*
 * Checks the program's icon artwork end to end. ProgramIconImages supplies the built-in pictures,
 * each a size with text rows, and DecodeIconImage turns one into a QImage, or into a null image
 * with a reason in its error string. UsesStandardPalette judges a decoded image's pixels, and
 * WriteThemeIcons writes each size as a PNG under a theme root. The decoding tests feed small
 * hand-written images whose header size or colours are chosen to fail or pass. The theme tests
 * reload the written PNGs and compare them with a fresh decode of the same artwork.
 */
#include "packaging/IconArtwork.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Counts pixels whose alpha is 255 when `opaque` is true, and all others otherwise, so a
// half-transparent pixel counts as not opaque; a 2 x 2 image with one clear pixel gives 3 and 1.
int CountPixels(const QImage& image, bool opaque)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (qAlpha(image.pixel(x, y)) == 255) == opaque;
    return count;
}

// Fails the calling test unless decoding is refused, and hands back the reason so callers can
// match it.
QString DecodeError(const IconImage& image)
{
    QString error;
    EXPECT_TRUE(DecodeIconImage(image, &error).isNull());
    return error;
}

// --- the program's own artwork ---------------------------------------------

TEST(ProgramIcon, HasA16AndA32PixelImage)
{
    // The tests below index on this order: entry 0 is the 16-pixel image and entry 1 the 32-pixel
    // one.
    const auto& images = ProgramIconImages();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].size, 16);
    EXPECT_EQ(images[1].size, 32);
}

TEST(ProgramIcon, EachImageDecodesInThePaletteWithATransparentBackground)
{
    for (const IconImage& image : ProgramIconImages()) {
        SCOPED_TRACE(image.size);
        QString error;
        const QImage decoded = DecodeIconImage(image, &error);
        ASSERT_FALSE(decoded.isNull()) << error.toStdString();
        EXPECT_EQ(decoded.size(), QSize(image.size, image.size));
        // Mostly picture, with a transparent outline so it sits on any panel.
        EXPECT_GT(CountPixels(decoded, true), image.size * image.size / 2);
        EXPECT_GT(CountPixels(decoded, false), 0);
        // The top-left corner must be clear, because the outline is transparent.
        EXPECT_EQ(qAlpha(decoded.pixel(0, 0)), 0);
    }
}

TEST(ProgramIcon, SmallImageIsItsOwnPictureNotAReduction)
{
    QString error;
    const QImage small = DecodeIconImage(ProgramIconImages()[0], &error);
    // The 32-pixel image is scaled to 16 x 16 with Qt's default nearest-pixel scaling, so that it
    // can be compared pixel for pixel with the drawn 16-pixel one.
    const QImage reduced = DecodeIconImage(ProgramIconImages()[1], &error).scaled(16, 16);
    int differing = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            differing += small.pixel(x, y) != reduced.pixel(x, y);
    // At least 86 of the 256 pixels must differ, since 16 * 16 / 3 is 85 in integer division.
    EXPECT_GT(differing, 16 * 16 / 3);
}

// --- decoding refuses unusable artwork --------------------------------------

const char* const kBadText[] = {"not an image"};
// Its header declares a 2 x 2 picture, but the case below gives it size 16, so the size check
// refuses it.
const char* const kWrongSize[] = {"2 2 1 1", ". c #000000", "..", ".."};
const char* const kOffPalette[] = {"2 2 2 1", ". c #000000", "o c #FF8000", "..", ".o"};
const char* const kPaletteOnly[] = {"2 2 3 1", "  c None", ". c #808000", "w c #FFFFFF", " .", "w "};

TEST(IconDecoding, RefusesUnusableArtworkWithAReason)
{
    struct Case {
        IconImage image;
        const char* reason;
    };
    // Each reason is matched as a substring of the error. DecodeError runs a second time only to
    // print the message on failure.
    const Case cases[] = {
        {{16, kBadText}, "not valid XPM"},
        {{16, kWrongSize}, "is 2 x 2 pixels"},
        {{2, kOffPalette}, "outside the 16-colour palette"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(DecodeError(c.image).contains(QLatin1String(c.reason)))
            << DecodeError(c.image).toStdString();
}

TEST(IconDecoding, AcceptsTransparencyAndStandardColours)
{
    QString error;
    const QImage decoded = DecodeIconImage({2, kPaletteOnly}, &error);
    ASSERT_FALSE(decoded.isNull()) << error.toStdString();
    // The second pixel of the first row uses the '.' colour and comes out fully opaque; the blank
    // key is None and decodes transparent.
    EXPECT_EQ(decoded.pixel(1, 0), 0xFF808000u);
    EXPECT_EQ(qAlpha(decoded.pixel(0, 0)), 0);
}

TEST(IconDecoding, PaletteCheckTellsHalfTransparentAndNearMissColoursApart)
{
    // One 1 x 1 image is reused, and each case overwrites its single pixel before the check.
    QImage image(1, 1, QImage::Format_ARGB32);
    const struct {
        QRgb pixel;
        bool standard;
    } cases[] = {
        {0xFFC0C0C0, true},  {0x00123456, true},  {0xFFC0C0C1, false},
        {0x80FF0000, false}, {0xFF00FFFF, true},  {0xFF404040, false},
    };
    for (const auto& c : cases) {
        image.setPixel(0, 0, c.pixel);
        EXPECT_EQ(UsesStandardPalette(image), c.standard) << std::hex << c.pixel;
    }
}

// --- writing the theme images -----------------------------------------------

TEST(ThemeIcons, WritesEachSizeWhereTheHicolorThemeLooksForIt)
{
    QTemporaryDir root;
    QString error;
    ASSERT_TRUE(WriteThemeIcons(root.path(), "nivora", &error)) << error.toStdString();
    for (const IconImage& image : ProgramIconImages()) {
        // %2 is filled twice with the same size, giving root/16x16/apps/nivora.png and
        // root/32x32/apps/nivora.png.
        const QString path = QStringLiteral("%1/%2x%2/apps/nivora.png").arg(root.path()).arg(image.size);
        SCOPED_TRACE(path.toStdString());
        QImage written;
        ASSERT_TRUE(written.load(path, "PNG"));
        // The reloaded PNG is converted to ARGB32 first, so a different storage format alone does
        // not fail the comparison.
        EXPECT_EQ(written.convertToFormat(QImage::Format_ARGB32), DecodeIconImage(image, &error));
    }
}

TEST(ThemeIcons, ReportsAThemeRootThatCannotBeCreated)
{
    QTemporaryDir dir;
    // A plain file stands where the theme root should be, so it cannot be made a folder, and the
    // error must name that path.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(WriteThemeIcons(blocker.fileName(), "nivora", &error));
    EXPECT_TRUE(error.contains(blocker.fileName())) << error.toStdString();
}

} // namespace
