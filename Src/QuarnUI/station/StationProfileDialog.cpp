/*
 * Edits a copy of a StationProfile in a form: line edits for the ports, folder and record file,
 * each of the last two with a browse button that asks through Prompter, and check boxes for the
 * three flags. accept parses the ports with StationProfile::ParsePorts and, only if they parse,
 * copies every field into the held profile that Profile returns. Mode, tags and path pass through
 * unchanged from the profile given. Each widget gets a fixed object name.
 */
#include "StationProfileDialog.h"

#include "LanguageReader.h"
#include "Prompter.h"
#include "TextKeys.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// `texts` is kept by reference, so it must outlive the dialog.
StationProfileDialog::StationProfileDialog(const StationProfile& profile,
                                           const LanguageReader& texts, QWidget* parent)
    : QDialog(parent), profile(profile), texts(texts) {
    setObjectName(QStringLiteral("stationProfile"));
    setWindowTitle(texts.TextOr(TextKeys::STN_EDIT_TITLE, QStringLiteral("Station profile")));
    auto* form = new QFormLayout;
    portsEdit = new QLineEdit(profile.PortsText(), this);
    portsEdit->setObjectName(QStringLiteral("ports"));
    folderEdit = new QLineEdit(profile.folder, this);
    folderEdit->setObjectName(QStringLiteral("folder"));
    recordEdit = new QLineEdit(profile.record, this);
    recordEdit->setObjectName(QStringLiteral("record"));
    // Builds a row in which the edit takes the spare width, beside a "…" button as wide as the
    // glyph plus 24 pixels. It returns both the row and the button so the caller can connect the
    // click.
    const auto withBrowse = [this](QLineEdit* edit, const char* name) {
        auto* row = new QHBoxLayout;
        auto* browse = new QPushButton(QStringLiteral("\u2026"), this);
        browse->setObjectName(QLatin1String(name));
        browse->setFixedWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + 24);
        row->addWidget(edit, 1);
        row->addWidget(browse);
        return std::make_pair(row, browse);
    };
    // The rows are not yet in any layout; addRow below places them in the form.
    const auto [folderRow, folderBrowse] = withBrowse(folderEdit, "browseFolder");
    const auto [recordRow, recordBrowse] = withBrowse(recordEdit, "browseRecord");
    connect(folderBrowse, &QPushButton::clicked, this, &StationProfileDialog::BrowseFolder);
    connect(recordBrowse, &QPushButton::clicked, this, &StationProfileDialog::BrowseRecord);
    verifyBox = new QCheckBox(
        texts.TextOr(TextKeys::STN_LBL_VERIFY, QStringLiteral("Read each copied file back and compare it")),
        this);
    verifyBox->setObjectName(QStringLiteral("verify"));
    verifyBox->setChecked(profile.verify);
    deleteBox = new QCheckBox(
        texts.TextOr(TextKeys::STN_LBL_DELETE,
                     QStringLiteral("Also delete device files the folder lacks (not hidden or "
                                    "read-only ones)")),
        this);
    deleteBox->setObjectName(QStringLiteral("delete"));
    deleteBox->setChecked(profile.deleteExtra);
    lockedBox = new QCheckBox(
        texts.TextOr(TextKeys::STN_LBL_LOCKED,
                     QStringLiteral("Locked: changing the profile needs the service password")),
        this);
    lockedBox->setObjectName(QStringLiteral("locked"));
    lockedBox->setChecked(profile.locked);
    // Label and field rows come first, then the three check boxes on rows of their own.
    form->addRow(texts.TextOr(TextKeys::STN_LBL_PORTS,
                              QStringLiteral("Ports (COM numbers, device paths, usb:SERIAL, "
                                             "network ports, or all)")),
                 portsEdit);
    form->addRow(texts.TextOr(TextKeys::STN_LBL_FOLDER, QStringLiteral("Folder of the load set")),
                 folderRow);
    form->addRow(texts.TextOr(TextKeys::STN_LBL_RECORD,
                              QStringLiteral("Record file (one JSON line per file and device)")),
                 recordRow);
    form->addRow(verifyBox);
    form->addRow(deleteBox);
    form->addRow(lockedBox);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(texts.TextOr(TextKeys::BTN_OK, QStringLiteral("OK")));
    buttons->button(QDialogButtonBox::Cancel)
        ->setText(texts.TextOr(TextKeys::BTN_CANCEL, QStringLiteral("Cancel")));
    connect(buttons, &QDialogButtonBox::accepted, this, &StationProfileDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &StationProfileDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // At least 560 pixels wide; the height is the size hint's.
    resize(sizeHint().expandedTo(QSize(560, 0)));
}

// Starts at the folder now entered; an empty answer, as from a cancel, keeps the text.
void StationProfileDialog::BrowseFolder() {
    const QString chosen = Prompter::Current().PickFolder(
        this, texts.TextOr(TextKeys::STN_LBL_FOLDER, QStringLiteral("Folder of the load set")),
        folderEdit->text());
    if (!chosen.isEmpty()) {
        folderEdit->setText(chosen);
    }
}

// The same as BrowseFolder, but for one file, with a filter for .jsonl files and one for all
// files.
void StationProfileDialog::BrowseRecord() {
    const QString chosen = Prompter::Current().PickFile(
        this, texts.TextOr(TextKeys::STN_LBL_RECORD, QStringLiteral("Record file")),
        recordEdit->text(), QStringLiteral("JSON lines (*.jsonl);;All files (*)"));
    if (!chosen.isEmpty()) {
        recordEdit->setText(chosen);
    }
}

// Works on a copy, so a Ports value that does not parse leaves `profile` untouched. The dialog
// stays open with a warning that names the problem and puts the focus on the ports. Folder and
// record are only trimmed here; whether they exist is left to StationProfile::Check.
void StationProfileDialog::accept() {
    StationProfile entered = profile;
    QString problem;
    if (!StationProfile::ParsePorts(portsEdit->text(), entered.ports, entered.allPorts, problem)) {
        Prompter::Current().Message(this, problem, windowTitle(), Prompter::Icon::Warning,
                                    Prompter::Buttons::Ok);
        portsEdit->setFocus();
        return;
    }
    entered.folder = folderEdit->text().trimmed();
    entered.record = recordEdit->text().trimmed();
    entered.verify = verifyBox->isChecked();
    entered.deleteExtra = deleteBox->isChecked();
    entered.locked = lockedBox->isChecked();
    profile = entered;
    QDialog::accept();
}
