/*
 * Draws a file list's column headings and paints the sorted column's heading itself, with a raised
 * arrow. SetSortArrow records the column and direction and adds the column to ownerDrawn.
 * paintSection checks that set: a column never passed to SetSortArrow goes to the style. A mouse
 * press records the held heading so its text is drawn shifted, and a release clears it and
 * repaints. DrawArrow runs from paintSection only for the sorted column, after the text, within
 * the painter's saved state.
 */
#include "SortHeaderCtrl.h"

#include <QMouseEvent>
#include <QPainter>

SortHeaderCtrl::SortHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSortIndicatorShown(false);
    setSectionsClickable(true);
}

void SortHeaderCtrl::SetSortArrow(int column, bool ascending) {
    sortColumn = column;
    sortAscending = ascending;
    // A column never leaves this set, so a heading that lost the arrow keeps this class's flat
    // look rather than the style's.
    ownerDrawn.insert(column);
    viewport()->update();
}

void SortHeaderCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && sectionsClickable()) {
        // A press outside every section gives -1 here, so no heading is drawn pressed.
        pressedSection = logicalIndexAt(event->position().toPoint());
    }
    QHeaderView::mousePressEvent(event);
}

void SortHeaderCtrl::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared before the base handling and the repaint, so the heading is drawn unpressed again.
    pressedSection = -1;
    QHeaderView::mouseReleaseEvent(event);
    viewport()->update();
}

void SortHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!ownerDrawn.contains(logicalIndex)) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    // Edges as in the classic window system: right and bottom exclusive.
    const int left = rect.x();
    const int top = rect.y();
    const int right = rect.x() + rect.width();
    const int bottom = rect.y() + rect.height();

    painter->save();
    // The clip keeps the divider, text and arrow from spilling into neighbouring sections.
    painter->setClipRect(rect);
    const QPalette& colours = palette();
    painter->fillRect(rect, colours.color(QPalette::Button));
    // A thin divider keeps neighbouring headings apart.
    painter->setPen(colours.color(QPalette::Mid));
    painter->drawLine(right - 1, top, right - 1, bottom - 1);
    painter->drawLine(left, bottom - 1, right - 1, bottom - 1);

    const QString text =
        model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString()
                : QString();
    const int format =
        model() ? model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole).toInt()
                : 0;
    // Only the horizontal alignment comes from the header data; the text is always centred
    // vertically, and data without an alignment (toInt gives 0) is drawn left-aligned.
    Qt::Alignment alignment = Qt::AlignVCenter;
    if (format & Qt::AlignHCenter) {
        alignment |= Qt::AlignHCenter;
    } else if (format & Qt::AlignRight) {
        alignment |= Qt::AlignRight;
    } else {
        alignment |= Qt::AlignLeft;
    }

    int textLeft = left;
    int textTop = top;
    int textRight = right;
    // Shifting the text one right and two down makes the heading look pushed in; the arrow does
    // not move.
    if (logicalIndex == pressedSection) {
        textLeft += 1;
        textTop += 2;
        textRight += 1;
    }
    // For a 100 by 20 heading, offset is 5; when sorted, the text spans 5 to 80, leaving room for
    // the arrow and margins.
    const int offset = (bottom - top) / 4;
    const bool sorted = logicalIndex == sortColumn;
    if (sorted) {
        textRight -= 3 * offset;
    }
    textLeft += offset;
    textRight -= offset;
    // A heading too narrow for text still gets its arrow.
    if (textLeft < textRight) {
        const QRect textRect(QPoint(textLeft, textTop), QPoint(textRight - 1, bottom - 1));
        const QString shown =
            painter->fontMetrics().elidedText(text.left(255), Qt::ElideRight, textRect.width());
        painter->setPen(colours.color(QPalette::ButtonText));
        painter->drawText(textRect, int(alignment) | Qt::TextSingleLine, shown);
    }
    if (sorted) {
        DrawArrow(painter, right, top, bottom, offset);
    }
    painter->restore();
}

void SortHeaderCtrl::DrawArrow(QPainter* painter, int right, int top, int bottom,
                               int offset) const {
    // Two one-pixel pens give the arrow a lit and a shaded side, as on a
    // raised button. The arrow keeps its place when the heading is pressed.
    const int o = offset;
    const int r = right;
    const int b = bottom;
    QPen highlight(palette().color(QPalette::Light));
    QPen shadow(palette().color(QPalette::Dark));
    highlight.setWidth(1);
    shadow.setWidth(1);
    // Antialiasing off keeps the one-pixel edges sharp.
    painter->setRenderHint(QPainter::Antialiasing, false);
    if (sortAscending) {
        painter->setPen(highlight);
        // With right 100, top 0, bottom 20 and offset 5, the apex is at (90,5) and the base runs
        // from (95,14) to (83,14).
        const QPoint lit[] = {{r - 2 * o, top + o}, {r - o, b - o - 1}, {r - 3 * o - 2, b - o - 1}};
        painter->drawPolyline(lit, 3);
        painter->setPen(shadow);
        painter->drawLine(QPoint(r - 3 * o - 1, b - o - 1), QPoint(r - 2 * o, top + o - 1));
    } else {
        painter->setPen(highlight);
        painter->drawLine(QPoint(r - o - 1, top + o), QPoint(r - 2 * o - 1, b - o));
        painter->setPen(shadow);
        const QPoint shaded[] = {
            {r - 2 * o - 2, b - o}, {r - 3 * o - 1, top + o}, {r - o - 1, top + o}};
        painter->drawPolyline(shaded, 3);
    }
}
