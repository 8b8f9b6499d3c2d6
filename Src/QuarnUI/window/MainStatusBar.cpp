#include "MainStatusBar.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

QFrame* Separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* Part(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

MainStatusBar::MainStatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("statusBar"));
    setSizeGripEnabled(true);
    deviceFiles = Part(this, "statusDeviceFiles");
    connection = Part(this, "statusConnection");
    waitLine = Part(this, "waitLine");
    waitLine->hide();
    stopButton = new QPushButton(this);
    stopButton->setObjectName(QStringLiteral("stopButton"));
    stopButton->setFocusPolicy(Qt::NoFocus);
    stopButton->hide();
    connect(stopButton, &QPushButton::clicked, this, &MainStatusBar::StopClicked);
    report = Part(this, "statusReport");
    // However long the list, the bar (and the window) keep their width.
    report->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    report->setMinimumWidth(1);
    report->hide();
    localFiles = Part(this, "statusLocalFiles");

    addWidget(deviceFiles);
    // Without a device the count and its separator give way.
    deviceSeparator = Separator(this);
    deviceSeparator->hide();
    addWidget(deviceSeparator);
    addWidget(connection, 1);
    addWidget(waitLine, 1);
    addWidget(stopButton);
    addPermanentWidget(report, 1);
    addPermanentWidget(Separator(this));
    addPermanentWidget(localFiles);
}

void MainStatusBar::SetDeviceFiles(const QString& text) {
    deviceFiles->setText(text);
    // (A message of the bar hides and brings back its parts itself.)
    if (currentMessage().isEmpty()) {
        deviceSeparator->setVisible(!text.isEmpty());
    }
}

void MainStatusBar::SetConnection(const QString& text) {
    if (connection->text() != text) {
        connection->setText(text);
    }
}

void MainStatusBar::SetLocalFiles(const QString& text) {
    localFiles->setText(text);
}

void MainStatusBar::SetWait(const QString& text) {
    if (waitLine->text() != text) {
        waitLine->setText(text);
    }
    const bool waiting = !text.isEmpty();
    // The wait takes the connection's place while it lasts.
    connection->setVisible(!waiting);
    waitLine->setVisible(waiting);
    stopButton->setVisible(waiting);
}

void MainStatusBar::SetReport(const QString& text) {
    // Long lists are cut at the bar's edge; the whole text is the tool tip.
    report->setText(text);
    report->setToolTip(text);
    report->setVisible(!text.isEmpty());
}

void MainStatusBar::SetStopText(const QString& text) {
    stopButton->setText(text);
}

QString MainStatusBar::DeviceFiles() const {
    return deviceFiles->text();
}

QString MainStatusBar::Connection() const {
    return connection->text();
}

QString MainStatusBar::LocalFiles() const {
    return localFiles->text();
}

QString MainStatusBar::Report() const {
    return report->text();
}
