// Build tool: renders the program's icon into hicolor theme PNGs.
//   nivora-render-icons <theme root> <icon name>
// Exits 1 with a message on stderr when the artwork is unusable or a file
// cannot be written, so a broken icon fails the build instead of shipping.
#include "packaging/IconArtwork.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <theme root> <icon name>\n", argv[0]);
        return 2;
    }
    QString error;
    if (!WriteThemeIcons(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], qPrintable(error));
        return 1;
    }
    return 0;
}
