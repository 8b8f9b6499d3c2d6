/*
 * Builds the main window's controls as children of the dialog and arranges them, then stores and
 * reloads what the layout remembers. The constructor sizes everything in dialog units taken from
 * the window's font, so the layout scales with that font. It puts the two list panes and the
 * button column into one horizontal splitter, with the status bar below and the menu above.
 * Restore and Save exchange the geometry and splitter state as Base64 text in the WINDOW section.
 * RestoreDeviceColumns and Save exchange the device columns as a comma-separated width list, and a
 * restore only takes effect once the device list has its columns.
 */
#include "MainWindowLayout.h"

#include "DialogUnits.h"
#include "IniEx.h"
#include "LocalFileList.h"
#include "MainMenu.h"
#include "MainStatusBar.h"
#include "SettingsKeys.h"
#include "TargetFileList.h"

#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using namespace SettingsKeys;

// A missing key returns an empty string, and every caller treats that as nothing stored.
QString Setting(const IniEx& settings, const char* key) {
    return settings.ReadValue(QLatin1String(WINDOW), QLatin1String(key), QString());
}

QLabel* PaneLabel(QWidget* parent, const char* name, const DialogUnits& units) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(units.Y(11));
    // The labels follow their pane's width; the path is fitted to it.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}

QPushButton* CopyButton(QWidget* parent, const char* name, QSize size) {
    // The icon keeps 4 pixels free on each side of the shorter edge. For example, a 74×48 button
    // gets a 40×40 icon.
    const int iconSide = std::min(size.width(), size.height()) - 8;
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(size);
    button->setIconSize(QSize(iconSide, iconSide));
    return button;
}

} // namespace

MainWindowLayout::MainWindowLayout(QDialog& window) : window(window) {
    const DialogUnits units(window.font());
    deviceLabel = PaneLabel(&window, "ctl1003", units);
    localLabel = PaneLabel(&window, "ctl1002", units);

    // The lists start at the size of the classic layout and grow with the
    // window.
    const QSize listSize(units.X(240), units.Y(190));
    const QSize listMinimum(units.X(100), units.Y(60));
    deviceList = new TargetFileList(&window);
    deviceList->setObjectName(QStringLiteral("ctl1005"));
    localList = new LocalFileList(&window);
    localList->setObjectName(QStringLiteral("ctl1000"));
    // Both lists are cast to their common base so that the initializer list holds one type, and
    // each gets the same preferred and minimum size.
    for (FileList* list : {static_cast<FileList*>(deviceList), static_cast<FileList*>(localList)}) {
        list->SetPreferredSize(listSize);
        list->setMinimumSize(listMinimum);
    }

    const QSize buttonSize(units.X(37), units.Y(24));
    toDevice = CopyButton(&window, "ctl1007", buttonSize);
    fromDevice = CopyButton(&window, "ctl1021", buttonSize);
    ok = new QPushButton(QStringLiteral("OK"), &window);
    ok->setObjectName(QStringLiteral("ctl1"));
    ok->setDefault(true);
    ok->hide();
    cancel = new QPushButton(QStringLiteral("Cancel"), &window);
    cancel->setObjectName(QStringLiteral("ctl2"));
    cancel->hide();

    // The buttons stand 24 and 53 units below the lists' top edge.
    const auto pane = [&window, &units](QLabel* label, FileList* list, const char* name) {
        auto* widget = new QWidget(&window);
        widget->setObjectName(QLatin1String(name));
        auto* column = new QVBoxLayout(widget);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(units.Y(3));
        column->addWidget(label);
        // With stretch 1, the list takes all of the column's height beyond the fixed-height label.
        column->addWidget(list, 1);
        return widget;
    };
    auto* buttonPane = new QWidget(&window);
    buttonPane->setObjectName(QStringLiteral("buttonPane"));
    auto* buttons = new QVBoxLayout(buttonPane);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(units.Y(5));
    // The spacer is the label height (11) plus the column spacing (3) plus 24, so the first
    // button's top sits 24 units below the lists' top. With 24-unit buttons and 5 units of
    // spacing, the second button starts at 24+24+5=53.
    buttons->addSpacing(units.Y(11) + units.Y(3) + units.Y(24));
    buttons->addWidget(toDevice);
    buttons->addWidget(fromDevice);
    buttons->addStretch();
    // The fixed width stops splitter drags from widening or narrowing the button column.
    buttonPane->setFixedWidth(buttonSize.width());

    splitter = new QSplitter(Qt::Horizontal, &window);
    splitter->setObjectName(QStringLiteral("splitter"));
    // Panes cannot collapse, so the lists' minimum sizes always hold.
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(units.X(3));
    splitter->addWidget(pane(deviceLabel, deviceList, "devicePane"));
    splitter->addWidget(buttonPane);
    splitter->addWidget(pane(localLabel, localList, "localPane"));
    // Extra width is shared equally by the two list panes, and the button column gets none.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setStretchFactor(2, 1);

    auto* root = new QVBoxLayout(&window);
    root->setContentsMargins(units.X(2), units.Y(5), units.X(3), 0);
    root->setSpacing(units.Y(3));
    root->addWidget(splitter, 1);
    statusBar = new MainStatusBar(&window);
    root->addWidget(statusBar);
    menu = new MainMenu(&window);
    // The menu bar is placed above everything the layout holds, outside its margins.
    root->setMenuBar(menu);
}

void MainWindowLayout::Restore(const IniEx& settings) const {
    // A missing key decodes to an empty array, and the window then keeps the size the dialog gave
    // it.
    const QByteArray geometry = QByteArray::fromBase64(Setting(settings, GEOMETRY).toLatin1());
    if (!geometry.isEmpty()) {
        // Qt keeps a restored window on a screen that exists now.
        window.restoreGeometry(geometry);
    }
    const QByteArray state = QByteArray::fromBase64(Setting(settings, SPLITTER).toLatin1());
    if (!state.isEmpty()) {
        splitter->restoreState(state);
    }
}

void MainWindowLayout::RestoreDeviceColumns(const IniEx& settings) const {
    // SkipEmptyParts drops empty entries, so later widths move up. For example, "120,,80" yields
    // 120 and 80 for the first two columns.
    const QStringList widths = Setting(settings, DEVICE_COLUMNS).split(u',', Qt::SkipEmptyParts);
    const int columns = deviceList->header()->count();
    // Stored widths beyond the header's count are ignored, and columns without a stored width keep
    // their current one.
    for (int i = 0; i < columns && i < widths.size(); ++i) {
        bool ok = false;
        const int width = widths.at(i).trimmed().toInt(&ok);
        // A non-numeric or out-of-range entry skips only its own column.
        if (ok && width >= 0 && width <= 100000) {
            deviceList->setColumnWidth(i, width);
        }
    }
}

void MainWindowLayout::Save(IniEx& settings) const {
    const QString section = QLatin1String(WINDOW);
    settings.WriteValue(section, QLatin1String(GEOMETRY),
                        QString::fromLatin1(window.saveGeometry().toBase64()));
    settings.WriteValue(section, QLatin1String(SPLITTER),
                        QString::fromLatin1(splitter->saveState().toBase64()));
    const int columns = deviceList->header()->count();
    // With no columns, the stored widths are left as they were rather than overwritten by an empty
    // list.
    if (columns > 0) {
        QStringList widths;
        for (int i = 0; i < columns; ++i) {
            widths.append(QString::number(deviceList->columnWidth(i)));
        }
        // Written without spaces, for example "120,80,200", in the form RestoreDeviceColumns
        // reads.
        settings.WriteValue(section, QLatin1String(DEVICE_COLUMNS), widths.join(u','));
    }
}
