/*
 * Checks that `platform::ErrorMessageText` gives the system wording for known Windows and Winsock
 * error numbers, and a generic text for any other number.
 */
#include "platform/error_text.h"

#include <gtest/gtest.h>

#include "platform/win_errors.h"

namespace {

TEST(ErrorTextTest, KnownNumbersGiveTheSystemTextOthersAGenericOne) {
  EXPECT_EQ(platform::ErrorMessageText(platform::kErrorFileNotFound), "The system cannot find the file specified.");
  EXPECT_EQ(platform::ErrorMessageText(platform::kErrorAccessDenied), "Access is denied.");
  EXPECT_EQ(platform::ErrorMessageText(platform::kErrorMoreData), "More data is available.");
  EXPECT_EQ(platform::ErrorMessageText(platform::kWsaEConnRefused),
            "No connection could be made because the target machine actively refused it.");
  // An unknown number is shown in lower-case hex with no padding.
  EXPECT_EQ(platform::ErrorMessageText(0xdead), "Unknown error 0xdead.");
}

}  // namespace
