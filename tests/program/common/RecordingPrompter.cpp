/*
 * Each call first appends the request to its record vector, so a test sees every prompt even after
 * its script runs out; the answer then comes off the front of the matching deque, first queued
 * first used, each only once.
 */
#include "RecordingPrompter.h"

RecordingPrompter::RecordingPrompter() {
    // The constructor installs the object and the destructor installs nullptr, so the recording
    // spans exactly the object's lifetime.
    Prompter::Install(this);
}

RecordingPrompter::~RecordingPrompter() {
    Prompter::Install(nullptr);
}

int RecordingPrompter::Message(QWidget* parent, const QString& text, const QString& caption,
                               Icon icon, Buttons buttons) {
    messages.push_back({parent, text, caption, icon, buttons});
    if (answers.empty()) {
        // With {Yes} queued and two questions asked, the first gets Yes and the second
        // defaultAnswer.
        return defaultAnswer;
    }
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

QString RecordingPrompter::PickFolder(QWidget* parent, const QString& prompt,
                                      const QString& startFolder) {
    folderRequests.push_back({parent, prompt, startFolder});
    if (folders.empty()) {
        return QString();
    }
    QString folder = folders.front();
    folders.pop_front();
    return folder;
}

QString RecordingPrompter::PickFile(QWidget*, const QString& caption, const QString&,
                                    const QString&) {
    fileRequests.push_back(caption);
    if (files.empty()) {
        return QString();
    }
    const QString file = files.front();
    files.pop_front();
    return file;
}

QString RecordingPrompter::AskText(QWidget*, const QString& prompt, const QString&, bool) {
    textRequests.push_back(prompt);
    if (texts.empty()) {
        return QString();
    }
    const QString text = texts.front();
    texts.pop_front();
    return text;
}
