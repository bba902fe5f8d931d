#pragma once
// The format values a format command carries, derived from the form's texts
// by whole-text byte comparison: nothing is trimmed or folded.
#include "platform/framework/Framework.h"

// "8" when `bits` is exactly "8", otherwise "16".
CString BitsValue(const CString& bits);

// "2" when `channels` is exactly "ステレオ", otherwise "1".
CString ChannelCount(const CString& channels);
