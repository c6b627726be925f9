/*
 * Shows the projectors that share one connection code and connects to the one the user picks.
 * rebuildRows makes one row per entry of m_pjInfos, taking each row's date and nickname from the
 * watched connection history. m_ref reruns rebuildRows when that history changes. The choice is an
 * index into m_pjInfos held in m_selected and mirrored into the radio marks by selectRow. OK
 * starts startConnect for that entry. onStateChanged closes the dialog with 0 or -1 on the
 * outcome, and a Wi-Fi change error reopens both buttons.
 */
#include "app/qor_app/UI/Widget/Dialog/SameConnectionCodeListDialog.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "AppLocalizations.h"
#include "app/qor_app/UI/State/ManagedConnectionInfoListState.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/Dialog/ConnectionDialogParts.h"
#include "app/qor_app/UI/Widget/Dialog/DialogHost.h"
#include "app/qor_app/UI/Widget/Theme.h"

namespace lumora::app {

namespace same_code {

NicknameTextField::NicknameTextField(QString nickname, QString placeholder, QWidget* parent)
    : QWidget(parent), m_nickname(std::move(nickname)), m_placeholder(std::move(placeholder))
{
    setObjectName("NicknameTextField");
    setFixedSize(150, 27);
    setFocusPolicy(Qt::NoFocus);
}

QString NicknameTextField::shownText() const
{
    return hasNickname() ? m_nickname : m_placeholder;
}

void NicknameTextField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel outline on whole pixels instead of blurring it across
    // two. The fill uses radius 3 and the outline radius 4.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 3, 3);
    painter.fillPath(shape, Argb(hasNickname() ? 0xFFE2EAFF : 0xFFFFFFFF));
    painter.setPen(QPen(Argb(hasNickname() ? 0xFF475FFF : 0xFFC0C0C0), 1));
    painter.drawRoundedRect(box, 4, 4);
    // Centred with 18 at the sides, scaled down to fit, never up.
    QFont font = AppFont(16);
    const QRectF textBox = QRectF(rect()).adjusted(18, 0, -18, 0);
    const double natural = QFontMetricsF(font).horizontalAdvance(shownText());
    // Text wider than the 114-wide box (150 minus 18 on each side) shrinks. A natural width of 228
    // gives a scale of 0.5 and a pixel size of 8, never below 1. Text that already fits keeps size
    // 16.
    if (natural > textBox.width() && natural > 0) {
        const double scale = textBox.width() / natural;
        font.setPixelSize(std::max(1, int(16 * scale)));
    }
    painter.setFont(font);
    painter.setPen(Argb(hasNickname() ? 0xFF2F332C : AppTheme::hint));
    painter.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine, shownText());
}

RadioMark::RadioMark(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    // selectRow makes the marks exclusive, not Qt. Clicking a mark that is already checked toggles
    // it off before clicked fires, and selectRow then checks it again.
    setAutoExclusive(false);
    setFixedSize(20, 20);
    setCursor(Qt::PointingHandCursor);
}

void RadioMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The ring is 16 x 16 with a 2-wide pen. The checked dot is inset 4 more, giving 8 x 8.
    const QRectF outer = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(Argb(isChecked() ? 0xFF475FFF : 0xFF6C6C6C), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(outer);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Argb(0xFF475FFF));
        painter.drawEllipse(outer.adjusted(4, 4, -4, -4));
    }
}

} // namespace same_code

namespace {

// The content's background: 0xFFF3F3F3, top corners rounded by 6.
class HeaderPanel : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        // Uniting the rounded shape with a plain rectangle over the lower half squares off the
        // bottom corners, so only the top two stay rounded.
        shape.addRect(QRectF(0, height() / 2.0, width(), height() / 2.0));
        painter.fillPath(shape.simplified(), Argb(0xFFF3F3F3));
    }
};

class Line : public QWidget {
public:
    explicit Line(int width) { setFixedSize(width, 1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Argb(0xFFABABAB));
    }
};

class RowWidget : public QWidget {
public:
    RowWidget() { setFixedHeight(SameConnectionCodeListDialog::rowHeight); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.fillRect(QRect(0, height() - 1, width(), 1), Argb(0xFFABABAB));
    }
};

} // namespace

SameConnectionCodeListDialog::SameConnectionCodeListDialog(std::vector<PjInfoPtr> pjInfos,
                                                           ConnectionManagerIF& connectionManager,
                                                           ProviderContainer& container, QWidget* parent)
    : AlertDialogFrame(nullptr, nullptr, parent), m_pjInfos(std::move(pjInfos)),
      m_connectionManager(connectionManager), m_ref(container, [this]() { rebuildRows(); })
{
    setObjectName("SameConnectionCodeListDialog");
    const auto& texts = TextsOf(parent ? static_cast<QObject*>(parent) : this);
    // Reacts to every change of the connection state without redrawing.
    m_ref.listen(connectionStateProvider,
                 [this](const ConnectionState&, const ConnectionState& next) { onStateChanged(next); });

    auto* content = new HeaderPanel;
    content->setObjectName("SameCodeContent");
    content->setFixedSize(455, 362);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel* header = MakeDialogText(texts.lzdMultipleProjectorsSameConnectionCode(), 14,
                                    AppTheme::dialogContentText, Qt::AlignLeft | Qt::AlignTop, 1.12);
    header->setObjectName("SameCodeHeader");
    header->setWordWrap(true);
    header->setFixedSize(333, 56);
    GrowToText(header);
    auto* headerRow = new QHBoxLayout;
    // The side insets of 61 around the 333-wide header fill the content's 455 (61 + 333 + 61).
    headerRow->setContentsMargins(61, 35, 61, 32);
    headerRow->addWidget(header);
    column->addLayout(headerRow);
    column->addWidget(new Line(455));

    m_list = new QScrollArea;
    m_list->setObjectName("SameCodeList");
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows host takes the viewport's width and horizontal scrolling is off, so rows scroll
    // only vertically.
    m_list->setWidgetResizable(true);
    QPalette white = m_list->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_list->setPalette(white);
    m_list->setAutoFillBackground(true);
    m_rowsHost = new QWidget;
    m_rowsHost->setAutoFillBackground(true);
    m_rowsHost->setPalette(white);
    auto* rowsLayout = new QVBoxLayout(m_rowsHost);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    m_list->setWidget(m_rowsHost);
    column->addWidget(m_list, 1);

    m_buttons = new DialogButtonPair(texts.lzdBtnCancel(), texts.lzdBtnOk(), [this]() { pressCancelButton(); },
                                     [this]() { pressOkButton(); });
    layout()->addWidget(content);
    layout()->addWidget(m_buttons);
    rebuildRows();
}

void SameConnectionCodeListDialog::rebuildRows()
{
    const std::vector<ManagedConnectionInfo> history = m_ref.watch(connectionHistoryListProvider);
    const auto& texts = TextsOf(this);
    auto* rowsLayout = static_cast<QVBoxLayout*>(m_rowsHost->layout());
    // Rows are rebuilt only for history changes, never from inside a row.
    for (QWidget* row : m_rows)
        delete row;
    m_rows.clear();
    m_radios.clear();
    while (QLayoutItem* item = rowsLayout->takeAt(0))
        delete item;
    for (size_t i = 0; i < m_pjInfos.size(); ++i) {
        const PjInfo& pj = *m_pjInfos[i];
        // The first history entry of this name supplies the date and nickname.
        const ManagedConnectionInfo* entry = nullptr;
        // Only the first history entry with the same name is used, so projectors of equal name
        // show the same date and nickname. With no match, the date is empty and the box shows the
        // placeholder.
        for (const auto& candidate : history) {
            if (candidate.connectionHistoryInfo.pjName == pj.name) {
                entry = &candidate;
                break;
            }
        }
        auto* row = new RowWidget;
        row->setObjectName(QString("SameCodeRow%1").arg(i));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        auto* radio = new same_code::RadioMark;
        // The check follows m_selected, so the choice survives a rebuild by position. The click
        // handler captures the index by value.
        radio->setChecked(static_cast<int>(i) == m_selected);
        connect(radio, &QAbstractButton::clicked, this, [this, i]() { selectRow(static_cast<int>(i)); });
        // A row runs 27, the 20-wide mark, 10, the stretching text column, the 150-wide nickname
        // box and 34. The column stacks 15, the 24-high name, 4 and the 17-high date.
        line->addSpacing(27);
        line->addWidget(radio, 0, Qt::AlignVCenter);
        line->addSpacing(10);
        auto* texts_ = new QVBoxLayout;
        texts_->setContentsMargins(0, 0, 0, 0);
        texts_->setSpacing(0);
        texts_->addSpacing(15);
        QLabel* name = MakeDialogText(QString::fromStdString(pj.name), 16, 0xFF5F5F5F, Qt::AlignLeft | Qt::AlignVCenter);
        name->setObjectName("SameCodeName");
        name->setFixedSize(89, 24);
        // A projector's name longer than its box is cut off there.
        name->setProperty(kCutOnPurpose, true);
        texts_->addWidget(name);
        texts_->addSpacing(4);
        QLabel* date = MakeDialogText(entry ? QString::fromStdString(entry->connectionHistoryInfo.lastConnectionDate)
                                            : QString(),
                                      12, 0xFF5F5F5F, Qt::AlignLeft | Qt::AlignVCenter);
        date->setObjectName("SameCodeDate");
        date->setFixedHeight(17);
        GrowToText(date);
        texts_->addWidget(date);
        texts_->addStretch(1);
        line->addLayout(texts_, 1);
        auto* nickname = new same_code::NicknameTextField(
            entry ? QString::fromStdString(entry->connectionHistoryInfo.nickname) : QString(),
            texts.lzdCapNicknameNickname());
        line->addWidget(nickname, 0, Qt::AlignVCenter);
        line->addSpacing(34);
        rowsLayout->addWidget(row);
        m_rows.push_back(row);
        m_radios.push_back(radio);
    }
    rowsLayout->addStretch(1);
}

void SameConnectionCodeListDialog::selectRow(int row)
{
    // Out-of-range indices are ignored. With 3 projectors, selectRow(3) or selectRow(-1) leaves
    // the choice and the marks unchanged.
    if (row < 0 || row >= static_cast<int>(m_pjInfos.size()))
        return;
    m_selected = row;
    for (size_t i = 0; i < m_radios.size(); ++i)
        m_radios[i]->setChecked(static_cast<int>(i) == m_selected);
}

void SameConnectionCodeListDialog::pressOkButton()
{
    // With an empty list OK does nothing, because m_selected (0) would index nothing.
    if (!m_okEnabled || m_pjInfos.empty())
        return;
    // OK stays disabled until a Wi-Fi change error re-enables it. m_attempting lets a later
    // Canceled state be matched to this attempt.
    m_okEnabled = false;
    m_attempting = true;
    redrawButtons();
    FireAndForget(
        [](ConnectionManagerIF& manager, PjInfoPtr pj) -> Task<void> { co_await manager.startConnect(std::move(pj)); }(
            m_connectionManager, m_pjInfos[m_selected]),
        m_logger, "startConnect");
}

void SameConnectionCodeListDialog::pressCancelButton()
{
    if (!m_cancelEnabled)
        return;
    // Cancel disables itself in both branches and comes back only with a Wi-Fi change error.
    m_cancelEnabled = false;
    redrawButtons();
    if (!m_attempting) {
        CloseDialogOf(this, -1);
        return;
    }
    // A running attempt is stopped; the dialog closes when it has ended.
    m_connectionManager.cancelConnect();
}

void SameConnectionCodeListDialog::onStateChanged(const ConnectionState& next)
{
    // Connected and ConnectionError close the dialog whether or not an attempt is running.
    // Canceled closes it only during an attempt, and other states leave it unchanged.
    if (next.is<connection_state::Connected>()) {
        m_attempting = false;
        CloseDialogOf(this, 0);
    } else if (next.is<connection_state::ConnectionError>()) {
        m_attempting = false;
        CloseDialogOf(this, -1);
    } else if (next.is<connection_state::Canceled>()) {
        if (!m_attempting)
            return;
        m_attempting = false;
        CloseDialogOf(this, -1);
    } else if (next.is<connection_state::WiFiChangeError>()) {
        // A failed Wi-Fi change ends the attempt and re-enables both buttons, so the user can pick
        // again or leave. The list and the choice stay as they were.
        m_attempting = false;
        m_okEnabled = true;
        m_cancelEnabled = true;
        redrawButtons();
    }
}

void SameConnectionCodeListDialog::redrawButtons()
{
    m_buttons->setFlags(m_cancelEnabled, m_okEnabled);
}

Task<int> showSameConnectionCodeListDialog(QWidget* context, std::vector<PjInfoPtr> pjInfos,
                                           ConnectionManagerIF& connectionManager, ProviderContainer& container)
{
    // The dialog is parented to the host of context and pushed onto it. The task completes with
    // the route's result, which CloseDialogOf receives as 0 or -1.
    DialogHost* host = DialogHost::of(context);
    auto* dialog = new SameConnectionCodeListDialog(std::move(pjInfos), connectionManager, container, host);
    DialogRoute* route = host->push(dialog);
    Completion<int> completion = route->completion();
    const int result = co_await completion;
    co_return result;
}

} // namespace lumora::app
