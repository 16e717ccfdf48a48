#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

// The main window's own pictures, drawn rather than shipped: the window icon, the plug beside
// the heading and the maker's mark at the bottom, each at the size of its control.
QIcon MakeAppIcon();
QPixmap MakePlugPicture(const QSize& size);
QPixmap MakeMakerMark(const QSize& size);
