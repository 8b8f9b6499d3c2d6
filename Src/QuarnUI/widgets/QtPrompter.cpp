/*
 * Implements the prompter with Qt's standard dialogs: a QMessageBox built and run modally on each
 * call, Qt's folder and file dialogs, and QInputDialog for text. Each method maps Qt's result back
 * to the prompter's answers, with a cancel returned as an empty string or as the box's escape
 * answer.
 */
#include "QtPrompter.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace {

// Stop becomes Critical; None, or any value outside the enum, gives no icon.
QMessageBox::Icon BoxIcon(Prompter::Icon icon) {
    switch (icon) {
    case Prompter::Icon::Information:
        return QMessageBox::Information;
    case Prompter::Icon::Question:
        return QMessageBox::Question;
    case Prompter::Icon::Warning:
        return QMessageBox::Warning;
    case Prompter::Icon::Stop:
        return QMessageBox::Critical;
    case Prompter::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

int QtPrompter::Message(QWidget* parent, const QString& text, const QString& caption, Icon icon,
                        Buttons buttons) {
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::NoButton, parent);
    // The text is shown as it stands, never read as rich text.
    box.setTextFormat(Qt::PlainText);
    // Each set makes the first button the default and the answer that changes nothing the escape
    // button; with Ok alone, both are Ok.
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    }
    // A Cancel press, like any other result not listed here, falls through to the escape mapping
    // below.
    switch (box.exec()) {
    case QMessageBox::Ok:
        return Ok;
    case QMessageBox::Yes:
        return Yes;
    case QMessageBox::No:
        return No;
    default:
        break;
    }
    // A box closed without a button press counts as its escape answer.
    switch (buttons) {
    case Buttons::Ok:
        return Ok;
    case Buttons::YesNo:
        return No;
    case Buttons::OkCancel:
        break;
    }
    return Cancel;
}

QString QtPrompter::PickFolder(QWidget* parent, const QString& prompt, const QString& startFolder) {
    return QFileDialog::getExistingDirectory(parent, prompt, startFolder,
                                             QFileDialog::ShowDirsOnly);
}

QString QtPrompter::PickFile(QWidget* parent, const QString& caption, const QString& start,
                             const QString& filter) {
    // A save dialog lets a name that does not exist yet be typed; the null pointer means the
    // chosen filter is not reported.
    return QFileDialog::getSaveFileName(parent, caption, start, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString QtPrompter::AskText(QWidget* parent, const QString& prompt, const QString& caption,
                            bool secret) {
    bool ok = false;
    const QString text = QInputDialog::getText(
        parent, caption, prompt, secret ? QLineEdit::Password : QLineEdit::Normal, QString(), &ok);
    // ok is false on a cancel; the default QString is then null, which tells a cancel apart from
    // an empty entry.
    return ok ? text : QString();
}
