#pragma once

#include "StationProfile.h"

#include <QDialog>

class LanguageReader;
class QCheckBox;
class QLineEdit;

// Makes or changes a station profile: the ports, the load set's folder, the
// read-back check, the record file, whether device files the folder lacks
// are deleted, and whether the profile is locked. OK takes what was entered
// when the ports can be read; the profile is not written here.
class StationProfileDialog : public QDialog {
    Q_OBJECT

public:
    StationProfileDialog(const StationProfile& profile, const LanguageReader& texts,
                         QWidget* parent = nullptr);

    // What was entered (valid after OK).
    StationProfile Profile() const { return profile; }

public slots:
    void accept() override;

private:
    void BrowseFolder();
    void BrowseRecord();

    StationProfile profile;
    const LanguageReader& texts;
    QLineEdit* portsEdit = nullptr;
    QLineEdit* folderEdit = nullptr;
    QLineEdit* recordEdit = nullptr;
    QCheckBox* verifyBox = nullptr;
    QCheckBox* deleteBox = nullptr;
    QCheckBox* lockedBox = nullptr;
};
