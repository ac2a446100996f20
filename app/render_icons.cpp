// Build step: renders the program's SVG icon into the PNG sizes that
// desktop environments look for.
#include <QDir>
#include <QGuiApplication>
#include <QIcon>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_icons ICON.svg OUTPUT_FOLDER\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QIcon icon(QString::fromLocal8Bit(argv[1]));
    const QDir out(QString::fromLocal8Bit(argv[2]));
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        out.mkpath(folder);
        if (!icon.pixmap(size, size).save(out.filePath(folder + QStringLiteral("/tabdesk.png")))) {
            std::fprintf(stderr, "render_icons: cannot render %dx%d\n", size, size);
            return 1;
        }
    }
    return 0;
}
