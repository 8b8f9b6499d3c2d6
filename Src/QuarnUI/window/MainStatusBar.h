#pragma once

#include <QStatusBar>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;

// The main window's status bar, from left to right: the device pane's file
// count and size, the connection (or, while a request waits for the device,
// the wait line with its Stop button), what the last copy run did not copy,
// and the local pane's count and size. A passing message of the bar (what a
// drop would do, say) takes the place of the left parts for its time.
class MainStatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit MainStatusBar(QWidget* parent = nullptr);

    // Empty hides the part (and its separator).
    void SetDeviceFiles(const QString& text);
    void SetConnection(const QString& text);
    void SetLocalFiles(const QString& text);
    // The wait line; empty gives the connection its place back.
    void SetWait(const QString& text);
    // The files the last run did not copy; empty clears it.
    void SetReport(const QString& text);
    void SetStopText(const QString& text);

    QString DeviceFiles() const;
    QString Connection() const;
    QString LocalFiles() const;
    QString Report() const;
    QLabel* WaitLine() const { return waitLine; }
    QPushButton* StopButton() const { return stopButton; }

signals:
    // The user stops the wait.
    void StopClicked();

private:
    QLabel* deviceFiles = nullptr;
    QFrame* deviceSeparator = nullptr;
    QLabel* connection = nullptr;
    QLabel* waitLine = nullptr;
    QPushButton* stopButton = nullptr;
    QLabel* report = nullptr;
    QLabel* localFiles = nullptr;
};
