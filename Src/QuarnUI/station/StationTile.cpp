/*
 * Shows one StationUnit in a coloured frame: its port, its adapter serial and device information,
 * its state text, progress across the whole load set, its passed and failed counts, and Stop and
 * Again buttons connected straight to the unit's slots. The unit's Changed signal only starts a
 * single-shot timer, so a burst of changes ends in one Refresh after RefreshMs. Refresh reads
 * everything from the unit anew and sets only what differs. The frame's colour follows the unit's
 * phase.
 */
#include "StationTile.h"

#include "LanguageReader.h"
#include "StationUnit.h"
#include "TextKeys.h"
#include "TextTemplate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The frame's colour for a phase (background, border).
QString Style(StationUnit::Phase phase) {
    // Grey, kept for Waiting and Stopped.
    const char* background = "#eeeeee";
    const char* border = "#9e9e9e";
    switch (phase) {
    case StationUnit::Phase::Connecting:
    case StationUnit::Phase::Loading:
    case StationUnit::Phase::Verifying:
        background = "#e3f0fc";
        border = "#1e6fbf";
        break;
    case StationUnit::Phase::Done:
        background = "#e4f4e4";
        border = "#2e8b2e";
        break;
    case StationUnit::Phase::Failed:
        background = "#fbe3e3";
        border = "#c62828";
        break;
    case StationUnit::Phase::NoAnswer:
        background = "#fdf3df";
        border = "#c77c00";
        break;
    case StationUnit::Phase::Waiting:
    case StationUnit::Phase::Stopped:
        break;
    }
    // The selector names the tile's class, so the labels and buttons inside do not take the
    // border.
    return QStringLiteral("StationTile { background: %1; border: 2px solid %2; border-radius: 6px; }")
        .arg(QLatin1String(background), QLatin1String(border));
}

} // namespace

// `unit` and `texts` are kept by reference and must outlive the tile.
StationTile::StationTile(StationUnit& unit, const LanguageReader& texts, QWidget* parent)
    : QFrame(parent), unit(unit), texts(texts) {
    setObjectName(QStringLiteral("stationTile"));
    setMinimumWidth(260);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    portLabel = new QLabel(this);
    portLabel->setObjectName(QStringLiteral("port"));
    QFont bold = portLabel->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    portLabel->setFont(bold);
    deviceLabel = new QLabel(this);
    deviceLabel->setObjectName(QStringLiteral("device"));
    stateLabel = new QLabel(this);
    stateLabel->setObjectName(QStringLiteral("state"));
    stateLabel->setWordWrap(true);
    stateLabel->setMinimumHeight(stateLabel->fontMetrics().lineSpacing() * 2);
    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("progress"));
    // A range of 0 to 1000 moves the bar in tenths of a percent.
    progress->setRange(0, 1000);
    progress->setTextVisible(false);
    countsLabel = new QLabel(this);
    countsLabel->setObjectName(QStringLiteral("counts"));
    stopButton = new QPushButton(texts.TextOr(TextKeys::BTN_STOP, QStringLiteral("Stop")), this);
    stopButton->setObjectName(QStringLiteral("stop"));
    againButton =
        new QPushButton(texts.TextOr(TextKeys::STN_BTN_AGAIN, QStringLiteral("Again")), this);
    againButton->setObjectName(QStringLiteral("again"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(countsLabel, 1);
    buttons->addWidget(stopButton);
    buttons->addWidget(againButton);
    layout->addWidget(portLabel);
    layout->addWidget(deviceLabel);
    layout->addWidget(stateLabel);
    layout->addWidget(progress);
    layout->addLayout(buttons);

    refreshTimer = new QTimer(this);
    refreshTimer->setSingleShot(true);
    refreshTimer->setInterval(RefreshMs);
    connect(refreshTimer, &QTimer::timeout, this, &StationTile::Refresh);
    connect(&unit, &StationUnit::Changed, this, &StationTile::RefreshSoon);
    connect(stopButton, &QPushButton::clicked, &unit, &StationUnit::Stop);
    connect(againButton, &QPushButton::clicked, &unit, &StationUnit::Again);
    // Fills the tile once before any Changed arrives.
    Refresh();
}

void StationTile::RefreshSoon() {
    // A running timer is not restarted, so a refresh comes at most RefreshMs after the first
    // change of a burst, even while changes keep coming.
    if (!refreshTimer->isActive()) {
        refreshTimer->start();
    }
}

void StationTile::Refresh() {
    // Sets a text only when it differs, which spares a relayout on every refresh.
    const auto set = [](QLabel* label, const QString& text) {
        if (label->text() != text) {
            label->setText(text);
        }
    };
    set(portLabel, unit.PortText());
    QStringList device;
    if (!unit.AdapterSerial().isEmpty()) {
        device << TextTemplate::Fill(
            texts.TextOr(TextKeys::STN_ADAPTER, QStringLiteral("USB adapter, serial %s")),
            {unit.AdapterSerial()});
    }
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    // No device information leaves out its part. The parts are joined by " · ", and the label is
    // empty when there are neither.
    if (unit.DeviceInfo(value1, value2)) {
        device << TextTemplate::Fill(
            texts.TextOr(TextKeys::STN_DEVICE_INFO, QStringLiteral("Device information %d, %d")),
            {QString::number(value1), QString::number(value2)});
    }
    set(deviceLabel, device.join(QStringLiteral(" \u00b7 ")));
    set(stateLabel, unit.StateText());
    set(countsLabel,
        TextTemplate::Fill(texts.TextOr(TextKeys::STN_COUNTS, QStringLiteral("Passed %d \u00b7 failed %d")),
                           {QString::number(unit.Passed()), QString::number(unit.FailedCount())}));

    const StationUnit::Phase phase = unit.GetPhase();
    const bool working = phase == StationUnit::Phase::Loading ||
                         phase == StationUnit::Phase::Verifying ||
                         phase == StationUnit::Phase::Connecting;
    // The whole load set: the files done and the part of the one under way.
    int value = 0;
    if (unit.FileCount() > 0) {
        const double part =
            unit.PacketsTotal() > 0 ? double(unit.PacketsDone()) / unit.PacketsTotal() : 0.0;
        // FileIndex counts from 1: file 3 of 4 with 50 of 200 packets gives 1000 × (2 + 0.25) / 4
        // = 562. An index of 0 counts as no files done, and a zero packet total counts as none of
        // the file done.
        value = static_cast<int>(1000.0 * (std::max(0, unit.FileIndex() - 1) + part) /
                                 unit.FileCount());
    }
    // Done shows a full bar whatever the counts say.
    if (phase == StationUnit::Phase::Done) {
        value = 1000;
    }
    progress->setValue(std::clamp(value, 0, 1000));
    // The bar is shown only while working or when done. Stop is off only when stopped, and Again
    // is off while working.
    progress->setVisible(working || phase == StationUnit::Phase::Done);
    stopButton->setEnabled(phase != StationUnit::Phase::Stopped);
    againButton->setEnabled(!working);
    const QString style = Style(phase);
    // Set only on a change, since each new style sheet polishes the frame again.
    if (styleSheet() != style) {
        setStyleSheet(style);
    }
}
