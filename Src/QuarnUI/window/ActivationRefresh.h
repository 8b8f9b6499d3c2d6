#pragma once

#include <QObject>

#include <functional>

class QWidget;

// The refresh of a window's plain activation: when the window becomes
// active other than by a click into it (a click that activates a window
// arrives right after the activation, so the decision waits for the event
// loop's next turn), and the window allows it then, the refresh runs.
class ActivationRefresh : public QObject {
    Q_OBJECT

public:
    // `allowed` says whether the window may refresh now; `refresh` does it.
    ActivationRefresh(QWidget& window, std::function<bool()> allowed,
                      std::function<void()> refresh);
    ~ActivationRefresh() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Settled();

    QWidget& window;
    std::function<bool()> allowed;
    std::function<void()> refresh;
    // Set by a plain activation, cancelled by a mouse press that belongs to
    // the same activation.
    bool pending = false;
    bool byClick = false;
};
