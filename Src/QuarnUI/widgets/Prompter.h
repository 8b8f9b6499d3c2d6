#pragma once

#include "MessageKinds.h"

#include <QString>

class QWidget;

// Every message box, question and folder picker of the program goes through
// the current Prompter. The program uses QtPrompter; tests install their own
// to read what would be shown and to answer it.
class Prompter {
public:
    using Icon = MessageKinds::Icon;
    using Buttons = MessageKinds::Buttons;
    using Answer = MessageKinds::Answer;
    static constexpr Answer Ok = MessageKinds::Ok;
    static constexpr Answer Cancel = MessageKinds::Cancel;
    static constexpr Answer Yes = MessageKinds::Yes;
    static constexpr Answer No = MessageKinds::No;

    virtual ~Prompter() = default;

    // Shows a message box and returns the button pressed.
    virtual int Message(QWidget* parent, const QString& text, const QString& caption, Icon icon,
                        Buttons buttons) = 0;
    // Lets the user choose an existing folder; an empty string when cancelled.
    virtual QString PickFolder(QWidget* parent, const QString& prompt,
                               const QString& startFolder) = 0;
    // Lets the user choose a file to open or name a new one (no question
    // before an existing file is chosen); an empty string when cancelled.
    // The base answers cancelled.
    virtual QString PickFile(QWidget* parent, const QString& caption, const QString& start,
                             const QString& filter);
    // Asks for a line of text (`secret`: shown as dots); a null string when
    // cancelled. The base answers cancelled.
    virtual QString AskText(QWidget* parent, const QString& prompt, const QString& caption,
                            bool secret);

    // The prompter in use: the one installed last, else the standard one
    // (the program's QtPrompter, which the application sets at start).
    // Without either, messages are written to the standard error stream and
    // answered with the first button's counterpart: OK, Cancel or No.
    static Prompter& Current();
    // Installs `prompter` (not owned); nullptr goes back to the standard one.
    static void Install(Prompter* prompter);
    // Sets the standard prompter (not owned), which must outlive its use.
    static void SetStandard(Prompter* prompter);
};
