// Icon IDR_MAINFRAME (128): a 32 x 32 and a different 16 x 16 image, 16 colours.
#include "platform/framework/Framework.h"
#include "ui/resource.h"

#include "ui/res/nivora_16.xpm"
#include "ui/res/nivora_32.xpm"

namespace {

const nivora::IconRegistrar registered(IDR_MAINFRAME, { nivora_32_xpm, nivora_16_xpm });

} // namespace
