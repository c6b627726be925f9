// Build-time tool: renders the application's SVG-drawn pictures into the PNG
// bitmaps the screens load, each at the exact size it is drawn at.
//
//   render_pictures MANIFEST OUTPUT_FOLDER
//
// The manifest lists "<svg file> <asset path> <width> <height>" per line
// ('#' starts a comment); svg files are relative to the manifest's folder,
// asset paths to OUTPUT_FOLDER. Any unreadable or malformed picture, any
// drawing the SVG renderer warns about and any picture whose shape does not
// match its size fails the build: a picture is never left out unnoticed.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int g_rendererWarnings = 0;

void CountRendererWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && context.category != nullptr &&
        std::string(context.category).rfind("qt.svg", 0) == 0)
        ++g_rendererWarnings;
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
}

struct Picture {
    QString svg;
    QString asset;
    int width = 0;
    int height = 0;
};

bool Fail(const QString& message)
{
    std::fprintf(stderr, "render_pictures: %s\n", message.toUtf8().constData());
    return false;
}

bool Render(const Picture& picture, const QDir& sources, const QDir& output)
{
    const QString source = sources.filePath(picture.svg);
    const int warningsBefore = g_rendererWarnings;
    QSvgRenderer renderer(source);
    if (!renderer.isValid())
        return Fail(source + ": not a readable SVG picture");
    const QRectF box = renderer.viewBoxF();
    if (box.isEmpty())
        return Fail(source + ": no view box");
    const double drawn = box.width() / box.height();
    const double wanted = double(picture.width) / picture.height;
    if (std::abs(drawn - wanted) > 0.01 * wanted)
        return Fail(source + QStringLiteral(": drawn %1 x %2, which %3 x %4 would distort")
                                 .arg(box.width()).arg(box.height()).arg(picture.width).arg(picture.height));
    QImage image(picture.width, picture.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        renderer.render(&painter, QRectF(0, 0, picture.width, picture.height));
    }
    if (g_rendererWarnings != warningsBefore)
        return Fail(source + ": the SVG renderer could not draw all of it (see above)");
    const QString target = output.filePath(picture.asset);
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return Fail(target + ": cannot make its folder");
    if (!image.save(target, "PNG"))
        return Fail(target + ": cannot write");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_pictures MANIFEST OUTPUT_FOLDER\n");
        return 2;
    }
    // Text needs the font database, which needs a GUI application; no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(CountRendererWarnings);
    QGuiApplication application(argc, argv);

    QFile manifest(QString::fromLocal8Bit(argv[1]));
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Fail(manifest.fileName() + ": cannot read");
        return 1;
    }
    const QDir sources = QFileInfo(manifest).absoluteDir();
    const QDir output(QString::fromLocal8Bit(argv[2]));
    QTextStream lines(&manifest);
    int lineNumber = 0, rendered = 0;
    while (!lines.atEnd()) {
        ++lineNumber;
        const QString line = lines.readLine().section(QLatin1Char('#'), 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool widthOk = false, heightOk = false;
        Picture picture;
        if (fields.size() == 4) {
            picture = {fields[0], fields[1], fields[2].toInt(&widthOk), fields[3].toInt(&heightOk)};
        }
        if (!widthOk || !heightOk || picture.width <= 0 || picture.height <= 0 || picture.asset.contains(u"..")) {
            Fail(QStringLiteral("%1:%2: expected \"<svg file> <asset path> <width> <height>\"")
                     .arg(manifest.fileName()).arg(lineNumber));
            return 1;
        }
        if (!Render(picture, sources, output))
            return 1;
        ++rendered;
    }
    if (rendered == 0) {
        Fail(manifest.fileName() + ": lists no picture");
        return 1;
    }
    return 0;
}
