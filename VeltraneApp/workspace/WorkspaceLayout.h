#pragma once

// The names under which the window shell keeps the main window's split sizes, and whether the
// application is quitting (a window that closes because the application quits stays marked open, so
// that the next launch reopens it): both defined by the shell that keeps them.

#include "VeltraneApp/shell/PersistedWindowFrame.h"
#include "VeltraneApp/shell/SplitLayoutSizing.h"
