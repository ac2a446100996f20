// Speed of the connection navigator's build, printed as a ratio against a
// baseline measured in the same run:
//   baseline:  the rows the navigator shows, read with GetCategoryList and one
//              GetMachineList per category, nothing else;
//   navigator: TMachineForm::UpdateMachineList on a shown main window (groups
//              and View-menu entries), plus the event processing that lays
//              the new groups out and paints them.
// Goal: the navigator at most 3.0 times the baseline.
//
// Then the search box: the time of one keystroke (the filter over every
// machine, plus laying out and painting what it shows), typed one character
// at a time into the shown window, against UpdateMachineList laid out and
// painted in the same run. Goal: at most 0.25 of it, and under a frame
// (16 ms).
//
// A missed goal is reported, never fatal: the exit code is non-zero only
// when the navigator showed wrong results or could not run.
//
// Usage: bench_navigator [--quick] [--rounds N]
//   --quick    1,000 machines in 10 categories instead of 10,000 in 100,
//              one measured round unless --rounds says otherwise: the
//              result checks in a second (ctest -L bench runs it)
//   --rounds   measured rounds (default 7); the two variants take turns and
//              each reports its median

#include "store/DataAccess.h"
#include "store/SQLiteTable.h"
#include "ui/GroupBar.h"
#include "ui/frmMachine.h"
#include "ui/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Replaces the first rows with machines machines spread over categories
// categories, in one transaction.
void FillDatabase(int machines, int categories)
{
    TDataAccess store;
    TSQLiteDatabase &db = store.Database();
    db.BeginTransaction();
    db.Execute("DELETE FROM machines");
    for (int c = 4; c <= categories; ++c)
        db.Execute("INSERT INTO category (cateid,name) VALUES (?,?)", {qint64(c), QStringLiteral("类别 %1").arg(c)});
    for (int i = 0; i < machines; ++i)
        db.Execute("INSERT INTO machines (CateID,OrderID,MachineName,ServerName,UserName,PassWord,Domains) "
                   "VALUES (?,?,?,?,?,?,?)",
                   {qint64(i % categories + 1), qint64(i), QStringLiteral("服务器 %1").arg(i),
                    QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256),
                    QStringLiteral("Administrator"), QString(), QString()});
    db.Commit();
}

// What the navigator reads, and nothing more.
size_t ReadRows(TDataAccess &store)
{
    size_t rows = 0;
    for (const TCategory &category : store.GetCategoryList())
        rows += store.GetMachineList(category.cateid).size();
    return rows;
}

// The machines the View menu offers: its category entries (the submenus
// tagged with a category id) and the machine entries inside them. The fixed
// entries above them are left out, so that a new one changes nothing here.
struct TMenuMachines
{
    int categories = 0;
    size_t machines = 0;
};

TMenuMachines MenuMachines(QMenu *viewMenu)
{
    TMenuMachines offered;
    for (QAction *action : viewMenu->actions()) {
        QMenu *category = action->menu();
        if (!category || action->data().toInt() <= 0)
            continue;
        ++offered.categories;
        emit category->aboutToShow(); // the machine entries are made as the entry opens
        for (QAction *machine : category->actions())
            offered.machines += machine->data().toInt() > 0 ? 1 : 0;
    }
    return offered;
}

} // namespace

int main(int argc, char **argv)
{
    bool quick = false;
    int rounds = 0; // not given
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: bench_navigator [--quick] [--rounds N]\n");
            return 2;
        }
    }
    if (rounds == 0)
        rounds = quick ? 1 : 7;
    const int machines = quick ? 1000 : 10000;
    const int categories = quick ? 10 : 100;

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_navigator: no temporary folder\n");
        return 1;
    }
    qputenv("TABDESK_DATA_DIR", QFile::encodeName(dir.path()));

    try {
        FillDatabase(machines, categories);
        TDataAccess store;
        TMainForm form;
        form.ShowAtStart();
        QCoreApplication::processEvents();
        TMachineForm *navigator = form.MachineForm;

        std::vector<double> baseline, build, shown;
        size_t rows = 0;
        for (int round = -1; round < rounds; ++round) { // round -1 warms up
            const Clock::time_point t0 = Clock::now();
            rows = ReadRows(store);
            const Clock::time_point t1 = Clock::now();
            navigator->UpdateMachineList();
            const Clock::time_point t2 = Clock::now();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            const Clock::time_point t3 = Clock::now();
            if (round < 0)
                continue;
            baseline.push_back(Milliseconds(t1 - t0));
            build.push_back(Milliseconds(t2 - t1));
            shown.push_back(Milliseconds(t3 - t1));
        }

        // The navigator must show every row once, and the View menu must
        // offer every machine once, under its category.
        const QList<TGroupBarGroup *> groups = navigator->CategoryGroups();
        size_t items = 0;
        for (TGroupBarGroup *group : groups)
            items += size_t(group->ItemCount());
        const TMenuMachines offered = MenuMachines(form.ViewMenu);
        if (rows != size_t(machines) || items != rows || groups.size() != categories || offered.categories != categories
            || offered.machines != rows) {
            std::fprintf(stderr,
                         "bench_navigator: wrong result (%zu rows, %zu items, %lld groups, "
                         "%d View-menu categories offering %zu machines)\n",
                         rows, items, static_cast<long long>(groups.size()), offered.categories, offered.machines);
            return 1;
        }

        const double base = Median(baseline);
        const double ratioBuild = Median(build) / base;
        const double ratioShown = Median(shown) / base;
        std::printf("%d machines in %d categories, %d rounds, medians\n", machines, categories, rounds);
        std::printf("GetMachineList alone:                %8.2f ms\n", base);
        std::printf("UpdateMachineList:                   %8.2f ms  ratio %.2f\n", Median(build), ratioBuild);
        std::printf("UpdateMachineList, laid out, painted: %7.2f ms  ratio %.2f (goal <= 3.0: %s)\n", Median(shown),
                    ratioShown, ratioShown <= 3.0 ? "goal met" : "goal missed");

        // Keystrokes: a name, an address and a user that every machine has
        // (the widest result), each typed and then cleared with Esc.
        const QStringList queries = {QStringLiteral("服务器 12"), QStringLiteral("10.0.3"), QStringLiteral("admin")};
        std::vector<double> keystrokes;
        size_t lastShown = 0;
        for (int round = -1; round < rounds; ++round) {
            for (const QString &query : queries) {
                for (int n = 1; n <= query.size(); ++n) {
                    const Clock::time_point t0 = Clock::now();
                    navigator->SearchBox->insert(query.mid(n - 1, 1));
                    QCoreApplication::sendPostedEvents();
                    QCoreApplication::processEvents();
                    const Clock::time_point t1 = Clock::now();
                    if (round >= 0)
                        keystrokes.push_back(Milliseconds(t1 - t0));
                }
                lastShown = 0;
                for (TGroupBarGroup *group : navigator->CategoryGroups())
                    lastShown += group->isHidden() ? 0 : size_t(group->ShownCount());
                const Clock::time_point t0 = Clock::now();
                navigator->SearchBox->clear();
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                if (round >= 0)
                    keystrokes.push_back(Milliseconds(Clock::now() - t0));
            }
        }
        if (lastShown != size_t(machines)) { // "admin" matches every machine
            std::fprintf(stderr, "bench_navigator: the search showed %zu machines\n", lastShown);
            return 1;
        }
        const double keystroke = Median(keystrokes);
        const double worst = *std::max_element(keystrokes.begin(), keystrokes.end());
        const double ratioKey = keystroke / Median(shown);
        const bool keyGoal = ratioKey <= 0.25 && worst < 16.0;
        std::printf("search keystroke, laid out, painted:  %7.2f ms  ratio %.3f of UpdateMachineList, "
                    "slowest %.2f ms (goal <= 0.25 and < 16 ms: %s)\n",
                    keystroke, ratioKey, worst, keyGoal ? "goal met" : "goal missed");
        form.close();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_navigator: %s\n", error.what());
        return 1;
    }
    return 0;
}
