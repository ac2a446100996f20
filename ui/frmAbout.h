#pragma once

#include <QDialog>

class QLabel;

// The about box: icon, product name, version, the maker's notice and links.
class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutBox(QWidget *parent = nullptr);

    QLabel *ProductName;
    QLabel *Version;
    QLabel *Copyright;
};
