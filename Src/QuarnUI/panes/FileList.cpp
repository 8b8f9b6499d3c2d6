/*
 * Shows files as rows of a tree widget with a sorting header, for use as a pane. SetColumns builds
 * the columns from a heading string. Each row keeps its texts, a 64-bit number in ItemDataRole
 * (summed by TotalBytes) and per-cell image numbers in ImageRole, which become icons only after
 * ConfigureImages. A header click resorts the rows through csort and keeps the selection. Drags
 * out take their data from DragData and their picture from DragPicture. Drops are judged by a
 * handler the owner sets: it is called with false to test and, after the drag has ended, with true
 * to act.
 */
#include "FileList.h"

#include "DebugLog.h"
#include "LanguageReader.h"
#include "Prompter.h"
#include "SortHeaderCtrl.h"
#include "TextKeys.h"
#include "csort.h"

#include <QContextMenuEvent>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QIODevice>
#include <QItemSelection>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace {

// The widest column SetColumns accepts; larger numbers are cut to it.
constexpr int kMaxColumnWidth = 100000;

// The decimal number of the leading digits of `text` after white space; 0
// when there are none.
int LeadingWidth(const QString& text) {
    // White space is skipped first: " 120" gives 120, while "abc" or an empty text gives 0.
    qsizetype pos = 0;
    while (pos < text.size() && text.at(pos).isSpace()) {
        ++pos;
    }
    int value = 0;
    for (; pos < text.size(); ++pos) {
        const QChar c = text.at(pos);
        if (c < u'0' || c > u'9') {
            break;
        }
        // The cap is applied after every digit, so value stays at or below 100000 and value * 10 +
        // 9 cannot overflow: "9999999" ends as 100000.
        value = value * 10 + (c.unicode() - u'0');
        if (value > kMaxColumnWidth) {
            value = kMaxColumnWidth;
        }
    }
    return value;
}

} // namespace

FileList::FileList(QWidget* parent) : QTreeWidget(parent) {
    // The own header class is needed for the sort arrows that SortByColumn sets.
    sortHeader = new SortHeaderCtrl(this);
    setHeader(sortHeader);
    sortHeader->setSectionsMovable(false);
    sortHeader->setStretchLastSection(false);
    // The list has no columns until SetColumns is called.
    setColumnCount(0);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The list sorts itself on a click; the view's own sorting stays off
    // (switching it off also makes the headings unclickable, so they are
    // made clickable again afterwards).
    setSortingEnabled(false);
    sortHeader->setSectionsClickable(true);
    // Columns take the width they are given, however narrow.
    sortHeader->setMinimumSectionSize(0);
    setAllColumnsShowFocus(true);
    setIconSize(QSize(16, 16));
    setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(sortHeader, &QHeaderView::sectionClicked, this, &FileList::SortByColumn);
    // Rows are dragged to the other pane or out to the desktop; drops are
    // judged by the main window (SetDropHandler).
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // A drop is offered as a copy by default.
    setDefaultDropAction(Qt::CopyAction);
    setDropIndicatorShown(false);
}

FileList::~FileList() = default;

// The heading is "title,width;title,width", for example "Name,120;Size,80". "Name" is taken up to
// the comma and 120 up to the semicolon. "Size" is then read from after it, with its width running
// to the end of the text. The next search finds no comma, and the loop ends with true. A trailing
// piece without a comma is ignored, and an empty heading gives zero columns.
bool FileList::SetColumns(const QString& heading) {
    // The old columns are dropped before the new ones are built.
    setColumnCount(0);
    columnCount = 0;
    qsizetype position = 0;
    for (;;) {
        const qsizetype comma = heading.indexOf(u',', position);
        if (comma < 0) {
            sortHeader->setEnabled(true);
            return true;
        }
        const QString title = heading.mid(position, comma - position);
        const qsizetype semicolon = heading.indexOf(u';', comma + 1);
        const qsizetype widthEnd = semicolon < 0 ? heading.size() : semicolon;
        const int width = LeadingWidth(heading.mid(comma + 1, widthEnd - comma - 1));
        position = semicolon < 0 ? heading.size() : semicolon + 1;

        const int index = columnCount;
        setColumnCount(index + 1);
        // If the widget did not take the new count, the result is false; the columns built before
        // that stay.
        if (QTreeWidget::columnCount() != index + 1) {
            return false;
        }
        QTreeWidgetItem* titles = headerItem();
        titles->setText(index, title);
        // Only the heading of column 1 is right-aligned, like the size texts that MakeRow
        // right-aligns.
        titles->setTextAlignment(index,
                                 Qt::AlignVCenter | (index == 1 ? Qt::AlignRight : Qt::AlignLeft));
        sortHeader->setSectionResizeMode(index, QHeaderView::Interactive);
        sortHeader->resizeSection(index, width);
        ++columnCount;
    }
}

void FileList::RetitleColumns(const QStringList& titles) {
    QTreeWidgetItem* header = headerItem();
    // Extra titles are ignored, and columns without a title keep their old one.
    for (int column = 0; column < columnCount && column < titles.size(); ++column) {
        header->setText(column, titles.at(column));
    }
}

void FileList::ConfigureImages() {
    // Before this call, cells store their image numbers but show no icon; RefreshIcons then gives
    // icons to the rows already in the list.
    imagesConfigured = true;
    RefreshIcons();
}

void FileList::SetEmptyText(const QString& text) {
    emptyText = text;
    viewport()->update();
}

int FileList::LoadFolder(const QString& path) {
    Q_UNUSED(path);
    return 1;
}

int FileList::LoadDevice() {
    NotifyOwner(0);
    return 1;
}

void FileList::NotifyOwner(int value) {
    // Nothing is sent when no message has been chosen (its default value) or when there is no
    // owner.
    if (notifyMessage == MainWindowMessages::Message{} || owner == nullptr) {
        return;
    }
    // The message picks which owner report gets the row count and the value; any other message is
    // ignored.
    switch (notifyMessage) {
    case MainWindowMessages::UM_DEVICE_LIST_STATE:
        owner->DeviceListState(fileCount, value);
        break;
    case MainWindowMessages::UM_LOCAL_LIST_STATE:
        owner->LocalListState(fileCount, value);
        break;
    default:
        break;
    }
}

void FileList::RunCommand(int command) {
    // Only the delete command is handled; any other number is ignored.
    if (command == ID_DELETE_COMMAND) {
        DeleteSelectedFiles();
    }
}

void FileList::DeleteSelectedFiles() {}

void FileList::SortByColumn(int column) {
    // Only columns 0 to 3 sort; a click on any other column is ignored.
    if (column < 0 || column > 3) {
        return;
    }
    // A second click on the same column reverses the order, and a new column starts ascending:
    // clicking column 2 twice sorts it ascending, then descending.
    sortAscending = column == sortColumn ? !sortAscending : true;
    sortColumn = column;

    const int rows = topLevelItemCount();
    std::vector<csort::Node> nodes;
    nodes.reserve(static_cast<std::size_t>(rows));
    // The selection is recorded by old row number before the items move.
    std::vector<char> wasSelected(static_cast<std::size_t>(rows), 0);
    for (int row : SelectedRows()) {
        wasSelected[static_cast<std::size_t>(row)] = 1;
    }
    for (int row = 0; row < rows; ++row) {
        // Each node keeps its original row, so that after sorting, node.row tells which old item
        // belongs at each new position.
        nodes.emplace_back(RowItemData(row), RowText(row, sortColumn), row);
    }
    sortHeader->SetSortArrow(sortColumn, sortAscending);
    // csort takes a 1-based column, negated for descending order: column 2 descending is passed as
    // -3.
    csort::Sort(nodes, sortAscending ? sortColumn + 1 : -(sortColumn + 1));

    // All rows leave the list and come back in the new order in one step;
    // selection and current row go with their rows.
    QTreeWidgetItem* current = currentItem();
    // takeChildren and addChildren move all rows in two steps, instead of moving each row on its
    // own.
    QList<QTreeWidgetItem*> items = invisibleRootItem()->takeChildren();
    QList<QTreeWidgetItem*> ordered;
    ordered.reserve(rows);
    for (const csort::Node& node : nodes) {
        ordered.append(items.at(node.row));
    }
    invisibleRootItem()->addChildren(ordered);

    QItemSelection selection;
    const int lastColumn = qMax(0, QTreeWidget::columnCount() - 1);
    // Neighbouring selected rows in the new order become one range across all columns: if new rows
    // 0, 1 and 4 were selected, the ranges are 0–1 and 4–4.
    for (int row = 0; row < rows;) {
        if (!wasSelected[static_cast<std::size_t>(nodes[static_cast<std::size_t>(row)].row)]) {
            ++row;
            continue;
        }
        const int first = row;
        while (row < rows &&
               wasSelected[static_cast<std::size_t>(nodes[static_cast<std::size_t>(row)].row)]) {
            ++row;
        }
        selection.select(model()->index(first, 0), model()->index(row - 1, lastColumn));
    }
    if (current != nullptr) {
        // NoUpdate moves only the current index; the selection is replaced in one step on the next
        // line.
        selectionModel()->setCurrentIndex(indexFromItem(current), QItemSelectionModel::NoUpdate);
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

QString FileList::RowText(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item != nullptr ? item->text(column) : QString();
}

std::int64_t FileList::RowItemData(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    // A row that does not exist gives 0.
    return item != nullptr ? item->data(0, ItemDataRole).toLongLong() : 0;
}

int FileList::SubItemImage(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    // Gives -1 for a missing row, a column out of range, or a cell that has no image number.
    if (item == nullptr || column < 0 || column >= QTreeWidget::columnCount()) {
        return -1;
    }
    const QVariant image = item->data(column, ImageRole);
    return image.isValid() ? image.toInt() : -1;
}

bool FileList::SetSubItemImage(int row, int column, int image) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (item == nullptr || column < 0 || column >= QTreeWidget::columnCount()) {
        return false;
    }
    SetCellImage(item, column, image);
    return true;
}

QList<int> FileList::SelectedRows() const {
    // A row counts as selected when any of its cells is.
    QList<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        // Only ranges of top-level rows count.
        if (range.parent().isValid()) {
            continue;
        }
        for (int row = range.top(); row <= range.bottom(); ++row) {
            rows.append(row);
        }
    }
    // Overlapping ranges can name a row twice, so the rows are sorted and duplicates removed.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void FileList::DeleteAllRows() {
    clear();
}

QIcon FileList::StripImage(int image) {
    // The strip is built on the first call only. It is padded with empty icons up to ImageCount,
    // so any number below that gives an icon, perhaps an empty one; numbers outside the strip give
    // an empty icon.
    static const QList<QIcon> strip = [] {
        const char* const files[] = {":/icons/list/document.svg", ":/icons/list/box-ticked.svg",
                                     ":/icons/list/box-empty.svg",
                                     ":/icons/list/document-selected.svg"};
        QList<QIcon> icons;
        for (const char* file : files) {
            // The same picture in a selected row: the highlighted document is
            // an image of its own, and the boxes must stay readable.
            QIcon icon;
            icon.addFile(QLatin1String(file), QSize(), QIcon::Normal);
            icon.addFile(QLatin1String(file), QSize(), QIcon::Selected);
            icons << icon;
        }
        while (icons.size() < ImageCount) {
            icons << QIcon();
        }
        return icons;
    }();
    return image >= 0 && image < strip.size() ? strip.at(image) : QIcon();
}

QTreeWidgetItem* FileList::MakeRow(const RowTexts& texts) const {
    // The new row is not in any list yet; it belongs to the caller until it is added.
    auto* row = new QTreeWidgetItem;
    row->setText(0, texts.name);
    row->setText(1, texts.size);
    row->setText(2, texts.date);
    row->setText(3, texts.attributes);
    row->setData(0, ItemDataRole, QVariant::fromValue<qlonglong>(texts.itemData));
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    SetCellImage(row, 0, ImageDocument);
    return row;
}

void FileList::SetCellImage(QTreeWidgetItem* row, int column, int image) const {
    // The number is stored even without icons, so that RefreshIcons can supply the icon later.
    row->setData(column, ImageRole, image);
    row->setIcon(column, imagesConfigured ? StripImage(image) : QIcon());
}

void FileList::RefreshIcons() {
    const int columns = QTreeWidget::columnCount();
    for (int row = 0; row < topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = topLevelItem(row);
        for (int column = 0; column < columns; ++column) {
            const QVariant image = item->data(column, ImageRole);
            // Cells without an image number are left without an icon.
            if (image.isValid()) {
                SetCellImage(item, column, image.toInt());
            }
        }
    }
}

void FileList::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    // The document icon of column 0 is drawn highlighted while its row is
    // selected.
    for (const QModelIndex& index : deselected.indexes()) {
        if (index.column() == 0) {
            if (QTreeWidgetItem* item = itemFromIndex(index)) {
                SetCellImage(item, 0, ImageDocument);
            }
        }
    }
    for (const QModelIndex& index : selected.indexes()) {
        if (index.column() == 0) {
            if (QTreeWidgetItem* item = itemFromIndex(index)) {
                SetCellImage(item, 0, ImageDocumentSelected);
            }
        }
    }
    // The base class is called last, after the icons have changed, so the view repaints with the
    // new icons.
    QTreeWidget::selectionChanged(selected, deselected);
}

void FileList::paintEvent(QPaintEvent* event) {
    // A list with rows paints normally; an empty list shows emptyText instead. The drop frame goes
    // on top either way.
    if (topLevelItemCount() > 0) {
        QTreeWidget::paintEvent(event);
        PaintDropHighlight();
        return;
    }
    // The viewport starts below the header; the text stands 10 pixels lower,
    // centred and wrapped to the list's width.
    QPainter painter(viewport());
    QRect area = viewport()->rect();
    area.setTop(area.top() + 10);
    painter.setPen(palette().color(QPalette::Text));
    painter.setFont(font());
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, emptyText);
    // This painter is ended before PaintDropHighlight opens its own on the same viewport, because
    // a paint device takes one active painter at a time.
    painter.end();
    PaintDropHighlight();
}

void FileList::PaintDropHighlight() {
    // A pane that would take the data held over it is framed in the
    // highlight colour.
    if (!dropHighlight) {
        return;
    }
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    // The rectangle is pulled in by one pixel so that the 2-pixel pen stays inside the viewport.
    painter.drawRect(viewport()->rect().adjusted(1, 1, -1, -1));
}

QString FileList::Text(const char* key) const {
    // Without an owner, the key itself is shown as the text.
    return owner != nullptr ? owner->LangReader().GetText(QLatin1String(key))
                            : QString::fromLatin1(key);
}

bool FileList::ConfirmDelete(const QList<int>& selected) {
    if (selected.isEmpty()) {
        quarnDebug("No items were selected!\n");
        return false;
    }
    // A single row puts its name on a second line below the question; several rows get the general
    // question. Only OK confirms.
    const QString question =
        selected.size() == 1 ? Text(TextKeys::MSG_DELETE_ONE) + u'\n' + RowText(selected.first(), 0)
                             : Text(TextKeys::MSG_DELETE_MANY);
    return Prompter::Current().Message(this, question, Text(TextKeys::MSG_CAPTION),
                                       Prompter::Icon::Question,
                                       Prompter::Buttons::OkCancel) == Prompter::Ok;
}

void FileList::contextMenuEvent(QContextMenuEvent* event) {
    // No menu appears for an empty list or when no row is selected.
    if (topLevelItemCount() == 0 || !selectionModel()->hasSelection()) {
        return;
    }
    QPoint position = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The menu key gives no position: open near the list's top left.
        position = mapToGlobal(contentsRect().topLeft() + QPoint(5, 5));
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("menu105"));
    QAction* deleteEntry = menu.addAction(Text(TextKeys::MNU_DELETE));
    // The entry carries its command number, and RunCommand dispatches on it once the menu has
    // closed.
    deleteEntry->setData(ID_DELETE_COMMAND);
    const QAction* chosen = menu.exec(position);
    if (chosen != nullptr) {
        RunCommand(chosen->data().toInt());
    }
}

// ---- Drag and drop ------------------------------------------------------

QString FileList::LocalRowsFormat() {
    return QStringLiteral("application/x-quarnloader-local-files");
}

QString FileList::DeviceRowsFormat() {
    return QStringLiteral("application/x-quarnloader-device-files");
}

QStringList FileList::DraggedNames(const QMimeData* data, const QString& format) {
    QStringList names;
    // The result is empty when there is no data, the format is missing, or the stream cannot read
    // a whole list.
    if (data == nullptr || !data->hasFormat(format)) {
        return names;
    }
    // A file name may hold any character but "/" and NUL, line ends too, so
    // the names travel as a serialized list.
    QDataStream stream(data->data(format));
    stream >> names;
    if (stream.status() != QDataStream::Ok) {
        names.clear();
    }
    return names;
}

QByteArray FileList::EncodeNames(const QStringList& names) {
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    // The names are written as one QStringList, which DraggedNames reads back.
    stream << names;
    return encoded;
}

QList<int> FileList::FindRows(const QStringList& names) const {
    QList<int> rows;
    for (const QString& name : names) {
        // Names not found are skipped, so the result can be shorter than names; each name gives
        // its first matching row.
        const int row = FindRow(name);
        if (row >= 0) {
            rows.append(row);
        }
    }
    return rows;
}

QStringList FileList::SelectedNames() const {
    QStringList names;
    for (int row : SelectedRows()) {
        names.append(RowText(row, 0));
    }
    return names;
}

void FileList::SetDropHandler(DropHandler handler) {
    dropHandler = std::move(handler);
}

QMimeData* FileList::DragData() const {
    return nullptr;
}

QSize FileList::sizeHint() const {
    // A valid preferred size replaces the widget's own suggestion.
    return preferredSize.isValid() ? preferredSize : QTreeWidget::sizeHint();
}

std::int64_t FileList::TotalBytes() const {
    std::int64_t total = 0;
    for (int row = 0; row < RowCount(); ++row) {
        // Every row's item data is added up; missing rows count 0.
        total += RowItemData(row);
    }
    return total;
}

int FileList::FindRow(const QString& name) const {
    for (int row = 0; row < RowCount(); ++row) {
        // The comparison is an exact, case-sensitive match on column 0, and the first match wins.
        if (RowText(row, 0) == name) {
            return row;
        }
    }
    return -1;
}

void FileList::startDrag(Qt::DropActions /*supportedActions*/) {
    // The actions that Qt passes in are not used; DragActions() decides. No drag starts when
    // DragData gives no data.
    QMimeData* data = DragData();
    if (data == nullptr) {
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(DragPicture(SelectedNames()));
    // The window system owns the drag from here and may delete it (and its
    // data) once the drop is done; the data is watched, not kept.
    const QPointer<QMimeData> watched(data);
    const Qt::DropAction action = drag->exec(DragActions(), Qt::CopyAction);
    // DragEnded gets null if the data was deleted during the drag.
    DragEnded(watched.data(), action);
}

QPixmap FileList::DragPicture(const QStringList& names) const {
    // The document icon and the first name, with the count of the others:
    // "logdata.csv +2".
    QString text = names.value(0);
    if (names.size() > 1) {
        text += QStringLiteral(" +%1").arg(names.size() - 1);
    }
    const QFontMetrics metrics(font());
    const int side = iconSize().height();
    // For an icon side of 16, text 100 pixels wide and a font height of 14, the picture is 16 + 6
    // + 100 + 6 = 128 by max(16, 14) + 4 = 20.
    const QSize size(side + 6 + metrics.horizontalAdvance(text) + 6,
                     std::max(side, metrics.height()) + 4);
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels, and with its ratio set, painting still uses the
    // logical sizes above, so it stays sharp on high-density screens.
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    QColor back = palette().color(QPalette::Highlight);
    back.setAlpha(200);
    painter.setPen(Qt::NoPen);
    painter.setBrush(back);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 3, 3);
    StripImage(ImageDocumentSelected)
        .paint(&painter, QRect(2, (size.height() - side) / 2, side, side));
    painter.setPen(palette().color(QPalette::HighlightedText));
    painter.setFont(font());
    painter.drawText(QRect(side + 6, 0, size.width() - side - 6, size.height()), Qt::AlignVCenter,
                     text);
    return picture;
}

void FileList::SetDropHighlight(bool on) {
    // The viewport is repainted only when the state really changes.
    if (dropHighlight != on) {
        dropHighlight = on;
        viewport()->update();
    }
}

void FileList::dragLeaveEvent(QDragLeaveEvent* event) {
    SetDropHighlight(false);
    event->accept();
}

void FileList::dragEnterEvent(QDragEnterEvent* event) {
    // Entering is judged as moving over the pane is.
    dragMoveEvent(event);
}

void FileList::dragMoveEvent(QDragMoveEvent* event) {
    // The whole pane is one target: where over it the data is held does
    // not matter.
    if (dropHandler && dropHandler(event->mimeData(), false)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        SetDropHighlight(true);
    } else {
        event->ignore();
        SetDropHighlight(false);
    }
}

void FileList::dropEvent(QDropEvent* event) {
    SetDropHighlight(false);
    // The handler is asked again at the drop, since what it accepts may have changed since the
    // last move.
    if (!dropHandler || !dropHandler(event->mimeData(), false)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The copy starts once the drag has ended, so its questions and its
    // progress window do not run inside the drag.
    const QMimeData* data = event->mimeData();
    // The drag's own data may be gone once the drag ends, so every format is copied into data
    // owned by this list. If the list is destroyed first, the queued call is dropped and the copy
    // goes with its parent.
    auto* kept = new QMimeData;
    kept->setParent(this);
    // Reading text/uri-list from a device drag would make DeviceDragData::retrieveData start the
    // export, which is why that format is skipped below.
    for (const QString& format : data->formats()) {
        if (format == QLatin1String("text/uri-list") && data->hasFormat(DeviceRowsFormat())) {
            // A drag of device rows makes its files only when a file
            // manager asks for them.
            continue;
        }
        kept->setData(format, data->data(format));
    }
    QMetaObject::invokeMethod(
        this,
        [this, kept] {
            if (dropHandler) {
                // Passing true tells the handler to carry out the drop.
                dropHandler(kept, true);
            }
            delete kept;
        },
        Qt::QueuedConnection);
}
