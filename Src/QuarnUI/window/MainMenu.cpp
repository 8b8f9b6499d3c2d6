/*
 * Builds the menu bar once from three item lists and relabels it later. Each action keeps its
 * command number as data and its language key in a dynamic property. Triggering an action calls
 * `run` with that number. Retranslate walks the bar's actions and one level of their popups, looks
 * up each key and appends any shortcut.
 */
#include "MainMenu.h"

#include "LanguageReader.h"
#include "TextKeys.h"

#include <QAction>
#include <QMenu>

namespace {

// The language key of a menu's or an action's text.
constexpr char TextKeyProperty[] = "textKey";

} // namespace

MainMenu::MainMenu(QWidget* parent) : QMenuBar(parent) {
    setObjectName(QStringLiteral("menu"));
}

void MainMenu::Build(std::initializer_list<Item> file, std::initializer_list<Item> tools,
                     std::initializer_list<Item> top, std::function<void(int)> run) {
    // A second Build is ignored once the bar has actions, lists and `run` included.
    if (!actions().isEmpty()) {
        return;
    }
    const auto addItem = [this, run](QMenu* menu, Item item) {
        // A null menu puts the item on the bar itself.
        QAction* action = menu != nullptr ? menu->addAction(QString()) : addAction(QString());
        action->setObjectName(QStringLiteral("cmd%1").arg(item.command));
        action->setData(item.command);
        action->setProperty(TextKeyProperty, QLatin1String(item.key));
        connect(action, &QAction::triggered, this, [run, command = item.command] { run(command); });
        return action;
    };
    const auto addPopup = [this](const char* key, const char* name) {
        QMenu* menu = addMenu(QString());
        menu->setObjectName(QLatin1String(name));
        menu->menuAction()->setProperty(TextKeyProperty, QLatin1String(key));
        return menu;
    };
    QMenu* fileMenu = addPopup(TextKeys::MNU_FILE, "menuFile");
    for (const Item& item : file) {
        addItem(fileMenu, item);
    }
    QMenu* toolsMenu = addPopup(TextKeys::MNU_TOOLS, "menuTools");
    for (const Item& item : tools) {
        addItem(toolsMenu, item);
    }
    bool first = true;
    for (const Item& item : top) {
        QAction* action = addItem(nullptr, item);
        // std::exchange returns the old value and clears the flag, so only the first top item gets
        // F5; an empty `top` gets none.
        if (std::exchange(first, false)) {
            // Refresh is F5, as in the file managers.
            action->setShortcut(QKeySequence(Qt::Key_F5));
            // F5 works anywhere in the window, not only while the bar has focus.
            action->setShortcutContext(Qt::WindowShortcut);
        }
    }
}

void MainMenu::Retranslate(const LanguageReader& texts) {
    for (QAction* action : actions()) {
        // A popup's own action carries the key set in addPopup; items of nested submenus are not
        // visited.
        QList<QAction*> level{action};
        if (action->menu() != nullptr) {
            level += action->menu()->actions();
        }
        for (QAction* item : std::as_const(level)) {
            QString text = texts.GetText(item->property(TextKeyProperty).toString());
            // The menu bar names the key.
            if (!item->shortcut().isEmpty()) {
                text += QStringLiteral("  (") +
                        item->shortcut().toString(QKeySequence::NativeText) + u')';
            }
            item->setText(text);
        }
    }
}
