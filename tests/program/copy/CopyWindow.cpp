/*
 * Counts local-list rebuilds and loads and keeps the pending attributes seen at each rebuild, then
 * passes each call on; ResetCounts clears all three.
 */
#include "CopyWindow.h"

void CopyWindow::RefreshLocalList() {
    ++rebuilds;
    pendingAtRebuild = LocalList()->PendingAttributes();
    TestMainWindow::RefreshLocalList();
}

int CopyWindow::LocalListState(int fileCount, int value) {
    ++localLoads;
    return TestMainWindow::LocalListState(fileCount, value);
}

void CopyWindow::ResetCounts() {
    rebuilds = 0;
    localLoads = 0;
    pendingAtRebuild.clear();
}
