// Renders an SVG file as a square PNG of the given size, at build time, so
// that the program shows the image without loading the SVG renderer.
// Usage: rasterise <svg> <size> <png>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool isNumber = false;
    const int size = arguments.value(2).toInt(&isNumber);
    if (arguments.size() != 4 || !isNumber || size <= 0) {
        QTextStream(stderr) << "usage: rasterise <svg> <size> <png>\n";
        return 2;
    }
    QImageReader reader(arguments[1]);
    reader.setScaledSize(QSize(size, size));
    const QImage image = reader.read();
    if (image.isNull()) {
        QTextStream(stderr) << "rasterise: " << arguments[1] << ": " << reader.errorString() << '\n';
        return 1;
    }
    if (!image.save(arguments[3], "PNG")) {
        QTextStream(stderr) << "rasterise: cannot write " << arguments[3] << '\n';
        return 1;
    }
    return 0;
}
