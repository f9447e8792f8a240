// What the tool shows, as the suites expect it: the banner, a failure
// message's frame, the waiting line.
#ifndef DABFORGE_TESTS_HARNESS_EXPECTED_H
#define DABFORGE_TESTS_HARNESS_EXPECTED_H

#include <string>

const std::string kBannerText = "\nDabforge brought to you by Quondrix!\n";

// What follows a summary on standard output, not on a terminal.
const char kClosing[] = "\nDabforge brought to you by Quondrix!\n  \n\a";

// Standard output of a run that ends with message, not on a terminal.
inline std::string failure(const std::string& message) { return kBannerText + message + " \n\a"; }

const std::string kRefused = "\nAre you out of your mind?\n";

// The line on standard error of a run that waits for another program's
// lock on the output shown as shown.
inline std::string waiting_line(const std::string& shown) {
  return "dabforge: waiting for " + shown + ", locked by another program (Ctrl+C to stop)\n";
}

#endif
