#pragma once

class IniEx;
class LocalFileList;
class MainMenu;
class MainStatusBar;
class QDialog;
class QLabel;
class QPushButton;
class QSplitter;
class TargetFileList;

// The controls of the main window and how they stand: the device pane on the
// left, the two copy buttons between, the local pane on the right, all in a
// splitter; the menu bar above and the status bar below. The classic layout's
// sizes are given in dialog units. Also keeps what the settings remember of
// the layout (section "WINDOW"): the window's geometry, the splitter's
// division and the device list's column widths.
class MainWindowLayout {
public:
    // Makes the controls as children of `window` and lays them out.
    explicit MainWindowLayout(QDialog& window);

    // Where the window was and how it was divided when it was last closed;
    // values that do not parse are ignored.
    void Restore(const IniEx& settings) const;
    // The widths the device list's columns had when the window was closed.
    void RestoreDeviceColumns(const IniEx& settings) const;
    void Save(IniEx& settings) const;

    QDialog& window;
    QLabel* deviceLabel = nullptr;
    QLabel* localLabel = nullptr;
    TargetFileList* deviceList = nullptr;
    LocalFileList* localList = nullptr;
    QPushButton* toDevice = nullptr;
    QPushButton* fromDevice = nullptr;
    // The dialog's OK and Cancel exist but are never shown: Enter and Escape
    // reach the window through them.
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QSplitter* splitter = nullptr;
    MainStatusBar* statusBar = nullptr;
    MainMenu* menu = nullptr;
};
