#pragma once

#include <QString>

#include <vector>

// What the navigator's search box looks through: per category its name and,
// per machine, its name, server and user, all case folded once when the
// lists are built, so that a keystroke costs one substring search per
// machine and nothing else. Pure data: no widgets.
class TMachineIndex
{
public:
    void Clear() { m_categories.clear(); }
    // Categories and machines in the order the navigator shows them.
    void AddCategory(const QString &name);
    void AddMachine(const QString &name, const QString &server, const QString &user);
    int CategoryCount() const { return int(m_categories.size()); }

    // Per category, the positions of the machines that text matches (every
    // machine when the category's name matches); empty text matches all.
    std::vector<std::vector<int>> Match(const QString &text) const;

private:
    struct Category
    {
        QString Name;                  // folded
        std::vector<QString> Machines; // folded "name\nserver\nuser"
    };
    std::vector<Category> m_categories;
};
