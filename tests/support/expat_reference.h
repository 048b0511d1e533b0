// SPDX-License-Identifier: MIT
// What the running expat itself says of a document, for the tests that
// describe expat's verdicts (accepted or refused, error text and place):
// they compare with this instead of remembering one version's answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A plain expat parse of xml in one call (namespace-aware with the
// library's separator, or not): the library's parse-error message for
// expat's error, as the library logs it, or nothing when expat accepts the
// document.
std::vector<std::string> ExpatErrors(std::string_view xml, bool namespaces);
