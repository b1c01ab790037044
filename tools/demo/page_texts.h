// The fixed texts that the demo pages share with the native side, as one JavaScript file.
#pragma once

#include <string>

namespace exhibra::demo {

// `window.ExhibraTexts = {...}`: every text the pages use, taken from the native headers.
std::string PageTextsScript();

}  // namespace exhibra::demo
