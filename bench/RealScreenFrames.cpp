/*
 * Builds an offscreen Qt application, draws two fixed widget scenes and, where a desktop-base
 * theme is found, an SVG wallpaper, and returns each as tightly packed 4-byte pixels.
 * RenderRealScreenFrames sets the platform, style and font before anything is drawn. Each scene
 * builds its widget tree on the stack, and Grab lays it out at the exact frame size and renders it
 * into an RGB32 image. Bytes then strips the image into a plain vector, so the frames outlive the
 * application and widgets that made them.
 */
#include "RealScreenFrames.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSlider>
#include <QSvgRenderer>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>
#include <memory>

namespace lumora::bench {
namespace {

// Copies scan line by scan line so the result holds exactly width*4 bytes per row whatever the
// image's own line stride; 1920x1080 gives 8,294,400 bytes.
std::vector<uint8_t> Bytes(const QImage& image)
{
    const QImage frame = image.convertToFormat(QImage::Format_RGB32); // B, G, R, 0xFF in memory
    std::vector<uint8_t> bytes(static_cast<size_t>(frame.width()) * frame.height() * 4);
    for (int y = 0; y < frame.height(); ++y)
        std::memcpy(bytes.data() + static_cast<size_t>(y) * frame.width() * 4, frame.constScanLine(y),
                    static_cast<size_t>(frame.width()) * 4);
    return bytes;
}

QImage Grab(QWidget& widget, int width, int height)
{
    // Resizing before polishing and activating the layout makes the children fill exactly the
    // requested size, not the widget's size hint.
    widget.resize(width, height);
    widget.ensurePolished();
    if (widget.layout())
        widget.layout()->activate();
    // The white fill is what shows wherever the widgets paint nothing.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

// The first licence file that opens wins; otherwise 400 copies of an 86-character sentence give
// 34,400 characters.
QString PageText()
{
    // A long real text; the licence texts are on every Debian system.
    for (const char* path : {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/GPL-2"}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return QString::fromUtf8(file.readAll());
    }
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. ");
    return text;
}

// An editor window full of text, in two panes side by side.
QImage TextPage(int width, int height)
{
    QWidget window;
    // The layout takes the editors as children of the stack window, so they are destroyed when the
    // function returns.
    auto* layout = new QHBoxLayout(&window);
    const QString text = PageText();
    // The same text in a sans and a serif face gives two kinds of glyph shapes side by side.
    for (const char* family : {"Noto Sans", "Noto Serif"}) {
        auto* editor = new QPlainTextEdit(text);
        editor->setFont(QFont(family, 11));
        layout->addWidget(editor);
    }
    return Grab(window, width, height);
}

// A settings dialog: a form, options, a tree, a table, progress and buttons.
QImage Dialog(int width, int height)
{
    QWidget window;
    auto* top = new QHBoxLayout(&window);
    auto* tree = new QTreeWidget;
    tree->setHeaderLabels({"Display", "State"});
    for (int i = 0; i < 12; ++i) {
        // Every third projector (0, 3, 6, 9) is "Busy"; the contents are fixed, so each run draws
        // the same frame for a given size.
        auto* item = new QTreeWidgetItem(tree, {QString("Projector %1 (meeting room %2)").arg(i + 1).arg(i % 5 + 1),
                                                i % 3 ? "Ready" : "Busy"});
        for (int j = 0; j < 3; ++j)
            new QTreeWidgetItem(item, {QString("Screen %1").arg(j + 1), j ? "1920 x 1080" : "1280 x 800"});
        // Only the first six of the twelve entries are expanded, each showing its three screens.
        item->setExpanded(i < 6);
    }
    top->addWidget(tree, 1);

    auto* right = new QVBoxLayout;
    auto* form = new QFormLayout;
    const char* fields[] = {"Name", "Address", "Password", "Description"};
    for (const char* field : fields)
        form->addRow(field, new QLineEdit(QString("%1 of the selected projector").arg(field)));
    auto* quality = new QComboBox;
    quality->addItems({"Best picture", "Balanced", "Fastest"});
    form->addRow("Quality", quality);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setValue(60);
    form->addRow("Volume", slider);
    auto* general = new QGroupBox("General");
    general->setLayout(form);
    right->addWidget(general);

    auto* options = new QGroupBox("Options");
    auto* optionLayout = new QVBoxLayout(options);
    const char* texts[] = {"Share sound", "Show the pointer", "Start when the computer starts", "Keep the screen on"};
    for (int i = 0; i < 4; ++i) {
        auto* box = new QCheckBox(texts[i]);
        box->setChecked(i % 2 == 0);
        optionLayout->addWidget(box);
    }
    optionLayout->addWidget(new QRadioButton("Mirror the main screen"));
    optionLayout->addWidget(new QRadioButton("Extend the desktop"));
    right->addWidget(options);

    // The cell values vary by row, e.g. row 3 holds 3*37 % 101 = 10.
    auto* table = new QTableWidget(40, 5);
    table->setHorizontalHeaderLabels({"Time", "Source", "Event", "Bytes", "Result"});
    for (int row = 0; row < 40; ++row)
        for (int column = 0; column < 5; ++column)
            table->setItem(row, column,
                           new QTableWidgetItem(QString("%1-%2 value %3").arg(row).arg(column).arg(row * 37 % 101)));
    table->horizontalHeader()->setStretchLastSection(true);
    right->addWidget(table, 1);

    auto* progress = new QProgressBar;
    progress->setValue(42);
    right->addWidget(progress);
    right->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply));
    // Stretch factors 1 and 2 give the tree a third of the width and the right column two thirds.
    top->addLayout(right, 2);
    return Grab(window, width, height);
}

// Returns a null image when no listed theme has a valid wallpaper file; the caller then leaves the
// wallpaper out.
QImage Wallpaper(int width, int height)
{
    // Themes whose wallpaper holds raster texture first.
    const char* themes[] = {"homeworld", "futureprototype", "emerald", "softwaves", "joy"};
    for (const char* theme : themes) {
        const QString path =
            QString("/usr/share/desktop-base/%1-theme/wallpaper/contents/images/1920x1080.svg").arg(theme);
        if (!QFile::exists(path))
            continue;
        QSvgRenderer renderer(path);
        if (!renderer.isValid())
            continue;
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The SVG is stretched to the whole frame, so a frame not in 16:9 distorts it rather than
        // cropping.
        renderer.render(&painter, QRectF(0, 0, width, height));
        return image;
    }
    return {};
}

} // namespace

std::vector<NamedFrame> RenderRealScreenFrames(int width, int height)
{
    // The platform must be set before the QApplication below is constructed, since the platform
    // plugin is chosen then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QApplication keeps a reference to argc and uses argv for its whole life.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    // A fixed style and font keep the drawing independent of the desktop's settings.
    QApplication::setStyle("Fusion");
    QApplication::setFont(QFont("Noto Sans", 10));

    std::vector<NamedFrame> frames;
    frames.push_back({"page", Bytes(TextPage(width, height))});
    frames.push_back({"dialog", Bytes(Dialog(width, height))});
    if (const QImage wallpaper = Wallpaper(width, height); !wallpaper.isNull())
        frames.push_back({"wallpaper", Bytes(wallpaper)});
    return frames;
}

} // namespace lumora::bench
