#pragma once

// The kinds of message a user is shown and the answers a message can get:
// shared by the windows' prompt seam (Prompter) and the device jobs, which
// ask their questions without knowing any window.
class MessageKinds {
public:
    enum class Icon { None, Information, Question, Warning, Stop };
    enum class Buttons { Ok, OkCancel, YesNo };
    // The answers, numbered as the classic message-box results.
    enum Answer { Ok = 1, Cancel = 2, Yes = 6, No = 7 };
};
