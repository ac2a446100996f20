// Build step: renders the program's SVG icon into the PNG sizes that
// desktop environments look for, and that the program itself shows.
#include <QGuiApplication>
#include <QIcon>
#include <QDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: render_icons ICON.svg OUTPUT_FOLDER SIZE...\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QIcon icon(QString::fromLocal8Bit(argv[1]));
    const QDir out(QString::fromLocal8Bit(argv[2]));
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        out.mkpath(folder);
        if (size <= 0 || !icon.pixmap(size, size).save(out.filePath(folder + QStringLiteral("/tabdesk.png")))) {
            std::fprintf(stderr, "render_icons: cannot render %s x %s\n", argv[i], argv[i]);
            return 1;
        }
    }
    return 0;
}
