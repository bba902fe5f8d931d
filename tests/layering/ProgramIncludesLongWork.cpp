// Long work off the user-interface thread is the platform's own business.
#include "platform/framework/LongWork.h"
