#pragma once

#include <QIcon>

// The program's icon: the PNG sizes rendered from its SVG at build time,
// each drawn where it fits and scaled from the nearest elsewhere.
QIcon ProgramIcon();
