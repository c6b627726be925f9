/*
 * Builds the save-folder strip: a caption over a row with a folder picture, the current date, a
 * tag field and an Open button. TagTextField runs every edit through checkAndRemoveForbiddenWords,
 * which shows a two-second tooltip when a forbidden character is typed. On focus, the field shows
 * earlier tags in a layer placed on the window above it. Picking a row or pressing Enter runs
 * confirm: it records the tag with the history manager, refreshes the list, and hands the text to
 * SaveFolderView, which sends it to updateTag. An event filter on the strip tracks the pointer;
 * entering focuses the tag field, and refresh repaints picture, date and background.
 */
#include "app/qor_app/UI/View/SaveFolder/SaveFolderView.h"

#include <algorithm>
#include <QEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "AppLocalizations.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/SmallButtons.h"
#include "app/qor_app/UI/Widget/Theme.h"
#include "app/qor_app/Utility/AppTime.h"

namespace lumora::app {

namespace {

// The characters a tag may not contain, including the yen sign. The tooltip text lists the same
// set.
const QString kForbidden = QStringLiteral("*/\"<>:\\\u00A5.?|");

// The filled Open button: the colours of the Connect and Cancel buttons.
class OpenFolderButton : public QAbstractButton {
public:
    OpenFolderButton(const QString& label, std::function<void()> onPressed, QWidget* parent) : QAbstractButton(parent)
    {
        setText(label);
        setFocusPolicy(Qt::NoFocus);
        // At least 152 wide. The height is fixed at 40, which the pill shape in paintEvent depends
        // on.
        setMinimumSize(152, 40);
        setFixedHeight(40);
        setAccessibleName(label);
        connect(this, &QAbstractButton::clicked, this, [onPressed = std::move(onPressed)]() { onPressed(); });
    }
    QSize sizeHint() const override
    {
        QFontMetrics metrics(AppFont(17));
        // Text width plus 32 of padding, never below 152. A 100-pixel label gives 152; a 140-pixel
        // label gives 172.
        return QSize(std::max(152, metrics.horizontalAdvance(text()) + 32), 40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Precedence is disabled, then pressed, then hovered, then the normal fill.
        uint32_t colour = 0xFF475FFF;
        if (!isEnabled())
            colour = 0xFFB3B3FF;
        else if (isDown())
            colour = 0xFF1B30B9;
        else if (underMouse())
            colour = 0xFF6573FF;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // A radius of half the height gives round ends.
        path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.fillPath(path, Argb(colour));
        painter.setFont(AppFont(17));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    // paintEvent reads underMouse(), so hover changes need a repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
};

} // namespace

bool HasForbiddenTagCharacter(const QString& text)
{
    // True as soon as one character is in the set. Empty text gives false.
    for (QChar c : text)
        if (kForbidden.contains(c))
            return true;
    return false;
}

// ---- HistoryListItem

HistoryListItem::HistoryListItem(QString tag, FilteredLineEdit* field, std::function<void()> onSelected,
                                 QWidget* parent)
    : QWidget(parent), m_tag(std::move(tag)), m_field(field), m_onSelected(std::move(onSelected))
{
    // 23 high, the same per-tag height HistoryListHeight counts.
    setFixedHeight(23);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(15, 0, 15, 0);
    auto* label = MakePlainLabel(m_tag, this);
    // The label lets presses through so mousePressEvent here receives them.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label);
}

void HistoryListItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_over ? Argb(0xFF9E9E9E) : QColor(Qt::white));
}

void HistoryListItem::enterEvent(QEnterEvent*)
{
    m_over = true;
    update();
}

void HistoryListItem::leaveEvent(QEvent*)
{
    m_over = false;
    update();
}

void HistoryListItem::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // The tag is written into the field before the callback runs. confirm then reads this text
    // from the field.
    if (m_field)
        m_field->setText(m_tag);
    if (m_onSelected)
        m_onSelected();
}

// ---- TagTextField

TagTextField::TagTextField(std::unique_ptr<TagHistoryManagerIF> history, std::function<void(std::string)> confirmAction,
                           Logger logger, QWidget* parent)
    : QWidget(parent), m_history(std::move(history)), m_confirmAction(std::move(confirmAction)),
      m_logger(std::move(logger))
{
    setFixedSize(fieldWidth, fieldHeight);
    // Every edit goes through the forbidden-character filter before it is accepted.
    m_edit = new FilteredLineEdit(
        [this](const QString& edited, const QString& accepted) { return checkAndRemoveForbiddenWords(edited, accepted); },
        this);
    m_edit->setGeometry(0, 0, fieldWidth, fieldHeight);
    m_edit->setFont(AppFont(16));
    m_edit->setFrame(false);
    m_edit->setTextMargins(6, 3, 10, 3);
    m_edit->setStyleSheet("QLineEdit { background: transparent; color: #363535; }");
    m_edit->onFocusChanged = [this](bool focused) { _handleFocusChange(focused); };
    // Enter confirms whatever text is in the field.
    m_edit->onEnter = [this]() { FireAndForget(confirm(false), m_logger, "tag confirmation"); };
    // The history is loaded once, after the first frame.
    QPointer<TagTextField> self(this);
    // The QPointer guards against the field being destroyed before the zero-delay timer fires.
    AppTimerFactory().singleShot(std::chrono::milliseconds(0), [self]() {
        if (self)
            FireAndForget(self->loadHistory(), self->m_logger, "tag history");
    });
}

TagTextField::~TagTextField()
{
    // Cleared first so that focus changes fired while the child edit is torn down do not reach
    // _handleFocusChange.
    m_edit->onFocusChanged = nullptr;
    if (m_messageTimer)
        m_messageTimer->cancel();
    if (m_hideListTimer)
        m_hideListTimer->cancel();
    // Both layers are children of the window, not of this field, so they must be deleted here or
    // they would outlive it.
    delete m_historyLayer.data();
    delete m_messageLayer.data();
}

// Five or more tags show 135 high, and longer lists scroll. Fewer show 23 per tag plus 20 of
// margin: 3 tags give 89, none give 20.
int TagTextField::HistoryListHeight(size_t tags) { return tags > 5 ? 135 : static_cast<int>(23 * tags + 20); }

Task<void> TagTextField::loadHistory()
{
    QPointer<TagTextField> self(this);
    auto names = co_await m_history->init();
    // The field may be gone by the time the history arrives, so the result is stored only if it
    // still exists.
    if (self)
        m_tagHistory = std::move(names);
}

FilterResult TagTextField::checkAndRemoveForbiddenWords(const QString& edited, const QString& accepted)
{
    // Over-long input is cut to maxLength first.
    QString cut = edited.left(maxLength);
    if (HasForbiddenTagCharacter(cut)) {
        _showMessageTooltip();
        // A forbidden character rejects the whole edit. The last accepted text comes back, paired
        // with its length.
        return {accepted, static_cast<int>(accepted.size())};
    }
    return {cut, -1};
}

void TagTextField::_showMessageTooltip()
{
    QWidget* root = window();
    const QPoint topLeft = mapTo(root, QPoint(0, 0));
    // A new tooltip replaces any earlier one and its pending hide.
    if (m_messageTimer)
        m_messageTimer->cancel();
    m_messageTimer.reset();
    delete m_messageLayer.data();

    auto* layer = new QWidget(root);
    layer->setObjectName("TagMessageLayer");
    auto* outer = new QHBoxLayout(layer);
    outer->setContentsMargins(10, 0, 10, 0);
    auto* box = new QWidget(layer);
    box->setObjectName("TagMessageBox");
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet("QWidget#TagMessageBox { background: white; border: 1px solid #707070; border-radius: 3px; }");
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(8, 8, 8, 8);
    auto* text = MakePlainLabel(TextsOf(this).lzdCapCannotUseThe() + "\n\\ \u00A5 / : * ? \" < > | .", box);
    text->setFont(AppFont(14));
    text->setStyleSheet("color: #363535; border: none;");
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    inner->addWidget(text);
    outer->addWidget(box);
    const int width = std::max(layer->sizeHint().width(), fieldWidth);
    // Placed 63 above the field and 10 to its left, matching the layer's side margins. It is never
    // narrower than the field.
    layer->setGeometry(topLeft.x() - 10, topLeft.y() - 63, width, 63);
    layer->show();
    layer->raise();
    m_messageLayer = layer;

    QPointer<TagTextField> self(this);
    m_messageTimer = AppTimerFactory().singleShot(std::chrono::seconds(2), [self]() {
        // The hide is skipped while the field is not visible. The layer then stays until the next
        // tooltip or the destructor.
        if (self && self->isVisible())
            self->_hideMessageTooltip();
    });
}

void TagTextField::_hideMessageTooltip()
{
    delete m_messageLayer.data();
    m_messageLayer = nullptr;
    if (m_messageTimer)
        m_messageTimer->cancel();
    m_messageTimer.reset();
}

void TagTextField::_handleFocusChange(bool focused)
{
    // Gaining focus with no saved tags does nothing. Otherwise it cancels a pending hide, shows
    // the list and drops the confirmed look.
    if (focused && !m_tagHistory.empty()) {
        if (m_hideListTimer)
            m_hideListTimer->cancel();
        _showHistoryList();
        m_confirmed = false;
        update();
        return;
    }
    if (!focused) {
        QPointer<TagTextField> self(this);
        // Losing focus hides the list only after 200 ms, and regaining focus within that time
        // cancels the hide.
        m_hideListTimer = AppTimerFactory().singleShot(std::chrono::milliseconds(200), [self]() {
            if (self)
                self->_hideHistoryList();
        });
    }
}

void TagTextField::_showHistoryList()
{
    QWidget* root = window();
    const QPoint topLeft = mapTo(root, QPoint(0, 0));
    // Any earlier list is replaced, never stacked.
    delete m_historyLayer.data();
    const int height = HistoryListHeight(m_tagHistory.size());
    auto* layer = new QWidget(root);
    layer->setObjectName("TagHistoryLayer");
    layer->setAttribute(Qt::WA_StyledBackground);
    layer->setStyleSheet("QWidget#TagHistoryLayer { background: white; border: 1px solid #D0D0D0; }");
    auto* column = new QVBoxLayout(layer);
    column->setContentsMargins(0, 10, 0, 10);
    auto* scroll = new QScrollArea(layer);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // Has no parent until setWidget hands it to the scroll area.
    auto* rows = new QWidget;
    auto* rowLayout = new QVBoxLayout(rows);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    QPointer<TagTextField> self(this);
    for (const std::string& tag : m_tagHistory)
        rowLayout->addWidget(new HistoryListItem(QString::fromStdString(tag), m_edit, [self]() {
            if (!self)
                return;
            self->_hideHistoryList();
            FireAndForget(self->confirm(true), self->m_logger, "tag confirmation");
        }));
    rowLayout->addStretch(1);
    scroll->setWidget(rows);
    column->addWidget(scroll);
    // Sits 2 above the field, with the field's width.
    layer->setGeometry(topLeft.x(), topLeft.y() - height - 2, fieldWidth, height);
    layer->show();
    layer->raise();
    m_historyLayer = layer;
}

void TagTextField::_hideHistoryList()
{
    if (m_historyLayer) {
        m_historyLayer->hide();
        // deleteLater because this runs from inside a row's mouse-press handler. Deleting the
        // layer at once would destroy that row mid-call.
        m_historyLayer->deleteLater();
    }
    m_historyLayer = nullptr;
}

Task<void> TagTextField::confirm(bool)
{
    QPointer<TagTextField> self(this);
    // The history manager gets the text as it was before the wait. The confirm action gets the
    // text as it is after it.
    const std::string text = m_edit->text().toStdString();
    auto names = co_await m_history->onConfirmTag(text);
    if (!self)
        co_return;
    if (m_confirmAction)
        m_confirmAction(m_edit->text().toStdString());
    // The manager's returned list replaces the local history.
    m_tagHistory = std::move(names);
    m_confirmed = true;
    update();
}

void TagTextField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel outline falls on whole pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 4, 4);
    painter.fillPath(path, m_confirmed ? Argb(0xFFC9D4F3) : QColor(Qt::white));
    // The blue outline shows while editing or once confirmed. The light-blue fill shows only when
    // confirmed.
    if (m_edit->hasFocus() || m_confirmed) {
        painter.setPen(QPen(Argb(0xFF475FFF), 1));
        painter.drawPath(path);
    }
}

// ---- SaveFolderView

SaveFolderView::SaveFolderView(ProviderContainer& container, MainViewServices services, QWidget* parent)
    : QWidget(parent), m_ref(container, [this]() { refresh(); }), m_services(std::move(services))
{
    // Texts come from the parent passed in.
    const auto& texts = TextsOf(parent);
    _saveFolderViewManger = m_services.saveFolderViewManger(m_ref);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* captionRow = new QHBoxLayout;
    captionRow->setContentsMargins(0, 0, 0, 0);
    captionRow->addSpacing(19);
    auto* caption = MakePlainLabel(texts.lzdCapSavefolder(), this);
    caption->setFont(AppFont(12));
    // 18 high, or the line of a script that needs more.
    caption->setFixedHeight(std::max(18, LabelTextSize(*caption, 0).height()));
    captionRow->addWidget(caption);
    captionRow->addStretch(1);
    column->addLayout(captionRow);
    column->addSpacing(6);

    m_strip = new QWidget(this);
    m_strip->setObjectName("SaveFolderStrip");
    m_strip->setFixedHeight(55);
    m_strip->setAttribute(Qt::WA_StyledBackground);
    // The view filters the strip's own events to track the pointer and swallow its presses.
    m_strip->installEventFilter(this);
    auto* row = new QHBoxLayout(m_strip);
    row->setContentsMargins(15, 0, 13, 0);
    row->setSpacing(0);
    // The folder button does nothing on press. Its first picture is read here; refresh sets it
    // again.
    m_folder = new ImageButton(42, 35, []() {}, QString::fromStdString(m_ref.read(folderImageStateProvider)), m_strip);
    m_folder->setFixedSize(42, 35);
    row->addWidget(m_folder);
    row->addSpacing(1);
    m_date = MakePlainLabel(QString(), m_strip);
    m_date->setFont(AppFont(16));
    row->addWidget(m_date);
    row->addSpacing(2);
    m_tag = new TagTextField(
        m_services.tagHistoryManager(),
        [this](std::string tag) { FireAndForget(_saveFolderViewManger->updateTag(std::move(tag)), m_logger, "updateTag"); },
        m_logger, m_strip);
    row->addWidget(m_tag);
    row->addStretch(1);
    row->addWidget(new OpenFolderButton(texts.pqxWbBtbOpen(), [this]() { pressOpen(); }, m_strip));
    column->addWidget(m_strip);
    // Fills picture, date and background once, before any provider change.
    refresh();
}

// Removed first so that events the strip sends while children are destroyed do not reach this
// filter.
SaveFolderView::~SaveFolderView() { m_strip->removeEventFilter(this); }

QString SaveFolderView::dateText() const { return m_date->text(); }

QString SaveFolderView::folderPicture() const { return m_folder->asset(); }

void SaveFolderView::pressOpen()
{
    m_services.analyticsManager().sendOpenSaveFolderEvent();
    // Opens the folder for the tag text as it stands, whether confirmed or not.
    FireAndForget(_saveFolderViewManger->openSaveFolder(m_tag->edit()->text().toStdString()), m_logger,
                  "openSaveFolder");
}

void SaveFolderView::setEntered(bool entered)
{
    m_entered = entered;
    // Entering the strip moves keyboard focus to the tag field, which also opens its history list.
    // Leaving does not take focus away.
    if (entered)
        m_tag->edit()->setFocus(Qt::OtherFocusReason);
    refresh();
}

bool SaveFolderView::eventFilter(QObject* watched, QEvent* event)
{
    // Only the strip's own events are handled. Presses on its child widgets still reach them.
    if (watched == m_strip) {
        if (event->type() == QEvent::Enter)
            setEntered(true);
        else if (event->type() == QEvent::Leave)
            setEntered(false);
        else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
            return true; // the strip catches the pointer
    }
    return QWidget::eventFilter(watched, event);
}

void SaveFolderView::refresh()
{
    const std::string picture = m_ref.watch(folderImageStateProvider);
    m_folder->setAsset(QString::fromStdString(picture));
    // The date is shown between a leading slash and a trailing underscore, as in "/ <date> _ ".
    m_date->setText("/ " + QString::fromStdString(_saveFolderViewManger->getNowDate()) + " _ ");
    // The near-white background shows while the pointer is inside the strip, the theme highlight
    // otherwise.
    const QColor background = Argb(m_entered ? 0xFFFFFEFE : AppTheme::highlight);
    m_strip->setStyleSheet(QString("QWidget#SaveFolderStrip { background: %1; }").arg(background.name(QColor::HexArgb)));
}

} // namespace lumora::app
