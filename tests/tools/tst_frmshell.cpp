/*
 * Drives the file browser window through its own buttons, boxes and dialogs, inside a page control
 * that is really shown. Each test starts from a new folder tree made by init, gets the window from
 * Open, moves it, and lets VerifyAt confirm that tree, status line, folder box and list agree on
 * the folder. Modal dialogs block the click that opens them, so their steps are queued on a
 * TModalDriver beforehand. After each test cleanup destroys the window, while the folder it
 * displays still exists.
 */
#include "session/DockUtils.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/UiTexts.h"
#include "tools/frmShell.h"
#include "tools/frmTools.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

// The file browser window: one tab, the toolbar, the folder dialog moving
// the tree and the status line, the browsing-only open and save dialogs and
// the three views.
class TestShellForm : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Owns the opened forms through its pages; the tests hold plain pointers that die with it.
    std::unique_ptr<TPageControl> m_pages;
    QString m_root; // holds a/b/ and file.txt

    // Opens the browser tab or returns to the one already there, then finds the form inside the
    // current page. Gives null when no page is current or the page holds no such form.
    TShellForm *Open()
    {
        OpenFormInTab<TShellForm>(m_pages.get(), QStringLiteral("我的电脑"), TagFileBrowser);
        QWidget *page = m_pages->currentWidget();
        return page ? page->findChild<TShellForm *>() : nullptr;
    }

    QString Path(const QString &relative) const { return QDir(m_root).absoluteFilePath(relative); }

    static QStringList Listing(const QString &folder)
    {
        // Hidden entries are included so that a stray temporary file would show, and sorting by
        // name makes two listings comparable.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Where the window shows it is: the tree, the status line, the folder
    // box and the list.
    static void VerifyAt(TShellForm *form, const QString &folder)
    {
        // A failed QCOMPARE leaves just this helper: the failure is recorded, but the calling test
        // runs on.
        QCOMPARE(form->SelectedFolder(), folder);
        QCOMPARE(form->StatusText(), QDir::toNativeSeparators(folder));
        QCOMPARE(form->RzShellCombo1->currentData().toString(), folder);
        QCOMPARE(form->RzShellList1->Folder(), folder);
        // The view's root index is checked apart from Folder(), so a list that reports the new
        // folder but still displays the old one fails.
        QCOMPARE(form->RzShellList1->Model()->filePath(form->RzShellList1->CurrentView()->rootIndex()), folder);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Symbolic links in the temporary path are resolved once here, because the folders are
        // later compared as plain strings.
        m_root = QDir(m_dir->path()).canonicalPath();
        QVERIFY(QDir(m_root).mkpath(QStringLiteral("a/b")));
        QFile file(Path(QStringLiteral("file.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
        file.close();
        m_pages = std::make_unique<TPageControl>();
        m_pages->resize(900, 600);
        // isVisible() is true just for widgets whose parents are shown as well, and viewsSwitch
        // relies on it.
        m_pages->show();
    }

    void cleanup() { m_pages.reset(); }

    void opensInOneTab()
    {
        TShellForm *form = Open();
        QVERIFY(form);
        QCOMPARE(form->Tag(), TagFileBrowser);
        QCOMPARE(m_pages->tabText(0), QStringLiteral("我的电脑"));
        // A second tab takes the focus, so the next Open has to switch back from index 1 to 0
        // instead of adding a third tab.
        OpenFormInTab<TToolForm>(m_pages.get(), QStringLiteral("加密解密工具"), TagToolWindow);
        QCOMPARE(m_pages->currentIndex(), 1);

        QCOMPARE(Open(), form);
        QCOMPARE(m_pages->count(), 2);
        QCOMPARE(m_pages->currentIndex(), 0);
        int browsers = 0;
        // Counts over the application's forms, not the tabs, so a spare browser created and left
        // outside the pages would be found.
        for (TForm *open : TForm::ApplicationForms())
            browsers += qobject_cast<TShellForm *>(open) ? 1 : 0;
        QCOMPARE(browsers, 1);
    }

    // A path typed into the folder box and Enter go there; a path that is
    // no folder is said and the box returns to where the browser is. Column
    // titles are Chinese and every entry has a picture.
    void typedPathColumnsAndIcons()
    {
        TShellForm *form = Open();
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("子目录")));
        QFile file(dir.filePath(QStringLiteral("a.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        form->RzShellCombo1->setEditText(dir.path());
        // Setting the text does not navigate by itself; the Return key in the line edit does.
        QTest::keyClick(form->RzShellCombo1->lineEdit(), Qt::Key_Return);
        QCOMPARE(form->SelectedFolder(), QFileInfo(dir.path()).absoluteFilePath());

        TModalDriver driver(5000);
        // The expected message box is announced before the key press, since nothing else would
        // close it.
        driver.Box();
        form->RzShellCombo1->setEditText(dir.filePath(QStringLiteral("nowhere")));
        QTest::keyClick(form->RzShellCombo1->lineEdit(), Qt::Key_Return);
        // Polled, so the box may also appear after the key click has returned.
        QTRY_VERIFY(driver.Finished());
        QVERIFY(driver.Texts.value(0).startsWith(QStringLiteral("找不到文件夹")));
        QCOMPARE(form->SelectedFolder(), QFileInfo(dir.path()).absoluteFilePath());
        QCOMPARE(form->RzShellCombo1->currentText(), QDir::toNativeSeparators(form->SelectedFolder()));

        QFileSystemModel *model = form->RzShellList1->Model();
        QStringList titles;
        for (int column = 0; column < 4; ++column)
            titles << model->headerData(column, Qt::Horizontal).toString();
        QCOMPARE(titles, (QStringList{QStringLiteral("名称"), QStringLiteral("大小"), QStringLiteral("类型"),
                                      QStringLiteral("修改日期")}));
        for (const QString &name : {QStringLiteral("子目录"), QStringLiteral("a.txt")}) {
            const QModelIndex index = model->index(dir.filePath(name));
            QVERIFY(!model->fileIcon(index).isNull());
            // An icon can be non-null and still have nothing to draw, so a picture is rendered as
            // well.
            QVERIFY(!model->fileIcon(index).pixmap(32, 32).isNull());
        }
    }

    void toolbar()
    {
        TShellForm *form = Open();
        // Left to right: folder box, spacer, two buttons, spacer, two
        // buttons, spacer, the three views.
        QList<QWidget *> order;
        // Separators become null entries, which lets one list comparison check both the order of
        // the widgets and the place of the gaps.
        for (QAction *action : form->RzToolbar1->actions())
            order << (action->isSeparator() ? nullptr : form->RzToolbar1->widgetForAction(action));
        QList<QWidget *> expected{form->RzShellCombo1, nullptr};
        int index = 0;
        for (const UiTexts::TToolButton &b : UiTexts::FileBrowserButtons()) {
            auto *button = form->findChild<QToolButton *>(QLatin1String(b.Name));
            QVERIFY2(button, b.Name);
            QCOMPARE(button->text(), QString::fromUtf16(b.Caption));
            QCOMPARE(button->toolTip(), QString::fromUtf16(b.Hint));
            QVERIFY(!button->icon().isNull());
            expected << button;
            // Gaps follow the second and fourth buttons, indexes 1 and 3; with the one after the
            // folder box that makes three.
            if (index == 1 || index == 3)
                expected << nullptr;
            ++index;
        }
        QCOMPARE(order, expected);
        QCOMPARE(form->RzShellCombo1->size(), QSize(217, 23));
        QCOMPARE(form->SplPreview->handleWidth(), 7);
        QCOMPARE(form->RzShellTree1->indentation(), 19);
    }

    void folderDialog_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }
    void folderDialog()
    {
        QFETCH(bool, confirm);
        TShellForm *form = Open();
        // A known starting folder is needed for two later checks: where the dialog opens and where
        // a cancelled one leaves the window.
        QVERIFY(form->SelectFolder(m_root));
        VerifyAt(form, m_root);

        const QString target = Path(QStringLiteral("a/b"));
        QString title;
        QString startedIn;
        TModalDriver driver(5000);
        // Runs while click() below is still waiting inside the dialog, so capturing the locals by
        // reference is sound.
        driver.Then([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            title = dialog->windowTitle();
            startedIn = dialog->directory().absolutePath();
            if (!confirm) {
                dialog->reject();
                return;
            }
            dialog->setDirectory(target);
            // accept() is protected in QFileDialog but public in QDialog, hence the cast; being
            // virtual, it still runs the file dialog's version.
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, as its button does
        });
        form->BtnSelectFolder->click();
        QVERIFY(driver.Finished());
        QCOMPARE(title, QStringLiteral("新建文件夹"));
        QCOMPARE(startedIn, m_root);
        VerifyAt(form, confirm ? target : m_root);
    }

    void upOneLevelAndFolderBox()
    {
        TShellForm *form = Open();
        QVERIFY(form->SelectFolder(Path(QStringLiteral("a/b"))));
        form->BtnUpOneLevel->click();
        VerifyAt(form, Path(QStringLiteral("a")));

        // The folder box lists the folders above; keying up moves there.
        QCOMPARE(form->RzShellCombo1->itemData(form->RzShellCombo1->count() - 2).toString(), m_root);
        // Entries run from "/" at index 0 down to the current folder at the end. With a/ current,
        // the last but one is m_root, and one key up selects it.
        QCOMPARE(form->RzShellCombo1->itemData(0).toString(), QStringLiteral("/"));
        QTest::keyClick(form->RzShellCombo1, Qt::Key_Up);
        VerifyAt(form, m_root);

        // The root has no parent, so going up from it must leave the window where it is.
        QVERIFY(form->SelectFolder(QStringLiteral("/")));
        form->BtnUpOneLevel->click();
        VerifyAt(form, QStringLiteral("/"));

        // A missing path and a plain file are both refused with false, and the window stays at its
        // last folder.
        QVERIFY(!form->SelectFolder(Path(QStringLiteral("missing"))));
        QVERIFY(!form->SelectFolder(Path(QStringLiteral("file.txt"))));
        VerifyAt(form, QStringLiteral("/"));
    }

    void openAndSaveDialogsTouchNothing_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("title");
        QTest::newRow("open a file") << false << QStringLiteral("file.txt") << QStringLiteral("打开");
        QTest::newRow("save a new file") << true << QStringLiteral("new.txt") << QStringLiteral("保存");
        QTest::newRow("save over a file") << true << QStringLiteral("file.txt") << QStringLiteral("保存");
    }
    void openAndSaveDialogsTouchNothing()
    {
        QFETCH(bool, save);
        QFETCH(QString, chosen);
        QFETCH(QString, title);
        TShellForm *form = Open();
        QVERIFY(form->SelectFolder(m_root));
        const QStringList before = Listing(m_root);
        // Kept beside the contents, because rewriting the same "keep" would change the time but
        // not the text.
        const QDateTime modified = QFileInfo(Path(QStringLiteral("file.txt"))).lastModified();

        QString seenTitle;
        bool accepted = false;
        TModalDriver driver(5000);
        driver.Then([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            seenTitle = dialog->windowTitle();
            // Typed into the file name box, as a user would.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            // The name belongs to Qt's own dialog widget; a native system dialog would have no
            // such child.
            QVERIFY(name);
            name->setText(chosen);
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, as its button does
            // Read inside the step, as the dialog may be gone once click() returns. Had a question
            // been refused, the dialog would still be open and this would be false.
            accepted = dialog->result() == QDialog::Accepted && !dialog->isVisible();
            // Without this a dialog that stayed open would keep click() from returning.
            if (dialog->isVisible())
                dialog->reject();
        });
        // Anything the dialog asks on top of it (an overwrite question) is
        // refused here and shows as a step taken.
        driver.Then([](QWidget *extra) { static_cast<QDialog *>(extra)->reject(); });
        (save ? form->BtnSave : form->BtnOpen)->click();
        // Two steps were queued and the file dialog used one. A count of 0 would mean that a
        // second dialog had come up.
        QCOMPARE(driver.Left(), 1);
        QVERIFY(accepted); // no question over an existing file either
        QCOMPARE(seenTitle, title);
        QVERIFY(!QApplication::activeModalWidget());

        QCOMPARE(Listing(m_root), before);
        QFile file(Path(QStringLiteral("file.txt")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep"));
        QCOMPARE(QFileInfo(file).lastModified(), modified);
        VerifyAt(form, m_root);
    }

    void viewsSwitch()
    {
        TShellForm *form = Open();
        QVERIFY(form->SelectFolder(m_root));
        // The model reads folders in the background, so the row count below is polled. The two
        // rows are a/ and file.txt; b lies one level deeper.
        TShellList *list = form->RzShellList1;
        QCOMPARE(list->ViewStyle(), TShellList::vsIcon);
        QVERIFY(form->BtnViewIcons->isChecked());
        // The list shows the folder's contents: a folder and a file.
        QTRY_COMPARE(list->Model()->rowCount(list->CurrentView()->rootIndex()), 2);

        form->BtnViewDetails->click();
        QCOMPARE(list->ViewStyle(), TShellList::vsReport);
        auto *details = qobject_cast<QTreeView *>(list->CurrentView());
        QVERIFY(details);
        QVERIFY(details->isVisible());
        QVERIFY(!details->isHeaderHidden());
        // The details view is a separate widget with its own root, which must be on the folder
        // chosen before the switch.
        QCOMPARE(details->rootIndex(), list->Model()->index(m_root));

        form->BtnViewList->click();
        QCOMPARE(list->ViewStyle(), TShellList::vsList);
        auto *plain = qobject_cast<QListView *>(list->CurrentView());
        QVERIFY(plain);
        QVERIFY(plain->isVisible());
        QCOMPARE(plain->viewMode(), QListView::ListMode);

        form->BtnViewIcons->click();
        QCOMPARE(list->ViewStyle(), TShellList::vsIcon);
        // The pointer fetched for the list style is used again: both styles share one QListView
        // and differ just in its mode.
        QCOMPARE(plain->viewMode(), QListView::IconMode);

        // Exactly one view button is down after each click.
        for (QToolButton *button : {form->BtnViewList, form->BtnViewDetails, form->BtnViewDetails}) {
            // The details button comes twice in a row, so the last click hits a button already
            // down, which must stay down and not toggle off.
            button->click();
            QVERIFY(button->isChecked());
            QCOMPARE(int(form->BtnViewIcons->isChecked()) + int(form->BtnViewList->isChecked())
                         + int(form->BtnViewDetails->isChecked()),
                     1);
        }
        VerifyAt(form, m_root); // switching views keeps the folder
    }

    void closingTheWindowClosesItsTab()
    {
        // QPointer turns null when the form is deleted, which a plain pointer could not show.
        QPointer<TShellForm> form = Open();
        QCOMPARE(m_pages->count(), 1);
        form->close();
        QVERIFY(form); // posted to the page, handled later
        // Polling runs the event loop, and the posted request to close the tab is handled there.
        QTRY_VERIFY(!form);
        QCOMPARE(m_pages->count(), 0);
        // It can be opened again afterwards.
        QVERIFY(Open());
        QCOMPARE(m_pages->count(), 1);
    }
};

// Widgets need a full QApplication, so this runs with a GUI platform, unlike the codec tests.
QTEST_MAIN(TestShellForm)
#include "tst_frmshell.moc"
