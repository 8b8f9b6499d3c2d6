#pragma once

#include <QMenuBar>

#include <functional>

class LanguageReader;

// The main window's menu bar: File (Station..., Exit), Tools (Options,
// Device file space), Refresh (F5) and About, each item carrying its command
// number.
// The menus are made once; a language change gives the same menus and
// actions their new texts, so nothing is deleted under a dialog that one of
// them started.
class MainMenu : public QMenuBar {
    Q_OBJECT

public:
    // One item: its text key and command number.
    struct Item {
        const char* key;
        int command;
    };

    explicit MainMenu(QWidget* parent = nullptr);

    // Makes the menus once: File with `file`, Tools with `tools`, then the
    // items `top` on the bar itself; the first of them takes F5. `run` runs
    // a command.
    void Build(std::initializer_list<Item> file, std::initializer_list<Item> tools,
               std::initializer_list<Item> top, std::function<void(int)> run);
    // Gives every menu and item the text of its key in `texts`; the item
    // with a key adds it to its text ("Refresh  (F5)").
    void Retranslate(const LanguageReader& texts);
};
