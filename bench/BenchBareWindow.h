#pragma once

// A bare Qt Widgets window of this program's kind, with no RDP in it: a
// menu bar, a tool bar, a tree of machines beside a tab, a status line, all
// in Chinese, at the size the program's main window has at first start.
// What it weighs on the client screen is the floor this program's memory
// figures stand on (Qt's libraries, the Chinese font, the window's backing
// store), which xfreerdp, drawing with bare Xlib, does not carry.
// Runs until killed; the bench starts it as "bench_session --bare-window".
int RunBareWindow(int argc, char **argv);
