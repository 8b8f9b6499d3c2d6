/*
 * Builds the options dialog: three pages in a tab widget and the OK, Cancel and Apply buttons. It
 * also drives each page's life cycle. A page is initialised the first time it comes to the front.
 * setVisible runs the one-time OnInitDialog, which sizes the pages, brings the first page forward
 * and only then starts following tab changes. OK and Apply both go through ApplyPages. The Apply
 * button follows the pages' modified flags through UpdateApplyButton.
 */
#include "Options.h"

#include "LanguageReader.h"
#include "MainWindowMessages.h"
#include "PropPageCom.h"
#include "PropPageLanguage.h"
#include "PropPagePassword.h"
#include "TextKeys.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSize>
#include <QTabWidget>
#include <QVBoxLayout>

COptions::COptions(const QString& caption, MainWindowMessages& mainWindow, QWidget* parent,
                   int firstPage)
    : QDialog(parent), mainWindow(mainWindow), firstPage(firstPage) {
    setObjectName(QStringLiteral("dlgOptions"));
    setWindowTitle(caption);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("ctl12320"));
    // Every tab stays visible: the sheet grows to the width of the tab strip.
    tabs->setUsesScrollButtons(false);
    languagePage = new CPropPageLanguage(mainWindow);
    comPage = new CPropPageCom(mainWindow);
    passwordPage = new CPropPagePassword(mainWindow);
    // The order here must match the Page enum, because Relabel and ActivatePage use these indices
    // as tab indices.
    pages = {languagePage, comPage, passwordPage};
    for (PropertyPage* page : pages) {
        // The tab strip owns the pages and deletes them with the sheet.
        tabs->addTab(page, QString());
        connect(page, &PropertyPage::ModifiedChanged, this, &COptions::UpdateApplyButton);
    }
    // Choosing another language on its page reloads the tab and button texts at once.
    connect(languagePage, &CPropPageLanguage::LanguageChanged, this, &COptions::Relabel);

    // The buttons of a property sheet, in its order; there is no Help.
    okButton = new QPushButton(this);
    okButton->setObjectName(QStringLiteral("ctl1"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(this);
    cancelButton->setObjectName(QStringLiteral("ctl2"));
    applyButton = new QPushButton(this);
    applyButton->setObjectName(QStringLiteral("ctl12321"));
    applyButton->setEnabled(false);
    connect(okButton, &QPushButton::clicked, this, &COptions::OnOk);
    // Cancel tells no page anything, so values that have not been applied are dropped.
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(applyButton, &QPushButton::clicked, this, &COptions::ApplyPages);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    buttons->addWidget(applyButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(buttons);
    // The sheet takes the size its layout asks for and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

COptions::~COptions() = default;

void COptions::setVisible(bool visible) {
    // Later shows skip this. OnInitDialog keeps its own guard, so calling it directly before the
    // first show does no harm.
    if (visible && !initialised) {
        OnInitDialog();
    }
    QDialog::setVisible(visible);
}

void COptions::OnInitDialog() {
    if (initialised) {
        return;
    }
    initialised = true;
    // An out-of-range request such as 5 or -1 falls back to the language page.
    const int first =
        (firstPage >= 0 && firstPage < static_cast<int>(pages.size())) ? firstPage : 0;
    // All pages take the size of the largest, so the sheet keeps its size
    // when another tab comes to the front.
    QSize pageSize;
    for (const PropertyPage* page : pages) {
        // QSize starts invalid at (-1,-1), and expandedTo keeps the larger width and height. For
        // example, hints 300x200 and 250x260 give 300x260.
        pageSize = pageSize.expandedTo(page->sizeHint());
    }
    for (PropertyPage* page : pages) {
        page->setMinimumSize(pageSize);
    }
    tabs->setCurrentIndex(first);
    ActivatePage(first);
    // This is connected after the first page is set. With firstPage 1, the change from tab 0 would
    // otherwise run ActivatePage(1) twice.
    connect(tabs, &QTabWidget::currentChanged, this, &COptions::OnTabChanged);
    Relabel();
}

void COptions::Relabel() {
    const LanguageReader& texts = mainWindow.LangReader();
    tabs->setTabText(LANGUAGE_PAGE, texts.GetText(QLatin1String(TextKeys::LBL_OPTIONS_TABLANG)));
    tabs->setTabText(COM_PAGE, texts.GetText(QLatin1String(TextKeys::LBL_OPTIONS_TABCOM)));
    tabs->setTabText(PASSWORD_PAGE, texts.GetText(QLatin1String(TextKeys::LBL_OPTIONS_TABPASS)));
    okButton->setText(texts.GetText(QLatin1String(TextKeys::BTN_OK)));
    cancelButton->setText(texts.GetText(QLatin1String(TextKeys::BTN_CANCEL)));
    applyButton->setText(texts.GetText(QLatin1String(TextKeys::BTN_APPLY)));
}

void COptions::OnTabChanged(int index) {
    // frontPage is -1 only before any page has been activated. The page that is leaving stores its
    // controls before the new one comes forward.
    if (frontPage >= 0) {
        pages[frontPage]->OnKillActive();
    }
    ActivatePage(index);
}

// Brings page `index` to the front, initialising it when it is shown for
// the first time.
void COptions::ActivatePage(int index) {
    // currentChanged can report -1, for example when the tab widget becomes empty.
    if (index < 0 || index >= static_cast<int>(pages.size())) {
        return;
    }
    PropertyPage* page = pages[index];
    if (!page->IsInitialised()) {
        page->Initialise();
        // Only the language page needs its list filled. Because this sits under the IsInitialised
        // check, it happens once.
        if (page == languagePage) {
            languagePage->FillLanguages();
        }
    }
    frontPage = index;
    page->OnSetActive();
}

bool COptions::ApplyPages() {
    // The front page must store its controls first, or OnApply would read values from before its
    // last edits.
    if (frontPage >= 0) {
        pages[frontPage]->OnKillActive();
    }
    for (PropertyPage* page : pages) {
        // Pages never brought to the front never had their controls set up, so they are skipped.
        if (page->IsInitialised() && !page->OnApply()) {
            // Pages earlier in tab order have already applied by now. No modified flag is cleared,
            // so Apply stays enabled for another try.
            UpdateApplyButton();
            return false;
        }
    }
    for (PropertyPage* page : pages) {
        // Flags are cleared only after every page has accepted.
        page->SetModified(false);
    }
    return true;
}

void COptions::OnOk() {
    // A page that refuses keeps the dialog open.
    if (ApplyPages()) {
        accept();
    }
}

void COptions::UpdateApplyButton() {
    bool anyChanged = false;
    for (const PropertyPage* page : pages) {
        // Once a changed page is found, the pages after it are not asked.
        anyChanged = anyChanged || page->IsModified();
    }
    applyButton->setEnabled(anyChanged);
}
