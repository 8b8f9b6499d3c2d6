/*
 * A yes/no quit dialog whose widgets are built empty in the constructor. Their texts come from the
 * language reader the first time the dialog is shown: the setVisible override calls OnInitDialog
 * once. Yes accepts and No rejects.
 */
#include "DlgQuit.h"

#include "LanguageReader.h"
#include "TextKeys.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DlgQuit::DlgQuit(const LanguageReader& texts, QWidget* parent) : QDialog(parent), texts(texts) {
    setObjectName(QStringLiteral("dlgQuit"));
    setWindowTitle(QStringLiteral("Quarn File Loader"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    question = new QLabel(this);
    question->setObjectName(QStringLiteral("ctl1037"));
    question->setAlignment(Qt::AlignCenter);
    yesButton = new QPushButton(this);
    yesButton->setObjectName(QStringLiteral("ctl1"));
    // Enter answers yes.
    yesButton->setDefault(true);
    noButton = new QPushButton(this);
    noButton->setObjectName(QStringLiteral("ctl2"));
    connect(yesButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(noButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(yesButton);
    buttons->addSpacing(10);
    buttons->addWidget(noButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(question);
    layout->addLayout(buttons);
    // The dialog's size follows its texts, which arrive only on first show, and the user cannot
    // resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

DlgQuit::~DlgQuit() = default;

void DlgQuit::OnInitDialog() {
    initialised = true;
    noButton->setText(texts.GetText(QLatin1String(TextKeys::Q_NO)));
    yesButton->setText(texts.GetText(QLatin1String(TextKeys::Q_YES)));
    question->setText(texts.GetText(QLatin1String(TextKeys::Q_REALLY_QUIT)));
    yesButton->setFocus();
}

void DlgQuit::setVisible(bool visible) {
    // The texts are read once; later showings keep them even if the reader's language has changed
    // since.
    if (visible && !initialised) {
        OnInitDialog();
    }
    QDialog::setVisible(visible);
}
