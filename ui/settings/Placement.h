#pragma once

#include <QRect>
#include <QSize>

// Brings a stored window placement back onto the screen: negative edges
// become 0, a size larger than the screen shrinks to it, and a window that
// would reach past the right or bottom edge moves back. No lower bound on the
// size here; the window's own minimum applies when it is placed.
QRect ClampPlacement(int top, int left, int width, int height, QSize screen);
