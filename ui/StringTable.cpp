// The program's string table.
#include "platform/framework/Framework.h"
#include "ui/resource.h"

namespace {

// The window menu's entry for the About box; "&A" makes A its access key.
const nivora::StringRegistrar aboutEntry(IDS_ABOUTBOX, "Nivora のﾊﾞｰｼﾞｮﾝ情報(&A)...");

} // namespace
