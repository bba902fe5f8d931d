// The program may not draw with Qt itself: the framework does.
#include <QWidget>
