#include "WaitAny.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int WINDOW_WIDTH = 200;
constexpr int BAR_HEIGHT = 25;
// Room in the title bar beside the title: the window icon, a button and the
// frame.
constexpr int TITLE_ALLOWANCE = 96;

} // namespace

WaitAny::WaitAny() : QWidget(nullptr, Qt::Dialog) {
    setObjectName(QStringLiteral("waitAny"));
    setCursor(Qt::BusyCursor);
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ctl12"));
    m_bar->setRange(BAR_MINIMUM, BAR_MAXIMUM);
    m_bar->setValue(BAR_MINIMUM);
    m_bar->setTextVisible(false);
    m_bar->setGeometry(0, 0, WINDOW_WIDTH, BAR_HEIGHT);
    m_timer.setInterval(TIMER_PERIOD_MS);
    connect(&m_timer, &QTimer::timeout, this, &WaitAny::OnTimer);
}

WaitAny::~WaitAny() = default;

void WaitAny::SetStop(const QString& text, std::function<void()> stop) {
    if (m_stop == nullptr) {
        m_stop = new QPushButton(this);
        m_stop->setObjectName(QStringLiteral("ctl13"));
        m_stop->setCursor(Qt::ArrowCursor);
        connect(m_stop, &QPushButton::clicked, this, [this] {
            if (m_onStop) {
                m_onStop();
            }
        });
    }
    m_stop->setText(text);
    m_onStop = std::move(stop);
}

bool WaitAny::Create(QWidget* owner, const QString& title) {
    // A window of its own, kept above its owner, with a title bar but no
    // buttons in it: the user cannot close it, it goes with the query. It is
    // not the owner's child, so that the owner can be disabled while its
    // Stop button works.
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint);
    setWindowTitle(title);
    // Wide enough for the whole title in the title bar (drawn in a bold font
    // by most window managers, beside an icon and a button or two); never
    // narrower than the classic 200 pixels.
    QFont titleFont = font();
    titleFont.setBold(true);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title) + TITLE_ALLOWANCE;
    int barWidth = WINDOW_WIDTH;
    int stopWidth = 0;
    if (m_stop != nullptr) {
        stopWidth = m_stop->sizeHint().width();
        m_stop->setGeometry(barWidth, 0, stopWidth, BAR_HEIGHT);
    }
    const int width = std::max(barWidth + stopWidth, titleWidth);
    barWidth = width - stopWidth;
    setFixedSize(width, BAR_HEIGHT);
    m_bar->setGeometry(0, 0, barWidth, BAR_HEIGHT);
    if (m_stop != nullptr) {
        m_stop->setGeometry(barWidth, 0, stopWidth, BAR_HEIGHT);
    }

    // Centred over the owner's device list; without one, on the screen.
    QPoint centre;
    const QWidget* deviceList =
        owner != nullptr ? owner->findChild<QWidget*>(QStringLiteral("ctl1005")) : nullptr;
    if (deviceList != nullptr) {
        centre = deviceList->mapToGlobal(deviceList->rect().center());
    } else if (owner != nullptr) {
        centre = owner->mapToGlobal(owner->rect().center());
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        centre = screen->availableGeometry().center();
    }
    move(centre - QPoint(width / 2, BAR_HEIGHT / 2));
    // The window manager keeps it with its owner.
    if (owner != nullptr && owner->window()->windowHandle() != nullptr) {
        winId();
        windowHandle()->setTransientParent(owner->window()->windowHandle());
    }

    if (!isVisible()) {
        show();
        activateWindow();
        raise();
    }
    setFocus();
    m_timer.start();
    return true;
}

void WaitAny::OnTimer() {
    const int next = m_bar->value() + BAR_STEP;
    m_bar->setValue(next > BAR_MAXIMUM ? BAR_MINIMUM : next);
}
