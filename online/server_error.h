// The server module's error results as the host half's one error type: the text of a failed
// call, with the error information the server left on the thread, thrown as errors::Error.
#pragma once

#include <gdx/platform.h>

#include <string>
#include <string_view>

#include "errors/error.h"
#include "text/text.h"

namespace online {

using text::Utf8;
using text::Wide;

// "<what> failed with 0x...", with the source and description of the error information the
// call left on this thread.
std::string ErrorText(gdx::HRESULT hr, std::string_view what);
// Throws errors::Error (kFailed) with ErrorText when `hr` is a failure.
void Check(gdx::HRESULT hr, std::string_view what);

}  // namespace online
