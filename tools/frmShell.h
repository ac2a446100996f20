#pragma once

#include "session/DockUtils.h"

#include <QStackedWidget>

class QAbstractItemView;
class QButtonGroup;
class QComboBox;
class QFileDialog;
class QFileSystemModel;
class QLabel;
class QListView;
class QModelIndex;
class QSplitter;
class QStatusBar;
class QToolBar;
class QToolButton;
class QTreeView;

// The contents of one folder, shown as large icons, as a list or as details
// in columns. Activating a folder in it asks for that folder to be shown.
class TShellList : public QStackedWidget
{
    Q_OBJECT

public:
    enum TViewStyle {
        vsIcon,
        vsList,
        vsReport
    };

    explicit TShellList(QWidget *parent = nullptr);

    QString Folder() const { return m_folder; }
    void SetFolder(const QString &path);
    TViewStyle ViewStyle() const { return m_viewStyle; }
    void SetViewStyle(TViewStyle style);

    // The view in front: the list view for icons and list, the details view.
    QAbstractItemView *CurrentView() const;
    QFileSystemModel *Model() const { return m_model; }

signals:
    void folderActivated(const QString &path);

private:
    void Activated(const QModelIndex &index);

    QFileSystemModel *m_model;
    QListView *m_listView;
    QTreeView *m_detailsView;
    QString m_folder;
    TViewStyle m_viewStyle = vsIcon;
};

// The file browser window: a folder tree, the selected folder's contents, a
// toolbar with a folder box, dialog and view buttons, and a status line with
// the selected folder's path. Opened in a tab page by OpenFormInTab with
// TagFileBrowser. The open and save dialogs only browse: the file chosen in
// them is neither opened nor written.
class TShellForm : public TForm
{
    Q_OBJECT

public:
    explicit TShellForm(QWidget *owner = nullptr);
    ~TShellForm() override;

    // The folder selected in the tree (empty when none is).
    QString SelectedFolder() const;
    // Selects a folder in the tree; false when there is no such folder.
    bool SelectFolder(const QString &path);
    // The status line's text.
    QString StatusText() const;

    // Handlers.
    void BtnOpenClick();
    void BtnSaveClick();
    void BtnUpOneLevelClick();
    void BtnSelectFolderClick();
    void BtnViewIconsClick();
    void BtnViewListClick();
    void BtnViewDetailsClick();
    void RzShellTree1Change();
    void FormDestroy();

    // Parts.
    QToolBar *RzToolbar1;
    QComboBox *RzShellCombo1;
    QToolButton *BtnOpen;
    QToolButton *BtnSave;
    QToolButton *BtnUpOneLevel;
    QToolButton *BtnSelectFolder;
    QToolButton *BtnViewIcons;
    QToolButton *BtnViewList;
    QToolButton *BtnViewDetails;
    QSplitter *SplPreview;
    QTreeView *RzShellTree1;
    TShellList *RzShellList1;
    QStatusBar *RzStatusBar1;
    QFileDialog *RzOpenDialog1;
    QFileDialog *RzSaveDialog1;
    QFileDialog *RzSelectFolderDialog1;

protected:
    // FormClose: the window leaves with its tab page.
    void closeEvent(QCloseEvent *event) override;

private:
    QToolButton *AddButton(const char *name, const QString &caption, const QString &hint, int picture);
    void FillShellCombo(const QString &folder);
    // The folder box's typed path: gone to, or a warning and back.
    void GoToTypedPath();

    QFileSystemModel *m_treeModel;
    QButtonGroup *m_viewGroup;
    QLabel *m_statusText;
};
