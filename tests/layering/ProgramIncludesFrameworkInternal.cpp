// The framework's insides are not the program's to name.
#include "platform/framework/Internal.h"
