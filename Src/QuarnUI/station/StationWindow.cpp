/*
 * Builds the station window: a header, a problems box, a scrolled grid of tiles, the totals and
 * two buttons. Start is the single path that builds the station: it tears down every unit and
 * tile, reads and checks the profile and opens the record file. Only when nothing is wrong does it
 * create one StationUnit and its tile per port, either listed in the profile or found by a
 * periodic scan. Units write through the window's record file and report each ended device, so the
 * window syncs the file and recounts the totals. Editing the profile writes it and calls Start
 * again.
 */
#include "StationWindow.h"

#include "LanguageReader.h"
#include "Prompter.h"
#include "ServicePassword.h"
#include "StationProfileDialog.h"
#include "StationTile.h"
#include "StationUnit.h"
#include "TextKeys.h"
#include "TextTemplate.h"

#include "portmap/PortMap.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using trelm::portmap::PortMap;
using trelm::portmap::PortSpec;

namespace {

// Tile n goes to row n / 4 and column n % 4; the sixth tile (index 5) sits in row 1, column 1.
constexpr int kColumns = 4;

// A translated text with its English fallback, placeholders filled in the order of values.
QString Fill(const LanguageReader& texts, const char* key, const char* english,
             const QStringList& values) {
    return TextTemplate::Fill(texts.TextOr(key, QString::fromUtf8(english)), values);
}

} // namespace

StationWindow::StationWindow(const QString& profilePath, const LanguageReader& texts,
                             const LanguageReader& errors, QWidget* parent)
    : QWidget(parent, Qt::Window), profilePath(profilePath), texts(texts), errors(errors) {
    setObjectName(QStringLiteral("stationWindow"));
    // The window is not deleted on close by default; OpenOrCreate turns this on for the windows it
    // makes.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowIcon(QIcon(QStringLiteral(":/icons/app.svg")));
    setWindowTitle(Fill(texts, TextKeys::STN_TITLE, "Station \u00b7 %s",
                        {QFileInfo(profilePath).fileName()}));
    auto* layout = new QVBoxLayout(this);
    headerLabel = new QLabel(this);
    headerLabel->setObjectName(QStringLiteral("header"));
    headerLabel->setWordWrap(true);
    headerLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(headerLabel);

    problemsBox = new QWidget(this);
    problemsBox->setObjectName(QStringLiteral("problemsBox"));
    auto* problemsLayout = new QVBoxLayout(problemsBox);
    problemsLayout->setContentsMargins(0, 0, 0, 0);
    problemsLabel = new QLabel(problemsBox);
    problemsLabel->setObjectName(QStringLiteral("problems"));
    problemsLabel->setWordWrap(true);
    problemsLabel->setTextFormat(Qt::PlainText);
    problemsLabel->setStyleSheet(
        QStringLiteral("QLabel { background: #fbe3e3; border: 1px solid #c62828; padding: 8px; }"));
    problemsLayout->addWidget(problemsLabel);
    layout->addWidget(problemsBox);

    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    auto* canvas = new QWidget(area);
    grid = new QGridLayout(canvas);
    grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    area->setWidget(canvas);
    layout->addWidget(area, 1);

    auto* bottom = new QHBoxLayout;
    totalsLabel = new QLabel(this);
    totalsLabel->setObjectName(QStringLiteral("totals"));
    checkButton =
        new QPushButton(texts.TextOr(TextKeys::STN_BTN_CHECK, QStringLiteral("Check again")), this);
    checkButton->setObjectName(QStringLiteral("checkAgain"));
    editButton = new QPushButton(
        texts.TextOr(TextKeys::STN_BTN_EDIT, QStringLiteral("Edit profile\u2026")), this);
    editButton->setObjectName(QStringLiteral("editProfile"));
    bottom->addWidget(totalsLabel, 1);
    bottom->addWidget(checkButton);
    bottom->addWidget(editButton);
    layout->addLayout(bottom);
    // Check again runs Start, which rebuilds every unit from the profile on disk.
    connect(checkButton, &QPushButton::clicked, this, &StationWindow::Start);
    connect(editButton, &QPushButton::clicked, this, &StationWindow::EditProfile);

    // The scan timer is started only for profiles that take all ports.
    scanTimer = new QTimer(this);
    scanTimer->setInterval(ScanMs);
    connect(scanTimer, &QTimer::timeout, this, &StationWindow::ScanPorts);
    resize(1120, 640);
    // Shows zero totals before any unit exists.
    UpdateTotals();
}

StationWindow::~StationWindow() {
    StopAll();
}

void StationWindow::StopAll() {
    // Scanning stops first, so no unit is added while the others are deleted.
    scanTimer->stop();
    // The tiles go first: they show their units.
    qDeleteAll(tiles);
    tiles.clear();
    // Each unit's session goes with it; its helper gives the port back.
    qDeleteAll(units);
    units.clear();
}

// Returns false and creates no unit when any problem is found. Check runs only when reading gave
// no problem, and the record file is opened only when both gave none and the profile names one.
// The header is shown in every case.
bool StationWindow::Start() {
    StopAll();
    problems.clear();
    profile = StationProfile::Read(profilePath, texts, problems);
    if (problems.isEmpty()) {
        problems << profile.Check(texts);
    }
    std::string error;
    if (problems.isEmpty() && !profile.record.isEmpty() &&
        !recordFile.Open(QFile::encodeName(profile.record).toStdString(), error)) {
        problems << Fill(texts, TextKeys::STN_ERR_RECORD,
                         "the record file %s cannot be written to: %s",
                         {profile.record, QString::fromLocal8Bit(QByteArray::fromStdString(error))});
    }
    QStringList header;
    header << QDir::toNativeSeparators(profilePath);
    if (!profile.folder.isEmpty()) {
        header << texts.TextOr(TextKeys::STN_LBL_FOLDER, QStringLiteral("Folder of the load set")) +
                      QStringLiteral(": ") + profile.folder;
    }
    headerLabel->setText(header.join(u'\n'));
    ShowProblems();
    if (!problems.isEmpty()) {
        return false;
    }
    if (profile.allPorts) {
        // All ports: scanned now and then every ScanMs; otherwise only the listed ports get units.
        ScanPorts();
        scanTimer->start();
    } else {
        for (const PortSpec& port : profile.ports) {
            AddUnit(port);
        }
    }
    UpdateTotals();
    return true;
}

void StationWindow::ShowProblems() {
    // The box is hidden when there are no problems, and each problem is shown as a bullet under
    // the heading.
    problemsBox->setVisible(!problems.isEmpty());
    if (problems.isEmpty()) {
        problemsLabel->clear();
        return;
    }
    QString text = Fill(texts, TextKeys::STN_PROBLEMS,
                        "The profile %s cannot be used yet; nothing is loaded until this is fixed:",
                        {QFileInfo(profilePath).fileName()});
    for (const QString& problem : std::as_const(problems)) {
        text += QStringLiteral("\n\u2022 ") + problem;
    }
    problemsLabel->setText(text);
}

void StationWindow::AddUnit(const PortSpec& port) {
    // Every unit gets the same settings from the profile; its tags are turned into pairs of
    // std::string.
    StationUnit::Settings settings;
    settings.folder = profile.folder;
    settings.verify = profile.verify;
    settings.deleteExtra = profile.deleteExtra;
    settings.mode = profile.mode;
    for (const auto& tag : profile.tags) {
        settings.tags.emplace_back(tag.first.toStdString(), tag.second.toStdString());
    }
    settings.toolVersion = QUARN_TOOL_VERSION;
    auto* unit = new StationUnit(
        port, settings,
        [this](const std::string& line, std::string& error) {
            // With no record file open, the sink reports success, so units never fail for want of
            // a record.
            return !recordFile.IsOpen() || AppendRecord(line, error);
        },
        texts, errors, this);
    connect(unit, &StationUnit::DeviceEnded, this, [this] {
        // What a device got is on the disk before the next one starts.
        std::string error;
        if (recordFile.IsOpen()) {
            recordFile.Sync(error);
        }
        UpdateTotals();
    });
    auto* tile = new StationTile(*unit, texts);
    // The index is the tile count before appending, so positions fill row by row.
    const int index = static_cast<int>(tiles.size());
    grid->addWidget(tile, index / kColumns, index % kColumns);
    units.append(unit);
    tiles.append(tile);
    // Started last, once its tile exists to show its changes.
    unit->Start();
}

bool StationWindow::AppendRecord(const std::string& line, std::string& error) {
    return recordFile.Append(line, error);
}

void StationWindow::ScanPorts() {
    // Adds a unit for each numbered port the map lists that no unit has yet, so repeated scans
    // never make two units for one port; units stay when their port disappears.
    for (const PortMap::Port& found : PortMap().List()) {
        PortSpec port;
        port.kind = PortSpec::Kind::Number;
        port.number = found.number;
        const bool known = std::any_of(units.begin(), units.end(),
                                       [&port](const StationUnit* unit) { return unit->Port() == port; });
        if (!known) {
            AddUnit(port);
        }
    }
}

// Summed over all units on each call, so the totals always match the tiles.
int StationWindow::Passed() const {
    int count = 0;
    for (const StationUnit* unit : units) {
        count += unit->Passed();
    }
    return count;
}

int StationWindow::Failed() const {
    int count = 0;
    for (const StationUnit* unit : units) {
        count += unit->FailedCount();
    }
    return count;
}

void StationWindow::UpdateTotals() {
    totalsLabel->setText(Fill(texts, TextKeys::STN_TOTALS, "Devices passed %d \u00b7 failed %d",
                              {QString::number(Passed()), QString::number(Failed())}));
}

void StationWindow::EditProfile() {
    // For a locked profile, a cancelled prompt (a null answer) ends quietly, and a wrong password
    // warns and changes nothing.
    if (profile.locked) {
        const QString entered = Prompter::Current().AskText(
            this,
            texts.TextOr(TextKeys::STN_ASK_PASSWORD,
                         QStringLiteral("This profile is locked. Enter the service password to "
                                        "change it:")),
            windowTitle(), true);
        if (entered.isNull()) {
            return;
        }
        if (!ServicePassword::Matches(entered)) {
            Prompter::Current().Message(
                this,
                texts.TextOr(TextKeys::STN_WRONG_PASSWORD,
                             QStringLiteral("That is not the service password; the profile "
                                            "stays as it is.")),
                windowTitle(), Prompter::Icon::Warning, Prompter::Buttons::Ok);
            return;
        }
    }
    StationProfileDialog dialog(profile, texts, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    QString error;
    // If writing fails, the running station stays as it was; only a written profile restarts it.
    if (!dialog.Profile().Write(profilePath, error)) {
        Prompter::Current().Message(this, error, windowTitle(), Prompter::Icon::Warning,
                                    Prompter::Buttons::Ok);
        return;
    }
    Start();
}

StationWindow* StationWindow::OpenOrCreate(QWidget* parent, const LanguageReader& texts,
                                           const LanguageReader& errors) {
    // An empty path means the pick was cancelled. A path that does not exist yet gets a new
    // profile through the dialog, written before any window opens.
    const QString path = Prompter::Current().PickFile(
        parent,
        texts.TextOr(TextKeys::STN_PICK_PROFILE,
                     QStringLiteral("Open or create a station profile")),
        QDir::currentPath(), QStringLiteral("Station profiles (*.ini);;All files (*)"));
    if (path.isEmpty()) {
        return nullptr;
    }
    if (!QFileInfo::exists(path)) {
        StationProfile fresh;
        fresh.path = path;
        StationProfileDialog dialog(fresh, texts, parent);
        if (dialog.exec() != QDialog::Accepted) {
            return nullptr;
        }
        QString error;
        if (!dialog.Profile().Write(path, error)) {
            Prompter::Current().Message(parent, error, dialog.windowTitle(),
                                        Prompter::Icon::Warning, Prompter::Buttons::Ok);
            return nullptr;
        }
    }
    // The window deletes itself on close; Start runs after show, so any problems appear in the
    // visible window.
    auto* window = new StationWindow(path, texts, errors, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->Start();
    return window;
}

void StationWindow::closeEvent(QCloseEvent* event) {
    // Stops everything on close, so the units and their sessions are released at once rather than
    // when the window is deleted.
    StopAll();
    QWidget::closeEvent(event);
}
