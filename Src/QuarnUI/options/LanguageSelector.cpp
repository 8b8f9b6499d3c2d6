/*
 * Fills the language drop-down from the folder entries that match a pattern and turns each file
 * name into a language name. When the user picks an entry, it keeps that entry's text and then
 * signals the choice. Errors are reported through the main window.
 */
#include "LanguageSelector.h"

#include "MainWindowMessages.h"

#include <QDir>
#include <QFileInfo>

namespace {
constexpr int NO_LANGUAGE_FILE = 1128;
}

LanguageSelector::LanguageSelector(MainWindowMessages& mainWindow, QWidget* parent)
    : SortedComboBox(parent), mainWindow(mainWindow) {
    connect(this, &QComboBox::activated, this, &LanguageSelector::OnActivated);
}

LanguageSelector::~LanguageSelector() = default;

void LanguageSelector::FillLanguages(const QString& folder, const QString& pattern) {
    // Name filters without QDir::CaseSensitive match regardless of letter
    // case; the search sees folders too, so that a folder alone counts as
    // "found" but gives no entry.
    const QFileInfoList matches = QDir(folder).entryInfoList(
        QStringList{pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDir::Name | QDir::IgnoreCase);
    // A folder that is missing or has no matching entry gives an empty list and the error. A match
    // that is only a folder counts as found, so no error is sent and no entry is added.
    if (matches.isEmpty()) {
        mainWindow.ProgramError(NO_LANGUAGE_FILE);
        return;
    }
    for (const QFileInfo& match : matches) {
        if (!match.isDir()) {
            AddSorted(NameOfFile(match.fileName()));
        }
    }
}

QString LanguageSelector::NameOfFile(const QString& fileName) {
    QString name = fileName;
    // Only the first "_" counts, so "LANG_PT_BR.TXT" becomes "PT_BR.TXT" here and "PT_BR" after
    // the dot is cut.
    const qsizetype underscore = name.indexOf(QLatin1Char('_'));
    if (underscore >= 0) {
        name = name.mid(underscore + 1);
    }
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        name.truncate(dot);
    }
    return name;
}

// The activated signal comes only from user choices, not from setCurrentIndex. The text is stored
// before the emit so that slots can read it.
void LanguageSelector::OnActivated(int index) {
    selectedName = itemText(index);
    emit LanguageChosen();
}
