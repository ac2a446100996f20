// What the navigator keeps across rebuilds and runs (collapsed groups, the
// scroll position) and the recent list of the File menu.

#include "ui/frmMachine.h"

#include "session/DockUtils.h"
#include "session/ErrorBox.h"
#include "session/frmMsRdp.h"
#include "ui/GroupBar.h"
#include "ui/settings/IniFile.h"
#include "ui/settings/SettingsKeys.h"

#include <QLayout>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int RecentCount = 10;

QString JoinIds(const QList<int> &ids)
{
    QStringList texts;
    for (int id : ids)
        texts << QString::number(id);
    return texts.join(u',');
}

QList<int> SplitIds(const QString &text)
{
    QList<int> ids;
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = part.trimmed().toInt(&ok);
        if (ok && id > 0 && !ids.contains(id))
            ids << id;
    }
    return ids;
}

} // namespace

void TMachineForm::ReadState()
{
    const TIniFile ini(SettingsFileName());
    m_collapsed.clear();
    for (int id : SplitIds(ReadText(ini, SettingsKeys::NavigatorCollapsed)))
        m_collapsed.insert(id);
    m_recent = SplitIds(ReadText(ini, SettingsKeys::NavigatorRecent)).mid(0, RecentCount);
    m_pendingScroll = ReadSetting(ini, SettingsKeys::NavigatorScrollTop);
}

bool TMachineForm::WriteState(TIniFile &ini) const
{
    QList<int> collapsed = m_collapsed.values();
    std::sort(collapsed.begin(), collapsed.end());
    bool ok = WriteText(ini, SettingsKeys::NavigatorCollapsed, JoinIds(collapsed));
    ok = WriteSetting(ini, SettingsKeys::NavigatorScrollTop, MachineGroupBar->verticalScrollBar()->value()) && ok;
    return WriteText(ini, SettingsKeys::NavigatorRecent, JoinIds(m_recent)) && ok;
}

void TMachineForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_pendingScroll < 0)
        return;
    // The bar knows its range only once the shown groups are laid out.
    QTimer::singleShot(0, this, [this, scroll = m_pendingScroll] {
        MachineGroupBar->widget()->layout()->activate();
        MachineGroupBar->verticalScrollBar()->setValue(scroll);
    });
    m_pendingScroll = -1;
}

// ---------------------------------------------------------------------------
// Opening machines and the recent list

void TMachineForm::OpenMachine(const QString &caption, int machineId)
{
    OpenFormInTab<TMsRdpForm>(Pages(), caption, machineId);
    RememberRecent(machineId);
}

void TMachineForm::RememberRecent(int machineId)
{
    if (machineId <= 0)
        return;
    m_recent.removeAll(machineId);
    m_recent.prepend(machineId);
    m_recent = m_recent.mid(0, RecentCount);
    // At once, so that a crash does not lose it; a failed write is said at
    // the main window's close.
    TIniFile ini(SettingsFileName());
    WriteText(ini, SettingsKeys::NavigatorRecent, JoinIds(m_recent));
}

QList<int> TMachineForm::RecentMachines() const
{
    QList<int> recent;
    for (int id : m_recent) {
        if (m_names.contains(id))
            recent << id;
    }
    return recent;
}

QString TMachineForm::MachineName(int machineId) const
{
    return m_names.value(machineId);
}

int TMachineForm::FindMachine(const QString &name) const
{
    int folded = 0;
    for (auto it = m_names.cbegin(); it != m_names.cend(); ++it) {
        if (it.value() == name)
            return it.key();
        if (folded == 0 && it.value().compare(name, Qt::CaseInsensitive) == 0)
            folded = it.key();
    }
    return folded;
}

void TMachineForm::FillRecentMenu(QMenu *menu)
{
    menu->clear();
    const QList<int> recent = RecentMachines();
    for (int id : recent) {
        const QString name = m_names.value(id);
        // "&&": the name shows as it is, no letter taken for a mnemonic.
        QAction *action = menu->addAction(QString(name).replace(u'&', QStringLiteral("&&")));
        action->setData(id);
        connect(action, &QAction::triggered, this, Guarded([this, id, name] { OpenMachine(name, id); }));
    }
    if (recent.isEmpty())
        menu->addAction(QStringLiteral("（无）"))->setEnabled(false);
}
