/*
 * Keeps two process-wide prompter pointers, neither owned, and resolves the one in use on each
 * call to Current: the installed one first, then the standard one, then a built-in fallback that
 * answers without a window.
 */
#include "Prompter.h"

#include <cstdio>

namespace {

Prompter* installed = nullptr;
Prompter* standard = nullptr;

// Where no window can ask: the message goes to the standard error stream,
// and the answer is the one that changes nothing.
class UnattendedPrompter : public Prompter {
public:
    int Message(QWidget*, const QString& text, const QString& caption, Icon,
                Buttons buttons) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
        switch (buttons) {
        case Buttons::Ok:
            return Ok;
        case Buttons::OkCancel:
            return Cancel;
        case Buttons::YesNo:
            break;
        }
        // YesNo falls through to here, so an unattended question is always answered No.
        return No;
    }
    QString PickFolder(QWidget*, const QString&, const QString&) override { return QString(); }
};

} // namespace

QString Prompter::PickFile(QWidget*, const QString&, const QString&, const QString&) {
    return QString();
}

QString Prompter::AskText(QWidget*, const QString&, const QString&, bool) {
    return QString();
}

Prompter& Prompter::Current() {
    if (installed != nullptr) {
        return *installed;
    }
    if (standard != nullptr) {
        return *standard;
    }
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    static UnattendedPrompter unattended;
    return unattended;
}

void Prompter::Install(Prompter* prompter) {
    installed = prompter;
}

void Prompter::SetStandard(Prompter* prompter) {
    standard = prompter;
}
