/*
 * Builds a fixed-size about dialog with a logo picture, a centred name label and a default OK
 * button that accepts it, all placed in the constructor. Their content is filled later: setVisible
 * calls OnInitDialog the first time the dialog is shown. That call sets the translated title,
 * appends the version read from the program's own file to the name, and loads an optional logo
 * bitmap.
 */
#include "About.h"

#include "DialogUnits.h"
#include "LanguageReader.h"
#include "ReadProductVersion.h"
#include "TextKeys.h"

#include <QLabel>
#include <QPushButton>

About::About(const LanguageReader& texts, QWidget* parentWindow)
    : QDialog(parentWindow), texts(texts), parentWindow(parentWindow) {
    setObjectName(QStringLiteral("about"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const DialogUnits units(font());
    setFixedSize(units.X(186), units.Y(76));

    logoPicture = new QLabel(this);
    logoPicture->setObjectName(QStringLiteral("ctl1036"));
    logoPicture->setGeometry(units.Rect(7, 7, 15, 13));

    nameLabel = new QLabel(this);
    nameLabel->setObjectName(QStringLiteral("ctl1034"));
    nameLabel->setAlignment(Qt::AlignCenter);
    nameLabel->setGeometry(units.Rect(7, 38, 172, 10));

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("ctl1"));
    okButton->setDefault(true);
    okButton->setGeometry(units.Rect(129, 55, 50, 14));
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
}

About::~About() = default;

void About::OnInitDialog() {
    initialised = true;
    setWindowTitle(texts.GetText(QLatin1String(TextKeys::APP_ABOUT_NAME)));
    const QString name = texts.GetText(QLatin1String(TextKeys::APPNAME));

    QString version;
    int major = 0;
    int minor = 0;
    int build = 0;
    // The version is appended only when ReadProductVersion returns 0; otherwise the label shows
    // the name alone. For example, 2, 1 and 15 give "Name  (2.1.15)".
    if (ReadProductVersion(OwnProgramFile(), major, minor, build) == 0) {
        version = QStringLiteral("  (%1.%2.%3)").arg(major).arg(minor).arg(build);
    }
    nameLabel->setText(name + version);

    // A name without folder: resolved against the current working directory.
    if (logo.load(QStringLiteral("OemLogo.bmp"))) {
        logoPicture->setPixmap(logo);
        // Centred across the dialog at the picture's own size; a logo wider
        // than the dialog starts left of it and is cut at both sides.
        const int left = (width() - logo.width()) / 2;
        // For example, a 300-pixel-wide dialog and a 100-pixel logo give left 100. The label keeps
        // the y from the constructor, but its width and height become the bitmap's.
        logoPicture->setGeometry(left, logoPicture->y(), logo.width(), logo.height());
    }
    // OK takes the focus, so Enter or Space closes the dialog at once.
    okButton->setFocus();
}

void About::setVisible(bool visible) {
    // OnInitDialog sets the flag itself, so later shows reuse the filled texts; hiding passes
    // straight through.
    if (visible && !initialised) {
        OnInitDialog();
    }
    QDialog::setVisible(visible);
}
